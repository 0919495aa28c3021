// The codec registry and Image's load, save and size queries through it.
#include <gtest/gtest.h>

#include <morvane/IMorvane.h>
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>
#include <morvane/RenderSystemParams.h>

#include "image/ImageTestUtil.h"
#include "support/TraceCapture.h"

#include <stolvar/FileStream.h>

#include <map>
#include <string>
#include <vector>

using namespace qel;
using imagetest::Bytes;
using imagetest::FakeCodec;
using imagetest::ScopedCodec;

TEST(ImageCodecRegistry, KeysIgnoreLetterCase)
{
    FakeCodec codec("Tst");
    ScopedCodec registered(&codec);
    EXPECT_EQ(ImageCodec::getCodec("tst"), &codec);
    EXPECT_EQ(ImageCodec::getCodec("TST"), &codec);
    EXPECT_EQ(ImageCodec::getCodec("tSt"), &codec);
    EXPECT_EQ(ImageCodec::getCodec("gif"), nullptr);
    EXPECT_EQ(ImageCodec::getCodec("ts"), nullptr);
    EXPECT_EQ(ImageCodec::getCodec(nullptr), nullptr);

    // ltstr folds letters to lower case before comparing: "TGA" and "tga" are neither less than
    // the other, and "dd" sorts before its extension "DDS".
    const ImageCodec::ltstr less;
    EXPECT_FALSE(less("TGA", "tga"));
    EXPECT_FALSE(less("tga", "TGA"));
    EXPECT_TRUE(less("BMP", "dds"));
    EXPECT_TRUE(less("dd", "DDS"));
    // Letters fold to lower case, so '_' (0x5F) sorts before every letter.
    EXPECT_TRUE(less("_", "a"));
    // 'Z' folds to 'z' (0x7A), which sorts after '_' (0x5F).
    EXPECT_TRUE(less("_", "Z"));
    EXPECT_FALSE(less("Z", "_"));
}

TEST(ImageCodecRegistry, LaterRegistrationReplacesAndUnregisterRemovesTheKey)
{
    FakeCodec first("tsb"), second("TsB");
    ImageCodec::registerCodec(&first);
    // "TsB" compares equal to "tsb", so the second registration replaces the first under the same
    // key.
    ImageCodec::registerCodec(&second);
    EXPECT_EQ(ImageCodec::getCodec("tsb"), &second);
    // Unregistering the replaced codec removes the replacement: the key is the same.
    ImageCodec::unregisterCodec(&first);
    // Unregistering goes by key, not by codec pointer, so it removes whichever codec now holds
    // that key.
    EXPECT_EQ(ImageCodec::getCodec("tsb"), nullptr);
}

TEST(ImageCodecRegistry, EngineCodecsRegisterOnceAndStay)
{
    Image::registerCodecs();
    ASSERT_NE(ImageCodec::getCodec("pcx"), nullptr);
    ASSERT_NE(ImageCodec::getCodec("RAW"), nullptr);
    EXPECT_STREQ(ImageCodec::getCodec("PCX")->getExtension(), "pcx");
    EXPECT_STREQ(ImageCodec::getCodec("raw")->getExtension(), "raw");

    const std::map<std::string, ImageCodec*, ImageCodec::ltstr> before = ImageCodec::getCodecs();
    // Registering the engine codecs again by either call leaves the same keys mapped to the same
    // codec pointers.
    registerImageCodec();
    Image::registerCodecs();
    const std::map<std::string, ImageCodec*, ImageCodec::ltstr> after = ImageCodec::getCodecs();
    EXPECT_EQ(before, after);
    // Every registered key is the lower-case extension its codec reports.
    for (const auto& entry : after) EXPECT_EQ(entry.first, entry.second->getExtension());
}

