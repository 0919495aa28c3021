// Damaged and hostile model files: every row either decodes to something
// bounded and consistent or fails (state 6) with a line; none reads or writes
// out of bounds, hangs or allocates from a count the bytes cannot back.
#include "model/MzTestSupport.h"
#include "model/MzReader.h"
#include "support/TraceCapture.h"

#include <morvane/ISubModel.h>
#include <morvane/SubModelTracks.h>

#include <functional>
#include <thread>

using mztest::newModel;
using testsupport::MzWriter;

namespace {

using Bytes = MzWriter::Bytes;

// Builds a whole file with MVER first, from m.version and never replaced, then MSUB, MVTX, MFAC,
// MMTX, MANM and MBON in that fixed order. Passing tag 0 replaces none and gives the model's own
// file, as the duplicate-chunk rows use it. Passing an empty string leaves that chunk present but
// empty.
std::string withChunk(const MzWriter::Model& m, std::uint32_t tag, const std::string& data)
{
    // The model's own chunk of that tag is replaced by data.
    std::string file = MzWriter::chunk(MzWriter::MVER, MzWriter::versionData(m.version));
    // Every chunk goes through this one lambda, so exactly the chunk whose tag matches gets the
    // substitute data and the rest keep the writer's own encoding.
    auto add = [&](std::uint32_t t, const std::string& own) { file += MzWriter::chunk(t, t == tag ? data : own); };
    add(MzWriter::MSUB, MzWriter::subModelData(m));
    add(MzWriter::MVTX, MzWriter::vertexData(m));
    add(MzWriter::MFAC, MzWriter::faceData(m));
    add(MzWriter::MMTX, MzWriter::materialData(m));
    add(MzWriter::MANM, MzWriter::animationData(m));
    add(MzWriter::MBON, MzWriter::boneData(m));
    return file;
}

// One case of the table: a name for SCOPED_TRACE, a byte builder, the expected decodeBytes result,
// and an optional expected error line and check.
struct Row {
    const char* what;
    // Built lazily inside the table loop, so each row's lambda starts from a fresh small() model
    // and no edit leaks into another row.
    std::function<std::string()> bytes;
    // Also picks the expected load state: MODEL_STATE_DECODED when true, MODEL_STATE_FAILED when
    // false.
    bool ok;
    const char* line;  // fragment of the one ERROR line of a failure; null: no line expected
    // Run on the model after the decode whatever its outcome; a null check is skipped.
    std::function<void(mztest::MzTestModel&)> check;
};

// Table passes these through mztest::errorLine before comparing, so they hold only the reason and
// file part of the full line.
const char* const SUB_MODEL_LINE = "mz file error, reason: sub-model out of range, Data\\Model\\hero.mz";
const char* const PARENT_LINE = "mz file error, reason: bad bone parent, Data\\Model\\hero.mz";
const char* const VERTEX_BONE_LINE = "mz file error, reason: vertex bone index out of range, Data\\Model\\hero.mz";

// Shorthand for the default small model; other rows call smallModel with a number that the row
// titles treat as the file version (18 as old, 1000 as above the highest known).
MzWriter::Model small()
{
    return mztest::smallModel();
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    // The check expects the same three vertices and no trace line, so the 51 trailing bytes make
    // no extra vertex and are dropped without failing the load.
    r.push_back({"vertex records with a remainder",
                 [] {
                     MzWriter::Model m = small();
                     return withChunk(m, MzWriter::MVTX, MzWriter::vertexData(m) + std::string(51, '\x7f'));
                 },
                 true, nullptr, [](mztest::MzTestModel& m) { EXPECT_EQ(m.getNumVertices(), 3u); }});
    r.push_back({"a key list counting far more keys than it holds",
                 [] {
                     MzWriter::Model m = small();
                     m.materials[0].alphaKeys = {{0, 0.5f}};
                     std::string data = MzWriter::materialData(m);
                     // The alpha key count sits after the fixed head; find it by
                     // writing the same model with a different count.
                     MzWriter::Model two = m;
                     // A second key changes only the count, so the first byte where the two
                     // encodings differ is the low byte of the little-endian alpha key count.
                     two.materials[0].alphaKeys.push_back({10, 1.0f});
                     std::string other = MzWriter::materialData(two);
                     std::size_t at = 0;
                     while (data[at] == other[at]) ++at;
                     // These four bytes turn the count into 0x7FFFFFFF, little-endian, far more
                     // keys than the chunk could hold.
                     data[at] = '\xff';
                     data[at + 1] = '\xff';
                     data[at + 2] = '\xff';
                     data[at + 3] = '\x7f';
                     return withChunk(m, MzWriter::MMTX, data);
                 },
                 true, nullptr,
                 [](mztest::MzTestModel& m) {
                     // The rest of the chunk went into keys; the material
                     // record it cut short is not taken.
                     EXPECT_EQ(m.materials().size(), 0u);
                     // The sub-model still reaches a material object, but one with no layers,
                     // because the cut-short record was never taken into the list.
                     EXPECT_EQ(m.subModel(0).getMaterial()->numLayers(), 0);
                 }});
    // Count 0xFFFFFFFF followed by a single byte: the decode must neither trust the count for
    // allocation nor fail, and ends with no materials.
    r.push_back({"a material count far beyond the chunk",
                 [] { return withChunk(small(), MzWriter::MMTX, Bytes().u32(0xFFFFFFFFu).u8(1).str()); }, true,
                 nullptr, [](mztest::MzTestModel& m) { EXPECT_EQ(m.materials().size(), 0u); }});
    // Unlike the other count rows this one fails, because the small model's weighted vertices
    // point at bones that were never read.
    r.push_back({"a bone count far beyond the chunk",
                 [] { return withChunk(small(), MzWriter::MBON, Bytes().u32(0x7FFFFFFFu).u32(0).str()); },
                 // No bone was whole, so the weighted vertices name no bone.
                 false, VERTEX_BONE_LINE, [](mztest::MzTestModel& m) { EXPECT_EQ(m.getBoneCount(), 0u); }});
    r.push_back({"an animation count far beyond the chunk",
                 [] { return withChunk(small(), MzWriter::MANM, Bytes().u32(0x7FFFFFFFu).name("x").str()); }, true,
                 nullptr, [](mztest::MzTestModel& m) { EXPECT_EQ(m.getAnimationCount(), 0u); }});
    // The name length is a single byte, here 200, with only the three bytes "abc" behind it, so
    // the one announced animation is not taken.
    r.push_back({"a name longer than its chunk",
                 [] { return withChunk(small(), MzWriter::MANM, Bytes().u32(1).u8(200).raw("abc").str()); }, true,
                 nullptr, [](mztest::MzTestModel& m) { EXPECT_EQ(m.getAnimationCount(), 0u); }});
    // Byte 11 of the writer's MSUB data is set to 0x40 (64), which the row title calls the name
    // length; the cut-short sub-model is dropped and the load still succeeds.
    r.push_back({"a v20 sub-model name longer than the chunk",
                 [] {
                     MzWriter::Model m = small();
                     std::string data = MzWriter::subModelData(m);
                     data[11] = '\x40';
                     return withChunk(m, MzWriter::MSUB, data);
                 },
                 true, nullptr, [](mztest::MzTestModel& m) { EXPECT_EQ(m.getNumSubModels(), 0u); }});
    // A second MBON header claims 1000 bytes but only 4 follow the end of the file; it is ignored,
    // so the two bones of the real MBON remain and no count mismatch is raised.
    r.push_back({"a chunk size past the end of the file", [] { return MzWriter::write(small()) + Bytes().u32(MzWriter::MBON).u32(1000).u32(1).str(); },
                 true, nullptr, [](mztest::MzTestModel& m) { EXPECT_EQ(m.getBoneCount(), 2u); }});
    // Four vertices claimed against the small model's three.
    r.push_back({"a vertex range past the vertex count",
                 [] {
                     MzWriter::Model m = small();
                     m.subModels[0].vertexCount = 4;
                     return MzWriter::write(m);
                 },
                 false, SUB_MODEL_LINE, nullptr});
    // 0xFFFF + 2 = 0x10001 does not fit in 16 bits, so the range end cannot be stored without
    // wrapping and the load fails.
    r.push_back({"a vertex range past 16 bits",
                 [] {
                     MzWriter::Model m = small();
                     m.subModels[0].firstVertex = 0xFFFF;
                     m.subModels[0].vertexCount = 2;
                     return MzWriter::write(m);
                 },
                 false, SUB_MODEL_LINE, nullptr});
    // Starting one index later pushes the end of the drawn range one past the last index.
    r.push_back({"an index range past the index count",
                 [] {
                     MzWriter::Model m = small();
                     m.subModels[0].firstIndex = 1;
                     return MzWriter::write(m);
                 },
                 false, SUB_MODEL_LINE, nullptr});
    // Index 3 is one past the last of the three vertices 0, 1 and 2.
    r.push_back({"an index naming no vertex",
                 [] {
                     MzWriter::Model m = small();
                     m.indices[2] = 3;
                     return MzWriter::write(m);
                 },
                 false, SUB_MODEL_LINE, nullptr});
    // Indices no sub-model draws may name anything; a bad one drawn is
    // caught wherever it sits in the range, the last few included.
    r.push_back({"an index naming no vertex that no sub-model draws",
                 [] {
                     // Appended past the drawn range, so 0xFFFF is never looked at; the row
                     // expects success and no trace line.
                     MzWriter::Model m = small();
                     m.indices.insert(m.indices.end(), {0, 1, 0xFFFF});
                     return MzWriter::write(m);
                 },
                 true, nullptr, nullptr});
    const struct {
        const char* what;
        std::size_t at;
    } badIndices[] = {{"the first of seventeen drawn indices naming no vertex", 0},
                      {"the fifth of seventeen drawn indices naming no vertex", 4},
                      {"the tenth of seventeen drawn indices naming no vertex", 9},
                      {"the fourteenth of seventeen drawn indices naming no vertex", 13},
                      {"the last of seventeen drawn indices naming no vertex", 16}};
    for (const auto& bad : badIndices) {
        const std::size_t at = bad.at;
        r.push_back({bad.what,
                     [at] {
                         MzWriter::Model m = small();
                         m.indices.clear();
                         // Eighteen indices cycling 0, 1, 2 with only 17 drawn: position 16 is the
                         // last drawn one and position 17 stays outside the range.
                         for (std::size_t i = 0; i < 18; ++i) m.indices.push_back(static_cast<std::uint32_t>(i % 3));
                         m.indices[at] = 3;
                         m.subModels[0].indexCount = 17;
                         return MzWriter::write(m);
                     },
                     false, SUB_MODEL_LINE, nullptr});
    }
    // Each sub-model is drawn with its own vertex range, so what it draws
    // must lie inside it; the first sub-model's range starting at vertex 0
    // does not spare it the look.
    const struct {
        const char* what;
        std::size_t at;      // which of the two sub-models' six indices
        std::uint32_t vertex;
        bool ok;
    } ownRange[] = {{"two sub-models each drawing their own vertices", 0, 0, true},
                    {"a sub-model drawing a vertex below its range", 4, 1, false},
                    {"a sub-model drawing a vertex above its range", 1, 4, false},
                    {"a sub-model drawing the last vertex of its range", 5, 5, true}};
    // Sub-model 0 owns vertices 0 to 2 and indices 0 to 2, sub-model 1 owns vertices 3 to 5 and
    // indices 3 to 5. Indices are absolute, so writing 1 at position 4 falls below sub-model 1's
    // start, while writing 4 at position 1 fails for sub-model 0 even though vertex 4 exists.
    // Vertex 5 at position 5 is the inclusive end of sub-model 1 and passes.
    for (const auto& own : ownRange) {
        const std::size_t at = own.at;
        const std::uint32_t vertex = own.vertex;
        r.push_back({own.what,
                     [at, vertex] {
                         MzWriter::Model m = small();
                         m.vertices.resize(6);
                         m.subModels[0].vertexCount = 3;
                         // Copied after the count is set to 3, so the second sub-model also covers
                         // three vertices and three indices.
                         MzWriter::SubModel second = m.subModels[0];
                         second.firstVertex = 3;
                         second.firstIndex = 3;
                         second.name = "cape";
                         m.subModels.push_back(second);
                         m.indices = {0, 1, 2, 3, 4, 3};
                         m.indices[at] = vertex;
                         return MzWriter::write(m);
                     },
                     own.ok, own.ok ? nullptr : SUB_MODEL_LINE, nullptr});
    }
    // Four vertices make the range 1 to 3 fit; index 0 sits just below it.
    r.push_back({"a sub-model starting past vertex 0 drawing vertex 0",
                 [] {
                     MzWriter::Model m = small();
                     m.vertices.resize(4);
                     m.subModels[0].firstVertex = 1;
                     m.indices = {1, 2, 0};
                     return MzWriter::write(m);
                 },
                 false, SUB_MODEL_LINE, nullptr});
    r.push_back({"faces read as 32-bit before a later version chunk makes them 16-bit",
                 [] {
                     // Read before MVER the block holds three 32-bit indices
                     // whose low 16 bits are all 0; checked with the version
                     // it draws the 16-bit ones 0, 1 and 0, and 1 is past the
                     // one vertex.
                     MzWriter::Model m = small();
                     m.vertices.resize(1);
                     m.subModels[0].vertexCount = 1;
                     // As 32-bit values these six halves are 0x00010000, 0 and 0.
                     const std::string faces = Bytes().u16(0).u16(1).u16(0).u16(0).u16(0).u16(0).str();
                     std::string file = MzWriter::chunk(MzWriter::MFAC, faces);
                     // The model's own MFAC is emptied so the early block is the only face data
                     // the load can use.
                     file += withChunk(m, MzWriter::MFAC, "");
                     return file;
                 },
                 false, SUB_MODEL_LINE, nullptr});
    // 0x10002 masked to its low 16 bits is 2, the last vertex, so the old-version file decodes
    // without a line.
    r.push_back({"an old 32-bit index whose low 16 bits name a vertex",
                 [] {
                     MzWriter::Model m = mztest::smallModel(18);
                     m.indices[2] = 0x10002;
                     return MzWriter::write(m);
                 },
                 true, nullptr, nullptr});
    r.push_back({"a sub-model of no vertices and no indices",
                 [] {
                     MzWriter::Model m = small();
                     m.subModels.push_back({0, 0, 0, 3, 0, 0, "empty"});
                     return MzWriter::write(m);
                 },
                 true, nullptr,
                 [](mztest::MzTestModel& m) {
                     // An empty sub-model must come back with its end below its start and not
                     // 0xFFFF, so its range is empty and not near the top of the 16-bit range.
                     qel::ISubModel* empty = m.getSubModel(1);
                     EXPECT_LT(empty->getVertexEnd(), empty->getVertexStart());
                     EXPECT_NE(empty->getVertexEnd(), 0xFFFF);
                 }});
    // The indices are still drawn but there is no vertex range for them to fall in.
    r.push_back({"a sub-model of no vertices that draws indices",
                 [] {
                     MzWriter::Model m = small();
                     m.subModels[0].vertexCount = 0;
                     return MzWriter::write(m);
                 },
                 false, SUB_MODEL_LINE, nullptr});
    // A lone count of 0xFFFFFFFF with nothing behind it is accepted without a line.
    r.push_back({"an information-style sub-model count in an MZ MSUB chunk",
                 [] { return withChunk(small(), MzWriter::MSUB, Bytes().u32(0xFFFFFFFFu).str()); }, true, nullptr,
                 nullptr});
    r.push_back({"a bone that is its own parent",
                 [] {
                     MzWriter::Model m = small();
                     // Bone 1 names itself as parent.
                     m.bones[1].parentId = 1;
                     return MzWriter::write(m);
                 },
                 false, PARENT_LINE, nullptr});
    r.push_back({"a parent past the bone list",
                 [] {
                     MzWriter::Model m = small();
                     // Only bones 0 and 1 exist, so 2 names nothing.
                     m.bones[1].parentId = 2;
                     return MzWriter::write(m);
                 },
                 false, PARENT_LINE, nullptr});
    r.push_back({"a negative parent other than -1",
                 [] {
                     MzWriter::Model m = small();
                     // 0xFFFFFFFE is -2 as a signed 32-bit value; per the row title only -1 is
                     // accepted as no parent.
                     m.bones[1].parentId = 0xFFFFFFFEu;
                     return MzWriter::write(m);
                 },
                 false, PARENT_LINE, nullptr});
    r.push_back({"a cycle of parents",
                 [] {
                     MzWriter::Model m = small();
                     // A third bone copied from bone 1 and given object id 2; with bone 0 under 2
                     // and 2 under 1, the row title calls the chain a cycle.
                     m.bones.push_back(m.bones[1]);
                     m.bones[2].objectId = 2;
                     m.bones[0].parentId = 2;
                     m.bones[2].parentId = 1;
                     return MzWriter::write(m);
                 },
                 false, PARENT_LINE, nullptr});
    r.push_back({"a weighted vertex bone naming no bone",
                 [] {
                     MzWriter::Model m = small();
                     // The nonzero weight makes slot 2 count, and bone 2 is past the two bones.
                     m.vertices[1].bones[2] = 2;
                     m.vertices[1].weights[2] = 0.25f;
                     return MzWriter::write(m);
                 },
                 false, VERTEX_BONE_LINE, nullptr});
    r.push_back({"an unweighted vertex bone naming no bone",
                 [] {
                     MzWriter::Model m = small();
                     // With the slot's weight left as the small model has it, the out-of-range
                     // bone 200 is not checked and the load succeeds.
                     m.vertices[1].bones[2] = 200;
                     return MzWriter::write(m);
                 },
                 true, nullptr, nullptr});
    r.push_back({"a sprite sheet of no rows and no columns",
                 [] {
                     MzWriter::Model m = small();
                     m.materials[0].columns = 0;
                     // Both the zero column count and this row count come back as 1, so the layer
                     // is read as a single frame.
                     m.materials[0].rows = 0xFFFF;
                     return MzWriter::write(m);
                 },
                 true, nullptr,
                 [](mztest::MzTestModel& m) {
                     EXPECT_EQ(m.materials()[0].getLayer(0)->getFrameColumns(), 1);
                     EXPECT_EQ(m.materials()[0].getLayer(0)->getFrameRows(), 1);
                 }});
    // A version above the known ones still decodes, and the rotate flag set here is read back as
    // true.
    r.push_back({"a version above the highest known",
                 [] {
                     MzWriter::Model m = mztest::smallModel(1000);
                     m.materials[0].rotate = 1;
                     return MzWriter::write(m);
                 },
                 true, nullptr, [](mztest::MzTestModel& m) { EXPECT_TRUE(m.materials()[0].getLayer(0)->getRotate()); }});
    r.push_back({"an emitter block cut by the end of the chunk",
                 [] {
                     MzWriter::Model m = small();
                     m.bones[1].hasParticle = true;
                     std::string data = MzWriter::boneData(m);
                     // Dropping the last three bytes cuts the emitter block attached to bone 1;
                     // the emitter is dropped but both bones are kept.
                     data.resize(data.size() - 3);
                     return withChunk(m, MzWriter::MBON, data);
                 },
                 true, nullptr,
                 [](mztest::MzTestModel& m) {
                     EXPECT_EQ(m.getParticleEmitterCount(), 0u);
                     EXPECT_EQ(m.getBoneCount(), 2u);
                 }});
    // Empty input and 37 bytes of 0xA5 both count as a successful decode with no trace line.
    r.push_back({"an empty file", [] { return std::string(); }, true, nullptr, nullptr});
    r.push_back({"garbage", [] { return std::string(37, '\xA5'); }, true, nullptr, nullptr});
    // A second chunk of a kind meets what the first one made: another count
    // fails the load as a mismatch with the information pass would.
    r.push_back({"a second material chunk of another count",
                 [] {
                     MzWriter::Model m = small();
                     MzWriter::Model more = m;
                     more.materials.push_back(m.materials[0]);
                     // A full file followed by a second MMTX that holds one material more than the
                     // first.
                     return withChunk(m, 0, "") + MzWriter::chunk(MzWriter::MMTX, MzWriter::materialData(more));
                 },
                 false, "mz info error, reason: materials number do not match, Data\\Model\\hero.mz", nullptr});
    r.push_back({"a second bone chunk of another count",
                 [] {
                     MzWriter::Model m = small();
                     MzWriter::Model fewer = m;
                     fewer.bones.pop_back();
                     // A full file followed by a second MBON that holds one bone fewer than the
                     // first.
                     return withChunk(m, 0, "") + MzWriter::chunk(MzWriter::MBON, MzWriter::boneData(fewer));
                 },
                 false, "mz info error, reason: bone number do not match, Data\\Model\\hero.mz", nullptr});
    return r;
}

}  // namespace

