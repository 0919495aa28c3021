#pragma once
// The frame time every effect system runs on.

namespace qel {

// A frame longer than 33 ms counts as 33 ms.
const float EFFECT_MAX_FRAME_MS = 33.0f;

// False for a frame time that would run an effect backwards or that is not a
// number: such a frame advances nothing. Otherwise ms, at most 33 ms (an
// endless frame included), goes to frameMs.
inline bool effectFrameTime(float ms, float& frameMs)
{
    if (!(ms >= 0.0f)) return false;
    frameMs = ms <= EFFECT_MAX_FRAME_MS ? ms : EFFECT_MAX_FRAME_MS;
    return true;
}

}  // namespace qel
