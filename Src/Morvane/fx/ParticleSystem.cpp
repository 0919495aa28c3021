/*
 * Each update ages, moves and emits one emitter record's billboard particles, and the system draws
 * them. update checks the global switches, buffers, bone, record and clock before innerUpdate
 * runs. innerUpdate moves the survivors and packs them to the front of m_particles, makes the
 * births the accumulator owes up to maxParticles, asks for the texture once and refreshes the
 * appearance. The head and tail quads of particle i are kept at i*4 in m_headQuads and
 * m_tailQuads; sizeQuads and storeQuads keep them in step with m_particles. renderGeometry copies
 * them into the shared FX ring, while render locks the particle vertex buffer itself and draws in
 * batches of FX_PS_NUM, all gated on live() for the system's engine generation.
 */
#include <morvane/ParticleSystem.h>

#include "fx/EffectAppearance.h"
#include "fx/EffectColourPacking.h"
#include "fx/EffectFrameTime.h"
#include "fx/EffectHost.h"
#include "fx/EffectLifetime.h"
#include "fx/ParticleView.h"
#include "core/LibraryHeap.h"

#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/FX.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Math.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RenderQueueId.h>
#include <morvane/RenderSystemParams.h>

#include <cmath>
#include <cstring>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(ParticleSystem)

float ParticleSystem::m_lod = 1.0f;
// Shared by every system: when set, makeFrame uses fixed 2.5D axes instead of axes facing the
// camera.
bool ParticleSystem::m_b25d = true;

namespace {

const int TEXTURE_PRIORITY = 400;
// The fixed view direction of 2.5D mode; makeFrame crosses it with world y to get right, then
// crosses it with right to get up.
const Vector3 FORWARD_25D(-1.224745f, 1.0f, 1.224745f);

// Adds delta to the engine's particle-system counter, and does nothing when there is no engine.
void count(int delta)
{
    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_PARTICLE_SYSTEMS, delta);
}

// True only with an engine whose render parameters ask for single-stream geometry; it picks the
// drawIndexedBuffers path in drawQuads.
bool singleStreamGeometry()
{
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    return params && params->singleStreamGeometry;
}

Vector3 normalised(const Vector3& v)
{
    Vector3 n = v;
    n.normalize();
    return n;
}

// The same scale and rotation without the translation.
Matrix4 withoutTranslation(const Matrix4& m)
{
    Vector3 position, scale;
    Quaternion rotation;
    // resolve splits the matrix so that it can be rebuilt at the origin from scale and rotation
    // alone.
    m.resolve(position, rotation, scale);
    Matrix4 r;
    r.transform(Vector3(0.0f, 0.0f, 0.0f), scale, rotation);
    return r;
}

// The four corners of a quad, its colour and its texture coordinates into
// the ring's next quad.
void writeQuad(PosColorTex0* v, const Vector3* corners, std::uint32_t colour, const float (*uv)[2])
{
    // Vertex k takes corner k and uv[k], and all four vertices share one packed colour.
    for (int k = 0; k < 4; ++k) {
        v[k].x = corners[k].x;
        v[k].y = corners[k].y;
        v[k].z = corners[k].z;
        v[k].color = colour;
        v[k].u = uv[k][0];
        v[k].v = uv[k][1];
    }
}

}  // namespace

ParticleSystem::ParticleSystem()
    : m_pNode(nullptr),
      m_pBone(nullptr),
      m_pData(nullptr),
      m_bTextureRequested(0),
      m_accumulator(0.0f),
      m_tint(1.0f, 1.0f, 1.0f, 1.0f),
      m_bHeadQuads(false),
      m_bTailQuads(false),
      m_generation(EngineGeneration::current())
{
    // All zero until the first updateAppearance: queue 0 reads as not ready.
    zeroEffectAppearance(m_appearance);
    // Without an engine there is nothing to count in; the system is counted
    // by the first engine it runs under.
    count(1);
}

