// The window host against a real window under X: construction and the sizes handed to setUp,
// real input through the window procedure into the input state, the ways the loop ends, and
// the order of teardown.
#include "framework/WindowHost.h"
#include "framework/BaseApplication.h"
#include "platform/gui/WindowMessages.h"
#include "support/TestWindow.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace win;

// What the test application saw, kept outside it because the host destroys it.
struct Record {
    HINSTANCE instance = nullptr;
    // Stays here as a plain handle after the host is gone, so that a test can still ask IsWindow
    // about it.
    HWND window = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Points into the host's own input state, so it is valid only while the host lives.
    InputState* input = nullptr;
    bool vsync = false;
    bool fullScreen = false;
    int steps = 0;   // runFrame calls
    int frames = 0;  // base frame steps that answered true
    int renders = 0; // renderFrame calls
    // This flag and the two after it are written by the application's destructor, the one moment
    // at which the order of teardown can be observed.
    bool destroyed = false;
    bool windowAliveAtDestruction = false;
    bool hostSetAtDestruction = false;
};

// Each frame calls the script with the frame number; the script's false ends the loop. A frame
// limit bounds every test: the script gives up long before the test's timeout.
class ScriptedApp : public BaseApplication {
  public:
    using Script = std::function<bool(ScriptedApp&, int frame)>;
    // Keeps a reference to the record, which must therefore outlive the application; the fixture
    // owns both and sees to that.
    ScriptedApp(Record& record, Script script) : record(record), script(std::move(script)) {}
    ~ScriptedApp() override {
        record.destroyed = true;
        // Samples the window and the global host pointer while the host is still tearing down.
        // True values prove that the application goes before the window is closed and before
        // currentHost is cleared.
        record.windowAliveAtDestruction = IsWindow(record.window) != FALSE;
        record.hostSetAtDestruction = currentHost != nullptr;
    }

    void setUp(HINSTANCE instance, HWND appWindow, std::int32_t width, std::int32_t height,
               InputState* input, bool vsync, bool fullScreen) override {
        // The base class runs first because the window, client size and input pointer recorded
        // below are read back from its members, not from the arguments.
        BaseApplication::setUp(instance, appWindow, width, height, input, vsync, fullScreen);
        record.instance = instance;
        record.window = window;
        record.width = clientWidth;
        record.height = clientHeight;
        record.input = inputState;
        record.vsync = vsync;
        record.fullScreen = fullScreen;
    }
    bool runFrame() override {
        // Counted before the base step, so a step that the base ends, as on Escape, adds to steps
        // but not to frames or renders. Tests use that difference to tell which side stopped the
        // loop.
        ++record.steps;
        if (!BaseApplication::runFrame()) {
            return false;
        }
        ++record.frames;
        return renderFrame();
    }
    bool renderFrame() override {
        ++record.renders;
        // Checked before the script runs, so a script waiting for input that never arrives fails
        // the test instead of hanging it.
        if (record.renders > frameLimit) {
            ADD_FAILURE() << "frame limit reached";
            return false;
        }
        // Every application ends the GUI frame that the base frame step began.
        ImGui::EndFrame();
        // Gives the X server time to deliver what the script asked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The counter has already been raised, so the first frame reaches the script as number 0.
        return script(*this, record.renders - 1);
    }
    const InputState& input() const { return *inputState; }
    float frameSeconds() const { return frameTimer->getFrameSeconds(); }

    // With at least one millisecond of sleep per frame, a script has no less than about four
    // seconds for its input to arrive.
    static constexpr int frameLimit = 4000;

  private:
    Record& record;
    Script script;
};

class Host : public ::testing::Test {
  protected:
    // Messages left in the thread's queue by an earlier test, a quit message above all, could
    // otherwise end this test's loop early.
    void SetUp() override { testsupport::drainMessages(); }
    void TearDown() override {
        host.reset();
        gui::testing::setMessageObserver({});
        // Comes after the host is gone because closing its window posts a quit message, which must
        // not stay behind for the next test.
        testsupport::drainMessages();
    }

    // Constructing the host creates the window and calls the application's setUp, so the record is
    // filled when this returns. No frame runs until the test calls runLoop or stepApplication.
    void start(ScriptedApp::Script script, bool fullScreen = false) {
        host = std::make_unique<WindowHost>(
            std::make_unique<ScriptedApp>(record, std::move(script)), 1200, 675, true, fullScreen);
    }

