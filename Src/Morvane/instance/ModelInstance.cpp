#include <morvane/ModelInstance.h>

#include "core/LibraryHeap.h"
#include "core/NameCompare.h"
#include "core/Trace.h"
#include "instance/LiveScene.h"
#include "instance/ModelInsDiscarder.h"
#include "instance/ModelObservation.h"
#include "model/ModelManager.h"

#include <morvane/Animation.h>
#include <morvane/Bone.h>
#include <morvane/Cloke.h>
#include <morvane/BoneData.h>
#include <morvane/Color4.h>
#include <morvane/IAnimationCallback.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IModel.h>
#include <morvane/IMorvane.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/Math.h>
#include <morvane/ModelNode.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/RibbonSystem.h>
#include <morvane/Skeleton.h>
#include <morvane/SubModelInstance.h>
#include <qmathx/qmathx.h>
#include <stolvar/Profile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(ModelInstance)

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelInstance";
const int TRACE_LINE_NOT_PRELOADED = 412;
const int TRACE_LINE_NO_DISCARDER = 1187;
const int TRACE_LINE_BAD_INDEX = 1342;
const int TRACE_LINE_BAD_CLOKE = 1346;

IModelManager* modelManager() { return ModelManager::getInstance(); }

// Beyond what a 64-bit count of milliseconds holds.
const float STEP_LIMIT = 9.2e18f;

// speed x elapsed, truncated toward zero. A frame time that is negative, not
// a number or past any count (infinity, 1e30) advances nothing: one hostile
// frame must not leave the clock anywhere. Of a sound frame time, a step that
// is not finite counts as 0 and a step past the count saturates.
std::int64_t clockStep(float speed, float elapsedMs)
{
    if (!(elapsedMs >= 0.0f && elapsedMs < STEP_LIMIT)) return 0;
    const float step = speed * elapsedMs;
    if (!std::isfinite(step)) return 0;
    if (step >= STEP_LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (step <= -STEP_LIMIT) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(step);
}

// The renderables being forgotten; reused, render thread only. Never freed,
// so that an instance deleted late in the process still finds it.
std::vector<IRenderable*>& forgetScratch()
{
    static auto* scratch = new std::vector<IRenderable*>();
    return *scratch;
}

template <class Renderables>
void appendRenderables(std::vector<IRenderable*>& out, const Renderables& renderables)
{
    out.insert(out.end(), renderables.begin(), renderables.end());
}

}  // namespace

ModelInstance::ModelInstance()
    : m_pModelNode(nullptr),
      m_pModel(nullptr),
      m_pAnimation(nullptr),
      m_bLoop(1),
      m_bPlaying(1),
      m_bEndNotified(0),
      m_animationSpeed(1.0f),
      m_pCallback(nullptr),
      m_pSkeleton(nullptr),
      m_subModelCursor(0),
      m_pVertexBuffer(nullptr),
      m_bTexturesReady(0),
      m_bPreLoaded(0),
      m_priority(0),
      m_maxParticleNum(0)
{
}

ModelInstance::~ModelInstance()
{
    LiveScene::remove(this);
    forgetRenderables();
    destroyParts();
#ifdef MORVANE_OLDER_BUILD
    // The older build has no discarder: the owner deletes the instance, which
    // lets the model go here.
    if (m_pModel) {
        if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_FACES, -static_cast<int>(getNumFaces()));
        m_pModel->removeObserver(this);
        if (IModelManager* manager = modelManager()) manager->releaseModel(m_pModel);
        m_pModel = nullptr;
    }
#else
    // Normally discard has let the model go. An instance deleted without it
    // must not stay in the model's observer list.
    if (m_pModel) {
        m_pModel->removeObserver(this);
        if (IModelManager* manager = modelManager()) manager->releaseModel(m_pModel);
        m_pModel = nullptr;
    }
#endif
}

void ModelInstance::forgetRenderables()
{
    std::vector<IRenderable*>& gone = forgetScratch();
    gone.clear();
    appendRenderables(gone, m_subModelInstances);
    for (auto& entry : m_clokes)
        if (entry.second) appendRenderables(gone, entry.second->getSubModelList());
    appendRenderables(gone, m_particleSystems);
    appendRenderables(gone, m_ribbonSystems);
    appendRenderables(gone, m_mmParticleSystems);
    RenderQueue::forget(gone.data(), gone.size());
    gone.clear();
}

