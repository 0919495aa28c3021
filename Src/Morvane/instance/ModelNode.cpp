/*
 * Keeps a tree of placeable nodes, each holding at most one ModelInstance and a list of child
 * entries that hang from bones of that instance. Setters only mark a node dirty; updateTransform
 * composes the local pose, a fixed axis mapping chosen by model type, the parent's full transform
 * and the attaching bone's pose. update walks the tree depth first: it updates the node's
 * instance, places the node, walks the children through m_childCursor, then advances the
 * instance's time. A node released during a walk is detached at once, but its deletion is queued
 * in a shared static list and carried out when the outermost UpdateWalk ends, with s_walkDepth and
 * s_waitingCount tracking that state. m_sIsOptimize switches child entries of type 4 and 5 to the
 * lighter update_fast and keeps them out of the render queue.
 */
#include <morvane/ModelNode.h>

#include "core/EngineGeneration.h"
#include "core/LibraryHeap.h"
#include "core/NameCompare.h"
#include "core/Trace.h"
#include "instance/ModelInsDiscarder.h"
#include "model/BonePose.h"

#include <morvane/Bone.h>
#include <morvane/IModel.h>
#include <morvane/IMorvane.h>
#include <morvane/Math.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/RenderQueue.h>
#include <morvane/Skeleton.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <algorithm>
#include <limits>
#include <vector>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(ModelNode)

namespace {

// Axis mappings of the model types that do not share the engine's axes.
// Type 0 models, placed as roots.
const Matrix4 T0(0, 0, -75, 0, 0, 75, 0, 0, 75, 0, 0, 0, 0, 0, 0, 1);
// Type 1 models, as roots and as children.
const Matrix4 T1_ROOT(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1);
const float T1_SCALE = 0.133333f;
// Each axis is scaled by the same T1_SCALE, so the matrix can be inverted, and inverseOf builds
// that inverse once.
const Matrix4 T1_CHILD(T1_SCALE, 0, 0, 0, 0, 0, T1_SCALE, 0, 0, T1_SCALE, 0, 0, 0, 0, 0, 1);
// Type 2 models hung from a type 0 model.
const float T2_SCALE = 0.0133333f;
const Matrix4 T2(0, 0, T2_SCALE, 0, 0, T2_SCALE, 0, 0, -T2_SCALE, 0, 0, 0, 0, 0, 0, 1);

// The inverse of the type 1 mapping used, made once rather than per update.
const Matrix4& inverseOf(const Matrix4* t1)
{
    // Built on the first call, so the per-update path never inverts a matrix.
    static const Matrix4 rootInverse = T1_ROOT.inverse();
    static const Matrix4 childInverse = T1_CHILD.inverse();
    // Compares addresses, so t1 must point at T1_ROOT or T1_CHILD; any other pointer gets the
    // child inverse.
    return t1 == &T1_ROOT ? rootInverse : childInverse;
}

// Returns -1 when there is no instance or no model yet, and updateTransform's switch then applies
// no mapping.
std::int32_t modelTypeOf(const ModelInstance* instance)
{
    IModel* model = instance ? instance->getModel() : nullptr;
    return model ? model->getModelType() : -1;
}

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelNode";
const int TRACE_LINE_TOO_MANY_CHILDREN = 318;
// What numChildren can count.
const std::size_t MAX_CHILDREN = std::numeric_limits<std::uint16_t>::max();

// Update walks in progress. A callback run by a walk (an instance's
// animation end) may release any node, the walking ones included; such
// releases wait here until the outermost walk has ended.
int s_walkDepth = 0;

// Never freed: a node may go late in the process.
std::vector<ModelNode*>& deferredReleases()
{
    // Allocated on the heap and never deleted, so a node destroyed during static teardown still
    // finds a valid list.
    static auto* nodes = new std::vector<ModelNode*>();
    return *nodes;
}

// How many releases wait, so that the walk, which asks after every node,
// does not reach for the list while it is empty (nearly always).
std::size_t s_waitingCount = 0;

// Must follow every change to the list, or the cheap check in releaseWaits would read a stale
// count.
void noteWaiting() { s_waitingCount = deferredReleases().size(); }

// A node whose release, or whose tree's release, waits for the walk is walked
// no further, so nothing of it reports after the client let it go.
bool releaseWaitsSlow(ModelNode* node)
{
    // Checks the node and each of its ancestors. A released node is cut from its parent, but its
    // own children still point to it, so its whole subtree is skipped.
    const std::vector<ModelNode*>& waiting = deferredReleases();
    for (ModelNode* n = node; n; n = n->getParent())
        if (std::find(waiting.begin(), waiting.end(), n) != waiting.end()) return true;
    return false;
}

// Costs one comparison while nothing waits; otherwise it scans the list once for each level of the
// parent chain.
inline bool releaseWaits(ModelNode* node) { return s_waitingCount != 0 && releaseWaitsSlow(node); }

// The first children, asked for while the parent places itself: by then
// their entries have arrived, and each child's node is a block of its own.
constexpr int CHILDREN_ASKED_AHEAD = 4;

// Prefetching is only a cache hint; it changes no result.
void askForChildNodes(const ModelNode::ChildList& children)
{
    int asked = 0;
    for (auto it = children.begin(); it != children.end() && asked < CHILDREN_ASKED_AHEAD; ++it, ++asked)
        __builtin_prefetch(it->node);
}

// Each update or update_fast holds one UpdateWalk for its duration, so s_walkDepth counts the
// nested walks on the stack.
class UpdateWalk {
public:
    UpdateWalk() { ++s_walkDepth; }
    ~UpdateWalk()
    {
        // Inner walks leave the queue alone; only the end of the outermost walk drains it.
        if (--s_walkDepth != 0 || s_waitingCount == 0) return;
        // A release here may free other waiting nodes (its owned children);
        // they leave the list as they go.
        std::vector<ModelNode*>& waiting = deferredReleases();
        // The front is reread on every pass because a release can shrink the list: an owned
        // child's destructor takes itself out of the list.
        while (!waiting.empty()) {
            ModelNode* node = waiting.front();
            waiting.erase(waiting.begin());
            noteWaiting();
            // s_walkDepth is already zero here, so release takes its immediate path and deletes
            // the node.
            node->release();
        }
    }
    UpdateWalk(const UpdateWalk&) = delete;
    UpdateWalk& operator=(const UpdateWalk&) = delete;
};

}  // namespace

