/*
 * Keeps a trail of points made at a bone and draws it as a strip of quads. update ages the points,
 * moves them and drops the dead ones, then makes a point in makePoint each time the emission timer
 * passes the interval set by edgesPerSecond. makePoint spreads U evenly over all points. join
 * turns each pair of neighbouring points into a quad in the locked ribbon vertex buffer and draws
 * in batches of MAX_QUADS. renderGeometry lets join draw under the caller's state, while render
 * sets its own state and world matrix first.
 */
#include <morvane/RibbonSystem.h>

#include "fx/EffectAppearance.h"
#include "fx/EffectFrameTime.h"
#include "fx/EffectHost.h"
#include "fx/EffectLifetime.h"
#include "core/LibraryHeap.h"

#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/FX.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Math.h>
#include <morvane/RenderQueueId.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/RibbonEmitterData.h>

#include <cmath>
#include <limits>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(RibbonSystem)

namespace {

const int TEXTURE_PRIORITY = 400;
// Quads one draw of the ribbon buffers can hold.
const unsigned MAX_QUADS = FX::FX_SEG_NUM - 1;

bool singleStreamGeometry()
{
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    return params && params->singleStreamGeometry;
}

void vertex(PosColorTex0& v, const Vector3& p, std::uint32_t colour, float u, float tv)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.color = colour;
    v.u = u;
    v.v = tv;
}

}  // namespace

RibbonSystem::RibbonSystem()
    : m_pData(nullptr),
      m_pBone(nullptr),
      m_pNode(nullptr),
      m_bTextureRequested(0),
      m_emissionTimer(0.0f),
      m_lastEmissionTime(0xFFFFFFFFu),
      m_tint(1.0f, 1.0f, 1.0f, 1.0f),
      m_generation(EngineGeneration::current())
{
    // All zero until the first updateAppearance: queue 0 reads as not ready.
    zeroEffectAppearance(m_appearance);
}

RibbonSystem::RibbonSystem(const RibbonSystem& other)
    : m_pData(other.m_pData),
      m_pBone(other.m_pBone),
      m_pNode(other.m_pNode),
      m_texture(other.m_texture),
      m_bTextureRequested(other.m_bTextureRequested),
      m_emissionTimer(other.m_emissionTimer),
      m_lastEmissionTime(other.m_lastEmissionTime),
      m_tint(other.m_tint),
      m_appearance(other.m_appearance),
      m_points(other.m_points),
      m_saved(other.m_saved),
      m_generation(EngineGeneration::current())
{
}

RibbonSystem& RibbonSystem::operator=(const RibbonSystem& other)
{
    if (this == &other) return *this;
    m_pData = other.m_pData;
    m_pBone = other.m_pBone;
    m_pNode = other.m_pNode;
    // The system stays with the engine it was made under.
    bindToEngine();
    assignEffectTexture(m_texture, other.m_texture, m_generation);
    m_bTextureRequested = other.m_bTextureRequested;
    m_emissionTimer = other.m_emissionTimer;
    m_lastEmissionTime = other.m_lastEmissionTime;
    m_tint = other.m_tint;
    m_appearance = other.m_appearance;
    m_points = other.m_points;
    m_saved = other.m_saved;
    return *this;
}

RibbonSystem::~RibbonSystem()
{
    forgetQueued(this);
    if (ended()) forgetTextureOfEndedEngine(m_texture);
    m_texture.unload();
    m_points.clear();
}

bool RibbonSystem::live() const { return effectLive(m_generation); }

bool RibbonSystem::ended() const { return effectEnded(m_generation); }

// Ribbons are not counted, so the join result is ignored.
void RibbonSystem::bindToEngine() { joinRunningEngine(m_generation); }

const Matrix4& RibbonSystem::getWorldTransform() const { return EffectHost::fullTransform(m_pNode); }

IModel* RibbonSystem::getModle() const { return EffectHost::model(m_pNode); }

bool RibbonSystem::renderable() const
{
    if (!live()) return false;
#ifndef MORVANE_OLDER_BUILD
    if (!FX::m_bFX) return false;
#endif
    // Two points are the least that make one quad.
    return m_points.size() >= 2 && m_texture.getTexture() && m_appearance.queueId != 0;
}

