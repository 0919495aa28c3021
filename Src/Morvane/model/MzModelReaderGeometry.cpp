// MzModelReader: the geometry of a model file. Sub-models (from either
// pass), the vertex and face arrays, the checks that every draw stays inside
// them, and the hardware-skinning bone palettes.
#include "model/MzModelReader.h"

#include "core/ByteOrder.h"
#include "model/ModelCodecMz.h"
#include "model/ModelVertex.h"
#include "model/MzDecodeStaging.h"
#include "model/MzModelReaderFaces.h"
#include "model/MzModelReaderVertices.h"
#include "model/MzReader.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qel {

namespace {

const int LINE_BAD_SUBMODEL = 2016;

// Pre-v20 sub-model records, and the head of later ones.
const std::uint32_t SUBMODEL_RECORD_OLD = 268;
const std::uint32_t SUBMODEL_HEAD = 12;
const std::uint32_t SUBMODEL_NAME_OLD = 257;

// Hardware skinning: palette slots of the skinning effect; the last one
// stands for "no bone".
const std::uint8_t PALETTE_NO_BONE = 60;
const float PALETTE_MIN_WEIGHT = 0.0001f;

// The draw ranges of a sub-model. A vertex count of 0 gives an empty range
// (last vertex below the first) rather than wrapping to 65535; false when the
// last vertex does not fit the 16-bit range.
bool setRanges(SubModel& subModel, std::uint32_t firstVertex, std::uint32_t vertexCount, std::uint16_t firstIndex,
               std::uint16_t indexCount)
{
    subModel.setIndexRange(firstIndex, indexCount);
    if (vertexCount == 0) {
        const std::uint16_t start = static_cast<std::uint16_t>(firstVertex ? firstVertex : 1);
        subModel.setVertexRange(start, static_cast<std::uint16_t>(start - 1));
        return true;
    }
    const std::uint32_t last = firstVertex + vertexCount - 1;
    subModel.setVertexRange(static_cast<std::uint16_t>(firstVertex), static_cast<std::uint16_t>(last));
    return last <= 0xffff;
}

// A bone met for the first time in a sub-model takes the next palette slot.
// Out of line: it runs once per bone, and the vertex loop keeps its
// registers without the call.
__attribute__((noinline)) void newSlot(std::int16_t* slot, std::vector<std::int32_t>& palette, std::uint8_t bone)
{
    slot[bone] = static_cast<std::int16_t>(palette.size());
    palette.push_back(bone);
}

}  // namespace

bool MzModelReader::infoSubModels(MzReader& r)
{
    const std::uint32_t count = r.u32();
    m_model.m_subModels.reserve(m_model.m_subModels.size() + r.boundedCount(count, 12));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        const std::uint16_t material = r.u16();
        const std::uint16_t firstVertex = r.u16();
        const std::uint16_t vertexCount = r.u16();
        const std::uint16_t firstIndex = r.u16();
        const std::uint16_t indexCount = r.u16();
        const std::uint8_t skinned = r.u8();
        std::string name;
        if (!r.name(name)) break;
        SubModel subModel;
        subModel.setMaterialIndex(material);
        if (!setRanges(subModel, firstVertex, vertexCount, firstIndex, indexCount)) {
            error(LINE_BAD_SUBMODEL, "mz info error, reason: sub-model out of range, ", m_model.m_fileName);
            return false;
        }
        subModel.setSkinned(skinned != 0);
        subModel.setName(name);
        if (skinned) m_model.m_bSkinned = 1;
        m_model.m_subModels.push_back(subModel);
    }
    return true;
}

void MzModelReader::readSubModels(MzReader& r)
{
    if (m_model.m_bInfoLoaded && !m_model.m_subModels.empty()) return;
    std::vector<SubModel>& subModels = m_staging->subModels;
    while (!r.exhausted()) {
        const std::uint32_t recordSize = m_version < 20 ? SUBMODEL_RECORD_OLD : SUBMODEL_HEAD;
        const std::uint8_t* head = r.remaining() >= recordSize ? r.take(recordSize) : nullptr;
        if (!head) break;
        MzReader fields(head, recordSize);
        const std::uint16_t material = fields.u16();
        const std::uint16_t firstVertex = fields.u16();
        const std::uint16_t vertexCount = fields.u16();
        const std::uint16_t firstIndex = fields.u16();
        const std::uint16_t indexCount = fields.u16();
        const std::uint8_t skinned = fields.u8();
        std::string name;
        if (m_version < 20) {
            // A name without its terminating zero is cut at the record's end.
            const char* text = reinterpret_cast<const char*>(head + 11);
            const void* nul = std::memchr(text, 0, SUBMODEL_NAME_OLD);
            name.assign(text, nul ? static_cast<const char*>(nul) - text : SUBMODEL_NAME_OLD);
        } else {
            const std::uint32_t length = head[11];
            if (r.remaining() < length) break;
            name.assign(reinterpret_cast<const char*>(r.take(length)), length);
        }
        SubModel subModel;
        subModel.setMaterialIndex(material);
        if (!setRanges(subModel, firstVertex, vertexCount, firstIndex, indexCount)) m_badSubModel = true;
        subModel.setSkinned(skinned != 0);
        subModel.setName(name);
        if (skinned) m_staging->skinned = true;
        subModels.push_back(subModel);
    }
}

