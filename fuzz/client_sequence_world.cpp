#include "client_sequence_world.h"

#include <morvane/AABB.h>
#include <morvane/AnimationTime.h>
#include <morvane/Cloke.h>
#include <morvane/Color4.h>
#include <morvane/ConfigModelNode.h>
#include <morvane/FontEffectBlock.h>
#include <morvane/IAnimationCallback.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IModel.h>
#include <morvane/IModelManager.h>
#include <morvane/IModelObserver.h>
#include <morvane/IMorvane.h>
#include <morvane/IPixmapFont.h>
#include <morvane/IRenderable.h>
#include <morvane/ImageRect.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/RibbonSystem.h>
#include <morvane/SubModelInstance.h>
#include <morvane/Vector3.h>
#include <qgdi/GdiBackend.h>
#include <refrender/Client.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>
#include <stolvar/Trace.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace clientseq {

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Frame times in milliseconds.
const float FRAME_MS[] = {0, 16, 33, 100, 250, 1000, 2500, 1e6f, -33, NaN, INF, -INF, 1e30f, 0.5f, 33, 33};
const float SPEEDS[] = {1, 0, 2, 0.5f, -1, NaN, INF, 1e6f};
const std::uint32_t CLIP_TIMES[] = {0, 500, 999, 1000, 2500, 0xFFFFFFFFu};
const char* const CLIPS[] = {"anim0", "anim1", "anim2", "nosuch", ""};
const char* const BONES[] = {"bone0", "bone1", "bone2", "bone3", "nosuch"};
const char* const PARTS[] = {"part0", "part1", "nosuch"};
const char* const MPW_IDS[] = {"walker", "still", "walker"};
const char* const FAILING[] = {"lockIndexBuffer", "lockVertexBuffer", "createVertexBuffer", "createIndexBuffer",
                               "createTexture", "createTextureFromMemory", "loadTexture", "createSurfaceFromMemory",
                               "createEffect", "createSingleStreamVertexBuffer"};
const int FT_FLAGS[] = {0, 16, 32, 64, 128, 512, 2048, 4096, 8192};
const char* const NARROW[] = {"Ab", "", "Fuzz \xC3\xA9\x01\n\t|", "The quick brown fox jumps over the lazy dog 0123"};
const std::uint16_t WIDE0[] = {'A', 'b', 0x00E9, 'Q', 0};
const std::uint16_t WIDE1[] = {0};
const std::uint16_t WIDE2[] = {'W', 0x4E2D, 0xFFFF, ' ', '\n', '1', 0};
const std::uint16_t* const WIDE[] = {WIDE0, WIDE1, WIDE2};

template <class T, std::size_t N>
constexpr std::size_t count(const T (&)[N]) { return N; }

template <class T, std::size_t N>
const T& pick(const T (&table)[N], std::uint8_t b) { return table[b % N]; }

const qel::Color4 WHITE(1, 1, 1, 1);

// The test clock: moves only with the program's frames.
std::atomic<std::uint32_t> s_now{1000};
std::uint32_t testClock() { return s_now.load(); }

// The engine's ASSERT lines seen since the last check.
std::atomic<int> s_asserts{0};
std::string s_lastAssert;
bool s_printTrace = false;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "client sequence: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t i = 0;
    std::uint8_t byte() { return i < n ? p[i++] : 0; }
    bool done() const { return i >= n; }
};

enum Op {
    ENGINE_MAKE,
    ENGINE_RELEASE,
    DEVICE_LOST,
    DEVICE_RESET,
    SET_PARAMS,
    NODE_CREATE,
    NODE_CREATE_CONFIG,
    NODE_ADD_CHILD,
    NODE_CREATE_CHILD,
    NODE_REMOVE_CHILD,
    NODE_DESTROY_CHILD,
    NODE_DESTROY_ALL,
    NODE_RELEASE,
    NODE_RECREATE,
    ANIMATE,
    SPEED_TIME,
    SET_CALLBACK,
    INST_CREATE,
    INST_DISCARD,
    INST_UPDATE,
    RETEXTURE,
    CLOAK,
    EFFECT_CREATE,
    EFFECT_DELETE,
    EFFECT_UPDATE,
    HITTEST,
    FRAME,
    NODE_UPDATE,
    QUEUE_NODE,
    QUEUE_DRAW,
    QUEUE_MANAGE,
    NODE_RENDER,
    PUMP,
    MODEL_HOLD,
    MODEL_LET_GO,
    MODEL_OBSERVE,
    FONT_CREATE,
    FONT_TEXT,
    FONT_MANAGE,
    RECT_INIT,
    RECT_DRAW,
    RECT_DROP,
    MPW_CREATE,
    MPW_SHARE,
    MPW_DRAW,
    MPW_QUEUE,
    DUMMY,
    FAULT,
    SWITCHES,
    OP_COUNT
};

const char* const OP_NAMES[OP_COUNT] = {
    "engine made", "engine released", "device lost", "device reset", "setRenderSystemParams", "node made",
    "node made from ConfigModelNode", "addChild", "createChild", "removeChild", "destroyChild", "destroyAllChildren",
    "node released", "node create", "setCurrentAnimation", "speed and time", "end callback set", "instance made",
    "instance discarded", "instance update", "retexture", "cloak", "effect system made", "effect system deleted",
    "effect system update", "hit test", "frame", "node update", "queue node", "queue draw", "queue manage",
    "node render", "pump", "model held", "model let go", "model observed", "font made", "font text", "font manage",
    "image rectangle made", "image rectangle drawn", "image rectangle dropped", "Mpw made", "Mpw shared",
    "Mpw drawn", "Mpw queue", "client renderable", "module refusal", "switches"};

// Operations a callback or an observer may run from inside the engine: the
// ones that let things go or change them, not the ones that walk or draw
// (a node's render is not reentrant, nor is the pump). A stored step's first
// byte picks one of these.
const int IN_CALLBACK[] = {ENGINE_RELEASE, SET_PARAMS,   NODE_CREATE, NODE_ADD_CHILD, NODE_REMOVE_CHILD,
                           NODE_DESTROY_CHILD, NODE_DESTROY_ALL, NODE_RELEASE, NODE_RECREATE, ANIMATE,
                           SPEED_TIME, INST_CREATE, INST_DISCARD, RETEXTURE, CLOAK, EFFECT_DELETE, HITTEST,
                           MODEL_HOLD, MODEL_LET_GO, FONT_MANAGE, RECT_DROP, MPW_SHARE};

// Orders of calls a run may be told to leave out (CLIENT_SEQUENCE_AVOID, a
// comma-separated list), so that a search goes past faults already known.
enum Avoid : unsigned {
    AVOID_STREAM_SWITCH = 1,  // "stream": the stream mode never changes under an engine
    AVOID_OUTLIVE_2D = 2,     // "outlive2d": image rectangles and Mpws go before their engine
    AVOID_RETEXTURE = 4,      // "retexture": no part is retextured
    AVOID_LOST_HITTEST = 8,   // "losthit": no hit test while the device is lost
    AVOID_REFUSAL = 16,       // "refusal": the module refuses nothing
    AVOID_HOSTILE = 32,       // "hostile": no model whose parts reach outside their range
    AVOID_OBSERVER_RELEASE = 64,  // "observerrelease": observers never release the engine
    AVOID_FORGET_IN_RENDER = 128, // "forgetinrender": client renderables let nothing go in render
};

