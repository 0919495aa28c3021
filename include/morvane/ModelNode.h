#pragma once
// What the client places in its scene: a local transform, one model
// instance, a tint and child nodes hung from bones of the instance's
// skeleton (a weapon in a hand, a helmet on a head).
//
//   ModelNode* hero = ModelNodeCreater::create("Data\\Hero.mz", info, 0, 0);
//   hero->createChild("hand_r", "Data\\Sword.mz", Vector3::ZERO, Quaternion::IDENTITY);
//   ...each frame: hero->update(0, ms, rs, Color4::White); hero->render(rs, true);
//   hero->release();
//
// update poses the node's instance, places the node, updates the children
// (which read the freshly posed bones) and only then advances the clock.
// A node owns its instance: release discards it. Render thread only.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Radian.h>
#include <morvane/Rect.h>
#include <morvane/Sphere.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <list>
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class Bone;
class IRenderSystem;
class Skeleton;
class ModelInstance;
class RenderQueue;

// A plain number to the engine: types below 3 are drawn in the shadow pass;
// types 4 and 5 are only clocked when ModelNode::m_sIsOptimize is set.
typedef std::int32_t SubModelType;

class MORVANE_API ModelNode {
public:
    // Clients may make a node with new; release() and owning parents delete it.
    MORVANE_LIBRARY_HEAP

    struct ChildEntry {
        ModelNode* node;
        SubModelType type;
        // The parent releases the child when it is released itself.
        std::uint8_t owned;
        // The child is updated with the parent's tinted colour.
        std::uint8_t inheritColour;
    };
    typedef std::list<ChildEntry> ChildList;

    ModelNode();
    // A node owns its instance and its owned children: it is never copied.
    ModelNode(const ModelNode&) = delete;
    ModelNode& operator=(const ModelNode&) = delete;

    // Takes the node out of its parent, releases its owned children, lets
    // the others go (they keep no parent and no bone) and deletes the node.
    // Asked for while an update walk runs (from an animation-end callback),
    // it happens when the outermost walk ends, so that the walk never
    // reaches a freed node.
    virtual void release();
    virtual const AABB& getWorldAABB();
    virtual const Sphere& getWorldSphere();
    virtual ModelNode* getParent();

    virtual const Quaternion& getOrientation();
    virtual void setOrientation(float w, float x, float y, float z);
    virtual void setOrientation(const Quaternion& q);
    virtual void resetOrientation();

    virtual void setPosition(float x, float y, float z);
    virtual void setPosition(const Vector3& position);
    virtual const Vector3& getPosition();

    virtual void setScale(float x, float y, float z);
    virtual void setScale(const Vector3& scale);
    virtual const Vector3& getScale();
    virtual void scale(float x, float y, float z);
    virtual void scale(const Vector3& factor);

    // The offset is turned by the node's own orientation; the matrix forms
    // transform it by m first.
    virtual void translate(const Matrix4& m, float x, float y, float z);
    virtual void translate(const Matrix4& m, const Vector3& d);
    virtual void translate(float x, float y, float z);
    virtual void translate(const Vector3& d);

    // Float angles are in the client's angle unit (Math::msAngleUnit).
    virtual void roll(float angle);
    virtual void roll(const Radian& angle);
    virtual void pitch(float angle);
    virtual void pitch(const Radian& angle);
    virtual void yaw(float angle);
    virtual void yaw(const Radian& angle);

    virtual void rotate(const Quaternion& q);
    virtual void rotate(const Vector3& axis, float angle);
    virtual void rotate(const Vector3& axis, const Radian& angle);

    virtual Matrix4 getLocalAxes();

    // A new node of modelFile hung from boneName, moved and turned by
    // position and orientation; null when it cannot be made or attached.
    virtual ModelNode* createChild(const char* boneName, const char* modelFile, const Vector3& position,
                                   const Quaternion& orientation);
    // False when this node's instance has no such bone, when child is this
    // node or one of its ancestors, or when the node already has 65,535
    // children (what numChildren can count; an ERROR line says so).
    virtual bool addChild(ModelNode* child, const char* boneName, bool owned, SubModelType type, bool inheritColour);
    virtual std::uint16_t numChildren();
    // Null at or past numChildren.
    virtual ModelNode* getChild(std::uint16_t index);
    // The child, detached; a node that is not a child comes back unchanged.
    virtual ModelNode* removeChild(ModelNode* child);
    virtual ModelNode* getFirstChildNodeByBone(const char* boneName, SubModelType type);
    virtual ModelNode* getNextChildNodeByBone(SubModelType type);
    virtual void destroyChild(ModelNode* child);
    virtual void destroyAllChildren();

