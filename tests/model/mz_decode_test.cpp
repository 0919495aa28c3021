// Decoding MZ files: version gates, record layouts, names, bounds, material
// assignment, bones and emitters, Fb mode, the bone palette remap.
#include "model/MzTestSupport.h"
#include "model/MzModelReaderFaces.h"
#include "model/MzModelReaderVertices.h"
#include "model/MzReader.h"
#include "support/TraceCapture.h"

#include <morvane/AnimationTime.h>
#include <morvane/ISubModel.h>
#include <morvane/SubModelTracks.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

using mztest::errorLine;
using mztest::newModel;
using testsupport::MzWriter;

namespace {

// A model whose every version-gated value differs from the reader's default.
MzWriter::Model richModel(std::uint32_t version)
{
    // Checks the MZ reader against files built by MzWriter from plain structs: newModel gives a
    // model that decodes bytes, and each test compares what it decoded with what was written.
    // richModel sets every version-gated value away from the reader's default, so the gate table
    // can tell for each of versions 1 to 35 whether a field was read. The plain and SSE vertex and
    // face paths are compared byte for byte. Other tests cover key-time rounding, name limits, Fb
    // mode, results staged until applyDecodeStaging, repeated bone and material chunks, and the
    // bone palette remap under hardware skinning.
    MzWriter::Model m = mztest::smallModel(version);
    MzWriter::Material& mat = m.materials[0];
    // 0 here, and the table expects getTwoSided false at every version, so two-sidedness is read
    // ungated.
    mat.twoSided = 0;
    mat.scrollU = 1;
    mat.scrollV = 1;
    mat.rotate = 1;
    mat.resetRotation = 1;
    mat.resetScroll = 1;
    // 2.5 and 3.5 stand against the reader's default of 1.0, so a gated read shows from version 4
    // on.
    mat.speedU = 2.5f;
    mat.speedUKeys = {{10, 1.0f}, {20, 2.0f}};
    mat.speedV = 3.5f;
    mat.speedVKeys = {{10, 1.0f}};
    mat.thirdSpeedKeys = {{40, 4.0f}};
    mat.noShadow = 1;
    mat.unlit = 1;
    mat.noDepthCheck = 1;
    mat.noDepthWrite = 1;
    mat.forceBlend = 1;
    mat.alpha = 0.5f;
    mat.alphaKeys = {{0, 0.25f}};
    mat.color = {{0.2f, 0.3f, 0.4f}};
    mat.colorKeys = {{0, {{0.5f, 0.5f, 0.5f}}}};
    // Four columns, two rows, order 1 and interval 50 stand against the defaults 1, 1, 0 and 30
    // checked from version 7.
    mat.columns = 4;
    mat.rows = 2;
    mat.order = 1;
    mat.orderKeys = {{30, 1}};
    mat.interval = 50;
    // Two layers; the table inspects layer 1, which must come out as Data\\Model\\b.tga with blend
    // mode 4.
    mat.layers = {{"a.tga", 3}, {"b.tga", 4}};

    // Bone 1 carries both emitters, so each decoded emitter reports boneId 1.
    MzWriter::Bone& bone = m.bones[1];
    bone.hasRibbon = true;
    bone.ribbon.texture = "ribbon.tga";
    bone.ribbon.alphaKeys = {{100, 0.5f}};
    bone.hasParticle = true;
    MzWriter::Particle& p = bone.particle;
    p.speed = 11;
    p.attraction = 7;
    p.lifespan = 2;
    p.lifespanVariation = 0.5f;
    p.emissionRate = 9;
    p.emissionStart = 3;
    // 99 against the default 32: the table expects 32 up to version 10 and 99 from 11.
    p.maxParticles = 99;
    p.atPivot = 1;
    p.follow = 1;
    p.alignedHead = 1;
    p.alignedHeadRotation = 45;
    p.pathMode = 1;
    p.pathRadius = 6;
    p.pathRate = 8;
    p.headAspect = 2;
    p.spinMin = 1;
    p.spinMax = 2;
    p.spinStep = 3;
    p.spinStepVariation = 4;
    p.boxX = 1;
    p.boxZ = 3;
    p.boxY = 2;
    p.tileMode = 1;
    // 500 against the default 1000, read from version 6.
    p.tileInterval = 500;
    p.sizeVariations = {{1, 2, 3}};
    p.sharedVariation = 1;
    p.spareFlag = 1;
    p.head = 1;
    p.fogOff = 1;
    p.texture = "spark.tga";
    p.attractionKeys = {{0, 1}};
    p.boxYKeys = {{0, 1}};
    // Two keys, the second at time 100 with value 6; the table reads it back exactly at every
    // version.
    p.emissionRateKeys = {{0, 5}, {100, 6}};
    return m;
}

}  // namespace

// Every gated value is read from its version on and keeps its default before;
// the last ungated values of each record prove the reader stayed in step.
TEST(MzDecode, VersionGateTable)
{
    // Versions 1 to 35 take in each gate's last version before and first version after.
    for (std::uint32_t v = 1; v <= 35; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(richModel(v))));
        ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_DECODED);
        EXPECT_EQ(model->getVer(), v);
