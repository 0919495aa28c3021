/*
 * Turns a Model description into MZ chunk bytes. The Bytes builder appends little-endian values to
 * one string. The key-list writers and the per-chunk functions build each chunk's data from it,
 * and write wraps that data in chunk() in a fixed order. Version checks decide which fields each
 * record carries, so one Model gives a different byte layout per version. makeModel and
 * addEmitters build the Models that write turns into files.
 */
#include "support/MzWriter.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

MzWriter::Bytes& MzWriter::Bytes::u8(std::uint32_t v)
{
    // Every wider writer goes through here, so each byte is the low eight bits of v.
    m_bytes.push_back(static_cast<char>(v & 0xff));
    return *this;
}

// Low byte first: 0x1234 becomes 34 12.
MzWriter::Bytes& MzWriter::Bytes::u16(std::uint32_t v)
{
    u8(v);
    return u8(v >> 8);
}

MzWriter::Bytes& MzWriter::Bytes::u32(std::uint32_t v)
{
    u16(v);
    return u16(v >> 16);
}

// Copies the float's bit pattern unchanged, so NaN payloads and negative zero keep their exact
// bits.
MzWriter::Bytes& MzWriter::Bytes::f32(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

// The length byte is s.size() modulo 256, and that same number of bytes follows, so a 300-byte
// name is written as length 44 and its first 44 bytes.
MzWriter::Bytes& MzWriter::Bytes::name(const std::string& s)
{
    u8(static_cast<std::uint32_t>(s.size()));
    m_bytes.append(s, 0, s.size() & 0xff);
    return *this;
}

MzWriter::Bytes& MzWriter::Bytes::raw(const std::string& s)
{
    m_bytes += s;
    return *this;
}

MzWriter::Bytes& MzWriter::Bytes::zeros(std::size_t n)
{
    m_bytes.append(n, '\0');
    return *this;
}

namespace {

using Bytes = MzWriter::Bytes;

// Each key list is a u32 key count, then a u32 time and the value for each key; an empty list is
// four zero bytes.
void floatKeys(Bytes& b, const MzWriter::Keys<float>& keys)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& k : keys) b.u32(k.first).f32(k.second);
}

void byteKeys(Bytes& b, const MzWriter::Keys<std::uint8_t>& keys)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& k : keys) b.u32(k.first).u8(k.second);
}

void u16Keys(Bytes& b, const MzWriter::Keys<std::uint16_t>& keys)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& k : keys) b.u32(k.first).u16(k.second);
}

void i16Keys(Bytes& b, const MzWriter::Keys<std::int16_t>& keys)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& k : keys) b.u32(k.first).i16(k.second);
}

void vec3(Bytes& b, const MzWriter::Vec3& v)
{
    b.f32(v[0]).f32(v[1]).f32(v[2]);
}

void vec3Keys(Bytes& b, const MzWriter::Keys<MzWriter::Vec3>& keys)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& k : keys) {
        b.u32(k.first);
        vec3(b, k.second);
    }
}

void quatKeys(Bytes& b, const MzWriter::Keys<MzWriter::Quat>& keys)
{
    b.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& k : keys) b.u32(k.first).f32(k.second[0]).f32(k.second[1]).f32(k.second[2]).f32(k.second[3]);
}

}  // namespace

// The size counts only the data, not the 8 bytes of tag and size in front of it.
std::string MzWriter::chunk(std::uint32_t tag, const std::string& data)
{
    Bytes b;
    b.u32(tag).u32(static_cast<std::uint32_t>(data.size())).raw(data);
    return b.str();
}

std::string MzWriter::versionData(std::uint32_t version)
{
    return Bytes().u32(version).str();
}

std::string MzWriter::subModelData(const Model& model)
{
    Bytes b;
    for (const SubModel& s : model.subModels) {
        // These fields take 11 bytes. With 257 bytes of text that makes the 268-byte record used
        // before version 20; from version 20, the name's length byte makes a 12-byte head plus the
        // name bytes.
        b.u16(s.material).u16(s.firstVertex).u16(s.vertexCount).u16(s.firstIndex).u16(s.indexCount).u8(s.skinned);
        if (model.version < 20) {
            // 257 bytes of NUL-terminated text; a 257-byte name fills it all.
            std::string text = s.name.substr(0, 257);
            text.resize(257, '\0');
            b.raw(text);
        } else {
            b.name(s.name);
        }
    }
    return b.str();
}

