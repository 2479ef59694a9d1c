#pragma once
// What a context has bound as its output, checked and read back the same way by the tests of
// everything that binds a whole target (the render device's back buffer, render targets).

#include "platform/gpu/Context.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testsupport {

// One viewport is bound, and it is the whole of a width-by-height target: from the top-left
// corner, over the full depth range.
inline testing::AssertionResult boundViewportCovers(gpu::DeviceContext& context, float width,
                                                    float height) {
    gpu::Viewport bound[2];
    std::uint32_t count = 2;
    context.rsGetViewports(&count, bound);
    if (count != 1) {
        return testing::AssertionFailure() << count << " viewports bound, not 1";
    }
    const gpu::Viewport& v = bound[0];
    if (v.topLeftX == 0.0f && v.topLeftY == 0.0f && v.width == width && v.height == height &&
        v.minDepth == 0.0f && v.maxDepth == 1.0f) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "viewport at (" << v.topLeftX << ", " << v.topLeftY << "), " << v.width << " by "
           << v.height << ", depth " << v.minDepth << " to " << v.maxDepth << "; expected (0, 0), "
           << width << " by " << height << ", depth 0 to 1";
}

// The first colour target and the depth-stencil buffer bound, and what they held when last
// read back.
struct BoundOutput {
    gpu::Ref<gpu::RenderTargetView> view;
    gpu::Ref<gpu::DepthStencilView> depthView;
    gpu::TextureReadback colour;
    gpu::TextureReadback depth;
    gpu::TextureReadback stencil;
};

// Exactly one colour target and a depth-stencil buffer are bound; `output` gets both.
inline testing::AssertionResult boundOneTarget(gpu::DeviceContext& context, BoundOutput& output) {
    gpu::Ref<gpu::RenderTargetView> views[2];
    context.omGetRenderTargets(2, views, &output.depthView);
    output.view = views[0];
    if (!views[0] || views[1] || !output.depthView) {
        return testing::AssertionFailure()
               << (views[0] ? 1 : 0) + (views[1] ? 1 : 0) << " of the first two colour targets and "
               << (output.depthView ? "a" : "no") << " depth-stencil buffer bound";
    }
    return testing::AssertionSuccess();
}

// Reads the colour, depth and stencil the bound output holds now.
inline testing::AssertionResult readBack(gpu::DeviceContext& context, BoundOutput& output) {
    if (!output.view || !output.depthView) {
        return testing::AssertionFailure() << "no colour target or no depth-stencil buffer bound";
    }
    gpu::Texture2D* const depthTexture = output.depthView->texture();
    if (context.readTexture(output.view->texture(), 0, gpu::ReadAspect::Color, &output.colour) !=
            gpu::Result::Ok ||
        context.readTexture(depthTexture, 0, gpu::ReadAspect::Depth, &output.depth) !=
            gpu::Result::Ok ||
        context.readTexture(depthTexture, 0, gpu::ReadAspect::Stencil, &output.stencil) !=
            gpu::Result::Ok) {
        return testing::AssertionFailure() << "the output could not be read back";
    }
    return testing::AssertionSuccess();
}

} // namespace testsupport
