// Fb animation files: the time offsets, collecting a model's files at
// completion, merging bone and material tracks, hostile files, and the older
// build's requested names.
#include "model/FbTestSupport.h"

#include "model/FbFileList.h"
#include "model/FbFileReader.h"
#include "support/TraceCapture.h"

#include <algorithm>
#include <memory>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

namespace {

using namespace fbtest;
using qel::FbFileReader;

struct ModelRelease {
    void operator()(FbModel* model) const { model->release(); }
};
using ModelPtr = std::unique_ptr<FbModel, ModelRelease>;

// hero.mz decoded (state 4), optionally after its information pass.
ModelPtr decodedHero(const std::vector<MzWriter::Animation>* informed = nullptr)
{
    ModelPtr model(new FbModel());
    if (informed) {
        EXPECT_TRUE(model->infoBytes(heroInfo(*informed)));
    }
    EXPECT_TRUE(model->decodeBytes(MzWriter::write(heroModel())));
    return model;
}

struct Span {
    std::string name;
    std::uint32_t start;
    std::uint32_t end;
    bool operator==(const Span& o) const { return name == o.name && start == o.start && end == o.end; }
};
std::ostream& operator<<(std::ostream& os, const Span& s)
{
    return os << s.name << "[" << s.start << "," << s.end << "]";
}

std::vector<Span> spans(FbModel& model)
{
    std::vector<Span> out;
    for (qel::Animation* a : model.animations()) {
        out.push_back({a->name, a->timeStart, a->timeEnd});
        EXPECT_TRUE(a->loaded) << a->name;
    }
    return out;
}

// The posing snap is a float product; so is the offset. Double would give 99
// and 1399 for the first two; 1600 is a tie rounded to even in float.
TEST(FbOffset, FloatProductOfTheFrameTwoAfterThePreviousEnd)
{
    const struct {
        std::uint32_t previousEnd, offset;
    } cases[] = {{0, 66}, {50, 100}, {1000, 1066}, {1334, 1400}, {1566, 1600}, {2000, 2066}};
    for (const auto& c : cases) EXPECT_EQ(FbFileReader::animationOffset(c.previousEnd), c.offset) << c.previousEnd;
}

// The track merges: bone keys go in as one block where their first time
// belongs; material keys of the completion road are appended.
TEST(FbTrackMerge, BlockInsertAndAppend)
{
    auto track = [](std::vector<std::uint32_t> times) {
        qel::KeyFrames<float> t;
        for (std::uint32_t time : times) t.keys.push_back({time, 0.0f});
        t.isStatic = times.empty() ? 1 : 0;
        return t;
    };
    qel::KeyFrames<float> bone = track({3, 100, 1100});
    EXPECT_EQ(FbFileReader::insertKeys(bone, track({500, 600})), 2 * sizeof(qel::KeyFrame<float>));
    EXPECT_EQ(keyTimes(bone), (std::vector<std::uint32_t>{3, 100, 500, 600, 1100}));
    qel::KeyFrames<float> equal = track({100, 200});
    FbFileReader::insertKeys(equal, track({100}));  // after the key of the same time
    EXPECT_EQ(equal.keys.size(), 3u);
    EXPECT_EQ(keyTimes(equal), (std::vector<std::uint32_t>{100, 100, 200}));

    qel::KeyFrames<float> material = track({3, 1100});
    FbFileReader::appendKeys(material, track({500}));
    EXPECT_EQ(keyTimes(material), (std::vector<std::uint32_t>{3, 1100, 500}));

    qel::KeyFrames<float> empty = track({});
    EXPECT_EQ(FbFileReader::insertKeys(empty, track({})), 0u);
    EXPECT_EQ(empty.isStatic, 1);
    FbFileReader::insertKeys(empty, track({7}));
    EXPECT_EQ(empty.isStatic, 0);
}

class FbCompletion : public ::testing::Test {
protected:
    void SetUp() override { stolvar::setPerfOption(0xFFFFFFFFu); }