    // Moves the real pointer to a client position.
    void pointAt(int x, int y) {
        // ClientToScreen converts the point in place, since xdotool moves the pointer in screen
        // coordinates. The move reaches the window later as a message, so scripts must wait for it
        // in a following frame.
        POINT p{x, y};
        ASSERT_TRUE(ClientToScreen(record.window, &p));
        ASSERT_TRUE(
            testsupport::xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)));
    }

    // Declared before the host so that it is destroyed after it: the application's destructor
    // still writes here.
    Record record;
    std::unique_ptr<WindowHost> host;
};

TEST_F(Host, WindowedWindowIsCentredAndSetUpGetsTheClientSize) {
    start([](ScriptedApp&, int) { return false; });
    ASSERT_NE(record.window, nullptr);
    EXPECT_EQ(record.window, host->getWindow());
    EXPECT_EQ(currentHost, host.get());
    EXPECT_NE(record.instance, nullptr);
    EXPECT_EQ(record.input, &host->getInputState());
    EXPECT_TRUE(record.vsync);
    EXPECT_FALSE(record.fullScreen);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(record.window, &outer));
    // These numbers assume a 1920 by 1080 screen. The window starts at 360 across and, as the
    // integer division drops the half, at 202 down.
    EXPECT_EQ(outer.left, (1920 - 1200) / 2);
    EXPECT_EQ(outer.top, (1080 - 675) / 2);
    EXPECT_EQ(outer.right - outer.left, 1200);
    EXPECT_EQ(outer.bottom - outer.top, 675);
    RECT client;
    ASSERT_TRUE(GetClientRect(record.window, &client));
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    EXPECT_EQ(record.width, client.right);
    EXPECT_EQ(record.height, client.bottom);
    // Xvfb has no window manager and so no decorations: the client area is the outer size.
    EXPECT_LE(record.width, 1200);
    EXPECT_LE(record.height, 675);
    EXPECT_FALSE(win::testing::displayModeSwitched());
}

TEST_F(Host, FullScreenTakesTheDesktopAtTheOriginAndRestoresOnClose) {
    start([](ScriptedApp&, int) { return false; }, true);
    EXPECT_TRUE(record.fullScreen);
    EXPECT_TRUE(win::testing::displayModeSwitched());
    RECT outer;
    ASSERT_TRUE(GetWindowRect(record.window, &outer));
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    // With the window at the origin, right and bottom are also its size.
    EXPECT_EQ(outer.right, 1920);
    EXPECT_EQ(outer.bottom, 1080);
    EXPECT_LE(record.width, 1920);
    EXPECT_LE(record.height, 1080);
    host->runLoop();
    // The display mode is restored by destroying the host, not by the loop ending.
    host.reset();
    EXPECT_FALSE(win::testing::displayModeSwitched());
}

TEST_F(Host, MessagesDuringCreationReachTheGuiWhichLeavesThemAlone) {
    std::vector<std::pair<UINT, LRESULT>> seen;
    // Installed before the host exists, because WM_CREATE is sent while the window is being
    // created and would be missed afterwards.
    gui::testing::setMessageObserver(
        [&](UINT message, LRESULT answer) { seen.emplace_back(message, answer); });
    start([](ScriptedApp&, int) { return false; });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, WM_CREATE);
    for (const auto& [message, answer] : seen) {
        // A zero answer means the GUI did not claim the message, so the window procedure goes on
        // to handle it.
        EXPECT_EQ(answer, 0) << "message " << message;
        EXPECT_NE(message, WM_CLOSE);
        EXPECT_NE(message, WM_DESTROY);
    }
    EXPECT_EQ(record.frames, 0) << "set up before any frame";
}

