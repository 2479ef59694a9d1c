#pragma once
// The frames in flight: each frame slot's command buffer, fence, delete queue, query pools and
// descriptor pools; the serials that name frames; recording, submission and the waits. The one
// lifetime rule lives here: a Vulkan object that a recorded frame may still use is destroyed
// only after that frame's fence.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

class Core;

inline constexpr std::uint32_t kFramesInFlight = 2;

struct Retired {
    VkObjectType type;
    std::uint64_t handle;
};

inline constexpr std::uint32_t kTimestampsPerFrame = 256;

// The descriptor types a layout may hold, in the order DescriptorCounts counts them.
inline constexpr std::array<VkDescriptorType, 7> kDescriptorTypes = {
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
    VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
    VK_DESCRIPTOR_TYPE_SAMPLER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
using DescriptorCounts = std::array<std::uint32_t, kDescriptorTypes.size()>;
inline constexpr std::uint32_t kStatisticsPerFrame = 32;

struct FrameSlot {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    // Sets for layouts too large to push, from pools filled in turn; a full frame adds one.
    std::vector<VkDescriptorPool> descriptorPools;
    std::size_t descriptorPoolsUsed = 0; // the last of them is being filled
    std::uint32_t setsLeft = 0;
    DescriptorCounts descriptorsLeft{}; // of each of kDescriptorTypes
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

class FrameQueue {
  public:
    explicit FrameQueue(Core& core);
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Once the core's device exists; destroy() before it goes.
    Result initialise();
    void destroy();

    // The current frame's command buffer, begun on first use (which resets its query pools).
    VkCommandBuffer commandBuffer();
    FrameSlot& frame() { return frames_[slot_]; }
    std::uint64_t serial() const { return frames_[slot_].serial; }
    bool isRecording() const { return frames_[slot_].recording; }
    // Ends and submits the current frame's commands, then moves to the next frame slot
    // (waiting for its previous use and draining its delete queue).
    Result submit(const SubmitSync& sync = {});
    // Waits for the whole device; counted, as it stalls the application.
    void waitIdle();
    std::uint64_t deviceWaits() const { return deviceWaits_; }
    // Whether the frame with this serial has finished on the GPU (never waits). Copies the
    // results of the queries it issued when it has.
    bool frameFinished(std::uint64_t serial);

    // The one lifetime rule: a Vulkan object that a recorded frame may still use is destroyed
    // only after that frame's fence.
    void retire(VkObjectType type, std::uint64_t handle);

    // A descriptor set for `layout` from this frame's pools (adding a pool when they are full),
    // or null after logging. `counts`: its descriptors of each of kDescriptorTypes.
    VkDescriptorSet allocateSet(VkDescriptorSetLayout layout, const DescriptorCounts& counts);
    // Records into a throw-away command buffer, submits and waits: creation-time uploads.
    Result runOnce(const std::function<void(VkCommandBuffer)>& record);

  private:
    void destroyNow(const Retired& object);
    void drain(FrameSlot& frame);
    void collectQueries(FrameSlot& frame);

    Core& core_;
    std::array<FrameSlot, kFramesInFlight> frames_{};
    std::uint32_t slot_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t deviceWaits_ = 0;
    VkCommandPool oncePool_ = VK_NULL_HANDLE;
};

} // namespace gpu::detail