// A walk goes over a copy taken at one moment: it lists every codec under
// its key, as a look-up finds it, and later changes on either side stay on
// that side.
TEST(ImageCodecRegistry, WalkGoesOverACopyTakenAtOneMoment)
{
    Image::registerCodecs();
    FakeCodec client("Cdw");
    ImageCodec::CodecMap withClient;
    {
        // ScopedCodec holds the registration only for this block, so withClient includes the
        // client codec and without does not.
        ScopedCodec registered(&client);
        withClient = ImageCodec::getCodecs();
    }
    const ImageCodec::CodecMap without = ImageCodec::getCodecs();
    ASSERT_EQ(withClient.count("cdw"), 1u);
    // at("CDW") finds "cdw" because the copy keeps the ltstr comparator.
    EXPECT_EQ(withClient.at("CDW"), &client);
    EXPECT_EQ(without.count("cdw"), 0u);
    EXPECT_EQ(withClient.size(), without.size() + 1);
    // The nine engine codecs appear with the same pointers in both copies.
    for (const char* extension : {"blp", "dds", "tga", "bmp", "jpg", "png", "pcx", "raw", "sfp"}) {
        SCOPED_TRACE(extension);
        ASSERT_EQ(without.count(extension), 1u);
        EXPECT_EQ(without.at(extension), withClient.at(extension));
    }
    // Every key in the copy resolves to the same codec through a live look-up.
    for (const auto& entry : without) EXPECT_EQ(ImageCodec::getCodec(entry.first.c_str()), entry.second);

    // Clearing the copy leaves the registry unchanged.
    withClient.clear();
    EXPECT_NE(ImageCodec::getCodec("png"), nullptr);
    EXPECT_EQ(ImageCodec::getCodecs(), without);
}

// Every engine's start-up registers the nine codecs again: a client codec
// that replaced one of them gives way to the engine's, one under an
// extension of its own stays, and the engine's release leaves the registry
// alone.
TEST(ImageCodecRegistry, ANewEngineTakesBackOnlyTheNineExtensions)
{
    Image::registerCodecs();
    ImageCodec* const enginePng = ImageCodec::getCodec("png");
    ASSERT_NE(enginePng, nullptr);
    FakeCodec replacement("Png"), own("cdo");
    ScopedCodec ownRegistered(&own);
    // Whatever happens below, the engine's codec serves "png" again before
    // the replacement goes.
    struct Restore {
        // Declared after replacement, so it is destroyed first: the engine's png codec is
        // registered again before replacement goes, even when an ASSERT returns early.
        ~Restore() { Image::registerCodecs(); }
    } restore;
    ImageCodec::registerCodec(&replacement);
    ASSERT_EQ(ImageCodec::getCodec("png"), &replacement);

    RenderSystemParams params;
    // Creating an engine registers the nine codecs again: png goes back to enginePng while "cdo"
    // keeps the client codec.
    IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ImageCodec::getCodec("png"), enginePng);
    EXPECT_EQ(ImageCodec::getCodec("cdo"), &own);

    ImageCodec::registerCodec(&replacement);
    EXPECT_EQ(ImageCodec::getCodec("PNG"), &replacement);
    // Releasing the engine unregisters nothing, so the replacement registered after start-up still
    // serves png.
    engine->release();
    EXPECT_EQ(ImageCodec::getCodec("png"), &replacement);
    EXPECT_EQ(ImageCodec::getCodec("cdo"), &own);
}

TEST(ImageCodecRegistry, NineEngineCodecsAndTheirEncodeLines)
{
    Image::registerCodecs();
    const struct {
        const char* extension;
        const char* text;
    } codecs[] = {
        {"blp", "Code to BLP Not Implemented Yet!"}, {"dds", "Code to DDS Not Implement Yet!"},
        {"tga", "Code to TGA Not Implemented Yet!"}, {"bmp", "Code to BMP Not Implemented Yet!"},
        {"jpg", "Code to JPG Not Implemented Yet!"}, {"png", "Code to PNG Not Implemented Yet!"},
        {"pcx", "Code to PCX Not Implemented Yet!"}, {"raw", "Code to RAW Not Implemented Yet!"},
        {"sfp", "Code to SFP Not Implemented Yet!"},
    };
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.extension);
        ImageCodec* codec = ImageCodec::getCodec(c.extension);
        ASSERT_NE(codec, nullptr);
        EXPECT_STREQ(codec->getExtension(), c.extension);
        testsupport::TraceCapture trace;
        EXPECT_FALSE(codec->encode());
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_NE(trace.lines()[0].text.find(c.text), std::string::npos) << trace.lines()[0].text;
        EXPECT_EQ(trace.lines()[0].level, 8);
        // BMP's encodeToFile is left unchecked here.
        if (std::string(c.extension) == "bmp") continue;
        // Every codec but BMP refuses to write a file the same way.
        trace.clear();
        stolvar::MemoryStream out;
        CodecImageData record;
        EXPECT_FALSE(codec->encodeToFile(&out, &record));
        EXPECT_EQ(out.getLength(), 0u);
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_NE(trace.lines()[0].text.find(c.text), std::string::npos) << trace.lines()[0].text;
    }
}

