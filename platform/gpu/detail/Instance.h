#pragma once
// The Vulkan instance a factory or a device is made on: the surface extensions swap chains
// need, and for a debug device the validation layer (with synchronization validation when
// asked) and a messenger that counts and prints what it reports. Each device makes its own
// instance, so one device's messages are never counted on another.

#include <cstdint>
#include <vector>

#include "platform/gpu/Types.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

struct VulkanInstance {
    VulkanInstance() = default;
    VulkanInstance(const VulkanInstance&) = delete;
    VulkanInstance& operator=(const VulkanInstance&) = delete;
    ~VulkanInstance(); // the messenger, then the instance

    VkInstance handle = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool debugUtils = false; // object names and labels can be given
    bool validation = false;
    bool synchronizationValidation = false;
    std::uint64_t validationMessages = 0; // counted by the messenger
};

// `debug`: the validation layer, where it is installed and ISLES_VALIDATION is not 0, with
// synchronization validation when `synchronizationValidation` or ISLES_VALIDATION=sync asks.
// `out` must stay where it is while the instance lives (the messenger counts into it).
Result createInstance(bool debug, bool synchronizationValidation, VulkanInstance& out);

std::vector<VkPhysicalDevice> physicalDevices(VkInstance instance);

// Whether `name` is in a list of extensions.
bool listed(const std::vector<VkExtensionProperties>& list, const char* name);
// Whether the environment variable `name` is set to `value`.
bool envIs(const char* name, const char* value);

} // namespace gpu::detail
