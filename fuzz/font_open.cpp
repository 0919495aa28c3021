// Opens a font from arbitrary bytes with every FreeType font effect and draws
// a string with it, queued and at once. The bytes are either a whole font
// file (first byte odd) or a patch over DejaVu Sans Mono (first byte even: a
// 32-bit offset, then the bytes written there), so the mutations reach the
// glyph code of a real font as well as its headers.
//
// FreeType comes from the system and is not instrumented: coverage feedback
// comes only from the engine's own code, so a mutation that reaches new
// FreeType paths without changing what the engine does is not kept. The
// corpus therefore starts from real font files (DejaVu, as whole files and as
// an empty patch) rather than from what mutations would find.
#include <morvane/Color4.h>
#include <morvane/FontEffectBlock.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/AABB.h>
#include <refrender/Client.h>
#include <stolvar/FileSystem.h>
#include <stolvar/Trace.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Harness {
    qel::IMorvane* engine = nullptr;
    refrender::IControl* rr = nullptr;
    std::string root;
    std::vector<char> base;

    Harness() {
        stolvar::setTraceSink([](const stolvar::TraceLine&) {});
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        rr = refrender::control();
        char dir[] = "/tmp/morvane-fuzz-font-XXXXXX";
        if (mkdtemp(dir)) root = dir;
        stolvar::getFileSystem()->setDataRoot(root);
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
        base.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Harness() {
        if (root.empty()) return;
        std::remove((root + "/fuzz.ttf").c_str());
        std::remove(root.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    if (!h.engine || !h.rr || h.root.empty() || size < 1) return 0;

    if ((data[0] & 1) || h.base.empty()) {
        std::ofstream out(h.root + "/fuzz.ttf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    } else {
        // Patched in place and put back afterwards: no copy of the font per run.
        std::uint32_t offset = 0;
        if (size >= 5) std::memcpy(&offset, data + 1, 4);
        offset %= static_cast<std::uint32_t>(h.base.size());
        const std::size_t count = size >= 5 ? std::min(size - 5, h.base.size() - offset) : 0;
        std::vector<char> saved(h.base.begin() + offset, h.base.begin() + offset + count);
        if (count) std::memcpy(h.base.data() + offset, data + 5, count);
        std::ofstream out(h.root + "/fuzz.ttf", std::ios::binary | std::ios::trunc);
        out.write(h.base.data(), static_cast<std::streamsize>(h.base.size()));
        if (count) std::memcpy(h.base.data() + offset, saved.data(), count);
    }

    qel::FontEffectBlock block;
    block.strokeWidth = 1.5f;
    block.outlineColor = 0xFF102030u;
    block.fillColor = 0xFFFFFFFFu;
    block.leftMargin = block.rightMargin = block.topMargin = block.bottomMargin = (data[0] >> 1) % 4;
    const int pixelSize = 8 + (data[0] >> 3) % 24;
    static const std::uint16_t wideText[] = {'W', 0x4E2D, 0x00E9, 0xFFFF, ' ', '1', 0};
    qel::IRenderSystem* rs = h.engine->getRenderSystem();
    h.rr->setRecording(false);
    for (int effect : {0, 16, 32, 64, 128, 512, 2048, 4096, 8192}) {
        qel::IFont* f = h.engine->getFontManager()->createFont(rs, qel::FONT_FREETYPE, "fuzz.ttf", pixelSize,
                                                               effect, &block, sizeof block);
        if (!f) continue;
        f->queueText(-3, 2, 0, qel::Color4::White, "Fuzz: 0Oo@\xC3\xA9\x01");
        f->queueTextW(0, 0, 0, qel::Color4::Red, wideText);
        f->flush();
        f->drawText(1, 1, 0, qel::Color4::Black, "Ag|.");
        qel::AABB box;
        f->getTextExtentW(wideText, box);
        (void)f->getLineHeight();
        f->release();
    }
    // Released objects stay known to the module until a reset.
    h.rr->reset();
    return 0;
}
