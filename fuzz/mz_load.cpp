// Takes arbitrary MZ bytes as far as a model goes: decode, completion (device
// buffers), posing, software and hardware skinning, bone palettes, drawing
// each sub-model's material (every layer's pass, sprite sheet and scrolling
// from the file's values included), recycling, device loss and restore, and
// destruction. The first byte chooses the
// engine's stream layout and the real-time switch; the rest is the file.
//
// Besides the sanitizers, the reference render module is the oracle: the
// model must never misuse it (locks out of range, writes past a buffer) and
// must give back every buffer it made.
#include "model/ModelCodecMz.h"

#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/IModelManager.h>
#include <morvane/ISubModel.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <refrender/Client.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class FuzzModel : public qel::ModelCodecMz {
public:
    FuzzModel() : ModelCodecMz("Data\\Model\\fuzz.mz", nullptr) {}
};

qel::IMorvane* s_engine = nullptr;
refrender::IControl* s_render = nullptr;

// The skeleton an instance would build: each bone's parent is the first bone
// whose object id is its parent id.
void buildSkeleton(qel::IModel& model, qel::Skeleton& skeleton)
{
    const std::uint32_t count = model.getBoneCount();
    qel::Bone* bones = skeleton.createBones(count);
    for (std::uint32_t b = 0; b < count; ++b) {
        qel::BoneData* data = model.getBoneData(b);
        bones[b].setBoneData(data);
        bones[b].setSkeleton(&skeleton);
        bones[b].setBoneIndex(b);
        if (!data || data->parentId == -1) continue;
        for (std::uint32_t p = 0; p < count; ++p)
            if (model.getBoneData(p)->objectId == data->parentId) {
                bones[b].setParent(&bones[p]);
                break;
            }
    }
}

// Each sub-model's material as an instance draws it: its own copy, every
// layer's pass both ways (a constant colour, or the material colours) over
// the render system, with time gone by since the last step so that sprite
// sheets and scrolling advance.
void drawMaterials(qel::IModel& model, qel::IRenderSystem* rs)
{
    for (std::uint32_t i = 0; i < model.getNumSubModels(); ++i) {
        qel::ISubModel* part = model.getSubModel(static_cast<std::int32_t>(i));
        if (!part || !part->getMaterial()) continue;
        qel::Material material = *part->getMaterial();
        for (int l = 0; l < material.numLayers(); ++l) {
            qel::MaterialLayer* layer = material.getLayer(l);
            int mode = 0;
            (void)qel::effectiveBlendMode(layer->getBlendMode(), 0.5f, mode);
            for (bool constantColor : {false, true}) {
                layer->setLastTick(1);
                if (layer->beginPass(rs, constantColor)) layer->endPass(rs, constantColor);
            }
        }
    }
}

void animate(qel::IModel& model, qel::Skeleton& skeleton)
{
    std::vector<qel::AnimationTime> times{{0, 0, 0, 0}, {0, 1000, 33, 0}, {0, 200000, 136534, 0}};
    for (std::uint32_t a = 0; a < model.getAnimationCount() && a < 4; ++a) {
        const qel::Animation* clip = model.getAnimation(a);
        times.push_back({clip->timeStart, clip->timeEnd, clip->timeStart, 0});
        times.push_back({clip->timeStart, clip->timeEnd, clip->timeStart / 2 + clip->timeEnd / 2, 0});
        times.push_back({clip->timeStart, clip->timeEnd, clip->timeEnd, 0});
    }
    for (const qel::AnimationTime& t : times) {
        model.updateSkeleton(&skeleton, s_engine->getRenderSystem(), &t);
        model.skinSoftware(&skeleton, &t);
        model.skinHardware(&skeleton, &t);
    }
    for (std::int32_t s = -1; s <= static_cast<std::int32_t>(model.getNumSubModels()); ++s) model.getBonePaletteSize(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    qel::RenderSystemParams params;
    params.hardwareSkinning = 1;  // the bone palette remap runs on every decode
    s_engine = createMorvane(&params);
    s_render = refrender::control();
    if (!s_engine || !s_render) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    s_render->reset();
    s_render->setRecording(false);
    // The engine's own shared buffers stay alive throughout.
    const unsigned vertexBuffers = s_render->live(refrender::Kind::VertexBuffer);
    const unsigned indexBuffers = s_render->live(refrender::Kind::IndexBuffer);
    // The stored record is the engine's own copy; switching its layout per
    // input covers both vertex layouts of every buffer.
    const_cast<qel::RenderSystemParams*>(s_engine->getRenderSystemParams())->singleStreamGeometry = data[0] & 1;
    s_engine->getModelManager()->setRealTimeAnimation((data[0] & 2) != 0);

    FuzzModel* model = new FuzzModel;
    model->takeDecodeParams();
    stolvar::MemoryStream stream(static_cast<const void*>(data + 1), static_cast<stolvar::u32>(size - 1));
    if (model->decode(&stream) && model->finishLoad(nullptr)) {
        {
            qel::Skeleton skeleton;
            buildSkeleton(*model, skeleton);
            animate(*model, skeleton);
            model->onRecycled();
            animate(*model, skeleton);
            model->releaseDeviceObjects();
            model->restoreDeviceObjects();
            animate(*model, skeleton);
            if (qel::IVertexBuffer* vb = model->createVertexBuffer()) vb->release();
            drawMaterials(*model, s_engine->getRenderSystem());
        }
        model->onRecycled();
    }
    model->release();
    if (!s_render->misuses().empty()) __builtin_trap();
    if (s_render->live(refrender::Kind::VertexBuffer) != vertexBuffers ||
        s_render->live(refrender::Kind::IndexBuffer) != indexBuffers)
        __builtin_trap();
    return 0;
}
