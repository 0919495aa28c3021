#pragma once
// Creates, finds, caches and discards Mpw animations. Every Mpw got from
// request or cache is given back with one discard.
#include <morvane/Export.h>
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class Mpw;

class MORVANE_API MpwCreater {
public:
    // A new, uncached animation read from the stream with the engine's
    // render system, or null when it cannot be opened.
    static Mpw* create(stolvar::Stream* stream, const std::string& id);
    // The cached animation of that id (taking a reference), or null.
    static Mpw* request(const std::string& id);
    static bool discard(Mpw* mpw);
    static bool cache(Mpw* mpw);
};

}  // namespace qel
