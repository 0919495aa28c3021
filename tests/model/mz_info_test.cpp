// The information pass and its agreement with the model file: what the pass
// builds, what the decode completes, the mismatch lines, Fb mode, the "_a"
// texture probe, and what a failed pass leaves behind.
#include "model/MzTestSupport.h"
#include "model/MzModelReader.h"
#include "support/TraceCapture.h"

#include <morvane/ISubModel.h>
#include <morvane/SubModelTracks.h>
#include <stolvar/FileSystem.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using mztest::errorLine;
using mztest::newModel;
using testsupport::InfoWriter;
using testsupport::MzWriter;

namespace {

// Whatever a test changes in the performance options is put back.
class MzInfo : public ::testing::Test {
protected:
    void TearDown() override { stolvar::setPerfOption(0xFFFFFFFFu); }
};

}  // namespace

TEST_F(MzInfo, PassRunsOnlyInStateZeroWithItsPerformanceBit)
{
    const std::string info = InfoWriter::write(mztest::smallModel());
    {
        auto model = newModel();
        model->setLoadState(qel::MODEL_STATE_REQUESTED);
        EXPECT_TRUE(model->infoBytes(info));
        EXPECT_FALSE(model->isInfoLoaded());
        EXPECT_EQ(model->getNumSubModels(), 0u);
    }
    {
        auto model = newModel();
        EXPECT_FALSE(model->loadInfo(nullptr));
        stolvar::setPerfOption(0xFFFFFFFFu & ~0x80u);
        EXPECT_FALSE(model->infoBytes(info));
        EXPECT_FALSE(model->isInfoLoaded());
        stolvar::setPerfOption(0xFFFFFFFFu);
    }
    {
        auto model = newModel();
        ASSERT_TRUE(model->infoBytes(info));
        EXPECT_TRUE(model->isInfoLoaded());
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_NEW);
        ASSERT_EQ(model->getNumSubModels(), 1u);
        qel::ISubModel* body = model->getSubModel(0);
        EXPECT_EQ(std::string(body->getName()), "body");
        EXPECT_EQ(body->getVertexEnd(), 2);
        EXPECT_EQ(body->getIndexCount(), 3);
        EXPECT_TRUE(body->isSkinned());
        EXPECT_TRUE(model->isSkinned());
        ASSERT_EQ(body->getMaterial()->numLayers(), 1);
        EXPECT_EQ(body->getMaterial()->getLayer(0)->getTextureName(), "Data\\Model\\skin.tga");
        ASSERT_EQ(model->getAnimationCount(), 1u);
        EXPECT_FALSE(model->getAnimation(std::string("stand"))->loaded);
        ASSERT_EQ(model->getBoneCount(), 2u);
        const qel::BoneData& arm = *model->getBoneData(1);
        EXPECT_EQ(std::string(arm.name), "arm");
        EXPECT_EQ(arm.parentId, 0);
        EXPECT_EQ(arm.translation.interpolation, 1u);
        // A second pass adds nothing.
        EXPECT_TRUE(model->infoBytes(info));
        EXPECT_EQ(model->getNumSubModels(), 1u);
        EXPECT_EQ(model->getBoneCount(), 2u);
    }
}

