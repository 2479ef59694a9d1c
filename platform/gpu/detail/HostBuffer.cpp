#include "platform/gpu/detail/HostBuffer.h"

#include <utility>

#include "platform/gpu/detail/Core.h"

namespace gpu::detail {

HostBuffer& HostBuffer::operator=(HostBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        device_ = std::exchange(other.device_, VK_NULL_HANDLE);
        buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
        memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
        mapped_ = std::exchange(other.mapped_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void HostBuffer::reset() {
    if (device_ != VK_NULL_HANDLE) {
        // Freeing mapped memory unmaps it.
        vkDestroyBuffer(device_, buffer_, nullptr);
        vkFreeMemory(device_, memory_, nullptr);
    }
    device_ = VK_NULL_HANDLE;
    buffer_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
    mapped_ = nullptr;
    size_ = 0;
}

Result HostBuffer::create(Core& core, VkDeviceSize size, VkBufferUsageFlags usage, const char* what,
                          HostBuffer& out) {
    out.reset();
    HostBuffer made;
    made.device_ = core.device();
    made.size_ = size;
    const auto where = [what](const char* call) { return std::string(call) + " (" + what + ")"; };
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    Result r = vkCheck(vkCreateBuffer(core.device(), &info, nullptr, &made.buffer_),
                       where("vkCreateBuffer").c_str());
    if (failed(r)) {
        return r;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(core.device(), made.buffer_, &req);
    r = core.allocate(req,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      made.memory_, where("vkAllocateMemory").c_str());
    if (failed(r)) {
        return r;
    }
    r = vkCheck(vkBindBufferMemory(core.device(), made.buffer_, made.memory_, 0),
                where("vkBindBufferMemory").c_str());
    if (failed(r)) {
        return r;
    }
    void* mapped = nullptr;
    r = vkCheck(vkMapMemory(core.device(), made.memory_, 0, VK_WHOLE_SIZE, 0, &mapped),
                where("vkMapMemory").c_str());
    if (failed(r)) {
        return r;
    }
    made.mapped_ = static_cast<std::uint8_t*>(mapped);
    core.setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(made.buffer_), what);
    out = std::move(made);
    return Result::Ok;
}

} // namespace gpu::detail
