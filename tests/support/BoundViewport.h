#pragma once
// What a context has bound as its viewport, checked the same way by the tests of everything
// that binds a whole target (the render device's back buffer, render targets).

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

} // namespace testsupport
