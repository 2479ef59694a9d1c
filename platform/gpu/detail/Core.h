#pragma once
// The device's core: the Vulkan device (instance, physical device, device, queue, features)
// behind accessors, and the units every object and the context share: the frame queue, the
// dynamic uploads, the pipeline cache and the objects that stand in for unbound slots. Objects
// hold a shared_ptr to it, so it outlives the device that made them.
//
// The objects' Vulkan halves are in Natives.h.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/BufferUse.h"
#include "platform/gpu/detail/DynamicUploads.h"
#include "platform/gpu/detail/FrameQueue.h"
#include "platform/gpu/detail/HostBuffer.h"
#include "platform/gpu/detail/ImageUse.h"
#include "platform/gpu/detail/Natives.h"
#include "platform/gpu/detail/Vk.h"
#include "platform/gpu/detail/VulkanDevice.h"

namespace gpu::detail {

class Core;
class PipelineCache;
class ContextImpl;

// ---- Core -----------------------------------------------------------------------------------

class Core {
  public:
    // Without an argument: no device (unit tests of device-free parts).
    explicit Core(std::unique_ptr<VulkanDevice> vulkan = std::make_unique<VulkanDevice>());
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    // Sets up frames, the upload ring and the shared objects once the device exists.
    Result initialise(std::uint64_t uploadRingBytesPerFrame);

    // ---- The Vulkan device, as creation made it ----
    VkInstance instance() const { return vk_->instance.handle; }
    VkPhysicalDevice physical() const { return vk_->physical; }
    VkDevice device() const { return vk_->device; }
    VkQueue queue() const { return vk_->queue; }
    std::uint32_t queueFamily() const { return vk_->queueFamily; }
    const VkPhysicalDeviceLimits& limits() const { return vk_->properties.limits; }
    const CoreFeatures& features() const { return vk_->features; }
    const DeviceCommands& commands() const { return vk_->commands; }
    const std::string& adapterName() const { return vk_->adapterName; }
    bool validation() const { return vk_->instance.validation; }
    bool synchronizationValidation() const { return vk_->instance.synchronizationValidation; }
    std::uint64_t validationMessages() const { return vk_->instance.validationMessages; }

    // ---- The units the objects and the context share ----
    FrameQueue& frames() { return frames_; }       // frames in flight, lifetime
    DynamicUploads& uploads() { return uploads_; } // the upload ring, dynamic buffers
    PipelineCache& pipelines() { return *pipelines_; }
    VkSampler defaultSampler() const { return defaultSampler_; } // Direct3D's default
    // Zeros for every unbound constant-buffer slot: as large as Direct3D's largest constant
    // buffer (4096 four-component constants), so any block a program declares fits.
    static constexpr VkDeviceSize kZeroBufferBytes = 4096 * 16;
    VkBuffer zeroBuffer() const { return zeros_.buffer(); }

    // ---- Helpers over the device ----
    VkFormat vkFormat(Format format) const;
    // Image, framebuffer and viewport limits together (Device::largestTargetSize).
    SizeLimit largestTargetSize() const;
    std::uint32_t memoryType(std::uint32_t typeBits, VkMemoryPropertyFlags wanted) const;
    Result allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                    VkDeviceMemory& out, const char* what);
    void setName(VkObjectType type, std::uint64_t handle, const std::string& name);
    // Records image barriers set up by imageBarrier (ImageUse.h) in one command.
    void recordBarriers(VkCommandBuffer cmd, const VkImageMemoryBarrier2* barriers,
                        std::uint32_t count) const;
    void recordBarrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspects,
                       ImageUse from, ImageUse to) const {
        const VkImageMemoryBarrier2 barrier = imageBarrier(image, aspects, from, to);
        recordBarriers(cmd, &barrier, 1);
    }

  private:
    Result createDefaultSampler();
    Result createZeroBuffer();

    std::unique_ptr<VulkanDevice> vk_; // first in, last out: everything below needs it
    FrameQueue frames_;
    DynamicUploads uploads_;
    std::unique_ptr<PipelineCache> pipelines_;
    VkSampler defaultSampler_ = VK_NULL_HANDLE;
    HostBuffer zeros_;
};

} // namespace gpu::detail
