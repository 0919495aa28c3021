/*
 * Shared assertions and a seeded generator for the math tests. The two comparisons return gtest
 * AssertionResults that print both operands when they fail. Lcg yields the same floats and unit
 * quaternions for the same seed on every run, so the invariant tests that use it see the same
 * cases on every run.
 */
#pragma once
// Comparison helpers shared by the math tests.
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace mathtest {

inline ::testing::AssertionResult nearVec(const qel::Vector3& a, const qel::Vector3& b, float tol = 1e-5f)
{
    // Each component is checked against tol on its own, which is a box test rather than a distance
    // test.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// The same rotation: q or -q.
inline ::testing::AssertionResult sameRotation(const qel::Quaternion& a, const qel::Quaternion& b, float tol = 1e-5f)
{
    // For unit quaternions |dot| is 1 exactly when they are equal or opposite. Inputs far from
    // unit length can fail even when they point the same way, for example a = 2q gives a dot of 2.
    const float d = std::fabs(a.Dot(b));
    if (std::fabs(d - 1.0f) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// A small deterministic generator for invariant tests, independent of Math's.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : m_state(seed) {}
    float next(float lo, float hi)
    {
        // 32-bit unsigned arithmetic wraps modulo 2^32, and the linear congruential step relies on
        // that wrap.
        m_state = m_state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a fraction in [0, 1) that a float holds exactly,
        // which is then scaled onto lo to hi.
        return lo + (hi - lo) * static_cast<float>(m_state >> 8) / 16777216.0f;
    }
    qel::Quaternion unitQuaternion()
    {
        qel::Quaternion q(next(-1, 1), next(-1, 1), next(-1, 1), next(-1, 1));
        // Normalising makes the result a unit quaternion, which sameRotation's dot test needs.
        q.normalize();
        return q;
    }

private:
    uint32_t m_state;
};

}  // namespace mathtest
