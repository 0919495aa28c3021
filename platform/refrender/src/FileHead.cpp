/*
 * Opens a file read-only and binary through the foundation library's file system and reads at most
 * maxBytes from its start. It reports the file's length, lowered to what arrived when the read
 * comes up short; the outputs are cleared first, so every false return leaves them empty and zero.
 */
#include "FileHead.h"

#include <stolvar/FileSystem.h>
#include <stolvar/Stream.h>

namespace refrender {

bool readFileHead(const char* name, std::size_t maxBytes, std::vector<unsigned char>& out, std::size_t& fileBytes) {
    out.clear();
    fileBytes = 0;
    if (!name || !*name) return false;
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    if (!fs) return false;
    stolvar::Stream* stream = fs->open(name, stolvar::OM_READ | stolvar::OM_BINARY | stolvar::OM_EXISTING);
    if (!stream) return false;
    fileBytes = stream->getLength();
    std::size_t want = fileBytes;
    if (want > maxBytes) want = maxBytes;
    out.resize(want);
    const std::size_t got = want ? stream->read(out.data(), static_cast<stolvar::u32>(want)) : 0;
    out.resize(got);
    // With a 100-byte file, maxBytes 64 and only 40 bytes read, fileBytes becomes 40 rather than
    // 100.
    if (got < want) fileBytes = got;  // a short read: only what arrived counts
    stream->release();
    return !out.empty();
}

}  // namespace refrender