void ModelInstance::letEngineGo()
{
    forgetRenderables();
    // The skeleton goes below: children hung from its bones let them go.
    if (m_pModelNode) m_pModelNode->forgetChildBones();
    if (m_pModel) {
        if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_FACES, -static_cast<int>(getNumFaces()));
        m_pModel->removeObserver(this);
        if (IModelManager* manager = modelManager()) manager->releaseModel(m_pModel);
        m_pModel = nullptr;
    }
    // Materials give their textures back, cloaks their models, effect
    // systems what they hold, all to the engine that is going.
    destroyParts();
    m_pAnimation = nullptr;
    m_pVertexBuffer = nullptr;
    m_bTexturesReady = 0;
    m_bPreLoaded = 0;
    LiveScene::remove(this);
}

void ModelInstance::destroyParts()
{
    // Cloaks, ribbon, particle and emitter-driven systems go first.
    destroyClokes();
    destroyEffectSystems();
    for (SubModelInstance* part : m_subModelInstances) delete part;
    m_subModelInstances.clear();
    m_subModelCursor = 0;
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
}

bool ModelInstance::create(ModelNode* node, const std::string& fileName, stolvar::Stream* infoStream, int priority,
                           int requestArg)
{
    if (m_pModel || !modelManager()) return false;
    m_pModelNode = node;
    m_priority = priority;
    const ModelObservation::Tags tags = {"Inst2", "Inst1"};
    if (!ModelObservation::take(this, m_pModel, fileName, infoStream, priority, requestArg, tags,
                                [this] { onPreLoaded(); }))
        return false;
    LiveScene::add(this);
    return true;
}

void ModelInstance::discard()
{
#ifndef MORVANE_OLDER_BUILD
    // A queue filled earlier in the frame must not draw what goes now, and
    // the node may be freed as soon as this returns.
    forgetRenderables();
    m_pModelNode = nullptr;
    for (ParticleSystem* system : m_particleSystems) system->setModelNode(nullptr);
    for (RibbonSystem* system : m_ribbonSystems) system->setModelNode(nullptr);
    for (MmParticleSystem* system : m_mmParticleSystems) system->setModelNode(nullptr);
    ModelInsDiscarder* discarder = ModelInsDiscarder::getInstance();
    if (!discarder) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_NO_DISCARDER,
                  {"ModelInstance::discard without the engine's discarder; the instance is not deleted"});
        return;
    }
    if (m_pModel) {
        if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_FACES, -static_cast<int>(getNumFaces()));
        m_pModel->removeObserver(this);
        if (IModelManager* manager = modelManager()) manager->releaseModel(m_pModel);
        m_pModel = nullptr;
    }
    LiveScene::remove(this);
    discarder->add(this);
#endif
}

// Also runs again when the model has become ready: the model file may have
// filled lists the information file left empty, and bone records may have
// been completed since the bones were wired.
void ModelInstance::onPreLoaded()
{
    if (!m_pModel) return;
    const bool first = !m_bPreLoaded;

    const std::uint32_t parts = m_pModel->getNumSubModels();
    while (m_subModelInstances.size() > parts) {
        IRenderable* gone = m_subModelInstances.back();
        RenderQueue::forget(&gone, 1);
        delete m_subModelInstances.back();
        m_subModelInstances.pop_back();
    }
    for (std::uint32_t i = static_cast<std::uint32_t>(m_subModelInstances.size()); i < parts; ++i) {
        m_subModelInstances.push_back(
            new SubModelInstance(this, m_pModel, m_pModel->getSubModel(static_cast<std::int32_t>(i)), m_priority));
    }

    const std::uint32_t bones = m_pModel->getBoneCount();
    Skeleton* stale = nullptr;
    if (m_pSkeleton && m_pSkeleton->getBoneCount() != bones) {
        stale = m_pSkeleton;
        m_pSkeleton = nullptr;
    }
    if (!m_pSkeleton) {
        m_pSkeleton = new Skeleton();
        m_pSkeleton->createBones(bones);
    }
    wireBones();
    if (stale) {
        // Children hung from the old bones find theirs again in the new
        // skeleton before the old one goes.
        if (m_pModelNode) m_pModelNode->rebindChildBones(*stale, *m_pSkeleton);
        delete stale;
    }

    if (first) {
        if (m_pModel->getAnimationCount() > 0) {
            if (Animation* animation = m_pModel->getAnimation(0u))
                setCurrentAnimation(animation->getName(), m_bLoop != 0, true);
        }
    } else {
        Animation* animation = m_animationName.empty() ? nullptr : m_pModel->getAnimation(m_animationName);
        if (animation) {
            m_pAnimation = animation;
            m_animationTime.start = animation->getTimeStart();
            m_animationTime.end = animation->getTimeEnd();
        } else {
            m_pAnimation = nullptr;
            m_animationName.clear();
            if (Animation* firstAnimation = m_pModel->getAnimation(0u))
                setCurrentAnimation(firstAnimation->getName(), m_bLoop != 0, true);
        }
    }
    m_bPreLoaded = 1;
}

