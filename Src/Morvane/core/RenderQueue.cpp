#include <morvane/RenderQueue.h>

#include "core/LibraryHeap.h"
#include "core/RenderStateCodes.h"
#include "core/SingleStreamGeometry.h"
#include "fx/ParticleRingTurns.h"

#include <morvane/Appearance.h>
#include <morvane/FX.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IRenderable.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Math.h>
#include <morvane/PosColorTex0.h>

#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(RenderQueue)

bool RenderQueue::m_bRenderFX = true;
int RenderQueue::m_queueCount[RENDER_QUEUE_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0};

namespace {

const int ALPHA_FUNCTION = 6;
// Blend mode 2 keeps soft edges; everything else cuts at a high reference.
const int BLEND_MODE_SOFT_EDGE = 2;
const unsigned char ALPHA_REF_SOFT_EDGE = 15;
const unsigned char ALPHA_REF = 190;
const int VERTEX_FORMAT_SHADOW = 8;
// A queue left unused for a while keeps its note of forgotten renderables
// to each renderable named once, sorting it whenever it has grown past this
// and four times what the last sort left: the sorts cost a few steps for
// each renderable named.
const std::size_t NOTE_LIMIT = 1024;
const std::size_t NOTE_GROWTH = 4;

// Every queue that exists, so that renderables let go by their owners can be
// taken out of all of them, and the lock that guards the list and each
// queue's note: queues are made, dropped, used and forgotten in on any
// thread. Never freed: queues that are function-local statics go at library
// unload, in no order known here.
struct Registry {
    std::mutex lock;
    std::vector<RenderQueue*> queues;
    // The renderables a forget blanks in a queue drawing on its thread,
    // sorted; reused so that letting an owner go allocates nothing once warm.
    std::vector<const IRenderable*> blanking;
};

// Made while the library loads, before any thread can fill a queue, and never
// destroyed: queues are still let go during the process's exit.
Registry* const g_registry = new Registry();

Registry& registry() { return *g_registry; }

// The thread whose render wrote the counts; only its clear zeroes them.
// Constant-initialised and trivially destroyed, so usable at any time.
std::atomic<std::thread::id> g_countingThread{std::thread::id()};

std::atomic<std::thread::id>& countingThread() { return g_countingThread; }

bool named(const std::vector<const IRenderable*>& sorted, const IRenderable* r) {
    return std::binary_search(sorted.begin(), sorted.end(), r);
}

}  // namespace

RenderQueue::RenderQueue()
    : m_savedSrcBlend(0),
      m_savedDstBlend(0),
      m_savedAlphaTest(0),
      m_savedAlphaRef(0),
      m_savedCullMode(0),
      m_savedAlphaFunc(0),
      m_savedDepthCheck(0),
      m_savedDepthWrite(0),
      m_savedLighting(0),
      m_savedFog(0),
      m_savedDepthFunc(0),
      m_savedTextureMatrix0(Matrix4::IDENTITY),
      m_savedWorld(Matrix4::IDENTITY),
      m_savedWorldIsIdentity(true),
      m_stage0InUse(0),
      m_stage1InUse(0),
      m_constantColor(Color4::White),
      m_stride0(0),
      m_stride1(0),
      m_shadowAlpha(0.0f),
      m_hasShadowAlpha(false),
      m_lastTexture0(nullptr),
      m_lastTexture1(nullptr),
      m_lastModel(nullptr),
      m_empty(1),
      m_singleStream(false),
      m_noteLimit(NOTE_LIMIT),
      m_noted(false),
      m_holding(false),
      m_drawingThread(),
      m_blanked(0),
      m_ringTurns(0),
      m_inBatch(0) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.queues.push_back(this);
}

// Out of line so that the queues' memory is always taken and given back by
// the engine's own allocator. A copy holds the same renderables, so it is
// registered like any queue and told when they go.
RenderQueue::RenderQueue(const RenderQueue& other) : RenderQueue() { *this = other; }

