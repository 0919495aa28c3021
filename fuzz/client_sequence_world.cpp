// The client's program loop: a step decoded and handed to its family, the
// judge after every step, and the end of a program that gives everything
// back.
#include "client_sequence_state.h"

#include <morvane/IModelManager.h>
#include <morvane/RenderQueueMpw.h>
#include <qgdi/GdiBackend.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#include <stolvar/Trace.h>

#include <cstdarg>
#include <cstdio>

namespace clientseq {

namespace {

// The engine's ASSERT lines seen since the last check.
std::atomic<int> s_asserts{0};
// Holds the latest engine ASSERT line with its source file and line; the trace sink sets it, and
// judge reports it when s_asserts is not zero.
std::string s_lastAssert;
// A copy of m_print that the trace sink can read, since that sink is a lambda with no captures.
bool s_printTrace = false;

// Given to stolvar as its tick source in the World constructor, so engine time moves only when the
// program sets s_now.
std::uint32_t testClock() { return s_now.load(); }

}  // namespace

// Flushes before trapping so the message reaches stderr ahead of the crash that the fuzzer
// records.
void die(const std::string& what)
{
    std::fprintf(stderr, "client sequence: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

// Reads a comma-separated list of AVOID_ names and turns it into bits; names it does not know are
// ignored, and an unset variable gives 0.
unsigned avoidFromEnvironment()
{
    const char* text = std::getenv("CLIENT_SEQUENCE_AVOID");
    if (!text) return 0;
    // Wrapping the list in commas makes each name match only as a whole entry: "stream,hostile"
    // becomes ",stream,hostile,", which contains ",hostile,", while "streams" would not match
    // ",stream,".
    const std::string list = std::string(",") + text + ",";
    const struct {
        const char* name;
        unsigned bit;
    } names[] = {{"stream", AVOID_STREAM_SWITCH},      {"outlive2d", AVOID_OUTLIVE_2D},
                 {"retexture", AVOID_RETEXTURE},       {"losthit", AVOID_LOST_HITTEST},
                 {"refusal", AVOID_REFUSAL},           {"hostile", AVOID_HOSTILE},
                 {"observerrelease", AVOID_OBSERVER_RELEASE}, {"forgetinrender", AVOID_FORGET_IN_RENDER},
                 {"compressedresize", AVOID_COMPRESSED_RESIZE}, {"viewsource", AVOID_VIEW_SOURCE},
                 {"arraycrossing", AVOID_ARRAY_CROSSING},     {"records", AVOID_RECORD_WRITES},
                 {"decoding", AVOID_DECODE_WHILE_ENGINES}};
    unsigned bits = 0;
    for (const auto& n : names)
        if (list.find(std::string(",") + n.name + ",") != std::string::npos) bits |= n.bit;
    return bits;
}


// Each operation's printed name and the family that runs it, in the order of
// their numbers.
const World::Impl::OpInfo World::Impl::OPS[OP_COUNT] = {
    {"engine made", &Impl::engineStep},  // ENGINE_MAKE
    {"engine released", &Impl::engineStep},  // ENGINE_RELEASE
    {"device lost", &Impl::engineStep},  // DEVICE_LOST
    {"device reset", &Impl::engineStep},  // DEVICE_RESET
    {"setRenderSystemParams", &Impl::engineStep},  // SET_PARAMS
    {"node made", &Impl::nodeStep},  // NODE_CREATE
    {"node made from ConfigModelNode", &Impl::nodeStep},  // NODE_CREATE_CONFIG
    {"addChild", &Impl::nodeStep},  // NODE_ADD_CHILD
    {"createChild", &Impl::nodeStep},  // NODE_CREATE_CHILD
    {"removeChild", &Impl::nodeStep},  // NODE_REMOVE_CHILD
    {"destroyChild", &Impl::nodeStep},  // NODE_DESTROY_CHILD
    {"destroyAllChildren", &Impl::nodeStep},  // NODE_DESTROY_ALL
    {"node released", &Impl::nodeStep},  // NODE_RELEASE
    {"node create", &Impl::nodeStep},  // NODE_RECREATE
    {"setCurrentAnimation", &Impl::nodeStep},  // ANIMATE
    {"speed and time", &Impl::nodeStep},  // SPEED_TIME
    {"end callback set", &Impl::nodeStep},  // SET_CALLBACK
    {"instance made", &Impl::nodeStep},  // INST_CREATE
    {"instance discarded", &Impl::nodeStep},  // INST_DISCARD
    {"instance update", &Impl::nodeStep},  // INST_UPDATE
    {"retexture", &Impl::nodeStep},  // RETEXTURE
    {"cloak", &Impl::nodeStep},  // CLOAK
    {"effect system made", &Impl::effectStep},  // EFFECT_CREATE
    {"effect system deleted", &Impl::effectStep},  // EFFECT_DELETE
    {"effect system update", &Impl::effectStep},  // EFFECT_UPDATE
    {"hit test", &Impl::nodeStep},  // HITTEST
    {"frame", &Impl::engineStep},  // FRAME
    {"node update", &Impl::nodeStep},  // NODE_UPDATE
    {"queue node", &Impl::queueStep},  // QUEUE_NODE
    {"queue draw", &Impl::queueStep},  // QUEUE_DRAW
    {"queue manage", &Impl::queueStep},  // QUEUE_MANAGE
    {"node render", &Impl::nodeStep},  // NODE_RENDER
    {"pump", &Impl::engineStep},  // PUMP
    {"model held", &Impl::modelStep},  // MODEL_HOLD
    {"model let go", &Impl::modelStep},  // MODEL_LET_GO
    {"model observed", &Impl::modelStep},  // MODEL_OBSERVE
    {"font made", &Impl::twoDStep},  // FONT_CREATE
    {"font text", &Impl::twoDStep},  // FONT_TEXT
    {"font manage", &Impl::twoDStep},  // FONT_MANAGE
    {"image rectangle made", &Impl::twoDStep},  // RECT_INIT
    {"image rectangle drawn", &Impl::twoDStep},  // RECT_DRAW
    {"image rectangle dropped", &Impl::twoDStep},  // RECT_DROP
    {"Mpw made", &Impl::twoDStep},  // MPW_CREATE
    {"Mpw shared", &Impl::twoDStep},  // MPW_SHARE
    {"Mpw drawn", &Impl::twoDStep},  // MPW_DRAW
    {"Mpw queue", &Impl::twoDStep},  // MPW_QUEUE
    {"client renderable", &Impl::queueStep},  // DUMMY
    {"module refusal", &Impl::engineStep},  // FAULT
    {"switches", &Impl::engineStep},  // SWITCHES
    {"queue handed to a worker", &Impl::queueStep},  // QUEUE_HANDOVER
    {"renderable that lets go in its draw", &Impl::queueStep},  // RENDERABLE_LETS_GO
    {"names and materials", &Impl::nodeStep},  // NAMES
    {"client-made object given back", &Impl::nodeStep},  // CLIENT_NEW
    {"client 2-D object", &Impl::twoDStep},  // CLIENT_2D
    {"client effect object", &Impl::effectStep},  // EFFECT_CLIENT
    {"model with repeated chunks", &Impl::modelStep},  // MODEL_REPEATED
    {"client pixel array", &Impl::imageStep},  // CLIENT_PIXELS
    {"client codec", &Impl::imageStep},  // CLIENT_CODEC
    {"view of an image's pixels", &Impl::imageStep},  // IMAGE_VIEW
    {"engines made while a worker decodes", &Impl::imageStep},  // DECODE_WHILE_ENGINES
    {"record fields written in place", &Impl::recordStep},  // RECORD_FIELDS
};

// Prints nothing unless printing is on, and cuts each line at 511 characters. The indent is 2 plus
// 4 per reaction depth, so a step run from a callback at depth 1 is indented 6 spaces.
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

// Matches on serial, not on slot, so a slot that now holds a newer object does not count as the
// old owner being alive. A model owner also needs its observer still attached, and any kind other
// than 'n' or 'i' is checked as a model.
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

// The depth cap stops a reaction from starting reactions without end; a stored step is simply
// dropped once two are nested.
void World::Impl::react(const std::uint8_t* stored, const std::string& why)
{
    if (m_depth >= 2) return;
    note("(%s runs:)", why.c_str());
    // Only the operation byte goes through pick with IN_CALLBACK; the three argument bytes are
    // used as they were stored.
    const std::uint8_t mapped[4] = {static_cast<std::uint8_t>(pick(IN_CALLBACK, stored[0])), stored[1], stored[2],
                                    stored[3]};
    Reader r{mapped, 4};
    // m_depth also sets how far note indents the lines of the nested step.
    ++m_depth;
    step(r);
    --m_depth;
}

// Takes the next four program bytes as the stored step. m_reactions owns the object, so the raw
// pointer handed to the engine stays valid until finish clears that vector.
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

// ---- one step ----

void World::Impl::step(Reader& r)
{
    Step s;
    // The operation is taken modulo OP_COUNT, so every byte names some operation.
    s.op = r.byte() % OP_COUNT;
    s.a = r.byte();
    s.b = r.byte();
    s.c = r.byte();
    // Walks and draws are what costs: a program gets a fixed number, so that
    // every input runs in well under a second.
    const int op = s.op;
    // When the budget is spent these operations are skipped, but their four bytes have already
    // been read, so the rest of the program stays aligned.
    if (op == FRAME || op == NODE_UPDATE || op == NODE_RENDER || op == QUEUE_DRAW || op == INST_UPDATE ||
        op == EFFECT_UPDATE) {
        if (m_walks == 0) return;
        --m_walks;
    }
    (this->*OPS[op].run)(s, r);
}

// ---- the judge ----

void World::Impl::judge(int stepIndex)
{
    // Runs after every step. A trapped run never returns here, so the count only needs resetting
    // at the start of each program.
    if (s_asserts.load()) die("ASSERT line at step " + std::to_string(stepIndex) + ": " + s_lastAssert);
    // Both render modules are checked; a module whose control was never found is skipped.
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
                // Counts calls whose name starts with "draw", for instance drawIndexed.
                draws += call.name.compare(0, 4, "draw") == 0;
                if (m_printCalls) note("    %s", call.text.c_str());
            }
            if (draws) note("(%u draw calls)", draws);
        }
        // The record is only needed while a step runs (for the index checks).
        rr->clearCalls();
    }
}

