#pragma once
// What the layer knows about each format: its layout (Types.h) and its Vulkan equivalent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <vulkan/vulkan.h>

#include "platform/gpu/Types.h"

namespace gpu::detail {

struct FormatInfo : FormatLayout {
    VkFormat vk = VK_FORMAT_UNDEFINED;
};

const FormatInfo& formatInfo(Format format);

inline VkImageAspectFlags aspectsOf(Format format) {
    const FormatInfo& info = formatInfo(format);
    VkImageAspectFlags aspects = 0;
    if (info.depth) {
        aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    if (info.stencil) {
        aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return aspects ? aspects : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
}

// The size of a texture's mip level: each level halves the one above it, down to one texel.
inline VkExtent2D mipExtent(const Texture2DDesc& desc, std::uint32_t mip) {
    return {std::max(1u, desc.width >> mip), std::max(1u, desc.height >> mip)};
}

// Depth as a copy out of an image leaves it (16-bit words for D16, 24 bits in the low part of
// 32-bit words for D24S8, floats for D32) made one 32-bit float per pixel.
std::vector<std::uint8_t> unpackDepth(VkFormat format, const std::uint8_t* data, std::size_t size);

} // namespace gpu::detail