    // hero.mz (no information pass) decoded and completed.
    ModelPtr completeHero()
    {
        ModelPtr model = decodedHero();
        EXPECT_TRUE(model->finishLoad(nullptr));
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
        return model;
    }

    DataRoot root;
};

// No list file: the folder is browsed for hero*.fb in name order; each file's
// animation starts after the previous one, and every key goes through the
// offset and the time adjustment.
TEST_F(FbCompletion, BrowsesTheModelsFolderInNameOrder)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 2, 990})));
    root.write("Data/Model/hero_walk.fb", FbWriter::write(fbFile(500, {0, 2, 490}, 2.0f)));
    root.write("Data/Model/hero_zz.FB", FbWriter::write(fbFile(100, {0})));
    root.write("Data/Model/heroic_x.fb", FbWriter::write(fbFile(300, {0})));  // collected, then skipped
    root.write("Data/Model/hero_jump.txt", FbWriter::write(fbFile(300, {0})));
    root.write("Data/Model/villain_run.fb", FbWriter::write(fbFile(300, {0})));
    root.mkdir("Data/Model/hero_dir.fb");  // a folder: cannot be opened

    EXPECT_EQ(qel::FbFileList::collect("Data\\Model\\hero.mz"),
              (std::vector<std::string>{"hero_dir.fb", "hero_run.fb", "hero_walk.fb", "hero_zz.FB", "heroic_x.fb"}));

    ModelPtr model = completeHero();
    EXPECT_EQ(spans(*model), (std::vector<Span>{{"run", 0, 1000}, {"walk", 1066, 1566}, {"zz", 1600, 1700}}));
    const std::vector<std::uint32_t> times{0, 3, 990, 1066, 1069, 1556, 1600};
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), times);
    EXPECT_EQ(model->bones()[0]->translation.isStatic, 0);
    EXPECT_TRUE(model->bones()[1]->translation.keys.empty());
    // The material's keys reach its first sub-model only.
    EXPECT_EQ(keyTimes(model->subModels()[0].tracks().alpha), times);
    EXPECT_TRUE(model->subModels()[1].tracks().alpha.keys.empty());
    EXPECT_EQ(model->subModels()[1].tracks().alpha.isStatic, 1);
    EXPECT_NE(model->getAnimation("walk"), nullptr);
}

TEST_F(FbCompletion, ModelWithoutFolder)
{
    root.write("hero_run.fb", FbWriter::write(fbFile(1000, {2})));
    ModelPtr model(new FbModel("hero.mz"));
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(heroModel())));
    ASSERT_TRUE(model->finishLoad(nullptr));
    EXPECT_EQ(spans(*model), (std::vector<Span>{{"run", 0, 1000}}));
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{3}));
}

// A list file names the files and their order; a name that does not exist is
// skipped, one that leaves the model's folder is refused with a WARNING line.
TEST_F(FbCompletion, ListFileOrderMissingAndUnsafeNames)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    root.write("Data/Model/hero_walk.fb", FbWriter::write(fbFile(500, {0})));
    root.write("Data/Model/hero_swim.fb", FbWriter::write(fbFile(500, {0})));  // not listed
    root.write("Data/Other/hero_evil.fb", FbWriter::write(fbFile(500, {0})));
    root.write("Data/Model/hero.mzi",
               FbWriter::listFile({"hero_walk.fb", "hero_gone.fb", "..\\Other\\hero_evil.fb",
                                   "\\Data\\Other\\hero_evil.fb", "hero_run.fb"}));
    testsupport::TraceCapture trace;
    ModelPtr model = completeHero();
    EXPECT_EQ(spans(*model), (std::vector<Span>{{"walk", 0, 500}, {"run", 566, 1566}}));
    int refused = 0;
    for (const std::string& text : trace.texts())
        if (text.find("outside the model's folder") != std::string::npos) ++refused;
    EXPECT_EQ(refused, 2);
}