unsigned avoidFromEnvironment()
{
    const char* text = std::getenv("CLIENT_SEQUENCE_AVOID");
    if (!text) return 0;
    const std::string list = std::string(",") + text + ",";
    const struct {
        const char* name;
        unsigned bit;
    } names[] = {{"stream", AVOID_STREAM_SWITCH},      {"outlive2d", AVOID_OUTLIVE_2D},
                 {"retexture", AVOID_RETEXTURE},       {"losthit", AVOID_LOST_HITTEST},
                 {"refusal", AVOID_REFUSAL},           {"hostile", AVOID_HOSTILE},
                 {"observerrelease", AVOID_OBSERVER_RELEASE}, {"forgetinrender", AVOID_FORGET_IN_RENDER}};
    unsigned bits = 0;
    for (const auto& n : names)
        if (list.find(std::string(",") + n.name + ",") != std::string::npos) bits |= n.bit;
    return bits;
}

}  // namespace

class World::Impl {
public:
    Impl(const Data& data, bool threaded, bool print) : m_data(data), m_threaded(threaded), m_print(print) {}

    void run(const std::uint8_t* program, std::size_t size);

private:
    // ---- the pool ----
    static constexpr int NODES = 8, INSTANCES = 4, MODELS = 4, EFFECTS = 4, FONTS = 4, RECTS = 3, MPWS = 3,
                         QUEUES = 2, DUMMIES = 4;

    struct Reaction;

    struct NodeSlot {
        qel::ModelNode* node = nullptr;
        int parent = -1;  // a pool slot, or -1
        bool owned = false;
        unsigned serial = 0;
    };
    struct InstanceSlot {
        qel::ModelInstance* inst = nullptr;
        unsigned engine = 0;  // the engine it was made under
        unsigned serial = 0;
    };
    struct ModelSlot {
        qel::IModel* model = nullptr;
        Reaction* observer = nullptr;
        unsigned serial = 0;
    };
    struct EffectSlot {
        qel::ParticleSystem* particle = nullptr;
        qel::RibbonSystem* ribbon = nullptr;
        int model = -1;  // the held model whose emitter record it runs
        int node = -1;
        qel::AnimationTime clock{0, 999, 0, 0};
        bool live() const { return particle || ribbon; }
    };
    struct MpwSlot {
        qel::Mpw* mpw = nullptr;
        int refs = 0;  // cache references held; 0 for one not in the cache
    };

    // A renderable of the client's own, drawn in the self-state queue by
    // every frame and by the queues it is put in; one may let the next live
    // one go from inside its render, as the queue allows.
    struct Dummy : qel::IRenderable {
        Impl* world = nullptr;
        int slot = 0;
        bool killsNext = false;
        qel::Appearance look;
        void render(qel::IRenderSystem*, bool) override
        {
            if (killsNext) world->dropNextDummy(slot);
        }
        void renderGeometry(qel::IRenderSystem*) override {}
        const qel::Appearance& getAppearance() const override { return look; }
        const qel::Matrix4& getWorldTransform() const override { return look.worldTransform; }
        void setShadowAlpha(float) override {}
        float getShadowAlpha() const override { return 0; }
        qel::IModel* getModle() const override { return nullptr; }
        virtual ~Dummy() = default;
    };

    // An end callback or a model observer: runs one stored step.
    struct Reaction : qel::IAnimationCallback, qel::IModelObserver {
        Impl* world = nullptr;
        char kind = 'n';  // 'n' node, 'i' instance, 'm' model
        unsigned owner = 0;  // the owner's serial
        std::uint8_t step[4] = {};
        virtual ~Reaction() = default;
        void onAnimationEnd(const std::string& name) override
        {
            if (!world->ownerLive(kind, owner))
                die("end callback (\"" + name + "\") for an object the client let go");
            world->react(step, "end of " + name);
        }
        void onLoaded(bool ok) override
        {
            if (!world->ownerLive(kind, owner)) die("onLoaded for an observer the client took off");
            const bool outer = world->m_inObserver;
            world->m_inObserver = true;
            world->react(step, ok ? "onLoaded(true)" : "onLoaded(false)");
            world->m_inObserver = outer;
        }
        void onDeviceLost() override
        {
            if (!world->ownerLive(kind, owner)) die("onDeviceLost for an observer the client took off");
            const bool outer = world->m_inObserver;
            world->m_inObserver = true;
            world->react(step, "observer onDeviceLost");
            world->m_inObserver = outer;
        }
    };

    // ---- steps ----
    void step(Reader& r, int depth);
    void react(const std::uint8_t* step, const char* why) { react(step, std::string(why)); }
    void react(const std::uint8_t* stored, const std::string& why);
    bool ownerLive(char kind, unsigned serial) const;
    void judge(int stepIndex);
    void finish();

    qel::IMorvane* engine() const { return getMorvane(); }
    qel::IRenderSystem* rs() const { return engine() ? engine()->getRenderSystem() : nullptr; }
    // Modules are never unloaded: a control once found stays.
    refrender::IControl* control(int kind) const
    {
        static refrender::IControl* found[2] = {};
        if (!found[kind]) found[kind] = refrender::control(kind ? "Obrenta.dll" : "Zintaro.dll");
        return found[kind];
    }

    void makeEngine(std::uint8_t how);
    void releaseEngine();

    // Marks a node let go, with its owned children (their children too);
    // children it did not own stay, without a parent.
    void nodeGone(int slot);
    int nodeSlotOf(const qel::ModelNode* node) const;
    int freeNodeSlot(std::uint8_t b) const { return b % NODES; }
    qel::ModelInstance* instanceOf(std::uint8_t target);
    void dropNodeSlot(int slot);  // releases what the slot holds, if anything
    void dropInstance(int slot);
    void dropModel(int slot);
    void dropEffect(int slot);
    void dropFont(int slot);
    void dropRect(int slot);
    void dropMpw(int slot);
    void dropDummy(int slot);
    void dropNextDummy(int after);  // the next live renderable after this slot, not itself
    void clearMpwQueues();
    qel::RenderQueue* queue(std::uint8_t b);
    qel::ModelNode* node(std::uint8_t b) { return m_nodes[b % NODES].node; }
    const ModelFile& modelFile(std::uint8_t b) const
    {
        const ModelFile& file = m_data.models[b % m_data.models.size()];
        return (m_avoid & AVOID_HOSTILE) && file.name == "odd.mz" ? m_data.models[0] : file;
    }
    const std::string& texture(std::uint8_t b) const { return m_data.textures[b % m_data.textures.size()]; }
    Reaction* reaction(char kind, unsigned owner, Reader& r);
    // between: a step run after the queue is filled and before it is drawn.
    void frame(float ms, bool fast, const std::uint8_t* between);

