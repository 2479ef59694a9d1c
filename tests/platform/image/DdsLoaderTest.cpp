/*
 * Runs the DDS loader on files built in memory from a DdsDesc, and on a few paths in the resource
 * folder. Good descriptions pass through makeDds and loadDds, and the resulting format, sizes and
 * bytes are compared with the same description, so no reference images are needed. A second table
 * pairs each file the loader must refuse with a part of the error it must give. The last tests cut
 * a good file at every shorter length and ask for a file that is not there.
 */
#include "platform/image/DdsLoader.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using fixtures::Bytes;
using fixtures::DdsDesc;
using gpu::Format;
namespace dds = image::dds;

namespace {

// A description and what loading it must give. The expectations stand apart from desc because they
// can differ from it: a mip count of 0 in the header must still give one level.
struct GoodDds {
    const char* name;
    DdsDesc desc;
    Format format;
    std::uint32_t levels;
    // Bytes per texel, or per 4x4 block for the block-compressed formats: 4 for RGBA8, 8 for BC1,
    // 16 for BC7.
    std::uint32_t elementBytes;
    bool opaque = false; // the fourth byte of every texel reads 255
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure.
void PrintTo(const GoodDds& c, std::ostream* os) {
    *os << c.name;
}

// The level sizes still add up to the original data, so the comparison loop never reaches the
// added bytes: 2x2 RGBA8 uses 16 of the 21.
DdsDesc withTrailingBytes(DdsDesc desc) {
    desc.data.resize(desc.data.size() + 5, 0xEE);
    return desc;
}

// Drops only the flag and leaves the fourth channel mask in place. The "RGBX masks" case below
// clears that mask as well and must be refused.
DdsDesc withoutAlphaFlag(DdsDesc desc) {
    desc.pfFlags = dds::pfRgb;
    return desc;
}

DdsDesc withMipCountZero(DdsDesc desc) {
    desc.mipCount = 0;
    return desc;
}

std::vector<GoodDds> goodDdss() {
    using namespace fixtures;
    return {
        {"legacy RGBA8", rgba8Dds(4, 2), Format::R8G8B8A8_UNORM, 1, 4},
        {"legacy BGRA8", bgra8Dds(3, 5), Format::B8G8R8A8_UNORM, 1, 4},
        {"legacy RGBA8 masks without the alpha flag", withoutAlphaFlag(rgba8Dds(2, 2)),
         Format::R8G8B8A8_UNORM, 1, 4},
        {"legacy BGRX8 becomes opaque BGRA8", bgrx8Dds(4, 4), Format::B8G8R8A8_UNORM, 1, 4, true},
        {"legacy DXT1 full chain", fourCCDds("DXT1", 8, 8, 4, 8), Format::BC1_UNORM, 4, 8},
        {"legacy DXT1 odd size", fourCCDds("DXT1", 5, 3, 1, 8), Format::BC1_UNORM, 1, 8},
        {"legacy DXT3", fourCCDds("DXT3", 8, 4, 2, 16), Format::BC2_UNORM, 2, 16},
        {"legacy DXT5 wide chain", fourCCDds("DXT5", 16, 4, 5, 16), Format::BC3_UNORM, 5, 16},
        {"legacy ATI2", fourCCDds("ATI2", 4, 4, 1, 16), Format::BC5_UNORM, 1, 16},
        {"DX10 BC7", dx10Dds(98, 8, 8, 4, 16, true), Format::BC7_UNORM, 4, 16},
        {"DX10 BC7 sRGB partial chain", dx10Dds(99, 16, 16, 2, 16, true), Format::BC7_UNORM_SRGB, 2,
         16},
        {"DX10 BC1 sRGB", dx10Dds(72, 4, 4, 1, 8, true), Format::BC1_UNORM_SRGB, 1, 8},
        {"DX10 BC4 signed", dx10Dds(81, 4, 4, 1, 8, true), Format::BC4_SNORM, 1, 8},
        {"DX10 BC6H", dx10Dds(95, 4, 4, 1, 16, true), Format::BC6H_UF16, 1, 16},
        {"DX10 RGBA8 sRGB", dx10Dds(29, 2, 2, 2, 4, false), Format::R8G8B8A8_UNORM_SRGB, 2, 4},
        {"DX10 BGRX8 sRGB becomes opaque", dx10Dds(93, 2, 2, 1, 4, false),
         Format::B8G8R8A8_UNORM_SRGB, 1, 4, true},
        {"trailing bytes are ignored", withTrailingBytes(rgba8Dds(2, 2)), Format::R8G8B8A8_UNORM, 1,
         4},
        {"mip count 0 means one level", withMipCountZero(rgba8Dds(2, 2)), Format::R8G8B8A8_UNORM, 1,
         4},
    };
}

class GoodDdsTest : public testing::TestWithParam<GoodDds> {};

// Each level is the next slice of the file's data, with the size its dimensions give.
TEST_P(GoodDdsTest, DeliversEveryLevelOfTheFile) {
    const GoodDds& c = GetParam();
    const image::LoadResult result = image::loadDds(fixtures::makeDds(c.desc));
    ASSERT_TRUE(result.ok()) << result.error();
    const image::Image& img = result.image();
    EXPECT_EQ(img.format, c.format) << gpu::formatName(img.format);
    EXPECT_EQ(img.width, c.desc.width);
    EXPECT_EQ(img.height, c.desc.height);
    // Fatal on a mismatch, because the loop below indexes levels up to the expected count.
    ASSERT_EQ(img.levels.size(), c.levels);
    const bool blocks = gpu::formatLayout(c.format).blockSize == 4;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < c.levels; ++i) {
        const image::MipLevel& level = img.levels[i];
        // Each level halves the size, rounding down but never below 1: a 16x4 texture goes 16x4,
        // 8x2, 4x1, 2x1, 1x1.
        const std::uint32_t w = std::max(1u, c.desc.width >> i);
        const std::uint32_t h = std::max(1u, c.desc.height >> i);
        EXPECT_EQ(level.width, w) << i;
        EXPECT_EQ(level.height, h) << i;
        // Partial blocks count as whole ones. For 5x3 DXT1 a row is (5 + 3) / 4 = 2 blocks, or 16
        // bytes, and there is (3 + 3) / 4 = 1 row.
        EXPECT_EQ(level.rowPitch, (blocks ? (w + 3) / 4 : w) * c.elementBytes) << i;
        EXPECT_EQ(level.rowCount, blocks ? (h + 3) / 4 : h) << i;
        ASSERT_EQ(level.data.size(), std::size_t{level.rowPitch} * level.rowCount) << i;
        for (std::size_t b = 0; b < level.data.size(); ++b) {
            // For the BGRX formats the file's unused fourth byte must come out as 255, while the
            // three colour bytes stay as stored.
            const std::uint8_t expected = c.opaque && b % 4 == 3 ? 0xFF : c.desc.data[offset + b];
            ASSERT_EQ(level.data[b], expected) << "level " << i << " byte " << b;
        }
        // Levels lie in the file without gaps, so the next one starts where this one ends.
        offset += level.data.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GoodDdsTest, testing::ValuesIn(goodDdss()));

// 512 is 2 to the 9th, so a chain down to 1x1 has 10 levels. The last still takes one whole 8-byte
// block.
TEST(DdsLoader, RockTextureHasAFullBc1Chain) {
    const image::LoadResult result = image::loadDdsFile(fixtures::resPath("brick1.dds"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.image().format, Format::BC1_UNORM);
    EXPECT_EQ(result.image().width, 512u);
    EXPECT_EQ(result.image().height, 512u);
    ASSERT_EQ(result.image().levels.size(), 10u);
    EXPECT_EQ(result.image().levels.back().width, 1u);
    EXPECT_EQ(result.image().levels.back().data.size(), 8u);
}

struct BrokenDds {
    const char* name;
    // Called in the test body, which then passes the bytes straight to the loader.
    std::function<Bytes()> make;
    const char* reason; // part of the expected message
};

void PrintTo(const BrokenDds& c, std::ostream* os) {
    *os << c.name;
}

// Changes the description before the file is built. It works on a copy, so one base description
// can serve many cases.
Bytes withDesc(DdsDesc desc, const std::function<void(DdsDesc&)>& change) {
    change(desc);
    return fixtures::makeDds(desc);
}

// Changes the finished bytes instead, here for the size fields inside the header.
Bytes withBytes(Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
}

// Writes the value in little-endian order, as DDS stores it: 120 becomes 78 00 00 00 in hex. The
// caller must leave four bytes at the offset.
void put32(Bytes& b, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::vector<BrokenDds> brokenDdss() {
    using namespace fixtures;
    // The levels take 32, 8, 8 and 8 bytes, 56 in all, after 128 bytes of magic and header. The
    // cuts below rely on this: 128 + 31 is one byte short of the first level, and dropping the
    // file's last byte damages level 3.
    const DdsDesc bc1 = fourCCDds("DXT1", 8, 8, 4, 8);
    const DdsDesc bc7 = dx10Dds(98, 8, 8, 1, 16, true);
    const Bytes good = makeDds(bc1);
    // The lambdas outlive this function inside the returned vector, so those using the locals
    // above capture them by copy; references would dangle.
    return {
        {"empty", [] { return Bytes{}; }, "not a DDS"},
        {"not a DDS", [] { return readBytes(resPath("mana.png")); }, "not a DDS"},
        {"truncated magic", [=] { return Bytes(good.begin(), good.begin() + 3); }, "not a DDS"},
        {"truncated header", [=] { return Bytes(good.begin(), good.begin() + 100); }, "header"},
        {"wrong header size", [=] { return withBytes(good, [](Bytes& b) { put32(b, 4, 120); }); },
         "header"},
        {"wrong pixel format size",
         [=] { return withBytes(good, [](Bytes& b) { put32(b, 76, 0); }); }, "header"},
        {"truncated DX10 header",
         [=] {
             // The DX10 header takes 20 bytes after the first 128, so 140 ends 12 bytes into it.
             const Bytes b = makeDds(bc7);
             return Bytes(b.begin(), b.begin() + 140);
         },
         "DX10 header"},
        {"truncated data", [=] { return Bytes(good.begin(), good.end() - 1); }, "mip level 3"},
        {"truncated first level", [=] { return Bytes(good.begin(), good.begin() + 128 + 31); },
         "truncated"},
        {"no data", [=] { return Bytes(good.begin(), good.begin() + 128); }, "truncated"},
        {"mip count past the data",
         [=] { return withDesc(bc1, [](DdsDesc& s) { s.data.resize(s.data.size() - 8); }); },
         "past the end"},
        {"mip count past the size",
         [=] { return withDesc(bc1, [](DdsDesc& s) { s.mipCount = 5; }); }, "mip levels"},
        {"huge mip count",
         [=] { return withDesc(bc1, [](DdsDesc& s) { s.mipCount = 0xFFFFFFFF; }); }, "mip levels"},
        {"huge dimensions",
         [=] { return withDesc(bc1, [](DdsDesc& s) { s.width = s.height = 0xFFFFFFFF; }); },
         "larger"},
        {"width past the largest texture",
         [=] { return withDesc(bc1, [](DdsDesc& s) { s.width = 16385; }); }, "larger"},
        {"largest texture without its data",
         [=] { return withDesc(bc1, [](DdsDesc& s) { s.width = s.height = 16384; }); },
         "truncated"},
        {"zero width", [=] { return withDesc(bc1, [](DdsDesc& s) { s.width = 0; }); }, "no texels"},
        {"unknown FourCC",
         [=] {
             return withDesc(bc1, [](DdsDesc& s) { s.fourCC = dds::fourCC('A', 'B', 'C', 'D'); });
         },
         "unsupported"},
        {"24-bit RGB", [] { return withDesc(rgba8Dds(2, 2), [](DdsDesc& s) { s.bitCount = 24; }); },
         "unsupported"},
        {"RGBX masks",
         [] {
             // With the alpha mask gone too, these are no longer the RGBA8 masks that load without
             // the alpha flag.
             return withDesc(rgba8Dds(2, 2), [](DdsDesc& s) {
                 s.pfFlags = dds::pfRgb;
                 s.masks[3] = 0;
             });
         },
         "unsupported"},
        {"DX10 float format", [] { return makeDds(dx10Dds(2, 2, 2, 1, 16, false)); },
         "unsupported"},
        {"DX10 typeless format", [] { return makeDds(dx10Dds(97, 4, 4, 1, 16, true)); },
         "unsupported"},
        {"cube map", [=] { return withDesc(bc1, [](DdsDesc& s) { s.caps2 = 0xFE00; }); }, "cube"},
        {"DX10 cube map", [=] { return withDesc(bc7, [](DdsDesc& s) { s.miscFlag = 4; }); },
         "cube"},
        {"volume", [=] { return withDesc(bc1, [](DdsDesc& s) { s.caps2 = dds::caps2Volume; }); },
         "volume"},
        {"volume by depth",
         [=] {
             // The depth flag and a depth above 1 must be enough, without the volume bit in caps2.
             return withDesc(bc1, [](DdsDesc& s) {
                 s.flags |= dds::flagDepth;
                 s.depth = 4;
             });
         },
         "volume"},
        {"DX10 volume", [=] { return withDesc(bc7, [](DdsDesc& s) { s.dimension = 4; }); },
         "volume"},
        {"DX10 1D texture", [=] { return withDesc(bc7, [](DdsDesc& s) { s.dimension = 2; }); },
         "2D"},
        {"DX10 array", [=] { return withDesc(bc7, [](DdsDesc& s) { s.arraySize = 2; }); }, "array"},
        {"DX10 array size 0", [=] { return withDesc(bc7, [](DdsDesc& s) { s.arraySize = 0; }); },
         "array"},
    };
}

class BrokenDdsTest : public testing::TestWithParam<BrokenDds> {};

// Looks for the reason within the message, so a file refused on other grounds fails the test. A
// failed result must also hold no levels.
TEST_P(BrokenDdsTest, IsALoadingErrorForItsReason) {
    const image::LoadResult result = image::loadDds(GetParam().make());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(GetParam().reason), std::string::npos) << result.error();
    EXPECT_TRUE(result.image().levels.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenDdsTest, testing::ValuesIn(brokenDdss()));

// Every prefix of a good file is refused; none is read past its end (the sanitizer build
// checks the reads).
TEST(DdsLoader, EveryTruncationIsRefused) {
    const Bytes good = fixtures::makeDds(fixtures::dx10Dds(98, 8, 8, 4, 16, true));
    // Starts at the empty file and stops one byte short of the whole, which would load.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // An exact copy, not a view into the good file, where a read past the end would land on
        // valid bytes and go unnoticed.
        const Bytes prefix(good.begin(), good.begin() + size);
        ASSERT_FALSE(image::loadDds(prefix).ok()) << size;
    }
}

// A missing file must come back as an error in the result, worded differently from a malformed
// one.
TEST(DdsLoader, MissingFileIsALoadingError) {
    const image::LoadResult result = image::loadDdsFile(fixtures::resPath("no-such-file.dds"));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error().find("does not exist"), std::string::npos) << result.error();
}

} // namespace