// Each row gets a fresh model and trace capture. A row with a line must leave exactly that one
// line; a passing row without one must leave none. Because the ASSERT sits inside the loop, a
// wrong line count ends the test and skips the rows after it.
TEST(MzHostile, Table)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        // Made before the decode, once per row, so it holds only the lines from this row.
        testsupport::TraceCapture trace;
        auto model = newModel();
        EXPECT_EQ(model->decodeBytes(row.bytes()), row.ok);
        EXPECT_EQ(model->getLoadState(), row.ok ? qel::MODEL_STATE_DECODED : qel::MODEL_STATE_FAILED);
        if (row.line) {
            ASSERT_EQ(trace.lines().size(), 1u);
            EXPECT_EQ(trace.lines()[0].text, mztest::errorLine(row.line));
        } else if (row.ok) {
            EXPECT_TRUE(trace.lines().empty());
        }
        if (row.check) row.check(*model);
    }
}

// Each decode has its own remap table: decodes of two models on two threads
// at once give each the palettes it would get alone.
TEST(MzHostile, ConcurrentRemapsStayApart)
{
    mztest::ScopedEngine engine(true);
    const MzWriter::Model a = MzWriter::makeModel(600, 400, 40, 2, 1, 2);
    MzWriter::Model b = MzWriter::makeModel(600, 400, 40, 2, 1, 2);
    // Each vertex of b gets a single bone, 39 minus a's, and the other slots are cleared. Both
    // files keep the same shape, but the bone palettes should differ.
    for (MzWriter::Vertex& v : b.vertices) v.bones = {{static_cast<std::uint8_t>(39 - v.bones[0]), 0, 0, 0}};
    const std::string fileA = MzWriter::write(a);
    const std::string fileB = MzWriter::write(b);

    // A decode on one thread gives the reference palette of sub-model 1 for each file.
    auto alone = [](const std::string& file) {
        auto model = newModel();
        EXPECT_TRUE(model->decodeBytes(file));
        return model->subModel(1).getBonePalette();
    };
    const std::vector<std::int32_t> expectA = alone(fileA);
    const std::vector<std::int32_t> expectB = alone(fileB);
    // Twenty rounds give the two decodes repeated chances to overlap.
    for (int round = 0; round < 20; ++round) {
        auto modelA = newModel();
        auto modelB = newModel();
        std::thread ta([&] { modelA->decodeBytes(fileA); });
        std::thread tb([&] { modelB->decodeBytes(fileB); });
        // Both threads are joined before either palette is read, so the comparisons see finished
        // decodes.
        ta.join();
        tb.join();
        ASSERT_EQ(modelA->subModel(1).getBonePalette(), expectA);
        ASSERT_EQ(modelB->subModel(1).getBonePalette(), expectB);
    }
}

