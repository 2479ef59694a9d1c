/*
 * Makes the texture first and then the view from it, stopping at the first step the device
 * refuses.
 */
#include "framework/DepthStencil.h"

bool makeDepthStencil(gpu::Device* device, std::uint32_t width, std::uint32_t height,
                      const char* debugName, gpu::Ref<gpu::Texture2D>& texture,
                      gpu::Ref<gpu::DepthStencilView>& view) {
    const gpu::Texture2DDesc desc{
        .width = width,
        .height = height,
        .mipLevels = 1,
        .arraySize = 1,
        .format = gpu::Format::D24_UNORM_S8_UINT,
        .sampleDesc = {.count = 1, .quality = 0},
        .usage = gpu::Usage::Default,
        .bindFlags = gpu::BindFlag::DepthStencil,
        .debugName = debugName,
    };
    // No initial data is passed, so the contents mean nothing until the first clear.
    if (gpu::failed(device->createTexture2D(desc, nullptr, &texture))) {
        return false;
    }
    const gpu::DepthStencilViewDesc viewDesc{
        .format = desc.format,
        .viewDimension = gpu::ViewDimension::Texture2D,
        .texture2D = {.mipSlice = 0},
    };
    // A failure here comes after `texture` was filled, so only the returned value tells whether
    // both objects exist.
    return gpu::succeeded(device->createDepthStencilView(texture.get(), &viewDesc, &view));
}
