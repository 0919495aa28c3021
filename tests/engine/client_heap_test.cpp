// A client program with a heap of its own (ClientHeap) that links the
// shipped engine library as clients do and sees only include/morvane/ and
// the foundation library. It uses the API the ways a client may: it makes
// objects with new and gives them back through the library, calls the
// members the headers leave inline on what the library owns, holds copies of
// the inline classes, makes a FreeType font by file name, keeps what the API
// hands back, gives images pixel arrays of its own heap to free and frees
// with its own delete[] the pixel arrays the engine's codecs and images hand
// it (those come from the process's array new in both builds). In the older
// build the library has a heap of its own: a block freed on the other side
// of the boundary from where it was allocated stops the run (the client's
// delete, or the foundation's mem_free under STOLVAR_MEMORY_CHECK=abort).
#include "ClientHeapEngine.h"
#include "InlineClassCopies.h"

#include "image/ImageTestUtil.h"
#include "support/BlpWriter.h"
#include "support/BmpWriter.h"
#include "support/DdsWriter.h"
#include "support/InfoWriter.h"
#include "support/MpwWriter.h"
#include "support/MzWriter.h"
#include "support/SfpWriter.h"
#include "support/TgaWriter.h"

#include <morvane/AnimationTime.h>
#include <morvane/Animation.h>
#include <morvane/Camera.h>
#include <morvane/Cloke.h>
#include <morvane/Color4.h>
#include <morvane/ConfigModelNode.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IModel.h>
#include <morvane/IMorvane.h>
#include <morvane/ISubModel.h>
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>
#include <morvane/ImageRect.h>
#include <morvane/Light.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/Matrix4.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <morvane/MpwFrame.h>
#include <morvane/MpwResource.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>
#include <morvane/PathName.h>
#include <morvane/PixelUtil.h>
#include <morvane/PlaneBoundedVolume.h>
#include <morvane/Ray.h>
#include <morvane/Rect.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/RibbonSystem.h>
#include <morvane/Skeleton.h>
#include <morvane/SubModelInstance.h>
#include <morvane/TextureResource.h>
#include <morvane/Viewport.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Memory.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using clientheap::ClientHeap;
using clientheap::InlineClassCopies;
using testsupport::InfoWriter;
using testsupport::MzWriter;

// Every name below is longer than a small-string buffer, so that each copy
// of it allocates.
const char* const kHero = "the hero of the client program.mz";
const char* const kCape = "the cape the hero wears over a part.mz";
// Written in SetUp as a 40 x 40 picture of 32-bit pixels; the ImageRect and MpwFrame cases cut it
// into tiles, and the image cases load it so that the library makes the pixel array.
const char* const kWide = "a picture wider than one tile of the engine.tga";
const char* const kWalker = "a walker animation with a long name.mpw";
// A path relative to the data root; SetUp copies the system's DejaVu Sans there, and createFont is
// handed only this name.
const char* const kFont = "dejavu/DejaVuSans.ttf";
// An extension no engine codec serves, and a picture that the client's codec
// for it reads (the first two bytes: a 2 x 1 L8 picture).
const char* const kClientExtension = "cpx";
// Its extension is kClientExtension, so loading it by file name needs the client's codec, which
// only PixelArraysTheClientHandsToAnImage registers; the other tests write it but never read it.
const char* const kClientPicture = "a picture only the client's own codec reads.cpx";
// The name of the hero's first part and of the cape's only part, so that setSubModel, getCloke and
// a configuration's replaces can match the two models by it.
const std::string kPart = "the first part of the hero's body";
// Assigning or copying this string on either side allocates, so every setter or copy that takes it
// moves a heap block.
const std::string kLongName = "a name the client gives, longer than a small string holds";

// Writes a square picture of side x side pixels at four bytes each, all set to shade (side 8 gives
// 8 * 8 * 4 = 256 pixel bytes). It is returned as a std::string because write takes one.
std::string tga(std::uint16_t side, std::uint8_t shade) {
    testsupport::TgaFile t;
    t.width = t.height = side;
    t.bitsPerPixel = 32;
    t.descriptor = 8;
    t.pixels.assign(static_cast<std::size_t>(side) * side * 4, shade);
    const testsupport::Bytes b = t.bytes();
    return std::string(b.begin(), b.end());
}

// Skinned, two parts, four bones, clips; a particle emitter on bone 1 and a
// ribbon emitter on bone 2; every name long.
MzWriter::Model hero() {
    // Part 0 gets kPart; every other part, material, texture, clip and bone gets a numbered long
    // name. The texture names must match the files SetUp writes ("part 0" and "part 1"), or the
    // engine would ask for files that do not exist.
    MzWriter::Model m = MzWriter::makeModel(48, 32, 4, 3, 3, 2);
    // Materials and their first layer are indexed with the part's index, so this loop relies on
    // makeModel giving each part a material at the same index.
    for (std::size_t i = 0; i < m.subModels.size(); ++i) {
        m.subModels[i].name = i == 0 ? kPart : "another part of the hero's body " + std::to_string(i);
        m.materials[i].name = "the material of the hero's part " + std::to_string(i);
        m.materials[i].layers[0].texture = "the skin of the hero's part " + std::to_string(i) + ".tga";
    }
    for (std::size_t i = 0; i < m.animations.size(); ++i)
        m.animations[i].name = "the hero's clip number " + std::to_string(i);
    for (std::size_t i = 0; i < m.bones.size(); ++i) m.bones[i].name = "the hero's bone number " + std::to_string(i);
    // Both emitter textures are among the files SetUp writes, so the effect systems find their
    // textures under the data root.
    MzWriter::addEmitters(m, "the spark of the hero's particles.tga", "the trail of the hero's ribbon.tga");
    return m;
}

// Three frames at x offsets 0, 1 and 2, whose pictures get a first mpwTga argument of 4, 5 and 6.
// Several tests decode this once more from memory through MpwCreater or Mpw::Open.
std::string walker() {
    testsupport::MpwFile mpw;
    for (int i = 0; i < 3; ++i) {
        testsupport::MpwFrameEntry frame;
        frame.x = static_cast<std::int16_t>(i);
        frame.image = testsupport::mpwTga(static_cast<std::uint16_t>(4 + i), 4);
        mpw.frames.push_back(frame);
    }
    const testsupport::Bytes b = mpw.bytes();
    return std::string(b.begin(), b.end());
}

// Queues the current frame of mpw, in either build's form.
void queueMpw(qel::Mpw* mpw, qel::IRenderSystem* rs, qel::RenderQueueMpw* queue, bool advance) {
#ifndef MORVANE_OLDER_BUILD
    // The newer build's updateRenderQueue takes three more arguments than the older one; both
    // calls draw at the identity matrix with 1.0f.
    mpw->updateRenderQueue(rs, queue, advance, qel::Matrix4::IDENTITY, 1.0f, true, false, nullptr);
#else
    mpw->updateRenderQueue(rs, queue, advance, qel::Matrix4::IDENTITY, 1.0f, true);
#endif
}

// Gives an effect system its emitter record and runs it for a few frames of
// 100 ms, emitting.
template <class System, class Data>
void runEffect(System& system, Data* data, qel::IRenderSystem* rs, int frames) {
    // The record is only pointed to, so data must outlive the system; every caller keeps it alive
    // until the system is deleted.
    system.setEmitterData(data);
    qel::AnimationTime time;
    // The clip ends at 1000 and current advances 100 per frame (100, 200, ...), so with five or
    // fewer frames, as here, it stays inside the clip.
    time.end = 1000;
    for (int i = 1; i <= frames; ++i) {
        time.current = static_cast<std::uint32_t>(i * 100);
        // Each update is given a 100 ms step, the render system and true; the case titles count on
        // this to emit.
        system.update(&time, 100, rs, true);
    }
}

