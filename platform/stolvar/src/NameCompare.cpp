/*
 * Provides a strict UTF-8 check and a case-insensitive comparison and folding of names. Comparison
 * and folding share NameCursor, so both treat bytes 0x81–0xFE as the start of a two-byte character
 * and fold only ASCII letters. The folded string holds exactly the byte sequence that
 * compareNameNoCase walks.
 */
#include <stolvar/NameCompare.h>

#include <cstring>

namespace stolvar {

namespace {

// Adding 32 turns 'A' (0x41) into 'a' (0x61); every byte outside 'A'..'Z', 0x80 and above
// included, passes unchanged.
unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Walks one name a character at a time: a double-byte character yields its
// lead byte folded like any other and its trail byte as stored.
struct NameCursor {
    const unsigned char* p;
    const unsigned char* end;
    bool trailNext = false;

    bool atEnd() const { return p == end; }
    unsigned char next()
    {
        unsigned char c = *p++;
        if (trailNext) {
            trailNext = false;
            return c;
        }
        // A lead byte that is the last byte has no trail to protect, so trailNext stays false. A
        // trail byte is returned unfolded, so "\x81A" and "\x81a" compare as different.
        if (isLeadByte(c) && p != end) trailNext = true;
        return foldAscii(c);
    }
};

}  // namespace

bool isValidUtf8(const char* text, std::size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t extra;
        unsigned minimum;
        // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The lead byte needs `extra` bytes after it. For example, 0xE0 with only two bytes left
        // from p gives end - p = 2 <= 2, which is rejected as truncated.
        if (static_cast<std::size_t>(end - p) <= extra) return false;
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        unsigned code = c & (0x3Fu >> extra);
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // Rejects overlong forms (E0 80 80 decodes to 0 < 0x800), values past U+10FFFF (F4 90 80
        // 80 gives 0x110000) and surrogates.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

int compareNameNoCase(const char* a, std::size_t lengthA, const char* b, std::size_t lengthB)
{
    // A null pointer counts as empty whatever length was passed.
    if (!a) lengthA = 0;
    if (!b) lengthB = 0;
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
    NameCursor ca{pa, pa + lengthA};
    NameCursor cb{pb, pb + lengthB};
    while (!ca.atEnd() && !cb.atEnd()) {
        int x = ca.next();
        int y = cb.next();
        // The difference is taken on unsigned byte values, so a byte such as 0x81 sorts after 'z'.
        if (x != y) return x - y;
    }
    if (ca.atEnd() && cb.atEnd()) return 0;
    // With one name a prefix of the other, the shorter is less: "ab" against "abc" gives -1.
    return ca.atEnd() ? -1 : 1;
}

int compareNameNoCase(const char* a, const char* b)
{
    return compareNameNoCase(a, a ? std::strlen(a) : 0, b, b ? std::strlen(b) : 0);
}

std::string foldNameNoCase(const std::string& name)
{
    std::string folded(name);
    NameCursor cursor{reinterpret_cast<const unsigned char*>(name.data()),
                      reinterpret_cast<const unsigned char*>(name.data()) + name.size()};
    // The cursor reads the original bytes, not the folded copy, and yields one byte per call, so
    // the sizes match.
    for (char& c : folded) c = static_cast<char>(cursor.next());
    return folded;
}

}  // namespace stolvar
