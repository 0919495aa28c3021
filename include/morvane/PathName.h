#pragma once
// A file or directory path in the engine's own spelling: "\" separates the
// parts, whatever the caller wrote.
#include <morvane/Export.h>
#include <cstdint>
#include <string>

namespace qel {

// Replaces every occurrence of from in s by to, scanning from the end towards
// the start, so a replacement text that contains from is never scanned again.
// An empty from changes nothing.
MORVANE_API void replaceAll(std::string& s, const std::string& from, const std::string& to);

class MORVANE_API PathName {
public:
    // isFile tells whether the path names a file (true) or a directory.
    PathName(const std::string& path, bool isFile);

    void normalize();

    const std::string& getPath() const { return m_path; }
    bool isFile() const { return m_isFile != 0; }

    // Text after the last "\" of a file path; empty for a directory.
    std::string getFileName() const;
    // The file name without its extension; empty for a directory.
    std::string getTitle() const;
    // Text after the last "." of the file name; empty for a directory.
    std::string getExtension() const;
    // Text before the last "\". A directory path loses one trailing "\" first,
    // and keeps it lost.
    std::string getParentDir();

    void removeTailSlash();
    void addTailSlash();

private:
    std::string m_path;
    std::uint8_t m_isFile;
};

}  // namespace qel