// Expects the file's value when v is at least the gate and the default before; for GATE(11,
// p.maxParticles, 99, 32), version 10 expects 32 and version 11 expects 99.
#define GATE(gate, actual, fileValue, defaultValue) EXPECT_EQ(actual, v >= (gate) ? (fileValue) : (defaultValue))

        ASSERT_EQ(model->materials().size(), 1u);
        qel::Material& mat = model->materials()[0];
        ASSERT_EQ(mat.numLayers(), 2);
        const qel::MaterialLayer& layer = *mat.getLayer(1);
        EXPECT_EQ(mat.getName(), "skin");
        EXPECT_FALSE(layer.getTwoSided());
        EXPECT_EQ(layer.getTextureName(), "Data\\Model\\b.tga");
        EXPECT_EQ(layer.getBlendMode(), 4);
        GATE(4, layer.getScrollU(), true, false);
        GATE(4, layer.getScrollV(), true, false);
        GATE(29, layer.getRotate(), true, false);
        GATE(29, layer.getResetRotation(), true, false);
        GATE(29, layer.getResetScroll(), true, false);
        GATE(4, layer.getScrollSpeedU(), 2.5f, 1.0f);
        GATE(4, layer.getScrollSpeedV(), 3.5f, 1.0f);
        GATE(9, layer.getNoShadow(), true, false);
        GATE(12, layer.getUnlit(), true, false);
        GATE(14, layer.getNoDepthCheck(), true, false);
        GATE(14, layer.getNoDepthWrite(), true, false);
        GATE(27, layer.getForceBlend(), true, false);
        GATE(7, layer.getFrameColumns(), 4, 1);
        GATE(7, layer.getFrameRows(), 2, 1);
        GATE(7, layer.getFrameOrder(), 1, 0);
        GATE(7, layer.getFrameInterval(), 50, 30);

        // The sub-model's tracks carry the material's animated values, each with its own gate.
        const qel::SubModelTracks& t = model->subModel(0).tracks();
        GATE(4, t.scrollSpeedU.staticValue, 2.5f, 1.0f);
        // The static scroll speed is read from version 4 but its keys only from 26, so versions 4
        // to 25 show 2.5 with no keys.
        GATE(26, t.scrollSpeedU.keys.size(), 2u, 0u);
        GATE(4, t.scrollSpeedV.staticValue, 3.5f, 1.0f);
        GATE(26, t.scrollSpeedV.keys.size(), 1u, 0u);
        // rotationSpeed's static value stays 1 at every version, while its keys arrive at 29.
        EXPECT_EQ(t.rotationSpeed.staticValue, 1.0f);
        GATE(29, t.rotationSpeed.keys.size(), 1u, 0u);
        GATE(7, t.alpha.staticValue, 0.5f, 1.0f);
        GATE(7, t.alpha.keys.size(), 1u, 0u);
        // Only the green channel is checked: 0.3 from version 10, the default 1 before.
        GATE(10, t.color.staticValue.g, 0.3f, 1.0f);
        GATE(10, t.color.keys.size(), 1u, 0u);
        GATE(7, t.tileMode.staticValue, 1, 0);
        GATE(26, t.tileMode.keys.size(), 1u, 0u);
        EXPECT_EQ(model->subModel(0).getMaterial()->numLayers(), 2);

        ASSERT_EQ(model->getRibbonEmitterCount(), 1u);
        EXPECT_EQ(model->getRibbonEmitter(0)->texturePath, "Data\\Model\\ribbon.tga");
        EXPECT_EQ(model->getRibbonEmitter(0)->alpha.keys.size(), 1u);

        ASSERT_EQ(model->getParticleEmitterCount(), 1u);
        const qel::ParticleEmitterData& p = *model->getParticleEmitter(0);
        EXPECT_EQ(p.speed.staticValue, 11.0f);
        EXPECT_EQ(p.lifespan, 2.0f);
        EXPECT_EQ(p.emissionRate.staticValue, 9.0f);
        GATE(17, p.attraction.staticValue, 7.0f, 0.0f);
        GATE(17, p.attraction.keys.size(), 1u, 0u);
        GATE(5, p.lifespanVariation, 0.5f, 0.0f);
        GATE(17, p.emissionStart, 3, 0);
        GATE(11, p.maxParticles, 99, 32);
        GATE(13, p.atPivot, 1, 0);
        GATE(18, p.follow, 1, 0);
        GATE(23, p.alignedHead, 1, 0);
        GATE(24, p.alignedHeadRotation, 45.0f, 0.0f);
        GATE(25, p.pathMode, 1, 0);
        GATE(25, p.pathRate, 8.0f, 0.0f);
        GATE(5, p.headAspect, 2.0f, 1.0f);
        GATE(6, p.spinStep, 3.0f, 0.0f);
        GATE(15, p.spinStepVariation, 4.0f, 0.0f);
        EXPECT_EQ(p.boxZ.staticValue, 3.0f);
        GATE(16, p.boxY.staticValue, 2.0f, 0.0f);
        GATE(16, p.boxY.keys.size(), 1u, 0u);
        GATE(6, p.tileMode, 1, 0);
        GATE(6, p.tileInterval, 500, 1000);
        GATE(5, p.sizeVariations[2], 3.0f, 0.0f);
        GATE(21, p.sharedVariation, 1, 0);
        GATE(22, p.spareFlag, 1, 0);
        EXPECT_EQ(p.head, 1);
        EXPECT_EQ(p.fogOff, 1);
        EXPECT_EQ(p.texturePath, "Data\\Model\\spark.tga");
        ASSERT_EQ(p.emissionRate.keys.size(), 2u);
        // The second emission-rate key keeps time 100 and value 6.
        EXPECT_EQ(p.emissionRate.keys[1].time, 100u);
        EXPECT_EQ(p.emissionRate.keys[1].value, 6.0f);
        EXPECT_EQ(p.boneId, 1);
#undef GATE
    }
}

// MVTX: no colour flag before 15; 68-byte records before 19 or with the flag
// (colour at 24 before 19, at 52 after); 52-byte records otherwise.
TEST(MzDecode, VertexLayouts)
{
    struct Row {
        std::uint32_t version;
        std::uint8_t flag;
        bool colour;
        std::uint32_t chunkSize;
    };
    // Chunk sizes: version 14 has no flag byte, 2 * 68 = 136; versions 15 to 18, and 19 with the
    // flag, add one byte for 137; version 19 or later without the flag gives 1 + 2 * 52 = 105.
    const Row rows[] = {
        {14, 1, true, 2 * 68}, {15, 0, true, 1 + 2 * 68}, {18, 1, true, 1 + 2 * 68},
        {19, 0, false, 1 + 2 * 52}, {19, 1, true, 1 + 2 * 68}, {29, 0, false, 1 + 2 * 52},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("version " + std::to_string(row.version) + " flag " + std::to_string(row.flag));
        MzWriter::Model m;
        m.version = row.version;
        m.colorFlag = row.flag;
        m.vertices.resize(2);
        m.vertices[1].position = {{1, 2, 3}};
        m.vertices[1].color = {{1, 0, 0, 0.5f}};
        m.vertices[1].weights = {{0.5f, 0.25f, 0.125f, 0.125f}};
        m.vertices[1].bones = {{0, 0, 0, 0}};
        m.vertices[1].uv = {{0.25f, 0.75f}};
        m.bones.resize(1);
        m.bones[0].name = "root";
        // The writer's chunk size is checked first, so a layout mismatch in the writer shows apart
        // from the reader.
        EXPECT_EQ(MzWriter::vertexData(m).size(), row.chunkSize);
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        ASSERT_EQ(model->getNumVertices(), 2u);
        const qel::ModelVertex& v = model->vertices()[1];
        EXPECT_EQ(v.position[0], 1.0f);
        EXPECT_EQ(v.position[2], 3.0f);
        EXPECT_EQ(v.weights[1], 0.25f);
        EXPECT_EQ(v.weights[3], 0.125f);
        EXPECT_EQ(v.uv[0], 0.25f);
        EXPECT_EQ(v.uv[1], 0.75f);
        // A colour is expected as the ARGB of (1, 0, 0, 0.5) where the record has one, else 0.
        EXPECT_EQ(v.color, row.colour ? qel::Color4(1, 0, 0, 0.5f).getAsARGB() : 0u);
        // Version 14 still reads the colour from its 68-byte record, yet hasVertexColor needs
        // version 15 and a non-zero flag.
        EXPECT_EQ(model->hasVertexColor(), row.version >= 15 && row.flag != 0);
    }
}

// The vertex records go through SSE where the build has it: every path gives
// the plain loop's bits, for every layout, with the values that tell
// orderings apart (NaN first and later, both zeros, infinities, weights at
// and around 0, the highest bone byte) and counts that end anywhere.
TEST(MzDecode, VertexPathsGiveTheSameBits)
{
    using namespace qel::mzvertices;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, nan, inf, -inf, 1e-45f, -1e-45f, 1.0f, -3.5f, 1e30f};
    std::mt19937 random(7);
    // Ordinary values are whole sixteenths from -62.5 to 62.5, exact in a float, so no rounding
    // can hide a difference.
    auto pick = [&](bool special) {
        if (special) return specials[random() % (sizeof specials / sizeof specials[0])];
        return static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 16.0f;
    };
    struct Row {
        const char* what;
        bool nanFirst;     // the first position is NaN
        bool special;      // values drawn from the specials
        std::uint32_t count;
    };
    const Row rows[] = {
        {"one ordinary vertex", false, false, 1},
        {"ordinary vertices", false, false, 1000},
        {"special values", false, true, 997},
        {"special values after a NaN position", true, true, 64},
        {"two special vertices", false, true, 2},
    };
    for (Layout layout : {Layout::Old, Layout::Color, Layout::Plain}) {
        const std::uint32_t size = recordSize(layout);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", record of " + std::to_string(size) + " bytes");
            std::vector<std::uint8_t> records(std::size_t(size) * row.count);
            // Every 4-byte word, bone bytes included, is first filled with a float; the bone bytes
            // are overwritten next.
            for (std::size_t at = 0; at + 4 <= records.size(); at += 4) {
                const float f = pick(row.special);
                std::memcpy(&records[at], &f, 4);
            }
            // Bone bytes anywhere from 0 to 255, whatever layout puts them where.
            for (std::uint32_t i = 0; i < row.count; ++i) {
                // Bone bytes sit at offset 56 in the Old layout and at 40 in the others.
                const std::size_t bonesAt = std::size_t(i) * size + (layout == Layout::Old ? 56 : 40);
                for (int k = 0; k < 4; ++k) records[bonesAt + k] = static_cast<std::uint8_t>(random());
            }
            // Bytes 4 to 7 of the first record become NaN.
            if (row.nanFirst) std::memcpy(&records[4], &nan, 4);

            std::vector<qel::ModelVertex> plain(row.count), fast(row.count);
            qel::Vector3 plainLo, plainHi, fastLo, fastHi;
            // The plain path is the reference every path, plain included, must match.
            const std::uint32_t plainBones =
                fill(layout, records.data(), row.count, plain.data(), plainLo, plainHi, PATH_PLAIN);
            for (Path path : {PATH_PLAIN, PATH_SSE}) {
                if (!hasPath(path)) continue;
                SCOPED_TRACE(path == PATH_SSE ? "SSE" : "plain");
                EXPECT_EQ(fill(layout, records.data(), row.count, fast.data(), fastLo, fastHi, path), plainBones);
                // memcmp compares bits, so NaN payloads and the sign of zero must match as well,
                // which EXPECT_EQ on floats would not check.
                EXPECT_EQ(std::memcmp(fast.data(), plain.data(), plain.size() * sizeof(qel::ModelVertex)), 0);
                // The bounds must match bit for bit too, including the rows where a NaN is met.
                EXPECT_EQ(std::memcmp(&fastLo, &plainLo, sizeof plainLo), 0);
                EXPECT_EQ(std::memcmp(&fastHi, &plainHi, sizeof plainHi), 0);
            }
        }
    }
    // bestPath must pick SSE exactly when the build has it.
    EXPECT_EQ(bestPath(), hasPath(PATH_SSE) ? PATH_SSE : PATH_PLAIN);
}

