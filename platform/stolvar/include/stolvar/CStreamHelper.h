#pragma once
#include <stolvar/Stream.h>

namespace stolvar {

// Scoped owner: releases the stream it holds when it goes out of scope.
class CStreamHelper {
public:
    explicit CStreamHelper(Stream* stream = nullptr) : m_stream(stream) {}
    ~CStreamHelper() { reset(); }
    CStreamHelper(const CStreamHelper&) = delete;
    CStreamHelper& operator=(const CStreamHelper&) = delete;

    Stream* get() const { return m_stream; }
    Stream* operator->() const { return m_stream; }
    explicit operator bool() const { return m_stream != nullptr; }
    // Gives the stream up without releasing it.
    Stream* detach() { Stream* s = m_stream; m_stream = nullptr; return s; }
    void reset(Stream* stream = nullptr) {
        if (m_stream) m_stream->release();
        m_stream = stream;
    }

private:
    Stream* m_stream;
};

}  // namespace stolvar
