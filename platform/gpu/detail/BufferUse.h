#pragma once
// What a buffer is used for, and the ordering each use needs on a GPU that runs commands out of
// order. Buffers have no layouts, so unlike images (ImageUse.h) a buffer's state is its last
// write and which reads have been ordered after it:
// - a read needs a barrier only after a write that has not yet been made visible to that kind
//   of read; reads after reads never need one;
// - a write needs one after any earlier access (a write, or reads that must finish first). So
//   two dispatches writing one unordered-access buffer are ordered, as Direct3D 11 orders them.
// Dynamic buffers are written by the CPU only and are not tracked.

#include <cstdint>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

enum class BufferUse : std::uint8_t {
    None,        // no write since creation (a creation upload is waited for)
    VertexInput, // read as vertices
    IndexInput,  // read as indices
    Indirect,    // read as the arguments of an indirect draw or dispatch
    ShaderRead,  // read by programs through a shader-resource view
    Storage,     // read and written by programs through an unordered-access view
    CopySrc,     // copied out (read-back, structure counts)
    CopyDst,     // written by a copy or fill (counters' initial values, structure counts)
    Count,
};

struct BufferUseInfo {
    VkPipelineStageFlags2 stages;
    VkAccessFlags2 access;
    bool writes;
    const char* name;
};
const BufferUseInfo& bufferUseInfo(BufferUse use);

constexpr std::uint16_t useBit(BufferUse use) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(use));
}

struct BufferState {
    BufferUse write = BufferUse::None; // the last write
    std::uint16_t ordered = 0;         // reads (useBit) ordered after that write
    std::uint16_t reads = 0;           // reads since that write (a later write waits for them)
};

// The barrier a buffer needs before `next`: from its last write and the reads since.
struct BufferBarrier {
    VkBuffer buffer = VK_NULL_HANDLE;
    const NamedObject* owner = nullptr; // the buffer, or the view whose counter it is
    BufferUse fromWrite = BufferUse::None;
    std::uint16_t fromReads = 0;
    BufferUse to = BufferUse::None;
};

// The barrier `next` needs, if any, and the state after it.
bool bufferNeedsBarrier(const BufferState& state, BufferUse next);
void applyBufferUse(BufferState& state, BufferUse next);

// A buffer whose accesses the context orders: a buffer's own, or an unordered-access view's
// hidden counter.
struct TrackedBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    const NamedObject* owner = nullptr;
    BufferState state;
};

// The one place a buffer barrier is set up.
VkBufferMemoryBarrier2 bufferBarrier(const BufferBarrier& barrier);

} // namespace gpu::detail