    // Recomputed lazily after a change.
    virtual const Matrix4& getFullTransform();
    // The world matrix without a type-1 model's axis mapping.
    virtual const Matrix4& getFullTransform_Identity();

    virtual void update(float ignored, float elapsedMs, IRenderSystem* rs, const Color4& colour);
    // Only the clocks of the node and its subtree move.
    virtual void update_fast(float ignored, float elapsedMs, IRenderSystem* rs, const Color4& colour);
#ifndef MORVANE_OLDER_BUILD
    virtual void updateByColor(IRenderSystem* rs, const Color4& colour);
#else
    virtual void updateColor(IRenderSystem* rs, const Color4& colour);
#endif
    // Clears, fills and draws one queue shared by all nodes; not reentrant.
    virtual void render(IRenderSystem* rs, bool normalPass);
    virtual void needUpdate();
    virtual void updateRenderQueue(RenderQueue* queue, bool normalPass, float shadowAlpha);

private:
    virtual void _updateAABB();

public:
    // Nodes end with release, which discards the instance.
    virtual ~ModelNode();

    // Replaces the instance; false on a node with children or when the model
    // cannot be made (the node keeps its instance).
    bool create(const std::string& fileName, stolvar::Stream* infoStream, int priority, int requestArg);
    void updateTransform();
    // A ray against the visible triangles of the instance, then of the
    // children, depth first.
    bool hittest(const Vector3& origin, const Vector3& direction, float scale);

    ModelInstance* getModelInstance() const { return m_pModelInstance; }
    Bone* getBoneAttachedTo() const { return m_pBoneAttachedTo; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name);
    std::int32_t getStepLength() const { return m_stepLength; }
    void setStepLength(std::int32_t length) { m_stepLength = length; }
    const Rect& getBoundingBox() const { return m_boundingBox; }
    void setBoundingBox(const Rect& box) { m_boundingBox = box; }
    void setGlobalDiffuse(const Color4& colour) { m_surfaceDiffuse = colour; }
    const Color4& getSurfaceDiffuse() const { return m_surfaceDiffuse; }
    void setActive(bool active) { m_bActive = active ? 1 : 0; }
    bool isActive() const { return m_bActive != 0; }
    void setOnlyInheritTranslation(bool on) { m_bOnlyInheritTranslation = on ? 1 : 0; }
    bool isNeedUpdate() const { return m_bNeedUpdate != 0; }
    // 1 MiB per instance in the subtree; at most 0xFFFFFFFF.
    std::uint32_t getMemorySize();
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on);
    // Live nodes.
    static int getCount() { return count; }
#endif

    // Set by the client: children of types 4 and 5 are only clocked.
    static bool m_sIsOptimize;

private:
    bool ready() const;
    bool isSelfOrAncestor(const ModelNode* node) const;
    void dropInstance();
    // The instance's skeleton was rebuilt: children find their bone again by
    // its index in the new one (none past its end).
    void rebindChildBones(const Skeleton& stale, const Skeleton& fresh);
    // The instance's skeleton goes: children keep no bone of it.
    void forgetChildBones();
    friend class ModelInstance;

    std::string m_name;
    ModelInstance* m_pModelInstance;
    ModelNode* m_pParent;
    ChildList m_children;
    ChildList::iterator m_childCursor;
    Quaternion m_orientation;
    Vector3 m_position;
    Vector3 m_scale;
    std::int32_t m_stepLength;
    std::uint8_t m_bOnlyInheritTranslation;
    Rect m_boundingBox;
    Matrix4 m_localTransform;
    Matrix4 m_fullTransform;
    Matrix4 m_fullTransformIdentity;
    ChildList::iterator m_boneSearchPos;
    std::string m_boneSearchName;
    Bone* m_pBoneAttachedTo;
    std::uint8_t m_bNeedUpdate;
    Color4 m_surfaceDiffuse;
    AABB m_worldAABB;
    Sphere m_worldSphere;
    std::uint8_t m_bActive;
    // The engine the node was made under (EngineGeneration): only that one
    // counts it.
    unsigned m_generation;

#ifndef MORVANE_OLDER_BUILD
    static int count;
#endif
};

}  // namespace qel
