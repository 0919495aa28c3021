#pragma once
// The particle ring's turns: one for every batch begun and every segment it
// moves on to. Whoever keeps track of which quads the current segment holds
// compares it before and after code that may have moved the ring on.
namespace qel {

unsigned particleRingTurns();

}  // namespace qel
