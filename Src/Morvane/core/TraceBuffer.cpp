/*
 * Builds one zero-terminated trace line, starting in the object's own 256-byte array and moving to
 * the heap only when a line outgrows it. append and appendChar both call reserve first, so
 * m_text[m_length] is always a zero and c_str is always terminated.
 */
#include "core/TraceBuffer.h"

#include <cstring>

namespace qel {

TraceBuffer::TraceBuffer() : m_text(m_inline), m_length(0), m_capacity(256) { m_inline[0] = 0; }

TraceBuffer::~TraceBuffer() {
    if (m_text != m_inline) delete[] m_text;
}

TraceBuffer& TraceBuffer::append(const char* text, unsigned length) {
    // A null text or a zero length adds nothing; ~0u measures the text with strlen, and an empty
    // string still returns early.
    if (!text || length == 0) return *this;
    if (length == ~0u) {
        length = static_cast<unsigned>(std::strlen(text));
        if (length == 0) return *this;
    }
    reserve(length);
    std::memcpy(m_text + m_length, text, length);
    m_length += static_cast<int>(length);
    m_text[m_length] = 0;
    return *this;
}

TraceBuffer& TraceBuffer::appendChar(char c) {
    reserve(1);
    m_text[m_length] = c;
    // A zero character is written at the end but not counted, so the length stays the same.
    if (c != 0) {
        ++m_length;
        m_text[m_length] = 0;
    }
    return *this;
}

void TraceBuffer::reserve(unsigned n) {
    unsigned long long need = static_cast<unsigned long long>(m_length) + n;
    if (need < static_cast<unsigned long long>(m_capacity)) return;
    unsigned long long cap = m_capacity ? static_cast<unsigned long long>(m_capacity) : 256;
    while (cap < need + 1) cap += 256;
    cap = (cap + 7) & ~7ull;
    char* text = new char[cap];
    if (m_length > 0)
        std::memcpy(text, m_text, static_cast<size_t>(m_length) + 1);
    else
        text[0] = 0;
    if (m_text != m_inline) delete[] m_text;
    m_text = text;
    m_capacity = static_cast<int>(cap);
}

}  // namespace qel
