// The one case-insensitive name comparison: ASCII letters fold, the trail
// byte of a double-byte character never does, even where the bytes are also
// valid UTF-8.
#include "core/NameCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: the two names, whether they compare equal, and the reason, which
// SCOPED_TRACE prints on failure.
struct Case {
    const char* a;
    const char* b;
    bool equal;
    const char* why;
};

// Reduces a comparison to -1, 0 or 1, so the symmetry check ignores magnitudes.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(NameCompare, Table) {
    const Case cases[] = {
        {"Hero_Sword", "hero_SWORD", true, "ASCII letters fold"},
        {"Bone01", "Bone02", false, "digits differ"},
        {"abc", "abcd", false, "a prefix is not equal"},
        {"[a]", "[A]", true, "letters fold beside punctuation"},
        {"@", "`", false, "only A-Z fold, not the bytes next to them"},
        {"\x82" "A", "\x82" "a", false, "double-byte trail 'A' vs 'a'"},
        {"\x82" "A", "\x82" "A", true, "the same double-byte name"},
        {"x\x81" "Zy", "X\x81" "Zy", true, "ASCII around a double-byte character still folds"},
        {"x\x81" "Zy", "x\x81" "zy", false, "but its trail byte does not"},
        {"\xFE" "Q\xFE" "q", "\xFE" "q\xFE" "Q", false, "trail bytes at every position"},
        {"\x82", "\x82", true, "a lead byte at the end stands alone"},
        {"Caf\xC3\xA9" "B", "CAF\xC3\xA9" "b", true, "ASCII letters after a two-byte UTF-8 character fold"},
        {"\xC3\xA9", "\xC3\x89", false, "non-ASCII UTF-8 letters do not fold"},
        {"\xE4\xB8\xAD\x41", "\xE4\xB8\xAD\x61", false, "two GBK characters differing in a trail byte, valid UTF-8 too"},
        {"\xE4\xB8\xAD" "Mesh", "\xE4\xB8\xAD" "mesh", false, "a three-byte UTF-8 character leaves 'M' a trail byte"},
        {"\xE4\xB8\xAD" "Mesh", "\xE4\xB8\xAD" "MESH", true, "past that trail byte ASCII folds again"},
        {"\xC3\xA9" "A", "\xC3" "a", false, "UTF-8 against a broken sequence"},
        {"", "", true, "empty names"},
        {nullptr, "", true, "null is the empty name"},
        {"", nullptr, true, "null is the empty name"},
        {nullptr, nullptr, true, "null is the empty name"},
        {nullptr, "a", false, "null is not a non-empty name"},
    };
    // Each row is checked three ways: the equality function, a zero result from compare, and
    // opposite signs when the arguments are swapped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(qel::equalsNameNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(qel::compareNameNoCase(c.a, c.b) == 0, c.equal);
        // The order is symmetric, so sorted containers can use it.
        EXPECT_EQ(sign(qel::compareNameNoCase(c.a, c.b)), -sign(qel::compareNameNoCase(c.b, c.a)));
    }
}

TEST(NameCompare, LengthsBoundTheNames) {
    // Built with an explicit length, the string keeps the '\0' and the bytes after it.
    const std::string a("Mz\0tail", 7);
    const std::string b("MZ\0TAIL", 7);
    // Embedded zeros are part of a counted name.
    EXPECT_EQ(qel::compareNameNoCase(a.data(), a.size(), b.data(), b.size()), 0);
    // Two bytes against three: the extra zero byte still makes the longer name differ.
    EXPECT_NE(qel::compareNameNoCase(a.data(), 2, b.data(), 3), 0);
    // Only the counted first two bytes are compared, so "mz" and "MZ" are equal.
    EXPECT_EQ(qel::compareNameNoCase("mzxyz", 2, "MZabc", 2), 0);
    // A null pointer is the empty name whatever length comes with it.
    EXPECT_EQ(qel::compareNameNoCase(nullptr, 5, "", 0), 0);
    // A trail byte cut off by the length is not a character of the name.
    EXPECT_EQ(qel::compareNameNoCase("\x82" "A", 1, "\x82" "a", 1), 0);
}

// Order is by the folded bytes: "apple" sorts before "Banana", and "Zeta" after "alpha".
TEST(NameCompare, OrdersAsLowerCase) {
    EXPECT_LT(qel::compareNameNoCase("apple", "Banana"), 0);
    EXPECT_GT(qel::compareNameNoCase("Zeta", "alpha"), 0);
    // '_' (0x5F) lies between 'Z' and 'a': folded, letters sort after it.
    EXPECT_LT(qel::compareNameNoCase("_x", "Ax"), 0);
    // A name that is a prefix of another sorts first.
    EXPECT_LT(qel::compareNameNoCase("ab", "ABC"), 0);
}

TEST(NameCompare, Utf8Validity) {
    struct V {
        const char* text;
        bool valid;
    };
    const V cases[] = {
        {"plain", true},          {"\xC3\xA9", true},        {"\xE4\xB8\xAD", true},  {"\xF0\x9F\x98\x80", true},
        {"\x82" "A", false},      {"\xC0\x80", false},       {"\xE0\x80\x80", false}, {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xC3", false},        {"\xE4\xB8", false},     {"\xFF", false},
    };
    for (const V& v : cases) {
        SCOPED_TRACE(v.text);
        // std::char_traits<char>::length stops at the first zero byte; none of these texts
        // contains one.
        EXPECT_EQ(qel::isValidUtf8(v.text, std::char_traits<char>::length(v.text)), v.valid);
    }
}

}  // namespace