void ModelInstance::wireBones()
{
    const std::uint32_t count = m_pSkeleton->getBoneCount();
    Bone* bones = m_pSkeleton->getBones();
    // The first record of each object id, so that a long bone list is wired
    // in one pass.
    std::unordered_map<std::int32_t, std::uint32_t> byObjectId;
    byObjectId.reserve(count);
    for (std::uint32_t b = 0; b < count; ++b) {
        if (const BoneData* data = m_pModel->getBoneData(b)) byObjectId.emplace(data->objectId, b);
    }
    for (std::uint32_t b = 0; b < count; ++b) {
        BoneData* data = m_pModel->getBoneData(b);
        bones[b].setBoneData(data);
        bones[b].setSkeleton(m_pSkeleton);
        bones[b].setBoneIndex(b);
        bones[b].setParent(nullptr);
        if (data && data->parentId != -1) {
            auto parent = byObjectId.find(data->parentId);
            if (parent != byObjectId.end()) bones[b].setParent(&bones[parent->second]);
        }
    }
}

void ModelInstance::onLoaded(bool)
{
    if (!m_pModel) return;
    onPreLoaded();

    const std::uint32_t parts = m_pModel->getNumSubModels();
    for (std::uint32_t i = 0; i < parts && i < m_subModelInstances.size(); ++i)
        m_subModelInstances[i]->init(m_pModel->getSubModel(static_cast<std::int32_t>(i)), m_priority);

    createEffectSystems();

    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_FACES, static_cast<int>(getNumFaces()));
}

void ModelInstance::onDeviceLost()
{
    m_pVertexBuffer = nullptr;
    for (SubModelInstance* part : m_subModelInstances) part->setVertexBuffer(nullptr);
    // The model also tells its observers this when its frame caches are
    // recycled, which deletes the posed skeletons: the bones answer the rest
    // pose until the next update attaches a new one.
    if (m_pSkeleton) m_pSkeleton->setModelSkeleton(nullptr);
}

void ModelInstance::update(float, float elapsedMs, IRenderSystem* rs, const Color4& colour)
{
    (void)elapsedMs;
    if (!m_pModel || m_pModel->getLoadState() != MODEL_STATE_READY || !m_pSkeleton) return;
    if (m_pAnimation && !m_pAnimation->isLoaded()) return;

    // Each part and its layers live in blocks of their own: asking for them
    // now lets their memory arrive while the model poses and skins.
    for (SubModelInstance* part : m_subModelInstances) __builtin_prefetch(part);

    m_pModel->updateSkeleton(m_pSkeleton, rs, &m_animationTime);
    // The parts have arrived by now; their first layers are asked for next.
    for (SubModelInstance* part : m_subModelInstances)
        if (part->getMaterial()->numLayers() > 0) __builtin_prefetch(part->getMaterial()->getLayer(0));
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    m_pVertexBuffer = params && params->hardwareSkinning ? m_pModel->skinHardware(m_pSkeleton, &m_animationTime)
                                                         : m_pModel->skinSoftware(m_pSkeleton, &m_animationTime);

    // Cloaks are skinned with this instance's skeleton.
    for (auto& entry : m_clokes)
        if (entry.second) entry.second->update(m_pSkeleton, &m_animationTime, colour);

    for (SubModelInstance* part : m_subModelInstances) {
        if (!part->isVisible()) continue;
        part->setVertexBuffer(m_pVertexBuffer);
        part->update(false, &m_animationTime, colour);
    }

#ifndef MORVANE_OLDER_BUILD
    // The effect loops are timed under these labels: particle systems (colour,
    // update with the emit switch, live particles counted for the maximum),
    // then ribbon systems (colour, update).
    stolvar::IProfile* profile = stolvar::getProfile();
    if (profile) profile->beginSample("pParticleSystem->update");
#endif
    std::uint32_t particles = 0;
    for (ParticleSystem* system : m_particleSystems) {
        system->setColor(colour);
        system->update(&m_animationTime, elapsedMs, rs, m_bPlaying != 0);
        particles += system->numParticles();
    }
    if (particles > m_maxParticleNum) m_maxParticleNum = particles;
#ifndef MORVANE_OLDER_BUILD
    if (profile) {
        profile->endSample();
        profile->beginSample("pRibbonSystem->update");
    }
#endif
    for (RibbonSystem* system : m_ribbonSystems) {
        system->setColor(colour);
        system->update(&m_animationTime, elapsedMs, rs, m_bPlaying != 0);
    }
#ifndef MORVANE_OLDER_BUILD
    if (profile) profile->endSample();
#endif
    for (MmParticleSystem* system : m_mmParticleSystems) {
        system->setColor(colour);
        system->update(&m_animationTime, elapsedMs, -1, m_bPlaying != 0);
    }
}