// Declared ahead of ClientProgram because runEach takes Case pointers, while Case itself holds
// functions that take a ClientProgram&.
struct Case;

// An engine on the reference render module, over a data root of files the
// test writers made, with synchronous file requests so that a pump finishes
// what was asked. The cases of a table reach it too.
class ClientProgram : public ClientHeapEngine {
public:
    // Every file is written before startEngine, so the engine starts over a complete root. A fatal
    // failure here, such as the missing font, ends SetUp before the engine starts, and gtest then
    // skips the test body.
    void SetUp() override {
        makeRoot();
        // The hero is written as an MZ file under kHero; the tests load it through the engine's
        // file requests.
        write(kHero, MzWriter::write(hero()));
        MzWriter::Model cape = MzWriter::makeModel(24, 12, 4, 2, 1, 1);
        // The cape's part shares kPart with the hero's first part; setSubModel(kPart, kCape) and
        // the configuration's replaces find the part by this shared name.
        cape.subModels[0].name = kPart;
        cape.materials[0].layers[0].texture = "the cloth of the hero's long cape.tga";
        write(kCape, MzWriter::write(cape));
        // One 8 x 8 picture for each texture named by hero() and by the cape, so that loading
        // either model finds all of its textures.
        for (const char* name : {"the skin of the hero's part 0.tga", "the skin of the hero's part 1.tga",
                                 "the spark of the hero's particles.tga", "the trail of the hero's ribbon.tga",
                                 "the cloth of the hero's long cape.tga"})
            write(name, tga(8, 0x80));
        write(kWide, tga(40, 0x90));
        write(kWalker, walker());
        // The length 2 is passed explicitly, so the string holds exactly those two bytes, and a
        // zero byte would not cut it short.
        write(kClientPicture, std::string("\x40\x80", 2));
        std::filesystem::create_directories(m_root + "/dejavu");
        std::error_code ec;
        // The error_code overload reports failure in ec instead of throwing, so the assertion
        // below can name the missing system package.
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_root + "/" + kFont, ec);
        ASSERT_FALSE(ec) << "fonts-dejavu-core is not installed";

        startEngine();
    }

    // Runs each case, naming those after which a block has crossed.
    void runEach(const Case* begin, const Case* end);

    // A temporary stream in binary mode, so the bytes are written unchanged and an existing file
    // is truncated; the file is flushed and closed when the temporary dies at the end of the
    // statement.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_root + "/" + name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Four rounds of the I/O request manager. Every load or create below is followed by a pump, so
    // that its result exists before it is used and before a case's crossings are counted.
    static void pump() {
        for (int i = 0; i < 4; ++i) stolvar::getIoRequestManager()->pump();
    }

    // A node of the hero, loaded.
    qel::ModelNode* heroNode() {
        // Created by file name with no information stream; the caller checks for null.
        qel::ModelNode* node = qel::ModelNodeCreater::create(kHero, nullptr, 0, 0);
        pump();
        return node;
    }

    // One frame: an update at time 0 with a 40 ms step and white colour, then a render. This makes
    // the node touch its instance, parts and materials as a running program would.
    void frame(qel::ModelNode* node) {
        node->update(0, 40, m_rs, qel::Color4::White);
        node->render(m_rs, true);
    }
};

// An emitter data record the client fills: a plane emitter that births
// particles at once.
qel::MmParticleEmitterData planeEmitter() {
    qel::MmParticleEmitterData d;
    // The rate is high so that one update of 100 ms births particles; the particle case below
    // expects the list to be non-empty after a single update.
    d.emitterType = 1;
    d.texturePath = "the spark of the hero's particles.tga";
    d.lifespan.staticValue = 10.0f;
    d.emissionRate.staticValue = 1000.0f;
    d.xExtent.staticValue = d.zExtent.staticValue = 1.0f;
    return d;
}

// One way of using the API, in a table of them.
struct Case {
    const char* what;
    // A case may use ASSERT_*; that returns only from this function, so runEach still compares the
    // crossings and goes on to the next case.
    std::function<void(ClientProgram&)> run;
};

void ClientProgram::runEach(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        // Labels any failure inside the case, and the crossing check below, with the case's title.
        SCOPED_TRACE(c->what);
        // crossings() is read before and after each case, so a block freed on the wrong side of
        // the boundary is blamed on the case that freed it.
        const std::size_t before = crossings();
        c->run(*this);
        EXPECT_EQ(crossings(), before) << "a block crossed the library boundary";
    }
}

// ---- objects the client makes with new, given back through the library ----