void RibbonSystem::update(const AnimationTime* time, float ms, IRenderSystem*, bool emit)
{
    bindToEngine();
    if (!FX::m_pIBRS || !FX::m_pVBRS || !m_pBone || !m_pData || !time || !live()) return;
    // ms is replaced in place by the step effectFrameTime gives.
    if (!effectFrameTime(ms, ms)) return;
    const RibbonEmitterData& d = *m_pData;

    // While visibility is 0 or less, points neither age nor move and none are made.
    if (d.visibility.evaluate(*time) > 0.0f) {
        // Ageing, oldest first. A life that is not finite would never end.
        const float dt = ms / 1000.0f;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            RibbonPoint& p = m_points[i];
            // Life is in milliseconds; makePoint sets it from lifespan × 1000.
            p.life -= ms;
            if (p.life < 0.0f || !std::isfinite(p.life)) continue;
            p.top += p.velocity * dt;
            p.bottom += p.velocity * dt;
            // Gravity changes the velocity after the position step, and a new point starts at
            // rest, so its first update does not move it.
            p.velocity.y += d.gravity * dt;
            if (kept != i) m_points[kept] = p;
            ++kept;
        }
        m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(kept), m_points.end());

        // A zero rate returns here, which also skips the texture request and the appearance below
        // for this update.
        if (Math::RealEqual(d.edgesPerSecond, 0.0f, std::numeric_limits<float>::epsilon())) return;
        // Milliseconds between points: 20 per second gives 50.
        const float interval = 1000.0f / d.edgesPerSecond;
        // No second point is made for the same animation time.
        if (m_lastEmissionTime == time->current) return;
        m_emissionTimer += ms;
        // At most one point per update, with the remainder kept: interval 50, timer 40 and ms 30
        // give 70, so one point is made and the timer drops to 20. The timer drops even when emit
        // is false.
        if (m_emissionTimer > interval) {
            if (emit) makePoint(*time);
            m_emissionTimer -= interval;
        }
    }

    if (!m_points.empty() && !m_bTextureRequested) {
        m_texture.load(d.texturePath, 0, 0, 2, 2, 0, TEXTURE_PRIORITY);
        m_bTextureRequested = 1;
    }
    if (!m_points.empty() && m_texture.getTexture()) updateAppearance();
}

void RibbonSystem::makePoint(const AnimationTime& time)
{
    const RibbonEmitterData& d = *m_pData;
    const Matrix4& b = m_pBone->getFullTransform();
    const Vector3& pivot = m_pBone->getPivot();
    const Vector3& c = m_pBone->getTransformedPivot();
    // A bone scaled to nothing gives no direction rather than NaN.
    Vector3 up = b * (pivot + Vector3(0.0f, 1.0f, 0.0f)) - c;
    up.normalize();

    RibbonPoint p;
    p.top = c + up * d.heightAbove.evaluate(time);
    p.bottom = c - up * d.heightBelow.evaluate(time);
    p.topU = p.bottomU = 0.0f;
    p.topV = 0.0f;
    p.bottomV = 1.0f;
    const Color3 colour = d.color.evaluate(time);
    // The tint multiplies the record's colour, and the record's alpha is used as alpha.
    p.color = m_tint * Color4(colour.r, colour.g, colour.b, d.alpha.evaluate(time));
    p.life = d.lifespan * 1000.0f;
    // Flags a point made after the clock went back: last emission 900 and now 100 gives 1.
    p.discontinuity = m_lastEmissionTime > time.current ? 1 : 0;
    m_lastEmissionTime = time.current;
    p.velocity = Vector3(0.0f, 0.0f, 0.0f);
    // A life no frame rate can wear out would grow the ribbon without end:
    // it keeps what MAX_POINTS allows and lets the oldest go first.
    if (m_points.size() >= MAX_POINTS)
        m_points.erase(m_points.begin(), m_points.begin() + static_cast<std::ptrdiff_t>(m_points.size() - MAX_POINTS + 1));
    m_points.push_back(p);

    const std::size_t n = m_points.size();
    // U runs evenly from 0 at the oldest point to 1 at the newest: 5 points get 0, 0.25, 0.5, 0.75
    // and 1. It is set only when a point is made.
    if (n > 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(n - 1);
            m_points[i].topU = u;
            m_points[i].topV = 0.0f;
            m_points[i].bottomU = u;
            m_points[i].bottomV = 1.0f;
        }
    }
}

void RibbonSystem::updateAppearance()
{
    fillEffectAppearance(m_appearance, FX::m_pVBRS, FX::m_pIBRS, RENDER_QUEUE_RIBBON, m_pData->blendType, m_texture.getTexture());
}

