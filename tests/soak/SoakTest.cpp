// A long run of the real program, driven from outside as a restless user would: the camera
// flies a path that comes back to where it began, the window is resized, maximised, minimised
// and restored, the keyboard focus leaves during mouse look, the "Wireframe mode" box is
// toggled. It ends with Escape after ISLES_SOAK_FRAMES frames (default 10000) and passes when
// the program ended with status 0, the validation layer (core and synchronization checks)
// reported nothing, and its resident memory after the run is within a few MB of what it was
// after the first two rounds of all the actions.
#include "e2e/DemoProcess.h"
#include "soak/XSession.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// RSS may wander by allocator noise and lazily touched pages; a leak of the size the demo had
// (about 3 KB a frame) grows past this within a few thousand frames.
constexpr long kRssSlackKb = 8 * 1024;
// A visible window that gets no new frame for this long means the program hangs.
constexpr auto kHangLimit = 120s;

#if defined(__SANITIZE_ADDRESS__)
// ASan's quarantine and shadow memory make RSS meaningless; LeakSanitizer judges leaks there.
constexpr bool kJudgeRss = false;
#else
constexpr bool kJudgeRss = true;
#endif

std::uint64_t framesAsked() {
    const char* text = std::getenv("ISLES_SOAK_FRAMES");
    return text != nullptr && std::atoll(text) > 0 ? std::uint64_t(std::atoll(text)) : 10000;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of the validation layer's log with the given severity ("ERROR", "WARN").
std::string linesWith(const std::string& log, const std::string& severity) {
    std::istringstream lines(log);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        if (line.find("(" + severity + " /") != std::string::npos) {
            found += line + "\n";
        }
    }
    return found;
}

struct Stopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Soak {
  public:
    Soak(e2e::DemoProcess& demo, soak::XSession& x) : demo(demo), x(x) {}

    // Lets the program run, counting its frames; throws when it ended or stopped presenting.
    void run(std::chrono::milliseconds time, bool visible = true) {
        const std::uint64_t before = x.frames();
        x.pump(time);
        if (!demo.running()) {
            throw Stopped("the program ended during the soak");
        }
        if (!visible || x.frames() > before) {
            lastFrame = Clock::now();
        } else if (Clock::now() - lastFrame > kHangLimit) {
            throw Stopped("no frame for " + std::to_string(kHangLimit.count()) + " s");
        }
    }
    void xdo(const std::string& arguments) {
        if (!testsupport::xdotool(arguments)) {
            throw Stopped("xdotool " + arguments + " failed");
        }
    }
    void hold(const std::string& key, std::chrono::milliseconds time) {
        xdo("keydown " + key);
        run(time);
        xdo("keyup " + key);
        run(300ms);
    }

    // One round of every action; the flight ends where it began.
    void round(int n) {
        for (const char* pair : {"w s", "Left Right", "e q", "a d", "Up Down"}) {
            std::istringstream keys(pair);
            std::string there, back;
            keys >> there >> back;
            hold(there, 2500ms);
            hold(back, 2500ms);
        }

        // Mouse look, and the focus goes to another window while the button is still held.
        const int dx = n % 2 == 0 ? 25 : -25; // alternate, so the view stays near the islands
        xdo("mousemove --window " + demo.window() + " 600 337");
        xdo("mousedown 3");
        for (int i = 0; i < 3; ++i) {
            run(400ms);
            xdo("mousemove_relative -- " + std::to_string(dx) + " 0");
        }
        x.focusElsewhere();
        for (int i = 0; i < 2; ++i) {
            run(400ms);
            xdo("mousemove_relative -- " + std::to_string(dx) + " 0");
        }
        run(1000ms);
        xdo("mouseup 3");
        run(1000ms);
        x.focusDemo();
        run(1000ms);

        // The GUI's checkbox, at its place in the window's first size.
        const std::string click = "mousemove --window " + demo.window() + " 77 113 click 1";
        xdo(click);
        run(3000ms);
        xdo(click);
        run(2000ms);

        x.resize(800, 450);
        run(3000ms);
        x.resize(1600, 900);
        run(3000ms);
        x.maximise();
        run(3000ms);
        x.restore();
        run(2000ms);
        x.minimise();
        run(3000ms, false);
        x.restore();
        run(3000ms);
    }

