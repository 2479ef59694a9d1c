/*
 * Turns the step notifications of one frame into CPU times, GPU pass times and optional pipeline
 * counts. start() notes the clocks, onStep() sets query boundaries and closes the frame with an
 * event query, and finish() waits for that event before it reads the pass queries. They share one
 * set of queries and the reachedEnd flag, so the order is start, frame step, finish, and the next
 * frame must not begin before finish() has returned.
 */
#include "tools/bench/FrameProbe.h"

#include <algorithm>
#include <ctime>

namespace bench {

namespace {
// The timestamp a step writes: the boundary after the passes done so far.
std::optional<std::size_t> stampIndex(App1::FrameStep step) {
    using S = App1::FrameStep;
    switch (step) {
    case S::InputsFreed:
        return 0;
    case S::Scene:
        return 1;
    case S::Edges:
        return 2;
    case S::Bright:
        return 3;
    case S::Final:
        return 4;
    case S::Gui:
        return 5;
    case S::Presented:
        break;
    }
    return std::nullopt;
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // 2 s and 500000000 ns give 2500.0 ms.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

double millisecondsBetween(FrameProbe::Clock::time_point from, FrameProbe::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

FrameProbe::FrameProbe(gpu::Device* device, gpu::DeviceContext* deviceContext, bool statistics)
    : context(deviceContext), withStatistics(statistics),
      passQueries(device, deviceContext, kPassCount, 1, statistics) {
    // Statistics that were asked for but cannot be collected also leave ready() false.
    made = passQueries.ready() && passQueries.collectsStatistics() == statistics &&
           gpu::succeeded(device->createQuery(
               {.query = gpu::QueryType::Event, .debugName = "bench frame done"}, &frameDone));
}

void FrameProbe::start() {
    reachedEnd = false;
    started = Clock::now();
    processCpuStartMs = processCpuMs();
}

void FrameProbe::onStep(App1::FrameStep step) {
    if (step == App1::FrameStep::Presented) {
        submitted = Clock::now();
        return;
    }
    // Presented, the one step without an index, has returned above, so the optional holds a value
    // here.
    const std::size_t stamp = *stampIndex(step);
    passQueries.boundary(stamp);
    // Passes have one boundary more than their number, counted from 0, so index kPassCount closes
    // the last one.
    if (stamp == kPassCount) {
        recorded = Clock::now();
        // In the frame's own work, so the frame's submission carries it.
        context->end(frameDone.get());
        reachedEnd = true;
    }
}

std::optional<FrameSample> FrameProbe::finish() {
    if (!reachedEnd) {
        return std::nullopt;
    }
    bool done = false;
    gpu::Result r = context->getData(frameDone.get(), &done, sizeof done, 0);
    if (r == gpu::Result::WasStillDrawing) {
        // The frame step should have submitted its work; if it did not, submit it here rather
        // than wait for ever.
        context->flush();
    }
    while (r == gpu::Result::WasStillDrawing) {
        r = context->getData(frameDone.get(), &done, sizeof done, 0);
    }
    FrameSample sample;
    // The clocks are read before the pass queries, which keeps the cost of reading those out of
    // the sample.
    sample.wallMs = millisecondsBetween(started, Clock::now());
    sample.processCpuMs = processCpuMs() - processCpuStartMs;
    sample.cpuMs = millisecondsBetween(started, submitted);
    sample.recordMs = millisecondsBetween(started, recorded);
    if (gpu::failed(r)) {
        return std::nullopt;
    }

    // The frame is finished, so its queries answer.
    const std::optional<PassQueries::Sample> passes = passQueries.takeNewest();
    if (!passes) {
        return std::nullopt;
    }
    std::copy(passes->gpuMs.begin(), passes->gpuMs.end(), sample.gpuMs.begin());
    if (withStatistics) {
        std::copy(passes->statistics.begin(), passes->statistics.end(), sample.statistics.begin());
    }
    return sample;
}

} // namespace bench
