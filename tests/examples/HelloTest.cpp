// The template application in-process, offscreen from its build folder: what the framework
// gives every application without a line of its own. The "Frame" window measures the passes
// the application labels, and an edited shader source replaces the program it was compiled
// to in the next frames, with no reload code in the application.
#include "HelloApp.h"

#include "framework/InputState.h"
#include "platform/process/Environment.h"
#include "platform/shaderc/FileWatch.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the build folder to run in: an accepted program is saved beside the program, and
// the build's own must stay as built.
class HelloTest : public ::testing::Test {
  protected:
    void SetUp() override {
        built = fs::current_path();
        const fs::path run = fs::path(testing::TempDir()) / "hello-run";
        fs::remove_all(run);
        fs::create_directories(run);
        for (const char* file : {"lit_vs.cso", "lit_ps.cso", "shader-sources.txt"}) {
            fs::copy_file(built / file, run / file);
        }
        fs::copy(built / "res", run / "res", fs::copy_options::recursive);
        fs::current_path(run);
    }
    void start() {
        app = std::make_unique<HelloApp>();
        app->renderOffscreen();
        app->setUp(nullptr, nullptr, 1200, 675, &input, false, false);
        ASSERT_NE(app->getRenderDevice(), nullptr);
        ASSERT_TRUE(app->getRenderDevice()->getDevice()->validationEnabled() ||
                    !testsupport::validationLayerExpected());
    }
    void TearDown() override {
        if (app) {
            EXPECT_EQ(app->getRenderDevice()->getDevice()->validationMessageCount(), 0u);
        }
        app.reset();
        process::unsetVariable("ISLES_SHADER_SOURCE");
        fs::current_path(built);
    }
    void runFrames(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(app->runFrame());
            input.frameStepDone();
        }
    }
    // The back buffer's centre: the sphere.
    std::array<std::uint8_t, 4> centre() {
        RenderDevice* device = app->getRenderDevice();
        gpu::TextureReadback back;
        EXPECT_EQ(device->getDeviceContext()->readTexture(device->getBackBuffer(), 0,
                                                          gpu::ReadAspect::Color, &back),
                  gpu::Result::Ok);
        return back.rgba8(back.width / 2, back.height / 2);
    }

    fs::path built; // the build folder the test starts in
    InputState input;
    std::unique_ptr<HelloApp> app;
};

TEST_F(HelloTest, TheFrameWindowMeasuresThePassesTheApplicationLabels) {
    start();
    app->getInspector()->setShown(true);
    runFrames(5);
    EXPECT_EQ(app->getInspector()->passNames(), (std::vector<std::string>{"scene", "overlay"}));
    ASSERT_TRUE(app->getInspector()->passes().has_value());
    const PassQueries::Sample& sample = *app->getInspector()->passes();
    ASSERT_EQ(sample.gpuMs.size(), 2u);
    ASSERT_EQ(sample.statistics.size(), 2u);
    // The sphere and the plane: hundreds of triangles reach the clipper in the scene pass.
    EXPECT_GT(sample.statistics[0].cInvocations, 500u);
}

TEST_F(HelloTest, AnEditedPixelProgramIsSwappedInAndShownAsReloaded) {
    if (!shaderc::createFileWatch()) {
        GTEST_SKIP() << "this system's build watches no files (live reload is off there)";
    }
    // The sources from a copy, so the edit leaves the repository alone.
    const fs::path sources = fs::path(testing::TempDir()) / "hello-sources";
    fs::remove_all(sources);
    fs::create_directories(sources);
    for (const char* file : {"lit_vs.hlsl", "lit_ps.hlsl"}) {
        fs::copy_file(fs::path(HELLO_SOURCE_DIR) / file, sources / file);
    }
    process::setVariable("ISLES_SHADER_SOURCE", sources.string());
    start();
    runFrames(2);
    ASSERT_TRUE(app->isWatchingShaders());
    const auto before = centre();
    EXPECT_GT(before[0], before[2]); // the checker's ochre and cream

    // Saved as editors do: a new file renamed over the old one.
    {
        std::ofstream edit(sources / "lit_ps.hlsl.new");
        edit << "float4 main(float4 position : SV_POSITION) : SV_TARGET\n"
                "{\n    return float4(0.0, 0.0, 1.0, 1.0);\n}\n";
    }
    fs::rename(sources / "lit_ps.hlsl.new", sources / "lit_ps.hlsl");
    const auto limit = std::chrono::steady_clock::now() + 60s;
    std::array<std::uint8_t, 4> after = before;
    while (std::chrono::steady_clock::now() < limit && after[2] < 250) {
        runFrames(1);
        after = centre();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(after[2], 255);
    EXPECT_TRUE(app->getShaderErrors().empty());
    // The "Frame" window's row for the program says so.
    runFrames(1);
    const std::vector<ProgramReloadRow>& rows = app->getInspector()->programStates();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const ProgramReloadRow& r) { return r.file == "lit_ps.cso"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->text, "reloaded");
    EXPECT_EQ(row->state, ProgramReloadRow::State::Ok);
}

} // namespace
