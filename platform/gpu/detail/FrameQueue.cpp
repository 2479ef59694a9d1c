#include "platform/gpu/detail/FrameQueue.h"

#include "platform/gpu/detail/Core.h"

// Sections: set-up and teardown, lifetime (retire and drain), recording and submission, frame
// completion and queries, descriptor sets, one-off submissions.

namespace gpu::detail {

// ---- Set-up and teardown --------------------------------------------------------------------

FrameQueue::FrameQueue(Core& core) : core_(core) {}

Result FrameQueue::initialise() {
    Result r = Result::Ok;
    for (FrameSlot& f : frames_) {
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool.queueFamilyIndex = core_.queueFamily();
        r = vkCheck(vkCreateCommandPool(core_.device(), &pool, nullptr, &f.pool),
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
        r = vkCheck(vkCreateFence(core_.device(), &fence, nullptr, &f.fence),
                    "vkCreateFence (frame)");
        if (failed(r)) {
            return r;
        }
        VkQueryPoolCreateInfo qp{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        qp.queryType = VK_QUERY_TYPE_TIMESTAMP;
        qp.queryCount = kTimestampsPerFrame;
        r = vkCheck(vkCreateQueryPool(core_.device(), &qp, nullptr, &f.timestamps),
                    "vkCreateQueryPool (timestamps)");
        if (failed(r)) {
            return r;
        }
        if (core_.features().pipelineStatistics) {
            qp.queryType = VK_QUERY_TYPE_PIPELINE_STATISTICS;
            qp.queryCount = kStatisticsPerFrame;
            qp.pipelineStatistics = (1u << kPipelineStatisticsCount) - 1; // all, Direct3D's order
            r = vkCheck(vkCreateQueryPool(core_.device(), &qp, nullptr, &f.statistics),
                        "vkCreateQueryPool (pipeline statistics)");
            if (failed(r)) {
                return r;
            }
        }
    }
    frames_[0].serial = nextSerial_++;
    VkCommandPoolCreateInfo once{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    once.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    once.queueFamilyIndex = core_.queueFamily();
    r = vkCheck(vkCreateCommandPool(core_.device(), &once, nullptr, &oncePool_),
                "vkCreateCommandPool (uploads)");
    if (failed(r)) {
        return r;
    }

    return Result::Ok;
}

void FrameQueue::destroy() {
    for (FrameSlot& f : frames_) {
        drain(f);
        vkDestroyFence(core_.device(), f.fence, nullptr);
        vkDestroyCommandPool(core_.device(), f.pool, nullptr);
        for (VkDescriptorPool pool : f.descriptorPools) {
            vkDestroyDescriptorPool(core_.device(), pool, nullptr);
        }
        vkDestroyQueryPool(core_.device(), f.timestamps, nullptr);
        vkDestroyQueryPool(core_.device(), f.statistics, nullptr);
        f = FrameSlot{};
    }
    vkDestroyCommandPool(core_.device(), oncePool_, nullptr);
    oncePool_ = VK_NULL_HANDLE;
}

void FrameQueue::retire(VkObjectType type, std::uint64_t handle) {
    if (handle == 0 || core_.device() == VK_NULL_HANDLE) {
        return;
    }
    FrameSlot& f = frames_[slot_];
    if (f.recording || f.submitted) {
        f.retired.push_back({type, handle});
        return;
    }
    // Nothing recorded can use it: the previous frames were waited for when this slot began.
    bool busy = false;
    for (const FrameSlot& other : frames_) {
        busy = busy || other.submitted;
    }
    if (busy) {
        f.retired.push_back({type, handle});
    } else {
        destroyNow({type, handle});
    }
}

void FrameQueue::destroyNow(const Retired& object) {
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

void FrameQueue::drain(FrameSlot& f) {
    for (const Retired& object : f.retired) {
        destroyNow(object);
    }
    f.retired.clear();
}

VkCommandBuffer FrameQueue::commandBuffer() {
    FrameSlot& f = frames_[slot_];
    if (!f.recording) {
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkCheck(vkBeginCommandBuffer(f.cmd, &begin), "vkBeginCommandBuffer");
        f.recording = true;
        // On the GPU's timeline, before any use in this frame and outside any pass.
        vkCmdResetQueryPool(f.cmd, f.timestamps, 0, kTimestampsPerFrame);
        if (f.statistics != VK_NULL_HANDLE) {
            vkCmdResetQueryPool(f.cmd, f.statistics, 0, kStatisticsPerFrame);
        }
        f.timestampsUsed = f.statisticsUsed = 0;
    }
    return f.cmd;
}

Result FrameQueue::submit(const SubmitSync& sync) {
    FrameSlot& f = frames_[slot_];
    VkCommandBuffer cmd = commandBuffer();
    Result r = vkCheck(vkEndCommandBuffer(cmd), "vkEndCommandBuffer (frame)");
    f.recording = false;
    if (succeeded(r)) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        if (sync.wait != VK_NULL_HANDLE) {
            submit.waitSemaphoreCount = 1;
            submit.pWaitSemaphores = &sync.wait;
            submit.pWaitDstStageMask = &sync.waitStage;
        }
        if (sync.signal != VK_NULL_HANDLE) {
            submit.signalSemaphoreCount = 1;
            submit.pSignalSemaphores = &sync.signal;
        }
        r = vkCheck(vkQueueSubmit(core_.queue(), 1, &submit, f.fence), "vkQueueSubmit (frame)");
        f.submitted = succeeded(r);
    }

    slot_ = (slot_ + 1) % kFramesInFlight;
    FrameSlot& next = frames_[slot_];
    if (next.submitted) {
        vkCheck(vkWaitForFences(core_.device(), 1, &next.fence, VK_TRUE, UINT64_MAX),
                "vkWaitForFences (frame)");
        vkResetFences(core_.device(), 1, &next.fence);
        next.submitted = false;
    }
    collectQueries(next);
    drain(next);
    vkResetCommandPool(core_.device(), next.pool, 0);
    for (VkDescriptorPool pool : next.descriptorPools) {
        vkResetDescriptorPool(core_.device(), pool, 0);
    }
    next.descriptorPoolsUsed = 0;
    next.setsLeft = 0;
    next.serial = nextSerial_++;
    core_.uploads().beginFrame(slot_, next.serial);
    return r;
}

void FrameQueue::waitIdle() {
    vkDeviceWaitIdle(core_.device());
    ++deviceWaits_;
    for (FrameSlot& f : frames_) {
        if (f.submitted) {
            vkResetFences(core_.device(), 1, &f.fence);
            f.submitted = false;
            collectQueries(f);
        }
        if (!f.recording) {
            drain(f);
        }
    }
}

namespace {

constexpr std::uint32_t kSetsPerPool = 1024;
constexpr std::uint32_t kDescriptorsPerPool = 8192; // of each type

} // namespace

VkDescriptorSet FrameQueue::allocateSet(VkDescriptorSetLayout layout,
                                        const DescriptorCounts& counts) {
    FrameSlot& f = frames_[slot_];
    auto fits = [&f, &counts] {
        bool room = f.setsLeft > 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            room = room && counts[i] <= f.descriptorsLeft[i];
        }
        return room;
    };
    if (!fits()) {
        // The next pool: one this frame slot made before, or a new one.
        if (f.descriptorPoolsUsed == f.descriptorPools.size()) {
            std::array<VkDescriptorPoolSize, kDescriptorTypes.size()> sizes{};
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                sizes[i] = {kDescriptorTypes[i], kDescriptorsPerPool};
            }
            VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            info.maxSets = kSetsPerPool;
            info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
            info.pPoolSizes = sizes.data();
            VkDescriptorPool pool = VK_NULL_HANDLE;
            if (failed(vkCheck(vkCreateDescriptorPool(core_.device(), &info, nullptr, &pool),
                               "vkCreateDescriptorPool (frame)"))) {
                return VK_NULL_HANDLE;
            }
            f.descriptorPools.push_back(pool);
        }
        ++f.descriptorPoolsUsed;
        f.setsLeft = kSetsPerPool;
        f.descriptorsLeft.fill(kDescriptorsPerPool);
    }
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = f.descriptorPools[f.descriptorPoolsUsed - 1];
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (failed(vkCheck(vkAllocateDescriptorSets(core_.device(), &alloc, &set),
                       "vkAllocateDescriptorSets (per-frame pool)"))) {
        return VK_NULL_HANDLE;
    }
    --f.setsLeft;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        f.descriptorsLeft[i] -= counts[i];
    }
    return set;
}

bool FrameQueue::frameFinished(std::uint64_t serial) {
    for (FrameSlot& f : frames_) {
        if (f.serial != serial) {
            continue;
        }
        if (f.recording ||
            (f.submitted && vkGetFenceStatus(core_.device(), f.fence) != VK_SUCCESS)) {
            return false;
        }
        collectQueries(f);
        return true;
    }
    return serial < frames_[slot_].serial; // long finished: its slot has been reused since
}

void FrameQueue::collectQueries(FrameSlot& f) {
    for (const Ref<Query>& query : f.queries) {
        QueryNative& q = query->native();
        if (q.issuedSerial != f.serial || q.ready) {
            continue; // used again in a later frame, or collected already
        }
        const bool statistics = query->getDesc().query == QueryType::PipelineStatistics;
        const bool timestamp = query->getDesc().query == QueryType::Timestamp;
        if (statistics || timestamp) {
            const std::uint32_t count = statistics ? kPipelineStatisticsCount : 1;
            vkCheck(vkGetQueryPoolResults(core_.device(), statistics ? f.statistics : f.timestamps,
                                          q.slot, 1, count * sizeof(std::uint64_t),
                                          q.results.data(), count * sizeof(std::uint64_t),
                                          VK_QUERY_RESULT_64_BIT),
                    "vkGetQueryPoolResults");
        }
        q.ready = true;
    }
    f.queries.clear();
}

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
    vkBeginCommandBuffer(cmd, &begin);
    record(cmd);
    r = vkCheck(vkEndCommandBuffer(cmd), "vkEndCommandBuffer (upload)");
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
