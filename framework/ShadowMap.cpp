/*
 * Builds a square depth texture with its two views, comparison sampler and viewport, and readies
 * it for a pass drawn from the light. create hands out a map only once createObjects has made
 * everything, so a caller never holds a half-built one. In each use bindAndClear comes first, then
 * the casters are drawn, then the depth view is sampled.
 */
#include "framework/ShadowMap.h"

std::unique_ptr<ShadowMap> ShadowMap::create(gpu::Device* device, std::int32_t size) {
    if (device == nullptr || size <= 0) {
        return nullptr;
    }
    std::unique_ptr<ShadowMap> map(new ShadowMap());
    // Set before createObjects, which takes the texture's side and the viewport from it.
    map->size = size;
    if (!map->createObjects(device)) {
        return nullptr;
    }
    return map;
}

ShadowMap::~ShadowMap() = default;

bool ShadowMap::createObjects(gpu::Device* device) {
    const auto side = static_cast<std::uint32_t>(size);
    if (gpu::failed(device->createTexture2D(
            {.width = side,
             .height = side,
             .format = gpu::Format::R24G8_TYPELESS,
             .bindFlags = gpu::BindFlag::DepthStencil | gpu::BindFlag::ShaderResource,
             .debugName = "shadow map"},
            nullptr, &depthTexture))) {
        return false;
    }
    // A typeless texture leaves the meaning of its bits to its views, so each view has to name a
    // format.
    gpu::DepthStencilViewDesc target;
    target.format = gpu::Format::D24_UNORM_S8_UINT;
    gpu::ShaderResourceViewDesc sampled;
    sampled.format = gpu::Format::R24_UNORM_X8_TYPELESS;
    if (gpu::failed(device->createDepthStencilView(depthTexture.get(), &target, &depthTarget)) ||
        gpu::failed(device->createShaderResourceView(depthTexture.get(), &sampled, &depthView))) {
        return false;
    }
    // White border: beyond the map the depth is the far plane, so nothing there is shadowed.
    if (gpu::failed(device->createSamplerState({.filter = gpu::Filter::ComparisonMinMagMipLinear,
                                                .addressU = gpu::TextureAddressMode::Border,
                                                .addressV = gpu::TextureAddressMode::Border,
                                                .addressW = gpu::TextureAddressMode::Border,
                                                .comparisonFunc = gpu::ComparisonFunc::LessEqual,
                                                .debugName = "shadow map comparison"},
                                               &comparisonSampler))) {
        return false;
    }
    viewport = {0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size), 0.0f, 1.0f};
    return true;
}

void ShadowMap::bindAndClear(gpu::DeviceContext* context) {
    context->omSetRenderTargets(0, nullptr, depthTarget.get());
    context->rsSetViewports(1, &viewport);
    // The less-or-equal test passes until a caster writes something nearer: a point at 0.4 passes
    // against 1.0 but fails once 0.3 is stored.
    context->clearDepthStencilView(depthTarget.get(), gpu::ClearFlag::Depth, 1.0f, 0);
}
