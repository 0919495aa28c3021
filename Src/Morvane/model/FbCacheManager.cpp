/*
 * Reads whole Fb files through the engine's file system into memory streams and keeps them in the
 * inherited time-and-size cache, keyed by file name. get first asks find and rewinds a hit. On a
 * miss it opens the file, copies its bytes into a new stream and hands it to add. Only a stream
 * the cache accepts is counted in m_filesOpened and m_bytesRead. The constructor publishes the
 * object in g_pFbCacheManager, and the destructor clears it.
 */
#include "model/FbCacheManager.h"

#include <stolvar/CStreamHelper.h>
#include <stolvar/FileSystem.h>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\FbCacheManager";
const int LINE_OPEN_FAILED = 64;

const stolvar::u32 OPEN_READ = 273;

}  // namespace

FbCacheManager* g_pFbCacheManager = nullptr;

FbCacheManager::FbCacheManager() : m_getCalls(0), m_filesOpened(0), m_bytesRead(0)
{
    g_pFbCacheManager = this;
}

FbCacheManager::~FbCacheManager()
{
    // The global is cleared only while it still names this object, so destroying an older cache
    // leaves a newer one published.
    if (g_pFbCacheManager == this) g_pFbCacheManager = nullptr;
}

stolvar::MemoryStream* FbCacheManager::get(const std::string& fileName)
{
    ++m_getCalls;
    if (stolvar::Stream* cached = find(fileName)) {
        cached->seekToBegin();
        // A cached stream that is not a MemoryStream comes back null, the same as a failed open.
        return dynamic_cast<stolvar::MemoryStream*>(cached);
    }

    stolvar::FileSystem* fs = stolvar::getFileSystem();
    stolvar::CStreamHelper file(fs ? fs->open(fileName.c_str(), OPEN_READ) : nullptr);
    stolvar::MemoryStream* memory = nullptr;
    if (file) {
        memory = new stolvar::MemoryStream(1024);
        const std::uint32_t length = file->getLength();
        if (memory->setLength(length)) {
            file->seekToBegin();
            // An empty file skips the read. Setting the length to got means a short read keeps
            // only the bytes actually copied.
            const std::uint32_t got = length ? file->read(memory->getBuffer(), length) : 0;
            memory->setLength(got);
        } else {
            memory->release();
            memory = nullptr;
        }
    }
    if (!memory) {
        traceLine(TRACE_WARNING, TRACE_FILE, LINE_OPEN_FAILED, {"Open fb file failed, file:", fileName});
        return nullptr;
    }
    file.reset();
    const std::uint32_t length = memory->getLength();
    // When the cache refuses the stream, it stays with this call, which releases it, and nothing
    // is counted.
    if (!add(fileName, memory)) {
        memory->release();
        return nullptr;
    }
    ++m_filesOpened;
    m_bytesRead += length;
    memory->seekToBegin();
    return memory;
}

}  // namespace qel
