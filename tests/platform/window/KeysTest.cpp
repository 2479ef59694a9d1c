// The virtual-key table: what key messages carry for the keys of a keyboard.
#include "platform/window/Keys.h"

#include <gtest/gtest.h>

namespace {
using win::UINT;

// One key press as SDL describes it, with the virtual-key code expected for it. The scancode gives
// the position and the keycode gives what the layout puts there; numLock matters for keypad keys.
struct KeyCase {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    bool numLock;
    UINT expected;
};

// Letters and digits expect their ASCII codes, so W is 87 and 0 is 48. Function keys run on from
// VK_F1 (0x70): F12 is 0x70 + 11 = 0x7B and F24 is 0x70 + 23 = 0x87. Left and right modifiers
// share the general code, and an unknown key gives 0. Keypad 7 appears twice because Num Lock
// switches it between a digit and Home.
const KeyCase keyCases[] = {
    {"W", SDL_SCANCODE_W, SDLK_w, false, 87},
    {"A", SDL_SCANCODE_A, SDLK_a, false, 65},
    {"Z", SDL_SCANCODE_Z, SDLK_z, false, 90},
    // Letters follow the layout: the key at Q's place types A on a French keyboard.
    {"A on AZERTY", SDL_SCANCODE_Q, SDLK_a, false, 'A'},
    // A key with a non-Latin letter keeps its position's letter.
    {"non-Latin letter", SDL_SCANCODE_F, 0x430, false, 'F'},
    {"digit 0", SDL_SCANCODE_0, SDLK_0, false, 48},
    {"digit 9", SDL_SCANCODE_9, SDLK_9, false, 57},
    {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 27},
    {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, false, 37},
    {"Up", SDL_SCANCODE_UP, SDLK_UP, false, 38},
    {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, 39},
    {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, false, 40},
    {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, false, win::VK_SPACE},
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, false, win::VK_RETURN},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, win::VK_RETURN},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, false, win::VK_F1},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, false, 0x7B},
    {"F13", SDL_SCANCODE_F13, SDLK_F13, false, 0x7C},
    {"F24", SDL_SCANCODE_F24, SDLK_F24, false, 0x87},
    {"left Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, win::VK_SHIFT},
    {"right Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, false, win::VK_CONTROL},
    {"left Alt", SDL_SCANCODE_LALT, SDLK_LALT, false, win::VK_MENU},
    {"keypad 0 with Num Lock", SDL_SCANCODE_KP_0, SDLK_KP_0, true, win::VK_NUMPAD0},
    {"keypad 7 with Num Lock", SDL_SCANCODE_KP_7, SDLK_KP_7, true, win::VK_NUMPAD0 + 7},
    {"keypad 7 without Num Lock", SDL_SCANCODE_KP_7, SDLK_KP_7, false, win::VK_HOME},
    {"keypad point without Num Lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false,
     win::VK_DELETE},
    {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, false, win::VK_ADD},
    {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, false, win::VK_OEM_COMMA},
    {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, false, win::VK_OEM_2},
    {"grave", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false, win::VK_OEM_3},
    {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, win::VK_NEXT},
    {"unknown", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, false, 0},
};

// The expectation does not stop the loop, so one run reports all wrong rows, with the name telling
// them apart.
TEST(VirtualKeys, KeysOfAKeyboardMapToWindowsCodes) {
    for (const KeyCase& c : keyCases) {
        EXPECT_EQ(win::detail::virtualKeyFor(c.scancode, c.keycode, c.numLock), c.expected)
            << c.name;
    }
}

// Sweeps the whole scancode range, including numbers that have no named key, since an index of 256
// or more would fall outside a 256-entry table.
TEST(VirtualKeys, EveryCodeFitsTheInputTable) {
    // Key messages carry codes below 256, which the input state indexes directly.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        // The cast is needed because C++ does not convert an int to an enum implicitly.
        const auto scancode = static_cast<SDL_Scancode>(sc);
        // SDL_SCANCODE_TO_KEYCODE sets bit 30, so none of these keycodes is a plain character,
        // even for letter keys. Num Lock is on throughout.
        const UINT vk =
            win::detail::virtualKeyFor(scancode, SDL_SCANCODE_TO_KEYCODE(scancode), true);
        EXPECT_LT(vk, 256u) << sc;
    }
}
} // namespace
