#pragma once
// What the layer knows about each format: its Vulkan equivalent, block size and aspects.

#include <cstdint>
#include <vulkan/vulkan.h>

#include "platform/gpu/Types.h"

namespace gpu::detail {

struct FormatInfo {
    VkFormat vk = VK_FORMAT_UNDEFINED;
    std::uint32_t blockBytes = 0; // bytes per texel, or per 4x4 block when compressed
    std::uint32_t blockSize = 1;  // 1, or 4 for block-compressed formats
    bool depth = false;
    bool stencil = false;
    const char* name = "Unknown";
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

// Bytes of one row of blocks and of one whole mip level.
std::uint64_t rowBytes(Format format, std::uint32_t width);
std::uint64_t levelBytes(Format format, std::uint32_t width, std::uint32_t height);

} // namespace gpu::detail