// The decode completes what the pass built and keeps its objects: the
// model file's sub-models are ignored, its materials fill the existing
// layers, its bones fill the existing records; what instances may already
// hold waits for the completion.
TEST_F(MzInfo, DecodeCompletesThePassAndStagesWhatInstancesHold)
{
    MzWriter::Model m = mztest::smallModel();
    m.materials[0].layers[0].blendMode = 4;
    m.materials[0].alphaKeys = {{0, 0.5f}};
    m.bones[1].translation = {{10, {{1, 2, 3}}}};
    auto model = newModel();
    ASSERT_TRUE(model->infoBytes(InfoWriter::write(m)));
    qel::ISubModel* body = model->getSubModel(0);
    qel::BoneData* arm = model->getBoneData(1);
    qel::Animation* stand = model->getAnimation(0u);

    MzWriter::Model file = m;
    file.subModels[0].name = "other";
    ASSERT_TRUE(model->decodeOnly(MzWriter::write(file)));
    EXPECT_EQ(model->getNumSubModels(), 1u);
    EXPECT_EQ(std::string(body->getName()), "body");
    EXPECT_EQ(model->getBoneData(1), arm);

    // Nothing published yet: keys, layer values, version, vertices, the
    // sub-model's material and tracks, the loaded flags.
    EXPECT_TRUE(model->hasStaging());
    EXPECT_TRUE(arm->translation.keys.empty());
    EXPECT_EQ(model->materials()[0].getLayer(0)->getBlendMode(), 0);
    EXPECT_EQ(model->getVer(), 0u);
    EXPECT_EQ(model->getNumVertices(), 0u);
    EXPECT_EQ(body->getMaterial()->getLayer(0)->getBlendMode(), 0);
    EXPECT_TRUE(body->getAnimation()->alpha.keys.empty());
    EXPECT_FALSE(stand->loaded);

    model->applyDecodeStaging();
    EXPECT_FALSE(model->hasStaging());
    EXPECT_EQ(model->getBoneData(1), arm) << "the pass's records are completed in place";
    ASSERT_EQ(arm->translation.keys.size(), 1u);
    EXPECT_EQ(model->materials()[0].getLayer(0)->getBlendMode(), 4);
    EXPECT_EQ(model->getVer(), 29u);
    EXPECT_EQ(model->getNumVertices(), 3u);
    EXPECT_EQ(body->getMaterial()->getLayer(0)->getBlendMode(), 4);
    EXPECT_EQ(body->getAnimation()->alpha.keys.size(), 1u);
    EXPECT_TRUE(stand->loaded);
}