RenderQueue& RenderQueue::operator=(const RenderQueue& other) {
    if (this == &other) return *this;
    {
        // Forgets reach this queue before the entries are copied, so that
        // none made while they are is lost; the note of the old entries goes
        // with them.
        std::lock_guard<std::mutex> hold(registry().lock);
        m_forgotten.clear();
        m_noteLimit = NOTE_LIMIT;
        m_noted.store(false, std::memory_order_relaxed);
        m_holding.store(true, std::memory_order_relaxed);
    }
    other.takeForgotten(false);
    m_blanked = 0;
    for (int i = 0; i < RENDER_QUEUE_COUNT; ++i) m_queues[i] = other.m_queues[i];
    m_savedSrcBlend = other.m_savedSrcBlend;
    m_savedDstBlend = other.m_savedDstBlend;
    m_savedAlphaTest = other.m_savedAlphaTest;
    m_savedAlphaRef = other.m_savedAlphaRef;
    m_savedCullMode = other.m_savedCullMode;
    m_savedAlphaFunc = other.m_savedAlphaFunc;
    m_savedMaterialColors = other.m_savedMaterialColors;
    m_savedDepthCheck = other.m_savedDepthCheck;
    m_savedDepthWrite = other.m_savedDepthWrite;
    m_savedLighting = other.m_savedLighting;
    m_savedFog = other.m_savedFog;
    m_savedDepthFunc = other.m_savedDepthFunc;
    m_savedTextureMatrix0 = other.m_savedTextureMatrix0;
    m_savedWorld = other.m_savedWorld;
    m_savedWorldIsIdentity = other.m_savedWorldIsIdentity;
    m_stage0InUse = other.m_stage0InUse;
    m_stage1InUse = other.m_stage1InUse;
    m_constantColor = other.m_constantColor;
    m_stride0 = other.m_stride0;
    m_stride1 = other.m_stride1;
    m_shadowAlpha = other.m_shadowAlpha;
    m_hasShadowAlpha = other.m_hasShadowAlpha;
    m_lastTexture0 = other.m_lastTexture0;
    m_lastTexture1 = other.m_lastTexture1;
    m_lastModel = other.m_lastModel;
    m_empty = other.m_empty;
    m_singleStream = other.m_singleStream;
    if (m_empty) m_holding.store(false, std::memory_order_relaxed);
    // Copied while the other draws, or after entries of it were let go since
    // its size was read: the blanks are not copied.
    if (other.m_blanked) dropBlanked();
    return *this;
}

RenderQueue::~RenderQueue() {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.queues.erase(std::find(r.queues.begin(), r.queues.end(), this));
}

void RenderQueue::takeForgotten(bool drop) const {
    if (!m_noted.load(std::memory_order_acquire)) return;
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        m_takingIn.swap(m_forgotten);
        m_noteLimit = NOTE_LIMIT;
        m_noted.store(false, std::memory_order_relaxed);
    }
    std::sort(m_takingIn.begin(), m_takingIn.end());
    if (drop && !drawing())
        dropEntries(m_takingIn);
    else
        blank(m_takingIn);
    m_takingIn.clear();
}

void RenderQueue::blank(const std::vector<const IRenderable*>& gone) const {
    if (gone.empty()) return;
    for (std::vector<RenderableNode>& entries : m_queues)
        for (RenderableNode& entry : entries)
            if (entry.renderable && named(gone, entry.renderable)) {
                entry.renderable = nullptr;
                m_blanked = 1;
            }
    if (!m_inBatch) return;
    followRingTurns();
    std::size_t run = 0;
    while (run < m_quadRuns.size()) {
        if (named(gone, m_quadRuns[run].renderable) && dropQuads(run)) continue;
        ++run;
    }
}

void RenderQueue::dropEntries(const std::vector<const IRenderable*>& gone) const {
    const auto isGone = [&gone](const RenderableNode& entry) {
        return entry.renderable == nullptr || named(gone, entry.renderable);
    };
    for (std::vector<RenderableNode>& entries : m_queues)
        entries.erase(std::remove_if(entries.begin(), entries.end(), isGone), entries.end());
    m_blanked = 0;
}

void RenderQueue::dropBlanked() const { dropEntries(std::vector<const IRenderable*>()); }

