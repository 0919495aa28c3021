#include "ImageHeader.h"

#include "Limits.h"

#include <cstdint>
#include <cstring>

namespace refrender {

namespace {

using u64 = std::uint64_t;

// A header no loader decodes (an unknown encoding, no bits per pixel).
const u64 NEVER = ~u64(0);

// The densest forms the formats allow: a deflate stream expands at most this
// many times, a PCX run of two bytes gives up to 63, a TGA run packet up to
// 128 pixels, a BMP run of two bytes up to 255; a JPEG needs at least one bit
// for each 8 x 8 block, a DXT1 block 8 bytes for 4 x 4 pixels.
const u64 DEFLATE_RATIO = 1032;
const u64 PCX_RUN_BYTES = 63;
const u64 TGA_RUN_PIXELS = 128;
const u64 BMP_RUN_PIXELS = 255;

std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

u64 ceilDiv(u64 a, u64 b) { return (a + b - 1) / b; }
u64 blocks(u64 w, u64 h, u64 side) { return ceilDiv(w, side) * ceilDiv(h, side); }

bool endsWithTga(const char* name) {
    if (!name) return false;
    const std::size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 't' && (e[2] | 0x20) == 'g' && (e[3] | 0x20) == 'a';
}

// A size a header states, and the fewest bytes a file of that size has. The
// least is only worked out for sides within the module's limit, so the
// products stay far below 2^64.
struct Claim {
    bool found = false;
    u64 width = 0;
    u64 height = 0;
    u64 least = 0;

    bool sidesOk() const { return width && height && width <= MAX_TEXTURE_SIDE && height <= MAX_TEXTURE_SIDE; }
};

Claim png(const unsigned char* d, std::size_t size) {
    Claim c{true, be32(d + 16), be32(d + 20)};
    if (!c.sidesOk()) return c;
    u64 bitsPerPixel = 1;  // the densest, where the head stops before the depth
    if (size >= 26) {
        const unsigned depth = d[24];
        const unsigned colourType = d[25];
        const unsigned channels = colourType == 0 || colourType == 3 ? 1
                                  : colourType == 2                  ? 3
                                  : colourType == 4                  ? 2
                                  : colourType == 6                  ? 4
                                                                     : 0;
        bitsPerPixel = static_cast<u64>(depth) * channels;
        if (!bitsPerPixel) {
            c.least = NEVER;
            return c;
        }
    }
    // Each row starts with its filter byte.
    const u64 raw = c.height * (1 + ceilDiv(c.width * bitsPerPixel, 8));
    c.least = 33 + ceilDiv(raw, DEFLATE_RATIO);  // signature and IHDR first
    return c;
}

Claim jpeg(const unsigned char* d, std::size_t size) {
    Claim c;
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF) return c;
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
        if (length < 2) return c;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > size) return c;
            c = Claim{true, be16(d + pos + 7), be16(d + pos + 5)};
            if (c.sidesOk()) c.least = pos + 2 + length + ceilDiv(blocks(c.width, c.height, 8), 8);
            return c;
        }
        pos += 2 + length;
    }
    return c;
}

Claim bmp(const unsigned char* d, std::size_t size) {
    const u64 infoSize = le32(d + 14);
    Claim c{true};
    u64 bitsPerPixel = 0;
    u64 compression = 0;
    if (infoSize == 12) {  // the OS/2 core header: 16-bit sides
        c.width = le16(d + 18);
        c.height = le16(d + 20);
        bitsPerPixel = le16(d + 24);
    } else {
        c.width = le32(d + 18);
        const std::int32_t sh = static_cast<std::int32_t>(le32(d + 22));  // negative: stored top-down
        c.height = sh < 0 ? 0u - static_cast<std::uint32_t>(sh) : static_cast<std::uint32_t>(sh);
        if (size >= 30) bitsPerPixel = le16(d + 28);
        if (size >= 34) compression = le32(d + 30);
    }
    if (!c.sidesOk()) return c;
    const u64 head = 14 + infoSize;
    if (compression == 1 || compression == 2) {
        // Run-length rows: a run of two bytes for every 255 pixels at best.
        c.least = head + c.height * 2 * ceilDiv(c.width, BMP_RUN_PIXELS);
    } else if (compression == 0 || compression == 3 || compression == 6) {
        const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8 ||
                                bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
        // Rows are padded to 4 bytes.
        c.least = knownDepth ? head + c.height * ceilDiv(c.width * bitsPerPixel, 32) * 4 : NEVER;
    } else {
        c.least = NEVER;
    }
    return c;
}

