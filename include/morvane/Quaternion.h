#pragma once
// A rotation quaternion of four floats in x, y, z, w order (w last). The
// product is the Hamilton product: a * b applies b first, then a.
#include <morvane/Export.h>
#include <morvane/Degree.h>
#include <morvane/Radian.h>
#include <morvane/Vector3.h>

namespace qel {

class Matrix4;

class MORVANE_API Quaternion {
public:
    float x, y, z, w;

    constexpr Quaternion(float fx = 0.0f, float fy = 0.0f, float fz = 0.0f, float fw = 1.0f)
        : x(fx), y(fy), z(fz), w(fw)
    {
    }
    explicit Quaternion(const Matrix4& rot);
    Quaternion(const Radian& angle, const Vector3& axis) { FromAngleAxis(angle, axis); }
    // The angle is in the client's angle unit.
    Quaternion(const float& angle, const Vector3& axis) { FromAngleAxis(angle, axis); }

    float* ptr() { return &x; }
    const float* ptr() const { return &x; }

    void FromRotationMatrix(const Matrix4& rot);
    void ToRotationMatrix(Matrix4& rot) const;
    void FromAngleAxis(const Radian& angle, const Vector3& axis);
    void FromAngleAxis(const float& angle, const Vector3& axis);
    // Angle 0 and axis (1, 0, 0) for the identity.
    void ToAngleAxis(Radian& angle, Vector3& axis) const;
    void ToAngleAxis(Degree& angle, Vector3& axis) const;
    void FromAxes(const Vector3* axes);
    void FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    void ToAxes(Vector3* axes) const;
    void ToAxes(Vector3& xAxis, Vector3& yAxis, Vector3& zAxis) const;

    Quaternion operator+(const Quaternion& q) const { return Quaternion(x + q.x, y + q.y, z + q.z, w + q.w); }
    Quaternion operator-(const Quaternion& q) const { return Quaternion(x - q.x, y - q.y, z - q.z, w - q.w); }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
    Quaternion operator*(float s) const { return Quaternion(x * s, y * s, z * s, w * s); }
    // Hamilton product this * q.
    Quaternion operator*(const Quaternion& q) const
    {
        return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y,
                          w * q.y + y * q.w + z * q.x - x * q.z,
                          w * q.z + z * q.w + x * q.y - y * q.x,
                          q.w * w - q.x * x - q.y * y - q.z * z);
    }
    // v rotated: v times the rotation matrix of this quaternion.
    Vector3 operator*(const Vector3& v) const;

    Quaternion(const Quaternion&) = default;
    Quaternion& operator=(const Quaternion& q) = default;
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    float LengthSq() const { return x * x + y * y + z * z + w * w; }
    // Conjugate over squared length; the zero quaternion gives zero.
    Quaternion Inverse() const;
    Quaternion UnitInverse() const { return Quaternion(-x, -y, -z, w); }
    Quaternion Exp() const;
    Quaternion Log() const;
    void normalize();
    // Within tolerance of the same rotation (q or -q).
    bool equals(const Quaternion& q, const Radian& tolerance) const;

    // Shorter-arc spherical blend from p (t = 0) to q (t = 1).
    static Quaternion Slerp(float t, const Quaternion& p, const Quaternion& q);
    static Quaternion Squad(float t, const Quaternion& p, const Quaternion& a, const Quaternion& b,
                            const Quaternion& q);
    static void SquadSetup(Quaternion& aOut, Quaternion& bOut, Quaternion& cOut, const Quaternion& q0,
                           const Quaternion& q1, const Quaternion& q2, const Quaternion& q3);
    static Quaternion nlerp(float t, const Quaternion& p, const Quaternion& q, bool shortestPath = false);

    static const Quaternion ZERO;
    static const Quaternion IDENTITY;
    // Exported for callers; no operation reads it.
    static constexpr float ms_fEpsilon = 1e-03f;
};

inline Quaternion operator*(float s, const Quaternion& q) { return Quaternion(s * q.x, s * q.y, s * q.z, s * q.w); }

}  // namespace qel
