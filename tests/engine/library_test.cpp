// The shipped engine library as a client meets it: the symbols it exports
// and, in the older build, the allocator it keeps to itself. This program
// links the shared library and sees only include/morvane/.
#include <morvane/Color4.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IModelManager.h>
#include <morvane/IMorvane.h>
#include <morvane/ImageCodec.h>
#include <morvane/Math.h>
#include <morvane/Plane.h>
#include <morvane/Ray.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/SaveJpg.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Memory.h>

#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The defined symbols a shared object exports: global or weak, default or
// protected visibility, in .dynsym. Empty when the file is not a 64-bit
// little-endian ELF object.
std::vector<std::string> exportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff + std::uint64_t(header.e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > file.size() || strings.sh_offset + strings.sh_size > file.size())
            return names;
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + table.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) continue;
            if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
    }
    return names;
}

std::string demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// The names include/morvane/ exports: its MORVANE_API classes and functions.
std::set<std::string> publicNames() {
    std::set<std::string> names;
    const std::regex declared(R"((?:class|struct) MORVANE_API (\w+)|MORVANE_API [^(;]*?(\w+)\()");
    DIR* dir = opendir(MORVANE_PUBLIC_HEADERS);
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() < 3 || file.compare(file.size() - 2, 2, ".h") != 0) continue;
        std::ifstream in(std::string(MORVANE_PUBLIC_HEADERS) + "/" + file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it)
            names.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    closedir(dir);
    return names;
}

const char* const kSymbolPrefixes[] = {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                                       "guard variable for ", "non-virtual thunk to ", "virtual thunk to "};

// A demangled symbol without its "vtable for "-like prefix.
std::string subject(const std::string& symbol) {
    for (const char* prefix : kSymbolPrefixes) {
        const std::size_t n = std::strlen(prefix);
        if (symbol.compare(0, n, prefix) == 0) return symbol.substr(n);
    }
    return symbol;
}

// The name in namespace qel a demangled symbol belongs to ("Matrix4" for
// "qel::Matrix4::inverse() const", "vtable for qel::Image"), or "" when it
// belongs to none.
std::string qelOwner(const std::string& symbol) {
    const std::string s = subject(symbol);
    if (s.compare(0, 5, "qel::") != 0) return "";
    std::size_t end = 5;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
    return s.substr(5, end - 5);
}

class ExportedSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : exportedSymbols(MORVANE_LIBRARY_FILE)) m_symbols.push_back(demangle(name));
        ASSERT_FALSE(m_symbols.empty()) << "no exported symbols read from " << MORVANE_LIBRARY_FILE;
        m_public = publicNames();
        ASSERT_GT(m_public.size(), 30u) << "no MORVANE_API declarations read from " << MORVANE_PUBLIC_HEADERS;
    }
    bool exported(const std::string& symbol) const {
        for (const std::string& s : m_symbols)
            if (s == symbol) return true;
        return false;
    }
    std::vector<std::string> m_symbols;
    std::set<std::string> m_public;
};

const char* const kEntryFunctions[] = {"createMorvane", "getMorvane", "registerImageCodec", "saveJpg"};

TEST_F(ExportedSymbols, TheEntryFunctionsAreExportedUnmangled) {
    for (const char* name : kEntryFunctions) EXPECT_TRUE(exported(name)) << name;
    // A sample of the class API the clients link against.
    for (const char* name : {"qel::Matrix4::IDENTITY", "qel::Image::load(std::__cxx11::basic_string<char, "
                                                       "std::char_traits<char>, std::allocator<char> > const&)",
                             "qel::FX::initialize(qel::IRenderSystem*)", "qel::Vector3::normalize()"})
        EXPECT_TRUE(exported(name)) << name;
}

TEST_F(ExportedSymbols, NothingButWhatThePublicHeadersDeclare) {
    std::vector<std::string> strays;
    for (const std::string& symbol : m_symbols) {
        bool entry = false;
        for (const char* name : kEntryFunctions) entry = entry || symbol == name;
        if (entry) continue;
        const std::string owner = qelOwner(symbol);
        if (owner.empty() || !m_public.count(owner) || symbol.find("(anonymous namespace)") != std::string::npos)
            strays.push_back(symbol);
    }
    EXPECT_EQ(strays, std::vector<std::string>()) << "exported but not declared by include/morvane/";
}

TEST_F(ExportedSymbols, HelpersStayInside) {
    for (const std::string& symbol : m_symbols) {
        const std::string s = subject(symbol);
        for (const char* inside : {"qmx::", "qos::", "stolvar::", "std::", "__gnu_cxx::"})
            EXPECT_NE(s.compare(0, std::strlen(inside), inside), 0) << symbol;
        EXPECT_EQ(symbol.find("(anonymous namespace)"), std::string::npos) << symbol;
        const std::string owner = qelOwner(symbol);
        for (const char* internal : {"ModelManager", "ModelCodecMz", "Morvane", "SubModel", "MzReader", "ImageCodecJpg",
                                     "ByteBuffer", "compareNameNoCase", "traceLine", "singleStreamGeometry"})
            EXPECT_NE(owner, internal) << symbol;
    }
}

