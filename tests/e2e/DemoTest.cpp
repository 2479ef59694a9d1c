// The whole program as a user runs it: the real `isles` started in a run directory, in a real
// window on the test's X server, driven by real key presses and mouse moves, judged by
// screenshots of its window (colours in regions, not golden files), its stderr and its exit
// status. The GPU layer's validation is on in every run; any message fails the test.
#include "e2e/DemoProcess.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using e2e::DemoProcess;
using e2e::RunDirectory;
using e2e::Screenshot;
using Rgb = std::array<int, 3>;

// Frames cost a fraction of a second on the software driver, more on a loaded machine: every
// wait is generous, and every input is held for several frames.
constexpr auto kStartLimit = 60s;
constexpr auto kExitLimit = 20s;

// Regions of the 1200 x 675 client area at the start view.
struct Region {
    std::uint32_t x0, y0, x1, y1;
};
constexpr Region kIslands{600, 250, 1200, 520}; // the first two islands, right of centre
constexpr Region kScene{470, 0, 1200, 675};     // right of the overlay
constexpr Region kSky{40, 500, 560, 660};       // nothing but background at the start
constexpr Region kTitleBar{64, 62, 456, 76};    // the GUI's default window's title bar
constexpr Region kFpsText{66, 86, 150, 100};    // "FPS: ..."
constexpr Region kCheckbox{68, 104, 87, 123};   // the "Wireframe mode" box
constexpr Region kMarker{960, 160, 1060, 250};  // the white point light's sphere

bool background(const Rgb& p) {
    return p[2] > p[0] + 10 && p[0] > 25 && p[0] < 90 && p[1] < 90;
}
bool islandTop(const Rgb& p) { // the lit, pink-to-magenta top surface
    return p[0] > 120 && p[2] > 80 && p[0] > p[1] + 40;
}
bool titleBlue(const Rgb& p) {
    return p[2] > 100 && p[0] < 90 && p[2] > p[0] + 40;
}
bool bright(const Rgb& p) {
    return p[0] > 180 && p[1] > 180 && p[2] > 180;
}
bool tickBlue(const Rgb& p) { // the GUI's check mark
    return p[2] > 200 && p[0] < 150;
}
bool markerBlue(const Rgb& p) { // the "mana" texture on the light spheres
    return p[2] > 120 && p[2] > p[0] + 50;
}

// Solid island tops at the start view fill 9,000 to 10,500 pixels of kIslands as the terrain
// animates; wireframe tops leave well under half of that.
constexpr int kSolidTops = 6000;
// The brick-textured tops leave no bright pixel in kIslands; drawn with the texture library's
// default white instead, they leave 10,700 to 11,200.
constexpr int kWhiteTops = 5000;

int countIn(const Screenshot& s, Region r, bool (*test)(const Rgb&)) {
    return s.count(r.x0, r.y0, r.x1, r.y1, [&](const Rgb& p) { return test(p); });
}
int area(Region r) {
    return int(r.x1 - r.x0) * int(r.y1 - r.y0);
}
double changeIn(const Screenshot& a, const Screenshot& b, Region r) {
    return a.difference(b, r.x0, r.y0, r.x1, r.y1);
}

// The overlay appears from the GUI's second frame on, over a drawn scene.
bool overlayShown(const Screenshot& s) {
    return countIn(s, kTitleBar, titleBlue) > area(kTitleBar) / 2;
}

class DemoTest : public ::testing::Test {
  protected:
    // The program's device turns the validation layer on whenever it is installed: without it
    // "no validation message" would mean nothing.
    static void SetUpTestSuite() {
        ASSERT_TRUE(
            e2e::run("vulkaninfo --summary 2>/dev/null | grep -q VK_LAYER_KHRONOS_validation"))
            << "the Khronos validation layer is not installed (scripts/setup.sh installs it)";
    }

    void TearDown() override {
        if (demo) {
            EXPECT_EQ(demo->errors().find("validation"), std::string::npos) << demo->errors();
        }
    }

