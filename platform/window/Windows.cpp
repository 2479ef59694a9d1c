// Window classes, windows and the default window procedure.
//
// Sections: registries - classes and stock objects - creation - show, focus, destroy -
// geometry - default procedure.
#include "platform/text/Utf8.h"
#include "platform/window/Internal.h"
#include "platform/window/Messages.h"
#include "platform/window/SdlWindow.h"

#include <cstdio>
#include <map>
#include <memory>

namespace win {

// ---- registries --------------------------------------------------------------------------
struct ModuleRecord {};

namespace {
struct ClassRecord {
    WNDCLASSEXW description;
    std::wstring name;
    ATOM atom = 0;
};

ModuleRecord processModule;
std::map<std::wstring, ClassRecord>& classes() {
    static std::map<std::wstring, ClassRecord> registry;
    return registry;
}
std::map<HWND, std::unique_ptr<WindowRecord>>& windows() {
    static std::map<HWND, std::unique_ptr<WindowRecord>> registry;
    return registry;
}
std::uintptr_t nextSerial = 1;
ATOM nextAtom = 0xC000; // where Win32 starts numbering registered classes
HWND focused = nullptr;

HWND newHandle() {
    // Aligned like a pointer, never zero, never reused.
    return reinterpret_cast<HWND>(nextSerial++ << 4);
}
} // namespace

namespace detail {
WindowRecord* findWindow(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    auto found = windows().find(window);
    return found == windows().end() ? nullptr : found->second.get();
}

HWND findWindowBySdlId(Uint32 id) {
    for (const auto& [handle, record] : windows()) {
        if (record->sdlId == id) {
            return handle;
        }
    }
    return nullptr;
}

std::vector<HWND> liveWindows() {
    std::vector<HWND> handles;
    for (const auto& entry : windows()) {
        handles.push_back(entry.first);
    }
    return handles;
}

void noteFocus(HWND window, bool gained) {
    if (gained && focused != window) {
        const HWND previous = focused;
        focused = window;
        if (findWindow(previous) != nullptr) {
            postMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
        }
        postMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    } else if (!gained && focused == window) {
        focused = nullptr;
        postMessage(window, WM_KILLFOCUS, 0, 0);
    }
}

bool bordersOf(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    if (SDL_GetWindowBordersSize(window, top, left, bottom, right) != 0) {
        *top = *left = *bottom = *right = 0;
        return false;
    }
    return *top + *left + *bottom + *right > 0;
}
} // namespace detail

SDL_Window* sdlWindowOf(HWND window) {
    WindowRecord* record = detail::findWindow(window);
    return record == nullptr ? nullptr : record->sdl;
}

// ---- classes and stock objects -----------------------------------------------------------
HINSTANCE GetModuleHandleW(const wchar_t* moduleName) {
    // One module: the program itself.
    return moduleName == nullptr ? &processModule : nullptr;
}

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW)) {
        return 0;
    }
    std::wstring name = windowClass->lpszClassName;
    if (classes().count(name) != 0) {
        return 0; // already registered
    }
    ClassRecord record{*windowClass, name, nextAtom++};
    record.description.lpszClassName = nullptr; // the caller's string may not outlive the class
    const ATOM atom = record.atom;
    classes().emplace(std::move(name), std::move(record));
    return atom;
}

BOOL UnregisterClassW(const wchar_t* className, HINSTANCE instance) {
    if (className == nullptr) {
        return FALSE;
    }
    auto found = classes().find(className);
    if (found == classes().end() || found->second.description.hInstance != instance) {
        return FALSE;
    }
    for (const auto& entry : windows()) {
        if (entry.second->className == found->first) {
            return FALSE; // a class with windows stays registered
        }
    }
    classes().erase(found);
    return TRUE;
}

// Icons, cursors and brushes are tokens: SDL draws the window's decorations and cursor itself.
HICON LoadIconW(HINSTANCE /*instance*/, const wchar_t* name) {
    return const_cast<wchar_t*>(name);
}

HCURSOR LoadCursorW(HINSTANCE /*instance*/, const wchar_t* name) {
    return const_cast<wchar_t*>(name);
}

HGDIOBJ GetStockObject(int object) {
    static char stockObjects[32];
    return object >= 0 && object < 32 ? &stockObjects[object] : nullptr;
}

// ---- creation ----------------------------------------------------------------------------
namespace {
// Shrinks the client area so that the outer frame keeps the size and place asked for, once the
// window system reports its decorations. Without a window manager there are none and the
// client area is the outer size.
void fitIntoOuterRect(WindowRecord& record) {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (record.bordersApplied || !detail::bordersOf(record.sdl, &top, &left, &bottom, &right)) {
        return;
    }
    record.bordersApplied = true;
    const int width = record.outerWidth - left - right;
    const int height = record.outerHeight - top - bottom;
    SDL_SetWindowSize(record.sdl, width > 1 ? width : 1, height > 1 ? height : 1);
    SDL_SetWindowPosition(record.sdl, record.outerX + left, record.outerY + top);
}

Uint32 sdlFlagsFor(DWORD style) {
    Uint32 flags = SDL_WINDOW_HIDDEN; // a window without WS_VISIBLE waits for ShowWindow
    if ((style & WS_CAPTION) != WS_CAPTION) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if ((style & WS_THICKFRAME) != 0) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    return flags;
}
} // namespace