// The worker is joined first, because the render thread may touch a handed queue only after the
// join. The Mpw queue is cleared before it is deleted.
void World::Impl::finish()
{
    note("-- end of program: everything given back --");
    joinWorker();
    if (m_mpwQueue) m_mpwQueue->clear();
    delete m_mpwQueue;
    m_mpwQueue = nullptr;
    for (int i = 0; i < DUMMIES; ++i) dropDummy(i);
    for (int i = 0; i < EFFECTS; ++i) dropEffect(i);
    for (int i = 0; i < FONTS; ++i) dropFont(i);
    for (int i = 0; i < RECTS; ++i) dropRect(i);
    for (int i = 0; i < MPWS; ++i) dropMpw(i);
    dropImages();
    for (int i = 0; i < NODES; ++i) dropNodeSlot(i);
    for (int i = 0; i < INSTANCES; ++i) dropInstance(i);
    // Models held past their engine come back through a later one.
    bool held = false;
    for (const ModelSlot& s : m_models) held = held || s.model;
    // Models dropModel gives back need an engine, so one is made with how 0 when the program
    // released the last one.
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
    // At most four rounds while requests are still pending. In threaded mode each round first
    // waits for the loader, then pumps so finished loads complete.
    for (int i = 0; i < 4 && stolvar::getIoRequestManager()->getPendingCount() > 0; ++i) {
        if (m_threaded) stolvar::getIoRequestManager()->waitIdle(1000);
        stolvar::getIoRequestManager()->pump();
    }
    stolvar::getCacheManager()->clear();
    // Reactions are freed only after every node, instance and model that could call them is gone.
    m_reactions.clear();
    // Judged as step -1, so ASSERT lines or misuse raised while giving things back are still
    // caught.
    judge(-1);
    // With the engine gone nothing it made is left in a module: every font,
    // rectangle and animation gave back its textures and buffers while the
    // render system still existed (the older build leaves its pool-1 buffers
    // to the render system).
    for (int kind = 0; kind < 2; ++kind) {
        refrender::IControl* rr = control(kind);
        if (!rr) continue;
        std::string left;
        // Counts only what is still alive after the release; with MORVANE_OLDER_BUILD only
        // textures are counted.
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
        // Clears each module's records so the next program starts from nothing.
        rr->reset();
    }
}

