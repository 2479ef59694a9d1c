#include "platform/image/Image.h"

#include "platform/file/File.h"

#include <utility>

namespace image {

bool isBlockCompressed(Format format) {
    switch (format) {
    case Format::RGBA8_UNORM:
    case Format::RGBA8_UNORM_SRGB:
    case Format::BGRA8_UNORM:
    case Format::BGRA8_UNORM_SRGB:
        return false;
    default:
        return true;
    }
}

std::uint32_t bytesPerElement(Format format) {
    switch (format) {
    case Format::BC1_UNORM:
    case Format::BC1_UNORM_SRGB:
    case Format::BC4_UNORM:
    case Format::BC4_SNORM:
        return 8;
    case Format::RGBA8_UNORM:
    case Format::RGBA8_UNORM_SRGB:
    case Format::BGRA8_UNORM:
    case Format::BGRA8_UNORM_SRGB:
        return 4;
    default:
        return 16;
    }
}

const char* formatName(Format format) {
    switch (format) {
    case Format::RGBA8_UNORM:
        return "RGBA8_UNORM";
    case Format::RGBA8_UNORM_SRGB:
        return "RGBA8_UNORM_SRGB";
    case Format::BGRA8_UNORM:
        return "BGRA8_UNORM";
    case Format::BGRA8_UNORM_SRGB:
        return "BGRA8_UNORM_SRGB";
    case Format::BC1_UNORM:
        return "BC1_UNORM";
    case Format::BC1_UNORM_SRGB:
        return "BC1_UNORM_SRGB";
    case Format::BC2_UNORM:
        return "BC2_UNORM";
    case Format::BC2_UNORM_SRGB:
        return "BC2_UNORM_SRGB";
    case Format::BC3_UNORM:
        return "BC3_UNORM";
    case Format::BC3_UNORM_SRGB:
        return "BC3_UNORM_SRGB";
    case Format::BC4_UNORM:
        return "BC4_UNORM";
    case Format::BC4_SNORM:
        return "BC4_SNORM";
    case Format::BC5_UNORM:
        return "BC5_UNORM";
    case Format::BC5_SNORM:
        return "BC5_SNORM";
    case Format::BC6H_UF16:
        return "BC6H_UF16";
    case Format::BC6H_SF16:
        return "BC6H_SF16";
    case Format::BC7_UNORM:
        return "BC7_UNORM";
    case Format::BC7_UNORM_SRGB:
        return "BC7_UNORM_SRGB";
    }
    return "unknown";
}

bool addMipChain(Image& image) {
    if (isBlockCompressed(image.format) || image.levels.size() != 1) {
        return false;
    }
    while (image.levels.back().width > 1 || image.levels.back().height > 1) {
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
