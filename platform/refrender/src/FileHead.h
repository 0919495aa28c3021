#pragma once
#include <cstddef>
#include <vector>

namespace refrender {

// Reads up to maxBytes from the start of a file named the engine's way,
// through the foundation library's file system (so the client's data root
// applies). False when the file cannot be opened or is empty.
bool readFileHead(const char* name, std::size_t maxBytes, std::vector<unsigned char>& out);

}  // namespace refrender
