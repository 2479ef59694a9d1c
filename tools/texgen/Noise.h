#pragma once

#include <cstdint>

// Deterministic, tileable noise for the texture generator. Every function takes a period (in
// lattice cells) after which it repeats exactly, so textures made from it wrap without seams.
namespace texgen {

// A 32-bit integer hash: the same inputs give the same value on every machine.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

// Gradient noise in about -1 to 1 at point (x, y), repeating every `period` units on both axes.
float gradientNoise(float x, float y, int period, std::uint32_t seed);

// Fractal sum of `octaves` layers of gradient noise, each twice the frequency and `gain` times
// the amplitude of the one before, normalised to about -1 to 1. (u, v) is in 0 to 1 and the sum
// tiles over that square; the first layer has `basePeriod` cells across it.
float fractalNoise(float u, float v, int basePeriod, int octaves, float gain, std::uint32_t seed);

// Cellular noise over a tiling `cells` by `cells` grid of jittered points in the unit square:
// the distances from (u, v) to the nearest and second-nearest points, in cell units.
struct CellDistances {
    float nearest;
    float second;
    std::uint32_t cellId; // hash of the nearest point's cell, for per-cell variation
};
CellDistances cellularNoise(float u, float v, int cells, std::uint32_t seed);

} // namespace texgen
