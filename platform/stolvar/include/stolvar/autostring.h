#pragma once
#include <string>

namespace stolvar {

// Narrow engine text (UTF-8) widened to wchar_t. Invalid bytes become U+FFFD.
class autostring {
public:
    explicit autostring(const char* text);
    // Destroyed where it was made: the text belongs to this library's heap,
    // whichever library holds the object.
    ~autostring();
    autostring(const autostring&) = delete;
    autostring& operator=(const autostring&) = delete;
    const wchar_t* c_wstr() const { return m_wide.c_str(); }
    const std::wstring& wstr() const { return m_wide; }

private:
    std::wstring m_wide;
};

}  // namespace stolvar
