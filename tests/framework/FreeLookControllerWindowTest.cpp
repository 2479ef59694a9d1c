// The free-look controller against a real window: mouse look moves the system cursor to the
// centre of the client area, in screen coordinates, as the window is now.
#include "framework/FreeLookController.h"

#include "framework/InputState.h"
#include "platform/window/Win32.h"
#include "support/TestWindow.h"
#include "support/WindowSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using testsupport::pumpMessages;

class FreeLookControllerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testWindow = std::make_unique<testsupport::TestWindow>(
            L"FreeLookControllerWindowTest", L"camera", win::WS_CAPTION | win::WS_SYSMENU, 150, 90,
            640, 400);
        window = testWindow->handle();
        ASSERT_NE(window, nullptr);
        pumpMessages();
        ASSERT_TRUE(win::GetClientRect(window, &client));
    }
    void TearDown() override { testWindow.reset(); }
    win::POINT centreOnScreen() const {
        win::POINT centre{client.right / 2, client.bottom / 2};
        win::ClientToScreen(window, &centre);
        return centre;
    }

    std::unique_ptr<testsupport::TestWindow> testWindow;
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

// The window is resized and moved after the controller was made (the test plays the window
// manager's part); mouse look must pull the pointer to the centre of the window as it is then,
// the screen's corner included, and measure the offsets from there.
TEST_F(FreeLookControllerWindowTest, MouseLookFollowsTheWindowsCurrentSizeAndPlace) {
    if (!testsupport::xWindowIsTheClientArea()) {
        GTEST_SKIP() << "the X window holds more than the client area";
    }
    struct Case {
        const char* what;
        int x, y, width, height; // client area on the screen
    };
    const Case cases[] = {
        {"moved to the screen's corner", 0, 0, 640, 400},
        {"shrunk", 150, 90, 300, 200},
        {"shrunk in the corner", 0, 0, 300, 200},
        {"grown and moved", 40, 30, 900, 500},
        {"narrower than the start's centre", 700, 600, 120, 80},
    };
    InputState input;
    FreeLookController controller(&input, client.right, client.bottom, window);
    const std::string id = testsupport::xWindowId(window);
    ASSERT_FALSE(id.empty());
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::xdotool("windowmove --sync " + id + " " + std::to_string(c.x) +
                                         " " + std::to_string(c.y)));
        ASSERT_TRUE(testsupport::xdotool("windowsize --sync " + id + " " + std::to_string(c.width) +
                                         " " + std::to_string(c.height)));
        // The window system's reports arrive with the next messages.
        for (int i = 0; i < 20; ++i) {
            pumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(win::GetClientRect(window, &client));
        ASSERT_EQ(client.right, c.width) << c.what;
        ASSERT_EQ(client.bottom, c.height) << c.what;

        input.setRightButton(true);
        controller.applyControls(0.016f); // engage
        win::POINT cursor;
        ASSERT_TRUE(win::GetCursorPos(&cursor));
        EXPECT_EQ(cursor.x, c.x + c.width / 2) << c.what;
        EXPECT_EQ(cursor.y, c.y + c.height / 2) << c.what;
        EXPECT_EQ(input.getPointerX(), c.width / 2) << c.what;
        EXPECT_EQ(input.getPointerY(), c.height / 2) << c.what;

        // A pointer 8 right of and 4 above the centre turns by that much.
        controller.setAngles(0, 0, 0);
        input.setPointerX(c.width / 2 + 8);
        input.setPointerY(c.height / 2 - 4);
        controller.applyControls(0.016f);
        EXPECT_FLOAT_EQ(controller.getAngles().y, 2.0f) << c.what;
        EXPECT_FLOAT_EQ(controller.getAngles().x, -1.0f) << c.what;
        ASSERT_TRUE(win::GetCursorPos(&cursor));
        EXPECT_EQ(cursor.x, c.x + c.width / 2) << c.what;
        EXPECT_EQ(cursor.y, c.y + c.height / 2) << c.what;

        input.setRightButton(false);
        controller.applyControls(0.016f); // release
    }
}

} // namespace
