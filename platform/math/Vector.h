#pragma once
// Small single-precision vectors. Float2/3/4 are plain values with no alignment beyond their
// floats, so they can sit in vertex and constant-buffer records; a field that must be 16-byte
// aligned says so itself (alignas(16)).

#include <cmath>

namespace math {

struct Float2 {
    float x = 0.0f;
    float y = 0.0f;

    friend constexpr bool operator==(const Float2&, const Float2&) = default;
};

struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend constexpr bool operator==(const Float3&, const Float3&) = default;
};

struct Float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    friend constexpr bool operator==(const Float4&, const Float4&) = default;
};

constexpr Float3 operator+(Float3 a, Float3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Float3 operator-(Float3 a, Float3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Float3 operator-(Float3 a) {
    return {-a.x, -a.y, -a.z};
}
constexpr Float3 operator*(Float3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
constexpr Float3 operator*(float s, Float3 a) {
    return a * s;
}

constexpr float dot(Float3 a, Float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

constexpr Float3 cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(Float3 a) {
    return std::sqrt(dot(a, a));
}

// A zero vector has no direction: it stays zero rather than turning into NaNs.
inline Float3 normalise(Float3 a) {
    const float len = length(a);
    return len > 0.0f ? a * (1.0f / len) : Float3{};
}

} // namespace math
