#include "framework/InputState.h"

#include <gtest/gtest.h>

TEST(InputState, StartsClear) {
    InputState input;
    for (int key = 0; key < 256; ++key) {
        EXPECT_FALSE(input.keyHeld(key)) << key;
    }
    EXPECT_EQ(input.getPointerX(), 0);
    EXPECT_EQ(input.getPointerY(), 0);
    EXPECT_FALSE(input.leftButtonHeld());
    EXPECT_FALSE(input.rightButtonHeld());
    EXPECT_FALSE(input.mouseLookOn());
}

TEST(InputState, KeysHoldUntilReleasedAndRepeatsChangeNothing) {
    InputState input;
    input.pressKey(87);
    input.pressKey(87); // auto-repeat
    EXPECT_TRUE(input.keyHeld(87));
    EXPECT_FALSE(input.keyHeld(83));
    input.releaseKey(87);
    EXPECT_FALSE(input.keyHeld(87));
    input.pressKey(0);
    input.pressKey(255);
    EXPECT_TRUE(input.keyHeld(0));
    EXPECT_TRUE(input.keyHeld(255));
}

TEST(InputState, CodesOutsideTheTableAreIgnored) {
    InputState input;
    input.pressKey(256);
    input.pressKey(0xFFFFFFFFu);
    EXPECT_FALSE(input.keyHeld(256));
    EXPECT_FALSE(input.keyHeld(-1));
    EXPECT_FALSE(input.keyHeld(1 << 30));
    for (int key = 0; key < 256; ++key) {
        EXPECT_FALSE(input.keyHeld(key)) << key;
    }
    input.pressKey(27);
    input.releaseKey(256 + 27); // must not alias onto Escape
    EXPECT_TRUE(input.keyHeld(27));
}

TEST(InputState, PointerButtonsAndMouseLookAreIndependent) {
    InputState input;
    input.setPointerX(65535);
    input.setPointerY(-3);
    input.setRightButton(true);
    input.setMouseLook(true);
    EXPECT_EQ(input.getPointerX(), 65535);
    EXPECT_EQ(input.getPointerY(), -3);
    EXPECT_TRUE(input.rightButtonHeld());
    EXPECT_FALSE(input.leftButtonHeld());
    EXPECT_TRUE(input.mouseLookOn());
    input.setRightButton(false);
    EXPECT_TRUE(input.mouseLookOn()) << "only the camera controls change mouse look";
}
