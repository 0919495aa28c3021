#pragma once
// The 32-byte block that FreeType fonts with a stroke effect read, passed to
// IFontManager::createFont as params with paramsSize 32. The layout is fixed
// to the byte.
#include <morvane/Export.h>
#include <cstddef>
#include <cstdint>

namespace qel {

// The flags of a FreeType font: one exact value each, not bits to combine.
enum FontEffect {
    FONT_EFFECT_NONE = 0,
    FONT_EFFECT_SHADOW = 16,         // one-pixel shadow
    FONT_EFFECT_SHADOW2 = 32,        // two-pixel shadow
    FONT_EFFECT_OUTLINE = 64,        // one-pixel black outline
    FONT_EFFECT_THICKEN = 128,       // 3 x 3 coverage sum
    FONT_EFFECT_SHIFT = 512,         // glyphs moved one pixel, image unchanged
    FONT_EFFECT_STROKE = 2048,       // stroked outline only
    FONT_EFFECT_FILL = 4096,         // fill only, in the fill colour
    FONT_EFFECT_STROKE_FILL = 8192,  // stroked outline with the fill blended over it
};

struct MORVANE_API FontEffectBlock {
    std::uint8_t present = 0;       // set by the font when it takes the block
    std::uint8_t reserved[3] = {0, 0, 0};
    float strokeWidth = 0.8f;       // pixels; at most 20 is used
    std::uint32_t outlineColor = 0xFF000000u;
    std::uint32_t fillColor = 0xFFFFFFFFu;
    std::int32_t leftMargin = 0;    // pixels added around the glyph's box
    std::int32_t rightMargin = 0;
    std::int32_t topMargin = 0;
    std::int32_t bottomMargin = 0;
};

static_assert(sizeof(FontEffectBlock) == 32, "the effect block is 32 bytes");
static_assert(offsetof(FontEffectBlock, strokeWidth) == 4, "layout");
static_assert(offsetof(FontEffectBlock, outlineColor) == 8, "layout");
static_assert(offsetof(FontEffectBlock, fillColor) == 12, "layout");
static_assert(offsetof(FontEffectBlock, leftMargin) == 16, "layout");
static_assert(offsetof(FontEffectBlock, bottomMargin) == 28, "layout");

}  // namespace qel
