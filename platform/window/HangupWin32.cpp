// The end of the console session: its window closed, the user logging off, the system shutting
// down. SDL turns the interrupt and termination signals (the C runtime's Ctrl+C and Ctrl+Break)
// into a quit event, which asks every window to close; the console's other events are the same
// request and get the same answer instead of ending the process on the spot.
#include "platform/window/Internal.h"

#include <windows.h>

#include <atomic>

namespace win::detail {
namespace {
std::atomic<bool> hangupSeen{false};
std::atomic<bool> watching{false};

// The system ends the process once the handler returns, or when its grace time (five seconds
// for a closed console) runs out: the handler waits, and the program's own loop closes its
// window and returns, which ends the process from the program's side.
::BOOL WINAPI onConsoleEvent(::DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
        return FALSE; // Ctrl+C and Ctrl+Break: the C runtime's signals, which SDL handles
    }
    hangupSeen = true;
    Sleep(10000);
    return TRUE;
}
} // namespace

void watchHangup() {
    if (!watching.exchange(true)) {
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    }
}

bool takeHangup() {
    return hangupSeen.exchange(false);
}

} // namespace win::detail
