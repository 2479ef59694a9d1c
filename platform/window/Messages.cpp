// The message queue: posted messages and window-system input in one first-in, first-out queue,
// plus the quit flag, which PeekMessageW turns into WM_QUIT once nothing else is waiting.
//
// Sections: queue - translation of SDL events - peek, translate, dispatch, post, send.
#include "platform/window/Messages.h"
#include "platform/text/Utf8.h"
#include "platform/window/Internal.h"
#include "platform/window/Keys.h"

#include <algorithm>
#include <deque>

namespace win {
namespace {
// Win32's mouse-key flags carried in a mouse message's wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr int WHEEL_DELTA = 120;

// ---- queue -------------------------------------------------------------------------------
std::deque<MSG>& queue() {
    static std::deque<MSG> messages;
    return messages;
}
bool quitPosted = false;
// Text input follows the key-down that typed it; Alt (without Ctrl) on that key makes it a
// system character, as on Win32.
bool lastKeyWasSystem = false;
int quitCode = 0;
} // namespace

namespace detail {
void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Win32 reports only the latest pointer position: a move replaces a move still waiting.
    auto& messages = queue();
    if (message == WM_MOUSEMOVE && !messages.empty() && messages.back().message == WM_MOUSEMOVE &&
        messages.back().hwnd == window) {
        messages.back() = MSG{window, message, wParam, lParam};
        return;
    }
    messages.push_back(MSG{window, message, wParam, lParam});
}

void dropMessagesFor(HWND window) {
    auto& messages = queue();
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [window](const MSG& m) { return m.hwnd == window; }),
                   messages.end());
}

// ---- translation of SDL events -----------------------------------------------------------
namespace {
WPARAM mouseKeys() {
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    const SDL_Keymod mods = SDL_GetModState();
    WPARAM keys = 0;
    keys |= (buttons & SDL_BUTTON_LMASK) != 0 ? MK_LBUTTON : 0;
    keys |= (buttons & SDL_BUTTON_RMASK) != 0 ? MK_RBUTTON : 0;
    keys |= (buttons & SDL_BUTTON_MMASK) != 0 ? MK_MBUTTON : 0;
    keys |= (mods & KMOD_SHIFT) != 0 ? MK_SHIFT : 0;
    keys |= (mods & KMOD_CTRL) != 0 ? MK_CONTROL : 0;
    return keys;
}

void translateKey(const SDL_KeyboardEvent& key, std::vector<MSG>& out) {
    const HWND window = findWindowBySdlId(key.windowID);
    WindowRecord* record = findWindow(window);
    if (record == nullptr) {
        return;
    }
    const bool down = key.type == SDL_KEYDOWN;
    const UINT vk =
        virtualKeyFor(key.keysym.scancode, key.keysym.sym, (key.keysym.mod & KMOD_NUM) != 0);
    if (vk == 0) {
        return;
    }
    // Win32 makes a key a system key while Alt is held without Ctrl, and for F10. Alt pressed
    // and released alone is a system key too; released after a combination it is a plain one.
    const bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 && (key.keysym.mod & KMOD_CTRL) == 0;
    bool system = altHeld || vk == VK_F1 + 9;
    if (vk == VK_MENU) {
        if (down) {
            record->altUsedAsModifier = false;
            system = (key.keysym.mod & KMOD_CTRL) == 0;
        } else {
            system = !record->altUsedAsModifier && (key.keysym.mod & KMOD_CTRL) == 0;
        }
    } else if (down && altHeld) {
        record->altUsedAsModifier = true;
    }
    if (down) {
        lastKeyWasSystem = altHeld;
    }
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // lParam: repeat count 1, context code (Alt) in bit 29, previous state in bit 30,
    // transition state in bit 31.
    std::uint32_t flags = 1;
    flags |= altHeld ? (1u << 29) : 0;
    flags |= (!down || key.repeat != 0) ? (1u << 30) : 0;
    flags |= !down ? (1u << 31) : 0;
    out.push_back(MSG{window, message, vk, static_cast<LPARAM>(flags)});
}

void appendUtf16(HWND window, UINT message, const char* utf8, std::vector<MSG>& out) {
    for (std::uint32_t c : text::decodeUtf8(utf8)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(MSG{window, message, 0xD800 + (c >> 10), 1});
            out.push_back(MSG{window, message, 0xDC00 + (c & 0x3FF), 1});
        } else {
            out.push_back(MSG{window, message, c, 1});
        }
    }
}

