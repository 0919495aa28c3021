#pragma once
// The model behind IModel: one MZ file, shared by every instance that shows
// it, and an entry of the foundation library's cache.
//
// Threads: everything runs on the render thread except decode, which the
// model manager may call on the I/O loader thread. The load state is atomic
// for that reason. The decode writes only its own record (MzDecodeStaging),
// with or without an information pass, and finishLoad publishes it on the
// render thread: until then every public call answers from what the model
// already shows (what the information pass built, or empty lists and
// defaults).
//
// Lifetime: the cache destroys a model through onDiscard. Destruction waits
// for a decode in progress (ModelManager::unregisterModel) before any member
// goes away. A model still cached when its engine goes becomes an orphan
// (orphan): out of the cache, inert, destroyed when its clients have given
// back their references.
#include <morvane/AABB.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/IModel.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/Sphere.h>
#include <stolvar/Handle.h>

#include "model/FbMergeRecord.h"
#include "model/ModelVertex.h"
#include "model/MzDecodeStaging.h"
#include "model/SubModel.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {

class ModelManager;
class ModelSkeleton;

class ModelCodecMz : public IModel {
public:
    // Frames of the per-frame pose and skinning caches (30 per second).
    static constexpr int MAX_CACHE_FRAME = 4096;
    // Skinned buffers kept at once; further frames take the least used slot.
    static constexpr int MAX_CACHED_VB = 384;

    // Registers the model with manager (may be null: a model no manager
    // watches, which cannot be loaded).
    ModelCodecMz(const std::string& fileName, ModelManager* manager);

    // ICache
    const std::string& getId() override { return m_fileName; }
    std::uint32_t getSize() override { return m_memorySize.load(std::memory_order_relaxed); }
    void onDiscard() override;
    void* getUserData() override { return static_cast<IModel*>(this); }
    void onRecycled() override;
    stolvar::CacheType getType() override { return stolvar::CACHE_TYPE_MODEL; }

    // IModel
    // Final, so the model's own per-frame calls need no virtual dispatch.
    std::int32_t getLoadState() final { return m_loadState.load(std::memory_order_acquire); }
    void release() override { onDiscard(); }
    const std::string& getFileName() override { return m_fileName; }
    std::int32_t getModelType() final { return 2; }
    bool loadInfo(stolvar::Stream* info) override;
    bool requestLoad(std::uint8_t flag, std::int32_t a, std::int32_t b) override;
    const AABB& getAABB() override { return m_aabb; }
    const Sphere& getBoundingSphere() override { return m_boundingSphere; }
    std::uint32_t getAnimationCount() override { return static_cast<std::uint32_t>(m_animations.size()); }
    Animation* getAnimation(std::uint32_t index) override;
    Animation* getAnimation(const std::string& name) override;
    std::uint32_t getBoneCount() override { return static_cast<std::uint32_t>(m_bones.size()); }
    BoneData* getBoneData(std::uint32_t index) override;
    std::uint32_t getNumSubModels() override { return static_cast<std::uint32_t>(m_subModels.size()); }
    ISubModel* getSubModel(std::int32_t index) override;
    ISubModel* getSubModel(const char* name) override;
    // The device buffers are handed out only while usableBuffers() holds:
    // never a lost one, nor one the device refused to fill.
    IIndexBuffer* getIndexBuffer() override { return usableBuffers() ? m_pIB : nullptr; }
    IVertexBuffer* getVertexBufferTexcoord() override { return usableBuffers() ? m_pVBTexcoord : nullptr; }
    std::uint32_t getNumFaces() override;
    std::uint32_t getNumVertices() override { return m_numVertices; }
    std::uint32_t getVer() override { return m_version; }
    bool updateSkeleton(Skeleton* skeleton, IRenderSystem* rs, const AnimationTime* time) override;
    std::uint32_t getParticleEmitterCount() override { return static_cast<std::uint32_t>(m_particleEmitters.size()); }
    ParticleEmitterData* getParticleEmitter(std::uint32_t index) override;
    std::uint32_t getRibbonEmitterCount() override { return static_cast<std::uint32_t>(m_ribbonEmitters.size()); }
    RibbonEmitterData* getRibbonEmitter(std::uint32_t index) override;
    std::uint32_t getMmParticleEmitterCount() override { return 0; }
    MmParticleEmitterData* getMmParticleEmitter(std::uint32_t) override { return nullptr; }
    bool hasVertexColor() override { return m_bVertexColor != 0; }
#ifndef MORVANE_OLDER_BUILD
    void addObserver(IModelObserver* observer, const char* tag) override;
#else
    void addObserver(IModelObserver* observer) override;
#endif
    void removeObserver(IModelObserver* observer) override;
    bool requestAnimation(const std::string& name) override;
    bool isInfoLoaded() override { return m_bInfoLoaded != 0; }
    bool isSkinned() override { return m_bSkinned != 0; }
    IEffect* getSkinningEffect() override;
    IVertexBuffer* skinSoftware(Skeleton* skeleton, const AnimationTime* time) override;
    IVertexBuffer* skinHardware(Skeleton* skeleton, const AnimationTime* time) override;
    bool isHardwareSkinned() override { return m_bHardwareSkinned != 0; }
    IVertexBuffer* getBlendVertexBuffer() override { return usableBuffers() ? m_pBlendVB : nullptr; }
    IVertexBuffer* createVertexBuffer() override;
    std::uint32_t getBonePaletteSize(std::int32_t subModelIndex) override;
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on) override;
#endif

