#pragma once
// One placed, animated use of a shared model. Many instances share a model;
// each owns what differs between uses: a posed skeleton, one sub-model
// instance per sub-model, one effect system per emitter record, the cloaks
// that replace some of its sub-models, and an animation clock.
//
//   ModelInstance* inst = new ModelInstance();
//   if (!inst->create(node, "Data\\Model\\Hero.mz", info, 0, 0)) delete inst;
//   ...each frame: inst->update(0, ms, rs, colour); inst->advanceTime(ms);
//                  inst->updateRenderQueue(queue, true, 0.3f);
//   inst->discard();   // deletion is deferred to the engine's discarder
//
// The instance learns about its model's loading as the model's observer; it
// is updated, advanced and drawn only once the model is ready (load state 5)
// and, for drawing, once every part has its textures. Render thread only.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/AnimationTime.h>
#include <morvane/IModelObserver.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace stolvar {
class Stream;
}

namespace qel {

class AABB;
class Bone;
class Cloke;
class Color4;
class IAnimationCallback;
class IIndexBuffer;
class IModel;
class IRenderSystem;
class IVertexBuffer;
class LiveScene;
class MmParticleSystem;
class ModelNode;
class ParticleSystem;
class RenderQueue;
class RibbonSystem;
class Skeleton;
class Sphere;
class SubModelInstance;
class Vector3;
struct Animation;

class MORVANE_API ModelInstance : public IModelObserver {
public:
    // Clients may make an instance with new; nodes and the discarder delete it.
    MORVANE_LIBRARY_HEAP

    ModelInstance();
    // An instance owns its skeleton, parts, cloaks and effect systems: it is
    // never copied.
    ModelInstance(const ModelInstance&) = delete;
    ModelInstance& operator=(const ModelInstance&) = delete;

    // Finds the model (or creates it, reads its information file and asks
    // for its file). False only when the model cannot be created; the
    // caller then deletes the instance.
    bool create(ModelNode* node, const std::string& fileName, stolvar::Stream* infoStream, int priority,
                int requestArg);
    // Lets the model go and hands the instance to the engine's discarder,
    // which deletes it later. From here on nothing of the instance is drawn,
    // not even from a queue filled before, and it no longer reaches its node.
    // The older build does nothing here: its owner deletes the instance, and
    // the destructor lets the model go.
    void discard();

private:
    void onLoaded(bool ok) override;
    void onDeviceLost() override;

public:
    // Queues the visible, drawable parts (and, in the normal pass, the effect
    // systems). normalPass false is the shadow pass.
    virtual void updateRenderQueue(RenderQueue* queue, bool normalPass, float shadowAlpha);
    // Poses, skins and updates parts, cloaks and effects at the current clock.
    // The clock itself moves in advanceTime.
    virtual void update(float ignored, float elapsedMs, IRenderSystem* rs, const Color4& colour);

private:
    // Builds parts and skeleton from the model's names and counts.
    virtual void onPreLoaded();

public:
    // Deleted by the discarder (or, in the older build, by its owner); an
    // instance whose create failed by its creator.
    virtual ~ModelInstance();

    void advanceTime(float elapsedMs);
#ifndef MORVANE_OLDER_BUILD
    void updateByColor(IRenderSystem* rs, const Color4& colour);
#else
    void updateColor(IRenderSystem* rs, const Color4& colour);
#endif

    // Animation.
    bool setCurrentAnimation(const std::string& name, bool loop, bool restart);
    void setAnimationTime(std::uint32_t ms);
    void setAnimationSpeed(float speed) { m_animationSpeed = speed; }
    AnimationTime* getAnimationTime() { return &m_animationTime; }
    const std::string& getCurrentAnimation() const { return m_animationName; }
    Animation* _getCurrentAnimation() const { return m_pAnimation; }
    void setCallback(IAnimationCallback* callback) { m_pCallback = callback; }
    IAnimationCallback* getCallback() const { return m_pCallback; }
    std::uint32_t getAnimationCount();
    Animation* getAnimation(std::uint32_t index);
    void resetFX();
    // True when no effect system holds a live particle or ribbon point.
    bool checkEffectSystems();

