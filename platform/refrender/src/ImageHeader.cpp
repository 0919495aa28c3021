#include "ImageHeader.h"

#include <cstdint>
#include <cstring>

namespace refrender {

namespace {

const unsigned MAX_SIDE = 16384;

std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

bool endsWithTga(const char* name) {
    if (!name) return false;
    const std::size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 't' && (e[2] | 0x20) == 'g' && (e[3] | 0x20) == 'a';
}

bool jpegSize(const unsigned char* d, std::size_t size, std::uint32_t& w, std::uint32_t& h) {
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF) return false;
        const unsigned char marker = d[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const std::uint32_t length = be16(d + pos + 2);
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > size) return false;
            h = be16(d + pos + 5);
            w = be16(d + pos + 7);
            return true;
        }
        pos += 2 + length;
    }
    return false;
}

}  // namespace

bool readImageSize(const unsigned char* d, std::size_t size, const char* nameHint, unsigned& width,
                   unsigned& height) {
    if (!d) return false;
    std::uint32_t w = 0, h = 0;
    bool found = false;
    if (size >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0) {
        w = be32(d + 16);
        h = be32(d + 20);
        found = true;
    } else if (size >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        found = jpegSize(d, size, w, h);
    } else if (size >= 26 && d[0] == 'B' && d[1] == 'M') {
        w = le32(d + 18);
        const std::int32_t sh = static_cast<std::int32_t>(le32(d + 22));  // negative: stored top-down
        h = sh < 0 ? 0u - static_cast<std::uint32_t>(sh) : static_cast<std::uint32_t>(sh);
        found = true;
    } else if (size >= 20 && std::memcmp(d, "DDS ", 4) == 0) {
        h = le32(d + 12);
        w = le32(d + 16);
        found = true;
    } else if (size >= 20 && std::memcmp(d, "BLP1", 4) == 0) {
        w = le32(d + 12);
        h = le32(d + 16);
        found = true;
    } else if (size >= 16 && std::memcmp(d, "BLP2", 4) == 0) {
        w = le32(d + 8);
        h = le32(d + 12);
        found = true;
    } else if (size >= 128 && d[0] == 0x0A && d[2] == 1) {
        const std::uint32_t x0 = le16(d + 4), y0 = le16(d + 6), x1 = le16(d + 8), y1 = le16(d + 10);
        if (x1 >= x0 && y1 >= y0) {
            w = x1 - x0 + 1;
            h = y1 - y0 + 1;
            found = true;
        }
    } else if (size >= 18 && endsWithTga(nameHint)) {
        w = le16(d + 12);
        h = le16(d + 14);
        found = true;
    }
    if (!found || w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace refrender
