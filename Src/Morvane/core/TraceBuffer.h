#pragma once

namespace qel {

// Builds one trace line on the stack; lines up to 255 characters never touch
// the heap.
class TraceBuffer {
public:
    TraceBuffer();
    ~TraceBuffer();
    TraceBuffer(const TraceBuffer&) = delete;
    TraceBuffer& operator=(const TraceBuffer&) = delete;

    // length ~0u means "up to the terminating zero".
    TraceBuffer& append(const char* text, unsigned length = ~0u);
    TraceBuffer& appendChar(char c);
    void reserve(unsigned n);

    const char* c_str() const { return m_text; }
    int length() const { return m_length; }
    int capacity() const { return m_capacity; }

private:
    char* m_text;
    int m_length;
    int m_capacity;
    char m_inline[256];
};

}  // namespace qel
