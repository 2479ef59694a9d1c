#pragma once
// The Vulkan half of each object: its handles, and the state the context orders it by (a
// buffer's accesses, a texture's last use and pending clear, a view's hidden counter). Each
// gives its handles to the core's delete queue when its object goes; the pass tracker reads
// and writes these without the core.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gpu/Objects.h"
#include "platform/gpu/detail/BufferUse.h"
#include "platform/gpu/detail/DynamicUploads.h"
#include "platform/gpu/detail/ImageUse.h"
#include "platform/gpu/detail/Vk.h"

namespace gpu::detail {

class Core;

struct BufferNative {
    std::shared_ptr<Core> core; // empty in unit tests
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // A dynamic buffer's contents live in the upload ring (DynamicUploads keeps them).
    DynamicContents dynamic;
    bool mapped = false;
    // Its accesses, ordered by the context (not for dynamic buffers, which only the CPU writes).
    TrackedBuffer tracked;
    ~BufferNative();
};

struct TextureNative {
    std::shared_ptr<Core> core;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspects = 0;
    TrackedImage tracked; // its last use and pending clear, the pass tracker's to change
    std::uint32_t mipLevels = 1;
    Format storage = Format::Unknown; // the image's format, when the description's is typeless
    ~TextureNative();                 // the image and its memory are always the texture's own
};

// The hidden counter of an append, consume or counter view: a 4-byte buffer of its own, and the
// initial count a binding asked for, written before the next dispatch or draw that uses it.
struct UavCounter {
    TrackedBuffer tracked;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    bool pending = false;
    std::uint32_t value = 0;
};

struct ViewNative {
    std::shared_ptr<Core> core;
    VkImageView view = VK_NULL_HANDLE;
    VkBufferView texel = VK_NULL_HANDLE; // typed buffer views
    UavCounter counter;                  // unordered-access views with a counter
    ~ViewNative();
};

struct SamplerNative {
    std::shared_ptr<Core> core;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerNative();
};

struct ShaderNative {
    std::shared_ptr<Core> core;
    VkShaderModule module = VK_NULL_HANDLE;
    ~ShaderNative();
};

// A query's uses take slots in the per-frame pools, so it can be used every frame or twice in
// one; the results of its latest use are copied here once that frame has finished.
struct QueryNative {
    std::uint64_t issuedSerial = 0; // frame whose commands hold the latest use; 0 never issued
    std::uint32_t slot = 0;         // in that frame's pool
    bool began = false;
    bool ready = false; // `results` hold the latest use's values
    std::array<std::uint64_t, kPipelineStatisticsCount> results{};
};

// The format a texture's image really has (a typeless texture's depth or colour format).
inline Format storageFormat(const Texture2D& texture) {
    const Format storage = texture.native().storage;
    return storage != Format::Unknown ? storage : texture.getDesc().format;
}

} // namespace gpu::detail