void translateWindowEvent(const SDL_WindowEvent& event, std::vector<MSG>& out) {
    const HWND window = findWindowBySdlId(event.windowID);
    if (window == nullptr) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        out.push_back(MSG{window, WM_CLOSE, 0, 0});
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        noteFocus(window, event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        out.push_back(MSG{window, WM_SIZE, SIZE_RESTORED, packPoint(event.data1, event.data2)});
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED: {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(findWindow(window)->sdl, &width, &height);
        out.push_back(
            MSG{window, WM_SIZE,
                event.event == SDL_WINDOWEVENT_MINIMIZED ? SIZE_MINIMIZED : SIZE_MAXIMIZED,
                packPoint(width, height)});
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        out.push_back(MSG{window, WM_MOVE, 0, packPoint(event.data1, event.data2)});
        break;
    default:
        break;
    }
}
} // namespace

std::vector<MSG> translateEvent(const SDL_Event& event) {
    std::vector<MSG> out;
    switch (event.type) {
    case SDL_QUIT:
        // The session or a signal asks the program to end: every window is asked to close.
        for (HWND window : liveWindows()) {
            out.push_back(MSG{window, WM_CLOSE, 0, 0});
        }
        break;
    case SDL_WINDOWEVENT:
        translateWindowEvent(event.window, out);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(event.key, out);
        break;
    case SDL_TEXTINPUT:
        if (HWND window = findWindowBySdlId(event.text.windowID)) {
            appendUtf16(window, lastKeyWasSystem ? WM_SYSCHAR : WM_CHAR, event.text.text, out);
        }
        break;
    case SDL_MOUSEMOTION:
        if (HWND window = findWindowBySdlId(event.motion.windowID)) {
            out.push_back(
                MSG{window, WM_MOUSEMOVE, mouseKeys(), packPoint(event.motion.x, event.motion.y)});
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (HWND window = findWindowBySdlId(event.button.windowID)) {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            UINT message = 0;
            switch (event.button.button) {
            case SDL_BUTTON_LEFT:
                message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                break;
            case SDL_BUTTON_RIGHT:
                message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                break;
            case SDL_BUTTON_MIDDLE:
                message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                break;
            default:
                break;
            }
            if (message != 0) {
                out.push_back(
                    MSG{window, message, mouseKeys(), packPoint(event.button.x, event.button.y)});
            }
        }
        break;
    case SDL_MOUSEWHEEL:
        if (HWND window = findWindowBySdlId(event.wheel.windowID)) {
            // Wheel messages carry the distance in the high word of wParam and the pointer's
            // screen position in lParam.
            int x = 0;
            int y = 0;
            SDL_GetGlobalMouseState(&x, &y);
            int delta = event.wheel.y * WHEEL_DELTA;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                delta = -delta;
            }
            const WPARAM wParam =
                (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | mouseKeys();
            out.push_back(MSG{window, WM_MOUSEWHEEL, wParam, packPoint(x, y)});
        }
        break;
    default:
        break;
    }
    return out;
}

namespace {
void pumpWindowSystem() {
    if (!videoUp()) {
        return;
    }
    if (takeHangup()) {
        // The same request as SDL_QUIT: every window is asked to close.
        for (HWND window : liveWindows()) {
            postMessage(window, WM_CLOSE, 0, 0);
        }
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        for (const MSG& m : translateEvent(event)) {
            postMessage(m.hwnd, m.message, m.wParam, m.lParam);
        }
    }
}

bool matches(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
    if (window != nullptr && m.hwnd != window) {
        return false;
    }
    return (filterMin == 0 && filterMax == 0) || (m.message >= filterMin && m.message <= filterMax);
}
} // namespace
} // namespace detail

// ---- peek, translate, dispatch, post, send -----------------------------------------------
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) {
        return FALSE;
    }
    detail::pumpWindowSystem();
    auto& messages = queue();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (detail::matches(*it, window, filterMin, filterMax)) {
            *msg = *it;
            if ((removeFlags & PM_REMOVE) != 0) {
                messages.erase(it);
            }
            return TRUE;
        }
    }
    // WM_QUIT comes after everything else waiting, whatever the filter.
    if (quitPosted) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0};
        if ((removeFlags & PM_REMOVE) != 0) {
            quitPosted = false;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    // Characters already arrive as WM_CHAR from the window system's text input, in order after
    // their key-down; translation only reports whether the message was a key message.
    if (msg == nullptr) {
        return FALSE;
    }
    const UINT m = msg->message;
    return (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) ? TRUE
                                                                                        : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr || msg->message == WM_QUIT) {
        return 0;
    }
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    quitPosted = true;
    quitCode = exitCode;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && detail::findWindow(window) == nullptr) {
        return FALSE;
    }
    detail::postMessage(window, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    // Copy the procedure out: it may destroy the window and its record.
    const WNDPROC procedure = record->procedure;
    return procedure(window, message, wParam, lParam);
}

} // namespace win
