// The shadows example in-process, offscreen from its build folder: the shadow pass is a pass of
// its own in the "Frame" window, and the scene pass reads what it drew.
#include "ShadowsApp.h"

#include "framework/InputState.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ShadowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<ShadowsApp>();
        app->renderOffscreen();
        app->watchShaders(false);
        app->setUp(nullptr, nullptr, 1200, 675, &input, false, false);
        ASSERT_NE(app->getRenderDevice(), nullptr);
        ASSERT_TRUE(app->getRenderDevice()->getDevice()->validationEnabled() ||
                    !testsupport::validationLayerExpected());
    }
    void TearDown() override {
        if (app && app->getRenderDevice()) {
            EXPECT_EQ(app->getRenderDevice()->getDevice()->validationMessageCount(), 0u);
        }
        app.reset();
    }
    void runFrames(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(app->runFrame());
            input.frameStepDone();
        }
    }

    InputState input;
    std::unique_ptr<ShadowsApp> app;
};

TEST_F(ShadowsTest, TheFrameWindowShowsTheShadowPass) {
    app->getInspector()->setShown(true);
    runFrames(5);
    EXPECT_EQ(app->getInspector()->passNames(),
              (std::vector<std::string>{"shadow", "scene", "overlay"}));
    ASSERT_TRUE(app->getInspector()->passes().has_value());
    const PassQueries::Sample& sample = *app->getInspector()->passes();
    ASSERT_EQ(sample.statistics.size(), 3u);
    const gpu::QueryDataPipelineStatistics& shadow = sample.statistics[0];
    const gpu::QueryDataPipelineStatistics& scene = sample.statistics[1];
    // The same meshes from the light, then from the camera (lavapipe counts fragments in the
    // depth-only pass as pixel invocations too, so only the clipper's count tells it drew).
    EXPECT_GT(shadow.cInvocations, 500u);
    EXPECT_GT(scene.cInvocations, 500u);
    EXPECT_GT(scene.psInvocations, 10000u);
}

// The floating ball's shadow on the ground, where nothing else is drawn, is darker than the
// ground below it.
TEST_F(ShadowsTest, TheFloatingBallsShadowIsDarkerThanTheGroundAroundIt) {
    runFrames(2);
    RenderDevice* device = app->getRenderDevice();
    gpu::TextureReadback back;
    ASSERT_EQ(device->getDeviceContext()->readTexture(device->getBackBuffer(), 0,
                                                      gpu::ReadAspect::Color, &back),
              gpu::Result::Ok);
    const auto brightness = [&back](double x, double y) {
        const auto p = back.rgba8(std::uint32_t(x * back.width), std::uint32_t(y * back.height));
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    const double shadow = brightness(0.881, 0.525);
    const double lit = brightness(0.881, 0.615);
    EXPECT_LT(shadow, 0.6 * lit);
    EXPECT_GT(lit, 120.0);
}

} // namespace
