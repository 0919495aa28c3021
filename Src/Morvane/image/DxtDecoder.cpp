#include "image/DxtDecoder.h"

#include "core/ByteOrder.h"

#include <stolvar/Stream.h>

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

enum class Kind { Dxt1, Dxt1Alpha, Dxt3, Dxt5 };

constexpr bool isDxt1(Kind k) { return k == Kind::Dxt1 || k == Kind::Dxt1Alpha; }
constexpr unsigned blockBytesOf(Kind k) { return isDxt1(k) ? DXT1_BLOCK_BYTES : DXT35_BLOCK_BYTES; }

inline std::uint64_t load48(const std::uint8_t* p) {
    return std::uint64_t(loadLE32(p)) | std::uint64_t(loadLE16(p + 4)) << 32;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    return std::uint64_t(loadLE32(p)) | std::uint64_t(loadLE32(p + 4)) << 32;
}

inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return b << 16 | g << 8 | r; }

// The four colours of a colour block. Channels are widened by a plain shift
// (0xFFFF gives 248, 252, 248), not by replicating the high bits, and the mode
// is chosen by comparing c0 with c1 for every format, DXT3 and DXT5 included.
// DXT1 colours carry alpha 255; DXT3 and DXT5 colours carry none, so that
// the alpha of the block can be ORed in.
template <Kind K>
inline void colourTable(const std::uint8_t* block, std::uint32_t table[4]) {
    constexpr std::uint32_t opaque = isDxt1(K) ? 0xFF000000u : 0u;
    const std::uint32_t c0 = loadLE16(block), c1 = loadLE16(block + 2);
    const std::uint32_t r0 = (c0 >> 11) << 3, g0 = ((c0 >> 5) & 63) << 2, b0 = (c0 & 31) << 3;
    const std::uint32_t r1 = (c1 >> 11) << 3, g1 = ((c1 >> 5) & 63) << 2, b1 = (c1 & 31) << 3;
    table[0] = opaque | pack(r0, g0, b0);
    table[1] = opaque | pack(r1, g1, b1);
    if (c0 > c1) {
        table[2] = opaque | pack((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        table[3] = opaque | pack((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
    } else {
        table[2] = opaque | pack((r0 + r1) >> 1, (g0 + g1) >> 1, (b0 + b1) >> 1);
        table[3] = K == Kind::Dxt1Alpha ? 0u : opaque;
    }
}

// The eight alphas of a DXT5 block, already shifted to bits 24 to 31. The
// interpolation is defined on floats scaled by a constant a shade above
// 1/255 and truncated; that bias makes the result the exact integer quotient
// for every pair of endpoints, which is what is computed here.
inline void alphaTable(std::uint32_t a0, std::uint32_t a1, std::uint32_t table[8]) {
    table[0] = a0 << 24;
    table[1] = a1 << 24;
    if (a0 > a1) {
        for (std::uint32_t i = 2; i < 8; ++i) table[i] = (((8 - i) * a0 + (i - 1) * a1) / 7) << 24;
    } else {
        for (std::uint32_t i = 2; i < 6; ++i) table[i] = (((6 - i) * a0 + (i - 1) * a1) / 5) << 24;
        table[6] = 0;
        table[7] = 0xFFu << 24;
    }
}

// One block into a 4 x 4 window of out whose rows are stride pixels apart.
template <Kind K>
inline void decodeBlock(const std::uint8_t* block, std::uint32_t* out, std::size_t stride) {
    const std::uint8_t* colour = isDxt1(K) ? block : block + 8;
    std::uint32_t table[4];
    colourTable<K>(colour, table);
    const std::uint32_t bits = loadLE32(colour + 4);
    if constexpr (isDxt1(K)) {
        for (unsigned y = 0; y < 4; ++y, out += stride) {
            const std::uint32_t row = bits >> (8 * y);
            out[0] = table[row & 3];
            out[1] = table[(row >> 2) & 3];
            out[2] = table[(row >> 4) & 3];
            out[3] = table[(row >> 6) & 3];
        }
    } else if constexpr (K == Kind::Dxt3) {
        const std::uint64_t alpha = load64(block);
        for (unsigned y = 0; y < 4; ++y, out += stride) {
            const std::uint32_t row = bits >> (8 * y);
            const std::uint32_t a = std::uint32_t(alpha >> (16 * y));
            out[0] = table[row & 3] | ((a & 15) * 17) << 24;
            out[1] = table[(row >> 2) & 3] | (((a >> 4) & 15) * 17) << 24;
            out[2] = table[(row >> 4) & 3] | (((a >> 8) & 15) * 17) << 24;
            out[3] = table[(row >> 6) & 3] | (((a >> 12) & 15) * 17) << 24;
        }
    } else {
        std::uint32_t alphas[8];
        alphaTable(block[0], block[1], alphas);
        const std::uint64_t indices = load48(block + 2);
        for (unsigned y = 0; y < 4; ++y, out += stride) {
            const std::uint32_t row = bits >> (8 * y);
            const std::uint32_t a = std::uint32_t(indices >> (12 * y));
            out[0] = table[row & 3] | alphas[a & 7];
            out[1] = table[(row >> 2) & 3] | alphas[(a >> 3) & 7];
            out[2] = table[(row >> 4) & 3] | alphas[(a >> 6) & 7];
            out[3] = table[(row >> 6) & 3] | alphas[(a >> 9) & 7];
        }
    }
}

// count blocks of the block row that starts at pixel row y0, beginning with
// block column bx0. Blocks reaching past the level's right or bottom edge are
// decoded aside and only their inside pixels are stored.
template <Kind K>
void decodeRun(const std::uint8_t* blocks, unsigned count, unsigned bx0, std::uint32_t* destination, unsigned width,
               unsigned height, unsigned y0) {
    constexpr unsigned bytes = blockBytesOf(K);
    const unsigned rows = std::min(4u, height - y0);
    std::uint32_t* rowStart = destination + std::size_t(y0) * width;
    for (unsigned i = 0; i < count; ++i, blocks += bytes) {
        const unsigned x0 = (bx0 + i) * 4;
        const unsigned columns = std::min(4u, width - x0);
        if (rows == 4 && columns == 4) {
            decodeBlock<K>(blocks, rowStart + x0, width);
        } else {
            std::uint32_t block[16];
            decodeBlock<K>(blocks, block, 4);
            for (unsigned y = 0; y < rows; ++y)
                std::memcpy(rowStart + std::size_t(y) * width + x0, block + 4 * y, columns * sizeof(std::uint32_t));
        }
    }
}

template <Kind K>
void decodeMemory(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height) {
    const unsigned across = (width + 3) / 4;
    for (unsigned y0 = 0; y0 < height; y0 += 4) {
        decodeRun<K>(blocks, across, 0, destination, width, height, y0);
        blocks += std::size_t(across) * blockBytesOf(K);
    }
}

// Reads the blocks in pieces of a few kilobytes, each piece exactly the blocks
// it decodes, so the stream is left right behind the level.
template <Kind K>
bool decodeStream(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height) {
    constexpr unsigned bytes = blockBytesOf(K);
    constexpr unsigned piece = 4096 / bytes;
    std::uint8_t buffer[piece * bytes];
    bool complete = true;
    const unsigned across = (width + 3) / 4;
    for (unsigned y0 = 0; y0 < height; y0 += 4) {
        for (unsigned bx = 0; bx < across; bx += piece) {
            const unsigned count = std::min(piece, across - bx);
            const std::uint32_t want = count * bytes;
            std::uint32_t got = 0;
            if (complete) {
                got = stream->read(buffer, want);
                if (got > want) got = 0;
            }
            if (got < want) {
                // Missing blocks decode as zero bytes so that nothing of the
                // level is left unwritten.
                std::memset(buffer + got, 0, want - got);
                complete = false;
            }
            decodeRun<K>(buffer, count, bx, destination, width, height, y0);
        }
    }
    return complete;
}

}  // namespace

std::uint64_t dxtLevelBytes(std::uint32_t width, std::uint32_t height, unsigned blockBytes) {
    // Up to 2^60 blocks: 16 bytes each would wrap to 0, so the product saturates.
    const std::uint64_t blocks = ((std::uint64_t(width) + 3) / 4) * ((std::uint64_t(height) + 3) / 4);
    std::uint64_t bytes;
    return __builtin_mul_overflow(blocks, std::uint64_t(blockBytes), &bytes) ? UINT64_MAX : bytes;
}

bool decodeDxt1Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height,
                     bool alpha) {
    return alpha ? decodeStream<Kind::Dxt1Alpha>(stream, destination, width, height)
                 : decodeStream<Kind::Dxt1>(stream, destination, width, height);
}

bool decodeDxt3Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height) {
    return decodeStream<Kind::Dxt3>(stream, destination, width, height);
}

bool decodeDxt5Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height) {
    return decodeStream<Kind::Dxt5>(stream, destination, width, height);
}

void decodeDxt1Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height,
                      bool alpha) {
    if (alpha)
        decodeMemory<Kind::Dxt1Alpha>(blocks, destination, width, height);
    else
        decodeMemory<Kind::Dxt1>(blocks, destination, width, height);
}

void decodeDxt3Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height) {
    decodeMemory<Kind::Dxt3>(blocks, destination, width, height);
}

void decodeDxt5Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height) {
    decodeMemory<Kind::Dxt5>(blocks, destination, width, height);
}

}  // namespace qel
