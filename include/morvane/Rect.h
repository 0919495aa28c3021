#pragma once
// An integer rectangle whose right and bottom edges belong to it.
// Default construction leaves the fields unset.
#include <morvane/Point.h>

#include <cstdint>

namespace qel {

class Rect {
public:
    int32_t left, top, right, bottom;

    Rect() = default;
    constexpr Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    bool operator==(const Rect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const Rect& r) const { return !(*this == r); }

    int32_t width() const { return right - left + 1; }
    int32_t height() const { return bottom - top + 1; }
    // The same size with its top-left corner at (0, 0), whichever way round
    // the edges were stored.
    void moveTo00();
    // false (out untouched) when the two do not overlap; rectangles sharing
    // an edge overlap in a one-pixel strip.
    bool intersect(const Rect& r, Rect& out) const;
    bool ptInRect(const Point& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
};

}  // namespace qel