void RenderQueue::followRingTurns() const {
    const unsigned turns = particleRingTurns();
    if (turns == m_ringTurns) return;
    m_ringTurns = turns;
    // The segment the runs were written into has been drawn; the last writer
    // goes on at the start of the next one.
    if (m_quadRuns.empty()) return;
    const QuadRun current = {m_quadRuns.back().renderable, 0};
    m_quadRuns.assign(1, current);
}

bool RenderQueue::dropQuads(std::size_t run) const {
    const bool last = run + 1 == m_quadRuns.size();
    const unsigned first = m_quadRuns[run].first;
    const unsigned end = last ? FX::m_indexVB : m_quadRuns[run + 1].first;
    // Without a locked segment the batch is over: nothing more is drawn.
    if (FX::m_pVBData && end > first) {
        // Rare (a draw let a system of its batch go): the quads written after
        // these move down over them, and the writers go on from the new end.
        const unsigned count = end - first;
        std::memmove(FX::m_pVBData + 4 * first, FX::m_pVBData + 4 * end,
                     (FX::m_indexVB - end) * 4 * sizeof(PosColorTex0));
        FX::m_indexVB -= count;
        for (std::size_t later = run + 1; later < m_quadRuns.size(); ++later) m_quadRuns[later].first -= count;
    }
    // The last run's writer may still be writing: its run stays, empty.
    if (last) return false;
    m_quadRuns.erase(m_quadRuns.begin() + static_cast<std::ptrdiff_t>(run));
    return true;
}

void RenderQueue::forget(IRenderable* const* renderables, std::size_t count) {
    if (!renderables || count == 0) return;
    const std::thread::id self = std::this_thread::get_id();
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<const IRenderable*>& gone = r.blanking;
    gone.clear();
    for (RenderQueue* queue : r.queues) {
        if (queue->m_drawingThread == self) {
            // This thread is inside the queue's render: the walk must pass
            // over them at once; the entries stay where they are, so it skips
            // no other.
            if (gone.empty()) {
                gone.assign(renderables, renderables + count);
                std::sort(gone.begin(), gone.end());
            }
            queue->blank(gone);
            continue;
        }
        // A queue cleared since its last add holds nothing. Any other is
        // told, whichever thread uses it: its entries are its user's alone.
        if (!queue->m_holding.load(std::memory_order_relaxed)) continue;
        std::vector<const IRenderable*>& note = queue->m_forgotten;
        note.insert(note.end(), renderables, renderables + count);
        if (note.size() > queue->m_noteLimit) {
            std::sort(note.begin(), note.end());
            note.erase(std::unique(note.begin(), note.end()), note.end());
            queue->m_noteLimit = NOTE_LIMIT + NOTE_GROWTH * note.size();
        }
        queue->m_noted.store(true, std::memory_order_release);
    }
    gone.clear();
}

void RenderQueue::add(IRenderable* r, bool notShadow, float shadowAlpha, bool forceBlend) {
    // An entry added now is not one that was forgotten before, even at the
    // same address.
    takeForgotten(true);
    if (m_empty) m_holding.store(true, std::memory_order_relaxed);
    const Appearance& appearance = r->getAppearance();
    if (!notShadow) {
        r->setShadowAlpha(shadowAlpha);
        m_queues[RENDER_QUEUE_SHADOW].push_back({r, static_cast<std::uint8_t>(forceBlend)});
    } else if (forceBlend) {
        m_queues[RENDER_QUEUE_ADDITIVE].push_back({r, 1});
    } else if (appearance.queueId >= 0 && appearance.queueId < RENDER_QUEUE_COUNT) {
        // An id out of range names no queue; such a renderable is not drawn.
        m_queues[appearance.queueId].push_back({r, 0});
    }
    m_empty = 0;
}

void RenderQueue::clear() {
    const std::thread::id self = std::this_thread::get_id();
    for (auto& queue : m_queues) queue.clear();
    m_blanked = 0;
    if (m_holding.load(std::memory_order_relaxed)) {
        // The note named entries that are gone now.
        std::lock_guard<std::mutex> hold(registry().lock);
        m_forgotten.clear();
        m_noteLimit = NOTE_LIMIT;
        m_noted.store(false, std::memory_order_relaxed);
        m_holding.store(false, std::memory_order_relaxed);
    }
    // The counts are the render thread's; another thread clearing its own
    // queue leaves them alone.
    if (countingThread().load(std::memory_order_relaxed) == self)
        for (int& count : m_queueCount) count = 0;
    m_empty = 1;
}

