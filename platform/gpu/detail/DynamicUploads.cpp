#include "platform/gpu/detail/DynamicUploads.h"

#include <cstring>

#include "platform/gpu/detail/Core.h"

namespace gpu::detail {

void DynamicContents::start(std::uint64_t size, const void* initial) {
    shadow_.assign(static_cast<std::size_t>(size), 0);
    if (initial != nullptr) {
        std::memcpy(shadow_.data(), initial, shadow_.size());
    }
}

Result DynamicUploads::initialise(Core& core, std::uint64_t bytesPerFrame, std::uint32_t frames,
                                  std::uint64_t alignment, std::uint64_t serial) {
    const Result r = HostBuffer::create(
        core, bytesPerFrame * frames,
        VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
            VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
            // dynamic structured buffers and indirect arguments
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
        "upload ring", storage_);
    if (failed(r)) {
        return r;
    }
    useMemory(storage_.mapped(), bytesPerFrame, frames, alignment, serial);
    return Result::Ok;
}

void DynamicUploads::useMemory(std::uint8_t* base, std::uint64_t bytesPerFrame,
                               std::uint32_t frames, std::uint64_t alignment,
                               std::uint64_t serial) {
    ring_ = UploadRing(base, bytesPerFrame, frames, alignment);
    serial_ = serial;
}

void DynamicUploads::beginFrame(std::uint32_t slot, std::uint64_t serial) {
    ring_.beginFrame(slot);
    serial_ = serial;
}

std::optional<std::uint64_t> DynamicUploads::rename(DynamicContents& contents, std::uint64_t size) {
    const auto offset = ring_.allocate(size);
    if (!offset) {
        return std::nullopt;
    }
    contents.buffer_ = storage_.buffer();
    contents.offset_ = *offset;
    contents.serial_ = serial_;
    return size;
}

std::optional<std::uint64_t> DynamicUploads::placeFromShadow(DynamicContents& contents) {
    const std::optional<std::uint64_t> bytes = rename(contents, contents.shadow_.size());
    if (bytes) {
        std::memcpy(cpuAddress(contents), contents.shadow_.data(), contents.shadow_.size());
    }
    return bytes;
}

std::uint8_t* DynamicUploads::cpuAddress(const DynamicContents& contents) const {
    return ring_.cpuAddress(contents.offset_);
}

void DynamicUploads::keep(DynamicContents& contents) const {
    std::memcpy(contents.shadow_.data(), cpuAddress(contents), contents.shadow_.size());
}

} // namespace gpu::detail
