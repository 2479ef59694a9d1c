#include "framework/SceneCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using math::Float3;
using math::Matrix;

void expectFloat3Near(Float3 actual, Float3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << ", x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << ", y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << ", z";
}

TEST(SceneCamera, StartsAtTheOriginWithTheFixedScreenView) {
    const SceneCamera camera;
    EXPECT_EQ(camera.getPosition(), (Float3{0, 0, 0}));
    EXPECT_EQ(camera.getAngles(), (Float3{0, 0, 0}));
    // The identity moved ten units along z.
    EXPECT_EQ(camera.getScreenView(), math::translation(0, 0, 10));
}

TEST(SceneCamera, ViewAtTheStartPositionEqualsTheScreenView) {
    SceneCamera camera;
    camera.setPosition(0, 0, -10);
    camera.rebuildView();
    EXPECT_EQ(camera.getView(), camera.getScreenView());
}

TEST(SceneCamera, LivesOnAlignedStorage) {
    static_assert(alignof(SceneCamera) == 16);
    const auto cameras = std::make_unique<SceneCamera[]>(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&cameras[i]) % 16, 0u) << i;
    }
}

// ---- key turns ------------------------------------------------------------------------------

using Operation = void (SceneCamera::*)();

struct TurnCase {
    const char* name;
    float pitch;
    float yaw;
    Operation operation;
    float step; // degrees
    float expectedPitch;
    float expectedYaw;
};

TEST(SceneCamera, KeyTurnsWrapYawOnceAndHoldPitch) {
    const TurnCase cases[] = {
        {"yaw right past 360", 0, 359.9f, &SceneCamera::yawRight, 0.5f, 0, 0.4f},
        {"yaw left past 0", 0, 0.2f, &SceneCamera::yawLeft, 0.5f, 0, 359.7f},
        {"yaw left adds one turn only", 0, -500.0f, &SceneCamera::yawLeft, 0.4f, 0, -140.4f},
        {"yaw right takes one turn only", 0, 900.0f, &SceneCamera::yawRight, 0.5f, 0, 540.5f},
        {"yaw right landing on 360 stays", 0, 347.5f, &SceneCamera::yawRight, 12.5f, 0, 360.0f},
        {"yaw left landing on 0 stays", 0, 12.5f, &SceneCamera::yawLeft, 12.5f, 0, 0.0f},
        {"yaw right inside the range", 0, 10.0f, &SceneCamera::yawRight, 5.0f, 0, 15.0f},
        {"pitch down clamps at 90", 89.8f, 0, &SceneCamera::pitchDown, 0.5f, 90.0f, 0},
        {"pitch down from a mouse-made 120", 120.0f, 0, &SceneCamera::pitchDown, 0.5f, 90.0f, 0},
        {"pitch up from 120 moves one step", 120.0f, 0, &SceneCamera::pitchUp, 0.5f, 119.5f, 0},
        {"pitch up clamps at -90", -89.8f, 0, &SceneCamera::pitchUp, 0.5f, -90.0f, 0},
        {"pitch down from -120 moves one step", -120.0f, 0, &SceneCamera::pitchDown, 0.5f, -119.5f,
         0},
        {"pitch up is a lower pitch", 10.0f, 0, &SceneCamera::pitchUp, 5.0f, 5.0f, 0},
    };
    for (const TurnCase& c : cases) {
        SceneCamera camera;
        camera.setAngles(c.pitch, c.yaw, 0);
        camera.setFrameSeconds(c.step / SceneCamera::turnSpeed);
        (camera.*c.operation)();
        EXPECT_NEAR(camera.getAngles().x, c.expectedPitch, 1e-4f) << c.name;
        EXPECT_NEAR(camera.getAngles().y, c.expectedYaw, 1e-4f) << c.name;
        EXPECT_EQ(camera.getAngles().z, 0.0f) << c.name;
    }
}

TEST(SceneCamera, PitchUpFromBeyondTheLimitStopsAtMinus90) {
    SceneCamera camera;
    camera.setAngles(120.0f, 0, 0);
    camera.setFrameSeconds(1.0f); // 25 degrees a step
    const float expected[] = {95, 70, 45, 20, -5, -30, -55, -80, -90, -90};
    for (float pitch : expected) {
        camera.pitchUp();
        EXPECT_FLOAT_EQ(camera.getAngles().x, pitch);
    }
}

TEST(SceneCamera, MouseTurnIsAQuarterDegreePerPixelWithoutWrapOrLimit) {
    SceneCamera camera;
    camera.setFrameSeconds(0); // the mouse is not scaled by the frame time
    camera.mouseTurn(10, -8);
    EXPECT_FLOAT_EQ(camera.getAngles().y, 2.5f);
    EXPECT_FLOAT_EQ(camera.getAngles().x, -2.0f);

    camera.setAngles(89.0f, 359.0f, 0);
    camera.mouseTurn(40, 40);
    EXPECT_FLOAT_EQ(camera.getAngles().y, 369.0f);
    EXPECT_FLOAT_EQ(camera.getAngles().x, 99.0f);
    camera.mouseTurn(-3, 1);
    EXPECT_FLOAT_EQ(camera.getAngles().y, 368.25f);
    EXPECT_FLOAT_EQ(camera.getAngles().x, 99.25f);
}

// ---- moves ----------------------------------------------------------------------------------

struct MoveCase {
    const char* name;
    float pitch;
    float yaw;
    Operation operation;
    Float3 expectedChange; // for a frame time of 0.2 s, a step of one unit
};