unsigned RenderQueue::getQueueSize(unsigned queueId) const {
    takeForgotten(true);
    // During a walk the blanks stay where they are.
    if (m_blanked && !drawing()) dropBlanked();
    return queueId < RENDER_QUEUE_COUNT ? static_cast<unsigned>(m_queues[queueId].size()) : 0;
}

const RenderQueue::RenderableNode& RenderQueue::getEntry(unsigned queueId, unsigned index) const {
    takeForgotten(false);
    return m_queues[queueId][index];
}

void RenderQueue::render(IRenderSystem* rs) {
    const std::thread::id self = std::this_thread::get_id();
    countingThread().store(self, std::memory_order_relaxed);
    // A render inside a draw of this queue hands the walk back when it ends.
    const std::thread::id outer = m_drawingThread;
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        m_drawingThread = self;
    }
    m_singleStream = singleStreamGeometry();

    saveContext(rs);
    bool contextLoaded = false;
    for (int i = 0; i < RENDER_QUEUE_COUNT; ++i) {
#ifndef MORVANE_OLDER_BUILD
        stolvar::ppSample sample("RenderQueue", i);
#endif
        // Other threads may have let renderables go, and a draw of an earlier
        // queue may have let some of these go.
        takeForgotten(false);
        if (m_blanked) dropBlanked();
        std::vector<RenderableNode>& queue = m_queues[i];
        m_queueCount[i] = static_cast<int>(queue.size());
        if (queue.empty()) continue;
        // The walks go by index against the live size and pass over blanks:
        // a draw may let renderables of this queue go.
        switch (i) {
        case RENDER_QUEUE_SHADOW:
            for (std::size_t k = 0; k < queue.size(); ++k) {
                const RenderableNode entry = queue[k];
                if (entry.renderable) renderShadow(rs, entry.renderable->getAppearance(), entry);
            }
            break;
        case RENDER_QUEUE_SELF:
            // These renderables set their own state on top of the client's.
            loadContext(rs);
            contextLoaded = true;
            for (std::size_t k = 0; k < queue.size(); ++k)
                if (IRenderable* r = queue[k].renderable) r->render(rs, true);
            break;
        case RENDER_QUEUE_PARTICLE:
            if (m_bRenderFX) {
                sortByTexture(queue);
                renderFX(rs, queue);
            }
            break;
        case RENDER_QUEUE_ALPHA_TEST:
            renderInOrder(rs, queue);
            break;
        default:
            sortByTexture(queue);
            renderInOrder(rs, queue);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        m_drawingThread = outer;
    }
    if (m_blanked) dropBlanked();
    if (!contextLoaded) loadContext(rs);
}

// Ascending texture address, equal textures in the order they were queued.
// The keys are read once, so the passes make no calls. A queue holds few
// distinct textures whose addresses differ only in their low bytes: a stable
// radix pass per byte that differs anywhere orders them in a few linear
// sweeps, where a comparison sort would take log n mispredicted rounds.
void RenderQueue::sortByTexture(std::vector<RenderableNode>& queue) {
    const std::size_t n = queue.size();
    if (n < 2) return;
    // The first half holds the keys, the second is where each pass writes.
    m_sortKeys.resize(2 * n);
    SortKey* keys = m_sortKeys.data();
    SortKey* spare = keys + n;
    // The keys are read through the renderables, client code that may let
    // some of them go: a blank sorts first and is passed over.
    const auto textureOf = [&queue](std::size_t k) {
        const IRenderable* r = queue[k].renderable;
        return r ? reinterpret_cast<std::uintptr_t>(r->getAppearance().texture0) : std::uintptr_t(0);
    };
    const std::uintptr_t first = textureOf(0);
    std::uintptr_t differing = 0;
    bool sorted = true;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uintptr_t texture = textureOf(k);
        keys[k].texture = texture;
        keys[k].index = static_cast<std::uint32_t>(k);
        differing |= texture ^ first;
        if (k && texture < keys[k - 1].texture) sorted = false;
    }
    if (sorted) return;
    for (unsigned shift = 0; shift < sizeof(std::uintptr_t) * 8; shift += 8) {
        // A byte every key shares leaves the order as it is.
        if (((differing >> shift) & 0xFFu) == 0) continue;
        std::size_t starts[256] = {};
        for (std::size_t k = 0; k < n; ++k) ++starts[(keys[k].texture >> shift) & 0xFFu];
        std::size_t next = 0;
        for (std::size_t& start : starts) {
            const std::size_t count = start;
            start = next;
            next += count;
        }
        for (std::size_t k = 0; k < n; ++k) spare[starts[(keys[k].texture >> shift) & 0xFFu]++] = keys[k];
        std::swap(keys, spare);
    }
    m_sortScratch.assign(queue.begin(), queue.end());
    for (std::size_t k = 0; k < n; ++k) queue[k] = m_sortScratch[keys[k].index];
}

