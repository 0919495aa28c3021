#include "TempDir.h"
#include "support/TraceCapture.h"

#include <stolvar/ResolvedPath.h>
#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace stolvar;

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("Data/Model/Hero.mz", "hero");
        m_dir.write("Data/Model/hero_walk.Fb", "walk");
        m_dir.write("Data/Model/Hero_Run.fb", "run");
        m_dir.mkdir("Data/Model/Sub");
        m_dir.write("top.txt", "top");
        fs()->setDataRoot(m_dir.path());
    }
    void TearDown() override { fs()->setDataRoot("."); }

    static FileSystem* fs() { return getFileSystem(); }

    std::string contents(const char* name) {
        CStreamHelper s(fs()->open(name, 273));
        if (!s) return "<null>";
        std::string out(s->getLength(), '\0');
        s->read(out.data(), static_cast<u32>(out.size()));
        return out;
    }

    TempDir m_dir;
};

TEST_F(FileSystemTest, EngineNamesMapToFilesUnderTheDataRoot) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Data\\Model\\Hero.mz", "hero"},
        {"data\\model\\HERO.MZ", "hero"},
        {"DATA/MODEL/hero.mz", "hero"},
        {".\\Data\\.\\Model\\\\Hero.mz", "hero"},
        {"Data\\Nope\\..\\Model\\Hero.mz", "hero"},  // ".." works on the name, not on the disk
        {"Data\\Model\\Sub\\..\\Hero.mz", "hero"},
        {"TOP.TXT", "top"},
        {"Data\\Model\\missing.mz", "<null>"},
        {"Data\\Model", "<null>"},  // a folder is not a file
        {"", "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(contents(c.name), c.expected) << c.name;
    EXPECT_EQ(fs()->open(nullptr, 273), nullptr);
}

TEST_F(FileSystemTest, NamesClimbingOutOfTheRootAreRefused) {
    m_dir.write("outside.txt", "secret");
    fs()->setDataRoot(m_dir.mkdir("Data"));
    const char* names[] = {"..\\outside.txt", "Model\\..\\..\\outside.txt", "./../outside.txt", "Model/../../Data/x"};
    for (const char* name : names) {
        std::string path;
        EXPECT_FALSE(fs()->resolve(name, path)) << name;
        EXPECT_EQ(fs()->open(name, 273), nullptr) << name;
        EXPECT_FALSE(fs()->isExist(name)) << name;
    }
    EXPECT_EQ(contents("Model\\..\\Model\\HERO.mz"), "hero") << "climbing inside the root is fine";
}

// Names from game data never reach outside the roots: a leading separator
// means the top of the root, ".." may not climb above it, and drive-letter
// and UNC names are refused. Files outside the data root sit next to it, so a
// name that escaped would find them.
TEST_F(FileSystemTest, HostileNamesOpenInsideTheRootOrAreRefused) {
    m_dir.write("secret.txt", "secret");
    m_dir.write("Data/etc/hostname", "data-host");
    const std::string root = m_dir.mkdir("Data");
    fs()->setDataRoot(root);
    const std::string outside = m_dir.path() + "/secret.txt";
    const std::string longName = std::string(5000, 'a');
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "d\\";
    struct Case {
        std::string name;
        const char* expected;  // contents, "<null>" for no file, "<refused>" for a refused name
    } cases[] = {
        {"\\etc\\hostname", "data-host"},
        {"/etc/hostname", "data-host"},
        {"\\\\etc\\hostname", "<refused>"},  // UNC
        {"//etc/hostname", "<refused>"},
        {"\\\\host\\share\\secret.txt", "<refused>"},
        {"C:\\secret.txt", "<refused>"},
        {"c:secret.txt", "<refused>"},
        {"Z:/etc/hostname", "<refused>"},
        {"..\\secret.txt", "<refused>"},
        {"\\..\\secret.txt", "<refused>"},
        {"Model\\..\\..\\secret.txt", "<refused>"},
        {"a\\b\\c\\..\\..\\..\\..\\secret.txt", "<refused>"},
        {"etc\\..\\etc\\..\\..\\Data\\etc\\hostname", "<refused>"},  // even back into the root
        {outside, "<null>"},  // a full path outside the root reads as a name under the root
        {root + "/etc/hostname", "data-host"},  // the client's full path inside the root
        {root + "/../secret.txt", "<null>"},
        {"\\tmp\\..\\..\\secret.txt", "<refused>"},
        {"etc\\\\\\hostname", "data-host"},  // empty segments
        {"\\.\\etc\\.\\HOSTNAME", "data-host"},
        {"a\\b\\..\\..\\etc\\hostname", "data-host"},
        {"Model\\HERO.MZ", "hero"},
        {longName, "<null>"},
        {deep + "x", "<null>"},
    };
    for (const Case& c : cases) {
        testsupport::TraceCapture trace;
        std::string path;
        const bool resolved = fs()->resolve(c.name.c_str(), path);
        const bool refused = std::string(c.expected) == "<refused>";
        EXPECT_EQ(resolved, !refused) << c.name;
        if (resolved) {
            EXPECT_TRUE(path == root || path.compare(0, root.size() + 1, root + "/") == 0) << c.name << " -> " << path;
        }
        EXPECT_EQ(contents(c.name.c_str()), refused ? "<null>" : c.expected) << c.name;
        EXPECT_EQ(fs()->isExist(c.name.c_str()), !refused && std::string(c.expected) != "<null>") << c.name;
        if (refused) {
            ASSERT_FALSE(trace.lines().empty()) << c.name;
            EXPECT_EQ(trace.lines()[0].level, TL_ERROR);
            EXPECT_EQ(trace.texts()[0], "File name refused (outside the data roots): " + c.name + "\n");
        } else {
            EXPECT_TRUE(trace.lines().empty()) << c.name;
        }
        // The path held on the foundation's side says the same.
        const ResolvedPath held(c.name.c_str());
        EXPECT_EQ(held.ok(), resolved) << c.name;
        if (resolved) EXPECT_EQ(std::string(held.c_str()), path) << c.name;
    }
    EXPECT_FALSE(ResolvedPath(nullptr).ok());
    EXPECT_FALSE(ResolvedPath("").ok());
    EXPECT_EQ(fs()->open("..\\escape.bin", OM_WRITE), nullptr);
    EXPECT_EQ(fs()->open("C:\\escape.bin", OM_WRITE), nullptr);
    std::string path;
    EXPECT_TRUE(fs()->resolve("\\", path));
    EXPECT_EQ(path, root) << "the top of the root";
}

