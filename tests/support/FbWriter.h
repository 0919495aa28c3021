#pragma once
// Writes Fb animation files and Fb list files for tests, benchmarks and fuzz
// seeds.
//
// An Fb file is in the MZ chunk form (u32 tag, u32 size, data; little-endian)
// and carries one animation:
//   MVER: u32 Fb version (MTRS carries colour keys from 10, the speed and
//         tile-mode keys from 26).
//   MANM: u32 start, u32 end.
//   MTRS: material name; alpha key list (float); from 10 colour key list;
//         from 26 U-speed, V-speed, third-speed key lists (float) and the
//         tile-mode key list (u16). One chunk per material.
//   MBON: u32 bone count; per bone u32, u32 (not used), translation (Vector3),
//         rotation (Quaternion) and scaling (Vector3) key lists, u8, u8 (not
//         used).
// A key list is a u32 count and count keys of {u32 time, value}.
//
// A list file (the model's file name with "i" appended) is a u8 count, then
// that many names of a u8 length and the text.
//
//   FbWriter::File f;
//   f.end = 1000;
//   f.bones.resize(2);
//   f.bones[0].translation = {{0, {{0, 0, 0}}}, {990, {{1, 0, 0}}}};
//   std::string bytes = FbWriter::write(f);
#include "support/MzWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class FbWriter {
public:
    template <class T>
    using Keys = MzWriter::Keys<T>;
    using Vec3 = MzWriter::Vec3;
    using Quat = MzWriter::Quat;

    struct MaterialTracks {
        std::string material;
        Keys<float> alpha;
        Keys<Vec3> color;          // from version 10
        Keys<float> speedU;        // from version 26
        Keys<float> speedV;        // from version 26
        Keys<float> thirdSpeed;    // from version 26
        Keys<std::uint16_t> tileMode;  // from version 26
    };

    struct BoneTracks {
        std::uint32_t unused0 = 0, unused1 = 0;
        Keys<Vec3> translation;
        Keys<Quat> rotation;
        Keys<Vec3> scaling;
        std::uint8_t unused2 = 0, unused3 = 0;
    };

    struct File {
        std::uint32_t version = 26;
        bool writeVersion = true;
        bool writeAnimation = true;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::vector<MaterialTracks> materials;
        bool writeBones = true;  // an MBON chunk even without bones
        std::vector<BoneTracks> bones;
    };

    // MVER, MANM, one MTRS per material, MBON.
    static std::string write(const File& file);

    // The data of each chunk.
    static std::string versionData(std::uint32_t version);
    static std::string animationData(std::uint32_t start, std::uint32_t end);
    static std::string materialData(const MaterialTracks& tracks, std::uint32_t version);
    static std::string boneData(const std::vector<BoneTracks>& bones);
    static std::string boneRecord(const BoneTracks& bone);

    // A list file naming names in order.
    static std::string listFile(const std::vector<std::string>& names);

    // A file of boneCount bones with keysPerTrack keys in each of the three
    // tracks, spread over [0, end]. The benchmark's and the fuzz seeds' file.
    static File makeFile(std::uint32_t boneCount, std::uint32_t keysPerTrack, std::uint32_t end);
};

}  // namespace testsupport
