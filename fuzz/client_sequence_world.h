#pragma once
// A client of the engine that plays a program of ordinary calls. Each step
// of the program is an operation byte and a few argument bytes (pool slots,
// small enums, entries of value tables); a byte past the end reads as 0, and
// a step on a slot that holds nothing is skipped, so every cut of a program
// is a program. Everything the client made is given back at the end of the
// program, the engine included, so programs do not depend on each other.
//
// The judge: any misuse the reference render module records, any ASSERT
// line of the engine, an end callback or observer report for an object the
// client has let go. A finding prints what was seen and the step, then traps.
#include "client_sequence_data.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace clientseq {

class World {
public:
    // threaded: the foundation's loader thread reads and decodes files and
    // the pump only completes them (the stress program); otherwise every
    // load runs inside the pump on the calling thread, so a program replays
    // exactly. print: each step is written to standard error as it runs.
    World(const Data& data, bool threaded, bool print);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Steps run at most.
    static constexpr int MAX_STEPS = 256;
    // Of those, frames, updates and draws at most.
    static constexpr int MAX_WALKS = 64;
    void run(const std::uint8_t* program, std::size_t size);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace clientseq
