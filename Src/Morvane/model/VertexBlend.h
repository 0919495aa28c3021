#pragma once
// Software skinning's per-vertex loops: each vertex's bind position carried
// by its weighted bones. Two paths give the same bits: plain code, and SSE
// where the target has it (every x86-64 does); the engine takes the best one
// the build has, and tests hold the two against each other.
#include <morvane/Matrix4.h>

#include "model/ModelVertex.h"

#include <cstdint>

namespace qel {
namespace vertexblend {

enum Path { PATH_PLAIN = 0, PATH_SSE = 1 };

// Whether this build has the path.
bool hasPath(Path path);
// The fastest path this build has.
Path bestPath();

// The bones of one blend: matrices[i] is bone i's skinning matrix for
// i < boneCount. checked is set when some weighted influence names a bone at
// or past boneCount; blending then stops at the first such vertex.
struct Bones {
    const Matrix4* matrices;
    std::uint32_t boneCount;
    bool checked;
};

// Several streams: out receives 12-byte positions. A vertex whose four
// weights are all 0.0001 or less keeps its bind position. Returns the number
// of vertices written (fewer than count when one names a missing bone).
std::uint32_t blendPositions(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, float* out,
                             Path path);

// One stream: out already holds a copy of the vertices; the position of
// every vertex with a non-zero weight is replaced. Returns the number of
// vertices gone through, as above.
std::uint32_t blendVertices(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, ModelVertex* out,
                            Path path);

}  // namespace vertexblend
}  // namespace qel
