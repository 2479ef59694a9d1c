#pragma once
// What an image is used for, and the ordering each use needs on a GPU that runs commands out of
// order. Every use has exactly one layout, so an image's whole state is its last use and
// whether that use has happened since the last barrier into it. A barrier is needed for a new
// use (a new layout), and for a write after any access in the same layout (clear after clear,
// a pass after a pass into the same target); reads after reads in one layout need none.
//
// The layer keeps every mip and aspect of an image in one layout (it refuses drawing into some
// mips of a texture while sampling others), so one state per image is exact for what it allows;
// two writes to different mips of one image get a barrier they would not strictly need.

#include <cstdint>

#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

enum class ImageUse : std::uint8_t {
    Undefined,   // never used: no contents, no layout
    ColorTarget, // a pass draws into it (load, blend, store)
    DepthTarget, // a pass tests and writes depth and stencil
    Sampled,     // programs read it
    CopyDst,     // cleared or filled outside a pass
    CopySrc,     // copied out (read-back, present)
    Acquired,    // a swap-chain image just acquired: its semaphore wait covers transfer and output
    Present,     // handed to the presentation engine
    CopyWithin,  // copied from one of its subresources into another (copies, mip generation)
    Storage,     // programs read and write it through an unordered-access view
};

struct UseInfo {
    VkImageLayout layout;
    VkPipelineStageFlags2 stages;
    VkAccessFlags2 access;
    bool writes;
    const char* name;
};
const UseInfo& useInfo(ImageUse use);

struct ImageState {
    ImageUse use = ImageUse::Undefined;
    bool usedSinceBarrier = false; // the use has happened since the barrier that began it
};

// Whether `next` may follow what the image went through without a barrier.
inline bool needsBarrier(const ImageState& state, ImageUse next) {
    return state.use != next || (useInfo(next).writes && state.usedSinceBarrier);
}

// A clear asked for outside a pass: it waits on the texture until the texture is next used,
// then becomes that pass's load operation, or a transfer clear before any other use.
struct PendingClear {
    bool color = false;
    bool depth = false;
    bool stencil = false;
    std::uint32_t firstMip = 0;
    std::uint32_t mipCount = 1;
    std::uint32_t firstSlice = 0;
    std::uint32_t sliceCount = 1;
    VkClearColorValue colorValue{};
    float depthValue = 0.0f;
    std::uint32_t stencilValue = 0;
    bool any() const { return color || depth || stencil; }
};

// A texture's ordering state: its last use and the clear waiting for its next one. The pass
// tracker (Passes.*) decides both; only creation sets where a new texture starts.
struct TrackedImage {
    ImageState state;
    PendingClear clear;
};

// The one place an image barrier is set up: from what `from` did to what `to` will do, over
// every mip and the given aspects.
VkImageMemoryBarrier2 imageBarrier(VkImage image, VkImageAspectFlags aspects, ImageUse from,
                                   ImageUse to);
} // namespace gpu::detail
