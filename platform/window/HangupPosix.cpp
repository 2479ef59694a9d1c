// The hang-up signal: a closed terminal or an ended session. SDL turns the interrupt and
// termination signals into a quit event, which asks every window to close; a hang-up is the
// same request and gets the same answer instead of ending the process on the spot.
#include "platform/window/Internal.h"

#include <csignal>

namespace win::detail {
namespace {
volatile std::sig_atomic_t hangupSeen = 0;

void onHangup(int /*signal*/) {
    hangupSeen = 1;
}
} // namespace

void watchHangup() {
    struct sigaction current {};
    if (sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        return; // ignored on purpose (nohup) or already someone else's
    }
    struct sigaction action {};
    action.sa_handler = onHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

bool takeHangup() {
    if (hangupSeen == 0) {
        return false;
    }
    hangupSeen = 0;
    return true;
}

} // namespace win::detail