void ModelInstance::advanceTime(float elapsedMs)
{
    if (!m_pAnimation) return;
    AnimationTime& t = m_animationTime;
    t.previous = t.current;

    if (!m_bPlaying) {
        t.current = t.end;
        if (!m_bEndNotified && checkEffectSystems()) reportEnd();
        return;
    }

    t.current += static_cast<std::uint32_t>(static_cast<std::uint64_t>(clockStep(m_animationSpeed, elapsedMs)));

    if (m_bLoop) {
        if (t.current < t.end) return;
        if (t.end <= t.start) {
            // An empty window cannot be played through.
            t.current = t.start;
            return;
        }
        // The same as taking the window's length off until current is inside
        // it, without looping for every lap a long step (or a wrapped
        // negative one) covers.
        t.current = t.start + (t.current - t.start) % (t.end - t.start);
        return;
    }
    if (t.current >= t.end) {
        // Every write comes before the report: the callback may delete the
        // instance (or release its node, which in the older build deletes it).
        m_bPlaying = 0;
        t.current = t.end;
        if (checkEffectSystems()) reportEnd();
    }
}

void ModelInstance::reportEnd()
{
    m_bEndNotified = 1;
    if (!m_pCallback) return;
    // The callback gets a name of its own: the instance's may go with it.
    const std::string name = m_animationName;
    m_pCallback->onAnimationEnd(name);
}

bool ModelInstance::checkEffectSystems()
{
    // Dead when no particle system has a live particle, no ribbon a point
    // and no emitter-driven system a particle; with no systems, always.
    for (ParticleSystem* system : m_particleSystems)
        if (system->numParticles() > 0) return false;
    for (RibbonSystem* system : m_ribbonSystems)
        if (system->numPoints() > 0) return false;
    for (MmParticleSystem* system : m_mmParticleSystems)
        if (system->numParticles() > 0) return false;
    return true;
}

void ModelInstance::resetFX()
{
    for (ParticleSystem* system : m_particleSystems) system->reset();
    for (RibbonSystem* system : m_ribbonSystems) system->reset();
    for (MmParticleSystem* system : m_mmParticleSystems) system->reset();
}

void ModelInstance::createEffectSystems()
{
    // A second completion may have rebuilt the skeleton: systems are made
    // again on the new bones.
    destroyEffectSystems();
    const std::uint32_t particles = m_pModel->getParticleEmitterCount();
    for (std::uint32_t i = 0; i < particles; ++i) {
        ParticleEmitterData* data = m_pModel->getParticleEmitter(i);
        if (!data) continue;
        ParticleSystem* system = new ParticleSystem();
        system->setEmitterData(data);
        system->setAccumulator(static_cast<float>(data->emissionStart));
        system->setBone(m_pSkeleton ? m_pSkeleton->getBone(static_cast<std::uint16_t>(data->boneId)) : nullptr);
        system->setModelNode(m_pModelNode);
        m_particleSystems.push_back(system);
    }
    const std::uint32_t ribbons = m_pModel->getRibbonEmitterCount();
    for (std::uint32_t i = 0; i < ribbons; ++i) {
        RibbonEmitterData* data = m_pModel->getRibbonEmitter(i);
        if (!data) continue;
        RibbonSystem* system = new RibbonSystem();
        system->setEmitterData(data);
        system->setBone(m_pSkeleton ? m_pSkeleton->getBone(static_cast<std::uint16_t>(data->boneId)) : nullptr);
        system->setModelNode(m_pModelNode);
        m_ribbonSystems.push_back(system);
    }
    const std::uint32_t mmParticles = m_pModel->getMmParticleEmitterCount();
    for (std::uint32_t i = 0; i < mmParticles; ++i) {
        MmParticleEmitterData* data = m_pModel->getMmParticleEmitter(i);
        if (!data) continue;
        MmParticleSystem* system = new MmParticleSystem();
        system->setEmitterData(data);
        system->setModelNode(m_pModelNode);
        system->setBone(m_pSkeleton ? m_pSkeleton->getBone(static_cast<std::uint16_t>(data->boneId)) : nullptr);
        m_mmParticleSystems.push_back(system);
    }
}

