/*
 * Holds a clip's start and end times, its name (empty when clipName is null) and a loaded flag of
 * 0 or 1. The third argument is ignored.
 */
#include <morvane/Animation.h>

namespace qel {

Animation::Animation(std::uint32_t start, std::uint32_t end, bool, const char* clipName, bool isLoaded)
    : timeStart(start), timeEnd(end), name(clipName ? clipName : ""), loaded(isLoaded ? 1 : 0)
{
}

}  // namespace qel
