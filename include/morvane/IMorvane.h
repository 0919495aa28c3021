#pragma once
#include <morvane/Export.h>

namespace qel {

class IRenderSystem;
class IModelManager;
class IFontManager;
class PerfGraph;
class RenderQueue;
class RenderQueueMpw;
class Camera;
class Viewport;
struct RenderSystemParams;

// Statistics counters, indexed by kind.
enum CounterType {
    COUNTER_PARTICLE_SYSTEMS = 0,
    COUNTER_PARTICLES = 1,
    COUNTER_MODEL_NODES = 2,
    COUNTER_SUBMODEL_INSTANCES = 3,
    COUNTER_FACES = 4,
    COUNTER_CLOKES = 5,
    COUNTER_COUNT = 6,
};

// The engine. One per process: createMorvane makes it, getMorvane finds it,
// release tears it down. The slot order is part of the interface.
class MORVANE_API IMorvane {
public:
    virtual void release() = 0;
    virtual IRenderSystem* getRenderSystem() = 0;
    virtual IModelManager* getModelManager() = 0;
    virtual IFontManager* getFontManager() = 0;
    virtual PerfGraph* getPerfGraph() = 0;
    virtual RenderQueue* getRenderQueue() = 0;
    virtual RenderQueueMpw* getRenderQueueMpw() = 0;
    virtual Camera* createCamera(Viewport* viewport) = 0;
    virtual Viewport* createViewport() = 0;
    virtual const RenderSystemParams* getRenderSystemParams() = 0;
    virtual int setRenderSystemParams(const RenderSystemParams& params) = 0;
    virtual int onDeviceLost() = 0;
    virtual int onDeviceReset() = 0;
    virtual int* getCounters() = 0;
    virtual void addCounter(unsigned kind, int delta) = 0;
    virtual const unsigned* getFbCacheStats() = 0;
    // Once per frame: lets the Fb cache issue its next file requests.
    virtual void updateFbCache(unsigned nowMs) = 0;
    virtual void updateModels() = 0;
    // Once per frame: deletes discarded instances within a small time budget.
    virtual void destroyDiscardedInstances() = 0;
    virtual unsigned getDiscardedInstanceCount() = 0;
    virtual void destroyAllDiscardedInstances() = 0;
    virtual bool setRenderFX(bool on) = 0;

protected:
    ~IMorvane() = default;
};

}  // namespace qel

extern "C" {
MORVANE_API qel::IMorvane* createMorvane(const qel::RenderSystemParams* params);
MORVANE_API qel::IMorvane* getMorvane();
}
