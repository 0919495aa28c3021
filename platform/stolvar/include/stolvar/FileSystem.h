#pragma once
#include <stolvar/Stream.h>
#include <string>

namespace stolvar {

class IAsynStreamSink;

// Called once per file found by browseDirectory; return false to stop.
using BrowseCallback = bool (*)(const char* fileName, void* context);

// The engine names files Windows-style ("Data\Model\Hero.mz", any case).
// Relative names resolve case-insensitively (ASCII folding) under the data
// root, with '\' read as '/', and may not climb above the root with "..".
// Absolute names are the client's own and are used as given.
class FileSystem {
public:
    // Opens name for reading (mode 273) or writing (mode with OM_WRITE).
    // Returns a stream the caller releases, or null.
    Stream* open(const char* name, u32 mode);
    bool isExist(const char* name);
    // Calls callback with the path (as the engine would name it: directory +
    // file name) of every file in directory whose name contains pattern (an
    // empty pattern matches all), sorted by name. flags: 1 files, 2 folders;
    // recurse is accepted for interface compatibility and ignored.
    // Returns the number of names reported.
    int browseDirectory(const char* directory, const char* pattern, int reserved,
                        BrowseCallback callback, void* context, int flags, int recurse);
#ifndef STOLVAR_OLDER_INTERFACE
    // True when path names an existing regular file.
    bool isFile(const char* path);
#else
    // The older generation issues asynchronous reads through the file system.
    bool request(const char* file, IAsynStreamSink* sink, void* userData, u32 flags);
#endif

    // Stand-in configuration: the folder relative names resolve under
    // (default: the current directory).
    void setDataRoot(const std::string& root);
    const std::string& getDataRoot() const { return m_root; }
    // Maps an engine name to a path on disk. Returns false for a name that
    // would leave the data root. A missing file maps to the spelling given.
    bool resolve(const char* name, std::string& path) const;

private:
    std::string m_root = ".";
};

FileSystem* getFileSystem();

}  // namespace stolvar