// Several-stream loads take the position and texture-coordinate streams from
// the vertex loop itself: on every path, for every layout and both stream
// widths, the vertices are those of a fill without streams and each stream
// holds what gathering it from those vertices gives, with nothing written
// past either stream (the vectors are exactly the stated sizes).
TEST(MzDecode, VertexStreamsHoldWhatTheVerticesHold)
{
    using namespace qel::mzvertices;
    std::mt19937 random(11);
    for (Layout layout : {Layout::Old, Layout::Color, Layout::Plain}) {
        const std::uint32_t size = recordSize(layout);
        for (std::uint32_t count : {1u, 2u, 333u}) {
            std::vector<std::uint8_t> records(std::size_t(size) * count);
            for (std::size_t at = 0; at + 4 <= records.size(); at += 4) {
                // Values are whole eighths from -250 to 250, so no NaN or infinity enters this
                // test.
                const float f = static_cast<float>(static_cast<int>(random() % 4001) - 2000) / 8.0f;
                std::memcpy(&records[at], &f, 4);
            }
            std::vector<qel::ModelVertex> want(count);
            qel::Vector3 wantLo, wantHi;
            // A fill without streams gives the expected vertices, bounds and return value.
            const std::uint32_t wantBones = fill(layout, records.data(), count, want.data(), wantLo, wantHi, PATH_PLAIN);
            for (bool color : {false, true}) {
                // A texture-coordinate entry is two floats (8 bytes), plus 4 bytes of packed
                // colour when colour is on: 12.
                const std::size_t stride = color ? 12 : 8;
                std::vector<std::uint8_t> wantPositions, wantTexcoords;
                // The expected streams are gathered from the reference vertices: 12 position bytes
                // each, then the uv bytes and, with colour, the colour value.
                for (const qel::ModelVertex& v : want) {
                    const auto* p = reinterpret_cast<const std::uint8_t*>(v.position);
                    wantPositions.insert(wantPositions.end(), p, p + 12);
                    const auto* uv = reinterpret_cast<const std::uint8_t*>(v.uv);
                    wantTexcoords.insert(wantTexcoords.end(), uv, uv + 8);
                    const auto* c = reinterpret_cast<const std::uint8_t*>(&v.color);
                    if (color) wantTexcoords.insert(wantTexcoords.end(), c, c + 4);
                }
                for (Path path : {PATH_PLAIN, PATH_SSE}) {
                    if (!hasPath(path)) continue;
                    SCOPED_TRACE(std::to_string(count) + " records of " + std::to_string(size) + " bytes, " +
                                 (color ? "colour" : "no colour") + (path == PATH_SSE ? ", SSE" : ", plain"));
                    std::vector<float> positions(std::size_t(count) * 3 + 1);
                    // Exactly count * stride bytes, compared whole against the gathered bytes.
                    std::vector<std::uint8_t> texcoords(count * stride);
                    Streams streams;
                    streams.positions = positions.data();
                    streams.texcoords = texcoords.data();
                    streams.color = color;
                    std::vector<qel::ModelVertex> got(count);
                    qel::Vector3 lo, hi;
                    // The vertices, bounds and return value must equal those of the fill without
                    // streams.
                    EXPECT_EQ(fill(layout, records.data(), count, got.data(), lo, hi, path, streams), wantBones);
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(qel::ModelVertex)), 0);
                    EXPECT_EQ(std::memcmp(&lo, &wantLo, sizeof lo), 0);
                    EXPECT_EQ(std::memcmp(&hi, &wantHi, sizeof hi), 0);
                    EXPECT_EQ(std::memcmp(positions.data(), wantPositions.data(), wantPositions.size()), 0);
                    EXPECT_EQ(texcoords, wantTexcoords);
                }
            }
        }
    }
}

// MFAC: three u32 per triangle before 19, three u16 after; a partial
// triangle at the end is not kept.
TEST(MzDecode, FaceData)
{
    for (std::uint32_t version : {18u, 19u}) {
        SCOPED_TRACE(version);
        MzWriter::Model m = mztest::smallModel(version);
        std::string file = MzWriter::write(m);
        // An extra MFAC chunk holds the model's faces plus 5 bytes of 0x01, fewer than one
        // triangle at either width (6 or 12 bytes).
        file += MzWriter::chunk(MzWriter::MFAC, MzWriter::faceData(m) + std::string(5, '\x01'));
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(file));
        // One triangle is kept: 12 bytes of u32 indices before 19, 6 bytes of u16 from 19.
        const std::uint32_t size = version < 19 ? 12u : 6u;
        ASSERT_EQ(model->faceDataSize(), size);
        // Byte size/3 is the low byte of the second index: byte 4 for u32 indices, byte 2 for u16.
        EXPECT_EQ(model->faceData()[size / 3], 1);  // the second index, 1, little-endian
    }
}

// The face block is copied with its highest index found on the way; every
// path copies the same bytes and finds the same index, for both index
// widths (a 32-bit index counts by its low 16 bits), wherever the highest
// sits and however the count ends.
TEST(MzDecode, FaceCopyPathsGiveTheSameBytesAndHighest)
{
    using namespace qel::mzfaces;
    std::mt19937 random(11);
    struct Row {
        const char* what;
        std::uint32_t count;
        std::uint32_t highestAt;  // where 0xFFFE goes (low half); past the count: nowhere
    };
    // Counts of 0, 1, 45, 1000, 1003 and 4099 end at different points; in the last row highestAt
    // 5000 lies past 4099, so no index is raised to 0xFFFE.
    const Row rows[] = {
        {"no index", 0, 1}, {"one index", 1, 0}, {"a count ending inside a step", 45, 44},
        {"the highest in the first step", 1000, 3}, {"the highest in the last whole step", 1000, 990},
        {"the highest in the tail", 1003, 1002}, {"no index above the others", 4099, 5000},
    };
    for (std::uint32_t indexSize : {2u, 4u}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(indexSize) + "-byte indices");
            // One byte more than the indices, kept as a sentinel after the block.
            std::vector<std::uint8_t> in(std::size_t(row.count) * indexSize + 1);
            for (std::uint8_t& b : in) b = static_cast<std::uint8_t>(random());
            std::uint32_t expected = 0;
            for (std::uint32_t i = 0; i < row.count; ++i) {
                std::uint8_t* p = &in[std::size_t(i) * indexSize];
                // Low halves below 0xF000 but for the chosen one; the high
                // half of a 32-bit index is all ones and must not count.
                p[1] = static_cast<std::uint8_t>(p[1] % 0xF0);
                if (indexSize == 4) p[2] = p[3] = 0xFF;
                if (i == row.highestAt) {
                    p[0] = 0xFE;
                    p[1] = 0xFF;
                }
                // The expected value is the largest low 16 bits: 0xFFFE where highestAt falls
                // inside the count, and 0 for a count of 0.
                expected = std::max<std::uint32_t>(expected, p[0] | (p[1] << 8));
            }
            EXPECT_EQ(highest(in.data(), 0, row.count, indexSize), expected);
            for (Path path : {PATH_PLAIN, PATH_SSE}) {
                if (!hasPath(path)) continue;
                SCOPED_TRACE(path == PATH_SSE ? "SSE" : "plain");
                // Filled with 0xA5, so any byte written past the block shows in the last one.
                std::vector<std::uint8_t> out(in.size(), 0xA5);
                EXPECT_EQ(copy(in.data(), out.data(), row.count, indexSize, path), expected);
                // All bytes but the sentinel must equal the input.
                EXPECT_TRUE(std::equal(in.begin(), in.end() - 1, out.begin()));
                EXPECT_EQ(out.back(), 0xA5) << "nothing past the block";
            }
        }
    }
    EXPECT_EQ(bestPath(), hasPath(PATH_SSE) ? PATH_SSE : PATH_PLAIN);
}

