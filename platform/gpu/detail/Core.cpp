#include "platform/gpu/detail/Core.h"

#include "platform/gpu/detail/Formats.h"
#include "platform/gpu/detail/PipelineCache.h"

#include <algorithm>
#include <cstring>

namespace gpu::detail {

// ---- Natives: each gives its Vulkan objects to the delete queue -----------------------------

BufferNative::~BufferNative() {
    if (core) {
        core->retire(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(buffer));
        core->retire(VK_OBJECT_TYPE_DEVICE_MEMORY, reinterpret_cast<std::uint64_t>(memory));
    }
}

TextureNative::~TextureNative() {
    if (core) {
        core->retire(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(image));
        core->retire(VK_OBJECT_TYPE_DEVICE_MEMORY, reinterpret_cast<std::uint64_t>(memory));
    }
}

ViewNative::~ViewNative() {
    if (core) {
        core->retire(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(view));
    }
}

SamplerNative::~SamplerNative() {
    if (core) {
        core->retire(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(sampler));
    }
}

ShaderNative::~ShaderNative() {
    if (core) {
        core->retire(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(module));
    }
}

// ---- Core -----------------------------------------------------------------------------------

Core::Core() = default;

Core::~Core() {
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        for (FrameSlot& f : frames_) {
            drain(f);
            vkDestroyFence(device, f.fence, nullptr);
            vkDestroyCommandPool(device, f.pool, nullptr);
            for (VkDescriptorPool pool : f.descriptorPools) {
                vkDestroyDescriptorPool(device, pool, nullptr);
            }
            vkDestroyQueryPool(device, f.timestamps, nullptr);
            vkDestroyQueryPool(device, f.statistics, nullptr);
        }
        pipelines.reset();
        vkDestroyCommandPool(device, oncePool_, nullptr);
        vkDestroySampler(device, defaultSampler, nullptr);
        vkDestroyBuffer(device, zeroBuffer, nullptr);
        vkFreeMemory(device, zeroMemory, nullptr);
        vkDestroyBuffer(device, ringBuffer, nullptr);
        vkFreeMemory(device, ringMemory, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        if (messenger != VK_NULL_HANDLE) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy) {
                destroy(instance, messenger, nullptr);
            }
        }
        vkDestroyInstance(instance, nullptr);
    }
}

VkFormat Core::vkFormat(Format format) const {
    if (format == Format::D24_UNORM_S8_UINT) {
        return features.depth24Stencil8;
    }
    return formatInfo(format).vk;
}

std::uint32_t Core::memoryType(std::uint32_t typeBits, VkMemoryPropertyFlags wanted) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    return UINT32_MAX;
}

