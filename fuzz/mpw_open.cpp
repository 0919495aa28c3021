// Feeds arbitrary bytes to Mpw::Open and shows every frame it kept, with
// frames decoded both through Image (with masks) and through the render
// system's surfaces, then hit-tests and queues them.
#include "DecodeBudget.h"
#include "core/ByteOrder.h"

#include <morvane/IMorvane.h>
#include <morvane/Matrix4.h>
#include <morvane/Mpw.h>
#include <morvane/MpwFrame.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/MemoryStream.h>
#include <refrender/Client.h>
#include <stolvar/Trace.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Bytes 19 (the decode path), 20 to 27 (the frames' image type) and 28 (the
// frame count) of the header; frames follow it, each a 12-byte head whose
// first u32 is the size of the picture after it.
const std::size_t HEADER_BYTES = 40;
const std::size_t FRAME_HEAD_BYTES = 12;

// Frames decoded through Image::load take a header-sized allocation from
// some codecs, which image_load keeps within its budget too: an input with
// such a frame is skipped.
bool hasFrameTooLargeToDecode(const std::uint8_t* data, std::size_t size)
{
    if (size < HEADER_BYTES || !(data[19] & 1)) return false;
    std::string type(reinterpret_cast<const char*>(data + 20), 8);
    type.resize(std::min(type.find('\0'), type.size()));
    const std::uint32_t frames = qel::loadLE32(data + 28);
    std::size_t at = HEADER_BYTES;
    for (std::uint32_t i = 0; i < frames && size - at >= FRAME_HEAD_BYTES; ++i) {
        const std::size_t claimed = qel::loadLE32(data + at);
        at += FRAME_HEAD_BYTES;
        const std::size_t held = std::min(claimed, size - at);
        if (fuzzsupport::tooLargeToDecode(data + at, held, type.c_str())) return true;
        at += held;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    qel::RenderSystemParams params;
    createMorvane(&params);
    // The module keeps released objects and records calls for tests; a long
    // run needs neither.
    if (refrender::IControl* rr = refrender::control()) rr->setRecording(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (hasFrameTooLargeToDecode(data, size)) return 0;
    qel::IMorvane* engine = getMorvane();
    qel::IRenderSystem* rs = engine ? engine->getRenderSystem() : nullptr;
    // The last byte of the header's unread area picks the decode path.
    qel::MpwFrame::setLoadTransparentBits(size > 19 && (data[19] & 1));
    qel::Mpw* mpw = new qel::Mpw("fuzz.mpw");
    stolvar::MemoryStream stream(static_cast<const void*>(data), static_cast<stolvar::u32>(size));
    if (mpw->Open(rs, &stream) == 0) {
        qel::RenderQueueMpw queue;
        for (std::uint32_t i = 0; i < mpw->getFrameCount() && i < 64; ++i) {
            if (qel::Mpw::SIMAGERES* res = mpw->getCurrentImageRes()) {
                if (res->frame) {
                    res->frame->isTransparent(res->x, res->y);
                    res->frame->isTransparent(0, 0);
                }
            }
            mpw->Draw(false, 0.5f);
            mpw->updateRenderQueue(rs, &queue, false, qel::Matrix4::IDENTITY, 1.0f, true, true, nullptr);
            mpw->update();  // interval 0 moves on every call; others wait
        }
        queue.render(rs);
    }
    mpw->release();
    static unsigned runs = 0;
    if (++runs % 256 == 0)
        if (refrender::IControl* rr = refrender::control()) {
            rr->reset();
            rr->setRecording(false);
        }
    return 0;
}
