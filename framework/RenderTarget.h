#pragma once

#include "framework/ClipPlanes.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"
#include "platform/math/Matrix.h"

#include <cstdint>
#include <memory>

// An off-screen colour target with its own depth buffer: a four-float colour texture to draw
// into and sample afterwards, a depth-stencil texture of the same size, a viewport covering
// both, and perspective and orthographic projections for that size. The size never changes.
class RenderTarget {
  public:
    // Null when the size or planes are unusable or any texture or view cannot be made.
    static std::unique_ptr<RenderTarget> create(gpu::Device* device, std::int32_t width,
                                                std::int32_t height, float nearPlane,
                                                float farPlane);
    // The same with the planes named (the framework's calls), so that they cannot change places
    // unnoticed.
    static std::unique_ptr<RenderTarget> create(gpu::Device* device, std::int32_t width,
                                                std::int32_t height, NearPlane nearPlane,
                                                FarPlane farPlane) {
        return create(device, width, height, nearPlane.distance, farPlane.distance);
    }
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Replaces the bound targets and viewport with this target's.
    void bindAsTarget(gpu::DeviceContext* context);
    // Clears colour to the given values and depth (not stencil) to 1.0.
    void clearTarget(gpu::DeviceContext* context, float red, float green, float blue, float alpha);
    // The colour texture for sampling (its one mip level); borrowed.
    gpu::ShaderResourceView* getTextureView() const { return shaderResourceView.get(); }
    math::Matrix getProjectionMatrix() const { return projectionMatrix; }
    math::Matrix getOrthoMatrix() const { return orthoMatrix; }
    std::int32_t getTargetWidth() const { return targetWidth; }
    std::int32_t getTargetHeight() const { return targetHeight; }

  private:
    RenderTarget() = default;
    bool createTextures(gpu::Device* device);

    std::int32_t targetWidth = 0;                         // width in pixels
    std::int32_t targetHeight = 0;                        // height in pixels
    gpu::Ref<gpu::Texture2D> renderTargetTexture;         // the colour texture
    gpu::Ref<gpu::RenderTargetView> renderTargetView;     // for drawing into it
    gpu::Ref<gpu::ShaderResourceView> shaderResourceView; // for sampling it
    gpu::Ref<gpu::Texture2D> depthStencilBuffer;          // the depth-stencil texture
    gpu::Ref<gpu::DepthStencilView> depthStencilView;     // for drawing with depth
    gpu::Viewport viewport;                               // the whole texture
    math::Matrix projectionMatrix;                        // perspective for this size
    math::Matrix orthoMatrix;                             // orthographic for this size, pixels
};

static_assert(alignof(RenderTarget) >= 16, "holds SIMD-aligned matrices");
