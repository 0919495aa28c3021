/*
 * Decodes NUL-terminated UTF-8 into m_wide. Where wchar_t is narrower than 4 bytes, characters
 * past U+FFFF become UTF-16 surrogate pairs.
 */
#include <stolvar/autostring.h>

namespace stolvar {

namespace {
constexpr wchar_t kReplacement = 0xFFFD;
}

// Strict UTF-8: overlong forms, surrogates, code points above U+10FFFF and
// stray or truncated bytes each give one U+FFFD and decoding goes on with the
// next byte.
autostring::autostring(const char* text) {
    // Null input leaves the wide string empty.
    if (!text) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        if (b < 0x80) {
            m_wide.push_back(static_cast<wchar_t>(b));
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        // Leads C0/C1 and F5–F7 pass these masks, but min and max reject them later: C0 80 decodes
        // to 0 < 0x80, and F5 gives at least 0x140000. A lone continuation byte matches no branch.
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            m_wide.push_back(kReplacement);
            ++p;
            continue;
        }
        int i = 1;
        for (; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) break;  // also stops at the terminator
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (i <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            m_wide.push_back(kReplacement);
            // Advancing by one byte means the continuation bytes of a rejected sequence are each
            // seen as stray bytes. E0 80 80 therefore yields three U+FFFD.
            ++p;
            continue;
        }
        if (sizeof(wchar_t) >= 4) {
            m_wide.push_back(static_cast<wchar_t>(cp));
        } else if (cp >= 0x10000) {
            // For U+1F600, cp becomes 0xF600, giving 0xD800 + 0x3D = 0xD83D and then 0xDC00 +
            // 0x200 = 0xDE00.
            cp -= 0x10000;
            m_wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            m_wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            m_wide.push_back(static_cast<wchar_t>(cp));
        }
        p += extra + 1;
    }
}

autostring::~autostring() = default;

}  // namespace stolvar
