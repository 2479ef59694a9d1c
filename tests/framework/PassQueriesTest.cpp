// The passes' GPU times and statistics on lavapipe: read from finished frames only, the newest
// first, and times alone on a device without pipeline statistics.
#include "framework/PassQueries.h"
#include "support/GpuTest.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kPasses = 2;

class PassQueriesTest : public testsupport::GpuTest {
  protected:
    // One frame of two passes (a clear each), submitted; waits until the GPU has finished it.
    void runFrame(PassQueries& queries) {
        static const float kColour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        const testsupport::RenderTarget target = createTarget(64, 64);
        queries.boundary(0);
        for (std::size_t pass = 1; pass <= kPasses; ++pass) {
            bindAndClear(target, kColour);
            queries.boundary(pass);
        }
        gpu::Ref<gpu::Query> done;
        ASSERT_EQ(device->createQuery({.query = gpu::QueryType::Event}, &done), gpu::Result::Ok);
        context->end(done.get());
        context->flush();
        bool finished = false;
        ASSERT_EQ(waitForData(done.get(), &finished, sizeof finished), gpu::Result::Ok);
    }
};

TEST_F(PassQueriesTest, ReadsTheNewestFinishedFrameOnceAndDropsTheOlderOnes) {
    PassQueries queries(device.get(), context.get(), kPasses, 3, true);
    ASSERT_TRUE(queries.ready());
    ASSERT_TRUE(queries.collectsStatistics());      // lavapipe has them
    EXPECT_FALSE(queries.takeNewest().has_value()); // nothing measured yet
    for (int frame = 0; frame < 2; ++frame) {
        runFrame(queries);
    }
    const std::optional<PassQueries::Sample> sample = queries.takeNewest();
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->frame, 2u);
    ASSERT_EQ(sample->gpuMs.size(), kPasses);
    for (double ms : sample->gpuMs) {
        EXPECT_GE(ms, 0.0);
    }
    EXPECT_EQ(sample->statistics.size(), kPasses);
    // Frame 1 was read on the way and dropped; nothing is left.
    EXPECT_FALSE(queries.takeNewest().has_value());

    // More frames than the ring holds: the oldest unread ones are given up, never waited for.
    for (int frame = 0; frame < 5; ++frame) {
        runFrame(queries);
    }
    const std::optional<PassQueries::Sample> later = queries.takeNewest();
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->frame, 7u);
}

TEST_F(PassQueriesTest, WithoutPipelineStatisticsTheTimesStillCome) {
    createDeviceWith({.withoutOptionalFeatures = true});
    PassQueries queries(device.get(), context.get(), kPasses, 2, true);
    ASSERT_TRUE(queries.ready());
    EXPECT_FALSE(queries.collectsStatistics());
    runFrame(queries);
    const std::optional<PassQueries::Sample> sample = queries.takeNewest();
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->gpuMs.size(), kPasses);
    EXPECT_TRUE(sample->statistics.empty());
}

} // namespace
