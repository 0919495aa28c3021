#include <stolvar/FileStream.h>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace stolvar {

namespace {

constexpr long long kMaxLength = 0xFFFFFFFFll;
// Large enough that a 12 MB picture read row by row takes about fifty read
// calls, small enough to stay in the second-level cache between the kernel's
// copy into it and the decoder's copy out of it.
constexpr long long kReadBufferBytes = 256 * 1024;
// Spans handed to the kernel per call (the usual IOV_MAX).
constexpr int kSpansPerCall = 1024;
// Below this the C library's own buffer is as good.
constexpr long long kOwnBufferFrom = 8 * 1024;

std::atomic<FileStream::ReadCall> g_readCall{nullptr};

const char* fopenMode(u32 mode) {
    if (mode & OM_WRITE) {
        if (mode & OM_READ) return (mode & OM_EXISTING) ? "r+b" : "w+b";
        return "wb";
    }
    return "rb";
}

// C streams opened for update need a positioning call between a read and a
// write; read-only and write-only streams are spared the cost.
void syncUpdateStream(std::FILE* file, bool update) {
    if (update) std::fseek(file, 0, SEEK_CUR);
}

}  // namespace

FileStream::FileStream() = default;

// Only remembers the path; open(nullptr, mode) then opens it.
FileStream::FileStream(const char* path) : m_path(path ? path : "") {}

FileStream::~FileStream() { close(); }

bool FileStream::open(const char* path, u32 mode) {
    close();
    if (path) m_path = path;
    if (m_path.empty()) return false;
    std::FILE* file = std::fopen(m_path.c_str(), fopenMode(mode));
    if (!file) return false;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) ||
        (!(mode & OM_WRITE) && st.st_size > kMaxLength)) {
        // Directories open fine for reading on this platform but read nothing,
        // and lengths are 32-bit: both are refused here rather than later.
        std::fclose(file);
        return false;
    }
    m_file = file;
    m_readOnly = !(mode & OM_WRITE);
    m_update = (mode & OM_WRITE) && (mode & OM_READ);
    if (m_readOnly) {
        m_readLength = static_cast<u32>(st.st_size);
        // Nothing has been read yet, so the buffer may still be replaced.
        const long long bytes = st.st_size < kReadBufferBytes ? st.st_size : kReadBufferBytes;
        if (bytes >= kOwnBufferFrom) {
            m_readBuffer.reset(new (std::nothrow) char[static_cast<std::size_t>(bytes)]);
            if (m_readBuffer && std::setvbuf(file, m_readBuffer.get(), _IOFBF, static_cast<std::size_t>(bytes)) != 0)
                m_readBuffer.reset();
        }
    }
    return true;
}

void FileStream::close() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // Only after fclose: the C stream uses the buffer until then.
    m_readBuffer.reset();
    m_readOnly = false;
    m_update = false;
    m_readLength = 0;
}

u32 FileStream::read(void* buffer, u32 size) {
    if (!m_file || !buffer || size == 0) return 0;
    if (m_readOnly && size >= kReadBufferBytes) {
        // A whole file read into memory: the C stream would take the last
        // partial buffer's worth through its own buffer, a second system call
        // and a second copy.
        const ReadSpan whole{buffer, size};
        return readSpans(&whole, 1);
    }
    syncUpdateStream(m_file, m_update);
    return static_cast<u32>(std::fread(buffer, 1, size, m_file));
}

u32 FileStream::readString(char* buffer, u32 capacity) {
    if (!m_file) {
        if (buffer && capacity > 0) buffer[0] = '\0';
        return 0;
    }
    syncUpdateStream(m_file, m_update);
    u32 stored = 0;
    int c;
    while ((c = std::fgetc(m_file)) != EOF && c != 0) {
        if (buffer && stored + 1 < capacity) buffer[stored++] = static_cast<char>(c);
    }
    if (buffer && capacity > 0) buffer[stored] = '\0';
    return stored;
}

u32 FileStream::write(const void* buffer, u32 size) {
    if (!m_file || !buffer || size == 0) return 0;
    syncUpdateStream(m_file, m_update);
    return static_cast<u32>(std::fwrite(buffer, 1, size, m_file));
}

bool FileStream::seek(long offset, int origin) {
    if (!m_file) return false;
    long long base;
    if (origin == SEEK_ORIGIN_BEGIN) {
        base = 0;
    } else if (origin == SEEK_ORIGIN_CURRENT) {
        base = std::ftell(m_file);
        if (base < 0) return false;
    } else {
        return false;
    }
    long long target = base + offset;
    if (target < 0 || target > static_cast<long long>(getLength())) return false;
    return std::fseek(m_file, static_cast<long>(target), SEEK_SET) == 0;
}

void FileStream::seekToBegin() {
    if (m_file) std::fseek(m_file, 0, SEEK_SET);
}

