#pragma once
// The vertex records of a model file turned into 44-byte model vertices, with
// what the decode learns on the way: the position extents (the per-axis rule
// of ModelCodecMz::computeBounds, so the bounds come out identical without a
// second pass) and the highest bone a weighted influence names. Two paths give
// the same bits: plain code, and SSE where the target has it (every x86-64
// does); the decode takes the best one the build has, and tests hold the two
// against each other.
#include <morvane/Vector3.h>

#include "model/ModelVertex.h"

#include <cstdint>

namespace qel {
namespace mzvertices {

enum Path { PATH_PLAIN = 0, PATH_SSE = 1 };

// Whether this build has the path.
bool hasPath(Path path);
// The fastest path this build has.
Path bestPath();

// The three record layouts: before version 19 (68 bytes, colour after the
// position's 12 spare bytes), and from 19 with or without colour (68 or 52
// bytes, colour last).
enum class Layout { Old, Color, Plain };

std::uint32_t recordSize(Layout layout);

// Several-stream mode's two vertex streams, written in the same pass as the
// vertices so the completion fills its buffers by plain copies instead of
// reading the whole vertex array once per stream: the positions, 12 bytes a
// vertex with room for 3 * count + 1 floats (a vertex is stored as 16 bytes,
// the next one overwriting the spare four), and the texture coordinates, 8
// bytes a vertex or 12 with the packed colour after them. Both or neither.
struct Streams {
    float* positions = nullptr;
    std::uint8_t* texcoords = nullptr;
    bool color = false;
};

// Fills count (at least 1) vertices from count whole records, and the
// streams when given. lo and hi get the position extents; returns one past
// the highest bone a weighted influence (weight above 0) names, 0 when none
// is weighted.
std::uint32_t fill(Layout layout, const std::uint8_t* records, std::uint32_t count, ModelVertex* out, Vector3& lo,
                   Vector3& hi, Path path, const Streams& streams = Streams());

}  // namespace mzvertices
}  // namespace qel