// Lists the pass left empty are filled by the model file, but only at the
// completion: until then the render thread, which may be building instances
// from the pass, sees the lists as the pass left them.
TEST_F(MzInfo, ListsThePassLeftEmptyAreFilledAtCompletion)
{
    mztest::ScopedEngine engine(true);  // hardware skinning: the bone palettes are staged too
    MzWriter::Model m = mztest::smallModel();
    m.bones[1].hasParticle = true;
    m.bones[1].particle.texture = "p.tga";
    m.bones[0].hasRibbon = true;
    m.bones[0].ribbon.texture = "r.tga";
    struct Row {
        const char* what;
        bool subModels, animations, bones;
    } rows[] = {
        {"sub-models", false, true, true},
        {"animations", true, false, true},
        {"bones", true, true, false},
        {"all three", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InfoWriter::Options options;
        options.writeSubModels = row.subModels;
        options.writeAnimations = row.animations;
        options.writeBones = row.bones;
        auto model = newModel();
        ASSERT_TRUE(model->infoBytes(InfoWriter::write(m, options)));
        const std::uint32_t subModels = model->getNumSubModels();
        const std::uint32_t animations = model->getAnimationCount();
        const std::uint32_t bones = model->getBoneCount();
        const bool skinned = model->isSkinned();
        ASSERT_TRUE(model->decodeOnly(MzWriter::write(m)));
        EXPECT_EQ(model->getNumSubModels(), subModels);
        EXPECT_EQ(model->getAnimationCount(), animations);
        EXPECT_EQ(model->getAnimation(std::string("stand")) != nullptr, row.animations);
        EXPECT_EQ(model->getBoneCount(), bones);
        EXPECT_EQ(model->isSkinned(), skinned);
        EXPECT_EQ(model->getParticleEmitterCount(), 0u);
        EXPECT_EQ(model->getRibbonEmitterCount(), 0u);
        if (row.subModels) {
            EXPECT_TRUE(model->subModel(0).getBonePalette().empty());
        }

        model->applyDecodeStaging();
        ASSERT_EQ(model->getNumSubModels(), 1u);
        EXPECT_TRUE(model->isSkinned());
        EXPECT_EQ(std::string(model->getSubModel(0)->getName()), "body");
        EXPECT_EQ(model->getSubModel(0)->getMaterial()->getLayer(0)->getTextureName(), "Data\\Model\\skin.tga");
        EXPECT_EQ(model->subModel(0).getBonePalette(), std::vector<std::int32_t>{1});
        ASSERT_EQ(model->getAnimationCount(), 1u);
        EXPECT_EQ(model->getAnimation(std::string("stand")), model->getAnimation(0u));
        EXPECT_TRUE(model->getAnimation(0u)->loaded);
        ASSERT_EQ(model->getBoneCount(), 2u);
        EXPECT_EQ(std::string(model->getBoneData(1)->name), "arm");
        EXPECT_EQ(model->getParticleEmitterCount(), 1u);
        EXPECT_EQ(model->getRibbonEmitterCount(), 1u);
    }
}

// Bones renamed or relinked by the model file take the file's identity in
// the completion; the decode checks the links the file gives.
TEST_F(MzInfo, BoneIdentityFromTheModelFile)
{
    MzWriter::Model m = mztest::smallModel();
    auto model = newModel();
    ASSERT_TRUE(model->infoBytes(InfoWriter::write(m)));
    m.bones[1].name = "hand";
    m.bones[1].objectId = 7;
    ASSERT_TRUE(model->decodeOnly(MzWriter::write(m)));
    EXPECT_EQ(std::string(model->getBoneData(1)->name), "arm");
    model->applyDecodeStaging();
    EXPECT_EQ(std::string(model->getBoneData(1)->name), "hand");
    EXPECT_EQ(model->getBoneData(1)->objectId, 7);

    // A file link that would make a cycle fails even though the pass's links
    // were sound.
    MzWriter::Model cyclic = mztest::smallModel();
    auto broken = newModel();
    ASSERT_TRUE(broken->infoBytes(InfoWriter::write(cyclic)));
    cyclic.bones[0].parentId = 1;
    EXPECT_FALSE(broken->decodeBytes(MzWriter::write(cyclic)));
    EXPECT_EQ(broken->getLoadState(), qel::MODEL_STATE_FAILED);
}

// Each disagreement between the two files fails the decode with its line.
TEST_F(MzInfo, MismatchLines)
{
    struct Row {
        const char* what;
        void (*change)(MzWriter::Model&);
        std::string line;
    };
    const std::string file = "Data\\Model\\hero.mz";
    const Row rows[] = {
        {"materials", [](MzWriter::Model& m) { m.materials.push_back(m.materials[0]); },
         "mz info error, reason: materials number do not match, " + file},
        {"animations", [](MzWriter::Model& m) { m.animations.push_back({"walk", 0, 10}); },
         "mz info error, reason:animation number do not match, " + file},
        {"bones",
         [](MzWriter::Model& m) {
             m.bones.push_back(m.bones[1]);
             m.bones[2].objectId = 2;
         },
         "mz info error, reason: bone number do not match, " + file},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MzWriter::Model m = mztest::smallModel();
        auto model = newModel(file);
        ASSERT_TRUE(model->infoBytes(InfoWriter::write(m)));
        row.change(m);
        testsupport::TraceCapture trace;
        EXPECT_FALSE(model->decodeBytes(MzWriter::write(m)));
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_FAILED);
        EXPECT_FALSE(model->hasStaging());
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_EQ(trace.lines()[0].text, errorLine(row.line));
        EXPECT_EQ(trace.lines()[0].level, 8);
        EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\ModelCodecMz");
    }
}

