#pragma once
// Writes MZ model files for tests, benchmarks and fuzz seeds: any version,
// every chunk and record of the format, from a plain description (Model).
//
// File form: a sequence of chunks, each a u32 tag and a u32 data size (both
// little-endian) followed by the data. All numbers are little-endian; a
// "name" is a u8 length and that many bytes.
//
//   MzWriter::Model m;                       // version 29 by default
//   m.vertices.resize(3);
//   m.indices = {0, 1, 2};
//   m.subModels.push_back({0, 0, 3, 0, 3, 0, "body"});
//   std::string bytes = MzWriter::write(m);
//
// Every field the file can carry is in the description with the default the
// reader uses when the version does not carry it; what a version does not
// carry is simply not written. Tests that need broken files assemble chunks
// themselves with chunk() and the per-chunk writers, or edit the bytes.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class MzWriter {
public:
    // Chunk tags, as the u32 values written.
    static constexpr std::uint32_t MVER = 0x4d564552;
    static constexpr std::uint32_t MSUB = 0x4d535542;
    static constexpr std::uint32_t MVTX = 0x4d565458;
    static constexpr std::uint32_t MFAC = 0x4d464143;
    static constexpr std::uint32_t MMTX = 0x4d4d5458;
    static constexpr std::uint32_t MANM = 0x4d414e4d;
    static constexpr std::uint32_t MBON = 0x4d424f4e;
    static constexpr std::uint32_t MTRS = 0x4d545253;

    // Record sizes of the format.
    static constexpr std::uint32_t SUBMODEL_RECORD_OLD = 268;  // before version 20
    static constexpr std::uint32_t SUBMODEL_HEAD = 12;         // from version 20, plus the name
    static constexpr std::uint32_t VERTEX_RECORD_COLOR = 68;   // before 19, or with the colour flag
    static constexpr std::uint32_t VERTEX_RECORD_PLAIN = 52;   // from 19 without colour

    // A little-endian byte builder.
    class Bytes {
    public:
        Bytes& u8(std::uint32_t v);
        Bytes& u16(std::uint32_t v);
        Bytes& i16(std::int32_t v) { return u16(static_cast<std::uint16_t>(v)); }
        Bytes& u32(std::uint32_t v);
        Bytes& f32(float v);
        Bytes& name(const std::string& s);  // u8 length + bytes (length taken modulo 256)
        Bytes& raw(const std::string& s);
        Bytes& zeros(std::size_t n);
        const std::string& str() const { return m_bytes; }
        std::size_t size() const { return m_bytes.size(); }

    private:
        std::string m_bytes;
    };

    template <class T>
    using Keys = std::vector<std::pair<std::uint32_t, T>>;
    using Vec3 = std::array<float, 3>;
    using Quat = std::array<float, 4>;

    struct SubModel {
        std::uint16_t material = 0;
        std::uint16_t firstVertex = 0;
        std::uint16_t vertexCount = 0;
        std::uint16_t firstIndex = 0;
        std::uint16_t indexCount = 0;
        std::uint8_t skinned = 0;
        std::string name;
    };

    struct Vertex {
        Vec3 position{{0, 0, 0}};
        std::array<float, 4> color{{1, 1, 1, 1}};  // r, g, b, a
        std::array<float, 4> weights{{0, 0, 0, 0}};
        std::array<std::uint8_t, 4> bones{{0, 0, 0, 0}};
        std::array<float, 2> uv{{0, 0}};
    };

    struct Layer {
        std::string texture;
        std::uint8_t blendMode = 0;
    };

    struct Material {
        std::string name;
        std::uint8_t twoSided = 1;
        std::uint8_t scrollU = 0, scrollV = 0;                          // from 4
        std::uint8_t rotate = 0, resetRotation = 0, resetScroll = 0;    // from 29
        float speedU = 1.0f;                                            // from 4
        Keys<float> speedUKeys;                                         // from 26
        float speedV = 1.0f;                                            // from 4
        Keys<float> speedVKeys;                                         // from 26
        Keys<float> thirdSpeedKeys;                                     // from 29
        std::uint8_t noShadow = 0;                                      // from 9
        std::uint8_t unlit = 0;                                         // from 12
        std::uint8_t noDepthCheck = 0, noDepthWrite = 0;                // from 14
        std::uint8_t forceBlend = 0;                                    // from 27
        float alpha = 1.0f;                                             // from 7
        Keys<float> alphaKeys;                                          // from 7
        Vec3 color{{1, 1, 1}};                                          // from 10
        Keys<Vec3> colorKeys;                                           // from 10
        std::uint16_t columns = 1, rows = 1, order = 0;                 // from 7
        Keys<std::uint16_t> orderKeys;                                  // from 26
        std::uint16_t interval = 30;                                    // from 7
        std::vector<Layer> layers;
    };

    struct Animation {
        std::string name;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };

    struct Ribbon {
        std::uint8_t visibility = 1;
        float heightAbove = 0, heightBelow = 0;
        std::int16_t edgesPerSecond = 0;
        float lifespan = 0, gravity = 0;
        std::int16_t tileCount0 = 1, tileCount1 = 1;
        std::int16_t textureSlot = 0;
        Vec3 color{{1, 1, 1}};
        float alpha = 1.0f;
        std::int16_t blendType = 0;
        std::string texture;
        Keys<std::uint8_t> visibilityKeys;
        Keys<float> heightAboveKeys, heightBelowKeys;
        Keys<std::int16_t> textureSlotKeys;
        Keys<Vec3> colorKeys;
        Keys<float> alphaKeys;
    };

    struct Particle {
        std::uint8_t visibility = 1;
        float speed = 0, speedVariation = 0, latitude = 0, gravity = 0;
        float attraction = 0;                                 // from 17
        float lifespan = 0;
        float lifespanVariation = 0;                          // from 5
        float emissionRate = 0;
        std::int16_t emissionStart = 0;                       // from 17
        std::uint16_t maxParticles = 32;                      // from 11
        std::uint8_t atPivot = 0;                             // from 13
        std::uint8_t follow = 0;                              // from 18
        std::uint8_t alignedHead = 0;                         // from 23
        float alignedHeadRotation = 0;                        // from 24
        std::uint8_t pathMode = 0;                            // from 25
        float pathRadius = 0, pathRate = 0;                   // from 25
        float headAspect = 1.0f;                              // from 5
        float spinMin = 0, spinMax = 0, spinStep = 0;         // from 6
        float spinStepVariation = 0;                          // from 15
        float boxX = 0, boxZ = 0;
        float boxY = 0;                                       // from 16
        std::int16_t blendType = 0;
        std::int16_t tileColumns = 1, tileRows = 1;
        std::int16_t tileMode = 0;                            // from 6
        std::int16_t tileInterval = 1000;                     // from 6
        float spareScalar = 0;
        float middleTime = 0;
        std::array<Vec3, 3> segmentColors{{{{1, 1, 1}}, {{1, 1, 1}}, {{1, 1, 1}}}};
        Vec3 segmentAlphas{{255, 255, 255}};
        Vec3 segmentSizes{{1, 1, 1}};
        Vec3 sizeVariations{{0, 0, 0}};                       // from 5
        std::uint8_t sharedVariation = 0;                     // from 21
        std::array<std::array<std::int16_t, 3>, 4> intervals{{{{0, 0, 1}}, {{0, 0, 1}}, {{0, 0, 1}}, {{0, 0, 1}}}};
        std::uint8_t head = 0, tail = 0, lightingOff = 0, fogOff = 0;
        std::uint8_t spareFlag = 0;                           // from 22
        std::string texture;
        Keys<std::uint8_t> visibilityKeys;
        Keys<float> speedKeys, speedVariationKeys, latitudeKeys, gravityKeys;
        Keys<float> attractionKeys;                           // from 17
        Keys<float> emissionRateKeys, boxXKeys, boxZKeys;
        Keys<float> boxYKeys;                                 // from 16
    };

    struct Bone {
        std::uint32_t objectId = 0;
        std::string name;
        std::uint32_t parentId = 0xFFFFFFFFu;
        // Rows 0-3, columns 0-2 of the initial matrix (from version 5); row 3
        // is the pivot, and the only thing written before version 5.
        std::array<Vec3, 4> matrix{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}}}};
        Keys<Vec3> translation;
        Keys<Quat> rotation;
        Keys<Vec3> scaling;
        bool hasRibbon = false;
        Ribbon ribbon;
        bool hasParticle = false;
        Particle particle;
    };

    struct Model {
        std::uint32_t version = 29;
        bool writeVersion = true;
        std::uint8_t colorFlag = 0;  // MVTX colour flag, from version 15
        std::vector<SubModel> subModels;
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;  // written as u32 before 19, else u16
        std::vector<Material> materials;
        std::vector<Animation> animations;
        bool writeAnimations = true;  // an MANM chunk even when the list is empty
        std::vector<Bone> bones;
    };

    // The whole file: MVER, MSUB, MVTX, MFAC, MMTX, MANM, MBON (empty lists
    // still give their chunk, except vertices and faces).
    static std::string write(const Model& model);

    // One chunk: tag, size and data.
    static std::string chunk(std::uint32_t tag, const std::string& data);

    // The data of each chunk for model's version.
    static std::string versionData(std::uint32_t version);
    static std::string subModelData(const Model& model);
    static std::string vertexData(const Model& model);
    static std::string faceData(const Model& model);
    static std::string materialData(const Model& model);
    static std::string animationData(const Model& model);
    static std::string boneData(const Model& model);

    // The bytes one record takes in model's version (for size checks).
    static std::string materialRecord(const Material& material, std::uint32_t version);
    static std::string boneRecord(const Bone& bone, std::uint32_t version);
    static std::string ribbonBlock(const Ribbon& ribbon);
    static std::string particleBlock(const Particle& particle, std::uint32_t version);

    // A model of triangleCount triangles over vertexCount vertices, one
    // sub-model per material (the vertices split between them), boneCount
    // bones in a chain, each vertex weighted to up to two bones, keysPerBone
    // translation, rotation and scaling keys per bone and animationCount
    // animations. The benchmarks' and fuzz seeds' model.
    static Model makeModel(std::uint32_t vertexCount, std::uint32_t triangleCount, std::uint32_t boneCount,
                           std::uint32_t keysPerBone, std::uint32_t animationCount, std::uint32_t materialCount,
                           std::uint32_t version = 29);
    // Gives a model of three bones or more a particle emitter on bone 1 and
    // a ribbon emitter on bone 2 that emit from the first frame on, each
    // with the texture named: effects a client's frames keep busy.
    static void addEmitters(Model& model, const std::string& particleTexture, const std::string& ribbonTexture);
};

}  // namespace testsupport
