// The window tests' helpers on Windows, as the tests run it: under Wine, whose windows are X
// windows on the test's X server, so the host's xdotool drives them like a user's keyboard and
// mouse.
#include "support/WindowSystem.h"

#include "platform/window/SdlWindow.h"

#include <SDL_syswm.h>

#include <csignal>

namespace testsupport {
namespace {
::HWND systemWindow(win::HWND window) {
    SDL_Window* sdl = win::sdlWindowOf(window);
    if (sdl == nullptr) {
        return nullptr;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) {
        return nullptr;
    }
    return info.info.win.window;
}

// The way a click on the close box reaches a window: the system command, which the default
// procedure turns into WM_CLOSE.
bool askToClose(::HWND window) {
    return window != nullptr && PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}
} // namespace

// Wine keeps the X window of each top-level window in this property.
std::string xWindowId(win::HWND window) {
    const ::HWND system = systemWindow(window);
    const auto id =
        system != nullptr
            ? reinterpret_cast<std::uintptr_t>(GetPropA(system, "__wine_x11_whole_window"))
            : 0;
    return id != 0 ? std::to_string(id) : std::string();
}

bool requestClose(win::HWND window) {
    return askToClose(systemWindow(window));
}

// Another process's window, by its handle's number.
bool requestClose(unsigned long window) {
    return askToClose(reinterpret_cast<::HWND>(static_cast<std::uintptr_t>(window)));
}

bool setFrameExtents(win::HWND /*window*/, long /*left*/, long /*right*/, long /*top*/,
                     long /*bottom*/) {
    return false;
}

bool canSetFrameExtents() {
    return false;
}

// The host's xdotool, started the way Wine starts a Unix program: by its path on drive Z:.
bool xdotool(const std::string& arguments) {
    std::string command = "Z:\\usr\\bin\\xdotool " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == FALSE) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 30000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == 0;
}

// The C runtime has no hang-up signal; a closed console is an event of its own.
std::vector<int> sessionEndSignals() {
    return {SIGINT, SIGTERM};
}
} // namespace testsupport
