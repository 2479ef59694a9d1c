/*
 * Turns an SDL key into a Windows virtual-key code in up to three steps: a letter from the key
 * code, then the keypad rows, then an array indexed by scan code. The first step that applies
 * decides, so their order matters. The array is filled once, on first use, from the constant rows
 * plus two loops for function keys and letters, and is only read afterwards.
 */
#include "platform/window/Keys.h"

#include <array>
#include <utility>

namespace win::detail {
namespace {
struct KeyRow {
    SDL_Scancode scancode;
    UINT vk;
};

// Position-bound keys: everything but letters. Punctuation follows the US layout's positions.
constexpr KeyRow positionKeys[] = {
    {SDL_SCANCODE_1, '1'},
    {SDL_SCANCODE_2, '2'},
    {SDL_SCANCODE_3, '3'},
    {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'},
    {SDL_SCANCODE_6, '6'},
    {SDL_SCANCODE_7, '7'},
    {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'},
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, // VK_OEM_102
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_MENU, VK_APPS},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},
};

// Keypad keys that are digits with Num Lock on and navigation keys without it.
struct KeypadRow {
    SDL_Scancode scancode;
    UINT withNumLock;
    UINT withoutNumLock;
};
constexpr KeypadRow keypadKeys[] = {
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},      {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x0C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},   {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},      {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE}, // 0x0C above is VK_CLEAR
};

// Scan code -> code for everything position-bound, built once.
const std::array<UINT, SDL_NUM_SCANCODES>& positionTable() {
    // Value-initialised to zero, so a scan code that nothing below fills in reads as 0, the answer
    // for a key without a code.
    static const std::array<UINT, SDL_NUM_SCANCODES> table = [] {
        std::array<UINT, SDL_NUM_SCANCODES> t{};
        for (const KeyRow& row : positionKeys) {
            t[row.scancode] = row.vk;
        }
        // SDL numbers F1 to F12 and F13 to F24 in two separate runs, while the virtual-key codes
        // run on without a gap: i = 12 pairs SDL_SCANCODE_F13 with VK_F1 + 12.
        for (int i = 0; i < 24; ++i) {
            const auto f = static_cast<SDL_Scancode>(i < 12 ? SDL_SCANCODE_F1 + i
                                                            : SDL_SCANCODE_F13 + (i - 12));
            t[f] = VK_F1 + static_cast<UINT>(i);
        }
        // Letters by position are the fallback for layouts whose key code is not a Latin letter,
        // such as Cyrillic ones. Without them those keys would give 0, and translateKey would drop
        // the key message.
        for (int i = 0; i < 26; ++i) {
            t[SDL_SCANCODE_A + i] = 'A' + static_cast<UINT>(i);
        }
        return t;
    }();
    return table;
}
} // namespace

UINT virtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, bool numLock) {
    // SDL's letter key codes are lower-case ASCII and the virtual-key codes upper-case: SDLK_c
    // gives 'A' + 2, which is 'C'.
    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        return static_cast<UINT>('A' + (keycode - SDLK_a));
    }
    // The keypad digits and point have no entry in positionTable, so they must be found here. KP_7
    // gives VK_NUMPAD0 + 7 with Num Lock on and VK_HOME with it off.
    for (const KeypadRow& row : keypadKeys) {
        if (row.scancode == scancode) {
            return numLock ? row.withNumLock : row.withoutNumLock;
        }
    }
    // The scan code is about to index the array, so a value outside its bounds counts as a key
    // without a code.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return positionTable()[scancode];
}

} // namespace win::detail
