#include <stolvar/FileStream.h>
#include <stolvar/MemoryStream.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace stolvar {

namespace {
constexpr std::uint64_t kMaxLength = 0xFFFFFFFFull;
}

// An own buffer is allocated on first need, so a stream made with a capacity
// hint still reports a null buffer until data arrive (callers test for that).
// While m_data is null, m_capacity holds that hint.
MemoryStream::MemoryStream(u32 capacity) : m_capacity(capacity) {}

MemoryStream::MemoryStream(void* buffer, u32 size)
    : m_data(static_cast<u8*>(buffer)), m_length(buffer ? size : 0), m_capacity(buffer ? size : 0),
      m_owned(false) {}

MemoryStream::MemoryStream(const void* buffer, u32 size)
    : m_data(static_cast<u8*>(const_cast<void*>(buffer))), m_length(buffer ? size : 0),
      m_capacity(buffer ? size : 0), m_owned(false), m_readOnly(true) {}

MemoryStream::~MemoryStream() {
    if (m_owned) std::free(m_data);
}

bool MemoryStream::grow(u32 needed) {
    if (!m_owned) return needed <= m_capacity && m_data;
    if (m_data && needed <= m_capacity) return true;
    std::uint64_t target = needed;
    if (m_data) {
        target = std::max<std::uint64_t>(target, std::uint64_t(m_capacity) * 2);
    } else {
        target = std::max<std::uint64_t>(target, m_capacity);
    }
    target = std::min(std::max<std::uint64_t>(target, 64), kMaxLength);
    void* p = std::realloc(m_data, static_cast<std::size_t>(target));
    if (!p) return false;
    m_data = static_cast<u8*>(p);
    m_capacity = static_cast<u32>(target);
    return true;
}

// Loads the file at path (as given) into a buffer of the stream's own; with
// OM_WRITE the stream starts empty instead.
bool MemoryStream::open(const char* path, u32 mode) {
    if (!path || !*path) return false;
    if (mode & OM_WRITE) {
        if (!m_owned) {
            m_data = nullptr;
            m_capacity = 0;
            m_owned = true;
            m_readOnly = false;
        }
        m_length = 0;
        m_position = 0;
        return true;
    }
    FileStream file;
    if (!file.open(path, OM_READ | OM_BINARY | OM_EXISTING)) return false;
    u32 length = file.getLength();
    if (!m_owned) {
        m_data = nullptr;
        m_capacity = 0;
        m_owned = true;
        m_readOnly = false;
    }
    m_length = 0;
    m_position = 0;
    if (length == 0) return true;
    if (!grow(length)) return false;
    readFrom(file, length);
    m_position = 0;
    return true;
}

// An own buffer is emptied; a caller's buffer is left as it is (it is not ours).
void MemoryStream::close() {
    if (m_owned) m_length = 0;
    m_position = 0;
}

u32 MemoryStream::read(void* buffer, u32 size) {
    if (!buffer || m_position >= m_length) return 0;
    u32 n = std::min(size, m_length - m_position);
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

u32 MemoryStream::readString(char* buffer, u32 capacity) {
    u32 stored = 0;
    while (m_position < m_length) {
        char c = static_cast<char>(m_data[m_position++]);
        if (c == '\0') break;
        if (buffer && stored + 1 < capacity) buffer[stored++] = c;
    }
    if (buffer && capacity > 0) buffer[stored] = '\0';
    return stored;
}

u32 MemoryStream::write(const void* buffer, u32 size) {
    if (!buffer || size == 0 || m_readOnly) return 0;
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(m_position) + size, kMaxLength);
    if (m_owned) {
        if (!grow(static_cast<u32>(end))) return 0;
    } else {
        end = std::min<std::uint64_t>(end, m_capacity);
    }
    if (end <= m_position) return 0;
    u32 n = static_cast<u32>(end - m_position);
    std::memcpy(m_data + m_position, buffer, n);
    m_position += n;
    m_length = std::max(m_length, m_position);
    return n;
}

u32 MemoryStream::readFrom(Stream& source, u32 size) {
    if (size == 0 || m_readOnly) return 0;
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(m_position) + size, kMaxLength);
    if (m_owned) {
        if (!grow(static_cast<u32>(end))) return 0;
    } else {
        end = std::min<std::uint64_t>(end, m_capacity);
    }
    if (end <= m_position) return 0;
    u32 got = source.read(m_data + m_position, static_cast<u32>(end - m_position));
    got = std::min(got, static_cast<u32>(end - m_position));
    m_position += got;
    m_length = std::max(m_length, m_position);
    return got;
}

bool MemoryStream::seek(long offset, int origin) {
    long long base;
    if (origin == SEEK_ORIGIN_BEGIN) {
        base = 0;
    } else if (origin == SEEK_ORIGIN_CURRENT) {
        base = m_position;
    } else {
        return false;
    }
    long long target = base + offset;
    if (target < 0 || target > static_cast<long long>(m_length)) return false;
    m_position = static_cast<u32>(target);
    return true;
}

void MemoryStream::seekToBegin() { m_position = 0; }
void MemoryStream::seekToEnd() { m_position = m_length; }
u32 MemoryStream::getPosition() const { return m_position; }
void MemoryStream::flush() {}
u32 MemoryStream::getLength() const { return m_length; }

// New bytes of an own buffer read as zero. A caller's buffer can only be
// shortened or brought back up to its original size.
bool MemoryStream::setLength(u32 length) {
    if (m_readOnly && length > m_capacity) return false;
    if (length > m_length) {
        if (!m_owned) {
            if (length > m_capacity) return false;
        } else if (!m_data) {
            // calloc hands large blocks over as fresh zero pages: no pass of
            // our own over bytes a caller is about to fill.
            const u32 target = std::max<u32>(std::max(length, m_capacity), 64);
            m_data = static_cast<u8*>(std::calloc(target, 1));
            if (!m_data) return false;
            m_capacity = target;
        } else {
            if (!grow(length)) return false;
            std::memset(m_data + m_length, 0, length - m_length);
        }
    }
    m_length = length;
    if (m_position > m_length) m_position = m_length;
    return true;
}

void MemoryStream::setPath(const char*) {}
bool MemoryStream::isExist() const { return true; }
bool MemoryStream::isOpen() const { return true; }
bool MemoryStream::remove() { return false; }
bool MemoryStream::rename(const char*) { return false; }

bool MemoryStream::save(const char* path) {
    if (!path || !*path) return false;
    FileStream file;
    if (!file.open(path, OM_WRITE | OM_BINARY)) return false;
    bool ok = m_length == 0 || file.write(m_data, m_length) == m_length;
    file.close();
    return ok;
}

void MemoryStream::release() { delete this; }

}  // namespace stolvar
