// The reference render module: what engine tests rely on when they read its
// call record, state and object registry.
#include "TempDir.h"
#include "image/LargestAllocation.h"

#include <refrender/Client.h>

#include <morvane/IBufferManager.h>
#include <morvane/IEffect.h>
#include <morvane/IEffectManager.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ISurface.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Image.h>
#include <morvane/MaterialColors.h>
#include <morvane/Rect.h>
#include <morvane/RenderSystemCapabilities.h>
#include <morvane/RenderSystemParams.h>

#include <stolvar/FileSystem.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using refrender::Kind;

// A row-major 4 x 4 identity. It serves as the starting matrix for edits, as the expected default
// of an unset texture stage, and as the value call texts print as "identity".
const qel::Matrix4 IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

using Bytes = std::vector<unsigned char>;

// Writes the low `bytes` bytes of v, least significant first: 0x1234 over two bytes gives 34 12. b
// must already reach at + bytes.
void putLe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Writes the most significant byte first: 13 over four bytes gives 00 00 00 0D.
void putBe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
}
// The first bytes of an image file as its format lays them out, zero-filled
// (or cut) to total bytes: all the module reads of a picture.
Bytes sized(Bytes head, std::size_t total) {
    // resize pads with zeros or cuts. A total below the header length therefore truncates the
    // header itself: ddsHead(..., 20) keeps 20 of its 128 bytes.
    head.resize(total);
    return head;
}
// The PNG signature, then the length and type of the IHDR chunk. The 33 bytes are 8 for the
// signature, 4 for the length, 4 for the type, 13 for the data and 4 for a CRC that stays zero.
// Width, height, bit depth and colour type sit at offsets 16, 20, 24 and 25.
Bytes pngHead(std::uint32_t w, std::uint32_t h, unsigned depth, unsigned colourType, std::size_t total) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(33);
    putBe(b, 16, w, 4);
    putBe(b, 20, h, 4);
    b[24] = static_cast<unsigned char>(depth);
    b[25] = static_cast<unsigned char>(colourType);
    return sized(b, total);
}
Bytes jpegHead(std::uint32_t w, std::uint32_t h, std::size_t total) {
    // SOI, then a baseline frame of one component.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 0, 1, 1, 0x11, 0};
    // The frame header stores height before width, both as 16 bits, most significant byte first.
    putBe(b, 7, h, 2);
    putBe(b, 9, w, 2);
    return sized(b, total);
}
Bytes bmpHead(std::uint32_t w, std::uint32_t h, unsigned bits, std::size_t total) {
    // 54 bytes is the 14-byte file header plus the 40-byte info header. Pixel data is declared to
    // start right after them, at offset 54.
    Bytes b(54);
    b[0] = 'B';
    b[1] = 'M';
    putLe(b, 10, 54, 4);
    putLe(b, 14, 40, 4);
    putLe(b, 18, w, 4);
    putLe(b, 22, h, 4);
    putLe(b, 26, 1, 2);
    putLe(b, 28, bits, 2);
    return sized(b, total);
}
Bytes ddsHead(std::uint32_t w, std::uint32_t h, const char* fourCC, std::size_t total) {
    // The 4-byte magic plus a 124-byte header make 128 bytes. As in the format, height comes
    // before width, and the four-character code sits at offset 84.
    Bytes b(128);
    std::memcpy(b.data(), "DDS ", 4);
    putLe(b, 4, 124, 4);
    putLe(b, 8, 0x1007, 4);
    putLe(b, 12, h, 4);
    putLe(b, 16, w, 4);
    putLe(b, 76, 32, 4);
    putLe(b, 80, 4, 4);
    std::memcpy(b.data() + 84, fourCC, 4);
    return sized(b, total);
}
// BLP1: kind 0 is JPEG; BLP2: kind is the encoding (2 DXT, alpha depth 0).
Bytes blpHead(const char* magic, unsigned kind, std::uint32_t w, std::uint32_t h, std::size_t total) {
    Bytes b(20);
    std::memcpy(b.data(), magic, 4);
    // The fourth magic byte tells BLP1 from BLP2. BLP1 keeps its kind as 4 bytes at offset 4, BLP2
    // as one byte at offset 8, and both keep width and height at offsets 12 and 16.
    if (magic[3] == '1')
        putLe(b, 4, kind, 4);
    else
        b[8] = static_cast<unsigned char>(kind);
    putLe(b, 12, w, 4);
    putLe(b, 16, h, 4);
    return sized(b, total);
}
Bytes pcxHead(std::uint32_t w, std::uint32_t h, std::size_t total) {
    Bytes b(128);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    // The header holds the last pixel coordinate, not the size, so an 8 x 2 picture stores 7 and
    // 1. Offset 66 holds the bytes per line of the single 8-bit plane, which equals the width.
    putLe(b, 8, w - 1, 2);
    putLe(b, 10, h - 1, 2);
    b[65] = 1;
    putLe(b, 66, w, 2);
    return sized(b, total);
}
Bytes tgaHead(std::uint32_t w, std::uint32_t h, unsigned type, unsigned bits, std::size_t total) {
    // An 18-byte header with no signature, carrying the image type at offset 2, the 16-bit width
    // and height at 12 and 14, and the pixel depth at 16.
    Bytes b(18);
    b[2] = static_cast<unsigned char>(type);
    putLe(b, 12, w, 2);
    putLe(b, 14, h, 2);
    b[16] = static_cast<unsigned char>(bits);
    return sized(b, total);
}

// A render system made straight from the module, with a clean record.
class RefRender : public ::testing::Test {
protected:
    // The control is reset before the render system is created, and the record is cleared after.
    // Each test therefore starts with fresh numbering and an empty call list that leaves out
    // createRenderSystem itself.
    void SetUp() override {
        void* module = refrender::openModule("Zintaro.dll");
        ASSERT_NE(module, nullptr) << dlerror();
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rr->reset();
        auto create = refrender::createFunction(module);
        ASSERT_NE(create, nullptr);
        rs = create(&params);
        ASSERT_NE(rs, nullptr);
        rr->clearCalls();
    }
    void TearDown() override {
        // The render system is released only if the control does not already have it as released.
        // A test that released it itself therefore adds no double-release misuse.
        if (rs && !rr->info(rs)->released) rs->release();
        // reset also restores what a test changed in the control, such as the memory budget and
        // the capabilities, as the last two checks of the budget and capability tests show.
        rr->reset();
    }

