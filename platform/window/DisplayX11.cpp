// X11 or Wayland: a display is named by the environment.
#include "platform/window/Display.h"

#include <cstdlib>

namespace win {

std::string missingDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display != nullptr && *display != 0) || (wayland != nullptr && *wayland != 0)) {
        return {};
    }
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

} // namespace win
