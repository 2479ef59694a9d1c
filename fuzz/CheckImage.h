#pragma once

#include "platform/image/Image.h"

#include <cstdlib>

// The formats a loader may deliver: 8-bit RGBA or BGRA, and BC1 to BC7.
inline bool loadable(gpu::Format format) {
    using gpu::Format;
    const bool eightBit = format == Format::R8G8B8A8_UNORM ||
                          format == Format::R8G8B8A8_UNORM_SRGB ||
                          format == Format::B8G8R8A8_UNORM || format == Format::B8G8R8A8_UNORM_SRGB;
    return eightBit || (format >= Format::BC1_UNORM && format <= Format::BC7_UNORM_SRGB);
}

// What every loaded image must satisfy, whatever the file said: a loader that returns success
// hands out levels that halve down the chain and whose pitch and row count are those of their
// format and size, as the upload copies them, with the data to match.
inline void checkImage(const image::LoadResult& result) {
    if (!result) {
        if (result.error().empty()) {
            std::abort();
        }
        return;
    }
    const image::Image& img = result.image();
    if (img.levels.empty() || img.width == 0 || img.height == 0 ||
        img.width > image::maxDimension || img.height > image::maxDimension ||
        !loadable(img.format)) {
        std::abort();
    }
    const bool blocks = gpu::formatLayout(img.format).blockSize == 4;
    const std::uint64_t elementBytes = gpu::formatLayout(img.format).blockBytes;
    for (std::size_t i = 0; i < img.levels.size(); ++i) {
        const image::MipLevel& level = img.levels[i];
        const std::uint32_t w = img.width >> i ? img.width >> i : 1;
        const std::uint32_t h = img.height >> i ? img.height >> i : 1;
        // A row is a row of texels, or of 4 by 4 blocks, partial blocks included.
        const std::uint64_t pitch = (blocks ? (w + 3) / 4 : w) * elementBytes;
        const std::uint64_t rows = blocks ? (h + 3) / 4 : h;
        if (level.width != w || level.height != h || level.rowPitch != pitch ||
            level.rowCount != rows || level.data.size() != pitch * rows) {
            std::abort();
        }
    }
}
