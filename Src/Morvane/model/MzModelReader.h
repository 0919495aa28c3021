#pragma once
// Reads MZ files and their information files into a ModelCodecMz: the
// information pass (loadInfo) and the decode step. One reader per call; it
// holds nothing beyond the call, so two decodes of two models never share
// state (the bone palette remap table included).
//
// Hostile input: every chunk is read through a bounded MzReader; counts from
// the file never drive a loop past the chunk's end or a reservation past what
// its bytes can hold; ranges, bone links and vertex bone indices are checked
// before anything downstream trusts them, and a broken file ends the decode in
// state 6.
#include <morvane/AABB.h>
#include <morvane/Sphere.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stolvar {
class Stream;
}

namespace qel {

class Material;
class ModelCodecMz;
struct MzDecodeStaging;
struct RenderSystemParams;
class MzReader;
class SubModel;
struct SubModelTracks;
struct BoneData;
struct ModelVertex;
struct ParticleEmitterData;
struct RibbonEmitterData;

class MzModelReader {
public:
    explicit MzModelReader(ModelCodecMz& model);

    // IModel::loadInfo. A pass that fails takes back everything it appended.
    bool loadInfo(stolvar::Stream* info);
    // ModelCodecMz::decode: state 3, then 4 (true) or 6 (false).
    bool decode(stolvar::Stream* stream);

    // Gives every sub-model whose material index names a material that
    // material and a copy of its six tracks (default tracks past the end of
    // tracks); the others keep what they have.
    static void assignMaterials(std::vector<SubModel>& subModels, const std::vector<Material>& materials,
                                const std::vector<SubModelTracks>& tracks);

    // The texture path of a name given in the file of modelFile: the model's
    // directory, "\" and the name; the name alone without a directory.
    static std::string texturePath(const std::string& modelFile, const std::string& textureName);
    // The "_a" variant of a texture path (d\skin.tga -> d\skin_a.tga); empty
    // when the path has no extension.
    static std::string alphaTexturePath(const std::string& path);

    // The engine's stored creation parameters, or null without an engine.
    // Render thread only: the decode uses what the model took at its request.
    static const RenderSystemParams* renderSystemParams();

private:

    // Information file chunks.
    bool infoSubModels(MzReader& r);
    bool infoMaterials(MzReader& r);
    bool infoAnimations(MzReader& r);
    bool appendAnimations(MzReader& r, std::uint32_t count, int nameLine, std::uint8_t loaded);
    bool infoBones(MzReader& r);

    // Model file chunks; false fails the decode.
    bool readVersion(MzReader& r);
    void readSubModels(MzReader& r);
    void readVertices(MzReader& r);
    void readFaces(MzReader& r);
    bool readMaterials(MzReader& r);
    bool readAnimations(MzReader& r);
    bool readBones(MzReader& r);
    void readRibbon(MzReader& r, std::int32_t boneId);
    void readParticle(MzReader& r, std::int32_t boneId);

    // After the last chunk. The sub-models of the decode: the model's own,
    // then those waiting in the staging; the vertex and face arrays the
    // decode will leave the model with.
    std::vector<SubModel*> decodedSubModels();
    std::uint32_t decodedVertexCount() const;
    ModelVertex* decodedVertices() const;
    std::uint32_t decodedFaceDataSize() const;
    const std::uint8_t* decodedFaceData() const;
    bool checkSubModels();
    bool checkBones();
    bool checkVertexBones();
    void remapBonePalettes();

    bool fail();
    void error(int line, const char* text, const std::string& detail);

    ModelCodecMz& m_model;
    // The decode's own record (null in the information pass): the decode
    // writes only there.
    MzDecodeStaging* m_staging;
    // The MVER value of this file so far: chunks before MVER see 0.
    std::uint32_t m_version;
    // A sub-model's last vertex did not fit 16 bits.
    bool m_badSubModel;
    // One past the highest bone index a weighted vertex influence names.
    std::uint32_t m_weightedBones;
    // The highest index (low 16 bits) of the decode's face block, found as
    // it was copied, and the index width it was read with (0: none read).
    std::uint32_t m_highestFaceIndex;
    std::uint32_t m_faceIndexSize;
};

}  // namespace qel
