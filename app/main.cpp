// The demo's entry: one window of 1200 by 675 with vsync, the islands in it, until Escape or
// the window is closed. Arguments are ignored.
#include "app/App1.h"
#include "framework/WindowHost.h"
#include "platform/process/StandardStreams.h"

#include <memory>

int main(int /*argc*/, char** /*argv*/) {
    // Before anything opens a file or a connection: a closed standard error would otherwise be
    // taken by the window system's connection, and messages written into it.
    process::ensureStandardStreams();
    auto host = std::make_unique<WindowHost>(std::make_unique<App1>(), 1200, 675, true, false);
    host->runLoop();
    // The application goes first, then the window and its class.
    host.reset();
    return 0;
}