protected:
    // Only onDiscard (or release) destroys a model: it waits for a decode in
    // progress before the object starts coming apart. (Declared here so the
    // slot comes right behind the interface's, before finishLoad.)
    virtual ~ModelCodecMz();

public:
    // Completion on the render thread: builds the device buffers and makes the
    // model ready. Does nothing unless the model is decoded (state 4).
    virtual bool finishLoad(stolvar::Stream* stream);
    // The decode step; may run on the loader thread. Virtual so that a decode
    // step of another kind (or a test's) can stand in for the MZ reader.
    virtual bool decode(stolvar::Stream* stream);
    // The bounds of a vertex array: per-axis extents of the positions; the
    // sphere's centre is the middle of the two corners, its radius half their
    // distance.
    static void computeBounds(const ModelVertex* vertices, std::uint32_t count, AABB& aabb, Sphere& sphere);
    // The same from extents already found (a reader that gathers them while
    // it fills the vertices saves the second pass).
    static void boundsFromExtents(const Vector3& lo, const Vector3& hi, AABB& aabb, Sphere& sphere);
    // Publishes what the decode found (the decode writes only its own
    // record): the arrays, plain values and flags, records completing what
    // an information pass built, records for lists the model had not got,
    // material assignment, loaded flags and bone palettes. Render thread
    // only; finishLoad calls it first.
    void applyDecodeStaging();
    // Takes what the decode needs of the render-system parameters (hardware
    // skinning), on the render thread when the model is requested: the
    // loader thread never reads the engine, which may go away meanwhile.
    void takeDecodeParams();

    // Merges one Fb animation file (Fb mode); the bytes of the merged keys
    // are added to *addedBytes when it is not null.
    void loadFeiBian(stolvar::Stream* stream, const std::string& animationName, std::uint32_t* addedBytes);
    // The asynchronous Fb cache's merge, on the render thread, into a ready
    // model: loadFeiBian, then the memory size grows by what was merged.
    // False when the model refused the file (the older build merges only an
    // animation it asked for).
    bool mergeFbStream(stolvar::Stream* stream, const std::string& animationName);
    // What this model took of its Fb files.
    FbMergeRecord& fbMergeRecord() { return m_fbMergeRecord; }
    // Tells this model object from any other made under the same name
    // (never 0, never reused in the process).
    std::uint64_t getModelSerial() const { return m_modelSerial; }

    // Device loss and reset, for every live model, from the model manager.
    void releaseDeviceObjects();
    void restoreDeviceObjects();
    // Whether the model's device buffers (index, position, texture
    // coordinates, blend) may be drawn, locked or handed out now: not from a
    // device loss until the reset, nor while a buffer the device refused to
    // fill is still unfilled. Such a fill is tried again here, so a refusal
    // lasts only as long as the device keeps refusing.
    bool usableBuffers()
    {
        if (m_buffersLost) return false;
        if (m_unfilledBuffers != 0) refillBuffers();
        return m_unfilledBuffers == 0;
    }

    // The manager that created the model; null once that manager has gone.
    ModelManager* getModelManager() const { return m_pModelManager; }

    // The engine that made the model is going (its manager's release) while
    // the cache still holds the model. The model gives back everything it
    // holds of that engine's render system (buffers, skinning caches) while
    // the render system still exists, forgets its manager and fails for
    // good: it never loads, draws or asks for Fb files again, so nothing of
    // a later engine is ever reached from it. The manager then takes it out
    // of the cache (it is never found by name again) and hands it the number
    // of references clients still hold (holdAsOrphan): it lives on, inert,
    // until each has been given back through any model manager's
    // releaseModel, which touches nothing but the model itself.
    void orphan();
    void holdAsOrphan(std::uint32_t references);
    bool isOrphaned() const { return m_orphaned; }
    // One reference a client held when the engine went, given back.
    void releaseOrphanReference();
    // Called by a manager that goes away before its models.
    void detachModelManager() { m_pModelManager = nullptr; }
    // A request whose file could not be read: requested (2) becomes failed (6).
    void markLoadFailed()
    {
        std::int32_t expected = MODEL_STATE_REQUESTED;
        m_loadState.compare_exchange_strong(expected, MODEL_STATE_FAILED, std::memory_order_acq_rel);
    }
    // The manager went before the load completed (requested, decoding or
    // decoded; no decode runs any more): the completion will never come, so
    // the model fails (6) instead of waiting for good.
    void abandonLoad()
    {
        const std::int32_t state = getLoadState();
        if (state >= MODEL_STATE_REQUESTED && state <= MODEL_STATE_DECODED) setLoadState(MODEL_STATE_FAILED);
    }

