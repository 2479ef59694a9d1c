#pragma once
// Typeless depth textures: the format a texture's image is made in, and the format each kind of
// view of it names. A texture created as R24G8_TYPELESS or R32_TYPELESS with the depth-stencil
// bind flag is a depth image; its depth-stencil view names the depth format and its
// shader-resource view the format programs read depth as. No Vulkan here, so the rules are
// checked without a device.

#include "platform/gpu/Types.h"

namespace gpu::detail {

enum class ViewKind { ShaderResource, RenderTarget, DepthStencil };

// The format the texture's image has: a typeless depth format bound as depth-stencil becomes
// its depth format; Unknown when the layer cannot make the typeless format for these flags.
Format storageFormat(Format format, BindFlag bindFlags);

// The format a view of kind `kind` must name on a texture of `format` stored as `storage`;
// Unknown when that kind of view cannot see such a texture. A typed texture's views name its
// own format.
Format viewFormatOf(Format format, Format storage, ViewKind kind);

inline bool isTypeless(Format format) {
    return format == Format::R24G8_TYPELESS || format == Format::R32_TYPELESS;
}

} // namespace gpu::detail