    std::vector<std::string> texts() const { return rr->texts(); }

    qel::IVertexBuffer* makeQuadBuffer() {
        // Four vertices of 12 bytes are 12 floats. Float i holds i, so vertex n starts with the
        // value 3n: vertex 1 has x = 3.
        qel::IVertexBuffer* vb = rs->getBufferManager()->createVertexBuffer(12, 4, 1, 0);
        float* v = static_cast<float*>(vb->lock(0, 0, 0));
        for (int i = 0; i < 12; ++i) v[i] = static_cast<float>(i);
        vb->unlock();
        return vb;
    }
    qel::IIndexBuffer* makeQuadIndices() {
        // Index type 0 stores two bytes per index, as the 60 bytes for 30 indices in
        // LockedBuffersGiveTheirMemory show. The quad is the triangles 0, 1, 3 and 3, 1, 2.
        qel::IIndexBuffer* ib = rs->getBufferManager()->createIndexBuffer(0, 6, 1, 0);
        const std::uint16_t q[6] = {0, 1, 3, 3, 1, 2};
        std::memcpy(ib->lock(0, 0, 0), q, sizeof q);
        ib->unlock();
        return ib;
    }

    qel::RenderSystemParams params;
    refrender::IControl* rr = nullptr;
    qel::IRenderSystem* rs = nullptr;
};

TEST_F(RefRender, CallTextsAreStable) {
    qel::ITexture* tex = rs->getTextureManager()->createTexture(4, 4, qel::PF_A8R8G8B8, 1, 1, 0, 0, 0);
    rs->setTexture(0, tex);
    rs->setTexture(1, nullptr);
    rs->setAlphaFunction(6, 190);
    rs->setTextureMatrix(1, IDENTITY);
    qel::Matrix4 m = IDENTITY;
    m.m[3][0] = 2.5f;
    rs->setWorldMatrix(m);
    rs->setColor(qel::Color4(1.0f, 0.5f, 0.0f, 1.0f));
    rs->setDepthWriteEnabled(false);
    rs->setStreamSource(1, nullptr, 0, 0);
    qel::MaterialColors mc;
    rs->getMaterialColors(mc);
    mc.ambient.a = 0.25f;
    rs->setMaterialColors(mc);
    qel::Rect r(0, 0, 1, 1);
    rs->getTextureManager()->createTextureFromSurface(nullptr, &r, 1, 1, 0, 3, 3);
    rs->getEffectManager()->createEffect("..\\Data\\Shader\\Skinning.fx");
    rs->getTextureManager()->findTexture("Missing.blp");
    tex->release();

    // Every interface getter the test calls appears as its own entry. The format argument is
    // printed as its number, and objects as a kind plus a running number.
    const std::vector<std::string> want = {
        "getTextureManager()",
        "createTexture(4,4,12,1,1,0,0,0)=tex#1",
        "setTexture(0,tex#1)",
        "setTexture(1,null)",
        "setAlphaFunction(6,190)",
        "setTextureMatrix(1,identity)",
        "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,2.5,0,0,1])",
        "setColor((1,0.5,0,1))",
        "setDepthWriteEnabled(false)",
        "setStreamSource(1,null,0,0)",
        "getMaterialColors()",
        "setMaterialColors({(1,1,1,1),(1,1,1,0.25),(1,1,1,1),(1,1,1,1),0})",
        "getTextureManager()",
        "createTextureFromSurface(null,[0,0,1,1],1,1,0,3,3)=null",
        "getEffectManager()",
        "createEffect(\"..\\Data\\Shader\\Skinning.fx\")=fx#1",
        "getTextureManager()",
        "findTexture(\"Missing.blp\")=null",
        "tex#1.release()",
    };
    EXPECT_EQ(texts(), want);
    // The five getter entries (three getTextureManager, one getMaterialColors, one
    // getEffectManager) are what withoutGetters drops.
    EXPECT_EQ(refrender::withoutGetters(rr->calls()).size(), want.size() - 5);
    // The streamed message is evaluated only when the check fails, so front() is called only on a
    // list that is not empty.
    EXPECT_TRUE(rr->misuses().empty()) << rr->misuses().front();
}

TEST_F(RefRender, GettersAnswerWhatWasSet) {
    rs->setDepthWriteEnabled(false);
    rs->setLightingEnabled(true);
    rs->setDepthCheckEnabled(false);
    rs->setFogEnabled(true);
    rs->setAlphaTestEnabled(true);
    rs->setDepthFunction(2);
    rs->setAlphaFunction(7, 15);
    rs->setCullingMode(1);
    rs->setSceneBlending(7, 9);
    rs->setColor(qel::Color4(0.1f, 0.2f, 0.3f, 0.4f));
    qel::Matrix4 m = IDENTITY;
    m.m[0][1] = 3.0f;
    rs->setWorldMatrix(m);
    rs->setTextureMatrix(2, m);
    rs->setTextureMatrixEnabled(2, true);
    qel::MaterialColors mc;
    mc.diffuse = qel::Color4(0.5f, 0.5f, 0.5f, 0.5f);
    mc.power = 8.0f;
    rs->setMaterialColors(mc);
    // The view matrix is set through the control, not the render system, yet getViewMatrix must
    // answer it.
    rr->setViewMatrix(m);

    EXPECT_FALSE(rs->getDepthWriteEnabled());
    EXPECT_TRUE(rs->getLightingEnabled());
    EXPECT_FALSE(rs->getDepthCheckEnabled());
    EXPECT_TRUE(rs->getFogEnabled());
    EXPECT_TRUE(rs->getAlphaTestEnabled());
    EXPECT_EQ(rs->getDepthFunction(), 2);
    int func = 0;
    unsigned char ref = 0;
    rs->getAlphaFunction(func, ref);
    EXPECT_EQ(func, 7);
    EXPECT_EQ(ref, 15);
    EXPECT_EQ(rs->getCullingMode(), 1);
    int src = 0, dst = 0;
    rs->getSceneBlending(src, dst);
    EXPECT_EQ(src, 7);
    EXPECT_EQ(dst, 9);
    EXPECT_TRUE(rs->getColor() == qel::Color4(0.1f, 0.2f, 0.3f, 0.4f));
    const qel::Matrix4 world = rs->getWorldMatrix(), stage2 = rs->getTextureMatrix(2),
                       stage0 = rs->getTextureMatrix(0), view = rs->getViewMatrix();
    EXPECT_EQ(std::memcmp(world.m, m.m, sizeof m.m), 0);
    EXPECT_EQ(std::memcmp(stage2.m, m.m, sizeof m.m), 0);
    // Stage 0 was never set, so its matrix must still be the identity.
    EXPECT_EQ(std::memcmp(stage0.m, IDENTITY.m, sizeof m.m), 0);
    EXPECT_EQ(std::memcmp(view.m, m.m, sizeof m.m), 0);
    EXPECT_TRUE(rs->isTextureMatrixEnabled(2));
    EXPECT_FALSE(rs->isTextureMatrixEnabled(0));
    qel::MaterialColors back;
    rs->getMaterialColors(back);
    // memcmp compares every byte of the record, so the colours and power must come back exactly,
    // not just close.
    EXPECT_EQ(std::memcmp(&back, &mc, sizeof mc), 0);

    // What the interface has no getter for is in the control's state.
    qel::IVertexBuffer* vb = makeQuadBuffer();
    qel::IIndexBuffer* ib = makeQuadIndices();
    // Offset 12 and stride 24 must reach the control state as given, without being checked against
    // the buffer's 12-byte vertices.
    rs->setStreamSource(0, vb, 12, 24);
    rs->setIndexBuffer(ib);
    rs->setVertexFormat(5);
    rs->setRenderPath(3);
    rs->setTextureAddressingModeU(0, 3);
    const refrender::RenderState* st = rr->state();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->streams[0].buffer, vb);
    EXPECT_EQ(st->streams[0].offset, 12u);
    EXPECT_EQ(st->streams[0].stride, 24u);
    EXPECT_EQ(st->indexBuffer, ib);
    EXPECT_EQ(st->vertexFormat, 5);
    EXPECT_EQ(st->renderPath, 3);
    EXPECT_EQ(st->addressU[0], 3);
    vb->release();
    ib->release();
}

