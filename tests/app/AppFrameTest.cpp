// The demo's frame, run offscreen from the run directory with validation on: what each pass
// leaves on the context, read through its counters and getters rather than the screen.
#include "app/App1.h"
#include "framework/InputState.h"
#include "support/System.h"
#include "tools/bench/Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t kWidth = 1200;
constexpr std::int32_t kHeight = 675;

class AppFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<App1>();
        app->renderOffscreen();
        app->setUp(nullptr, nullptr, kWidth, kHeight, &input, false, false);
        ASSERT_NE(app->getRenderDevice(), nullptr);
        ASSERT_TRUE(app->getRenderDevice()->getDevice()->validationEnabled() ||
                    !testsupport::validationLayerExpected());
    }
    void TearDown() override {
        gpu::Device* device = app->getRenderDevice()->getDevice();
        EXPECT_EQ(device->validationMessageCount(), 0u);
        EXPECT_EQ(context()->errorCount(), 0u);
    }
    gpu::DeviceContext* context() const { return app->getRenderDevice()->getDeviceContext(); }

    InputState input;
    std::unique_ptr<App1> app;
};

// What the context shows right after each step of the frame.
struct StepView {
    std::uint64_t draws = 0;
    bool pixelSlot0Bound = false;
    bool pixelSlot1Bound = false;
    bool depthTestOn = false;
    bool backBufferBound = false;
};

TEST_F(AppFrameTest, EachPassDrawsItsShareWithTheDepthTestAndInputsThePassesRelyOn) {
    ASSERT_TRUE(app->runFrame()); // a whole frame first, so the next starts with its leftovers
    std::map<App1::FrameStep, StepView> seen;
    app->setFrameObserver([&](App1::FrameStep step) {
        StepView v;
        v.draws = context()->frameCounters().draws;
        gpu::Ref<gpu::ShaderResourceView> slots[2];
        context()->psGetShaderResources(0, 2, slots);
        v.pixelSlot0Bound = static_cast<bool>(slots[0]);
        v.pixelSlot1Bound = static_cast<bool>(slots[1]);
        v.depthTestOn = app->getRenderDevice()->isDepthTestOn();
        gpu::Ref<gpu::RenderTargetView> target;
        context()->omGetRenderTargets(1, &target, nullptr);
        v.backBufferBound = target && target->texture() == app->getRenderDevice()->getBackBuffer();
        seen[step] = v;
    });
    ASSERT_TRUE(app->runFrame());

    using S = App1::FrameStep;
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_FALSE(seen[S::InputsFreed].pixelSlot0Bound);
    EXPECT_FALSE(seen[S::InputsFreed].pixelSlot1Bound);
    // Three islands of underside, top and two light spheres; one quad per post pass.
    EXPECT_EQ(seen[S::Scene].draws - seen[S::InputsFreed].draws, 12u);
    EXPECT_EQ(seen[S::Edges].draws - seen[S::Scene].draws, 1u);
    EXPECT_EQ(seen[S::Bright].draws - seen[S::Edges].draws, 1u);
    EXPECT_EQ(seen[S::Final].draws - seen[S::Bright].draws, 1u);
    EXPECT_TRUE(seen[S::Scene].depthTestOn);
    EXPECT_FALSE(seen[S::Edges].depthTestOn);
    EXPECT_FALSE(seen[S::Bright].depthTestOn);
    EXPECT_TRUE(seen[S::Final].depthTestOn);
    EXPECT_TRUE(seen[S::Final].pixelSlot0Bound);
    EXPECT_TRUE(seen[S::Final].pixelSlot1Bound);
    EXPECT_FALSE(seen[S::Scene].backBufferBound);
    EXPECT_TRUE(seen[S::Final].backBufferBound);
    EXPECT_TRUE(seen[S::Gui].backBufferBound);
    EXPECT_TRUE(seen[S::Presented].backBufferBound);
}

TEST_F(AppFrameTest, SetUpPlacesTheCameraAndBuildsTargetsOfTheClientSize) {
    const math::Float3 p = app->getCamera()->getPosition();
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, -10.0f);
    EXPECT_EQ(app->getSceneTarget()->getTargetWidth(), kWidth);
    EXPECT_EQ(app->getSceneTarget()->getTargetHeight(), kHeight);
    EXPECT_EQ(app->getIslandCount(), 3);
    EXPECT_EQ(app->getIsland(1)->getLights()[4].getPosition().x, 150.0f);
}

// The bench's "start" places the camera where the demo's set-up leaves it, so that its figures
// are the demo's first view.
TEST_F(AppFrameTest, TheBenchStartsWhereTheDemosSetUpLeavesTheCamera) {
    const bench::CameraPlacement start = bench::startCamera();
    const FreeLookController* camera = app->getCamera();
    EXPECT_EQ(camera->getPosition(), (math::Float3{start.x, start.y, start.z}));
    // The bench places no roll.
    EXPECT_EQ(camera->getAngles(), (math::Float3{start.pitch, start.yaw, 0.0f}));
    EXPECT_EQ(start.name, "start");
}

