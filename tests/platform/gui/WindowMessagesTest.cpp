// The GUI's window-message handler: silent without a GUI context, feeding the GUI's input with
// one.
#include "platform/gui/WindowMessages.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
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
// A GUI window pushed off the display, or left outside it when the display shrank, comes back
// so that its title bar is inside the display; an empty display (minimised) moves nothing.
TEST_F(GuiContext, EveryWindowsTitleBarIsKeptInsideTheDisplay) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.IniFilename = nullptr;
    constexpr float w = 200.0f; // the window's size
    constexpr float h = 100.0f;
    // One GUI frame with the window; answers where the window is during it.
    const auto frame = [&](ImVec2 display) {
        io.DisplaySize = display;
        gui::platformNewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(w, h));
        ImGui::Begin("Overlay");
        ImGui::Text("FPS");
        const ImVec2 at = ImGui::GetWindowPos();
        ImGui::End();
        ImGui::EndFrame();
        return at;
    };
    frame(ImVec2(1200, 675));
    const float title = ImGui::GetFrameHeight();
    struct Case {
        const char* what;
        ImVec2 display;
        std::optional<ImVec2> placed; // where the window is put before the frame, if anywhere
        std::optional<ImVec2> seen;   // where the frame has it, if that is ours to say
    };
    const Case cases[] = {
        {"inside stays", {1200, 675}, ImVec2(60, 60), ImVec2(60, 60)},
        {"left and above", {1200, 675}, ImVec2(-18, -18), ImVec2(0, 0)},
        {"right and below", {1200, 675}, ImVec2(1150, 670), ImVec2(1200 - w, 675 - title)},
        {"only the body below", {1200, 675}, ImVec2(60, 675 - title), ImVec2(60, 675 - title)},
        {"narrower than the window", {150, 675}, ImVec2(-40, 300), ImVec2(0, 300)},
        // Too small to hold a title bar: the GUI's own rule puts the window at (-14, -14).
        {"a few pixels", {5, 5}, ImVec2(60, 60), std::nullopt},
        {"grown back", {1200, 675}, std::nullopt, ImVec2(0, 0)},
        {"minimised: nothing moves", {0, 0}, ImVec2(-18, -18), ImVec2(-18, -18)},
    };
    for (const Case& c : cases) {
        if (c.placed) {
            ImGui::SetWindowPos("Overlay", *c.placed);
        }
        const ImVec2 seen = frame(c.display);
        if (c.seen) {
            EXPECT_EQ(seen.x, c.seen->x) << c.what;
            EXPECT_EQ(seen.y, c.seen->y) << c.what;
        }
    }
}
} // namespace