TEST_F(Host, AFalseFrameEndsTheLoopAndTeardownGoesApplicationWindowClass) {
    start([](ScriptedApp&, int frame) { return frame < 2; });
    host->runLoop();
    // Frames 0 and 1 answer true and frame 2 answers false, and that last frame is rendered too.
    EXPECT_EQ(record.renders, 3);
    const HWND window = record.window;
    EXPECT_TRUE(IsWindow(window)) << "the window lives until the host closes it";
    EXPECT_FALSE(record.destroyed);
    host.reset();
    EXPECT_TRUE(record.destroyed);
    EXPECT_TRUE(record.windowAliveAtDestruction) << "the application goes first";
    EXPECT_TRUE(record.hostSetAtDestruction);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(currentHost, nullptr);
    // Unregistering a class that does not exist fails, so FALSE here shows that the host has
    // already removed it.
    EXPECT_FALSE(UnregisterClassW(L"Engine", GetModuleHandleW(nullptr)))
        << "the class is already unregistered";
}

TEST_F(Host, ClosingTheWindowEndsTheLoopWithTheWindowGone) {
    bool windowAliveWhenLoopEnded = true;
    start([](ScriptedApp&, int frame) {
        if (frame == 0) {
            // Asked for once, while the script goes on answering true: only the closing of the
            // window can end this loop before the frame limit does.
            EXPECT_TRUE(testsupport::requestClose(currentHost->getWindow()));
        }
        return true;
    });
    host->runLoop();
    // Sampled before the host is reset, because the reset would close a surviving window itself
    // and hide the difference.
    windowAliveWhenLoopEnded = IsWindow(record.window) != FALSE;
    EXPECT_FALSE(windowAliveWhenLoopEnded) << "WM_CLOSE destroyed it";
    EXPECT_LT(record.renders, ScriptedApp::frameLimit);
    EXPECT_FALSE(record.destroyed);
    host.reset();
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(currentHost, nullptr);
}

TEST_F(Host, RealInputReachesTheInputStateAndEscapeEndsTheLoop) {
    // The script is a small state machine. Input from the X server takes an unknown number of
    // frames, so most steps first wait until the previous step's input shows in the state, and
    // only then send more.
    enum class Step { point, press, release, altKey, escape, waitForEscape };
    Step step = Step::point;
    int escapeFrame = -1;
    start([&](ScriptedApp& app, int frame) {
        const InputState& in = app.input();
        switch (step) {
        case Step::point:
            pointAt(600, 300);
            step = Step::press;
            return true;
        case Step::press:
            // Both coordinates must match, which also proves that the position arrives in client
            // coordinates, not screen ones.
            if (in.getPointerX() != 600 || in.getPointerY() != 300) {
                return true; // still waiting for the move
            }
            // X numbers the left button 1 and the right button 3.
            EXPECT_TRUE(testsupport::xdotool("keydown w mousedown 3 mousedown 1"));
            step = Step::release;
            return true;
        case Step::release:
            if (!in.keyHeld('W') || !in.rightButtonHeld() || !in.leftButtonHeld()) {
                return true;
            }
            EXPECT_TRUE(testsupport::xdotool("keyup w mouseup 3 mouseup 1"));
            step = Step::altKey;
            return true;
        case Step::altKey:
            // Waits for all three releases, so that nothing held from before mixes with the Alt
            // test.
            if (in.keyHeld('W') || in.rightButtonHeld() || in.leftButtonHeld()) {
                return true;
            }
            // Keys typed with Alt arrive as system keys, which are never recorded.
            EXPECT_TRUE(testsupport::xdotool("keydown alt keydown d"));
            step = Step::escape;
            return true;
        case Step::escape:
            EXPECT_FALSE(in.keyHeld('D'));
            EXPECT_TRUE(testsupport::xdotool("keyup d keyup alt keydown Escape"));
            // Stays -1 if the script never got this far, which the check after the loop reports.
            escapeFrame = frame;
            step = Step::waitForEscape;
            return true;
        case Step::waitForEscape:
            // Keeps answering true so that it is Escape, not the script, that ends the loop.
            return true;
        }
        return false;
    });
    host->runLoop();
    EXPECT_GE(escapeFrame, 0) << "the script reached Escape";
    EXPECT_EQ(record.frames, record.renders) << "the frame step that saw Escape rendered nothing";
    // No key up has been sent yet, so the key still reads as held after the loop.
    EXPECT_TRUE(host->getInputState().keyHeld(VK_ESCAPE));
    EXPECT_FALSE(host->getInputState().keyHeld('D'));
    EXPECT_TRUE(IsWindow(record.window));
    // The X server keeps a key down until it is released, even across windows, so a key left held
    // would leak into later tests.
    testsupport::xdotool("keyup Escape");
}