    void note(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    const Data& m_data;
    bool m_threaded;
    bool m_print;
    unsigned m_avoid = avoidFromEnvironment();
    bool m_lost = false;  // the program told the engine its device is lost
    bool m_inObserver = false;
    int m_walks = 0;  // walks and draws left to the program
    bool m_printCalls = std::getenv("CLIENT_SEQUENCE_PRINT") && std::strcmp(std::getenv("CLIENT_SEQUENCE_PRINT"), "2") == 0;
    int m_depth = 0;
    int m_kind = 0;  // the render module of the current engine
    unsigned m_engineSerial = 0;
    unsigned m_serial = 0;
    NodeSlot m_nodes[NODES];
    InstanceSlot m_instances[INSTANCES];
    ModelSlot m_models[MODELS];
    EffectSlot m_effects[EFFECTS];
    qel::IFont* m_fonts[FONTS] = {};
    qel::ImageRect* m_rects[RECTS] = {};
    MpwSlot m_mpws[MPWS];
    qel::RenderQueue* m_queues[QUEUES] = {};
    qel::RenderQueueMpw* m_mpwQueue = nullptr;
    Dummy* m_dummies[DUMMIES] = {};
    std::vector<std::unique_ptr<Reaction>> m_reactions;
};

void World::Impl::note(const char* fmt, ...)
{
    if (!m_print) return;
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    std::fprintf(stderr, "%*s%s\n", 2 + 4 * m_depth, "", line);
}

bool World::Impl::ownerLive(char kind, unsigned serial) const
{
    if (kind == 'n') {
        for (const NodeSlot& s : m_nodes)
            if (s.node && s.serial == serial) return true;
    } else if (kind == 'i') {
        for (const InstanceSlot& s : m_instances)
            if (s.inst && s.serial == serial) return true;
    } else {
        for (const ModelSlot& s : m_models)
            if (s.model && s.observer && s.serial == serial) return true;
    }
    return false;
}

void World::Impl::react(const std::uint8_t* stored, const std::string& why)
{
    if (m_depth >= 2) return;
    note("(%s runs:)", why.c_str());
    const std::uint8_t mapped[4] = {static_cast<std::uint8_t>(pick(IN_CALLBACK, stored[0])), stored[1], stored[2],
                                    stored[3]};
    Reader r{mapped, 4};
    ++m_depth;
    step(r, m_depth);
    --m_depth;
}

World::Impl::Reaction* World::Impl::reaction(char kind, unsigned owner, Reader& r)
{
    auto reaction = std::make_unique<Reaction>();
    reaction->world = this;
    reaction->kind = kind;
    reaction->owner = owner;
    for (std::uint8_t& b : reaction->step) b = r.byte();
    m_reactions.push_back(std::move(reaction));
    return m_reactions.back().get();
}

// ---- engine ----

void World::Impl::makeEngine(std::uint8_t how)
{
    if (engine()) return;
    qel::RenderSystemParams params;
    params.renderSystemType = how & 1;
    params.singleStreamGeometry = (how >> 1) & 1;
    params.hardwareSkinning = (how >> 2) & 1;
    note("createMorvane(kind %d, singleStreamGeometry %d, hardwareSkinning %d)", params.renderSystemType,
         params.singleStreamGeometry, params.hardwareSkinning);
    if (!createMorvane(&params)) die("createMorvane failed");
    m_kind = params.renderSystemType;
    ++m_engineSerial;
    if (refrender::IControl* rr = control(m_kind)) rr->setRecording(true);
}

void World::Impl::releaseEngine()
{
    qel::IMorvane* e = engine();
    if (!e) return;
    note("engine->release()");
    // The engine's own Mpw queue goes with it; what the client queued there
    // is no longer the client's to clear.
    e->release();
}

// ---- the pool's bookkeeping ----

int World::Impl::nodeSlotOf(const qel::ModelNode* n) const
{
    for (int i = 0; i < NODES; ++i)
        if (n && m_nodes[i].node == n) return i;
    return -1;
}

void World::Impl::nodeGone(int slot)
{
    NodeSlot& s = m_nodes[slot];
    if (!s.node) return;
    s.node = nullptr;
    s.parent = -1;
    // Client effect systems placed on it are taken off first.
    for (EffectSlot& e : m_effects) {
        if (e.node != slot) continue;
        if (e.particle) e.particle->setModelNode(nullptr);
        if (e.ribbon) e.ribbon->setModelNode(nullptr);
        e.node = -1;
    }
    for (int i = 0; i < NODES; ++i) {
        if (!m_nodes[i].node || m_nodes[i].parent != slot) continue;
        if (m_nodes[i].owned) {
            nodeGone(i);
        } else {
            m_nodes[i].parent = -1;
        }
    }
}

void World::Impl::dropNodeSlot(int slot)
{
    qel::ModelNode* n = m_nodes[slot].node;
    if (!n) return;
    note("node%d->release()", slot);
    nodeGone(slot);
    n->release();
}

qel::ModelInstance* World::Impl::instanceOf(std::uint8_t target)
{
    // Even targets: a node's instance; odd: a standalone instance.
    if (target & 1) return m_instances[(target >> 1) % INSTANCES].inst;
    qel::ModelNode* n = node(target >> 1);
    return n ? n->getModelInstance() : nullptr;
}

void World::Impl::dropInstance(int slot)
{
    InstanceSlot& s = m_instances[slot];
    qel::ModelInstance* inst = s.inst;
    if (!inst) return;
    s.inst = nullptr;
#ifndef MORVANE_OLDER_BUILD
    // An instance left behind by a released engine is an inert shell with
    // no discarder to hand it to: its owner deletes it.
    if (s.engine == m_engineSerial && engine()) {
        note("inst%d->discard()", slot);
        inst->discard();
        return;
    }
#endif
    note("delete inst%d", slot);
    delete inst;
}

void World::Impl::dropEffect(int slot)
{
    EffectSlot& e = m_effects[slot];
    if (!e.live()) return;
    note("delete effect%d", slot);
    delete e.particle;
    delete e.ribbon;
    e = EffectSlot();
}

void World::Impl::dropModel(int slot)
{
    ModelSlot& s = m_models[slot];
    if (!s.model) return;
    qel::IMorvane* e = engine();
    if (!e) return;  // given back through the next engine's manager
    // Effect systems running one of its emitter records go first.
    for (int i = 0; i < EFFECTS; ++i)
        if (m_effects[i].model == slot) dropEffect(i);
    qel::IModel* model = s.model;
    s.model = nullptr;
    if (s.observer) model->removeObserver(s.observer);
    s.observer = nullptr;
    note("releaseModel(model%d)", slot);
    e->getModelManager()->releaseModel(model);
}

void World::Impl::dropFont(int slot)
{
    if (!m_fonts[slot]) return;
    note("font%d->release()", slot);
    qel::IFont* f = m_fonts[slot];
    m_fonts[slot] = nullptr;
    f->release();
}

void World::Impl::dropRect(int slot)
{
    if (!m_rects[slot]) return;
    note("delete rect%d", slot);
    qel::ImageRect* r = m_rects[slot];
    m_rects[slot] = nullptr;
    delete r;
}

void World::Impl::clearMpwQueues()
{
    if (m_mpwQueue) m_mpwQueue->clear();
    if (engine()) engine()->getRenderQueueMpw()->clear();
}

void World::Impl::dropMpw(int slot)
{
    MpwSlot& s = m_mpws[slot];
    if (!s.mpw) return;
    qel::Mpw* mpw = s.mpw;
    // Queued frames must outlive the queues' next draw: the client empties
    // them before an animation may go.
    if (s.refs <= 1) clearMpwQueues();
    if (s.refs == 0) {
        note("mpw%d->release()", slot);
        s.mpw = nullptr;
        mpw->release();
        return;
    }
    note("MpwCreater::discard(mpw%d)", slot);
    // Every slot that shares the animation gives back one reference.
    for (MpwSlot& other : m_mpws)
        if (other.mpw == mpw) --other.refs;
    if (s.refs == 0)
        for (MpwSlot& other : m_mpws)
            if (other.mpw == mpw) other.mpw = nullptr;
    s.mpw = nullptr;
    qel::MpwCreater::discard(mpw);
}

void World::Impl::dropDummy(int slot)
{
    Dummy* d = m_dummies[slot];
    if (!d) return;
    note("forget and delete renderable%d", slot);
    m_dummies[slot] = nullptr;
    qel::IRenderable* const gone[] = {d};
    qel::RenderQueue::forget(gone, 1);
    delete d;
}

void World::Impl::dropNextDummy(int after)
{
    for (int i = 1; i < DUMMIES; ++i)
        if (m_dummies[(after + i) % DUMMIES]) {
            dropDummy((after + i) % DUMMIES);
            return;
        }
}

qel::RenderQueue* World::Impl::queue(std::uint8_t b)
{
    const int q = b % (QUEUES + 1);
    if (q == 0) return engine() ? engine()->getRenderQueue() : nullptr;
    return m_queues[q - 1];
}

void World::Impl::frame(float ms, bool fast, const std::uint8_t* between)
{
    qel::IMorvane* e = engine();
    if (!e) return;
    if (std::isfinite(ms) && ms > 0 && ms < 1e7f) s_now += static_cast<std::uint32_t>(ms);
    stolvar::getIoRequestManager()->pump();
    if (!(e = engine())) return;
    e->updateFbCache(s_now);
    e->updateModels();
    for (int i = 0; i < NODES; ++i) {
        qel::IMorvane* now = engine();
        if (!now) return;
        NodeSlot& s = m_nodes[i];
        if (!s.node || s.parent != -1) continue;
        if (fast)
            s.node->update_fast(0, ms, now->getRenderSystem(), WHITE);
        else
            s.node->update(0, ms, now->getRenderSystem(), WHITE);
    }
    if (!(e = engine())) return;
    e->destroyDiscardedInstances();
    qel::RenderQueue* q = e->getRenderQueue();
    q->clear();
    for (const NodeSlot& s : m_nodes)
        if (s.node && s.parent == -1) {
            s.node->updateRenderQueue(q, true, 0.3f);
            s.node->updateRenderQueue(q, false, 0.3f);
        }
    for (EffectSlot& fx : m_effects) {
        if (fx.particle && fx.particle->renderable()) q->add(fx.particle, true, 0.3f, false);
        if (fx.ribbon && fx.ribbon->renderable()) q->add(fx.ribbon, true, 0.3f, false);
    }
    // The client's own renderables are drawn every frame too, so one that
    // lets another go does so in the middle of the frame's draw.
    for (Dummy* d : m_dummies)
        if (d) q->add(d, true, 1.0f, false);
    if (between) {
        react(between, "between queueing and drawing");
        if (!(e = engine())) return;
        q = e->getRenderQueue();
    }
    q->render(e->getRenderSystem());
    e->getFontManager()->flushAll(0);
}

// ---- one step ----

void World::Impl::step(Reader& r, int depth)
{
    const int op = r.byte() % OP_COUNT;
    const std::uint8_t a = r.byte(), b = r.byte(), c = r.byte();
    (void)depth;
    qel::IMorvane* e = engine();
    // Walks and draws are what costs: a program gets a fixed number, so that
    // every input runs in well under a second.
    if (op == FRAME || op == NODE_UPDATE || op == NODE_RENDER || op == QUEUE_DRAW || op == INST_UPDATE ||
        op == EFFECT_UPDATE) {
        if (m_walks == 0) return;
        --m_walks;
    }
    switch (op) {
    case ENGINE_MAKE:
        makeEngine(a);
        break;
    case ENGINE_RELEASE:
        if (m_avoid & AVOID_OUTLIVE_2D) {
            for (int i = 0; i < RECTS; ++i) dropRect(i);
            for (int i = 0; i < MPWS; ++i) dropMpw(i);
            if (m_mpwQueue) m_mpwQueue->clear();
        }
        if (m_inObserver && (m_avoid & AVOID_OBSERVER_RELEASE)) break;
        releaseEngine();
        m_lost = false;
        break;
    case DEVICE_LOST:
    case DEVICE_RESET: {
        if (!e) break;
        const bool lost = op == DEVICE_LOST;
        const int target = a % 4;
        if (target <= 1) m_lost = lost;
        note("%s: %s", lost ? "onDeviceLost" : "onDeviceReset",
             target == 0 ? "engine" : target == 1 ? "model manager" : target == 2 ? "font manager" : "one font");
        if (target == 0) {
            if (lost)
                e->onDeviceLost();
            else
                e->onDeviceReset();
        } else if (target == 1) {
            if (lost)
                e->getModelManager()->onDeviceLost();
            else
                e->getModelManager()->onDeviceReset();
        } else if (target == 2) {
            if (lost)
                e->getFontManager()->onDeviceLost();
            else
                e->getFontManager()->onDeviceReset();
        } else if (qel::IFont* f = m_fonts[b % FONTS]) {
            if (lost)
                f->onDeviceLost();
            else
                f->onDeviceReset();
        }
        break;
    }
    case SET_PARAMS: {
        if (!e) break;
        qel::RenderSystemParams params = *e->getRenderSystemParams();
        if (!(m_avoid & AVOID_STREAM_SWITCH)) params.singleStreamGeometry = a & 1;
        params.hardwareSkinning = (a >> 1) & 1;
        if (a & 4) params.width = 1024;
        note("setRenderSystemParams(singleStreamGeometry %d, hardwareSkinning %d)", params.singleStreamGeometry,
             params.hardwareSkinning);
        e->setRenderSystemParams(params);
        break;
    }
    case NODE_CREATE: {
        if (!e) break;
        const int slot = freeNodeSlot(a);
        dropNodeSlot(slot);
        const ModelFile& file = modelFile(b);
        const bool withInfo = !file.info.empty() && (c & 1);
        stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
        note("node%d = ModelNodeCreater::create(\"%s\"%s)", slot, file.name.c_str(), withInfo ? ", info" : "");
        qel::ModelNode* n = qel::ModelNodeCreater::create(file.name, withInfo ? &info : nullptr, c >> 1, 0);
        if (n) m_nodes[slot] = NodeSlot{n, -1, false, ++m_serial};
        break;
    }
    case NODE_CREATE_CONFIG: {
        if (!e) break;
        const int slot = freeNodeSlot(a);
        dropNodeSlot(slot);
        qel::ConfigModelNode config;
        config.name = "configured";
        config.modelFile = modelFile(b).name;
        if (c & 1) {
            qel::ConfigSubModelMaterial material;
            material.subModelName = pick(PARTS, c >> 4);
            material.texture = texture(c >> 2);
            material.blendMode = c % 7;
            config.materials.push_back(material);
        }
        if (c & 2) {
            qel::ConfigBoneAttachment attachment;
            attachment.boneName = pick(BONES, c >> 3);
            attachment.modelFile = modelFile(c >> 5).name;
            attachment.animation = pick(CLIPS, c);
            config.attachments.push_back(attachment);
        }
        if (c & 4) config.replaces.push_back({pick(PARTS, c >> 3), "cape.mz", (c & 8) ? texture(c >> 4) : ""});
        note("node%d = ModelNodeCreater::create(config \"%s\", materials %zu, attachments %zu, cloaks %zu)", slot,
             config.modelFile.c_str(), config.materials.size(), config.attachments.size(), config.replaces.size());
        qel::ModelNode* n = qel::ModelNodeCreater::create(&config, 0);
        if (n) m_nodes[slot] = NodeSlot{n, -1, false, ++m_serial};
        break;
    }
    case NODE_ADD_CHILD: {
        const int p = a % NODES, ch = b % NODES;
        qel::ModelNode *parent = m_nodes[p].node, *child = m_nodes[ch].node;
        if (!parent || !child || p == ch) break;
        const bool owned = c & 1;
        const char* bone = pick(BONES, c >> 1);
        note("node%d->addChild(node%d, \"%s\", owned %d, type %d)", p, ch, bone, owned, (c >> 4) % 6);
        if (parent->addChild(child, bone, owned, (c >> 4) % 6, (c >> 7) & 1)) {
            m_nodes[ch].parent = p;
            m_nodes[ch].owned = owned;
        }
        break;
    }
    case NODE_CREATE_CHILD: {
        const int p = a % NODES, slot = b % NODES;
        if (!e || !m_nodes[p].node || p == slot) break;
        dropNodeSlot(slot);
        if (!m_nodes[p].node) break;  // it was an owned child of the slot's node
        const char* bone = pick(BONES, c);
        const std::string& file = modelFile(c >> 3).name;
        note("node%d = node%d->createChild(\"%s\", \"%s\")", slot, p, bone, file.c_str());
        qel::ModelNode* n =
            m_nodes[p].node->createChild(bone, file.c_str(), qel::Vector3(1, 2, 3), qel::Quaternion::IDENTITY);
        if (n) m_nodes[slot] = NodeSlot{n, p, true, ++m_serial};
        break;
    }
    case NODE_REMOVE_CHILD: {
        const int p = a % NODES, ch = b % NODES;
        if (!m_nodes[p].node || !m_nodes[ch].node) break;
        note("node%d->removeChild(node%d)", p, ch);
        m_nodes[p].node->removeChild(m_nodes[ch].node);
        if (m_nodes[ch].parent == p) m_nodes[ch].parent = -1;
        break;
    }
    case NODE_DESTROY_CHILD: {
        const int p = a % NODES, ch = b % NODES;
        qel::ModelNode *parent = m_nodes[p].node, *child = m_nodes[ch].node;
        if (!parent || !child || p == ch) break;
        // Also a node that is not a child (an ancestor too): destroyChild
        // releases it.
        note("node%d->destroyChild(node%d)", p, ch);
        nodeGone(ch);
        parent->destroyChild(child);
        break;
    }
    case NODE_DESTROY_ALL: {
        const int p = a % NODES;
        qel::ModelNode* parent = m_nodes[p].node;
        if (!parent) break;
        note("node%d->destroyAllChildren()", p);
        for (int i = 0; i < NODES; ++i)
            if (m_nodes[i].node && m_nodes[i].parent == p) nodeGone(i);
        parent->destroyAllChildren();
        break;
    }
    case NODE_RELEASE:
        dropNodeSlot(a % NODES);
        break;
    case NODE_RECREATE: {
        qel::ModelNode* n = node(a);
        if (!n || !e) break;
        const ModelFile& file = modelFile(b);
        stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
        note("node%d->create(\"%s\")", a % NODES, file.name.c_str());
        n->create(file.name, (c & 1) && !file.info.empty() ? &info : nullptr, 0, 0);
        break;
    }
    case ANIMATE: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        const char* clip = pick(CLIPS, b);
        note("%s%d instance->setCurrentAnimation(\"%s\", loop %d, restart %d)", (a & 1) ? "inst" : "node",
             (a >> 1) % ((a & 1) ? INSTANCES : NODES), clip, c & 1, (c >> 1) & 1);
        inst->setCurrentAnimation(clip, c & 1, (c >> 1) & 1);
        break;
    }
    case SPEED_TIME: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        if (c & 1) {
            note("setAnimationTime(%u)", pick(CLIP_TIMES, b));
            inst->setAnimationTime(pick(CLIP_TIMES, b));
        } else {
            note("setAnimationSpeed(%g)", pick(SPEEDS, b));
            inst->setAnimationSpeed(pick(SPEEDS, b));
        }
        break;
    }
    case SET_CALLBACK: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        const unsigned owner = (a & 1) ? m_instances[(a >> 1) % INSTANCES].serial : m_nodes[(a >> 1) % NODES].serial;
        Reaction* cb = reaction((a & 1) ? 'i' : 'n', owner, r);
        note("%s%d setCallback(runs %s)", (a & 1) ? "inst" : "node", (a >> 1) % ((a & 1) ? INSTANCES : NODES),
             OP_NAMES[pick(IN_CALLBACK, cb->step[0])]);
        inst->setCallback(cb);
        // The clip that will end.
        if (b & 1) inst->setCurrentAnimation(pick(CLIPS, c), false, true);
        break;
    }
    case INST_CREATE: {
        if (!e) break;
        const int slot = a % INSTANCES;
        dropInstance(slot);
        const ModelFile& file = modelFile(b);
        stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
        note("inst%d = new ModelInstance; create(\"%s\")", slot, file.name.c_str());
        auto* inst = new qel::ModelInstance();
        if (!inst->create(nullptr, file.name, (c & 1) && !file.info.empty() ? &info : nullptr, 0, 0)) {
            delete inst;
            break;
        }
        m_instances[slot] = InstanceSlot{inst, m_engineSerial, ++m_serial};
        break;
    }
    case INST_DISCARD:
        dropInstance(a % INSTANCES);
        break;
    case INST_UPDATE: {
        InstanceSlot& s = m_instances[a % INSTANCES];
        if (!s.inst || !e) break;
        const float ms = pick(FRAME_MS, b);
        note("inst%d update and advanceTime(%g)", a % INSTANCES, ms);
        s.inst->update(0, ms, e->getRenderSystem(), WHITE);
        if (!s.inst) break;  // let go by a callback
        s.inst->advanceTime(ms);
        break;
    }
    case RETEXTURE: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst || (m_avoid & AVOID_RETEXTURE)) break;
        const std::string& tex = texture(c >> 2);
        const auto& parts = inst->getSubModelInstances();
        const int how = c & 3;
        if (how == 3) {
            note("setSubModelTexture(\"%s\", \"%s\")", pick(PARTS, b), (b & 8) ? "" : tex.c_str());
            inst->setSubModelTexture(pick(PARTS, b), (b & 8) ? "" : tex.c_str());
            break;
        }
        if (parts.empty()) break;
        qel::SubModelInstance* part = parts[b % parts.size()];
        // Each part of these models has one layer.
        const int stage = 0;
        if (how == 0) {
            note("part %u setTexture(%d, \"%s\")", static_cast<unsigned>(b % parts.size()), stage, tex.c_str());
            part->setTexture(stage, tex.c_str());
        } else if (how == 1) {
            note("part %u setReplaceTexture(%d, \"%s\")", static_cast<unsigned>(b % parts.size()), stage, tex.c_str());
            part->setReplaceTexture(stage, tex.c_str());
        } else {
            note("part %u restoreTexture(%d)", static_cast<unsigned>(b % parts.size()), stage);
            part->restoreTexture(stage);
        }
        break;
    }
    case CLOAK: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        const char* files[] = {"cape.mz", "", "sword.mz", "missing.mz", "cape.mz"};
        const char* file = pick(files, c);
        note("setSubModel(\"%s\", \"%s\")", pick(PARTS, b), file);
        inst->setSubModel(pick(PARTS, b), file, nullptr, 0);
        break;
    }
    case EFFECT_CREATE: {
        const int slot = a % EFFECTS, model = b % MODELS;
        qel::IModel* m = m_models[model].model;
        if (!m || m->getLoadState() != qel::MODEL_STATE_READY) break;
        dropEffect(slot);
        EffectSlot& fx = m_effects[slot];
        const int nodeSlot = (c >> 1) % (NODES + 1) - 1;
        qel::ModelNode* n = nodeSlot >= 0 ? m_nodes[nodeSlot].node : nullptr;
        if (c & 1) {
            if (m->getRibbonEmitterCount() == 0) break;
            fx.ribbon = new qel::RibbonSystem();
            fx.ribbon->setEmitterData(m->getRibbonEmitter(0));
            fx.ribbon->setModelNode(n);
        } else {
            if (m->getParticleEmitterCount() == 0) break;
            fx.particle = new qel::ParticleSystem();
            fx.particle->setEmitterData(m->getParticleEmitter(0));
            fx.particle->setModelNode(n);
        }
        fx.model = model;
        fx.node = n ? nodeSlot : -1;
        note("effect%d = new %s on model%d, node %d", slot, (c & 1) ? "RibbonSystem" : "ParticleSystem", model,
             fx.node);
        break;
    }
    case EFFECT_DELETE:
        dropEffect(a % EFFECTS);
        break;
    case EFFECT_UPDATE: {
        EffectSlot& fx = m_effects[a % EFFECTS];
        if (!fx.live() || !e) break;
        const float ms = pick(FRAME_MS, b);
        note("effect%d update(%g, emit %d)", a % EFFECTS, ms, c & 1);
        if (fx.particle) fx.particle->update(&fx.clock, ms, e->getRenderSystem(), c & 1);
        if (fx.ribbon) fx.ribbon->update(&fx.clock, ms, e->getRenderSystem(), c & 1);
        break;
    }
    case HITTEST: {
        static const qel::Vector3 ORIGINS[] = {qel::Vector3(0, 0, -100), qel::Vector3(10, 5, 100),
                                               qel::Vector3(NaN, 0, 0), qel::Vector3(0, 0, 0)};
        static const qel::Vector3 DIRS[] = {qel::Vector3(0, 0, 1), qel::Vector3(0, 0, -1), qel::Vector3(0, 0, 0),
                                            qel::Vector3(1, 1, 1)};
        if (m_lost && (m_avoid & AVOID_LOST_HITTEST)) break;
        const float scales[] = {1, 0, 2, -1, NaN};
        const qel::Vector3& o = pick(ORIGINS, b);
        const qel::Vector3& d = pick(DIRS, b >> 2);
        if (a & 1) {
            qel::ModelInstance* inst = instanceOf(a >> 1);
            if (!inst) break;
            note("instance hittest");
            inst->hittest(o, d, pick(scales, c));
        } else if (qel::ModelNode* n = node(a >> 1)) {
            note("node%d->hittest", (a >> 1) % NODES);
            n->hittest(o, d, pick(scales, c));
        }
        break;
    }
    case FRAME: {
        const float ms = pick(FRAME_MS, a);
        std::uint8_t between[4] = {};
        if (b & 2)
            for (std::uint8_t& x : between) x = r.byte();
        note("frame(%g ms%s%s)", ms, (b & 1) ? ", update_fast" : "",
             (b & 2) ? (std::string(", then ") + OP_NAMES[pick(IN_CALLBACK, between[0])] + " before drawing").c_str() : "");
        frame(ms, b & 1, (b & 2) ? between : nullptr);
        break;
    }
    case NODE_UPDATE: {
        qel::ModelNode* n = node(a);
        if (!n || !e) break;
        const float ms = pick(FRAME_MS, b);
        note("node%d->%s(%g)", a % NODES, (c & 1) ? "update_fast" : "update", ms);
        if (c & 1)
            n->update_fast(0, ms, e->getRenderSystem(), WHITE);
        else
            n->update(0, ms, e->getRenderSystem(), WHITE);
        break;
    }
    case QUEUE_NODE: {
        qel::RenderQueue* q = queue(b);
        if (!q) break;
        if (a & 1) {
            EffectSlot& fx = m_effects[(a >> 1) % EFFECTS];
            note("queue%d add effect%d", b % (QUEUES + 1), (a >> 1) % EFFECTS);
            if (fx.particle && fx.particle->renderable()) q->add(fx.particle, true, 0.3f, c & 2);
            if (fx.ribbon && fx.ribbon->renderable()) q->add(fx.ribbon, true, 0.3f, c & 2);
        } else if (qel::ModelNode* n = node(a >> 1)) {
            note("node%d->updateRenderQueue(queue%d, normal %d)", (a >> 1) % NODES, b % (QUEUES + 1), c & 1);
            n->updateRenderQueue(q, c & 1, 0.3f);
        } else if (qel::ModelInstance* inst = m_instances[(a >> 1) % INSTANCES].inst) {
            note("inst%d->updateRenderQueue(queue%d)", (a >> 1) % INSTANCES, b % (QUEUES + 1));
            inst->updateRenderQueue(q, c & 1, 0.3f);
        }
        break;
    }
    case QUEUE_DRAW: {
        qel::RenderQueue* q = queue(a);
        if (!q || !e) break;
        note("queue%d->render", a % (QUEUES + 1));
        q->render(e->getRenderSystem());
        break;
    }
    case QUEUE_MANAGE: {
        const int slot = a % QUEUES;
        switch (b % 4) {
        case 0:
            note("client queue%d made", slot + 1);
            if (!m_queues[slot]) m_queues[slot] = new qel::RenderQueue();
            break;
        case 1:
            note("client queue%d deleted", slot + 1);
            delete m_queues[slot];
            m_queues[slot] = nullptr;
            break;
        case 2:
            if (qel::RenderQueue* q = queue(c)) {
                note("queue%d cleared", c % (QUEUES + 1));
                q->clear();
            }
            break;
        default:
            if (m_queues[slot] && queue(c) && queue(c) != m_queues[slot]) {
                note("client queue%d = queue%d", slot + 1, c % (QUEUES + 1));
                *m_queues[slot] = *queue(c);
            }
        }
        break;
    }
    case NODE_RENDER: {
        qel::ModelNode* n = node(a);
        if (!n || !e) break;
        note("node%d->render(normal %d)", a % NODES, b & 1);
        n->render(e->getRenderSystem(), b & 1);
        break;
    }
    case PUMP:
        note("pump()");
        if (m_threaded) stolvar::getIoRequestManager()->waitIdle(a & 1 ? 50 : 0);
        stolvar::getIoRequestManager()->pump();
        break;
    case MODEL_HOLD: {
        if (!e) break;
        const int slot = a % MODELS;
        dropModel(slot);
        if (m_models[slot].model) break;
        qel::IModelManager* manager = e->getModelManager();
        const ModelFile& file = modelFile(b);
        qel::IModel* m = manager->findModel(file.name);
        if (!m) m = manager->createModel(file.name);
        note("model%d = %s(\"%s\"), then %s", slot, "find or createModel", file.name.c_str(),
             (c % 4) == 0 ? "nothing" : (c % 4) == 1 ? "requestLoad" : (c % 4) == 2 ? "loadModel" : "loadModel twice");
        if (!m) break;
        m_models[slot].model = m;
        m_models[slot].serial = ++m_serial;
        if ((c & 4) && !file.info.empty() && m->getLoadState() == qel::MODEL_STATE_NEW) {
            stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
            m->loadInfo(&info);
        }
        switch (c % 4) {
        case 1: m->requestLoad(1, 0, 0); break;
        case 2: manager->loadModel(m, 1, 0, 0); break;
        case 3:
            manager->loadModel(m, 1, 0, 0);
            manager->loadModel(m, 1, 0, 0);
            break;
        default: break;
        }
        break;
    }
    case MODEL_LET_GO:
        dropModel(a % MODELS);
        break;
    case MODEL_OBSERVE: {
        ModelSlot& s = m_models[a % MODELS];
        if (!s.model || s.observer) break;
        s.observer = reaction('m', s.serial, r);
        note("model%d addObserver(runs %s)", a % MODELS, OP_NAMES[pick(IN_CALLBACK, s.observer->step[0])]);
#ifndef MORVANE_OLDER_BUILD
        s.model->addObserver(s.observer, "client");
#else
        s.model->addObserver(s.observer);
#endif
        break;
    }
    case FONT_CREATE: {
        if (!e) break;
        const int slot = a % FONTS;
        dropFont(slot);
        const int kind = b % 3;
        qel::FontEffectBlock block;
        block.strokeWidth = 1.5f;
        block.leftMargin = block.topMargin = c % 3;
        qel::IFont* f = nullptr;
        if (kind == qel::FONT_FREETYPE) {
            note("font%d = FreeType %s flags %d", slot, m_data.freetypeFont.c_str(), pick(FT_FLAGS, c));
            f = e->getFontManager()->createFont(e->getRenderSystem(), kind, m_data.freetypeFont.c_str(),
                                                8 + (c >> 4) * 2, pick(FT_FLAGS, c), &block, sizeof block);
        } else if (kind == qel::FONT_GDI) {
            note("font%d = GDI %s flags %d", slot, m_data.gdiFace.c_str(), (c & 1) ? 0x40 : 0);
            f = e->getFontManager()->createFont(e->getRenderSystem(), kind, m_data.gdiFace.c_str(), 12 + (c >> 5),
                                                (c & 1) ? 0x40 : 0, nullptr, 0);
        } else {
            note("font%d = pixmap %s", slot, m_data.pixmapImage.c_str());
            f = e->getFontManager()->createFont(e->getRenderSystem(), kind, m_data.pixmapImage.c_str(), 0, 0,
                                                nullptr, 0);
            if (auto* p = dynamic_cast<qel::IPixmapFont*>(f)) {
                p->addGlyph('A', qel::Rect(0, 0, 16, 16), 64, 64);
                p->addGlyph(0x00E9, qel::Rect(16, 0, 24, 20), 64, 64);
            }
        }
        m_fonts[slot] = f;
        break;
    }
    case FONT_TEXT: {
        qel::IFont* f = m_fonts[a % FONTS];
        if (!f) break;
        const char* narrow = pick(NARROW, c);
        const std::uint16_t* wide = pick(WIDE, c);
        const qel::Color4 corners[4] = {qel::Color4::Red, qel::Color4::Green, qel::Color4::Blue, WHITE};
        qel::AABB box;
        note("font%d text form %d, text %d", a % FONTS, b % 14, c % 4);
        switch (b % 14) {
        case 0: f->queueText(1, 2, 0, WHITE, narrow); break;
        case 1: f->queueTextW(1, 2, 0, WHITE, wide); break;
        case 2: f->queueTextScaledW(-3, 2, 0, WHITE, wide, c >> 4, 2); break;
        case 3: f->queueTextGradientW(1, 2, 0, corners, wide); break;
        case 4: f->drawText(1, 2, 0, WHITE, narrow); break;
        case 5: f->drawTextW(1, 2, 0, WHITE, wide); break;
        case 6: f->drawTextScaledW(1, 2, 0, WHITE, wide, c >> 4, 0.5f); break;
        case 7: f->drawTextAtOrigin(narrow); break;
        case 8: f->drawTextAtOriginW(wide); break;
        case 9: f->getTextExtent(narrow, box); break;
        case 10: f->getTextExtentW(wide, box); break;
        case 11: (void)f->getLineHeight(); (void)f->getFontName(); break;
        default: f->flush(); break;
        }
        break;
    }
    case FONT_MANAGE: {
        switch (b % 3) {
        case 0: dropFont(a % FONTS); break;
        case 1:
            note("flushAll");
            if (e) e->getFontManager()->flushAll(0);
            break;
        default:
            note("setBatchMode(%d)", c & 1);
            if (e) e->getFontManager()->setBatchMode(c & 1);
        }
        break;
    }
    case RECT_INIT: {
        if (!e) break;
        const int slot = a % RECTS;
        if (!m_rects[slot]) m_rects[slot] = new qel::ImageRect();
        const qel::Color4 key(0, 0, 0, 1);
        note("rect%d.initialize(\"%s\", split %d)", slot, texture(b).c_str(), c & 1);
        m_rects[slot]->initialize(e->getRenderSystem(), texture(b), c & 1, (c & 2) ? &key : nullptr);
        break;
    }
    case RECT_DRAW: {
        qel::ImageRect* rect = m_rects[a % RECTS];
        if (!rect) break;
        const qel::Rect part(0, 0, 3, 3);
        const qel::Rect* p = (c & 1) ? &part : nullptr;
        note("rect%d render form %d", a % RECTS, b % 4);
        switch (b % 4) {
        case 0: rect->render(1.0f, p); break;
        case 1: rect->render(10, 20, 0.5f, p); break;
#ifndef MORVANE_OLDER_BUILD
        case 2: {
            const qel::Vector3 corners[4] = {qel::Vector3(0, 0, 0), qel::Vector3(0, 1, 0), qel::Vector3(1, 0, 0),
                                             qel::Vector3(1, 1, 0)};
            rect->render3D(corners, p);
            break;
        }
#endif
        default: (void)rect->isTransparent(1, 1); break;
        }
        break;
    }
    case RECT_DROP:
        if (b & 1) {
            if (m_rects[a % RECTS]) {
                note("rect%d.finalize()", a % RECTS);
                m_rects[a % RECTS]->finalize();
            }
        } else {
            dropRect(a % RECTS);
        }
        break;
    case MPW_CREATE: {
        if (!e) break;
        const int slot = a % MPWS;
        dropMpw(slot);
        const std::string& bytes = m_data.mpws[b % m_data.mpws.size()];
        stolvar::MemoryStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()));
        note("mpw%d = MpwCreater::create(file %d, \"%s\")", slot, static_cast<int>(b % m_data.mpws.size()),
             pick(MPW_IDS, c));
        if (qel::Mpw* mpw = qel::MpwCreater::create(&stream, pick(MPW_IDS, c))) m_mpws[slot] = MpwSlot{mpw, 0};
        break;
    }
    case MPW_SHARE: {
        const int slot = a % MPWS;
        MpwSlot& s = m_mpws[slot];
        switch (b % 3) {
        case 0:
            // Into the cache, once: the cache holds it from then on.
            if (!s.mpw || s.refs) break;
            for (const MpwSlot& other : m_mpws)
                if (other.mpw && other.refs && other.mpw->getId() == s.mpw->getId()) return;  // id taken
            note("MpwCreater::cache(mpw%d)", slot);
            if (qel::MpwCreater::cache(s.mpw)) s.refs = 1;
            break;
        case 1: {
            if (s.mpw) break;
            qel::Mpw* found = qel::MpwCreater::request(pick(MPW_IDS, c));
            note("mpw%d = MpwCreater::request(\"%s\")%s", slot, pick(MPW_IDS, c), found ? "" : ": none");
            if (!found) break;
            int refs = 1;
            for (const MpwSlot& other : m_mpws)
                if (other.mpw == found) refs = other.refs + 1;
            for (MpwSlot& other : m_mpws)
                if (other.mpw == found) other.refs = refs;
            s = MpwSlot{found, refs};
            break;
        }
        default:
            dropMpw(slot);
        }
        break;
    }
    case MPW_DRAW: {
        MpwSlot& s = m_mpws[a % MPWS];
        if (!s.mpw) break;
        if ((b & 1) == 0) {
            note("mpw%d->Draw(advance %d)", a % MPWS, (b >> 1) & 1);
            s.mpw->Draw((b >> 1) & 1, 1.0f);
            break;
        }
        if (!e) break;
        qel::RenderQueueMpw* q = (b & 2) && m_mpwQueue ? m_mpwQueue : e->getRenderQueueMpw();
        note("mpw%d->updateRenderQueue(%s queue)", a % MPWS, q == m_mpwQueue ? "client" : "engine");
#ifndef MORVANE_OLDER_BUILD
        qel::Vector3 corners[4] = {qel::Vector3(0, 0, 0), qel::Vector3(0, 1, 0), qel::Vector3(1, 1, 0),
                                   qel::Vector3(1, 0, 0)};
        s.mpw->updateRenderQueue(e->getRenderSystem(), q, c & 1, qel::Matrix4::IDENTITY, 0.5f, c & 2, c & 4,
                                 (c & 8) ? corners : nullptr);
#else
        s.mpw->updateRenderQueue(e->getRenderSystem(), q, c & 1, qel::Matrix4::IDENTITY, 0.5f, c & 2);
#endif
        break;
    }
    case MPW_QUEUE: {
        switch (a % 4) {
        case 0:
            note("client Mpw queue %s", m_mpwQueue ? "kept" : "made");
            if (!m_mpwQueue) m_mpwQueue = new qel::RenderQueueMpw();
            break;
        case 1:
            if (m_mpwQueue && e) {
                note("client Mpw queue drawn");
                m_mpwQueue->render(e->getRenderSystem());
            }
            break;
        case 2:
            if (e) {
                note("engine Mpw queue drawn");
                e->getRenderQueueMpw()->render(e->getRenderSystem());
            }
            break;
        default:
            note("Mpw queues cleared");
            clearMpwQueues();
        }
        break;
    }
    case DUMMY: {
        const int slot = a % DUMMIES;
        switch (b % 3) {
        case 0:
            if (m_dummies[slot]) break;
            note("renderable%d made%s", slot, (c & 1) ? ", lets the next one go when drawn" : "");
            m_dummies[slot] = new Dummy();
            m_dummies[slot]->world = this;
            m_dummies[slot]->slot = slot;
            m_dummies[slot]->killsNext = (c & 1) && !(m_avoid & AVOID_FORGET_IN_RENDER);
            m_dummies[slot]->look.queueId = qel::RENDER_QUEUE_SELF;
            break;
        case 1:
            if (qel::RenderQueue* q = queue(c); q && m_dummies[slot]) {
                note("queue%d add renderable%d", c % (QUEUES + 1), slot);
                q->add(m_dummies[slot], true, 1.0f, false);
            }
            break;
        default:
            dropDummy(slot);
        }
        break;
    }
    case FAULT: {
        refrender::IControl* rr = e ? control(m_kind) : nullptr;
        if (!rr || (m_avoid & AVOID_REFUSAL)) break;
        note("module refuses %s call %d", pick(FAILING, a), 1 + b % 4);
        rr->failNth(pick(FAILING, a), 1 + b % 4);
        break;
    }
    case SWITCHES: {
        switch (a % 5) {
        case 0:
            note("setRenderFX(%d)", b & 1);
            if (e) e->setRenderFX(b & 1);
            break;
        case 1:
            note("setRealTimeAnimation(%d)", b & 1);
            if (e) e->getModelManager()->setRealTimeAnimation(b & 1);
            break;
        case 2:
            if (qel::ModelInstance* inst = instanceOf(b)) {
                note("showAllSubModels(%d)", c & 1);
                inst->showAllSubModels(c & 1);
            }
            break;
        case 3:
            if (qel::ModelInstance* inst = instanceOf(b)) {
                note("resetFX");
                inst->resetFX();
            }
            break;
        default:
            note("destroyAllDiscardedInstances");
            if (e) e->destroyAllDiscardedInstances();
        }
        break;
    }
    default:
        break;
    }
}

