/*
 * Builds an off-screen colour texture with its own depth buffer and lets callers draw into it.
 * Creation settles the size first, because the textures, the viewport and both projections are all
 * derived from the clamped width and height. A failure at any step gives the caller null, so an
 * existing object has its views ready. Binding and clearing then work on the caller's context with
 * those stored views and keep no state of their own.
 */
#include "framework/RenderTarget.h"

#include "framework/DepthStencil.h"

#include <algorithm>
#include <cmath>

// The plane tests are written as negated comparisons so that a NaN fails them too. The far plane
// may be nearer than the near plane, as only their distance apart is checked.
std::unique_ptr<RenderTarget> RenderTarget::create(gpu::Device* device, std::int32_t width,
                                                   std::int32_t height, float nearPlane,
                                                   float farPlane) {
    // The projections need a visible size and two distinct planes in front of the eye.
    if (device == nullptr || width <= 0 || height <= 0 || !(nearPlane > 0.0f) ||
        !(farPlane > 0.0f) || !(std::fabs(farPlane - nearPlane) > 0.00001f)) {
        return nullptr;
    }
    std::unique_ptr<RenderTarget> self(new RenderTarget());
    // No larger than the device can draw into, like the back buffer (RenderDevice).
    const gpu::SizeLimit largest = device->largestTargetSize();
    // Each side is cut separately, so the shape can change: with a limit of 16384, a request for
    // 20000 x 1000 becomes 16384 x 1000. The aspect ratio below therefore uses the stored size,
    // not the arguments.
    self->targetWidth = std::min(width, static_cast<std::int32_t>(largest.width));
    self->targetHeight = std::min(height, static_cast<std::int32_t>(largest.height));
    if (!self->createTextures(device)) {
        return nullptr;
    }
    const float w = static_cast<float>(self->targetWidth);
    const float h = static_cast<float>(self->targetHeight);
    self->viewport = {.topLeftX = 0.0f,
                      .topLeftY = 0.0f,
                      .width = w,
                      .height = h,
                      .minDepth = 0.0f,
                      .maxDepth = 1.0f};
    // The field of view is a quarter of pi, 45 degrees; an 800 x 600 target gives an aspect ratio
    // of about 1.33.
    self->projectionMatrix = math::perspective(3.141592654f / 4.0f, w / h, nearPlane, farPlane);
    self->orthoMatrix = math::orthographic(w, h, nearPlane, farPlane);
    return self;
}

bool RenderTarget::createTextures(gpu::Device* device) {
    const auto w = static_cast<std::uint32_t>(targetWidth);
    const auto h = static_cast<std::uint32_t>(targetHeight);
    const gpu::Texture2DDesc colourDesc{
        .width = w,
        .height = h,
        .mipLevels = 1,
        .arraySize = 1,
        .format = gpu::Format::R32G32B32A32_FLOAT,
        .sampleDesc = {.count = 1, .quality = 0},
        .usage = gpu::Usage::Default,
        .bindFlags = gpu::BindFlag::RenderTarget | gpu::BindFlag::ShaderResource,
        .debugName = "render target colour",
    };
    const gpu::RenderTargetViewDesc targetViewDesc{
        .format = colourDesc.format,
        .viewDimension = gpu::ViewDimension::Texture2D,
        .texture2D = {.mipSlice = 0},
    };
    const gpu::ShaderResourceViewDesc resourceViewDesc{
        .format = colourDesc.format,
        .viewDimension = gpu::ViewDimension::Texture2D,
        .texture2D = {.mostDetailedMip = 0, .mipLevels = 1},
    };
    // The order matters, since both views are made from the texture. The chain stops at the first
    // failure, and whatever was already made is released with the object.
    return gpu::succeeded(device->createTexture2D(colourDesc, nullptr, &renderTargetTexture)) &&
           gpu::succeeded(device->createRenderTargetView(renderTargetTexture.get(), &targetViewDesc,
                                                         &renderTargetView)) &&
           gpu::succeeded(device->createShaderResourceView(
               renderTargetTexture.get(), &resourceViewDesc, &shaderResourceView)) &&
           makeDepthStencil(device, w, h, "render target depth", depthStencilBuffer,
                            depthStencilView);
}

RenderTarget::~RenderTarget() {
    // Views are let go before the textures they refer to.
    depthStencilView.reset();
    depthStencilBuffer.reset();
    shaderResourceView.reset();
    renderTargetView.reset();
    renderTargetTexture.reset();
}

// The earlier targets and viewport are not remembered, so the caller must bind its own again
// before drawing elsewhere.
void RenderTarget::bindAsTarget(gpu::DeviceContext* context) {
    gpu::RenderTargetView* const views[] = {renderTargetView.get()};
    context->omSetRenderTargets(1, views, depthStencilView.get());
    context->rsSetViewports(1, &viewport);
}

void RenderTarget::clearTarget(gpu::DeviceContext* context, float red, float green, float blue,
                               float alpha) {
    const float color[4] = {red, green, blue, alpha};
    context->clearRenderTargetView(renderTargetView.get(), color);
    // Only the depth flag is passed, so the final 0, the stencil value, has no effect.
    context->clearDepthStencilView(depthStencilView.get(), gpu::ClearFlag::Depth, 1.0f, 0);
}
