#pragma once
// A named clip: a window [timeStart, timeEnd] on the model's time line.
// loaded stays 0 while the clip's keys are still to come from an Fb file.
//
// The fields stay public: the model's readers fill them in place, and a
// client may rewrite them in place too, so the name keeps its blocks on the
// library's heap (LibraryString; a std::string in the current build).
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <cstdint>

namespace qel {

struct MORVANE_API Animation {
    Animation() = default;
    // The third argument is accepted for the sake of existing callers and
    // ignored. Inline like the rest of the record: the name's blocks come
    // from the library's heap whichever side's code runs.
    Animation(std::uint32_t start, std::uint32_t end, bool, const char* clipName, bool isLoaded)
        : timeStart(start), timeEnd(end), name(clipName ? clipName : ""), loaded(isLoaded ? 1 : 0)
    {
    }

    const LibraryString& getName() const { return name; }
    std::uint32_t getTimeStart() const { return timeStart; }
    std::uint32_t getTimeEnd() const { return timeEnd; }
    void setTimeStart(std::uint32_t t) { timeStart = t; }
    void setTimeEnd(std::uint32_t t) { timeEnd = t; }
    bool isLoaded() const { return loaded != 0; }
    void setLoaded(bool on) { loaded = on ? 1 : 0; }

    std::uint32_t timeStart = 0;
    std::uint32_t timeEnd = 0;
    LibraryString name;
    std::uint8_t loaded = 0;
};

}  // namespace qel
