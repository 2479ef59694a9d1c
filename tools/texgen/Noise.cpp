/*
 * Builds tiling noise from an integer hash of lattice coordinates, with no tables or stored state.
 * gradientNoise and cellularNoise wrap cell coordinates before hashing, so opposite edges of the
 * tile see the same random values. fractalNoise sums gradientNoise layers whose frequency and
 * period double together.
 */
#include "tools/texgen/Noise.h"

#include <cmath>

namespace texgen {
namespace {

// Quintic ease from 0 to 1 whose first and second derivatives vanish at both ends, so neighbouring
// cells join without visible creases.
float fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// The % operator keeps the sign of the dividend, so cell -1 with period 4 gives -1 and is moved to
// 3. The period must be positive.
int wrap(int value, int period) {
    const int r = value % period;
    return r < 0 ? r + period : r;
}

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1.
float unitFromHash(std::uint32_t h) {
    return static_cast<float>(h >> 8) / 16777216.0f;
}

} // namespace

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float gradientNoise(float x, float y, int period, std::uint32_t seed) {
    // floor, not a plain cast, keeps the offsets in 0 to 1 for negative input: -0.25 lies in cell
    // -1 at offset 0.75.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float dx = x - fx;
    const float dy = y - fy;

    // Dot product of the corner's hashed unit gradient with the offset from that corner to the
    // point.
    auto corner = [&](int cx, int cy, float ox, float oy) {
        const std::uint32_t h = hash(static_cast<std::uint32_t>(wrap(ix + cx, period)),
                                     static_cast<std::uint32_t>(wrap(iy + cy, period)), seed);
        const float angle = unitFromHash(h) * 6.28318530718f;
        return std::cos(angle) * ox + std::sin(angle) * oy;
    };
    const float n00 = corner(0, 0, dx, dy);
    const float n10 = corner(1, 0, dx - 1.0f, dy);
    const float n01 = corner(0, 1, dx, dy - 1.0f);
    const float n11 = corner(1, 1, dx - 1.0f, dy - 1.0f);
    const float sx = fade(dx);
    const float sy = fade(dy);
    const float top = n00 + (n10 - n00) * sx;
    const float bottom = n01 + (n11 - n01) * sx;
    // Unit gradients give values within about +-0.71; scale towards +-1.
    return (top + (bottom - top) * sy) * 1.4142135f;
}

float fractalNoise(float u, float v, int basePeriod, int octaves, float gain, std::uint32_t seed) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    int period = basePeriod;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += amplitude * gradientNoise(u * static_cast<float>(period),
                                         v * static_cast<float>(period), period,
                                         seed + static_cast<std::uint32_t>(octave) * 1013u);
        total += amplitude;
        amplitude *= gain;
        // Coordinates are scaled by the same period, so u from 0 to 1 crosses a whole number of
        // cells in each layer: 4, 8, 16 and so on.
        period *= 2;
    }
    // Dividing by the summed amplitudes keeps the range independent of the layer count; at least
    // one octave is needed.
    return sum / total;
}

CellDistances cellularNoise(float u, float v, int cells, std::uint32_t seed) {
    const float x = u * static_cast<float>(cells);
    const float y = v * static_cast<float>(cells);
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    CellDistances result{1e9f, 1e9f, 0};
    for (int cy = -1; cy <= 1; ++cy) {
        for (int cx = -1; cx <= 1; ++cx) {
            const auto hx = static_cast<std::uint32_t>(wrap(ix + cx, cells));
            const auto hy = static_cast<std::uint32_t>(wrap(iy + cy, cells));
            const std::uint32_t h = hash(hx, hy, seed);
            // The position uses the unwrapped cell although the hash used the wrapped one. With 8
            // cells and x = 7.9, the right neighbour takes cell 0's jitter but sits at 8.15 or
            // beyond, so distances stay correct across the seam.
            const float px = static_cast<float>(ix + cx) + 0.15f + 0.7f * unitFromHash(h);
            const float py =
                static_cast<float>(iy + cy) + 0.15f + 0.7f * unitFromHash(hash(h, 7u, seed));
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < result.nearest) {
                // The old nearest must move down before it is overwritten.
                result.second = result.nearest;
                result.nearest = d;
                result.cellId = h;
            } else if (d < result.second) {
                result.second = d;
            }
        }
    }
    return result;
}

} // namespace texgen
