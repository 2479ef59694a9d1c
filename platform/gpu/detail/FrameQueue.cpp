#include "platform/gpu/detail/FrameQueue.h"

#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/StateTracker.h"

// Sections: set-up and teardown, lifetime (retire and drain), recording and submission, waits
// and frame completion, one-off submissions.

namespace gpu::detail {

// ---- Set-up and teardown --------------------------------------------------------------------

FrameQueue::FrameQueue(Core& core) : core_(core) {}

Result FrameQueue::createSlot(Slot& f) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool.queueFamilyIndex = core_.queueFamily();
    Result r = vkCheck(vkCreateCommandPool(core_.device(), &pool, nullptr, &f.pool),
                       "vkCreateCommandPool (frame)");
    if (failed(r)) {
        return r;
    }
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = f.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    r = vkCheck(vkAllocateCommandBuffers(core_.device(), &alloc, &f.cmd),
                "vkAllocateCommandBuffers (frame)");
    if (failed(r)) {
        return r;
    }
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    r = vkCheck(vkCreateFence(core_.device(), &fence, nullptr, &f.fence), "vkCreateFence (frame)");
    if (failed(r)) {
        return r;
    }
    return f.queries.create(core_.device(), core_.features().pipelineStatistics);
}

Result FrameQueue::initialise(const FrameFaults& faults) {
    faults_ = faults;
    for (Slot& f : frames_) {
        if (Result r = createSlot(f); failed(r)) {
            return r;
        }
    }
    frames_[0].serial = nextSerial_++;
    VkCommandPoolCreateInfo once{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    once.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    once.queueFamilyIndex = core_.queueFamily();
    return vkCheck(vkCreateCommandPool(core_.device(), &once, nullptr, &oncePool_),
                   "vkCreateCommandPool (uploads)");
}

void FrameQueue::destroy() {
    drainKept();
    for (Slot& f : frames_) {
        drain(f);
        vkDestroyFence(core_.device(), f.fence, nullptr);
        vkDestroyCommandPool(core_.device(), f.pool, nullptr);
        f.descriptors.destroy(core_.device());
        f.queries.destroy(core_.device());
        f = Slot{};
    }
    vkDestroyCommandPool(core_.device(), oncePool_, nullptr);
    oncePool_ = VK_NULL_HANDLE;
}

// ---- Lifetime -------------------------------------------------------------------------------

void FrameQueue::retire(VkObjectType type, std::uint64_t handle) {
    if (handle == 0 || core_.device() == VK_NULL_HANDLE) {
        return;
    }
    Slot& f = frames_[slot_];
    if (f.recording || f.submitted) {
        f.retired.push_back({type, handle});
        return;
    }
    // Nothing recorded can use it: the previous frames were waited for when this slot began.
    bool busy = false;
    for (const Slot& other : frames_) {
        busy = busy || other.submitted;
    }
    if (busy) {
        f.retired.push_back({type, handle});
    } else {
        destroyNow({type, handle});
    }
}

void FrameQueue::destroyNow(const Slot::Retired& object) {
    switch (object.type) {
    case VK_OBJECT_TYPE_BUFFER:
        vkDestroyBuffer(core_.device(), reinterpret_cast<VkBuffer>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_DEVICE_MEMORY:
        vkFreeMemory(core_.device(), reinterpret_cast<VkDeviceMemory>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_IMAGE:
        vkDestroyImage(core_.device(), reinterpret_cast<VkImage>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_IMAGE_VIEW:
        vkDestroyImageView(core_.device(), reinterpret_cast<VkImageView>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_BUFFER_VIEW:
        vkDestroyBufferView(core_.device(), reinterpret_cast<VkBufferView>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SAMPLER:
        vkDestroySampler(core_.device(), reinterpret_cast<VkSampler>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SHADER_MODULE:
        vkDestroyShaderModule(core_.device(), reinterpret_cast<VkShaderModule>(object.handle),
                              nullptr);
        break;
    case VK_OBJECT_TYPE_QUERY_POOL:
        vkDestroyQueryPool(core_.device(), reinterpret_cast<VkQueryPool>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SEMAPHORE:
        vkDestroySemaphore(core_.device(), reinterpret_cast<VkSemaphore>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SWAPCHAIN_KHR:
        vkDestroySwapchainKHR(core_.device(), reinterpret_cast<VkSwapchainKHR>(object.handle),
                              nullptr);
        break;
    default:
        logError("cannot destroy an object of Vulkan type %d", static_cast<int>(object.type));
        break;
    }
}

void FrameQueue::drain(Slot& f) {
    for (const Slot::Retired& object : f.retired) {
        destroyNow(object);
    }
    f.retired.clear();
}

void FrameQueue::drainKept() {
    for (const Slot::Retired& object : kept_) {
        destroyNow(object);
    }
    kept_.clear();
}

// ---- Recording and submission ---------------------------------------------------------------

bool FrameQueue::beginSlow(ErrorSink& errors) {
    Slot& f = frames_[slot_];
    if (failed(f.failure)) {
        return false; // reported when the begin failed
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const bool fault = faults_.begins > 0;
    faults_.begins -= fault ? 1 : 0;
    f.failure = vkCheck(fault ? VK_ERROR_OUT_OF_HOST_MEMORY : vkBeginCommandBuffer(f.cmd, &begin),
                        "vkBeginCommandBuffer (frame)");
    if (failed(f.failure)) {
        errors.reportError(ErrorCode::RecordingFailed,
                           "this frame's commands cannot be recorded (see above): its work is "
                           "skipped until the next flush or present");
        return false;
    }
    f.recording = true;
    // On the GPU's timeline, before any use in this frame and outside any pass.
    f.queries.reset(f.cmd);
    return true;
}

Result FrameQueue::endAndSubmit(Slot& f, const SubmitSync& sync) {
    Result r = Result::Ok;
    bool ended = false;
    if (f.recording) {
        r = vkCheck(vkEndCommandBuffer(f.cmd), "vkEndCommandBuffer (frame)");
        f.recording = false;
        ended = succeeded(r);
    }
    // Without commands the submission still waits for and signals the semaphores, and its
    // fence ends the frame as any other.
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = ended ? 1 : 0;
    submit.pCommandBuffers = &f.cmd;
    if (sync.wait != VK_NULL_HANDLE) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &sync.wait;
        submit.pWaitDstStageMask = &sync.waitStage;
    }
    if (sync.signal != VK_NULL_HANDLE) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &sync.signal;
    }
    const Result s =
        vkCheck(vkQueueSubmit(core_.queue(), 1, &submit, f.fence), "vkQueueSubmit (frame)");
    f.submitted = succeeded(s);
    return failed(r) ? r : s;
}

Result FrameQueue::submit(ErrorSink& errors, const SubmitSync& sync) {
    Slot& f = frames_[slot_];
    begin(errors); // an empty frame is submitted as any other
    Result r = endAndSubmit(f, sync);
    if (failed(r)) {
        errors.reportError(ErrorCode::SubmitFailed,
                           "this frame could not be submitted (see above): its work is lost");
    } else {
        r = f.failure; // a frame that could not record did nothing
    }

    slot_ = (slot_ + 1) % kFramesInFlight;
    Slot& next = frames_[slot_];
    if (!next.submitted) {
        finished(next);
    } else if (failed(waitForSlot(next, errors))) {
        // The device is lost: its frames run no more, but what they used is kept until a
        // later wait succeeds or the device goes.
        kept_.insert(kept_.end(), next.retired.begin(), next.retired.end());
        next.retired.clear();
        vkResetFences(core_.device(), 1, &next.fence);
        next.submitted = false;
    }
    vkResetCommandPool(core_.device(), next.pool, 0);
    next.descriptors.reset(core_.device());
    next.failure = Result::Ok;
    next.serial = nextSerial_++;
    core_.uploads().beginFrame(slot_, next.serial);
    return r;
}

// ---- Waits and frame completion -------------------------------------------------------------

Result FrameQueue::waitForSlot(Slot& f, ErrorSink& errors) {
    const bool fault = faults_.fenceWaits > 0;
    faults_.fenceWaits -= fault ? 1 : 0;
    if (succeeded(vkCheck(fault ? VK_ERROR_DEVICE_LOST
                                : vkWaitForFences(core_.device(), 1, &f.fence, VK_TRUE, UINT64_MAX),
                          "vkWaitForFences (frame)"))) {
        vkResetFences(core_.device(), 1, &f.fence);
        f.submitted = false;
        finished(f);
        drainKept(); // this frame was submitted after theirs: they have finished too
        return Result::Ok;
    }
    // The frame may still run: nothing it uses may go before a wait that succeeds.
    errors.reportError(ErrorCode::FrameWaitFailed,
                       "waiting for a frame failed (see above): waiting for the device instead; "
                       "the frame's objects are kept until a wait succeeds");
    return waitIdle();
}

void FrameQueue::finished(Slot& f) {
    f.queries.collect(core_.device(), f.serial);
    drain(f);
}

Result FrameQueue::waitIdle() {
    ++deviceWaits_;
    if (Result r = vkCheck(vkDeviceWaitIdle(core_.device()), "vkDeviceWaitIdle"); failed(r)) {
        return r; // the GPU may still use what the frames hold: nothing is destroyed
    }
    drainKept();
    for (Slot& f : frames_) {
        if (f.submitted) {
            vkResetFences(core_.device(), 1, &f.fence);
            f.submitted = false;
            f.queries.collect(core_.device(), f.serial);
        }
        if (!f.recording) {
            drain(f);
        }
    }
    return Result::Ok;
}

bool FrameQueue::frameFinished(std::uint64_t serial) {
    for (Slot& f : frames_) {
        if (f.serial != serial) {
            continue;
        }
        if (f.recording ||
            (f.submitted && vkGetFenceStatus(core_.device(), f.fence) != VK_SUCCESS)) {
            return false;
        }
        f.queries.collect(core_.device(), f.serial);
        return true;
    }
    return serial < frames_[slot_].serial; // long finished: its slot has been reused since
}

// ---- One-off submissions --------------------------------------------------------------------

Result FrameQueue::runOnce(const std::function<void(VkCommandBuffer)>& record) {
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = oncePool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    Result r = vkCheck(vkAllocateCommandBuffers(core_.device(), &alloc, &cmd),
                       "vkAllocateCommandBuffers (upload)");
    if (failed(r)) {
        return r;
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    r = vkCheck(vkBeginCommandBuffer(cmd, &begin), "vkBeginCommandBuffer (upload)");
    if (succeeded(r)) {
        record(cmd);
        r = vkCheck(vkEndCommandBuffer(cmd), "vkEndCommandBuffer (upload)");
    }
    if (succeeded(r)) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        r = vkCheck(vkQueueSubmit(core_.queue(), 1, &submit, VK_NULL_HANDLE),
                    "vkQueueSubmit (upload)");
        if (succeeded(r)) {
            r = vkCheck(vkQueueWaitIdle(core_.queue()), "vkQueueWaitIdle (upload)");
        }
    }
    vkFreeCommandBuffers(core_.device(), oncePool_, 1, &cmd);
    return r;
}

} // namespace gpu::detail
