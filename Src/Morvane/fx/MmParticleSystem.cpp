#include <morvane/MmParticleSystem.h>

#include "fx/EffectAppearance.h"
#include "fx/EffectColourPacking.h"
#include "fx/EffectFrameTime.h"
#include "fx/EffectHost.h"
#include "fx/EffectLifetime.h"
#include "model/ModelSkeleton.h"
#include "core/LibraryHeap.h"

#include <morvane/AnimationTime.h>
#include <morvane/FX.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/ParticleSystemEmitter.h>
#include <morvane/ParticleSystemEmitterFactory.h>
#include <morvane/RenderQueueId.h>
#include <morvane/RenderSystemParams.h>

#include <cmath>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(MmParticleSystem)

bool MmParticleSystem::m_b25d = true;
const unsigned MmParticleSystem::MAX_PARTICLES;

namespace {

const int TEXTURE_PRIORITY = 400;
// The kept appearance names the ribbon queue; only its being non-zero is
// ever read.
const std::int32_t KEPT_QUEUE_ID = 6;
const float HALF_DIAGONAL = 0.70710677f;
const Vector3 FORWARD_25D(-1.224745f, 1.0f, 1.224745f);
// A tile outside the record's rectangles, or a record without any, maps the
// whole texture.
const float WHOLE_TEXTURE[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

static_assert(MmParticleSystem::MAX_PARTICLES == FX::FX_QUADS_NUM, "one system's quads fit one draw of FX::m_pVB");

bool singleStreamGeometry()
{
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    return params && params->singleStreamGeometry;
}

// The x, y and z scale of the node's full transform; 1 without a node.
Vector3 nodeScale(ModelNode* node)
{
    Vector3 scale(1.0f, 1.0f, 1.0f);
    if (node) {
        Vector3 translation;
        Quaternion rotation;
        EffectHost::fullTransform(node).resolve(translation, rotation, scale);
    }
    return scale;
}

// Key 1 is reached at the life fraction m; a middle time at either end
// still gives a number rather than 0 / 0.
template <class T>
T blendThreeKeys(float t, float m, const T& k0, const T& k1, const T& k2)
{
    if (m >= t) {
        const float u = m > 0.0f ? t / m : 0.0f;
        return k0 * (1.0f - u) + k1 * u;
    }
    const float u = m < 1.0f ? (t - m) / (1.0f - m) : 1.0f;
    return k1 * (1.0f - u) + k2 * u;
}

Vector3 normalised(const Vector3& v)
{
    Vector3 n = v;
    n.normalize();
    return n;
}

}  // namespace

MmParticleSystem::MmParticleSystem()
    : m_pBone(nullptr),
      m_pData(nullptr),
      m_pNode(nullptr),
      m_pEmitter(nullptr),
      m_bTextureRequested(0),
      m_accumulator(0.0f),
      m_tint(1.0f, 1.0f, 1.0f, 1.0f),
      m_generation(EngineGeneration::current())
{
    zeroEffectAppearance(m_appearance);
}

MmParticleSystem::MmParticleSystem(const MmParticleSystem& other)
    : m_pBone(other.m_pBone),
      m_pData(other.m_pData),
      m_pNode(other.m_pNode),
      m_pEmitter(nullptr),
      m_particles(other.m_particles),
      m_bTextureRequested(other.m_bTextureRequested),
      m_texture(other.m_texture),
      m_accumulator(other.m_accumulator),
      m_appearance(other.m_appearance),
      m_tint(other.m_tint),
      m_saved(other.m_saved),
      m_generation(EngineGeneration::current())
{
}

MmParticleSystem& MmParticleSystem::operator=(const MmParticleSystem& other)
{
    if (this == &other) return *this;
    // The emitter is bound to this system: it stays.
    m_pBone = other.m_pBone;
    m_pData = other.m_pData;
    m_pNode = other.m_pNode;
    m_particles = other.m_particles;
    m_bTextureRequested = other.m_bTextureRequested;
    // The system stays with the engine it was made under.
    bindToEngine();
    assignEffectTexture(m_texture, other.m_texture, m_generation);
    m_accumulator = other.m_accumulator;
    m_appearance = other.m_appearance;
    m_tint = other.m_tint;
    m_saved = other.m_saved;
    return *this;
}

MmParticleSystem::~MmParticleSystem()
{
    forgetQueued(this);
    if (m_pEmitter) m_pEmitter->release();
    m_pEmitter = nullptr;
    if (ended()) forgetTextureOfEndedEngine(m_texture);
    m_texture.unload();
    m_particles.clear();
}

const Appearance& MmParticleSystem::getAppearance() const
{
    static Appearance shared = [] {
        Appearance a;
        zeroEffectAppearance(a);
        a.color = Color4(1.0f, 1.0f, 1.0f, 1.0f);
        return a;
    }();
    shared.queueId = RENDER_QUEUE_SELF;
    return shared;
}

bool MmParticleSystem::live() const { return effectLive(m_generation); }

bool MmParticleSystem::ended() const { return effectEnded(m_generation); }

void MmParticleSystem::bindToEngine() { joinRunningEngine(m_generation); }

const Matrix4& MmParticleSystem::getWorldTransform() const { return EffectHost::fullTransform(m_pNode); }

IModel* MmParticleSystem::getModle() const { return EffectHost::model(m_pNode); }

bool MmParticleSystem::renderable() const
{
    if (!live()) return false;
#ifndef MORVANE_OLDER_BUILD
    if (!FX::m_bFX) return false;
#endif
    // Without the shared buffers (failed start-up, device loss) there is
    // nothing to draw through.
    if (!FX::m_pVB || !FX::m_pIB) return false;
    return !m_particles.empty() && m_texture.getTexture() && m_appearance.queueId != 0;
}

void MmParticleSystem::update(const AnimationTime* time, float ms, int animationIndex, bool emit)
{
#ifndef MORVANE_OLDER_BUILD
    if (!FX::m_bFX) return;
#endif
    bindToEngine();
    if (!m_pData || !time || !live()) return;
    const MmParticleEmitterData& d = *m_pData;
    if (!effectFrameTime(ms, ms)) return;
    const float dt = ms / 1000.0f;
    const float g = d.gravity.evaluateAnimation(animationIndex, *time);

    // An unknown type is asked for again at every update: a factory may be
    // registered later.
    if (!m_pEmitter)
        m_pEmitter = ParticleSystemEmitterFactory::newEmitter(
            static_cast<unsigned>(static_cast<int>(d.emitterType)), this);

    if (m_pEmitter) {
        // Births are the owed count's whole part, clamped before it becomes
        // an integer; the accumulator keeps only the fraction, however many
        // the cap or the emit switch let through.
        const float owed = m_accumulator + dt * d.emissionRate.evaluateAnimation(animationIndex, *time);
        unsigned births = 0;
        if (!std::isfinite(owed)) {
            m_accumulator = 0.0f;
        } else if (owed < 1.0f) {
            m_accumulator = owed < 0.0f ? 0.0f : owed;
        } else {
            const float whole = std::trunc(owed);
            m_accumulator = owed - whole;
            births = whole >= static_cast<float>(MAX_PARTICLES) ? MAX_PARTICLES : static_cast<unsigned>(whole);
        }
        if (emit && births) {
            MmParticle working;
            for (unsigned n = 0; n < births; ++n) {
                if (m_particles.size() >= MAX_PARTICLES) break;
                m_particles.push_back(m_pEmitter->emit(working, animationIndex, time));
            }
        }
    }

    const Vector3 scale = nodeScale(m_pNode);
    const bool dragging = d.drag > 0.0f;
    std::size_t kept = 0;
    // The survivors keep their order. Each one's new state is written
    // straight into its kept place: updating it where it was and copying it
    // down after would read back, at once, bytes just stored in pieces, which
    // the processor cannot forward, and every particle behind a death pays
    // for that.
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        const MmParticle& p = m_particles[i];
        const Vector3 velocity = p.m_velocity + p.m_fallDirection * g * dt;
        const float damping = dragging ? std::exp(-d.drag * p.m_age) : 1.0f;
        const Vector3 position = p.m_position + (velocity * damping * dt) * scale;
        const float age = p.m_age + dt;
        const float t = age / p.m_life;
        // A life that is not a positive number would never reach its end.
        if (!(p.m_life > 0.0f) || !std::isfinite(p.m_life) || !(t < 1.0f)) continue;
        const float size = blendThreeKeys(t, d.middleTime, d.segmentSizes[0], d.segmentSizes[1], d.segmentSizes[2]);
        const Color4 colour =
            blendThreeKeys(t, d.middleTime, d.segmentColors[0], d.segmentColors[1], d.segmentColors[2]);
        MmParticle& q = m_particles[kept];
        if (kept != i) {
            q.m_fallDirection = p.m_fallDirection;
            q.m_birthPosition = p.m_birthPosition;
            q.m_life = p.m_life;
            q.m_tile = p.m_tile;
        }
        q.m_position = position;
        q.m_velocity = velocity;
        q.m_size = size;
        q.m_age = age;
        q.m_color = colour;
        ++kept;
    }
    m_particles.resize(kept);