// A list file that exists but cannot be opened gives no names: nothing is
// merged, and the folder is not browsed instead.
TEST_F(FbCompletion, ListFileThatCannotBeOpened)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    root.mkdir("Data/Model/hero.mzi");
    ModelPtr model = completeHero();
    EXPECT_TRUE(model->animations().empty());
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
}

// A list file cut short gives the names read whole.
TEST_F(FbCompletion, ListFileCutShort)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    root.write("Data/Model/hero_walk.fb", FbWriter::write(fbFile(500, {0})));
    const std::string list = FbWriter::listFile({"hero_run.fb", "hero_walk.fb"});
    root.write("Data/Model/hero.mzi", list.substr(0, list.size() - 3));
    ModelPtr model = completeHero();
    EXPECT_EQ(spans(*model), (std::vector<Span>{{"run", 0, 1000}}));
}

// An informed model is not loaded at completion: its animations come through
// the asynchronous cache.
TEST_F(FbCompletion, InformedModelLoadsNothingAtCompletion)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    const std::vector<MzWriter::Animation> clips{{"run", 0, 1000}};
    ModelPtr model = decodedHero(&clips);
    ASSERT_TRUE(model->finishLoad(nullptr));
    ASSERT_EQ(model->animations().size(), 1u);
    EXPECT_FALSE(model->animations()[0]->loaded);
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
}

// MTRS: the material is found without regard to letter case; the Fb version
// gates the colour, speed and tile-mode keys; only the first sub-model of the
// material takes them; an unknown material skips the chunk.
TEST(FbMaterialTracks, VersionGatesAndFirstSubModelOnly)
{
    for (std::uint32_t version : {9u, 10u, 26u}) {
        SCOPED_TRACE(version);
        ModelPtr model = decodedHero();
        FbWriter::File f;
        f.version = version;
        f.end = 100;
        FbWriter::MaterialTracks tracks;
        tracks.material = "SKIN";
        tracks.alpha = {{12, 0.5f}};
        tracks.color = {{20, {{1, 0, 0}}}};
        tracks.speedU = {{30, 2.0f}};
        tracks.speedV = {{40, 3.0f}};
        tracks.thirdSpeed = {{50, 4.0f}};
        tracks.tileMode = {{60, 7}};
        f.materials.push_back(tracks);
        FbWriter::MaterialTracks unknown = tracks;
        unknown.material = "cloth";
        f.materials.push_back(unknown);
        model->loadBytes(FbWriter::write(f), "run");

        const qel::SubModelTracks& first = model->subModels()[0].tracks();
        EXPECT_EQ(keyTimes(first.alpha), (std::vector<std::uint32_t>{13}));
        EXPECT_EQ(first.alpha.keys[0].value, 0.5f);
        EXPECT_EQ(first.color.keys.size(), version >= 10 ? 1u : 0u);
        const std::size_t speeds = version >= 26 ? 1u : 0u;
        EXPECT_EQ(first.scrollSpeedU.keys.size(), speeds);
        EXPECT_EQ(first.scrollSpeedV.keys.size(), speeds);
        EXPECT_EQ(first.rotationSpeed.keys.size(), speeds);
        EXPECT_EQ(first.tileMode.keys.size(), speeds);
        if (speeds) {
            EXPECT_EQ(first.scrollSpeedV.keys[0].value, 3.0f);
            EXPECT_EQ(first.tileMode.keys[0].value, 7);
            EXPECT_EQ(first.tileMode.isStatic, 0);
        }
        const qel::SubModelTracks& second = model->subModels()[1].tracks();
        EXPECT_TRUE(second.alpha.keys.empty());
        EXPECT_TRUE(second.tileMode.keys.empty());
    }
}