void ModelInstance::destroyEffectSystems()
{
    // Each system takes itself out of the render queues as it goes.
    for (RibbonSystem* system : m_ribbonSystems) delete system;
    m_ribbonSystems.clear();
    for (ParticleSystem* system : m_particleSystems) delete system;
    m_particleSystems.clear();
    for (MmParticleSystem* system : m_mmParticleSystems) delete system;
    m_mmParticleSystems.clear();
}

bool ModelInstance::setCurrentAnimation(const std::string& name, bool loop, bool restart)
{
    if (name.empty()) return false;
    m_bLoop = loop ? 1 : 0;
    if (!m_pModel) return false;
    Animation* animation = m_pModel->getAnimation(name);
    if (!animation) return false;
    if (!animation->isLoaded()) m_pModel->requestAnimation(name);

    if (name != m_animationName) {
        m_animationName = name;
        m_pAnimation = animation;
        m_animationTime.start = animation->getTimeStart();
        m_animationTime.end = animation->getTimeEnd();
        m_animationTime.current = m_animationTime.start;
    } else if (!m_bPlaying) {
        m_animationTime.current = m_animationTime.start;
        m_bPlaying = 1;
    } else if (restart) {
        m_animationTime.current = m_animationTime.start;
    }
    if (loop) m_bPlaying = 1;
    m_bEndNotified = 0;
    return true;
}

void ModelInstance::setAnimationTime(std::uint32_t ms)
{
    AnimationTime& t = m_animationTime;
    if (ms < t.start)
        t.current = t.start;
    else if (ms > t.end)
        t.current = t.end;
    else
        t.current = ms;
    m_bPlaying = 1;
}

std::uint32_t ModelInstance::getAnimationCount() { return m_pModel ? m_pModel->getAnimationCount() : 0; }

Animation* ModelInstance::getAnimation(std::uint32_t index)
{
    return m_pModel ? m_pModel->getAnimation(index) : nullptr;
}

bool ModelInstance::drawablePart(SubModelInstance* part, bool normalPass) const
{
    if (!part->renderable()) return false;
    if (normalPass) return true;
    const MaterialLayer* layer = part->getMaterial()->getLayer(0);
    return layer && !layer->getNoShadow();
}

void ModelInstance::updateRenderQueue(RenderQueue* queue, bool normalPass, float shadowAlpha)
{
    if (!queue || !m_pModel || m_pModel->getLoadState() != MODEL_STATE_READY) return;
    if (!m_bTexturesReady) {
        for (SubModelInstance* part : m_subModelInstances) {
            // A part without layers has no texture to wait for; it is never
            // drawn either.
            if (part->getMaterial()->numLayers() > 0 && !part->textureLoaded()) return;
        }
        for (auto& entry : m_clokes)
            if (entry.second && !entry.second->textureLoaded()) return;
        m_bTexturesReady = 1;
    }
    for (SubModelInstance* part : m_subModelInstances) {
        if (part->isVisible() && drawablePart(part, normalPass)) part->updateRenderQueue(queue, normalPass, shadowAlpha);
    }
    // Cloak parts follow the same rule, visible or not.
    for (auto& entry : m_clokes) {
        Cloke* cloke = entry.second;
        if (!cloke || !cloke->getModel() || cloke->getModel()->getLoadState() != MODEL_STATE_READY) continue;
        for (SubModelInstance* part : cloke->getSubModelList())
            if (drawablePart(part, normalPass)) part->updateRenderQueue(queue, normalPass, shadowAlpha);
    }
    if (!normalPass) return;
    for (ParticleSystem* system : m_particleSystems)
        if (system->renderable()) queue->add(system, normalPass, shadowAlpha, false);
    for (RibbonSystem* system : m_ribbonSystems)
        if (system->renderable()) queue->add(system, normalPass, shadowAlpha, false);
    for (MmParticleSystem* system : m_mmParticleSystems)
        if (system->renderable()) queue->add(system, normalPass, shadowAlpha, false);
}