TEST_F(AppFrameTest, EscapeHeldEndsTheFrameStepBeforeAnythingIsDrawn) {
    ASSERT_TRUE(app->runFrame());
    input.pressKey(27);
    bool rendered = false;
    app->setFrameObserver([&](App1::FrameStep) { rendered = true; });
    EXPECT_FALSE(app->runFrame());
    EXPECT_FALSE(rendered);
    EXPECT_EQ(context()->frameCounters().draws, 0u);
}

// Set-up runs the passes once with draws of no vertices, so the first frame makes no pipeline
// (its GUI draws nothing yet).
TEST_F(AppFrameTest, SetUpMakesThePassesPipelines) {
    // Set-up's work is counted with the first frame's: the counters roll over at a present.
    const std::uint64_t madeInSetUp = context()->frameCounters().pipelinesCreated;
    EXPECT_GT(madeInSetUp, 0u);
    ASSERT_TRUE(app->runFrame());
    EXPECT_EQ(context()->lastFrameCounters().pipelinesCreated, madeInSetUp);
}

// The GUI's default window shows from its second frame on, so the pipelines are all made by
// then; after that a frame only binds what exists and issues the same draws.
TEST_F(AppFrameTest, SteadyFramesCreateNoPipelines) {
    ASSERT_TRUE(app->runFrame());
    ASSERT_TRUE(app->runFrame());
    const std::uint64_t draws = context()->lastFrameCounters().draws;
    EXPECT_GT(draws, 15u); // the scene's, the post passes' and the GUI's
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(app->runFrame());
        EXPECT_EQ(context()->lastFrameCounters().pipelinesCreated, 0u);
        EXPECT_EQ(context()->lastFrameCounters().draws, draws);
    }
}

// Steady frames must not grow the process. Mesa 22.3's lavapipe builds a fresh copy of a program,
// and never frees it, at every draw that changes a constant buffer the program branches or loops
// on; the terrain's pixel program once looped over its point lights up to a count from its
// constant buffer, and the demo grew by 6.6 MB a frame. A frame here stays near 0, and a leak of
// 64 KiB a frame fails.
//
// The driver's per-frame scratch (about 20 MB while the tessellated islands are drawn) is in
// use until the GPU has finished the frame, and freed memory stays resident in whichever of
// glibc's arenas held it, so a plain reading of the resident size swings by several MB from frame
// to frame. Each reading here is taken once the GPU has finished all it was given, after the
// free memory of every arena went back to the system: the heap in use then moves by steps of
// under 1 MB (0 to 10 KiB a frame over the gap). The lowest reading of each over a run of
// frames is compared with the lowest over a run 60 frames later.
struct Footprint {
    std::uint64_t heapInUse = std::numeric_limits<std::uint64_t>::max(); // glibc's, all arenas
    std::uint64_t resident = std::numeric_limits<std::uint64_t>::max();
};

TEST_F(AppFrameTest, SteadyFramesKeepMemoryFlat) {
    constexpr int kWarmUp = 5;
    constexpr int kWindow = 10;
    constexpr int kGap = 60;
    // Half the leak to catch: 1.9 MB over the gap, twice the heap's largest step.
    constexpr double kHeapPerFrame = 32.0 * 1024.0;
    // A leak outside glibc's heap (the driver's own mappings) shows only in the resident size,
    // which also keeps pages of arenas no trim can hand back: it grew by up to 180 KiB a frame
    // after the other tests of this program had run, so it is only a coarse guard.
    constexpr double kResidentPerFrame = 512.0 * 1024.0;
    gpu::Ref<gpu::Query> finished;
    ASSERT_EQ(app->getRenderDevice()->getDevice()->createQuery({}, &finished), gpu::Result::Ok);
    for (int i = 0; i < kWarmUp; ++i) {
        ASSERT_TRUE(app->runFrame());
    }
    auto lowestOver = [&](int frames) {
        Footprint lowest;
        for (int i = 0; i < frames; ++i) {
            EXPECT_TRUE(app->runFrame());
            context()->end(finished.get());
            context()->flush();
            std::uint64_t done = 0;
            while (context()->getData(finished.get(), &done, sizeof(done), 0) ==
                   gpu::Result::WasStillDrawing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            lowest.heapInUse = std::min(lowest.heapInUse, testsupport::heapBytesInUse());
            lowest.resident = std::min(lowest.resident, testsupport::residentBytes());
        }
        return lowest;
    };
    const Footprint early = lowestOver(kWindow);
    for (int i = 0; i < kGap - kWindow; ++i) {
        ASSERT_TRUE(app->runFrame());
    }
    const Footprint late = lowestOver(kWindow);
    auto perFrame = [&](std::uint64_t from, std::uint64_t to) {
        return to > from ? static_cast<double>(to - from) / kGap : 0.0;
    };
    EXPECT_LT(perFrame(early.heapInUse, late.heapInUse), kHeapPerFrame)
        << "the lowest heap in use grew from " << early.heapInUse << " to " << late.heapInUse
        << " bytes in " << kGap << " frames";
    EXPECT_LT(perFrame(early.resident, late.resident), kResidentPerFrame)
        << "the lowest resident size grew from " << early.resident << " to " << late.resident
        << " bytes in " << kGap << " frames";
}

} // namespace
