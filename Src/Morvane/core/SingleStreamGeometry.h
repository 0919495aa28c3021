#pragma once
// Whether the engine's creation parameters ask for single-stream geometry.
// Read at each use: the client may change the parameters between frames and
// device resets. False without an engine.

namespace qel {

bool singleStreamGeometry();

}  // namespace qel
