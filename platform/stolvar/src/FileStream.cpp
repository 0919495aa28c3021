#include <stolvar/FileStream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace stolvar {

namespace {

constexpr long long kMaxLength = 0xFFFFFFFFll;

const char* fopenMode(u32 mode) {
    if (mode & OM_WRITE) {
        if (mode & OM_READ) return (mode & OM_EXISTING) ? "r+b" : "w+b";
        return "wb";
    }
    return "rb";
}

// C streams opened for update need a positioning call between a read and a
// write; read-only and write-only streams are spared the cost.
void syncUpdateStream(std::FILE* file) {
    int flags = fcntl(fileno(file), F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDWR) std::fseek(file, 0, SEEK_CUR);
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
    return true;
}

void FileStream::close() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

u32 FileStream::read(void* buffer, u32 size) {
    if (!m_file || !buffer || size == 0) return 0;
    syncUpdateStream(m_file);
    return static_cast<u32>(std::fread(buffer, 1, size, m_file));
}

u32 FileStream::readString(char* buffer, u32 capacity) {
    if (!m_file) {
        if (buffer && capacity > 0) buffer[0] = '\0';
        return 0;
    }
    syncUpdateStream(m_file);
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
    syncUpdateStream(m_file);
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

}  // namespace stolvar