TEST(MzDecode, VersionRules)
{
    {
        // Without MVER every gate sees version 0 and the file decodes.
        MzWriter::Model m = mztest::smallModel(0);
        // No MVER chunk is written at all.
        m.writeVersion = false;
        auto model = newModel();
        EXPECT_TRUE(model->decodeBytes(MzWriter::write(m)));
        EXPECT_EQ(model->getVer(), 0u);
        EXPECT_EQ(model->getNumVertices(), 3u);
    }
    {
        // An MVER of 0 fails without a line.
        testsupport::TraceCapture trace;
        auto model = newModel();
        // smallModel(0) with its MVER written carries a version of 0, which fails with no trace
        // line.
        EXPECT_FALSE(model->decodeBytes(MzWriter::write(mztest::smallModel(0))));
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_FAILED);
        EXPECT_TRUE(trace.lines().empty());
    }
    {
        auto model = newModel();
        // decode with nullptr fails and sets MODEL_STATE_FAILED.
        EXPECT_FALSE(model->decode(nullptr));
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_FAILED);
    }
}

// Key times: offset + stored, then one more when that ends in 2, 5 or 8.
// Bone tracks of MZ files keep their times as stored.
TEST(MzDecode, KeyTimes)
{
    EXPECT_EQ(qel::MzReader::keyTime(0, 32), 33u);
    EXPECT_EQ(qel::MzReader::keyTime(0, 30), 30u);
    // 67 + 15 = 82 ends in 2, so the result is 83.
    EXPECT_EQ(qel::MzReader::keyTime(67, 15), 83u);
    EXPECT_EQ(qel::MzReader::keyTime(0, 35), 36u);
    EXPECT_EQ(qel::MzReader::keyTime(0, 38), 39u);
    // 0xFFFFFFFF + 3 wraps to 2, which ends in 2, so one more gives 3.
    EXPECT_EQ(qel::MzReader::keyTime(0xFFFFFFFFu, 3), 2u + 1u);  // u32 arithmetic

    MzWriter::Model m = mztest::smallModel();
    // Keys 32 and 30 out of order: 32 becomes 33, 30 stays, and the decode does not sort them.
    m.materials[0].alphaKeys = {{32, 0.5f}, {30, 0.25f}};
    // Bone keys at 32 and 35 would be moved up by keyTime; bone tracks keep them as stored.
    m.bones[0].translation = {{32, {{1, 2, 3}}}};
    m.bones[0].rotation = {{35, {{0, 0, 0, 1}}}};
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    const auto& alpha = model->subModel(0).tracks().alpha;
    ASSERT_EQ(alpha.keys.size(), 2u);
    EXPECT_EQ(alpha.keys[0].time, 33u);
    EXPECT_EQ(alpha.keys[1].time, 30u);  // file order kept
    EXPECT_FALSE(alpha.isStatic);
    const qel::BoneData& bone = *model->getBoneData(0);
    ASSERT_EQ(bone.translation.keys.size(), 1u);
    EXPECT_EQ(bone.translation.keys[0].time, 32u);
    EXPECT_EQ(bone.rotation.keys[0].time, 35u);
    EXPECT_EQ(bone.translation.keys[0].value.z, 3.0f);
    // No keys: the static values stay.
    EXPECT_TRUE(bone.scaling.isStatic);
    EXPECT_EQ(bone.scaling.staticValue.x, 1.0f);
    // Bone 1 has no keys, so its rotation stays the static identity with w = 1.
    EXPECT_TRUE(model->getBoneData(1)->rotation.isStatic);
    EXPECT_EQ(model->getBoneData(1)->rotation.staticValue.w, 1.0f);
}

// Sub-model records: fixed 268 bytes with a NUL-terminated 257-byte name
// before 20; a head and a counted name after.
TEST(MzDecode, SubModelRecordsAndNames)
{
    struct Row {
        std::uint32_t version;
        std::string name;
        std::string expected;
    };
    // Before 20 a name of 257 bytes or more comes back as its first 257; from 20 a 255-byte name
    // is kept whole.
    const Row rows[] = {
        {19, "legs", "legs"},
        {19, std::string(257, 'n'), std::string(257, 'n')},  // no terminator: cut at 257
        {19, std::string(300, 'n'), std::string(257, 'n')},
        {20, std::string(255, 'x'), std::string(255, 'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        MzWriter::Model m = mztest::smallModel(row.version);
        m.subModels[0].name = row.name;
        m.subModels.push_back(m.subModels[0]);
        m.subModels[1].name = "second";
        // Data size: 2 * 268 = 536 before 20; from 20, 12 bytes a record plus the names, e.g. 2 *
        // 12 + 255 + 6 = 285 for the last row.
        EXPECT_EQ(MzWriter::subModelData(m).size(),
                  row.version < 20 ? 2 * 268u : 2 * 12u + std::min<std::size_t>(row.name.size(), 255) + 6);
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        ASSERT_EQ(model->getNumSubModels(), 2u);
        EXPECT_EQ(std::string(model->getSubModel(0)->getName()), row.expected);
        EXPECT_EQ(std::string(model->getSubModel(1)->getName()), "second");
        EXPECT_EQ(model->getSubModel(0)->getVertexEnd(), 2);
        EXPECT_TRUE(model->isSkinned());
    }
}

// Names at and past their limits: 80 bytes for a bone, 63 for an animation.
TEST(MzDecode, NameLengthLimits)
{
    struct Row {
        std::size_t boneName;
        std::size_t animationName;
        bool ok;
        std::string line;
    };
    // Exactly 80 and 63 bytes decode; one byte more in either fails the load with one error line
    // that names the whole name.
    const Row rows[] = {
        {80, 63, true, ""},
        {81, 10, false, "Bone name too long:" + std::string(81, 'b')},
        {10, 64, false, "Animation name too long:" + std::string(64, 'a')},
    };
    for (const Row& row : rows) {
        MzWriter::Model m = mztest::smallModel();
        m.bones[0].name = std::string(row.boneName, 'b');
        m.animations[0].name = std::string(row.animationName, 'a');
        testsupport::TraceCapture trace;
        auto model = newModel();
        EXPECT_EQ(model->decodeBytes(MzWriter::write(m)), row.ok);
        EXPECT_EQ(model->getLoadState(), row.ok ? qel::MODEL_STATE_DECODED : qel::MODEL_STATE_FAILED);
        if (row.ok) {
            // The 80-byte bone name comes back whole.
            EXPECT_EQ(std::string(model->getBoneData(0)->name), std::string(80, 'b'));
            EXPECT_NE(model->getAnimation(std::string(63, 'a')), nullptr);
        } else {
            ASSERT_EQ(trace.lines().size(), 1u);
            EXPECT_EQ(trace.lines()[0].text, errorLine(row.line));
            EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\ModelCodecMz");
        }
    }
}

// Animations of an MZ file are loaded; a count of 0 turns Fb mode on; an
// empty MANM chunk is skipped and leaves it off.
TEST(MzDecode, AnimationsAndFbMode)
{
    {
        MzWriter::Model m = mztest::smallModel();
        // A second clip named walk, running from 1000 to 2000.
        m.animations.push_back({"walk", 1000, 2000});
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        ASSERT_EQ(model->getAnimationCount(), 2u);
        qel::Animation* walk = model->getAnimation(std::string("walk"));
        ASSERT_EQ(walk, model->getAnimation(1u));
        EXPECT_EQ(walk->timeStart, 1000u);
        EXPECT_EQ(walk->timeEnd, 2000u);
        // Clips of an MZ file are marked loaded by the decode.
        EXPECT_TRUE(walk->loaded);
        EXPECT_FALSE(model->fbMode());
    }
    {
        MzWriter::Model m = mztest::smallModel();
        // A MANM chunk with zero clips turns Fb mode on.
        m.animations.clear();
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        EXPECT_TRUE(model->fbMode());
    }
    {
        MzWriter::Model m = mztest::smallModel();
        m.writeAnimations = false;
        auto model = newModel();
        // The writer leaves MANM out, and an empty MANM chunk is appended instead.
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m) + MzWriter::chunk(MzWriter::MANM, "")));
        EXPECT_FALSE(model->fbMode());
        EXPECT_EQ(model->getAnimationCount(), 0u);
    }
}