// A hostile name of many components costs time in proportion to its length:
// as much as a few walks over its components, where copying the path built so
// far once per component took half a minute for a million of them. The bound
// is measured against such a walk in the same process, so a slow machine or a
// sanitizer's slowdown moves both alike.
TEST_F(FileSystemTest, LongNamesResolveInLinearTime) {
    const std::size_t components = 1000000;
    std::string name;
    std::string expected = m_dir.path();
    for (std::size_t i = 0; i < components; ++i) {
        name += "a\\";
        expected += "/a";
    }
    name += "x";
    expected += "/x";
    using Clock = std::chrono::steady_clock;
    const auto walkStart = Clock::now();
    std::vector<std::string> parts;
    for (std::size_t start = 0, end; start < name.size(); start = end + 1) {
        end = std::min(name.find('\\', start), name.size());
        parts.push_back(name.substr(start, end - start));
    }
    const auto walk = Clock::now() - walkStart;
    ASSERT_EQ(parts.size(), components + 1);

    std::string path;
    const auto start = Clock::now();
    ASSERT_TRUE(fs()->resolve(name.c_str(), path));
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, 10 * walk + std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms against a walk of "
        << std::chrono::duration_cast<std::chrono::milliseconds>(walk).count() << " ms";
    // Nothing of it exists, so it keeps its spelling under the data root.
    EXPECT_EQ(path, expected);
}

// The client may add roots (resource locations): a name opens under the first
// root that has it, is created under the data root, and never climbs out of
// the root it resolved under.
TEST_F(FileSystemTest, AddedRootsAreSearchedAfterTheDataRoot) {
    m_dir.write("Extra/Data/Model/Hero.mz", "extra hero");
    m_dir.write("Extra/Data/Model/Only.mz", "only extra");
    m_dir.write("Extra/x.txt", "x");
    const std::string extra = m_dir.path() + "/Extra/Data";
    fs()->addRoot(extra);
    fs()->addRoot(extra + "/");  // once each
    EXPECT_EQ(fs()->getRoots(), (std::vector<std::string>{m_dir.path(), extra}));
    EXPECT_EQ(contents("Data\\Model\\Hero.mz"), "hero") << "the data root comes first";
    EXPECT_EQ(contents("model\\only.MZ"), "only extra");
    EXPECT_EQ(contents("Model\\..\\..\\x.txt"), "<null>") << "climbs out of the added root";
    {
        CStreamHelper w(fs()->open("Model\\New.bin", OM_WRITE));
        EXPECT_FALSE(w) << "created under the data root, where Model does not exist";
    }
    {
        CStreamHelper w(fs()->open("Made.bin", OM_WRITE));
        ASSERT_TRUE(w);
    }
    EXPECT_EQ(contents((m_dir.path() + "/Made.bin").c_str()), "") << "the full path into the data root";
    EXPECT_EQ(contents("made.BIN"), "");
    fs()->removeRoot(extra);
    EXPECT_EQ(contents("model\\only.MZ"), "<null>");
    EXPECT_EQ(fs()->getRoots(), std::vector<std::string>{m_dir.path()});
}