namespace {

// How far ahead of the draw a renderable is fetched, and how much of it: its
// appearance and matrix sit near its start.
const std::size_t PREFETCH_AHEAD = 4;
const std::size_t PREFETCH_LINES = 8;
const std::size_t CACHE_LINE = 64;

// A sorted queue visits its renderables out of the order they lie in memory;
// fetching the next ones while this one draws hides the misses. A hint only:
// nothing is read.
void prefetchAhead(const std::vector<RenderQueue::RenderableNode>& queue, std::size_t k) {
    if (k + PREFETCH_AHEAD >= queue.size()) return;
    // A draw may have let that one go: a blank entry has nothing to fetch.
    const IRenderable* next = queue[k + PREFETCH_AHEAD].renderable;
    if (!next) return;
    const char* ahead = reinterpret_cast<const char*>(next);
    for (std::size_t line = 0; line < PREFETCH_LINES; ++line) __builtin_prefetch(ahead + line * CACHE_LINE);
}

}  // namespace

void RenderQueue::renderInOrder(IRenderSystem* rs, const std::vector<RenderableNode>& queue) {
    for (std::size_t k = 0; k < queue.size(); ++k) {
        prefetchAhead(queue, k);
        const RenderableNode entry = queue[k];
        if (entry.renderable) render(rs, entry.renderable->getAppearance(), entry);
    }
}

void RenderQueue::setWorld(IRenderSystem* rs, const RenderableNode& entry) {
    // The client usually leaves the identity as its world matrix; the product
    // with it is the renderable's own matrix, so skip the multiplication.
    if (m_savedWorldIsIdentity)
        rs->setWorldMatrix(entry.renderable->getWorldTransform());
    else
        rs->setWorldMatrix(m_savedWorld * entry.renderable->getWorldTransform());
}

void RenderQueue::render(IRenderSystem* rs, const Appearance& appearance, const RenderableNode& entry) {
    preRender(rs, appearance, entry);
    setWorld(rs, entry);
    entry.renderable->renderGeometry(rs);
}

