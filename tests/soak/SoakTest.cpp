// A long run of the real program, driven from outside as a restless user would: the camera
// flies a path that comes back to where it began, the window is resized, maximised, minimised
// and restored, the keyboard focus leaves during mouse look, the "Wireframe mode" box is
// toggled. It ends with Escape after ISLES_SOAK_FRAMES frames (default 10000) and passes when
// the program ended with status 0, the validation layer (core and synchronization checks)
// reported nothing, and its resident memory did not grow: the lowest resident size over the
// last rounds is within a few MB of the lowest over the first rounds after warm-up.
#include "e2e/DemoProcess.h"
#include "soak/XSession.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Single RSS readings swing by several MB: lavapipe allocates its tessellation scratch (about
// 20 MB) on its queue thread every frame and frees it at the frame's end, and each maximise
// reallocates the targets (+8 MB while it lasts). The lowest reading over a few rounds is steady,
// so the judgement compares the lowest over the first rounds after warm-up with the lowest over
// the last rounds. Measured: those lows rise in a few steps of 1 to 10 MB in the first 600 to
// 800 frames (the allocator's arenas and the driver's caches filling) and then stay flat to the
// kB. A leak of 2 KB a frame passes this slack within 10 000 frames.
constexpr long kRssSlackKb = 16 * 1024;
// Two rounds run every action in both mouse-look directions: driver caches, swap chains of
// each size and GUI state exist by then.
constexpr int kWarmUpRounds = 2;
// Rounds whose lowest readings make one low.
constexpr int kLowRounds = 3;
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
        const long rss = residentKb(demo.processId());
        if (rss > 0 && (roundLow < 0 || rss < roundLow)) {
            roundLow = rss;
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
    long roundLow = -1; // the lowest resident size read during the current round, kB
};

struct RoundMemory {
    std::uint64_t frames; // at the round's end
    long lowKb;           // the lowest resident size during the round
};

// The lowest of the rounds' lows in [first, first + count).
long lowOf(const std::vector<RoundMemory>& rounds, std::size_t first, std::size_t count) {
    long low = -1;
    for (std::size_t i = first; i < first + count && i < rounds.size(); ++i) {
        if (rounds[i].lowKb > 0 && (low < 0 || rounds[i].lowKb < low)) {
            low = rounds[i].lowKb;
        }
    }
    return low;
}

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
    memory << "seconds,frames,rss_kb,round_low_kb\n";
    const auto start = Clock::now();
    // Frames cost 0.3 to 1 s on the software driver: four seconds each is a stuck run.
    const auto deadline = start + std::chrono::seconds(asked * 4 + 600);
    std::vector<RoundMemory> lows;
    long lastRss = -1;
    int rounds = 0;
    try {
        x.focusDemo();
        soak.run(5000ms);
        while (x.frames() < asked) {
            soak.roundLow = -1;
            soak.round(rounds++);
            lastRss = residentKb(demo.processId());
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
            memory << seconds << "," << x.frames() << "," << lastRss << "," << soak.roundLow
                   << std::endl;
            if (rounds > kWarmUpRounds) {
                lows.push_back({x.frames(), soak.roundLow});
            }
            ASSERT_LT(Clock::now(), deadline) << "only " << x.frames() << " frames in time";
        }
    } catch (const Stopped& stop) {
        ADD_FAILURE() << stop.what() << " after " << x.frames() << " frames\n" << demo.errors();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    // Too few rounds for two separate windows: the first and last rounds after warm-up.
    const std::size_t window = std::min<std::size_t>(kLowRounds, lows.size() / 2);
    const long earlyLow = window > 0 ? lowOf(lows, 0, window) : -1;
    const long lateLow = window > 0 ? lowOf(lows, lows.size() - window, window) : -1;
    const std::uint64_t earlyFrames = window > 0 ? lows[window - 1].frames : 0;
    const std::uint64_t lateFrames = window > 0 ? lows.back().frames : 0;
    std::cout << "soak: " << x.frames() << " frames shown in " << seconds << " s, " << rounds
              << " rounds; lowest RSS " << earlyLow << " kB by frame " << earlyFrames << ", "
              << lateLow << " kB by frame " << lateFrames << " (" << lastRss << " kB at the end)";
    if (earlyLow > 0 && lateLow > 0 && lateFrames > earlyFrames) {
        std::cout << ", " << double(lateLow - earlyLow) * 1024.0 / double(lateFrames - earlyFrames)
                  << " bytes a frame";
    }
    std::cout << std::endl;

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
    if (kJudgeRss && earlyLow > 0 && lateLow > 0) {
        EXPECT_LE(lateLow - earlyLow, kRssSlackKb)
            << "the lowest resident size grew from " << earlyLow << " kB (by frame " << earlyFrames
            << ") to " << lateLow << " kB (by frame " << lateFrames << ")";
    }
}

} // namespace
