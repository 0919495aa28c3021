/*
 * Moves a rectangle to the origin keeping its size, and clips two rectangles to their overlap.
 */
#include <morvane/Rect.h>

namespace qel {

void Rect::moveTo00()
{
    // Unsigned differences: the larger edge minus the smaller never overflows there.
    const uint32_t w = static_cast<uint32_t>(left > right ? left : right) - static_cast<uint32_t>(left < right ? left : right);
    const uint32_t h = static_cast<uint32_t>(top > bottom ? top : bottom) - static_cast<uint32_t>(top < bottom ? top : bottom);
    left = 0;
    top = 0;
    right = static_cast<int32_t>(w);
    bottom = static_cast<int32_t>(h);
}

bool Rect::intersect(const Rect& r, Rect& out) const
{
    const int32_t l = left > r.left ? left : r.left;
    const int32_t t = top > r.top ? top : r.top;
    const int32_t rr = right < r.right ? right : r.right;
    const int32_t b = bottom < r.bottom ? bottom : r.bottom;
    // Edges that only touch still count, with a zero-width or zero-height result. On false, out is
    // left untouched.
    if (rr < l || b < t)
        return false;
    out = Rect(l, t, rr, b);
    return true;
}

}  // namespace qel
