/*
 * Declares the engine behind IMorvane. create loads a render system and, only when that succeeds,
 * makes the perf graph, render queues and model manager whose pointers the getters return; release
 * tears them down and deletes the object. The getters hand out raw pointers, which are null until
 * create succeeds.
 */
#pragma once
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemHelper.h>
#include <morvane/RenderSystemParams.h>

namespace qel {

// The engine object behind IMorvane.
class Morvane : public IMorvane {
public:
    Morvane();
    virtual ~Morvane();

    // Start-up; called only by createMorvane.
    bool create(const RenderSystemParams* params);

    // Deletes this object, so nothing of it may be used afterwards.
    void release() override;
    IRenderSystem* getRenderSystem() override { return m_pRenderSystem; }
    IModelManager* getModelManager() override { return m_pModelManager; }
    IFontManager* getFontManager() override;
    PerfGraph* getPerfGraph() override { return m_pPerfGraph; }
    RenderQueue* getRenderQueue() override { return m_pRenderQueue; }
    RenderQueueMpw* getRenderQueueMpw() override { return m_pRenderQueueMpw; }
    Camera* createCamera(Viewport* viewport) override;
    Viewport* createViewport() override;
    const RenderSystemParams* getRenderSystemParams() override { return &m_params; }
    int setRenderSystemParams(const RenderSystemParams& params) override;
    int onDeviceLost() override;
    int onDeviceReset() override;
    // Hands out the raw array of COUNTER_COUNT entries without the index check that addCounter
    // makes.
    int* getCounters() override { return m_counters; }
    void addCounter(unsigned kind, int delta) override;
    const unsigned* getFbCacheStats() override;
    void updateFbCache(unsigned nowMs) override;
    void updateModels() override;
    void destroyDiscardedInstances() override;
    unsigned getDiscardedInstanceCount() override;
    void destroyAllDiscardedInstances() override;
    bool setRenderFX(bool on) override;

    // Picks the module by the caller's record and loads it.
    virtual IRenderSystem* loadRenderSystem(const RenderSystemParams* params);

private:
    IRenderSystem* m_pRenderSystem;
    IModelManager* m_pModelManager;
    PerfGraph* m_pPerfGraph;
    RenderQueue* m_pRenderQueue;
    RenderQueueMpw* m_pRenderQueueMpw;
    RenderSystemHelper m_renderSystemHelper;
    // Filled from the caller's record only when create gets a non-null one; setRenderSystemParams
    // overwrites it even when there is no render system.
    RenderSystemParams m_params;
    // Zeroed by the constructor and indexed by counter kind.
    int m_counters[COUNTER_COUNT];
};

// The one engine of the process.
extern Morvane* s_pEngine;

}  // namespace qel
