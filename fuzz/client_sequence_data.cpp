/*
 * Writes the fixture files a client-sequence run reads into a fresh folder under /tmp and fills
 * the tables that name them. The constructor builds models with MzWriter and pictures with small
 * local TGA, BMP and DDS helpers, writes each under the root through write(), and records names or
 * bytes in models, repeated, textures, pictures and mpws. If the folder cannot be made, the
 * constructor writes nothing and the root stays empty, so ok() is false. The destructor removes
 * the whole folder.
 */
#include "client_sequence_data.h"

#include "support/BmpWriter.h"
#include "support/DdsWriter.h"
#include "support/FbWriter.h"
#include "support/InfoWriter.h"
#include "support/MpwWriter.h"
#include "support/MzWriter.h"
#include "support/TgaWriter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace clientseq {

using testsupport::Bytes;
using testsupport::FbWriter;
using testsupport::InfoWriter;
using testsupport::MzWriter;

namespace {

// Copies the bytes one for one into a string, the form write() and Picture::bytes take.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes tga(std::uint16_t side, std::uint8_t shade)
{
    testsupport::TgaFile t;
    t.width = t.height = side;
    t.bitsPerPixel = 32;
    t.descriptor = 8;
    // The cast makes the side*side*4 product in size_t rather than int, so a large side cannot
    // overflow; side 8 gives 256 bytes, all of them shade.
    t.pixels.assign(static_cast<std::size_t>(side) * side * 4, shade);
    return t.bytes();
}

Bytes bmp(std::int32_t side)
{
    testsupport::BmpFile b;
    b.width = b.height = side;
    // One row per line of height, each side*3 bytes of 0x80; bmp(8) gives 8 rows of 24 bytes.
    b.rows.assign(static_cast<std::size_t>(side), Bytes(static_cast<std::size_t>(side) * 3, 0x80));
    return b.bytes();
}

Bytes dds()
{
    testsupport::DdsFile d;
    d.width = d.height = 8;
    // A DXT block covers 4x4 pixels, so an 8x8 picture needs exactly four blocks.
    for (int i = 0; i < 4; ++i) {
        const Bytes block = testsupport::dxtColourBlock(0xF800, 0x001F, 0x1B1B1B1Bu);
        d.data.insert(d.data.end(), block.begin(), block.end());
    }
    return testsupport::writeDds(d);
}

// Skinned, two parts, four bones, three clips, a particle emitter on bone 1
// and a ribbon emitter on bone 2.
MzWriter::Model hero()
{
    MzWriter::Model m = MzWriter::makeModel(48, 32, 4, 3, 3, 2);
    MzWriter::addEmitters(m, "spark.tga", "trail.tga");
    return m;
}

}  // namespace

