// The free-look controller against a real window: mouse look moves the system cursor to the
// centre of the client area, in screen coordinates.
#include "framework/FreeLookController.h"

#include "framework/InputState.h"
#include "platform/window/Win32.h"

#include <gtest/gtest.h>

namespace {

win::LRESULT quietProcedure(win::HWND window, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam) {
    return win::DefWindowProcW(window, message, wParam, lParam);
}

class FreeLookControllerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = quietProcedure;
        windowClass.hInstance = win::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        ASSERT_NE(win::RegisterClassExW(&windowClass), 0);
        window = win::CreateWindowExW(0, className, L"camera", win::WS_CAPTION | win::WS_SYSMENU,
                                      150, 90, 640, 400, nullptr, nullptr,
                                      win::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        win::ShowWindow(window, win::SW_SHOW);
        pumpMessages();
        ASSERT_TRUE(win::GetClientRect(window, &client));
    }
    void TearDown() override {
        if (window != nullptr) {
            win::DestroyWindow(window);
        }
        pumpMessages();
        win::UnregisterClassW(className, win::GetModuleHandleW(nullptr));
    }
    void pumpMessages() {
        win::MSG msg;
        while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::TranslateMessage(&msg);
            win::DispatchMessageW(&msg);
        }
    }
    win::POINT centreOnScreen() const {
        win::POINT centre{client.right / 2, client.bottom / 2};
        win::ClientToScreen(window, &centre);
        return centre;
    }

    static constexpr const wchar_t* className = L"FreeLookControllerWindowTest";
    win::HWND window = nullptr;
    win::RECT client;
};

TEST_F(FreeLookControllerWindowTest, MouseLookPullsTheCursorToTheClientCentre) {
    InputState input;
    FreeLookController controller(&input, client.right, client.bottom, window);
    ASSERT_TRUE(win::SetCursorPos(5, 5));

    input.setRightButton(true);
    controller.applyControls(0.016f); // engage
    win::POINT cursor;
    ASSERT_TRUE(win::GetCursorPos(&cursor));
    const win::POINT centre = centreOnScreen();
    EXPECT_EQ(cursor.x, centre.x);
    EXPECT_EQ(cursor.y, centre.y);

    // Every mouse-look frame pulls it back, wherever the user moved it.
    ASSERT_TRUE(win::SetCursorPos(centre.x + 30, centre.y - 20));
    input.setPointerX(client.right / 2 + 30);
    input.setPointerY(client.bottom / 2 - 20);
    controller.applyControls(0.016f);
    ASSERT_TRUE(win::GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, centre.x);
    EXPECT_EQ(cursor.y, centre.y);
    EXPECT_FLOAT_EQ(controller.getAngles().y, 7.5f);
    EXPECT_FLOAT_EQ(controller.getAngles().x, -5.0f);

    input.setRightButton(false);
    controller.applyControls(0.016f); // release
    EXPECT_FALSE(input.mouseLookOn());
}

} // namespace