TEST_F(ClientProgram, ObjectsTheClientMakesGoBackThroughTheLibrary) {
    // The host node keeps the hero's model loaded for the whole table. The effect cases capture
    // model and read its emitter records, so the host is released only after runEach.
    qel::ModelNode* host = heroNode();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->getModelInstance(), nullptr);
    qel::IModel* model = host->getModelInstance()->getModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    // Captured by reference in two cases; it lives until the end of the test, after runEach has
    // run every case.
    const std::string mpwBytes = walker();

    const Case cases[] = {
        {"ModelInstance, deleted", [](ClientProgram&) { delete new qel::ModelInstance(); }},
        {"ModelInstance of a model, deleted",
         [](ClientProgram& t) {
             auto* inst = new qel::ModelInstance();
             ASSERT_TRUE(inst->create(nullptr, kHero, nullptr, 0, 0));
             pump();
             inst->update(0, 40, t.m_rs, qel::Color4::White);
             delete inst;
         }},
#ifndef MORVANE_OLDER_BUILD
        {"ModelInstance of a model, discarded",
         [](ClientProgram& t) {
             auto* inst = new qel::ModelInstance();
             ASSERT_TRUE(inst->create(nullptr, kHero, nullptr, 0, 0));
             pump();
             // discard only marks the instance; destroyAllDiscardedInstances makes the engine free
             // it within this case, before runEach counts the crossings.
             inst->discard();
             t.m_engine->destroyAllDiscardedInstances();
         }},
#endif
        {"ModelNode, released", [](ClientProgram&) { (new qel::ModelNode())->release(); }},
        {"ModelNode of a model with an owned child, released",
         [](ClientProgram& t) {
             auto* node = new qel::ModelNode();
             // The name is set before create, so the node holds the client-assigned string through
             // loading, framing and release.
             node->setName(kLongName);
             ASSERT_TRUE(node->create(kHero, nullptr, 0, 0));
             pump();
             auto* child = new qel::ModelNode();
             ASSERT_TRUE(child->create(kCape, nullptr, 0, 0));
             pump();
             // The child is attached to the bone named "the hero's bone number 1" and is never
             // released here; as the title says, the case relies on the parent's release to end
             // the child too.
             EXPECT_TRUE(node->addChild(child, "the hero's bone number 1", true, 0, true));
             t.frame(node);
             node->release();
         }},
        {"Cloke, deleted", [](ClientProgram&) { delete new qel::Cloke(); }},
        {"Cloke worn by an instance, deleted",
         [](ClientProgram&) {
             // The instance lives on the stack, and the cloak is deleted explicitly while the
             // instance still exists, so the cloak never outlives what it was created on.
             qel::ModelInstance inst;
             ASSERT_TRUE(inst.create(nullptr, kHero, nullptr, 0, 0));
             pump();
             auto* cloke = new qel::Cloke();
             cloke->create(&inst, kCape, nullptr, 0);
             pump();
             delete cloke;
         }},
        {"Ray, deleted", [](ClientProgram&) { delete new qel::Ray(qel::Vector3(0, 0, 0), qel::Vector3(0, 0, 1)); }},
        {"Mpw, released", [](ClientProgram&) { (new qel::Mpw(kLongName))->release(); }},
        {"Mpw opened and drawn, released",
         [&mpwBytes](ClientProgram& t) {
             auto* mpw = new qel::Mpw(kLongName);
             // Open reads from this stack stream. The stream wraps mpwBytes without copying in the
             // test's code, and mpwBytes outlives the case.
             stolvar::MemoryStream stream(mpwBytes.data(), static_cast<stolvar::u32>(mpwBytes.size()));
             EXPECT_EQ(mpw->Open(t.m_rs, &stream), qel::Mpw::OPEN_OK);
             mpw->Draw(true, 1.0f);
             mpw->release();
         }},
        {"Mpw handed to the cache, discarded",
         [&mpwBytes](ClientProgram& t) {
             // A name different from the Mpw of the case before, and this Mpw's ownership passes
             // through the cache: after cache succeeds, it goes back only through
             // MpwCreater::discard, never through release.
             auto* mpw = new qel::Mpw(kLongName + " cached");
             stolvar::MemoryStream stream(mpwBytes.data(), static_cast<stolvar::u32>(mpwBytes.size()));
             EXPECT_EQ(mpw->Open(t.m_rs, &stream), qel::Mpw::OPEN_OK);
             ASSERT_TRUE(qel::MpwCreater::cache(mpw));
             EXPECT_TRUE(qel::MpwCreater::discard(mpw));
         }},
        {"MpwResource, deleted", [](ClientProgram&) { delete new qel::MpwResource(); }},
        {"MpwResource loaded, deleted",
         [](ClientProgram&) {
             auto* res = new qel::MpwResource();
             // load only asks for the file; getMpw is checked after the pump, once the synchronous
             // request has finished.
             EXPECT_TRUE(res->load(kWalker, 0));
             pump();
             EXPECT_NE(res->getMpw(), nullptr);
             delete res;
         }},
        {"ParticleSystem of a model's emitter, deleted",
         [model](ClientProgram& t) {
             auto* ps = new qel::ParticleSystem();
             // Runs one 100 ms frame on the host model's first particle emitter. The record
             // belongs to the model, which the host node keeps alive after this case.
             runEffect(*ps, model->getParticleEmitter(0), t.m_rs, 1);
             delete ps;
         }},
        {"RibbonSystem of a model's emitter, deleted",
         [model](ClientProgram& t) {
             auto* ribbon = new qel::RibbonSystem();
             runEffect(*ribbon, model->getRibbonEmitter(0), t.m_rs, 1);
             delete ribbon;
         }},
        {"MmParticleSystem, deleted",
         [](ClientProgram&) {
             // data is on this case's stack, and mm is deleted before the case returns, so the
             // record outlives the system that points to it. update gets 0 for the render system.
             qel::MmParticleEmitterData data = planeEmitter();
             auto* mm = new qel::MmParticleSystem();
             mm->setEmitterData(&data);
             qel::AnimationTime time;
             time.end = 1000;
             mm->update(&time, 100, 0, true);
             delete mm;
         }},
        {"Viewport and Camera, released",
         [](ClientProgram&) {
             auto* viewport = new qel::Viewport();
             auto* camera = new qel::Camera(viewport);
             // The camera is released before its viewport, since it was made over that viewport.
             camera->lookAt(1, 2, 3);
             camera->release();
             viewport->release();
         }},
        {"the engine's Viewport and Camera, released",
         [](ClientProgram& t) {
             // The same release order for the pair the engine creates, so that both the
             // client-made and the engine-made pairs go back through release.
             qel::Viewport* viewport = t.m_engine->createViewport();
             qel::Camera* camera = t.m_engine->createCamera(viewport);
             camera->release();
             viewport->release();
         }},
        {"RenderQueue filled by an instance, deleted",
         [](ClientProgram& t) {
             qel::ModelNode* node = t.heroNode();
             // The client makes the queue with new. Once the instance has filled it and it has
             // rendered, the client deletes it, before the node that filled it goes.
             auto* queue = new qel::RenderQueue();
             t.frame(node);
             node->getModelInstance()->updateRenderQueue(queue, true, 0.3f);
             queue->render(t.m_rs);
             delete queue;
             node->release();
         }},
        {"ImageRect split in tiles, deleted",
         [](ClientProgram& t) {
             auto* rect = new qel::ImageRect();
             // kWide is cut into tiles over the render system and drawn once, so the tile list is
             // full when the client's delete destroys the ImageRect.
             EXPECT_TRUE(rect->initialize(t.m_rs, kWide, true));
             rect->render(1.0f, nullptr);
             delete rect;
         }},
        {"TextureResource loaded, deleted",
         [](ClientProgram&) {
             auto* texture = new qel::TextureResource();
             // load is given the texture name and several unexplained numeric arguments. The pump
             // finishes the load before delete, so the loaded texture is destroyed too.
             texture->load("the skin of the hero's part 0.tga", 3, 3, 1, 1, 0, 0);
             pump();
             delete texture;
         }},
        {"Image loaded, deleted",
         [](ClientProgram&) {
             auto* image = new qel::Image();
             EXPECT_TRUE(image->load(kWide));
             delete image;
         }},
        {"Skeleton with bones, deleted",
         [](ClientProgram&) {
             auto* skeleton = new qel::Skeleton();
             // Bones are created inside the library before the client deletes the skeleton.
             skeleton->createBones(5);
             delete skeleton;
         }},
        {"Light with a name, deleted", [](ClientProgram&) { delete new qel::Light(kLongName); }},
    };
    runEach(std::begin(cases), std::end(cases));
    // The host goes before the engine, and the test releases the engine itself, so every object
    // made here is released within the test body.
    host->release();
    m_engine->release();
}

// ---- inline members of the public headers on what the library owns ----

TEST_F(ClientProgram, NodeNamesThenTheNodeGoes) {
    qel::ModelNode* node = heroNode();
    ASSERT_NE(node, nullptr);
    // setName is called twice, the second time with a longer name, so the node's string has to
    // grow in place. A frame and the release follow.
    node->setName(kLongName);
    EXPECT_EQ(node->getName(), kLongName);
    node->setName(kLongName + ", and longer still");
    frame(node);
    node->release();
}

TEST_F(ClientProgram, NodeNamesThenTheEngineGoes) {
    qel::ModelNode* node = heroNode();
    ASSERT_NE(node, nullptr);
    node->setName(kLongName);
    // The engine is released while the node still exists, and the node is released after it.
    m_engine->release();
    node->release();
}

// A part's material and its layers, renamed by the client, then the node
// and the engine let go of them.
TEST_F(ClientProgram, PartMaterialSettersThenTheOwnersGo) {
    qel::ModelNode* node = heroNode();
    ASSERT_NE(node, nullptr);
    qel::ModelInstance* inst = node->getModelInstance();
    ASSERT_NE(inst, nullptr);
    ASSERT_FALSE(inst->getSubModelInstances().empty());
    for (qel::SubModelInstance* part : inst->getSubModelInstances()) {
        // Each part's current material and its original material are renamed in turn, together
        // with their first layer's texture names. The assertion requires at least one layer before
        // getLayer(0) is used.
        for (qel::Material* material : {part->getMaterial(), part->getOriginalMaterial()}) {
            material->setName(kLongName);
            ASSERT_GT(material->numLayers(), 0);
            qel::MaterialLayer* layer = material->getLayer(0);
            layer->setTextureName(kLongName + ".tga");
            layer->setReplaceTextureName(kLongName + " replaced.tga");
            layer->setFlowTextureName(kLongName + " flowing.tga");
#ifndef MORVANE_OLDER_BUILD
            // Only the newer build has an alpha texture name on a layer.
            layer->setAlphaTextureName(kLongName + " alpha.tga");
#endif
            // A layer the client made on its own stack is added twice, so the material's layer
            // list takes two copies of it and grows twice.
            qel::MaterialLayer extra;
            extra.setTextureName(kLongName + " extra.tga");
            material->addLayer(extra);
            material->addLayer(extra);
        }
    }
    frame(node);
    node->release();
    m_engine->release();
}

