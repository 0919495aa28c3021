#pragma once
// The Fb files of a model that keeps its animations in them and had no
// information pass: all of them are merged when the model completes.
//
// The names come from the list file (the model's file name with "i"
// appended: a u8 count, then that many names of a u8 length and the text,
// relative to the model's folder) when it exists, else from browsing the
// model's folder for "<model title>*.fb". A name whose title is the model's
// title, "_" and a suffix merges the animation named by the suffix: the file
// hero_run.fb merges the animation run of the model hero.
//
// Names from a list file are game data: one that is absolute or climbs out of
// the model's folder is skipped with a WARNING line.
#include <string>
#include <vector>

namespace qel {

class ModelCodecMz;

class FbFileList {
public:
    // The collected names, in order (list order, or the browse's name order).
    static std::vector<std::string> collect(const std::string& modelFileName);
    // Merges every collected file that names an animation of the model, in
    // order; files that cannot be opened are skipped.
    static void loadAll(ModelCodecMz& model);

    // The animation a collected name merges: its title without the model
    // title's length and the "_" after it. False when the name is skipped
    // (title shorter than the model's, or no "_" after it).
    static bool animationOf(const std::string& fileName, const std::string& modelTitle, std::string& animation);
};

// The browse callback: keeps names with the extension "fb" whose title begins
// with the model's title (letter case aside). Always goes on browsing.
bool collectFbFiles(const char* fileName, void* context);

}  // namespace qel
