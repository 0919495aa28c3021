#pragma once
#include <cstddef>
#include <vector>

namespace refrender {

// Reads up to maxBytes from the start of a file named the engine's way,
// through the foundation library's file system (so the client's data root
// applies), and tells the file's whole length in fileBytes. False when the
// file cannot be opened or is empty.
bool readFileHead(const char* name, std::size_t maxBytes, std::vector<unsigned char>& out, std::size_t& fileBytes);

}  // namespace refrender
