/*
 * Shares open font files by name. Acquiring returns an existing entry whose stream is still open,
 * with one more reference, or opens the file and appends a new entry. Releasing drops a reference,
 * and the last one closes and releases the stream and erases the entry. Entries live in a
 * std::list, so their pointers stay valid as others come and go.
 */
#include "text2d/FontFileCache.h"

#include <stolvar/FileSystem.h>
#include <stolvar/Stream.h>

#include <list>

namespace qel {

namespace {
// Made when the library loads, as the other registries are.
std::list<FontFileCache::Entry> s_fontFiles;
}  // namespace

FontFileCache::Entry* FontFileCache::acquireFontFile(const char* name) {
    if (!name) return nullptr;
    for (Entry& e : s_fontFiles) {
        // An entry whose stream has closed is skipped, and a fresh one with the same name is
        // appended.
        if (e.name == name && e.stream && e.stream->isOpen()) {
            ++e.references;
            return &e;
        }
    }
    stolvar::Stream* stream = stolvar::getFileSystem()->open(name, 273);
    if (!stream) return nullptr;
    s_fontFiles.emplace_back();
    Entry& e = s_fontFiles.back();
    e.stream = stream;
    e.references = 1;
    e.name = name;
    return &e;
}

void FontFileCache::releaseFontFile(Entry* entry) {
    if (!entry) return;
    if (--entry->references > 0) return;
    for (auto it = s_fontFiles.begin(); it != s_fontFiles.end(); ++it) {
        if (&*it != entry) continue;
        if (it->stream) {
            it->stream->close();
            it->stream->release();
        }
        s_fontFiles.erase(it);
        return;
    }
}

unsigned FontFileCache::getEntryCount() { return static_cast<unsigned>(s_fontFiles.size()); }

}  // namespace qel
