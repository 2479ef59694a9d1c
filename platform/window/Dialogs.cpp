// Message boxes and debug output. Every message box is also written to stderr, and none ever
// blocks where nobody can answer it: without a display, or with ISLES_NO_DIALOGS=1, it only
// writes to stderr.
#include "platform/text/Utf8.h"
#include "platform/window/Display.h"
#include "platform/window/Win32.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace win {
namespace {
int shownBoxes = 0;

bool dialogsAllowed() {
    const char* noDialogs = std::getenv("ISLES_NO_DIALOGS");
    if (noDialogs != nullptr && std::strcmp(noDialogs, "1") == 0) {
        return false;
    }
    return missingDisplay().empty();
}
} // namespace

int MessageBoxW(HWND /*owner*/, const wchar_t* text, const wchar_t* caption, UINT type) {
    ++shownBoxes;
    const std::string captionText = text::toUtf8(caption);
    const std::string bodyText = text::toUtf8(text);
    std::fprintf(stderr, "[%s] %s\n", captionText.c_str(), bodyText.c_str());
    std::fflush(stderr);
    if (!dialogsAllowed()) {
        return IDOK;
    }
    // Owner-less: SDL's parent handling needs a live window record, and a modal box over no
    // parent behaves the same for the user.
    const Uint32 flags =
        (type & MB_ICONERROR) != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, captionText.c_str(), bodyText.c_str(), nullptr);
    return IDOK;
}

void OutputDebugStringW(const wchar_t* text) {
    const std::string utf8 = text::toUtf8(text);
    std::fputs(utf8.c_str(), stderr);
    std::fflush(stderr);
}

void OutputDebugStringA(const char* text) {
    if (text != nullptr) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

namespace testing {
int messageBoxCount() {
    return shownBoxes;
}
} // namespace testing

} // namespace win