// The asynchronous road: keys go to the informed animation's start; bone
// keys 3, 100, 1100 with an Fb block at 500, 600 give 3, 100, 500, 600, 1100;
// the memory size grows by the merged keys.
TEST(FbAsynchronousMerge, BoneBlockGoesWhereItsTimesBelong)
{
    const std::vector<MzWriter::Animation> clips{{"run", 0, 400}, {"walk", 500, 700}};
    ModelPtr model = decodedHero(&clips);
    ASSERT_TRUE(model->finishLoad(nullptr));
    qel::KeyFrames<qel::Vector3>& track = model->bones()[0]->translation;
    for (std::uint32_t t : {3u, 100u, 1100u}) track.keys.push_back({t, qel::Vector3(0, 0, 0)});
    track.isStatic = 0;
    const std::uint32_t before = model->memorySize();
#ifdef MORVANE_OLDER_BUILD
    ASSERT_TRUE(model->requestAnimation("walk"));
#else
    stolvar::getProfile()->clearSamples();
#endif
    model->mergeBytes(FbWriter::write(fbFile(200, {0, 100})), "walk");
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(stolvar::getProfile()->getSampleNames(),
              (std::vector<std::string>{"loadFeiBian", "ModelCodecMz::loadFeiBian", "MANM", "MTRS", "MBON"}));
#endif
    EXPECT_EQ(keyTimes(track), (std::vector<std::uint32_t>{3, 100, 500, 600, 1100}));
    EXPECT_TRUE(model->getAnimation("walk")->loaded);
    EXPECT_FALSE(model->getAnimation("run")->loaded);
    EXPECT_EQ(model->getAnimation("walk")->timeStart, 500u);  // the informed span stays
    EXPECT_EQ(model->memorySize() - before, 2 * sizeof(qel::KeyFrame<qel::Vector3>) + 2 * sizeof(qel::KeyFrame<float>));
}

// Walk arrives before run: the alpha keys still end up in time order, which
// the key search relies on.
TEST(FbAsynchronousMerge, LaterAnimationFirstKeepsMaterialKeysInOrder)
{
    const std::vector<MzWriter::Animation> clips{{"run", 0, 1000}, {"walk", 1066, 1566}};
    ModelPtr model = decodedHero(&clips);
    ASSERT_TRUE(model->finishLoad(nullptr));
#ifdef MORVANE_OLDER_BUILD
    model->requestAnimation("walk");
    model->requestAnimation("run");
#endif
    model->mergeBytes(FbWriter::write(fbFile(500, {0, 250, 500})), "walk");
    model->mergeBytes(FbWriter::write(fbFile(1000, {0, 500, 1000})), "run");
    const std::vector<std::uint32_t> times{0, 500, 1000, 1066, 1316, 1566};
    EXPECT_EQ(keyTimes(model->subModels()[0].tracks().alpha), times);
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), times);
}

// An animation the informed model does not know: an ERROR line, and the keys
// merge at offset 0.
TEST(FbAsynchronousMerge, UnknownAnimationMergesAtOffsetZero)
{
    const std::vector<MzWriter::Animation> clips{{"run", 500, 1000}};
    ModelPtr model = decodedHero(&clips);
    ASSERT_TRUE(model->finishLoad(nullptr));
#ifdef MORVANE_OLDER_BUILD
    model->requestAnimation("swim");
#endif
    testsupport::TraceCapture trace;
    model->mergeBytes(FbWriter::write(fbFile(100, {2})), "swim");
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{errorLine("mz info error(fb)")}));
    ASSERT_FALSE(trace.lines().empty());
    EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\ModelCodecMz");
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(model->animations().size(), 1u);
}

