#pragma once
// The frames in flight: each frame slot's command buffer, fence, serial and delete queue;
// recording, submission and the waits. Each slot's queries and descriptor sets have owners of
// their own (QueryPools, DescriptorPools), told here when the slot's frame begins and ends.
// The one lifetime rule lives here: a Vulkan object that a recorded frame may still use is
// destroyed only after a wait has shown that frame finished.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gpu/detail/DescriptorPools.h"
#include "platform/gpu/detail/QueryPools.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

class Core;
class ErrorSink;

inline constexpr std::uint32_t kFramesInFlight = 2;

struct SubmitSync {
    VkSemaphore wait = VK_NULL_HANDLE;
    VkPipelineStageFlags waitStage = 0;
    VkSemaphore signal = VK_NULL_HANDLE;
};

// Tests: how many of the next waits for a frame's fence, and begins of a frame's command
// buffer, fail (as with a lost device or exhausted memory) without calling Vulkan.
struct FrameFaults {
    std::uint32_t fenceWaits = 0;
    std::uint32_t begins = 0;
};

class FrameQueue {
  public:
    explicit FrameQueue(Core& core);
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Once the core's device exists; destroy() before it goes (after a wait for the device).
    Result initialise(const FrameFaults& faults = {});
    void destroy();

    // Whether the current frame records: begins its command buffer on first use (which resets
    // its query pools). False when the begin failed, reported to `errors` once; the frame then
    // records nothing until it is submitted.
    bool begin(ErrorSink& errors) { return frames_[slot_].recording || beginSlow(errors); }
    // The current frame's command buffer, once begin() said it records.
    VkCommandBuffer commandBuffer() const { return frames_[slot_].cmd; }
    std::uint64_t serial() const { return frames_[slot_].serial; }
    bool isRecording() const { return frames_[slot_].recording; }
    // The current frame's queries and fallback descriptor sets.
    QueryPools& queries() { return frames_[slot_].queries; }
    DescriptorPools& descriptors() { return frames_[slot_].descriptors; }

    // Ends and submits the current frame's commands (none when it could not record: the
    // semaphores and the fence still act), then moves to the next frame slot, waiting for its
    // previous use and draining its delete queue. Failures are reported to `errors` once each.
    Result submit(ErrorSink& errors, const SubmitSync& sync = {});
    // Waits for the whole device; counted, as it stalls the application. Nothing is
    // destroyed when the wait fails.
    Result waitIdle();
    std::uint64_t deviceWaits() const { return deviceWaits_; }
    // Whether the frame with this serial has finished on the GPU (never waits). Copies the
    // results of the queries it issued when it has.
    bool frameFinished(std::uint64_t serial);

    // The one lifetime rule: a Vulkan object that a recorded frame may still use is destroyed
    // only after a wait has shown that frame finished (its fence, or a wait for the device).
    void retire(VkObjectType type, std::uint64_t handle);

    // Records into a throw-away command buffer, submits and waits: creation-time uploads.
    Result runOnce(const std::function<void(VkCommandBuffer)>& record);

  private:
    struct Slot {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        QueryPools queries;
        DescriptorPools descriptors;
        bool recording = false;
        Result failure = Result::Ok; // the begin's: nothing is recorded until the submit
        bool submitted = false;
        std::uint64_t serial = 0;
        struct Retired {
            VkObjectType type;
            std::uint64_t handle;
        };
        std::vector<Retired> retired;
    };

    Result createSlot(Slot& slot);
    bool beginSlow(ErrorSink& errors);
    Result endAndSubmit(Slot& slot, const SubmitSync& sync);
    // Waits for the slot's previous frame; when that fails, for the whole device.
    Result waitForSlot(Slot& slot, ErrorSink& errors);
    // The slot's frame has finished: its queries are read, its objects destroyed.
    void finished(Slot& slot);
    void destroyNow(const Slot::Retired& object);
    void drain(Slot& slot);
    void drainKept();

    Core& core_;
    std::array<Slot, kFramesInFlight> frames_{};
    // Objects of frames whose waits failed: destroyed after a later wait succeeds (every
    // earlier submission has finished then) or at the device's end.
    std::vector<Slot::Retired> kept_;
    std::uint32_t slot_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t deviceWaits_ = 0;
    VkCommandPool oncePool_ = VK_NULL_HANDLE;
    FrameFaults faults_;
};

} // namespace gpu::detail
