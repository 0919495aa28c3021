#pragma once
// A scriptable backend for tests: every font answers the chosen metrics, each
// character its chosen extent, and TextOutW paints each character's chosen
// coverage pattern at the pen, advancing by the character's extent.
#include <qgdi/GdiBackend.h>

#include <cstdint>
#include <map>
#include <vector>

namespace qgdi {

class FakeGdiBackend : public IGdiBackend {
public:
    struct Pattern {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> coverage;  // rows top-down
    };

    FakeGdiBackend();
    GdiFace* createFace(const FontRequest& request) override;

    // A pattern of width x height at full coverage where mask has '#', and
    // the given coverage where it has a digit d (d * 25); '.' is 0.
    static Pattern pattern(int width, int height, const char* mask);

    TEXTMETRICA metrics;             // for every font
    SIZE defaultExtent{8, 16};       // for characters not in extents
    std::map<WCHAR, SIZE> extents;   // per character; strings add cx, take the largest cy
    std::map<WCHAR, Pattern> patterns;
    bool failCreate = false;
    std::vector<FontRequest> requests;  // every createFace, in order
    int textOuts = 0;                   // characters drawn
};

}  // namespace qgdi
