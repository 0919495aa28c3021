/*
 * SetUp requires the engine and the reference module's control, turns render FX on and clears the
 * misuse record. Tests then build renderables with make and textures with texture. TearDown
 * releases both, checks that the module recorded no misuse and only then tears down the engine.
 */
#pragma once
// An engine on the reference render module, its call record cleared, and a
// render queue of the test's own.
#include "TestRenderable.h"
#include "support/EngineFixture.h"

#include <morvane/IMorvane.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>

#include <deque>
#include <string>
#include <vector>

namespace rqtest {

class RenderFixture : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NE(m_engine, nullptr);
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rs = m_engine->getRenderSystem();
        // The flag is static and shared by every test, so SetUp and TearDown both restore it.
        qel::RenderQueue::m_bRenderFX = true;
        // Misuse from engine startup is cleared, so only what a test causes is reported.
        rr->clearMisuses();
    }
    void TearDown() override {
        if (rr) {
            // Resets failure injection and recording that a test may have changed, before the
            // misuse check and the engine teardown.
            rr->clearFailures();
            rr->setRecording(true);
            EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << "the module saw misuse";
        }
        // Buffers and textures come from the render system, so they are released before the engine
        // goes away.
        for (TestRenderable& r : renderables) r.releaseBuffers();
        for (qel::ITexture* t : textures) t->release();
        qel::RenderQueue::m_bRenderFX = true;
        EngineFixture::TearDown();
    }

    TestRenderable& make(int queueId, qel::ITexture* texture = nullptr) {
        renderables.emplace_back();
        TestRenderable& r = renderables.back();
        r.appearance.queueId = queueId;
        r.appearance.texture0 = texture;
        return r;
    }
    qel::ITexture* texture() {
        // A 4x4 A8R8G8B8 texture with one level, kept for release in TearDown.
        textures.push_back(rs->getTextureManager()->createTexture(4, 4, qel::PF_A8R8G8B8, 1, 0, 0, 0, 0));
        return textures.back();
    }
    void setSingleStream(bool on) {
        // Copies the current parameters so that only singleStreamGeometry changes.
        qel::RenderSystemParams params = *m_engine->getRenderSystemParams();
        params.singleStreamGeometry = on ? 1 : 0;
        m_engine->setRenderSystemParams(params);
    }
    std::string label(const void* object) const { return rr->label(object); }
    std::vector<std::string> changes() const { return refrender::withoutGetters(rr->calls()); }

    refrender::IControl* rr = nullptr;
    qel::IRenderSystem* rs = nullptr;
    qel::RenderQueue queue;
    std::deque<TestRenderable> renderables;  // stable addresses
    std::vector<qel::ITexture*> textures;
};

}  // namespace rqtest
