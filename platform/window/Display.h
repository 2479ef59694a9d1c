#pragma once
// Whether the system names a display that windows could be opened on, judged without
// connecting to it: a quick answer for refusing early and for keeping message boxes away from
// sessions that have no screen.

#include <string>

namespace win {
// Empty when a display is configured; else why not, e.g. "neither DISPLAY nor WAYLAND_DISPLAY
// is set".
std::string missingDisplay();
} // namespace win
