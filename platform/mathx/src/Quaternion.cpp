#include <qmathx/qmathx.h>

#include <cmath>

namespace qmx {

namespace {

inline void set4(float* out, float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

inline float dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// |a + b|^2 < |a - b|^2, i.e. b lies on the far hemisphere from a.
inline bool farther(const float* a, const float* b)
{
    float plus = 0.0f, minus = 0.0f;
    for (int i = 0; i < 4; ++i) {
        plus += (a[i] + b[i]) * (a[i] + b[i]);
        minus += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return plus < minus;
}

}  // namespace

float* QuaternionRotationMatrix(float* out, const float* m)
{
    // The rows are the rotated axes: m01 - m10 = 4zw, m12 - m21 = 4xw, m20 - m02 = 4yw.
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[4], m11 = m[5], m12 = m[6];
    const float m20 = m[8], m21 = m[9], m22 = m[10];
    const float trace = m00 + m11 + m22;
    float x, y, z, w;
    // Divide by the largest of the four candidates for precision.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (m12 - m21) / s;
        y = (m20 - m02) / s;
        z = (m01 - m10) / s;
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        w = (m12 - m21) / s;
        x = 0.25f * s;
        y = (m01 + m10) / s;
        z = (m20 + m02) / s;
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        w = (m20 - m02) / s;
        x = (m01 + m10) / s;
        y = 0.25f * s;
        z = (m12 + m21) / s;
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        w = (m01 - m10) / s;
        x = (m20 + m02) / s;
        y = (m12 + m21) / s;
        z = 0.25f * s;
    }
    float q[4] = {x, y, z, w};
    // A matrix that is not quite a rotation still yields a unit quaternion;
    // a degenerate one (s == 0) yields no finite answer, so the identity.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w))) {
        set4(out, 0.0f, 0.0f, 0.0f, 1.0f);
        return out;
    }
    return QuaternionNormalize(out, q);
}

float* QuaternionRotationAxis(float* out, const float* axis, float angle)
{
    float n[3];
    Vec3Normalize(n, axis);
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    set4(out, n[0] * s, n[1] * s, n[2] * s, std::cos(half));
    return out;
}

float* QuaternionInverse(float* out, const float* q)
{
    const float lenSq = dot4(q, q);
    if (lenSq == 0.0f) {
        set4(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return out;
    }
    const float inv = 1.0f / lenSq;
    set4(out, -q[0] * inv, -q[1] * inv, -q[2] * inv, q[3] * inv);
    return out;
}

float* QuaternionNormalize(float* out, const float* q)
{
    const float len = std::sqrt(dot4(q, q));
    if (len == 0.0f) {
        set4(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return out;
    }
    const float inv = 1.0f / len;
    set4(out, q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv);
    return out;
}

float* QuaternionExp(float* out, const float* q)
{
    const float x = q[0], y = q[1], z = q[2];
    const float theta = std::sqrt(x * x + y * y + z * z);
    // sin(theta) / theta tends to 1 as theta tends to 0.
    const float k = theta > 1e-6f ? std::sin(theta) / theta : 1.0f;
    set4(out, x * k, y * k, z * k, std::cos(theta));
    return out;
}

float* QuaternionLn(float* out, const float* q)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float v = std::sqrt(x * x + y * y + z * z);
    // atan2 rather than acos(w): well conditioned near both ends.
    const float theta = std::atan2(v, w);
    const float k = v > 1e-6f ? theta / v : 1.0f;
    set4(out, x * k, y * k, z * k, 0.0f);
    return out;
}

float* QuaternionMultiply(float* out, const float* a, const float* b)
{
    const float x1 = a[0], y1 = a[1], z1 = a[2], w1 = a[3];
    const float x2 = b[0], y2 = b[1], z2 = b[2], w2 = b[3];
    set4(out, w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 + y1 * w2 + z1 * x2 - x1 * z2,
         w1 * z2 + z1 * w2 + x1 * y2 - y1 * x2, w2 * w1 - x2 * x1 - y2 * y1 - z2 * z1);
    return out;
}

float* QuaternionSlerp(float* out, const float* q1, const float* q2, float t)
{
    float cosom = dot4(q1, q2);
    float sign = 1.0f;
    // Take the shorter arc: q2 and -q2 are the same rotation.
    if (cosom < 0.0f) {
        cosom = -cosom;
        sign = -1.0f;
    }
    float k0, k1;
    if (1.0f - cosom > 1e-6f) {
        const float omega = std::acos(cosom);
        const float invSin = 1.0f / std::sin(omega);
        k0 = std::sin((1.0f - t) * omega) * invSin;
        k1 = std::sin(t * omega) * invSin;
    } else {
        // Nearly equal ends: the sine ratio is lost in rounding; blend linearly.
        k0 = 1.0f - t;
        k1 = t;
    }
    k1 *= sign;
    set4(out, k0 * q1[0] + k1 * q2[0], k0 * q1[1] + k1 * q2[1], k0 * q1[2] + k1 * q2[2],
         k0 * q1[3] + k1 * q2[3]);
    return out;
}

float* QuaternionSquad(float* out, const float* q1, const float* a, const float* b, const float* c, float t)
{
    float outer[4], inner[4];
    QuaternionSlerp(outer, q1, c, t);
    QuaternionSlerp(inner, a, b, t);
    return QuaternionSlerp(out, outer, inner, 2.0f * t * (1.0f - t));
}

void QuaternionSquadSetup(float* aOut, float* bOut, float* cOut, const float* q0, const float* q1,
                          const float* q2, const float* q3)
{
    // Neighbours on the near hemisphere, so each segment takes the shorter arc.
    float p0[4], p1[4], p2[4], p3[4];
    for (int i = 0; i < 4; ++i) {
        p0[i] = q0[i];
        p1[i] = q1[i];
        p2[i] = q2[i];
        p3[i] = q3[i];
    }
    if (farther(p1, p0))
        for (float& v : p0) v = -v;
    if (farther(p1, p2))
        for (float& v : p2) v = -v;
    if (farther(p2, p3))
        for (float& v : p3) v = -v;

    // inner(qi) = qi * exp(-(ln(qi^-1 q(i+1)) + ln(qi^-1 q(i-1))) / 4)
    auto inner = [](float* out, const float* prev, const float* cur, const float* next) {
        float inv[4], rel[4], lnNext[4], lnPrev[4], e[4];
        QuaternionInverse(inv, cur);
        QuaternionMultiply(rel, inv, next);
        QuaternionLn(lnNext, rel);
        QuaternionMultiply(rel, inv, prev);
        QuaternionLn(lnPrev, rel);
        for (int i = 0; i < 4; ++i)
            e[i] = -0.25f * (lnNext[i] + lnPrev[i]);
        QuaternionExp(e, e);
        QuaternionMultiply(out, cur, e);
    };
    float a[4], b[4];
    inner(a, p0, p1, p2);
    inner(b, p1, p2, p3);
    for (int i = 0; i < 4; ++i) {
        aOut[i] = a[i];
        bOut[i] = b[i];
        cOut[i] = p2[i];
    }
}

}  // namespace qmx