// The copy takes the current engine generation rather than other's, and it is counted like a new
// system.
ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : m_pNode(other.m_pNode),
      m_pBone(other.m_pBone),
      m_pData(other.m_pData),
      m_particles(other.m_particles),
      m_texture(other.m_texture),
      m_bTextureRequested(other.m_bTextureRequested),
      m_accumulator(other.m_accumulator),
      m_tint(other.m_tint),
      m_appearance(other.m_appearance),
      m_saved(other.m_saved),
      m_headQuads(other.m_headQuads),
      m_tailQuads(other.m_tailQuads),
      m_bHeadQuads(other.m_bHeadQuads),
      m_bTailQuads(other.m_bTailQuads),
      m_generation(EngineGeneration::current())
{
    // The copied particles still hold other as their system; this points them back at the copy.
    repointParticles();
    count(1);
}

ParticleSystem& ParticleSystem::operator=(const ParticleSystem& other)
{
    // Guards self-assignment, so the texture is not assigned onto itself and the particles are not
    // copied over themselves.
    if (this == &other) return *this;
    m_pNode = other.m_pNode;
    m_pBone = other.m_pBone;
    m_pData = other.m_pData;
    m_particles = other.m_particles;
    m_headQuads = other.m_headQuads;
    m_tailQuads = other.m_tailQuads;
    m_bHeadQuads = other.m_bHeadQuads;
    m_bTailQuads = other.m_bTailQuads;
    // The system stays with the engine it was made under.
    bindToEngine();
    assignEffectTexture(m_texture, other.m_texture, m_generation);
    m_bTextureRequested = other.m_bTextureRequested;
    m_accumulator = other.m_accumulator;
    m_tint = other.m_tint;
    m_appearance = other.m_appearance;
    m_saved = other.m_saved;
    // m_particles was just copied from other, so the back-pointers are set again here.
    repointParticles();
    return *this;
}

ParticleSystem::~ParticleSystem()
{
    // Taken out of any queue first, so nothing queued refers to a destroyed system.
    forgetQueued(this);
    // Read before the teardown, so the counter is only lowered for a system that still counts
    // under a live engine.
    const bool counted = live();
    if (ended()) forgetTextureOfEndedEngine(m_texture);
    m_bTextureRequested = 0;
    m_texture.unload();
    m_particles.clear();
    if (counted) count(-1);
}

bool ParticleSystem::live() const { return effectLive(m_generation); }

bool ParticleSystem::ended() const { return effectEnded(m_generation); }

void ParticleSystem::bindToEngine()
{
    if (joinRunningEngine(m_generation)) count(1);
}

void ParticleSystem::repointParticles()
{
    for (Particle& p : m_particles) p.m_pSystem = this;
}

IModel* ParticleSystem::getModle() const
{
    return EffectHost::model(m_pNode);
}

// Clamps the shared level of detail to [0, 1]; for example 1.5 becomes 1 and -2 becomes 0. A NaN
// fails both comparisons, so it needs its own test.
void ParticleSystem::setLod(float lod)
{
    if (lod < 0.0f) lod = 0.0f;
    if (lod > 1.0f) lod = 1.0f;
    // NaN would stop every system for good.
    if (!(lod == lod)) lod = 0.0f;
    m_lod = lod;
}

void ParticleSystem::set25dMode(bool on)
{
    m_b25d = on;
    // MmParticleSystem is switched too, so both kinds of system use the same mode.
    MmParticleSystem::set25d(on);
}

void ParticleSystem::reset()
{
    m_particles.clear();
    // The quad caches shrink with the particles, so stale quads are not left behind.
    sizeQuads(0);
}

// Four vertices per particle for each kind the record draws, none for the others: 10 particles
// that draw only heads take 40 head vertices and 0 tail vertices.
void ParticleSystem::sizeQuads(std::size_t particles)
{
    m_headQuads.resize(m_bHeadQuads ? particles * 4 : 0);
    m_tailQuads.resize(m_bTailQuads ? particles * 4 : 0);
}

