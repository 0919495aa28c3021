#pragma once
// The engine's math helper library.
//
// Layouts (plain float arrays, so any tuple of floats laid out the same way
// can be passed):
//   matrix     16 floats, row-major, used with row vectors: a point is the row
//              (x, y, z, 1) times the matrix; translation in elements 12-14.
//   vector     3 floats x, y, z (4 for the homogeneous results).
//   quaternion 4 floats x, y, z, w (w last).
//   plane      4 floats a, b, c, d: the points p with a*px + b*py + c*pz + d = 0.
//
// Every function may be called with an output that aliases an input; each
// returns its output pointer (or a success flag where it can fail).
//
// MatrixMultiply(out, a, b) is the row-vector product: a point times `out`
// is the point times a, then times b (a acts first).
#include <cmath>

namespace qmx {

// ---- matrices -----------------------------------------------------------

// out = a * b in row-vector order (a applied first). Inline: it runs per bone.
inline float* MatrixMultiply(float* out, const float* a, const float* b)
{
    float r[16];
    for (int i = 0; i < 4; ++i) {
        const float a0 = a[i * 4 + 0], a1 = a[i * 4 + 1], a2 = a[i * 4 + 2], a3 = a[i * 4 + 3];
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a0 * b[j] + a1 * b[4 + j] + a2 * b[8 + j] + a3 * b[12 + j];
    }
    for (int k = 0; k < 16; ++k)
        out[k] = r[k];
    return out;
}

// General 4x4 inverse. Returns false, leaving out untouched, when the matrix
// is singular (determinant zero or not finite). determinant may be null.
bool MatrixInverse(float* out, float* determinant, const float* m);
float MatrixDeterminant(const float* m);
float* MatrixTranspose(float* out, const float* m);

// Translation from row 3, scale from the lengths of rows 0-2, rotation from
// the rows divided by their scale. Returns false when a scale is zero; the
// scale and translation are written in any case, the rotation only on success.
bool MatrixDecompose(float* scale3, float* rotation4, float* translation3, const float* m);

// Rotations about the axes by an angle in radians.
float* MatrixRotationX(float* out, float angle);
float* MatrixRotationY(float* out, float angle);
float* MatrixRotationZ(float* out, float angle);
// The rotation matrix of a quaternion: its rows are the rotated unit axes.
// Inline: every posed bone and placed node makes one.
inline float* MatrixRotationQuaternion(float* out, const float* q)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 1 - 2 * y * y - 2 * z * z;
    out[1] = 2 * x * y + 2 * z * w;
    out[2] = 2 * x * z - 2 * y * w;
    out[3] = 0;
    out[4] = 2 * x * y - 2 * z * w;
    out[5] = 1 - 2 * x * x - 2 * z * z;
    out[6] = 2 * y * z + 2 * x * w;
    out[7] = 0;
    out[8] = 2 * x * z + 2 * y * w;
    out[9] = 2 * y * z - 2 * x * w;
    out[10] = 1 - 2 * x * x - 2 * y * y;
    out[11] = 0;
    out[12] = 0;
    out[13] = 0;
    out[14] = 0;
    out[15] = 1;
    return out;
}

// Right-handed projections and view, depth 0 at the near plane, 1 at the far.
float* MatrixPerspectiveFovRH(float* out, float fovY, float aspect, float zNear, float zFar);
float* MatrixOrthoOffCenterRH(float* out, float left, float right, float bottom, float top,
                              float zNear, float zFar);
float* MatrixOrthoRH(float* out, float width, float height, float zNear, float zFar);
float* MatrixLookAtRH(float* out, const float* eye, const float* at, const float* up);

// ---- vectors ------------------------------------------------------------

// Unit vector in the direction of v; a zero vector gives the zero vector.
float* Vec3Normalize(float* out, const float* v);

// out4 = (v, 1) * m, all four components. Inline: it runs per vertex.
inline float* Vec3Transform(float* out4, const float* v, const float* m)
{
    const float x = v[0], y = v[1], z = v[2];
    const float r0 = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float r1 = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float r2 = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float r3 = x * m[3] + y * m[7] + z * m[11] + m[15];
    out4[0] = r0;
    out4[1] = r1;
    out4[2] = r2;
    out4[3] = r3;
    return out4;
}

// The first three components of (v, 1) * m divided by the fourth. A fourth
// component of zero divides all the same (the result is then not finite).
inline float* Vec3TransformCoord(float* out3, const float* v, const float* m)
{
    float r[4];
    Vec3Transform(r, v, m);
    const float inv = 1.0f / r[3];
    out3[0] = r[0] * inv;
    out3[1] = r[1] * inv;
    out3[2] = r[2] * inv;
    return out3;
}

// Uniform Catmull-Rom spline through v1 (s = 0) and v2 (s = 1).
float* Vec3CatmullRom(float* out, const float* v0, const float* v1, const float* v2, const float* v3,
                      float s);

// ---- quaternions --------------------------------------------------------

// The rotation of the upper 3x3 part of m (normalised).
float* QuaternionRotationMatrix(float* out, const float* m);
// (normalised axis * sin(angle / 2), cos(angle / 2)).
float* QuaternionRotationAxis(float* out, const float* axis, float angle);
// Conjugate divided by the squared length; the zero quaternion gives zero.
float* QuaternionInverse(float* out, const float* q);
// q scaled to unit length; the zero quaternion gives zero.
float* QuaternionNormalize(float* out, const float* q);
// exp of a pure quaternion (x, y, z, ignored w) and ln of a unit quaternion.
float* QuaternionExp(float* out, const float* q);
float* QuaternionLn(float* out, const float* q);
// Hamilton product a * b (b applied first, then a).
float* QuaternionMultiply(float* out, const float* a, const float* b);
// Spherical blend from q1 (t = 0) to q2 (t = 1) along the shorter arc.
float* QuaternionSlerp(float* out, const float* q1, const float* q2, float t);
// Slerp(Slerp(q1, c, t), Slerp(a, b, t), 2t(1 - t)).
float* QuaternionSquad(float* out, const float* q1, const float* a, const float* b, const float* c,
                       float t);
// The inner control points for a squad from q1 to q2 with neighbours q0, q3.
void QuaternionSquadSetup(float* aOut, float* bOut, float* cOut, const float* q0, const float* q1,
                          const float* q2, const float* q3);

// ---- planes -------------------------------------------------------------

// Where the line through p1 and p2 meets the plane. Returns false, leaving
// out untouched, when the line is parallel to the plane.
bool PlaneIntersectLine(float* out, const float* plane, const float* p1, const float* p2);

// ---- squad provider -----------------------------------------------------
//
// Keyframe tracks reach squad through entry points looked up by name at first
// use, as from a separately shipped module. The provider answers for
// "D3DXQuaternionSquad" and "D3DXQuaternionSquadSetup" with the two functions
// below; switched off, it answers null, which is how a caller sees the module
// missing.
using QuaternionSquadFn = float* (*)(float* out, const float* q1, const float* a, const float* b,
                                     const float* c, float t);
using QuaternionSquadSetupFn = void (*)(float* aOut, float* bOut, float* cOut, const float* q0,
                                        const float* q1, const float* q2, const float* q3);

// The module handle, or null when the provider is switched off. Never unloaded.
void* loadSquadModule();
// The entry point of that name in the module, or null.
void* getSquadProc(void* module, const char* name);
// On by default; tests switch it off to exercise the missing-module path.
void setSquadProviderEnabled(bool enabled);
bool isSquadProviderEnabled();

}  // namespace qmx
