#include "framework/FreeLookController.h"

#include "framework/InputState.h"

namespace {
// Virtual-key codes of the movement keys.
constexpr std::int32_t keyW = 'W';
constexpr std::int32_t keyS = 'S';
constexpr std::int32_t keyA = 'A';
constexpr std::int32_t keyD = 'D';
constexpr std::int32_t keyQ = 'Q';
constexpr std::int32_t keyE = 'E';

struct KeyBinding {
    std::int32_t key;
    void (SceneCamera::*operation)();
};

// Tested in this order, so every move of a frame uses the yaw from before its turns.
constexpr KeyBinding keyBindings[] = {
    {keyW, &SceneCamera::stepForward},
    {keyS, &SceneCamera::stepBackward},
    {keyA, &SceneCamera::stepLeft},
    {keyD, &SceneCamera::stepRight},
    {keyQ, &SceneCamera::sink},
    {keyE, &SceneCamera::rise},
    {win::VK_UP, &SceneCamera::pitchUp},
    {win::VK_DOWN, &SceneCamera::pitchDown},
    {win::VK_LEFT, &SceneCamera::yawLeft},
    {win::VK_RIGHT, &SceneCamera::yawRight},
};
} // namespace

FreeLookController::FreeLookController(InputState* inputState, std::int32_t clientWidth,
                                       std::int32_t clientHeight, win::HWND window)
    : inputState(inputState), clientWidth(clientWidth), clientHeight(clientHeight), window(window) {
}

void FreeLookController::applyControls(float frameSeconds) {
    setFrameSeconds(frameSeconds);
    followClientArea();

    for (const KeyBinding& binding : keyBindings) {
        if (inputState->keyHeld(binding.key)) {
            (this->*binding.operation)();
        }
    }

    // The turn comes before engage and release: the engaging frame only centres the pointer,
    // and the releasing frame still turns by the last offset.
    if (inputState->mouseLookOn()) {
        offsetX = inputState->getPointerX() - clientWidth / 2;
        offsetY = inputState->getPointerY() - clientHeight / 2;
        mouseTurn(offsetX, offsetY);
        recentrePointer();
    }

    if (inputState->rightButtonHeld() && !inputState->mouseLookOn()) {
        recentrePointer();
        // The next frame starts from an offset of zero.
        inputState->setPointerX(clientWidth / 2);
        inputState->setPointerY(clientHeight / 2);
        inputState->setMouseLook(true);
        win::ShowCursor(win::FALSE);
    } else if (!inputState->rightButtonHeld() && inputState->mouseLookOn()) {
        inputState->setMouseLook(false);
        win::ShowCursor(win::TRUE);
    }

    rebuildView();
}

void FreeLookController::followClientArea() {
    // The window may have been resized since the last frame; without a window (or while it
    // reports an empty area, as when minimised) the last known size stays.
    win::RECT client;
    if (window != nullptr && win::GetClientRect(window, &client) != win::FALSE &&
        client.right > 0 && client.bottom > 0) {
        clientWidth = client.right;
        clientHeight = client.bottom;
    }
}

void FreeLookController::recentrePointer() {
    centre.x = clientWidth / 2;
    centre.y = clientHeight / 2;
    win::ClientToScreen(window, &centre);
    win::SetCursorPos(centre.x, centre.y);
}
