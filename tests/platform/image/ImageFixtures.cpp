#include "ImageFixtures.h"

#include "platform/image/DdsLoader.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {
namespace {

void appendToBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp) {}

// Trivial locals only: libpng errors longjmp back here.
bool writeAll(png_structp png, png_infop info, const PngSpec* spec, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colourType,
                 spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty()) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(spec->palette.data()),
                     static_cast<int>(spec->palette.size() / 3));
    }
    if (!spec->transparency.empty()) {
        if (spec->colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, spec->transparency.data(),
                         static_cast<int>(spec->transparency.size()), nullptr);
        } else {
            png_color_16 colour{};
            colour.gray = spec->transparency[0];
            colour.red = spec->transparency[0];
            colour.green = spec->transparency.size() > 1 ? spec->transparency[1] : 0;
            colour.blue = spec->transparency.size() > 2 ? spec->transparency[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    if (spec->gamma != 0.0) {
        png_set_gAMA(png, info, spec->gamma);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

void put32(Bytes& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t be32(const Bytes& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | std::uint32_t(bytes[offset + 3]);
}

DdsSpec maskedDds(std::uint32_t width, std::uint32_t height, std::uint32_t pfFlags, std::uint32_t r,
                  std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pfFlags = pfFlags;
    spec.bitCount = 32;
    spec.masks[0] = r, spec.masks[1] = g, spec.masks[2] = b, spec.masks[3] = a;
    spec.data = pattern(std::size_t{width} * height * 4);
    return spec;
}

} // namespace

Bytes makePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    const int channels = spec.colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : spec.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : spec.colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : spec.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                        : 1;
    const std::size_t rowBytes = (std::size_t{spec.width} * channels * spec.bitDepth + 7) / 8;
    if (spec.packedRows.size() != rowBytes * spec.height) {
        png_destroy_write_struct(&png, &info);
        throw std::logic_error("PNG fixture rows have the wrong size");
    }
    std::vector<png_bytep> rows(spec.height);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        rows[y] = const_cast<png_bytep>(spec.packedRows.data() + y * rowBytes);
    }
    const bool ok = writeAll(png, info, &spec, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        throw std::logic_error("PNG fixture could not be written");
    }
    return out;
}

void fixChunkCrc(Bytes& png, std::size_t typeOffset) {
    const std::uint32_t length = be32(png, typeOffset - 4);
    const uLong crc = crc32(0, png.data() + typeOffset, length + 4);
    const std::size_t at = typeOffset + 4 + length;
    png[at] = static_cast<std::uint8_t>(crc >> 24);
    png[at + 1] = static_cast<std::uint8_t>(crc >> 16);
    png[at + 2] = static_cast<std::uint8_t>(crc >> 8);
    png[at + 3] = static_cast<std::uint8_t>(crc);
}

std::size_t findChunk(const Bytes& png, const char* type) {
    std::size_t offset = 8;
    while (offset + 8 <= png.size()) {
        if (std::memcmp(png.data() + offset + 4, type, 4) == 0) {
            return offset + 4;
        }
        offset += 12 + be32(png, offset);
    }
    return 0;
}

Bytes makeDds(const DdsSpec& spec) {
    namespace dds = image::dds;
    Bytes out(4 + dds::headerSize + (spec.dx10 ? dds::dx10HeaderSize : 0), 0);
    put32(out, 0, dds::magic);
    put32(out, 4, dds::headerSize);
    put32(out, 8, spec.flags | (spec.mipCount > 1 ? dds::flagMipCount : 0));
    put32(out, 12, spec.height);
    put32(out, 16, spec.width);
    put32(out, 24, spec.depth);
    put32(out, 28, spec.mipCount);
    put32(out, 76, dds::pixelFormatSize);
    put32(out, 80, spec.dx10 ? dds::pfFourCC : spec.pfFlags);
    put32(out, 84, spec.dx10 ? dds::fourCC('D', 'X', '1', '0') : spec.fourCC);
    put32(out, 88, spec.bitCount);
    for (int i = 0; i < 4; ++i) {
        put32(out, 92 + 4 * i, spec.masks[i]);
    }
    put32(out, 108, dds::capsTexture | (spec.mipCount > 1 ? dds::capsMipmap : 0));
    put32(out, 112, spec.caps2);
    if (spec.dx10) {
        put32(out, 128, spec.dxgiFormat);
        put32(out, 132, spec.dimension);
        put32(out, 136, spec.miscFlag);
        put32(out, 140, spec.arraySize);
    }
    out.insert(out.end(), spec.data.begin(), spec.data.end());
    return out;
}

DdsSpec rgba8Dds(std::uint32_t width, std::uint32_t height) {
    using namespace image::dds;
    return maskedDds(width, height, pfRgb | pfAlphaPixels, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
}

DdsSpec bgra8Dds(std::uint32_t width, std::uint32_t height) {
    using namespace image::dds;
    return maskedDds(width, height, pfRgb | pfAlphaPixels, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}

DdsSpec bgrx8Dds(std::uint32_t width, std::uint32_t height) {
    using namespace image::dds;
    return maskedDds(width, height, pfRgb, 0xFF0000, 0xFF00, 0xFF, 0);
}

DdsSpec fourCCDds(const char* code, std::uint32_t width, std::uint32_t height,
                  std::uint32_t mipCount, std::uint32_t blockBytes) {
    DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.mipCount = mipCount;
    spec.pfFlags = image::dds::pfFourCC;
    spec.fourCC = image::dds::fourCC(code[0], code[1], code[2], code[3]);
    spec.data = pattern(chainBytes(width, height, mipCount, blockBytes, true));
    return spec;
}

DdsSpec dx10Dds(std::uint32_t dxgi, std::uint32_t width, std::uint32_t height,
                std::uint32_t mipCount, std::uint32_t elementBytes, bool blocks) {
    DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.mipCount = mipCount;
    spec.dx10 = true;
    spec.dxgiFormat = dxgi;
    spec.data = pattern(chainBytes(width, height, mipCount, elementBytes, blocks));
    return spec;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    }
    return bytes;
}

std::size_t chainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t mipCount,
                       std::uint32_t elementBytes, bool blocks) {
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < mipCount; ++i) {
        const std::uint32_t w = width >> i ? width >> i : 1;
        const std::uint32_t h = height >> i ? height >> i : 1;
        total += blocks ? std::size_t{(w + 3) / 4} * ((h + 3) / 4) * elementBytes
                        : std::size_t{w} * h * elementBytes;
    }
    return total;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string resPath(const std::string& name) {
    return std::string(ISLES_SOURCE_DIR) + "/res/" + name;
}

} // namespace fixtures
