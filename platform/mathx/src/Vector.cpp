/*
 * Provides small 3D vector helpers working on arrays of three floats: normalising, Catmull-Rom
 * interpolation and where a line crosses a plane.
 */
#include <qmathx/qmathx.h>

#include <cmath>

namespace qmx {

float* Vec3Normalize(float* out, const float* v)
{
    // The components are copied first, so out may be the same array as v.
    const float x = v[0], y = v[1], z = v[2];
    const float len = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no direction, so it comes back as zero rather than dividing by zero.
    if (len == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return out;
    }
    const float inv = 1.0f / len;
    out[0] = x * inv;
    out[1] = y * inv;
    out[2] = z * inv;
    return out;
}

float* Vec3CatmullRom(float* out, const float* v0, const float* v1, const float* v2, const float* v3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    for (int i = 0; i < 3; ++i) {
        const float p0 = v0[i], p1 = v1[i], p2 = v2[i], p3 = v3[i];
        // At s 0 this gives p1 and at s 1 it gives p2; p0 and p3 only shape the curve between
        // those two points.
        out[i] = 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                         (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
    }
    return out;
}

bool PlaneIntersectLine(float* out, const float* plane, const float* p1, const float* p2)
{
    const float dir[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float dot = plane[0] * dir[0] + plane[1] * dir[1] + plane[2] * dir[2];
    // A line parallel to the plane gives false and leaves out unchanged.
    if (dot == 0.0f)
        return false;
    // t solves plane·(p1 + t·dir) + d = 0; it is not limited to 0..1, so the hit may lie beyond
    // either end point.
    const float t = -(plane[0] * p1[0] + plane[1] * p1[1] + plane[2] * p1[2] + plane[3]) / dot;
    const float r0 = p1[0] + t * dir[0], r1 = p1[1] + t * dir[1], r2 = p1[2] + t * dir[2];
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    return true;
}

}  // namespace qmx
