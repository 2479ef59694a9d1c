/*
 * Hands out offsets by moving a head forward through the current region; beginFrame picks the
 * region and puts the head back at its start.
 */
#include "platform/gpu/detail/UploadRing.h"

namespace gpu::detail {

UploadRing::UploadRing(std::uint8_t* base, std::uint64_t regionSize, std::uint32_t regions,
                       std::uint64_t alignment)
    : base_(base), regionSize_(regionSize), regions_(regions),
      alignment_(alignment ? alignment : 1) {
    beginFrame(0);
}

void UploadRing::beginFrame(std::uint32_t slot) {
    regionStart_ = static_cast<std::uint64_t>(slot % (regions_ ? regions_ : 1)) * regionSize_;
    head_ = regionStart_;
}

std::optional<std::uint64_t> UploadRing::allocate(std::uint64_t size) {
    // Rounds the head up to the alignment: 260 with an alignment of 256 gives 512.
    const std::uint64_t offset = (head_ + alignment_ - 1) / alignment_ * alignment_;
    if (size > regionSize_ || offset + size > regionStart_ + regionSize_) {
        return std::nullopt;
    }
    head_ = offset + size;
    return offset;
}

} // namespace gpu::detail
