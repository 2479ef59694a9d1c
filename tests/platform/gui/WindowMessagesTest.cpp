// The GUI's window-message handler: silent without a GUI context, feeding the GUI's input with
// one.
#include "platform/gui/WindowMessages.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace {
using namespace win;

const UINT everyMessage[] = {WM_CREATE,    WM_SIZE,       WM_MOVE,      WM_SHOWWINDOW,
                             WM_SETFOCUS,  WM_KILLFOCUS,  WM_KEYDOWN,   WM_KEYUP,
                             WM_CHAR,      WM_SYSKEYDOWN, WM_MOUSEMOVE, WM_LBUTTONDOWN,
                             WM_RBUTTONUP, WM_MOUSEWHEEL, WM_CLOSE,     WM_DESTROY};

TEST(GuiMessages, WithoutAContextNothingIsHandled) {
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    std::vector<UINT> seen;
    gui::testing::setMessageObserver([&](UINT message, LRESULT answer) {
        seen.push_back(message);
        EXPECT_EQ(answer, 0) << message;
    });
    for (UINT message : everyMessage) {
        EXPECT_EQ(gui::handleWindowMessage(nullptr, message, 'W', MAKELPARAM(10, 20)), 0);
    }
    gui::testing::setMessageObserver({});
    EXPECT_EQ(seen.size(), std::size(everyMessage));
    EXPECT_FALSE(gui::platformInit(nullptr));
    gui::platformNewFrame(); // nothing to do, and nothing breaks
}

class GuiContext : public ::testing::Test {
  protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        ASSERT_TRUE(gui::platformInit(nullptr));
    }
    void TearDown() override {
        gui::platformShutdown();
        ImGui::DestroyContext(context);
    }
    ImGuiContext* context = nullptr;
};

TEST_F(GuiContext, PointerButtonsAndWheelReachTheGuiInput) {
    ImGuiIO& io = ImGui::GetIO();
    gui::handleWindowMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(100, 65531));
    EXPECT_EQ(io.MousePos.x, 100.0f);
    EXPECT_EQ(io.MousePos.y, -5.0f) << "captured positions above the window are negative";
    gui::handleWindowMessage(nullptr, WM_RBUTTONDOWN, 0, 0);
    EXPECT_TRUE(io.MouseDown[1]);
    gui::handleWindowMessage(nullptr, WM_LBUTTONDOWN, 0, 0);
    gui::platformNewFrame();
    gui::handleWindowMessage(nullptr, WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(io.MouseDown[0]) << "a press a frame has seen is released at once";
    gui::handleWindowMessage(nullptr, WM_MOUSEWHEEL, static_cast<WPARAM>(65536 - 120) << 16, 0);
    EXPECT_EQ(io.MouseWheel, -1.0f);
}

// A click between two frames must reach the GUI: the press in one frame, the release in the
// next, whatever order the messages came in.
TEST_F(GuiContext, AClickShorterThanAFrameIsSeenPressedThenReleased) {
    ImGuiIO& io = ImGui::GetIO();
    gui::handleWindowMessage(nullptr, WM_LBUTTONDOWN, 0, 0);
    gui::handleWindowMessage(nullptr, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(io.MouseDown[0]);
    gui::platformNewFrame(); // this frame sees the press
    EXPECT_TRUE(io.MouseDown[0]);
    gui::platformNewFrame(); // the next sees the release
    EXPECT_FALSE(io.MouseDown[0]);
    // A press again before the delayed release took effect cancels that release.
    gui::handleWindowMessage(nullptr, WM_RBUTTONDOWN, 0, 0);
    gui::handleWindowMessage(nullptr, WM_RBUTTONUP, 0, 0);
    gui::handleWindowMessage(nullptr, WM_RBUTTONDOWN, 0, 0);
    gui::platformNewFrame();
    gui::platformNewFrame();
    EXPECT_TRUE(io.MouseDown[1]);
    // Losing the focus drops everything at once.
    gui::handleWindowMessage(nullptr, WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(io.MouseDown[1]);
}

TEST_F(GuiContext, KeysModifiersAndCharacters) {
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.KeyMap[ImGuiKey_Escape], static_cast<int>(VK_ESCAPE));
    gui::handleWindowMessage(nullptr, WM_KEYDOWN, VK_CONTROL, 1);
    gui::handleWindowMessage(nullptr, WM_KEYDOWN, 'C', 1);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeysDown['C']);
    gui::handleWindowMessage(nullptr, WM_SYSKEYDOWN, VK_MENU, 1);
    EXPECT_TRUE(io.KeyAlt);
    gui::handleWindowMessage(nullptr, WM_KEYUP, 'C', 1);
    EXPECT_FALSE(io.KeysDown['C']);
    gui::handleWindowMessage(nullptr, WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(io.KeyCtrl) << "losing focus drops what was held";
    EXPECT_FALSE(io.KeyAlt);
    gui::handleWindowMessage(nullptr, WM_CHAR, 'x', 1);
    gui::handleWindowMessage(nullptr, WM_CHAR, 0xE9, 1);
    ASSERT_EQ(io.InputQueueCharacters.Size, 2);
    EXPECT_EQ(io.InputQueueCharacters[0], 'x');
    EXPECT_EQ(io.InputQueueCharacters[1], 0xE9);
}
} // namespace
