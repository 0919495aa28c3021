/*
 * Resolves a name through the file system once, recording whether it succeeded.
 */
#include <stolvar/FileSystem.h>
#include <stolvar/ResolvedPath.h>

namespace stolvar {

ResolvedPath::ResolvedPath(const char* name) : m_ok(getFileSystem()->resolve(name, m_path)) {}

ResolvedPath::~ResolvedPath() = default;

}  // namespace stolvar