TEST_F(RefRender, LockedBuffersGiveTheirMemory) {
    qel::IBufferManager* bm = rs->getBufferManager();
    qel::IVertexBuffer* vb = bm->createVertexBuffer(24, 100, 6, 0);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->getVertexSize(), 24u);
    EXPECT_EQ(vb->getVertexCount(), 100u);
    auto* whole = static_cast<unsigned char*>(vb->lock(0, 0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(vb->isLocked());
    // 24 bytes times 100 vertices is 2400 bytes, all writable through the pointer from a whole
    // lock.
    std::memset(whole, 0xAB, 2400);  // all of it is writable
    vb->unlock();
    EXPECT_FALSE(vb->isLocked());
    // A partial lock hands out the same memory at its offset, not a copy, and keeps its options
    // for lastLockOptions.
    auto* part = static_cast<unsigned char*>(vb->lock(480, 96, 3));
    EXPECT_EQ(part, whole + 480);
    vb->unlock();
    const refrender::ObjectInfo* info = rr->info(vb);
    EXPECT_EQ(info->bytes.size(), 2400u);
    EXPECT_EQ(info->bytes[2399], 0xAB);
    EXPECT_EQ(info->lastLockOptions, 3u);
    EXPECT_EQ(info->usage, 6);

    // Out of range: null and a misuse line, never memory past the end.
    EXPECT_EQ(vb->lock(2304, 97, 0), nullptr);
    EXPECT_EQ(vb->lock(2401, 0, 0), nullptr);
    EXPECT_EQ(rr->misuses().size(), 2u);

    qel::IIndexBuffer* ib = bm->createSingleStreamIndexBuffer(0, 30, 5, 0);
    EXPECT_EQ(ib->getIndexCount(), 30u);
    EXPECT_EQ(rr->info(ib)->bytes.size(), 60u);
    // creator records which manager method made the buffer.
    EXPECT_EQ(rr->info(ib)->creator, "createSingleStreamIndexBuffer");
    EXPECT_EQ(bm->createIndexBuffer(7, 30, 5, 0), nullptr) << "unknown index types are refused";
    EXPECT_EQ(bm->createVertexBuffer(24, 0, 6, 0), nullptr);
    // 0xFFFF x 0xFFFFFF is about 1.1e12 bytes, refused outright.
    EXPECT_EQ(bm->createVertexBuffer(0xFFFF, 0xFFFFFF, 6, 0), nullptr) << "no unbounded allocation";

    // A second lock without an unlock still works but is named.
    rr->clearMisuses();
    ASSERT_NE(ib->lock(0, 0, 0), nullptr);
    ASSERT_NE(ib->lock(0, 0, 0), nullptr);
    ib->unlock();
    ib->unlock();
    ASSERT_EQ(rr->misuses().size(), 2u);
    EXPECT_EQ(rr->misuses()[0], "second lock of ib#1 without an unlock");
    EXPECT_EQ(rr->misuses()[1], "unlock of ib#1 that is not locked");
    vb->release();
    ib->release();
}

TEST_F(RefRender, DrawsCopyWhatTheyDraw) {
    qel::IVertexBuffer* vb = makeQuadBuffer();
    qel::IIndexBuffer* ib = makeQuadIndices();
    rr->clearCalls();
    rs->setIndexBuffer(ib);
    rs->setStreamSource(0, vb, 0, 12);
    // The record keeps the indices read (3, 1, 2) and copies only vertices 1..3: 36 bytes with
    // firstVertex 1, checked below.
    rs->drawIndexedRange(2, 0, 3, 3, 1, 3);  // the second triangle: 3, 1, 2
    rs->drawIndexedRangeBuffers(2, 0, 0, 6, 0, 3, 12, ib, vb);
    const float quad[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    // The caller's array is copied into the call's single stream, so the record compares equal to
    // quad without pointing at it.
    rs->drawUserPrimitives(3, 8, 4, quad);
    rs->drawIndexedBuffers(2, 6, 0, 4, 12, ib, vb);

    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange", "drawIndexedRangeBuffers", "drawUserPrimitives",
                                              "drawIndexedBuffers"}),
              (std::vector<std::string>{"drawIndexedRange(2,0,3,3,1,3)",
                                        "drawIndexedRangeBuffers(2,0,0,6,0,3,12,ib#1,vb#1)",
                                        "drawUserPrimitives(3,8,4,data)",
                                        "drawIndexedBuffers(2,6,0,4,12,ib#1,vb#1)"}));
    const refrender::Call* range = refrender::find(rr->calls(), "drawIndexedRange").at(0);
    EXPECT_EQ(range->indices, (std::vector<unsigned>{3, 1, 2}));
    const refrender::Call::Stream* s0 = range->findStream(0);
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(s0->buffer, "vb#1");
    EXPECT_EQ(s0->firstVertex, 1u);
    ASSERT_EQ(s0->bytes.size(), 36u);  // vertices 1..3
    float first;
    std::memcpy(&first, s0->bytes.data(), 4);
    // Vertex 1 starts at float 3 of the buffer, which makeQuadBuffer set to 3.
    EXPECT_EQ(first, 3.0f);  // x of vertex 1

    const refrender::Call* user = refrender::find(rr->calls(), "drawUserPrimitives").at(0);
    ASSERT_EQ(user->streams.size(), 1u);
    EXPECT_EQ(std::memcmp(user->streams[0].bytes.data(), quad, sizeof quad), 0);
    EXPECT_EQ(refrender::find(rr->calls(), "drawIndexedBuffers").at(0)->indices.size(), 6u);
    EXPECT_TRUE(rr->misuses().empty()) << rr->misuses().front();

    // An empty draw (the current build's closing particle batch can be one)
    // draws nothing and blames nothing.
    rs->drawIndexedRange(2, 0, 0, 0, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(rr->misuses().empty());
    vb->release();
    ib->release();
}

