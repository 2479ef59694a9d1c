#include "platform/gpu/detail/Formats.h"

#include <cstring>

#include <array>

namespace gpu::detail {

namespace {

constexpr std::array<FormatInfo, static_cast<std::size_t>(Format::Count)> makeTable() {
    std::array<FormatInfo, static_cast<std::size_t>(Format::Count)> t{};
    auto set = [&t](Format f, VkFormat vk, std::uint32_t bytes, const char* name,
                    std::uint32_t block = 1, bool depth = false, bool stencil = false) {
        t[static_cast<std::size_t>(f)] = FormatInfo{vk, bytes, block, depth, stencil, name};
    };
    set(Format::R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 16, "R32G32B32A32_FLOAT");
    set(Format::R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT, 16, "R32G32B32A32_UINT");
    set(Format::R32G32B32_FLOAT, VK_FORMAT_R32G32B32_SFLOAT, 12, "R32G32B32_FLOAT");
    set(Format::R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, 8, "R16G16B16A16_FLOAT");
    set(Format::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM, 8, "R16G16B16A16_UNORM");
    set(Format::R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT, 8, "R32G32_FLOAT");
    set(Format::R10G10B10A2_UNORM, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, "R10G10B10A2_UNORM");
    set(Format::R11G11B10_FLOAT, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 4, "R11G11B10_FLOAT");
    set(Format::R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 4, "R8G8B8A8_UNORM");
    set(Format::R8G8B8A8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 4, "R8G8B8A8_UNORM_SRGB");
    set(Format::R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT, 4, "R8G8B8A8_UINT");
    set(Format::R16G16_FLOAT, VK_FORMAT_R16G16_SFLOAT, 4, "R16G16_FLOAT");
    set(Format::R32_FLOAT, VK_FORMAT_R32_SFLOAT, 4, "R32_FLOAT");
    set(Format::R32_UINT, VK_FORMAT_R32_UINT, 4, "R32_UINT");
    set(Format::R16_FLOAT, VK_FORMAT_R16_SFLOAT, 2, "R16_FLOAT");
    set(Format::R16_UINT, VK_FORMAT_R16_UINT, 2, "R16_UINT");
    set(Format::R8G8_UNORM, VK_FORMAT_R8G8_UNORM, 2, "R8G8_UNORM");
    set(Format::R8_UNORM, VK_FORMAT_R8_UNORM, 1, "R8_UNORM");
    set(Format::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 4, "B8G8R8A8_UNORM");
    set(Format::B8G8R8A8_UNORM_SRGB, VK_FORMAT_B8G8R8A8_SRGB, 4, "B8G8R8A8_UNORM_SRGB");
    set(Format::D32_FLOAT_S8X24_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, 8, "D32_FLOAT_S8X24_UINT", 1,
        true, true);
    set(Format::D32_FLOAT, VK_FORMAT_D32_SFLOAT, 4, "D32_FLOAT", 1, true);
    set(Format::D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, 4, "D24_UNORM_S8_UINT", 1, true,
        true);
    set(Format::D16_UNORM, VK_FORMAT_D16_UNORM, 2, "D16_UNORM", 1, true);
    set(Format::BC1_UNORM, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, "BC1_UNORM", 4);
    set(Format::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 8, "BC1_UNORM_SRGB", 4);
    set(Format::BC2_UNORM, VK_FORMAT_BC2_UNORM_BLOCK, 16, "BC2_UNORM", 4);
    set(Format::BC2_UNORM_SRGB, VK_FORMAT_BC2_SRGB_BLOCK, 16, "BC2_UNORM_SRGB", 4);
    set(Format::BC3_UNORM, VK_FORMAT_BC3_UNORM_BLOCK, 16, "BC3_UNORM", 4);
    set(Format::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK, 16, "BC3_UNORM_SRGB", 4);
    set(Format::BC4_UNORM, VK_FORMAT_BC4_UNORM_BLOCK, 8, "BC4_UNORM", 4);
    set(Format::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK, 8, "BC4_SNORM", 4);
    set(Format::BC5_UNORM, VK_FORMAT_BC5_UNORM_BLOCK, 16, "BC5_UNORM", 4);
    set(Format::BC5_SNORM, VK_FORMAT_BC5_SNORM_BLOCK, 16, "BC5_SNORM", 4);
    set(Format::BC6H_UF16, VK_FORMAT_BC6H_UFLOAT_BLOCK, 16, "BC6H_UF16", 4);
    set(Format::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK, 16, "BC6H_SF16", 4);
    set(Format::BC7_UNORM, VK_FORMAT_BC7_UNORM_BLOCK, 16, "BC7_UNORM", 4);
    set(Format::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK, 16, "BC7_UNORM_SRGB", 4);
    return t;
}

constexpr auto kTable = makeTable();
constexpr FormatInfo kUnknown{};

} // namespace

const FormatInfo& formatInfo(Format format) {
    const auto index = static_cast<std::size_t>(format);
    return index < kTable.size() ? kTable[index] : kUnknown;
}

std::uint64_t rowBytes(Format format, std::uint32_t width) {
    const FormatInfo& info = formatInfo(format);
    const std::uint64_t blocks = (width + info.blockSize - 1) / info.blockSize;
    return blocks * info.blockBytes;
}

std::uint64_t levelBytes(Format format, std::uint32_t width, std::uint32_t height) {
    const FormatInfo& info = formatInfo(format);
    const std::uint64_t rows = (height + info.blockSize - 1) / info.blockSize;
    return rowBytes(format, width) * rows;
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

namespace gpu {

const char* formatName(Format format) {
    return detail::formatInfo(format).name;
}

const char* resultName(Result r) {
    switch (r) {
    case Result::Ok:
        return "Ok";
    case Result::InvalidArg:
        return "InvalidArg";
    case Result::OutOfMemory:
        return "OutOfMemory";
    case Result::Unsupported:
        return "Unsupported";
    case Result::NotFound:
        return "NotFound";
    case Result::DeviceLost:
        return "DeviceLost";
    case Result::Fail:
        return "Fail";
    case Result::WasStillDrawing:
        return "WasStillDrawing";
    }
    return "?";
}

} // namespace gpu
