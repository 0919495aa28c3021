#pragma once
// The files a client-sequence run plays with, written once with the test
// writers into a private folder that becomes the data root (and is removed
// when the object goes): skinned models with emitters, with and without
// information files, a model whose clips come as Fb files, a cloak, a plain
// child model, a model whose parts reach outside their own vertex range,
// textures of several codecs (some used by nothing but retexturing), Mpw
// animations, a glyph image and a DejaVu font.
#include <string>
#include <vector>

namespace clientseq {

struct ModelFile {
    std::string name;
    // The information file handed to node and instance creation; empty for none.
    std::string info;
};

class Data {
public:
    // heavy: one more model, last in the table, whose decode on the loader
    // thread takes long enough to overlap the pump (too slow for the fuzz
    // target's frames).
    explicit Data(bool heavy = false);
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    bool ok() const { return !m_root.empty(); }
    const std::string& root() const { return m_root; }

    // Models by index; the names of the files (the table a step picks from).
    std::vector<ModelFile> models;
    // Models whose material or bone chunk comes twice: a later MMTX meets
    // the materials the first made (fewer, and more, of them), a later MBON
    // the bones.
    std::vector<ModelFile> repeated;
    // Pictures a part, a cloak or an image rectangle may be given; the
    // first few are held by nothing else.
    std::vector<std::string> textures;
    // Encoded Mpw animations, opened from memory.
    std::vector<std::string> mpws;
    // Names of the font of each kind.
    std::string freetypeFont = "DejaVuSans.ttf";
    std::string gdiFace = "Arial";
    std::string pixmapImage = "glyphs.bmp";
    // A picture whose name is longer than fifteen bytes, for names a client
    // sets on a material's layer.
    std::string longTexture = "a_texture_whose_name_is_long.tga";
    // Small valid pictures for the image operations: the file under the data
    // root, the type (extension) that reads it, and its bytes for decoding
    // from a stream. Types "cli" and "rbmp" are read by codecs the client
    // registers.
    struct Picture {
        std::string file;
        std::string type;
        std::string bytes;
    };
    std::vector<Picture> pictures;

private:
    void write(const std::string& name, const std::string& bytes);
    std::string m_root;
};

}  // namespace clientseq
