#include "platform/gpu/detail/VulkanDevice.h"

namespace gpu::detail {

VulkanDevice::~VulkanDevice() {
    if (device != VK_NULL_HANDLE) {
        vkDestroyDevice(device, nullptr);
    }
    if (instance == VK_NULL_HANDLE) {
        return;
    }
    if (messenger != VK_NULL_HANDLE) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) {
            destroy(instance, messenger, nullptr);
        }
    }
    vkDestroyInstance(instance, nullptr);
}

} // namespace gpu::detail
