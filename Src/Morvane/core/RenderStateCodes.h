#pragma once

namespace qel {

// The render system's scene-blend factor codes the engine passes, named once
// for every subsystem that sets blending.
const int BLEND_ONE = 0;
const int BLEND_ZERO = 1;
const int BLEND_DEST_COLOUR = 2;
const int BLEND_SOURCE_COLOUR = 3;
const int BLEND_SOURCE_ALPHA = 7;
const int BLEND_ONE_MINUS_SOURCE_ALPHA = 9;

}  // namespace qel