// Fb mode from the information file: the model file's MANM is not read, so
// its count may differ and the clips stay to be loaded from Fb files.
TEST_F(MzInfo, FbModeFromTheInformationFile)
{
    MzWriter::Model m = mztest::smallModel();
    InfoWriter::Options options;
    options.fbMode = 1;
    auto model = newModel();
    ASSERT_TRUE(model->infoBytes(InfoWriter::write(m, options)));
    EXPECT_TRUE(model->fbMode());
    m.animations.push_back({"walk", 0, 10});
    ASSERT_TRUE(model->decodeOnly(MzWriter::write(m)));
    model->applyDecodeStaging();
    EXPECT_EQ(model->getAnimationCount(), 1u);
    EXPECT_FALSE(model->getAnimation(0u)->loaded);

    // An information file without clips: the model file's count 0 turns Fb
    // mode on, at completion (the render thread may be asking for clips,
    // which reads the flag, while the decode runs).
    MzWriter::Model none = mztest::smallModel();
    none.animations.clear();
    auto other = newModel();
    ASSERT_TRUE(other->infoBytes(InfoWriter::write(none)));
    EXPECT_FALSE(other->fbMode());
    ASSERT_TRUE(other->decodeOnly(MzWriter::write(none)));
    EXPECT_FALSE(other->fbMode());
    other->applyDecodeStaging();
    EXPECT_TRUE(other->fbMode());
}

// A model file with more layers than the pass gave: the extra ones are read
// and dropped.
TEST_F(MzInfo, ExtraLayersAreDropped)
{
    MzWriter::Model m = mztest::smallModel();
    auto model = newModel();
    ASSERT_TRUE(model->infoBytes(InfoWriter::write(m)));
    m.materials[0].layers.push_back({"extra.tga", 3});
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    EXPECT_EQ(model->materials()[0].numLayers(), 1);
}

// A failed pass takes back what it appended, so the decode later neither
// duplicates records nor trips over a partial bone list.
TEST_F(MzInfo, FailedPassRollsBack)
{
    MzWriter::Model m = mztest::smallModel();
    m.animations.push_back({std::string(64, 'a'), 0, 1});
    testsupport::TraceCapture trace;
    auto model = newModel();
    // Bones come before the bad clip, so they were appended when it fails.
    std::string info = MzWriter::chunk(MzWriter::MBON, InfoWriter::boneData(m)) +
                       MzWriter::chunk(MzWriter::MSUB, InfoWriter::subModelData(m)) +
                       MzWriter::chunk(MzWriter::MANM, InfoWriter::animationData(m, 1));
    EXPECT_FALSE(model->infoBytes(info));
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].text, errorLine("Animation name too long:" + std::string(64, 'a')));
    EXPECT_FALSE(model->isInfoLoaded());
    EXPECT_EQ(model->getBoneCount(), 0u);
    EXPECT_EQ(model->getNumSubModels(), 0u);
    EXPECT_EQ(model->getAnimationCount(), 0u);
    EXPECT_EQ(model->getAnimation(std::string("stand")), nullptr);
    EXPECT_FALSE(model->isSkinned());
    EXPECT_FALSE(model->fbMode());

    m.animations.pop_back();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    EXPECT_EQ(model->getBoneCount(), 2u);
    EXPECT_EQ(model->getAnimationCount(), 1u);
    EXPECT_EQ(model->getNumSubModels(), 1u);
}