// Writes particle i's quads at i*4, so sizeQuads must already cover at least i+1 particles.
void ParticleSystem::storeQuads(std::size_t i)
{
    const Particle& p = m_particles[i];
    const std::uint32_t colour = packEffectColour(p.m_color);
    if (m_bHeadQuads) writeQuad(&m_headQuads[i * 4], p.m_head, colour, p.m_uv);
    if (m_bTailQuads) writeQuad(&m_tailQuads[i * 4], p.m_tail, colour, p.m_uv);
}

bool ParticleSystem::renderable() const
{
    if (!live()) return false;
#ifndef MORVANE_OLDER_BUILD
    // Outside older builds, rendering needs FX on and a level of detail above 0.001; the negated
    // test also rejects NaN.
    if (!FX::m_bFX || !(m_lod > 0.001f)) return false;
#endif
    // A queue id of 0 means updateAppearance has not run yet, so the system is not ready.
    return !m_particles.empty() && m_texture.getTexture() && m_appearance.queueId != 0;
}

// Builds the per-update frame. The pivot is the bone's transformed pivot carried through the
// node's full transform. In 2.5D mode right and up are set and eye and cameraUp are zero;
// otherwise it is the other way round.
void ParticleSystem::makeFrame(IRenderSystem* rs, Particle::Frame& frame) const
{
    const Matrix4* node = m_pNode ? &EffectHost::fullTransform(m_pNode) : nullptr;
    const Vector3& bonePivot = m_pBone ? m_pBone->getTransformedPivot() : Bone::FALLBACK_PIVOT;
    frame.pivot = node ? *node * bonePivot : bonePivot;
    frame.sizeScale = 1.0f;
    if (node) {
        Vector3 position, scale;
        Quaternion rotation;
        node->resolve(position, rotation, scale);
        // Only the x component of the node's scale sizes the particles.
        frame.sizeScale = scale.x;
    }
    frame.tint = m_tint;
    frame.camera = !m_b25d;
    if (m_b25d) {
        frame.right = normalised(Vector3(0.0f, 1.0f, 0.0f).crossProduct(FORWARD_25D));
        frame.up = normalised(FORWARD_25D.crossProduct(frame.right));
        frame.eye = frame.cameraUp = Vector3(0.0f, 0.0f, 0.0f);
    } else {
        // Without a render system the identity is used, so the eye is at the origin and camera up
        // is world y.
        const Matrix4 inverse = rs ? rs->getCameraViewMatrix().inverse() : Matrix4::IDENTITY;
        frame.eye = inverse * Vector3(0.0f, 0.0f, 0.0f);
        // The eye is subtracted so that the transformed y becomes a direction rather than a point.
        frame.cameraUp = normalised(inverse * Vector3(0.0f, 1.0f, 0.0f) - frame.eye);
        frame.right = frame.up = Vector3(0.0f, 0.0f, 0.0f);
    }
}

void ParticleSystem::update(const AnimationTime* time, float ms, IRenderSystem* rs, bool emit)
{
#ifndef MORVANE_OLDER_BUILD
    // At exactly 0.001 the system still updates, while renderable needs a value above 0.001.
    if (!FX::m_bFX || !(m_lod >= 0.001f)) return;
#endif
    // This runs before the other checks, so a system made before an engine existed can join and be
    // counted once one runs.
    bindToEngine();
    if (!FX::m_pIBPS || !FX::m_pVBPS || !m_pBone || !m_pData || !time || !live()) return;
    float frameMs = 0.0f;
    // effectFrameTime gives the time step to use in frameMs; false skips the whole update.
    if (!effectFrameTime(ms, frameMs)) return;
    innerUpdate(time, frameMs, rs, emit);
}

