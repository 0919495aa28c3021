#pragma once
// The client's state, shared by the files that hold its families of
// operations: the pool of what the program made (slots), the renderables and
// reactions of its own, and the bookkeeping that gives things back. Each
// family's step lives in client_sequence_<family>.cpp; the program loop, the
// judge and the end of a program in client_sequence_world.cpp.
#include "client_sequence_data.h"
#include "client_sequence_ops.h"
#include "client_sequence_world.h"

#include <morvane/AnimationTime.h>
#include <morvane/Appearance.h>
#include <morvane/IAnimationCallback.h>
#include <morvane/IModelObserver.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderable.h>
#include <morvane/ModelNode.h>
#include <morvane/RenderQueue.h>
#include <refrender/Client.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel {
class IFont;
class IModel;
class Image;
class ImageRect;
class ModelInstance;
class Mpw;
class ParticleSystem;
class RenderQueueMpw;
class RibbonSystem;
}  // namespace qel

namespace clientseq {

// The test clock: moves only with the program's frames.
inline std::atomic<std::uint32_t> s_now{1000};

class World::Impl {
public:
    struct OpInfo {
        const char* name;
        void (Impl::*run)(const Step&, Reader&);
    };
    static const OpInfo OPS[OP_COUNT];

    Impl(const Data& data, bool threaded, bool print) : m_data(data), m_threaded(threaded), m_print(print)
    {
        m_workerRenderable.world = this;
    }
    ~Impl() { joinWorker(); }

    void run(const std::uint8_t* program, std::size_t size);

private:
    // ---- the pool ----
    static constexpr int NODES = 8, INSTANCES = 4, MODELS = 4, EFFECTS = 4, FONTS = 4, RECTS = 3, MPWS = 3,
                         QUEUES = 2, DUMMIES = 8;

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

    // A renderable of the client's own, drawn by every frame and by the
    // queues it is put in. One may let something go from inside its draw, as
    // the queue allows: the next live renderable (the first kind, in the
    // self-state queue), or what its victim names, from any queue it is in.
    // One in the particle queue may take the appearance of the first live
    // particle system, so that it joins that system's batch.
    struct Dummy : qel::IRenderable {
        Impl* world = nullptr;
        int slot = 0;
        bool killsNext = false;
        int victim = -1;  // a LetGo, or none
        bool notShadow = true;
        bool forceBlend = false;
        bool mimic = false;
        qel::Appearance look;
        mutable qel::Appearance shown;
        void act()
        {
            if (killsNext)
                world->dropNextDummy(slot);
            else if (victim >= 0)
                world->letGoInDraw(slot, victim);
        }
        void render(qel::IRenderSystem*, bool) override { act(); }
        void renderGeometry(qel::IRenderSystem*) override { act(); }
        const qel::Appearance& getAppearance() const override;
        const qel::Matrix4& getWorldTransform() const override { return look.worldTransform; }
        void setShadowAlpha(float) override {}
        float getShadowAlpha() const override { return 0; }
        qel::IModel* getModle() const override;
        virtual ~Dummy() = default;
    };
    // What a renderable lets go inside its draw.
    enum LetGo { LET_GO_NEXT, LET_GO_LAST, LET_GO_EFFECT, LET_GO_INSTANCE, LET_GO_CLOAK, LET_GO_NODE, LET_GO_COUNT };
    void letGoInDraw(int slot, int victim);
    qel::ParticleSystem* firstParticleSystem() const;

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
    void step(Reader& r);
    // Each family of operations, in a file of its own (client_sequence_<family>.cpp).
    void engineStep(const Step& in, Reader& r);
    void nodeStep(const Step& in, Reader& r);
    void effectStep(const Step& in, Reader& r);
    void twoDStep(const Step& in, Reader& r);
    void queueStep(const Step& in, Reader& r);
    void modelStep(const Step& in, Reader& r);
    void imageStep(const Step& in, Reader& r);
    void recordStep(const Step& in, Reader& r);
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

    // ---- a queue handed to a worker thread ----
    // The worker reads the queue (what & 1), adds its own renderable to it
    // while it is not empty (what & 2) and copies it (what & 4) until it is
    // joined; the render thread goes on with the program meanwhile, and
    // touches that queue only after joining.
    void handOver(qel::RenderQueue* q, int what);
    void joinWorker();
    // Shared by the node and model operations that make them from a file.
    void makeNode(int slot, const ModelFile& file, std::uint8_t c);
    void holdModel(int slot, const ModelFile& file, std::uint8_t c);

    // ---- images and the pixel arrays they show ----
    // An image shows an array it holds (frees), or one held by another image
    // or by the client, without owning it: a view. The client frees an array
    // it holds with delete[] once no image shows it, and lets an image
    // replace or free its array only after the views of it are dropped (but
    // for the calls that take a view of the image's own pixels as their
    // source, after which the views are dropped).
    static constexpr int IMAGES = 4;
    static constexpr int CLIENT_HOLDS = -1;
    struct PixelArray {
        std::uint8_t* p = nullptr;
        std::uint32_t size = 0;
        int holder = CLIENT_HOLDS;  // an image slot, or the client
        bool has(const std::uint8_t* q) const { return q >= p && q < p + (size ? size : 1); }
    };
    // The array holding q, or null.
    PixelArray* arrayAt(const std::uint8_t* q);
    // The array the slot's image holds, or null.
    PixelArray* heldBy(int slot);
    bool shows(int slot, const PixelArray& a) const;
    // Brings the bookkeeping up to date after a call on the slot's image;
    // before: the array it held before the call (null for none); kept: the
    // call described that very array again, so it was not freed.
    void settleImage(int slot, const std::uint8_t* before, bool kept = false);
    void dropViewsOf(int slot);  // other images showing the slot's own array become empty
    void emptyImage(int slot);   // the image (views of its array first) becomes empty
    void freeLooseArrays();      // arrays the client holds and no image shows
    void dropImages();           // at the end of a program: images, arrays, codecs
    qel::Image* image(std::uint8_t b) { return m_images[b % IMAGES]; }
    void clientPixels(const Step& in, Reader& r);
    void clientCodec(const Step& in, Reader& r);
    void imageView(const Step& in, Reader& r);
    void decodeWhileEngines(const Step& in, Reader& r);
    qel::Image* m_images[IMAGES] = {};
    std::vector<PixelArray> m_arrays;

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
    std::thread m_worker;
    std::atomic<bool> m_workerStop{false};
    qel::RenderQueue* m_handed = nullptr;
    // What the worker adds; never let go, so never forgotten.
    Dummy m_workerRenderable;
    unsigned m_cloakTurn = 0;
};


}  // namespace clientseq
