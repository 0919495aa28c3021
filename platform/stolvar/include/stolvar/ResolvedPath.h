#pragma once
#include <string>

namespace stolvar {

// An engine name mapped to its path on disk, as FileSystem::resolve maps it.
// Made and destroyed here: the text belongs to this library's heap,
// whichever library holds the object, so an engine with a heap of its own
// can hold one on its stack.
class ResolvedPath {
public:
    explicit ResolvedPath(const char* name);
    ~ResolvedPath();
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;
    // False for a refused, null or empty name (FileSystem::resolve).
    bool ok() const { return m_ok; }
    const char* c_str() const { return m_path.c_str(); }

private:
    std::string m_path;
    bool m_ok;
};

}  // namespace stolvar
