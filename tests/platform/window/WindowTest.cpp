// Real windows under X: creation messages, geometry, the cursor, real X input through
// xdotool, and close -> destroy -> quit.
//
// X input: Xvfb runs without a window manager, so nobody hands out focus; SetFocus gives the
// window the X input focus itself, and xdotool's plain commands (XTEST) then reach it like a
// real keyboard and mouse. `xdotool key --window` sends synthetic events that SDL ignores.
#include "platform/window/SdlWindow.h"
#include "platform/window/Win32.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {
using namespace win;

// Log of the messages that reached recordingProc, oldest first, shared by the whole file because a
// window procedure is a plain function without access to the fixture. SetUp empties it for each
// test; the tests search it through sawMessage and lastMessage.
std::vector<MSG> received;

// Records first and forwards second, so a message stands in the log ahead of those its default
// handling sends: WM_CLOSE comes before the WM_DESTROY it leads to.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(MSG{window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

bool sawMessage(UINT message, WPARAM wParam) {
    for (const MSG& m : received) {
        if (m.message == message && m.wParam == wParam) {
            return true;
        }
    }
    return false;
}

// Searches from the back, so the newest match wins. The pointer goes into `received` and may
// dangle once the vector grows or is cleared: fetch it again after pumping. Null when nothing
// matches.
const MSG* lastMessage(UINT message) {
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if (it->message == message) {
            return &*it;
        }
    }
    return nullptr;
}

// ASSERT_TRUE leaves only this helper. A failed command marks the test as failed, but the caller
// runs on to its next line.
void xdotool(const std::string& arguments) {
    ASSERT_TRUE(testsupport::xdotool(arguments)) << arguments;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before CreateWindowExW, which already sends messages that the first test looks
        // for.
        received.clear();
        instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(WNDCLASSEXW);
        wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = recordingProc;
        wc.hInstance = instance;
        wc.lpszClassName = L"WindowTest";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        // The outer rectangle is centred on a 1920x1080 screen: (1920 - 1200) / 2 = 360 and (1080
        // - 675) / 2 = 202, rounded down. OuterRectIsWhereAskedAndTheClientAreaInsideIt repeats
        // these numbers.
        window = CreateWindowExW(WS_EX_APPWINDOW, L"WindowTest", L"WindowTest",
                                 WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 360,
                                 202, 1200, 675, nullptr, nullptr, instance, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(window);
    }

    void TearDown() override {
        // The result is not checked, because some tests have destroyed the window themselves by
        // now. It has to run before UnregisterClassW, which refuses a class that still has a
        // window.
        DestroyWindow(window);
        EXPECT_TRUE(UnregisterClassW(L"WindowTest", instance));
        // Throws away what is left in the queue without dispatching it, so that the next test does
        // not start with this one's messages.
        drain();
    }

    static void drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        }
    }

    // Pumps and dispatches until the condition holds or the turn limit is reached.
    static bool pumpUntil(const std::function<bool()>& condition, int turns = 3000) {
        // Each turn empties the queue and then sleeps a millisecond, so the default of 3000 turns
        // waits for three seconds or more before giving up.
        for (int i = 0; i < turns; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                // Tested after every single message, so the log ends close to the one that met the
                // condition; later messages stay queued for the next pump.
                if (condition()) {
                    return true;
                }
            }
            // Covers a condition that already holds, or comes to hold, with no message in the
            // queue to dispatch.
            if (condition()) {
                return true;
            }
            SDL_Delay(1);
        }
        return false;
    }

    // Puts the X pointer over the client area and waits until the window has seen it.
    void pointInside(int x, int y) {
        // xdotool wants screen coordinates while the message reports client coordinates, so the
        // point is converted for the command and compared unconverted.
        POINT origin{x, y};
        ASSERT_TRUE(ClientToScreen(window, &origin));
        xdotool("mousemove " + std::to_string(origin.x) + " " + std::to_string(origin.y));
        ASSERT_TRUE(pumpUntil([&] {
            const MSG* move = lastMessage(WM_MOUSEMOVE);
            // The low word of lParam is x and the high word is y, both read as unsigned 16-bit
            // values. A negative x or y would therefore never match here.
            return move != nullptr && LOWORD(move->lParam) == x && HIWORD(move->lParam) == y;
        }));
    }

    HINSTANCE instance = nullptr;
    HWND window = nullptr;
};