#ifndef MORVANE_OLDER_BUILD
void ModelInstance::updateByColor(IRenderSystem*, const Color4& colour)
#else
void ModelInstance::updateColor(IRenderSystem*, const Color4& colour)
#endif
{
    for (SubModelInstance* part : m_subModelInstances) {
        if (!part->isVisible()) continue;
#ifndef MORVANE_OLDER_BUILD
        part->updateByColor(colour);
#else
        part->updateColor(colour);
#endif
    }
    for (ParticleSystem* system : m_particleSystems) system->setColor(colour);
    for (RibbonSystem* system : m_ribbonSystems) system->setColor(colour);
    for (MmParticleSystem* system : m_mmParticleSystems) system->setColor(colour);
    // Then every part of every cloak.
    for (auto& entry : m_clokes) {
        if (!entry.second) continue;
        for (SubModelInstance* part : entry.second->getSubModelList()) {
#ifndef MORVANE_OLDER_BUILD
            part->updateByColor(colour);
#else
            part->updateColor(colour);
#endif
        }
    }
}

const std::string& ModelInstance::getFileName()
{
    static const std::string none;
    return m_pModel ? m_pModel->getFileName() : none;
}

std::uint32_t ModelInstance::getNumFaces() { return m_pModel ? m_pModel->getNumFaces() : 0; }

std::uint32_t ModelInstance::getNumVertices() { return m_pModel ? m_pModel->getNumVertices() : 0; }

std::uint32_t ModelInstance::getNumSubModels() { return m_pModel ? m_pModel->getNumSubModels() : 0; }

std::uint32_t ModelInstance::getVer() { return m_pModel->getVer(); }

IIndexBuffer* ModelInstance::getIndexBuffer() { return m_pModel->getIndexBuffer(); }

IVertexBuffer* ModelInstance::getVertexBufferTexcoord() { return m_pModel->getVertexBufferTexcoord(); }

const AABB& ModelInstance::getAABB() { return m_pModel->getAABB(); }

const Sphere& ModelInstance::getBoundingSphere() { return m_pModel->getBoundingSphere(); }

std::string ModelInstance::nodeName() const
{
    // The owning scene node's name; an instance without a node has none.
    return m_pModelNode ? m_pModelNode->getName() : std::string();
}

std::uint32_t ModelInstance::getBoneCount()
{
    if (!m_pSkeleton) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_NOT_PRELOADED, {nodeName(), " 模型预加载失败！"});
        return 0;
    }
    return m_pSkeleton->getBoneCount();
}

Bone* ModelInstance::getBone(int index)
{
    if (!m_pSkeleton) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_NOT_PRELOADED, {nodeName(), " 模型预加载失败！"});
        return nullptr;
    }
    if (index < 0 || index > 0xFFFF) return nullptr;
    return m_pSkeleton->getBone(static_cast<std::uint16_t>(index));
}

Bone* ModelInstance::getBone(const char* name)
{
    if (!m_pSkeleton) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_NOT_PRELOADED, {nodeName(), " 模型预加载失败！"});
        return nullptr;
    }
    return name ? m_pSkeleton->getBone(name) : nullptr;
}

SubModelInstance* ModelInstance::getSubModel(const char* name)
{
    if (!name) return nullptr;
    for (SubModelInstance* part : m_subModelInstances)
        if (equalsNameNoCase(part->getName().c_str(), name)) return part;
    return nullptr;
}

SubModelInstance* ModelInstance::getFirstSubModel()
{
    m_subModelCursor = 0;
    return getNextSubModel();
}

SubModelInstance* ModelInstance::getNextSubModel()
{
    if (m_subModelCursor >= m_subModelInstances.size()) return nullptr;
    return m_subModelInstances[m_subModelCursor++];
}

