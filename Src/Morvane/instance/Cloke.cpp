/*
 * A cloak is a model worn over one part of a wearer and skinned each frame with the wearer's
 * skeleton. create records the wearer and priority and registers through ModelObservation, which
 * fills m_pModel. It passes preLoad as the callback. preLoad builds one SubModelInstance per
 * sub-model, and onLoaded initialises them. update skins the model and hands the resulting buffer
 * to every part. letEngineGo runs from the destructor or from LiveScene::releaseEngine. It forgets
 * the parts, releases the model and deletes the parts, which leaves the cloak inert.
 */
#include <morvane/Cloke.h>

#include "core/EngineGeneration.h"
#include "core/LibraryHeap.h"
#include "instance/LiveScene.h"
#include "instance/ModelObservation.h"
#include "model/ModelManager.h"

#include <morvane/IModel.h>
#include <morvane/IMorvane.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/Matrix4.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/SubModelInstance.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(Cloke)

Cloke::Cloke()
    : m_pModel(nullptr),
      m_pWearer(nullptr),
      m_pVertexBuffer(nullptr),
      m_bPreLoaded(0),
      m_priority(0)
#ifndef MORVANE_OLDER_BUILD
      ,
      m_pBoneTransforms(nullptr),
      m_pBoneRotations(nullptr)
#endif
      ,
      m_generation(EngineGeneration::current())
{
#ifdef MORVANE_OLDER_BUILD
    // Matched by the decrement in the destructor, which happens only while the counting engine's
    // generation is still live.
    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_CLOKES, 1);
#endif
}

// When LiveScene::releaseEngine has already run letEngineGo, the model is null and the part list
// is empty. The second pass then releases nothing.
Cloke::~Cloke()
{
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("Cloke::~Cloke");
#endif
    // The model, the parts and their textures go back as at engine release.
    letEngineGo();
#ifndef MORVANE_OLDER_BUILD
    delete[] m_pBoneTransforms;
    delete[] m_pBoneRotations;
#else
    // Only the engine that counted the cloak is told it goes.
    if (EngineGeneration::isLive(m_generation))
        if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_CLOKES, -1);
#endif
}

// An empty part list returns before any vector is built.
void Cloke::forgetParts()
{
    if (m_subModelInstances.empty()) return;
    // A SubModelInstance* array is not an IRenderable* array.
    std::vector<IRenderable*> parts(m_subModelInstances.begin(), m_subModelInstances.end());
    RenderQueue::forget(parts.data(), parts.size());
}

void Cloke::letEngineGo()
{
    // Runs before the parts are deleted, so RenderQueue::forget still receives live pointers.
    forgetParts();
    if (m_pModel) {
        // The observer is removed before the model is released, so the model never calls back into
        // a cloak that no longer holds it.
        m_pModel->removeObserver(this);
        if (IModelManager* manager = ModelManager::getInstance()) manager->releaseModel(m_pModel);
        m_pModel = nullptr;
    }
    // The parts' materials give their textures back while the engine that
    // made them still runs.
    for (SubModelInstance* part : m_subModelInstances) delete part;
    m_subModelInstances.clear();
    // With m_pModel null, onLoaded and update return at once, and the cloak draws nothing.
    m_pVertexBuffer = nullptr;
    m_bPreLoaded = 0;
    LiveScene::remove(this);
}

bool Cloke::create(ModelInstance* wearer, const std::string& fileName, stolvar::Stream* infoStream, int priority)
{
    // A second create while a model is held fails, as does one made without a model manager.
    if (m_pModel || !ModelManager::getInstance()) return false;
    m_pWearer = wearer;
    m_priority = priority;
    const ModelObservation::Tags tags = {"Cloke2", "Cloke1"};
#ifndef MORVANE_OLDER_BUILD
    const int requestArg = 0;
#else
    const int requestArg = 2;
#endif
    if (!ModelObservation::take(this, m_pModel, fileName, infoStream, priority, requestArg, tags,
                                [this] { preLoad(); }))
        return false;
    // Only a cloak whose model was taken is tracked for engine release.
    LiveScene::add(this);
    return true;
}

void Cloke::preLoad()
{
    // Appends rather than replaces. onLoaded calls it only while m_bPreLoaded is 0. m_pModel must
    // be set.
    const std::uint32_t parts = m_pModel->getNumSubModels();
    for (std::uint32_t i = 0; i < parts; ++i) {
        // Each part is built against the wearer, but the cloak owns it and deletes it in
        // letEngineGo.
        m_subModelInstances.push_back(new SubModelInstance(
            m_pWearer, m_pModel, m_pModel->getSubModel(static_cast<std::int32_t>(i)), m_priority));
    }
    m_bPreLoaded = 1;
}

void Cloke::onLoaded(bool)
{
    if (!m_pModel) return;
    if (!m_bPreLoaded) preLoad();
    const std::uint32_t parts = m_pModel->getNumSubModels();
    // Bounded by both counts: a model reporting 3 sub-models with 2 parts built initialises only
    // 2.
    for (std::uint32_t i = 0; i < parts && i < m_subModelInstances.size(); ++i)
        m_subModelInstances[i]->init(m_pModel->getSubModel(static_cast<std::int32_t>(i)), m_priority);
}

void Cloke::onDeviceLost()
{
    // The dropped buffer is replaced on the next update, once the model is ready.
    m_pVertexBuffer = nullptr;
    for (SubModelInstance* part : m_subModelInstances) part->setVertexBuffer(nullptr);
}

#ifndef MORVANE_OLDER_BUILD
Matrix4* Cloke::getBoneTransform() { return m_pBoneTransforms; }

Matrix4* Cloke::getBoneRotation() { return m_pBoneRotations; }
#endif

void Cloke::update(Skeleton* skeleton, const AnimationTime* time, const Color4& colour)
{
    // Nothing is skinned or updated until the model reports MODEL_STATE_READY.
    if (!m_pModel || m_pModel->getLoadState() != MODEL_STATE_READY) return;
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    // The cloak's vertices name the wearer's bones.
    m_pVertexBuffer = params && params->hardwareSkinning ? m_pModel->skinHardware(skeleton, time)
                                                         : m_pModel->skinSoftware(skeleton, time);
    for (SubModelInstance* part : m_subModelInstances) {
        // Every part gets the buffer, hidden or not; ModelInstance::update skips its own hidden
        // parts.
        part->setVertexBuffer(m_pVertexBuffer);
        part->update(true, time, colour);
    }
}

// A cloak with no parts counts as loaded.
bool Cloke::textureLoaded()
{
    for (SubModelInstance* part : m_subModelInstances) {
        // A part without layers has no texture to wait for (as the wearer's
        // own parts); it is never drawn either.
        if (part->getMaterial()->numLayers() > 0 && !part->textureLoaded()) return false;
    }
    return true;
}

const std::string& Cloke::getTextureFilename()
{
    // The static empty string keeps the returned reference valid after the call.
    static const std::string none;
    if (m_subModelInstances.empty()) return none;
    // Only the first part's first layer is consulted.
    const MaterialLayer* layer = m_subModelInstances.front()->getMaterial()->getLayer(0);
    return layer ? layer->getTextureName() : none;
}

#ifndef MORVANE_OLDER_BUILD
void Cloke::setIsBigTexture(bool on)
{
    // The flag goes to the model and then to each part.
    if (m_pModel) m_pModel->setIsBigTexture(on);
    for (SubModelInstance* part : m_subModelInstances) part->setIsBigTexture(on);
}
#endif

}  // namespace qel
