#include "platform/image/Image.h"

#include <cstdio>
#include <memory>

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

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

} // namespace image
