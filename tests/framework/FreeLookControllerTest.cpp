#include "framework/FreeLookController.h"

#include "framework/InputState.h"
#include "platform/window/Win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using math::Float3;

// The window system's cursor show count, read without changing it.
int cursorShowCount() {
    const int count = win::ShowCursor(win::TRUE) - 1;
    win::ShowCursor(win::FALSE);
    return count;
}

// A controller for a 1184 by 621 client area (centre (592, 310)), with no window: the pointer
// calls then fail harmlessly, and what the controller does shows in the input state, the
// camera and the cursor count.
class FreeLookControllerTest : public ::testing::Test {
  protected:
    FreeLookControllerTest()
        : controller(std::make_unique<FreeLookController>(&input, 1184, 621, nullptr)) {}

    void expectAngles(float pitch, float yaw, const std::string& what) {
        EXPECT_NEAR(controller->getAngles().x, pitch, 1e-4f) << what << ", pitch";
        EXPECT_NEAR(controller->getAngles().y, yaw, 1e-4f) << what << ", yaw";
    }
    void pointerAt(std::int32_t x, std::int32_t y) {
        input.setPointerX(x);
        input.setPointerY(y);
    }

    InputState input;
    std::unique_ptr<FreeLookController> controller;
};

TEST_F(FreeLookControllerTest, LivesOnAlignedStorage) {
    static_assert(alignof(FreeLookController) == 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(controller.get()) % 16, 0u);
}

TEST_F(FreeLookControllerTest, IdleFrameAtTheStartGivesTheScreenView) {
    controller->setPosition(0, 0, -10);
    pointerAt(10, 20); // ignored without mouse look
    controller->applyControls(0.016f);
    EXPECT_EQ(controller->getView(), controller->getScreenView());
    EXPECT_EQ(controller->getPosition(), (Float3{0, 0, -10}));
    EXPECT_FALSE(input.mouseLookOn());
}

struct KeyCase {
    std::int32_t key;
    Float3 positionChange; // for 0.2 s: one unit of move, five degrees of turn
    float pitch;
    float yaw;
};

TEST_F(FreeLookControllerTest, EachKeyDrivesItsOperationScaledByFrameTime) {
    const KeyCase cases[] = {
        {'W', {0, 0, 1}, 0, 0},
        {'S', {0, 0, -1}, 0, 0},
        {'A', {-1, 0, 0}, 0, 0},
        {'D', {1, 0, 0}, 0, 0},
        {'Q', {0, -1, 0}, 0, 0},
        {'E', {0, 1, 0}, 0, 0},
        {win::VK_UP, {0, 0, 0}, -5, 0},
        {win::VK_DOWN, {0, 0, 0}, 5, 0},
        {win::VK_LEFT, {0, 0, 0}, 0, 355},
        {win::VK_RIGHT, {0, 0, 0}, 0, 5},
    };
    for (const KeyCase& c : cases) {
        const std::string name = "key " + std::to_string(c.key);
        FreeLookController camera(&input, 1184, 621, nullptr);
        input.pressKey(static_cast<std::uint32_t>(c.key));
        camera.applyControls(0.2f);
        const Float3 moved = camera.getPosition();
        EXPECT_NEAR(moved.x, c.positionChange.x, 1e-5f) << name;
        EXPECT_NEAR(moved.y, c.positionChange.y, 1e-5f) << name;
        EXPECT_NEAR(moved.z, c.positionChange.z, 1e-5f) << name;
        EXPECT_NEAR(camera.getAngles().x, c.pitch, 1e-4f) << name;
        EXPECT_NEAR(camera.getAngles().y, c.yaw, 1e-4f) << name;

        // Half the frame time, half the step.
        camera.setPosition(0, 0, 0);
        camera.setAngles(0, 0, 0);
        camera.applyControls(0.1f);
        EXPECT_NEAR(camera.getPosition().x, c.positionChange.x / 2, 1e-5f) << name;
        EXPECT_NEAR(camera.getPosition().y, c.positionChange.y / 2, 1e-5f) << name;
        EXPECT_NEAR(camera.getPosition().z, c.positionChange.z / 2, 1e-5f) << name;
        input.frameStepDone(); // as the window host does after each frame step
        input.releaseKey(static_cast<std::uint32_t>(c.key));
    }
}

TEST_F(FreeLookControllerTest, LeftButtonAndOtherKeysDoNothing) {
    input.setLeftButton(true);
    const std::uint32_t otherKeys[] = {'Z', 'X', ' ', win::VK_ESCAPE, 'w', win::VK_SHIFT};
    for (std::uint32_t key : otherKeys) {
        input.pressKey(key);
    }
    pointerAt(0, 0);
    const int cursor = cursorShowCount();
    controller->applyControls(1.0f);
    EXPECT_EQ(controller->getPosition(), (Float3{0, 0, 0}));
    EXPECT_EQ(controller->getAngles(), (Float3{0, 0, 0}));
    EXPECT_FALSE(input.mouseLookOn());
    EXPECT_EQ(cursorShowCount(), cursor);
}

TEST_F(FreeLookControllerTest, MovesUseTheYawFromBeforeTheFramesTurns) {
    input.pressKey('W');
    input.pressKey(win::VK_RIGHT);
    controller->applyControls(0.2f);
    const Float3 position = controller->getPosition();
    EXPECT_EQ(position.x, 0.0f) << "moved straight along the old yaw";
    EXPECT_NEAR(position.z, 1.0f, 1e-6f);
    expectAngles(0, 5, "turned after moving");
}

