#include "framework/FrameTimer.h"

#include "platform/window/Win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Drives the performance counter by hand: `now` is what the counter reads.
class FrameTimerTest : public ::testing::Test {
  protected:
    void SetUp() override { useFrequency(1024); }
    void TearDown() override { win::testing::setPerformanceCounter({}, {}); }

    void useFrequency(std::int64_t frequency) {
        win::testing::setPerformanceCounter([this] { return now; },
                                            [frequency] { return frequency; });
    }
    // Advances the clock by `counts` and ticks.
    void tickAfter(FrameTimer& timer, std::int64_t counts) {
        now += counts;
        timer.tick();
    }

    std::int64_t now = 5'000'000'000; // the counter need not start at zero
};

TEST_F(FrameTimerTest, FrameTimeIsTheCountSinceThePreviousTick) {
    FrameTimer timer;
    EXPECT_EQ(timer.getFramesPerSecond(), 0.0f);
    const std::int64_t frames[] = {512, 16, 1, 0, 3072};
    for (std::int64_t counts : frames) {
        tickAfter(timer, counts);
        EXPECT_FLOAT_EQ(timer.getFrameSeconds(), static_cast<float>(counts) / 1024.0f) << counts;
    }
}

TEST_F(FrameTimerTest, FirstTickIncludesEverythingSinceConstruction) {
    FrameTimer timer;
    now += 2 * 1024 + 512; // 2.5 s of set-up before the first frame
    timer.tick();
    EXPECT_EQ(timer.getFrameSeconds(), 2.5f);
    // More than a second has gathered, so the window closes at once: one tick in 2.5 s.
    EXPECT_FLOAT_EQ(timer.getFramesPerSecond(), 0.4f);

    // The next window starts empty: about a second of 1/128 s frames leaves 0.4 until it closes.
    for (int i = 0; i < 128; ++i) {
        tickAfter(timer, 8);
        EXPECT_FLOAT_EQ(timer.getFramesPerSecond(), 0.4f) << "tick " << i + 1;
    }
    tickAfter(timer, 8);
    EXPECT_FLOAT_EQ(timer.getFramesPerSecond(), 128.0f);
}

TEST_F(FrameTimerTest, WindowOfExactlyOneSecondClosesOnlyAtTheNextTick) {
    // Frame times are exact binary fractions, so the window sums to exactly 1.0.
    struct Window {
        std::int64_t countsPerFrame;
        int ticksToClose;
        float framesPerSecond;
    };
    const Window windows[] = {
        {8, 129, 128.0f}, // 128 frames of 1/128 s reach 1.0; the 129th closes
        {16, 65, 64.0f},  // then 64 frames of 1/64 s, closing at the 65th
        {1024, 2, 1.0f},  // a one-second frame does not close; the next one does: 2 in 2 s
        {2048, 1, 0.5f},  // a two-second frame closes at once
    };
    FrameTimer timer;
    float previous = 0.0f;
    for (const Window& w : windows) {
        for (int i = 1; i < w.ticksToClose; ++i) {
            tickAfter(timer, w.countsPerFrame);
            ASSERT_EQ(timer.getFramesPerSecond(), previous)
                << w.countsPerFrame << " counts per frame, tick " << i;
        }
        tickAfter(timer, w.countsPerFrame);
        EXPECT_FLOAT_EQ(timer.getFramesPerSecond(), w.framesPerSecond)
            << w.countsPerFrame << " counts per frame";
        previous = timer.getFramesPerSecond();
    }
}

TEST_F(FrameTimerTest, SteadyHundredFramesPerSecondRefreshesAfter101Ticks) {
    useFrequency(10'000'000);
    FrameTimer timer;
    for (int i = 1; i <= 100; ++i) {
        tickAfter(timer, 100'000);
        ASSERT_EQ(timer.getFramesPerSecond(), 0.0f) << "tick " << i;
    }
    tickAfter(timer, 100'000);
    EXPECT_NEAR(timer.getFramesPerSecond(), 100.0f, 0.01f);
}

TEST_F(FrameTimerTest, ZeroFrequencyIsReportedAndFramesTakeNoTime) {
    useFrequency(0);
    const int boxesBefore = win::testing::messageBoxCount();
    ::testing::internal::CaptureStderr();
    FrameTimer timer;
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(win::testing::messageBoxCount(), boxesBefore + 1);
    EXPECT_NE(reported.find("[ERROR] No support for high performance timer"), std::string::npos)
        << reported;

    // The timer goes on working, without dividing by zero.
    for (int i = 0; i < 3; ++i) {
        tickAfter(timer, 1'000'000);
        EXPECT_EQ(timer.getFrameSeconds(), 0.0f);
        EXPECT_EQ(timer.getFramesPerSecond(), 0.0f);
    }
}

TEST_F(FrameTimerTest, WorkingCounterShowsNoMessage) {
    const int boxesBefore = win::testing::messageBoxCount();
    FrameTimer timer;
    EXPECT_EQ(win::testing::messageBoxCount(), boxesBefore);
}

} // namespace