    // Starts the demo in a fresh run directory without the files in `leaveOut`, with the
    // standard streams in `closedStreams` closed.
    void start(const std::vector<std::string>& leaveOut = {},
               const std::vector<std::string>& unsetEnv = {},
               const std::vector<int>& closedStreams = {}) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-'); // parameterised tests' names
        runDir = std::make_unique<RunDirectory>(ISLES_RUN_DIR,
                                                std::string(E2E_WORK_DIR) + "/" + name, leaveOut);
        demo = std::make_unique<DemoProcess>(runDir->path(), std::vector<std::string>{}, unsetEnv,
                                             closedStreams);
    }

    // One tap of Escape, press and release at once: both come between two of the demo's
    // frames. The exit status once it has ended.
    std::optional<int> tapEscapeUntilExit() {
        EXPECT_TRUE(testsupport::xdotool("key Escape"));
        return demo->waitForExit(kExitLimit);
    }

    // Starts the demo and waits for the first frames with the overlay.
    Screenshot startAndWaitForFrames() {
        start();
        EXPECT_FALSE(demo->waitForWindow(kStartLimit).empty()) << demo->errors();
        const auto shot = demo->screenshotWhen(overlayShown, kStartLimit);
        EXPECT_TRUE(shot && overlayShown(*shot)) << "no overlay within the limit\n"
                                                 << demo->errors();
        return shot.value_or(Screenshot{});
    }

    // How long the demo takes per frame, from how often its picture changes (the terrain
    // animates every frame). A sanitizer build draws a frame in over a second, a loaded machine
    // in several tenths: input is held, and results awaited, for a number of frames.
    std::chrono::milliseconds measureFramePeriod() {
        const auto begin = std::chrono::steady_clock::now();
        Screenshot last = shot("pace0");
        int changes = 0;
        for (int i = 1; changes < 4 && std::chrono::steady_clock::now() - begin < 30s; ++i) {
            Screenshot next = shot("pace" + std::to_string(i));
            if (changeIn(last, next, kScene) > 0.0) {
                ++changes;
                last = std::move(next);
            }
        }
        const auto spent = std::chrono::steady_clock::now() - begin;
        return std::chrono::duration_cast<std::chrono::milliseconds>(spent) / std::max(changes, 1);
    }

    // At least `time`, and at least `frames` of the demo's frames.
    std::chrono::milliseconds atLeast(std::chrono::milliseconds time, int frames) const {
        return std::max(time, frames * framePeriod);
    }

    // Holds the xdotool keys or buttons down for a few frames, then releases them.
    void hold(const std::string& down, const std::string& up, std::chrono::milliseconds time) {
        ASSERT_TRUE(testsupport::xdotool(down));
        std::this_thread::sleep_for(time);
        ASSERT_TRUE(testsupport::xdotool(up));
        std::this_thread::sleep_for(atLeast(1500ms, 3)); // a frame or two shows the result
    }

    Screenshot shot(const std::string& name) {
        const auto s = demo->screenshot(name);
        EXPECT_TRUE(s.has_value());
        return s.value_or(Screenshot{});
    }

    std::unique_ptr<RunDirectory> runDir;
    std::unique_ptr<DemoProcess> demo;
    std::chrono::milliseconds framePeriod{0}; // as measureFramePeriod found, once asked
};

TEST_F(DemoTest, FirstFramesShowIslandsLightMarkersAndOverlayAndEscapeEndsWithStatus0) {
    const Screenshot s = startAndWaitForFrames();
    ASSERT_EQ(s.width, 1200u);
    ASSERT_EQ(s.height, 675u);
    EXPECT_GT(countIn(s, kSky, background), area(kSky) * 9 / 10);
    EXPECT_GT(countIn(s, kIslands, islandTop), kSolidTops);
    EXPECT_LT(countIn(s, kIslands, bright), kWhiteTops / 10);
    EXPECT_GT(countIn(s, kMarker, markerBlue), 15);
    EXPECT_GT(countIn(s, kFpsText, bright), 20);
    EXPECT_NE(demo->errors().find("D3D11 capable HW: "), std::string::npos) << demo->errors();
    EXPECT_EQ(tapEscapeUntilExit(), std::optional<int>(0)) << "a tap is enough";
}

