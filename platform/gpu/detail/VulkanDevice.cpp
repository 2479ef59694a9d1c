/*
 * Destroys the logical device before the member destructors reach the instance.
 */
#include "platform/gpu/detail/VulkanDevice.h"

namespace gpu::detail {

VulkanDevice::~VulkanDevice() {
    if (device != VK_NULL_HANDLE) {
        vkDestroyDevice(device, nullptr);
    }
}

} // namespace gpu::detail