    // Queries.
    IModel* getModel() const { return m_pModel; }
    ModelNode* getModelNode() const { return m_pModelNode; }
    const std::string& getFileName();
    std::uint32_t getNumFaces();
    std::uint32_t getNumVertices();
    std::uint32_t getNumSubModels();
    // Forwarded to the model: valid between a successful create and discard.
    std::uint32_t getVer();
    IIndexBuffer* getIndexBuffer();
    IVertexBuffer* getVertexBufferTexcoord();
    const AABB& getAABB();
    const Sphere& getBoundingSphere();
    // The skinned position buffer of the last update.
    IVertexBuffer* getVertexBuffer() const { return m_pVertexBuffer; }
    // Before the skeleton exists these write an ERROR line and give 0 / null.
    std::uint32_t getBoneCount();
    Bone* getBone(int index);
    Bone* getBone(const char* name);
    SubModelInstance* getSubModel(const char* name);
    SubModelInstance* getFirstSubModel();
    SubModelInstance* getNextSubModel();
    std::uint32_t getMaxParticleNum() const { return m_maxParticleNum; }
    std::uint32_t getMemorySize() const { return 0x100000; }
    void showAllSubModels(bool visible);
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on);
#endif
    // The sub-model instances, in the model's sub-model order.
    const std::vector<SubModelInstance*>& getSubModelInstances() const { return m_subModelInstances; }
    bool isPreLoaded() const { return m_bPreLoaded != 0; }
    bool isTexturesReady() const { return m_bTexturesReady != 0; }
    bool isPlaying() const { return m_bPlaying != 0; }
    bool isLooping() const { return m_bLoop != 0; }

    // Cloaks: at most one per sub-model name (exact case). A null or empty
    // file takes the cloak off and shows the own sub-model again; false when
    // the instance has no sub-model of that name or the cloak's model cannot
    // be made.
    bool setSubModel(const char* subModelName, const char* clokeFile, stolvar::Stream* infoStream, int priority);
    // Retextures the first part of the cloak; a null or empty texture gives
    // it back its own. False without such a cloak.
    bool setSubModelTexture(const char* subModelName, const char* texture);
    Cloke* getCloke(const char* subModelName);
    const std::string& getClokeFilename(const char* subModelName);
    const std::string& getClokeTextureFilename(const char* subModelName);

    // A ray against the visible triangles of the last skinned positions (the
    // bind pose under hardware skinning), then against the cloaks' parts.
    // Each triangle is grown or shrunk about its centre by scale. The ray is
    // an infinite line, and a triangle is hit from one side only (the
    // winding the model's faces have as seen along the ray).
    bool hittest(const Vector3& origin, const Vector3& direction, float scale);

private:
    enum HitResult { HIT_MISS, HIT_HIT, HIT_BAD_INDEX };
    bool _hittest(IVertexBuffer* positions, IIndexBuffer* indices, std::vector<SubModelInstance*>& parts,
                  const Vector3& origin, const Vector3& direction, float scale);
    // parts: the instance's own list or a cloak's, whose vector type differs
    // in the older build.
    HitResult hitParts(IVertexBuffer* positions, IIndexBuffer* indices, SubModelInstance* const* parts,
                       std::size_t partCount, const Vector3& origin, const Vector3& direction, float scale);
    void reportBadIndex();
    void destroyClokes();

private:
    // Builds what onLoaded found missing or stale after the model file
    // filled lists the information file left empty.
    void refreshFromModel();
    void wireBones();
    void destroyParts();
    // One particle or ribbon system per emitter record, on its record's bone.
    void createEffectSystems();
    void destroyEffectSystems();
    // Tells the callback, if any, that the current clip has ended. The
    // callback may delete the instance: callers touch nothing afterwards.
    void reportEnd();
    bool drawablePart(SubModelInstance* part, bool normalPass) const;
    // Takes every part, cloak part and effect system out of the render
    // queues that may still hold them.
    void forgetRenderables();
    // Engine release: gives back everything the instance holds of the engine
    // and leaves it an empty, inert shell.
    void letEngineGo();
    friend class LiveScene;
    // The owning node's name, for trace lines.
    std::string nodeName() const;

    ModelNode* m_pModelNode;
    IModel* m_pModel;
    std::string m_animationName;
    Animation* m_pAnimation;
    std::uint8_t m_bLoop;
    std::uint8_t m_bPlaying;
    std::uint8_t m_bEndNotified;
    AnimationTime m_animationTime;
    float m_animationSpeed;
    IAnimationCallback* m_pCallback;
    Skeleton* m_pSkeleton;
    std::unordered_map<std::string, Cloke*> m_clokes;
    std::vector<SubModelInstance*> m_subModelInstances;
    // An index, not an iterator: onPreLoaded may append during a walk.
    std::size_t m_subModelCursor;
    std::vector<ParticleSystem*> m_particleSystems;
    std::vector<RibbonSystem*> m_ribbonSystems;
    std::vector<MmParticleSystem*> m_mmParticleSystems;
    IVertexBuffer* m_pVertexBuffer;
    std::uint8_t m_bTexturesReady;
    std::uint8_t m_bPreLoaded;
    std::int32_t m_priority;
    std::uint32_t m_maxParticleNum;
};

}  // namespace qel