TEST(SceneCamera, MovesFollowTheYawInTheHorizontalPlane) {
    const MoveCase cases[] = {
        {"forward at yaw 0", 0, 0, &SceneCamera::stepForward, {0, 0, 1}},
        {"backward at yaw 0", 0, 0, &SceneCamera::stepBackward, {0, 0, -1}},
        {"left at yaw 0", 0, 0, &SceneCamera::stepLeft, {-1, 0, 0}},
        {"right at yaw 0", 0, 0, &SceneCamera::stepRight, {1, 0, 0}},
        {"forward at yaw 90", 0, 90, &SceneCamera::stepForward, {1, 0, 0}},
        {"right at yaw 90", 0, 90, &SceneCamera::stepRight, {0, 0, -1}},
        {"backward at yaw 180", 0, 180, &SceneCamera::stepBackward, {0, 0, 1}},
        {"left at yaw 270", 0, 270, &SceneCamera::stepLeft, {0, 0, -1}},
        {"forward at yaw 30", 0, 30, &SceneCamera::stepForward, {0.5f, 0, 0.8660254f}},
        {"forward looking straight down", 90, 0, &SceneCamera::stepForward, {0, 0, 1}},
        {"forward looking up at yaw 90", -60, 90, &SceneCamera::stepForward, {1, 0, 0}},
        {"rise", 45, 45, &SceneCamera::rise, {0, 1, 0}},
        {"sink", -45, 45, &SceneCamera::sink, {0, -1, 0}},
    };
    for (const MoveCase& c : cases) {
        SceneCamera camera;
        camera.setPosition(3, -2, 7);
        camera.setAngles(c.pitch, c.yaw, 0);
        camera.setFrameSeconds(0.2f);
        (camera.*c.operation)();
        expectFloat3Near(camera.getPosition() - Float3{3, -2, 7}, c.expectedChange, 1e-4f, c.name);
    }
}

TEST(SceneCamera, ZeroFrameTimeChangesNothing) {
    const Operation operations[] = {
        &SceneCamera::stepForward, &SceneCamera::stepBackward, &SceneCamera::stepLeft,
        &SceneCamera::stepRight,   &SceneCamera::rise,         &SceneCamera::sink,
        &SceneCamera::yawLeft,     &SceneCamera::yawRight,     &SceneCamera::pitchUp,
        &SceneCamera::pitchDown,
    };
    SceneCamera camera;
    camera.setPosition(1, 2, 3);
    camera.setAngles(10, 20, 0);
    for (Operation operation : operations) {
        (camera.*operation)();
    }
    EXPECT_EQ(camera.getPosition(), (Float3{1, 2, 3}));
    EXPECT_EQ(camera.getAngles(), (Float3{10, 20, 0}));
}

// ---- the view -------------------------------------------------------------------------------

struct ViewCase {
    const char* name;
    Float3 angles;      // pitch, yaw, roll in degrees
    Float3 worldOffset; // from the eye
    Float3 expected;    // where the view puts it
};

TEST(SceneCamera, ViewLooksAlongTheTurnedAxes) {
    const float s30 = 0.5f;
    const float c30 = 0.8660254f;
    const ViewCase cases[] = {
        {"ahead at rest", {0, 0, 0}, {0, 0, 4}, {0, 0, 4}},
        {"yaw 90 looks along +x", {0, 90, 0}, {4, 0, 0}, {0, 0, 4}},
        {"yaw 90: +z is on the left", {0, 90, 0}, {0, 0, 4}, {-4, 0, 0}},
        {"yaw turns right: ahead drifts left", {0, 30, 0}, {0, 0, 2}, {-2 * s30, 0, 2 * c30}},
        {"pitch 30 looks down", {30, 0, 0}, {0, -2 * s30, 2 * c30}, {0, 0, 2}},
        {"pitch 90 looks straight down", {90, 0, 0}, {0, -3, 0}, {0, 0, 3}},
        {"pitch 90: ahead is up on screen", {90, 0, 0}, {0, 0, 3}, {0, 3, 0}},
        {"pitch -90 looks straight up", {-90, 45, 0}, {0, 3, 0}, {0, 0, 3}},
        {"roll 90: world up points right", {0, 0, 90}, {0, 2, 0}, {2, 0, 0}},
    };
    for (const ViewCase& c : cases) {
        SceneCamera camera;
        camera.setPosition(5, 6, -7);
        camera.setAngles(c.angles.x, c.angles.y, c.angles.z);
        camera.rebuildView();
        const Matrix view = camera.getView();
        expectFloat3Near(math::transformPoint(Float3{5, 6, -7} + c.worldOffset, view), c.expected,
                         1e-3f, c.name);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                ASSERT_TRUE(std::isfinite(view[i][j])) << c.name;
            }
        }
    }
}

// What getView hands out is the camera's view as it was: neither a way into the camera's own
// matrix nor a handle that follows it when the camera moves on.
TEST(SceneCamera, ScreenViewIsFixedAndViewIsACopy) {
    SceneCamera camera;
    const Matrix screen = camera.getScreenView();
    camera.setPosition(1, 2, 3);
    camera.setAngles(40, 50, 0);
    camera.rebuildView();
    const Matrix before = camera.getView();
    // A copy binds here and lives as long as the reference; a reference would be the camera's.
    auto&& held = camera.getView();
    camera.setPosition(-4, 5, -6);
    camera.setAngles(-20, 10, 0);
    camera.rebuildView();
    ASSERT_NE(camera.getView(), before) << "the move must change the view";
    EXPECT_EQ(held, before) << "what getView gave follows the camera";
    EXPECT_EQ(camera.getScreenView(), screen);
}

} // namespace
