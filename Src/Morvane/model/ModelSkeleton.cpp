#include "model/ModelSkeleton.h"

#include "math/Matrix4Simd.h"
#include "model/KeyFramesEvaluate.h"
#include "model/ModelManager.h"

#include <morvane/BoneData.h>
#include <morvane/IRenderSystem.h>
#include <morvane/KeyFrames.h>

namespace qel {

// One bone's scratch during an update; entry i belongs to bone i of the
// skeleton being posed.
struct ModelSkeleton::BoneWork {
    BoneState* parentState;  // null for a root
    Matrix4 worldMatrix;
    std::uint8_t posed;      // a PoseMark
    // The parent's index in the bone list, -1 for a root. Kept whole (not
    // cut to 16 bits) so that it always names the same bone as parentState.
    std::int32_t parentIndex;
    // Links the bones of one parent chain while it is being posed.
    std::int32_t chainNext;
};

namespace {

enum PoseMark : std::uint8_t { NOT_POSED = 0, POSING = 1, POSED = 2 };

std::int32_t billboardKindOf(const BoneData& data)
{
    for (int i = 3; i <= 6; ++i)
        if (data.flags[i]) return i - 2;
    return 0;
}

// The bind matrix never changes once a model is loaded, so its inverse is
// kept with the bone; a bind matrix changed since (records filled by other
// code) no longer matches the key and is inverted again.
const Matrix4& inverseInitialMatrix(const BoneData& data)
{
    if (!data.inverseInitialValid || !simd::sameBits(data.inverseInitialKey, data.initialMatrix)) {
        data.inverseInitialMatrix = data.initialMatrix.inverse();
        data.inverseInitialKey = data.initialMatrix;
        data.inverseInitialValid = 1;
    }
    return data.inverseInitialMatrix;
}

}  // namespace

// Asked on every update: the manager's own answer, without a virtual call.
bool isRealTimeAnimation()
{
    ModelManager* manager = ModelManager::getInstance();
    return manager && manager->ModelManager::isRealTimeAnimation();
}

ModelSkeleton::BoneWork* ModelSkeleton::s_boneWork = nullptr;
std::uint32_t ModelSkeleton::s_boneWorkCapacity = 0;

ModelSkeleton::ModelSkeleton() : m_states(nullptr), m_stateCount(0)
{
    if (!s_boneWork) reserveWorkTable(INITIAL_WORK_CAPACITY);
}

ModelSkeleton::~ModelSkeleton() { delete[] m_states; }

void ModelSkeleton::reserveWorkTable(std::uint32_t n)
{
    delete[] s_boneWork;
    s_boneWork = nullptr;
    s_boneWorkCapacity = 0;
    s_boneWork = new BoneWork[n]();
    s_boneWorkCapacity = n;
}

void ModelSkeleton::releaseWorkTable()
{
    delete[] s_boneWork;
    s_boneWork = nullptr;
    // A skeleton that outlives the engine must grow a new table before it
    // writes, never write through the freed one.
    s_boneWorkCapacity = 0;
}

std::uint32_t ModelSkeleton::snapTime(std::uint32_t current)
{
    const std::uint32_t frame = current * 3u / 100u;
    return static_cast<std::uint32_t>(static_cast<float>(frame + 1u) * 33.333332f);
}

void ModelSkeleton::update(IRenderSystem* rs, const std::vector<BoneData*>& bones, const AnimationTime& time,
                           bool versionGate)
{
    const std::uint32_t n = static_cast<std::uint32_t>(bones.size());
    if (n == 0) return;
    if (n > s_boneWorkCapacity || !s_boneWork) reserveWorkTable(n);

    if (!m_states || m_stateCount != n) {
        delete[] m_states;
        m_states = new BoneState[n];
        m_stateCount = n;
        for (std::uint32_t i = 0; i < n; ++i) {
            BoneState& s = m_states[i];
            s.transformedPivot = Vector3(0.0f, 0.0f, 0.0f);
            s.fullTransform = Matrix4::IDENTITY;
            s.fullRotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
            s.billboardKind = 0;
        }
    }

    for (std::uint32_t i = 0; i < n; ++i) {
        BoneWork& e = s_boneWork[i];
        const BoneData* data = bones[i];
        const std::int32_t parent = data ? data->parentId : -1;
        // The reader accepts only -1 or another bone's index; anything else
        // is posed as a root rather than indexing outside the states.
        if (parent >= 0 && static_cast<std::uint32_t>(parent) < n && static_cast<std::uint32_t>(parent) != i) {
            e.parentState = &m_states[parent];
            e.parentIndex = parent;
        } else {
            e.parentState = nullptr;
            e.parentIndex = -1;
        }
        m_states[i].billboardKind = data ? billboardKindOf(*data) : 0;
    }

    AnimationTime at = time;
    if (!isRealTimeAnimation()) at.current = snapTime(at.current);

    for (std::uint32_t i = 0; i < n; ++i) s_boneWork[i].posed = NOT_POSED;
    for (std::uint32_t i = 0; i < n; ++i) poseChain(i, rs, bones, at, versionGate);
}

void ModelSkeleton::poseChain(std::uint32_t bone, IRenderSystem* rs, const std::vector<BoneData*>& bones,
                              const AnimationTime& time, bool versionGate)
{
    if (s_boneWork[bone].posed == POSED) return;

    // Parents are posed before their children. The unposed ancestors are
    // collected iteratively, so a long chain cannot exhaust the stack, and a
    // bone met twice on one climb (a cycle) is posed as a root.
    std::int32_t top = -1;
    std::int32_t j = static_cast<std::int32_t>(bone);
    for (;;) {
        BoneWork& e = s_boneWork[j];
        e.posed = POSING;
        e.chainNext = top;
        top = j;
        const std::int32_t p = e.parentIndex;
        if (p < 0 || s_boneWork[p].posed == POSED) break;
        if (s_boneWork[p].posed == POSING) {
            e.parentState = nullptr;
            e.parentIndex = -1;
            break;
        }
        j = p;
    }
    while (top >= 0) {
        const std::uint32_t k = static_cast<std::uint32_t>(top);
        top = s_boneWork[k].chainNext;
        if (bones[k]) {
            poseOne(k, rs, *bones[k], time, versionGate);
        } else {
            s_boneWork[k].worldMatrix = Matrix4::IDENTITY;
        }
        s_boneWork[k].posed = POSED;
    }
}

void ModelSkeleton::poseOne(std::uint32_t bone, IRenderSystem* rs, const BoneData& data, const AnimationTime& time,
                            bool versionGate)
{
    BoneState& s = m_states[bone];
    BoneWork& e = s_boneWork[bone];

    // Scale first, then rotation, then translation. The products are the
    // Matrix4 operators' own, expanded in place.
    const Vector3 tr = keyframes::evaluate(data.translation, time);
    Matrix4 m(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, tr.x, tr.y, tr.z, 1.0f);
    const Quaternion r = keyframes::evaluateAnimation(data.rotation, -1, time);
    Matrix4 rotation;
    qmx::MatrixRotationQuaternion(rotation.ptr(), r.ptr());
    simd::multiply(m, m, rotation);
    const Vector3 sc = keyframes::evaluateAnimation(data.scaling, -1, time);
    simd::multiply(m, m,
                   Matrix4(sc.x, 0.0f, 0.0f, 0.0f, 0.0f, sc.y, 0.0f, 0.0f, 0.0f, 0.0f, sc.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));

    if (s.billboardKind != 0 && rs) {
        Matrix4 b;
        simd::multiply(m, m, makeBillboardMatrix(b, rs->getCameraViewMatrix(), data.pivot));
    }

    if (e.parentState) {
        const BoneWork& pe = s_boneWork[e.parentIndex];
        const Matrix4& p = versionGate ? pe.worldMatrix : e.parentState->fullTransform;
        simd::multiply(s.fullTransform, p, m);
        // Behind the version gate the rotation is taken from the skinning
        // matrix below instead.
        if (!versionGate) s.fullRotation = e.parentState->fullRotation * r;
    } else {
        s.fullTransform = m;
        if (!versionGate) s.fullRotation = r;
    }

    e.worldMatrix = s.fullTransform;

    if (versionGate) {
        s.transformedPivot = e.worldMatrix.getTrans();
        simd::multiply(s.fullTransform, e.worldMatrix, inverseInitialMatrix(data));
        Vector3 translation;
        Vector3 scale;
        s.fullTransform.resolve(translation, s.fullRotation, scale);
    } else {
        s.transformedPivot = s.fullTransform * data.pivot;
    }
}

Matrix4& makeBillboardMatrix(Matrix4& out, const Matrix4& view, const Vector3& position)
{
    const Matrix4 inv = view.inverse();
    const Vector3 camera = inv * Vector3(0.0f, 0.0f, 0.0f);
    Vector3 f = camera - position;
    f.normalize();
    Vector3 u0 = inv * Vector3(0.0f, 1.0f, 0.0f) - camera;
    u0.normalize();
    Vector3 r = u0.crossProduct(f);
    r.normalize();
    Vector3 u = f.crossProduct(r);
    u.normalize();
    out = Matrix4(f.x, r.x, u.x, 0.0f, f.y, r.y, u.y, 0.0f, f.z, r.z, u.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

}  // namespace qel
