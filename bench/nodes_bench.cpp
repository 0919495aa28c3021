// 200 scene nodes of a 1,000-vertex, 20-bone model, each with two children
// (a 200-vertex, 2-bone model) hung from two of its bones, all on their own
// phase of a one-second clip: every frame each root node is updated (its
// instance posed and skinned from the model's caches, placed, its children
// updated and placed from the posed bones, the clocks advanced).
//
// Reported per node: ours_ns (a frame over the 600 nodes), reference_ns (the
// same frame done plainly on arrays: the frame's pose and skinned buffer
// looked up in per-frame tables, the part's six tracks read (alpha keyed, the
// rest static), its layer's colour and speeds set and its whole draw record
// filled, the two profile samples an instance
// update takes, the node's matrix built from position, scale and orientation
// and chained through the parent and the bone it hangs from and kept twice
// (with and without the axis mapping), the clock advanced), ratio = ours / reference, engine_allocations_per_frame (must
// stay 0).
#include "SceneBench.h"

#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/Color3.h>
#include <morvane/Color4.h>
#include <morvane/IModel.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/Appearance.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <stolvar/Profile.h>

#include <string>
#include <vector>

namespace {

constexpr int ROOTS = 200;
constexpr int NODES = ROOTS * 3;
constexpr float FRAME_MS = 33.0f;

struct Scene {
    bool open() {
        if (!files.open("nodes")) return false;
        rs = files.rs;
        const std::string bodyPath = files.write(
            "body.mz", testsupport::MzWriter::write(testsupport::MzWriter::makeModel(1000, 1600, 20, 31, 1, 1)));
        const std::string swordPath = files.write(
            "sword.mz", testsupport::MzWriter::write(testsupport::MzWriter::makeModel(200, 300, 2, 31, 1, 1)));

        // The models first: bones are known once they are ready.
        qel::ModelNode* probeBody = qel::ModelNodeCreater::create(bodyPath, nullptr, 0, 0);
        qel::ModelNode* probeSword = qel::ModelNodeCreater::create(swordPath, nullptr, 0, 0);
        if (!probeBody || !probeSword) return false;
        if (!benchreport::ModelFiles::pumpUntil([&] { return ready(probeBody) && ready(probeSword); }, [] {}))
            return false;
        for (int i = 0; i < ROOTS; ++i) {
            qel::ModelNode* root = qel::ModelNodeCreater::create(bodyPath, nullptr, 0, 0);
            if (!root) return false;
            roots.push_back(root);
            if (!root->createChild("bone7", swordPath.c_str(), qel::Vector3(0, 1, 0), qel::Quaternion::IDENTITY) ||
                !root->createChild("bone15", swordPath.c_str(), qel::Vector3(0, 0, 1), qel::Quaternion::IDENTITY))
                return false;
            root->setPosition(float(i % 20), 0.0f, float(i / 20));
            root->getModelInstance()->setAnimationTime(static_cast<std::uint32_t>(i * 37 % 1000));
        }
        probeBody->release();
        probeSword->release();
        buildPlain();
        return true;
    }

    static bool ready(qel::ModelNode* node) {
        qel::IModel* model = node->getModelInstance()->getModel();
        return model && model->getLoadState() == qel::MODEL_STATE_READY;
    }

    void close() {
        for (qel::ModelNode* root : roots) root->release();
        roots.clear();
        files.close();
    }

    void frame() {
        for (qel::ModelNode* root : roots) root->update(0.0f, FRAME_MS, rs, qel::Color4::White);
    }

