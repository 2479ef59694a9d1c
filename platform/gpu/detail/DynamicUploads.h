#pragma once
// Dynamic buffers' contents, in one place: the upload ring (its mapped host buffer and its
// per-frame regions) and where each dynamic buffer's contents are now (the current, offset,
// serial and shadow fields of BufferNative, written only here).
//
// Write-discard renames a buffer onto a fresh slice, so draws recorded earlier keep reading
// the old one. Placing a buffer used in a later frame copies its last contents (the shadow)
// into that frame's region, because the region its slice was in will be reused. The frame
// queue begins each frame's region once, when the frame begins.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu/Types.h"
#include "platform/gpu/detail/HostBuffer.h"
#include "platform/gpu/detail/UploadRing.h"

namespace gpu::detail {

class Core;

struct BufferNative {
    std::shared_ptr<Core> core; // empty in unit tests
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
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

class DynamicUploads {
  public:
    Result initialise(Core& core, std::uint64_t bytesPerFrame, std::uint32_t frames,
                      std::uint64_t alignment, std::uint64_t serial);
    // The same over memory the caller owns, with no Vulkan buffer (for tests).
    void useMemory(std::uint8_t* base, std::uint64_t bytesPerFrame, std::uint32_t frames,
                   std::uint64_t alignment, std::uint64_t serial);
    void reset() { storage_ = HostBuffer(); } // before the device goes

    // Makes the frame's region current and empty, once that region's frame has finished.
    void beginFrame(std::uint32_t slot, std::uint64_t serial);

    // A fresh slice of `size` bytes becomes the buffer's contents; false when the ring is full.
    bool rename(BufferNative& buffer, std::uint64_t size);
    // The buffer's contents in this frame's region: already there (0 bytes copied), copied
    // from its shadow (the bytes copied), or nothing when the ring is full.
    std::optional<std::uint64_t> place(BufferNative& buffer) {
        if (buffer.currentSerial == serial_) {
            return 0;
        }
        return placeFromShadow(buffer);
    }
    // Where the CPU writes the buffer's current contents.
    std::uint8_t* contents(const BufferNative& buffer) const;
    // Keeps the current contents for later frames (after a map).
    void keep(BufferNative& buffer) const;

  private:
    std::optional<std::uint64_t> placeFromShadow(BufferNative& buffer);

    UploadRing ring_;
    HostBuffer storage_;
    std::uint64_t serial_ = 0;
};

} // namespace gpu::detail
