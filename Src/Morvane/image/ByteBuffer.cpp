/*
 * Manages ByteBuffer storage: clear releases owned memory and leaves an empty owning buffer,
 * resize rejects negative or over-32-bit sizes before allocating through PixelArrays, and detach
 * hands owned memory out.
 */
#include "image/ByteBuffer.h"

#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <cstdint>
#include <new>

namespace qel {

namespace {
// These lines have always been reported as the BLP codec's own.
const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecBlp";
}  // namespace

void ByteBuffer::clear() {
    if (m_owns) PixelArrays::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_owns = true;
}

bool ByteBuffer::resize(std::int64_t n) {
    // Clearing first means a failed call still leaves the buffer empty and owning.
    clear();
    if (n < 0) {
        traceLine(TRACE_ERROR, TRACE_FILE, 80, {"Unable to resize buffer, size is too small!"});
        return false;
    }
    if (n > INT32_MAX) {
        traceLine(TRACE_ERROR, TRACE_FILE, 83, {"Unable to resize buffer, size is too large!"});
        return false;
    }
    m_data = PixelArrays::allocate(static_cast<std::size_t>(n) + 1);
    if (!m_data) {
        traceLine(TRACE_ERROR, TRACE_FILE, 87, {"Unable to resize buffer, memory allocation failed!"});
        return false;
    }
    m_size = static_cast<std::int32_t>(n);
    // The extra byte is zeroed past the counted size: resize(5) allocates 6 bytes, sets m_data[5]
    // to 0 and reports 5.
    m_data[n] = 0;
    return true;
}

std::uint8_t* ByteBuffer::detach() {
    if (!m_owns) return nullptr;
    std::uint8_t* data = m_data;
    m_data = nullptr;
    m_size = 0;
    return data;
}

}  // namespace qel
