/*
 * Finds the Fb files that belong to a model and merges them. collect reads the list file beside
 * the model when that file exists; otherwise it browses the model's folder, with collectFbFiles
 * filling names through a CollectContext. loadAll runs each collected name through animationOf,
 * opens the file from the model's folder, merges it with loadFeiBian, and marks the animation in
 * the model's merge record so the asynchronous cache does not merge it a second time.
 */
#include "model/FbFileList.h"

#include "core/NameCompare.h"
#include "core/Trace.h"
#include "model/FbMergeRecord.h"
#include "model/ModelCodecMz.h"

#include <morvane/PathName.h>
#include <stolvar/CStreamHelper.h>
#include <stolvar/FileSystem.h>

#include <cstdint>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";
const int LINE_UNSAFE_LIST_NAME = 2291;

const stolvar::u32 OPEN_READ = 273;

struct CollectContext {
    std::vector<std::string>* names;
    std::string modelFileName;
};

// Only a to z are raised, so the case-blind prefix test in collectFbFiles leaves every other byte
// as it is.
std::string upperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A name from a list file stays inside the model's folder: not absolute, no
// drive, no ".." part.
bool staysInFolder(const std::string& name)
{
    // For example, "hero_run.fb" and "anim/hero_run.fb" pass, while "\x.fb", "c:x.fb" and
    // "a/../b.fb" are refused.
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    // The bound is start <= size, so the part after a final separator is tested as well, where it
    // compares as empty. For "a/..", the parts are "a" at 0 and ".." at 2, and the second one
    // refuses the name.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        // Only a part that is exactly ".." is refused: "..x" or "x.." is kept.
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// The list file's names; a file cut short gives the names read whole.
void readListFile(stolvar::Stream* stream, std::vector<std::string>& names)
{
    // Both the count and each length are one byte, so a list holds at most 255 names of at most
    // 255 characters, which fits text.
    std::uint8_t count = 0;
    if (stream->read(&count, 1) != 1) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t length = 0;
        if (stream->read(&length, 1) != 1) return;
        char text[256];
        if (stream->read(text, length) != length) return;
        const std::string name(text, length);
        if (!staysInFolder(name)) {
            traceLine(TRACE_WARNING, TRACE_FILE, LINE_UNSAFE_LIST_NAME,
                      {"Fb list file names a file outside the model's folder: ", name});
            // A refused name has already been read in full, so the names after it are still read
            // at the right place.
            continue;
        }
        names.push_back(name);
    }
}

}  // namespace

bool collectFbFiles(const char* fileName, void* context)
{
    auto* ctx = static_cast<CollectContext*>(context);
    if (!fileName || !ctx) return true;
    const PathName name(fileName, true);
    if (!equalsNameNoCase(name.getExtension().c_str(), "fb")) return true;
    const std::string title = upperAscii(name.getTitle());
    const std::string modelTitle = upperAscii(PathName(ctx->modelFileName, true).getTitle());
    // This is a prefix test, so model "hero" keeps "HERO_RUN.fb" and also "heroine.fb".
    // animationOf later drops names that have no "_" right after the title.
    if (title.compare(0, modelTitle.size(), modelTitle) == 0) ctx->names->push_back(name.getFileName());
    return true;
}

std::vector<std::string> FbFileList::collect(const std::string& modelFileName)
{
    std::vector<std::string> names;
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    if (!fs) return names;
    PathName modelPath(modelFileName, true);
    const std::string listFile = modelPath.getPath() + "i";
    if (fs->isExist(listFile.c_str())) {
        stolvar::CStreamHelper list(fs->open(listFile.c_str(), OPEN_READ));
        if (list) readListFile(list.get(), names);
        // Once a list file exists, the folder is never browsed, even when the list cannot be
        // opened or names nothing.
        return names;
    }
    CollectContext context{&names, modelFileName};
    fs->browseDirectory(modelPath.getParentDir().c_str(), "", 0, collectFbFiles, &context, 3, 0);
    return names;
}

bool FbFileList::animationOf(const std::string& fileName, const std::string& modelTitle, std::string& animation)
{
    const std::string title = PathName(fileName, true).getTitle();
    // Only the title's length and the "_" are checked, not its letters. With model title "hero",
    // "hero_run" gives "run", while "hero" and "heroes" give false.
    if (title.size() <= modelTitle.size() || title[modelTitle.size()] != '_') return false;
    animation = title.substr(modelTitle.size() + 1);
    return true;
}

void FbFileList::loadAll(ModelCodecMz& model)
{
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    if (!fs) return;
    PathName modelPath(model.getFileName(), true);
    const std::string modelTitle = modelPath.getTitle();
    const std::string folder = modelPath.getParentDir();
    for (const std::string& name : collect(model.getFileName())) {
        std::string animation;
        if (!animationOf(name, modelTitle, animation)) continue;
        // The name is joined to the model's folder with a backslash; a model without a folder uses
        // the name alone.
        const std::string path = folder.empty() ? name : folder + "\\" + name;
        stolvar::CStreamHelper file(fs->open(path.c_str(), OPEN_READ));
        if (!file) continue;
        model.loadFeiBian(file.get(), animation, nullptr);
        // The asynchronous cache may bring the same file later (asked for
        // before completion, or by a stale request): it merges only once.
        model.fbMergeRecord().markMerged(animation);
    }
}

}  // namespace qel