protected:
    void setLoadState(std::int32_t state) { m_loadState.store(state, std::memory_order_release); }
    // Tells every observer, in list order, that the model is ready (or lost
    // its device buffers). An observer may remove itself or others meanwhile.
    void notifyLoaded(bool ok);
    void notifyDeviceLost();

private:
    // Device buffers, pose and skinning caches and load completion live in
    // ModelCodecMzBuffers.cpp.
    friend class ModelCodecMzBuffers;
    // The information pass and the decode step live in MzModelReader*.cpp.
    friend class MzModelReader;
    // Fb animation files merge into the tracks in FbFileReader.cpp.
    friend class FbFileReader;

    ModelCodecMz(const ModelCodecMz&) = delete;
    ModelCodecMz& operator=(const ModelCodecMz&) = delete;

    // Keeps the model alive while its observers are told something: one of
    // them may give back the last reference (onDiscard), and the model goes
    // only when the last guard ends.
    class KeepAlive {
    public:
        explicit KeepAlive(ModelCodecMz& model) : m_model(model) { ++m_model.m_keepAlive; }
        ~KeepAlive()
        {
            if (--m_model.m_keepAlive == 0 && m_model.m_discardPending) m_model.onDiscard();
        }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        ModelCodecMz& m_model;
    };

    bool hasObserver(IModelObserver* observer) const;
    // Fills again the buffers the device refused to fill (ModelCodecMzBuffers.cpp).
    void refillBuffers();
    // Gives back the model's own device buffers and the real-time pose
    // (destruction, and an engine going); the frame caches go separately.
    void releaseBuffers();
    std::vector<IModelObserver*> snapshotObservers() const;
    void requestFbAnimation(const std::string& animationName);

#ifndef MORVANE_OLDER_BUILD
    struct ObserverEntry {
        IModelObserver* observer;
        std::string tag;
    };
#endif