void World::Impl::run(const std::uint8_t* program, std::size_t size)
{
    // Per-program globals are reset here because the trace sink and tick source outlive a single
    // run.
    s_printTrace = m_print;
    s_asserts = 0;
    s_now = 1000;
    m_walks = World::MAX_WALKS;
    // An empty program makes no engine, so there is nothing for finish to give back.
    if (size == 0) return;
    Reader r{program, size};
    // The first byte makes the engine the program starts with.
    makeEngine(r.byte());
    // Stops at MAX_STEPS or when the input runs out, whichever comes first.
    for (int i = 0; i < World::MAX_STEPS && !r.done(); ++i) {
        if (m_print) {
            const std::size_t at = r.i;
            // Bytes past the end are printed as 0, as the reader reads them.
            std::fprintf(stderr, "step %d [%02x %02x %02x %02x] %s\n", i, r.p[at], at + 1 < size ? r.p[at + 1] : 0,
                         at + 2 < size ? r.p[at + 2] : 0, at + 3 < size ? r.p[at + 3] : 0,
                         OPS[r.p[at] % OP_COUNT].name);
        }
        step(r);
        judge(i);
    }
    finish();
}

World::World(const Data& data, bool threaded, bool print) : m_impl(new Impl(data, threaded, print))
{
    // Counts ASSERT lines for judge and echoes error-level trace lines only when printing is on.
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
    // When not threaded, every load runs inside the pump on the calling thread, so a program
    // replays exactly.
    stolvar::getIoRequestManager()->setSynchronous(!threaded);
    qgdi::setBackend(nullptr);
}

World::~World()
{
    // Puts back the global settings the constructor changed, restoring the data root, tick source,
    // I/O mode and trace.
    stolvar::getFileSystem()->setDataRoot(".");
    stolvar::setTickSource(nullptr);
    stolvar::getIoRequestManager()->setSynchronous(false);
    stolvar::resetTrace();
}

void World::run(const std::uint8_t* program, std::size_t size) { m_impl->run(program, size); }

}  // namespace clientseq
