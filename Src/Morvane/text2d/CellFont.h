#pragma once
#include "text2d/CellGlyph.h"
#include "text2d/FontBase.h"

#include <morvane/AABB.h>
#include <morvane/IRenderSystem.h>
#include <morvane/PosColorTex0.h>

#include <cstdint>

namespace qel {

class ITexture;

// The fonts whose glyphs sit at a fixed origin, the GDI and the pixmap font:
// the glyph's top-left corner at the pen, the pen moving by the unscaled
// glyph width, the scaled forms stopping after maxChars characters. They
// also share two do-nothing slots behind their interface's.
//
// Font gives cell(code) (its glyph of a character code, or null),
// renderSystem(), and ONE_TEXTURE with fontTexture() when every glyph comes
// from one image, which immediate drawing then binds once.
template <class Font, class Interface>
class CellFont : public FontBase<Font, Interface> {
public:
    void drawTextAtOrigin(const char*) override {}
    void drawTextAtOriginW(const std::uint16_t*) override {}
    void drawTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) override {
        drawCells(x, y, z, colour, text, Base::ALL_CHARS, 1.0f);
    }
    void drawTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                         unsigned maxChars, float scale) override {
        drawCells(x, y, z, colour, text, maxChars, scale);
    }
    void getTextExtentW(const std::uint16_t* text, AABB& out) override { extent(text, out); }

    virtual void reserved1(int, int) {}
    virtual void reserved2(int, int) {}

protected:
    using Base = FontBase<Font, Interface>;

    explicit CellFont(FontManager* manager) : Base(manager) {}

    // Vertices top-left, bottom-left, top-right, bottom-right; colours
    // top-left, top-right, bottom-left, bottom-right.
    static void quad(PosColorTex0 (&v)[4], float x, float y, float z, float scale, const CellGlyph& g,
                     const std::uint32_t* colours) {
        const float w = g.width * scale, h = g.height * scale;
        v[0] = PosColorTex0{x, y, z, colours[0], g.uL, g.vT};
        v[1] = PosColorTex0{x, y + h, z, colours[2], g.uL, g.vB};
        v[2] = PosColorTex0{x + w, y, z, colours[1], g.uR, g.vT};
        v[3] = PosColorTex0{x + w, y + h, z, colours[3], g.uR, g.vB};
    }

    template <class Char>
    void drawCells(float x, float y, float z, const Color4& colour, const Char* text, unsigned maxChars,
                   float scale) {
        if (!this->live()) return;
        IRenderSystem* rs = self()->renderSystem();
        if (!rs || !text || !*text) return;
        const Color4 previous = rs->getColor();
        rs->setVertexFormat(5);
        rs->setRenderPath(2);
        rs->setColor(colour);
        // With one image it is bound once; pages are bound as they change.
        if (Font::ONE_TEXTURE) rs->setTexture(0, self()->fontTexture());
        ITexture* bound = nullptr;
        const std::uint32_t c = colour.getAsARGB();
        const std::uint32_t colours[4] = {c, c, c, c};
        for (unsigned n = 0; *text && n < maxChars; ++text, ++n) {
            const CellGlyph* g = self()->cell(Base::charCode(*text));
            if (!g) continue;
            if (!Font::ONE_TEXTURE && g->texture != bound) {
                rs->setTexture(0, g->texture);
                bound = g->texture;
            }
            PosColorTex0 v[4];
            quad(v, x, y, z, scale, *g, colours);
            rs->drawUserPrimitives(PRIM_TRIANGLE_STRIP, sizeof(PosColorTex0), 4, v);
            x += g->width;
        }
        rs->setRenderPath(0);
        rs->setVertexFormat(0);
        rs->setTexture(0, nullptr);
        rs->setColor(previous);
    }

    template <class Char>
    void queueCells(float x, float y, float z, const std::uint32_t* colours, const Char* text, unsigned maxChars,
                    float scale) {
        if (!text) return;
        for (unsigned n = 0; *text && n < maxChars; ++text, ++n) {
            const CellGlyph* g = self()->cell(Base::charCode(*text));
            if (!g) continue;
            PosColorTex0 v[4];
            quad(v, x, y, z, scale, *g, colours);
            this->m_pBatcher->queueQuad(v, Font::ONE_TEXTURE ? self()->fontTexture() : g->texture);
            x += g->width;
        }
    }

    template <class Char>
    void extent(const Char* text, AABB& out) {
        float sum = 0;
        float tallest = 0;
        if (text) {
            for (; *text; ++text) {
                const CellGlyph* g = self()->cell(Base::charCode(*text));
                if (!g) continue;
                sum += static_cast<float>(g->width);
                if (g->height > tallest) tallest = static_cast<float>(g->height);
            }
        }
        out.setExtents(0, 0, 0, sum, tallest, 0);
    }

    void queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const std::uint16_t* text,
                     unsigned maxChars, float scale) {
        queueCells(x, y, z, colours, text, maxChars, scale);
    }

private:
    Font* self() { return static_cast<Font*>(this); }
};

}  // namespace qel
