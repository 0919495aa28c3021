#pragma once
// Writes model information files for tests: the short chunks that the
// information pass reads before the model file arrives. The description is
// the MZ writer's Model, so one description gives a model file and its
// information file that agree; tests change either to make them disagree.
//
// Chunks (none version-gated; all numbers little-endian):
//   MSUB: u32 count; per sub-model u16 material, u16 first vertex, u16 vertex
//         count, u16 first index, u16 index count, u8 skinned flag, name.
//   MMTX: u32 count; per material name, u32 layer count, per layer texture name.
//   MANM: u8 Fb-mode flag, u32 count; per animation name, u32 start, u32 end.
//   MBON: u32 count; per bone u32 object id, name, u32 parent id.
#include "support/MzWriter.h"

#include <cstdint>
#include <string>

namespace testsupport {

class InfoWriter {
public:
    struct Options {
        std::uint8_t fbMode = 0;
        bool writeSubModels = true;
        bool writeMaterials = true;
        bool writeAnimations = true;
        bool writeBones = true;
    };

    static std::string write(const MzWriter::Model& model) { return write(model, Options()); }
    static std::string write(const MzWriter::Model& model, const Options& options);

    static std::string subModelData(const MzWriter::Model& model);
    static std::string materialData(const MzWriter::Model& model);
    static std::string animationData(const MzWriter::Model& model, std::uint8_t fbMode);
    static std::string boneData(const MzWriter::Model& model);
};

}  // namespace testsupport
