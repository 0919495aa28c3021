#pragma once
#include <stolvar/ReadSpan.h>
#include <stolvar/Stream.h>
#include <cstdio>
#include <memory>
#include <string>

struct iovec;

namespace stolvar {

// A stream over a file on disk. The path is used as given (the file system
// object maps engine names to disk paths before it makes one).
class FileStream : public Stream {
public:
    FileStream();
    explicit FileStream(const char* path);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool open(const char* path, u32 mode) override;
    void close() override;
    u32 read(void* buffer, u32 size) override;
    u32 readString(char* buffer, u32 capacity) override;
    u32 write(const void* buffer, u32 size) override;
    bool seek(long offset, int origin) override;
    void seekToBegin() override;
    void seekToEnd() override;
    u32 getPosition() const override;
    void flush() override;
    u32 getLength() const override;
    bool setLength(u32 length) override;
    void setPath(const char* path) override;
    bool isExist() const override;
    bool isOpen() const override;
    bool remove() override;
    bool rename(const char* newPath) override;
    bool save(const char* path) override;
    void release() override;

    // readSpans for a file: see ReadSpan.h.
    u32 readSpans(const ReadSpan* spans, u32 count);

    // The call behind the reads straight from the file, with preadv's
    // arguments and result (bytes, or -1 and errno). Process-wide; null
    // restores preadv. Tests put a reader in front of it that interrupts and
    // shortens transfers, as signals and the kernel may.
    using ReadCall = long (*)(int fd, const iovec* pieces, int count, long long offset);
    static void setReadCall(ReadCall call);

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    // A stream opened only for reading gets a buffer of its own (never larger
    // than the file), so that row-by-row decoders make a read call per
    // buffer, not per row; its length is taken once, at open.
    std::unique_ptr<char[]> m_readBuffer;
    bool m_readOnly = false;
    // Opened for reading and writing: C streams need a positioning call
    // between a read and a write.
    bool m_update = false;
    u32 m_readLength = 0;
};

}  // namespace stolvar
