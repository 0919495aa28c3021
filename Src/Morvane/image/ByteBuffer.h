#pragma once
// A byte array that frees itself when it owns its memory. The BLP codec
// gathers a BLP1 JPEG (shared header plus first level) and its decoded pixels
// in these.
#include <cstdint>

namespace qel {

class ByteBuffer {
public:
    // Empty and owning.
    ByteBuffer() = default;
    // Wraps memory that stays the caller's.
    ByteBuffer(std::uint8_t* data, std::int32_t size) : m_data(data), m_size(size), m_owns(false) {}
    ~ByteBuffer() { clear(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Frees owned memory; the buffer is then empty.
    void clear();
    // Clears, then owns n fresh bytes followed by one zero byte. Sizes are
    // taken in 64 bits so that a product that overflowed 32 bits is refused
    // instead of wrapping to a small buffer.
    bool resize(std::int64_t n);
    // Hands the owned array (a PixelArrays one, so it may become a codec
    // record's data) to the caller and empties the buffer. Null for wrapped
    // memory, which is not the buffer's to give.
    std::uint8_t* detach();

    std::uint8_t* getData() const { return m_data; }
    std::int32_t getSize() const { return m_size; }
    std::uint8_t* at(std::int64_t offset) const { return m_data + offset; }

private:
    std::uint8_t* m_data = nullptr;
    std::int32_t m_size = 0;
    bool m_owns = true;
};

}  // namespace qel
