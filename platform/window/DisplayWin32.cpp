// Windows: a process runs on a desktop, which it can draw on unless its window station is a
// service's, invisible one.
#include "platform/window/Display.h"

#include <windows.h>

namespace win {

std::string missingDisplay() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station != nullptr &&
        GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) != FALSE &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return "the process runs in a window station without a visible desktop";
    }
    return {};
}

} // namespace win
