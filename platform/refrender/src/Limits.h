#pragma once

namespace refrender {

// The largest buffer or texture the module backs with memory. Sizes come
// from game data; anything larger is refused like a device out of memory.
constexpr unsigned long long MAX_OBJECT_BYTES = 256ull << 20;
// What all live buffers and textures may hold together unless a test sets
// another budget, about the memory of a device of the engine's day: hostile
// pictures can ask for many objects, each below the limit above.
constexpr unsigned long long DEFAULT_MEMORY_BUDGET = 256ull << 20;
// Largest side of a texture or surface.
constexpr unsigned MAX_TEXTURE_SIDE = 16384;

}  // namespace refrender