HWND CreateWindowExW(DWORD /*exStyle*/, const wchar_t* className, const wchar_t* title, DWORD style,
                     int x, int y, int width, int height, HWND /*parent*/, HMENU /*menu*/,
                     HINSTANCE /*instance*/, void* param) {
    if (className == nullptr) {
        return nullptr;
    }
    auto found = classes().find(className);
    if (found == classes().end() || !detail::ensureVideo()) {
        return nullptr;
    }
    const std::string utf8Title = text::toUtf8(title);
    const Uint32 flags = sdlFlagsFor(style);
    const int w = width > 1 ? width : 1;
    const int h = height > 1 ? height : 1;
    // Vulkan-capable when a loader exists, so the GPU layer can render into it.
    SDL_Window* sdl = SDL_CreateWindow(utf8Title.c_str(), x, y, w, h, flags | SDL_WINDOW_VULKAN);
    if (sdl == nullptr) {
        sdl = SDL_CreateWindow(utf8Title.c_str(), x, y, w, h, flags);
    }
    if (sdl == nullptr) {
        std::fprintf(stderr, "CreateWindowExW: %s\n", SDL_GetError());
        return nullptr;
    }
    auto record = std::make_unique<WindowRecord>();
    record->sdl = sdl;
    record->sdlId = SDL_GetWindowID(sdl);
    record->className = found->first;
    record->procedure = found->second.description.lpfnWndProc;
    record->style = style;
    record->outerX = x;
    record->outerY = y;
    record->outerWidth = w;
    record->outerHeight = h;
    const HWND handle = newHandle();
    windows().emplace(handle, std::move(record));
    fitIntoOuterRect(*detail::findWindow(handle));

    // The procedure sees the window before CreateWindowExW returns; -1 from WM_CREATE refuses it.
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) {
        return nullptr; // destroyed by its own procedure
    }
    RECT client;
    GetClientRect(handle, &client);
    SendMessageW(handle, WM_SIZE, 0,
                 MAKELPARAM(static_cast<std::uint16_t>(client.right),
                            static_cast<std::uint16_t>(client.bottom)));
    POINT origin;
    ClientToScreen(handle, &origin);
    SendMessageW(
        handle, WM_MOVE, 0,
        MAKELPARAM(static_cast<std::uint16_t>(origin.x), static_cast<std::uint16_t>(origin.y)));
    return IsWindow(handle) ? handle : nullptr;
}

// ---- show, focus, destroy ----------------------------------------------------------------
BOOL ShowWindow(HWND window, int command) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr) {
        return FALSE;
    }
    const BOOL wasVisible = (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_SHOWN) != 0;
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(record->sdl);
        break;
    case SW_MINIMIZE:
        SDL_MinimizeWindow(record->sdl);
        break;
    case SW_MAXIMIZE:
        SDL_ShowWindow(record->sdl);
        SDL_MaximizeWindow(record->sdl);
        break;
    case SW_RESTORE:
        SDL_RestoreWindow(record->sdl);
        SDL_ShowWindow(record->sdl);
        break;
    default:
        SDL_ShowWindow(record->sdl);
        break;
    }
    // A window manager reports the decorations when it frames the window on mapping; SDL reads
    // that report while pumping, and the events it queues wait for the next PeekMessageW.
    if (command != SW_HIDE && !record->bordersApplied) {
        SDL_PumpEvents();
        fitIntoOuterRect(*record);
    }
    if ((command == SW_HIDE) == static_cast<bool>(wasVisible)) {
        SendMessageW(window, WM_SHOWWINDOW, command == SW_HIDE ? FALSE : TRUE, 0);
    }
    return wasVisible;
}

BOOL SetForegroundWindow(HWND window) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr) {
        return FALSE;
    }
    SDL_RaiseWindow(record->sdl);
    return TRUE;
}

HWND SetFocus(HWND window) {
    const HWND previous = focused;
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr) {
        return nullptr;
    }
    // Without a window manager nobody else gives an X window the input focus.
    SDL_SetWindowInputFocus(record->sdl);
    if (focused != window) {
        focused = window;
        if (detail::findWindow(previous) != nullptr) {
            SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
        }
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

BOOL DestroyWindow(HWND window) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr || record->destroying) {
        return FALSE;
    }
    record->destroying = true;
    SDL_HideWindow(record->sdl);
    SendMessageW(window, WM_DESTROY, 0, 0);
    // The procedure may not destroy it a second time (destroying is set), so the record is live.
    record = detail::findWindow(window);
    SDL_DestroyWindow(record->sdl);
    windows().erase(window);
    if (focused == window) {
        focused = nullptr;
    }
    detail::dropMessagesFor(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return detail::findWindow(window) != nullptr ? TRUE : FALSE;
}

// ---- geometry ----------------------------------------------------------------------------
BOOL GetClientRect(HWND window, RECT* rect) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr || rect == nullptr) {
        return FALSE;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(record->sdl, &width, &height);
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr || rect == nullptr) {
        return FALSE;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    detail::clientOrigin(record->sdl, &x, &y);
    SDL_GetWindowSize(record->sdl, &width, &height);
    detail::bordersOf(record->sdl, &top, &left, &bottom, &right);
    *rect = RECT{x - left, y - top, x + width + right, y + height + bottom};
    return TRUE;
}

// ---- default procedure -------------------------------------------------------------------
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
}

} // namespace win
