#include "framework/InputState.h"

#include <gtest/gtest.h>

#include <string>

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
    input.frameStepDone(); // a frame step saw the press
    input.releaseKey(87);
    EXPECT_FALSE(input.keyHeld(87));
    input.pressKey(0);
    input.pressKey(255);
    EXPECT_TRUE(input.keyHeld(0));
    EXPECT_TRUE(input.keyHeld(255));
}

// A tap between two frame steps: the step after it sees the key held, the one after that sees
// it released. Each row is a sequence of messages and frame steps and what each step sees.
TEST(InputState, APressIsSeenByAFrameStepBeforeItsReleaseTakesEffect) {
    struct Case {
        const char* what;
        const char* script; // p press, r release, a auto-repeat press, | frame step
        const char* held;   // what each frame step, then the end, sees: 1 held, 0 not
    };
    const Case cases[] = {
        {"tap between two steps", "pr|", "10"},
        {"tap, then nothing", "pr||", "100"},
        {"held across steps", "p||r|", "1100"},
        {"released after a step saw it", "p|r|", "100"},
        {"tap, then pressed again", "prp||", "111"},
        {"two taps between steps", "prpr|", "10"},
        {"repeats of a held key", "p|aar|", "100"},
        {"tap right after a step", "|pr|", "010"},
    };
    for (const Case& c : cases) {
        InputState input;
        std::string seen;
        for (const char* step = c.script; *step != '\0'; ++step) {
            switch (*step) {
            case 'p':
            case 'a':
                input.pressKey(27);
                break;
            case 'r':
                input.releaseKey(27);
                break;
            default:
                seen += input.keyHeld(27) ? '1' : '0';
                input.frameStepDone();
                break;
            }
        }
        seen += input.keyHeld(27) ? '1' : '0'; // after the last step
        EXPECT_EQ(seen, c.held) << c.what;
    }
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