void MzModelReader::readVertices(MzReader& r)
{
    const std::uint8_t colorFlag = m_version >= 15 ? r.u8() : 0;
    const mzvertices::Layout layout = m_version < 19 ? mzvertices::Layout::Old
                                      : colorFlag      ? mzvertices::Layout::Color
                                                       : mzvertices::Layout::Plain;
    const std::uint32_t recordSize = mzvertices::recordSize(layout);
    const std::uint32_t count = r.remaining() / recordSize;

    MzDecodeStaging& staging = *m_staging;
    staging.hasVertices = true;
    staging.vertices.reset(count ? new ModelVertex[count] : nullptr);
    staging.numVertices = count;
    staging.vertexColor = colorFlag;
    staging.positionStream.reset();
    staging.texcoordStream.reset();
    m_weightedBones = 0;
    if (count == 0) return;
    // The records are whole by the count above: one bounds check for all.
    const std::uint8_t* records = r.take(count * recordSize);
    mzvertices::Streams streams;
    if (m_model.m_decodeSeveralStreams.load(std::memory_order_relaxed)) {
        // count is below 2^32 / 52, so neither size overflows.
        streams.color = colorFlag != 0;
        staging.positionStream.reset(new float[std::size_t(count) * 3u + 1u]);
        staging.texcoordStream.reset(new std::uint8_t[std::size_t(count) * (streams.color ? 12u : 8u)]);
        streams.positions = staging.positionStream.get();
        streams.texcoords = staging.texcoordStream.get();
    }
    Vector3 lo, hi;
    m_weightedBones =
        mzvertices::fill(layout, records, count, staging.vertices.get(), lo, hi, mzvertices::bestPath(), streams);
    staging.hasBounds = true;
    ModelCodecMz::boundsFromExtents(lo, hi, staging.aabb, staging.boundingSphere);
}

void MzModelReader::readFaces(MzReader& r)
{
    // Whole triangles only, so the index buffer never reads past the copy.
    const std::uint32_t indexSize = m_version < 19 ? 4 : 2;
    const std::uint32_t triangleSize = 3 * indexSize;
    const std::uint32_t bytes = r.remaining() / triangleSize * triangleSize;
    m_staging->hasFaces = true;
    m_staging->faceData.reset(bytes ? new std::uint8_t[bytes] : nullptr);
    m_staging->faceDataSize = bytes;
    // The draw-range check needs the highest index: found on the way, so the
    // check can pass every sub-model at once when it names a vertex.
    m_highestFaceIndex = 0;
    m_faceIndexSize = indexSize;
    if (!bytes) return;
    m_highestFaceIndex =
        mzfaces::copy(r.take(bytes), m_staging->faceData.get(), bytes / indexSize, indexSize, mzfaces::bestPath());
}

std::vector<SubModel*> MzModelReader::decodedSubModels()
{
    std::vector<SubModel*> all;
    for (SubModel& subModel : m_model.m_subModels) all.push_back(&subModel);
    if (m_staging)
        for (SubModel& subModel : m_staging->subModels) all.push_back(&subModel);
    return all;
}

// A file without the chunk leaves the model's own array in place; the render
// thread never writes those before completion.
std::uint32_t MzModelReader::decodedVertexCount() const
{
    return m_staging && m_staging->hasVertices ? m_staging->numVertices : m_model.m_numVertices;
}

ModelVertex* MzModelReader::decodedVertices() const
{
    return m_staging && m_staging->hasVertices ? m_staging->vertices.get() : m_model.m_vertices.get();
}

std::uint32_t MzModelReader::decodedFaceDataSize() const
{
    return m_staging && m_staging->hasFaces ? m_staging->faceDataSize : m_model.m_faceDataSize;
}

const std::uint8_t* MzModelReader::decodedFaceData() const
{
    return m_staging && m_staging->hasFaces ? m_staging->faceData.get() : m_model.m_faceData.get();
}

