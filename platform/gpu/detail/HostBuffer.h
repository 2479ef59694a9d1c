#pragma once
// A buffer in host-visible, coherent memory, mapped for its whole life: the staging of
// creation-time uploads, the upload ring, the zero buffer and read-backs. It frees its buffer
// and memory when it goes, so its owner must outlive the GPU work that uses it (uploads and
// read-backs wait for theirs; the core frees its own after the device is idle).

#include <cstdint>
#include <string>

#include "platform/gpu/Types.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

class Core;

class HostBuffer {
  public:
    HostBuffer() = default;
    HostBuffer(HostBuffer&& other) noexcept { *this = std::move(other); }
    HostBuffer& operator=(HostBuffer&& other) noexcept;
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    ~HostBuffer() { reset(); }

    // `what` names it in failure messages ("vkCreateBuffer (what)") and in debug tools.
    static Result create(Core& core, VkDeviceSize size, VkBufferUsageFlags usage, const char* what,
                         HostBuffer& out);
    void reset();

    VkBuffer buffer() const { return buffer_; }
    std::uint8_t* mapped() const { return mapped_; }
    VkDeviceSize size() const { return size_; } // as asked for; the memory may be larger

  private:
    VkDevice device_ = VK_NULL_HANDLE;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    std::uint8_t* mapped_ = nullptr;
    VkDeviceSize size_ = 0;
};

} // namespace gpu::detail