void ParticleSystem::innerUpdate(const AnimationTime* time, float ms, IRenderSystem* rs, bool emit)
{
    const ParticleEmitterData& d = *m_pData;
    Particle::Frame frame;
    makeFrame(rs, frame);

    // 1. Age and move the live particles, keeping the survivors in order.
    // A particle's quads are rebuilt only for the kinds the record draws, so
    // only those kinds are kept beside it.
    m_bHeadQuads = d.head != 0;
    m_bTailQuads = d.tail != 0;
    // Sized to the current count first, because storeQuads writes at kept, which is never more
    // than i.
    sizeQuads(m_particles.size());
    std::size_t kept = 0;
    const std::size_t count = m_particles.size();
    std::size_t i = 0;
    // frame.camera is set only outside 2.5D mode; in 2.5D every particle goes through the
    // one-at-a-time loop below.
    if (frame.camera) {
        // Four at a time: every particle is aged and moved in order (the
        // random draws keep their order), then the four view frames are
        // worked out side by side, then the quads are built.
        using particleview::LANES;
        Vector3 points[LANES];
        float sizes[LANES];
        bool alive[LANES];
        const Vector3* positions[LANES];
        particleview::Frames views;
        // Only whole groups of LANES go through here and the rest fall to the loop below: with 10
        // particles, 0-3 and 4-7 go in lanes and 8 and 9 go one at a time.
        for (; i + LANES <= count; i += LANES) {
            for (int j = 0; j < LANES; ++j) {
                Particle& p = m_particles[i + j];
                // Every lane is advanced, dead or alive, before the frames are worked out; a dead
                // lane's frame is worked out and then ignored.
                alive[j] = p.advance(ms, frame, points[j], sizes[j]);
                positions[j] = &p.m_position;
            }
            particleview::frames(frame.eye, frame.cameraUp, positions, views);
            for (int j = 0; j < LANES; ++j) {
                if (!alive[j]) continue;
                Particle& p = m_particles[i + j];
                p.shape(frame, points[j], sizes[j], views.forward[j], views.right[j], views.up[j]);
                // Survivors are copied forward into the first free slot, which keeps their order;
                // kept is at most i + j, so no slot still waiting to be read is overwritten.
                if (kept != i + j) m_particles[kept] = p;
                storeQuads(kept);
                ++kept;
            }
        }
    }
    for (; i < count; ++i) {
        if (!m_particles[i].update(ms, frame)) continue;
        if (kept != i) m_particles[kept] = m_particles[i];
        storeQuads(kept);
        ++kept;
    }
    // Drops the slots past the survivors, then trims the quad caches to match.
    m_particles.erase(m_particles.begin() + static_cast<std::ptrdiff_t>(kept), m_particles.end());
    sizeQuads(kept);

    // 2.
    const float dt = ms / 1000.0f;

    // 4. Emission. The births are counted once: the accumulator gives up its
    // whole part however many of them the maximum lets through.
    if (d.visibility.evaluate(*time) > 0.0f) {
        // The owed births are the leftover fraction plus rate times lod times seconds: a leftover
        // of 0.4, a rate of 30, lod 1 and 50 ms give 0.4 + 1.5 = 1.9, which is one birth with 0.9
        // carried over.
        const float owed = m_accumulator + d.emissionRate.evaluate(*time) * m_lod * dt;
        unsigned births = 0;
        // A non-finite amount resets the accumulator and makes no births.
        if (!std::isfinite(owed)) {
            m_accumulator = 0.0f;
        } else if (owed >= 1.0f) {
            const float whole = std::floor(owed);
            m_accumulator = owed - whole;
            // Births beyond the places left could never live: a hostile rate
            // with a life shorter than the frame would spend the whole
            // update on particles that are never kept.
            const unsigned room =
                m_particles.size() < d.maxParticles ? d.maxParticles - static_cast<unsigned>(m_particles.size()) : 0u;
            // The comparison is made in float, so a huge whole number is capped before it is
            // turned into an unsigned value.
            births = whole >= static_cast<float>(room) ? room : static_cast<unsigned>(whole);
        } else {
            m_accumulator = owed;
        }
        // With emit false the owed births are still used up but nothing is born.
        if (births && emit) {
            // 3. The bone's matrix with and without its translation, then the
            // emitter's: shared by every birth of this update.
            const Matrix4 bone = m_pBone->getFullTransform() * m_pBone->getInitialMatrix();
            const Matrix4 boneTurn = withoutTranslation(bone);
            Matrix4 emitter = bone;
            Matrix4 rotation = boneTurn;
            if (m_pNode) {
                emitter = EffectHost::fullTransform(m_pNode) * bone;
                // The rotation for directions leaves out the translation of both the node and the
                // bone, so it turns velocities without moving them.
                rotation = withoutTranslation(EffectHost::fullTransformIdentity(m_pNode)) * boneTurn;
            }
            for (unsigned n = 0; n < births; ++n) {
                // A birth can die at once and not be kept, so the limit is checked again before
                // every birth.
                if (m_particles.size() >= d.maxParticles) continue;
                birth(*time, ms, frame, emitter, rotation);
            }
        }
    }

    // 5. The texture is asked for once, when the first particle lives.
    if (!m_particles.empty() && !m_bTextureRequested) {
        // The flag stops any further request, even while the texture is still not there.
        m_texture.load(d.texturePath, 0, 0, 2, 2, 0, TEXTURE_PRIORITY);
        m_bTextureRequested = 1;
    }
    // 6.
    if (!m_particles.empty() && m_texture.getTexture()) updateAppearance();
}

