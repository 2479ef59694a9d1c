#include "platform/gpu/detail/Natives.h"

#include "platform/gpu/detail/Core.h"

namespace gpu::detail {

// ---- Natives: each gives its Vulkan objects to the delete queue -----------------------------

BufferNative::~BufferNative() {
    if (core) {
        core->frames().retire(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(buffer));
        core->frames().retire(VK_OBJECT_TYPE_DEVICE_MEMORY,
                              reinterpret_cast<std::uint64_t>(memory));
    }
}

TextureNative::~TextureNative() {
    if (core) {
        core->frames().retire(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(image));
        core->frames().retire(VK_OBJECT_TYPE_DEVICE_MEMORY,
                              reinterpret_cast<std::uint64_t>(memory));
    }
}

ViewNative::~ViewNative() {
    if (core) {
        core->frames().retire(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(view));
        core->frames().retire(VK_OBJECT_TYPE_BUFFER_VIEW, reinterpret_cast<std::uint64_t>(texel));
        core->frames().retire(VK_OBJECT_TYPE_BUFFER,
                              reinterpret_cast<std::uint64_t>(counter.tracked.buffer));
        core->frames().retire(VK_OBJECT_TYPE_DEVICE_MEMORY,
                              reinterpret_cast<std::uint64_t>(counter.memory));
    }
}

SamplerNative::~SamplerNative() {
    if (core) {
        core->frames().retire(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(sampler));
    }
}

ShaderNative::~ShaderNative() {
    if (core) {
        core->frames().retire(VK_OBJECT_TYPE_SHADER_MODULE,
                              reinterpret_cast<std::uint64_t>(module));
    }
}

} // namespace gpu::detail
