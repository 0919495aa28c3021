// MzModelReader: the two passes. The information pass and the decode walk
// the chunks of their stream and hand each chunk to the reader of its part
// of the file:
//   MzModelReaderGeometry.cpp   sub-models, vertices, faces, the draw-range
//                               checks and the bone palette remap
//   MzModelReaderMaterials.cpp  materials and their layers
//   MzModelReaderBones.cpp      animations, bones and the bone checks
//   MzModelReaderEmitters.cpp   the ribbon and particle emitters of a bone
#include "model/MzModelReader.h"

#include "core/Trace.h"
#include "model/ModelCodecMz.h"
#include "model/MzChunkWalk.h"
#include "model/MzDecodeStaging.h"
#include "model/MzReader.h"

#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include <cstdint>
#include <string>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";

const std::uint32_t TAG_MVER = 0x4d564552;
const std::uint32_t TAG_MSUB = 0x4d535542;
const std::uint32_t TAG_MVTX = 0x4d565458;
const std::uint32_t TAG_MFAC = 0x4d464143;
const std::uint32_t TAG_MMTX = 0x4d4d5458;
const std::uint32_t TAG_MANM = 0x4d414e4d;
const std::uint32_t TAG_MBON = 0x4d424f4e;


}  // namespace

MzModelReader::MzModelReader(ModelCodecMz& model)
    : m_model(model), m_staging(nullptr), m_version(0), m_badSubModel(false), m_weightedBones(0),
      m_highestFaceIndex(0), m_faceIndexSize(0)
{
}

const RenderSystemParams* MzModelReader::renderSystemParams()
{
    IMorvane* engine = getMorvane();
    return engine ? engine->getRenderSystemParams() : nullptr;
}

void MzModelReader::error(int line, const char* text, const std::string& detail)
{
    traceLine(TRACE_ERROR, TRACE_FILE, line, {text, detail});
}

bool MzModelReader::fail()
{
    // Nothing of a failed decode is published.
    m_staging = nullptr;
    m_model.m_decodeStaging.reset();
    m_model.setLoadState(MODEL_STATE_FAILED);
    return false;
}

// ---------------------------------------------------------------------------
// Information pass

bool MzModelReader::loadInfo(stolvar::Stream* info)
{
    if (m_model.getLoadState() > MODEL_STATE_NEW) return true;
    if (!info || !(stolvar::getPerfOption() & stolvar::PERF_INFO_PASS)) return false;
    // A second pass would only append the same records again.
    if (m_model.m_bInfoLoaded) return true;

    const std::size_t subModels = m_model.m_subModels.size();
    const std::size_t materials = m_model.m_materials.size();
    const std::size_t animations = m_model.m_animations.size();
    const std::size_t bones = m_model.m_bones.size();
    const std::uint8_t skinned = m_model.m_bSkinned;
    const std::uint8_t fbMode = m_model.m_bFbMode;

    bool ok = true;
    walkMzChunks(info, [&](std::uint32_t tag, MzReader& r) {
        switch (tag) {
        case TAG_MSUB: ok = infoSubModels(r); break;
        case TAG_MMTX: ok = infoMaterials(r); break;
        case TAG_MANM: ok = infoAnimations(r); break;
        case TAG_MBON: ok = infoBones(r); break;
        default: break;
        }
        return ok;
    });
    // Instances build their skeleton from these bones at once.
    if (ok) ok = checkBones();

    if (!ok) {
        // Take back what this pass appended: a later decode must find the
        // model as if the pass had never run.
        m_model.m_subModels.resize(subModels);
        m_model.m_materials.resize(materials);
        for (std::size_t i = animations; i < m_model.m_animations.size(); ++i) {
            Animation* animation = m_model.m_animations[i];
            auto it = m_model.m_animationMap.find(animation->name);
            if (it != m_model.m_animationMap.end() && it->second == animation) m_model.m_animationMap.erase(it);
            delete animation;
        }
        m_model.m_animations.resize(animations);
        for (std::size_t i = bones; i < m_model.m_bones.size(); ++i) delete m_model.m_bones[i];
        m_model.m_bones.resize(bones);
        m_model.m_bSkinned = skinned;
        m_model.m_bFbMode = fbMode;
        return false;
    }
    m_model.m_bInfoLoaded = 1;
    return true;
}

// ---------------------------------------------------------------------------
// Decode

bool MzModelReader::decode(stolvar::Stream* stream)
{
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("ModelCodecMz::decode");
#endif
    if (!stream) return fail();
    m_model.setLoadState(MODEL_STATE_DECODING);
    // The render thread may be reading the model (and what an information
    // pass built) all through the decode: every result waits in the
    // decode's own record until the completion publishes it.
    m_model.m_decodeStaging.reset(new MzDecodeStaging);
    m_staging = m_model.m_decodeStaging.get();

    bool ok = true;
    walkMzChunks(stream, [&](std::uint32_t tag, MzReader& r) {
        switch (tag) {
        case TAG_MVER: ok = readVersion(r); break;
        case TAG_MSUB: readSubModels(r); break;
        case TAG_MVTX: readVertices(r); break;
        case TAG_MFAC: readFaces(r); break;
        case TAG_MMTX: ok = readMaterials(r); break;
        case TAG_MANM: ok = readAnimations(r); break;
        case TAG_MBON: ok = readBones(r); break;
        default: break;
        }
        return ok;
    });
    if (!ok) return fail();
    if (!checkSubModels() || !checkBones() || !checkVertexBones()) return fail();

    // Taken on the render thread when the model was requested: the loader
    // thread never reads the engine, which may be going away meanwhile.
    if (m_model.m_decodeHardwareSkinning.load(std::memory_order_relaxed)) remapBonePalettes();

    m_model.setLoadState(MODEL_STATE_DECODED);
    return true;
}

bool MzModelReader::readVersion(MzReader& r)
{
    m_version = r.u32();
    m_staging->hasVersion = true;
    m_staging->version = m_version;
    return m_version != 0;
}

}  // namespace qel