// Without an information pass too, the decode's results reach the model only
// when the completion publishes them: until then every public call answers
// as for a new model, and calls that write (setIsBigTexture, requestAnimation)
// touch nothing the decode fills.
TEST(MzDecode, NothingIsPublishedBeforeCompletion)
{
    // Hardware skinning is on, so the bone palette is built and can be checked after publishing.
    mztest::ScopedEngine engine(true);
    MzWriter::Model withClips = richModel(29);
    MzWriter::Model fbMode = richModel(29);
    fbMode.animations.clear();
    for (const MzWriter::Model* m : {&withClips, &fbMode}) {
        SCOPED_TRACE(m->animations.empty() ? "Fb mode" : "animations");
        auto model = newModel();
        // decodeOnly decodes to MODEL_STATE_DECODED without running the completion.
        ASSERT_TRUE(model->decodeOnly(MzWriter::write(*m)));
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_DECODED);
        EXPECT_EQ(model->getNumSubModels(), 0u);
        EXPECT_EQ(model->getSubModel("body"), nullptr);
        EXPECT_EQ(model->getAnimationCount(), 0u);
        EXPECT_EQ(model->getAnimation(std::string("stand")), nullptr);
        EXPECT_EQ(model->getBoneCount(), 0u);
        EXPECT_EQ(model->getParticleEmitterCount(), 0u);
        EXPECT_EQ(model->getRibbonEmitterCount(), 0u);
        EXPECT_EQ(model->getNumVertices(), 0u);
        // Even the version stays 0 until the staging is applied.
        EXPECT_EQ(model->getVer(), 0u);
        EXPECT_FALSE(model->isSkinned());
        EXPECT_FALSE(model->hasVertexColor());
        EXPECT_FALSE(model->fbMode());
        EXPECT_TRUE(model->materials().empty());
        EXPECT_EQ(model->getAABB().getMinimum(), qel::AABB().getMinimum());
        EXPECT_EQ(model->getAABB().getMaximum(), qel::AABB().getMaximum());
        EXPECT_EQ(model->getBoundingSphere().getRadius(), 1.0f);
        EXPECT_EQ(model->getBonePaletteSize(-1), 0u);
#ifndef MORVANE_OLDER_BUILD
        model->setIsBigTexture(true);
#endif
        // requestAnimation answers true with no clips published.
        EXPECT_TRUE(model->requestAnimation("stand"));
        EXPECT_EQ(model->vertices(), nullptr);
        EXPECT_EQ(model->faceData(), nullptr);

        // Publishing the staged results makes all of them appear at once.
        model->applyDecodeStaging();
        EXPECT_EQ(model->getNumSubModels(), 1u);
        EXPECT_NE(model->getSubModel("body"), nullptr);
        EXPECT_EQ(model->getAnimationCount(), m->animations.size());
        EXPECT_EQ(model->fbMode(), m->animations.empty());
        EXPECT_EQ(model->getBoneCount(), 2u);
        EXPECT_EQ(model->getParticleEmitterCount(), 1u);
        EXPECT_EQ(model->getRibbonEmitterCount(), 1u);
        EXPECT_EQ(model->getNumVertices(), 3u);
        EXPECT_EQ(model->getVer(), 29u);
        EXPECT_TRUE(model->isSkinned());
        EXPECT_EQ(model->getAABB().getMaximum(), qel::Vector3(1, 1, 0));
        // The palette lists bone 1 alone.
        EXPECT_EQ(model->subModel(0).getBonePalette(), std::vector<std::int32_t>{1});
    }
}

TEST(MzDecode, BoundsAndSphere)
{
    MzWriter::Model m = mztest::smallModel();
    m.vertices[0].position = {{-1, 2, 3}};
    m.vertices[1].position = {{3, -2, 1}};
    m.vertices[2].position = {{1, 0, -5}};
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    const qel::AABB& box = model->getAABB();
    EXPECT_EQ(box.getMinimum().x, -1.0f);
    EXPECT_EQ(box.getMinimum().y, -2.0f);
    EXPECT_EQ(box.getMinimum().z, -5.0f);
    EXPECT_EQ(box.getMaximum().x, 3.0f);
    EXPECT_EQ(box.getMaximum().y, 2.0f);
    EXPECT_EQ(box.getMaximum().z, 3.0f);
    const qel::Sphere& sphere = model->getBoundingSphere();
    EXPECT_EQ(sphere.getCenter().x, 1.0f);
    EXPECT_EQ(sphere.getCenter().y, 0.0f);
    EXPECT_EQ(sphere.getCenter().z, -1.0f);
    // The centre is the middle of the box: ((-1+3)/2, (-2+2)/2, (-5+3)/2) = (1, 0, -1); the radius
    // is half the diagonal of the 4 x 4 x 8 box, sqrt(96)/2.
    EXPECT_FLOAT_EQ(sphere.getRadius(), std::sqrt(96.0f) / 2.0f);

    // No vertices: the bounds keep their initial values.
    MzWriter::Model empty;
    auto none = newModel();
    // A default Model has no vertices, so the sphere stays radius 1 around the origin.
    ASSERT_TRUE(none->decodeBytes(MzWriter::write(empty)));
    EXPECT_EQ(none->getBoundingSphere().getRadius(), 1.0f);
    EXPECT_EQ(none->getBoundingSphere().getCenter().x, 0.0f);
    EXPECT_EQ(none->getNumVertices(), 0u);
}

// A sub-model gets the material its index names with the material's tracks;
// an index at the material count keeps an empty material and default tracks.
TEST(MzDecode, MaterialAssignment)
{
    MzWriter::Model m = mztest::smallModel();
    m.materials[0].alphaKeys = {{0, 0.5f}};
    m.subModels.push_back(m.subModels[0]);
    // Material index 1 equals the count of one material, so no material matches.
    m.subModels[1].material = 1;
    m.subModels[1].name = "orphan";
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    qel::ISubModel* body = model->getSubModel(0);
    ASSERT_EQ(body->getMaterial()->numLayers(), 1);
    EXPECT_EQ(body->getMaterial()->getName(), "skin");
    EXPECT_EQ(body->getMaterial()->getLayer(0)->getTextureName(), "Data\\Model\\skin.tga");
    // body gets the material's alpha keys through its tracks.
    EXPECT_EQ(body->getAnimation()->alpha.keys.size(), 1u);
    qel::ISubModel* orphan = model->getSubModel("ORPHAN");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->getMaterial()->numLayers(), 0);
    // orphan keeps default tracks: static alpha 1 and rotation speed 1.
    EXPECT_TRUE(orphan->getAnimation()->alpha.isStatic);
    EXPECT_EQ(orphan->getAnimation()->alpha.staticValue, 1.0f);
    EXPECT_EQ(orphan->getAnimation()->rotationSpeed.staticValue, 1.0f);
}

