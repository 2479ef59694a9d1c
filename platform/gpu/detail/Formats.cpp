#include "platform/gpu/detail/Formats.h"

#include <array>
#include <cstring>

namespace gpu::detail {

namespace {

constexpr std::size_t kFormatCount = static_cast<std::size_t>(Format::Count);

constexpr std::array<VkFormat, kFormatCount> makeVkFormats() {
    std::array<VkFormat, kFormatCount> t{};
    auto set = [&t](Format f, VkFormat vk) { t[static_cast<std::size_t>(f)] = vk; };
    set(Format::R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT);
    set(Format::R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT);
    set(Format::R32G32B32_FLOAT, VK_FORMAT_R32G32B32_SFLOAT);
    set(Format::R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT);
    set(Format::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM);
    set(Format::R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT);
    set(Format::R10G10B10A2_UNORM, VK_FORMAT_A2B10G10R10_UNORM_PACK32);
    set(Format::R11G11B10_FLOAT, VK_FORMAT_B10G11R11_UFLOAT_PACK32);
    set(Format::R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM);
    set(Format::R8G8B8A8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB);
    set(Format::R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT);
    set(Format::R16G16_FLOAT, VK_FORMAT_R16G16_SFLOAT);
    set(Format::R32_FLOAT, VK_FORMAT_R32_SFLOAT);
    set(Format::R32_UINT, VK_FORMAT_R32_UINT);
    set(Format::R16_FLOAT, VK_FORMAT_R16_SFLOAT);
    set(Format::R16_UINT, VK_FORMAT_R16_UINT);
    set(Format::R8G8_UNORM, VK_FORMAT_R8G8_UNORM);
    set(Format::R8_UNORM, VK_FORMAT_R8_UNORM);
    set(Format::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM);
    set(Format::B8G8R8A8_UNORM_SRGB, VK_FORMAT_B8G8R8A8_SRGB);
    set(Format::D32_FLOAT_S8X24_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT);
    set(Format::D32_FLOAT, VK_FORMAT_D32_SFLOAT);
    set(Format::D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT);
    set(Format::D16_UNORM, VK_FORMAT_D16_UNORM);
    set(Format::BC1_UNORM, VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
    set(Format::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK);
    set(Format::BC2_UNORM, VK_FORMAT_BC2_UNORM_BLOCK);
    set(Format::BC2_UNORM_SRGB, VK_FORMAT_BC2_SRGB_BLOCK);
    set(Format::BC3_UNORM, VK_FORMAT_BC3_UNORM_BLOCK);
    set(Format::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK);
    set(Format::BC4_UNORM, VK_FORMAT_BC4_UNORM_BLOCK);
    set(Format::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK);
    set(Format::BC5_UNORM, VK_FORMAT_BC5_UNORM_BLOCK);
    set(Format::BC5_SNORM, VK_FORMAT_BC5_SNORM_BLOCK);
    set(Format::BC6H_UF16, VK_FORMAT_BC6H_UFLOAT_BLOCK);
    set(Format::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK);
    set(Format::BC7_UNORM, VK_FORMAT_BC7_UNORM_BLOCK);
    set(Format::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK);
    // Typeless formats name the image a texture is made as (depthStorage says which).
    set(Format::R24G8_TYPELESS, VK_FORMAT_D24_UNORM_S8_UINT);
    set(Format::R24_UNORM_X8_TYPELESS, VK_FORMAT_D24_UNORM_S8_UINT);
    set(Format::R32_TYPELESS, VK_FORMAT_R32_SFLOAT);
    return t;
}

// Each format's layout (Types.cpp) with its Vulkan equivalent.
std::array<FormatInfo, kFormatCount> makeTable() {
    constexpr auto vk = makeVkFormats();
    std::array<FormatInfo, kFormatCount> t{};
    for (std::size_t i = 0; i < kFormatCount; ++i) {
        t[i] = FormatInfo{formatLayout(static_cast<Format>(i)), vk[i]};
    }
    return t;
}

const std::array<FormatInfo, kFormatCount> kTable = makeTable();
const FormatInfo kUnknown{};

} // namespace

const FormatInfo& formatInfo(Format format) {
    const auto index = static_cast<std::size_t>(format);
    return index < kTable.size() ? kTable[index] : kUnknown;
}

std::vector<std::uint8_t> unpackDepth(VkFormat format, const std::uint8_t* data, std::size_t size) {
    if (format == VK_FORMAT_D16_UNORM) {
        std::vector<std::uint8_t> floats(size * 2);
        for (std::size_t i = 0; i < size / 2; ++i) {
            std::uint16_t v = 0;
            std::memcpy(&v, data + i * 2, 2);
            const float value = float(v) / 65535.0f;
            std::memcpy(&floats[i * 4], &value, 4);
        }
        return floats;
    }
    std::vector<std::uint8_t> out(data, data + size);
    if (format == VK_FORMAT_D24_UNORM_S8_UINT) {
        for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, &out[i], 4);
            const float value = float(word & 0xffffffu) / float(0xffffff);
            std::memcpy(&out[i], &value, 4);
        }
    }
    return out;
}

} // namespace gpu::detail
