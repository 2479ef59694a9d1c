/*
 * Checks the PNG loader on files written by the fixtures and on textures from the resource
 * directory. Good files are described as packed rows next to the RGBA bytes they must decode to.
 * Broken ones start from one valid 8 x 8 image that a function then damages, with checksums
 * repaired where the damage would otherwise be hidden behind a CRC error. The remaining tests
 * cover the texel limit, the largest texture size, and which message a refusal gives.
 */
#include "platform/image/PngLoader.h"

#include "ImageFixtures.h"
#include "support/System.h"

#include <gtest/gtest.h>
#include <png.h>

#include <functional>

using fixtures::Bytes;
using fixtures::PngDesc;

namespace {

// The expected bytes are tightly packed RGBA rows, whatever the colour type of the file.
struct GoodPng {
    const char* name;
    PngDesc desc;
    Bytes expectedRgba;
};

void PrintTo(const GoodPng& c, std::ostream* os) {
    *os << c.name;
}

// A PNG description with the fields every case sets.
PngDesc png(std::uint32_t width, int colourType, int bitDepth, Bytes rows) {
    PngDesc desc;
    desc.width = width;
    desc.colourType = colourType;
    desc.bitDepth = bitDepth;
    desc.packedRows = std::move(rows);
    return desc;
}

// Works on its own copy, which lets a table entry set rarer fields inside one expression.
PngDesc with(PngDesc desc, const std::function<void(PngDesc&)>& change) {
    change(desc);
    return desc;
}

// Low bit depths scale to the full range: the 4-bit value 5 becomes 5 * 17 = 0x55. 16-bit values
// scale by 1 / 257, so 0x4040 becomes 0x40 exactly and 0x007F, about 0.49, becomes 0. Packed
// samples are read from the high bits down, so 0b00011011 holds the 2-bit indices 0, 1, 2, 3.
std::vector<GoodPng> goodPngs() {
    return {
        {"rgba8",
         png(2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 250, 251, 252, 0}),
         {1, 2, 3, 4, 250, 251, 252, 0}},
        {"rgb8 gains opaque alpha",
         png(2, PNG_COLOR_TYPE_RGB, 8, {9, 8, 7, 6, 5, 4}),
         {9, 8, 7, 255, 6, 5, 4, 255}},
        {"grey8 spreads to rgb",
         png(3, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}),
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"grey1 expands to full range",
         png(3, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}),
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey4 expands by replication",
         png(2, PNG_COLOR_TYPE_GRAY, 4, {0x5A}),
         {0x55, 0x55, 0x55, 255, 0xAA, 0xAA, 0xAA, 255}},
        {"grey with alpha",
         png(2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}),
         {10, 10, 10, 20, 30, 30, 30, 40}},
        {"grey16 keeps the high byte of replicated values",
         png(2, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xAB, 0x01, 0x01}),
         {0xAB, 0xAB, 0xAB, 255, 0x01, 0x01, 0x01, 255}},
        {"rgba16 rounds to 8 bits",
         png(1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x40, 0x40, 0xFF, 0xFF, 0x00, 0x7F, 0x80, 0x80}),
         {0x40, 0xFF, 0x00, 0x80}},
        {"palette with transparency",
         with(png(3, PNG_COLOR_TYPE_PALETTE, 8, {2, 0, 1}),
              [](PngDesc& s) {
                  s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
                  // Two alphas for three entries: index 0 gets 128, index 1 gets 0, and index 2,
                  // having none, stays opaque. The row 2, 0, 1 therefore decodes with alphas 255,
                  // 128, 0.
                  s.transparency = {128, 0};
              }),
         {70, 80, 90, 255, 10, 20, 30, 128, 40, 50, 60, 0}},
        {"palette 2-bit without transparency",
         with(png(4, PNG_COLOR_TYPE_PALETTE, 2, {0b00011011}),
              [](PngDesc& s) { s.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; }),
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
        {"rgb with a transparent colour key",
         with(png(2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}),
              [](PngDesc& s) {
                  // Equals the second texel exactly, so that texel gets alpha 0 but keeps its
                  // colour.
                  s.transparency = {4, 5, 6};
              }),
         {1, 2, 3, 255, 4, 5, 6, 0}},
        {"linear gamma chunk is ignored",
         with(png(2, PNG_COLOR_TYPE_RGB, 8, {64, 128, 192, 10, 20, 30}),
              [](PngDesc& s) { s.gamma = 1.0; }),
         {64, 128, 192, 255, 10, 20, 30, 255}},
    };
}