// When true, child entries of type 4 or 5 are updated with update_fast and left out of
// updateRenderQueue.
bool ModelNode::m_sIsOptimize = false;
#ifndef MORVANE_OLDER_BUILD
int ModelNode::count = 0;
#endif

// m_generation records the engine generation that counted this node, so the destructor takes the
// count back only from that same generation.
ModelNode::ModelNode()
    : m_pModelInstance(nullptr),
      m_pParent(nullptr),
      m_orientation(Quaternion::IDENTITY),
      m_position(Vector3::ZERO),
      m_scale(Vector3::UNIT_SCALE),
      m_stepLength(120),
      m_bOnlyInheritTranslation(0),
      m_boundingBox(-100, -100, 100, 100),
      m_localTransform(Matrix4::IDENTITY),
      m_fullTransform(Matrix4::IDENTITY),
      m_fullTransformIdentity(Matrix4::IDENTITY),
      m_pBoneAttachedTo(nullptr),
      // Nothing has placed the node yet: the first getFullTransform computes.
      m_bNeedUpdate(1),
      m_surfaceDiffuse(Color4::White),
      m_worldSphere(Vector3::ZERO, 1.0f),
      m_bActive(1),
      m_generation(EngineGeneration::current())
{
    // Both cursors start at end, so getNextChildNodeByBone returns nullptr until
    // getFirstChildNodeByBone has set up a search.
    m_childCursor = m_children.end();
    m_boneSearchPos = m_children.end();
#ifndef MORVANE_OLDER_BUILD
    ++count;
#endif
    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_MODEL_NODES, 1);
}