// When selfDrawn is set, the vertex format is set and cleared and the stream is unbound
// afterwards; when it is not, the buffers stay bound for the caller.
void RibbonSystem::drawQuads(IRenderSystem* rs, unsigned quads, bool selfDrawn)
{
    FX::m_pVBRS->unlock();
    if (selfDrawn) rs->setVertexFormat(VERTEX_FORMAT_POS_COLOR_TEX);
    if (singleStreamGeometry()) {
        rs->drawIndexedBuffers(2, quads * 6, 0, quads * 4, VERTEX_SIZE, FX::m_pIBRS, FX::m_pVBRS);
    } else if (selfDrawn) {
        rs->setStreamSource(0, FX::m_pVBRS, 0, VERTEX_SIZE);
        rs->setIndexBuffer(FX::m_pIBRS);
        rs->drawIndexed(2, quads * 6, 0, quads * 4);
        rs->setIndexBuffer(nullptr);
        rs->setStreamSource(0, nullptr, 0, VERTEX_SIZE);
    } else {
        rs->setIndexBuffer(FX::m_pIBRS);
        rs->setStreamSource(0, FX::m_pVBRS, 0, VERTEX_SIZE);
        rs->drawIndexed(2, quads * 6, 0, quads * 4);
    }
    if (selfDrawn) rs->setVertexFormat(0);
}

void RibbonSystem::join(IRenderSystem* rs, void* locked, bool selfDrawn)
{
    auto* v = static_cast<PosColorTex0*>(locked);
    const std::size_t n = m_points.size();
    unsigned q = 0;
    // Pair i and i+1 make quad q; the top and bottom of each point give two corners, each with
    // that point's colour.
    for (std::size_t i = 0; i + 1 < n;) {
        const RibbonPoint& a = m_points[i];
        const RibbonPoint& b = m_points[i + 1];
        PosColorTex0* quad = v + 4 * q;
        const std::uint32_t ca = a.color.getAsARGB();
        const std::uint32_t cb = b.color.getAsARGB();
        vertex(quad[0], a.top, ca, a.topU, a.topV);
        vertex(quad[1], a.bottom, ca, a.bottomU, a.bottomV);
        vertex(quad[2], b.top, cb, b.topU, b.topV);
        vertex(quad[3], b.bottom, cb, b.bottomU, b.bottomV);
        ++i;
        // The quad that fills a batch of MAX_QUADS is drawn at once, and the lock is taken again
        // only if pairs remain.
        if (q < MAX_QUADS - 1) {
            ++q;
            // The strip stops before a point made after the clock went back.
            if (i + 1 >= n || m_points[i + 1].discontinuity) break;
            continue;
        }
        drawQuads(rs, MAX_QUADS, selfDrawn);
        q = 0;
        if (i + 1 >= n) return;
        v = static_cast<PosColorTex0*>(FX::m_pVBRS->lock(0, 0, selfDrawn ? 0 : 1));
        // A failed re-lock ends the join: nothing is written through null.
        if (!v) return;
    }
    // Draws the part-filled last batch, including one cut short by a discontinuity.
    if (q > 0) drawQuads(rs, q, selfDrawn);
}

void RibbonSystem::renderGeometry(IRenderSystem* rs)
{
    if (m_points.size() < 2 || !rs || !FX::m_pVBRS || !FX::m_pIBRS || !live()) return;
    void* locked = FX::m_pVBRS->lock(0, 0, 1);
    if (!locked) return;
    // join runs under the caller's render state, and the ribbon buffers stay bound when it
    // returns.
    join(rs, locked, false);
}

void RibbonSystem::render(IRenderSystem* rs, bool flag)
{
    if (!flag || !rs || !m_pData || m_points.size() < 2 || !m_texture.getTexture() || !live()) return;
    if (!FX::m_pVBRS || !FX::m_pIBRS) return;
    void* locked = FX::m_pVBRS->lock(0, 0, 1);
    if (!locked) return;

    // The state is saved after the lock succeeds, so a failed lock changes nothing.
    saveContext(rs);
    setEffectRenderState(rs, m_texture.getTexture(), m_pData->blendType);

    const Matrix4 kept = rs->getWorldMatrix();
    // The strip is drawn under the node's full transform, and the caller's world matrix is put
    // back afterwards.
    rs->setWorldMatrix(EffectHost::fullTransform(m_pNode));
    join(rs, locked, true);
    rs->setWorldMatrix(kept);
    rs->setRenderPath(0);
    loadContext(rs);
}

// The same state order is used to save and to load.
void RibbonSystem::saveContext(IRenderSystem* rs) { saveEffectState(rs, m_saved, EffectStateOrder::COLOUR_FIRST); }

void RibbonSystem::loadContext(IRenderSystem* rs) { loadEffectState(rs, m_saved, EffectStateOrder::COLOUR_FIRST); }

}  // namespace qel
