#pragma once
// Software decoders for DXT1, DXT3 and DXT5 (S3TC) levels, used by the DDS
// and BLP codecs when texture compression is off.
//
// A decoded pixel is the u32 A << 24 | B << 16 | G << 8 | R, so the bytes in
// memory are R, G, B, A (PF_R8G8B8A8).
//
// A level of any size is stored as ((width + 3) / 4) x ((height + 3) / 4)
// blocks, rows of blocks top to bottom; the decoders consume exactly that
// many blocks and store only the pixels that lie inside the level, so a 6 x 6
// or 1 x 1 level of a mipmap chain comes out whole and the next level starts
// right after this one's blocks.
#include <cstdint>

namespace stolvar {
class Stream;
}

namespace qel {

// The decoders' code paths. Every path gives the same bytes; the decoders
// take the best one the processor has.
enum class DxtPath : unsigned { Portable = 0, Ssse3 = 1, Avx2 = 2 };
DxtPath bestDxtPath();
// Makes every decoder take path (or the best one the processor has below it)
// and returns the path taken before; for tests and benchmarks comparing them.
DxtPath setDxtPath(DxtPath path);

// Bytes per block: 8 for DXT1, 16 for DXT3 and DXT5.
enum DxtBlockBytes : unsigned { DXT1_BLOCK_BYTES = 8, DXT35_BLOCK_BYTES = 16 };

// Bytes the stored blocks of a width x height level take; UINT64_MAX when
// that passes 64 bits.
std::uint64_t dxtLevelBytes(std::uint32_t width, std::uint32_t height, unsigned blockBytes);

// Each reads the level's blocks from the stream's current position and writes
// width x height pixels to destination. When the stream runs out the missing
// blocks decode as all-zero blocks (the level is still fully written) and the
// result is false. With alpha set, DXT1 gives alpha 0 to index 3 of a
// three-colour block.
bool decodeDxt1Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height,
                     bool alpha);
bool decodeDxt3Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height);
bool decodeDxt5Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height);

// The same from blocks already in memory (dxtLevelBytes of them).
void decodeDxt1Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height,
                      bool alpha);
void decodeDxt3Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height);
void decodeDxt5Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height);

}  // namespace qel