// The client's own Mpw queue, filled through an Mpw, then deleted.
TEST_F(ClientProgram, ClientMpwQueueFilledThroughAnMpwThenDeleted) {
    const std::string bytes = walker();
    stolvar::MemoryStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()));
    // MpwCreater::create decodes from the memory stream under the long name. After cache succeeds,
    // the Mpw goes back only through discard at the end.
    qel::Mpw* mpw = qel::MpwCreater::create(&stream, kLongName);
    ASSERT_NE(mpw, nullptr);
    ASSERT_TRUE(qel::MpwCreater::cache(mpw));
    auto* queue = new qel::RenderQueueMpw();
    // Forty calls that each advance the animation. The EXPECT below that the entries number 40
    // shows that each call queues exactly one entry in this queue.
    for (int i = 0; i < 40; ++i) queueMpw(mpw, m_rs, queue, true);
    ASSERT_FALSE(queue->empty());
    queue->render(m_rs);
    // getEntries is taken by value into a const copy, so the client ends up holding its own
    // container of the 40 entries.
    const auto entries = queue->getEntries();
    EXPECT_EQ(entries.size(), 40u);
    // The queue is cleared and then deleted while the Mpw is still cached, so its entries never
    // refer to a discarded Mpw.
    queue->clear();
    delete queue;
    {
        // A second queue on the stack, filled once without advancing; it is destroyed at the end
        // of this block, before discard.
        qel::RenderQueueMpw onStack;
        queueMpw(mpw, m_rs, &onStack, false);
    }
    EXPECT_TRUE(qel::MpwCreater::discard(mpw));
}

// Value objects the client holds, whose out-of-line members the library
// fills, and that the client's own code then destroys.
TEST_F(ClientProgram, ValueObjectsTheLibraryFills) {
    const Case cases[] = {
        {"Light named by its constructor",
         [](ClientProgram&) {
             qel::Light light(kLongName);
             EXPECT_EQ(light.getName(), kLongName);
             // The copy is made and destroyed in the client's code, while the original was named
             // by the library's constructor.
             qel::Light copy = light;
         }},
        {"Animation made by its constructor",
         [](ClientProgram&) {
             // The clip's name is passed as a C string, with the other constructor arguments given
             // as literals; getName must give back the whole long name.
             qel::Animation clip(0, 1000, false, kLongName.c_str(), true);
             EXPECT_EQ(clip.getName(), kLongName);
             qel::Animation copy = clip;
         }},
        {"PathName normalised",
         [](ClientProgram&) {
             // The path is normalised, then a trailing slash is added and removed, which rewrites
             // its string several times. The copy must match the path it was made from.
             qel::PathName path("characters/a folder whose name is long/" + kLongName + ".mz", true);
             path.normalize();
             path.addTailSlash();
             path.removeTailSlash();
             qel::PathName copy = path;
             EXPECT_EQ(copy.getPath(), path.getPath());
         }},
        {"a client string rewritten by replaceAll",
         [](ClientProgram&) {
             std::string text = "a/b/c/" + kLongName;
             // "\\\\" in the source is two backslashes, so each "/" becomes a longer separator and
             // the client's string has to grow.
             qel::replaceAll(text, "/", "\\\\ a longer separator \\\\");
             EXPECT_NE(text.find("a longer separator"), std::string::npos);
         }},
        {"a client Material retextured",
         [](ClientProgram&) {
             qel::Material material;
             material.addLayer(qel::MaterialLayer());
             // setTexture takes a C string built from a temporary; that temporary lives until the
             // end of the statement, so the pointer is valid for the call.
             material.setTexture(0, (kLongName + ".tga").c_str());
             material.setReplaceTexture(0, kLongName + " replaced.tga");
             // initialize(0) is pumped before finalize, so the texture requests are finished
             // before finalize runs and the copy is made.
             material.initialize(0);
             pump();
             material.finalize();
             qel::Material copy = material;
         }},
        {"a client MaterialLayer's texture loaded",
         [](ClientProgram&) {
             qel::MaterialLayer layer;
             layer.setTextureName("the skin of the hero's part 0.tga");
             // The static loader fills the layer's main texture by the layer's own texture name.
             // The pump lets it finish before the copy.
             qel::MaterialLayer::loadTexture(layer.getMainTexture(), layer.getTextureName(), 1, 0);
             pump();
             qel::MaterialLayer copy = layer;
         }},
        {"a TextureResource copied",
         [](ClientProgram&) {
             qel::TextureResource texture;
             // The pump comes only after the copy and the assignment, so the three
             // TextureResources are copied while the requested load is still waiting.
             texture.load(kLongName + ".tga", 3, 3, 1, 1, 0, 0);
             qel::TextureResource copy(texture);
             qel::TextureResource assigned;
             assigned = copy;
             pump();
         }},
        {"an MpwResource copied",
         [](ClientProgram&) {
             qel::MpwResource res;
             // As with the texture, the MpwResource is copied and assigned while its load is
             // waiting, and the pump then finishes it.
             EXPECT_TRUE(res.load(kWalker, 0));
             qel::MpwResource copy(res);
             qel::MpwResource assigned;
             assigned = copy;
             pump();
         }},
        {"a Skeleton copied",
         [](ClientProgram&) {
             qel::Skeleton skeleton;
             skeleton.createBones(4);
             qel::Skeleton copy(skeleton);
             qel::Skeleton assigned;
             assigned = copy;
         }},
        {"an Image copied",
         [](ClientProgram&) {
             qel::Image image;
             EXPECT_TRUE(image.load(kWide));
             qel::Image copy(image);
             qel::Image assigned;
             assigned = copy;
         }},
        {"a Camera and a Viewport copied",
         [](ClientProgram&) {
             qel::Viewport viewport;
             qel::Camera camera(&viewport);
             // The viewport was declared first, so it is destroyed after both cameras that were
             // made over it.
             qel::Camera copy(camera);
         }},
        {"a client node built from a configuration",
         [](ClientProgram& t) {
             qel::ConfigModelNode config;
             config.name = kLongName;
             config.modelFile = kHero;
             qel::ConfigSubModelMaterial dress;
             dress.subModelName = kPart;
             dress.texture = "the skin of the hero's part 1.tga";
             config.materials.push_back(dress);
             qel::ConfigBoneAttachment attachment;
             attachment.boneName = "the hero's bone number 2";
             attachment.modelFile = kCape;
             config.attachments.push_back(attachment);
             // Each replace entry gives the part, the model and the texture in that order; part
             // kPart is replaced by the cape with the cape's own texture.
             config.replaces.push_back({kPart, kCape, "the cloth of the hero's long cape.tga"});
             // The node is built from the configuration. The pump loads its model, its attachment
             // on the hero's bone 2 and its replaced part before the node is checked and framed.
             qel::ModelNode* node = qel::ModelNodeCreater::create(&config, 0);
             pump();
             ASSERT_NE(node, nullptr);
             t.frame(node);
             node->release();
         }},
        {"a client emitter record driving an MmParticleSystem copied",
         [](ClientProgram&) {
             qel::MmParticleEmitterData data = planeEmitter();
             qel::MmParticleSystem mm;
             mm.setEmitterData(&data);
             qel::AnimationTime time;
             time.end = 1000;
             mm.update(&time, 100, 0, true);
             // The system is copied and assigned after one update, so the copies hold particles.
             // data outlives all three systems, which are destroyed first at the end of the case.
             qel::MmParticleSystem copy(mm);
             qel::MmParticleSystem assigned;
             assigned = copy;
         }},
    };
    runEach(std::begin(cases), std::end(cases));
}