ModelNode::~ModelNode()
{
    // A node deleted while queued, such as an owned child freed by a draining parent, leaves the
    // queue so the drain does not release it a second time.
    if (s_waitingCount != 0) {
        std::vector<ModelNode*>& waiting = deferredReleases();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
        noteWaiting();
    }
    dropInstance();
#ifndef MORVANE_OLDER_BUILD
    --count;
#endif
    // If the engine generation that counted the node is no longer live, its counter is not
    // touched.
    if (EngineGeneration::isLive(m_generation))
        if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_MODEL_NODES, -1);
}

void ModelNode::setName(const std::string& name) { m_name = name; }

void ModelNode::dropInstance()
{
    if (!m_pModelInstance) return;
#ifndef MORVANE_OLDER_BUILD
    // The instance is deleted directly only when no discarder exists and the instance no longer
    // has a model; in every other case the instance is handed to discard().
    if (!ModelInsDiscarder::getInstance() && !m_pModelInstance->getModel()) {
        // Its engine has gone and took back what it held; no discarder will
        // come for it, and the node is its only owner.
        delete m_pModelInstance;
    } else {
        m_pModelInstance->discard();
    }
#else
    // The older instance lets its model go in its destructor.
    delete m_pModelInstance;
#endif
    m_pModelInstance = nullptr;
}

bool ModelNode::ready() const
{
    if (!m_pModelInstance) return false;
    IModel* model = m_pModelInstance->getModel();
    return model && model->getLoadState() == MODEL_STATE_READY;
}

// Refused while children exist, because they hang from bones of the current instance. The new
// instance is built before the old one is dropped, so a failed create leaves the node as it was.
bool ModelNode::create(const std::string& fileName, stolvar::Stream* infoStream, int priority, int requestArg)
{
    if (!m_children.empty()) return false;
    ModelInstance* instance = new ModelInstance();
    if (!instance->create(this, fileName, infoStream, priority, requestArg)) {
        delete instance;
        return false;
    }
    dropInstance();
    m_pModelInstance = instance;
    needUpdate();
    return true;
}

// The node must have been allocated with new, and the caller must not touch it afterwards. Inside
// a walk the node is only queued and detached; outside a walk its owned children are released, its
// unowned children are cut loose and it deletes itself.
void ModelNode::release()
{
    if (s_walkDepth > 0) {
        std::vector<ModelNode*>& waiting = deferredReleases();
        // A node released twice during a walk is queued only once.
        if (std::find(waiting.begin(), waiting.end(), this) == waiting.end()) waiting.push_back(this);
        noteWaiting();
        // Only the deletion waits: the node leaves its parent now, so the
        // walk passes it by.
        if (m_pParent) {
            m_pParent->removeChild(this);
            m_pParent = nullptr;
        }
        return;
    }
    if (m_pParent) {
        m_pParent->removeChild(this);
        m_pParent = nullptr;
    }
    // The next entry is taken before a child is released: an owned child
    // takes itself out of this list.
    m_childCursor = m_children.begin();
    while (m_childCursor != m_children.end()) {
        // The entry is copied because releasing an owned child erases the element the cursor just
        // passed.
        const ChildEntry entry = *m_childCursor;
        ++m_childCursor;
        if (!entry.node) continue;
        if (entry.owned) {
            entry.node->release();
        } else {
            // Its bone goes with this node's instance.
            entry.node->m_pParent = nullptr;
            entry.node->m_pBoneAttachedTo = nullptr;
            entry.node->needUpdate();
        }
    }
    m_children.clear();
    m_childCursor = m_children.end();
    m_boneSearchPos = m_children.end();
    delete this;
}

const AABB& ModelNode::getWorldAABB() { return m_worldAABB; }

const Sphere& ModelNode::getWorldSphere() { return m_worldSphere; }

ModelNode* ModelNode::getParent() { return m_pParent; }

const Quaternion& ModelNode::getOrientation() { return m_orientation; }

void ModelNode::setOrientation(float w, float x, float y, float z)
{
    m_orientation = Quaternion(x, y, z, w);
    needUpdate();
}

