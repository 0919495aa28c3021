/*
 * Defines the KeyFrames template members and the interpolation functions for each value type. A
 * new track is static at a per-type default value, and evaluation is forwarded to the keyframes::
 * functions. Hermite and Bézier interpolation work channel by channel, with u16 values computed in
 * float. Quaternions use squad, through the D3DX squad pair looked up at run time by qmx and kept
 * in two atomics. The explicit instantiations at the end set which types get which members.
 */
#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <qmathx/qmathx.h>

#include "model/KeyFramesEvaluate.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace qel {

namespace {

// Tracks that are not static and have no instantiation-specific default.
template <class T>
T defaultStaticValue()
{
    return T(0);
}
template <>
Vector3 defaultStaticValue<Vector3>()
{
    return Vector3(0.0f, 0.0f, 0.0f);
}
template <>
Color3 defaultStaticValue<Color3>()
{
    // A colour track defaults to 1 on every channel, and a quaternion to (0, 0, 0, 1), rather than
    // to T(0).
    return Color3(1.0f, 1.0f, 1.0f);
}
template <>
Quaternion defaultStaticValue<Quaternion>()
{
    return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
}

// The squad pair comes from a module looked up by name, as on the original
// platform. Found once, the pointers stay for the life of the library; until
// then every squad asks again, so a module that appears later is picked up.
std::atomic<qmx::QuaternionSquadFn> s_squad{nullptr};
std::atomic<qmx::QuaternionSquadSetupFn> s_squadSetup{nullptr};

bool findSquad(qmx::QuaternionSquadFn& squad, qmx::QuaternionSquadSetupFn& setup)
{
    squad = s_squad.load(std::memory_order_acquire);
    setup = s_squadSetup.load(std::memory_order_acquire);
    if (squad && setup) return true;
    // Until both functions are found, each call asks qmx for the module again; nothing is cached
    // on failure.
    void* module = qmx::loadSquadModule();
    if (!module) return false;
    squad = reinterpret_cast<qmx::QuaternionSquadFn>(qmx::getSquadProc(module, "D3DXQuaternionSquad"));
    setup = reinterpret_cast<qmx::QuaternionSquadSetupFn>(qmx::getSquadProc(module, "D3DXQuaternionSquadSetup"));
    if (!squad || !setup) return false;
    // setup is stored before squad, both with release. A thread whose acquire load sees squad
    // therefore also sees setup.
    s_squadSetup.store(setup, std::memory_order_release);
    s_squad.store(squad, std::memory_order_release);
    return true;
}

}  // namespace

// A new track is static with step interpolation; appendKeys and insertKeys clear isStatic when
// they add keys.
template <class T>
KeyFrames<T>::KeyFrames()
    : interpolation(KEY_INTERPOLATION_STEP),
      reserved0(0),
      reserved1(0),
      isStatic(1),
      staticValue(defaultStaticValue<T>()),
      reserved2(-1)
{
}

template <class T>
T KeyFrames<T>::evaluate(const AnimationTime& time) const
{
    return keyframes::evaluate(*this, time);
}

template <class T>
T KeyFrames<T>::evaluateRange(int lo, int hi, const AnimationTime& time) const
{
    return keyframes::evaluateRange(*this, lo, hi, time);
}

template <class T>
T KeyFrames<T>::evaluateAnimation(int animationIndex, const AnimationTime& time) const
{
    return keyframes::evaluateAnimation(*this, animationIndex, time);
}

float hermiteInterpolate(float s, float p0, float p1, float t1, float t0)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    // This is the cubic Hermite basis. At s = 0 it gives p0, and at s = 1, (2-3+1)p0 + 0·t0 + 0·t1
    // + (3-2)p1 = p1. The tangents arrive as t1 then t0, and t0 weights the start.
    return p0 * (2.0f * s3 - 3.0f * s2 + 1.0f) + t0 * (s3 - 2.0f * s2 + s) + t1 * (s3 - s2) +
           p1 * (3.0f * s2 - 2.0f * s3);
}

std::uint16_t hermiteInterpolate(float s, std::uint16_t p0, std::uint16_t p1, std::uint16_t t1, std::uint16_t t0)
{
    using keyframes::asSigned;
    // The u16 values are turned into floats with asSigned, interpolated, and cut back to u16 with
    // truncateToU16.
    return keyframes::truncateToU16(hermiteInterpolate(s, asSigned(p0), asSigned(p1), asSigned(t1), asSigned(t0)));
}

