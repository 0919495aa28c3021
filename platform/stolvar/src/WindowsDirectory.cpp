/*
 * Keeps one process-wide folder string behind a mutex. setWindowsDirectory replaces it and
 * getWindowsDirectory copies it out. Both objects are heap-allocated and never freed.
 */
#include <stolvar/WindowsDirectory.h>

#include <cstring>
#include <mutex>

namespace stolvar {

namespace {
std::mutex& folderMutex() {
    static std::mutex* const m = new std::mutex();
    return *m;
}
std::string& folder() {
    static std::string* const f = new std::string();
    return *f;
}
}  // namespace

u32 getWindowsDirectory(char* buffer, u32 size) {
    std::lock_guard<std::mutex> lock(folderMutex());
    const std::string& f = folder();
    if (f.empty()) return 0;
    const u32 length = static_cast<u32>(f.size());
    // Returns the size needed, terminator included. For a 4-character folder, a size of 4 returns
    // 5, while a size of 5 copies and returns 4. An empty folder gives 0.
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, f.c_str(), length + 1);
    return length;
}

void setWindowsDirectory(const std::string& value) {
    std::lock_guard<std::mutex> lock(folderMutex());
    folder() = value;
}

}  // namespace stolvar