// ---- pixel arrays of the client's heap that an Image frees ----

// Hands image an array of the client's new[], of side x side pixels, for the
// image to own and free.
void giveOwnedArray(qel::Image& image, std::uint32_t side, qel::PixelFormat format) {
    // The byte size comes from the library's calculateSize for one side x side picture in the
    // given format, so the array matches what loadDynamicImage expects.
    const std::uint32_t bytes = qel::Image::calculateSize(0, 1, side, side, 1, format);
    // Allocated with the client's new[] and filled with 0x7f, so every pixel has a defined value
    // before the image owns the array.
    auto* pixels = new std::uint8_t[bytes];
    std::memset(pixels, 0x7f, bytes);
    // Passing true hands the array to the image. A failed ASSERT returns from this helper only,
    // and the calling case goes on.
    ASSERT_TRUE(image.loadDynamicImage(pixels, side, side, 1, format, true, 1, 0));
}

// The image owns arrays the client made: those loadDynamicImage is given
// with ownership, and those a codec the client registered decodes. Whatever
// replaces or ends the image, the library's code or the client's, frees them.
TEST_F(ClientProgram, PixelArraysTheClientHandsToAnImage) {
    // The client's codec is registered under "cpx" for this test; the final check that decodes is
    // above 0 shows that at least one case reached it.
    imagetest::FakeCodec codec(kClientExtension);
    imagetest::ScopedCodec registered(&codec);

    const Case cases[] = {
        {"an owned array, replaced by another, then the image goes",
         [](ClientProgram&) {
             qel::Image image;
             giveOwnedArray(image, 8, qel::PF_A8R8G8B8);
             // The second array replaces the first, so the image must free the client's first
             // array as it takes the second.
             giveOwnedArray(image, 4, qel::PF_A8R8G8B8);
         }},
        {"an owned array, resized",
         [](ClientProgram&) {
             qel::Image image;
             giveOwnedArray(image, 8, qel::PF_A8R8G8B8);
             // Resizing from 8 x 8 to 5 x 3 swaps the client's array for a new one; the image
             // frees the old one.
             image.resize(5, 3);
             EXPECT_EQ(image.getWidth(), 5u);
         }},
        {"an owned array, colour-keyed into a new one",
         [](ClientProgram&) {
             qel::Image image;
             // A three-byte format; colour keying turns the image into A8R8G8B8, as the
             // expectation below checks, so the client's array is replaced.
             giveOwnedArray(image, 8, qel::PF_R8G8B8);
             EXPECT_TRUE(image.setColorKey(qel::Color4(0, 0, 0, 1)));
             EXPECT_EQ(image.getFormat(), qel::PF_A8R8G8B8);
         }},
        {"an owned array, given up for a cut of another picture",
         [](ClientProgram&) {
             qel::Image source;
             EXPECT_TRUE(source.load(kWide));
             qel::Image image;
             giveOwnedArray(image, 8, qel::PF_A8R8G8B8);
             // The cut is 3 x 3 from the library-loaded kWide; the image gives up the client's 8 x
             // 8 array to take it.
             EXPECT_TRUE(image.subImage(source, qel::Rect(0, 0, 3, 3)));
         }},
        {"an owned array, copied, and a copy assigned over another",
         [](ClientProgram&) {
             qel::Image image;
             giveOwnedArray(image, 8, qel::PF_A8R8G8B8);
             qel::Image copy(image);
             qel::Image other;
             giveOwnedArray(other, 4, qel::PF_L8);
             // other's own L8 array is dropped for a copy of image. Since the data pointers
             // differ, the assigned image holds its own array.
             other = copy;
             EXPECT_NE(other.getData(), image.getData());
         }},
        {"an owned array, described again with ownership, then the image goes",
         [](ClientProgram&) {
             qel::Image image;
             giveOwnedArray(image, 8, qel::PF_A8R8G8B8);
             // The same array is described again as 4 x 16 with ownership. 8 * 8 = 4 * 16 = 64
             // pixels, so the array's size fits the new description.
             EXPECT_TRUE(image.loadDynamicImage(image.getData(), 4, 16, 1, qel::PF_A8R8G8B8, true, 1, 0));
         }},
        {"an owned array, described again without ownership, freed by the client",
         [](ClientProgram&) {
             std::uint8_t* pixels = nullptr;
             {
                 qel::Image image;
                 giveOwnedArray(image, 8, qel::PF_A8R8G8B8);
                 pixels = image.getData();
                 // The short overload passes no ownership flag, and this case treats the image as
                 // no longer owning the array; after the image goes, the client frees the array
                 // with its own delete[].
                 EXPECT_TRUE(image.loadDynamicImage(pixels, 8, 8, qel::PF_A8R8G8B8));
             }
             delete[] pixels;
         }},
        {"the library's own array, described again by the client with ownership",
         [](ClientProgram&) {
             qel::Image image;
             ASSERT_TRUE(image.load(kWide));
             // The array was made by the library's load, and the client hands it back with
             // ownership. giveOwnedArray then replaces it, so the image frees the library-made
             // array.
             EXPECT_TRUE(image.loadDynamicImage(image.getData(), image.getWidth(), image.getHeight(), 1,
                                                image.getFormat(), true, 1, 0));
             giveOwnedArray(image, 4, qel::PF_A8R8G8B8);
         }},
        {"a client codec's picture from a stream, replaced by another, then the image goes",
         [](ClientProgram&) {
             const imagetest::Bytes bytes{0x40, 0x80};
             // Two streams are made, because each load reads one to its end.
             stolvar::MemoryStream first = imagetest::streamOf(bytes);
             stolvar::MemoryStream second = imagetest::streamOf(bytes);
             qel::Image image;
             ASSERT_TRUE(image.load(&first, kClientExtension));
             // The second load replaces the first picture, and the first array, decoded by the
             // client's codec, is freed by the image.
             ASSERT_TRUE(image.load(&second, kClientExtension));
             EXPECT_EQ(image.getData()[1], 0x80);
         }},
        {"a client codec's picture from a file, resized, then a copy goes",
         [](ClientProgram&) {
             qel::Image image;
             ASSERT_TRUE(image.load(kClientPicture));
             // The copy is made before the resize, so both the resized image and the copy each
             // free an array at the end of the case.
             qel::Image copy = image;
             image.resize(4, 4);
         }},
        {"a client codec's picture cut in tiles by the library",
         [](ClientProgram& t) {
             qel::ImageRect rect;
             // The library's own ImageRect code cuts a picture that the client's codec decoded.
             ASSERT_TRUE(rect.initialize(t.m_rs, kClientPicture, true));
             rect.render(1.0f, nullptr);
         }},
        {"a client codec's picture as a texture",
         [](ClientProgram&) {
             qel::TextureResource texture;
             texture.load(kClientPicture, 3, 3, 1, 1, 0, 0);
             pump();
         }},
    };
    runEach(std::begin(cases), std::end(cases));
    EXPECT_GT(codec.decodes, 0);
}

// ---- pixel arrays the engine makes and the client frees ----