TEST_F(RefRender, DrawMisuseIsNamed) {
    qel::IVertexBuffer* vb = makeQuadBuffer();
    qel::IIndexBuffer* ib = makeQuadIndices();
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which lets every case sit
        // in one constant table.
        void (*run)(qel::IRenderSystem*, qel::IIndexBuffer*, qel::IVertexBuffer*);
        const char* misuse;
    };
    const Case cases[] = {
        {"no index buffer", [](qel::IRenderSystem* r, qel::IIndexBuffer*, qel::IVertexBuffer*) {
             r->setIndexBuffer(nullptr);
             r->drawIndexed(2, 6, 0, 4);
         },
         "drawIndexed without an index buffer"},
        {"index outside range", [](qel::IRenderSystem* r, qel::IIndexBuffer* i, qel::IVertexBuffer* v) {
             r->drawIndexedRangeBuffers(2, 0, 0, 6, 0, 2, 12, i, v);
         },
         "drawIndexedRangeBuffers index 3 at 2 of ib#1 outside vertices 0..2"},
        {"past the index end", [](qel::IRenderSystem* r, qel::IIndexBuffer* i, qel::IVertexBuffer* v) {
             r->drawIndexedBuffers(2, 9, 0, 4, 12, i, v);
         },
         "drawIndexedBuffers reads indices 0..8 past the end of ib#1"},
        {"past the vertex end", [](qel::IRenderSystem* r, qel::IIndexBuffer* i, qel::IVertexBuffer* v) {
             r->drawIndexedRangeBuffers(2, 0, 0, 6, 0, 4, 12, i, v);
         },
         "drawIndexedRangeBuffers reads vertices 0..4 past the end of vb#1"},
        {"locked vertices", [](qel::IRenderSystem* r, qel::IIndexBuffer* i, qel::IVertexBuffer* v) {
             v->lock(0, 0, 0);
             r->drawIndexedBuffers(2, 6, 0, 4, 12, i, v);
             v->unlock();
         },
         "drawIndexedBuffers from locked vb#1"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty misuse list and is judged by its first misuse text alone.
        rr->clearMisuses();
        c.run(rs, ib, vb);
        ASSERT_FALSE(rr->misuses().empty()) << c.what;
        EXPECT_EQ(rr->misuses().front(), c.misuse) << c.what;
    }
    vb->release();
    ib->release();
}

