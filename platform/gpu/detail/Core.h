#pragma once
// The device's core: the Vulkan instance and device, the frames in flight with their command
// buffers, fences and delete queues, the upload ring, and the caches every object and the
// context share. Objects hold a shared_ptr to it, so it outlives the device that made them.
//
// Sections: natives (the Vulkan half of each object), frames, core.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/ImageUse.h"
#include "platform/gpu/detail/UploadRing.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

class Core;
class PipelineCache;
class ContextImpl;

inline constexpr std::uint32_t kFramesInFlight = 2;

// ---- Natives --------------------------------------------------------------------------------

struct BufferNative {
    std::shared_ptr<Core> core; // empty in unit tests
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mappedStorage = nullptr; // staging buffers: persistently mapped
    // Dynamic buffers live in the upload ring: where their contents are now, and in which
    // frame that slice was taken. `shadow` keeps the last contents so that a buffer mapped
    // once stays valid in later frames (its slice is re-placed from it).
    VkBuffer current = VK_NULL_HANDLE;
    VkDeviceSize currentOffset = 0;
    std::uint64_t currentSerial = ~0ull;
    std::vector<std::uint8_t> shadow;
    bool mapped = false;
    ~BufferNative();
};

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

// ---- Frames ---------------------------------------------------------------------------------

struct Retired {
    VkObjectType type;
    std::uint64_t handle;
};

inline constexpr std::uint32_t kTimestampsPerFrame = 256;
inline constexpr std::uint32_t kStatisticsPerFrame = 32;

struct FrameSlot {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    // Sets for layouts too large to push, from pools filled in turn; a full frame adds one.
    std::vector<VkDescriptorPool> descriptorPools;
    std::size_t descriptorPoolsUsed = 0; // the last of them is being filled
    std::uint32_t setsLeft = 0;
    std::array<std::uint32_t, 3> descriptorsLeft{}; // uniform buffers, images, samplers
    // Query pools, reset by the frame's first command; `queries` took slots in them.
    VkQueryPool timestamps = VK_NULL_HANDLE;
    VkQueryPool statistics = VK_NULL_HANDLE; // when the adapter counts pipeline statistics
    std::uint32_t timestampsUsed = 0;
    std::uint32_t statisticsUsed = 0;
    std::vector<Ref<Query>> queries;
    bool recording = false;
    bool submitted = false;
    std::uint64_t serial = 0;
    std::vector<Retired> retired;
};

struct SubmitSync {
    VkSemaphore wait = VK_NULL_HANDLE;
    VkPipelineStageFlags waitStage = 0;
    VkSemaphore signal = VK_NULL_HANDLE;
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

    PFN_vkCmdPushDescriptorSetKHR cmdPushDescriptorSet = nullptr;
    PFN_vkSetDebugUtilsObjectNameEXT setDebugName = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT cmdBeginLabel = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT cmdEndLabel = nullptr;

    // Sets up frames, the upload ring and the shared objects once the device exists.
    Result initialise(std::uint64_t uploadRingBytesPerFrame);

    VkFormat vkFormat(Format format) const;
    std::uint32_t memoryType(std::uint32_t typeBits, VkMemoryPropertyFlags wanted) const;
    Result allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                    VkDeviceMemory& out, const char* what);
    void setName(VkObjectType type, std::uint64_t handle, const std::string& name);

    // The one lifetime rule: a Vulkan object that a recorded frame may still use is destroyed
    // only after that frame's fence.
    void retire(VkObjectType type, std::uint64_t handle);

    // The current frame's command buffer, begun on first use.
    VkCommandBuffer commandBuffer();
    FrameSlot& frame() { return frames_[slot_]; }
    std::uint64_t serial() const { return frames_[slot_].serial; }
    // Ends and submits the current frame's commands, then moves to the next frame slot
    // (waiting for its previous use and draining its delete queue).
    Result submitFrame(const SubmitSync& sync = {});
    void waitIdle();
    std::uint64_t deviceWaits() const { return deviceWaits_; }
    // Whether the frame with this serial has finished on the GPU (never waits). Copies the
    // results of the queries it issued when it has.
    bool frameFinished(std::uint64_t serial);
    // A descriptor set for `layout` from this frame's pools (adding a pool when they are full),
    // or null after logging. `counts`: its uniform-buffer, image and sampler descriptors.
    VkDescriptorSet allocateSet(VkDescriptorSetLayout layout,
                                const std::array<std::uint32_t, 3>& counts);
    // Records into a throw-away command buffer, submits and waits: creation-time uploads.
    Result runOnce(const std::function<void(VkCommandBuffer)>& record);
    bool isRecording() const { return frames_[slot_].recording; }

    UploadRing ring;
    VkBuffer ringBuffer = VK_NULL_HANDLE;
    VkDeviceMemory ringMemory = VK_NULL_HANDLE;

    std::unique_ptr<PipelineCache> pipelines;
    VkSampler defaultSampler = VK_NULL_HANDLE; // Direct3D's default sampler state
    // Zeros for every unbound constant-buffer slot: as large as Direct3D's largest constant
    // buffer (4096 four-component constants), so any block a program declares fits.
    static constexpr VkDeviceSize kZeroBufferBytes = 4096 * 16;
    VkBuffer zeroBuffer = VK_NULL_HANDLE;
    VkDeviceMemory zeroMemory = VK_NULL_HANDLE;

  private:
    void destroyNow(const Retired& object);
    void drain(FrameSlot& frame);
    void collectQueries(FrameSlot& frame);

    std::array<FrameSlot, kFramesInFlight> frames_{};
    std::uint32_t slot_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t deviceWaits_ = 0;
    VkCommandPool oncePool_ = VK_NULL_HANDLE;
};

} // namespace gpu::detail