// Taps whose press and release both come between two frame steps, as at a few frames per
// second: the next step sees the key held, the one after sees it released. A tap of W moves the
// camera by exactly one frame's time; a tap of Escape ends the loop.
TEST_F(Host, AKeyTapBetweenTwoFrameStepsIsSeenByOneStep) {
    // Posted, not sent: both messages wait in the queue and are dispatched together before the
    // next frame step.
    const auto tap = [](WPARAM key) {
        EXPECT_TRUE(PostMessageW(currentHost->getWindow(), WM_KEYDOWN, key, 1));
        EXPECT_TRUE(PostMessageW(currentHost->getWindow(), WM_KEYUP, key, 0xC0000001));
    };
    std::vector<float> z;       // camera z seen by each frame
    std::vector<float> seconds; // each frame's time
    std::vector<bool> wHeld;
    // Leaves two frames after the W tap, one with the key held and one with it released, before
    // Escape is tapped.
    constexpr int escapeFrame = 3;
    start([&](ScriptedApp& app, int frame) {
        // The script runs after the base step has moved the camera, so z[1] already includes the
        // move made in frame 1.
        z.push_back(app.getCamera()->getPosition().z);
        seconds.push_back(app.frameSeconds());
        wHeld.push_back(app.input().keyHeld('W'));
        if (frame == 0) {
            tap('W');
        } else if (frame == escapeFrame) {
            tap(VK_ESCAPE);
        }
        // If Escape were lost, the loop would run on to frame 8 and collect nine entries, failing
        // the size check below without reaching the frame limit.
        return frame < escapeFrame + 5; // a lost Escape lets the loop end here
    });
    host->runLoop();
    // Frames 0 to 3 make four entries. The size is asserted because the checks below index into
    // the vectors.
    ASSERT_EQ(z.size(), std::size_t(escapeFrame + 1)) << "the step after the Escape tap ended it";
    // The extra step is the one that saw Escape: it was counted, but the base ended it before
    // anything was rendered.
    EXPECT_EQ(record.steps, record.renders + 1);
    EXPECT_EQ(wHeld, (std::vector<bool>{false, true, false, false}));
    EXPECT_GT(seconds[1], 0.0f);
    // The camera moves at 5 units per second, so a frame of 0.002 seconds moves it by 0.01.
    EXPECT_NEAR(z[1] - z[0], 5.0f * seconds[1], 1e-5f) << "one frame's move";
    // Compared exactly: with no key held, nothing is added to the position.
    EXPECT_EQ(z[2], z[1]);
    EXPECT_FALSE(host->getInputState().keyHeld(VK_ESCAPE)) << "released after the last step";
}

TEST_F(Host, PointerLeftOfTheWindowReadsAsALargePositiveNumber) {
    // While a button is held the window keeps the mouse, so positions outside it arrive.
    enum class Step { inside, press, outside, done };
    Step step = Step::inside;
    start([&](ScriptedApp& app, int) {
        const InputState& in = app.input();
        switch (step) {
        case Step::inside:
            pointAt(50, 60);
            step = Step::press;
            return true;
        case Step::press:
            if (in.getPointerX() != 50) {
                return true;
            }
            // The button must go down while the pointer is still inside, since it is the press
            // that makes the window keep the mouse.
            EXPECT_TRUE(testsupport::xdotool("mousedown 1"));
            pointAt(-7, 60);
            step = Step::outside;
            return true;
        case Step::outside:
            // The old position means the move has not arrived yet; any other value is checked
            // below.
            if (in.getPointerX() == 50) {
                return true;
            }
            // The position travels as a 16-bit word that is read without a sign, so -7 becomes
            // 65529.
            EXPECT_EQ(in.getPointerX(), 65536 - 7);
            EXPECT_EQ(in.getPointerY(), 60);
            // Releases the real button before the loop ends, so the X server does not carry it
            // into the next test.
            EXPECT_TRUE(testsupport::xdotool("mouseup 1"));
            step = Step::done;
            return false;
        case Step::done:
            return false;
        }
        return false;
    });
    host->runLoop();
    EXPECT_EQ(step, Step::done);
}