class GoodPngTest : public testing::TestWithParam<GoodPng> {};

// Values must come out as stored, without gamma or colour conversion, in one tightly packed level.
TEST_P(GoodPngTest, DecodesToRgba8AsStored) {
    const GoodPng& c = GetParam();
    const image::LoadResult result = image::loadPng(fixtures::makePng(c.desc));
    ASSERT_TRUE(result.ok()) << result.error();
    const image::Image& img = result.image();
    EXPECT_EQ(img.format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(img.width, c.desc.width);
    EXPECT_EQ(img.height, c.desc.height);
    // Has to stop the test on failure, as the checks below read levels[0].
    ASSERT_EQ(img.levels.size(), 1u);
    EXPECT_EQ(img.levels[0].width, c.desc.width);
    EXPECT_EQ(img.levels[0].height, c.desc.height);
    EXPECT_EQ(img.levels[0].rowPitch, c.desc.width * 4);
    EXPECT_EQ(img.levels[0].rowCount, c.desc.height);
    EXPECT_EQ(img.levels[0].data, c.expectedRgba);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GoodPngTest, testing::ValuesIn(goodPngs()));

// An interlaced file delivers the same rows as a plain one; 5 by 5 makes every Adam7 pass
// partial.
TEST(PngLoader, InterlacedEqualsPlain) {
    // 5 texels x 3 bytes x 5 rows = 75 bytes.
    PngDesc desc = png(5, PNG_COLOR_TYPE_RGB, 8, fixtures::pattern(75));
    desc.height = 5;
    const image::LoadResult plain = image::loadPng(fixtures::makePng(desc));
    desc.interlaced = true;
    const image::LoadResult interlaced = image::loadPng(fixtures::makePng(desc));
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_TRUE(interlaced.ok()) << interlaced.error();
    EXPECT_EQ(plain.image().levels[0].data, interlaced.image().levels[0].data);
    // Ties the result to the source as well, since two equally wrong images would pass the
    // comparison above. Both indices mean the green of texel 3 in the first row, with 4 bytes per
    // texel in the output and 3 in the file.
    EXPECT_EQ(plain.image().levels[0].data[3 * 4 + 1], desc.packedRows[3 * 3 + 1]);
}

// Text, time and colour-profile chunks, even broken ones, change nothing: they are skipped.
TEST(PngLoader, AncillaryChunksAreSkipped) {
    PngDesc desc = png(2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6});
    const Bytes plain = fixtures::makePng(desc);
    Bytes decorated = plain;
    // A profile name, its terminator and a compression method, followed by two bytes that are no
    // valid compressed profile. The chunk's CRC is correct, so the contents are what is broken.
    fixtures::insertChunk(decorated, "iCCP", {'p', 0, 0, 0xDE, 0xAD}, "IDAT");
    fixtures::insertChunk(decorated, "sRGB", {0}, "IDAT");
    fixtures::insertChunk(decorated, "tEXt", {'k', 0, 'v'}, "IEND");
    // The lower-case first letter marks a chunk as ancillary, which a decoder may skip without
    // knowing it.
    fixtures::insertChunk(decorated, "prIv", {9, 9, 9}, "IEND");
    const image::LoadResult a = image::loadPng(plain);
    const image::LoadResult b = image::loadPng(decorated);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(a.image().levels[0].data, b.image().levels[0].data);
}

