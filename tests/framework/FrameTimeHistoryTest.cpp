// The inspector's frame-time graph: the last frames in order and their spread.
#include "framework/FrameTimeHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FrameTimeHistory, KeepsTheLastFramesOldestFirst) {
    FrameTimeHistory history(3);
    EXPECT_TRUE(history.inOrder().empty());
    history.add(1.0f);
    history.add(2.0f);
    EXPECT_EQ(history.inOrder(), (std::vector<float>{1.0f, 2.0f}));
    // Each add beyond the capacity of 3 drops the oldest frame, so 4 pushes out 1 and 5 pushes out
    // 2.
    history.add(3.0f);
    history.add(4.0f);
    history.add(5.0f);
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.inOrder(), (std::vector<float>{3.0f, 4.0f, 5.0f}));
}

struct SpreadCase {
    std::vector<float> times;
    // With an even count the median is the mean of the two middle times once sorted: 4, 1, 3, 2
    // gives (2 + 3) / 2 = 2.5. With no frames all three are zero.
    float minimum, median, maximum;
};

TEST(FrameTimeHistory, SpreadIsMinimumMedianAndMaximum) {
    const SpreadCase cases[] = {
        {{}, 0.0f, 0.0f, 0.0f},
        {{7.0f}, 7.0f, 7.0f, 7.0f},
        {{9.0f, 1.0f, 5.0f}, 1.0f, 5.0f, 9.0f},
        {{4.0f, 1.0f, 3.0f, 2.0f}, 1.0f, 2.5f, 4.0f},
        // Past the capacity (4) only the last four count: 6, 2, 8, 4.
        {{100.0f, 6.0f, 2.0f, 8.0f, 4.0f}, 2.0f, 5.0f, 8.0f},
    };
    for (const SpreadCase& c : cases) {
        // A fresh history for each case keeps earlier times out of the spread.
        FrameTimeHistory history(4);
        for (float t : c.times) {
            history.add(t);
        }
        const FrameTimeHistory::Spread s = history.spread();
        // The row lengths all differ, so the printed size identifies the failing case.
        EXPECT_EQ(s.minimum, c.minimum) << c.times.size();
        EXPECT_EQ(s.median, c.median) << c.times.size();
        EXPECT_EQ(s.maximum, c.maximum) << c.times.size();
    }
}

} // namespace