std::string MzWriter::vertexData(const Model& model)
{
    Bytes b;
    const std::uint32_t v = model.version;
    // Before version 15 no flag byte is written, yet every vertex still carries colour because
    // colorRecord is true for all versions below 19.
    if (v >= 15) b.u8(model.colorFlag);
    const bool colorRecord = v < 19 || model.colorFlag;
    // Each record is 12 bytes of position and 12 zero bytes. Below version 19, 44 more bytes
    // follow (68 in all); from 19, 28 bytes follow, plus 16 of colour when the flag is set (52 or
    // 68).
    for (const Vertex& x : model.vertices) {
        vec3(b, x.position);
        b.zeros(12);  // bytes 12-23 are not read
        if (v < 19) {
            b.f32(x.color[0]).f32(x.color[1]).f32(x.color[2]).f32(x.color[3]);
            for (float w : x.weights) b.f32(w);
            for (std::uint8_t i : x.bones) b.u8(i);
            b.f32(x.uv[0]).f32(x.uv[1]);
        } else {
            for (float w : x.weights) b.f32(w);
            for (std::uint8_t i : x.bones) b.u8(i);
            b.f32(x.uv[0]).f32(x.uv[1]);
            // From version 19 the colour sits after the uv, and it is written only when the flag
            // is non-zero.
            if (colorRecord) b.f32(x.color[0]).f32(x.color[1]).f32(x.color[2]).f32(x.color[3]);
        }
    }
    return b.str();
}

std::string MzWriter::faceData(const Model& model)
{
    Bytes b;
    for (std::uint32_t i : model.indices) {
        // From version 19 only the low 16 bits of each index are written, so 70000 is written as
        // 4464.
        if (model.version < 19)
            b.u32(i);
        else
            b.u16(i);
    }
    return b.str();
}

// Fields go out in the reader's order, each from the version noted on Material, and moving a line
// shifts every later field. Below version 4 the record is the name, 67 fixed bytes and the layer
// list.
std::string MzWriter::materialRecord(const Material& m, std::uint32_t v)
{
    Bytes b;
    b.name(m.name);
    b.u8(0);        // not used
    b.zeros(64);    // four blocks of 16 bytes, not used
    b.u8(0);        // not used
    b.u8(m.twoSided);
    if (v >= 4) b.u8(m.scrollU).u8(m.scrollV);
    if (v >= 29) b.u8(m.rotate).u8(m.resetRotation).u8(m.resetScroll);
    if (v >= 4) b.f32(m.speedU);
    if (v >= 26) floatKeys(b, m.speedUKeys);
    if (v >= 4) b.f32(m.speedV);
    if (v >= 26) floatKeys(b, m.speedVKeys);
    // From version 28, two zero bytes sit between the speed V keys and the third-speed keys.
    if (v >= 28) b.zeros(2);  // not used
    if (v >= 29) floatKeys(b, m.thirdSpeedKeys);
    if (v >= 9) b.u8(m.noShadow);
    if (v >= 12) b.u8(m.unlit);
    if (v >= 14) b.u8(m.noDepthCheck).u8(m.noDepthWrite);
    if (v >= 27) b.u8(m.forceBlend);
    if (v >= 7) {
        b.f32(m.alpha);
        floatKeys(b, m.alphaKeys);
    }
    if (v >= 10) {
        vec3(b, m.color);
        vec3Keys(b, m.colorKeys);
    }
    if (v >= 7) b.u16(m.columns).u16(m.rows).u16(m.order);
    if (v >= 26) u16Keys(b, m.orderKeys);
    if (v >= 7) b.u16(m.interval);
    // Layers are a u32 count, then each texture name followed by one blend byte.
    b.u32(static_cast<std::uint32_t>(m.layers.size()));
    for (const Layer& l : m.layers) b.name(l.texture).u8(l.blendMode);
    return b.str();
}

