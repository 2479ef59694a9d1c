// The window tests' helpers on Windows, as the tests run it: under Wine, whose windows are X
// windows on the test's X server, so the host's xdotool drives them like a user's keyboard and
// mouse.
#include "support/WindowSystem.h"

#include "platform/window/SdlWindow.h"

#include <SDL_syswm.h>

#include <csignal>
#include <cstdio>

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

bool xWindowIsTheClientArea() {
    return false;
}

bool canSetFrameExtents() {
    return false;
}

// The host's xdotool, started the way Wine starts a Unix program: by its path on drive Z:.
// Wine hands back no handle of a Unix process to wait on, so a shell runs it and leaves its
// exit status in a file, which is waited for.
bool xdotool(const std::string& arguments) {
    static int calls = 0;
    const std::string status = "/tmp/isles-xdotool-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(calls++);
    std::string command = "Z:\\bin\\sh -c \"xdotool " + arguments + "; echo $? >" + status +
                          ".part && mv " + status + ".part " + status + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == FALSE) {
        std::fprintf(stderr, "xdotool: cannot start %s (error %lu)\n", command.c_str(),
                     GetLastError());
        return false;
    }
    const std::string seen = "Z:" + status;
    for (int waited = 0; waited < 30000; waited += 10) {
        if (std::FILE* file = std::fopen(seen.c_str(), "r")) {
            int code = -1;
            const bool read = std::fscanf(file, "%d", &code) == 1;
            std::fclose(file);
            std::remove(seen.c_str());
            if (!read || code != 0) {
                std::fprintf(stderr, "xdotool %s ended with status %d\n", arguments.c_str(), code);
            }
            return read && code == 0;
        }
        Sleep(10);
    }
    std::fprintf(stderr, "xdotool %s did not end\n", arguments.c_str());
    return false;
}

// The C runtime has no hang-up signal; a closed console is an event of its own.
std::vector<int> sessionEndSignals() {
    return {SIGINT, SIGTERM};
}
} // namespace testsupport