// Builds one particle from the record's values at this time in the emitter's frame, and keeps it
// only if its first update leaves it alive.
void ParticleSystem::birth(const AnimationTime& time, float ms, const Particle::Frame& frame,
                           const Matrix4& emitter, const Matrix4& rotation)
{
    const ParticleEmitterData& d = *m_pData;

    // 1.
    Particle p;
    p.m_pData = m_pData;
    p.m_pSystem = this;
    float speed = d.speed.evaluate(time);
    const float w = d.boxX.evaluate(time);
    const float l = d.boxZ.evaluate(time);
    const float h = d.boxY.evaluate(time);
    const float latitude = d.latitude.evaluate(time);
    const float variation = d.speedVariation.evaluate(time);

    // 2.
    speed *= 1.0f + Math::RangeRandom(0.0f, variation);

    // 4. Start position.
    Vector3 offset;
    // A random point in the box of half-sizes w, h and l, taken into the world by the emitter
    // matrix.
    offset.x = Math::RangeRandom(-w, w);
    offset.y = Math::RangeRandom(-h, h);
    offset.z = Math::RangeRandom(-l, l);
    p.m_position = emitter * offset;
    // The tail starts where the particle is born.
    p.m_tailAnchor = p.m_position;

    // 5. Direction.
    Matrix4 x;
    // Local up is tilted by a random amount up to latitude about x, then turned by a random amount
    // up to a full turn about y, and then the emitter rotation is applied.
    x.rotationX(Math::RangeRandom(0.0f, latitude));
    Matrix4 y;
    y.rotationY(Math::RangeRandom(0.0f, 360.0f));
    p.m_velocity = normalised((rotation * y * x) * Vector3(0.0f, 1.0f, 0.0f)) * speed;

    // 6. Life.
    const float t = d.lifespan;
    const float f = d.lifespanVariation;
    float life = t;
    // Life varies only when the variation is no more than the lifespan, so it cannot go below
    // zero: t = 2, f = 0.5 gives 1.5 to 2.5, while f = 3 gives exactly 2.
    if (f <= t) life = Math::RangeRandom(t - f, t + f);
    p.m_life = life;
    p.m_totalLife = life;

    // 7.
    p.m_gravity = d.gravity.evaluate(time);
    p.m_attraction = d.attraction.evaluate(time);
    p.m_tileColumn = 0;
    p.m_tileRow = 0;
    p.m_tileTimer = 0.0f;

    // 8. Sizes.
    p.m_sizes[0] = Math::RangeRandom(d.segmentSizes[0] - d.sizeVariations[0], d.segmentSizes[0] + d.sizeVariations[0]);
    if (d.sharedVariation) {
        p.m_sizes[1] = p.m_sizes[0];
        p.m_sizes[2] = p.m_sizes[0];
    } else {
        p.m_sizes[1] =
            Math::RangeRandom(d.segmentSizes[1] - d.sizeVariations[1], d.segmentSizes[1] + d.sizeVariations[1]);
        p.m_sizes[2] =
            Math::RangeRandom(d.segmentSizes[2] - d.sizeVariations[2], d.segmentSizes[2] + d.sizeVariations[2]);
    }

    // 9. Spin, the step scaled for one update of this length.
    p.m_spin = Math::RangeRandom(d.spinMin, d.spinMax);
    const float step = Math::RangeRandom(d.spinStep - d.spinStepVariation, d.spinStep + d.spinStepVariation);
    // The step is scaled by the update length: a step of 2 at 33 ms gives 2 × 0.033 × 15 = 0.99.
    p.m_spinStep = step * (ms / 1000.0f) * 15.0f;

    // 10.
    p.m_emitterPivot = frame.pivot;

    // 11. Path.
    if (d.pathMode) {
        p.m_pathParam = 0.0f;
        // Four random points on a sphere of radius pathRadius around the particle's path origin.
        for (int k = 0; k < 4; ++k) {
            Matrix4 px;
            px.rotationX(Math::RangeRandom(0.0f, 360.0f));
            Matrix4 py;
            py.rotationY(Math::RangeRandom(0.0f, 360.0f));
            p.m_path[k] = (py * px) * Vector3(0.0f, 0.0f, 1.0f) * d.pathRadius;
        }
    }

    // 12. Moved and shaped for this frame; one that dies at once is not kept.
    if (!p.update(ms, frame)) return;
    // Pushed, then the caches are sized, then the quads are stored, so particle and quads share
    // the same index.
    m_particles.push_back(p);
    sizeQuads(m_particles.size());
    storeQuads(m_particles.size() - 1);
}

