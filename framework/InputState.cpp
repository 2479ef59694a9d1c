#include "framework/InputState.h"

void InputState::pressKey(std::uint32_t key) {
    if (key < keyStates.size()) {
        keyStates[key] = true;
    }
}

void InputState::releaseKey(std::uint32_t key) {
    if (key < keyStates.size()) {
        keyStates[key] = false;
    }
}

bool InputState::keyHeld(std::int32_t key) const {
    return key >= 0 && static_cast<std::size_t>(key) < keyStates.size() && keyStates[key];
}
