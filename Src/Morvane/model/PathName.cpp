#include <morvane/PathName.h>

namespace qel {

void replaceAll(std::string& s, const std::string& from, const std::string& to)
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

PathName::PathName(const std::string& path, bool isFile) : m_path(path), m_isFile(isFile ? 1 : 0)
{
    normalize();
}

void PathName::normalize()
{
    replaceAll(m_path, "/", "\\");
}

std::string PathName::getFileName() const
{
    if (!m_isFile) return std::string();
    const std::string::size_type slash = m_path.rfind('\\');
    if (slash == std::string::npos) return m_path;
    return m_path.substr(slash + 1);
}

std::string PathName::getTitle() const
{
    if (!m_isFile) return std::string();
    const std::string name = getFileName();
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    return name.substr(0, dot);
}

std::string PathName::getExtension() const
{
    if (!m_isFile || m_path.empty()) return std::string();
    // Only a dot inside the file name starts an extension: "old.v2\hero" has none.
    const std::string name = getFileName();
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    return name.substr(dot + 1);
}

std::string PathName::getParentDir()
{
    if (!m_isFile) removeTailSlash();
    const std::string::size_type slash = m_path.rfind('\\');
    if (slash == std::string::npos) return std::string();
    return m_path.substr(0, slash);
}

void PathName::removeTailSlash()
{
    if (!m_path.empty() && m_path.back() == '\\') m_path.pop_back();
}

void PathName::addTailSlash()
{
    // An empty path means "here"; a lone "\" would mean the root instead.
    if (m_path.empty()) return;
    if (m_path.back() != '\\') m_path.push_back('\\');
}

}  // namespace qel