TEST_F(RefRender, FailureRulesPickTheNthCall) {
    qel::IBufferManager* bm = rs->getBufferManager();
    // Only the second call of the name fails; the call is still recorded, with "=null", and the
    // object is never counted as live.
    rr->failNth("createVertexBuffer", 2);
    qel::IVertexBuffer* a = bm->createVertexBuffer(24, 4, 6, 0);
    qel::IVertexBuffer* b = bm->createVertexBuffer(24, 4, 6, 0);
    qel::IVertexBuffer* c = bm->createVertexBuffer(24, 4, 6, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(refrender::select(rr->calls(), {"createVertexBuffer"})[1], "createVertexBuffer(24,4,6,0)=null");
    EXPECT_EQ(rr->live(Kind::VertexBuffer), 2u);

    // count 0: every call from the n-th on.
    qel::IIndexBuffer* ib = bm->createIndexBuffer(0, 6, 5, 0);
    rr->failNth("lockIndexBuffer", 1, 0);
    // Every lock fails once the rule is in place, until clearFailures lifts it.
    EXPECT_EQ(ib->lock(0, 0, 0), nullptr);
    EXPECT_EQ(ib->lock(0, 0, 0), nullptr);
    rr->clearFailures();
    EXPECT_NE(ib->lock(0, 0, 0), nullptr);
    ib->unlock();

    rr->failNth("createTexture", 1);
    rr->failNth("createEffect", 1);
    // The second beginPass call is beginPass(1). It fails while passes 0 and 2 succeed;
    // beginPass(3) fails because three passes are numbered 0..2.
    rr->failNth("beginPass", 2);
    EXPECT_EQ(rs->getTextureManager()->createTexture(8, 8, qel::PF_A8R8G8B8, 1, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(rs->getEffectManager()->createEffect("a.fx"), nullptr);
    qel::IEffect* fx = rs->getEffectManager()->createEffect("a.fx");
    ASSERT_NE(fx, nullptr);
    rr->setEffectPasses(3);
    unsigned passes = 0;
    EXPECT_TRUE(fx->begin(&passes));
    EXPECT_EQ(passes, 3u);
    EXPECT_TRUE(fx->beginPass(0));
    fx->endPass();
    EXPECT_FALSE(fx->beginPass(1));
    EXPECT_TRUE(fx->beginPass(2));
    fx->endPass();
    EXPECT_FALSE(fx->beginPass(3)) << "past the pass count";
    fx->end();
    // A failure the test asked for is not a misuse.
    EXPECT_TRUE(rr->misuses().empty()) << rr->misuses().front();
    a->release();
    c->release();
    ib->release();
}

TEST_F(RefRender, ReleasesAreCountedAndDoubleReleasesCaught) {
    qel::IBufferManager* bm = rs->getBufferManager();
    qel::IVertexBuffer* vb = bm->createVertexBuffer(24, 4, 6, 0);
    qel::IIndexBuffer* ib = bm->createIndexBuffer(0, 6, 5, 0);
    EXPECT_EQ(rr->live(Kind::VertexBuffer), 1u);
    vb->release();
    // The second release is named as a misuse and does not lower the live count a second time.
    vb->release();
    // A lock on a released buffer gives null and a misuse line of its own.
    EXPECT_EQ(vb->lock(0, 0, 0), nullptr) << "a released buffer gives no memory";
    EXPECT_EQ(rr->live(Kind::VertexBuffer), 0u);
    EXPECT_EQ(rr->live(Kind::IndexBuffer), 1u);
    ASSERT_EQ(rr->misuses().size(), 2u);
    EXPECT_EQ(rr->misuses()[0], "double release of vb#1 (release)");
    EXPECT_EQ(rr->misuses()[1], "lock on released vb#1");

    // Textures count uses: findTexture takes one, release gives one back.
    rr->clearMisuses();
    qel::ITextureManager* tm = rs->getTextureManager();
    const unsigned char bytes[] = {1, 2, 3};
    qel::ITexture* tex = tm->createTextureFromMemory(bytes, sizeof bytes, 2, 2, 0, 0, 0, 0, 1, "Hero.blp");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tm->findTexture("hero.BLP"), nullptr) << "not registered before addTexture";
    EXPECT_TRUE(tm->addTexture(tex));
    EXPECT_EQ(tm->findTexture("hero.BLP"), tex) << "names compare without letter case";
    // Creation gives the first use and findTexture adds the second; releaseTexture below gives one
    // back, so the texture stays live until release.
    EXPECT_EQ(rr->info(tex)->uses, 2u);
    tm->releaseTexture(tex);
    EXPECT_EQ(rr->live(Kind::Texture), 1u);
    tex->release();
    EXPECT_EQ(rr->live(Kind::Texture), 0u);
    EXPECT_EQ(tm->findTexture("Hero.blp"), nullptr) << "a released texture is no longer found";
    // The name of the method that released too often appears in the misuse text.
    tm->releaseTexture(tex);
    ASSERT_EQ(rr->misuses().size(), 1u);
    EXPECT_EQ(rr->misuses()[0], "double release of tex#1 (releaseTexture)");
    ib->release();
    // created counts every buffer ever made, while live has dropped to 0.
    EXPECT_EQ(rr->created(Kind::VertexBuffer), 1u);
}

TEST_F(RefRender, TexturesKeepTheirPixels) {
    qel::ITextureManager* tm = rs->getTextureManager();
    struct Size {
        qel::PixelFormat format;
        unsigned memory;
    };
    // For 8 x 8 pixels: 4, 3 and 1 bytes per pixel give 256, 192 and 64. DXT1 and DXT5 use 8 and
    // 16 bytes per 4 x 4 block, and four blocks give 32 and 64.
    for (const Size& s : {Size{qel::PF_A8R8G8B8, 256}, Size{qel::PF_R8G8B8, 192}, Size{qel::PF_L8, 64},
                          Size{qel::PF_DXT1, 32}, Size{qel::PF_DXT5, 64}}) {
        qel::ITexture* t = tm->createTexture(8, 8, s.format, 1, 1, 0, 0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getMemorySize(), s.memory) << s.format;
        t->release();
    }

    qel::ITexture* page = tm->createTexture(4, 4, qel::PF_A8R8G8B8, 1, 1, 0, 0, 0);
    const std::uint32_t cell[2 * 3] = {1, 2, 3, 4, 5, 6};
    // Writes a region 2 wide and 3 tall at (1, 1) of a 4-wide texture. Source row r goes to pixels
    // (1 + r) * 4 + 1 and the one after, so row 2 lands in px[13] and px[14] as 5 and 6.
    EXPECT_TRUE(page->updateRegion(0, 1, 1, 2, 3, cell, qel::PF_A8R8G8B8));
    const refrender::ObjectInfo* info = rr->info(page);
    std::uint32_t px[16];
    std::memcpy(px, info->bytes.data(), sizeof px);
    EXPECT_EQ(px[5], 1u);
    EXPECT_EQ(px[6], 2u);
    EXPECT_EQ(px[13], 5u);
    EXPECT_EQ(px[14], 6u);
    EXPECT_EQ(px[0], 0u);
    // Outside the texture, or of another pixel size: refused, nothing written.
    EXPECT_FALSE(page->updateRegion(0, 3, 3, 2, 1, cell, qel::PF_A8R8G8B8));
    EXPECT_FALSE(page->updateRegion(0, 0, 0, 1, 1, cell, qel::PF_R8G8B8));
    EXPECT_EQ(rr->misuses().size(), 2u);
    page->release();

    // A texture from an image holds the rectangle's pixels at its top-left.
    std::vector<std::uint8_t> pixels(6 * 4 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    qel::Image image;
    ASSERT_TRUE(image.loadDynamicImage(pixels.data(), 6, 4, qel::PF_A8R8G8B8));
    // Right and bottom are inclusive, as the 12 bytes (3 pixels) compared per row show. Texture
    // row 0 is image pixels 2..4 of row 1, starting at byte (1 * 6 + 2) * 4 = 32; texture row 1
    // starts 16 bytes in.
    const qel::Rect rect(2, 1, 4, 2);
    qel::ITexture* tile = tm->createTextureFromImageRect(&image, &rect, 4, 4, 1, 1, 0, 3, 3);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getWidth(), 4u);
    const auto& b = rr->info(tile)->bytes;
    EXPECT_EQ(std::memcmp(b.data(), &pixels[(1 * 6 + 2) * 4], 12), 0);
    EXPECT_EQ(std::memcmp(b.data() + 16, &pixels[(2 * 6 + 2) * 4], 12), 0);
    qel::ITexture* whole = tm->createTextureFromImage(&image, nullptr, 1, 1, 0, 3, 3);
    ASSERT_NE(whole, nullptr);
    const auto& held = rr->info(whole)->bytes;
    EXPECT_EQ(std::vector<unsigned char>(held.begin(), held.end()), std::vector<unsigned char>(pixels.begin(), pixels.end()));
    // Its right edge, column 6, lies past the last column (5) of the 6-wide image.
    const qel::Rect outside(4, 0, 6, 1);
    EXPECT_EQ(tm->createTextureFromImage(&image, &outside, 1, 1, 0, 3, 3), nullptr);
    tile->release();
    whole->release();
}

TEST_F(RefRender, FileTexturesTakeTheSizeInTheirHeader) {
    // Removed with its files whatever the test's outcome.
    const TempDir dir;
    // The module reads the size from the IHDR of a 40 x 24 RGBA PNG, and
    // believes it since 37 bytes can hold that many pixels deflated.
    const Bytes png = pngHead(40, 24, 8, 6, 37);
    dir.write("font.png", std::string(png.begin(), png.end()));
    // A DDS head of 20 bytes cannot hold the 8192 x 8192 it claims.
    const Bytes hostile = ddsHead(8192, 8192, "DXT1", 20);
    dir.write("hostile.dds", std::string(hostile.begin(), hostile.end()));
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    const std::string oldRoot = fs->getDataRoot();
    // Names now resolve inside the temporary directory. The old root comes back before the first
    // ASSERT, so an early return cannot leave it changed.
    fs->setDataRoot(dir.path());

    qel::ITextureManager* tm = rs->getTextureManager();
    // The file was written as font.png, so this load only works if the lookup ignores letter case.
    qel::ITexture* loaded = tm->loadTexture("FONT.PNG", 1, 1, 0, 0, 0, 0, 1);
    qel::ITexture* missing = tm->loadTexture("Nothing.png", 1, 1, 0, 0, 0, 0, 1);
    qel::ISurface* surface = rs->createSurfaceFromFile("font.png");
    qel::ITexture* fromMemory =
        tm->createTextureFromMemory(png.data(), unsigned(png.size()), 2, 2, 0, 0, 0, 0, 1, "x.png");
    EXPECT_EQ(tm->loadTexture("hostile.dds", 1, 1, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(rs->createSurfaceFromFile("hostile.dds"), nullptr);
    fs->setDataRoot(oldRoot);

    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getWidth(), 40u);
    EXPECT_EQ(loaded->getHeight(), 24u);
    // The pixels are held at 4 bytes each whatever the file stores: 40 x 24 x 4 = 3840.
    EXPECT_EQ(loaded->getMemorySize(), 40u * 24u * 4u);
    EXPECT_EQ(missing, nullptr);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getWidth(), 40u);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(fromMemory->getHeight(), 24u);
    EXPECT_EQ(refrender::select(rr->calls(), {"loadTexture"}),
              (std::vector<std::string>{"loadTexture(\"FONT.PNG\",1,1,0,0,0,0,1)=tex#1",
                                        "loadTexture(\"Nothing.png\",1,1,0,0,0,0,1)=null",
                                        "loadTexture(\"hostile.dds\",1,1,0,0,0,0,1)=null"}));
    loaded->release();
    surface->release();
    fromMemory->release();
}

// A device's loader fails on a picture whose bytes cannot hold the size its
// header claims, so the module refuses it too, and hostile heads (an Mpw frame
// of a few dozen bytes) buy no memory. Each believable row is the least its
// format allows; one byte less is refused.
TEST_F(RefRender, PicturesTheirBytesCannotHoldAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
        // The cases with sizes show the least byte count their format allows. The matching "a byte
        // short" rows, and the DXT5 row given only a DXT1's bytes, must be refused.
        unsigned width;  // 0: refused
        unsigned height;
    };
    const Case cases[] = {
        {"DDS head of 20 bytes", ddsHead(16384, 16384, "DXT1", 20), 0, 0},
        {"DDS header alone", ddsHead(8192, 8192, "DXT1", 128), 0, 0},
        {"DDS 64 x 64 DXT1", ddsHead(64, 64, "DXT1", 128 + 16 * 16 * 8), 64, 64},
        {"DDS 64 x 64 DXT1, a byte short", ddsHead(64, 64, "DXT1", 128 + 16 * 16 * 8 - 1), 0, 0},
        {"DDS 64 x 64 DXT5, a DXT1's bytes", ddsHead(64, 64, "DXT5", 128 + 16 * 16 * 8), 0, 0},
        {"DDS of no width", ddsHead(0, 16, "DXT1", 4096), 0, 0},
        {"PNG head", pngHead(8192, 4096, 8, 6, 33), 0, 0},
        {"PNG 40 x 24 RGBA", pngHead(40, 24, 8, 6, 37), 40, 24},
        {"PNG 40 x 24 RGBA, a byte short", pngHead(40, 24, 8, 6, 36), 0, 0},
        {"PNG of an unknown colour type", pngHead(4, 4, 8, 5, 512), 0, 0},
        {"JPEG head", jpegHead(8192, 8192, 15), 0, 0},
        {"JPEG 16 x 16", jpegHead(16, 16, 16), 16, 16},
        {"JPEG 16 x 16, a byte short", jpegHead(16, 16, 15), 0, 0},
        {"BMP head", bmpHead(8192, 4096, 24, 54), 0, 0},
        {"BMP 4 x 2, 24 bits", bmpHead(4, 2, 24, 54 + 2 * 12), 4, 2},
        {"BMP 4 x 2, a byte short", bmpHead(4, 2, 24, 54 + 2 * 12 - 1), 0, 0},
        {"BLP1 head", blpHead("BLP1", 0, 8192, 8192, 20), 0, 0},
        {"BLP2 head", blpHead("BLP2", 2, 8192, 8192, 20), 0, 0},
        {"BLP2 8 x 8 DXT1", blpHead("BLP2", 2, 8, 8, 1172 + 4 * 8), 8, 8},
        {"BLP2 8 x 8 DXT1, a byte short", blpHead("BLP2", 2, 8, 8, 1172 + 4 * 8 - 1), 0, 0},
        {"BLP2 of an unknown encoding", blpHead("BLP2", 9, 8, 8, 4096), 0, 0},
        {"PCX head", pcxHead(8192, 8192, 128), 0, 0},
        {"PCX 8 x 2", pcxHead(8, 2, 129), 8, 2},
        {"PCX 8 x 2, a byte short", pcxHead(8, 2, 128), 0, 0},
        {"no header the module knows", Bytes(72, 0x5A), 1, 1},
    };
    // The test asserts that the allocation probe is available before any case runs.
    ASSERT_TRUE(codectest::LargestAllocation::available());
    qel::ITextureManager* tm = rs->getTextureManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned size = static_cast<unsigned>(c.bytes.size());
        // The largest allocation the probe reports for the calls made after it is constructed must
        // stay within 64 KiB, even for heads that claim 8192 x 8192.
        codectest::LargestAllocation largest;
        qel::ISurface* surface = rs->createSurfaceFromMemory(c.bytes.data(), size);
        // An empty name leaves the bytes alone to tell the format; the TGA cases below depend on
        // the name instead.
        qel::ITexture* texture = tm->createTextureFromMemory(c.bytes.data(), size, 1, 1, 0, 0, 0, 0, 1, "");
        // What an Mpw frame does next: a texture of the whole surface.
        qel::ITexture* copy = surface ? tm->createTextureFromSurface(surface, nullptr, 1, 1, 0, 0, 0) : nullptr;
        EXPECT_LE(largest.bytes(), 64u << 10);
        // A nonzero width means accepted with that size; a picture without a known header is
        // accepted as 1 x 1.
        if (c.width) {
            ASSERT_NE(surface, nullptr);
            EXPECT_EQ(surface->getWidth(), c.width);
            EXPECT_EQ(surface->getHeight(), c.height);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getWidth(), c.width);
            EXPECT_EQ(texture->getHeight(), c.height);
        } else {
            EXPECT_EQ(surface, nullptr);
            EXPECT_EQ(texture, nullptr);
        }
        if (copy) copy->release();
        if (texture) texture->release();
        if (surface) surface->release();
    }
    // TGA has no signature; the name tells it.
    const Bytes tga = tgaHead(8, 4, 2, 32, 18 + 8 * 4 * 4);
    qel::ITexture* whole = tm->createTextureFromMemory(tga.data(), unsigned(tga.size()), 1, 1, 0, 0, 0, 0, 1, "a.tga");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getWidth(), 8u);
    whole->release();
    EXPECT_EQ(tm->createTextureFromMemory(tga.data(), unsigned(tga.size() - 1), 1, 1, 0, 0, 0, 0, 1, "a.tga"), nullptr);
    const Bytes runs = tgaHead(256, 1, 10, 32, 18 + 2 * 5);  // two run packets of 128 pixels
    qel::ITexture* packed =
        tm->createTextureFromMemory(runs.data(), unsigned(runs.size()), 1, 1, 0, 0, 0, 0, 1, "a.TGA");
    ASSERT_NE(packed, nullptr);
    packed->release();
    EXPECT_EQ(tm->createTextureFromMemory(runs.data(), unsigned(runs.size() - 1), 1, 1, 0, 0, 0, 0, 1, "a.tga"),
              nullptr);
    // Bytes of no TGA image type under a TGA name are no header at all.
    const Bytes typeless = tgaHead(8, 4, 4, 32, 18);
    qel::ITexture* unknown =
        tm->createTextureFromMemory(typeless.data(), unsigned(typeless.size()), 1, 1, 0, 0, 0, 0, 1, "a.tga");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getWidth(), 1u);
    unknown->release();
    EXPECT_TRUE(rr->misuses().empty());
}