    // The reference's scene: the same tree, models and clocks, in plain
    // records.
    struct PlainModel {
        std::uint32_t bones = 0;
        // Per cached frame: each bone's full transform and moved pivot.
        std::vector<qel::Matrix4> poses;
        std::vector<qel::Vector3> pivots;
        std::vector<void*> skinned;
        std::vector<std::uint32_t> uses;
        // The part's six tracks: alpha has two keys, the others none, so each
        // gives its static value.
        std::uint32_t alphaTimes[2] = {0, 1000};
        float alphaValues[2] = {1.0f, 0.5f};
        qel::Color3 staticColour = qel::Color3(1.0f, 1.0f, 1.0f);
        float staticSpeedU = 0.0f, staticSpeedV = 0.0f, staticRotation = 0.0f;
        std::uint16_t staticTileMode = 0;
        int blendMode = 0;
        void* indexBuffer = nullptr;
        void* texcoordBuffer = nullptr;
    };
    // The part's working layer, each instance its own.
    struct PlainLayer {
        qel::Color4 colour = qel::Color4::White;
        qel::Color4 current = qel::Color4::White;
        float speedU = 0.0f, speedV = 0.0f, rotation = 0.0f;
        std::int16_t frameOrder = 0;
        bool twoSided = false, clampU = false, clampV = false, texCoordGeneration = false;
        bool scrollU = false, scrollV = false, rotate = false, flow = false;
        std::int16_t frameColumns = 1, frameRows = 1;
        void* texture = nullptr;
        void* flowTexture = nullptr;
    };
    struct PlainNode {
        PlainModel* model = nullptr;
        qel::Vector3 position = qel::Vector3::ZERO;
        qel::Vector3 scale = qel::Vector3::UNIT_SCALE;
        qel::Quaternion orientation = qel::Quaternion::IDENTITY;
        std::uint32_t start = 0, end = 1000, current = 0, previous = 0;
        int bone = -1;
        const PlainNode* parent = nullptr;
        std::vector<PlainNode*> children;
        const qel::Matrix4* pose = nullptr;
        const qel::Vector3* pivots = nullptr;
        qel::Matrix4 local, full, fullIdentity;
        PlainLayer layer;
        qel::Appearance appearance;
    };

    void buildPlain() {
        static const int CLIP_FRAMES = 31;
        const auto fill = [](PlainModel& m, std::uint32_t bones) {
            m.bones = bones;
            m.poses.resize(std::size_t(CLIP_FRAMES) * bones);
            m.pivots.resize(m.poses.size());
            for (std::size_t k = 0; k < m.poses.size(); ++k) {
                qel::Matrix4 r;
                r.transform(qel::Vector3(float(k % 7), 1.0f, float(k % 3)), qel::Vector3::UNIT_SCALE,
                            qel::Quaternion(qel::Radian(float(k) * 0.01f), qel::Vector3::UNIT_Y));
                m.poses[k] = r;
                m.pivots[k] = r * qel::Vector3(0.0f, 1.0f, 0.0f);
            }
            m.skinned.assign(CLIP_FRAMES, &m);
            m.uses.assign(CLIP_FRAMES, 0);
        };
        fill(plainBody, 20);
        fill(plainSword, 2);
        plainNodes.resize(NODES);
        for (int i = 0; i < ROOTS; ++i) {
            PlainNode& root = plainNodes[std::size_t(i) * 3];
            root.model = &plainBody;
            root.position = qel::Vector3(float(i % 20), 0.0f, float(i / 20));
            root.current = static_cast<std::uint32_t>(i * 37 % 1000);
            for (int c = 0; c < 2; ++c) {
                PlainNode& child = plainNodes[std::size_t(i) * 3 + 1 + std::size_t(c)];
                child.model = &plainSword;
                child.parent = &root;
                child.bone = c == 0 ? 7 : 15;
                child.position = c == 0 ? qel::Vector3(0, 1, 0) : qel::Vector3(0, 0, 1);
                root.children.push_back(&child);
            }
        }
    }

