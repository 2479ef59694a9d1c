#include "platform/image/JpegLoader.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <limits>
#include <string>
#include <utility>

// libjpeg reports errors through error_exit, which must not return; ours longjmps to the
// setjmp of the running read step. A longjmp must not skip a C++ destructor, so each step that
// calls into libjpeg lives in its own function whose locals are all trivial, and every C++
// object is created between the steps (as the PNG loader does with libpng).

namespace image {
namespace {

// More scans than any encoder writes: libjpeg-turbo's own progressive scripts use at most a
// dozen, and its fuzzers refuse files past 500 for the same reason.
constexpr int maxScans = 500;

// A real JPEG spends at least a couple of bits on every 8 by 8 block of every component, so
// one byte covers far fewer than this many texels; a file that claims more is refused before
// its image is allocated.
constexpr std::uint64_t maxTexelsPerByte = 4096;

struct ErrorState {
    jpeg_error_mgr manager; // first, so that the library's pointer to it is a pointer to us
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct Progress {
    jpeg_progress_mgr manager; // first, as above
    bool tooManyScans;
};

void onError(j_common_ptr info) {
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

// Corrupt data is reported as a warning and decoded as grey; that is still an image.
void onMessage(j_common_ptr, int) {}

void onProgress(j_common_ptr info) {
    if (info->is_decompressor == 0) {
        return;
    }
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > maxScans) {
        reinterpret_cast<Progress*>(info->progress)->tooManyScans = true;
        std::snprintf(reinterpret_cast<ErrorState*>(info->err)->message, JMSG_LENGTH_MAX,
                      "more than %d scans", maxScans);
        std::longjmp(reinterpret_cast<ErrorState*>(info->err)->jump, 1);
    }
}

struct Layout {
    JDIMENSION width;
    JDIMENSION height;
    J_COLOR_SPACE colourSpace;
};

// Reads the header. Trivial locals only (see above).
bool readHeader(jpeg_decompress_struct* info, ErrorState* error, const std::uint8_t* data,
                unsigned long size, Layout* layout) {
    if (setjmp(error->jump)) {
        return false;
    }
    jpeg_mem_src(info, data, size);
    jpeg_read_header(info, TRUE);
    layout->width = info->image_width;
    layout->height = info->image_height;
    layout->colourSpace = info->jpeg_color_space;
    return true;
}

// Decodes every row into `pixels`, `pitch` bytes apart. Trivial locals only (see above).
bool readRows(jpeg_decompress_struct* info, ErrorState* error, std::uint8_t* pixels,
              std::size_t pitch) {
    if (setjmp(error->jump)) {
        return false;
    }
    info->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = pixels + std::size_t{info->output_scanline} * pitch;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

std::string sizeCheck(const Layout& layout, std::size_t fileBytes, std::uint64_t maxTexels) {
    const std::uint64_t texels = std::uint64_t{layout.width} * layout.height;
    if (layout.width > maxDimension || layout.height > maxDimension) {
        return "JPEG: the image is " + std::to_string(layout.width) + " x " +
               std::to_string(layout.height) + " texels, too large: the largest texture is " +
               std::to_string(maxDimension) + " x " + std::to_string(maxDimension);
    }
    if (texels > maxTexels) {
        return "JPEG: the image has more texels than this load allows";
    }
    if (texels > maxTexelsPerByte * fileBytes) {
        return "JPEG: the file is too short for its image size";
    }
    if (layout.colourSpace == JCS_CMYK || layout.colourSpace == JCS_YCCK) {
        return "JPEG: CMYK images are not supported";
    }
    return {};
}

} // namespace

LoadResult loadJpeg(std::span<const std::uint8_t> bytes) {
    return loadJpeg(bytes, std::numeric_limits<std::uint64_t>::max());
}

LoadResult loadJpeg(std::span<const std::uint8_t> bytes, std::uint64_t maxTexels) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        return LoadResult::failure("not a JPEG file");
    }
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) {
        return LoadResult::failure("JPEG: the file is too large");
    }
    ErrorState error{};
    Progress progress{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.emit_message = onMessage;
    jpeg_create_decompress(&info);
    struct Release {
        jpeg_decompress_struct* info;
        ~Release() { jpeg_destroy_decompress(info); }
    } release{&info};
    progress.manager.progress_monitor = onProgress;
    info.progress = &progress.manager;

    Layout layout{};
    if (!readHeader(&info, &error, bytes.data(), static_cast<unsigned long>(bytes.size()),
                    &layout)) {
        return LoadResult::failure(std::string("JPEG: ") + error.message);
    }
    if (std::string refused = sizeCheck(layout, bytes.size(), maxTexels); !refused.empty()) {
        return LoadResult::failure(std::move(refused));
    }
    MipLevel level;
    level.width = layout.width;
    level.height = layout.height;
    level.rowPitch = layout.width * 4;
    level.rowCount = layout.height;
    level.data.resize(std::size_t{level.rowPitch} * level.rowCount);
    if (!readRows(&info, &error, level.data.data(), level.rowPitch)) {
        return LoadResult::failure(std::string("JPEG: ") + error.message);
    }
    Image result;
    result.format = gpu::Format::R8G8B8A8_UNORM;
    result.width = layout.width;
    result.height = layout.height;
    result.levels.push_back(std::move(level));
    return LoadResult::success(std::move(result));
}

} // namespace image
