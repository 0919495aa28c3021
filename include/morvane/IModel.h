#pragma once
// A model: the shared description of one model file (sub-models, bones,
// animations, emitter records, device buffers). Instances, cloaks, scene nodes
// and effect systems program against this interface only. A model is also an
// entry of the foundation library's cache, which owns it once it was added.
//
// Load states: 0 new, 2 requested, 3 decoding, 4 decoded, 5 ready, 6 failed.
// Only a ready model may be drawn or posed.
#include <morvane/Export.h>
#include <stolvar/ICache.h>
#include <stolvar/Stream.h>

#include <cstdint>
#include <string>

namespace qel {

class AABB;
class Sphere;
class IIndexBuffer;
class IVertexBuffer;
class IEffect;
class IRenderSystem;
class IModelObserver;
class ISubModel;
class Skeleton;
struct Animation;
struct AnimationTime;
struct BoneData;
struct ParticleEmitterData;
struct RibbonEmitterData;
struct MmParticleEmitterData;

enum ModelLoadState {
    MODEL_STATE_NEW = 0,
    MODEL_STATE_REQUESTED = 2,
    MODEL_STATE_DECODING = 3,
    MODEL_STATE_DECODED = 4,
    MODEL_STATE_READY = 5,
    MODEL_STATE_FAILED = 6,
};

class MORVANE_API IModel : public stolvar::ICache {
public:
    virtual std::int32_t getLoadState() = 0;
    // The same as onDiscard: cancels an outstanding request and destroys the model.
    virtual void release() = 0;
    virtual const std::string& getFileName() = 0;
    virtual std::int32_t getModelType() = 0;
    // Reads the small information file so instances can be built before the
    // model file arrives. Only in load state 0.
    virtual bool loadInfo(stolvar::Stream* info) = 0;
    // Asks for the model file once; later calls return true and do nothing.
    virtual bool requestLoad(std::uint8_t flag, std::int32_t a, std::int32_t b) = 0;
    virtual const AABB& getAABB() = 0;
    virtual const Sphere& getBoundingSphere() = 0;
    virtual std::uint32_t getAnimationCount() = 0;
    virtual Animation* getAnimation(std::uint32_t index) = 0;
    virtual Animation* getAnimation(const std::string& name) = 0;
    virtual std::uint32_t getBoneCount() = 0;
    virtual BoneData* getBoneData(std::uint32_t index) = 0;
    virtual std::uint32_t getNumSubModels() = 0;
    virtual ISubModel* getSubModel(std::int32_t index) = 0;
    // Case-insensitive (ASCII) match on the name; the first in file order.
    virtual ISubModel* getSubModel(const char* name) = 0;
    virtual IIndexBuffer* getIndexBuffer() = 0;
    virtual IVertexBuffer* getVertexBufferTexcoord() = 0;
    virtual std::uint32_t getNumFaces() = 0;
    virtual std::uint32_t getNumVertices() = 0;
    virtual std::uint32_t getVer() = 0;
    virtual bool updateSkeleton(Skeleton* skeleton, IRenderSystem* rs, const AnimationTime* time) = 0;
    virtual std::uint32_t getParticleEmitterCount() = 0;
    virtual ParticleEmitterData* getParticleEmitter(std::uint32_t index) = 0;
    virtual std::uint32_t getRibbonEmitterCount() = 0;
    virtual RibbonEmitterData* getRibbonEmitter(std::uint32_t index) = 0;
    virtual std::uint32_t getMmParticleEmitterCount() = 0;
    virtual MmParticleEmitterData* getMmParticleEmitter(std::uint32_t index) = 0;
    virtual bool hasVertexColor() = 0;
#ifndef MORVANE_OLDER_BUILD
    // tag says who added the observer; it is only kept with it.
    virtual void addObserver(IModelObserver* observer, const char* tag) = 0;
#else
    virtual void addObserver(IModelObserver* observer) = 0;
#endif
    virtual void removeObserver(IModelObserver* observer) = 0;
    // Makes sure the named animation's keys are (or will be) loaded.
    virtual bool requestAnimation(const std::string& name) = 0;
    virtual bool isInfoLoaded() = 0;
    virtual bool isSkinned() = 0;
    virtual IEffect* getSkinningEffect() = 0;
    virtual IVertexBuffer* skinSoftware(Skeleton* skeleton, const AnimationTime* time) = 0;
    virtual IVertexBuffer* skinHardware(Skeleton* skeleton, const AnimationTime* time) = 0;
    virtual bool isHardwareSkinned() = 0;
    virtual IVertexBuffer* getBlendVertexBuffer() = 0;
    // A new buffer owned by the caller.
    virtual IVertexBuffer* createVertexBuffer() = 0;
    // Distinct bones used by one sub-model, or by the whole model for a negative index.
    virtual std::uint32_t getBonePaletteSize(std::int32_t subModelIndex) = 0;
#ifndef MORVANE_OLDER_BUILD
    virtual void setIsBigTexture(bool on) = 0;
#endif

protected:
    ~IModel() = default;
};

}  // namespace qel