// Every exported name is an entry function or is named inside namespace qel
// (its members, type information, thunks and guards): a standard template
// instantiated for one of our types is not, though its demangled name may
// begin with "qel::" (its return type). A client carrying its own copy of
// such code would replace the library's.
TEST_F(ExportedSymbols, OnlyNamesInsideTheNamespaceAreExported) {
    const std::regex inside(R"(^_Z(?:T[VIST]|GVZ?|Thn?\d+_|Tvn?\d+_n?\d+_)?N?[rVK]*3qel)");
    std::vector<std::string> outside;
    for (const std::string& name : exportedSymbols(MORVANE_LIBRARY_FILE)) {
        bool entry = false;
        for (const char* function : kEntryFunctions) entry = entry || name == function;
        if (!entry && !std::regex_search(name, inside)) outside.push_back(demangle(name));
    }
    EXPECT_EQ(outside, std::vector<std::string>());
}

}  // namespace

// A client's own definition of an exported engine function: it answers what
// the engine's never does.
std::pair<bool, float> qel::Math::intersects(const Ray&, const Plane&) { return {true, -12345.0f}; }

namespace {

// The library binds calls to its own functions: a client definition of the
// same function (an inline member or a template a header carries, here a
// plain one) serves the client's calls alone. Ray::intersects calls
// Math::intersects from another source file of the library.
TEST(LibraryBinding, TheLibraryCallsItsOwnFunctions) {
    const qel::Ray ray(qel::Vector3(0.0f, 0.0f, -1.0f), qel::Vector3(0.0f, 0.0f, 1.0f));
    const qel::Plane plane(qel::Vector3(0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(qel::Math::intersects(ray, plane).second, -12345.0f);
    const std::pair<bool, float> hit = ray.intersects(plane);
    EXPECT_TRUE(hit.first);
    EXPECT_FLOAT_EQ(hit.second, 1.0f);
}

#ifdef MORVANE_OLDER_BUILD
// The older engine takes its memory from the foundation library's allocator,
// while the client's own allocations stay with the process allocator.
TEST(OlderBuildMemory, EngineAllocatesThroughTheFoundationLibrary) {
    const std::size_t before = stolvar::mem_allocCount();
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    EXPECT_GT(stolvar::mem_allocCount(), before);
    engine->release();
    const std::size_t afterEngine = stolvar::mem_allocCount();
    std::string* clientText = new std::string(100, 'x');
    EXPECT_EQ(stolvar::mem_allocCount(), afterEngine);
    delete clientText;
}

// Every block the older engine frees must be one it allocated: the standard
// library builds some string members out of line, and a string made there and
// destroyed in the engine (or the other way round) would cross heaps. The
// foundation's mem_free counts (and in a test run stops at) a block it did
// not give; the names below are long enough to leave the string's inline
// buffer.
TEST(OlderBuildMemory, NamesTheEngineTakesApartStayInItsHeap) {
    const std::size_t misusesBefore = stolvar::mem_misuseCount();
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    qel::IModelManager* models = engine->getModelManager();
    ASSERT_NE(models, nullptr);
    const std::string folder = "characters\\a folder whose name is long\\";
    EXPECT_EQ(models->createModel(folder + "hero of the long names.an-extension-nobody-reads"), nullptr);
    qel::IModel* missing = models->createModel(folder + "a model that is nowhere on disk.mz");
    ASSERT_NE(missing, nullptr);
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    EXPECT_TRUE(io->waitIdle(10000));
    io->pump();
    models->releaseModel(missing);
    engine->release();
    EXPECT_EQ(stolvar::mem_misuseCount(), misusesBefore);
}

// Text the foundation library widens is freed by it, not by the engine.
TEST(OlderBuildMemory, PixmapTextStaysInItsHeap) {
    const std::size_t misusesBefore = stolvar::mem_misuseCount();
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    qel::IFont* font = engine->getFontManager()->createFont(engine->getRenderSystem(), qel::FONT_PIXMAP, "font.png", 12,
                                                            0, nullptr, 0);
    ASSERT_NE(font, nullptr);
    font->drawText(0, 0, 0, qel::Color4(1, 1, 1, 1), "a text longer than a wide string's inline buffer");
    font->release();
    engine->release();
    EXPECT_EQ(stolvar::mem_misuseCount(), misusesBefore);
}
#endif

// The entry functions work through the library's export table alone.
TEST(LibraryEntryFunctions, CreateFindAndRelease) {
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(getMorvane(), engine);
    registerImageCodec();
    EXPECT_NE(qel::ImageCodec::getCodec("jpg"), nullptr);
    EXPECT_FALSE(saveJpg("never-written.jpg", 1, 1, nullptr, 90));
    engine->release();
    EXPECT_EQ(getMorvane(), nullptr);
}

}  // namespace
