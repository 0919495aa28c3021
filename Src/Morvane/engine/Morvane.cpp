#include "engine/Morvane.h"

#include "core/EngineGeneration.h"
#include "core/Trace.h"
#include "fx/ParticleSystemEmitterFactoryPlane.h"
#include "fx/ParticleSystemEmitterFactorySphere.h"
#include "instance/LiveScene.h"
#include "instance/ModelInsDiscarder.h"
#include "model/AsynFbCacheManager.h"
#include "model/FbCacheManager.h"
#include "model/ModelCodecMzBuffers.h"
#include "model/ModelManager.h"
#include "model/ModelSkeleton.h"
#include "text2d/FontManager.h"

#include <morvane/Camera.h>
#include <morvane/FX.h>
#include <morvane/IRenderSystem.h>
#include <morvane/Image.h>
#include <morvane/PerfGraph.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/Viewport.h>

#include <cstring>

namespace qel {

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\Morvane";
}

Morvane::Morvane()
    : m_pRenderSystem(nullptr),
      m_pModelManager(nullptr),
      m_pPerfGraph(nullptr),
      m_pRenderQueue(nullptr),
      m_pRenderQueueMpw(nullptr) {
    std::memset(m_counters, 0, sizeof m_counters);
}

Morvane::~Morvane() {}

IRenderSystem* Morvane::loadRenderSystem(const RenderSystemParams* params) {
    if (!params) return nullptr;
    const char* name = nullptr;
    switch (params->renderSystemType) {
    case 0: name = "Zintaro.dll"; break;
    case 1: name = "Obrenta.dll"; break;
    default: return nullptr;
    }
    char fileName[32];
    std::strcpy(fileName, name);
    // The module receives the client's own record, not the engine's copy.
    return m_renderSystemHelper.loadDLL(fileName, const_cast<RenderSystemParams*>(params));
}

// Start-up. The order of the steps is fixed; each subsystem joins here.
bool Morvane::create(const RenderSystemParams* params) {
    if (m_pRenderSystem) return true;
    if (params) m_params = *params;
    traceLine(TRACE_EMPHASIS, TRACE_FILE, 181, {"createRenderSystem"});
    m_pRenderSystem = loadRenderSystem(params);
    if (m_pRenderSystem) {
        EngineGeneration::open();
        m_pPerfGraph = new PerfGraph();
        m_pRenderQueue = new RenderQueue();
        m_pRenderQueueMpw = new RenderQueueMpw();
        Image::registerCodecs();
        static ParticleSystemEmitterFactoryPlane planeFactory;
        static ParticleSystemEmitterFactorySphere sphereFactory;
        ParticleSystemEmitterFactory::registerEmitterFactory(1, &planeFactory);
        ParticleSystemEmitterFactory::registerEmitterFactory(2, &sphereFactory);
        traceLine(TRACE_EMPHASIS, TRACE_FILE, 195, {"new ModelManager"});
        m_pModelManager = new ModelManager();
        traceLine(TRACE_EMPHASIS, TRACE_FILE, 198, {"FX::initialize"});
        if (!FX::initialize(m_pRenderSystem))
            traceLine(TRACE_WARNING, TRACE_FILE, 201,
                      {"FX::initialize failed, will disable particle system and ribbon system, but system still run"});
        new AsynFbCacheManager();
        new FbCacheManager();
        new ModelInsDiscarder();
    }
    return m_pRenderSystem != nullptr;
}

// Shut-down, in the reverse order of what depends on what.
void Morvane::release() {
    // Instance discarder first: deleting its pending instances may still
    // reach the models.
    delete ModelInsDiscarder::getInstance();
    // Then the instances and cloaks the client still holds give back their
    // models, textures and counts while this engine and its managers exist;
    // they stay behind empty and never reach a later engine.
    LiveScene::releaseEngine();
    s_pEngine = nullptr;
    // From here on, what the client still holds is inert.
    EngineGeneration::close();
    FX::finalize();
    if (m_pModelManager) {
        m_pModelManager->release();
        m_pModelManager = nullptr;
    }
    delete AsynFbCacheManager::getInstance();
    delete g_pFbCacheManager;
    delete m_pPerfGraph;
    m_pPerfGraph = nullptr;
    delete m_pRenderQueue;
    m_pRenderQueue = nullptr;
    delete m_pRenderQueueMpw;
    m_pRenderQueueMpw = nullptr;
    if (m_pRenderSystem) {
        m_pRenderSystem->release();
        m_pRenderSystem = nullptr;
    }
    // The skeletons' shared bone work table.
    ModelSkeleton::releaseWorkTable();
    ModelCodecMzBuffers::forgetSkinningEffect();
    delete this;
}