// The bounded reader: a short read gives what is there and zeros, and marks
// the reader exhausted; a name keeps what is there; a key is taken whole or
// not at all.
TEST(MzHostile, BoundedReader)
{
    // Laid out as two loose bytes, a 3-length name with only "ab", then count 1, time 7, 1.0f as
    // little-endian 0x3f800000, and two stray bytes.
    const std::uint8_t bytes[] = {0x11, 0x22, 0x03, 'a', 'b', 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0x80, 0x3f, 9, 9};
    {
        qel::MzReader r(bytes, 2);
        // The two bytes present fill the low half little-endian and the missing high bytes read as
        // zero.
        EXPECT_EQ(r.u32(), 0x2211u);
        EXPECT_TRUE(r.exhausted());
        // After exhaustion further reads give zero and the reader stays at nothing remaining.
        EXPECT_EQ(r.u8(), 0u);
        EXPECT_EQ(r.remaining(), 0u);
    }
    {
        qel::MzReader r(bytes + 2, 3);  // a name of 3 bytes with only 2 there
        std::string name;
        // The name read fails yet keeps the bytes that were there.
        EXPECT_FALSE(r.name(name));
        EXPECT_EQ(name, "ab");
        EXPECT_TRUE(r.exhausted());
    }
    {
        // Count 1, a whole key at time 7 with value 1.0, then two stray bytes
        // announced as nothing: one key.
        qel::KeyFrames<float> track;
        // Set first so the check below shows floatKeys clears it when it takes a key.
        track.isStatic = 1;
        // 14 bytes: a 4-byte count, one 8-byte key and 2 stray bytes.
        qel::MzReader r(bytes + 5, 14);
        r.floatKeys(track);
        ASSERT_EQ(track.keys.size(), 1u);
        EXPECT_EQ(track.keys[0].time, 7u);
        EXPECT_EQ(track.keys[0].value, 1.0f);
        EXPECT_FALSE(track.isStatic);
        // The two stray bytes are left unread rather than overrun, so the reader is not exhausted.
        EXPECT_FALSE(r.exhausted());
    }
    {
        // Count 2 with one key and a half: the half key is not taken.
        std::vector<std::uint8_t> list = {2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0x80, 0x3f, 9, 0, 0, 0, 0};
        qel::KeyFrames<float> track;
        qel::MzReader r(list.data(), static_cast<std::uint32_t>(list.size()));
        r.floatKeys(track);
        EXPECT_EQ(track.keys.size(), 1u);
        EXPECT_TRUE(r.exhausted());
        // With nothing left, even the largest count bounds to 0 records of 8 bytes.
        EXPECT_EQ(r.boundedCount(0xFFFFFFFFu, 8), 0u);
    }
}
