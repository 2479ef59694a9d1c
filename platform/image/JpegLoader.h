#pragma once

#include "platform/image/Image.h"

#include <cstdint>
#include <span>

namespace image {

// Decodes a baseline or progressive JPEG (greyscale, YCbCr or RGB) into one RGBA8_UNORM level
// with alpha 255, through libjpeg-turbo. CMYK and YCCK files are refused. Images larger than
// maxDimension on a side are refused from the frame header, before any texel is decoded, and
// so is a progressive file with more scans than any encoder writes (each scan costs a pass over
// the whole image, so a small file of empty scans would otherwise decode for minutes).
LoadResult loadJpeg(std::span<const std::uint8_t> bytes);
// As above, but an image of more than `maxTexels` texels is refused after the header is read.
// For callers that must keep each load cheap, such as the fuzzer.
LoadResult loadJpeg(std::span<const std::uint8_t> bytes, std::uint64_t maxTexels);

// The largest JPEG file the loaders read: maxDimension squared texels in three 8-bit channels,
// stored without any compression (JPEG never needs more for a real image), plus 1 MiB for
// markers and tables: 769 MiB.
inline constexpr std::uint64_t maxJpegFileBytes =
    std::uint64_t{maxDimension} * maxDimension * 3 + (std::uint64_t{1} << 20);

} // namespace image