TEST(ImageCodecRegistry, ReadOnlyCodecsRefuseToEncode)
{
    Image::registerCodecs();
    struct Case {
        const char* extension;
        const char* text;
        int encodeLine, encodeToFileLine;
        const char* source;
    } cases[] = {
        {"pcx", "Code to PCX Not Implemented Yet!", 186, 192, "..\\Src\\Morvane\\ImageCodecPcx"},
        {"raw", "Code to RAW Not Implemented Yet!", 57, 63, "..\\Src\\Morvane\\ImageCodecRaw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        ImageCodec* codec = ImageCodec::getCodec(c.extension);
        ASSERT_NE(codec, nullptr);
        testsupport::TraceCapture trace;
        EXPECT_FALSE(codec->encode());
        stolvar::MemoryStream out;
        CodecImageData record;
        EXPECT_FALSE(codec->encodeToFile(&out, &record));
        EXPECT_EQ(out.getLength(), 0u);
        const auto lines = trace.lines();
        // Two lines, one from each call, both marked ERROR and reported from the codec's own
        // source file.
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& line : lines) {
            EXPECT_NE(line.text.find(c.text), std::string::npos) << line.text;
            EXPECT_NE(line.text.find("ERROR"), std::string::npos) << line.text;
            EXPECT_EQ(line.file, c.source);
            EXPECT_EQ(line.level, 8);
        }
        EXPECT_EQ(lines[0].line, c.encodeLine);
        EXPECT_EQ(lines[1].line, c.encodeToFileLine);
    }
}

TEST(ImageLoad, StreamTakesEveryFieldFromTheCodec)
{
    FakeCodec codec("tsc");
    ScopedCodec registered(&codec);
    const Bytes two = {7, 9};
    stolvar::MemoryStream stream = imagetest::streamOf(two);
    Image image;
    const int palette = 0;
    // The last two arguments reach the codec unchanged and are compared only as pointer values;
    // 768 is never dereferenced here.
    ASSERT_TRUE(image.load(&stream, "TSC", &palette, reinterpret_cast<const void*>(768)));
    EXPECT_EQ(codec.lastPalette, &palette);
    EXPECT_EQ(codec.lastPaletteBytes, reinterpret_cast<const void*>(768));
    // Every field checked comes from the fake codec's result for a two-byte stream.
    EXPECT_EQ(image.getWidth(), 2u);
    EXPECT_EQ(image.getHeight(), 1u);
    EXPECT_EQ(image.getFormat(), PF_L8);
    EXPECT_EQ(image.getDdsFormat(), PF_DXT3);
    EXPECT_EQ(image.getPixelSize(), 1u);
    EXPECT_EQ(image.getNumMipmaps(), 1u);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + 2), two);

    // An unknown type leaves the image untouched; a failing codec leaves it
    // without data and writes no line for a stream.
    EXPECT_FALSE(image.load(&stream, "gif"));
    // An unregistered type fails before the image is touched, so the earlier pixels remain.
    EXPECT_NE(image.getData(), nullptr);
    codec.failDecode = true;
    testsupport::TraceCapture trace;
    EXPECT_FALSE(image.load(&stream, "tsc"));
    // A failing codec leaves the image without data, so getPixelBox then throws a const char*.
    EXPECT_EQ(image.getData(), nullptr);
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_THROW(image.getPixelBox(0, 0), const char*);
}

