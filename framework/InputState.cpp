/*
 * Latches key presses so that a step polling once still sees a short tap: a release that comes too
 * early is parked until frameStepDone.
 */
#include "framework/InputState.h"

void InputState::pressKey(std::uint32_t key) {
    if (key >= keyStates.size()) {
        return;
    }
    // An auto-repeat of a key already held is no new press.
    if (!keyStates[key]) {
        pressUnseen[key] = true;
    }
    keyStates[key] = true;
    // A new press cancels a parked release, so press, release, press within one step leaves the
    // key held after frameStepDone.
    releaseWaiting[key] = false;
}

void InputState::releaseKey(std::uint32_t key) {
    if (key >= keyStates.size()) {
        return;
    }
    if (pressUnseen[key]) {
        releaseWaiting[key] = true;
    } else {
        keyStates[key] = false;
    }
}

bool InputState::keyHeld(std::int32_t key) const {
    return key >= 0 && static_cast<std::size_t>(key) < keyStates.size() && keyStates[key];
}

void InputState::frameStepDone() {
    for (std::size_t key = 0; key < keyStates.size(); ++key) {
        if (releaseWaiting[key]) {
            keyStates[key] = false;
            releaseWaiting[key] = false;
        }
        pressUnseen[key] = false;
    }
}