void ParticleSystem::updateAppearance()
{
    // Refreshed on each update once the texture is there, which is what gives the system a queue
    // id and lets renderable pass.
    fillEffectAppearance(m_appearance, FX::m_pVBPS, FX::m_pIBPS, RENDER_QUEUE_PARTICLE, m_pData->blendType, m_texture.getTexture());
}

void ParticleSystem::renderGeometry(IRenderSystem* rs)
{
    // Writes into the shared FX ring. A particle's quads come from the caches when they are kept
    // and are otherwise built from the particle.
    if (m_particles.empty() || !FX::m_pVBData || !m_pData || !live()) return;
    // Each quad written may move the ring on; a failed lock there leaves
    // m_pVBData null and ends the batch.
    if (m_pData->head && m_bHeadQuads) {
        // A failed head copy returns before any tail quads are written.
        if (!copyQuads(rs, m_headQuads)) return;
    } else if (m_pData->head) {
        for (const Particle& p : m_particles) {
            // Each quad needs a mapped segment and a free slot below FX_PS_NUM.
            if (!FX::m_pVBData || FX::m_indexVB >= FX::FX_PS_NUM) return;
            writeQuad(FX::m_pVBData + 4 * FX::m_indexVB, p.m_head, packEffectColour(p.m_color), p.m_uv);
            if (!FX::quadWritten(rs)) return;
        }
    }
    // Tail quads also need FX::m_pVB.
    if (m_pData->tail && FX::m_pVB && m_bTailQuads) {
        copyQuads(rs, m_tailQuads);
    } else if (m_pData->tail && FX::m_pVB) {
        for (const Particle& p : m_particles) {
            if (!FX::m_pVBData || FX::m_indexVB >= FX::FX_PS_NUM) return;
            writeQuad(FX::m_pVBData + 4 * FX::m_indexVB, p.m_tail, packEffectColour(p.m_color), p.m_uv);
            if (!FX::quadWritten(rs)) return;
        }
    }
}

bool ParticleSystem::copyQuads(IRenderSystem* rs, const std::vector<PosColorTex0>& quads)
{
    // Copies in runs that fit the current segment. With room for 3 and 5 quads to write, it copies
    // 3, advances the index by 2 and lets quadWritten count the third, then copies the other 2
    // into whatever segment follows.
    const std::size_t total = quads.size() / 4;
    std::size_t done = 0;
    while (done < total) {
        if (!FX::m_pVBData || FX::m_indexVB >= FX::FX_PS_NUM) return false;
        const std::size_t room = FX::FX_PS_NUM - FX::m_indexVB;
        const std::size_t n = total - done < room ? total - done : room;
        std::memcpy(FX::m_pVBData + 4 * FX::m_indexVB, &quads[done * 4], n * 4 * sizeof(PosColorTex0));
        done += n;
        // The ring moves on, if at all, only at the last quad of the run.
        FX::m_indexVB += static_cast<unsigned>(n) - 1;
        if (!FX::quadWritten(rs)) return false;
    }
    return true;
}

