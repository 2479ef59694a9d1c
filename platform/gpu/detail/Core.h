#pragma once
// The device's core: the Vulkan instance and device, the frame queue, the upload ring, and the
// caches every object and the context share. Objects hold a shared_ptr to it, so it outlives
// the device that made them.
//
// Sections: natives (the Vulkan half of each object), core.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/DynamicUploads.h"
#include "platform/gpu/detail/FrameQueue.h"
#include "platform/gpu/detail/HostBuffer.h"
#include "platform/gpu/detail/ImageUse.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

class Core;
class PipelineCache;
class ContextImpl;

// ---- Natives --------------------------------------------------------------------------------

// BufferNative is with the dynamic uploads that keep its contents (DynamicUploads.h).

struct TextureNative {
    std::shared_ptr<Core> core;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspects = 0;
    ImageState state;   // its last use (every mip shares one layout)
    PendingClear clear; // a clear waiting for the texture's next use
    std::uint32_t mipLevels = 1;
    ~TextureNative(); // the image and its memory are always the texture's own
};

struct ViewNative {
    std::shared_ptr<Core> core;
    VkImageView view = VK_NULL_HANDLE;
    ~ViewNative();
};

struct SamplerNative {
    std::shared_ptr<Core> core;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerNative();
};

struct ShaderNative {
    std::shared_ptr<Core> core;
    VkShaderModule module = VK_NULL_HANDLE;
    ~ShaderNative();
};

// A query's uses take slots in the per-frame pools, so it can be used every frame or twice in
// one; the results of its latest use are copied here once that frame has finished.
struct QueryNative {
    std::uint64_t issuedSerial = 0; // frame whose commands hold the latest use; 0 never issued
    std::uint32_t slot = 0;         // in that frame's pool
    bool began = false;
    bool ready = false; // `results` hold the latest use's values
    std::array<std::uint64_t, 11> results{};
};

// ---- Core -----------------------------------------------------------------------------------

// Unbound texture slots read zeros through robustness2's null descriptors, which device
// creation requires; unbound constant-buffer slots read Core::zeroBuffer instead (null uniform
// buffer descriptors crash lavapipe).
struct CoreFeatures {
    bool debugUtils = false;
    bool depthClamp = false;
    // Enabled when the adapter has them; the calls that need them check.
    bool pipelineStatistics = false;
    bool dualSourceBlend = false;
    bool depthBiasClamp = false;
    std::uint32_t maxPushDescriptors = 0;
    VkFormat depth24Stencil8 = VK_FORMAT_D24_UNORM_S8_UINT; // or the D32S8 fallback
};

class Core {
  public:
    Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    // Instance and device. Filled by the device creation in Device.cpp.
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    CoreFeatures features;
    std::uint64_t validationMessages = 0;
    bool validation = false;
    bool synchronizationValidation = false;
    std::uint64_t largestDeviceAllocation = 0; // DeviceOptions' test limit
    std::string adapterName;

    // Core in Vulkan 1.3, from their extensions on 1.2 devices.
    PFN_vkCmdBeginRendering cmdBeginRendering = nullptr;
    PFN_vkCmdEndRendering cmdEndRendering = nullptr;
    PFN_vkCmdPipelineBarrier2 cmdPipelineBarrier2 = nullptr;
    PFN_vkCmdWriteTimestamp2 cmdWriteTimestamp2 = nullptr;
    PFN_vkCmdPushDescriptorSetKHR cmdPushDescriptorSet = nullptr;
    PFN_vkSetDebugUtilsObjectNameEXT setDebugName = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT cmdBeginLabel = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT cmdEndLabel = nullptr;

    // Sets up frames, the upload ring and the shared objects once the device exists.
    Result initialise(std::uint64_t uploadRingBytesPerFrame);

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

    FrameQueue frames; // frames in flight: recording, submission, lifetime

    DynamicUploads uploads; // the upload ring and where dynamic buffers' contents are

    std::unique_ptr<PipelineCache> pipelines;
    VkSampler defaultSampler = VK_NULL_HANDLE; // Direct3D's default sampler state
    // Zeros for every unbound constant-buffer slot: as large as Direct3D's largest constant
    // buffer (4096 four-component constants), so any block a program declares fits.
    static constexpr VkDeviceSize kZeroBufferBytes = 4096 * 16;
    HostBuffer zeros;
};

} // namespace gpu::detail
