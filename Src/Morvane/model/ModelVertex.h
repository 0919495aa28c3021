#pragma once
// A model vertex as the decode step stores it and the position buffer takes
// it whole in single-stream mode: 44 bytes.
#include <cstddef>
#include <cstdint>

namespace qel {

struct ModelVertex {
    float position[3];
    float weights[4];
    std::uint8_t bones[4];
    std::uint32_t color;  // A8R8G8B8, only when the file gives vertex colours
    float uv[2];
};

static_assert(sizeof(ModelVertex) == 44, "a model vertex is 44 bytes");
static_assert(offsetof(ModelVertex, weights) == 12, "layout");
static_assert(offsetof(ModelVertex, bones) == 28, "layout");
static_assert(offsetof(ModelVertex, color) == 32, "layout");
static_assert(offsetof(ModelVertex, uv) == 36, "layout");

}  // namespace qel
