/*
 * Builds the smaller mip levels of an image on the CPU and reads whole files for the loaders.
 * addMipChain makes each level from the one it appended last, so rounding carries from level to
 * level. readFile turns the outcome of the file layer into a bool and a message. The two functions
 * share no state.
 */
#include "platform/image/Image.h"

#include "platform/file/File.h"

#include <utility>

namespace image {

bool addMipChain(Image& image) {
    if (gpu::formatLayout(image.format).blockSize != 1 || image.levels.size() != 1) {
        return false;
    }
    while (image.levels.back().width > 1 || image.levels.back().height > 1) {
        // Refers into image.levels, so it holds only until the push_back at the end of the pass,
        // which may move the elements; the new level is therefore built apart and appended last.
        const MipLevel& above = image.levels.back();
        MipLevel level;
        level.width = above.width > 1 ? above.width / 2 : 1;
        level.height = above.height > 1 ? above.height / 2 : 1;
        level.rowPitch = level.width * 4;
        level.rowCount = level.height;
        level.data.resize(std::size_t{level.rowPitch} * level.rowCount);
        for (std::uint32_t y = 0; y < level.height; ++y) {
            const std::uint32_t y0 = 2 * y < above.height ? 2 * y : above.height - 1;
            const std::uint32_t y1 = 2 * y + 1 < above.height ? 2 * y + 1 : above.height - 1;
            for (std::uint32_t x = 0; x < level.width; ++x) {
                const std::uint32_t x0 = 2 * x < above.width ? 2 * x : above.width - 1;
                const std::uint32_t x1 = 2 * x + 1 < above.width ? 2 * x + 1 : above.width - 1;
                for (std::uint32_t c = 0; c < 4; ++c) {
                    auto at = [&](std::uint32_t px, std::uint32_t py) {
                        return unsigned{above.data[std::size_t{py} * above.rowPitch + px * 4 + c]};
                    };
                    const unsigned sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                    // Adding 2 rounds to nearest, halves up: a sum of 7 gives 9 / 4 = 2, where
                    // plain division would give 1.
                    level.data[std::size_t{y} * level.rowPitch + x * 4 + c] =
                        static_cast<std::uint8_t>((sum + 2) / 4);
                }
            }
        }
        image.levels.push_back(std::move(level));
    }
    return true;
}

bool readFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
              std::string& error) {
    file::ReadResult read = file::readWhole(path, limit);
    if (!read.outcome.ok()) {
        error = read.outcome.describe();
        return false;
    }
    bytes = std::move(read.bytes);
    return true;
}

} // namespace image
