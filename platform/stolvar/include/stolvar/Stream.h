#pragma once
#include <stolvar/Config.h>

#include <cstddef>

namespace stolvar {

// Open-mode bits. The engine opens files for reading with 273
// (OM_READ | OM_BINARY | OM_EXISTING) and for writing with OM_WRITE (2).
enum OpenMode : u32 {
    OM_READ = 0x001,
    OM_WRITE = 0x002,
    OM_BINARY = 0x010,
    OM_EXISTING = 0x100,
};

// Seek origins.
enum SeekOrigin : int { SEEK_ORIGIN_BEGIN = 0, SEEK_ORIGIN_CURRENT = 1 };

// A byte stream. The slot order is part of the interface.
class Stream {
public:
    virtual ~Stream() = default;
    // A stream may be made with new in one library and end in release()
    // (delete this) in another: both go through this library's allocator.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);
    virtual bool open(const char* path, u32 mode) = 0;
    virtual void close() = 0;
    // Reads up to size bytes; returns the number read (short at the end).
    virtual u32 read(void* buffer, u32 size) = 0;
    // Reads bytes up to and including a zero byte (or the end) into buffer,
    // which holds capacity bytes; the result is always zero-terminated when
    // capacity > 0. Returns the characters stored, without the terminator.
    virtual u32 readString(char* buffer, u32 capacity) = 0;
    virtual u32 write(const void* buffer, u32 size) = 0;
    // origin 0: from the beginning, 1: from the current position. A target
    // outside 0..length is refused (false, position unchanged).
    virtual bool seek(long offset, int origin) = 0;
    virtual void seekToBegin() = 0;
    virtual void seekToEnd() = 0;
    virtual u32 getPosition() const = 0;
    virtual void flush() = 0;
    virtual u32 getLength() const = 0;
    virtual bool setLength(u32 length) = 0;
    virtual void setPath(const char* path) = 0;
    virtual bool isExist() const = 0;
    virtual bool isOpen() const = 0;
    virtual bool remove() = 0;
    virtual bool rename(const char* newPath) = 0;
    virtual bool save(const char* path) = 0;
    // Destroys the stream.
    virtual void release() = 0;
};

}  // namespace stolvar
