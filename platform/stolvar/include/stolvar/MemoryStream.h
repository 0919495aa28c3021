#pragma once
#include <stolvar/Stream.h>

namespace stolvar {

// A stream over memory: either a caller's buffer (read and overwrite in place,
// never grown, never freed) or a buffer of its own that grows on write.
class MemoryStream : public Stream {
public:
    // Own, empty buffer with room for capacity bytes.
    explicit MemoryStream(u32 capacity = 0);
    // Caller's buffer of size bytes; the stream's length is size.
    MemoryStream(void* buffer, u32 size);
    MemoryStream(const void* buffer, u32 size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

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

    // Reads up to size bytes of source into the stream at its position, as a
    // write of what was read: the stream grows by what arrives and no further,
    // so no byte is zeroed only to be overwritten. Returns the bytes stored.
    u32 readFrom(Stream& source, u32 size);

    // The bytes of the stream (null for an empty own buffer).
    u8* getBuffer() const { return m_data; }

private:
    bool grow(u32 needed);
    u8* m_data = nullptr;
    u32 m_length = 0;
    u32 m_capacity = 0;
    u32 m_position = 0;
    bool m_owned = true;
    bool m_readOnly = false;
};

}  // namespace stolvar