void ModelNode::setOrientation(const Quaternion& q)
{
    m_orientation = q;
    needUpdate();
}

void ModelNode::resetOrientation()
{
    m_orientation = Quaternion::IDENTITY;
    needUpdate();
}

void ModelNode::setPosition(float x, float y, float z) { setPosition(Vector3(x, y, z)); }

void ModelNode::setPosition(const Vector3& position)
{
    m_position = position;
    needUpdate();
}

const Vector3& ModelNode::getPosition() { return m_position; }

void ModelNode::setScale(float x, float y, float z) { setScale(Vector3(x, y, z)); }

void ModelNode::setScale(const Vector3& scale)
{
    m_scale = scale;
    needUpdate();
}

const Vector3& ModelNode::getScale() { return m_scale; }

void ModelNode::scale(float x, float y, float z) { scale(Vector3(x, y, z)); }

void ModelNode::scale(const Vector3& factor)
{
    // Multiplies the current scale rather than replacing it, so scale(2,2,2) called twice leaves
    // four times the starting size.
    m_scale = m_scale * factor;
    needUpdate();
}

void ModelNode::translate(const Matrix4& m, float x, float y, float z) { translate(m, Vector3(x, y, z)); }

// The offset is transformed by m first and then applied in the node's own frame by the overload
// below.
void ModelNode::translate(const Matrix4& m, const Vector3& d) { translate(m * d); }

void ModelNode::translate(float x, float y, float z) { translate(Vector3(x, y, z)); }

void ModelNode::translate(const Vector3& d)
{
    // d is rotated by the node's orientation before it is added, so after a yaw of 90 degrees,
    // translate(1,0,0) moves the node along its turned X axis.
    m_position += m_orientation * d;
    needUpdate();
}

// The angle arrives in engine angle units and is converted to radians by
// Math::AngleUnitsToRadians.
void ModelNode::roll(float angle) { roll(Radian(Math::AngleUnitsToRadians(angle))); }

void ModelNode::roll(const Radian& angle) { rotate(Vector3::UNIT_Z, angle); }

void ModelNode::pitch(float angle) { pitch(Radian(Math::AngleUnitsToRadians(angle))); }

void ModelNode::pitch(const Radian& angle) { rotate(Vector3::UNIT_X, angle); }

void ModelNode::yaw(float angle) { yaw(Radian(Math::AngleUnitsToRadians(angle))); }

void ModelNode::yaw(const Radian& angle) { rotate(Vector3::UNIT_Y, angle); }

void ModelNode::rotate(const Quaternion& q)
{
    // q is multiplied in on the left, so it applies after the existing orientation.
    m_orientation = q * m_orientation;
    needUpdate();
}

void ModelNode::rotate(const Vector3& axis, float angle)
{
    rotate(axis, Radian(Math::AngleUnitsToRadians(angle)));
}

void ModelNode::rotate(const Vector3& axis, const Radian& angle)
{
    Quaternion q;
    q.FromAngleAxis(angle, axis);
    rotate(q);
}

// Each column c of the matrix holds the node's rotated axis c; the translation part stays zero.
Matrix4 ModelNode::getLocalAxes()
{
    const Vector3 axes[3] = {m_orientation * Vector3::UNIT_X, m_orientation * Vector3::UNIT_Y,
                             m_orientation * Vector3::UNIT_Z};
    Matrix4 m = Matrix4::IDENTITY;
    for (int c = 0; c < 3; ++c) {
        m[0][c] = axes[c].x;
        m[1][c] = axes[c].y;
        m[2][c] = axes[c].z;
    }
    return m;
}

bool ModelNode::isSelfOrAncestor(const ModelNode* node) const
{
    for (const ModelNode* n = this; n; n = n->m_pParent)
        if (n == node) return true;
    return false;
}

// The child is owned, has type 0 and inherits colour. Position and orientation are applied after
// addChild, because addChild resets both.
ModelNode* ModelNode::createChild(const char* boneName, const char* modelFile, const Vector3& position,
                                  const Quaternion& orientation)
{
    ModelNode* node = ModelNodeCreater::create(modelFile ? modelFile : "", nullptr, 0, 0);
    if (!node) return nullptr;
    if (!addChild(node, boneName, true, 0, true)) {
        node->release();
        return nullptr;
    }
    node->translate(position);
    node->rotate(orientation);
    return node;
}

