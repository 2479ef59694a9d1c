#include "platform/gpu/detail/DynamicUploads.h"

#include <cstring>

#include "platform/gpu/detail/Core.h"

namespace gpu::detail {

Result DynamicUploads::initialise(Core& core, std::uint64_t bytesPerFrame, std::uint32_t frames,
                                  std::uint64_t alignment, std::uint64_t serial) {
    const Result r =
        HostBuffer::create(core, bytesPerFrame * frames,
                           VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                               VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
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

bool DynamicUploads::rename(BufferNative& buffer, std::uint64_t size) {
    const auto offset = ring_.allocate(size);
    if (!offset) {
        return false;
    }
    buffer.current = storage_.buffer();
    buffer.currentOffset = *offset;
    buffer.currentSerial = serial_;
    return true;
}

std::optional<std::uint64_t> DynamicUploads::placeFromShadow(BufferNative& buffer) {
    if (!rename(buffer, buffer.shadow.size())) {
        return std::nullopt;
    }
    std::memcpy(contents(buffer), buffer.shadow.data(), buffer.shadow.size());
    return buffer.shadow.size();
}

std::uint8_t* DynamicUploads::contents(const BufferNative& buffer) const {
    return ring_.cpuAddress(buffer.currentOffset);
}

void DynamicUploads::keep(BufferNative& buffer) const {
    std::memcpy(buffer.shadow.data(), contents(buffer), buffer.shadow.size());
}

} // namespace gpu::detail
