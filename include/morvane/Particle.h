#pragma once
// One live particle of a ParticleSystem. The system gives it its start values
// at birth and updates it once per frame; the update ages it, moves it, steps
// its texture tile, blends its colour and size over its life and rebuilds the
// corners of its head and tail quads, so that drawing only copies them.
//
// Every live particle is counted in the engine's counter 1 (construction and
// copy construction add one, destruction takes one away).
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

class IRenderSystem;
class ParticleSystem;
struct ParticleEmitterData;

class MORVANE_API Particle {
public:
    // What every particle of a system reads from outside in one update. The
    // system works it out once per frame rather than once per particle.
    struct Frame {
        Vector3 pivot;        // the emitter's current pivot in world space
        float sizeScale;      // x scale of the node's transform, 1 without a node
        Color4 tint;          // the system's colour
        bool camera;          // quads face the camera rather than the 2.5-D view
        Vector3 right;        // 2.5-D: the fixed right and up axes
        Vector3 up;
        Vector3 eye;          // camera: its position and its normalised up reference
        Vector3 cameraUp;
    };

    Particle();
    Particle(const Particle& other);
    Particle& operator=(const Particle& other);
    ~Particle();

    // False when the particle has died in this update; the system removes it.
    bool update(float ms, IRenderSystem* rs);
    bool update(float ms, const Frame& frame);
    // The update in two halves around the view frame, so that a system can
    // work out the frames of several particles side by side. advance ages,
    // moves and colours the particle and gives its draw point and size
    // (false when it has died); shape builds its quads in the frame given.
    bool advance(float ms, const Frame& frame, Vector3& drawPoint, float& size);
    void shape(const Frame& frame, const Vector3& drawPoint, float size, const Vector3& forward,
               const Vector3& right, Vector3 up);

    Vector3 m_tailAnchor;      // world position at birth; far end of the tail
    Vector3 m_position;
    Vector3 m_velocity;        // world units per second
    float m_life;              // seconds left
    float m_totalLife;         // seconds, fixed at birth
    std::int16_t m_tileColumn;
    std::int16_t m_tileRow;
    float m_tileTimer;         // milliseconds since the last tile step
    float m_sizes[3];          // at birth, at the middle time, at death
    float m_spin;              // angle units
    float m_spinStep;          // added at every update
    Vector3 m_head[4];
    Vector3 m_tail[4];
    float m_uv[4][2];          // shared by both quads
    Color4 m_color;
    float m_gravity;           // per-second change of the y velocity
    float m_attraction;        // per-second pull toward the emitter pivot
    std::uint8_t m_bStopped;   // an attracted particle has stopped for good
    ParticleEmitterData* m_pData;
    ParticleSystem* m_pSystem;
    Vector3 m_emitterPivot;
    Vector3 m_path[4];         // path control points
    float m_pathParam;         // between path points 1 and 2, 0 to 1
    // The engine the particle was made (and counted) under; assignment keeps
    // it, since the count belongs to that engine.
    unsigned m_generation;
};

}  // namespace qel
