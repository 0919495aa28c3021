/*
 * Bitmap effects walk every covered pixel of the glyph through forCovered and write A8R8G8B8
 * values into the cell, with each write bounds-checked by inside. The outline and thicken effects
 * run that walk nine times, once per neighbour offset. The stroke effects instead take the
 * rasteriser's span lists, find their common bounding box, and place each span's row flipped to
 * top-down order inside the padded cell.
 */
#include "text2d/GlyphEffects.h"

#include <algorithm>

namespace qel {

namespace {
// Opaque black: alpha byte FF, colour bytes zero.
const std::uint32_t BLACK = 0xFF000000u;

// Every write into a cell passes through this test, so a bitmap larger than the cell is clipped
// instead of writing past it.
inline bool inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

// Calls f(x, y, c) for every covered bitmap pixel, rows top-down.
template <class F>
void forCovered(const GlyphCoverage& bitmap, F f) {
    // A null buffer makes no calls, so the cell stays transparent.
    if (!bitmap.buffer) return;
    for (int y = 0; y < bitmap.rows; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            // Coverage 0 is skipped; a mono bitmap gives only 0 or 255 here.
            const unsigned c = bitmap.at(x, y);
            if (c) f(x, y, c);
        }
    }
}
}  // namespace

void GlyphEffects::paintPlain(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h) {
    forCovered(bitmap, [&](int x, int y, unsigned c) {
        if (inside(x, y, w, h)) cell[y * w + x] = white(c);
    });
}

// With a positive distance the shadow of (x, y) lands on a pixel the walk reaches later; for
// distance 2, pixel (3, 1) casts onto (5, 3). If that later pixel is covered, it overwrites the
// black when it is reached.
void GlyphEffects::paintShadow(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h, int distance) {
    // Row order matters: a covered pixel later in the walk paints over the
    // shadow an earlier one cast on it.
    forCovered(bitmap, [&](int x, int y, unsigned c) {
        if (inside(x, y, w, h)) cell[y * w + x] = white(c);
        const int sx = x + distance, sy = y + distance;
        if (inside(sx, sy, w, h)) cell[sy * w + sx] = BLACK;
    });
}

// The +1 shifts the glyph one pixel in, so its left and top neighbours land at index 0. The centre
// pass is the fifth of the nine. Passes before it may blacken a pixel that the centre pass then
// whitens. Passes after it see a nonzero white(c) and leave it alone, so only uncovered neighbours
// stay black.
void GlyphEffects::paintOutline(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            forCovered(bitmap, [&](int x, int y, unsigned c) {
                const int cx = x + 1 + dx, cy = y + 1 + dy;
                if (!inside(cx, cy, w, h)) return;
                std::uint32_t& p = cell[cy * w + cx];
                if (dx == 0 && dy == 0)
                    p = white(c);
                else if (p == 0)
                    p = BLACK;
            });
        }
    }
}

// Alpha accumulates over the nine offsets. Three covered neighbours at 100 give 100, 200, then
// 300, which is clamped to 255. The colour bytes are always white.
void GlyphEffects::paintThicken(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            forCovered(bitmap, [&](int x, int y, unsigned c) {
                const int cx = x + 1 + dx, cy = y + 1 + dy;
                if (!inside(cx, cy, w, h)) return;
                std::uint32_t& p = cell[cy * w + cx];
                const unsigned a = std::min(255u, (p >> 24) + c);
                p = white(a);
            });
        }
    }
}

// Swaps the low and third bytes and drops the outline's top byte. Outline 0x00112233 at coverage
// 0xCC gives 0xCC332211.
std::uint32_t GlyphEffects::outlinePixel(std::uint32_t outline, unsigned coverage) {
    return (coverage << 24) | ((outline & 0xFF) << 16) | (((outline >> 8) & 0xFF) << 8) | ((outline >> 16) & 0xFF);
}

std::uint32_t GlyphEffects::fillPixel(std::uint32_t fill, unsigned coverage) {
    return (coverage << 24) | (fill & 0x00FFFFFFu);
}

