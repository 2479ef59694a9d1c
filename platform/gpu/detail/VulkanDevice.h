#pragma once
// The Vulkan objects a device is made of: its own instance (Instance.h), the physical device,
// the logical device with its queue, what was enabled, and the commands loaded for it. Device
// creation (Device.cpp) fills one step by step and hands it to the core, which keeps it behind
// accessors; it destroys what it holds (the device, then the instance), so a creation that fails
// half-way leaves nothing behind.

#include <cstdint>
#include <string>

#include "platform/gpu/detail/Instance.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

// Unbound texture slots read zeros through robustness2's null descriptors, which device
// creation requires; unbound constant-buffer slots read the core's zero buffer instead (null
// uniform buffer descriptors crash lavapipe).
struct CoreFeatures {
    bool depthClamp = false;
    // Enabled when the adapter has them; the calls that need them check.
    bool pipelineStatistics = false;
    bool dualSourceBlend = false;
    bool depthBiasClamp = false;
    bool cubeArrays = false; // TextureCubeArray views
    std::uint32_t maxPushDescriptors = 0;
    // Per-instance elements that step every n instances (n != 1): VK_EXT_vertex_attribute_divisor
    // (core in Vulkan 1.4); a step rate of 0 (one element for every instance) needs its zero
    // divisor too.
    bool instanceStepRates = false;
    bool zeroStepRate = false;
    std::uint32_t maxStepRate = 1;
    VkFormat depth24Stencil8 = VK_FORMAT_D24_UNORM_S8_UINT; // or the D32S8 fallback
};

// Core in Vulkan 1.3, from their extensions on 1.2 devices; the debug-utils ones only when
// the instance has the extension.
struct DeviceCommands {
    PFN_vkCmdBeginRendering beginRendering = nullptr;
    PFN_vkCmdEndRendering endRendering = nullptr;
    PFN_vkCmdPipelineBarrier2 pipelineBarrier2 = nullptr;
    PFN_vkCmdWriteTimestamp2 writeTimestamp2 = nullptr;
    PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet = nullptr;
    PFN_vkSetDebugUtilsObjectNameEXT setObjectName = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT beginLabel = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT endLabel = nullptr;
};

struct VulkanDevice {
    VulkanDevice() = default;
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;
    ~VulkanDevice(); // the device; the instance goes after it

    VulkanInstance instance; // first in, last out
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    CoreFeatures features;
    DeviceCommands commands;
    std::uint64_t largestDeviceAllocation = 0; // DeviceOptions' test limit
    std::uint32_t failingFrameWaits = 0;       // DeviceOptions' test faults
    std::uint32_t failingCommandBufferBegins = 0;
    std::string adapterName;
};

} // namespace gpu::detail
