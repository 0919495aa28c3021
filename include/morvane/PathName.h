#pragma once
// A file or directory path in the engine's own spelling: "\" separates the
// parts, whatever the caller wrote.
//
// Written wholly here, so that the code runs on the side that holds the
// path: every string it makes or changes (the path itself, the parts it
// returns by value) is allocated and freed by that side's own heap, which in
// the older build is not the library's.
#include <morvane/Export.h>
#include <cstdint>
#include <string>

namespace qel {

// Replaces every occurrence of from in s by to, scanning from the end towards
// the start, so a replacement text that contains from is never scanned again.
// An empty from changes nothing.
inline void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    if (from.empty() || s.size() < from.size()) return;
    std::string::size_type pos = s.rfind(from);
    while (pos != std::string::npos) {
        s.replace(pos, from.size(), to);
        // An earlier match must end before the text just replaced; when there
        // is no room left for one the scan is over (stepping below zero would
        // wrap round to the end and find the replacement again).
        if (pos < from.size()) break;
        pos = s.rfind(from, pos - from.size());
    }
}

class MORVANE_API PathName {
public:
    // isFile tells whether the path names a file (true) or a directory.
    PathName(const std::string& path, bool isFile) : m_path(path), m_isFile(isFile ? 1 : 0) { normalize(); }

    void normalize() { replaceAll(m_path, "/", "\\"); }

    const std::string& getPath() const { return m_path; }
    bool isFile() const { return m_isFile != 0; }

    // Text after the last "\" of a file path; empty for a directory.
    std::string getFileName() const
    {
        if (!m_isFile) return std::string();
        const std::string::size_type slash = m_path.rfind('\\');
        if (slash == std::string::npos) return m_path;
        return m_path.substr(slash + 1);
    }
    // The file name without its extension; empty for a directory.
    std::string getTitle() const
    {
        if (!m_isFile) return std::string();
        const std::string name = getFileName();
        const std::string::size_type dot = name.rfind('.');
        if (dot == std::string::npos) return name;
        return name.substr(0, dot);
    }
    // Text after the last "." of the file name; empty for a directory.
    std::string getExtension() const
    {
        if (!m_isFile || m_path.empty()) return std::string();
        // Only a dot inside the file name starts an extension: "old.v2\hero" has none.
        const std::string name = getFileName();
        const std::string::size_type dot = name.rfind('.');
        if (dot == std::string::npos) return std::string();
        return name.substr(dot + 1);
    }
    // Text before the last "\". A directory path loses one trailing "\" first,
    // and keeps it lost.
    std::string getParentDir()
    {
        if (!m_isFile) removeTailSlash();
        const std::string::size_type slash = m_path.rfind('\\');
        if (slash == std::string::npos) return std::string();
        return m_path.substr(0, slash);
    }

    void removeTailSlash()
    {
        if (!m_path.empty() && m_path.back() == '\\') m_path.pop_back();
    }
    void addTailSlash()
    {
        // An empty path means "here"; a lone "\" would mean the root instead.
        if (m_path.empty()) return;
        if (m_path.back() != '\\') m_path.push_back('\\');
    }

private:
    std::string m_path;
    std::uint8_t m_isFile;
};

}  // namespace qel
