/*
 * Implements the out-of-line matrix functions: inverse, determinant, transpose, decomposition into
 * scale, rotation and translation, axis rotations, projections and the look-at view. Inverse and
 * determinant share one pass that builds the 2x2 minors of the top and bottom row pairs in double
 * precision. Inverse and transpose finish the whole result in a local array before writing out, so
 * out may alias the input. Decompose hands its rotation rows to QuaternionRotationMatrix, and
 * every builder fills all sixteen elements through setRows.
 */
#include <qmathx/qmathx.h>

#include <cmath>

namespace qmx {

namespace {

// Row r, column c of a row-major matrix is element r * 4 + c.
inline float& at(float* m, int r, int c) { return m[r * 4 + c]; }
inline float at(const float* m, int r, int c) { return m[r * 4 + c]; }

// The 2x2 minors of the top two and bottom two rows: the inverse and the
// determinant both come from them (Laplace expansion by complementary minors).
struct Minors {
    // The s terms come from rows 0 and 1 and the c terms from rows 2 and 3; each sN pairs with c(5
    // - N) in the determinant.
    double s0, s1, s2, s3, s4, s5;
    double c0, c1, c2, c3, c4, c5;
    double det;
};

Minors minors(const float* m)
{
    // Widened to double so the products and their cancelling differences keep more precision than
    // float would.
    const double a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
    const double a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
    const double a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
    const double a30 = m[12], a31 = m[13], a32 = m[14], a33 = m[15];
    Minors r;
    r.s0 = a00 * a11 - a10 * a01;
    r.s1 = a00 * a12 - a10 * a02;
    r.s2 = a00 * a13 - a10 * a03;
    r.s3 = a01 * a12 - a11 * a02;
    r.s4 = a01 * a13 - a11 * a03;
    r.s5 = a02 * a13 - a12 * a03;
    r.c5 = a22 * a33 - a32 * a23;
    r.c4 = a21 * a33 - a31 * a23;
    r.c3 = a21 * a32 - a31 * a22;
    r.c2 = a20 * a33 - a30 * a23;
    r.c1 = a20 * a32 - a30 * a22;
    r.c0 = a20 * a31 - a30 * a21;
    // For the identity only s0 and c5 are non-zero (both 1), so det = 1.
    r.det = r.s0 * r.c5 - r.s1 * r.c4 + r.s2 * r.c3 + r.s3 * r.c2 - r.s4 * r.c1 + r.s5 * r.c0;
    return r;
}

void normalize3(double* v)
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector is left as it is rather than divided by zero.
    if (len > 0.0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

void cross3(double* out, const double* a, const double* b)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Arguments come in row-major order, so each call reads like the matrix it builds.
float* setRows(float* out, float m00, float m01, float m02, float m03, float m10, float m11, float m12,
               float m13, float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
{
    out[0] = m00, out[1] = m01, out[2] = m02, out[3] = m03;
    out[4] = m10, out[5] = m11, out[6] = m12, out[7] = m13;
    out[8] = m20, out[9] = m21, out[10] = m22, out[11] = m23;
    out[12] = m30, out[13] = m31, out[14] = m32, out[15] = m33;
    return out;
}

}  // namespace

bool MatrixInverse(float* out, float* determinant, const float* m)
{
    const Minors k = minors(m);
    // Written even when inversion fails, so the caller sees the value that made it fail.
    if (determinant != nullptr)
        *determinant = static_cast<float>(k.det);
    // Only an exact zero counts as singular; isfinite also rejects NaN and infinity.
    if (k.det == 0.0 || !std::isfinite(k.det))
        return false;
    const double inv = 1.0 / k.det;
    const double a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
    const double a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
    const double a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
    const double a30 = m[12], a31 = m[13], a32 = m[14], a33 = m[15];
    float r[16];
    // Each entry is a cofactor of the transposed position times 1 / det, built from one s and one
    // c term per product.
    r[0] = static_cast<float>((a11 * k.c5 - a12 * k.c4 + a13 * k.c3) * inv);
    r[1] = static_cast<float>((-a01 * k.c5 + a02 * k.c4 - a03 * k.c3) * inv);
    r[2] = static_cast<float>((a31 * k.s5 - a32 * k.s4 + a33 * k.s3) * inv);
    r[3] = static_cast<float>((-a21 * k.s5 + a22 * k.s4 - a23 * k.s3) * inv);
    r[4] = static_cast<float>((-a10 * k.c5 + a12 * k.c2 - a13 * k.c1) * inv);
    r[5] = static_cast<float>((a00 * k.c5 - a02 * k.c2 + a03 * k.c1) * inv);
    r[6] = static_cast<float>((-a30 * k.s5 + a32 * k.s2 - a33 * k.s1) * inv);
    r[7] = static_cast<float>((a20 * k.s5 - a22 * k.s2 + a23 * k.s1) * inv);
    r[8] = static_cast<float>((a10 * k.c4 - a11 * k.c2 + a13 * k.c0) * inv);
    r[9] = static_cast<float>((-a00 * k.c4 + a01 * k.c2 - a03 * k.c0) * inv);
    r[10] = static_cast<float>((a30 * k.s4 - a31 * k.s2 + a33 * k.s0) * inv);
    r[11] = static_cast<float>((-a20 * k.s4 + a21 * k.s2 - a23 * k.s0) * inv);
    r[12] = static_cast<float>((-a10 * k.c3 + a11 * k.c1 - a12 * k.c0) * inv);
    r[13] = static_cast<float>((a00 * k.c3 - a01 * k.c1 + a02 * k.c0) * inv);
    r[14] = static_cast<float>((-a30 * k.s3 + a31 * k.s1 - a32 * k.s0) * inv);
    r[15] = static_cast<float>((a20 * k.s3 - a21 * k.s1 + a22 * k.s0) * inv);
    for (int i = 0; i < 16; ++i)
        out[i] = r[i];
    return true;
}

float MatrixDeterminant(const float* m) { return static_cast<float>(minors(m).det); }

float* MatrixTranspose(float* out, const float* m)
{
    // A local buffer, so an in-place transpose never reads an element it has already overwritten.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[j * 4 + i] = m[i * 4 + j];
    for (int i = 0; i < 16; ++i)
        out[i] = r[i];
    return out;
}

bool MatrixDecompose(float* scale3, float* rotation4, float* translation3, const float* m)
{
    // Scale i is the length of the first three elements of row i; a row (0, 3, 4) gives 5.
    float s[3];
    for (int i = 0; i < 3; ++i) {
        const double x = at(m, i, 0), y = at(m, i, 1), z = at(m, i, 2);
        s[i] = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    }
    const float t0 = m[12], t1 = m[13], t2 = m[14];
    translation3[0] = t0;
    translation3[1] = t1;
    translation3[2] = t2;
    scale3[0] = s[0];
    scale3[1] = s[1];
    scale3[2] = s[2];
    // Lengths are never negative, so this fails only on an exact zero row.
    if (s[0] == 0.0f || s[1] == 0.0f || s[2] == 0.0f)
        return false;
    float rot[16];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            at(rot, i, j) = at(m, i, j) / s[i];
        at(rot, i, 3) = 0.0f;
    }
    // The rotation is rebuilt as a full 4x4 without translation; QuaternionRotationMatrix reads
    // only its upper 3x3.
    rot[12] = rot[13] = rot[14] = 0.0f;
    rot[15] = 1.0f;
    QuaternionRotationMatrix(rotation4, rot);
    return true;
}

float* MatrixRotationX(float* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // With row vectors, the y axis (0, 1, 0) maps to row 1, (0, c, s), so an angle of pi/2 carries
    // y onto z.
    return setRows(out, 1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

float* MatrixRotationY(float* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return setRows(out, c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

float* MatrixRotationZ(float* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return setRows(out, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

float* MatrixPerspectiveFovRH(float* out, float fovY, float aspect, float zNear, float zFar)
{
    // ys is cot(fovY / 2); fovY = pi/2 gives ys = 1, and aspect 2 then gives xs = 0.5.
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float xs = ys / aspect;
    const float depth = zNear - zFar;
    // A point at z = -zNear gets z' = 0 and w = zNear; at z = -zFar, z' = zFar and w = zFar, so
    // depth runs from 0 to 1 after the divide.
    return setRows(out, xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zFar / depth, -1, 0, 0, zNear * zFar / depth, 0);
}

float* MatrixOrthoOffCenterRH(float* out, float left, float right, float bottom, float top, float zNear,
                              float zFar)
{
    // x = left maps to -1 and x = right to 1; z = -zNear maps to 0 and z = -zFar to 1.
    return setRows(out, 2 / (right - left), 0, 0, 0,
                   0, 2 / (top - bottom), 0, 0,
                   0, 0, 1 / (zNear - zFar), 0,
                   (left + right) / (left - right), (top + bottom) / (bottom - top), zNear / (zNear - zFar), 1);
}

float* MatrixOrthoRH(float* out, float width, float height, float zNear, float zFar)
{
    // The centred case of the off-centre projection, with the bounds at plus and minus half the
    // width and height.
    return setRows(out, 2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zNear - zFar), 0, 0, 0,
                   zNear / (zNear - zFar), 1);
}

float* MatrixLookAtRH(float* out, const float* eye, const float* at, const float* up)
{
    const double e[3] = {eye[0], eye[1], eye[2]};
    // The camera z axis points from the target back to the eye, so the camera looks down its own
    // -z.
    double z[3] = {eye[0] - static_cast<double>(at[0]), eye[1] - static_cast<double>(at[1]),
                   eye[2] - static_cast<double>(at[2])};
    normalize3(z);
    const double u[3] = {up[0], up[1], up[2]};
    double x[3];
    // x = up cross z, then y = z cross x gives a right-handed basis; an up parallel to the view
    // direction makes x zero, and normalize3 leaves it zero.
    cross3(x, u, z);
    normalize3(x);
    double y[3];
    cross3(y, z, x);
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // The axes fill the columns, transposing the camera rotation, and the last row applies -eye in
    // camera axes, so the eye maps to the origin.
    return setRows(out,
                   static_cast<float>(x[0]), static_cast<float>(y[0]), static_cast<float>(z[0]), 0,
                   static_cast<float>(x[1]), static_cast<float>(y[1]), static_cast<float>(z[1]), 0,
                   static_cast<float>(x[2]), static_cast<float>(y[2]), static_cast<float>(z[2]), 0,
                   static_cast<float>(-dot(x, e)), static_cast<float>(-dot(y, e)), static_cast<float>(-dot(z, e)), 1);
}

}  // namespace qmx
