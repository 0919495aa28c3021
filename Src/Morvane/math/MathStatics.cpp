// Every load-time static of the math types, in the library's load order.
// All but the Math object are constant-initialised, so no static initialiser
// in another file can read them unset; the float constants of Math are
// compile-time constants in its header.
#include <morvane/Color3.h>
#include <morvane/Color4.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector2.h>
#include <morvane/Vector3.h>

namespace qel {

Color3 Color3::Black(0.0f, 0.0f, 0.0f);
Color3 Color3::White(1.0f, 1.0f, 1.0f);
Color3 Color3::Red(1.0f, 0.0f, 0.0f);
Color3 Color3::Green(0.0f, 1.0f, 0.0f);
Color3 Color3::Blue(0.0f, 0.0f, 1.0f);

Color4 Color4::Black(0.0f, 0.0f, 0.0f, 1.0f);
Color4 Color4::White(1.0f, 1.0f, 1.0f, 1.0f);
Color4 Color4::Red(1.0f, 0.0f, 0.0f, 1.0f);
Color4 Color4::Green(0.0f, 1.0f, 0.0f, 1.0f);
Color4 Color4::Blue(0.0f, 0.0f, 1.0f, 1.0f);

Math::AngleUnit Math::msAngleUnit = Math::ANGLE_UNIT_DEGREE;
int Math::mTrigTableSize = 0;
float Math::mTrigTableFactor = 0.0f;
float* Math::mSinTable = nullptr;
float* Math::mTanTable = nullptr;

namespace {
// The one Math object builds the trigonometric tables. It is made ahead of
// the library's other dynamic statics (and so destroyed after them) so that
// no static constructor or destructor can meet the tables missing.
__attribute__((init_priority(101))) Math s_math(4096);
}  // namespace

const Matrix4 Matrix4::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
const Matrix4 Matrix4::IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

const Quaternion Quaternion::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Quaternion Quaternion::IDENTITY(0.0f, 0.0f, 0.0f, 1.0f);

const Vector2 Vector2::ZERO(0.0f, 0.0f);
const Vector2 Vector2::UNIT_X(1.0f, 0.0f);
const Vector2 Vector2::UNIT_Y(0.0f, 1.0f);
const Vector2 Vector2::NEGATIVE_UNIT_X(-1.0f, 0.0f);
const Vector2 Vector2::NEGATIVE_UNIT_Y(0.0f, -1.0f);
const Vector2 Vector2::UNIT_SCALE(1.0f, 1.0f);

const Vector3 Vector3::ZERO(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::UNIT_Z(0.0f, 0.0f, 1.0f);
const Vector3 Vector3::NEGATIVE_UNIT_X(-1.0f, 0.0f, 0.0f);
const Vector3 Vector3::NEGATIVE_UNIT_Y(0.0f, -1.0f, 0.0f);
const Vector3 Vector3::NEGATIVE_UNIT_Z(0.0f, 0.0f, -1.0f);
const Vector3 Vector3::UNIT_SCALE(1.0f, 1.0f, 1.0f);

}  // namespace qel
