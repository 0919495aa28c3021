/*
 * Gives each font test an engine on the reference render module and a fresh temporary data root
 * holding a copy of DejaVuSans.ttf. SetUp takes the module's control, the render system and the
 * font manager, sets batch mode 1, then points the file system's data root at the new directory.
 * TearDown releases every font still listed, restores batch mode, the Windows directory and the
 * data root, and deletes the directory. Fonts made with make join fonts, and drop or TearDown
 * releases each one once. The helpers read back what the module recorded: page pixels, glyph
 * cells, drawn vertices and comparable call lists.
 */
#pragma once
// An engine on the reference render module with a temporary data root that
// holds copies of Debian's DejaVu fonts, and the font manager.
#include "support/EngineFixture.h"
#include "support/TraceCapture.h"
#include "text2d/FontManager.h"
#include "text2d/FreetypeFont.h"

#include <morvane/FontEffectBlock.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IMorvane.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/PosColorTex0.h>
#include <refrender/Client.h>
#include <stolvar/FileSystem.h>
#include <stolvar/WindowsDirectory.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fonttest {

inline const char* dejaVuFolder() { return "/usr/share/fonts/truetype/dejavu"; }

class FontFixture : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NE(m_engine, nullptr);
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rs = m_engine->getRenderSystem();
        manager = static_cast<qel::FontManager*>(m_engine->getFontManager());
        ASSERT_NE(manager, nullptr);
        // Tests that check batch mode expect 1 on entry, and tests that change it rely on TearDown
        // setting it back.
        manager->setBatchMode(1);
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char dir[] = "/tmp/morvane-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        ASSERT_TRUE(std::filesystem::exists(std::string(dejaVuFolder()) + "/DejaVuSans.ttf"))
            << "fonts-dejavu-core is not installed";
        copyFont("DejaVuSans.ttf", "DejaVuSans.ttf");
        // The data root changes only after the copy, so font names passed to createFont resolve
        // inside the temporary directory.
        stolvar::getFileSystem()->setDataRoot(root);
        // Clearing here hides the calls made during setup, so a test sees only its own calls and
        // misuses.
        rr->clearCalls();
        rr->clearMisuses();
    }
    void TearDown() override {
        for (qel::IFont* f : fonts) f->release();
        fonts.clear();
        manager->setBatchMode(1);
        stolvar::setWindowsDirectory("");
        stolvar::getFileSystem()->setDataRoot(".");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(root, ec);
        if (rr) {
            rr->clearFailures();
            // Recording is switched back on in case a test turned it off, so the next fixture
            // records again.
            rr->setRecording(true);
            EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << "the module saw misuse";
        }
        EngineFixture::TearDown();
    }

    // Copies a DejaVu font to a path under the data root.
    void copyFont(const std::string& font, const std::string& to) {
        const std::filesystem::path target = std::filesystem::path(root) / to;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::string(dejaVuFolder()) + "/" + font, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void writeFile(const std::string& to, const std::string& bytes) {
        const std::filesystem::path target = std::filesystem::path(root) / to;
        std::filesystem::create_directories(target.parent_path());
        // The temporary stream writes and closes at the end of the statement, before any later
        // read of the file.
        std::ofstream(target, std::ios::binary) << bytes;
    }

    // A FreeType font the fixture releases.
    qel::FreetypeFont* make(const char* name = "DejaVuSans.ttf", int size = 16, int flags = 0,
                            const void* params = nullptr, int paramsSize = 0) {
        // A failed creation returns null and is not tracked, so TearDown never releases a null
        // font.
        qel::IFont* f = manager->createFont(rs, qel::FONT_FREETYPE, name, size, flags, params, paramsSize);
        if (f) fonts.push_back(f);
        return static_cast<qel::FreetypeFont*>(f);
    }
    // The font leaves the list before it is released, so TearDown does not release it a second
    // time. A font that was never listed is still released.
    void drop(qel::IFont* f) {
        for (auto it = fonts.begin(); it != fonts.end(); ++it)
            if (*it == f) {
                fonts.erase(it);
                break;
            }
        f->release();
    }

    // The A8R8G8B8 pixel (x, y) of a page as the module keeps it.
    std::uint32_t pixel(qel::ITexture* page, unsigned x, unsigned y) const {
        const refrender::ObjectInfo* info = rr->info(page);
        // A read needs (y * width + x + 1) * 4 bytes. For x 3, y 2 and width 10 that is 96 bytes.
        // An unknown object or a pixel out of range returns the marker 0xDEADBEEF instead of
        // reading past the buffer.
        if (!info || info->bytes.size() < (y * info->width + x + 1) * 4u) return 0xDEADBEEF;
        const unsigned char* p = &info->bytes[(y * info->width + x) * 4];
        // Byte 0 becomes the lowest byte and byte 3 the highest. The cast keeps p[3] << 24 from
        // overflowing a signed int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    // The pixels of a glyph's cell, row by row.
    std::vector<std::uint32_t> cellPixels(const qel::FreetypeGlyph& g) const {
        std::vector<std::uint32_t> out;
        // The cell's corner is taken from the glyph's texture coordinates on a page 256 texels
        // across, rounded to the nearest texel. For example, uL 0.125 gives x0 32.
        const unsigned x0 = static_cast<unsigned>(g.uL * 256 + 0.5f), y0 = static_cast<unsigned>(g.vT * 256 + 0.5f);
        for (unsigned y = 0; y < static_cast<unsigned>(g.height); ++y)
            for (unsigned x = 0; x < static_cast<unsigned>(g.width); ++x) out.push_back(pixel(g.texture, x0 + x, y0 + y));
        return out;
    }

    // The vertices of every recorded draw of one operation, in order.
    std::vector<qel::PosColorTex0> drawnVertices(const char* operation) const {
        std::vector<qel::PosColorTex0> out;
        for (const refrender::Call* c : refrender::find(rr->calls(), operation)) {
            for (const refrender::Call::Stream& s : c->streams) {
                // Whole vertices only: integer division drops any trailing partial vertex.
                const std::size_t n = s.bytes.size() / sizeof(qel::PosColorTex0);
                const std::size_t at = out.size();
                out.resize(at + n);
                std::memcpy(&out[at], s.bytes.data(), n * sizeof(qel::PosColorTex0));
            }
        }
        return out;
    }

    // The recorded calls, each with the bytes its draw took, the batch
    // buffers of a batcher named SORTER and OWN: the calls of two batchers
    // then compare.
    std::vector<std::string> batchCalls(qel::ImageRenderUnsort& batcher) const {
        std::vector<std::string> out;
        const std::string sorter = rr->label(batcher.getSorter().getBatchBuffer());
        const std::string own = rr->label(batcher.getBatchBuffer());
        for (const refrender::Call& c : rr->calls()) {
            std::string text = c.text;
            // A label counts only when '.', ',' or ')' follows it, so tex#1 is not replaced inside
            // tex#12. After a replacement the search goes on from the next character.
            for (const std::string& label : {sorter, own}) {
                for (const char end : {'.', ',', ')'}) {
                    const std::string from = label + end;
                    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
                        text.replace(at, label.size(), label == sorter ? "SORTER" : "OWN");
                }
            }
            for (const refrender::Call::Stream& st : c.streams)
                text += " " + std::string(st.bytes.begin(), st.bytes.end());
            out.push_back(text);
        }
        return out;
    }

    // Empty when two lists of batchCalls() agree, else the first call that
    // differs, without the bytes of the draws.
    static std::string firstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        if (at == got.size() && at == want.size()) return "";
        const auto call = [](const std::vector<std::string>& calls, std::size_t i) {
            // Only the text before the first space is kept, which drops the appended bytes. An
            // index past the end shows as "(none)", so lists of different lengths still report a
            // position.
            return i < calls.size() ? calls[i].substr(0, calls[i].find(' ')) : std::string("(none)");
        };
        const bool sameCall = call(got, at) == call(want, at);
        return "call " + std::to_string(at) + ": " + call(got, at) + " instead of " + call(want, at) +
               (sameCall ? " (other bytes)" : "");
    }

    refrender::IControl* rr = nullptr;
    qel::IRenderSystem* rs = nullptr;
    qel::FontManager* manager = nullptr;
    std::string root;
    std::vector<qel::IFont*> fonts;
};

}  // namespace fonttest
