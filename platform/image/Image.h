#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/Types.h"

// CPU-side images as the texture loaders decode them: one 2D texture with its mip levels, in a
// format that the GPU layer can upload without conversion.
namespace image {

// Texel formats are the GPU layer's (gpu::Format, which needs no graphics API): the loaders
// deliver R8G8B8A8_UNORM(_SRGB), B8G8R8A8_UNORM(_SRGB) and BC1 to BC7, so an image uploads
// without conversion. A file whose fourth byte is padding (BGRX) is delivered as B8G8R8A8
// with that byte set to 255, so every 8-bit format here samples its alpha from the data.

// One mip level, rows packed without gaps: `rowCount` rows of `rowPitch` bytes, where a row is a
// row of texels, or of blocks for block formats.
struct MipLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowPitch = 0;
    std::uint32_t rowCount = 0;
    std::vector<std::uint8_t> data;
};

struct Image {
    gpu::Format format = gpu::Format::R8G8B8A8_UNORM;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<MipLevel> levels; // level 0 first; at least one in a loaded image
};

// The outcome of a load: an image, or a message saying why the file was refused.
class LoadResult {
  public:
    static LoadResult success(Image image) { return LoadResult(std::move(image), {}); }
    static LoadResult failure(std::string message) { return LoadResult({}, std::move(message)); }

    bool ok() const { return message.empty(); }
    explicit operator bool() const { return ok(); }
    const Image& image() const& { return value; }
    Image&& image() && { return std::move(value); }
    const std::string& error() const { return message; }

  private:
    LoadResult(Image image, std::string error)
        : value(std::move(image)), message(std::move(error)) {}

    Image value;         // empty when the load failed
    std::string message; // empty when the load succeeded
};

// Extends a one-level 8-bit image with every smaller level down to 1 by 1, each texel the
// average of the 2 by 2 texels above it, as stored (a side of one texel is counted twice; on an
// odd side the last row or column does not reach the next level). False, changing nothing, for
// block formats or an image that already has more than one level.
bool addMipChain(Image& image);

// The largest width or height any loader accepts: the largest 2D texture the device offers.
inline constexpr std::uint32_t maxDimension = 16384;

// The largest texture files the loaders read: what the largest image a format can hold needs,
// so a file over it cannot be a texture the device takes, and reading stops there (a file that
// grows, or a device that never ends, would otherwise be read until memory runs out).
// DDS: the header with its DX10 extension and a full mip chain of maxDimension squared texels
// at 4 bytes, the widest texel it reads (block formats take at most one byte a texel at that
// size): 1.3 GiB.
inline constexpr std::uint64_t maxDdsFileBytes = [] {
    std::uint64_t bytes = 4 + 124 + 20;
    for (std::uint64_t side = maxDimension; side >= 1; side /= 2) {
        bytes += side * side * 4;
    }
    return bytes;
}();
// PNG: maxDimension rows of 16-bit RGBA texels, each with its filter byte, stored without
// compression (deflate never needs more than that plus 5 bytes a 64 KiB block), plus 1/64 for
// block and chunk framing and 1 MiB for ancillary chunks: 2 GiB.
inline constexpr std::uint64_t maxPngFileBytes = [] {
    const std::uint64_t rows = std::uint64_t{maxDimension} * (std::uint64_t{maxDimension} * 8 + 1);
    return rows + rows / 64 + (std::uint64_t{1} << 20);
}();

// Reads a whole file of at most `limit` bytes. False, with a message that says what is wrong
// (it does not exist, is not a regular file, is over the limit, cannot be read) but leaves the
// file's name to the caller, otherwise.
bool readFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
              std::string& error);

} // namespace image