Result Core::allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                      VkDeviceMemory& out, const char* what) {
    if (largestDeviceAllocation != 0 && (wanted & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) &&
        requirements.size > largestDeviceAllocation) {
        return vkCheck(VK_ERROR_OUT_OF_DEVICE_MEMORY, what);
    }
    std::uint32_t type = memoryType(requirements.memoryTypeBits, wanted);
    if (type == UINT32_MAX) {
        // Device-local is a preference: fall back to any memory that fits.
        type = memoryType(requirements.memoryTypeBits, 0);
    }
    if (type == UINT32_MAX) {
        logError("no memory type for %s", what);
        return Result::OutOfMemory;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    return vkCheck(vkAllocateMemory(device, &info, nullptr, &out), what);
}

void Core::setName(VkObjectType type, std::uint64_t handle, const std::string& name) {
    if (setDebugName == nullptr || name.empty() || handle == 0) {
        return;
    }
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    setDebugName(device, &info);
}

void Core::retire(VkObjectType type, std::uint64_t handle) {
    if (handle == 0 || device == VK_NULL_HANDLE) {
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

void Core::destroyNow(const Retired& object) {
    switch (object.type) {
    case VK_OBJECT_TYPE_BUFFER:
        vkDestroyBuffer(device, reinterpret_cast<VkBuffer>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_DEVICE_MEMORY:
        vkFreeMemory(device, reinterpret_cast<VkDeviceMemory>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_IMAGE:
        vkDestroyImage(device, reinterpret_cast<VkImage>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_IMAGE_VIEW:
        vkDestroyImageView(device, reinterpret_cast<VkImageView>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SAMPLER:
        vkDestroySampler(device, reinterpret_cast<VkSampler>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SHADER_MODULE:
        vkDestroyShaderModule(device, reinterpret_cast<VkShaderModule>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_QUERY_POOL:
        vkDestroyQueryPool(device, reinterpret_cast<VkQueryPool>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SEMAPHORE:
        vkDestroySemaphore(device, reinterpret_cast<VkSemaphore>(object.handle), nullptr);
        break;
    case VK_OBJECT_TYPE_SWAPCHAIN_KHR:
        vkDestroySwapchainKHR(device, reinterpret_cast<VkSwapchainKHR>(object.handle), nullptr);
        break;
    default:
        logError("cannot destroy an object of Vulkan type %d", static_cast<int>(object.type));
        break;
    }
}

void Core::drain(FrameSlot& f) {
    for (const Retired& object : f.retired) {
        destroyNow(object);
    }
    f.retired.clear();
}

Result Core::initialise(std::uint64_t uploadRingBytesPerFrame) {
    for (FrameSlot& f : frames_) {
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool.queueFamilyIndex = queueFamily;
        Result r = vkCheck(vkCreateCommandPool(device, &pool, nullptr, &f.pool),
                           "vkCreateCommandPool (frame)");
        if (failed(r)) {
            return r;
        }
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = f.pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        r = vkCheck(vkAllocateCommandBuffers(device, &alloc, &f.cmd),
                    "vkAllocateCommandBuffers (frame)");
        if (failed(r)) {
            return r;
        }
        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        r = vkCheck(vkCreateFence(device, &fence, nullptr, &f.fence), "vkCreateFence (frame)");
        if (failed(r)) {
            return r;
        }
        VkQueryPoolCreateInfo qp{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        qp.queryType = VK_QUERY_TYPE_TIMESTAMP;
        qp.queryCount = kTimestampsPerFrame;
        r = vkCheck(vkCreateQueryPool(device, &qp, nullptr, &f.timestamps),
                    "vkCreateQueryPool (timestamps)");
        if (failed(r)) {
            return r;
        }
        if (features.pipelineStatistics) {
            qp.queryType = VK_QUERY_TYPE_PIPELINE_STATISTICS;
            qp.queryCount = kStatisticsPerFrame;
            qp.pipelineStatistics = (1u << 11) - 1; // all eleven counters, Direct3D's order
            r = vkCheck(vkCreateQueryPool(device, &qp, nullptr, &f.statistics),
                        "vkCreateQueryPool (pipeline statistics)");
            if (failed(r)) {
                return r;
            }
        }
    }
    frames_[0].serial = nextSerial_++;
    VkCommandPoolCreateInfo once{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    once.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    once.queueFamilyIndex = queueFamily;
    Result r = vkCheck(vkCreateCommandPool(device, &once, nullptr, &oncePool_),
                       "vkCreateCommandPool (uploads)");
    if (failed(r)) {
        return r;
    }

    // The upload ring: host-visible, coherent, mapped for the device's lifetime.
    VkBufferCreateInfo rb{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    rb.size = uploadRingBytesPerFrame * kFramesInFlight;
    rb.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
               VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    r = vkCheck(vkCreateBuffer(device, &rb, nullptr, &ringBuffer), "vkCreateBuffer (upload ring)");
    if (failed(r)) {
        return r;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, ringBuffer, &req);
    r = allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                 ringMemory, "vkAllocateMemory (upload ring)");
    if (failed(r)) {
        return r;
    }
    vkBindBufferMemory(device, ringBuffer, ringMemory, 0);
    void* mapped = nullptr;
    r = vkCheck(vkMapMemory(device, ringMemory, 0, VK_WHOLE_SIZE, 0, &mapped),
                "vkMapMemory (upload ring)");
    if (failed(r)) {
        return r;
    }
    const VkDeviceSize alignment =
        std::max<VkDeviceSize>({properties.limits.minUniformBufferOffsetAlignment, 16, 4});
    ring = UploadRing(static_cast<std::uint8_t*>(mapped), uploadRingBytesPerFrame, kFramesInFlight,
                      alignment);
    setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(ringBuffer), "upload ring");

    // Direct3D's default sampler state, used for every unbound sampler slot.
    VkSamplerCreateInfo s{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    s.magFilter = VK_FILTER_LINEAR;
    s.minFilter = VK_FILTER_LINEAR;
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    s.maxLod = VK_LOD_CLAMP_NONE;
    s.minLod = -1000.0f;
    r = vkCheck(vkCreateSampler(device, &s, nullptr, &defaultSampler),
                "vkCreateSampler (default sampler)");
    if (failed(r)) {
        return r;
    }

    // The zero buffer read by unbound constant-buffer slots. Host-visible so it is filled
    // here; the first submission makes the host write visible to the device.
    VkBufferCreateInfo zb{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    zb.size = kZeroBufferBytes;
    zb.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    r = vkCheck(vkCreateBuffer(device, &zb, nullptr, &zeroBuffer), "vkCreateBuffer (zeros)");
    if (failed(r)) {
        return r;
    }
    vkGetBufferMemoryRequirements(device, zeroBuffer, &req);
    r = allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                 zeroMemory, "vkAllocateMemory (zeros)");
    if (failed(r)) {
        return r;
    }
    vkBindBufferMemory(device, zeroBuffer, zeroMemory, 0);
    void* zeros = nullptr;
    r = vkCheck(vkMapMemory(device, zeroMemory, 0, VK_WHOLE_SIZE, 0, &zeros),
                "vkMapMemory (zeros)");
    if (failed(r)) {
        return r;
    }
    std::memset(zeros, 0, static_cast<std::size_t>(req.size));
    vkUnmapMemory(device, zeroMemory);
    setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(zeroBuffer),
            "unbound constant buffer (zeros)");

    pipelines = std::make_unique<PipelineCache>(*this);
    return Result::Ok;
}

VkCommandBuffer Core::commandBuffer() {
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

Result Core::submitFrame(const SubmitSync& sync) {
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
        r = vkCheck(vkQueueSubmit(queue, 1, &submit, f.fence), "vkQueueSubmit (frame)");
        f.submitted = succeeded(r);
    }

    slot_ = (slot_ + 1) % kFramesInFlight;
    FrameSlot& next = frames_[slot_];
    if (next.submitted) {
        vkCheck(vkWaitForFences(device, 1, &next.fence, VK_TRUE, UINT64_MAX),
                "vkWaitForFences (frame)");
        vkResetFences(device, 1, &next.fence);
        next.submitted = false;
    }
    collectQueries(next);
    drain(next);
    vkResetCommandPool(device, next.pool, 0);
    for (VkDescriptorPool pool : next.descriptorPools) {
        vkResetDescriptorPool(device, pool, 0);
    }
    next.descriptorPoolsUsed = 0;
    next.setsLeft = 0;
    next.serial = nextSerial_++;
    ring.beginFrame(slot_);
    return r;
}

void Core::waitIdle() {
    vkDeviceWaitIdle(device);
    ++deviceWaits_;
    for (FrameSlot& f : frames_) {
        if (f.submitted) {
            vkResetFences(device, 1, &f.fence);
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

VkDescriptorSet Core::allocateSet(VkDescriptorSetLayout layout,
                                  const std::array<std::uint32_t, 3>& counts) {
    FrameSlot& f = frames_[slot_];
    auto fits = [&f, &counts] {
        return f.setsLeft > 0 && counts[0] <= f.descriptorsLeft[0] &&
               counts[1] <= f.descriptorsLeft[1] && counts[2] <= f.descriptorsLeft[2];
    };
    if (!fits()) {
        // The next pool: one this frame slot made before, or a new one.
        if (f.descriptorPoolsUsed == f.descriptorPools.size()) {
            const VkDescriptorPoolSize sizes[] = {
                {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kDescriptorsPerPool},
                {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kDescriptorsPerPool},
                {VK_DESCRIPTOR_TYPE_SAMPLER, kDescriptorsPerPool}};
            VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            info.maxSets = kSetsPerPool;
            info.poolSizeCount = 3;
            info.pPoolSizes = sizes;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            if (failed(vkCheck(vkCreateDescriptorPool(device, &info, nullptr, &pool),
                               "vkCreateDescriptorPool (frame)"))) {
                return VK_NULL_HANDLE;
            }
            f.descriptorPools.push_back(pool);
        }
        ++f.descriptorPoolsUsed;
        f.setsLeft = kSetsPerPool;
        f.descriptorsLeft = {kDescriptorsPerPool, kDescriptorsPerPool, kDescriptorsPerPool};
    }
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = f.descriptorPools[f.descriptorPoolsUsed - 1];
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (failed(vkCheck(vkAllocateDescriptorSets(device, &alloc, &set),
                       "vkAllocateDescriptorSets (per-frame pool)"))) {
        return VK_NULL_HANDLE;
    }
    --f.setsLeft;
    for (std::size_t i = 0; i < 3; ++i) {
        f.descriptorsLeft[i] -= counts[i];
    }
    return set;
}

bool Core::frameFinished(std::uint64_t serial) {
    for (FrameSlot& f : frames_) {
        if (f.serial != serial) {
            continue;
        }
        if (f.recording || (f.submitted && vkGetFenceStatus(device, f.fence) != VK_SUCCESS)) {
            return false;
        }
        collectQueries(f);
        return true;
    }
    return serial < frames_[slot_].serial; // long finished: its slot has been reused since
}

void Core::collectQueries(FrameSlot& f) {
    for (const Ref<Query>& query : f.queries) {
        QueryNative& q = query->native();
        if (q.issuedSerial != f.serial || q.ready) {
            continue; // used again in a later frame, or collected already
        }
        const bool statistics = query->getDesc().query == QueryType::PipelineStatistics;
        const bool timestamp = query->getDesc().query == QueryType::Timestamp;
        if (statistics || timestamp) {
            const std::uint32_t count = statistics ? 11 : 1;
            vkCheck(vkGetQueryPoolResults(device, statistics ? f.statistics : f.timestamps, q.slot,
                                          1, count * sizeof(std::uint64_t), q.results.data(),
                                          count * sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT),
                    "vkGetQueryPoolResults");
        }
        q.ready = true;
    }
    f.queries.clear();
}

Result Core::runOnce(const std::function<void(VkCommandBuffer)>& record) {
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = oncePool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    Result r = vkCheck(vkAllocateCommandBuffers(device, &alloc, &cmd),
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
        r = vkCheck(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit (upload)");
        if (succeeded(r)) {
            r = vkCheck(vkQueueWaitIdle(queue), "vkQueueWaitIdle (upload)");
        }
    }
    vkFreeCommandBuffers(device, oncePool_, 1, &cmd);
    return r;
}

} // namespace gpu::detail
