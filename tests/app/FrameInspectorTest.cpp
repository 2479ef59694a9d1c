// The "Frame" window over the demo's frame, offscreen from the run directory with validation
// on: F1 shows and hides it, it lists the five passes with their GPU times from the frames the
// GPU has finished, and its "Tessellation" switch colours the islands and nothing else.
#include "app/App1.h"
#include "framework/InputState.h"
#include "platform/window/Win32.h"
#include "support/System.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kWidth = 1200;
constexpr std::int32_t kHeight = 675;
constexpr auto kF1 = static_cast<std::uint32_t>(win::VK_F1);

class FrameInspectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<App1>();
        app->renderOffscreen();
        // The states these frames show are the ones a test gives, not a watcher's.
        app->watchShaders(false);
        app->setUp(nullptr, nullptr, kWidth, kHeight, &input, false, false);
        ASSERT_NE(app->getRenderDevice(), nullptr);
        ASSERT_TRUE(app->getRenderDevice()->getDevice()->validationEnabled() ||
                    !testsupport::validationLayerExpected());
        inspector = app->getInspector();
    }
    void TearDown() override {
        EXPECT_EQ(app->getRenderDevice()->getDevice()->validationMessageCount(), 0u);
        EXPECT_EQ(context()->errorCount(), 0u);
    }
    gpu::DeviceContext* context() const { return app->getRenderDevice()->getDeviceContext(); }
    void runFrames(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(app->runFrame());
            input.frameStepDone();
        }
    }
    // The window as the GUI drew it in the last frame, or null.
    static const ImGuiWindow* drawnWindow(const char* name) {
        const ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window != nullptr && window->Active ? window : nullptr;
    }

    InputState input;
    std::unique_ptr<App1> app;
    FrameInspector* inspector = nullptr;
};

// Each row: whether F1 is held at a frame step, and whether the window shows after it.
struct KeyStep {
    bool held;
    bool shown;
};

TEST_F(FrameInspectorTest, F1TogglesTheWindowOnThePressOnly) {
    EXPECT_FALSE(inspector->isShown());
    const KeyStep steps[] = {
        {false, false}, {true, true},  {true, true},   // held over several steps: one toggle
        {false, true},  {true, false}, {false, false}, // the next press hides it
        {true, true},   {false, true},                 // a press seen by one step only
    };
    int step = 0;
    for (const KeyStep& s : steps) {
        if (s.held) {
            input.pressKey(kF1);
        } else {
            input.releaseKey(kF1);
        }
        ASSERT_TRUE(app->runFrame());
        input.frameStepDone();
        EXPECT_EQ(inspector->isShown(), s.shown) << "step " << step;
        EXPECT_EQ(drawnWindow(FrameInspector::kWindowName) != nullptr, s.shown) << "step " << step;
        ++step;
    }
}

// A tap shorter than a frame, pressed and released between two steps, toggles the window once:
// the input state keeps the press for the next step.
TEST_F(FrameInspectorTest, ATapShorterThanAFrameTogglesToo) {
    for (const bool shownAfter : {true, false}) {
        input.pressKey(kF1);
        input.releaseKey(kF1);
        ASSERT_TRUE(app->runFrame());
        input.frameStepDone();
        EXPECT_EQ(inspector->isShown(), shownAfter);
        ASSERT_TRUE(app->runFrame()); // the tap is over: no second toggle
        input.frameStepDone();
        EXPECT_EQ(inspector->isShown(), shownAfter);
    }
}

TEST_F(FrameInspectorTest, TheDefaultOverlayIsAloneWhileTheWindowIsHidden) {
    runFrames(2);
    EXPECT_EQ(drawnWindow(FrameInspector::kWindowName), nullptr);
    EXPECT_FALSE(inspector->passes().has_value()); // hidden: no queries
    int drawn = 0;
    for (const ImGuiWindow* window : GImGui->Windows) {
        drawn += window->Active ? 1 : 0;
    }
    EXPECT_EQ(drawn, 1); // the implicit window with the frame rate and "Wireframe mode"
    EXPECT_EQ(inspector->frameTimes().size(), 2u); // the graph fills while hidden
}

TEST_F(FrameInspectorTest, AfterAFewFramesTheWindowListsTheFivePassesWithTheirGpuTimes) {
    inspector->setShown(true);
    runFrames(5);
    ASSERT_NE(drawnWindow(FrameInspector::kWindowName), nullptr);
    ASSERT_TRUE(inspector->passes().has_value());
    const PassQueries::Sample& sample = *inspector->passes();
    ASSERT_EQ(sample.gpuMs.size(), App1::kPassNames.size());
    EXPECT_EQ(App1::kPassNames.size(), 5u);
    // The passes are the ones the demo labels, in frame order.
    EXPECT_EQ(inspector->passNames(),
              std::vector<std::string>(App1::kPassNames.begin(), App1::kPassNames.end()));
    for (std::size_t i = 0; i < sample.gpuMs.size(); ++i) {
        EXPECT_GE(sample.gpuMs[i], 0.0) << App1::kPassNames[i];
    }
    EXPECT_GT(sample.gpuMs[0], 0.0); // the tessellated scene costs something
    EXPECT_GE(sample.frame, 1u);
    EXPECT_LT(sample.frame, 5u); // an earlier frame: nothing waited for the current one

    // lavapipe counts pipeline statistics: the scene tessellates, each post pass is one quad.
    ASSERT_TRUE(inspector->countsWork());
    ASSERT_EQ(sample.statistics.size(), App1::kPassNames.size());
    EXPECT_GT(sample.statistics[0].hsInvocations, 0u);
    EXPECT_GT(sample.statistics[0].cInvocations, 0u);
    for (std::size_t pass = 1; pass <= 3; ++pass) {
        EXPECT_EQ(sample.statistics[pass].cInvocations, 2u) << App1::kPassNames[pass];
        EXPECT_EQ(sample.statistics[pass].hsInvocations, 0u) << App1::kPassNames[pass];
    }
    const FrameTimeHistory::Spread spread = inspector->frameTimes().spread();
    EXPECT_LE(spread.minimum, spread.median);
    EXPECT_LE(spread.median, spread.maximum);
    EXPECT_GT(spread.minimum, 0.0f);
}