bool ModelNode::addChild(ModelNode* child, const char* boneName, bool owned, SubModelType type, bool inheritColour)
{
    // A node under itself would make every walk of the tree endless.
    if (!child || isSelfOrAncestor(child) || !m_pModelInstance) return false;
    // A child already under this node may be added again while the list is full. It is removed
    // first and then appended, so the size stays at 65535.
    if (m_children.size() >= MAX_CHILDREN && child->m_pParent != this) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_TOO_MANY_CHILDREN,
                  {m_name, " ModelNode::addChild refused: a node holds at most 65535 children"});
        return false;
    }
    // The bone is looked up before the child is detached, so an unknown bone name leaves the child
    // under its old parent.
    Bone* bone = m_pModelInstance->getBone(boneName);
    if (!bone) return false;
    // If the old parent is this node, the entry moves to the end of the list.
    if (child->m_pParent) child->m_pParent->removeChild(child);

    m_children.push_back({child, type, static_cast<std::uint8_t>(owned ? 1 : 0),
                          static_cast<std::uint8_t>(inheritColour ? 1 : 0)});
    child->m_pParent = this;
    child->m_pBoneAttachedTo = bone;
    // Resets the child's local pose so that it starts at the bone's pivot; createChild applies its
    // offsets after this.
    child->setPosition(0.0f, 0.0f, 0.0f);
    child->setOrientation(Quaternion(Radian(0.0f), Vector3::UNIT_Y));
    child->needUpdate();
    return true;
}

// addChild never lets the list grow past 65535 entries, so the cast does not truncate.
std::uint16_t ModelNode::numChildren() { return static_cast<std::uint16_t>(m_children.size()); }

// Walks from the front, so the cost grows with index.
ModelNode* ModelNode::getChild(std::uint16_t index)
{
    if (index >= m_children.size()) return nullptr;
    auto it = m_children.begin();
    std::advance(it, index);
    return it->node;
}

// Returns its argument whether or not the entry was found; only a found, non-null child is
// detached.
ModelNode* ModelNode::removeChild(ModelNode* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->node != child) continue;
        if (child) {
            child->m_pParent = nullptr;
            child->m_pBoneAttachedTo = nullptr;
            child->needUpdate();
        }
        // Walks in progress move on to the next entry.
        if (m_childCursor == it) ++m_childCursor;
        if (m_boneSearchPos == it) ++m_boneSearchPos;
        m_children.erase(it);
        return child;
    }
    return child;
}

// Only one bone search can run per node at a time, because the position and the name are kept in
// members shared with getNextChildNodeByBone.
ModelNode* ModelNode::getFirstChildNodeByBone(const char* boneName, SubModelType type)
{
    if (!boneName) return nullptr;
    m_boneSearchPos = m_children.begin();
    // With no children, the search ends here and m_boneSearchName keeps its old value.
    if (m_children.empty()) return nullptr;
    m_boneSearchName = boneName;
    return getNextChildNodeByBone(type);
}

ModelNode* ModelNode::getNextChildNodeByBone(SubModelType type)
{
    while (m_boneSearchPos != m_children.end()) {
        const ChildEntry& entry = *m_boneSearchPos;
        ++m_boneSearchPos;
        if (entry.type != type || !entry.node || !entry.node->m_pBoneAttachedTo) continue;
        // Children with no bone, or of a different type, are skipped. The name is compared with
        // equalsNameNoCase.
        if (equalsNameNoCase(entry.node->m_pBoneAttachedTo->getName(), m_boneSearchName.c_str())) return entry.node;
    }
    return nullptr;
}

void ModelNode::destroyChild(ModelNode* child)
{
    // Any non-null child is released, whether it is owned or not, and even if it was not in this
    // list.
    if (ModelNode* node = removeChild(child)) node->release();
}

