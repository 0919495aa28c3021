#pragma once
// A model's skeleton posed at one animation time: one BoneState per bone.
// The model keeps one per cached frame (or one shared in real-time mode) and
// attaches it to every instance's Skeleton that plays that frame.
//
// Posing goes through one process-wide work table, shared by every
// ModelSkeleton and unguarded: updates run on the render thread only. The
// engine frees the table at shut-down (releaseWorkTable); the next
// ModelSkeleton or the next update makes a new one.
#include <morvane/AnimationTime.h>
#include <morvane/Matrix4.h>
#include <morvane/Vector3.h>

#include "model/BoneState.h"

#include <cstdint>
#include <vector>

namespace qel {

class IRenderSystem;
struct BoneData;

class ModelSkeleton {
public:
    // Entries of the work table a first skeleton makes.
    static constexpr std::uint32_t INITIAL_WORK_CAPACITY = 128;

    ModelSkeleton();
    ~ModelSkeleton();

    // Poses every bone at time. rs gives the camera for billboard bones (may
    // be null when no bone is a billboard). versionGate is set for files of
    // version 8 and later, whose bones carry a bind matrix to take vertices
    // out of first.
    void update(IRenderSystem* rs, const std::vector<BoneData*>& bones, const AnimationTime& time,
                bool versionGate);

    // Null before the first update.
    const BoneState* getStates() const { return m_states; }
    std::uint32_t getStateCount() const { return m_stateCount; }
    // The bytes a posed skeleton of boneCount bones takes, for the model's
    // reported size.
    static std::uint32_t getMemorySize(std::uint32_t boneCount)
    {
        return static_cast<std::uint32_t>(sizeof(ModelSkeleton) + boneCount * sizeof(BoneState));
    }

    // The time a cached pose is taken at: the end of the 30-per-second frame
    // that holds current.
    static std::uint32_t snapTime(std::uint32_t current);

    // Frees the shared work table and forgets its capacity (engine shut-down).
    static void releaseWorkTable();
    static std::uint32_t getWorkTableCapacity() { return s_boneWorkCapacity; }

private:
    ModelSkeleton(const ModelSkeleton&) = delete;
    ModelSkeleton& operator=(const ModelSkeleton&) = delete;

    struct BoneWork;
    static void reserveWorkTable(std::uint32_t n);
    void poseChain(std::uint32_t bone, IRenderSystem* rs, const std::vector<BoneData*>& bones,
                   const AnimationTime& time, bool versionGate);
    void poseOne(std::uint32_t bone, IRenderSystem* rs, const BoneData& data, const AnimationTime& time,
                 bool versionGate);

    BoneState* m_states;
    std::uint32_t m_stateCount;

    static BoneWork* s_boneWork;
    static std::uint32_t s_boneWorkCapacity;
};

// Whether the model manager poses every update afresh (real-time mode)
// rather than from the per-frame caches; false without a manager.
bool isRealTimeAnimation();

// The rotation that turns a point at position toward the camera of view.
Matrix4& makeBillboardMatrix(Matrix4& out, const Matrix4& view, const Vector3& position);

}  // namespace qel