void FileStream::seekToEnd() {
    if (m_file) std::fseek(m_file, 0, SEEK_END);
}

u32 FileStream::getPosition() const {
    if (!m_file) return 0;
    long p = std::ftell(m_file);
    if (p < 0) return 0;
    return p > kMaxLength ? 0xFFFFFFFFu : static_cast<u32>(p);
}

void FileStream::flush() {
    if (m_file) std::fflush(m_file);
}

u32 FileStream::getLength() const {
    if (!m_file) return 0;
    if (m_readOnly) return m_readLength;
    std::fflush(m_file);
    struct stat st;
    if (fstat(fileno(m_file), &st) != 0 || st.st_size < 0) return 0;
    return st.st_size > kMaxLength ? 0xFFFFFFFFu : static_cast<u32>(st.st_size);
}

bool FileStream::setLength(u32 length) {
    if (!m_file) return false;
    std::fflush(m_file);
    if (ftruncate(fileno(m_file), static_cast<off_t>(length)) != 0) return false;
    if (getPosition() > length) std::fseek(m_file, static_cast<long>(length), SEEK_SET);
    return true;
}

void FileStream::setPath(const char* path) { m_path = path ? path : ""; }

bool FileStream::isExist() const {
    struct stat st;
    return !m_path.empty() && ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileStream::isOpen() const { return m_file != nullptr; }

bool FileStream::remove() {
    close();
    return !m_path.empty() && ::unlink(m_path.c_str()) == 0;
}

bool FileStream::rename(const char* newPath) {
    if (m_path.empty() || !newPath || !*newPath) return false;
    if (std::rename(m_path.c_str(), newPath) != 0) return false;
    m_path = newPath;
    return true;
}

// Copies the file's bytes to path. The source is read through a handle of its
// own so the stream's position and mode are left alone.
bool FileStream::save(const char* path) {
    if (m_path.empty() || !path || !*path) return false;
    if (m_path == path) return true;
    if (m_file) std::fflush(m_file);
    std::FILE* in = std::fopen(m_path.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char chunk[16384];
    bool ok = true;
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        if (std::fwrite(chunk, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

void FileStream::release() { delete this; }

void FileStream::setReadCall(ReadCall call) { g_readCall.store(call, std::memory_order_relaxed); }

u32 FileStream::readSpans(const ReadSpan* spans, u32 count) {
    if (!m_file || !spans) return 0;
    if (!m_readOnly) {
        u32 total = 0;
        for (u32 i = 0; i < count; ++i) {
            const u32 got = read(spans[i].buffer, spans[i].size);
            total += got;
            if (got < spans[i].size) break;
        }
        return total;
    }
    // The C stream's buffer may hold some of these bytes already; reading
    // them again from the file at the stream's position is simpler than
    // draining it, and the seek afterwards puts the C stream in step.
    const long start = std::ftell(m_file);
    if (start < 0) return 0;
    const int fd = fileno(m_file);
    const ReadCall readCall = g_readCall.load(std::memory_order_relaxed);
    iovec pieces[kSpansPerCall];
    std::uint64_t total = 0;
    u32 next = 0;
    bool shortRead = false;
    while (next < count && !shortRead) {
        int n = 0;
        std::uint64_t wanted = 0;
        for (; next < count && n < kSpansPerCall; ++next) {
            if (spans[next].size == 0) continue;
            pieces[n].iov_base = spans[next].buffer;
            pieces[n].iov_len = spans[next].size;
            wanted += spans[next].size;
            ++n;
        }
        if (n == 0) break;
        // A call may stop early (a signal, a large request); the rest of
        // the batch is asked for again from where it stopped.
        std::uint64_t done = 0;
        int first = 0;
        while (done < wanted) {
            const off_t at = static_cast<off_t>(start + total + done);
            const ssize_t got = readCall ? readCall(fd, pieces + first, n - first, at)
                                         : preadv(fd, pieces + first, n - first, at);
            // A signal arriving mid-read is no end of file.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                shortRead = true;
                break;
            }
            done += static_cast<std::uint64_t>(got);
            std::size_t left = static_cast<std::size_t>(got);
            while (first < n && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
            if (first < n && left) {
                pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
                pieces[first].iov_len -= left;
            }
        }
        total += done;
    }
    std::fseek(m_file, static_cast<long>(start + total), SEEK_SET);
    return static_cast<u32>(total);
}

u32 readSpans(Stream* stream, const ReadSpan* spans, u32 count) {
    if (!stream || !spans) return 0;
    if (FileStream* file = dynamic_cast<FileStream*>(stream)) return file->readSpans(spans, count);
    u32 total = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 got = stream->read(spans[i].buffer, spans[i].size);
        total += got;
        if (got < spans[i].size) break;
    }
    return total;
}

}  // namespace stolvar
