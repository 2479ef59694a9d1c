#include "platform/image/PngLoader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// libpng reports errors by longjmp to the setjmp of the running read step. A longjmp must not
// skip a C++ destructor, so each step that calls into libpng lives in its own function whose
// locals are all trivial, and every C++ object is created between the steps.

namespace image {
namespace {

// Deflate never expands data more than about 1032 times; a file whose claimed size needs more
// decoded bytes than that cannot hold its image, and is refused before the image is allocated.
constexpr std::uint64_t maxDeflateRatio = 1032;

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

struct ErrorText {
    char message[256];
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->offset) {
        png_error(png, "file is truncated");
    }
    std::memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

void onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(text->message, sizeof text->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

std::uint32_t bigEndian32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// The size the header claims, said as a size: libpng would refuse it only as "Invalid IHDR
// data". Empty when the header is not there to read (libpng then says what is wrong) or the
// size is within the limit.
std::string checkClaimedSize(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t ihdrEnd = 8 + 8 + 8; // signature, chunk length and type, width, height
    if (bytes.size() < ihdrEnd || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return {};
    }
    const std::uint32_t width = bigEndian32(bytes.data() + 16);
    const std::uint32_t height = bigEndian32(bytes.data() + 20);
    if (width <= maxDimension && height <= maxDimension) {
        return {};
    }
    return "PNG: the image is " + std::to_string(width) + " x " + std::to_string(height) +
           " texels, too large: the largest texture is " + std::to_string(maxDimension) + " x " +
           std::to_string(maxDimension);
}

struct Layout {
    png_uint_32 width;
    png_uint_32 height;
    int sourceBitsPerPixel;
    std::size_t rowBytes;
};

// Reads the header and sets up the conversion to 8-bit RGBA. Trivial locals only (see above).
bool readLayout(png_structp png, png_infop info, Layout* layout) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->sourceBitsPerPixel = bitDepth * png_get_channels(png, info);

    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_scale_16(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Adds 255 alpha where the file has none; does nothing where it has (or gained) alpha.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Decodes every row into place. Trivial locals only (see above).
bool readRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

} // namespace

LoadResult loadPng(std::span<const std::uint8_t> bytes) {
    return loadPng(bytes, std::numeric_limits<std::uint64_t>::max());
}

LoadResult loadPng(std::span<const std::uint8_t> bytes, std::uint64_t maxTexels) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        return LoadResult::failure("not a PNG file");
    }
    if (std::string tooLarge = checkClaimedSize(bytes); !tooLarge.empty()) {
        return LoadResult::failure(std::move(tooLarge));
    }
    ErrorText errorText{};
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorText, onError, onWarning);
    if (!png) {
        return LoadResult::failure("cannot create a PNG reader");
    }
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!info) {
        return LoadResult::failure("cannot create a PNG reader");
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_user_limits(png, maxDimension, maxDimension);
    // Skip every ancillary chunk but tRNS unread: none of them changes the texels we deliver,
    // and libpng would otherwise allocate and clear a buffer of whatever length a text or
    // profile chunk claims before finding that the file is shorter.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    Layout layout{};
    if (!readLayout(png, info, &layout)) {
        return LoadResult::failure(std::string("PNG: ") + errorText.message);
    }
    if (std::uint64_t{layout.width} * layout.height > maxTexels) {
        return LoadResult::failure("PNG: the image has more texels than this load allows");
    }
    const std::uint64_t decodedBytes =
        std::uint64_t{layout.width} * layout.height * layout.sourceBitsPerPixel / 8;
    if (decodedBytes > maxDeflateRatio * bytes.size()) {
        return LoadResult::failure("PNG: the file is too short for its image size");
    }
    if (layout.rowBytes != std::size_t{layout.width} * 4) {
        return LoadResult::failure("PNG: unexpected decoded row size");
    }

    MipLevel level;
    level.width = layout.width;
    level.height = layout.height;
    level.rowPitch = layout.width * 4;
    level.rowCount = layout.height;
    level.data.resize(std::size_t{level.rowPitch} * level.rowCount);
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y) {
        rows[y] = level.data.data() + std::size_t{y} * level.rowPitch;
    }
    if (!readRows(png, info, rows.data())) {
        return LoadResult::failure(std::string("PNG: ") + errorText.message);
    }

    Image result;
    result.format = gpu::Format::R8G8B8A8_UNORM;
    result.width = layout.width;
    result.height = layout.height;
    result.levels.push_back(std::move(level));
    return LoadResult::success(std::move(result));
}

LoadResult loadPngFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readFile(path, maxPngFileBytes, bytes, error)) {
        return LoadResult::failure(error);
    }
    return loadPng(bytes);
}

} // namespace image
