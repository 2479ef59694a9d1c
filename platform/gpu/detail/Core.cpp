/*
 * Sets up and tears down what the device's objects and the context share, and answers their
 * questions about formats, size limits and memory. Construction only takes over the Vulkan device;
 * initialise then brings up the frame queue, upload ring, default sampler, zero buffer and
 * pipeline cache in that order, and the first failure skips the rest. Memory allocation and
 * sampler creation pass their Vulkan results through vkCheck with a text naming what was
 * attempted.
 */
#include "platform/gpu/detail/Core.h"

#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/PipelineCache.h"

#include <algorithm>
#include <cstring>

namespace gpu::detail {

// ---- Core -----------------------------------------------------------------------------------

Core::Core(std::unique_ptr<VulkanDevice> vulkan) : vk_(std::move(vulkan)), frames_(*this) {}

// The wait comes first because submitted frames may still be using the objects released below. The
// sampler is a raw handle that no member's destructor would free, and Vulkan ignores it if it is
// still null.
Core::~Core() {
    if (vk_->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(vk_->device);
        frames_.destroy();
        pipelines_.reset();
        vkDestroySampler(vk_->device, defaultSampler_, nullptr);
        zeros_.reset();
        uploads_.reset();
    }
}

// Each axis takes its tightest limit: with images up to 16384, framebuffers up to 16384 and
// viewports up to 8192 wide, the width returned is 8192.
SizeLimit Core::largestTargetSize() const {
    const VkPhysicalDeviceLimits& l = limits();
    return {std::min({l.maxImageDimension2D, l.maxFramebufferWidth, l.maxViewportDimensions[0]}),
            std::min({l.maxImageDimension2D, l.maxFramebufferHeight, l.maxViewportDimensions[1]})};
}

VkFormat Core::vkFormat(Format format) const {
    // This format's Vulkan equivalent is read from the device's features, not from the fixed
    // table.
    if (format == Format::D24_UNORM_S8_UINT) {
        return vk_->features.depth24Stencil8;
    }
    return formatInfo(format).vk;
}

std::uint32_t Core::memoryType(std::uint32_t typeBits, VkMemoryPropertyFlags wanted) const {
    const VkPhysicalDeviceMemoryProperties& memory = vk_->memory;
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        // Bit i of typeBits permits memory type i, and the type must have every wanted flag. With
        // typeBits 0b0110, type 0 is passed over even if its flags match. When wanted is 0, the
        // first permitted type wins.
        if ((typeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    return UINT32_MAX;
}

Result Core::allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                      VkDeviceMemory& out, const char* what) {
    const std::uint64_t largest = vk_->largestDeviceAllocation;
    // A limit of 0 means no limit, and requests without the device-local flag are exempt. A larger
    // request fails here with the same error code the driver uses when device memory runs out,
    // without calling it.
    if (largest != 0 && (wanted & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) &&
        requirements.size > largest) {
        return vkCheck(VK_ERROR_OUT_OF_DEVICE_MEMORY, what);
    }
    std::uint32_t type = memoryType(requirements.memoryTypeBits, wanted);
    if (type == UINT32_MAX) {
        // Device-local is a preference: fall back to any memory that fits.
        type = memoryType(requirements.memoryTypeBits, 0);
    }
    if (type == UINT32_MAX) {
        logError("no memory type for %s", what);
        return Result::OutOfMemory;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    return vkCheck(vkAllocateMemory(device(), &info, nullptr, &out), what);
}

void Core::setName(VkObjectType type, std::uint64_t handle, const std::string& name) {
    if (commands().setObjectName == nullptr || name.empty() || handle == 0) {
        return;
    }
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    commands().setObjectName(device(), &info);
}

void Core::recordBarriers(VkCommandBuffer cmd, const VkImageMemoryBarrier2* barriers,
                          std::uint32_t count) const {
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = count;
    dependency.pImageMemoryBarriers = barriers;
    commands().pipelineBarrier2(cmd, &dependency);
}

Result Core::initialise(std::uint64_t uploadRingBytesPerFrame) {
    // Frames go first because the upload ring is given the frame queue's serial below.
    Result r = frames_.initialise({vk_->failingFrameWaits, vk_->failingCommandBufferBegins});
    if (failed(r)) {
        return r;
    }
    // The upload ring: mapped for the device's lifetime.
    const VkDeviceSize alignment =
        std::max<VkDeviceSize>({limits().minUniformBufferOffsetAlignment,
                                limits().minStorageBufferOffsetAlignment, 16, 4});
    // The limits are powers of two, so the largest alignment also satisfies the others: 64 and 256
    // give 256, and a slice can be bound as either a uniform or a storage buffer.
    r = uploads_.initialise(*this, uploadRingBytesPerFrame, kFramesInFlight, alignment,
                            frames_.serial());
    if (succeeded(r)) {
        r = createDefaultSampler();
    }
    if (succeeded(r)) {
        r = createZeroBuffer();
    }
    // Until this succeeds pipelines_ is null, and pipelines() dereferences it unchecked.
    if (succeeded(r)) {
        pipelines_ = std::make_unique<PipelineCache>(*this);
    }
    return r;
}

// Direct3D's default sampler state, used for every unbound sampler slot.
Result Core::createDefaultSampler() {
    VkSamplerCreateInfo s{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    s.magFilter = VK_FILTER_LINEAR;
    s.minFilter = VK_FILTER_LINEAR;
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Together with the low minimum below, this leaves the level of detail effectively unclamped,
    // so every mip level can be sampled.
    s.maxLod = VK_LOD_CLAMP_NONE;
    s.minLod = -1000.0f;
    return vkCheck(vkCreateSampler(device(), &s, nullptr, &defaultSampler_),
                   "vkCreateSampler (default sampler)");
}

// The zero buffer read by unbound constant-buffer slots. Host-visible so it is filled here;
// the first submission makes the host write visible to the device.
Result Core::createZeroBuffer() {
    const Result r = HostBuffer::create(*this, kZeroBufferBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                        "zeros", zeros_);
    if (failed(r)) {
        return r;
    }
    // Fresh Vulkan memory has undefined contents, so the zeros must be written explicitly.
    std::memset(zeros_.mapped(), 0, static_cast<std::size_t>(kZeroBufferBytes));
    setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(zeros_.buffer()),
            "unbound constant buffer (zeros)");
    return Result::Ok;
}

} // namespace gpu::detail