TEST_F(Host, WindowProcedureTable) {
    start([](ScriptedApp&, int) { return false; });
    const HWND window = host->getWindow();
    const InputState& in = host->getInputState();
    // The rows run in order against one input state with no frame step between them, so a row may
    // depend on those before it: the W key up finds the press of the first row not yet seen by a
    // step.
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::function<bool(const InputState&)> check;
        const char* what;
    };
    const Case cases[] = {
        {WM_KEYDOWN, 'W', 1, [](auto& s) { return s.keyHeld('W'); }, "key down records"},
        {WM_KEYUP, 'W', 0xC0000001, [](auto& s) { return s.keyHeld('W'); },
         "key up waits for a frame step to see the press"},
        {WM_SYSKEYDOWN, 'S', 0x20000001, [](auto& s) { return !s.keyHeld('S'); },
         "system key ignored"},
        {WM_MOUSEMOVE, 0, MAKELPARAM(65531, 300),
         [](auto& s) { return s.getPointerX() == 65531 && s.getPointerY() == 300; },
         "move is two unsigned words"},
        {WM_LBUTTONDOWN, 1, 0, [](auto& s) { return s.leftButtonHeld(); }, "left down"},
        {WM_LBUTTONUP, 0, 0, [](auto& s) { return !s.leftButtonHeld(); }, "left up"},
        {WM_RBUTTONDOWN, 2, 0, [](auto& s) { return s.rightButtonHeld(); }, "right down"},
        {WM_RBUTTONUP, 0, 0, [](auto& s) { return !s.rightButtonHeld(); }, "right up"},
        {WM_MBUTTONDOWN, 0, 0, [](auto& s) { return !s.leftButtonHeld() && !s.rightButtonHeld(); },
         "middle button not recorded"},
    };
    for (const Case& c : cases) {
        // Calls the window procedure directly, so the effect is there at once, with no queue and
        // no waiting.
        EXPECT_EQ(hostWindowProc(window, c.message, c.wParam, c.lParam), 0) << c.what;
        EXPECT_TRUE(c.check(in)) << c.what;
    }
    EXPECT_FALSE(in.mouseLookOn()) << "no message touches mouse look";
    // One step sees the W press, after which the release held back from the table takes effect.
    host->stepApplication();
    EXPECT_FALSE(in.keyHeld('W')) << "released after the frame step";
    EXPECT_EQ(hostWindowProc(window, WM_KEYDOWN, 'S', 1), 0);
    // This time the step comes between press and release, so the release has nothing to wait for.
    host->stepApplication();
    EXPECT_EQ(hostWindowProc(window, WM_KEYUP, 'S', 0xC0000001), 0);
    EXPECT_FALSE(in.keyHeld('S')) << "a key up after a frame step saw the press clears at once";
    // Destroy posts the quit message; close destroys the window too.
    EXPECT_EQ(hostWindowProc(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    MSG msg;
    // The window was destroyed inside the WM_CLOSE call, so the quit message is already waiting.
    // Removing it here also keeps it from later tests.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(Host, AQueueThatKeepsRefillingDelaysFrames) {
    int posted = 0;
    std::vector<int> dispatchedBeforeFrame;
    int dispatched = 0;
    // Counts the test's own message as it is dispatched and posts the next one from inside the
    // dispatch, so the queue is never empty when the loop looks again. The fifth makes posted 5
    // and ends the chain.
    gui::testing::setMessageObserver([&](UINT message, LRESULT) {
        if (message == 0x0400) {
            ++dispatched;
            if (++posted < 5) {
                PostMessageW(currentHost->getWindow(), 0x0400, 0, 0); // refills the queue
            }
        }
    });
    start([&](ScriptedApp&, int frame) {
        // Records how many messages had been dispatched when each frame was rendered.
        dispatchedBeforeFrame.push_back(dispatched);
        if (frame == 0) {
            // Starts the chain: one message from frame 0 grows to five in a row before frame 1.
            PostMessageW(currentHost->getWindow(), 0x0400, 0, 0);
        }
        return frame < 1;
    });
    host->runLoop();
    // Frame 0 answers true and frame 1 false, which gives two entries.
    ASSERT_EQ(dispatchedBeforeFrame.size(), 2u);
    EXPECT_EQ(dispatchedBeforeFrame[0], 0);
    EXPECT_EQ(dispatchedBeforeFrame[1], 5) << "no frame ran while the queue refilled";
}
} // namespace