// Nothing here pumps the queue, so the messages have to be in the log by the time the window calls
// in SetUp have returned.
TEST_F(Window, CreationMessagesReachTheProcedureBeforeCreateReturns) {
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0].message, WM_CREATE);
    // The procedure was given the final handle during WM_CREATE, before CreateWindowExW had
    // returned it to the caller.
    EXPECT_EQ(received[0].hwnd, window);
    EXPECT_TRUE(sawMessage(WM_SIZE, 0));
    EXPECT_TRUE(sawMessage(WM_SHOWWINDOW, TRUE));
    EXPECT_NE(lastMessage(WM_SETFOCUS), nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_NE(sdlWindowOf(window), nullptr);
    EXPECT_EQ(sdlWindowOf(nullptr), nullptr);
}

TEST_F(Window, OuterRectIsWhereAskedAndTheClientAreaInsideIt) {
    RECT outer;
    RECT client;
    ASSERT_TRUE(GetWindowRect(window, &outer));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(outer.left, 360);
    EXPECT_EQ(outer.top, 202);
    EXPECT_EQ(outer.right - outer.left, 1200);
    EXPECT_EQ(outer.bottom - outer.top, 675);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    // Without a window manager there are no decorations: the client area is the outer size.
    EXPECT_LE(client.right, 1200);
    EXPECT_LE(client.bottom, 675);
    EXPECT_GT(client.right, 0);
    POINT corner{0, 0};
    ASSERT_TRUE(ClientToScreen(window, &corner));
    // Not an exact comparison: with a frame, the client corner lies right of and below the outer
    // corner; without one the two coincide.
    EXPECT_GE(corner.x, 360);
    EXPECT_GE(corner.y, 202);
}

TEST(Decorations, ReportedBordersShrinkTheClientAreaInsideTheOuterRect) {
    if (!testsupport::canSetFrameExtents()) {
        GTEST_SKIP() << "the window system draws its own frames";
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(WNDCLASSEXW);
    // The default procedure is used directly, so this window leaves no entries in `received`.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Decorated";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    const HWND window = CreateWindowExW(0, L"Decorated", L"Decorated", WS_CAPTION | WS_SYSMENU, 100,
                                        50, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // What a window manager reports once it has framed the window: a 4-pixel border and a
    // 24-pixel caption.
    ASSERT_TRUE(testsupport::setFrameExtents(window, 4, 4, 24, 4));
    ShowWindow(window, SW_SHOW);
    RECT client;
    RECT outer;
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_TRUE(GetWindowRect(window, &outer));
    // The side borders take 4 + 4 = 8 from the width, leaving 792; caption and bottom border take
    // 24 + 4 = 28 from the height, leaving 572. The client rectangle starts at 0, so right and
    // bottom are its size.
    EXPECT_EQ(client.right, 800 - 8);
    EXPECT_EQ(client.bottom, 600 - 28);
    // The outer size stays as asked. (Where the frame lands is the window manager's doing,
    // which this X server lacks: SDL moves the X window by the borders for it.)
    EXPECT_EQ(outer.right - outer.left, 800);
    EXPECT_EQ(outer.bottom - outer.top, 600);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassW(L"Decorated", wc.hInstance));
}

TEST_F(Window, ScreenMetricsAndTheDesktopModeSwitch) {
    // Needs an X screen of exactly 1920x1080; the mode requested below is the same size and so
    // counts as the desktop mode.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    DEVMODEW mode{};
    mode.dmSize = 220;
    mode.dmPelsWidth = 1920;
    mode.dmPelsHeight = 1080;
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(win::testing::displayModeSwitched());
    // A null mode means going back to the desktop's own settings, which also clears the switched
    // flag.
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(win::testing::displayModeSwitched());
    mode.dmPelsWidth = 640; // SDL cannot switch modes without a full-screen window
    mode.dmPelsHeight = 480;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    // A refused request must leave the flag as it was, or the program would believe it runs in a
    // mode it never got.
    EXPECT_FALSE(win::testing::displayModeSwitched());
}