TEST_F(DemoTest, RightButtonMouseLookAndKeysTurnAndMoveTheView) {
    startAndWaitForFrames();
    framePeriod = measureFramePeriod();
    // The terrain shader animates with time: what changes without any input is the noise floor.
    const Screenshot still = shot("still");
    std::this_thread::sleep_for(atLeast(2500ms, 2));
    const Screenshot before = shot("before");
    const double noise = changeIn(still, before, kScene);
    const double moved = 2.0 * noise + 2.0;
    // Mouse look turns by the pointer's offset from the client centre, once per frame, and
    // pulls the pointer back each time: a hand keeps moving it.
    ASSERT_TRUE(testsupport::xdotool("mousemove --window " + demo->window() + " 600 337"));
    ASSERT_TRUE(testsupport::xdotool("mousedown 3"));
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(atLeast(300ms, 1));
        ASSERT_TRUE(testsupport::xdotool("mousemove_relative -- 25 0"));
    }
    hold("sleep 0.3", "mouseup 3", 0ms);
    const Screenshot looked = shot("looked");
    EXPECT_GT(changeIn(before, looked, kScene), moved) << "mouse look did not turn the camera";

    hold("keydown w", "keyup w", atLeast(4000ms, 2));
    const Screenshot forward = shot("forward");
    EXPECT_GT(changeIn(looked, forward, kScene), moved) << "W did not move the camera";

    hold("keydown Left", "keyup Left", atLeast(1500ms, 2));
    const Screenshot turned = shot("turned");
    EXPECT_GT(changeIn(forward, turned, kScene), moved) << "the left arrow did not turn it";
    EXPECT_EQ(demo->holdEscapeUntilExit(kExitLimit), std::optional<int>(0));
}

TEST_F(DemoTest, TheCheckboxTurnsTheIslandsToWireframeAndBack) {
    const Screenshot solid = startAndWaitForFrames();
    const int solidTop = countIn(solid, kIslands, islandTop);
    const std::string click = "mousemove --window " + demo->window() + " 77 113 click 1";

    ASSERT_TRUE(testsupport::xdotool(click));
    const auto wire = demo->screenshotWhen(
        [&](const Screenshot& s) { return countIn(s, kIslands, islandTop) < solidTop / 2; }, 60s);
    ASSERT_TRUE(wire.has_value());
    EXPECT_LT(countIn(*wire, kIslands, islandTop), solidTop / 2) << "no wireframe";
    EXPECT_GT(countIn(*wire, kCheckbox, tickBlue), 10) << "the box shows no tick";
    // Only the islands are lines: the post passes still cover the screen.
    EXPECT_GT(countIn(*wire, kSky, background), area(kSky) * 9 / 10);

    ASSERT_TRUE(testsupport::xdotool(click));
    const auto back = demo->screenshotWhen(
        [&](const Screenshot& s) { return countIn(s, kIslands, islandTop) > solidTop * 3 / 4; },
        60s);
    ASSERT_TRUE(back.has_value());
    EXPECT_GT(countIn(*back, kIslands, islandTop), solidTop * 3 / 4) << "not solid again";
    EXPECT_EQ(demo->holdEscapeUntilExit(kExitLimit), std::optional<int>(0));
}

// Requests to end from outside: the window system's close, termination and a hang-up (the
// terminal was closed) all end the program normally, with status 0 and the GUI layout saved.
enum class EndRequest { close, termination, hangup };

class DemoEndRequestTest : public DemoTest, public ::testing::WithParamInterface<EndRequest> {};

