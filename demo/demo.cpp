// A small Morvane client: create the engine with a render module, look at
// what it offers, draw through the render queue, load and animate a model,
// and shut it down.
#include "support/MzWriter.h"

#include <morvane/AABB.h>
#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/FontEffectBlock.h>
#include <morvane/IBufferManager.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IModel.h>
#include <morvane/IModelManager.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IRenderable.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/ModelInstance.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderSystemCapabilities.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <refrender/Client.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Trace.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Prints three figures from the render system's capabilities. When getCapabilities returns null,
// it prints nothing at all.
void showCapabilities(qel::IRenderSystem* rs) {
    const qel::RenderSystemCapabilities* caps = rs->getCapabilities();
    if (!caps) return;
    std::printf("\nRender system capabilities:\n");
    std::printf("  texture units      %u\n", caps->getNumTextureUnits());
    std::printf("  max texture size   %u\n", caps->getMaxTextureSize());
    std::printf("  any texture size   %s\n",
                caps->hasCapability(qel::RSC_NON_POWER_OF_2_TEXTURES) ? "yes" : "no (powers of two)");
}

// The smallest renderable: one quad in buffers of its own.
class DemoQuad : public qel::IRenderable {
public:
    // drawAQueue fills this with the buffers, stride and counts. renderGeometry and the queue then
    // read them back through getAppearance.
    qel::Appearance look;
    // The matrix is the identity apart from its last row, which is 10, 0, -5, 1. getWorldTransform
    // hands this matrix out.
    qel::Matrix4 world = qel::Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, -5, 1);
    // Holds the alpha that is set through setShadowAlpha. It starts at 1.
    float shadow = 1.0f;

    // Left empty on purpose: the geometry is drawn by renderGeometry.
    void render(qel::IRenderSystem*, bool) override {}
    // Binds the index buffer and then the vertex buffer as stream 0, using the stride from look,
    // and only then draws. This order makes the draw use this quad's buffers and not whatever was
    // bound before.
    void renderGeometry(qel::IRenderSystem* rs) override {
        rs->setIndexBuffer(look.indexBuffer);
        rs->setStreamSource(0, look.vertexBuffer, 0, look.vertexStride);
        rs->drawIndexedRange(qel::PRIM_TRIANGLE_LIST, 0, 0, 6, 0, 3);
    }
    const qel::Appearance& getAppearance() const override { return look; }
    const qel::Matrix4& getWorldTransform() const override { return world; }
    void setShadowAlpha(float a) override { shadow = a; }
    float getShadowAlpha() const override { return shadow; }
    // No model stands behind this quad, so it returns null.
    qel::IModel* getModle() const override { return nullptr; }
};

// Builds a quad on the stack, queues it twice and renders the queue once while the reference
// module records calls, then prints a selection of those calls. The quad dies at return, so the
// queue must be emptied before then.
void drawAQueue(qel::IMorvane* engine) {
    qel::IRenderSystem* rs = engine->getRenderSystem();
    DemoQuad quad;
    // The stride of 24 here matches vertexStride below, which renderGeometry passes to
    // setStreamSource.
    quad.look.vertexBuffer = rs->getBufferManager()->createVertexBuffer(24, 4, 1, 0);
    quad.look.indexBuffer = rs->getBufferManager()->createIndexBuffer(0, 6, 1, 0);
    quad.look.vertexStride = 24;
    quad.look.indexCount = 6;
    quad.look.vertexEnd = 3;

    qel::RenderQueue* queue = engine->getRenderQueue();
    // The queue is emptied first so that entries from earlier use are not drawn along with this
    // quad.
    queue->clear();
    queue->add(&quad, true, 0.0f, false);   // the opaque queue
    // Queues the same quad a second time, this time with a shadow alpha of 0.5.
    queue->add(&quad, false, 0.5f, false);  // and its shadow at half alpha

    // This is null when no reference render module records calls. Every later use of recorder is
    // guarded for that case.
    refrender::IControl* recorder = refrender::control();
    // Clearing right before render makes the count and the selection cover only this queue's
    // calls.
    if (recorder) recorder->clearCalls();
    queue->render(rs);
    // The two static counters are printed with index 0 as shadow and index 1 as opaque.
    std::printf("\nRender queue: %d shadow, %d opaque; %zu render-system calls, among them:\n",
                qel::RenderQueue::m_queueCount[0], qel::RenderQueue::m_queueCount[1],
                recorder ? recorder->calls().size() : 0);
    if (recorder)
        for (const std::string& call :
             refrender::select(recorder->calls(), {"setMaterialColors", "setWorldMatrix", "drawIndexedRange"}))
            std::printf("  %s\n", call.c_str());

    queue->clear();  // render leaves the queue filled
    // The buffers are given back only after the queue no longer refers to the quad.
    quad.look.vertexBuffer->release();
    quad.look.indexBuffer->release();
}