// Made on first use; outlives every engine, as the fonts the client holds do.
IFontManager* Morvane::getFontManager() {
    static FontManager manager;
    return &manager;
}

Camera* Morvane::createCamera(Viewport* viewport) { return viewport ? new Camera(viewport) : nullptr; }

Viewport* Morvane::createViewport() { return new Viewport(); }

int Morvane::setRenderSystemParams(const RenderSystemParams& params) {
    m_params = params;
    return m_pRenderSystem ? m_pRenderSystem->setRenderSystemParams(params) : 0;
}

// Device loss and reset tell models and their observers, and an observer may
// release this engine: once its generation has closed nothing of it is
// touched again (0 is returned).
int Morvane::onDeviceLost() {
    const unsigned generation = EngineGeneration::current();
    // Effect buffers, models and fonts let go before the device does.
    FX::finalize();
    if (m_pModelManager) m_pModelManager->onDeviceLost();
    if (!EngineGeneration::isLive(generation)) return 0;
    getFontManager()->onDeviceLost();
    if (!EngineGeneration::isLive(generation)) return 0;
    return m_pRenderSystem ? m_pRenderSystem->onDeviceLost() : 0;
}

int Morvane::onDeviceReset() {
    const unsigned generation = EngineGeneration::current();
    // The device comes back before effect buffers, models and fonts rebuild.
    // A failed reset is reported, not hidden.
    int result = m_pRenderSystem ? m_pRenderSystem->onDeviceReset() : 0;
    if (!FX::initialize(m_pRenderSystem))
        traceLine(TRACE_WARNING, TRACE_FILE, 201,
                  {"FX::initialize failed, will disable particle system and ribbon system, but system still run"});
    if (m_pModelManager) m_pModelManager->onDeviceReset();
    if (!EngineGeneration::isLive(generation)) return 0;
    getFontManager()->onDeviceReset();
    return result;
}

void Morvane::addCounter(unsigned kind, int delta) {
    if (kind < COUNTER_COUNT) m_counters[kind] += delta;
}

const unsigned* Morvane::getFbCacheStats() {
    // Valid on a running engine only; zeros otherwise rather than a crash.
    static const unsigned none[3] = {0, 0, 0};
    AsynFbCacheManager* cache = AsynFbCacheManager::getInstance();
    return cache ? cache->getStats() : none;
}

void Morvane::updateFbCache(unsigned nowMs) {
    if (AsynFbCacheManager* cache = AsynFbCacheManager::getInstance()) cache->update(nowMs);
}

void Morvane::updateModels() {
    if (ModelManager* manager = ModelManager::getInstance()) manager->update();
}

void Morvane::destroyDiscardedInstances() {
#ifndef MORVANE_OLDER_BUILD
    if (ModelInsDiscarder* discarder = ModelInsDiscarder::getInstance()) discarder->destroySome(3);
#endif
}

unsigned Morvane::getDiscardedInstanceCount() {
    ModelInsDiscarder* discarder = ModelInsDiscarder::getInstance();
    return discarder ? static_cast<unsigned>(discarder->size()) : 0;
}

void Morvane::destroyAllDiscardedInstances() {
    if (ModelInsDiscarder* discarder = ModelInsDiscarder::getInstance()) discarder->destroyAll();
}

bool Morvane::setRenderFX(bool on) {
    RenderQueue::m_bRenderFX = on;
#ifndef MORVANE_OLDER_BUILD
    FX::m_bFX = on;
#endif
    return on;
}

}  // namespace qel