TEST_P(DemoEndRequestTest, EndsWithStatus0AndSavesTheLayout) {
    startAndWaitForFrames();
    switch (GetParam()) {
    case EndRequest::close:
        ASSERT_TRUE(testsupport::requestClose(std::stoul(demo->window())));
        break;
    case EndRequest::termination:
        ASSERT_EQ(kill(demo->processId(), SIGTERM), 0);
        break;
    case EndRequest::hangup:
        ASSERT_EQ(kill(demo->processId(), SIGHUP), 0);
        break;
    }
    EXPECT_EQ(demo->waitForExit(kExitLimit), std::optional<int>(0)) << demo->errors();
    EXPECT_TRUE(std::filesystem::is_regular_file(runDir->path() / "imgui.ini"));
}

INSTANTIATE_TEST_SUITE_P(Requests, DemoEndRequestTest,
                         ::testing::Values(EndRequest::close, EndRequest::termination,
                                           EndRequest::hangup),
                         [](const auto& info) {
                             return std::string(info.param == EndRequest::close ? "Close"
                                                : info.param == EndRequest::termination
                                                    ? "Termination"
                                                    : "Hangup");
                         });

// Started with standard error closed (`isles 2>&-`), the program must not hand that descriptor
// to its window system connection: it draws, and Escape ends it.
TEST_F(DemoTest, WithStandardErrorClosedItDrawsAndEscapeEndsIt) {
    start({}, {}, {2});
    ASSERT_FALSE(demo->waitForWindow(kStartLimit).empty());
    const auto s = demo->screenshotWhen(overlayShown, kStartLimit);
    EXPECT_TRUE(s && overlayShown(*s)) << "no overlay within the limit";
    EXPECT_EQ(tapEscapeUntilExit(), std::optional<int>(0));
}

// Another program's window with the same title, shown before the demo's: the harness must
// take the demo's own window, not the first one titled "Engine".
TEST_F(DemoTest, TheHarnessTakesTheDemosOwnWindowNotAnotherOfTheSameTitle) {
    win::WNDCLASSEXW decoyClass{};
    decoyClass.cbSize = sizeof(decoyClass);
    decoyClass.lpfnWndProc = win::DefWindowProcW;
    decoyClass.hInstance = win::GetModuleHandleW(nullptr);
    decoyClass.lpszClassName = L"Decoy";
    ASSERT_NE(win::RegisterClassExW(&decoyClass), 0);
    const win::HWND decoy =
        win::CreateWindowExW(0, L"Decoy", L"Engine", win::WS_CAPTION, 10, 10, 200, 100, nullptr,
                             nullptr, decoyClass.hInstance, nullptr);
    ASSERT_NE(decoy, nullptr);
    win::ShowWindow(decoy, win::SW_SHOW);
    const std::string decoyId = testsupport::xWindowId(decoy);

    start();
    const std::string id = demo->waitForWindow(kStartLimit);
    ASSERT_FALSE(id.empty()) << demo->errors();
    EXPECT_NE(id, decoyId);
    EXPECT_TRUE(e2e::run("test \"$(xdotool getwindowpid " + id +
                         ")\" = " + std::to_string(demo->processId())))
        << "window " << id << " is not the demo's";
    ASSERT_TRUE(testsupport::requestClose(std::stoul(id)));
    EXPECT_EQ(demo->waitForExit(kExitLimit), std::optional<int>(0)) << demo->errors();
    win::DestroyWindow(decoy);
    win::UnregisterClassW(L"Decoy", decoyClass.hInstance);
}

// The islands' surface texture: the program says so and goes on, and the islands' surfaces are
// drawn with the default white texture instead of the brick.
TEST_F(DemoTest, AMissingIslandTextureIsReportedAndTheDemoStillRuns) {
    start({"res/brick1.dds"});
    ASSERT_FALSE(demo->waitForWindow(kStartLimit).empty()) << demo->errors();
    const auto s = demo->screenshotWhen(overlayShown, kStartLimit);
    ASSERT_TRUE(s && overlayShown(*s));
    EXPECT_GT(countIn(*s, kIslands, islandTop), kSolidTops);
    EXPECT_GT(countIn(*s, kIslands, bright), kWhiteTops) << "the tops are not drawn white";
    EXPECT_NE(demo->errors().find("Texture filename does not exist"), std::string::npos)
        << demo->errors();
    EXPECT_EQ(demo->holdEscapeUntilExit(kExitLimit), std::optional<int>(0));
}