void ModelNode::destroyAllChildren()
{
    // Each pass takes entry 0; destroyChild erases that entry, so the list shrinks by one every
    // time.
    while (numChildren() != 0) {
        ModelNode* child = getChild(0);
        if (child) {
            destroyChild(child);
        } else {
            // An entry without a node cannot release itself out of the list.
            m_children.pop_front();
        }
    }
}

// Recomputes only while the node is dirty; otherwise it returns the cached matrix.
const Matrix4& ModelNode::getFullTransform()
{
    if (m_bNeedUpdate) {
        updateTransform();
        m_bNeedUpdate = 0;
    }
    return m_fullTransform;
}

const Matrix4& ModelNode::getFullTransform_Identity()
{
    if (m_bNeedUpdate) {
        updateTransform();
        m_bNeedUpdate = 0;
    }
    return m_fullTransformIdentity;
}

// For a type 1 root, local becomes TRS * T1_ROOT, and the identity variant multiplies the full
// transform by the inverse of T1_ROOT, which removes the mapping again on the right. Types 0 and 2
// change only m_fullTransform.
void ModelNode::updateTransform()
{
    m_localTransform.transform(m_position, m_scale, m_orientation);

    const Matrix4* t1 = nullptr;
    switch (modelTypeOf(m_pModelInstance)) {
    case 0:
        if (!m_pParent) m_localTransform = m_localTransform * T0;
        break;
    case 1:
        t1 = m_pParent ? &T1_CHILD : &T1_ROOT;
        m_localTransform = m_localTransform * *t1;
        break;
    case 2:
        // T2 is multiplied in on the left, and only when the parent holds a type 0 model.
        if (m_pParent && modelTypeOf(m_pParent->m_pModelInstance) == 0) m_localTransform = T2 * m_localTransform;
        break;
    default:
        break;
    }

    // A node with no parent or no bone is placed on its local transform alone, like a root. The
    // parent's getFullTransform recomputes the parent first if it is dirty.
    if (m_pParent && m_pBoneAttachedTo) {
        const Vector3& pivot = bonepose::transformedPivot(*m_pBoneAttachedTo);
        const Matrix4& parent = m_pParent->getFullTransform();
        if (m_bOnlyInheritTranslation) {
            // The node follows the bone pivot's position and ignores the bone's rotation.
            m_fullTransform = parent * Matrix4::getTrans(pivot) * m_localTransform;
        } else {
            // The bone's rotation about its pivot, placed at where the pivot
            // went.
            Matrix4 bone = bonepose::fullTransform(*m_pBoneAttachedTo);
            bone.setTrans(pivot);
            m_fullTransform = parent * bone * m_localTransform;
        }
    } else {
        m_fullTransform = m_localTransform;
    }

    m_fullTransformIdentity = m_fullTransform;
    if (t1) m_fullTransformIdentity = m_fullTransform * inverseOf(t1);
}

// Bones are matched by index. A child on the bone at first + 7 in the stale skeleton moves to
// fresh.getBone(7). Children on bones outside the stale array are left untouched.
void ModelNode::rebindChildBones(const Skeleton& stale, const Skeleton& fresh)
{
    const Bone* first = stale.getBones();
    const Bone* last = first + stale.getBoneCount();
    for (ChildEntry& entry : m_children) {
        ModelNode* child = entry.node;
        if (!child || !child->m_pBoneAttachedTo) continue;
        const Bone* old = child->m_pBoneAttachedTo;
        if (old < first || old >= last) continue;
        const std::size_t index = static_cast<std::size_t>(old - first);
        // getBone takes a uint16_t index, so a larger index gives the child no bone.
        child->m_pBoneAttachedTo = index <= 0xFFFF ? fresh.getBone(static_cast<std::uint16_t>(index)) : nullptr;
        child->needUpdate();
    }
}

// The children stay in the list, but with no bone each is placed as a root until it is attached
// again.
void ModelNode::forgetChildBones()
{
    for (ChildEntry& entry : m_children) {
        if (!entry.node) continue;
        entry.node->m_pBoneAttachedTo = nullptr;
        entry.node->needUpdate();
    }
}

