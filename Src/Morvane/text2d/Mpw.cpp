#include <morvane/Mpw.h>

#include "core/ByteOrder.h"
#include "core/LibraryHeap.h"
#include "core/Trace.h"
#include "text2d/MpwLifetime.h"

#include <morvane/MpwFrame.h>
#include <morvane/RenderQueueMpw.h>
#include <stolvar/CStreamHelper.h>
#include <stolvar/FileSystem.h>
#include <stolvar/Perf.h>
#include <stolvar/Stream.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <cstring>
#include <new>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(Mpw)

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

#ifndef MORVANE_OLDER_BUILD
#define MPW_PROFILE_SAMPLE(label) stolvar::ppSample profileSample_(label)
#else
#define MPW_PROFILE_SAMPLE(label) ((void)0)
#endif

const char* const TRACE_FILE = "..\\Src\\Morvane\\MpwCreater";
const u32 FILE_HEADER_BYTES = 40;
const u32 FRAME_HEADER_BYTES = 12;
const u32 OPEN_READ = 273;

}  // namespace

Mpw::Mpw(const std::string& id)
    : m_lastTick(0),
      m_pRenderSystem(nullptr),
      m_frameCount(0),
      m_memorySize(0),
      m_id(id),
      m_ppEncoded(nullptr),
      m_frameInterval(0),
      m_current(0),
      m_lastRead(0)
{
    std::memset(m_imageType, 0, sizeof m_imageType);
}

Mpw::~Mpw()
{
    MpwLifetime::unbind(*this);
    clear();
}

void Mpw::clear()
{
    for (SIMAGERES& entry : m_frames) {
        delete entry.frame;
        entry.frame = nullptr;
    }
    m_frames.clear();
    if (m_ppEncoded) {
        for (u32 i = 0; i < m_frameCount; ++i) delete[] m_ppEncoded[i];
        delete[] m_ppEncoded;
        m_ppEncoded = nullptr;
    }
    m_frameCount = 0;
    m_memorySize = 0;
    m_current = 0;
}

void Mpw::release()
{
    // The cache lets an animation go as its engine goes and it becomes an
    // orphan; from then on its life is its clients' references.
    if (MpwLifetime::isLeavingCache(*this)) return;
    clear();
    delete this;
}

int Mpw::Open(IRenderSystem* rs, stolvar::Stream* stream)
{
    // Whatever the outcome, nothing of an earlier Open stays.
    clear();
    if (!rs || !stream) {
        traceLine(TRACE_INFO, TRACE_FILE, 149, {"Mpw::Open Param list is empty"});
        return OPEN_BAD_ARGUMENT;
    }
    m_pRenderSystem = rs;

    u8 header[FILE_HEADER_BYTES];
    if (stream->read(header, FILE_HEADER_BYTES) != FILE_HEADER_BYTES) return OPEN_BAD_FILE;
    const u32 count = loadLE32(header + 28);
    if (count == 0) return OPEN_BAD_FILE;
    // Every frame needs at least its header: a count the rest of the stream
    // cannot hold is a broken file, not a reason to allocate.
    const u32 position = stream->getPosition();
    const u32 length = stream->getLength();
    const u32 remaining = length > position ? length - position : 0;
    if (count > remaining / FRAME_HEADER_BYTES) return OPEN_BAD_FILE;

    u8** encoded = new (std::nothrow) u8*[count]();
    if (!encoded) return OPEN_BAD_FILE;
    m_ppEncoded = encoded;
    m_frameCount = count;
    std::memcpy(m_imageType, header + 20, sizeof m_imageType);
    m_memorySize = 0;
    m_frames.reserve(count);

    for (u32 i = 0; i < count; ++i) {
        u8 frameHeader[FRAME_HEADER_BYTES];
        if (stream->read(frameHeader, FRAME_HEADER_BYTES) != FRAME_HEADER_BYTES) {
            clear();
            return OPEN_BAD_FILE;
        }
        const u32 size = loadLE32(frameHeader);
        const u32 at = stream->getPosition();
        if (size > (length > at ? length - at : 0)) {
            clear();
            return OPEN_BAD_FILE;
        }
        u8* bytes = new (std::nothrow) u8[size ? size : 1];
        if (!bytes || stream->read(bytes, size) != size) {
            delete[] bytes;
            clear();
            return OPEN_BAD_FILE;
        }
        m_ppEncoded[i] = bytes;
        m_frames.push_back(SIMAGERES{nullptr, loadLE16s(frameHeader + 8), loadLE16s(frameHeader + 10),
                                     std::int32_t(i), size});
        m_memorySize += size;
    }
    m_frameInterval = loadLE32(header + 32);
    m_current = 0;
    MpwLifetime::bind(*this);
    return OPEN_OK;
}

