#include <stolvar/FileStream.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/NameCompare.h>
#include <stolvar/Trace.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace stolvar {

namespace {

bool equalsFolded(const std::string& a, const std::string& b) {
    return compareNameNoCase(a.data(), a.size(), b.data(), b.size()) == 0;
}

// '*' and '?' wildcards over names already folded.
bool glob(const char* pattern, const char* text) {
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starP = pattern++;
            starT = text;
        } else if (*pattern && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (starP) {
            pattern = starP + 1;
            text = ++starT;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool patternMatches(const std::string& pattern, const std::string& name) {
    const std::string foldedPattern = foldNameNoCase(pattern);
    const std::string foldedName = foldNameNoCase(name);
    if (pattern.find_first_of("*?") != std::string::npos) return glob(foldedPattern.c_str(), foldedName.c_str());
    return foldedName.find(foldedPattern) != std::string::npos;
}

// Directory entries without "." and "..", in byte order so every walk and
// every case-insensitive pick is the same on every run.
std::vector<std::string> listSorted(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// join in place: a name of many components must not copy the path built so
// far once per component.
void append(std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += name;
}

bool exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

}  // namespace

namespace {

const char* const TRACE_FILE = "FileSystem.cpp";
const int TRACE_LINE_REFUSED = 120;

std::string trimmedRoot(const std::string& root) {
    std::string r = root.empty() ? std::string(".") : root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

void traceRefused(const char* name) {
    std::string text = "File name refused (outside the data roots): ";
    text += name;
    text += "\n";
#ifndef STOLVAR_OLDER_INTERFACE
    output(0, text.c_str(), TL_ERROR, TRACE_FILE, TRACE_LINE_REFUSED);
#else
    output(text.c_str(), TL_ERROR, TRACE_FILE, TRACE_LINE_REFUSED);
#endif
}

// The components of an engine name, with "." and ".." resolved on the name
// alone. False for names that may not be resolved under any root: drive
// letters, UNC names, and ".." above the top.
bool splitName(const std::string& name, std::vector<std::string>& parts, bool& absolute) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    absolute = !n.empty() && n[0] == '/';
    if (n.size() >= 2 && n[0] == '/' && n[1] == '/') return false;  // \\host\share
    if (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':') return false;  // C:
    std::size_t start = 0;
    while (start <= n.size()) {
        std::size_t end = n.find('/', start);
        if (end == std::string::npos) end = n.size();
        std::string part = n.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

// Matches each component on disk under root: the exact spelling if it
// exists, otherwise the first case-insensitive match in byte order; from the
// first missing component on, the rest keeps its spelling. found tells
// whether the whole path exists.
std::string matchUnder(const std::string& root, const std::vector<std::string>& parts, bool& found) {
    std::string current = root == "." ? std::string() : root;
    bool onDisk = true;
    for (const std::string& part : parts) {
        if (onDisk) {
            struct stat st;
            std::string exact = join(current, part);
            if (exists(exact, &st)) {
                current = std::move(exact);
                continue;
            }
            std::string match;
            for (const std::string& entry : listSorted(current)) {
                if (equalsFolded(entry, part)) {
                    match = entry;
                    break;
                }
            }
            if (!match.empty()) {
                append(current, match);
                continue;
            }
            onDisk = false;
        }
        append(current, part);
    }
    found = onDisk;
    return current.empty() ? root : current;
}

}  // namespace

void FileSystem::setDataRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_roots[0] = trimmedRoot(root);
}

std::string FileSystem::getDataRoot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_roots[0];
}

void FileSystem::addRoot(const std::string& root) {
    std::string r = trimmedRoot(root);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_roots.begin() + 1, m_roots.end(), r) == m_roots.end()) m_roots.push_back(std::move(r));
}

void FileSystem::removeRoot(const std::string& root) {
    const std::string r = trimmedRoot(root);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_roots.begin() + 1, m_roots.end(), r);
    if (it != m_roots.end()) m_roots.erase(it);
}

