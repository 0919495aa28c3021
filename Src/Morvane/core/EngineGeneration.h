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
    // Engine start-up and release only.
    static void open();
    static void close();
};

}  // namespace qel
