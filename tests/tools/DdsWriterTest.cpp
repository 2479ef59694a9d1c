/*
 * Checks the BC1 compressor, the halving of images and the DDS writer by going the way back.
 * imageOf paints a source from a colour function, decodeBc1 unpacks compressed blocks without help
 * from the code under test, and largestError compares the two texel by texel. Written files are
 * read again with the platform's own loader and compared level by level.
 */
#include "tools/texgen/DdsWriter.h"

#include "platform/image/DdsLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace {

using Texels = std::array<std::array<int, 3>, 16>;

// Repeats each channel's high bits in its low ones, so that the ends of the range stay exact: 31
// becomes 248 | 7 = 255 and 0 stays 0. A middle value of 16 becomes 128 | 4 = 132.
std::array<int, 3> expand565(std::uint16_t v) {
    const int r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Decodes one opaque BC1 block; fails the test on a block in the three-colour mode that
// uses its transparent index.
Texels decodeBc1(const std::uint8_t* block) {
    const std::uint16_t c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
    const std::uint16_t c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
    // The last byte is widened to unsigned before its shift, since its top bit would land in the
    // sign bit of an int.
    const std::uint32_t indices =
        block[4] | block[5] << 8 | block[6] << 16 | static_cast<std::uint32_t>(block[7]) << 24;
    const auto e0 = expand565(c0), e1 = expand565(c1);
    std::array<std::array<int, 3>, 4> palette{e0, e1};
    for (int c = 0; c < 3; ++c) {
        // The order of the stored endpoints picks the mode. With c0 above c1 there are two blends
        // at thirds: 255 and 0 give 170 and 85. Otherwise there is one midpoint, and index 3 means
        // transparent.
        if (c0 > c1) {
            palette[2][c] = (2 * e0[c] + e1[c]) / 3;
            palette[3][c] = (e0[c] + 2 * e1[c]) / 3;
        } else {
            palette[2][c] = (e0[c] + e1[c]) / 2;
        }
    }
    Texels texels{};
    for (int i = 0; i < 16; ++i) {
        // Two bits per texel, row by row from the lowest: texel 5 has bits 10 and 11.
        const std::uint32_t index = indices >> (2 * i) & 3;
        EXPECT_FALSE(c0 <= c1 && index == 3) << "transparent texel in an opaque texture";
        texels[i] = palette[index];
    }
    return texels;
}

// The colour is a plain function pointer, so a lambda passed here cannot capture anything.
texgen::RgbaImage imageOf(std::uint32_t width, std::uint32_t height,
                          std::array<int, 3> (*colour)(std::uint32_t x, std::uint32_t y)) {
    texgen::RgbaImage image{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto c = colour(x, y);
            for (int k = 0; k < 3; ++k) {
                image.rgba[(y * width + x) * 4 + k] = static_cast<std::uint8_t>(c[k]);
            }
            image.rgba[(y * width + x) * 4 + 3] = 255;
        }
    }
    return image;
}

int largestError(const texgen::RgbaImage& image, const std::vector<std::uint8_t>& blocks) {
    // Rounded up, as a partly filled block is stored whole: a width of 5 takes 2 columns.
    const std::uint32_t columns = (image.width + 3) / 4;
    int worst = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // In a 5 wide image, texel (4, 2) is in block 1, at byte 8, and is its texel 8. Texels
            // that only pad a block are not visited, so their colours are free.
            const Texels texels = decodeBc1(&blocks[((y / 4) * columns + x / 4) * 8]);
            for (int k = 0; k < 3; ++k) {
                const int source = image.rgba[(y * image.width + x) * 4 + k];
                worst = std::max(worst, std::abs(texels[(y % 4) * 4 + x % 4][k] - source));
            }
        }
    }
    return worst;
}

