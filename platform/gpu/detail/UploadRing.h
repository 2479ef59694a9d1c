#pragma once
// The per-frame upload ring: one persistently mapped buffer split into one region per frame in
// flight. Write-discard maps take aligned slices of the current frame's region; a region is
// reused only after its frame's fence, so slices handed out earlier stay intact while the GPU
// reads them. The ring never grows during a frame: running out is a reported error.
//
// Plain arithmetic over a memory block, so it is unit-tested without Vulkan.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gpu::detail {

class UploadRing {
  public:
    UploadRing() = default;
    UploadRing(std::uint8_t* base, std::uint64_t regionSize, std::uint32_t regions,
               std::uint64_t alignment);

    // Makes region `slot` current and empty; only call once that region's frame has finished.
    void beginFrame(std::uint32_t slot);

    // An aligned slice of the current region, or nothing when the region is full.
    std::optional<std::uint64_t> allocate(std::uint64_t size);

    std::uint8_t* cpuAddress(std::uint64_t offset) const { return base_ + offset; }
    std::uint64_t used() const { return head_ - regionStart_; }
    std::uint64_t regionSize() const { return regionSize_; }

  private:
    std::uint8_t* base_ = nullptr;
    std::uint64_t regionSize_ = 0;
    std::uint32_t regions_ = 0;
    std::uint64_t alignment_ = 1;
    std::uint64_t regionStart_ = 0;
    std::uint64_t head_ = 0;
};

} // namespace gpu::detail