void ModelNode::update(float ignored, float elapsedMs, IRenderSystem* rs, const Color4& colour)
{
    // The check runs before the UpdateWalk is built, so a skipped node does not count as a walk.
    if (!m_bActive || !ready() || releaseWaits(this)) return;
    const UpdateWalk walk;
    // Children with inheritColour receive this tinted colour; the others receive the colour this
    // node was given.
    const Color4 tinted = colour * m_surfaceDiffuse;
    // What placing reads after the instance's update is asked for before it:
    // the node's own matrices, the bone it hangs from (posed already, with
    // the parent) and the first child entry, each in a block of its own.
    const char* self = reinterpret_cast<const char*>(this);
    // Prefetches the whole node in 64-byte steps, with the hint set for writing.
    for (std::size_t at = 0; at < sizeof(ModelNode); at += 64) __builtin_prefetch(self + at, 1);
    if (m_pParent && m_pBoneAttachedTo) {
        const char* bone = reinterpret_cast<const char*>(&bonepose::fullTransform(*m_pBoneAttachedTo));
        __builtin_prefetch(bone);
        __builtin_prefetch(bone + sizeof(Matrix4) - 1);
    }
    if (!m_children.empty()) __builtin_prefetch(&m_children.front());
    m_pModelInstance->update(ignored, elapsedMs, rs, tinted);
    askForChildNodes(m_children);
    updateTransform();

    // The next entry is taken before a child runs, so a child that leaves
    // the list meanwhile does not end the walk.
    m_childCursor = m_children.begin();
    while (m_childCursor != m_children.end()) {
        const ChildEntry entry = *m_childCursor;
        ++m_childCursor;
        if (m_childCursor != m_children.end()) __builtin_prefetch(&*m_childCursor);
        if (!entry.node) continue;
        const Color4& childColour = entry.inheritColour ? tinted : colour;
        // In this mode, type 4 and type 5 children skip their own instance update and placement
        // and only advance their time.
        if (m_sIsOptimize && (entry.type == 4 || entry.type == 5))
            entry.node->update_fast(ignored, elapsedMs, rs, childColour);
        else
            entry.node->update(ignored, elapsedMs, rs, childColour);
        // A child's callback may have released this node.
        if (releaseWaits(this)) return;
    }
    // Time advances only after the instance update, the placement and all the children.
    m_pModelInstance->advanceTime(elapsedMs);
}

// Performs no instance update and no placement. Every child goes through update_fast, whatever its
// type, and only time advances.
void ModelNode::update_fast(float ignored, float elapsedMs, IRenderSystem* rs, const Color4& colour)
{
    if (!m_bActive || !ready() || releaseWaits(this)) return;
    const UpdateWalk walk;
    {
#ifndef MORVANE_OLDER_BUILD
        stolvar::ppSample sample("ModelNode::update_fast");
#endif
        const Color4 tinted = colour * m_surfaceDiffuse;
        m_childCursor = m_children.begin();
        while (m_childCursor != m_children.end()) {
            const ChildEntry entry = *m_childCursor;
            ++m_childCursor;
            if (entry.node) entry.node->update_fast(ignored, elapsedMs, rs, entry.inheritColour ? tinted : colour);
            if (releaseWaits(this)) return;
        }
    }
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("update_fast_advanceTime");
#endif
    m_pModelInstance->advanceTime(elapsedMs);
}

#ifndef MORVANE_OLDER_BUILD
void ModelNode::updateByColor(IRenderSystem* rs, const Color4& colour)
#else
void ModelNode::updateColor(IRenderSystem* rs, const Color4& colour)
#endif
{
    // Unlike update, this ignores m_bActive and builds no UpdateWalk.
    if (!ready()) return;
    const Color4 tinted = colour * m_surfaceDiffuse;
#ifndef MORVANE_OLDER_BUILD
    m_pModelInstance->updateByColor(rs, tinted);
    for (const ChildEntry& entry : m_children)
        if (entry.node) entry.node->updateByColor(rs, tinted);
#else
    m_pModelInstance->updateColor(rs, tinted);
    for (const ChildEntry& entry : m_children)
        if (entry.node) entry.node->updateColor(rs, tinted);
#endif
}