void ModelInstance::showAllSubModels(bool visible)
{
    for (SubModelInstance* part : m_subModelInstances) part->setVisible(visible);
}

#ifndef MORVANE_OLDER_BUILD
void ModelInstance::setIsBigTexture(bool on)
{
    if (m_pModel) m_pModel->setIsBigTexture(on);
    for (SubModelInstance* part : m_subModelInstances) part->setIsBigTexture(on);
    for (auto& entry : m_clokes)
        if (entry.second) entry.second->setIsBigTexture(on);
}
#endif

// Cloaks.

void ModelInstance::destroyClokes()
{
    for (auto& entry : m_clokes) delete entry.second;
    m_clokes.clear();
}

bool ModelInstance::setSubModel(const char* subModelName, const char* clokeFile, stolvar::Stream* infoStream,
                                int priority)
{
    SubModelInstance* own = getSubModel(subModelName);
    if (!own) return false;
    const std::string key(subModelName);
    auto found = m_clokes.find(key);

    if (!clokeFile || !*clokeFile) {
        if (found == m_clokes.end()) return true;
        own->setVisible(true);
        delete found->second;
        m_clokes.erase(found);
        return true;
    }

    if (found != m_clokes.end()) {
        delete found->second;
        m_clokes.erase(found);
    }
    Cloke* cloke = new Cloke();
    if (!cloke->create(this, clokeFile, infoStream, priority)) {
        delete cloke;
        return false;
    }
    m_clokes[key] = cloke;
    own->setVisible(false);
    return true;
}

bool ModelInstance::setSubModelTexture(const char* subModelName, const char* texture)
{
    Cloke* cloke = getCloke(subModelName);
    if (!cloke || cloke->getSubModelList().empty()) return false;
    SubModelInstance* part = cloke->getSubModelList().front();
    if (texture && *texture)
        part->setReplaceTexture(0, texture);
    else
        part->restoreTexture(0);
    return true;
}

Cloke* ModelInstance::getCloke(const char* subModelName)
{
    if (!subModelName) return nullptr;
    auto found = m_clokes.find(subModelName);
    return found == m_clokes.end() ? nullptr : found->second;
}

const std::string& ModelInstance::getClokeFilename(const char* subModelName)
{
    static const std::string none;
    Cloke* cloke = getCloke(subModelName);
    return cloke && cloke->getModel() ? cloke->getModel()->getFileName() : none;
}

const std::string& ModelInstance::getClokeTextureFilename(const char* subModelName)
{
    static const std::string none;
    Cloke* cloke = getCloke(subModelName);
    return cloke ? cloke->getTextureFilename() : none;
}

// Hit-testing.

namespace {

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool ModelInstance::hittest(const Vector3& origin, const Vector3& direction, float scale)
{
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("ModelInstance::hittest");
#endif
    if (!m_pModel || m_pModel->getLoadState() != MODEL_STATE_READY || !m_pVertexBuffer) return false;
    HitResult result = hitParts(m_pVertexBuffer, m_pModel->getIndexBuffer(), m_subModelInstances.data(),
                                m_subModelInstances.size(), origin, direction, scale);
    for (auto it = m_clokes.begin(); result == HIT_MISS && it != m_clokes.end(); ++it) {
        Cloke* cloke = it->second;
        if (!cloke || !cloke->getModel()) continue;
        const auto& parts = cloke->getSubModelList();
        result = hitParts(cloke->getVertexBuffer(), cloke->getModel()->getIndexBuffer(), parts.data(), parts.size(),
                          origin, direction, scale);
    }
    // A bad index ends the whole test: the buffers do not belong together.
    if (result == HIT_BAD_INDEX) reportBadIndex();
    return result == HIT_HIT;
}

bool ModelInstance::_hittest(IVertexBuffer* positions, IIndexBuffer* indices, std::vector<SubModelInstance*>& parts,
                             const Vector3& origin, const Vector3& direction, float scale)
{
    const HitResult result = hitParts(positions, indices, parts.data(), parts.size(), origin, direction, scale);
    if (result == HIT_BAD_INDEX) reportBadIndex();
    return result == HIT_HIT;
}

void ModelInstance::reportBadIndex()
{
    traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_BAD_INDEX,
              {"Invalid cloke, model filename:", m_pModel ? m_pModel->getFileName().c_str() : ""});
    for (auto& entry : m_clokes) {
        if (!entry.second) continue;
        IModel* model = entry.second->getModel();
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_BAD_CLOKE,
                  {"Cloke filename:", model ? model->getFileName().c_str() : ""});
    }
}