    if (!m_particles.empty() && !m_bTextureRequested) {
        m_texture.load(d.texturePath, 0, 0, 2, 2, 0, TEXTURE_PRIORITY);
        m_bTextureRequested = 1;
    }
    if (!m_particles.empty() && m_texture.getTexture()) updateAppearance();
}

void MmParticleSystem::updateAppearance()
{
    fillEffectAppearance(m_appearance, FX::m_pVB, FX::m_pIB, KEPT_QUEUE_ID, m_pData->blendType, m_texture.getTexture());
}

void MmParticleSystem::render(IRenderSystem* rs, bool flag)
{
    if (!flag || !rs || !m_pData || m_particles.empty() || !m_texture.getTexture() || !live()) return;
    if (!FX::m_pVB || !FX::m_pIB) return;
    saveContext(rs);
    setEffectRenderState(rs, m_texture.getTexture(), m_pData->blendType);
    drawQuads(rs, true);
    rs->setRenderPath(0);
    loadContext(rs);
}

void MmParticleSystem::renderGeometry(IRenderSystem* rs)
{
    if (!rs || !m_pData || m_particles.empty() || !FX::m_pVB || !FX::m_pIB || !live()) return;
    drawQuads(rs, false);
}

namespace {

void drawBatch(IRenderSystem* rs, unsigned n, bool ownState)
{
    FX::m_pVB->unlock();
    if (ownState) rs->setVertexFormat(VERTEX_FORMAT_POS_COLOR_TEX);
    if (singleStreamGeometry()) {
        rs->drawIndexedBuffers(PRIM_TRIANGLE_LIST, n * 6, 0, n * 4, VERTEX_SIZE, FX::m_pIB, FX::m_pVB);
    } else if (ownState) {
        rs->setStreamSource(0, FX::m_pVB, 0, VERTEX_SIZE);
        rs->setIndexBuffer(FX::m_pIB);
        rs->drawIndexed(PRIM_TRIANGLE_LIST, n * 6, 0, n * 4);
        rs->setIndexBuffer(nullptr);
        rs->setStreamSource(0, nullptr, 0, VERTEX_SIZE);
    } else {
        rs->setIndexBuffer(FX::m_pIB);
        rs->setStreamSource(0, FX::m_pVB, 0, VERTEX_SIZE);
        rs->drawIndexed(PRIM_TRIANGLE_LIST, n * 6, 0, n * 4);
    }
    if (ownState) rs->setVertexFormat(0);
}

}  // namespace

