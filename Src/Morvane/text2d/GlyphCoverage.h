#pragma once

namespace qel {

// Read access to a rendered glyph bitmap: 8-bit grey or 1-bit mono rows.
struct GlyphCoverage {
    const unsigned char* buffer = nullptr;
    int width = 0;
    int rows = 0;
    int pitch = 0;  // bytes from one row to the next; negative for bottom-up storage
    bool mono = false;

    // 0 to 255; a set mono bit is 255.
    unsigned char at(int x, int y) const {
        const unsigned char* row =
            pitch >= 0 ? buffer + static_cast<long>(y) * pitch : buffer + static_cast<long>(rows - 1 - y) * -pitch;
        if (mono) return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        return row[x];
    }
};

}  // namespace qel