    e2e::DemoProcess& demo;
    soak::XSession& x;
    Clock::time_point lastFrame = Clock::now();
};

TEST(SoakTest, TheProgramRunsManyFramesOfEverythingWithoutErrorsOrGrowingMemory) {
    ASSERT_TRUE(e2e::run("vulkaninfo --summary 2>/dev/null | grep -q VK_LAYER_KHRONOS_validation"))
        << "the Khronos validation layer is not installed (scripts/setup.sh installs it)";
    const std::uint64_t asked = framesAsked();
    e2e::RunDirectory runDir(ISLES_RUN_DIR, std::string(E2E_WORK_DIR) + "/soak");

    // The layer's own log, with its informational messages: its first line states which
    // optional checks are on, so the run proves synchronization validation was really active.
    const std::filesystem::path layerLog = runDir.path() / "validation-layer.log";
    {
        std::ofstream settings(runDir.path() / "vk_layer_settings.txt");
        settings << "khronos_validation.report_flags = info,warn,error\n"
                 << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                 << "khronos_validation.log_filename = " << layerLog.string() << "\n";
    }
    e2e::DemoProcess demo(
        runDir.path(),
        {"VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
         "VK_LAYER_SETTINGS_PATH=" + runDir.path().string()});
    ASSERT_FALSE(demo.waitForWindow(60s).empty()) << demo.errors();

    soak::XSession x(demo.window());
    Soak soak(demo, x);
    std::ofstream memory(runDir.path() / "memory.csv");
    memory << "seconds,frames,rss_kb\n";
    const auto start = Clock::now();
    // Frames cost 0.3 to 1 s on the software driver: four seconds each is a stuck run.
    const auto deadline = start + std::chrono::seconds(asked * 4 + 600);
    long warmRss = -1;
    std::uint64_t warmFrames = 0;
    long lastRss = -1;
    int rounds = 0;
    try {
        x.focusDemo();
        soak.run(5000ms);
        while (x.frames() < asked) {
            soak.round(rounds++);
            lastRss = residentKb(demo.processId());
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
            memory << seconds << "," << x.frames() << "," << lastRss << std::endl;
            // Two rounds run every action in both mouse-look directions: driver caches, swap
            // chains of each size and GUI state exist by then.
            if (rounds == 2) {
                warmRss = lastRss;
                warmFrames = x.frames();
            }
            ASSERT_LT(Clock::now(), deadline) << "only " << x.frames() << " frames in time";
        }
    } catch (const Stopped& stop) {
        ADD_FAILURE() << stop.what() << " after " << x.frames() << " frames\n" << demo.errors();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    std::cout << "soak: " << x.frames() << " frames shown in " << seconds << " s, " << rounds
              << " rounds; RSS " << warmRss << " kB after round 2 (frame " << warmFrames << "), "
              << lastRss << " kB at the end" << std::endl;

    const std::optional<int> status = demo.holdEscapeUntilExit(120s);
    const std::string errors = demo.errors();
    EXPECT_EQ(status, std::optional<int>(0)) << errors;
    EXPECT_EQ(errors.find("validation"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;

    const std::string log = readFile(layerLog);
    EXPECT_NE(log.find("VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION"),
              std::string::npos)
        << "the layer did not report synchronization validation on:\n"
        << log.substr(0, 2000);
    EXPECT_EQ(linesWith(log, "ERROR"), "");
    EXPECT_EQ(linesWith(log, "WARN"), "");
    if (kJudgeRss && warmRss > 0 && lastRss > 0) {
        EXPECT_LE(lastRss - warmRss, kRssSlackKb)
            << "resident memory grew from " << warmRss << " kB to " << lastRss << " kB";
    }
}

} // namespace
