/*
 * Each particle is moved and reshaped here, one frame at a time. update(ms, rs) builds a Frame,
 * from the owning system's makeFrame or from a fixed default. update(ms, frame) then runs advance,
 * which ages, moves, spins and steps the tile, blends colour and size, and picks the draw point,
 * and after it shape, which places the head and tail corners and applies the tint. A false from
 * advance means the particle is finished and shape does not run. Each particle adds one to the
 * engine's particle counter when built and takes it back on destruction only while its engine
 * generation is live.
 */
#include <morvane/Particle.h>

#include "core/EngineGeneration.h"
#include "fx/ParticleView.h"

#include <morvane/IMorvane.h>
#include <morvane/Math.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>
#include <morvane/Quaternion.h>
#include <qmathx/qmathx.h>

#include <cmath>
#include <limits>

namespace qel {

namespace {

// Tolerance for nearZero, used to guard the divisions by total life, middle time and head aspect.
const float EPSILON = std::numeric_limits<float>::epsilon();

bool nearZero(float v) { return Math::RealEqual(v, 0.0f, EPSILON); }

// Does nothing when no engine is running, so particles built without one are never counted.
void count(int delta)
{
    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_PARTICLES, delta);
}

using particleview::normalised;

// Truncated toward zero and kept to 16 bits; values no int can hold (and NaN)
// cannot be converted as they are.
std::int16_t toTile(float v)
{
    // Written as a negated range test so that NaN, for which every comparison is false, also gives
    // tile 0; in range, 3.7 gives 3 and -2.5 gives -2.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

// A random point at distance radius from the origin: the unit z axis turned by a random X rotation
// and then a random Y rotation, which keep its length.
Vector3 pathPoint(float radius)
{
    Matrix4 x;
    x.rotationX(Math::RangeRandom(0.0f, 360.0f));
    Matrix4 y;
    y.rotationY(Math::RangeRandom(0.0f, 360.0f));
    return (y * x) * Vector3(0.0f, 0.0f, 1.0f) * radius;
}

}  // namespace

// Records the engine generation current at construction, which the destructor checks before
// uncounting.
Particle::Particle()
    : m_tailAnchor(0.0f, 0.0f, 0.0f),
      m_position(0.0f, 0.0f, 0.0f),
      m_velocity(0.0f, 0.0f, 0.0f),
      m_life(0.0f),
      m_totalLife(0.0f),
      m_tileColumn(0),
      m_tileRow(0),
      m_tileTimer(0.0f),
      m_sizes{0.0f, 0.0f, 0.0f},
      m_spin(0.0f),
      m_spinStep(0.0f),
      m_uv{{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
      m_color(1.0f, 1.0f, 1.0f, 1.0f),
      m_gravity(0.0f),
      m_attraction(0.0f),
      m_bStopped(0),
      m_pData(nullptr),
      m_pSystem(nullptr),
      m_emitterPivot(0.0f, 0.0f, 0.0f),
      m_pathParam(0.0f),
      m_generation(EngineGeneration::current())
{
    // The corner and path arrays are zeroed here rather than in the initialiser list.
    for (int k = 0; k < 4; ++k) {
        m_head[k] = Vector3(0.0f, 0.0f, 0.0f);
        m_tail[k] = Vector3(0.0f, 0.0f, 0.0f);
        m_path[k] = Vector3(0.0f, 0.0f, 0.0f);
    }
    // One count per constructed particle, copies included.
    count(1);
}

// Delegating to the default constructor counts the copy and gives it the current generation; the
// assignment that follows never overwrites m_generation.
Particle::Particle(const Particle& other) : Particle()
{
    *this = other;
}

// Copies every member except m_generation, so a particle keeps the engine it was counted under.
Particle& Particle::operator=(const Particle& other)
{
    m_tailAnchor = other.m_tailAnchor;
    m_position = other.m_position;
    m_velocity = other.m_velocity;
    m_life = other.m_life;
    m_totalLife = other.m_totalLife;
    m_tileColumn = other.m_tileColumn;
    m_tileRow = other.m_tileRow;
    m_tileTimer = other.m_tileTimer;
    for (int k = 0; k < 3; ++k) m_sizes[k] = other.m_sizes[k];
    m_spin = other.m_spin;
    m_spinStep = other.m_spinStep;
    for (int k = 0; k < 4; ++k) {
        m_head[k] = other.m_head[k];
        m_tail[k] = other.m_tail[k];
        m_uv[k][0] = other.m_uv[k][0];
        m_uv[k][1] = other.m_uv[k][1];
        m_path[k] = other.m_path[k];
    }
    m_color = other.m_color;
    m_gravity = other.m_gravity;
    m_attraction = other.m_attraction;
    m_bStopped = other.m_bStopped;
    m_pData = other.m_pData;
    m_pSystem = other.m_pSystem;
    m_emitterPivot = other.m_emitterPivot;
    m_pathParam = other.m_pathParam;
    return *this;
}

// Counted by the engine it was made under, and by no later one.
Particle::~Particle()
{
    // A particle outliving its engine generation leaves the counter of any later engine untouched.
    if (EngineGeneration::isLive(m_generation)) count(-1);
}

bool Particle::update(float ms, IRenderSystem* rs)
{
    Frame frame;
    if (m_pSystem) {
        m_pSystem->makeFrame(rs, frame);
    } else {
        // A particle outside any system: no node, no bone, no tint.
        frame.pivot = Vector3(0.0f, 0.0f, 0.0f);
        frame.sizeScale = 1.0f;
        frame.tint = Color4(1.0f, 1.0f, 1.0f, 1.0f);
        frame.camera = false;
        // The fixed view direction, also used as forward in update(ms, frame); right works out to
        // (0.7071, 0, 0.7071).
        const Vector3 f(-1.224745f, 1.0f, 1.224745f);
        frame.right = normalised(Vector3(0.0f, 1.0f, 0.0f).crossProduct(f));
        frame.up = normalised(f.crossProduct(frame.right));
        frame.eye = frame.cameraUp = Vector3(0.0f, 0.0f, 0.0f);
    }
    return update(ms, frame);
}

bool Particle::update(float ms, const Frame& frame)
{
    Vector3 p;
    float size = 0.0f;
    // Both a missing emitter record and an ended life return false here.
    if (!advance(ms, frame, p, size)) return false;
    Vector3 forward, right, up;
    if (!frame.camera) {
        forward = Vector3(-1.224745f, 1.0f, 1.224745f);
        right = frame.right;
        up = frame.up;
    } else {
        // The camera frame is taken at the stored position, not at the draw point p.
        particleview::frameOf(frame.eye, frame.cameraUp, m_position, forward, right, up);
    }
    shape(frame, p, size, forward, right, up);
    return true;
}

bool Particle::advance(float ms, const Frame& frame, Vector3& p, float& size)
{
    // Without an emitter record the particle counts as dead.
    if (!m_pData) return false;
    const ParticleEmitterData& d = *m_pData;

    // 1. Age. A life that is not finite would never end.
    m_tileTimer += ms;
    // The tile timer stays in milliseconds, compared against tileInterval; life and motion use
    // seconds.
    const float dt = ms * 0.001f;
    m_life -= dt;
    // The negated test also ends a particle whose life became NaN.
    if (!(m_life > 0.0f) || !std::isfinite(m_life)) return false;

    // 2. Motion.
    if (d.pathMode) {
        // Example: param 0.9 plus a step of 0.25 gives 1.15, so the window shifts by one random
        // point and param becomes 0.15.
        m_pathParam += dt * d.pathRate;
        if (m_pathParam >= 1.0f) {
            m_pathParam -= 1.0f;
            m_path[0] = m_path[1];
            m_path[1] = m_path[2];
            m_path[2] = m_path[3];
            m_path[3] = pathPoint(d.pathRadius);
        }
        // Catmull-Rom through the four points traces the segment between m_path[1] and m_path[2].
        qmx::Vec3CatmullRom(&m_position.x, &m_path[0].x, &m_path[1].x, &m_path[2].x, &m_path[3].x, m_pathParam);
    } else if (!m_bStopped) {
        const Vector3& target = frame.pivot;
        const float a = m_attraction;
        // A positive attraction pushes away from the pivot; a negative one pulls toward it.
        m_velocity += (m_position - target) * dt * a;
        m_velocity.y += m_gravity * dt;
        if (a >= 0.0f) {
            m_position += m_velocity * dt;
        } else {
            // Measured from the target: the particle stops once a step would
            // carry it past the pivot.
            const Vector3 next = m_position + m_velocity * dt;
            const Vector3 before = normalised(m_position - target);
            const Vector3 after = normalised(next - target);
            // A negative dot product means the step would carry the particle across the pivot; it
            // then stays where it is, since nothing here clears m_bStopped.
            if (before.dotProduct(after) < 0.0f)
                m_bStopped = 1;
            else
                m_position = next;
        }
    }

    // 3. Spin.
    m_spin += m_spinStep;

    // 4. Tiles.
    if (m_tileTimer >= static_cast<float>(d.tileInterval)) {
        // Steps columns, then rows, wrapping to the first tile; with 4 columns and 2 rows, (3,0)
        // goes to (0,1) and (3,1) to (0,0).
        if (d.tileMode == 0) {
            m_tileColumn = static_cast<std::int16_t>(m_tileColumn + 1);
            if (m_tileColumn >= d.tileColumns) {
                m_tileColumn = 0;
                m_tileRow = static_cast<std::int16_t>(m_tileRow + 1);
                if (m_tileRow >= d.tileRows) m_tileRow = 0;
            }
        } else if (d.tileMode == 1) {
            // Mode 1 picks a random tile; any other mode keeps the current one.
            const float column = Math::RangeRandom(0.0f, static_cast<float>(d.tileColumns));
            m_tileColumn = toTile(column);
            const float row = Math::RangeRandom(0.0f, static_cast<float>(d.tileRows));
            m_tileRow = toTile(row);
        }
        // Reset to zero, so milliseconds past the interval are dropped.
        m_tileTimer = 0.0f;
    }

    // 5. Life fraction.
    const float f = nearZero(m_totalLife) ? 0.0f : 1.0f - m_life / m_totalLife;

    // 6. Tile size.
    const float du = d.tileColumns == 0 ? 1.0f : 1.0f / static_cast<float>(d.tileColumns);
    // Zero columns or rows gives one tile spanning the whole texture along that axis.
    const float dv = d.tileRows == 0 ? 1.0f : 1.0f / static_cast<float>(d.tileRows);

    // 7. Colour and size over the three segments; alphas are used as stored.
    const float m = d.middleTime;
    // Example: middle time 0.25 and fraction 0.1 give u 0.4; fraction 0.625 falls in the second
    // segment with u 0.5.
    if (m > f) {
        const float u = nearZero(m) ? 0.0f : f / m;
        // The particle's own sizes, varied at birth.
        size = m_sizes[0] + (m_sizes[1] - m_sizes[0]) * u;
        const Color4 c0(d.segmentColors[0].r, d.segmentColors[0].g, d.segmentColors[0].b, d.segmentAlphas[0]);
        const Color4 c1(d.segmentColors[1].r, d.segmentColors[1].g, d.segmentColors[1].b, d.segmentAlphas[1]);
        m_color = c0 * (1.0f - u) + c1 * u;
    } else {
        const float r = 1.0f - m;
        // A middle time at or near 1 would divide by almost zero; u is then 0.
        const float u = r > 0.0001f ? (f - m) / r : 0.0f;
        size = m_sizes[1] + (m_sizes[2] - m_sizes[1]) * u;
        const Color4 c1(d.segmentColors[1].r, d.segmentColors[1].g, d.segmentColors[1].b, d.segmentAlphas[1]);
        const Color4 c2(d.segmentColors[2].r, d.segmentColors[2].g, d.segmentColors[2].b, d.segmentAlphas[2]);
        m_color = c1 * (1.0f - u) + c2 * u;
    }

    // 8. The node's scale.
    size *= frame.sizeScale;

    // 9. Texture coordinates.
    const float uMin = static_cast<float>(m_tileColumn) * du;
    // Example: with 4 columns, column 2 maps u from 0.5 to 0.75.
    const float uMax = static_cast<float>(m_tileColumn + 1) * du;
    const float vMin = static_cast<float>(m_tileRow) * dv;
    const float vMax = static_cast<float>(m_tileRow + 1) * dv;
    // Corners 0 to 3 run (min,min), (min,max), (max,max), (max,min), the same order as the head
    // and tail corners.
    m_uv[0][0] = uMin; m_uv[0][1] = vMin;
    m_uv[1][0] = uMin; m_uv[1][1] = vMax;
    m_uv[2][0] = uMax; m_uv[2][1] = vMax;
    m_uv[3][0] = uMax; m_uv[3][1] = vMin;

    // 10. Draw point.
    p = m_position;
    // atPivot draws at the pivot but leaves the stored position alone; follow moves position and
    // tail anchor by the pivot's travel since the last frame.
    if (d.atPivot) {
        p = frame.pivot;
    } else if (d.follow) {
        const Vector3 shift = frame.pivot - m_emitterPivot;
        p += shift;
        m_tailAnchor += shift;
        m_emitterPivot = frame.pivot;
        m_position = p;
    }

    return true;
}

// 11. is the caller's: the view frame, fixed or facing the camera.
void Particle::shape(const Frame& frame, const Vector3& p, float size, const Vector3& forward, const Vector3& right,
                     Vector3 up)
{
    // Reached only after advance succeeded, so the record is present.
    const ParticleEmitterData& d = *m_pData;

    // 12. Aspect.
    const float k = nearZero(d.headAspect) ? 1.0f : 1.0f / d.headAspect;

    // 13. Head quad.
    if (d.head) {
        Vector3 side;
        float angle;
        Vector3 axis;
        // An aligned head lies across the velocity and the view direction, stretching along the
        // motion.
        if (d.alignedHead) {
            side = normalised(m_velocity.crossProduct(forward));
            up = normalised(forward.crossProduct(side));
            angle = d.alignedHeadRotation;
            axis = normalised(forward);
        } else {
            side = right;
            angle = m_spin;
            axis = right.crossProduct(up);
        }
        // a and b are the quad's diagonals; a head aspect of 2 gives k 0.5, halving the up extent.
        Vector3 a = side + up * k;
        Vector3 b = side - up * k;
        // A near-zero angle skips building the rotation.
        if (!nearZero(angle)) {
            Quaternion q;
            q.FromAngleAxis(angle, axis);
            Matrix4 turn;
            q.ToRotationMatrix(turn);
            a = turn * a;
            b = turn * b;
        }
        // Corners come out as -a, +b, +a, -b around the draw point.
        m_head[0] = p - a * size;
        m_head[1] = p + b * size;
        m_head[2] = p + a * size;
        m_head[3] = p - b * size;
    }

    // 14. Tail quad.
    if (d.tail) {
        // The tail runs from the tail anchor (corners 0 and 1) to the draw point (corners 2 and
        // 3).
        const Vector3 a = right + up;
        const Vector3 b = right - up;
        m_tail[0] = m_tailAnchor - a * size;
        m_tail[1] = m_tailAnchor + b * size;
        m_tail[2] = p + a * size;
        m_tail[3] = p - b * size;
    }

    // 15. Tint.
    m_color = frame.tint * m_color;
}

}  // namespace qel
