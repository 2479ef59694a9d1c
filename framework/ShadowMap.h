#pragma once

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <cstdint>
#include <memory>

// A light's shadow map: a square depth texture drawn from the light (depth alone, no colour
// target) and then sampled by the scene's programs through a comparison sampler, which answers
// per texel whether the scene point is no farther from the light than what the map holds.
// The texture is R24G8_TYPELESS, seen as D24_UNORM_S8_UINT while drawn into and as
// R24_UNORM_X8_TYPELESS while sampled. The light's matrices come from LightSource
// (buildViewMatrix, buildOrthoMatrix). The size never changes.
class ShadowMap {
  public:
    // Null when the size is unusable or the texture, a view or the sampler cannot be made.
    static std::unique_ptr<ShadowMap> create(gpu::Device* device, std::int32_t size);
    ~ShadowMap();
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    // Binds the depth texture as the only target, with a viewport covering it, and clears it
    // to the far plane (1.0): what no caster covers stays lit.
    void bindAndClear(gpu::DeviceContext* context);
    // The depth for sampling, and the comparison sampler to sample it with (less-or-equal,
    // bilinear, so each comparison already blends four texels; outside the map reads as the
    // far plane). Both borrowed.
    gpu::ShaderResourceView* getDepthView() const { return depthView.get(); }
    gpu::SamplerState* getComparisonSampler() const { return comparisonSampler.get(); }
    std::int32_t getSize() const { return size; }

  private:
    ShadowMap() = default;
    bool createObjects(gpu::Device* device);

    std::int32_t size = 0;                         // width and height in texels
    gpu::Ref<gpu::Texture2D> depthTexture;         // R24G8_TYPELESS
    gpu::Ref<gpu::DepthStencilView> depthTarget;   // for drawing from the light
    gpu::Ref<gpu::ShaderResourceView> depthView;   // for sampling afterwards
    gpu::Ref<gpu::SamplerState> comparisonSampler; // less-or-equal, linear, white border
    gpu::Viewport viewport;                        // the whole map
};
