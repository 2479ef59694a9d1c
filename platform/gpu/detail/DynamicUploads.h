#pragma once
// Dynamic buffers' contents, in one place: the upload ring (its mapped host buffer and its
// per-frame regions) and where each dynamic buffer's contents are now (DynamicContents, whose
// fields only this unit writes).
//
// Write-discard renames a buffer onto a fresh slice, so draws recorded earlier keep reading
// the old one. Placing a buffer used in a later frame copies its last contents (the shadow)
// into that frame's region, because the region its slice was in will be reused. The frame
// queue begins each frame's region once, when the frame begins.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/Types.h"
#include "platform/gpu/detail/HostBuffer.h"
#include "platform/gpu/detail/UploadRing.h"

namespace gpu::detail {

class Core;

// Where one dynamic buffer's contents are now: a slice of the ring, the frame it was taken in,
// and the last contents written (the shadow), from which a later frame's slice is filled.
class DynamicContents {
  public:
    // Sizes the shadow, filled from `initial` when given (creation-time data).
    void start(std::uint64_t size, const void* initial);

    VkBuffer buffer() const { return buffer_; }
    VkDeviceSize offset() const { return offset_; }
    std::uint64_t serial() const { return serial_; }
    const std::vector<std::uint8_t>& shadow() const { return shadow_; }

  private:
    friend class DynamicUploads;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceSize offset_ = 0;
    std::uint64_t serial_ = ~0ull;
    std::vector<std::uint8_t> shadow_;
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

    // The buffer's contents in this frame's region, and the bytes that cost the ring, or
    // nothing when the ring is full. Write-discard renames: a fresh slice of `size` bytes
    // becomes the contents (draws recorded earlier keep the old one). Otherwise the contents
    // are placed: already there (0 bytes), or copied from the shadow into a fresh slice.
    std::optional<std::uint64_t> rename(DynamicContents& contents, std::uint64_t size);
    std::optional<std::uint64_t> place(DynamicContents& contents) {
        if (contents.serial_ == serial_) {
            return 0;
        }
        return placeFromShadow(contents);
    }
    // Where the CPU writes the current contents.
    std::uint8_t* cpuAddress(const DynamicContents& contents) const;
    // Keeps the current contents for later frames (after a map).
    void keep(DynamicContents& contents) const;

  private:
    std::optional<std::uint64_t> placeFromShadow(DynamicContents& contents);

    UploadRing ring_;
    HostBuffer storage_;
    std::uint64_t serial_ = 0;
};

} // namespace gpu::detail