struct ResTexture {
    const char* file;
    std::uint32_t size;
};

class ResPngTest : public testing::TestWithParam<ResTexture> {};

TEST_P(ResPngTest, LoadsFromItsPath) {
    const image::LoadResult result = image::loadPngFile(fixtures::resPath(GetParam().file));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.image().width, GetParam().size);
    EXPECT_EQ(result.image().height, GetParam().size);
    EXPECT_EQ(result.image().levels.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Res, ResPngTest,
                         testing::Values(ResTexture{"island1.png", 512},
                                         ResTexture{"island2.png", 512},
                                         ResTexture{"island3Down.png", 512},
                                         ResTexture{"noiseTexture.png", 256},
                                         ResTexture{"mana.png", 128}));

// The height field is zero along every border and high in the middle.
TEST(PngLoader, HeightFieldFallsToZeroAtTheBorders) {
    const image::LoadResult result = image::loadPngFile(fixtures::resPath("island3Down.png"));
    ASSERT_TRUE(result.ok()) << result.error();
    const image::MipLevel& level = result.image().levels[0];
    // Four bytes per texel and rows without padding; the coordinates must lie inside the level.
    auto red = [&](std::uint32_t x, std::uint32_t y) {
        return level.data[(std::size_t{y} * level.width + x) * 4];
    };
    // One index walks all four borders at once, which works because this image is square.
    for (std::uint32_t i = 0; i < level.width; ++i) {
        ASSERT_EQ(red(i, 0), 0) << i;
        ASSERT_EQ(red(i, level.height - 1), 0) << i;
        ASSERT_EQ(red(0, i), 0) << i;
        ASSERT_EQ(red(level.width - 1, i), 0) << i;
    }
    EXPECT_GT(red(level.width / 2, level.height / 2), 128);
}

// The orb's alpha is opaque in the middle and clear at the corners.
TEST(PngLoader, ManaOrbHasAlpha) {
    const image::LoadResult result = image::loadPngFile(fixtures::resPath("mana.png"));
    ASSERT_TRUE(result.ok()) << result.error();
    const image::MipLevel& level = result.image().levels[0];
    // Byte 3 is the alpha of the top left texel.
    EXPECT_EQ(level.data[3], 0);
    // The middle texel of the 128 x 128 image: (64 * 128 + 64) * 4 + 3 = byte 33027.
    EXPECT_GT(level.data[(std::size_t{64} * 128 + 64) * 4 + 3], 200);
}

// The function edits a valid file in place, so each case states just its damage.
struct BrokenPng {
    const char* name;
    std::function<void(Bytes&)> breakIt;
};

void PrintTo(const BrokenPng& c, std::ostream* os) {
    *os << c.name;
}