TEST_F(FreeLookControllerTest, OpposingKeysCancel) {
    controller->setPosition(1, 2, 3);
    controller->setAngles(0, 30, 0);
    const std::uint32_t moveKeys[] = {'W', 'S', 'A', 'D', 'Q', 'E'};
    for (std::uint32_t key : moveKeys) {
        input.pressKey(key);
    }
    controller->applyControls(0.2f);
    EXPECT_NEAR(controller->getPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(controller->getPosition().y, 2.0f, 1e-5f);
    EXPECT_NEAR(controller->getPosition().z, 3.0f, 1e-5f);

    // Left then right from yaw 0 ends at 360: a different number, the same direction of view
    // (up to the six-digit degree factor, which makes 360 degrees 3e-5 short of a full turn).
    controller->setPosition(1, 2, 3);
    controller->setAngles(0, 0, 0);
    controller->rebuildView();
    const math::Matrix atZero = controller->getView();
    input.frameStepDone();
    for (std::uint32_t key : moveKeys) {
        input.releaseKey(key);
    }
    input.pressKey(win::VK_LEFT);
    input.pressKey(win::VK_RIGHT);
    controller->applyControls(0.2f);
    expectAngles(0, 360, "left then right");
    const math::Matrix after = controller->getView();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(after[i][j], atZero[i][j], 5e-4f) << i << ", " << j;
        }
    }
}

TEST_F(FreeLookControllerTest, EngagingCentresAndHidesWithoutTurning) {
    const int cursor = cursorShowCount();
    input.setRightButton(true);
    pointerAt(700, 100);
    controller->applyControls(0.016f);
    EXPECT_TRUE(input.mouseLookOn());
    EXPECT_EQ(input.getPointerX(), 592);
    EXPECT_EQ(input.getPointerY(), 310);
    EXPECT_EQ(cursorShowCount(), cursor - 1) << "hidden once";
    expectAngles(0, 0, "the engaging frame does not turn");

    // The pointer has not moved since: no offset, no turn, no second hide.
    controller->applyControls(0.016f);
    expectAngles(0, 0, "still pointer");
    EXPECT_EQ(cursorShowCount(), cursor - 1);

    // With a client of 1184 by 621, a pointer at (600, 300) is 8 right of and 10 above centre.
    pointerAt(600, 300);
    controller->applyControls(0.016f);
    expectAngles(-2.5f, 2.0f, "quarter degree per pixel");
    EXPECT_TRUE(input.mouseLookOn());
    EXPECT_EQ(cursorShowCount(), cursor - 1);

    // The turn is per frame, not per second: the same offset turns as much at any frame time.
    controller->applyControls(0.5f);
    expectAngles(-5.0f, 4.0f, "not scaled by frame time");
}

TEST_F(FreeLookControllerTest, ReleasingStillTurnsOnceThenShowsTheCursor) {
    const int cursor = cursorShowCount();
    input.setRightButton(true);
    controller->applyControls(0.016f); // engage
    input.setRightButton(false);
    pointerAt(600, 300);
    controller->applyControls(0.016f);
    expectAngles(-2.5f, 2.0f, "the releasing frame turns by the offset");
    EXPECT_FALSE(input.mouseLookOn());
    EXPECT_EQ(cursorShowCount(), cursor) << "shown again once";

    // Mouse look is off: the pointer no longer turns the camera.
    pointerAt(0, 0);
    controller->applyControls(0.016f);
    expectAngles(-2.5f, 2.0f, "after release");
    EXPECT_EQ(cursorShowCount(), cursor);
}

TEST_F(FreeLookControllerTest, PressAndReleaseWithinOneFrameDoesNotEngage) {
    const int cursor = cursorShowCount();
    input.setRightButton(true);
    input.setRightButton(false);
    pointerAt(10, 10);
    controller->applyControls(0.016f);
    EXPECT_FALSE(input.mouseLookOn());
    EXPECT_EQ(cursorShowCount(), cursor);
    EXPECT_EQ(input.getPointerX(), 10);
    expectAngles(0, 0, "not engaged");
}

TEST_F(FreeLookControllerTest, MouseTurnIsNeitherWrappedNorLimited) {
    input.setRightButton(true);
    controller->applyControls(0.016f); // engage
    pointerAt(592 + 400, 310 + 400);   // 100 degrees each way per frame
    controller->applyControls(0.016f);
    controller->applyControls(0.016f);
    controller->applyControls(0.016f);
    expectAngles(300, 300, "three frames");
    controller->applyControls(0.016f);
    expectAngles(400, 400, "four frames");
    input.setRightButton(false);
    controller->applyControls(0.016f); // release, still turning
    expectAngles(500, 500, "releasing frame");
    EXPECT_FALSE(input.mouseLookOn());
}

TEST_F(FreeLookControllerTest, OddClientSizesCentreByTruncation) {
    InputState oddInput;
    FreeLookController odd(&oddInput, 1001, 3, nullptr);
    oddInput.setRightButton(true);
    odd.applyControls(0.0f);
    EXPECT_EQ(oddInput.getPointerX(), 500);
    EXPECT_EQ(oddInput.getPointerY(), 1);
    oddInput.setRightButton(false);
    odd.applyControls(0.0f);
    EXPECT_FALSE(oddInput.mouseLookOn());
}

} // namespace