TEST_F(MzInfo, PassLimitsAndLinks)
{
    struct Row {
        const char* what;
        void (*change)(MzWriter::Model&);
        std::string line;
    };
    const Row rows[] = {
        {"bone name", [](MzWriter::Model& m) { m.bones[1].name = std::string(81, 'b'); },
         "Bone name too long:" + std::string(81, 'b')},
        {"bone parent", [](MzWriter::Model& m) { m.bones[1].parentId = 5; },
         "mz info error, reason: bad bone parent, Data\\Model\\hero.mz"},
        {"bone cycle",
         [](MzWriter::Model& m) {
             m.bones[0].parentId = 1;
         },
         "mz info error, reason: bad bone parent, Data\\Model\\hero.mz"},
        {"vertex range", [](MzWriter::Model& m) { m.subModels[0].firstVertex = 0xFFFF; },
         "mz info error, reason: sub-model out of range, Data\\Model\\hero.mz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MzWriter::Model m = mztest::smallModel();
        row.change(m);
        testsupport::TraceCapture trace;
        auto model = newModel();
        EXPECT_FALSE(model->infoBytes(InfoWriter::write(m)));
        EXPECT_EQ(model->getBoneCount(), 0u);
        EXPECT_EQ(model->getNumSubModels(), 0u);
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_EQ(trace.lines()[0].text, errorLine(row.line));
    }
}

// The "_a" probe: the texture path with "_a" before its extension, kept when
// that file exists (and only in the current build, and unless switched off).
class MzInfoProbe : public MzInfo {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morvane-mz-XXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
        mkdir((m_dir + "/model").c_str(), 0755);
        for (const char* f : {"/model/skin.tga", "/model/skin_a.tga", "/model/plain.tga"}) {
            FILE* out = std::fopen((m_dir + f).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fclose(out);
        }
        m_root = stolvar::getFileSystem()->getDataRoot();
        stolvar::getFileSystem()->setDataRoot(m_dir);
    }
    void TearDown() override
    {
        stolvar::getFileSystem()->setDataRoot(m_root);
        for (const char* f : {"/model/skin.tga", "/model/skin_a.tga", "/model/plain.tga"})
            std::remove((m_dir + f).c_str());
        rmdir((m_dir + "/model").c_str());
        rmdir(m_dir.c_str());
        MzInfo::TearDown();
    }

    std::string m_dir;
    std::string m_root;
};

TEST_F(MzInfoProbe, AlphaTextureProbe)
{
    EXPECT_EQ(qel::MzModelReader::alphaTexturePath("d\\skin.tga"), "d\\skin_a.tga");
    EXPECT_EQ(qel::MzModelReader::alphaTexturePath("d\\skin"), "");

    MzWriter::Model m = mztest::smallModel();
    m.materials[0].layers = {{"skin.tga", 0}, {"plain.tga", 0}};
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        mztest::ScopedEngine engine(false, skip);
        auto model = newModel("Model\\hero.mz");
        ASSERT_TRUE(model->infoBytes(InfoWriter::write(m)));
        const qel::Material& mat = model->materials()[0];
        EXPECT_EQ(mat.getLayer(0)->getTextureName(), "Model\\skin.tga");
#ifndef MORVANE_OLDER_BUILD
        EXPECT_EQ(mat.getLayer(0)->getAlphaTextureName(), skip ? "" : "Model\\skin_a.tga");
        EXPECT_EQ(mat.getLayer(1)->getAlphaTextureName(), "");
        // The decode fills the layer and keeps the name the pass found.
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        EXPECT_EQ(mat.getLayer(0)->getAlphaTextureName(), skip ? "" : "Model\\skin_a.tga");
#endif
    }
}

// The completion applies what the decode staged, on the render thread,
// before the observers hear of the model.
TEST_F(MzInfo, CompletionAppliesTheStagedAssignment)
{
    mztest::ScopedEngine engine;
    ASSERT_NE(engine.get(), nullptr);
    MzWriter::Model m = mztest::smallModel();
    m.materials[0].layers[0].blendMode = 3;
    auto model = newModel();
    ASSERT_TRUE(model->infoBytes(InfoWriter::write(m)));
    ASSERT_TRUE(model->decodeOnly(MzWriter::write(m)));
    EXPECT_EQ(model->getSubModel(0)->getMaterial()->getLayer(0)->getBlendMode(), 0);
    ASSERT_TRUE(model->finishLoad(nullptr));
    EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_FALSE(model->hasStaging());
    EXPECT_EQ(model->getSubModel(0)->getMaterial()->getLayer(0)->getBlendMode(), 3);
    EXPECT_TRUE(model->getAnimation(0u)->loaded);
}