void MmParticleSystem::drawQuads(IRenderSystem* rs, bool ownState)
{
    const MmParticleEmitterData& d = *m_pData;
    const float h = HALF_DIAGONAL;

    // The billboard matrix has the camera-facing axes f, r, u as columns;
    // its transpose has them as rows, so that a corner (0, a, b) becomes
    // a * r + b * u and the quad faces the camera from any side.
    Matrix4 facing = Matrix4::IDENTITY;
    if (d.billboard) {
        Matrix4 m;
        facing = makeBillboardMatrix(m, rs->getCameraViewMatrix(), d.origin).transpose();
    }

    Vector3 c[4];
    bool streak = false;
    if (d.orientationMode == 0 || d.orientationMode == 2) {
        if (!d.billboard) {
            c[0] = Vector3(-h, 0.0f, h);
            c[1] = Vector3(h, 0.0f, h);
            c[2] = Vector3(h, 0.0f, -h);
            c[3] = Vector3(-h, 0.0f, -h);
        } else if (m_b25d) {
            const Vector3 r = normalised(Vector3(0.0f, 1.0f, 0.0f).crossProduct(FORWARD_25D));
            const Vector3 u = normalised(FORWARD_25D.crossProduct(r));
            c[0] = -(r + u) * h;
            c[1] = (r - u) * h;
            c[2] = (r + u) * h;
            c[3] = -(r - u) * h;
        } else {
            c[0] = facing * Vector3(0.0f, -h, h);
            c[1] = facing * Vector3(0.0f, h, h);
            c[2] = facing * Vector3(0.0f, h, -h);
            c[3] = facing * Vector3(0.0f, -h, -h);
        }
    } else if (d.orientationMode == 1) {
        streak = true;
        const Vector3 down(0.0f, -1.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        c[0] = d.billboard ? facing * down : down;
        c[1] = d.billboard ? facing * up : up;
        c[2] = c[1];
        c[3] = c[0];
    } else {
        return;
    }

    const Vector3 s = nodeScale(m_pNode);
    const auto& tiles = d.tileRects;
    const unsigned options = ownState ? 0 : 1;
    auto* v = static_cast<PosColorTex0*>(FX::m_pVB->lock(0, 0, options));
    if (!v) return;
    unsigned n = 0;
    const std::size_t count = m_particles.size();
    for (std::size_t i = 0; i < count; ++i) {
        const MmParticle& p = m_particles[i];
        const std::uint32_t colour = packEffectColour(p.m_color);
        const float(*uv)[2] = WHOLE_TEXTURE;
        if (!tiles.empty()) {
            const bool inside = p.m_tile >= 0 && static_cast<std::size_t>(p.m_tile) < tiles.size();
            uv = tiles[inside ? static_cast<std::size_t>(p.m_tile) : 0].uv;
        }
        PosColorTex0* q = v + 4 * n;
        for (int j = 0; j < 4; ++j) {
            const Vector3& anchor = streak && j >= 2 ? p.m_birthPosition : p.m_position;
            const Vector3 corner = anchor + (c[j] * p.m_size) * s;
            q[j].x = corner.x;
            q[j].y = corner.y;
            q[j].z = corner.z;
            q[j].color = colour;
            q[j].u = uv[j][0];
            q[j].v = uv[j][1];
        }
        if (++n < FX::FX_QUADS_NUM) continue;
        drawBatch(rs, n, ownState);
        n = 0;
        if (i + 1 < count) {
            v = static_cast<PosColorTex0*>(FX::m_pVB->lock(0, 0, options));
            // A failed re-lock draws nothing more: nothing is written through null.
            if (!v) return;
        }
    }
    if (n > 0) drawBatch(rs, n, ownState);
}

void MmParticleSystem::saveContext(IRenderSystem* rs) { saveEffectState(rs, m_saved, EffectStateOrder::COLOUR_LAST); }

void MmParticleSystem::loadContext(IRenderSystem* rs) { loadEffectState(rs, m_saved, EffectStateOrder::COLOUR_LAST); }

}  // namespace qel
