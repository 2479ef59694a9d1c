// Depth as a copy out of an image leaves it, made one float per pixel for read-backs.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/detail/Formats.h"

namespace gpu::detail {
namespace {

// An empty vector's data() may be null, and memcpy takes no null pointer even for no bytes.
void copyBytes(void* to, const void* from, std::size_t size) {
    if (size != 0) {
        std::memcpy(to, from, size);
    }
}

std::vector<float> floats(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    copyBytes(out.data(), bytes.data(), out.size() * 4);
    return out;
}

TEST(DepthUnpackTest, EachFormatBecomesOneFloatPerPixel) {
    auto words16 = [](std::vector<std::uint16_t> w) {
        std::vector<std::uint8_t> b(w.size() * 2);
        copyBytes(b.data(), w.data(), b.size());
        return b;
    };
    auto words32 = [](std::vector<std::uint32_t> w) {
        std::vector<std::uint8_t> b(w.size() * 4);
        copyBytes(b.data(), w.data(), b.size());
        return b;
    };
    auto floatBytes = [](std::vector<float> f) {
        std::vector<std::uint8_t> b(f.size() * 4);
        copyBytes(b.data(), f.data(), b.size());
        return b;
    };
    struct Case {
        const char* name;
        VkFormat format;
        std::vector<std::uint8_t> copied;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"16-bit words",
         VK_FORMAT_D16_UNORM,
         words16({0, 65535, 32768}),
         {0.0f, 1.0f, 32768.0f / 65535.0f}},
        // The stencil byte the copy may leave in the high bits is not depth.
        {"24 bits of 32",
         VK_FORMAT_D24_UNORM_S8_UINT,
         words32({0x00000000u, 0xffffffffu, 0x00800000u, 0xab000001u}),
         {0.0f, 1.0f, float(0x800000) / float(0xffffff), 1.0f / float(0xffffff)}},
        {"floats pass through", VK_FORMAT_D32_SFLOAT, floatBytes({0.25f, 1.0f}), {0.25f, 1.0f}},
        {"floats with stencil pass through",
         VK_FORMAT_D32_SFLOAT_S8_UINT,
         floatBytes({0.5f}),
         {0.5f}},
        {"nothing", VK_FORMAT_D16_UNORM, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> out =
            unpackDepth(c.format, c.copied.data(), c.copied.size());
        ASSERT_EQ(out.size(), c.expected.size() * 4);
        const std::vector<float> values = floats(out);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_FLOAT_EQ(values[i], c.expected[i]) << "pixel " << i;
        }
    }
}

} // namespace
} // namespace gpu::detail
