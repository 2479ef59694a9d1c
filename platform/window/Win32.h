#pragma once
// Win32 windowing concepts on SDL2: window classes with window procedures, the message queue,
// the default window procedure, cursor and display mode, message boxes, the performance
// counter and debug output. Names, numeric codes and packing follow Win32 so the framework
// reads like the code it stands in for; the implementation is ours, on SDL2.
//
// Sections: types - message and key codes - styles and flags - windows and classes -
// message queue - cursor and screen - dialogs - counter - debug output - test seams.

#include <cstdint>
#include <functional>

namespace win {

// ---- types -------------------------------------------------------------------------------
struct WindowRecord;
struct ModuleRecord;
using HWND = WindowRecord*;
using HINSTANCE = ModuleRecord*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;
using HGDIOBJ = void*;
using BOOL = int;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ATOM = std::uint16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
struct WNDCLASSEXW {
    UINT cbSize = 0;
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const wchar_t* lpszMenuName = nullptr;
    const wchar_t* lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};
struct DEVMODEW {
    DWORD dmSize = 0;
    DWORD dmFields = 0;
    DWORD dmBitsPerPel = 0;
    DWORD dmPelsWidth = 0;
    DWORD dmPelsHeight = 0;
};

constexpr std::uint16_t LOWORD(LPARAM v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}
constexpr std::uint16_t HIWORD(LPARAM v) {
    return static_cast<std::uint16_t>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(std::uint16_t lo, std::uint16_t hi) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>(lo) |
                               (static_cast<std::uint32_t>(hi) << 16));
}

// ---- message and key codes ---------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;

// Virtual-key codes: letters are their upper-case character codes ('A' 65 .. 'Z' 90) and
// digits theirs ('0' 48 .. '9' 57).
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12; // Alt
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_APPS = 0x5D;
constexpr UINT VK_NUMPAD0 = 0x60; // .. VK_NUMPAD9 = 0x69
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70; // .. VK_F24 = 0x87
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;
constexpr UINT VK_LSHIFT = 0xA0;
constexpr UINT VK_RSHIFT = 0xA1;
constexpr UINT VK_LCONTROL = 0xA2;
constexpr UINT VK_RCONTROL = 0xA3;
constexpr UINT VK_LMENU = 0xA4;
constexpr UINT VK_RMENU = 0xA5;
constexpr UINT VK_OEM_1 = 0xBA; // ;:
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;
constexpr UINT VK_OEM_2 = 0xBF; // /?
constexpr UINT VK_OEM_3 = 0xC0; // `~
constexpr UINT VK_OEM_4 = 0xDB; // [{
constexpr UINT VK_OEM_5 = 0xDC; // \|
constexpr UINT VK_OEM_6 = 0xDD; // ]}
constexpr UINT VK_OEM_7 = 0xDE; // '"

// ---- styles and flags --------------------------------------------------------------------
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_OWNDC = 0x0020;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_RESTORE = 9;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD CDS_FULLSCREEN = 0x00000004;
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr int IDOK = 1;
inline const wchar_t* const IDI_WINLOGO = reinterpret_cast<const wchar_t*>(32517);
inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(32512);
constexpr int BLACK_BRUSH = 4;

// ---- windows and classes -----------------------------------------------------------------
HINSTANCE GetModuleHandleW(const wchar_t* moduleName);
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(const wchar_t* className, HINSTANCE instance);
HICON LoadIconW(HINSTANCE instance, const wchar_t* name);
HCURSOR LoadCursorW(HINSTANCE instance, const wchar_t* name);
HGDIOBJ GetStockObject(int object);
// Width and height are the outer size; the client area is that minus the decorations the
// window system reports.
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
HWND SetFocus(HWND window);
// Sends WM_DESTROY to the window's procedure, then destroys it. FALSE for a window that no
// longer exists.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- message queue -----------------------------------------------------------------------
// Pumps the window system, then takes the oldest message (PM_REMOVE removes it).
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Characters already arrive as WM_CHAR (WM_SYSCHAR with Alt) from the window system's text
// input, right after the key-down that typed them; this only answers whether msg is a key
// message. Key messages' lParam carries the repeat count 1, the Alt context bit 29, the
// previous-state bit 30 and the transition bit 31; scan code and extended-key bits are 0.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window class; WM_QUIT and messages for no window
// reach no procedure.
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- cursor and screen -------------------------------------------------------------------
int GetSystemMetrics(int index);
// nullptr restores the mode the display had before the first switch. SDL changes modes only for
// its own full-screen windows, so a switch succeeds only to the desktop mode (nothing to change:
// 32 bits per pixel is accepted for a 24-bit screen) and fails for any other; restoring is then
// always a success with nothing to undo.
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags);
// Counting visibility: the cursor shows while the count is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);

// ---- dialogs -----------------------------------------------------------------------------
// Always writes caption and text to stderr. Shows a modal box only when a display exists and
// ISLES_NO_DIALOGS is not 1; otherwise returns IDOK at once.
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// ---- counter -----------------------------------------------------------------------------
BOOL QueryPerformanceCounter(std::int64_t* count);
BOOL QueryPerformanceFrequency(std::int64_t* frequency);

// ---- debug output ------------------------------------------------------------------------
void OutputDebugStringW(const wchar_t* text);
void OutputDebugStringA(const char* text);

// ---- test seams --------------------------------------------------------------------------
namespace testing {
// Replaces the performance counter and its frequency; empty functions restore SDL's.
void setPerformanceCounter(std::function<std::int64_t()> counter,
                           std::function<std::int64_t()> frequency);
// Counts message boxes shown or reported since start, for tests.
int messageBoxCount();
// Whether a display-mode switch is in effect (accepted and not yet restored).
bool displayModeSwitched();
} // namespace testing

} // namespace win
