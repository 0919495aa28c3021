#pragma once
// An integer rectangle whose right and bottom edges belong to it.
// Default construction leaves the fields unset.
#include <morvane/Export.h>
#include <morvane/Point.h>

#include <cstdint>

namespace qel {

class MORVANE_API Rect {
public:
    int32_t left, top, right, bottom;

    Rect() = default;
    constexpr Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    bool operator==(const Rect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const Rect& r) const { return !(*this == r); }

    // Computed in unsigned so that extreme edges wrap instead of overflowing.
    int32_t width() const { return static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left) + 1u); }
    int32_t height() const { return static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top) + 1u); }
    // The same size with its top-left corner at (0, 0), whichever way round
    // the edges were stored.
    void moveTo00();
    // false (out untouched) when the two do not overlap; rectangles sharing
    // an edge overlap in a one-pixel strip.
    bool intersect(const Rect& r, Rect& out) const;
    bool ptInRect(const Point& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
};

}  // namespace qel
