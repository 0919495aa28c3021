#pragma once

namespace qel {

// Every engine start-up opens a new generation and its release closes it.
// An object made under an engine remembers the generation it was made in;
// once that engine is gone the object is inert: it draws nothing, and what it
// held of the old render system and managers is never handed to a later
// engine. Render thread only: the loader thread never asks.
class EngineGeneration {
public:
    // The running engine's generation, 0 while no engine runs.
    static unsigned current();
    // True while the engine that made an object of this generation still runs.
    static bool isLive(unsigned generation) { return generation != 0 && generation == current(); }
    // Engine start-up and release only. close() runs while the engine's render
    // system still exists.
    static void open();
    static void close();

    // Objects the engine does not own but that hold what its render system
    // made (the client's image rectangles, Mpw frames and animations): close()
    // hands each object still held to its giveBack, which gives those things
    // back while the render system exists and forgets it, so the object never
    // reaches it again. A giveBack may destroy other held objects (they let go
    // in their destructors); it must not hold the object again.
    using GiveBack = void (*)(void* object);
    // Holding an object twice keeps one entry, with the latest giveBack.
    static void hold(void* object, GiveBack giveBack);
    static void letGo(void* object) noexcept;
};

}  // namespace qel