// Hostile pictures each below the per-object limit must not add up without
// bound: a PNG head claiming 16384 x 16384 one-bit pixels over as many zeros
// as deflate could expand into them is believed, and an Mpw frame asks for a
// texture of every 2048-pixel tile of it. All live buffers and textures
// together stay within the budget; a creation beyond it fails, as on a device
// out of memory, and what is given back makes room again.
TEST_F(RefRender, LiveObjectsStayWithinTheMemoryBudget) {
    EXPECT_EQ(rr->memoryBudget(), 256ull << 20);
    // A 2048 x 2048 tile at 4 bytes is 16 MiB, so the budget holds exactly three.
    const unsigned long long tileBytes = 2048ull * 2048 * 4;
    rr->setMemoryBudget(3 * tileBytes);
    const Bytes png = pngHead(16384, 16384, 1, 0, 33 + (16384u * 2049u + 1031) / 1032);
    qel::ITextureManager* tm = rs->getTextureManager();
    std::vector<qel::ISurface*> surfaces;
    std::vector<qel::ITexture*> tiles;
    for (int frame = 0; frame < 2; ++frame) {
        qel::ISurface* surface = rs->createSurfaceFromMemory(png.data(), unsigned(png.size()));
        ASSERT_NE(surface, nullptr);
        surfaces.push_back(surface);
        // Two frames of four tiles ask for eight textures, and only three fit. heldBytes is
        // exactly three tiles while both surfaces are live, so surfaces add nothing to it.
        for (int tile = 0; tile < 4; ++tile) {
            const qel::Rect rect(tile * 2048, 0, tile * 2048 + 2047, 2047);
            if (qel::ITexture* t = tm->createTextureFromSurface(surface, &rect, 1, 1, 0, 3, 3)) tiles.push_back(t);
        }
    }
    EXPECT_EQ(tiles.size(), 3u);
    EXPECT_EQ(rr->heldBytes(), 3 * tileBytes);
    qel::IBufferManager* bm = rs->getBufferManager();
    // 16 x 1024 bytes fail while the budget is full.
    EXPECT_EQ(bm->createVertexBuffer(16, 1024, 1, 0), nullptr) << "buffers share the budget";
    tiles.back()->release();
    tiles.pop_back();
    qel::IVertexBuffer* vb = bm->createVertexBuffer(16, 1024, 1, 0);
    ASSERT_NE(vb, nullptr) << "a release makes room";
    // After one tile is released: two tiles plus the 16384-byte buffer.
    EXPECT_EQ(rr->heldBytes(), 2 * tileBytes + 16 * 1024);
    vb->release();
    for (qel::ITexture* t : tiles) t->release();
    for (qel::ISurface* s : surfaces) s->release();
    EXPECT_EQ(rr->heldBytes(), 0u);
    EXPECT_TRUE(rr->misuses().empty());
    rr->reset();
    // reset puts the default budget of 256 MiB back.
    EXPECT_EQ(rr->memoryBudget(), 256ull << 20);
}

