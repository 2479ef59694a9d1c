/*
 * Checks image::addMipChain on RGBA images small enough to work out the averages by hand. Each
 * test builds a one-level image, asks for the chain, and compares the levels or the refusal.
 */
#include "platform/image/Image.h"

#include <gtest/gtest.h>

namespace {

image::Image rgbaImage(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data) {
    image::Image img;
    img.width = width;
    img.height = height;
    img.levels.push_back({width, height, width * 4, height, std::move(data)});
    return img;
}

TEST(AddMipChain, AveragesDownToOneTexel) {
    image::Image img =
        rgbaImage(4, 2, {0,  0,  0,  255, 4,  4,  4,  255, 8,  8,  8,  0, 12, 12, 12, 0,
                         16, 16, 16, 255, 20, 20, 20, 255, 24, 24, 24, 0, 28, 28, 28, 0});
    ASSERT_TRUE(image::addMipChain(img));
    ASSERT_EQ(img.levels.size(), 3u);
    EXPECT_EQ(img.levels[1].width, 2u);
    EXPECT_EQ(img.levels[1].height, 1u);
    EXPECT_EQ(img.levels[1].rowPitch, 8u);
    // Each texel averages a 2 x 2 square: (0 + 4 + 16 + 20) / 4 = 10 and (8 + 12 + 24 + 28) / 4 =
    // 18.
    EXPECT_EQ(img.levels[1].data, (std::vector<std::uint8_t>{10, 10, 10, 255, 18, 18, 18, 0}));
    EXPECT_EQ(img.levels[2].width, 1u);
    EXPECT_EQ(img.levels[2].height, 1u);
    // With one row left, pairs are averaged: (10 + 18) / 2 = 14, and alpha 127.5 rounds up to 128.
    EXPECT_EQ(img.levels[2].data, (std::vector<std::uint8_t>{14, 14, 14, 128}));
}

TEST(AddMipChain, OddSidesDropTheirLastColumn) {
    image::Image img = rgbaImage(3, 1, {30, 0, 0, 0, 90, 0, 0, 0, 200, 0, 0, 0});
    ASSERT_TRUE(image::addMipChain(img));
    ASSERT_EQ(img.levels.size(), 2u);
    EXPECT_EQ(img.levels[1].width, 1u);
    // Only the first two texels count, (30 + 90) / 2 = 60; the 200 is left out.
    EXPECT_EQ(img.levels[1].data[0], 60);
}

TEST(AddMipChain, RefusesBlockFormatsAndExistingChains) {
    image::Image blocks = rgbaImage(4, 4, std::vector<std::uint8_t>(64));
    blocks.format = gpu::Format::BC1_UNORM;
    EXPECT_FALSE(image::addMipChain(blocks));
    EXPECT_EQ(blocks.levels.size(), 1u);

    image::Image chained = rgbaImage(2, 2, std::vector<std::uint8_t>(16));
    ASSERT_TRUE(image::addMipChain(chained));
    // The image now has two levels, and the refusal must leave both in place.
    EXPECT_FALSE(image::addMipChain(chained));
    EXPECT_EQ(chained.levels.size(), 2u);
}

} // namespace
