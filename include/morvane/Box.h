#pragma once
// An unsigned 3-D pixel box whose right, bottom and back lie one past it.
// Default construction leaves the fields unset.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class MORVANE_API Box {
public:
    uint32_t left, top, right, bottom, front, back;

    Box() = default;
    // A single slice: front 0, back 1.
    constexpr Box(uint32_t l, uint32_t t, uint32_t r, uint32_t b)
        : left(l), top(t), right(r), bottom(b), front(0), back(1)
    {
    }
    constexpr Box(uint32_t l, uint32_t t, uint32_t ff, uint32_t r, uint32_t b, uint32_t bb)
        : left(l), top(t), right(r), bottom(b), front(ff), back(bb)
    {
    }

    uint32_t getWidth() const { return right - left; }
    uint32_t getHeight() const { return bottom - top; }
    uint32_t getDepth() const { return back - front; }
    bool contains(const Box& b) const
    {
        return b.left >= left && b.top >= top && b.front >= front && b.right <= right && b.bottom <= bottom &&
               b.back <= back;
    }
};

}  // namespace qel
