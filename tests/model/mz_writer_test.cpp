// The fixture writers against the record sizes the file format implies, so
// that every other model test starts from files of the right shape.
#include "support/InfoWriter.h"
#include "support/MzWriter.h"

#include <gtest/gtest.h>

using testsupport::InfoWriter;
using testsupport::MzWriter;

TEST(MzWriterSizes, ChunkHeaderAndVersion)
{
    const std::string c = MzWriter::chunk(MzWriter::MVER, MzWriter::versionData(7));
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c.substr(0, 4), std::string("REVM"));  // 0x4d564552 little-endian
    EXPECT_EQ(c[4], 4);
    EXPECT_EQ(c[8], 7);
}

TEST(MzWriterSizes, MaterialRecords)
{
    MzWriter::Material m;
    m.name = "ab";
    m.layers = {{"t", 1}};
    // name 3, unused 1 + 64 + 1, two-sided 1, layer count 4, layer 2 + 1.
    const std::size_t base = 3 + 66 + 1 + 4 + 3;
    struct Row {
        std::uint32_t version;
        std::size_t size;
    };
    const Row rows[] = {
        {1, base},
        {4, base + 2 + 4 + 4},                          // scroll switches, two speeds
        {7, base + 10 + 4 + 4 + 6 + 2},                 // alpha and its keys, frames, interval
        {9, base + 10 + 16 + 1},                        // no shadow
        {10, base + 10 + 16 + 1 + 12 + 4},              // colour and its keys
        {12, base + 10 + 16 + 1 + 16 + 1},              // unlit
        {14, base + 10 + 16 + 2 + 16 + 2},              // depth flags
        {26, base + 10 + 16 + 2 + 16 + 2 + 4 + 4 + 4},  // U, V and tile-mode keys
        {27, base + 10 + 16 + 2 + 16 + 2 + 12 + 1},     // force blend
        {28, base + 10 + 16 + 2 + 16 + 2 + 12 + 1 + 2},
        {29, base + 10 + 16 + 2 + 16 + 2 + 12 + 1 + 2 + 3 + 4},  // rotate switches, third keys
    };
    for (const Row& row : rows) EXPECT_EQ(MzWriter::materialRecord(m, row.version).size(), row.size) << row.version;
    // Each key adds its time and value.
    m.alphaKeys = {{0, 1.0f}};
    m.colorKeys = {{0, {{1, 1, 1}}}};
    m.orderKeys = {{0, 1}};
    EXPECT_EQ(MzWriter::materialRecord(m, 29).size(), rows[10].size + 8 + 16 + 6);
}

TEST(MzWriterSizes, BonesAndEmitters)
{
    MzWriter::Bone bone;
    bone.name = "b";
    // id 4, name 2, parent 4, three empty key lists 12, two flags 2; matrix 48
    // from version 5, else the pivot 12.
    EXPECT_EQ(MzWriter::boneRecord(bone, 4).size(), 4 + 2 + 4 + 12 + 12 + 2u);
    EXPECT_EQ(MzWriter::boneRecord(bone, 5).size(), 4 + 2 + 4 + 48 + 12 + 2u);
    bone.translation = {{0, {{0, 0, 0}}}};
    bone.rotation = {{0, {{0, 0, 0, 1}}}};
    EXPECT_EQ(MzWriter::boneRecord(bone, 5).size(), 4 + 2 + 4 + 48 + 12 + 2 + 16 + 20u);

    MzWriter::Ribbon ribbon;
    // 1 + 4 + 4 + 2 + 4 + 4 + 2 + 2 + 2 + 12 + 4 + 2, name 1, six empty key lists.
    EXPECT_EQ(MzWriter::ribbonBlock(ribbon).size(), 43u + 1 + 24);

    MzWriter::Particle particle;
    // Ungated: 1 + 16 + 4 + 4 + 8 + 2 + 4 + 4 + 4 + 36 + 12 + 12 + 24 + 4, name 1,
    // eight key lists.
    const std::size_t v1 = 135 + 1 + 32;
    EXPECT_EQ(MzWriter::particleBlock(particle, 1).size(), v1);
    // Version 5: lifespan variation, head aspect, size variations.
    EXPECT_EQ(MzWriter::particleBlock(particle, 5).size(), v1 + 4 + 4 + 12);
    // Version 6: spin 12, tile mode and interval 4.
    EXPECT_EQ(MzWriter::particleBlock(particle, 6).size(), v1 + 20 + 16);
    // Version 29: everything: + max particles 2 (11), at pivot 1 (13), spin
    // variation 4 (15), box y 4 + keys 4 (16), attraction 4 + keys 4 and
    // emission start 2 (17), follow 1 (18), shared variation 1 (21), spare
    // flag 1 (22), aligned head 1 (23), its rotation 4 (24), path 9 (25).
    EXPECT_EQ(MzWriter::particleBlock(particle, 29).size(), v1 + 36 + 2 + 1 + 4 + 8 + 10 + 1 + 1 + 1 + 1 + 4 + 9);
}

TEST(MzWriterSizes, SubModelsAndVertices)
{
    MzWriter::Model m;
    m.subModels.push_back({1, 2, 3, 4, 5, 1, "abc"});
    m.vertices.resize(2);
    m.indices = {0, 1, 1};
    m.version = 19;
    EXPECT_EQ(MzWriter::subModelData(m).size(), 268u);
    EXPECT_EQ(MzWriter::vertexData(m).size(), 1 + 2 * 52u);
    EXPECT_EQ(MzWriter::faceData(m).size(), 6u);
    m.version = 18;
    EXPECT_EQ(MzWriter::vertexData(m).size(), 1 + 2 * 68u);
    EXPECT_EQ(MzWriter::faceData(m).size(), 12u);
    m.version = 14;
    EXPECT_EQ(MzWriter::vertexData(m).size(), 2 * 68u);
    m.version = 20;
    EXPECT_EQ(MzWriter::subModelData(m).size(), 12 + 3u);
    m.colorFlag = 1;
    EXPECT_EQ(MzWriter::vertexData(m).size(), 1 + 2 * 68u);
}

TEST(MzWriterSizes, InformationFile)
{
    MzWriter::Model m;
    m.subModels.push_back({1, 2, 3, 4, 5, 1, "abc"});
    m.materials.resize(1);
    m.materials[0].name = "m";
    m.materials[0].layers = {{"tex", 0}};
    m.animations.push_back({"walk", 1, 2});
    MzWriter::Bone bone;
    bone.name = "root";
    m.bones.push_back(bone);
    EXPECT_EQ(InfoWriter::subModelData(m).size(), 4 + 11 + 4u);
    EXPECT_EQ(InfoWriter::materialData(m).size(), 4 + 2 + 4 + 4u);
    EXPECT_EQ(InfoWriter::animationData(m, 1).size(), 1 + 4 + 5 + 8u);
    EXPECT_EQ(InfoWriter::boneData(m).size(), 4 + 4 + 5 + 4u);
    EXPECT_EQ(InfoWriter::write(m).size(), 4 * 8 + 19 + 14 + 18 + 17u);
}
