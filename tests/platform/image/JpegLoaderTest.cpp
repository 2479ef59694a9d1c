// The JPEG loader on files encoded here with libjpeg itself (every colour space and both
// codings it reads or refuses), and on broken and hostile ones.
#include "platform/image/JpegLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults give a baseline 16 x 8 RGB file; each case overrides just what it is about.
struct Encoding {
    int width = 16;
    int height = 8;
    J_COLOR_SPACE space = JCS_RGB; // of the samples given, and so of the file
    bool progressive = false;
    // Sets a scan script of its own instead of the library's progression.
    void (*scans)(jpeg_compress_struct&) = nullptr;
};

// Texel (x, y) of the test pattern: red grows along x, green along y, blue is constant.
std::uint8_t sample(int x, int y, int channel, int width, int height) {
    // The ramps run from 0 at the first texel to exactly 255 at the last, so 16 columns rise by 17
    // each. Both sides must be at least 2, or the division is by zero. A fourth channel, as in
    // CMYK, is constant like blue.
    switch (channel) {
    case 0:
        return static_cast<std::uint8_t>(255 * x / (width - 1));
    case 1:
        return static_cast<std::uint8_t>(255 * y / (height - 1));
    default:
        return 96;
    }
}

Bytes encode(const Encoding& e) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The standard handler ends the process on a fatal error, so encode has no failure path of its
    // own.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Given a null buffer, jpeg_mem_dest allocates one and grows it as needed; freeing it is left
    // to the caller.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(e.width);
    info.image_height = static_cast<JDIMENSION>(e.height);
    info.in_color_space = e.space;
    info.input_components = e.space == JCS_GRAYSCALE ? 1 : e.space == JCS_CMYK ? 4 : 3;
    // The defaults depend on in_color_space, so that is set first. They also reset the coding
    // parameters, so quality, progression and scan script must come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (e.progressive) {
        jpeg_simple_progression(&info);
    }
    // A script with separate DC and AC scans makes the file progressive by itself, without the
    // `progressive` flag.
    if (e.scans) {
        e.scans(info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(e.width) * info.input_components);
    for (int y = 0; y < e.height; ++y) {
        for (int x = 0; x < e.width; ++x) {
            for (int c = 0; c < info.input_components; ++c) {
                row[x * info.input_components + c] = sample(x, y, c, e.width, e.height);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out the last data and sets the final pointer and size, so the copy below must come
    // after it.
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not release the output buffer.
    std::free(out);
    return bytes;
}

// The frame header's height and width, big-endian after the SOF marker's length and precision.
void setFrameSize(Bytes& jpeg, std::uint16_t width, std::uint16_t height) {
    // A plain byte search from behind the start marker, for FF C0 (baseline) or FF C2
    // (progressive). It changes the first match and leaves the coded data alone.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return;
        }
    }
    // FAIL returns from the function, which googletest allows only where the return type is void;
    // so this edits the file in place instead of returning it.
    FAIL() << "no frame header";
}

// A progressive script, each scan valid: the DC coefficients, then every AC coefficient of
// every component alone, in `steps` steps of successive approximation (1 to 3): 1 + 189 * steps
// scans.
void scansOfSingleCoefficients(jpeg_compress_struct& info, int steps) {
    // Static because the compressor keeps a pointer to the script and reads it after this function
    // has returned. The next call overwrites it, so one file must be finished before another
    // script is built.
    static std::vector<jpeg_scan_info> script;
    script.clear();
    // Zeroed Ss, Se, Ah and Al mean the DC coefficient alone, at full precision. DC scans may hold
    // several components, while progressive AC scans must hold one.
    jpeg_scan_info dc{};
    dc.comps_in_scan = 3;
    dc.component_index[0] = 0;
    dc.component_index[1] = 1;
    dc.component_index[2] = 2;
    script.push_back(dc);
    for (int step = 3 - steps; step < 3; ++step) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                // Ah is the bit position the previous pass stopped at, 0 for a first pass, and Al
                // the one this pass reaches. Three steps give (0, 2), (2, 1), (1, 0); a single
                // step starts at step 2 and gives (0, 0), full precision at once.
                ac.Ah = step == 3 - steps ? 0 : 3 - step;
                ac.Al = 2 - step;
                script.push_back(ac);
            }
        }
    }
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
}

// 190 scans, within the limit.
void manyScans(jpeg_compress_struct& info) {
    scansOfSingleCoefficients(info, 1);
}

// 568 scans, past the limit.
void tooManyScans(jpeg_compress_struct& info) {
    scansOfSingleCoefficients(info, 3);
}

struct GoodJpeg {
    const char* name;
    Encoding encoding;
    // Set when the file has one channel, so all three colours are expected to equal the first.
    bool grey;
};

// googletest finds this by its name and signature and prints the case's name instead of its raw
// bytes.
void PrintTo(const GoodJpeg& c, std::ostream* os) {
    *os << c.name;
}

class JpegDecodes : public testing::TestWithParam<GoodJpeg> {};