// Writes a one-bone model that walks 30 units in a second, loads it through
// the model manager and poses it at a few times.
void animateAModel(qel::IMorvane* engine) {
    using testsupport::MzWriter;
    // Holds three vertices, one triangle, one sub-model, a 1000 ms Walk animation and a root bone
    // with translation keys.
    MzWriter::Model m;
    m.vertices.resize(3);
    m.vertices[0].position = {{1, 0, 0}};
    m.vertices[1].position = {{0, 1, 0}};
    m.vertices[2].position = {{0, 0, 1}};
    // Each vertex has weight 1 on the first slot only, so every vertex follows the single bone.
    for (MzWriter::Vertex& v : m.vertices) v.weights = {{1, 0, 0, 0}};
    m.indices = {0, 1, 2};
    m.subModels.push_back({0, 0, 3, 0, 3, 1, "body"});
    m.animations.push_back({"Walk", 0, 1000});
    MzWriter::Bone root;
    root.name = "root";
    // There are two keys: x is 0 at 0 ms and 30 at 1000 ms.
    root.translation = {{0, {{0, 0, 0}}}, {1000, {{30, 0, 0}}}};
    m.bones.push_back(root);
    char dir[] = "/tmp/morvane-demo-XXXXXX";
    // mkdtemp replaces the XXXXXX in dir in place and creates the directory. On failure nothing
    // has changed yet, so returning is enough.
    if (!mkdtemp(dir)) return;
    const std::string path = std::string(dir) + "/walker.mz";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the model manager asks for it.
    std::ofstream(path, std::ios::binary) << MzWriter::write(m);
    // Names from game data resolve under the data root and nowhere else.
    const std::string oldRoot = stolvar::getFileSystem()->getDataRoot();
    stolvar::getFileSystem()->setDataRoot(dir);

    std::printf("\nLoading walker.mz from %s through the model manager:\n", dir);
    refrender::IControl* recorder = refrender::control();
    if (recorder) recorder->clearCalls();
    // The bare name walker.mz resolves under the directory just set as the data root.
    qel::IModel* model = engine->getModelManager()->createModel("walker.mz");
    // On failure, the old data root is put back before leaving.
    if (!model || !model->requestLoad(1, 0, 0)) {
        stolvar::getFileSystem()->setDataRoot(oldRoot);
        return;
    }
    // Polls until the load ends either way. Each pass pumps the I/O request manager once and
    // sleeps 1 ms so the loop does not spin.
    while (model->getLoadState() != qel::MODEL_STATE_READY && model->getLoadState() != qel::MODEL_STATE_FAILED) {
        stolvar::getIoRequestManager()->pump();  // the client's frame
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("  load state %d, %u bone(s); the render module was asked to:\n",
                static_cast<int>(model->getLoadState()), model->getBoneCount());
    // With getters left out, the list shows what loading asked of the render module.
    if (recorder)
        for (const std::string& call : refrender::withoutGetters(recorder->calls())) std::printf("    %s\n", call.c_str());

    // The skeleton gets one bone per model bone. Before posing, each bone is given its data, a
    // pointer back to the skeleton and its own index.
    qel::Skeleton skeleton;
    qel::Bone* bones = skeleton.createBones(model->getBoneCount());
    for (std::uint32_t i = 0; i < model->getBoneCount(); ++i) {
        bones[i].setBoneData(model->getBoneData(i));
        bones[i].setSkeleton(&skeleton);
        bones[i].setBoneIndex(i);
    }
    // All the sample times fall inside the 0 to 1000 ms animation, with 990 just before its end.
    for (std::uint32_t ms : {0u, 250u, 500u, 990u}) {
        const qel::AnimationTime t{0, 1000, ms, 0};
        // The skeleton is posed first, and the software skin then uses that pose at the same time
        // t.
        model->updateSkeleton(&skeleton, engine->getRenderSystem(), &t);
        model->skinSoftware(&skeleton, &t);
        std::printf("  t=%4u ms: root at x=%.2f\n", ms, skeleton.getBone("root")->getTransformedPivot().x);
    }
    // The model is given back to its manager before its file and folder are removed.
    engine->getModelManager()->releaseModel(model);
    stolvar::getFileSystem()->setDataRoot(oldRoot);
    std::remove(path.c_str());
    // The file is removed first because a directory can only be removed once it is empty.
    std::remove(dir);
    stolvar::getFileSystem()->setDataRoot(oldRoot);
}

// One line of text in each FreeType effect (DejaVu Sans from Debian's
// fonts-dejavu-core), queued and flushed: the draws the batcher made.
void drawSomeText(qel::IMorvane* engine) {
    // Makes the bare name DejaVuSans.ttf below resolve in the DejaVu fonts folder.
    stolvar::getFileSystem()->setDataRoot("/usr/share/fonts/truetype/dejavu");
    qel::FontEffectBlock stroke;  // red outline, white fill, 1.5 pixels wide
    stroke.strokeWidth = 1.5f;
    stroke.outlineColor = 0x000000FF;
    refrender::IControl* recorder = refrender::control();
    std::printf("\nText in each effect:\n");
    // Each pass creates a font for one effect value, draws and measures one word, and releases the
    // font before moving to the next value.
    for (int effect : {0, 16, 32, 64, 128, 512, 2048, 4096, 8192}) {
        qel::IFont* font = engine->getFontManager()->createFont(engine->getRenderSystem(), qel::FONT_FREETYPE,
                                                                "DejaVuSans.ttf", 16, effect, &stroke, sizeof stroke);
        // If a font cannot be created for some effect, that effect is skipped and the loop goes
        // on.
        if (!font) continue;
        font->queueText(10, 10, 0, qel::Color4::White, "Morvane");
        // Cleared after queueText and before flush, so the recorded draws are the ones flush made
        // for the queued text.
        if (recorder) recorder->clearCalls();
        font->flush();
        qel::AABB box;
        font->getTextExtent("Morvane", box);
        // The maximum corner of the extent box is printed as the width and height in pixels.
        std::printf("  effect %4d, %3.0f x %2.0f px:", effect, box.getMaximum().x, box.getMaximum().y);
        if (recorder)
            for (const std::string& call : refrender::select(recorder->calls(), {"drawIndexedRange"}))
                std::printf(" %s", call.c_str());
        std::printf("\n");
        font->release();
    }
    // The GDI font with its outline, through the GDI stand-in.
    if (qel::IFont* font = engine->getFontManager()->createFont(engine->getRenderSystem(), qel::FONT_GDI, "Arial", 16,
                                                                 0x40, nullptr, 0)) {
        qel::AABB box;
        font->getTextExtent("Morvane", box);
        std::printf("  GDI font \"Arial\" with outline: %3.0f x %2.0f px\n", box.getMaximum().x, box.getMaximum().y);
        font->release();
    }
    // Leaves the data root at "." rather than the font folder. drawAnInstance saves whatever root
    // it finds and puts it back.
    stolvar::getFileSystem()->setDataRoot(".");
}

// Places an instance of a writer-made walking model and runs a few frames:
// pose and skin (update), move the clock, queue the visible parts and draw.
void drawAnInstance(qel::IMorvane* engine) {
    using testsupport::MzWriter;
    // Follows the same pattern as animateAModel: make a unique folder, move the data root there
    // and write the files, then remove everything and restore the root.
    char dir[] = "/tmp/morvane-instance-XXXXXX";
    if (!mkdtemp(dir)) return;
    // Names in model files resolve under the data root, so the model's folder becomes the root.
    const std::string oldRoot = stolvar::getFileSystem()->getDataRoot();
    stolvar::getFileSystem()->setDataRoot(dir);
    const std::string skin = std::string(dir) + "/skin.tga", path = std::string(dir) + "/walker.mz";
    std::ofstream(skin, std::ios::binary) << "texture bytes";  // the reference module takes any bytes
    MzWriter::Model m;
    m.vertices.resize(3);
    // Vertex 0 keeps its default position.
    m.vertices[1].position = {{0, 1, 0}};
    m.vertices[2].position = {{1, 0, 0}};
    for (MzWriter::Vertex& v : m.vertices) v.weights = {{1, 0, 0, 0}};
    m.indices = {0, 1, 2};
    m.subModels.push_back({0, 0, 3, 0, 3, 1, "body"});
    MzWriter::Material skinMaterial;
    // The texture layer names skin.tga, which resolves under the data root set above.
    skinMaterial.layers.push_back({"skin.tga", 0});
    m.materials.push_back(skinMaterial);
    m.animations.push_back({"Walk", 0, 1000});
    MzWriter::Bone root;
    root.translation = {{0, {{0, 0, 0}}}, {1000, {{30, 0, 0}}}};
    m.bones.push_back(root);
    std::ofstream(path, std::ios::binary) << MzWriter::write(m);

    std::printf("\nAn instance of %s, frame by frame:\n", path.c_str());
    // Created with new because, once created, it is ended through discard and
    // destroyDiscardedInstances rather than delete.
    auto* instance = new qel::ModelInstance();
    // On failure, the instance is deleted directly and only the data root needs restoring.
    if (!instance->create(nullptr, "walker.mz", nullptr, 0, 0)) {
        delete instance;  // the model could not be created: nothing else to undo
        stolvar::getFileSystem()->setDataRoot(oldRoot);
        return;
    }
    qel::IRenderSystem* rs = engine->getRenderSystem();
    qel::RenderQueue* queue = engine->getRenderQueue();
    refrender::IControl* recorder = refrender::control();
    // Each of the six frames runs pump, update, advanceTime, clear, updateRenderQueue and render,
    // in that order. Clearing before filling means only this frame's parts are drawn.
    for (int frame = 0; frame < 6; ++frame) {
        stolvar::getIoRequestManager()->pump();  // the model and texture files arrive here
        // Updates the instance with a 33 ms step. advanceTime then moves its clock by the same 33
        // ms, which the printed clock shows.
        instance->update(0.0f, 33.0f, rs, qel::Color4::White);
        instance->advanceTime(33.0f);
        queue->clear();
        instance->updateRenderQueue(queue, true, 0.3f);
        if (recorder) recorder->clearCalls();
        queue->render(rs);
        std::printf("  frame %d: clock %4u ms, %zu draw call(s)\n", frame, instance->getAnimationTime()->current,
                    recorder ? refrender::count(recorder->calls(), "drawIndexedRange") : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Emptied before discard so that the queue keeps no parts of the instance.
    queue->clear();
    instance->discard();  // the engine deletes it in a later frame
    // Deletes the discarded instance now rather than leaving it for a later frame.
    engine->destroyDiscardedInstances();
    std::remove(skin.c_str());
    std::remove(path.c_str());
    std::remove(dir);
    stolvar::getFileSystem()->setDataRoot(oldRoot);
}

}  // namespace

int main() {
    // Show the engine's trace lines as they come.
    stolvar::setTraceSink([](const stolvar::TraceLine& line) { std::printf("  trace | %s", line.text.c_str()); });

    std::printf("Creating the engine with the OpenGL module (Zintaro.dll):\n");
    // Keeps the default parameters except the size, which is set to 1024 x 768.
    qel::RenderSystemParams params;  // kind 0, 800 x 600, 85 Hz, 32 bits
    params.width = 1024;
    params.height = 768;
    // Null when the render module cannot be loaded, in which case main stops with exit code 1.
    qel::IMorvane* engine = createMorvane(&params);
    if (!engine) {
        std::printf("The render module could not be loaded.\n");
        return 1;
    }

    // Every step uses the same engine, and each one finds the data root left by the step before
    // it.
    showCapabilities(engine->getRenderSystem());
    drawAQueue(engine);
    animateAModel(engine);
    drawSomeText(engine);
    drawAnInstance(engine);

    std::printf("\nCounters:");
    const int* counters = engine->getCounters();
    const char* names[] = {"particle systems", "particles", "model nodes", "sub-model instances", "faces", "clokes"};
    // A comma is printed before every name except the first.
    for (int k = 0; k < qel::COUNTER_COUNT; ++k) std::printf("%s %s %d", k ? "," : "", names[k], counters[k]);
    std::printf("\n\nReleasing the engine.\n");
    engine->release();
    // Asks, after release, whether the engine is still set.
    std::printf("Done: getMorvane() is %s.\n", getMorvane() ? "still set" : "null");
    return 0;
}