// Sets the IHDR width and height and repairs its CRC, so that only the sizes are wrong.
void setSize(Bytes& png, std::uint32_t width, std::uint32_t height) {
    // Width follows the 4-byte type directly and height comes 4 bytes later, both high byte first.
    const std::size_t ihdr = fixtures::findChunk(png, "IHDR");
    for (int i = 0; i < 4; ++i) {
        png[ihdr + 4 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[ihdr + 8 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    fixtures::fixChunkCrc(png, ihdr);
}

// The cuts follow the file layout. 20 bytes end inside IHDR, right after the width. IDAT + 12
// keeps the type and 8 bytes of data. Dropping the last 12 bytes removes exactly the empty IEND
// chunk. IHDR + 17 is the first byte of its CRC, after 4 bytes of type and 13 of data.
std::vector<BrokenPng> brokenPngs() {
    return {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"not a PNG", [](Bytes& b) { b = fixtures::readBytes(fixtures::resPath("brick1.dds")); }},
        {"truncated signature", [](Bytes& b) { b.resize(5); }},
        {"truncated header", [](Bytes& b) { b.resize(20); }},
        {"truncated image data", [](Bytes& b) { b.resize(fixtures::findChunk(b, "IDAT") + 12); }},
        {"missing end chunk", [](Bytes& b) { b.resize(b.size() - 12); }},
        {"header CRC wrong", [](Bytes& b) { b[fixtures::findChunk(b, "IHDR") + 17] ^= 1; }},
        {"image data corrupt",
         [](Bytes& b) {
             const std::size_t idat = fixtures::findChunk(b, "IDAT");
             // Data starts at idat + 4, and its first two bytes, the zlib header, are left intact.
             // The 0xFF behind them announces a deflate block type that does not exist.
             for (std::size_t i = idat + 6; i < idat + 14; ++i) {
                 b[i] = 0xFF;
             }
             // With a correct CRC the error has to come from decompressing, not from the checksum.
             fixtures::fixChunkCrc(b, idat);
         }},
        {"width past the largest texture", [](Bytes& b) { setSize(b, 16385, 8); }},
        {"huge dimensions", [](Bytes& b) { setSize(b, 0x7FFFFFFF, 0x7FFFFFFF); }},
        {"largest texture claimed by a tiny file", [](Bytes& b) { setSize(b, 16384, 16384); }},
        {"zero width", [](Bytes& b) { setSize(b, 0, 8); }},
        {"text chunk claiming more than the file holds",
         [](Bytes& b) {
             // The claimed length is within the 2^31 - 1 that PNG permits, yet far more than this
             // small file holds.
             fixtures::insertChunk(b, "tEXt", {'k', 0, 'v'}, "IEND", 0x6954584F);
         }},
        {"colour profile claiming more than the file holds",
         [](Bytes& b) {
             // Placed before IDAT, so the false length is met before any image data.
             fixtures::insertChunk(b, "iCCP", {'p', 0, 0}, "IDAT", 0x7FFFFFF0);
         }},
        {"unknown critical chunk", [](Bytes& b) { fixtures::insertChunk(b, "ABCD", {1}, "IEND"); }},
        {"bad bit depth",
         [](Bytes& b) {
             const std::size_t ihdr = fixtures::findChunk(b, "IHDR");
             // The bit depth follows type, width and height, 4 bytes each. PNG allows 1, 2, 4, 8
             // and 16, so 3 is illegal even with a valid CRC.
             b[ihdr + 12] = 3;
             fixtures::fixChunkCrc(b, ihdr);
         }},
    };
}

class BrokenPngTest : public testing::TestWithParam<BrokenPng> {};

TEST_P(BrokenPngTest, IsALoadingError) {
    PngDesc desc = png(8, PNG_COLOR_TYPE_RGB, 8, fixtures::pattern(192));
    desc.height = 8;
    // This local hides the png() helper from here on, so the description has to be built first.
    Bytes png = fixtures::makePng(desc);
    // Shows that the file is good before it is damaged, so a later refusal is due to the damage.
    // It also puts the memory of an ordinary load ahead of the first reading.
    ASSERT_TRUE(image::loadPng(png).ok());
    GetParam().breakIt(png);
    // The two readings may differ by less than 64 MiB. An RGBA image of the claimed 16384 x 16384
    // texels would take 1 GiB, so allocating it and filling it would show.
    const long peakBefore = testsupport::peakMemoryKiB();
    const image::LoadResult result = image::loadPng(png);
    // A broken file is refused before the loader fills memory for what it claims.
    EXPECT_LT(testsupport::peakMemoryKiB() - peakBefore, 64 * 1024);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
    // A refusal must not leave a partly decoded image behind.
    EXPECT_TRUE(result.image().levels.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenPngTest, testing::ValuesIn(brokenPngs()));

TEST(PngLoader, TexelLimitAdmitsImagesUpToIt) {
    PngDesc desc = png(4, PNG_COLOR_TYPE_RGB, 8, fixtures::pattern(36));
    desc.height = 3;
    const Bytes file = fixtures::makePng(desc);
    // 4 x 3 = 12 texels, so a limit of 12 is just met and 11 is one too few.
    const image::LoadResult atLimit = image::loadPng(file, 12);
    ASSERT_TRUE(atLimit.ok()) << atLimit.error();
    EXPECT_EQ(atLimit.image().levels[0].data, image::loadPng(file).image().levels[0].data);

    const image::LoadResult over = image::loadPng(file, 11);
    EXPECT_FALSE(over.ok());
    EXPECT_NE(over.error().find("texels"), std::string::npos) << over.error();
    EXPECT_TRUE(over.image().levels.empty());
}

// The limit is judged from the header alone: a file with broken image data is refused for its
// size, not for the data it never reaches.
TEST(PngLoader, TexelLimitIsCheckedBeforeDecoding) {
    PngDesc desc = png(8, PNG_COLOR_TYPE_RGB, 8, fixtures::pattern(192));
    desc.height = 8;
    Bytes file = fixtures::makePng(desc);
    const std::size_t idat = fixtures::findChunk(file, "IDAT");
    // The same damage as the corrupt case above: the zlib header survives, the compressed data
    // does not.
    for (std::size_t i = idat + 6; i < idat + 14; ++i) {
        file[i] = 0xFF;
    }
    fixtures::fixChunkCrc(file, idat);
    const image::LoadResult unlimited = image::loadPng(file);
    ASSERT_FALSE(unlimited.ok());
    // Without a limit the file still fails, but for its data; this proves the damage is real, and
    // the second load shows that the size is judged first.
    EXPECT_EQ(unlimited.error().find("texels"), std::string::npos) << unlimited.error();

    // One less than the 8 x 8 = 64 texels of the image.
    const image::LoadResult limited = image::loadPng(file, 63);
    EXPECT_FALSE(limited.ok());
    EXPECT_NE(limited.error().find("texels"), std::string::npos) << limited.error();
}

// The error says what is wrong with the file; its caller names it.
TEST(PngLoader, MissingFileIsALoadingError) {
    const image::LoadResult result = image::loadPngFile(fixtures::resPath("no-such-file.png"));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error().find("does not exist"), std::string::npos) << result.error();
}

// A size over the largest texture is said as such, with the limit, before libpng sees the
// header (it would only call it invalid).
TEST(PngLoader, ImageOverTheLargestTextureIsCalledTooLargeWithTheLimit) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        const char* says;
    };
    // Each side exceeds the limit alone, then both do. 0x7FFFFFFF is the largest side PNG itself
    // permits.
    const Case cases[] = {
        {16385, 8,
         "the image is 16385 x 8 texels, too large: the largest texture is 16384 x 16384"},
        {8, 16385, "the image is 8 x 16385 texels, too large"},
        {0x7FFFFFFF, 0x7FFFFFFF, "too large: the largest texture is 16384 x 16384"},
    };
    for (const Case& c : cases) {
        // The file really holds 2 x 1 grey texels; only its header is rewritten.
        Bytes file = fixtures::makePng(png(2, PNG_COLOR_TYPE_GRAY, 8, {1, 2}));
        setSize(file, c.width, c.height);
        const image::LoadResult result = image::loadPng(file);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.says), std::string::npos) << result.error();
    }
    // At the limit the size is legal: this tiny file is refused for what it cannot hold.
    Bytes atLimit = fixtures::makePng(png(2, PNG_COLOR_TYPE_GRAY, 8, {1, 2}));
    setSize(atLimit, 16384, 16384);
    const image::LoadResult result = image::loadPng(atLimit);
    EXPECT_FALSE(result.ok());
    // The load must fail, but with some other message, since 16384 itself is allowed.
    EXPECT_EQ(result.error().find("too large"), std::string::npos) << result.error();
}

// Differs from a missing file: the path exists, and on Linux a directory can even be opened for
// reading, with the failure coming at the first read.
TEST(PngLoader, DirectoryIsALoadingError) {
    EXPECT_FALSE(image::loadPngFile(std::string(ISLES_SOURCE_DIR) + "/res").ok());
}

} // namespace