TEST_F(FileSystemTest, CaseInsensitivePickIsDeterministic) {
    // Two spellings that fold alike: the exact one wins, otherwise the first
    // in byte order.
    m_dir.write("Pick/ABC.txt", "upper");
    m_dir.write("Pick/abc.txt", "lower");
    EXPECT_EQ(contents("Pick\\abc.txt"), "lower");
    EXPECT_EQ(contents("Pick\\ABC.txt"), "upper");
    EXPECT_EQ(contents("Pick\\Abc.txt"), "upper");

    // A double-byte name's trail byte is part of the character, not a letter.
    m_dir.write("Pick/\x81" "a.dat", "trail a");
    EXPECT_EQ(contents("PICK\\\x81" "a.DAT"), "trail a");
    EXPECT_EQ(contents("Pick\\\x81" "A.dat"), "<null>");
}

TEST_F(FileSystemTest, ExistenceAndFileQueries) {
    EXPECT_TRUE(fs()->isExist("data\\model\\hero.MZ"));
    EXPECT_TRUE(fs()->isExist("DATA\\MODEL"));
    EXPECT_FALSE(fs()->isExist("Data\\Model\\nope"));
    EXPECT_FALSE(fs()->isExist(nullptr));
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(fs()->isFile("data\\model\\hero.MZ"));
    EXPECT_FALSE(fs()->isFile("Data\\Model"));
    EXPECT_FALSE(fs()->isFile("Data\\Model\\nope"));
#endif
}

TEST_F(FileSystemTest, WriteModeCreatesAndTruncates) {
    {
        CStreamHelper w(fs()->open("data\\model\\New.bin", OM_WRITE));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->write("abcdef", 6), 6u);
    }
    EXPECT_EQ(contents("Data\\Model\\New.bin"), "abcdef") << "created in the existing folder, spelt as on disk";
    {
        CStreamHelper w(fs()->open("Data\\Model\\new.bin", OM_WRITE));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->write("xy", 2), 2u);
    }
    EXPECT_EQ(contents("Data\\Model\\New.bin"), "xy");
    EXPECT_EQ(fs()->open("..\\escape.bin", OM_WRITE), nullptr);
}

struct Browse {
    std::vector<std::string> names;
    std::size_t stopAfter = 1000;
};

bool collect(const char* name, void* context) {
    Browse* b = static_cast<Browse*>(context);
    b->names.push_back(name);
    return b->names.size() < b->stopAfter;
}

TEST_F(FileSystemTest, BrowseDirectoryReportsSortedEngineNames) {
    struct Case {
        const char* pattern;
        int flags;
        std::vector<std::string> expected;
    } cases[] = {
        {"", 3, {"data\\model\\Hero.mz", "data\\model\\Hero_Run.fb", "data\\model\\Sub", "data\\model\\hero_walk.Fb"}},
        {"", 1, {"data\\model\\Hero.mz", "data\\model\\Hero_Run.fb", "data\\model\\hero_walk.Fb"}},
        {"", 2, {"data\\model\\Sub"}},
        {".FB", 3, {"data\\model\\Hero_Run.fb", "data\\model\\hero_walk.Fb"}},
        {"*_w*", 3, {"data\\model\\hero_walk.Fb"}},
        {"zzz", 3, {}},
    };
    for (const Case& c : cases) {
        Browse b;
        int n = fs()->browseDirectory("data\\model", c.pattern, 0, collect, &b, c.flags, 0);
        EXPECT_EQ(b.names, c.expected) << c.pattern << " " << c.flags;
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    }
    Browse stop;
    stop.stopAfter = 2;
    EXPECT_EQ(fs()->browseDirectory("Data\\Model\\", "", 0, collect, &stop, 3, 0), 2);
    EXPECT_EQ(stop.names, (std::vector<std::string>{"Data\\Model\\Hero.mz", "Data\\Model\\Hero_Run.fb"}));
    EXPECT_EQ(fs()->browseDirectory("..", "", 0, collect, &stop, 3, 0), 0);
    EXPECT_EQ(fs()->browseDirectory("Nope", "", 0, collect, &stop, 3, 0), 0);
}

}  // namespace