Data::Data(bool heavy)
{
    // mkdtemp fills in the trailing XXXXXX in place; on failure m_root stays empty, so no file is
    // written and the destructor has nothing to remove.
    char dir[] = "/tmp/morvane-client-sequence-XXXXXX";
    if (!mkdtemp(dir)) return;
    m_root = dir;

    const MzWriter::Model h = hero();
    write("hero.mz", MzWriter::write(h));
    models.push_back({"hero.mz", InfoWriter::write(h)});
    // The same file is listed a second time with no information file.
    models.push_back({"hero.mz", ""});

    // Clips in Fb files beside the model, listed in its list file.
    MzWriter::Model fb = h;
    // With its clips removed, the model gets animations only from the Fb file its .mzi list names.
    fb.animations.clear();
    write("fbhero.mz", MzWriter::write(fb));
    write("fbhero_anim0.fb", FbWriter::write(FbWriter::makeFile(4, 3, 999)));
    write("fbhero.mzi", FbWriter::listFile({"fbhero_anim0.fb"}));
    InfoWriter::Options fbInfo;
    fbInfo.fbMode = 1;
    // The information file is made from h, which still has its clips, with fbMode set.
    models.push_back({"fbhero.mz", InfoWriter::write(h, fbInfo)});

    MzWriter::Model cape = MzWriter::makeModel(24, 12, 4, 2, 1, 1);
    cape.materials[0].layers[0].texture = "cape.tga";
    write("cape.mz", MzWriter::write(cape));
    models.push_back({"cape.mz", ""});

    MzWriter::Model sword = MzWriter::makeModel(12, 4, 0, 0, 1, 1);
    sword.materials[0].layers[0].texture = "sword.bmp";
    write("sword.mz", MzWriter::write(sword));
    models.push_back({"sword.mz", InfoWriter::write(sword)});

    // The second part's triangles name vertices of the first part's range.
    MzWriter::Model odd = MzWriter::makeModel(24, 8, 2, 2, 1, 2);
    const MzWriter::SubModel& second = odd.subModels[1];
    // Whatever firstIndex is, i % 3 only yields 0, 1 and 2; firstIndex 12 gives indices 0, 1, 2,
    // 0, and so on.
    for (unsigned i = second.firstIndex; i < second.firstIndex + second.indexCount; ++i) odd.indices[i] = i % 3;
    write("odd.mz", MzWriter::write(odd));
    models.push_back({"odd.mz", ""});

    // Never written, so loading it must fail.
    models.push_back({"missing.mz", ""});

    // Big enough that its decode on the loader thread takes a while.
    write("big.mz", MzWriter::write(MzWriter::makeModel(900, 600, 24, 8, 2, 3)));
    models.push_back({"big.mz", ""});
    if (heavy) {
        write("heavy.mz", MzWriter::write(MzWriter::makeModel(6000, 4000, 48, 8, 2, 3)));
        models.push_back({"heavy.mz", ""});
    }

    // Material 0 gets layers solo0, solo1 from the first MMTX and skin0 from
    // the second; the third file's second MMTX has one material more.
    MzWriter::Model first = h;
    first.materials[0].layers = {{"solo0.tga", 0}, {"solo1.tga", 2}};
    MzWriter::Model fewer = first;
    fewer.materials.resize(1);
    fewer.materials[0].layers = {{"skin0.tga", 0}};
    // The file is the whole first model followed by one more MMTX chunk holding a single material.
    write("twomtx.mz", MzWriter::write(first) + MzWriter::chunk(MzWriter::MMTX, MzWriter::materialData(fewer)));
    repeated.push_back({"twomtx.mz", ""});
    MzWriter::Model more = first;
    // The copy of material 1 is appended first, so only material 1 gets skin1 and the appended one
    // keeps its original layers.
    more.materials.push_back(more.materials[1]);
    more.materials[1].layers.push_back({"skin1.tga", 1});
    write("moremtx.mz", MzWriter::write(first) + MzWriter::chunk(MzWriter::MMTX, MzWriter::materialData(more)));
    repeated.push_back({"moremtx.mz", ""});
    MzWriter::Model bones = h;
    bones.bones.resize(2);
    // The full model h, followed by an MBON chunk cut down to two bones.
    write("twobon.mz", MzWriter::write(h) + MzWriter::chunk(MzWriter::MBON, MzWriter::boneData(bones)));
    repeated.push_back({"twobon.mz", ""});

    // nosuch.tga is listed but never written.
    textures = {"solo0.tga", "solo1.tga", "solo2.bmp", "solo3.dds", "skin0.tga", "skin1.tga",
                "cape.tga",  "sword.bmp", "spark.tga", "trail.tga", "nosuch.tga"};
    write("solo0.tga", str(tga(8, 0x40)));
    write("solo1.tga", str(tga(16, 0x80)));
    write("solo2.bmp", str(bmp(8)));
    write("solo3.dds", str(dds()));
    write("skin0.tga", str(tga(8, 0x20)));
    write("skin1.tga", str(tga(8, 0x30)));
    write("cape.tga", str(tga(8, 0x50)));
    write("sword.bmp", str(bmp(4)));
    write("spark.tga", str(tga(4, 0xFF)));
    write("trail.tga", str(tga(4, 0xC0)));
    write("wide.tga", str(tga(40, 0x90)));  // more than one power-of-two tile
    textures.push_back("wide.tga");
    // These two are written but kept out of textures; they are reached through their own members.
    write(pixmapImage, str(bmp(64)));
    write(longTexture, str(tga(8, 0x70)));

    const auto picture = [this](const std::string& file, const std::string& type, const std::string& bytes) {
        write(file, bytes);
        pictures.push_back({file, type, bytes});
    };
    picture("pic0.tga", "tga", str(tga(8, 0x40)));
    picture("pic1.bmp", "bmp", str(bmp(8)));
    picture("pic2.dds", "dds", str(dds()));
    {
        testsupport::TgaFile odd;
        odd.width = 5;
        odd.height = 3;
        odd.bitsPerPixel = 24;
        odd.pixels.assign(5 * 3 * 3, 0x33);
        picture("pic3.tga", "tga", str(odd.bytes()));
    }
    // The client's own format: width, height, a format byte, then pixels.
    picture("pic4.cli", "cli", std::string("\x04\x03\x00", 3) + std::string(4 * 3 * 4, '\x5a'));
    picture("pic5.rbmp", "rbmp", str(bmp(4)));

    testsupport::MpwFile walker;
    for (int i = 0; i < 3; ++i) {
        testsupport::MpwFrameEntry frame;
        // Three frames with x at 0, 1 and 2, and a first mpwTga argument of 4, 5 and 6.
        frame.x = static_cast<std::int16_t>(i);
        frame.image = testsupport::mpwTga(static_cast<std::uint16_t>(4 + i), 4);
        walker.frames.push_back(frame);
    }
    mpws.push_back(str(walker.bytes()));
    testsupport::MpwFile still;
    still.frames.resize(1);
    still.frames[0].image = testsupport::mpwTga(2, 2);
    mpws.push_back(str(still.bytes()));

    std::error_code ec;
    // The error_code overload does not throw, so a missing system font only leaves the font file
    // absent.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_root + "/" + freetypeFont, ec);
}

Data::~Data()
{
    if (m_root.empty()) return;
    std::error_code ec;
    // The error_code form keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(m_root, ec);
}

void Data::write(const std::string& name, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement; if the open fails,
    // the write is silently lost.
    std::ofstream(m_root + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace clientseq