std::string MzWriter::materialData(const Model& model)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(model.materials.size()));
    for (const Material& m : model.materials) b.raw(materialRecord(m, model.version));
    return b.str();
}

std::string MzWriter::animationData(const Model& model)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(model.animations.size()));
    // Each animation is its name followed by a u32 start and a u32 end.
    for (const Animation& a : model.animations) b.name(a.name).u32(a.start).u32(a.end);
    return b.str();
}

// No version is checked, so the ribbon block has the same layout in every version.
std::string MzWriter::ribbonBlock(const Ribbon& r)
{
    Bytes b;
    b.u8(r.visibility).f32(r.heightAbove).f32(r.heightBelow).i16(r.edgesPerSecond).f32(r.lifespan).f32(r.gravity);
    b.i16(r.tileCount0).i16(r.tileCount1).i16(r.textureSlot);
    vec3(b, r.color);
    b.f32(r.alpha).i16(r.blendType).name(r.texture);
    byteKeys(b, r.visibilityKeys);
    floatKeys(b, r.heightAboveKeys);
    floatKeys(b, r.heightBelowKeys);
    i16Keys(b, r.textureSlotKeys);
    vec3Keys(b, r.colorKeys);
    floatKeys(b, r.alphaKeys);
    return b.str();
}

// Each field is gated at the version noted on Particle; if a gate disagrees with the reader, every
// later field is read out of place.
std::string MzWriter::particleBlock(const Particle& p, std::uint32_t v)
{
    Bytes b;
    b.u8(p.visibility).f32(p.speed).f32(p.speedVariation).f32(p.latitude).f32(p.gravity);
    if (v >= 17) b.f32(p.attraction);
    b.f32(p.lifespan);
    if (v >= 5) b.f32(p.lifespanVariation);
    b.f32(p.emissionRate);
    if (v >= 17) b.i16(p.emissionStart);
    if (v >= 11) b.u16(p.maxParticles);
    if (v >= 13) b.u8(p.atPivot);
    if (v >= 18) b.u8(p.follow);
    if (v >= 23) b.u8(p.alignedHead);
    if (v >= 24) b.f32(p.alignedHeadRotation);
    if (v >= 25) b.u8(p.pathMode).f32(p.pathRadius).f32(p.pathRate);
    if (v >= 5) b.f32(p.headAspect);
    if (v >= 6) b.f32(p.spinMin).f32(p.spinMax).f32(p.spinStep);
    if (v >= 15) b.f32(p.spinStepVariation);
    b.f32(p.boxX).f32(p.boxZ);
    if (v >= 16) b.f32(p.boxY);
    b.i16(p.blendType).i16(p.tileColumns).i16(p.tileRows);
    if (v >= 6) b.i16(p.tileMode).i16(p.tileInterval);
    b.f32(p.spareScalar).f32(p.middleTime);
    // The three segment colours are followed by one alpha triple and one size triple, each written
    // as a whole Vec3.
    for (const Vec3& c : p.segmentColors) vec3(b, c);
    vec3(b, p.segmentAlphas);
    vec3(b, p.segmentSizes);
    if (v >= 5) vec3(b, p.sizeVariations);
    if (v >= 21) b.u8(p.sharedVariation);
    // Four triples of i16, twelve values in all.
    for (const auto& interval : p.intervals) b.i16(interval[0]).i16(interval[1]).i16(interval[2]);
    b.u8(p.head).u8(p.tail).u8(p.lightingOff).u8(p.fogOff);
    if (v >= 22) b.u8(p.spareFlag);
    b.name(p.texture);
    byteKeys(b, p.visibilityKeys);
    floatKeys(b, p.speedKeys);
    floatKeys(b, p.speedVariationKeys);
    floatKeys(b, p.latitudeKeys);
    floatKeys(b, p.gravityKeys);
    if (v >= 17) floatKeys(b, p.attractionKeys);
    floatKeys(b, p.emissionRateKeys);
    floatKeys(b, p.boxXKeys);
    floatKeys(b, p.boxZKeys);
    if (v >= 16) floatKeys(b, p.boxYKeys);
    return b.str();
}

