#include "platform/gui/WindowMessages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <utility>

namespace gui {
namespace {
struct PlatformState {
    win::HWND window = nullptr;
    std::int64_t frequency = 0;
    std::int64_t lastCounter = 0;
    // The GUI reads buttons once per frame, so a click shorter than a frame (common at software
    // rendering's few frames per second) would vanish: a release that comes before any frame
    // has seen its press waits for the frame after.
    bool pressUnseen[3] = {};
    bool releasePending[3] = {};
};

// Kept in the context's back-end slot, so a new context starts without one.
PlatformState* platformState() {
    return ImGui::GetCurrentContext() != nullptr
               ? static_cast<PlatformState*>(ImGui::GetIO().BackendPlatformUserData)
               : nullptr;
}

std::function<void(win::UINT, win::LRESULT)>& observer() {
    static std::function<void(win::UINT, win::LRESULT)> callback;
    return callback;
}

// Mouse positions are signed 16-bit client coordinates; they go negative while captured.
ImVec2 pointFrom(win::LPARAM lParam) {
    return ImVec2(static_cast<float>(static_cast<std::int16_t>(win::LOWORD(lParam))),
                  static_cast<float>(static_cast<std::int16_t>(win::HIWORD(lParam))));
}

void setModifier(ImGuiIO& io, win::WPARAM key, bool down) {
    switch (key) {
    case win::VK_CONTROL:
        io.KeyCtrl = down;
        break;
    case win::VK_SHIFT:
        io.KeyShift = down;
        break;
    case win::VK_MENU:
        io.KeyAlt = down;
        break;
    case win::VK_LWIN:
    case win::VK_RWIN:
        io.KeySuper = down;
        break;
    default:
        break;
    }
}

void setButton(ImGuiIO& io, int button, bool down) {
    PlatformState* state = platformState();
    if (state == nullptr) {
        io.MouseDown[button] = down;
        return;
    }
    if (down) {
        io.MouseDown[button] = true;
        state->pressUnseen[button] = true;
        state->releasePending[button] = false;
    } else if (state->pressUnseen[button]) {
        state->releasePending[button] = true;
    } else {
        io.MouseDown[button] = false;
    }
}

// Called before each GUI frame: releases whose press a frame has now seen take effect.
void applyPendingReleases(ImGuiIO& io, PlatformState& state) {
    for (int button = 0; button < 3; ++button) {
        if (!state.pressUnseen[button] && state.releasePending[button]) {
            io.MouseDown[button] = false;
            state.releasePending[button] = false;
        }
        state.pressUnseen[button] = false;
    }
}

// The GUI itself keeps only a corner of 19 pixels of a window on the display, and when the
// display shrinks to a few pixels it leaves windows at (-18, -18) for good (the layout is saved
// that way): their title bars, the only place to drag them from, are off-screen. Every window
// with a title bar is put back so that its title bar lies inside the display, wherever the
// display can hold it, and at the display's left or top edge where it cannot. An empty display
// (a minimised window) moves nothing.
void keepTitleBarsReachable(const ImVec2& display) {
    if (display.x <= 0.0f || display.y <= 0.0f) {
        return;
    }
    constexpr ImGuiWindowFlags placedByOthers = ImGuiWindowFlags_ChildWindow |
                                                ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup |
                                                ImGuiWindowFlags_NoTitleBar;
    for (ImGuiWindow* window : GImGui->Windows) {
        if ((window->Flags & placedByOthers) != 0) {
            continue;
        }
        const ImVec2 reachable(
            ImClamp(window->Pos.x, 0.0f, ImMax(0.0f, display.x - window->SizeFull.x)),
            ImClamp(window->Pos.y, 0.0f, ImMax(0.0f, display.y - window->TitleBarHeight())));
        if (reachable.x != window->Pos.x || reachable.y != window->Pos.y) {
            ImGui::SetWindowPos(window, reachable); // also marks the layout to be saved
        }
    }
}

win::LRESULT feed(ImGuiIO& io, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    switch (message) {
    case win::WM_MOUSEMOVE:
        io.MousePos = pointFrom(lParam);
        return 0;
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP:
        setButton(io, 0, message == win::WM_LBUTTONDOWN);
        return 0;
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONUP:
        setButton(io, 1, message == win::WM_RBUTTONDOWN);
        return 0;
    case win::WM_MBUTTONDOWN:
    case win::WM_MBUTTONUP:
        setButton(io, 2, message == win::WM_MBUTTONDOWN);
        return 0;
    case win::WM_MOUSEWHEEL:
        io.MouseWheel += static_cast<float>(static_cast<std::int16_t>(
                             win::HIWORD(static_cast<win::LPARAM>(wParam)))) /
                         120.0f;
        return 0;
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP: {
        const bool down = message == win::WM_KEYDOWN || message == win::WM_SYSKEYDOWN;
        if (wParam < 256) {
            io.KeysDown[wParam] = down;
        }
        setModifier(io, wParam, down);
        return 0;
    }
    case win::WM_CHAR:
        if (wParam > 0 && wParam < 0x10000) {
            io.AddInputCharacterUTF16(static_cast<ImWchar16>(wParam));
        }
        return 0;
    case win::WM_KILLFOCUS:
        // Keys and buttons released elsewhere never report back: drop them.
        for (bool& key : io.KeysDown) {
            key = false;
        }
        for (bool& button : io.MouseDown) {
            button = false;
        }
        if (PlatformState* state = platformState()) {
            *state = PlatformState{state->window, state->frequency, state->lastCounter};
        }
        io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
        return 0;
    default:
        return 0;
    }
}
} // namespace

bool platformInit(win::HWND window) {
    if (ImGui::GetCurrentContext() == nullptr) {
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    if (io.BackendPlatformUserData == nullptr) {
        // Owned by the context for the rest of the process: the GUI is never shut down.
        io.BackendPlatformUserData = IM_NEW(PlatformState)();
    }
    PlatformState* state = platformState();
    state->window = window;
    win::QueryPerformanceFrequency(&state->frequency);
    win::QueryPerformanceCounter(&state->lastCounter);
    io.BackendPlatformName = "isles_window";
    const struct {
        ImGuiKey key;
        int vk;
    } keyMap[] = {
        {ImGuiKey_Tab, win::VK_TAB},
        {ImGuiKey_LeftArrow, win::VK_LEFT},
        {ImGuiKey_RightArrow, win::VK_RIGHT},
        {ImGuiKey_UpArrow, win::VK_UP},
        {ImGuiKey_DownArrow, win::VK_DOWN},
        {ImGuiKey_PageUp, win::VK_PRIOR},
        {ImGuiKey_PageDown, win::VK_NEXT},
        {ImGuiKey_Home, win::VK_HOME},
        {ImGuiKey_End, win::VK_END},
        {ImGuiKey_Insert, win::VK_INSERT},
        {ImGuiKey_Delete, win::VK_DELETE},
        {ImGuiKey_Backspace, win::VK_BACK},
        {ImGuiKey_Space, win::VK_SPACE},
        {ImGuiKey_Enter, win::VK_RETURN},
        {ImGuiKey_Escape, win::VK_ESCAPE},
        {ImGuiKey_KeyPadEnter, win::VK_RETURN},
        {ImGuiKey_A, 'A'},
        {ImGuiKey_C, 'C'},
        {ImGuiKey_V, 'V'},
        {ImGuiKey_X, 'X'},
        {ImGuiKey_Y, 'Y'},
        {ImGuiKey_Z, 'Z'},
    };
    for (const auto& entry : keyMap) {
        io.KeyMap[entry.key] = entry.vk;
    }
    win::RECT client;
    if (win::GetClientRect(window, &client) != win::FALSE) {
        io.DisplaySize =
            ImVec2(static_cast<float>(client.right), static_cast<float>(client.bottom));
    }
    return true;
}

void platformShutdown() {
    PlatformState* state = platformState();
    if (state == nullptr) {
        return;
    }
    IM_DELETE(state);
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformUserData = nullptr;
    io.BackendPlatformName = nullptr;
}

void platformNewFrame() {
    PlatformState* state = platformState();
    if (state == nullptr) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    win::RECT client;
    if (win::GetClientRect(state->window, &client) != win::FALSE) {
        io.DisplaySize =
            ImVec2(static_cast<float>(client.right), static_cast<float>(client.bottom));
    }
    std::int64_t now = 0;
    win::QueryPerformanceCounter(&now);
    // ImGui refuses a zero time step.
    const double seconds = state->frequency > 0 ? static_cast<double>(now - state->lastCounter) /
                                                      static_cast<double>(state->frequency)
                                                : 0.0;
    io.DeltaTime = seconds > 0.0 ? static_cast<float>(seconds) : 1.0f / 60.0f;
    state->lastCounter = now;
    applyPendingReleases(io, *state);
    keepTitleBarsReachable(io.DisplaySize);
}

win::LRESULT handleWindowMessage(win::HWND /*window*/, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam) {
    const win::LRESULT answer =
        ImGui::GetCurrentContext() != nullptr ? feed(ImGui::GetIO(), message, wParam, lParam) : 0;
    if (observer()) {
        observer()(message, answer);
    }
    return answer;
}

namespace testing {
void setMessageObserver(std::function<void(win::UINT message, win::LRESULT answer)> callback) {
    observer() = std::move(callback);
}
} // namespace testing
} // namespace gui