void RenderQueue::preRender(IRenderSystem* rs, const Appearance& a, const RenderableNode& entry) {
    if (entry.forceBlend)
        rs->setSceneBlending(BLEND_SOURCE_ALPHA, BLEND_ONE);
    else
        rs->setSceneBlending(a.srcBlend, a.dstBlend);

    rs->setAlphaTestEnabled(a.alphaTest != 0);
    if (a.alphaTest)
        rs->setAlphaFunction(ALPHA_FUNCTION, a.blendMode == BLEND_MODE_SOFT_EDGE ? ALPHA_REF_SOFT_EDGE : ALPHA_REF);

    rs->setDepthCheckEnabled(a.depthCheck != 0);
    rs->setDepthWriteEnabled(a.depthWrite != 0);

    if (a.color != m_constantColor) {
        rs->setConstantColor(a.color);
        m_constantColor = a.color;
    }

    rs->setTextureAddressingModeU(0, a.addressU);
    rs->setTextureAddressingModeV(0, a.addressV);
    rs->setCullingMode(a.cullMode);
    rs->setFogEnabled(false);
    rs->setTextureCoordGeneration(0, a.texCoordGeneration);
    rs->setLightingEnabled(false);
    rs->setTexture(0, a.texture0);

    if (a.uvAnimated) {
        rs->setTextureMatrix(0, a.textureMatrix0);
        rs->setTextureMatrixEnabled(0, true);
        m_stage0InUse = 1;
    } else if (m_stage0InUse) {
        rs->setTextureMatrix(0, Matrix4::IDENTITY);
        rs->setTextureMatrixEnabled(0, false);
        m_stage0InUse = 0;
    }

    if (a.secondStage) {
        rs->setTexture(1, a.texture1);
        rs->setTextureMatrix(1, a.textureMatrix1);
        rs->setTextureMatrixEnabled(1, true);
        m_stage1InUse = 1;
    } else if (m_stage1InUse) {
        rs->setTexture(1, nullptr);
        rs->setTextureMatrix(1, Matrix4::IDENTITY);
        rs->setTextureMatrixEnabled(1, false);
        m_stage1InUse = 0;
    }

    // The renderable binds its streams itself; loadContext unbinds them.
    m_stride0 = a.vertexStride;
    m_stride1 = a.texcoordStride;

    rs->setRenderPath(a.renderPath);
    rs->setVertexFormat(a.vertexFormat);
}

void RenderQueue::renderShadow(IRenderSystem* rs, const Appearance& a, const RenderableNode& entry) {
    const float alpha = entry.renderable->getShadowAlpha();
    if (!m_hasShadowAlpha || !Math::RealEqual(alpha, m_shadowAlpha)) {
        MaterialColors colors;
        rs->getMaterialColors(colors);
        colors.ambient.a = alpha;
        m_shadowAlpha = alpha;
        m_hasShadowAlpha = true;
        rs->setMaterialColors(colors);
    }

    if (!a.vertexBuffer || !a.indexBuffer) return;
    setWorld(rs, entry);
    const int indexType = a.indexBuffer->getIndexType();
    if (m_singleStream) {
        rs->drawIndexedRangeBuffers(PRIM_TRIANGLE_LIST, indexType, a.indexStart, a.indexCount, a.vertexStart,
                                    a.vertexEnd, a.vertexBuffer->getVertexSize(), a.indexBuffer, a.vertexBuffer);
    } else {
        rs->setIndexBuffer(a.indexBuffer);
        rs->setStreamSource(0, a.vertexBuffer, 0, a.vertexStride);
        rs->setStreamSource(1, a.texcoordBuffer, 0, a.texcoordStride);
        m_stride0 = a.vertexStride;
        m_stride1 = a.texcoordStride;
        rs->setVertexFormat(VERTEX_FORMAT_SHADOW);
        rs->drawIndexedRange(PRIM_TRIANGLE_LIST, indexType, a.indexStart, a.indexCount, a.vertexStart,
                             a.vertexEnd);
    }
}

// One indexed draw per texture, model and ring segment. The particle systems
// write their quads into the locked segment from their renderGeometry.
void RenderQueue::renderFX(IRenderSystem* rs, std::vector<RenderableNode>& queue) {
    if (queue.empty()) return;
    m_lastTexture0 = nullptr;
    m_lastTexture1 = nullptr;
    m_lastModel = nullptr;

    // A ring that cannot be locked ends the batch: nothing may write into it.
    if (!FX::beginBatch()) return;
    m_quadRuns.clear();
    m_ringTurns = particleRingTurns();
    m_inBatch = 1;
    const bool open = writeBatch(rs, queue);
    m_inBatch = 0;
    if (open) FX::endBatch(rs);
}

