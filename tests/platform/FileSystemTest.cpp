#include "TempDir.h"

#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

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

TEST_F(FileSystemTest, AbsoluteNamesAreOpenedAsGiven) {
    std::string path = m_dir.path() + "/top.txt";
    fs()->setDataRoot("/nonexistent-root");
    EXPECT_EQ(contents(path.c_str()), "top");
    std::string upper = m_dir.path() + "/TOP.TXT";
    EXPECT_EQ(contents(upper.c_str()), "<null>") << "no case folding for the client's own paths";
}

TEST_F(FileSystemTest, CaseInsensitivePickIsDeterministic) {
    // Two spellings that fold alike: the exact one wins, otherwise the first
    // in byte order.
    m_dir.write("Pick/ABC.txt", "upper");
    m_dir.write("Pick/abc.txt", "lower");
    EXPECT_EQ(contents("Pick\\abc.txt"), "lower");
    EXPECT_EQ(contents("Pick\\ABC.txt"), "upper");
    EXPECT_EQ(contents("Pick\\Abc.txt"), "upper");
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
