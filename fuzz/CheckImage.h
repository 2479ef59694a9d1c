#pragma once

#include "platform/image/Image.h"

#include <cstdlib>

// What every loaded image must satisfy, whatever the file said: a loader that returns success
// hands out levels whose sizes agree with their descriptions and halve down the chain.
inline void checkImage(const image::LoadResult& result) {
    if (!result) {
        if (result.error().empty()) {
            std::abort();
        }
        return;
    }
    const image::Image& img = result.image();
    if (img.levels.empty() || img.width == 0 || img.height == 0 ||
        img.width > image::maxDimension || img.height > image::maxDimension) {
        std::abort();
    }
    for (std::size_t i = 0; i < img.levels.size(); ++i) {
        const image::MipLevel& level = img.levels[i];
        const std::uint32_t w = img.width >> i ? img.width >> i : 1;
        const std::uint32_t h = img.height >> i ? img.height >> i : 1;
        if (level.width != w || level.height != h ||
            level.data.size() != std::size_t{level.rowPitch} * level.rowCount) {
            std::abort();
        }
    }
}
