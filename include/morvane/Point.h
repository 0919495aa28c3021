#pragma once
// An integer 2-D point. Default construction leaves the fields unset.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class MORVANE_API Point {
public:
    int32_t x, y;

    Point() = default;
    constexpr Point(int32_t px, int32_t py) : x(px), y(py) {}

    bool operator==(const Point& p) const { return x == p.x && y == p.y; }
    bool operator!=(const Point& p) const { return !(*this == p); }
};

}  // namespace qel