TEST(ImageLoad, FileChoosesTheCodecByTheLastExtension)
{
    FakeCodec codec("tsd");
    ScopedCodec registered(&codec);
    imagetest::ScratchDir dir;
    // The codec is chosen from the text after the last dot, ignoring case, so "a.b.TSD" uses the
    // "tsd" codec.
    const std::string path = dir.file("a.b.TSD");
    imagetest::ScratchDir::write(path, Bytes{3, 4});

    Image image;
    ASSERT_TRUE(image.load(path));
    EXPECT_EQ(codec.decodes, 1);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + 2), (Bytes{3, 4}));

    std::uint32_t w = 0, h = 0, d = 0;
    EXPECT_TRUE(Image::getDimension(path, w, h, d));
    EXPECT_EQ(w, 2u);
    // A missing file and a name without an extension both fail the size query.
    EXPECT_FALSE(Image::getDimension(dir.file("missing.tsd"), w, h, d));
    EXPECT_FALSE(Image::getDimension(dir.file("noext"), w, h, d));

    // No dot, an unknown extension, a missing file: false and no data.
    EXPECT_FALSE(image.load(dir.file("tsd")));
    EXPECT_EQ(image.getData(), nullptr);
    EXPECT_FALSE(image.load(dir.file("a.gif")));
    EXPECT_FALSE(image.load(dir.file("missing.tsd")));

    codec.failDecode = true;
    testsupport::TraceCapture trace;
    // Unlike the stream load, a failed file load writes an "Unable to decode" line naming the
    // path.
    EXPECT_FALSE(image.load(path));
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("Unable to decode " + path), std::string::npos);
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\Image");
    EXPECT_EQ(lines[0].level, 8);
}

TEST(ImageLoad, LoadIntoANonOwningImageOwnsTheDecodedBuffer)
{
    FakeCodec codec("tse");
    ScopedCodec registered(&codec);
    Bytes mine = {1, 2};
    Image image;
    // The image first wraps the caller's buffer; after load it owns a new buffer, and the caller's
    // bytes stay as they were.
    ASSERT_TRUE(image.loadDynamicImage(mine.data(), 2, 1, PF_L8));
    const Bytes two = {5, 6};
    stolvar::MemoryStream stream = imagetest::streamOf(two);
    ASSERT_TRUE(image.load(&stream, "tse"));
    EXPECT_TRUE(image.getOwnsData());
    EXPECT_EQ(mine, (Bytes{1, 2}));
}

TEST(ImageSave, WritesOnlyThroughACodecThatEncodes)
{
    FakeCodec writer("tsw", true), reader("tsr", false);
    ScopedCodec registeredWriter(&writer), registeredReader(&reader);
    imagetest::ScratchDir dir;

    Image empty;
    // An image without data is not saved, and the codec is never called.
    EXPECT_FALSE(empty.save(dir.file("x.tsw")));
    EXPECT_EQ(writer.encodes, 0);

    Bytes pixels = {10, 20, 30, 40, 50, 60};
    Image image;
    ASSERT_TRUE(image.loadDynamicImage(pixels.data(), 3, 2, PF_L8));
    ASSERT_TRUE(image.save(dir.file("x.tsw")));
    // The writer's output becomes the file's contents, and the record carries the image's width,
    // height, size and format.
    EXPECT_EQ(imagetest::ScratchDir::read(dir.file("x.tsw")), pixels);
    EXPECT_EQ(writer.lastRecord.width, 3u);
    EXPECT_EQ(writer.lastRecord.height, 2u);
    EXPECT_EQ(writer.lastRecord.size, 6u);
    EXPECT_EQ(writer.lastRecord.format, PF_L8);

    // A codec that cannot write leaves an existing file as it was.
    const std::string existing = dir.file("keep.tsr");
    imagetest::ScratchDir::write(existing, Bytes{0xAA, 0xBB});
    EXPECT_FALSE(image.save(existing));
    // The reader's encode is called once; its failure leaves the existing bytes in place.
    EXPECT_EQ(reader.encodes, 1);
    EXPECT_EQ(imagetest::ScratchDir::read(existing), (Bytes{0xAA, 0xBB}));

    // An extension with no registered codec makes save return false.
    EXPECT_FALSE(image.save(dir.file("x.gif")));
}

TEST(ImageCodecRegistry, EngineCodecsUnderTheirExtensionsInAnyCase)
{
    // registerImageCodec alone is enough to register all nine engine codecs.
    registerImageCodec();
    for (const char* extension : {"blp", "dds", "tga", "bmp", "jpg", "png", "pcx", "raw", "sfp"}) {
        SCOPED_TRACE(extension);
        ImageCodec* lower = ImageCodec::getCodec(extension);
        ASSERT_NE(lower, nullptr);
        EXPECT_STREQ(lower->getExtension(), extension);
        std::string upper = extension;
        // Each extension is all lower-case a to z, so shifting by 'A' - 'a' makes the upper-case
        // key.
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(ImageCodec::getCodec(upper.c_str()), lower);
    }
}
