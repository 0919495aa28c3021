#include <stolvar/FileStream.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace stolvar {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

bool containsFolded(const std::string& text, const std::string& part) {
    if (part.empty()) return true;
    if (part.size() > text.size()) return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (equalsFolded(text.substr(i, part.size()), part)) return true;
    }
    return false;
}

// '*' and '?' wildcards, ASCII case folded.
bool globFolded(const char* pattern, const char* text) {
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starP = pattern++;
            starT = text;
        } else if (*pattern && (*pattern == '?' || foldAscii(*pattern) == foldAscii(*text))) {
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
    if (pattern.find_first_of("*?") != std::string::npos) return globFolded(pattern.c_str(), name.c_str());
    return containsFolded(name, pattern);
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

bool exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

}  // namespace

void FileSystem::setDataRoot(const std::string& root) {
    std::string r = root.empty() ? std::string(".") : root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    m_root = r;
}

bool FileSystem::resolve(const char* name, std::string& path) const {
    if (!name || !*name) return false;
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n[0] == '/') {
        path = n;
        return true;
    }

    // Normalise before looking at the disk: a name from game data may try to
    // climb out of the data root, and that is refused outright.
    std::vector<std::string> parts;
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

    std::string current = m_root == "." ? std::string() : m_root;
    bool onDisk = true;  // false once a component is missing: the rest stays as spelt
    for (const std::string& part : parts) {
        if (onDisk) {
            struct stat st;
            std::string exact = join(current, part);
            if (exists(exact, &st)) {
                current = exact;
                continue;
            }
            std::string found;
            for (const std::string& entry : listSorted(current)) {
                if (equalsFolded(entry, part)) {
                    found = entry;
                    break;
                }
            }
            if (!found.empty()) {
                current = join(current, found);
                continue;
            }
            onDisk = false;
        }
        current = join(current, part);
    }
    path = current.empty() ? m_root : current;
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
        path = m_root;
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
