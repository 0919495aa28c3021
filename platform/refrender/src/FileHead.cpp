#include "FileHead.h"

#include <stolvar/FileSystem.h>
#include <stolvar/Stream.h>

namespace refrender {

bool readFileHead(const char* name, std::size_t maxBytes, std::vector<unsigned char>& out) {
    out.clear();
    if (!name || !*name) return false;
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    if (!fs) return false;
    stolvar::Stream* stream = fs->open(name, stolvar::OM_READ | stolvar::OM_BINARY | stolvar::OM_EXISTING);
    if (!stream) return false;
    std::size_t want = stream->getLength();
    if (want > maxBytes) want = maxBytes;
    out.resize(want);
    const std::size_t got = want ? stream->read(out.data(), static_cast<stolvar::u32>(want)) : 0;
    out.resize(got);
    stream->release();
    return !out.empty();
}

}  // namespace refrender