namespace {

// Unlocks before drawing. n quads use n*6 indices over n*4 vertices; afterwards the stream, index
// buffer and vertex format are reset.
void drawQuads(IRenderSystem* rs, unsigned n)
{
    FX::m_pVBPS->unlock();
    rs->setVertexFormat(VERTEX_FORMAT_POS_COLOR_TEX);
    if (singleStreamGeometry()) {
        rs->drawIndexedBuffers(2, n * 6, 0, n * 4, VERTEX_SIZE, FX::m_pIBPS, FX::m_pVBPS);
    } else {
        rs->setStreamSource(0, FX::m_pVBPS, 0, VERTEX_SIZE);
        rs->setIndexBuffer(FX::m_pIBPS);
        rs->drawIndexed(2, n * 6, 0, n * 4);
        rs->setIndexBuffer(nullptr);
        rs->setStreamSource(0, nullptr, 0, VERTEX_SIZE);
    }
    rs->setVertexFormat(0);
}

}  // namespace

void ParticleSystem::drawPass(IRenderSystem* rs, bool head)
{
    // This pass builds quads from the particles rather than from the caches.
    auto* v = static_cast<PosColorTex0*>(FX::m_pVBPS->lock(0, 0, 1));
    if (!v) return;
    unsigned n = 0;
    const std::size_t count = m_particles.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Particle& p = m_particles[i];
        writeQuad(v + 4 * n, head ? p.m_head : p.m_tail, packEffectColour(p.m_color), p.m_uv);
        // A full batch of FX_PS_NUM quads is drawn, and the buffer is locked again only if
        // particles remain; with exactly FX_PS_NUM particles there is one draw and no second lock.
        if (++n < FX::FX_PS_NUM) continue;
        drawQuads(rs, n);
        n = 0;
        if (i + 1 < count) {
            v = static_cast<PosColorTex0*>(FX::m_pVBPS->lock(0, 0, 1));
            // A failed re-lock ends the pass: nothing is written through null.
            if (!v) return;
        }
    }
    if (n > 0) drawQuads(rs, n);
}

void ParticleSystem::render(IRenderSystem* rs, bool flag)
{
    // Drawing needs the particle buffers, a render system, a record, particles, a loaded texture
    // and a live engine, and flag must be set.
    if (!FX::m_pIBPS || !FX::m_pVBPS || !flag || !rs || !m_pData || m_particles.empty() || !m_texture.getTexture() ||
        !live())
        return;
    const ParticleEmitterData& d = *m_pData;
    // The render state is saved before the changes below and restored by loadContext at the end.
    saveContext(rs);
    if (d.lightingOff) rs->setLightingEnabled(false);
    if (d.fogOff) rs->setFogEnabled(false);
    rs->setCullingMode(1);
    rs->setTexture(0, m_texture.getTexture());
    rs->setRenderPath(2);
    setEffectBlend(rs, d.blendType);
    // Particles are tested against depth but do not write to it.
    rs->setDepthCheckEnabled(true);
    rs->setDepthWriteEnabled(false);
    if (d.head) drawPass(rs, true);
    if (d.tail) drawPass(rs, false);
    rs->setRenderPath(0);
    loadContext(rs);
}

// The same state order is used to save and to load.
void ParticleSystem::saveContext(IRenderSystem* rs) { saveEffectState(rs, m_saved, EffectStateOrder::FOG_BEFORE_DEPTH_WRITE); }

void ParticleSystem::loadContext(IRenderSystem* rs) { loadEffectState(rs, m_saved, EffectStateOrder::FOG_BEFORE_DEPTH_WRITE); }

}  // namespace qel