std::string MzWriter::boneRecord(const Bone& bone, std::uint32_t v)
{
    Bytes b;
    b.u32(bone.objectId).name(bone.name).u32(bone.parentId);
    if (v >= 5) {
        // From version 5 all four rows are written (48 bytes); before that only the pivot row is
        // written (12 bytes).
        for (const Vec3& row : bone.matrix) vec3(b, row);
    } else {
        vec3(b, bone.matrix[3]);
    }
    vec3Keys(b, bone.translation);
    quatKeys(b, bone.rotation);
    vec3Keys(b, bone.scaling);
    // Both flag bytes come before either block, and when both blocks are present the ribbon block
    // comes first.
    b.u8(bone.hasRibbon ? 1 : 0).u8(bone.hasParticle ? 1 : 0);
    if (bone.hasRibbon) b.raw(ribbonBlock(bone.ribbon));
    if (bone.hasParticle) b.raw(particleBlock(bone.particle, v));
    return b.str();
}

std::string MzWriter::boneData(const Model& model)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(model.bones.size()));
    for (const Bone& bone : model.bones) b.raw(boneRecord(bone, model.version));
    return b.str();
}

std::string MzWriter::write(const Model& model)
{
    std::string file;
    // Chunk order is fixed. MVER and MANM follow their flags, MVTX and MFAC are written only when
    // their lists are non-empty, and MSUB, MMTX and MBON are always written, even when empty.
    if (model.writeVersion) file += chunk(MVER, versionData(model.version));
    file += chunk(MSUB, subModelData(model));
    if (!model.vertices.empty()) file += chunk(MVTX, vertexData(model));
    if (!model.indices.empty()) file += chunk(MFAC, faceData(model));
    file += chunk(MMTX, materialData(model));
    if (model.writeAnimations) file += chunk(MANM, animationData(model));
    file += chunk(MBON, boneData(model));
    return file;
}

