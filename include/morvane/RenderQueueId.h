#pragma once

namespace qel {

// Which of the render queue's eight queues a renderable goes to
// (Appearance::queueId). The queues are drawn in this order.
enum RenderQueueId {
    RENDER_QUEUE_SHADOW = 0,
    RENDER_QUEUE_OPAQUE = 1,
    RENDER_QUEUE_ALPHA_TEST = 2,
    RENDER_QUEUE_ALPHA_BLEND = 3,
    // Additive and modulated layers, and anything queued with forceBlend.
    RENDER_QUEUE_ADDITIVE = 4,
    // Particle systems: batched into the shared particle ring.
    RENDER_QUEUE_PARTICLE = 5,
    RENDER_QUEUE_RIBBON = 6,
    // Renderables that set their own render state.
    RENDER_QUEUE_SELF = 7,
    RENDER_QUEUE_COUNT = 8,
};

}  // namespace qel