TEST_F(Window, CursorMovesInScreenCoordinatesAndReportsAMove) {
    POINT centre{100, 50};
    ASSERT_TRUE(ClientToScreen(window, &centre));
    ASSERT_TRUE(SetCursorPos(centre.x, centre.y));
    POINT now;
    ASSERT_TRUE(pumpUntil([&] {
        const MSG* move = lastMessage(WM_MOUSEMOVE);
        return move != nullptr && LOWORD(move->lParam) == 100 && HIWORD(move->lParam) == 50;
    })) << "the window system reports the moved cursor as a mouse move";
    ASSERT_TRUE(GetCursorPos(&now));
    EXPECT_EQ(now.x, centre.x);
    EXPECT_EQ(now.y, centre.y);
    // ShowCursor returns its updated counter, and the cursor shows while that is 0 or more.
    // Starting from 0, FALSE gives -1 (hidden) and TRUE gives 0 (shown). The expectations are
    // worked out from `count`, so the test does not depend on the starting value.
    const int count = ShowCursor(FALSE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    ShowCursor(TRUE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), count + 1 >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

TEST_F(Window, RealKeysArriveAsVirtualKeyMessages) {
    pointInside(600, 300);
    xdotool("key Escape");
    xdotool("keydown w");
    // Letter keys have the code of the capital letter whatever Shift does, hence 'W' here, while
    // WM_CHAR below carries the typed 'w'.
    ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_KEYDOWN, 'W'); }));
    xdotool("keyup w");
    ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_KEYUP, 'W'); }));
    // Escape was pressed before w and input arrives in order, so these two need no wait of their
    // own.
    EXPECT_TRUE(sawMessage(WM_KEYDOWN, VK_ESCAPE));
    EXPECT_TRUE(sawMessage(WM_KEYUP, VK_ESCAPE));
    EXPECT_TRUE(sawMessage(WM_CHAR, 'w')) << "typed text arrives as characters";
    const MSG* up = lastMessage(WM_KEYUP);
    // Bit 31 marks the release, bit 30 says the key was down before, and the low 1 is the repeat
    // count.
    EXPECT_EQ(up->lParam, 0xC0000001) << "key-up carries the transition bit";

    xdotool("key Left F5 KP_Add");
    // KP_Add is the last of the three keys; once its release is in, Left and F5 have been through
    // too.
    ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_KEYUP, VK_ADD); }));
    EXPECT_TRUE(sawMessage(WM_KEYDOWN, VK_LEFT));
    // Function key codes are consecutive, so F1 + 4 is F5.
    EXPECT_TRUE(sawMessage(WM_KEYDOWN, VK_F1 + 4));
}

TEST_F(Window, AltMakesSystemKeys) {
    pointInside(600, 300);
    xdotool("keydown alt key a keyup alt");
    ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_KEYUP, VK_MENU); }))
        << "Alt released after a combination is a plain key";
    EXPECT_TRUE(sawMessage(WM_SYSKEYDOWN, VK_MENU));
    EXPECT_TRUE(sawMessage(WM_SYSKEYDOWN, 'A'));
    EXPECT_TRUE(sawMessage(WM_SYSKEYUP, 'A'));
    EXPECT_TRUE(sawMessage(WM_SYSCHAR, 'a'));
    // The absence checks mean something only because the wait above ended on the last event of the
    // sequence.
    EXPECT_FALSE(sawMessage(WM_KEYDOWN, 'A'));
    EXPECT_FALSE(sawMessage(WM_CHAR, 'a'));
    // Without this the log would still hold the combination's messages, and the wait below could
    // be met by an old one.
    received.clear();
    xdotool("key alt");
    ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_SYSKEYUP, VK_MENU); }))
        << "Alt alone is a system key";
}

TEST_F(Window, RealMouseMovesAndButtons) {
    pointInside(20, 30);
    pointInside(700, 400);
    xdotool("mousedown 3");
    ASSERT_TRUE(pumpUntil([] { return lastMessage(WM_RBUTTONDOWN) != nullptr; }));
    EXPECT_EQ(LOWORD(lastMessage(WM_RBUTTONDOWN)->lParam), 700);
    EXPECT_EQ(HIWORD(lastMessage(WM_RBUTTONDOWN)->lParam), 400);
    // With a button held the window keeps the mouse: a position left of it reads as 65536 minus
    // the distance.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // Client point (-5, 10). The window starts at x = 360, so the point is still on the screen,
    // and -5 in sixteen bits reads 65536 - 5 = 65531.
    xdotool("mousemove " + std::to_string(origin.x - 5) + " " + std::to_string(origin.y + 10));
    const bool sawOutside = pumpUntil([] {
        const MSG* move = lastMessage(WM_MOUSEMOVE);
        return move != nullptr && LOWORD(move->lParam) == 65531;
    });
    EXPECT_TRUE(sawOutside);
    EXPECT_EQ(HIWORD(lastMessage(WM_MOUSEMOVE)->lParam), 10);
    EXPECT_NE(lastMessage(WM_MOUSEMOVE)->wParam & 0x0002, 0u) << "MK_RBUTTON";
    xdotool("mouseup 3");
    ASSERT_TRUE(pumpUntil([] { return lastMessage(WM_RBUTTONUP) != nullptr; }));
    // The pointer was left outside the window, and with the button released a click there would
    // not be the window's.
    pointInside(10, 10);
    xdotool("click 1");
    ASSERT_TRUE(pumpUntil([] { return lastMessage(WM_LBUTTONUP) != nullptr; }));
    EXPECT_NE(lastMessage(WM_LBUTTONDOWN), nullptr);
}