MzWriter::Model MzWriter::makeModel(std::uint32_t vertexCount, std::uint32_t triangleCount, std::uint32_t boneCount,
                                    std::uint32_t keysPerBone, std::uint32_t animationCount,
                                    std::uint32_t materialCount, std::uint32_t version)
{
    // A sub-model's first vertex and first index are 16-bit in the file: a
    // model past them would wrap into sub-models that index outside their
    // own ranges, which is a hostile file, not the model asked for.
    if (vertexCount > 0xFFFF || std::uint64_t(triangleCount) * 3 > 0xFFFF)
        throw std::invalid_argument("MzWriter::makeModel: vertex and index starts must fit 16 bits");
    Model m;
    m.version = version;
    m.colorFlag = 0;
    // A material count of zero becomes one, so the slice divisions below never divide by zero.
    if (materialCount == 0) materialCount = 1;
    m.vertices.resize(vertexCount);
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        Vertex& v = m.vertices[i];
        // Positions and uv follow fixed modulus patterns, so vertices differ without any random
        // input. The weights 0.75 and 0.25 tie vertex i to bones i and i+1, modulo boneCount.
        v.position = {{static_cast<float>(i % 97), static_cast<float>(i % 89) * 0.5f, static_cast<float>(i % 83)}};
        v.uv = {{static_cast<float>(i % 7) / 7.0f, static_cast<float>(i % 5) / 5.0f}};
        if (boneCount) {
            v.bones = {{static_cast<std::uint8_t>(i % boneCount), static_cast<std::uint8_t>((i + 1) % boneCount), 0, 0}};
            v.weights = {{0.75f, 0.25f, 0, 0}};
        }
    }
    // Each material's sub-model owns an equal slice of the vertices and of
    // the triangles; every triangle stays inside its slice.
    const std::uint32_t vertexSlice = vertexCount / materialCount;
    const std::uint32_t triangleSlice = triangleCount / materialCount;
    for (std::uint32_t s = 0; s < materialCount; ++s) {
        const std::uint32_t firstVertex = s * vertexSlice;
        // The last sub-model takes the remainder. With 10 vertices and 5 triangles over 3
        // materials, the slices are 3 and 1, so sub-model 2 gets vertices 6-9 and 3 triangles.
        const std::uint32_t vertices = s + 1 == materialCount ? vertexCount - firstVertex : vertexSlice;
        const std::uint32_t triangles = s + 1 == materialCount ? triangleCount - s * triangleSlice : triangleSlice;
        SubModel sub;
        sub.material = static_cast<std::uint16_t>(s);
        sub.firstVertex = static_cast<std::uint16_t>(firstVertex);
        sub.vertexCount = static_cast<std::uint16_t>(vertices);
        // Index runs are appended in sub-model order, so each firstIndex is the number of indices
        // already pushed.
        sub.firstIndex = static_cast<std::uint16_t>(m.indices.size());
        sub.indexCount = static_cast<std::uint16_t>(triangles * 3);
        sub.skinned = boneCount ? 1 : 0;
        sub.name = "part" + std::to_string(s);
        m.subModels.push_back(sub);
        // The offsets (7t + t/3) mod vertices stay inside the slice; with 4 vertices the first
        // triangle has offsets 0, 3 and 2. A slice with no vertices gets index 0.
        for (std::uint32_t t = 0; t < triangles * 3; ++t)
            m.indices.push_back(vertices ? firstVertex + (t * 7 + t / 3) % vertices : 0);

        Material mat;
        mat.name = "material" + std::to_string(s);
        // Each material gets two alpha keys and one layer, whose blend mode cycles through 0-6.
        mat.alphaKeys = {{0, 1.0f}, {1000, 0.5f}};
        Layer layer;
        layer.texture = "skin" + std::to_string(s) + ".tga";
        layer.blendMode = static_cast<std::uint8_t>(s % 7);
        mat.layers.push_back(layer);
        m.materials.push_back(mat);
    }
    for (std::uint32_t a = 0; a < animationCount; ++a)
        m.animations.push_back({"anim" + std::to_string(a), a * 1000, a * 1000 + 999});
    for (std::uint32_t i = 0; i < boneCount; ++i) {
        Bone bone;
        bone.objectId = i;
        bone.name = "bone" + std::to_string(i);
        // The bones form a chain: bone 0 has parent 0xFFFFFFFF and each later bone has the one
        // before it. The pivot rises by one per bone.
        bone.parentId = i == 0 ? 0xFFFFFFFFu : i - 1;
        bone.matrix[3] = {{0, static_cast<float>(i), 0}};
        for (std::uint32_t k = 0; k < keysPerBone; ++k) {
            // Keys are 33 time units apart, and each translation key raises y by one.
            const std::uint32_t t = k * 33;
            bone.translation.push_back({t, {{0, static_cast<float>(k), 0}}});
            bone.rotation.push_back({t, {{0, 0, 0, 1}}});
            bone.scaling.push_back({t, {{1, 1, 1}}});
        }
        m.bones.push_back(bone);
    }
    return m;
}

void MzWriter::addEmitters(Model& model, const std::string& particleTexture, const std::string& ribbonTexture)
{
    // Bones 1 and 2 are changed in place, so a model with fewer than three bones throws before
    // anything changes.
    if (model.bones.size() < 3) throw std::invalid_argument("MzWriter::addEmitters: the model needs three bones");
    Particle& p = model.bones[1].particle;
    // Only this flag makes boneRecord write the particle block; without it the particle fields are
    // never written.
    model.bones[1].hasParticle = true;
    p.texture = particleTexture;
    p.lifespan = 1.0f;
    p.emissionRate = 30.0f;
    p.speed = 2.0f;
    p.head = 1;
    Ribbon& r = model.bones[2].ribbon;
    model.bones[2].hasRibbon = true;
    r.texture = ribbonTexture;
    r.lifespan = 1.0f;
    r.edgesPerSecond = 30;
    r.heightAbove = r.heightBelow = 1.0f;
}

}  // namespace testsupport