// A window stretched past what the device can draw (16400 pixels, as over several screens):
// the demo says so once and keeps drawing without a validation message (TearDown), and shows
// its frames again once the window is back within the device's size.
TEST_F(DemoTest, AWindowLargerThanTheDeviceCanDrawIsSaidOnceAndTheDemoKeepsDrawing) {
    startAndWaitForFrames();
    framePeriod = measureFramePeriod();
    ASSERT_TRUE(testsupport::xdotool("windowsize " + demo->window() + " 16400 600"));
    std::this_thread::sleep_for(atLeast(3s, 6));
    ASSERT_TRUE(testsupport::xdotool("windowsize " + demo->window() + " 1200 675"));
    std::this_thread::sleep_for(atLeast(1500ms, 3));
    const auto s = demo->screenshotWhen(overlayShown, kStartLimit);
    ASSERT_TRUE(s && overlayShown(*s)) << demo->errors();
    EXPECT_GT(countIn(*s, kIslands, islandTop), kSolidTops);
    const std::string said = "frames are drawn but not shown until the window is smaller";
    const std::string errors = demo->errors();
    ASSERT_NE(errors.find(said), std::string::npos) << errors;
    EXPECT_EQ(errors.find(said), errors.rfind(said)) << "said once";
    EXPECT_EQ(demo->holdEscapeUntilExit(kExitLimit), std::optional<int>(0));
}

// The adapters the demo takes without the opt-in (any but a CPU device), by name, found the
// way scripts/run.sh looks for them.
std::vector<std::string> hardwareAdapters() {
    std::istringstream summary(e2e::capture("vulkaninfo --summary"));
    std::vector<std::string> names;
    bool hardware = false;
    for (std::string line; std::getline(summary, line);) {
        const std::size_t equals = line.find('=');
        if (line.find("deviceType") != std::string::npos) {
            hardware = line.find("PHYSICAL_DEVICE_TYPE_CPU") == std::string::npos;
        } else if (line.find("deviceName") != std::string::npos && hardware &&
                   equals != std::string::npos) {
            names.push_back(line.substr(line.find_first_not_of(' ', equals + 1)));
        }
    }
    return names;
}

// Failures before the first frame: the message on stderr and the exit status, no hang.
struct StartFailure {
    const char* name;
    std::vector<std::string> leaveOut;
    std::vector<std::string> unsetEnv;
    const char* message;
    bool needsOnlySoftwareAdapters = false; // the failure is made by leaving no adapter to take
};