ModelInstance::HitResult ModelInstance::hitParts(IVertexBuffer* positions, IIndexBuffer* indices,
                                                 SubModelInstance* const* parts, std::size_t partCount,
                                                 const Vector3& origin, const Vector3& direction, float scale)
{
    SubModelInstance* const* const partsEnd = parts + partCount;
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample(" ModelInstance::_hittest");
#endif
    if (!positions || !indices) return HIT_MISS;
    // A part whose model made its buffers anew since the last update sits on
    // a skinned buffer the model may have let go: nothing is locked then, and
    // the ray meets nothing. (While the device is lost the model hands out no
    // buffer at all.)
    bool visible = false;
    for (SubModelInstance* const* it = parts; it != partsEnd; ++it) {
        SubModelInstance* part = *it;
        if (!part->isVisible()) continue;
        if (!part->pickable()) return HIT_MISS;
        visible = true;
    }
    if (!visible) return HIT_MISS;
    // A ray without a direction (or with a broken one) meets nothing; the
    // edge test alone would accept every triangle for it.
    if (!finite(origin) || !finite(direction) || direction.squaredLength() == 0.0f || !std::isfinite(scale))
        return HIT_MISS;

    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    const unsigned options = params && params->resourceMode ? 0u : 3u;
    const unsigned char* vertices = static_cast<const unsigned char*>(positions->lock(0, 0, options));
    const std::uint16_t* index = static_cast<const std::uint16_t*>(indices->lock(0, 0, options));

    HitResult result = HIT_MISS;
    if (vertices && index) {
        // Positions lead each vertex, whatever its size (44 bytes with a
        // single stream, 12 without).
        const std::uint64_t stride = positions->getVertexSize();
        const std::uint32_t vertexCount = positions->getVertexCount();
        const std::uint64_t vertexBytes = stride * vertexCount;
        const std::uint32_t indexCount = indices->getIndexCount();
        const bool placed = m_pModelNode != nullptr;
        const Matrix4 world = placed ? m_pModelNode->getFullTransform() : Matrix4::IDENTITY;

        for (SubModelInstance* const* it = parts; it != partsEnd; ++it) {
            SubModelInstance* part = *it;
            if (!part->isVisible()) continue;
            const std::uint32_t start = part->getIndexStart();
            // The part's range ends where the index buffer does.
            const std::uint32_t available = start < indexCount ? indexCount - start : 0;
            const std::uint32_t triangles = std::min<std::uint32_t>(part->getIndexCount(), available) / 3;
            for (std::uint32_t t = 0; t < triangles; ++t) {
                Vector3 corners[3];
                bool bad = false;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t i = index[start + 3 * t + static_cast<std::uint32_t>(k)];
                    if (i >= vertexCount || i * stride + 12 > vertexBytes) {
                        bad = true;
                        break;
                    }
                    float p[3];
                    std::memcpy(p, vertices + i * stride, sizeof p);
                    if (placed) {
                        // The matrix product of Matrix4 * Vector3, inlined:
                        // this loop runs per corner of every triangle.
                        float moved[4];
                        qmx::Vec3Transform(moved, p, world.ptr());
                        corners[k] = Vector3(moved[0], moved[1], moved[2]);
                    } else {
                        corners[k] = Vector3(p[0], p[1], p[2]);
                    }
                }
                if (bad) {
                    result = HIT_BAD_INDEX;
                    break;
                }
                const Vector3 centre = (corners[0] + corners[1] + corners[2]) / 3.0f;
                for (Vector3& c : corners) c = centre + (c - centre) * scale;
                if (!finite(corners[0]) || !finite(corners[1]) || !finite(corners[2])) continue;
                // A triangle without area has no inside: the edge test would
                // accept it for any ray through its line.
                if ((corners[1] - corners[0]).crossProduct(corners[2] - corners[0]).squaredLength() == 0.0f) continue;
                if (Math::rayTriangleIntersection(origin, direction, corners)) {
                    result = HIT_HIT;
                    break;
                }
            }
            if (result != HIT_MISS) break;
        }
    }
    if (vertices) positions->unlock();
    if (index) indices->unlock();
    return result;
}

}  // namespace qel
