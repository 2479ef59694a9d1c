// The message queue, cursor count and class registry without a window system: posted thread
// messages, the quit flag, filters, and calls that need a window failing harmlessly.
#include "platform/window/Messages.h"
#include "platform/window/Win32.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

namespace {
using namespace win;

// The queue and the quit flag outlive a single test, so they are drained before and after.
// Leftovers would otherwise turn up in the first PeekMessageW of a later test.
class Queue : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::drainMessages(); }
    void TearDown() override { testsupport::drainMessages(); }
};

// Quit is requested first yet must arrive last: it is held back until the posted messages are
// gone, and its exit code 3 comes back in wParam.
TEST_F(Queue, PostedMessagesComeOutInOrderAndQuitComesLast) {
    PostQuitMessage(3);
    // A null window makes this a thread message, which needs no window to receive it. WM_NULL is
    // 0, so the number that arrives is 0x400.
    ASSERT_TRUE(PostMessageW(nullptr, WM_NULL + 0x400, 1, 2));
    ASSERT_TRUE(PostMessageW(nullptr, WM_NULL + 0x401, 3, 4));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x400u);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 2);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x401u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Two requests yield a single WM_QUIT. Taking it with PM_REMOVE clears the flag, so the last peek
// finds nothing.
TEST_F(Queue, QuitIsAFlagNotACountAndDispatchesNowhere) {
    PostQuitMessage(0);
    PostQuitMessage(0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // The quit message has a null hwnd, so there is no window procedure to call and the result is
    // 0.
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Queue, NoRemoveLeavesTheMessageAndFiltersSkipOthers) {
    PostMessageW(nullptr, 0x400, 0, 0);
    PostMessageW(nullptr, 0x500, 0, 0);
    PostQuitMessage(0);
    MSG msg;
    // PM_NOREMOVE leaves 0x400 at the head of the queue. The next peek, filtered to 0x500-0x5FF,
    // must step over it, and it is still there for the unfiltered peek further down.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, 0x400u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0x500, 0x5FF, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x500u);
    // Quit passes any filter, but only once nothing matching is waiting.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0x600, 0x6FF, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // The quit seen just before was only looked at, so its flag is still set. The waiting 0x400
    // goes ahead of it again now that the filter is gone.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x400u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(Queue, MessagesForNoLiveWindowAreRefused) {
    // A non-null handle that no window owns. Null would not do here, because posting to null is a
    // valid thread message.
    const HWND stale = reinterpret_cast<HWND>(std::uintptr_t{0x7770});
    EXPECT_FALSE(PostMessageW(stale, 0x400, 0, 0));
    EXPECT_EQ(SendMessageW(stale, 0x400, 0, 0), 0);
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(DestroyWindow(stale));
    RECT rect;
    EXPECT_FALSE(GetClientRect(stale, &rect));
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    MSG msg;
    // Shows that the refused post left nothing behind in the queue.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The result depends on the message kind: key down and system key up count, mouse movement does
// not.
TEST(KeyMessages, TranslateReportsKeyMessagesOnly) {
    const MSG key{nullptr, WM_KEYDOWN, 'W', 0};
    const MSG sysKey{nullptr, WM_SYSKEYUP, 'W', 0};
    const MSG move{nullptr, WM_MOUSEMOVE, 0, 0};
    EXPECT_TRUE(TranslateMessage(&key));
    EXPECT_TRUE(TranslateMessage(&sysKey));
    EXPECT_FALSE(TranslateMessage(&move));
}

// Each coordinate keeps its low 16 bits, x in the low word and y in the high word. So -5 becomes
// 65536 - 5 = 65531, and -300 becomes 65236.
TEST(MousePacking, PositionsAreLowAndHighWordsAndNegativeOnesWrap) {
    struct Case {
        int x, y;
        std::uint16_t low, high;
    };
    const Case cases[] = {
        {0, 0, 0, 0},        {600, 300, 600, 300},     {1199, 674, 1199, 674}, {-5, 10, 65531, 10},
        {20, -1, 20, 65535}, {-1, -300, 65535, 65236}, {65535, 0, 65535, 0},
    };
    for (const Case& c : cases) {
        const LPARAM packed = detail::packPoint(c.x, c.y);
        EXPECT_EQ(LOWORD(packed), c.low) << c.x << "," << c.y;
        EXPECT_EQ(HIWORD(packed), c.high) << c.x << "," << c.y;
        // With y = -1 the top bit of the 32-bit value is set. It must be widened without sign
        // extension, or the LPARAM would turn negative.
        EXPECT_GE(packed, 0) << "fits in 32 unsigned bits";
    }
}

TEST(Cursor, ShowCountsWithoutAWindowSystem) {
    // ShowCursor returns the count after the change, so subtracting 1 recovers the count before
    // this call. From 0 the calls return 1, 0, -1, -2, -1, 0, which leaves the count as it was
    // found.
    const int start = ShowCursor(TRUE) - 1;
    EXPECT_EQ(ShowCursor(FALSE), start);
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    EXPECT_EQ(ShowCursor(FALSE), start - 2);
    EXPECT_EQ(ShowCursor(TRUE), start - 1);
    EXPECT_EQ(ShowCursor(TRUE), start);
}

// The point starts at 7, 8 so that a failing call which still wrote to it would be noticed.
TEST(Cursor, PositionCallsFailHarmlesslyWithoutAWindowSystem) {
    POINT point{7, 8};
    EXPECT_FALSE(SetCursorPos(10, 10));
    EXPECT_FALSE(GetCursorPos(&point));
    EXPECT_FALSE(ClientToScreen(nullptr, &point));
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 8);
}

// Gives the class a valid procedure address; the test creates no window that would call it.
LRESULT nothingProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// A class is found by name together with its instance, so unregistering with a null instance fails
// and leaves it in place. The final unregister frees the name again, as the registry outlasts the
// test.
TEST(Classes, RegisterOnceUnregisterWithItsInstance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.lpfnWndProc = nothingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QueueTestClass";
    ASSERT_NE(wc.hInstance, nullptr);
    // 80 bytes is the structure's size with 64-bit pointers.
    EXPECT_EQ(sizeof(WNDCLASSEXW), 80u);
    const ATOM atom = RegisterClassExW(&wc);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(RegisterClassExW(&wc), 0) << "a name registers once";
    EXPECT_FALSE(UnregisterClassW(L"QueueTestClass", nullptr)) << "wrong instance";
    EXPECT_TRUE(UnregisterClassW(L"QueueTestClass", wc.hInstance));
    EXPECT_FALSE(UnregisterClassW(L"QueueTestClass", wc.hInstance));
    EXPECT_NE(RegisterClassExW(&wc), 0) << "registers again after unregistering";
    EXPECT_TRUE(UnregisterClassW(L"QueueTestClass", wc.hInstance));
}

// With a null window both a key press and a close request are answered with 0.
TEST(DefaultProcedure, AnswersZero) {
    EXPECT_EQ(DefWindowProcW(nullptr, WM_KEYDOWN, 'W', 0), 0);
    EXPECT_EQ(DefWindowProcW(nullptr, WM_CLOSE, 0, 0), 0);
}
} // namespace