void ModelNode::render(IRenderSystem* rs, bool normalPass)
{
    if (!m_bActive || !ready()) return;
#ifndef MORVANE_OLDER_BUILD
    // A single function-local queue serves every call; it is cleared before it is filled.
    static RenderQueue queue;
    queue.clear();
    updateRenderQueue(&queue, normalPass, 0.3f);
    queue.render(rs);
#else
    // If there is no engine or no queue, nothing is drawn.
    IMorvane* engine = getMorvane();
    RenderQueue* queue = engine ? engine->getRenderQueue() : nullptr;
    if (!queue) return;
    queue->clear();
    updateRenderQueue(queue, normalPass, 0.3f);
    queue->render(rs);
    queue->clear();
#endif
}

void ModelNode::needUpdate() { m_bNeedUpdate = 1; }

// In the shadow pass (normalPass false), children of type 3 and above are skipped. In optimize
// mode, types 4 and 5 are skipped in both passes.
void ModelNode::updateRenderQueue(RenderQueue* queue, bool normalPass, float shadowAlpha)
{
    if (!m_bActive || !m_pModelInstance) return;
    m_pModelInstance->updateRenderQueue(queue, normalPass, shadowAlpha);
    for (const ChildEntry& entry : m_children) {
        if (!entry.node) continue;
        if (!normalPass && entry.type >= 3) continue;
        if (m_sIsOptimize && (entry.type == 4 || entry.type == 5)) continue;
        entry.node->updateRenderQueue(queue, normalPass, shadowAlpha);
    }
}

// Works bottom up: each child updates its own box before it is merged. The sphere encloses the
// box, so a box from (0,0,0) to (2,2,2) gives centre (1,1,1) and radius sqrt(12)/2, about 1.732.
void ModelNode::_updateAABB()
{
    if (!m_pModelInstance) return;
    m_worldAABB.setNull();
    if (m_pModelInstance->getModel()) m_worldAABB.merge(m_pModelInstance->getAABB());
    for (const ChildEntry& entry : m_children) {
        if (!entry.node) continue;
        entry.node->_updateAABB();
        m_worldAABB.merge(entry.node->getWorldAABB());
    }
    const Vector3& lo = m_worldAABB.getMinimum();
    const Vector3& hi = m_worldAABB.getMaximum();
    m_worldSphere.setCenter(lo.midPoint(hi));
    m_worldSphere.setRadius((hi - lo).length() * 0.5f);
}

// Searches depth first and stops at the first hit, checking the node's own instance before its
// children.
bool ModelNode::hittest(const Vector3& origin, const Vector3& direction, float scale)
{
    if (!m_pModelInstance) return false;
    if (m_pModelInstance->hittest(origin, direction, scale)) return true;
    for (const ChildEntry& entry : m_children)
        if (entry.node && entry.node->hittest(origin, direction, scale)) return true;
    return false;
}

// Each child's value is already capped. For example, 0xFFFFFFF0 plus 0x20 is clamped to
// 0xFFFFFFFF.
std::uint32_t ModelNode::getMemorySize()
{
    // A large tree saturates rather than wraps to a small size.
    std::uint64_t size = m_pModelInstance ? m_pModelInstance->getMemorySize() : 0;
    for (const ChildEntry& entry : m_children)
        if (entry.node) size = std::min<std::uint64_t>(size + entry.node->getMemorySize(), 0xFFFFFFFFu);
    return static_cast<std::uint32_t>(size);
}

#ifndef MORVANE_OLDER_BUILD
// Passes the setting down to every descendant that has an instance, whether it is active or not.
void ModelNode::setIsBigTexture(bool on)
{
    if (m_pModelInstance) m_pModelInstance->setIsBigTexture(on);
    for (const ChildEntry& entry : m_children)
        if (entry.node) entry.node->setIsBigTexture(on);
}
#endif

}  // namespace qel