TEST_F(RefRender, RecordingOffKeepsStateAndChecks) {
    rr->setRecording(false);
    const unsigned long long before = rr->callCount();
    rs->setCullingMode(1);
    qel::IVertexBuffer* vb = rs->getBufferManager()->createVertexBuffer(24, 4, 6, 0);
    vb->release();
    vb->release();
    rr->setRecording(true);
    EXPECT_TRUE(rr->calls().empty());
    // Five calls are counted without being recorded: setCullingMode, getBufferManager,
    // createVertexBuffer and both releases.
    EXPECT_EQ(rr->callCount() - before, 5u);
    EXPECT_EQ(rs->getCullingMode(), 1);
    // Checks stay on, so the double release is still a misuse.
    EXPECT_EQ(rr->misuses().size(), 1u);
}

TEST_F(RefRender, DeviceLossKeepsObjectsAndAnswersAsTold) {
    qel::IVertexBuffer* vb = makeQuadBuffer();
    rr->clearCalls();
    // onDeviceLost answers 0 and onDeviceReset answers -3, as the checks below confirm.
    rr->setDeviceResults(0, -3);
    EXPECT_EQ(rs->onDeviceLost(), 0);
    vb->onDeviceLost();
    EXPECT_TRUE(rr->info(vb)->lost);
    EXPECT_TRUE(rr->state()->deviceLost);
    EXPECT_EQ(rs->onDeviceReset(), -3);
    EXPECT_TRUE(rr->state()->deviceLost) << "a failed reset leaves the device lost";
    vb->onDeviceReset();
    float* v = static_cast<float*>(vb->lock(0, 0, 0));
    ASSERT_NE(v, nullptr);
    // makeQuadBuffer wrote 11 into float 11, and a lost device keeps the buffer's memory.
    EXPECT_EQ(v[11], 11.0f) << "the memory survives";
    vb->unlock();
    EXPECT_EQ(refrender::withoutGetters(rr->calls()),
              (std::vector<std::string>{"onDeviceLost()=0", "vb#1.onDeviceLost()", "onDeviceReset()=-3",
                                        "vb#1.onDeviceReset()", "vb#1.lock(0,0,0)=ok", "vb#1.unlock()"}));
    vb->release();
}