// More bones in the file than in the model ends the merge there: nothing of
// MBON nor of the chunks after it is merged.
TEST(FbHostile, MoreBonesThanTheModelStopsTheMerge)
{
    ModelPtr model = decodedHero();
    FbWriter::File f = fbFile(100, {0});
    f.bones.resize(3);
    f.bones[2].translation = {{0, {{1, 1, 1}}}};
    std::string bytes = MzWriter::chunk(MzWriter::MVER, FbWriter::versionData(26)) +
                        MzWriter::chunk(MzWriter::MANM, FbWriter::animationData(0, 100)) +
                        MzWriter::chunk(MzWriter::MBON, FbWriter::boneData(f.bones)) +
                        MzWriter::chunk(MzWriter::MTRS, FbWriter::materialData(f.materials[0], 26));
    model->loadBytes(bytes, "run");
    EXPECT_EQ(model->animations().size(), 1u);
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
    EXPECT_TRUE(model->subModels()[0].tracks().alpha.keys.empty());
}

// A bone record cut inside its chunk: the bones before it merge, it does
// not, and the chunks after it are not read.
TEST(FbHostile, BoneRecordCutShort)
{
    ModelPtr model = decodedHero();
    FbWriter::File f = fbFile(100, {0, 50});
    f.bones[1].translation = {{0, {{1, 1, 1}}}, {50, {{2, 2, 2}}}};
    std::string mbon = FbWriter::boneData(f.bones);
    mbon.resize(mbon.size() - 3);
    model->loadBytes(MzWriter::chunk(MzWriter::MANM, FbWriter::animationData(0, 100)) +
                         MzWriter::chunk(MzWriter::MBON, mbon) +
                         MzWriter::chunk(MzWriter::MTRS, FbWriter::materialData(f.materials[0], 0)),
                     "run");
    EXPECT_EQ(model->bones()[0]->translation.keys.size(), 2u);
    EXPECT_TRUE(model->bones()[1]->translation.keys.empty());
    EXPECT_TRUE(model->subModels()[0].tracks().alpha.keys.empty());
}

// A file cut at every length merges a prefix of whole keys, never anything
// torn, and the keys stay in order.
TEST(FbHostile, FileCutAtEveryLength)
{
    FbWriter::File f = fbFile(100, {0, 33, 66, 99});
    f.bones[1].rotation = {{10, {{0, 0, 0, 1}}}, {20, {{0, 1, 0, 0}}}};
    f.materials[0].color = {{5, {{1, 0, 0}}}};
    const std::string bytes = FbWriter::write(f);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        ModelPtr model = decodedHero();
        model->loadBytes(bytes.substr(0, cut), "run");
        const auto& keys = model->bones()[0]->translation.keys;
        ASSERT_LE(keys.size(), 4u) << cut;
        for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i].value.x, 1.0f) << cut;
        ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end(),
                                   [](const auto& a, const auto& b) { return a.time < b.time; }));
        ASSERT_LE(model->animations().size(), 1u);
    }
}

#ifdef MORVANE_OLDER_BUILD
// The older build merges on the asynchronous road only what the model asked
// for (once per request); its completion road merges every file regardless.
TEST(FbOlderBuild, AsynchronousRoadMergesOnlyRequestedNames)
{
    const std::vector<MzWriter::Animation> clips{{"run", 0, 1000}};
    ModelPtr model = decodedHero(&clips);
    ASSERT_TRUE(model->finishLoad(nullptr));
    testsupport::TraceCapture trace;
    model->mergeBytes(FbWriter::write(fbFile(100, {0})), "run");
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{errorLine(
                                 "LoadFeiBian回调的动作文件不存在请求中的列表，中间出错了？文件名：Data\\Model\\hero.mz"
                                 "动画名：run")}));
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
    EXPECT_FALSE(model->getAnimation("run")->loaded);

    model->requestAnimation("run");
    model->mergeBytes(FbWriter::write(fbFile(100, {0})), "run");
    EXPECT_EQ(model->bones()[0]->translation.keys.size(), 1u);
    model->mergeBytes(FbWriter::write(fbFile(100, {0})), "run");  // asked once, merged once
    EXPECT_EQ(model->bones()[0]->translation.keys.size(), 1u);
}
#endif

}  // namespace
