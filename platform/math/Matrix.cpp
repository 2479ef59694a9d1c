/*
 * Builds rotation, view and projection matrices for row vectors and applies a matrix to a point.
 * Each builder fills only the elements that differ from its starting matrix: identity for
 * rotations, all zeros for views and projections. The functions share no state, so they can be
 * called in any order.
 */
#include "platform/math/Matrix.h"

#include <cassert>
#include <cmath>

namespace math {

Matrix rotationX(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r = identity();
    r[1][1] = c;
    r[1][2] = s;
    r[2][1] = -s;
    r[2][2] = c;
    return r;
}

Matrix rotationY(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r = identity();
    r[0][0] = c;
    r[0][2] = -s;
    r[2][0] = s;
    r[2][2] = c;
    return r;
}

Matrix rotationZ(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r = identity();
    r[0][0] = c;
    r[0][1] = s;
    r[1][0] = -s;
    r[1][1] = c;
    return r;
}

Matrix rotationPitchYawRoll(float pitch, float yaw, float roll) {
    // With row vectors the leftmost factor acts first, so swapping factors changes the result.
    return rotationZ(roll) * rotationX(pitch) * rotationY(yaw);
}

Float3 transformPoint(Float3 p, const Matrix& m) {
    const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    return {x / w, y / w, z / w};
}

Matrix lookAt(Float3 eye, Float3 focus, Float3 up) {
    const Float3 f = normalise(focus - eye);
    // The operand order makes x point right: up (0,1,0) and f (0,0,1) give r (1,0,0).
    const Float3 r = normalise(cross(up, f));
    // Already of unit length, since f and r are perpendicular unit vectors.
    const Float3 u = cross(f, r);
    Matrix v;
    v[0][0] = r.x;
    v[0][1] = u.x;
    v[0][2] = f.x;
    v[1][0] = r.y;
    v[1][1] = u.y;
    v[1][2] = f.y;
    v[2][0] = r.z;
    v[2][1] = u.z;
    v[2][2] = f.z;
    // The last row moves the eye to the origin, measured along the new axes.
    v[3][0] = -dot(r, eye);
    v[3][1] = -dot(u, eye);
    v[3][2] = -dot(f, eye);
    v[3][3] = 1.0f;
    return v;
}

Matrix perspective(float fovY, float aspect, float nearZ, float farZ) {
    assert(nearZ > 0.0f && farZ > 0.0f && nearZ != farZ && fovY != 0.0f && aspect != 0.0f);
    const float h = std::cos(0.5f * fovY) / std::sin(0.5f * fovY);
    const float depth = farZ / (farZ - nearZ);
    Matrix p;
    p[0][0] = h / aspect;
    p[1][1] = h;
    p[2][2] = depth;
    // Copies view z into w, so transformPoint's division shrinks distant points.
    p[2][3] = 1.0f;
    // With near 1 and far 101, depth is 1.01: z = 1 gives 0, and z = 101 gives (102.01 - 1.01) /
    // 101 = 1.
    p[3][2] = -nearZ * depth;
    return p;
}

Matrix orthographic(float width, float height, float nearZ, float farZ) {
    assert(width != 0.0f && height != 0.0f && nearZ != farZ);
    const float depth = 1.0f / (farZ - nearZ);
    Matrix o;
    o[0][0] = 2.0f / width;
    o[1][1] = 2.0f / height;
    o[2][2] = depth;
    o[3][2] = -nearZ * depth;
    o[3][3] = 1.0f;
    return o;
}

} // namespace math
