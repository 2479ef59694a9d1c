/*
 * Builds PNG and DDS files in memory from plain descriptions. PNG bytes come from libpng's own
 * writer, collected in a byte vector; the chunk functions then find, insert or re-checksum chunks
 * in that vector so a test can bend a file precisely. DDS files are laid out by hand, each header
 * field at its fixed little-endian offset, from a description that the format helpers prefill with
 * generated texel bytes. A PNG description that cannot be written throws std::logic_error, which
 * keeps a faulty fixture apart from a load error.
 */
#include "ImageFixtures.h"

#include "platform/image/DdsLoader.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {
namespace {

// libpng hands over its output in pieces, in file order; the io pointer is the vector that makePng
// registered.
void appendToBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// With a null flush function libpng would use its stdio default and treat the io pointer, here a
// vector, as a FILE.
void flushNothing(png_structp) {}

// Trivial locals only: libpng errors longjmp back here.
bool writeAll(png_structp png, png_infop info, const PngDesc* desc, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, desc->width, desc->height, desc->bitDepth, desc->colourType,
                 desc->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!desc->palette.empty()) {
        // libpng counts palette entries, not bytes: 9 bytes are 3 entries.
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(desc->palette.data()),
                     static_cast<int>(desc->palette.size() / 3));
    }
    if (!desc->transparency.empty()) {
        if (desc->colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, desc->transparency.data(),
                         static_cast<int>(desc->transparency.size()), nullptr);
        } else {
            // Outside palette images tRNS holds one colour that becomes transparent, not a table
            // of alphas. The first value serves both as the grey level and as red, so one value is
            // enough for a grey image, while {4, 5, 6} names an RGB colour.
            png_color_16 colour{};
            colour.gray = desc->transparency[0];
            colour.red = desc->transparency[0];
            colour.green = desc->transparency.size() > 1 ? desc->transparency[1] : 0;
            colour.blue = desc->transparency.size() > 2 ? desc->transparency[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    if (desc->gamma != 0.0) {
        png_set_gAMA(png, info, desc->gamma);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

void put32(Bytes& out, std::size_t offset, std::uint32_t value) {
    // Low byte first, as DDS stores numbers: 0x1007 becomes 07 10 00 00. The bytes are overwritten
    // in place, so the vector must already reach offset + 4.
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// PNG stores its numbers high byte first, the opposite of put32. Four bytes must exist from the
// offset on.
std::uint32_t be32(const Bytes& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | std::uint32_t(bytes[offset + 3]);
}

DdsDesc maskedDds(std::uint32_t width, std::uint32_t height, std::uint32_t pfFlags, std::uint32_t r,
                  std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    DdsDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pfFlags = pfFlags;
    desc.bitCount = 32;
    desc.masks[0] = r, desc.masks[1] = g, desc.masks[2] = b, desc.masks[3] = a;
    // Four bytes per texel and a single level, since mipCount keeps its default of 1.
    desc.data = pattern(std::size_t{width} * height * 4);
    return desc;
}

} // namespace

Bytes makePng(const PngDesc& desc) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    // Samples per texel; a palette image falls through to 1, its index.
    const int channels = desc.colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : desc.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : desc.colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : desc.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                        : 1;
    // A row's bits rounded up to whole bytes: three 1-bit grey texels take (3 + 7) / 8 = 1 byte,
    // three 8-bit RGB texels (72 + 7) / 8 = 9.
    const std::size_t rowBytes = (std::size_t{desc.width} * channels * desc.bitDepth + 7) / 8;
    // libpng cannot know how long the rows are and would read past a short buffer. Interlaced
    // images use the same full rows, as png_write_image does the Adam7 split itself.
    if (desc.packedRows.size() != rowBytes * desc.height) {
        png_destroy_write_struct(&png, &info);
        throw std::logic_error("PNG fixture rows have the wrong size");
    }
    std::vector<png_bytep> rows(desc.height);
    for (std::uint32_t y = 0; y < desc.height; ++y) {
        rows[y] = const_cast<png_bytep>(desc.packedRows.data() + y * rowBytes);
    }
    // The row vector and the output live in this frame, which a longjmp inside writeAll does not
    // skip, so their destructors still run.
    const bool ok = writeAll(png, info, &desc, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        throw std::logic_error("PNG fixture could not be written");
    }
    return out;
}

void fixChunkCrc(Bytes& png, std::size_t typeOffset) {
    // The CRC covers type and data but not the length, hence length + 4. For IHDR at offset 12 the
    // length is 13, so 17 bytes are summed and the CRC goes to offset 29. The length field must be
    // true, since it decides where the CRC is written.
    const std::uint32_t length = be32(png, typeOffset - 4);
    const uLong crc = crc32(0, png.data() + typeOffset, length + 4);
    const std::size_t at = typeOffset + 4 + length;
    png[at] = static_cast<std::uint8_t>(crc >> 24);
    png[at + 1] = static_cast<std::uint8_t>(crc >> 16);
    png[at + 2] = static_cast<std::uint8_t>(crc >> 8);
    png[at + 3] = static_cast<std::uint8_t>(crc);
}

void insertChunk(Bytes& png, const char* type, const Bytes& data, const char* before,
                 std::uint32_t length) {
    // Twelve bytes surround the data: length, type and CRC, four each.
    Bytes chunk(12 + data.size());
    for (int i = 0; i < 4; ++i) {
        chunk[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        chunk[4 + i] = static_cast<std::uint8_t>(type[i]);
    }
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // Summed over the type and the data really present, whatever the length field claims.
    const uLong crc = crc32(crc32(0, chunk.data() + 4, 4), data.data(), data.size());
    for (int i = 0; i < 4; ++i) {
        chunk[8 + data.size() + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    // findChunk points at the type, and the chunk begins with its length 4 bytes earlier. The
    // chunk named by `before` must exist, because the 0 for a missing one gives no usable
    // position.
    const std::size_t at = findChunk(png, before) - 4;
    png.insert(png.begin() + at, chunk.begin(), chunk.end());
}

void insertChunk(Bytes& png, const char* type, const Bytes& data, const char* before) {
    insertChunk(png, type, data, before, static_cast<std::uint32_t>(data.size()));
}

std::size_t findChunk(const Bytes& png, const char* type) {
    // Chunks start after the 8-byte signature. The walk steps by each chunk's own length field
    // plus 12, so a length that carries it past the end stops the search with 0.
    std::size_t offset = 8;
    while (offset + 8 <= png.size()) {
        if (std::memcmp(png.data() + offset + 4, type, 4) == 0) {
            return offset + 4;
        }
        offset += 12 + be32(png, offset);
    }
    return 0;
}

Bytes makeDds(const DdsDesc& desc) {
    namespace dds = image::dds;
    // Zero-filled, so reserved fields that are not written below stay 0.
    Bytes out(4 + dds::headerSize + (desc.dx10 ? dds::dx10HeaderSize : 0), 0);
    put32(out, 0, dds::magic);
    put32(out, 4, dds::headerSize);
    put32(out, 8, desc.flags | (desc.mipCount > 1 ? dds::flagMipCount : 0));
    put32(out, 12, desc.height);
    put32(out, 16, desc.width);
    put32(out, 24, desc.depth);
    put32(out, 28, desc.mipCount);
    put32(out, 76, dds::pixelFormatSize);
    // A DX10 description overrides its own pfFlags and fourCC, since the extension header names
    // the format instead.
    put32(out, 80, desc.dx10 ? dds::pfFourCC : desc.pfFlags);
    put32(out, 84, desc.dx10 ? dds::fourCC('D', 'X', '1', '0') : desc.fourCC);
    put32(out, 88, desc.bitCount);
    for (int i = 0; i < 4; ++i) {
        put32(out, 92 + 4 * i, desc.masks[i]);
    }
    put32(out, 108, dds::capsTexture | (desc.mipCount > 1 ? dds::capsMipmap : 0));
    put32(out, 112, desc.caps2);
    // The extension starts at 128, after the 4-byte magic and the 124-byte main header.
    if (desc.dx10) {
        put32(out, 128, desc.dxgiFormat);
        put32(out, 132, desc.dimension);
        put32(out, 136, desc.miscFlag);
        put32(out, 140, desc.arraySize);
    }
    // Appended without comparing it to the sizes in the header, so a description may carry too
    // little or too much data.
    out.insert(out.end(), desc.data.begin(), desc.data.end());
    return out;
}

DdsDesc rgba8Dds(std::uint32_t width, std::uint32_t height) {
    using namespace image::dds;
    // Masks apply to a little-endian 32-bit texel: 0xFF is the first byte in memory, so the order
    // is R, G, B, A.
    return maskedDds(width, height, pfRgb | pfAlphaPixels, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
}

DdsDesc bgra8Dds(std::uint32_t width, std::uint32_t height) {
    using namespace image::dds;
    // Red's mask selects the third byte, giving B, G, R, A in memory.
    return maskedDds(width, height, pfRgb | pfAlphaPixels, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}

DdsDesc bgrx8Dds(std::uint32_t width, std::uint32_t height) {
    using namespace image::dds;
    // The fourth byte is still stored but belongs to no channel: there is neither an alpha flag
    // nor an alpha mask.
    return maskedDds(width, height, pfRgb, 0xFF0000, 0xFF00, 0xFF, 0);
}

DdsDesc fourCCDds(const char* code, std::uint32_t width, std::uint32_t height,
                  std::uint32_t mipCount, std::uint32_t blockBytes) {
    DdsDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipCount = mipCount;
    desc.pfFlags = image::dds::pfFourCC;
    // Reads four characters, so the code must be at least that long.
    desc.fourCC = image::dds::fourCC(code[0], code[1], code[2], code[3]);
    desc.data = pattern(chainBytes(width, height, mipCount, blockBytes, true));
    return desc;
}

DdsDesc dx10Dds(std::uint32_t dxgi, std::uint32_t width, std::uint32_t height,
                std::uint32_t mipCount, std::uint32_t elementBytes, bool blocks) {
    DdsDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipCount = mipCount;
    desc.dx10 = true;
    desc.dxgiFormat = dxgi;
    desc.data = pattern(chainBytes(width, height, mipCount, elementBytes, blocks));
    return desc;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Neighbours differ by 7 or 8 modulo 256. The i / 251 term keeps the sequence from
        // repeating after 256 bytes: with seed 1, byte 0 is 1 but byte 256 is 2.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    }
    return bytes;
}

std::size_t chainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t mipCount,
                       std::uint32_t elementBytes, bool blocks) {
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < mipCount; ++i) {
        // Each side halves per level and stops at 1. The shift needs mipCount to be at most 32.
        const std::uint32_t w = width >> i ? width >> i : 1;
        const std::uint32_t h = height >> i ? height >> i : 1;
        // Partial blocks count as whole ones: 8 x 8 with 4 levels of 8-byte blocks is 32 + 8 + 8 +
        // 8 = 56 bytes.
        total += blocks ? std::size_t{(w + 3) / 4} * ((h + 3) / 4) * elementBytes
                        : std::size_t{w} * h * elementBytes;
    }
    return total;
}

Bytes readBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string resPath(const std::string& name) {
    return std::string(ISLES_SOURCE_DIR) + "/res/" + name;
}

} // namespace fixtures