TEST_F(FrameInspectorTest, ReloadStatesAreThoseGivenForTheFrame) {
    inspector->setShown(true);
    inspector->setProgramStates(
        {{"manipulation_ps.cso", "line 3: syntax error", ProgramReloadRow::State::Error}});
    runFrames(1);
    ASSERT_EQ(inspector->programStates().size(), 1u);
    EXPECT_EQ(inspector->programStates()[0].file, "manipulation_ps.cso");
    runFrames(1); // none given: the window says live reload is off
    EXPECT_TRUE(inspector->programStates().empty());
}

// ---- The heat map ---------------------------------------------------------------------------

struct Picture {
    gpu::TextureReadback scene; // the scene target: the lit islands before post-processing
    gpu::TextureReadback final; // the back buffer
};

constexpr float kBackground[3] = {0.2f, 0.2f, 0.3f};
constexpr int kPostReach = 100; // pixels: the bloom's and edges' reach, with room to spare

bool sceneShowsSomething(const gpu::TextureReadback& scene, std::uint32_t x, std::uint32_t y) {
    const auto p = scene.pixel(x, y);
    return p[0] != kBackground[0] || p[1] != kBackground[1] || p[2] != kBackground[2];
}

class HeatMapTest : public FrameInspectorTest {
  protected:
    Picture render(bool heat) {
        app->setTessellationView(heat);
        // Two frames: the switch reaches the islands at the next frame step.
        runFrames(2);
        Picture picture;
        RenderDevice* device = app->getRenderDevice();
        EXPECT_EQ(context()->readTexture(app->getSceneTarget()->getTextureView()->texture(), 0,
                                         gpu::ReadAspect::Color, &picture.scene),
                  gpu::Result::Ok);
        EXPECT_EQ(context()->readTexture(device->getBackBuffer(), 0, gpu::ReadAspect::Color,
                                         &picture.final),
                  gpu::Result::Ok);
        return picture;
    }
};

TEST_F(HeatMapTest, ColoursTheIslandsWithMoreColoursAndLeavesTheRestAsItWas) {
    ASSERT_TRUE(app->getIsland(0)->hasTessellationView());
    // Above and before the first island's near corner, looking down across it: near and far
    // ground, and the left of the picture empty.
    FreeLookController* camera = app->getCamera();
    camera->setPosition(-5.0f, 12.0f, -15.0f);
    camera->setAngles(20.0f, 20.0f, 0.0f);
    inspector->setShown(true); // its window stays in the corner it opens in
    const Picture plain = render(false);
    const Picture heat = render(true);
    ASSERT_EQ(plain.final.width, static_cast<std::uint32_t>(kWidth));

    // The islands (and the light spheres) in either picture; the islands bob between frames.
    std::vector<bool> covered(std::size_t{kWidth} * kHeight);
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (sceneShowsSomething(plain.scene, x, y) || sceneShowsSomething(heat.scene, x, y)) {
                covered[std::size_t(y) * kWidth + x] = true;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "no island in view";
    ASSERT_LT(right - left, kWidth - 2 * kPostReach) << "no room beside the islands";

    // On the islands: distinct colours, 4 bits a channel, in each final picture.
    const auto coloursOn = [](const gpu::TextureReadback& final,
                              const gpu::TextureReadback& scene) {
        std::set<int> colours;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (sceneShowsSomething(scene, x, y)) {
                    const auto p = final.rgba8(x, y);
                    colours.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
                }
            }
        }
        return colours.size();
    };
    const std::size_t plainColours = coloursOn(plain.final, plain.scene);
    const std::size_t heatColours = coloursOn(heat.final, heat.scene);
    // A quarter more at least: two plain frames differ by a few colours (the islands bob); the
    // heat map gave half as many again as the plain picture.
    EXPECT_GT(heatColours * 4, plainColours * 5)
        << "plain " << plainColours << ", heat " << heatColours;

    // Elsewhere the scene is the same to the bit, and so is the final picture beyond the post
    // passes' reach (the GUI aside: its frame rate changes from frame to frame).
    const ImGuiWindow* gui = ImGui::FindWindowByName("Debug##Default");
    const ImGuiWindow* frame = ImGui::FindWindowByName(FrameInspector::kWindowName);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(frame, nullptr);
    const auto inGui = [&](int x, int y) {
        const ImVec2 p(static_cast<float>(x), static_cast<float>(y));
        return gui->Rect().Contains(p) || frame->Rect().Contains(p);
    };
    int sceneDiffers = 0, finalDiffers = 0, finalCompared = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!covered[std::size_t(y) * kWidth + x] &&
                plain.scene.pixel(x, y) != heat.scene.pixel(x, y)) {
                ++sceneDiffers;
            }
            const bool near = x >= left - kPostReach && x <= right + kPostReach &&
                              y >= top - kPostReach && y <= bottom + kPostReach;
            if (!near && !inGui(x, y)) {
                ++finalCompared;
                finalDiffers += plain.final.rgba8(x, y) != heat.final.rgba8(x, y) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(sceneDiffers, 0);
    EXPECT_GT(finalCompared, kWidth * kHeight / 10);
    EXPECT_EQ(finalDiffers, 0);
}

} // namespace