// ---- the judge ----

void World::Impl::judge(int stepIndex)
{
    if (s_asserts.load()) die("ASSERT line at step " + std::to_string(stepIndex) + ": " + s_lastAssert);
    for (int kind = 0; kind < 2; ++kind) {
        refrender::IControl* rr = control(kind);
        if (!rr) continue;
        if (!rr->misuses().empty()) {
            std::string all;
            for (const std::string& m : rr->misuses()) all += "\n  " + m;
            die("the render module recorded misuse at step " + std::to_string(stepIndex) + ":" + all);
        }
        if (m_print) {
            unsigned draws = 0;
            for (const refrender::Call& call : rr->calls()) {
                draws += call.name.compare(0, 4, "draw") == 0;
                if (m_printCalls) note("    %s", call.text.c_str());
            }
            if (draws) note("(%u draw calls)", draws);
        }
        // The record is only needed while a step runs (for the index checks).
        rr->clearCalls();
    }
}

void World::Impl::finish()
{
    note("-- end of program: everything given back --");
    if (m_mpwQueue) m_mpwQueue->clear();
    delete m_mpwQueue;
    m_mpwQueue = nullptr;
    for (int i = 0; i < DUMMIES; ++i) dropDummy(i);
    for (int i = 0; i < EFFECTS; ++i) dropEffect(i);
    for (int i = 0; i < FONTS; ++i) dropFont(i);
    for (int i = 0; i < RECTS; ++i) dropRect(i);
    for (int i = 0; i < MPWS; ++i) dropMpw(i);
    for (int i = 0; i < NODES; ++i) dropNodeSlot(i);
    for (int i = 0; i < INSTANCES; ++i) dropInstance(i);
    // Models held past their engine come back through a later one.
    bool held = false;
    for (const ModelSlot& s : m_models) held = held || s.model;
    if (held && !engine()) makeEngine(0);
    for (int i = 0; i < MODELS; ++i) dropModel(i);
    for (qel::RenderQueue*& q : m_queues) {
        delete q;
        q = nullptr;
    }
    if (engine()) {
        engine()->destroyAllDiscardedInstances();
        releaseEngine();
    }
    for (int i = 0; i < 4 && stolvar::getIoRequestManager()->getPendingCount() > 0; ++i) {
        if (m_threaded) stolvar::getIoRequestManager()->waitIdle(1000);
        stolvar::getIoRequestManager()->pump();
    }
    stolvar::getCacheManager()->clear();
    m_reactions.clear();
    judge(-1);
    // With the engine gone nothing it made is left in a module: every font,
    // rectangle and animation gave back its textures and buffers while the
    // render system still existed (the older build leaves its pool-1 buffers
    // to the render system).
    for (int kind = 0; kind < 2; ++kind) {
        refrender::IControl* rr = control(kind);
        if (!rr) continue;
        std::string left;
        if (unsigned n = rr->live(refrender::Kind::Texture)) left += " " + std::to_string(n) + " textures";
#ifndef MORVANE_OLDER_BUILD
        if (unsigned n = rr->live(refrender::Kind::VertexBuffer)) left += " " + std::to_string(n) + " vertex buffers";
        if (unsigned n = rr->live(refrender::Kind::IndexBuffer)) left += " " + std::to_string(n) + " index buffers";
#endif
        if (!left.empty()) die("the released engine left" + left + " alive in its module");
    }
    for (int kind = 0; kind < 2; ++kind) {
        refrender::IControl* rr = control(kind);
        if (!rr) continue;
        rr->reset();
    }
}