bool RenderQueue::writeBatch(IRenderSystem* rs, std::vector<RenderableNode>& queue) {
    for (std::size_t k = 0; k < queue.size(); ++k) {
        prefetchAhead(queue, k);
        const RenderableNode entry = queue[k];
        IRenderable* r = entry.renderable;
        if (!r) continue;
        const Appearance& a = r->getAppearance();
        bool keyChanged = a.texture0 != m_lastTexture0;
        IModel* model = nullptr;
        if (!keyChanged) {
            model = r->getModle();
            keyChanged = model != m_lastModel || a.texture1 != m_lastTexture1;
        }
        if (keyChanged) {
            if (FX::m_indexVB > 0 && !FX::nextSegment(rs)) return false;
            if (a.texture0 != m_lastTexture0) model = r->getModle();
            preRender(rs, a, entry);
            m_lastTexture0 = a.texture0;
            m_lastTexture1 = a.texture1;
            m_lastModel = model;
        }
        setWorld(rs, entry);
        followRingTurns();
        m_quadRuns.push_back({r, FX::m_indexVB});
        r->renderGeometry(rs);
        // One that let itself go in its draw leaves none of its quads either.
        if (k < queue.size() && !queue[k].renderable) {
            followRingTurns();
            dropQuads(m_quadRuns.size() - 1);
        }
        // The writer may have moved on into a segment it could not lock.
        if (!FX::m_pVBData) return false;
    }
    return true;
}

void RenderQueue::saveContext(IRenderSystem* rs) {
    m_savedWorld = rs->getWorldMatrix();
    m_savedWorldIsIdentity = m_savedWorld == Matrix4::IDENTITY;
    rs->getSceneBlending(m_savedSrcBlend, m_savedDstBlend);
    m_savedAlphaTest = rs->getAlphaTestEnabled();
    int func = 0;
    unsigned char ref = 0;
    rs->getAlphaFunction(func, ref);
    m_savedAlphaFunc = func;
    m_savedAlphaRef = ref;
    m_savedCullMode = rs->getCullingMode();
    rs->getMaterialColors(m_savedMaterialColors);
    m_savedDepthCheck = rs->getDepthCheckEnabled();
    m_savedDepthWrite = rs->getDepthWriteEnabled();
    m_savedLighting = rs->getLightingEnabled();
    m_savedFog = rs->getFogEnabled();
    m_savedDepthFunc = rs->getDepthFunction();
    m_savedTextureMatrix0 = rs->getTextureMatrix(0);
}

void RenderQueue::loadContext(IRenderSystem* rs) {
    rs->setWorldMatrix(m_savedWorld);
    rs->setTextureAddressingModeU(0, 0);
    rs->setTextureAddressingModeV(0, 0);
    rs->setTextureMatrixEnabled(0, false);
    rs->setTexture(0, nullptr);
    rs->setTextureCoordGeneration(0, 0);
    rs->setSceneBlending(m_savedSrcBlend, m_savedDstBlend);
    rs->setAlphaTestEnabled(m_savedAlphaTest != 0);
    rs->setAlphaFunction(m_savedAlphaFunc, static_cast<unsigned char>(m_savedAlphaRef));
    rs->setCullingMode(m_savedCullMode);
    rs->setMaterialColors(m_savedMaterialColors);
    rs->setDepthCheckEnabled(m_savedDepthCheck != 0);
    rs->setDepthWriteEnabled(m_savedDepthWrite != 0);
    rs->setLightingEnabled(m_savedLighting != 0);
    rs->setFogEnabled(m_savedFog != 0);
    rs->setDepthFunction(m_savedDepthFunc);
    rs->setTextureMatrix(0, m_savedTextureMatrix0);
    rs->setTexture(1, nullptr);
    rs->setTextureMatrix(1, Matrix4::IDENTITY);
    rs->setTextureMatrixEnabled(1, false);
    rs->setRenderPath(0);
    rs->setVertexFormat(0);
    rs->setConstantColor(Color4::White);
    rs->setIndexBuffer(nullptr);
    if (m_stride0) rs->setStreamSource(0, nullptr, 0, m_stride0);
    if (m_stride1) rs->setStreamSource(1, nullptr, 0, m_stride1);
    m_stage0InUse = 0;
    m_stage1InUse = 0;
    m_stride0 = 0;
    m_stride1 = 0;
    m_constantColor = Color4::White;
    // The material colours were just restored, so the next shadow must set
    // its alpha again even when it equals the last one.
    m_hasShadowAlpha = false;
}

}  // namespace qel
