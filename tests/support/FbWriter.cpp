/*
 * Serializes an FbWriter::File into MZ chunks. Each static helper builds one chunk's data in an
 * MzWriter::Bytes buffer, MzWriter::chunk wraps it, and write joins the chunks in a fixed order.
 * The File's flags drop whole chunks, and its version decides which material tracks appear.
 */
#include "support/FbWriter.h"

namespace testsupport {

namespace {

using Bytes = MzWriter::Bytes;

// Writes the count first, then each key's time before its value, so an empty track still costs
// four bytes of zero count.
template <class T, class WriteValue>
void keyList(Bytes& b, const MzWriter::Keys<T>& keys, WriteValue writeValue)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& key : keys) {
        b.u32(key.first);
        writeValue(b, key.second);
    }
}

void floatKeys(Bytes& b, const MzWriter::Keys<float>& keys)
{
    keyList(b, keys, [](Bytes& out, float v) { out.f32(v); });
}

void vec3Keys(Bytes& b, const MzWriter::Keys<MzWriter::Vec3>& keys)
{
    keyList(b, keys, [](Bytes& out, const MzWriter::Vec3& v) { out.f32(v[0]).f32(v[1]).f32(v[2]); });
}

}  // namespace

std::string FbWriter::versionData(std::uint32_t version)
{
    return Bytes().u32(version).str();
}

std::string FbWriter::animationData(std::uint32_t start, std::uint32_t end)
{
    return Bytes().u32(start).u32(end).str();
}

// Tracks the version does not reach are left out rather than written empty. Version 9 gives only
// the name and alpha keys, and 10 to 25 add the colour keys.
std::string FbWriter::materialData(const MaterialTracks& tracks, std::uint32_t version)
{
    Bytes b;
    b.name(tracks.material);
    floatKeys(b, tracks.alpha);
    if (version >= 10) vec3Keys(b, tracks.color);
    if (version >= 26) {
        floatKeys(b, tracks.speedU);
        floatKeys(b, tracks.speedV);
        floatKeys(b, tracks.thirdSpeed);
        keyList(b, tracks.tileMode, [](Bytes& out, std::uint16_t v) { out.u16(v); });
    }
    return b.str();
}

std::string FbWriter::boneRecord(const BoneTracks& bone)
{
    Bytes b;
    b.u32(bone.unused0).u32(bone.unused1);
    vec3Keys(b, bone.translation);
    keyList(b, bone.rotation, [](Bytes& out, const Quat& q) { out.f32(q[0]).f32(q[1]).f32(q[2]).f32(q[3]); });
    vec3Keys(b, bone.scaling);
    b.u8(bone.unused2).u8(bone.unused3);
    return b.str();
}

std::string FbWriter::boneData(const std::vector<BoneTracks>& bones)
{
    // The count covers every bone in the vector, and the records follow back to back with no size
    // per record.
    std::string data = Bytes().u32(static_cast<std::uint32_t>(bones.size())).str();
    for (const BoneTracks& bone : bones) data += boneRecord(bone);
    return data;
}

std::string FbWriter::write(const File& file)
{
    std::string out;
    // materialData gets file.version even when writeVersion is false, so the track gating still
    // follows that field.
    if (file.writeVersion) out += MzWriter::chunk(MzWriter::MVER, versionData(file.version));
    if (file.writeAnimation) out += MzWriter::chunk(MzWriter::MANM, animationData(file.start, file.end));
    for (const MaterialTracks& tracks : file.materials)
        out += MzWriter::chunk(MzWriter::MTRS, materialData(tracks, file.version));
    if (file.writeBones) out += MzWriter::chunk(MzWriter::MBON, boneData(file.bones));
    return out;
}

std::string FbWriter::listFile(const std::vector<std::string>& names)
{
    Bytes b;
    b.u8(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) b.name(name);
    return b.str();
}

FbWriter::File FbWriter::makeFile(std::uint32_t boneCount, std::uint32_t keysPerTrack, std::uint32_t end)
{
    File file;
    file.end = end;
    file.bones.resize(boneCount);
    for (std::uint32_t b = 0; b < boneCount; ++b) {
        BoneTracks& bone = file.bones[b];
        for (std::uint32_t k = 0; k < keysPerTrack; ++k) {
            // Times step by end / (keysPerTrack - 1) in integer division. End 1000 with 4 keys
            // gives 0, 333, 666, 999, and a single key sits at time 0.
            const std::uint32_t t = keysPerTrack > 1 ? end / (keysPerTrack - 1) * k : 0;
            const float f = static_cast<float>(b + k) * 0.01f;
            bone.translation.push_back({t, {{f, 2 * f, 3 * f}}});
            bone.rotation.push_back({t, {{0, 0, f, 1}}});
            bone.scaling.push_back({t, {{1 + f, 1, 1}}});
        }
    }
    return file;
}

}  // namespace testsupport
