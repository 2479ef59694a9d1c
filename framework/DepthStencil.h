#pragma once

#include "platform/gpu/Device.h"

#include <cstdint>

// The depth-stencil buffer the framework's targets draw with (the back buffer's and each
// render target's): a texture of 24-bit depth and 8-bit stencil with one mip level, and a view
// of it. False when either cannot be made.
bool makeDepthStencil(gpu::Device* device, std::uint32_t width, std::uint32_t height,
                      const char* debugName, gpu::Ref<gpu::Texture2D>& texture,
                      gpu::Ref<gpu::DepthStencilView>& view);