TEST(MzDecode, TexturePaths)
{
    struct Row {
        const char* model;
        const char* texture;
        const char* expected;
    };
    // The model path's directory, with / turned into \\, goes in front of the texture name; a path
    // without a directory leaves the name as it is.
    const Row rows[] = {
        {"Data\\Model\\hero.mz", "skin.tga", "Data\\Model\\skin.tga"},
        {"Data/Model/hero.mz", "skin.tga", "Data\\Model\\skin.tga"},
        {"hero.mz", "skin.tga", "skin.tga"},
    };
    for (const Row& row : rows) {
        MzWriter::Model m = mztest::smallModel();
        m.materials[0].layers[0].texture = row.texture;
        auto model = newModel(row.model);
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        EXPECT_EQ(model->materials()[0].getLayer(0)->getTextureName(), row.expected);
    }
}

// Bones: the 4 x 3 matrix from version 5 (row 3 is the pivot), only the
// pivot before; linear tracks; the flag bytes zero.
TEST(MzDecode, BoneMatrixAndPivot)
{
    for (std::uint32_t version : {4u, 5u}) {
        SCOPED_TRACE(version);
        MzWriter::Model m = mztest::smallModel(version);
        // Rows 0 to 2 make a diagonal of 2, 3, 4; row 3 is the pivot (5, 6, 7).
        m.bones[1].matrix = {{{{2, 0, 0}}, {{0, 3, 0}}, {{0, 0, 4}}, {{5, 6, 7}}}};
        auto model = newModel();
        ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
        const qel::BoneData& bone = *model->getBoneData(1);
        EXPECT_EQ(bone.objectId, 1);
        EXPECT_EQ(bone.parentId, 0);
        EXPECT_EQ(model->getBoneData(0)->parentId, -1);
        EXPECT_EQ(bone.pivot.x, 5.0f);
        EXPECT_EQ(bone.pivot.z, 7.0f);
        EXPECT_EQ(bone.initialMatrix[3][1], 6.0f);
        // [3][3] is 1 and [0][3] is 0, so the fourth column is that of an affine matrix.
        EXPECT_EQ(bone.initialMatrix[3][3], 1.0f);
        // Version 4 reads only the pivot, so the diagonal stays the identity's 1; version 5 reads
        // the full matrix.
        EXPECT_EQ(bone.initialMatrix[0][0], version >= 5 ? 2.0f : 1.0f);
        EXPECT_EQ(bone.initialMatrix[1][1], version >= 5 ? 3.0f : 1.0f);
        EXPECT_EQ(bone.initialMatrix[0][3], 0.0f);
        // Interpolation 1 on every bone track, the same value the ribbon test shows for its linear
        // tracks.
        EXPECT_EQ(bone.translation.interpolation, 1u);
        EXPECT_EQ(bone.rotation.interpolation, 1u);
        EXPECT_EQ(bone.scaling.interpolation, 1u);
        for (std::uint8_t f : bone.flags) EXPECT_EQ(f, 0);
    }
}

// Emitters: every field of the ribbon block, stepped visibility and texture
// slot tracks, linear others; u8 keys read as floats.
TEST(MzDecode, RibbonEmitter)
{
    MzWriter::Model m = mztest::smallModel();
    MzWriter::Ribbon& r = m.bones[0].ribbon;
    m.bones[0].hasRibbon = true;
    r.visibility = 0;
    r.heightAbove = 1.5f;
    r.heightBelow = 2.5f;
    r.edgesPerSecond = 30;
    r.lifespan = 4;
    r.gravity = -9;
    r.tileCount0 = 2;
    r.tileCount1 = 0;  // counts as 1
    // A static texture slot of -3 and a slot key of -2 come back signed.
    r.textureSlot = -3;
    r.color = {{0.1f, 0.2f, 0.3f}};
    r.alpha = 0.75f;
    r.blendType = 2;
    r.texture = "r.tga";
    // Visibility keys: 0 at time 0, 1 at time 100.
    r.visibilityKeys = {{0, 0}, {100, 1}};
    r.textureSlotKeys = {{0, -2}};
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    ASSERT_EQ(model->getRibbonEmitterCount(), 1u);
    const qel::RibbonEmitterData& e = *model->getRibbonEmitter(0);
    EXPECT_EQ(e.visibility.staticValue, 0.0f);
    EXPECT_EQ(e.heightAbove.staticValue, 1.5f);
    EXPECT_EQ(e.heightBelow.staticValue, 2.5f);
    EXPECT_EQ(e.edgesPerSecond, 30.0f);
    EXPECT_EQ(e.lifespan, 4.0f);
    EXPECT_EQ(e.gravity, -9.0f);
    EXPECT_EQ(e.tileCount0, 2);
    EXPECT_EQ(e.tileCount1, 1);
    EXPECT_EQ(e.textureSlot.staticValue, -3);
    EXPECT_EQ(e.color.staticValue.b, 0.3f);
    EXPECT_EQ(e.alpha.staticValue, 0.75f);
    EXPECT_EQ(e.blendType, 2);
    EXPECT_EQ(e.spareValue, -1);
    EXPECT_EQ(e.boneId, 0);
    ASSERT_EQ(e.visibility.keys.size(), 2u);
    EXPECT_EQ(e.visibility.keys[1].value, 1.0f);
    EXPECT_EQ(e.textureSlot.keys[0].value, -2);
    // Visibility and texture slot use interpolation 0; alpha and heights use 1.
    EXPECT_EQ(e.visibility.interpolation, 0u);
    EXPECT_EQ(e.textureSlot.interpolation, 0u);
    EXPECT_EQ(e.alpha.interpolation, 1u);
    EXPECT_EQ(e.heightAbove.interpolation, 1u);
    // Stepped: between the keys the earlier value holds.
    qel::AnimationTime time;
    time.start = 0;
    time.end = 1000;
    time.current = 50;
    // Time 50 lies halfway between the keys at 0 (value 0) and 100 (value 1); a linear track would
    // give 0.5 here.
    EXPECT_EQ(e.visibility.evaluate(time), 0.0f);
}