void World::Impl::run(const std::uint8_t* program, std::size_t size)
{
    s_printTrace = m_print;
    s_asserts = 0;
    s_now = 1000;
    m_walks = World::MAX_WALKS;
    if (size == 0) return;
    Reader r{program, size};
    // The first byte makes the engine the program starts with.
    makeEngine(r.byte());
    for (int i = 0; i < World::MAX_STEPS && !r.done(); ++i) {
        if (m_print) {
            const std::size_t at = r.i;
            std::fprintf(stderr, "step %d [%02x %02x %02x %02x] %s\n", i, r.p[at], at + 1 < size ? r.p[at + 1] : 0,
                         at + 2 < size ? r.p[at + 2] : 0, at + 3 < size ? r.p[at + 3] : 0,
                         OP_NAMES[r.p[at] % OP_COUNT]);
        }
        step(r, 0);
        judge(i);
    }
    finish();
}

World::World(const Data& data, bool threaded, bool print) : m_impl(new Impl(data, threaded, print))
{
    stolvar::setTraceSink([](const stolvar::TraceLine& line) {
        if (line.text.find("]ASSERT: ") != std::string::npos) {
            s_lastAssert = line.text + " (" + line.file + ":" + std::to_string(line.line) + ")";
            ++s_asserts;
        }
        if (s_printTrace && (line.level & stolvar::TL_ERROR)) std::fprintf(stderr, "      trace: %s", line.text.c_str());
    });
    stolvar::setTickSource(&testClock);
    stolvar::setPerfOption(0xFFFFFFFFu);
    stolvar::getFileSystem()->setDataRoot(data.root());
    stolvar::getIoRequestManager()->setSynchronous(!threaded);
    qgdi::setBackend(nullptr);
}

World::~World()
{
    stolvar::getFileSystem()->setDataRoot(".");
    stolvar::setTickSource(nullptr);
    stolvar::getIoRequestManager()->setSynchronous(false);
    stolvar::resetTrace();
}

void World::run(const std::uint8_t* program, std::size_t size) { m_impl->run(program, size); }

}  // namespace clientseq
