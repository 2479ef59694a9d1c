// Characters typed with Alt held. Windows reports them as WM_SYSCHAR, which SDL leaves out of
// its text input; they are handed on as text input here, so the layer makes WM_SYSCHAR of them
// as it does on other systems.
#include "platform/window/Internal.h"

#include <SDL_syswm.h>

namespace win::detail {
namespace {
void SDLCALL onSystemMessage(void* /*data*/, void* /*window*/, unsigned int message, Uint64 wParam,
                             Sint64 /*lParam*/) {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    if (message != WM_SYSCHAR || focus == nullptr || SDL_IsTextInputActive() == SDL_FALSE) {
        return;
    }
    // One UTF-16 unit of the Basic Multilingual Plane as UTF-8: what Alt combinations type.
    const auto c = static_cast<std::uint32_t>(wParam);
    if (c >= 0xD800 && c <= 0xDFFF) {
        return;
    }
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(focus);
    char* text = event.text.text;
    if (c < 0x80) {
        text[0] = static_cast<char>(c);
    } else if (c < 0x800) {
        text[0] = static_cast<char>(0xC0 | (c >> 6));
        text[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text[0] = static_cast<char>(0xE0 | (c >> 12));
        text[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    SDL_PushEvent(&event);
}
} // namespace

void forwardSystemCharacters() {
    SDL_SetWindowsMessageHook(onSystemMessage, nullptr);
}

} // namespace win::detail
