#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texgen {

// An 8-bit RGBA image, rows packed top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The next mip level: each texel the average of the 2 by 2 texels above it (a single texel or
// row where the level above is one texel wide or high).
RgbaImage halve(const RgbaImage& image);

// BC1 blocks of an image (alpha ignored, every texel opaque), rows of 4 by 4 blocks top to
// bottom; edge blocks of sizes that are not multiples of 4 repeat their last texels.
std::vector<std::uint8_t> compressBc1(const RgbaImage& image);

// Writes a DDS file with the legacy header (FourCC "DXT1") holding BC1 blocks of `image` and of
// every mip level below it, down to 1 by 1.
bool writeBc1Dds(const std::string& path, const RgbaImage& image, std::string& error);

} // namespace texgen
