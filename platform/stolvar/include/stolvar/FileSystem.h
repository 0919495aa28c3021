#pragma once
#include <stolvar/Stream.h>
#include <mutex>
#include <string>
#include <vector>

namespace stolvar {

class IAsynStreamSink;

// Called once per file found by browseDirectory; return false to stop.
using BrowseCallback = bool (*)(const char* fileName, void* context);

// The engine names files Windows-style ("Data\Model\Hero.mz", any case).
// Names come from game data, so nothing they say may reach outside the
// folders the client chose: every name, with or without a leading '\' or
// '/', resolves case-insensitively (ASCII folding) under the data root or
// under one of the roots the client added, with '\' read as '/'. ".." never
// climbs above the root; a name that tries, and any drive-letter ("C:\...")
// or UNC ("\\host\...") name, is refused with an ERROR trace line. The
// client's own full path to a file inside one of its (absolute) roots is
// taken as the rest of that path under that root.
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

    // Stand-in configuration. The data root is the first folder names
    // resolve under (default: the current directory); setDataRoot replaces
    // it and keeps the added roots. addRoot appends a folder searched after
    // the data root and the roots added before it (once each); removeRoot
    // forgets one of them. Roots are the client's own paths on disk and are
    // used as given.
    void setDataRoot(const std::string& root);
    std::string getDataRoot() const;
    void addRoot(const std::string& root);
    void removeRoot(const std::string& root);
    // The data root first, then the added roots in order.
    std::vector<std::string> getRoots() const;
    // Maps an engine name to a path on disk: the first root under which it
    // names something that exists, else its spelling under the data root.
    // Returns false (with the trace line) for a refused name, false without
    // a line for a null or empty one.
    bool resolve(const char* name, std::string& path) const;

private:
    mutable std::mutex m_mutex;  // the loader thread resolves names too
    std::vector<std::string> m_roots{"."};
};

FileSystem* getFileSystem();

}  // namespace stolvar