// Four palette colours on a line: a block whose colours spread over a range r along that line
// decodes within about r / 6 plus the 5:6:5 rounding.
struct Bc1Case {
    const char* name;
    std::uint32_t width, height;
    std::array<int, 3> (*colour)(std::uint32_t x, std::uint32_t y);
    // The largest difference allowed in any one channel, in steps of 0 to 255.
    int tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Bc1Case.
void PrintTo(const Bc1Case& c, std::ostream* os) {
    *os << c.name;
}

class Bc1Test : public testing::TestWithParam<Bc1Case> {};

TEST_P(Bc1Test, DecodesCloseToTheSource) {
    const Bc1Case& c = GetParam();
    const texgen::RgbaImage image = imageOf(c.width, c.height, c.colour);
    const std::vector<std::uint8_t> blocks = texgen::compressBc1(image);
    // Fatal, because largestError indexes the blocks without a bounds check. A 5 by 3 image gives
    // 2 * 1 * 8 = 16 bytes.
    ASSERT_EQ(blocks.size(), std::size_t{(c.width + 3) / 4} * ((c.height + 3) / 4) * 8);
    EXPECT_LE(largestError(image, blocks), c.tolerance);
}

// Black and white are exact in 5:6:5, hence a tolerance of 0. A block of the grey ramp spans 3 *
// 16 + 3 * 4 = 60, so about 10 plus rounding.
INSTANTIATE_TEST_SUITE_P(
    Images, Bc1Test,
    testing::Values(Bc1Case{"uniform", 4, 4,
                            [](std::uint32_t, std::uint32_t) {
                                return std::array{100, 150, 200};
                            },
                            4},
                    Bc1Case{"black and white", 4, 4,
                            [](std::uint32_t x, std::uint32_t) {
                                return x < 2 ? std::array{0, 0, 0} : std::array{255, 255, 255};
                            },
                            0},
                    Bc1Case{"grey ramp", 8, 8,
                            [](std::uint32_t x, std::uint32_t y) {
                                const int v = static_cast<int>(x * 16 + y * 4);
                                return std::array{v, v, v};
                            },
                            12},
                    Bc1Case{"odd size repeats its edge", 5, 3,
                            [](std::uint32_t x, std::uint32_t y) {
                                const int v = static_cast<int>(x * 30 + y * 20);
                                return std::array{v, v / 2, 255 - v};
                            },
                            26}));

TEST(Halve, AveragesTwoByTwoAndKeepsThinSides) {
    texgen::RgbaImage image{
        2, 2, {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255, 14, 24, 34, 0}};
    const texgen::RgbaImage half = texgen::halve(image);
    EXPECT_EQ(half.width, 1u);
    EXPECT_EQ(half.height, 1u);
    // Averages round to nearest: red is 47 / 4 = 11.75, so 12, and alpha is 765 / 4 = 191.25, so
    // 191.
    EXPECT_EQ(half.rgba, (std::vector<std::uint8_t>{12, 22, 32, 191}));

    // A side of 1 cannot shrink further, so only the height halves, and 100 and 200 average to
    // 150.
    texgen::RgbaImage column{1, 4, std::vector<std::uint8_t>(16, 0)};
    column.rgba[0] = 100, column.rgba[4] = 200;
    const texgen::RgbaImage shorter = texgen::halve(column);
    EXPECT_EQ(shorter.width, 1u);
    EXPECT_EQ(shorter.height, 2u);
    EXPECT_EQ(shorter.rgba[0], 150);
}

// The written file loads with a level for every halving, each the blocks of that level.
TEST(WriteBc1Dds, FullChainLoadsBack) {
    const texgen::RgbaImage image = imageOf(16, 8, [](std::uint32_t x, std::uint32_t y) {
        return std::array{static_cast<int>(x * 16), static_cast<int>(y * 32), 128};
    });
    const auto path =
        std::filesystem::temp_directory_path() /
        ("isles-bc1-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".dds");
    std::string error;
    ASSERT_TRUE(texgen::writeBc1Dds(path.string(), image, error)) << error;
    const image::LoadResult loaded = image::loadDdsFile(path.string());
    // Removed before the checks, so that a failed one leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.image().format, gpu::Format::BC1_UNORM);
    // 16x8, 8x4, 4x2, 2x1 and 1x1.
    ASSERT_EQ(loaded.image().levels.size(), 5u);
    texgen::RgbaImage level = image;
    for (const image::MipLevel& stored : loaded.image().levels) {
        EXPECT_EQ(stored.width, level.width);
        EXPECT_EQ(stored.height, level.height);
        EXPECT_EQ(stored.data, texgen::compressBc1(level)) << level.width << "x" << level.height;
        level = texgen::halve(level);
    }
}

// The committed rock texture is opaque everywhere on every level.
TEST(WriteBc1Dds, RockTextureBlocksAreOpaque) {
    const image::LoadResult rock =
        image::loadDdsFile(std::string(ISLES_SOURCE_DIR) + "/res/brick1.dds");
    ASSERT_TRUE(rock.ok()) << rock.error();
    for (const image::MipLevel& level : rock.image().levels) {
        for (std::size_t b = 0; b < level.data.size(); b += 8) {
            // The result is not needed: the expectation inside decodeBc1 does the check.
            decodeBc1(&level.data[b]);
        }
    }
}

} // namespace