// Each channel moves by (f - p) * c / 255, with integer division truncating toward zero. p 0, f
// 200, c 128 gives 100; p 200, f 0, c 128 gives 200 - 100 = 100. The result always lies between p
// and f.
std::uint32_t GlyphEffects::blendFill(std::uint32_t pixel, std::uint32_t fill, unsigned coverage) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int p = static_cast<int>((pixel >> shift) & 0xFF);
        const int f = static_cast<int>((fill >> shift) & 0xFF);
        const int moved = p + (f - p) * static_cast<int>(coverage) / 255;
        out |= static_cast<std::uint32_t>(moved & 0xFF) << shift;
    }
    const unsigned alpha = std::min(255u, (pixel >> 24) + coverage);
    return out | (alpha << 24);
}

void GlyphEffects::paintSpans(const std::vector<GlyphSpan>& fillSpans, const std::vector<GlyphSpan>& strokeSpans,
                              const StrokeCell& s, std::uint32_t* cell) {
    // Without fill spans nothing is painted, even if stroke spans exist.
    if (fillSpans.empty() || s.width <= 0 || s.height <= 0) return;
    // The spans' bounding box, from the first fill span on.
    long rxMin = fillSpans[0].x, rxMax = fillSpans[0].x + fillSpans[0].length - 1;
    long ryMin = fillSpans[0].y, ryMax = fillSpans[0].y;
    for (const std::vector<GlyphSpan>* list : {&fillSpans, &strokeSpans}) {
        for (const GlyphSpan& span : *list) {
            rxMin = std::min<long>(rxMin, span.x);
            rxMax = std::max<long>(rxMax, static_cast<long>(span.x) + span.length - 1);
            ryMin = std::min<long>(ryMin, span.y);
            ryMax = std::max<long>(ryMax, span.y);
        }
    }
    const long rectHeight = ryMax - ryMin + 1;
    // tx is how far the spans' left edge lies right of the padded box's xMin. ty is how many rows
    // the padded box's top (yMax) lies above the spans' top (ryMax + 1). Both are clamped at 0.
    const long tx = std::max<long>(0, rxMin - s.xMin);
    const long ty = std::max<long>(0, static_cast<long>(s.yMax) - (ryMax + 1));

    // Calls f(pixel, coverage) for the span's pixels that fall in the cell.
    auto forPixels = [&](const GlyphSpan& span, auto f) {
        // This equals ryMax - span.y + ty, so the highest span goes to the top row. With ryMin -3
        // and ryMax 10, y 10 goes to row ty and y -3 to row 13 + ty.
        const long row = rectHeight - 1 - (span.y - ryMin) + ty;
        if (row < 0 || row >= s.height) return;
        const long col0 = span.x - rxMin + tx;
        // Columns are clamped to [0, width); a span wholly outside gives from >= to and paints
        // nothing.
        const long from = std::max<long>(0, col0);
        const long to = std::min<long>(s.width, col0 + span.length);
        std::uint32_t* line = cell + row * s.width;
        for (long col = from; col < to; ++col) f(line[col], span.coverage);
    };

    // Style 0 paints the stroke first so the fill can be blended over it below. Any style other
    // than 0, 1 or 2 paints nothing.
    if (s.style == 0 || s.style == 1) {
        for (const GlyphSpan& span : strokeSpans)
            forPixels(span, [&](std::uint32_t& p, unsigned c) { p = outlinePixel(s.outline, c); });
    }
    if (s.style == 2) {
        for (const GlyphSpan& span : fillSpans)
            forPixels(span, [&](std::uint32_t& p, unsigned c) { p = fillPixel(s.fill, c); });
    }
    if (s.style == 0) {
        for (const GlyphSpan& span : fillSpans)
            forPixels(span, [&](std::uint32_t& p, unsigned c) { p = blendFill(p, s.fill, c); });
    }
}

}  // namespace qel