protected:
    // The records and arrays, open to decode steps of other kinds.
    std::string m_fileName;
    std::atomic<std::int32_t> m_loadState;
    std::uint8_t m_bInfoLoaded;
    std::uint8_t m_bFbMode;
    std::uint32_t m_version;
    std::vector<Animation*> m_animations;
    std::map<std::string, Animation*> m_animationMap;
    std::vector<SubModel> m_subModels;
    std::vector<BoneData*> m_bones;
    IVertexBuffer* m_pVBTexcoord;
    IVertexBuffer* m_pVBPosition;
    IIndexBuffer* m_pIB;
    std::uint32_t m_numVertices;
    std::vector<Material> m_materials;
    std::vector<RibbonEmitterData*> m_ribbonEmitters;
    std::vector<ParticleEmitterData*> m_particleEmitters;
#ifndef MORVANE_OLDER_BUILD
    std::list<ObserverEntry> m_observers;
#else
    std::list<IModelObserver*> m_observers;
#endif
    ModelSkeleton* m_pRealTimeSkeleton;
    IVertexBuffer* m_pRealTimeVB;
    stolvar::Handle m_pPrecomputedSkeletons[MAX_CACHE_FRAME];
    IVertexBuffer* m_pSkinnedVBs[MAX_CACHE_FRAME];
    std::int32_t m_cachedFrames[MAX_CACHED_VB];
    std::uint32_t m_frameUseCounts[MAX_CACHE_FRAME];
    std::uint32_t m_numCachedFrames;
    IVertexBuffer* m_pFallbackVB;
    // Read by the cache manager from the loader thread after a decode.
    std::atomic<std::uint32_t> m_memorySize;
    std::uint8_t m_bSkinned;
    std::uint8_t m_bVertexColor;
    ModelManager* m_pModelManager;
    std::unique_ptr<ModelVertex[]> m_vertices;
    AABB m_aabb;
    Sphere m_boundingSphere;
    IVertexBuffer* m_pBlendVB;
    std::uint8_t m_bHardwareSkinned;
    std::unique_ptr<std::uint8_t[]> m_faceData;
    std::uint32_t m_faceDataSize;
    std::vector<std::map<std::int32_t, std::uint32_t>> m_subModelBonePalettes;
    std::map<std::int32_t, std::uint32_t> m_modelBonePalette;
    // Written by the decode, published and cleared by finishLoad; null when
    // there is nothing to publish.
    std::unique_ptr<MzDecodeStaging> m_decodeStaging;
    // What the decode takes of the render-system parameters (takeDecodeParams).
    std::atomic<bool> m_decodeHardwareSkinning{false};
    std::atomic<bool> m_decodeSeveralStreams{false};
#ifdef MORVANE_OLDER_BUILD
    // Fb animations already asked for, so each is requested once.
    std::set<std::string> m_requestedFbAnimations;
#endif
    FbMergeRecord m_fbMergeRecord;
    const std::uint64_t m_modelSerial;
    // The highest bone index a weighted vertex influence names (-1: none),
    // found on the first software skinning so that the blend loop checks the
    // skeleton's bone count once per call, not per influence. -2: not yet.
    std::int32_t m_maxSkinBone = -2;
    // Live KeepAlive guards, and an onDiscard that came while one was live.
    int m_keepAlive = 0;
    bool m_discardPending = false;
    // Made under an engine that has gone (orphan), and the references
    // clients still hold to it.
    bool m_orphaned = false;
    std::uint32_t m_orphanReferences = 0;
    // The stream mode every buffer of the model (static and skinned) is made
    // for: taken at completion and changed only by a device reset, so that a
    // client switching modes between frames never has one mode's vertices
    // written into, or counted as, the other's buffers.
    bool m_buffersSingleStream = false;
    // Told of a device loss and not yet of the reset.
    bool m_buffersLost = false;
    // Device buffers the device refused to fill (ModelCodecMzBuffers::Filled
    // bits): kept, never handed out, filled at the next ask.
    std::uint8_t m_unfilledBuffers = 0;
};

}  // namespace qel