TEST_P(JpegDecodes, IntoOpaqueRgbaCloseToWhatWasEncoded) {
    const GoodJpeg& c = GetParam();
    const Bytes file = encode(c.encoding);
    const image::LoadResult loaded = image::loadJpeg(file);
    ASSERT_TRUE(loaded) << loaded.error();
    const image::Image& image = loaded.image();
    EXPECT_EQ(image.format, gpu::Format::R8G8B8A8_UNORM);
    ASSERT_EQ(image.levels.size(), 1u);
    const int w = c.encoding.width, h = c.encoding.height;
    EXPECT_EQ(image.width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(image.height, static_cast<std::uint32_t>(h));
    EXPECT_EQ(image.levels[0].rowPitch, static_cast<std::uint32_t>(w * 4));
    // Must stop the test on a mismatch, since the loop below indexes the data by width and height.
    ASSERT_EQ(image.levels[0].data.size(), static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* texel = &image.levels[0].data[(y * w + x) * 4];
            for (int channel = 0; channel < 3; ++channel) {
                // Grey files hold the first channel in all three.
                const int expected = sample(x, y, c.grey ? 0 : channel, w, h);
                // JPEG is lossy, so colours are compared within 24 steps; alpha is not stored in
                // the file and must be exactly 255.
                EXPECT_NEAR(texel[channel], expected, 24) << x << ", " << y << " " << channel;
            }
            EXPECT_EQ(texel[3], 255);
        }
    }
}

// 13 x 5 ends inside an 8 x 8 block in both directions, so the padding the encoder adds must not
// show up in the image.
INSTANTIATE_TEST_SUITE_P(Codings, JpegDecodes,
                         testing::Values(GoodJpeg{"baseline", {}, false},
                                         GoodJpeg{"progressive", {.progressive = true}, false},
                                         GoodJpeg{"grey", {.space = JCS_GRAYSCALE}, true},
                                         GoodJpeg{"odd size", {.width = 13, .height = 5}, false},
                                         GoodJpeg{"many scans", {.scans = manyScans}, false}));

struct BadJpeg {
    const char* name;
    // A function, so the file is made while its test runs and not when the cases are registered.
    std::function<Bytes()> make;
    std::uint64_t maxTexels;
    const char* says;
};

void PrintTo(const BadJpeg& c, std::ostream* os) {
    *os << c.name;
}

class JpegRefused : public testing::TestWithParam<BadJpeg> {};

TEST_P(JpegRefused, WithAMessage) {
    const BadJpeg& c = GetParam();
    const image::LoadResult loaded = image::loadJpeg(c.make(), c.maxTexels);
    ASSERT_FALSE(loaded);
    // `says` need only be part of the message, which lets a case check the prefix alone.
    EXPECT_NE(loaded.error().find(c.says), std::string::npos) << loaded.error();
}

// Only the header changes: the coded data still belongs to a 16 x 8 image.
Bytes resized(std::uint16_t width, std::uint16_t height) {
    Bytes file = encode({});
    setFrameSize(file, width, height);
    return file;
}

// The sizes sit right at the limits. 16385 is one past the largest side, while 16384 x 16384
// passes that check and must be refused for its short data. The texel limit of 127 is one less
// than the 128 texels of a 16 x 8 image.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegRefused,
    testing::Values(BadJpeg{"empty", [] { return Bytes{}; }, UINT64_MAX, "not a JPEG file"},
                    BadJpeg{"png signature",
                            [] { return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}; }, UINT64_MAX,
                            "not a JPEG file"},
                    BadJpeg{"header cut short",
                            [] {
                                Bytes file = encode({});
                                // Keeps the start marker but ends before the frame header, so no
                                // size can be read yet.
                                file.resize(40);
                                return file;
                            },
                            UINT64_MAX, "JPEG: "},
                    BadJpeg{"wider than any texture", [] { return resized(16385, 8); }, UINT64_MAX,
                            "JPEG: the image is 16385 x 8 texels, too large"},
                    BadJpeg{"more texels than the load allows", [] { return encode({}); },
                            16 * 8 - 1, "more texels than this load allows"},
                    BadJpeg{"far too short for its size", [] { return resized(16384, 16384); },
                            UINT64_MAX, "the file is too short for its image size"},
                    BadJpeg{"cmyk", [] { return encode({.space = JCS_CMYK}); }, UINT64_MAX,
                            "CMYK images are not supported"},
                    BadJpeg{"more scans than any encoder writes",
                            [] { return encode({.scans = tooManyScans}); }, UINT64_MAX,
                            "more than 500 scans"}));

TEST(JpegLoader, ATruncatedFileStillGivesAWholeImage) {
    // libjpeg fills what is missing with grey and warns; the warning is not an error.
    Bytes file = encode({.width = 64, .height = 64});
    // The headers stand at the front, so cutting the last third takes away coded image data.
    file.resize(file.size() * 2 / 3);
    const image::LoadResult loaded = image::loadJpeg(file);
    ASSERT_TRUE(loaded) << loaded.error();
    // The size must match the full 64 x 64 image although part of its data is gone.
    EXPECT_EQ(loaded.image().levels[0].data.size(), 64u * 64u * 4u);
}

} // namespace