int Mpw::Open(IRenderSystem* rs, const char* file)
{
    if (!file) {
        clear();
        return OPEN_BAD_ARGUMENT;
    }
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    stolvar::CStreamHelper stream(fs ? fs->open(file, OPEN_READ) : nullptr);
    return Open(rs, stream.get());
}

void Mpw::decodeCurrent()
{
    SIMAGERES& entry = m_frames[m_current];
    if (entry.frame || !m_ppEncoded || !m_ppEncoded[entry.index]) return;
    u8*& bytes = m_ppEncoded[entry.index];
    // The type is read only within its 8 bytes, terminated or not.
    const std::string type(m_imageType, strnlen(m_imageType, sizeof m_imageType));
    MpwFrame* frame = new (std::nothrow) MpwFrame();
    const bool decoded = frame && frame->initialize(m_pRenderSystem, bytes, entry.size, type, false);
    // Decoded or not, the bytes go: a frame that failed is not tried again.
    delete[] bytes;
    bytes = nullptr;
    m_memorySize -= entry.size;
    if (decoded) {
        entry.frame = frame;
        m_memorySize += frame->getMemorySize();
    } else {
        delete frame;
    }
}

Mpw::SIMAGERES* Mpw::getCurrentImageRes()
{
    if (m_frames.empty()) return nullptr;
    decodeCurrent();
    return &m_frames[m_current];
}

void Mpw::update()
{
    if (m_frames.empty()) return;
    MPW_PROFILE_SAMPLE("Mpw::update");
    if (m_lastTick == 0) m_lastRead = m_lastTick = stolvar::getTickCount();
    const u32 now = stolvar::getTickCount();
    const u32 back = m_lastRead - now;
    m_lastRead = now;
    // The clock wraps, so only a step of less than half its range back is a
    // clock going back rather than one going on: that step is no time at
    // all, and the time already waited since the last move is kept.
    if (back != 0 && back < 0x80000000u) {
        m_lastTick -= back;
        return;
    }
    if (u32(now - m_lastTick) >= m_frameInterval) {
        m_current = m_current + 1 < m_frames.size() ? m_current + 1 : 0;
        m_lastTick = now;
    }
}

void Mpw::Draw(bool advance, float alpha)
{
    MPW_PROFILE_SAMPLE("Mpw::Draw");
    if (m_frames.empty()) return;
    decodeCurrent();
    if (MpwFrame* frame = m_frames[m_current].frame) frame->render(alpha);
    if (advance && m_frameCount > 1) update();
}

#ifndef MORVANE_OLDER_BUILD
void Mpw::updateRenderQueue(IRenderSystem*, RenderQueueMpw* queue, bool advance, const Matrix4& world, float alpha,
                            bool depthCheck, bool depthWrite, Vector3* corners)
{
    // The frames of an engine that has gone are not handed to a later one's
    // queue.
    if (m_frames.empty() || !m_pRenderSystem) return;
    decodeCurrent();
    if (MpwFrame* frame = m_frames[m_current].frame)
        if (queue) queue->add(frame, world, alpha, depthCheck, depthWrite, corners);
    if (advance && m_frameCount > 1) update();
}
#else
void Mpw::updateRenderQueue(IRenderSystem*, RenderQueueMpw* queue, bool advance, const Matrix4& world, float alpha,
                            bool depthCheck)
{
    if (m_frames.empty() || !m_pRenderSystem) return;
    decodeCurrent();
    if (MpwFrame* frame = m_frames[m_current].frame)
        if (queue) queue->add(frame, world, alpha, depthCheck);
    if (advance && m_frameCount > 1) update();
}
#endif

}  // namespace qel
