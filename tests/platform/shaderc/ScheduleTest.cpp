// Which programs a change recompiles (the include graph) and when (the schedule), without
// threads or files.

#include "platform/shaderc/CompileSchedule.h"
#include "platform/shaderc/IncludeGraph.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = shaderc::CompileSchedule::Clock;

TEST(ShadercIncludeGraph, AChangeReachesExactlyItsDependants) {
    shaderc::IncludeGraph graph;
    graph.set("a", "/s/a.hlsl", {"/s/common.hlsli"});
    graph.set("b", "/s/b.hlsl", {"/s/common.hlsli", "/s/sub/../other.hlsli"});
    graph.set("c", "/s/c.hlsl", {});
    using Names = std::vector<std::string>;
    EXPECT_EQ(graph.dependants("/s/common.hlsli"), (Names{"a", "b"}));
    EXPECT_EQ(graph.dependants("/s/other.hlsli"), (Names{"b"}));
    EXPECT_EQ(graph.dependants("/s/./c.hlsl"), (Names{"c"}));
    EXPECT_TRUE(graph.dependants("/s/unrelated.hlsli").empty());
    EXPECT_EQ(graph.files().size(), 5u);

    // A new compile of b that no longer includes common.hlsli drops it; add keeps old files.
    graph.set("b", "/s/b.hlsl", {"/s/other.hlsli"});
    EXPECT_EQ(graph.dependants("/s/common.hlsli"), (Names{"a"}));
    graph.add("b", {"/s/common.hlsli"});
    EXPECT_EQ(graph.dependants("/s/common.hlsli"), (Names{"a", "b"}));
}

// Counts the compiles of one program for changes at the given times, taking programs as they
// fall due with compiles of the given length, one at a time.
int compilesFor(const std::vector<Clock::duration>& changes, Clock::duration compileTime,
                std::chrono::milliseconds minInterval = 1000ms) {
    shaderc::CompileSchedule schedule(minInterval, 20ms);
    const Clock::time_point start{};
    int compiles = 0;
    std::size_t next = 0;
    Clock::time_point now = start;
    Clock::time_point busyUntil = start;
    while (next < changes.size() || !schedule.empty()) {
        // Advance to the next event: a change, or the moment a compile can start.
        Clock::time_point at = Clock::time_point::max();
        if (next < changes.size()) {
            at = start + changes[next];
        }
        if (const auto due = schedule.nextDue()) {
            at = std::min(at, std::max(*due, busyUntil));
        }
        now = std::max(now, at);
        while (next < changes.size() && start + changes[next] <= now) {
            schedule.changed("p", start + changes[next++]);
        }
        if (now >= busyUntil && schedule.take(now)) {
            ++compiles;
            busyUntil = now + compileTime;
        }
    }
    return compiles;
}

TEST(ShadercSchedule, TenSavesInASecondCompileAtMostTwice) {
    struct Burst {
        const char* name;
        Clock::duration spacing;
        Clock::duration compileTime;
    };
    const Burst bursts[] = {
        {"all at once, short compiles", 0ms, 5ms},
        {"every 100 ms, short compiles", 100ms, 5ms},
        {"every 99 ms, compiles of 300 ms", 99ms, 300ms},
        {"every 10 ms, compiles of 2 s", 10ms, 2000ms},
    };
    for (const Burst& burst : bursts) {
        std::vector<Clock::duration> saves;
        for (int i = 0; i < 10; ++i) {
            saves.push_back(i * burst.spacing);
        }
        const int compiles = compilesFor(saves, burst.compileTime);
        EXPECT_GE(compiles, 1) << burst.name;
        EXPECT_LE(compiles, 2) << burst.name;
    }
}

TEST(ShadercSchedule, ALoneSaveCompilesAfterTheSettleTime) {
    shaderc::CompileSchedule schedule(1000ms, 20ms);
    const Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(schedule.nextDue());
    schedule.changed("p", t0);
    EXPECT_EQ(schedule.nextDue(), t0 + 20ms);
    EXPECT_FALSE(schedule.take(t0 + 19ms));
    EXPECT_EQ(schedule.take(t0 + 20ms), "p");
    EXPECT_TRUE(schedule.empty());
    // The next save of the same program waits for the interval; another program does not.
    schedule.changed("p", t0 + 100ms);
    schedule.changed("q", t0 + 100ms);
    EXPECT_EQ(schedule.take(t0 + 120ms), "q");
    EXPECT_FALSE(schedule.take(t0 + 500ms));
    EXPECT_TRUE(schedule.isPending("p"));
    EXPECT_EQ(schedule.nextDue(), t0 + 1020ms);
    EXPECT_EQ(schedule.take(t0 + 1020ms), "p");
}

TEST(ShadercSchedule, SavesSpacedWiderThanTheIntervalEachCompile) {
    EXPECT_EQ(compilesFor({0ms, 1500ms, 3000ms}, 5ms), 3);
}

} // namespace
