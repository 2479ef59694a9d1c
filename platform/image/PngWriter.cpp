/*
 * Encodes 8-bit grey, RGB or RGBA pixels as a PNG in memory and, through writePng, stores it in a
 * file. encodePng checks the input, creates the libpng structs and the row pointers, then calls
 * writeRows, during which libpng passes its output to appendToMemory and so into the caller's
 * vector. On an error there, onError saves the text in ErrorText and jumps back into writeRows,
 * which returns false; encodePng then copies the text to the caller's string.
 */
#include "platform/image/PngWriter.h"

#include "platform/file/File.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

// libpng reports errors by longjmp; the step that calls into it keeps only trivial locals so
// that no C++ destructor is skipped.

namespace image {
namespace {

struct ErrorText {
    char message[256];
};

// Must not return to libpng, hence the jump. A message over 255 characters is cut.
void onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(text->message, sizeof text->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void appendToMemory(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// A null flush function would make libpng use its default one, which takes the io pointer for a
// FILE; here it is a vector.
void flushNothing(png_structp) {}

bool writeRows(png_structp png, png_infop info, std::vector<std::uint8_t>* out, std::uint32_t width,
               std::uint32_t height, int colourType, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, out, appendToMemory, flushNothing);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

bool encodePng(std::uint32_t width, std::uint32_t height, int channels,
               const std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& bytes,
               std::string& error) {
    const int colourType = channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : channels == 3 ? PNG_COLOR_TYPE_RGB
                           : channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                           : -1;
    // Rows must be packed: 2 by 2 RGB needs exactly 12 bytes. An unsupported channel count stops
    // the test before the product is formed.
    if (colourType < 0 || pixels.size() != std::size_t{width} * height * channels) {
        error = "bad image description";
        return false;
    }
    ErrorText text{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Holds the addresses of both pointers and frees them on every return below, including when
    // only `info` is null.
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (!png || !info) {
        error = "cannot create a PNG writer";
        return false;
    }
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        rows[y] = const_cast<png_bytep>(pixels.data() + std::size_t{y} * width * channels);
    }
    // Cleared only after the checks, so a refusal above leaves the caller's bytes alone, while a
    // failed write can leave part of a PNG.
    bytes.clear();
    if (!writeRows(png, info, &bytes, width, height, colourType, rows.data())) {
        error = text.message;
        return false;
    }
    return true;
}

bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, int channels,
              const std::vector<std::uint8_t>& pixels, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!encodePng(width, height, channels, pixels, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    if (const file::Outcome written = file::writeWhole(path, bytes); !written.ok()) {
        error = file::explain(path, written);
        return false;
    }
    return true;
}

} // namespace image