// A baseline JPEG of one 8 x 8 block per component, every coefficient zero
// (mid grey), with one-code Huffman tables: written here, byte by byte.
testsupport::Bytes tinyJpeg(std::uint8_t components) {
    // The quantisation segment has length 0x43 = 67: two length bytes, one table id byte and 64
    // entries, all of them 1.
    testsupport::Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    b.insert(b.end(), 64, 1);
    // For three components, 8 + 3 * 3 = 17; for one component, 11. The 8 covers the length, the
    // precision, the two 16-bit sizes and the component count.
    const std::uint8_t sofLength = static_cast<std::uint8_t>(8 + 3 * components);
    b.insert(b.end(), {0xFF, 0xC0, 0x00, sofLength, 8, 0x00, 0x08, 0x00, 0x08, components});
    // Each component gets its id c, a sampling byte of 0x11 and quantisation table 0.
    for (std::uint8_t c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x11, 0x00});
    for (std::uint8_t table : {0x00, 0x10}) {
        // Two Huffman tables, DC and AC, each 0x14 = 20 bytes long: two length bytes, the class/id
        // byte, sixteen code counts (one code of length 1, then fifteen zeros) and one symbol.
        b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
        b.insert(b.end(), 15, 0);
        b.push_back(0);  // DC difference 0, or end of block
    }
    // For three components, 6 + 2 * 3 = 12. Each component takes tables 0 and 0, and the spectral
    // range is 0 to 63.
    const std::uint8_t sosLength = static_cast<std::uint8_t>(6 + 2 * components);
    b.insert(b.end(), {0xFF, 0xDA, 0x00, sosLength, components});
    for (std::uint8_t c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x00});
    b.insert(b.end(), {0, 63, 0});
    // Two one-bit codes of 0 per block, padded with ones.
    b.push_back(components == 1 ? 0x3F : 0x03);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A PNG of RGB pixels, its image data as one stored (uncompressed) deflate
// block: written here, byte by byte.
testsupport::Bytes tinyPng(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
    // Big-endian 32-bit values, as PNG lengths, sizes and checksums need.
    auto be32 = [](testsupport::Bytes& b, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    auto chunk = [&be32](testsupport::Bytes& out, const char* type, const testsupport::Bytes& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        testsupport::Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        // A standard CRC-32 over the chunk's type and data, in reflected form. The mask 0u - (crc
        // & 1u) is all ones only when the bit shifted out was 1, so the polynomial is XORed in
        // only then.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::uint8_t byte : typed) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        out.insert(out.end(), typed.begin(), typed.end());
        be32(out, ~crc);
    };
    testsupport::Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row is a filter byte of 0 followed by width * 3 bytes. For 3 x 2, that gives 2 * (1
        // + 9) = 20 raw bytes.
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), std::size_t(width) * 3, shade);
    }
    // Adler-32 over the raw bytes, modulo 65521, as the zlib trailer needs, with s in the high
    // half.
    std::uint32_t a = 1, s = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        s = (s + a) % 65521;
    }
    // A stored block holds at most 65535 bytes. The header byte 0x01 marks one final stored block,
    // followed by the length and its complement in little-endian order.
    const auto length = static_cast<std::uint16_t>(raw.size());
    testsupport::Bytes zlib = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    be32(zlib, (s << 16) | a);

    testsupport::Bytes header;
    be32(header, width);
    be32(header, height);
    // Bit depth 8 and colour type 2, three bytes per pixel, as the raw rows above assume, with no
    // interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    testsupport::Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", {});
    return png;
}

// One picture for an engine codec, made by the test writers or by hand.
struct EngineCodecPicture {
    const char* what;
    // The key for ImageCodec::getCodec; the engine's nine extensions appear here.
    const char* extension;
    testsupport::Bytes bytes;
    // The BLP and DDS codecs decompress block-compressed pictures when this is false.
    bool compressionValid;
};

std::vector<EngineCodecPicture> engineCodecPictures() {
    // Fourteen pictures over nine extensions. Each one is decoded twice by the test that follows.
    std::vector<EngineCodecPicture> pictures;
    const std::string tgaBytes = tga(4, 0x33);
    pictures.push_back({"tga", "tga", testsupport::Bytes(tgaBytes.begin(), tgaBytes.end()), true});
    testsupport::BmpFile bmp;
    bmp.width = bmp.height = 2;
    bmp.rows = {testsupport::Bytes(6, 0x44), testsupport::Bytes(6, 0x55)};
    pictures.push_back({"bmp", "bmp", bmp.bytes(), true});
    testsupport::DdsFile dds;
    dds.data = testsupport::dxtColourBlock(0xF800, 0x001F, 0x1B1B1B1B);
    const testsupport::Bytes ddsBytes = testsupport::writeDds(dds);
    pictures.push_back({"dds, kept compressed", "dds", ddsBytes, true});
    pictures.push_back({"dds, decompressed", "dds", ddsBytes, false});
    testsupport::Blp2File raw;
    raw.width = raw.height = 2;
    raw.levels = {testsupport::Bytes(16, 0x66), testsupport::Bytes(4, 0x77)};
    pictures.push_back({"blp2 raw", "blp", testsupport::writeBlp2(raw), true});
    testsupport::Blp2File paletted;
    paletted.encoding = testsupport::Blp2File::PALETTE;
    paletted.width = paletted.height = 2;
    // Every palette entry is the same colour, and the one level holds four index bytes, one for
    // each pixel of the 2 x 2 picture.
    paletted.palette = std::vector<std::uint32_t>(256, 0x00102030);
    paletted.levels = {testsupport::Bytes(4, 7)};
    pictures.push_back({"blp2 paletted", "blp", testsupport::writeBlp2(paletted), true});
    testsupport::Blp2File dxt;
    dxt.encoding = testsupport::Blp2File::DXT;
    // A 4 x 4 picture, one block-compressed block for its only level.
    dxt.width = dxt.height = 4;
    dxt.levels = {testsupport::dxtColourBlock(0x07E0, 0x001F, 0)};
    const testsupport::Bytes dxtBytes = testsupport::writeBlp2(dxt);
    pictures.push_back({"blp2 dxt, kept compressed", "blp", dxtBytes, true});
    pictures.push_back({"blp2 dxt, decompressed", "blp", dxtBytes, false});
    testsupport::Blp1File blp1;
    blp1.width = blp1.height = 8;
    // The BLP1 picture wraps a three-component JPEG, while the "jpg" entry below uses a
    // one-component JPEG.
    blp1.jpeg = tinyJpeg(3);
    blp1.headerBytes = 20;
    pictures.push_back({"blp1 over a jpeg", "blp", testsupport::writeBlp1(blp1), true});
    pictures.push_back({"jpg", "jpg", tinyJpeg(1), true});
    pictures.push_back({"png", "png", tinyPng(3, 2, 0x88), true});
    imagetest::PcxHeader pcxHeader;
    // An xmax and ymax of 1 make a 2 x 2 picture, the four pixels that the run below fills.
    pcxHeader.xmax = pcxHeader.ymax = 1;
    testsupport::Bytes pcx = imagetest::pcxHeader(pcxHeader);
    // A run of four pixels of colour 9, then the palette's marker and entries.
    for (std::uint8_t byte : imagetest::Bytes{0xC4, 9, 12}) pcx.push_back(byte);
    for (std::uint8_t byte : imagetest::testPalette()) pcx.push_back(byte);
    pictures.push_back({"pcx", "pcx", pcx, true});
    pictures.push_back({"raw", "raw", testsupport::Bytes(9, 0x99), true});
    testsupport::SfpFile sfp;
    sfp.width = 4;
    sfp.height = 1;
    sfp.palette = std::vector<std::uint16_t>(8, 0x1234);
    sfp.rows = {{0x01, 0x80, 0x05, 0xC0, 0x07}};
    pictures.push_back({"sfp", "sfp", testsupport::writeSfp(sfp), true});
    return pictures;
}

