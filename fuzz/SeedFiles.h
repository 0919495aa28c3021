#pragma once
// Files the seed writers read and write: a seed that is cut short or not
// written at all counts as a failure, so a writer never leaves a corpus that
// looks complete when it is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzseeds {

inline bool save(const std::string& path, const void* data, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline bool save(const std::string& path, const std::string& bytes) { return save(path, bytes.data(), bytes.size()); }

inline bool save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return save(path, bytes.data(), bytes.size());
}

// The whole file, or nothing when it cannot be read.
inline std::vector<std::uint8_t> load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace fuzzseeds
