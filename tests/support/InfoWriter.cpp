/*
 * Serializes an MzWriter::Model into the information file's chunks. Each helper walks one list of
 * the model into a Bytes buffer. write wraps the chosen chunks with MzWriter::chunk in the order
 * sub-models, materials, animations, bones.
 */
#include "support/InfoWriter.h"

namespace testsupport {

using Bytes = MzWriter::Bytes;

std::string InfoWriter::subModelData(const MzWriter::Model& model)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(model.subModels.size()));
    for (const MzWriter::SubModel& s : model.subModels)
        b.u16(s.material).u16(s.firstVertex).u16(s.vertexCount).u16(s.firstIndex).u16(s.indexCount).u8(s.skinned).name(
            s.name);
    return b.str();
}

std::string InfoWriter::materialData(const MzWriter::Model& model)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(model.materials.size()));
    for (const MzWriter::Material& m : model.materials) {
        b.name(m.name).u32(static_cast<std::uint32_t>(m.layers.size()));
        for (const MzWriter::Layer& l : m.layers) b.name(l.texture);
    }
    return b.str();
}

std::string InfoWriter::animationData(const MzWriter::Model& model, std::uint8_t fbMode)
{
    Bytes b;
    // The Fb-mode byte comes before the count, so it is written even for a model without
    // animations, giving five bytes.
    b.u8(fbMode).u32(static_cast<std::uint32_t>(model.animations.size()));
    for (const MzWriter::Animation& a : model.animations) b.name(a.name).u32(a.start).u32(a.end);
    return b.str();
}

std::string InfoWriter::boneData(const MzWriter::Model& model)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(model.bones.size()));
    for (const MzWriter::Bone& bone : model.bones) b.u32(bone.objectId).name(bone.name).u32(bone.parentId);
    return b.str();
}

// An option set to false drops its chunk entirely, so a test can hand the information pass a file
// lacking, say, the bones. With every option false the result is empty.
std::string InfoWriter::write(const MzWriter::Model& model, const Options& options)
{
    std::string file;
    if (options.writeSubModels) file += MzWriter::chunk(MzWriter::MSUB, subModelData(model));
    if (options.writeMaterials) file += MzWriter::chunk(MzWriter::MMTX, materialData(model));
    if (options.writeAnimations) file += MzWriter::chunk(MzWriter::MANM, animationData(model, options.fbMode));
    if (options.writeBones) file += MzWriter::chunk(MzWriter::MBON, boneData(model));
    return file;
}

}  // namespace testsupport
