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
// Threads. A queue may be made, filled, read and drawn on any thread, one
// thread at a time; reading it on another thread needs no hand-over call.
// forget may come from any thread at any time and reaches every queue,
// whichever thread filled it or uses it now: a queue takes in what was
// forgotten at its next use, reads included, so nothing let go before a use
// is handed out or drawn by it. render, m_bRenderFX and m_queueCount belong to
// the render thread: the counts are those of its last render, and only its
// clear zeroes them.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Color4.h>
#include <morvane/MaterialColors.h>
#include <morvane/Matrix4.h>
#include <morvane/RenderQueueId.h>

#include <atomic>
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
    MORVANE_LIBRARY_HEAP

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
    // below getQueueSize. An entry let go since getQueueSize keeps its place
    // and reads as a blank (a null renderable) until the queue is next sized,
    // added to or drawn, so that a reader on another thread neither skips an
    // entry nor runs past the end while the render thread lets renderables go.
    unsigned getQueueSize(unsigned queueId) const;
    const RenderableNode& getEntry(unsigned queueId, unsigned index) const;

    // Takes the given renderables out of every queue, so that a queue filled
    // before their owner let them go never reaches them again, also when a
    // draw in progress lets them go. The cost is that of the renderables
    // named, not of the entries queued: a queue that is not drawing on the
    // calling thread drops them when it is next used.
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
    // The batch's walk; false when the ring was left unlocked.
    bool writeBatch(IRenderSystem* rs, std::vector<RenderableNode>& queue);
    void renderInOrder(IRenderSystem* rs, const std::vector<RenderableNode>& queue);
    void setWorld(IRenderSystem* rs, const RenderableNode& entry);
    void sortByTexture(std::vector<RenderableNode>& queue);
    // Takes in what forget noted since the queue was last used: with `drop`
    // and outside a walk those entries go at once, else they turn blank and
    // keep their places.
    void takeForgotten(bool drop) const;
    // Blanks the entries of the given renderables (sorted); in the particle
    // batch their quads not yet drawn go too.
    void blank(const std::vector<const IRenderable*>& gone) const;
    // Drops the blank entries, and those of the given renderables (sorted).
    void dropEntries(const std::vector<const IRenderable*>& gone) const;
    void dropBlanked() const;
    bool drawing() const { return m_drawingThread != std::thread::id(); }
    // The particle batch's record of who wrote the quads of the ring segment
    // not yet drawn.
    void followRingTurns() const;
    // Drops the quads of one run; false when the run stays: the last one's
    // writer may still be writing.
    bool dropQuads(std::size_t run) const;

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

    // Renderables let go since the entries were last used, taken in at the
    // next use: forgetting costs what is forgotten, not what is queued. The
    // note, its limit and m_drawingThread are guarded by the registry's lock;
    // m_noted tells a use that there is a note without taking the lock, and
    // m_holding tells forget whether the queue holds anything.
    mutable std::vector<const IRenderable*> m_forgotten;
    mutable std::size_t m_noteLimit;
    mutable std::atomic<bool> m_noted;
    std::atomic<bool> m_holding;
    // The note being taken in, on the using thread.
    mutable std::vector<const IRenderable*> m_takingIn;
    // The thread inside render, if any: its forgets blank the entries at
    // once, and the walks pass over blanks, so a draw that lets renderables
    // go skips no other.
    std::thread::id m_drawingThread;
    mutable std::uint8_t m_blanked;

    // Inside the particle batch: the quads of the segment not yet drawn, by
    // the entry that wrote them from `first` on, so that a system let go
    // during the batch leaves none of them to be drawn.
    struct QuadRun {
        const IRenderable* renderable;
        unsigned first;
    };
    mutable std::vector<QuadRun> m_quadRuns;
    mutable unsigned m_ringTurns;
    std::uint8_t m_inBatch;
};

}  // namespace qel