    // What one node's update does, plainly.
    void plainUpdate(PlainNode& node, const qel::Color4& colour) {
        PlainModel& model = *node.model;
        // Posing and skinning from the frame caches.
        const std::uint32_t frame = node.current * 3u / 100u;
        node.pose = &model.poses[std::size_t(frame) * model.bones];
        node.pivots = &model.pivots[std::size_t(frame) * model.bones];
        ++model.uses[frame];
        void* skinned = model.skinned[frame];

        // The part: its tracks, its layer's colour and speeds, its draw
        // record.
        float alpha = model.alphaValues[1];
        if (node.current <= model.alphaTimes[0]) {
            alpha = model.alphaValues[0];
        } else if (node.current < model.alphaTimes[1]) {
            const float t = float(node.current - model.alphaTimes[0]) / float(model.alphaTimes[1] - model.alphaTimes[0]);
            alpha = model.alphaValues[0] + (model.alphaValues[1] - model.alphaValues[0]) * t;
        }
        qel::Color3 trackColour = model.staticColour;
        float speedU = model.staticSpeedU, speedV = model.staticSpeedV, rotation = model.staticRotation;
        std::uint16_t tileMode = model.staticTileMode;
        PlainLayer& layer = node.layer;
        qel::Color4 current = colour * layer.colour;
        current.a *= alpha;
        current.r *= trackColour.r;
        current.g *= trackColour.g;
        current.b *= trackColour.b;
        layer.current = current;
        layer.speedU = speedU;
        layer.speedV = speedV;
        layer.rotation = rotation;
        layer.frameOrder = static_cast<std::int16_t>(tileMode);

        qel::Appearance& a = node.appearance;
        a.indexBuffer = static_cast<qel::IIndexBuffer*>(model.indexBuffer);
        a.texcoordBuffer = static_cast<qel::IVertexBuffer*>(model.texcoordBuffer);
        a.vertexFormat = 8;
        a.indexStart = 0;
        a.indexCount = 300;
        a.vertexStart = 0;
        a.vertexEnd = 200;
        a.texcoordStride = 8;
        a.vertexStride = 12;
        a.cullMode = layer.twoSided ? 1 : 2;
        a.addressU = layer.clampU ? 3 : 0;
        a.addressV = layer.clampV ? 3 : 0;
        a.texCoordGeneration = layer.texCoordGeneration ? 1 : 0;
        a.uvAnimated = layer.scrollU || layer.scrollV || layer.rotate || layer.frameColumns > 1 || layer.frameRows > 1;
        a.secondStage = layer.flow ? 1 : 0;
        a.texture0 = static_cast<qel::ITexture*>(layer.texture);
        a.texture1 = static_cast<qel::ITexture*>(layer.flowTexture);
        a.renderPath = a.secondStage ? 5 : 3;
        a.vertexBuffer = static_cast<qel::IVertexBuffer*>(skinned);
        const bool blended = current.a < 1.0f;
        a.queueId = blended ? 2 : 0;
        a.blendMode = model.blendMode;
        a.color = current;
        a.srcBlend = blended ? 7 : 0;
        a.dstBlend = blended ? 9 : 1;
        a.alphaTest = blended;
        a.depthCheck = 1;
        // Made transparent by its alpha, a layer not meant to blend keeps
        // writing depth.
        a.depthWrite = blended ? model.blendMode != 2 : 1;

        // The effect loops' samples, which an instance update takes even
        // without effects.
        stolvar::IProfile* profile = stolvar::getProfile();
        profile->beginSample("pParticleSystem->update");
        profile->endSample();
        profile->beginSample("pRibbonSystem->update");
        profile->endSample();

        // Placing: scale, rotate, translate, then for a child the parent and
        // the bone about its moved pivot (the bench's models need no axis
        // mapping).
        node.local.transform(node.position, node.scale, node.orientation);
        if (!node.parent) {
            node.full = node.local;
        } else {
            qel::Matrix4 bone = node.parent->pose[node.bone];
            bone.setTrans(node.parent->pivots[node.bone]);
            node.full = node.parent->full * bone * node.local;
        }
        node.fullIdentity = node.full;

        for (PlainNode* child : node.children) plainUpdate(*child, current);

        node.previous = node.current;
        node.current += static_cast<std::uint32_t>(FRAME_MS);
        if (node.current >= node.end) node.current = node.start + (node.current - node.start) % (node.end - node.start);
    }

    void reference() {
        for (int i = 0; i < ROOTS; ++i) plainUpdate(plainNodes[std::size_t(i) * 3], qel::Color4::White);
        benchmark::ClobberMemory();
    }

    PlainModel plainBody, plainSword;
    std::vector<PlainNode> plainNodes;

    benchreport::ModelFiles files;
    qel::IRenderSystem* rs = nullptr;
    std::vector<qel::ModelNode*> roots;
};


Scene* g_scene = nullptr;

void BM_NodesUpdate(benchmark::State& state) {
    Scene& s = *g_scene;
    // A whole clip first, so every frame of it is in the models' caches.
    for (int f = 0; f < 40; ++f) s.frame();
    for (int f = 0; f < 40; ++f) s.reference();
    const double reference = benchreport::secondsPerRun([&] { s.reference(); }, 2000);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double frameSeconds = loop.seconds;

    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * NODES);
    benchreport::report(state, frameSeconds * 1e9 / NODES, reference * 1e9 / NODES,
                        "the same frame done plainly on arrays");
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_NodesUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the models could not be loaded through the reference render module",
        "200 nodes with two bone-attached children each (600 nodes), per node: ours_ns is a frame\n"
        "of ModelNode::update over the roots divided by 600, reference_ns the same frame done plainly\n"
        "(cached pose and skinned buffer looked up, the part's tracks, layer and draw record, the instance's two\n"
        "profile samples, matrices placed through parent and bone, clock advanced),\n"
        "ratio = ours / reference; engine_allocations_per_frame must stay 0.\n");
}