std::vector<std::string> FileSystem::getRoots() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_roots;
}

bool FileSystem::resolve(const char* name, std::string& path) const {
    if (!name || !*name) return false;
    // Normalise before looking at the disk: a name from game data may try to
    // climb out of the roots, and that is refused outright. A leading '\'
    // only means "from the top of the root".
    std::vector<std::string> parts;
    bool absolute = false;
    if (!splitName(name, parts, absolute)) {
        traceRefused(name);
        return false;
    }
    const std::vector<std::string> roots = getRoots();
    if (absolute) {
        // The client's own full path into one of its roots is the rest of
        // the path under that root; anything else is a name from the top of
        // every root.
        for (const std::string& root : roots) {
            std::vector<std::string> rootParts;
            bool rootAbsolute = false;
            if (!splitName(root, rootParts, rootAbsolute) || !rootAbsolute || rootParts.size() > parts.size() ||
                !std::equal(rootParts.begin(), rootParts.end(), parts.begin()))
                continue;
            bool found = false;
            path = matchUnder(root, std::vector<std::string>(parts.begin() + rootParts.size(), parts.end()), found);
            return true;
        }
    }
    std::string first;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        bool found = false;
        std::string candidate = matchUnder(roots[i], parts, found);
        if (found) {
            path = std::move(candidate);
            return true;
        }
        if (i == 0) first = std::move(candidate);
    }
    // Nothing by that name anywhere: a file to be created goes under the data
    // root.
    path = std::move(first);
    return true;
}

Stream* FileSystem::open(const char* name, u32 mode) {
    std::string path;
    if (!resolve(name, path)) return nullptr;
    FileStream* stream = new FileStream();
    if (!stream->open(path.c_str(), mode)) {
        stream->release();
        return nullptr;
    }
    return stream;
}

bool FileSystem::isExist(const char* name) {
    std::string path;
    struct stat st;
    return resolve(name, path) && exists(path, &st);
}

int FileSystem::browseDirectory(const char* directory, const char* pattern, int /*reserved*/,
                                BrowseCallback callback, void* context, int flags, int /*recurse*/) {
    std::string dirName = directory ? directory : "";
    std::string path;
    if (dirName.empty()) {
        path = getDataRoot();
    } else if (!resolve(dirName.c_str(), path)) {
        return 0;
    }
    struct stat st;
    if (!exists(path, &st) || !S_ISDIR(st.st_mode)) return 0;
    if ((flags & 3) == 0) flags = 3;
    std::string pat = pattern ? pattern : "";

    // Names are reported as the engine spells paths: its directory text, a
    // backslash, the file name.
    std::string prefix = dirName;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';

    int reported = 0;
    for (const std::string& entry : listSorted(path)) {
        struct stat es;
        if (!exists(join(path, entry), &es)) continue;
        bool isDir = S_ISDIR(es.st_mode);
        if (isDir ? !(flags & 2) : !(flags & 1)) continue;
        if (!patternMatches(pat, entry)) continue;
        ++reported;
        if (callback && !callback((prefix + entry).c_str(), context)) break;
    }
    return reported;
}

#ifndef STOLVAR_OLDER_INTERFACE
bool FileSystem::isFile(const char* path) {
    std::string resolved;
    struct stat st;
    return resolve(path, resolved) && exists(resolved, &st) && S_ISREG(st.st_mode);
}
#else
bool FileSystem::request(const char* file, IAsynStreamSink* sink, void* userData, u32 flags) {
    return getIoRequestManager()->request(file, sink, userData, 1, 0, static_cast<int>(flags));
}
#endif

// Never destroyed: the loader thread may still open files while the process
// runs its static destructors.
FileSystem* getFileSystem() {
    static FileSystem* const instance = new FileSystem();
    return instance;
}

}  // namespace stolvar
