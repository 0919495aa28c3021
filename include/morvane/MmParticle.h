#pragma once
// One live particle of an MmParticleSystem: its emitter fills it at birth,
// the system moves it, ages it and blends its size and colour, and drawing
// reads it. 80 bytes; copies copy every field.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

class MORVANE_API MmParticle {
public:
    // White; the other fields start at zero (the emitter sets them).
    MmParticle();

    Vector3 m_position;       // world position
    Vector3 m_velocity;       // world units per second
    Vector3 m_fallDirection;  // gravity acts along it
    Vector3 m_birthPosition;  // world position at birth; the far end of a streak
    float m_size;
    float m_age;              // seconds since birth
    float m_life;             // seconds of life
    std::int32_t m_tile;      // index into the record's tile rectangles
    Color4 m_color;
};

}  // namespace qel
