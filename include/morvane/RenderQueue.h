#pragma once
// Draws renderables in eight queues (RenderQueueId) in a fixed order: shadows,
// opaque, alpha-tested, alpha-blended, additive, particles (batched into the
// shared particle ring), ribbons, and those that set their own state. The
// render system's state is saved when a render begins and put back at its end.
//
//   queue.clear();
//   queue.add(&renderable, true, 0.0f, false);
//   queue.render(rs);            // the queues stay filled until clear
//
// The queue owns none of the renderables: an owner that lets renderables go
// while a queue may still hold them takes them out with RenderQueue::forget.
//
// Threads. A queue may be made, filled and read on any thread, one thread
// at a time: it belongs to the thread that last cleared it, began filling it
// (the first add after construction or clear) or drew it, and passes between
// threads only at those calls. forget reaches the queues of the thread that
// calls it: a queue filled on another thread is that thread's, and an owner
// that lets go what such a queue holds forgets it on that thread (or clears
// the queue there) before the queue is used again. render, m_bRenderFX and
// m_queueCount belong to the render thread: the counts are those of its last
// render, and only its clear zeroes them.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/MaterialColors.h>
#include <morvane/Matrix4.h>
#include <morvane/RenderQueueId.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace qel {

class IRenderSystem;
class IRenderable;
class ITexture;
class IModel;
struct Appearance;

class MORVANE_API RenderQueue {
public:
    struct RenderableNode {
        IRenderable* renderable;
        std::uint8_t forceBlend;
    };

    RenderQueue();
    RenderQueue(const RenderQueue& other);
    RenderQueue& operator=(const RenderQueue& other);
    ~RenderQueue();

    // notShadow false queues r as a shadow with the given alpha, whatever its
    // queue id; forceBlend sends it to the additive queue with additive
    // blending.
    void add(IRenderable* r, bool notShadow = true, float shadowAlpha = 1.0f, bool forceBlend = false);
    // Empties the eight queues and zeroes m_queueCount (on the render thread).
    void clear();
    // True from construction or clear until the next add.
    bool empty() const { return m_empty != 0; }
    // Draws all queues; they stay filled (sorted where the queue sorts).
    void render(IRenderSystem* rs);

    // The entries of one queue, in drawing order once it has been sorted.
    // getQueueSize gives 0 for an id out of range; getEntry needs an index
    // below getQueueSize.
    unsigned getQueueSize(unsigned queueId) const;
    const RenderableNode& getEntry(unsigned queueId, unsigned index) const;

    // Takes the given renderables out of every queue of the calling thread,
    // so that a queue filled before their owner let them go never reaches
    // them again, also when a draw in progress lets them go. The cost is that
    // of the renderables named, not of the entries queued: a queue that is
    // not drawing drops them when it is next used.
    static void forget(IRenderable* const* renderables, std::size_t count);

    // Whether the particle queue is drawn. Shared by every queue.
    static bool m_bRenderFX;
    // The size of each queue at the last render of any queue.
    static int m_queueCount[RENDER_QUEUE_COUNT];

private:
    void saveContext(IRenderSystem* rs);
    void loadContext(IRenderSystem* rs);
    void preRender(IRenderSystem* rs, const Appearance& appearance, const RenderableNode& entry);
    void render(IRenderSystem* rs, const Appearance& appearance, const RenderableNode& entry);
    void renderShadow(IRenderSystem* rs, const Appearance& appearance, const RenderableNode& entry);
    void renderFX(IRenderSystem* rs, std::vector<RenderableNode>& queue);
    void renderInOrder(IRenderSystem* rs, const std::vector<RenderableNode>& queue);
    void setWorld(IRenderSystem* rs, const RenderableNode& entry);
    void sortByTexture(std::vector<RenderableNode>& queue);
    // Makes the queue the calling thread's.
    void claim(std::thread::id self);
    // Drops what was forgotten since the entries were last used.
    void dropForgotten() const;
    // Drops the entries a draw in progress blanked.
    void dropBlanked();
    std::size_t entryCount() const;

    // Mutable: a forget is applied when the queue is next used, reads too.
    mutable std::vector<RenderableNode> m_queues[RENDER_QUEUE_COUNT];

    // The render system's state when render began.
    std::int32_t m_savedSrcBlend;
    std::int32_t m_savedDstBlend;
    std::uint8_t m_savedAlphaTest;
    std::int32_t m_savedAlphaRef;
    std::int32_t m_savedCullMode;
    std::int32_t m_savedAlphaFunc;
    MaterialColors m_savedMaterialColors;
    std::uint8_t m_savedDepthCheck;
    std::uint8_t m_savedDepthWrite;
    std::uint8_t m_savedLighting;
    std::uint8_t m_savedFog;
    std::int32_t m_savedDepthFunc;
    Matrix4 m_savedTextureMatrix0;
    Matrix4 m_savedWorld;
    bool m_savedWorldIsIdentity;

    // What this queue has set, so that repeated state is not sent again.
    std::uint8_t m_stage0InUse;
    std::uint8_t m_stage1InUse;
    Color4 m_constantColor;
    std::int32_t m_stride0;
    std::int32_t m_stride1;
    float m_shadowAlpha;
    bool m_hasShadowAlpha;

    // The particle batch key.
    ITexture* m_lastTexture0;
    ITexture* m_lastTexture1;
    IModel* m_lastModel;

    std::uint8_t m_empty;
    bool m_singleStream;

    // Reused by the texture sort, so a warm queue sorts without allocating.
    struct SortKey {
        std::uintptr_t texture;
        std::uint32_t index;
    };
    std::vector<SortKey> m_sortKeys;
    std::vector<RenderableNode> m_sortScratch;

    // The thread the queue belongs to; read by other threads' forget under
    // the registry's lock, written only under it.
    std::thread::id m_owner;
    // Renderables let go since the entries were last used, dropped at the
    // next use: forgetting costs what is forgotten, not what is queued.
    mutable std::vector<const IRenderable*> m_forgotten;
    // Inside render: a forget blanks the entries at once, and the walks
    // pass over blanks, so a draw that lets renderables go skips no other.
    std::uint8_t m_drawing;
    std::uint8_t m_blanked;
};

}  // namespace qel
