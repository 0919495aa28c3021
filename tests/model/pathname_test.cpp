// Path names: normalising and splitting.
#include <gtest/gtest.h>
#include <morvane/PathName.h>

namespace {

using qel::PathName;

struct SplitCase {
    const char* path;
    bool isFile;
    const char* normalized;
    const char* fileName;
    const char* title;
    const char* extension;
    const char* parent;
};

TEST(PathNameTest, Splits)
{
    // Each row pairs a raw path with what the accessors must return. The rows check several rules.
    // Forward slashes become backslashes. Only the last dot splits the title from the extension,
    // so "hero.tar.mz" gives "hero.tar" and "mz". A dot inside a directory name, as in
    // "old.v2/hero", is not an extension. A path built as a directory ("data/models/", "models.d")
    // reports an empty file name, title and extension, and its parent is everything before its
    // last component.
    const SplitCase cases[] = {
        {"a/b/hero.MZ", true, "a\\b\\hero.MZ", "hero.MZ", "hero", "MZ", "a\\b"},
        {"a\\b\\hero", true, "a\\b\\hero", "hero", "hero", "", "a\\b"},
        {"hero.tar.mz", true, "hero.tar.mz", "hero.tar.mz", "hero.tar", "mz", ""},
        {"old.v2/hero", true, "old.v2\\hero", "hero", "hero", "", "old.v2"},
        {".mz", true, ".mz", ".mz", "", "mz", ""},
        {"hero.", true, "hero.", "hero.", "hero", "", ""},
        {"", true, "", "", "", "", ""},
        {"data/models/", false, "data\\models\\", "", "", "", "data"},
        {"data\\models", false, "data\\models", "", "", "", "data"},
        {"models.d", false, "models.d", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        // The constructor normalises the separators; every getter below reads that normalised
        // form.
        PathName p(c.path, c.isFile);
        EXPECT_EQ(p.getPath(), c.normalized) << c.path;
        EXPECT_EQ(p.getFileName(), c.fileName) << c.path;
        EXPECT_EQ(p.getTitle(), c.title) << c.path;
        EXPECT_EQ(p.getExtension(), c.extension) << c.path;
        EXPECT_EQ(p.getParentDir(), c.parent) << c.path;
    }
}

// Asking a directory path for its parent also rewrites the stored path: "a\\b\\" loses its
// trailing backslash and stays without it. The same text built as a file keeps the slash and
// reports "a\\b" as its parent.
TEST(PathNameTest, ParentOfADirectoryDropsItsTrailingSlashForGood)
{
    PathName dir("a/b/", false);
    EXPECT_EQ(dir.getParentDir(), "a");
    EXPECT_EQ(dir.getPath(), "a\\b");
    PathName file("a/b/", true);
    EXPECT_EQ(file.getParentDir(), "a\\b");
    EXPECT_EQ(file.getPath(), "a\\b\\");
}

// Both calls are idempotent: a second add or remove leaves the path as the first left it. On an
// empty path neither call changes anything, so no lone backslash appears.
TEST(PathNameTest, TailSlashes)
{
    PathName p("a", false);
    p.addTailSlash();
    EXPECT_EQ(p.getPath(), "a\\");
    p.addTailSlash();
    EXPECT_EQ(p.getPath(), "a\\");
    p.removeTailSlash();
    EXPECT_EQ(p.getPath(), "a");
    p.removeTailSlash();
    EXPECT_EQ(p.getPath(), "a");
    PathName empty("", false);
    empty.removeTailSlash();
    empty.addTailSlash();
    EXPECT_EQ(empty.getPath(), "");
}

TEST(PathNameTest, ReplaceAll)
{
    struct Case {
        const char* s;
        const char* from;
        const char* to;
        const char* expected;
    } const cases[] = {
        {"a/b/c", "/", "\\", "a\\b\\c"},
        {"abc", "", "x", "abc"},
        {"d\\skin.tga", ".tga", "_a.tga", "d\\skin_a.tga"},
        {"x.tga.tga", ".tga", "_a.tga", "x_a.tga_a.tga"},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ab"},  // scanned from the end
        {"a", "a", "aa", "aa"},    // a replacement containing the text is not scanned again
        {"aba", "a", "aXa", "aXabaXa"},
        {"", "a", "b", ""},
        {"short", "longer text", "x", "short"},
    };
    // replaceAll works in place. An empty search text, an empty input or a search text longer than
    // the input leaves the string untouched. "aba" becomes "aXabaXa" because each original "a" is
    // replaced exactly once.
    for (const Case& c : cases) {
        std::string s = c.s;
        qel::replaceAll(s, c.from, c.to);
        EXPECT_EQ(s, c.expected) << c.s << " / " << c.from;
    }
}

}  // namespace