// A file may split long tracks over two bone chunks of the same count: the
// second goes on with the same bones (identity and bind pose set again, keys
// appended), and each of its emitter blocks is one more emitter; with and
// without an information file.
TEST(MzDecode, ASecondBoneChunkGoesOnWithTheSameBones)
{
    MzWriter::Model first = mztest::smallModel();
    MzWriter::Model second = first;
    for (std::size_t b = 0; b < first.bones.size(); ++b) {
        const float f = static_cast<float>(b + 1);
        // The first chunk has keys at 0, 250 and 500 with translation (b+1, 0, 0); the second has
        // keys at 510, 750 and 1000 with y = 1 and scaling z = 2.
        for (std::uint32_t t : {0u, 250u, 500u}) {
            first.bones[b].translation.push_back({t, {{f, 0, 0}}});
            first.bones[b].rotation.push_back({t, {{0, 0, 0, 1}}});
            first.bones[b].scaling.push_back({t, {{1, f, 1}}});
        }
        for (std::uint32_t t : {510u, 750u, 1000u}) {
            second.bones[b].translation.push_back({t, {{f, 1, 0}}});
            second.bones[b].rotation.push_back({t, {{0, 1, 0, 0}}});
            second.bones[b].scaling.push_back({t, {{1, f, 2}}});
        }
    }
    first.bones[0].hasParticle = true;
    // Both chunks give bone 0 a particle block, so two emitters result.
    second.bones[0].hasParticle = true;
    second.bones[1].name = "forearm";
    // The second chunk renames bone 1 and moves its pivot, so the later identity and bind pose
    // must win.
    second.bones[1].matrix[3] = {{5, 6, 7}};
    // A full file followed by one more MBON chunk of the same bone count.
    const std::string bytes = MzWriter::write(first) + MzWriter::chunk(MzWriter::MBON, MzWriter::boneData(second));
    const std::vector<std::uint32_t> times = {0, 250, 500, 510, 750, 1000};

    for (bool informed : {false, true}) {
        SCOPED_TRACE(informed ? "with an information file" : "without");
        auto model = newModel();
        if (informed) {
            // The information pass reads the first model before the decode.
            ASSERT_TRUE(model->infoBytes(testsupport::InfoWriter::write(first)));
        }
        ASSERT_TRUE(model->decodeBytes(bytes));
        ASSERT_EQ(model->getBoneCount(), 2u);
        for (std::uint32_t b = 0; b < 2; ++b) {
            const qel::BoneData& bone = *model->getBoneData(b);
            ASSERT_EQ(bone.translation.keys.size(), times.size());
            ASSERT_EQ(bone.rotation.keys.size(), times.size());
            ASSERT_EQ(bone.scaling.keys.size(), times.size());
            for (std::size_t k = 0; k < times.size(); ++k) {
                EXPECT_EQ(bone.translation.keys[k].time, times[k]);
                EXPECT_EQ(bone.rotation.keys[k].time, times[k]);
                EXPECT_EQ(bone.scaling.keys[k].time, times[k]);
            }
            // Key 2 is the first chunk's last key and key 3 the second's first, so the join lies
            // between them.
            EXPECT_EQ(bone.translation.keys[2].value, qel::Vector3(static_cast<float>(b + 1), 0, 0));
            EXPECT_EQ(bone.translation.keys[3].value, qel::Vector3(static_cast<float>(b + 1), 1, 0));
            EXPECT_EQ(bone.scaling.keys[5].value.z, 2.0f);
            EXPECT_FALSE(bone.translation.isStatic);
        }
        const qel::BoneData& arm = *model->getBoneData(1);
        EXPECT_STREQ(arm.name, "forearm");
        EXPECT_EQ(arm.parentId, 0);
        EXPECT_EQ(arm.pivot, qel::Vector3(5, 6, 7));
        EXPECT_EQ(arm.initialMatrix[3][2], 7.0f);
        // One emitter from each chunk's bone 0.
        EXPECT_EQ(model->getParticleEmitterCount(), 2u);
    }
}

// A later material chunk of the same count meets the materials the first
// one made (or the information pass): each record sets its material's name,
// values and tracks again and its layers in place, one by one. A layer it
// does not reach keeps the first chunk's texture and values; a layer past
// those the material has is read and dropped; none is removed. The same on
// both roads, with and without an information file.
TEST(MzDecode, ASecondMaterialChunkGoesOnWithTheSameMaterials)
{
    using Layers = std::vector<MzWriter::Layer>;
    struct Want {
        const char* texture;
        int blendMode;
        // Which chunk's values the layer holds.
        bool fromSecond;
    };
    struct Row {
        const char* what;
        Layers first, second;
        std::vector<Want> want;
    };
    // Fewer: layer 0 comes from the second chunk, and layer 1 keeps the first's b.blp. As many:
    // both come from the second. More: the material keeps its one layer, now c.blp, and d.blp is
    // dropped.
    const Row rows[] = {
        {"the second chunk gives fewer layers",
         {{"a.blp", 3}, {"b.blp", 4}},
         {{"c.blp", 5}},
         {{"c.blp", 5, true}, {"b.blp", 4, false}}},
        {"the second chunk gives as many",
         {{"a.blp", 3}, {"b.blp", 4}},
         {{"c.blp", 5}, {"d.blp", 6}},
         {{"c.blp", 5, true}, {"d.blp", 6, true}}},
        {"the second chunk gives more", {{"a.blp", 3}}, {{"c.blp", 5}, {"d.blp", 6}}, {{"c.blp", 5, true}}},
    };
    // The values a record gives all its layers, and its tracks, told apart
    // by chunk.
    const auto giveValues = [](MzWriter::Material& m, bool firstChunk) {
        // Every value differs between chunks, e.g. twoSided 0 then 1, so each layer shows which
        // chunk set it.
        m.twoSided = firstChunk ? 0 : 1;
        m.unlit = firstChunk ? 1 : 0;
        m.forceBlend = firstChunk ? 1 : 0;
        m.speedU = firstChunk ? 2.5f : 7.0f;
        m.columns = firstChunk ? 4 : 2;
        m.interval = firstChunk ? 50 : 80;
        m.alphaKeys = firstChunk ? MzWriter::Keys<float>{{0, 0.5f}, {10, 0.75f}} : MzWriter::Keys<float>{{0, 0.25f}};
    };
    for (const Row& row : rows) {
        MzWriter::Model first = mztest::smallModel();
        MzWriter::Material& one = first.materials[0];
        one.layers = row.first;
        giveValues(one, true);
        MzWriter::Model second = first;
        MzWriter::Material& two = second.materials[0];
        two.name = "scales";
        two.layers = row.second;
        giveValues(two, false);
        // One more MMTX chunk of the same count after a full file.
        const std::string bytes = MzWriter::write(first) + MzWriter::chunk(MzWriter::MMTX, MzWriter::materialData(second));

        for (bool informed : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (informed ? ", with an information file" : ", without"));
            auto model = newModel();
            if (informed) {
                ASSERT_TRUE(model->infoBytes(testsupport::InfoWriter::write(first)));
            }
            ASSERT_TRUE(model->decodeOnly(bytes));
            // Nothing of either chunk shows before the completion.
            EXPECT_EQ(model->materials().size(), informed ? 1u : 0u);
            model->applyDecodeStaging();
            ASSERT_EQ(model->materials().size(), 1u);
            // The list entry and the sub-model's material must pass the same checks.
            for (const qel::Material* material : {&model->materials()[0], model->getSubModel(0)->getMaterial()}) {
                EXPECT_EQ(material->getName(), "scales");
                ASSERT_EQ(material->numLayers(), static_cast<int>(row.want.size()));
                for (std::size_t j = 0; j < row.want.size(); ++j) {
                    SCOPED_TRACE("layer " + std::to_string(j));
                    const Want& want = row.want[j];
                    const MzWriter::Material& from = want.fromSecond ? two : one;
                    const qel::MaterialLayer& layer = *material->getLayer(static_cast<int>(j));
                    EXPECT_EQ(layer.getTextureName(), std::string("Data\\Model\\") + want.texture);
                    EXPECT_EQ(layer.getBlendMode(), want.blendMode);
                    // A layer left over from the first chunk keeps the first chunk's values too,
                    // not only its texture.
                    EXPECT_EQ(layer.getTwoSided(), from.twoSided != 0);
                    EXPECT_EQ(layer.getUnlit(), from.unlit != 0);
                    EXPECT_EQ(layer.getForceBlend(), from.forceBlend != 0);
                    EXPECT_EQ(layer.getScrollSpeedU(), from.speedU);
                    // The getters return int16, so the written values are cast before comparing.
                    EXPECT_EQ(layer.getFrameColumns(), static_cast<std::int16_t>(from.columns));
                    EXPECT_EQ(layer.getFrameInterval(), static_cast<std::int16_t>(from.interval));
                }
            }
            // The material's tracks are the later record's.
            const qel::SubModelTracks& tracks = *model->getSubModel(0)->getAnimation();
            ASSERT_EQ(tracks.alpha.keys.size(), 1u);
            EXPECT_EQ(tracks.alpha.keys[0].value, 0.25f);
            // The material's static scroll speed is the second record's 7.0.
            EXPECT_EQ(tracks.scrollSpeedU.staticValue, 7.0f);
        }
    }
}