Claim dds(const unsigned char* d, std::size_t size) {
    Claim c{true, le32(d + 16), le32(d + 12)};
    if (!c.sidesOk()) return c;
    c.least = 128;
    if (size < 92) return c;  // shorter than its header anyway
    const std::uint32_t pixelFormatFlags = le32(d + 80);
    if (pixelFormatFlags & 0x4) {  // a four-character code
        const unsigned char* code = d + 84;
        const bool dxt25 = std::memcmp(code, "DXT", 3) == 0 && code[3] >= '2' && code[3] <= '5';
        if (std::memcmp(code, "DX10", 4) == 0) c.least += 20;
        // Codes other than DXT2-5 are taken at the density of DXT1.
        c.least += blocks(c.width, c.height, 4) * (dxt25 ? 16 : 8);
    } else {
        const u64 bitsPerPixel = le32(d + 88);
        c.least = bitsPerPixel ? c.least + c.width * c.height * ceilDiv(bitsPerPixel, 8) : NEVER;
    }
    return c;
}

Claim blp1(const unsigned char* d) {
    Claim c{true, le32(d + 12), le32(d + 16)};
    if (!c.sidesOk()) return c;
    const bool jpegBody = le32(d + 4) == 0;
    // JPEG: header, shared JPEG header size, then one bit per block at least;
    // otherwise header, palette and one index per pixel.
    c.least = jpegBody ? 160 + ceilDiv(blocks(c.width, c.height, 8), 8) : 156 + 1024 + c.width * c.height;
    return c;
}

Claim blp2(const unsigned char* d) {
    Claim c{true, le32(d + 12), le32(d + 16)};
    if (!c.sidesOk()) return c;
    const u64 head = 148 + 1024;  // fields, then the palette every BLP2 carries
    switch (d[8]) {
    case 1:  // palette indices
        c.least = head + c.width * c.height;
        break;
    case 2:  // DXT: 16-byte blocks with 8 bits of alpha
        c.least = head + blocks(c.width, c.height, 4) * (d[9] == 8 ? 16 : 8);
        break;
    case 3:  // raw 32-bit
        c.least = head + c.width * c.height * 4;
        break;
    default:
        c.least = NEVER;
    }
    return c;
}

Claim pcx(const unsigned char* d) {
    Claim c;
    const std::uint32_t x0 = le16(d + 4), y0 = le16(d + 6), x1 = le16(d + 8), y1 = le16(d + 10);
    if (x1 < x0 || y1 < y0) return c;
    c = Claim{true, x1 - x0 + 1u, y1 - y0 + 1u};
    if (!c.sidesOk()) return c;
    const u64 bitsPerPixel = d[3];
    const u64 planes = d[65];
    u64 lineBytes = le16(d + 66);
    if (lineBytes < ceilDiv(c.width * bitsPerPixel, 8)) lineBytes = ceilDiv(c.width * bitsPerPixel, 8);
    c.least = bitsPerPixel && planes ? 128 + ceilDiv(c.height * planes * lineBytes * 2, PCX_RUN_BYTES) : NEVER;
    return c;
}

// TGA has no signature: only the file's name says it is one, so a header
// of no known image type, no pixel size or no believable sides is taken for
// no header at all.
Claim tga(const unsigned char* d) {
    const unsigned type = d[2];
    const u64 pixelBytes = ceilDiv(d[16], 8);
    const bool raw = type >= 1 && type <= 3;
    const bool runs = type >= 9 && type <= 11;
    Claim c{true, le16(d + 12), le16(d + 14)};
    if (!(raw || runs) || !pixelBytes || !c.sidesOk()) return Claim{};
    const u64 head = 18 + d[0] + (d[1] ? static_cast<u64>(le16(d + 5)) * ceilDiv(d[7], 8) : 0);
    c.least = head + (raw ? c.width * c.height * pixelBytes
                          : ceilDiv(c.width * c.height, TGA_RUN_PIXELS) * (1 + pixelBytes));
    return c;
}

}  // namespace

ImageHead readImageSize(const unsigned char* d, std::size_t size, std::size_t fileBytes, const char* nameHint,
                        unsigned& width, unsigned& height) {
    if (!d) return ImageHead::Unknown;
    Claim c;
    if (size >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0) {
        c = png(d, size);
    } else if (size >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        c = jpeg(d, size);
    } else if (size >= 26 && d[0] == 'B' && d[1] == 'M') {
        c = bmp(d, size);
    } else if (size >= 20 && std::memcmp(d, "DDS ", 4) == 0) {
        c = dds(d, size);
    } else if (size >= 20 && std::memcmp(d, "BLP1", 4) == 0) {
        c = blp1(d);
    } else if (size >= 20 && std::memcmp(d, "BLP2", 4) == 0) {
        c = blp2(d);
    } else if (size >= 128 && d[0] == 0x0A && d[2] == 1) {
        c = pcx(d);
    } else if (size >= 18 && endsWithTga(nameHint)) {
        c = tga(d);
    }
    if (!c.found) return ImageHead::Unknown;
    if (!c.sidesOk() || fileBytes < c.least) return ImageHead::Refused;
    width = static_cast<unsigned>(c.width);
    height = static_cast<unsigned>(c.height);
    return ImageHead::Believable;
}

}  // namespace refrender
