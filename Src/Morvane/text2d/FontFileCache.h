#pragma once
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

// Font files read through the foundation library's file system, shared by
// every font that opens the same name.
class FontFileCache {
public:
    struct Entry {
        stolvar::Stream* stream = nullptr;
        int references = 0;
        std::string name;
    };

    // The open entry of that exact name with one more reference, or a new
    // entry for the newly opened file; null when it cannot be opened.
    static Entry* acquireFontFile(const char* name);
    // Drops one reference; the last one closes the stream and removes the entry.
    static void releaseFontFile(Entry* entry);
    // Entries currently held.
    static unsigned getEntryCount();
};

}  // namespace qel
