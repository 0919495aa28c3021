#pragma once
// Deletes discarded model instances a few at a time, so that a scene dropping
// many nodes at once does not stall a frame. ModelInstance::discard hands an
// instance over; the engine's per-frame destroyDiscardedInstances deletes
// within a 3 ms budget (at least one per call); the destructor deletes what
// is still waiting. The discarder owns every queued instance.
//
// The older build queues nothing (instances are deleted by their owners) and
// deletes by count, not by time: max(n / 5, 16) per call.
//
// Render thread only.
#include <morvane/SingletonEx.h>

#include <cstddef>
#include <cstdint>
#include <map>

namespace qel {

class ModelInstance;

class ModelInsDiscarder : public SingletonEx<ModelInsDiscarder> {
public:
    ModelInsDiscarder();
    virtual ~ModelInsDiscarder();

    // Null does nothing; an instance already queued is reported and kept once.
    void add(ModelInstance* instance);
    // Deletes queued instances, lowest address first, until the time spent
    // passes maxMs. The first deletion always happens.
    void destroySome(std::uint32_t maxMs);
    void destroyAll();
    std::size_t size() const { return m_queue.size(); }

private:
    ModelInsDiscarder(const ModelInsDiscarder&) = delete;
    ModelInsDiscarder& operator=(const ModelInsDiscarder&) = delete;

    std::map<ModelInstance*, ModelInstance*> m_queue;
};

}  // namespace qel
