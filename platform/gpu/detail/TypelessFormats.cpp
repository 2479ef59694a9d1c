/*
 * Turns a typeless depth format into concrete ones in two steps: the storage format follows from
 * the bind flags, and a view's format from the requested format, that storage and the kind of
 * view.
 */
#include "platform/gpu/detail/TypelessFormats.h"

namespace gpu::detail {

Format storageFormat(Format format, BindFlag bindFlags) {
    const bool depth = has(bindFlags, BindFlag::DepthStencil);
    switch (format) {
    case Format::R24G8_TYPELESS:
        // Only a depth image has 24-bit depth with 8-bit stencil.
        return depth ? Format::D24_UNORM_S8_UINT : Format::Unknown;
    case Format::R32_TYPELESS:
        return depth ? Format::D32_FLOAT : Format::R32_FLOAT;
    default:
        return format;
    }
}

Format viewFormatOf(Format format, Format storage, ViewKind kind) {
    if (!isTypeless(format)) {
        return format;
    }
    // The storage tells the two R32_TYPELESS cases apart: D32_FLOAT takes a depth-stencil view and
    // refuses a render target, R32_FLOAT the reverse.
    const bool depth = formatLayout(storage).depth;
    switch (kind) {
    case ViewKind::DepthStencil:
        return depth ? storage : Format::Unknown;
    case ViewKind::RenderTarget:
        return depth ? Format::Unknown : storage;
    case ViewKind::ShaderResource:
        return format == Format::R24G8_TYPELESS ? Format::R24_UNORM_X8_TYPELESS : Format::R32_FLOAT;
    }
    return Format::Unknown;
}

} // namespace gpu::detail