// Decodes picture with the engine's codec for its extension, as a client
// may call it directly. The array is the caller's.
bool decodeWithEngineCodec(const EngineCodecPicture& picture, qel::CodecImageData& record) {
    // An extension the engine does not know gives false, which the caller's ASSERT_TRUE reports.
    qel::ImageCodec* codec = qel::ImageCodec::getCodec(picture.extension);
    if (!codec) return false;
    stolvar::MemoryStream stream = imagetest::streamOf(picture.bytes);
    // The compression flag is global to Image; it is reset to true after every decode, so later
    // pictures and tests see the default.
    qel::Image::setTextureCompressionValid(picture.compressionValid);
    const bool decoded = codec->decode(&stream, &record, nullptr, nullptr);
    qel::Image::setTextureCompressionValid(true);
    return decoded;
}

// A codec of the client's for TGA pictures under its own extension, which
// lets the engine's TGA codec decode and hands that codec's array on.
class ForwardingTgaCodec : public qel::ImageCodec {
public:
    // Registered under this extension, it lets Image::load call back into the client. The pixel
    // array the client then receives was made by the engine's TGA codec.
    const char* getExtension() const override { return "client-tga"; }
    bool decode(stolvar::Stream* stream, qel::CodecImageData* record, const void* palette,
                const void* paletteBytes) override {
        // Every call goes straight to the engine's TGA codec, so record.data is the engine codec's
        // array.
        return qel::ImageCodec::getCodec("tga")->decode(stream, record, palette, paletteBytes);
    }
    bool encode() override { return false; }
    bool encodeToFile(stolvar::Stream*, qel::CodecImageData*) override { return false; }
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override {
        return qel::ImageCodec::getCodec("tga")->getDimension(stream, width, height, depth);
    }
};

// Every pixel array an engine codec fills, and every array an image lets
// go, is the client's to free with its own delete[], as the headers say; and
// any such array may be handed to an image to own.
TEST_F(ClientProgram, PixelArraysTheEngineMakesAreTheClientsToFree) {
    for (const EngineCodecPicture& picture : engineCodecPictures()) {
        SCOPED_TRACE(picture.what);
        const std::size_t before = crossings();
        {
            qel::CodecImageData record;
            // First pass: the client takes the engine codec's array and frees it with its own
            // delete[]. owns() checks that the array lies in the client's heap.
            ASSERT_TRUE(decodeWithEngineCodec(picture, record));
            EXPECT_TRUE(ClientHeap::owns(record.data)) << "not an array of the client's new[]";
            delete[] record.data;
        }
        {
            qel::CodecImageData record;
            ASSERT_TRUE(decodeWithEngineCodec(picture, record));
            qel::Image image;
            // Second pass: the image takes the array with ownership. The last argument is
            // numMipmaps - 1 (two levels give 1), and 0 stays 0 so that it cannot wrap round as an
            // unsigned value.
            ASSERT_TRUE(image.loadDynamicImage(record.data, record.width, record.height, 1, record.format, true, 1,
                                               record.numMipmaps > 0 ? record.numMipmaps - 1u : 0u));
            // Replacing the array makes the image free the engine codec's array. The image is
            // destroyed at the end of the block, before the crossings are counted.
            giveOwnedArray(image, 4, qel::PF_A8R8G8B8);
        }
        // The pictures are not Cases, so the crossings are counted here, once for each picture.
        EXPECT_EQ(crossings(), before) << "a block crossed the library boundary";
    }

    ForwardingTgaCodec forwarding;
    // The forwarding codec is registered only after the loop, for the three cases that follow.
    imagetest::ScopedCodec registered(&forwarding);
    const std::string tgaBytes = tga(4, 0x21);
    const testsupport::Bytes bytes(tgaBytes.begin(), tgaBytes.end());
    const Case cases[] = {
        {"a client codec that hands on the engine codec's array, replaced, then the image goes",
         [&bytes](ClientProgram&) {
             stolvar::MemoryStream first = imagetest::streamOf(bytes);
             stolvar::MemoryStream second = imagetest::streamOf(bytes);
             qel::Image image;
             ASSERT_TRUE(image.load(&first, "client-tga"));
             ASSERT_TRUE(image.load(&second, "client-tga"));
             qel::Image copy = image;
             image.resize(2, 2);
         }},
        {"an engine codec's picture, described again without ownership, freed by the client",
         [](ClientProgram&) {
             std::uint8_t* pixels = nullptr;
             {
                 qel::Image image;
                 ASSERT_TRUE(image.load(kWide));
                 pixels = image.getData();
                 // Described again without ownership, which the next line checks; the library-made
                 // array is then the client's to delete[] once the image has gone.
                 EXPECT_TRUE(image.loadDynamicImage(pixels, image.getWidth(), image.getHeight(), image.getFormat()));
                 EXPECT_FALSE(image.getOwnsData());
             }
             delete[] pixels;
         }},
        {"an engine codec's picture, described again with a face count refused, freed by the client",
         [](ClientProgram&) {
             for (bool owns : {false, true}) {
                 qel::Image image;
                 ASSERT_TRUE(image.load(kWide));
                 std::uint8_t* pixels = image.getData();
                 // The call is refused with a face count of 3. After the refusal the image holds
                 // no data, whether owns was false or true, so in each round the client frees the
                 // array itself.
                 EXPECT_FALSE(image.loadDynamicImage(pixels, 4, 4, 1, qel::PF_L8, owns, 3, 0));
                 EXPECT_EQ(image.getData(), nullptr);
                 delete[] pixels;
             }
         }},
    };
    runEach(std::begin(cases), std::end(cases));
}

// ---- copies of the inline classes in the client's program ----

// The program holds its own copy of each inline class; the library's own
// code (a model's decode copies its materials) must go on using the
// library's, with the library's heap.
TEST_F(ClientProgram, CopiesOfInlineClassesLeaveTheLibrarysCodeAlone) {
    // The two checks on InlineClassCopies come before the model loads, so the client's copies of
    // the inline classes are made before the library copies its own.
    EXPECT_EQ(InlineClassCopies::copyEach(), InlineClassCopies::classCount());
    EXPECT_EQ(InlineClassCopies::heldMembers(), 1u);
    // Its information pass first, so that the decode grows what that pass
    // made, copying the parts and their materials.
    const std::string info = InfoWriter::write(hero());
    stolvar::MemoryStream infoStream(info.data(), static_cast<stolvar::u32>(info.size()));
    // The hero is created with the information stream, so the decode grows what the information
    // pass made.
    qel::ModelNode* node = qel::ModelNodeCreater::create(kHero, &infoStream, 0, 0);
    pump();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getModelInstance()->getModel()->getLoadState(), qel::MODEL_STATE_READY);
    // Part kPart is swapped for the cape's part, a further load that copies materials inside the
    // library.
    node->getModelInstance()->setSubModel(kPart.c_str(), kCape, nullptr, 0);
    pump();
    // A second hero node is loaded alongside the first; both are framed three times and then
    // released before the engine.
    qel::ModelNode* second = heroNode();
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 3; ++i) {
        frame(node);
        frame(second);
    }
    second->release();
    node->release();
    m_engine->release();
}

// ---- a FreeType font by file name ----

TEST_F(ClientProgram, FreetypeFontByFileName) {
    // A FreeType font at size 16, named only by its path under the data root. Its text is drawn
    // and flushed before it is released.
    qel::IFont* font = m_engine->getFontManager()->createFont(m_rs, qel::FONT_FREETYPE, kFont, 16, 0, nullptr, 0);
    ASSERT_NE(font, nullptr);
    font->drawText(0, 0, 0, qel::Color4(1, 1, 1, 1), "a text longer than a small string holds");
    m_engine->getFontManager()->flushAll(0);
    font->release();
    // A second font at size 24. It is released after the engine, which the comment below calls
    // letting go with the engine still holding it.
    qel::IFont* kept = m_engine->getFontManager()->createFont(m_rs, qel::FONT_FREETYPE, kFont, 24, 0, nullptr, 0);
    ASSERT_NE(kept, nullptr);
    // Let go with the engine still holding it.
    m_engine->release();
    kept->release();
}

