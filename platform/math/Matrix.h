#pragma once
// 4x4 single-precision matrices for row vectors: storage is row-major, a point is transformed
// as p' = p * M, and transforms compose left to right (world * view * projection). Views and
// projections are left-handed: x right, y up, z into the screen, depth 0 at the near plane and
// 1 at the far plane. Matrices are transposed only where they are written into shader
// constant buffers.

#include "platform/math/Vector.h"

namespace math {

// Zero until something writes it; identity() is the neutral transform.
struct alignas(16) Matrix {
    float m[4][4] = {};

    constexpr float* operator[](int row) { return m[row]; }
    constexpr const float* operator[](int row) const { return m[row]; }

    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

constexpr Matrix identity() {
    Matrix r;
    r[0][0] = r[1][1] = r[2][2] = r[3][3] = 1.0f;
    return r;
}

constexpr Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
        }
    }
    return r;
}

constexpr Matrix operator*(const Matrix& a, const Matrix& b) {
    return multiply(a, b);
}

constexpr Matrix transpose(const Matrix& a) {
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i][j] = a[j][i];
        }
    }
    return r;
}

constexpr Matrix translation(float x, float y, float z) {
    Matrix r = identity();
    r[3][0] = x;
    r[3][1] = y;
    r[3][2] = z;
    return r;
}

constexpr Matrix scaling(float x, float y, float z) {
    Matrix r;
    r[0][0] = x;
    r[1][1] = y;
    r[2][2] = z;
    r[3][3] = 1.0f;
    return r;
}

// Rotations by an angle in radians, clockwise about the axis when looking along it towards
// the origin (the left-handed sense).
Matrix rotationX(float angle);
Matrix rotationY(float angle);
Matrix rotationZ(float angle);

// Roll about z first, then pitch about x, then yaw about y: rotationZ(roll) *
// rotationX(pitch) * rotationY(yaw). Positive yaw turns +z towards +x, positive pitch turns +z
// towards -y.
Matrix rotationPitchYawRoll(float pitch, float yaw, float roll);

// p * M with w = 1, divided by the resulting w.
Float3 transformPoint(Float3 p, const Matrix& m);

// View matrix of an eye at `eye` looking at `focus`, with `up` giving the vertical. Needs
// focus != eye and an up that is not parallel to the look direction.
Matrix lookAt(Float3 eye, Float3 focus, Float3 up);

// Perspective projection from a vertical field of view in radians and width / height aspect.
// Needs 0 < nearZ, nearZ != farZ, and non-zero field of view and aspect.
Matrix perspective(float fovY, float aspect, float nearZ, float farZ);

// Orthographic projection of a view volume width by height centred on the view axis. Needs
// non-zero width and height and nearZ != farZ.
Matrix orthographic(float width, float height, float nearZ, float farZ);

} // namespace math