TEST_F(Window, PushedMotionOutsideTheWindowWrapsToSixteenBits) {
    pointInside(600, 300); // the window system's own moves would replace a waiting one
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    // The id ties the event to this window; SDL's own input fills it in, a hand-made event has to.
    event.motion.windowID = SDL_GetWindowID(sdlWindowOf(window));
    // As unsigned 16-bit values, -3 becomes 65533 and -40 becomes 65496, the two numbers expected
    // below.
    event.motion.x = -3;
    event.motion.y = -40;
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on failure.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_TRUE(pumpUntil([] {
        const MSG* move = lastMessage(WM_MOUSEMOVE);
        return move != nullptr && LOWORD(move->lParam) == 65533;
    }));
    EXPECT_EQ(HIWORD(lastMessage(WM_MOUSEMOVE)->lParam), 65496);
}

TEST_F(Window, ClosingIsCloseThenDestroyByTheDefaultProcedure) {
    ASSERT_TRUE(testsupport::requestClose(window));
    ASSERT_TRUE(pumpUntil([] { return lastMessage(WM_DESTROY) != nullptr; }));
    // recordingProc does nothing about WM_CLOSE except forward it, so the destruction that
    // followed came from DefWindowProcW.
    ASSERT_NE(lastMessage(WM_CLOSE), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(sdlWindowOf(window), nullptr);
    EXPECT_FALSE(DestroyWindow(window)) << "a destroyed window is gone for good";
}

TEST_F(Window, DestroySendsDestroyOnceAndDropsItsMessages) {
    // Puts a message for the window in the queue, so that its destruction has something to drop.
    ASSERT_TRUE(PostMessageW(window, 0x400, 0, 0));
    // Forgets the creation messages, so the size check below counts only what DestroyWindow sends.
    received.clear();
    ASSERT_TRUE(DestroyWindow(window));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_DESTROY);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        EXPECT_NE(msg.hwnd, window);
    }
    EXPECT_FALSE(UnregisterClassW(L"NoSuchClass", instance));
}

// Interrupt, termination and hang-up (a closed terminal) all ask every window to close, so the
// program ends the way closing its window ends it, rather than at once.
class SessionEnd : public Window, public ::testing::WithParamInterface<int> {};

TEST_P(SessionEnd, ASignalThatEndsTheSessionAsksTheWindowToClose) {
    // raise returns after the signal's handler has run. Under the default action the process would
    // end here, so a handler has to be installed by now.
    ASSERT_EQ(std::raise(GetParam()), 0);
    ASSERT_TRUE(pumpUntil([] { return lastMessage(WM_DESTROY) != nullptr; }));
    const MSG* close = lastMessage(WM_CLOSE);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->hwnd, window);
    EXPECT_FALSE(IsWindow(window)) << "the default procedure destroyed it";
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd, ::testing::ValuesIn(testsupport::sessionEndSignals()),
                         [](const auto& info) {
                             // Whatever is neither SIGINT nor SIGTERM is named Hangup. Another
                             // signal in the list needs its own name here, since GoogleTest
                             // refuses duplicates.
                             return std::string(info.param == SIGINT    ? "Interrupt"
                                                : info.param == SIGTERM ? "Termination"
                                                                        : "Hangup");
                         });

TEST_F(Window, AClassWithWindowsStaysRegistered) {
    // The refusal must also change nothing: TearDown expects the same call to succeed once the
    // window is destroyed.
    EXPECT_FALSE(UnregisterClassW(L"WindowTest", instance));
}
} // namespace
