#pragma once

#include "platform/image/Image.h"

#include <cstdint>
#include <span>
#include <string>

namespace image {

// Decodes a PNG of any colour type and bit depth into one RGBA8_UNORM level. Palette and
// transparency chunks are expanded, grey becomes RGB, a missing alpha becomes 255, and 16-bit
// samples are rounded to 8 bits. Gamma and colour-profile chunks are ignored: texels are taken
// as stored. Interlaced files are read whole.
LoadResult loadPng(std::span<const std::uint8_t> bytes);
// As above, but an image of more than `maxTexels` texels (width times height) is refused after
// the header is read, before any texel is decoded or memory is allocated for them. For callers
// that must keep each load cheap, such as the fuzzer.
LoadResult loadPng(std::span<const std::uint8_t> bytes, std::uint64_t maxTexels);
LoadResult loadPngFile(const std::string& path);

} // namespace image