bool MzModelReader::checkSubModels()
{
    const std::uint32_t vertices = decodedVertexCount();
    const std::uint32_t indexSize = m_version < 19 ? 4 : 2;
    const std::uint32_t indices = decodedFaceDataSize() / (indexSize * 3) * 3;
    const std::uint8_t* faces = decodedFaceData();
    bool ok = !m_badSubModel;
    // The decode's own face block read with this index width: no index of it
    // is above the highest found while copying it.
    const bool belowHighest = m_staging && m_staging->hasFaces && m_faceIndexSize == indexSize;
    const std::vector<SubModel*> subModels = decodedSubModels();
    for (std::size_t s = 0; ok && s < subModels.size(); ++s) {
        SubModel& subModel = *subModels[s];
        const std::uint32_t first = subModel.getVertexStart();
        const std::uint32_t last = subModel.getVertexEnd();
        const std::uint32_t indexStart = subModel.getIndexStart();
        const std::uint32_t indexCount = subModel.getIndexCount();
        if (last < first) {
            // No vertices: nothing may be drawn from it.
            ok = indexCount == 0;
            continue;
        }
        if (last >= vertices || indexStart + indexCount > indices) {
            ok = false;
            break;
        }
        // A sub-model is drawn with its own vertex range, and a device may
        // read only those vertices: every index it draws must name one of
        // them (the index buffer keeps the low 16 bits of older 32-bit
        // indices). A range from the first vertex up to the block's highest
        // index holds them all without a look.
        if (indexCount == 0 || (belowHighest && first == 0 && m_highestFaceIndex <= last)) continue;
        std::uint32_t lowest = 0, highest = 0;
        mzfaces::span(faces, indexStart, indexCount, indexSize, lowest, highest);
        if (lowest < first || highest > last) ok = false;
    }
    if (!ok) error(LINE_BAD_SUBMODEL, "mz file error, reason: sub-model out of range, ", m_model.m_fileName);
    return ok;
}

void MzModelReader::remapBonePalettes()
{
    // Only the decode's own vertices are rewritten: a model file without
    // vertices leaves the model's alone.
    ModelVertex* vertices = m_staging->hasVertices ? m_staging->vertices.get() : nullptr;
    const std::vector<SubModel*> subModels = decodedSubModels();
    // The sub-models themselves may be in the render thread's hands.
    m_staging->hasBonePalettes = true;
    m_staging->bonePalettes.assign(subModels.size(), {});
    for (std::size_t s = 0; s < subModels.size(); ++s) {
        SubModel& subModel = *subModels[s];
        std::vector<std::int32_t>& palette = m_staging->bonePalettes[s];
        palette.clear();
        // This decode's own table: bone index -> palette index.
        std::int16_t slot[256];
        std::fill(std::begin(slot), std::end(slot), static_cast<std::int16_t>(-1));
        const std::uint32_t first = subModel.getVertexStart();
        const std::uint32_t last = subModel.getVertexEnd();
        if (last < first || !vertices) continue;
        // One pass: a bone's slot is fixed when it is first met, so each
        // influence can be rewritten as soon as its slot is known.
        auto remap = [&](float weight, std::uint8_t bone) -> std::uint8_t {
            if (!(weight > PALETTE_MIN_WEIGHT)) return PALETTE_NO_BONE;
            if (slot[bone] < 0) newSlot(slot, palette, bone);
            const std::int16_t assigned = slot[bone];
            return assigned > PALETTE_NO_BONE ? PALETTE_NO_BONE : static_cast<std::uint8_t>(assigned);
        };
        for (std::uint32_t i = first; i <= last; ++i) {
            ModelVertex& v = vertices[i];
            // Every field is read before any byte is stored.
            const float w0 = v.weights[0], w1 = v.weights[1], w2 = v.weights[2], w3 = v.weights[3];
            const std::uint8_t b0 = v.bones[0], b1 = v.bones[1], b2 = v.bones[2], b3 = v.bones[3];
            const bool weighted = (w0 > PALETTE_MIN_WEIGHT) | (w1 > PALETTE_MIN_WEIGHT) | (w2 > PALETTE_MIN_WEIGHT) |
                                  (w3 > PALETTE_MIN_WEIGHT);
            const std::uint8_t n0 = remap(w0, b0);
            const std::uint8_t n1 = remap(w1, b1);
            const std::uint8_t n2 = remap(w2, b2);
            const std::uint8_t n3 = remap(w3, b3);
            const std::uint8_t remapped[4] = {n0, n1, n2, n3};
            std::memcpy(v.bones, remapped, sizeof remapped);
            // A vertex left with no bone at all keeps its bind pose through
            // slot 60, whatever its negligible weights add up to.
            const float sum = w0 + w1 + w2 + w3;
            if (sum < PALETTE_MIN_WEIGHT || !weighted) v.weights[0] = 1.0f;
        }
    }
}

}  // namespace qel