class DemoStartFailureTest : public DemoTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(DemoStartFailureTest, ReportsAndEndsWithStatus1) {
    const StartFailure& c = GetParam();
    if (c.needsOnlySoftwareAdapters) {
        const std::vector<std::string> hardware = hardwareAdapters();
        if (!hardware.empty()) {
            GTEST_SKIP() << "this machine has a hardware adapter (" << hardware.front()
                         << "), which the demo takes, so it cannot be left without one here";
        }
    }
    start(c.leaveOut, c.unsetEnv);
    EXPECT_EQ(demo->waitForExit(kStartLimit), std::optional<int>(1)) << demo->errors();
    EXPECT_NE(demo->errors().find(c.message), std::string::npos) << demo->errors();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoStartFailureTest,
    ::testing::Values(
        // Loading stops at the first program that cannot be read; its name is the message.
        StartFailure{"MissingCompiledProgram", {"manipulation_ds.cso"}, {}, "manipulation_ds.cso"},
        // Software adapters are not taken without the opt-in: with no other adapter, none is.
        StartFailure{"NoUsableAdapter",
                     {},
                     {"ISLES_ALLOW_SOFTWARE_ADAPTER"},
                     "[Error] Could not initialize DirectX 11.",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// ---- Live shader reload ---------------------------------------------------------------------

namespace {
constexpr Region kErrorWindow{700, 10, 1190, 40}; // the "Shader error" window, top right

bool flatOrange(const Rgb& p) { // what the edited composite writes: (1, 0.5, 0)
    return p[0] > 220 && p[1] > 100 && p[1] < 160 && p[2] < 40;
}
bool errorRed(const Rgb& p) {
    return p[0] > 110 && p[1] < 50 && p[2] < 50;
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}
int lineOf(const std::string& text, const std::string& what) {
    const std::size_t at = text.find(what);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}
} // namespace

// The demo watches its run directory's copied sources. Editing the composite program changes
// the picture; a syntax error is said on stderr (file and line) and in a red window while the
// last good picture stays; fixing it brings the picture back; Escape still ends it with 0.
TEST_F(DemoTest, ASavedShaderIsSwappedInAndABrokenOneKeepsTheLastGoodPicture) {
    runDir =
        std::make_unique<RunDirectory>(ISLES_RUN_DIR, std::string(E2E_WORK_DIR) + "/live-reload");
    const std::filesystem::path sources = runDir->path() / "src";
    std::filesystem::remove_all(sources);
    std::filesystem::copy(std::filesystem::path(ISLES_SOURCE_DIR) / "shaders", sources,
                          std::filesystem::copy_options::recursive);
    demo = std::make_unique<DemoProcess>(
        runDir->path(), std::vector<std::string>{"ISLES_SHADER_SOURCE=" + sources.string()});
    ASSERT_FALSE(demo->waitForWindow(kStartLimit).empty()) << demo->errors();
    const auto first = demo->screenshotWhen(overlayShown, kStartLimit);
    ASSERT_TRUE(first && overlayShown(*first)) << demo->errors();
    ASSERT_GT(countIn(*first, kSky, background), area(kSky) / 2);

    const std::filesystem::path composite = sources / "bloomShader_ps.hlsl";
    const std::string original = readText(composite);
    const std::string kept = "return float4(colour, 1.0);";
    const std::string flat = replaced(original, kept, "return float4(1.0, 0.5, 0.0, 1.0);");
    writeText(composite, flat);
    const auto orange = demo->screenshotWhen(
        [](const Screenshot& s) { return countIn(s, kSky, flatOrange) > area(kSky) * 9 / 10; },
        kStartLimit);
    ASSERT_TRUE(orange && countIn(*orange, kSky, flatOrange) > area(kSky) * 9 / 10)
        << demo->errors();

    const std::string broken = replaced(flat, "0.0, 1.0);", "0.0, 1.0) oops;");
    writeText(composite, broken);
    const auto red = demo->screenshotWhen(
        [](const Screenshot& s) { return countIn(s, kErrorWindow, errorRed) > 2000; }, kStartLimit);
    ASSERT_TRUE(red && countIn(*red, kErrorWindow, errorRed) > 2000) << demo->errors();
    EXPECT_GT(countIn(*red, kSky, flatOrange), area(kSky) * 9 / 10); // the last good picture
    const std::string said = "bloomShader_ps.hlsl:" + std::to_string(lineOf(broken, "oops")) + ":";
    EXPECT_NE(demo->errors().find(said), std::string::npos) << demo->errors();
    // Said once: frames later, nothing more on stderr.
    const std::string afterError = demo->errors();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(demo->errors(), afterError);
    EXPECT_TRUE(demo->running());

    writeText(composite, original);
    const auto back = demo->screenshotWhen(
        [](const Screenshot& s) {
            return countIn(s, kSky, background) > area(kSky) / 2 &&
                   countIn(s, kErrorWindow, errorRed) == 0;
        },
        kStartLimit);
    ASSERT_TRUE(back);
    EXPECT_GT(countIn(*back, kSky, background), area(kSky) / 2);
    EXPECT_EQ(countIn(*back, kErrorWindow, errorRed), 0);
    EXPECT_EQ(tapEscapeUntilExit(), std::optional<int>(0)) << demo->errors();
}