// ---- containers and strings the API hands back ----

TEST_F(ClientProgram, ContainersTheApiReturnsAreTheClients) {
    qel::ModelNode* node = heroNode();
    ASSERT_NE(node, nullptr);
    qel::ModelInstance* inst = node->getModelInstance();
    ASSERT_NE(inst, nullptr);
    // The cape replaces part kPart, and clip 1 is made current, so that the cloak and animation
    // queries below have something to return.
    ASSERT_TRUE(inst->setSubModel(kPart.c_str(), kCape, nullptr, 0));
    pump();
    ASSERT_TRUE(inst->setCurrentAnimation("the hero's clip number 1", true, true));
    frame(node);
    // What the client keeps of the library's names; it grows each copy.
    std::vector<std::string> kept;
    // The string is taken by value, so the client holds its own copy of what the API returned.
    // Appending pushes it past any small buffer before it is stored in kept.
    const auto keep = [&kept](std::string name) {
        name += " grown by the client, past any small buffer";
        kept.push_back(name);
    };

    const Case cases[] = {
        {"PathName parts",
         [&keep](ClientProgram&) {
             // A path with backslashes. The expected extension "mz" comes without the dot.
             qel::PathName path("characters\\a folder whose name is long\\" + kLongName + ".mz", true);
             std::string parent = path.getParentDir();
             EXPECT_EQ(path.getExtension(), "mz");
             keep(path.getFileName());
             keep(path.getTitle());
             keep(path.getExtension());
             keep(parent);
             // clear and shrink_to_fit release the client's copy of the parent directory in the
             // client's own code.
             parent.clear();
             parent.shrink_to_fit();
         }},
        {"a pixel format's name", [&keep](ClientProgram&) { keep(qel::PixelUtil::getFormatName(qel::PF_A8R8G8B8)); }},
        {"the codec registry's copy, walked, grown and let go",
         [&keep](ClientProgram&) {
             // getCodecs returns a map by value. Nine is the number of engine extensions listed in
             // engineCodecPictures, and the emplace grows only the client's copy.
             qel::ImageCodec::CodecMap codecs = qel::ImageCodec::getCodecs();
             ASSERT_GE(codecs.size(), 9u);
             for (const auto& entry : codecs) keep(entry.first);
             codecs.emplace(kLongName, nullptr);
         }},
        {"a cloak's parts and names",
         [&keep, inst](ClientProgram&) {
             // The test expects a cloak on kPart once setSubModel has put the cape there.
             qel::Cloke* cloke = inst->getCloke(kPart.c_str());
             ASSERT_NE(cloke, nullptr);
             auto parts = cloke->getSubModelList();
             EXPECT_FALSE(parts.empty());
             parts.push_back(nullptr);
             keep(cloke->getTextureFilename());
             keep(inst->getClokeFilename(kPart.c_str()));
             keep(inst->getClokeTextureFilename(kPart.c_str()));
         }},
        {"an instance's parts and names",
         [&keep, inst, node](ClientProgram&) {
             // A copy of the part list, grown by the client. parts[0] is read only after the
             // assertion that the list is not empty.
             auto parts = inst->getSubModelInstances();
             ASSERT_FALSE(parts.empty());
             parts.push_back(nullptr);
             keep(parts[0]->getName());
             keep(parts[0]->getMaterial()->getName());
             keep(parts[0]->getMaterial()->getLayer(0)->getTextureName());
             keep(inst->getCurrentAnimation());
             keep(inst->getFileName());
             keep(inst->getAnimation(0)->getName());
             keep(inst->getModel()->getFileName());
             // Emitter 0 exists because hero() adds the emitters; its texture path is a string
             // owned by the library's model.
             keep(inst->getModel()->getParticleEmitter(0)->texturePath);
             keep(node->getName());
         }},
        {"an MmParticleSystem's particles",
         [](ClientProgram&) {
             qel::MmParticleEmitterData data = planeEmitter();
             auto* mm = new qel::MmParticleSystem();
             mm->setEmitterData(&data);
             qel::AnimationTime time;
             time.end = 1000;
             mm->update(&time, 100, 0, true);
             auto particles = mm->getParticles();
             EXPECT_FALSE(particles.empty());
             // Resized to twice the size plus one, so the client's copy always grows, even when it
             // is empty (0 becomes 1).
             particles.resize(particles.size() * 2 + 1);
             delete mm;
         }},
        {"a ParticleSystem's particles and a RibbonSystem's points",
         [inst](ClientProgram& t) {
             auto* ps = new qel::ParticleSystem();
             // Five frames of emission before the lists are copied, so the copies hold what the
             // systems made. Both systems are deleted in the client's code.
             runEffect(*ps, inst->getModel()->getParticleEmitter(0), t.m_rs, 5);
             auto* ribbon = new qel::RibbonSystem();
             runEffect(*ribbon, inst->getModel()->getRibbonEmitter(0), t.m_rs, 5);
             auto particles = ps->getParticles();
             auto points = ribbon->getPoints();
             particles.resize(particles.size() + 3);
             points.resize(points.size() + 3);
             delete ps;
             delete ribbon;
         }},
        {"an ImageRect's tiles",
         [](ClientProgram& t) {
             qel::ImageRect rect;
             ASSERT_TRUE(rect.initialize(t.m_rs, kWide, true));
             rect.render(10, 20, 0.5f, nullptr);
#ifndef MORVANE_OLDER_BUILD
             // The list behind the pointer is copied into the client's own vector; only the newer
             // build has getImageList.
             auto tiles = *rect.getImageList();
             EXPECT_FALSE(tiles.empty());
             tiles.push_back(tiles.front());
#endif
         }},
        {"an MpwFrame's pieces",
         [](ClientProgram& t) {
             qel::MpwFrame mpwFrame;
             // kWide is split into pieces by an MpwFrame on the client's stack; the copied piece
             // list is then grown by the client.
             ASSERT_TRUE(mpwFrame.initialize(t.m_rs, kWide, true));
             auto pieces = mpwFrame.getPieces();
             EXPECT_FALSE(pieces.empty());
             pieces.push_back(pieces.front());
         }},
        {"the engine's Mpw queue entries and an Mpw's id",
         [&keep](ClientProgram& t) {
             const std::string bytes = walker();
             stolvar::MemoryStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()));
             qel::Mpw* mpw = qel::MpwCreater::create(&stream, kLongName);
             ASSERT_NE(mpw, nullptr);
             ASSERT_TRUE(qel::MpwCreater::cache(mpw));
             keep(mpw->getId());
             // The engine's own queue, unlike the client-made queue of the earlier test. It is
             // cleared before the Mpw is discarded, so its entries do not outlive the Mpw.
             qel::RenderQueueMpw* queue = t.m_engine->getRenderQueueMpw();
             queueMpw(mpw, t.m_rs, queue, true);
             auto entries = queue->getEntries();
             EXPECT_FALSE(entries.empty());
             entries.push_back(entries.front());
             queue->clear();
             EXPECT_TRUE(qel::MpwCreater::discard(mpw));
         }},
    };
    runEach(std::begin(cases), std::end(cases));
    // The client's kept strings are freed in the client's own code before the node and the engine
    // go.
    kept.clear();
    kept.shrink_to_fit();
    node->release();
    m_engine->release();
}

}  // namespace
