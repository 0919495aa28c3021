#pragma once
// A renderable for the render-queue tests. Drawn as geometry it binds its own
// buffers and draws them; as a particle system it writes `quads` quads into
// the particle ring, vertex x holding `mark` + the quad number; drawn with its
// own state (queue 7) it sets a colour that the queue itself never sets.
// Either draw first runs `onDraw`, the client's code a draw may run.
#include <morvane/FX.h>
#include <morvane/IBufferManager.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IRenderable.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/IIndexBuffer.h>

#include <cstdint>
#include <functional>

namespace rqtest {

class TestRenderable final : public qel::IRenderable {
public:
    qel::Appearance appearance;
    qel::Matrix4 world = identity();
    float shadowAlpha = -1.0f;
    qel::IModel* model = nullptr;
    unsigned quads = 0;       // > 0: a particle system
    float mark = 0.0f;        // first quad's x
    float colorMark = 0.0f;   // red of the colour set by render(rs, true)
    int geometryCalls = 0;
    int renderCalls = 0;
    std::function<void()> onDraw;

    // Own vertex and index buffers, as a sub-model would have.
    void makeBuffers(qel::IRenderSystem* rs, unsigned vertices = 4, unsigned indices = 6) {
        appearance.vertexBuffer = rs->getBufferManager()->createVertexBuffer(24, vertices, 1, 0);
        appearance.indexBuffer = rs->getBufferManager()->createIndexBuffer(0, indices, 1, 0);
        // Quads 0, 1, ... so that any whole-quad range stays within its vertices.
        if (auto* p = static_cast<std::uint16_t*>(appearance.indexBuffer->lock(0, 0, 0))) {
            static const std::uint16_t quad[6] = {0, 1, 3, 3, 1, 2};
            for (unsigned i = 0; i < indices; ++i) p[i] = static_cast<std::uint16_t>(i / 6 * 4 + quad[i % 6]);
            appearance.indexBuffer->unlock();
        }
        appearance.vertexStride = 24;
        appearance.indexCount = static_cast<std::uint16_t>(indices);
        appearance.vertexEnd = static_cast<std::uint16_t>(vertices - 1);
    }
    void releaseBuffers() {
        if (appearance.vertexBuffer) appearance.vertexBuffer->release();
        if (appearance.indexBuffer) appearance.indexBuffer->release();
        appearance.vertexBuffer = nullptr;
        appearance.indexBuffer = nullptr;
    }

    void render(qel::IRenderSystem* rs, bool ownState) override {
        ++renderCalls;
        if (onDraw) onDraw();
        if (ownState) rs->setColor(qel::Color4(colorMark, 0.0f, 0.0f, 1.0f));
    }
    void renderGeometry(qel::IRenderSystem* rs) override {
        ++geometryCalls;
        if (onDraw) onDraw();
        if (quads) {
            writeQuads(rs);
            return;
        }
        const qel::Appearance& a = appearance;
        rs->setIndexBuffer(a.indexBuffer);
        rs->setStreamSource(0, a.vertexBuffer, 0, a.vertexStride);
        rs->drawIndexedRange(2, 0, a.indexStart, a.indexCount, a.vertexStart, a.vertexEnd);
    }
    const qel::Appearance& getAppearance() const override { return appearance; }
    const qel::Matrix4& getWorldTransform() const override { return world; }
    void setShadowAlpha(float alpha) override { shadowAlpha = alpha; }
    float getShadowAlpha() const override { return shadowAlpha; }
    qel::IModel* getModle() const override { return model; }

    static qel::Matrix4 identity() { return qel::Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

private:
    void writeQuads(qel::IRenderSystem* rs) {
        for (unsigned q = 0; q < quads; ++q) {
            if (!qel::FX::m_pVBData) return;
            qel::PosColorTex0* v = qel::FX::m_pVBData + 4 * qel::FX::m_indexVB;
            for (int k = 0; k < 4; ++k) {
                v[k].x = mark + static_cast<float>(q);
                v[k].y = static_cast<float>(k);
                v[k].z = 0.0f;
                v[k].color = 0xFFFFFFFFu;
                v[k].u = 0.0f;
                v[k].v = 0.0f;
            }
            if (!qel::FX::quadWritten(rs)) return;
        }
    }
};

}  // namespace rqtest