Color3 hermiteInterpolate(float s, const Color3& p0, const Color3& p1, const Color3& t1, const Color3& t0)
{
    return Color3(hermiteInterpolate(s, p0.r, p1.r, t1.r, t0.r), hermiteInterpolate(s, p0.g, p1.g, t1.g, t0.g),
                  hermiteInterpolate(s, p0.b, p1.b, t1.b, t0.b));
}

Vector3 hermiteInterpolate(float s, const Vector3& p0, const Vector3& p1, const Vector3& t1, const Vector3& t0)
{
    return Vector3(hermiteInterpolate(s, p0.x, p1.x, t1.x, t0.x), hermiteInterpolate(s, p0.y, p1.y, t1.y, t0.y),
                   hermiteInterpolate(s, p0.z, p1.z, t1.z, t0.z));
}

float bezierInterpolate(float s, float p0, float p3, float c2, float c1)
{
    const float r = 1.0f - s;
    // The control points arrive as c2 then c1; c1 is weighted near p0 and c2 near p3. At s = 0 the
    // result is p0, and at s = 1 it is p3.
    return p0 * (r * r * r) + c1 * (3.0f * s * r * r) + c2 * (3.0f * s * s * r) + p3 * (s * s * s);
}

std::uint16_t bezierInterpolate(float s, std::uint16_t p0, std::uint16_t p3, std::uint16_t c2, std::uint16_t c1)
{
    using keyframes::asSigned;
    return keyframes::truncateToU16(bezierInterpolate(s, asSigned(p0), asSigned(p3), asSigned(c2), asSigned(c1)));
}

Color3 bezierInterpolate(float s, const Color3& p0, const Color3& p3, const Color3& c2, const Color3& c1)
{
    return Color3(bezierInterpolate(s, p0.r, p3.r, c2.r, c1.r), bezierInterpolate(s, p0.g, p3.g, c2.g, c1.g),
                  bezierInterpolate(s, p0.b, p3.b, c2.b, c1.b));
}

Vector3 bezierInterpolate(float s, const Vector3& p0, const Vector3& p3, const Vector3& c2, const Vector3& c1)
{
    return Vector3(bezierInterpolate(s, p0.x, p3.x, c2.x, c1.x), bezierInterpolate(s, p0.y, p3.y, c2.y, c1.y),
                   bezierInterpolate(s, p0.z, p3.z, c2.z, c1.z));
}

Quaternion& squadInterpolate(Quaternion& out, float s, const Quaternion& q0, const Quaternion& q1,
                             const Quaternion& q2, const Quaternion& q3)
{
    // out is set first, so a missing squad pair returns (0, 0, 0, 1) instead of leaving out
    // unchanged.
    out = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    qmx::QuaternionSquadFn squad = nullptr;
    qmx::QuaternionSquadSetupFn setup = nullptr;
    if (!findSquad(squad, setup)) return out;
    Quaternion a(0.0f, 0.0f, 0.0f, 1.0f);
    Quaternion b(0.0f, 0.0f, 0.0f, 1.0f);
    Quaternion c(0.0f, 0.0f, 0.0f, 1.0f);
    // setup builds the inner controls a, b and c from all four keys. squad then moves from q1 at s
    // = 0 toward c at s = 1.
    setup(a.ptr(), b.ptr(), c.ptr(), q0.ptr(), q1.ptr(), q2.ptr(), q3.ptr());
    squad(out.ptr(), q1.ptr(), a.ptr(), b.ptr(), c.ptr(), s);
    return out;
}

// The instantiations the engine uses; the int track is only carried.
template KeyFrames<std::int32_t>::KeyFrames();

// Each use of the macro instantiates the constructor, evaluate and evaluateRange for one type.
// evaluateAnimation is instantiated below only for float, Vector3 and Quaternion.
#define QEL_KEYFRAMES_EVALUATE(T)                                                  \
    template KeyFrames<T>::KeyFrames();                                            \
    template T KeyFrames<T>::evaluate(const AnimationTime&) const;                 \
    template T KeyFrames<T>::evaluateRange(int, int, const AnimationTime&) const;

QEL_KEYFRAMES_EVALUATE(float)
QEL_KEYFRAMES_EVALUATE(std::uint16_t)
QEL_KEYFRAMES_EVALUATE(Color3)
QEL_KEYFRAMES_EVALUATE(Vector3)
QEL_KEYFRAMES_EVALUATE(Quaternion)
#undef QEL_KEYFRAMES_EVALUATE

template float KeyFrames<float>::evaluateAnimation(int, const AnimationTime&) const;
template Vector3 KeyFrames<Vector3>::evaluateAnimation(int, const AnimationTime&) const;
template Quaternion KeyFrames<Quaternion>::evaluateAnimation(int, const AnimationTime&) const;

}  // namespace qel