TEST_F(RefRender, CapabilitiesAreTheControlsRecord) {
    const qel::RenderSystemCapabilities* caps = rs->getCapabilities();
    EXPECT_TRUE(caps->hasCapability(qel::RSC_NON_POWER_OF_2_TEXTURES));
    EXPECT_EQ(caps->getMaxTextureSize(), 2048u);
    rr->setCapabilities(qel::RenderSystemCapabilities());
    rr->capabilities().setMaxTextureSize(256);
    // caps is the object the control changes, not a copy, so the default-constructed record shows
    // at once.
    EXPECT_FALSE(caps->hasCapability(qel::RSC_NON_POWER_OF_2_TEXTURES));
    EXPECT_EQ(caps->getMaxTextureSize(), 256u);
    rr->reset();
    // reset restores a maximum texture size of 2048.
    EXPECT_EQ(caps->getMaxTextureSize(), 2048u);
}

TEST_F(RefRender, ResetNumbersAfterLiveObjects) {
    qel::IBufferManager* bm = rs->getBufferManager();
    qel::IVertexBuffer* a = bm->createVertexBuffer(4, 1, 6, 0);
    qel::IVertexBuffer* b = bm->createVertexBuffer(4, 1, 6, 0);
    a->release();
    rr->reset();
    // reset forgets released objects but does not renumber the living ones: b stays vb#2, and the
    // next buffer is vb#3.
    EXPECT_EQ(rr->label(a), "?") << "released objects are forgotten";
    EXPECT_EQ(rr->label(b), "vb#2");
    qel::IVertexBuffer* c = bm->createVertexBuffer(4, 1, 6, 0);
    EXPECT_EQ(rr->label(c), "vb#3");
    EXPECT_EQ(rr->live(Kind::VertexBuffer), 2u);
    b->release();
    c->release();
}

TEST(RefRenderModules, EachNameIsItsOwnModule) {
    ASSERT_NE(refrender::openModule("Zintaro.dll"), nullptr);
    void* obrenta = refrender::openModule("Obrenta.dll");
    ASSERT_NE(obrenta, nullptr);
    refrender::IControl* z = refrender::control("Zintaro.dll");
    refrender::IControl* o = refrender::control("Obrenta.dll");
    ASSERT_NE(o, nullptr);
    EXPECT_NE(z, o);
    o->reset();
    qel::RenderSystemParams params;
    params.renderSystemType = 1;
    qel::IRenderSystem* rs = refrender::createFunction(obrenta)(&params);
    ASSERT_NE(rs, nullptr);
    // The module keeps the address of the params it was given.
    EXPECT_EQ(o->paramsAddress(), &params);
    // The creation call of the render system is recorded as the first call.
    EXPECT_EQ(o->calls().at(0).text, "createRenderSystem(params)=rs#1");
    rs->release();
    o->reset();
}

TEST(RefRenderModules, BrokenModulesFailAsNamed) {
    void* noExport = refrender::openModule("NoExport.dll");
    ASSERT_NE(noExport, nullptr) << dlerror();
    // The module loads but has no create function and no control.
    EXPECT_EQ(refrender::createFunction(noExport), nullptr);
    EXPECT_EQ(refrender::control("NoExport.dll"), nullptr);
    void* nullExport = refrender::openModule("NullExport.dll");
    ASSERT_NE(nullExport, nullptr) << dlerror();
    auto create = refrender::createFunction(nullExport);
    ASSERT_NE(create, nullptr);
    qel::RenderSystemParams params;
    // The create function exists but returns null.
    EXPECT_EQ(create(&params), nullptr);
    EXPECT_EQ(refrender::control("Nowhere.dll"), nullptr) << "only loaded modules are found";
}

// The engine hands the module the client's own record: same address, same
// bytes, padding and fields the engine never reads included.
TEST(RefRenderEngine, ModuleReceivesTheClientsRecord) {
    // Any engine left from an earlier test is released first, so createMorvane builds a new one.
    if (getMorvane()) getMorvane()->release();
    qel::RenderSystemParams params;
    params.moduleFlag5 = 0x5A;
    params.moduleValue8 = -7;
    params.moduleText.assign("client text");
    params.hardwareSkinning = 1;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    refrender::IControl* rr = refrender::control();
    ASSERT_NE(rr, nullptr);
    EXPECT_EQ(rr->paramsAddress(), &params);
    ASSERT_EQ(rr->paramsBytes().size(), sizeof params);
    // All bytes must match, padding included, which only holds if the record itself, not a copy of
    // its fields, reaches the module.
    EXPECT_EQ(std::memcmp(rr->paramsBytes().data(), &params, sizeof params), 0);
    EXPECT_EQ(engine->getRenderSystem(), rr->renderSystem());
    const unsigned before = rr->live(Kind::RenderSystem);
    engine->release();
    // Releasing the engine releases exactly one render system.
    EXPECT_EQ(rr->live(Kind::RenderSystem), before - 1);
}

}  // namespace
