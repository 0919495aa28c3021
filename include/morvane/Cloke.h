#pragma once
// A cloak: another model worn in place of one sub-model of an instance (a
// garment or a piece of equipment skinned to the same skeleton). The wearer
// hides its own sub-model and draws every part of the cloak's model, skinned
// with the wearer's skeleton and clock. Made and owned by the wearer
// (ModelInstance::setSubModel). Render thread only.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/IModelObserver.h>

#include <string>
#include <vector>

namespace stolvar {
class Stream;
}

namespace qel {

class Color4;
class IModel;
class IVertexBuffer;
class LiveScene;
class Matrix4;
class ModelInstance;
class Skeleton;
class SubModelInstance;
struct AnimationTime;

class MORVANE_API Cloke : public IModelObserver {
public:
    // Clients may make a cloak with new; its deleting destructor is the library's.
    MORVANE_LIBRARY_HEAP

    Cloke();
    // A cloak owns its parts and a use of its model: it is never copied.
    Cloke(const Cloke&) = delete;
    Cloke& operator=(const Cloke&) = delete;

private:
    void onLoaded(bool ok) override;
    void onDeviceLost() override;

public:
#ifndef MORVANE_OLDER_BUILD
    // Nothing in the engine fills these; null unless a client set them.
    virtual Matrix4* getBoneTransform();
    virtual Matrix4* getBoneRotation();
#endif
    virtual ~Cloke();

    // Finds or creates the model and observes it; false when the model
    // cannot be made.
    bool create(ModelInstance* wearer, const std::string& fileName, stolvar::Stream* infoStream, int priority);
    // Skins the cloak with the wearer's posed skeleton and runs its parts on
    // their own clock. Nothing until the cloak's model is ready.
    void update(Skeleton* skeleton, const AnimationTime* time, const Color4& colour);
    // Every part with a layer has its texture (true for none).
    bool textureLoaded();
    // Layer 0's main texture name of the first part; "" without one.
    const std::string& getTextureFilename();
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on);
#endif

    IModel* getModel() const { return m_pModel; }
    // The list the client may change in place: in the older build its blocks
    // come from the library's heap, whichever side grows or frees them.
    LibraryVector<SubModelInstance*>& getSubModelList() { return m_subModelInstances; }
    IVertexBuffer* getVertexBuffer() const { return m_pVertexBuffer; }
    ModelInstance* getWearer() const { return m_pWearer; }

private:
    void preLoad();
    // Takes the parts out of the render queues that may still hold them.
    void forgetParts();
    // Engine release: gives back the model and the parts' textures and
    // leaves the cloak empty and inert.
    void letEngineGo();
    friend class LiveScene;

    IModel* m_pModel;
    ModelInstance* m_pWearer;
    LibraryVector<SubModelInstance*> m_subModelInstances;
    IVertexBuffer* m_pVertexBuffer;
    unsigned char m_bPreLoaded;
    int m_priority;
#ifndef MORVANE_OLDER_BUILD
    Matrix4* m_pBoneTransforms;
    Matrix4* m_pBoneRotations;
#endif
    // The engine the cloak was made under (EngineGeneration).
    unsigned m_generation;
};

}  // namespace qel