// A later material chunk of another count fails the load, with or without
// an information file, and publishes nothing.
TEST(MzDecode, ASecondMaterialChunkOfAnotherCountFails)
{
    const MzWriter::Model first = mztest::smallModel();
    for (bool more : {false, true}) {
        MzWriter::Model second = first;
        // The second chunk has either one material more (two) or none.
        if (more)
            second.materials.push_back(first.materials[0]);
        else
            second.materials.clear();
        const std::string bytes =
            MzWriter::write(first) + MzWriter::chunk(MzWriter::MMTX, MzWriter::materialData(second));
        for (bool informed : {false, true}) {
            SCOPED_TRACE(std::string(more ? "more" : "fewer") + (informed ? ", with an information file" : ", without"));
            auto model = newModel();
            if (informed) {
                ASSERT_TRUE(model->infoBytes(testsupport::InfoWriter::write(first)));
            }
            testsupport::TraceCapture trace;
            EXPECT_FALSE(model->decodeBytes(bytes));
            EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_FAILED);
            // No staged results remain to publish after the failure.
            EXPECT_FALSE(model->hasStaging());
            ASSERT_EQ(trace.lines().size(), 1u);
            EXPECT_EQ(trace.lines()[0].text,
                      errorLine("mz info error, reason: materials number do not match, Data\\Model\\hero.mz"));
            // Only what the information pass gave remains: one material with an information file,
            // none without.
            EXPECT_EQ(model->materials().size(), informed ? 1u : 0u);
        }
    }
}

// Hardware skinning: each sub-model's bones get palette slots in order of
// first use; indices become slots (60 for no bone, and for slots past 60);
// a vertex without weight gets weight 0 = 1.
TEST(MzDecode, BonePaletteRemap)
{
    mztest::ScopedEngine engine(true);
    ASSERT_NE(engine.get(), nullptr);
    MzWriter::Model m;
    m.vertices.resize(4);
    // Vertex 0: bones 5 and 2 at half weight each take slots 0 and 1; the zero-weight entries get
    // 60.
    m.vertices[0].bones = {{5, 2, 0, 0}};
    m.vertices[0].weights = {{0.5f, 0.5f, 0, 0}};
    m.vertices[1].bones = {{7, 5, 9, 0}};
    // Vertex 1: bone 7 takes the next slot, 2, and bone 5 reuses slot 0; bone 9 at weight 0.00005
    // gets 60 and stays out of the palette.
    m.vertices[1].weights = {{0.9f, 0.1f, 0.00005f, 0}};
    m.vertices[2].bones = {{3, 3, 3, 3}};
    // Vertex 2: a total weight of 0.0001 counts as none, so every slot is 60 and weight 0 becomes
    // 1.
    m.vertices[2].weights = {{0.0001f, 0, 0, 0}};
    m.vertices[3].bones = {{2, 0, 0, 0}};
    // Vertex 3 is remapped by sub-model b, whose palette starts afresh: bone 2 takes slot 0.
    m.vertices[3].weights = {{1, 0, 0, 0}};
    m.indices = {0, 1, 2, 3, 3, 3};  // each sub-model indexes only its own vertices
    m.subModels.push_back({0, 0, 3, 0, 3, 1, "a"});
    m.subModels.push_back({0, 3, 1, 3, 3, 1, "b"});
    // Ten bones, so every stored index up to 9 names a bone.
    for (std::uint32_t i = 0; i < 10; ++i) {
        MzWriter::Bone bone;
        bone.objectId = i;
        bone.name = "b" + std::to_string(i);
        m.bones.push_back(bone);
    }
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    EXPECT_EQ(model->subModel(0).getBonePalette(), (std::vector<std::int32_t>{5, 2, 7}));
    EXPECT_EQ(model->subModel(1).getBonePalette(), (std::vector<std::int32_t>{2}));
    const qel::ModelVertex* v = model->vertices();
    EXPECT_EQ(std::vector<int>(v[0].bones, v[0].bones + 4), (std::vector<int>{0, 1, 60, 60}));
    EXPECT_EQ(std::vector<int>(v[1].bones, v[1].bones + 4), (std::vector<int>{2, 0, 60, 60}));
    EXPECT_EQ(std::vector<int>(v[2].bones, v[2].bones + 4), (std::vector<int>{60, 60, 60, 60}));
    EXPECT_EQ(v[2].weights[0], 1.0f);  // 0.0001 in all: below the threshold
    EXPECT_EQ(v[1].weights[0], 0.9f);
    EXPECT_EQ(std::vector<int>(v[3].bones, v[3].bones + 4), (std::vector<int>{0, 60, 60, 60}));
}

// Sub-models whose ranges share a vertex: the later one finds that vertex's
// bones already turned into the earlier one's slots, and takes them as bones.
TEST(MzDecode, BonePaletteRemapOfSharedVertices)
{
    mztest::ScopedEngine engine(true);
    ASSERT_NE(engine.get(), nullptr);
    MzWriter::Model m;
    m.vertices.resize(3);
    m.vertices[0].bones = {{5, 0, 0, 0}};
    m.vertices[1].bones = {{7, 0, 0, 0}};
    m.vertices[2].bones = {{9, 0, 0, 0}};
    for (MzWriter::Vertex& v : m.vertices) v.weights = {{1, 0, 0, 0}};
    m.subModels.push_back({0, 0, 2, 0, 0, 1, "a"});
    m.subModels.push_back({0, 1, 2, 0, 0, 1, "b"});
    for (std::uint32_t i = 0; i < 10; ++i) {
        MzWriter::Bone bone;
        bone.objectId = i;
        bone.name = "b" + std::to_string(i);
        m.bones.push_back(bone);
    }
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    EXPECT_EQ(model->subModel(0).getBonePalette(), (std::vector<std::int32_t>{5, 7}));
    // a turns vertex 1's bone 7 into slot 1; b then reads that 1 as a bone, gives it slot 0 and
    // gives bone 9 slot 1.
    EXPECT_EQ(model->subModel(1).getBonePalette(), (std::vector<std::int32_t>{1, 9}));
    const qel::ModelVertex* v = model->vertices();
    EXPECT_EQ(v[0].bones[0], 0);
    EXPECT_EQ(v[1].bones[0], 0);
    // Vertex 1 ends with b's slot 0, vertex 2 with b's slot 1.
    EXPECT_EQ(v[2].bones[0], 1);
}

// 70 distinct bones in one sub-model: the 61st and later all map to 60.
TEST(MzDecode, BonePaletteCap)
{
    mztest::ScopedEngine engine(true);
    MzWriter::Model m;
    // Vertex i uses bone i alone, so the sub-model meets 70 bones in order.
    for (std::uint32_t i = 0; i < 70; ++i) {
        MzWriter::Vertex v;
        v.bones = {{static_cast<std::uint8_t>(i), 0, 0, 0}};
        v.weights = {{1, 0, 0, 0}};
        m.vertices.push_back(v);
        MzWriter::Bone bone;
        bone.objectId = i;
        bone.name = "b" + std::to_string(i);
        m.bones.push_back(bone);
    }
    m.subModels.push_back({0, 0, 70, 0, 0, 1, "all"});
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    // The palette still lists all 70 bones; only the slot numbers stop at 60.
    EXPECT_EQ(model->subModel(0).getBonePalette().size(), 70u);
    // Vertex 59 gets slot 59; vertices 60 to 69 all get 60.
    for (int i = 0; i < 70; ++i) EXPECT_EQ(model->vertices()[i].bones[0], std::min(i, 60)) << i;
}

// Without hardware skinning the bone indices stay as stored.
TEST(MzDecode, NoRemapWithoutHardwareSkinning)
{
    mztest::ScopedEngine engine(false);
    MzWriter::Model m = mztest::smallModel();
    auto model = newModel();
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(m)));
    // Without the remap the first vertex keeps bone index 1, and no palette is made.
    EXPECT_EQ(model->vertices()[0].bones[0], 1);
    EXPECT_TRUE(model->subModel(0).getBonePalette().empty());
}
