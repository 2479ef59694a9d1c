#include "tools/bench/FrameProbe.h"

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
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

double millisecondsBetween(FrameProbe::Clock::time_point from, FrameProbe::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

FrameProbe::FrameProbe(gpu::Device* device, gpu::DeviceContext* deviceContext, bool statistics)
    : context(deviceContext), withStatistics(statistics) {
    const auto make = [&](gpu::QueryType type, const char* name, gpu::Ref<gpu::Query>* out) {
        made = made && gpu::succeeded(device->createQuery({.query = type, .debugName = name}, out));
    };
    for (auto& stamp : stamps) {
        make(gpu::QueryType::Timestamp, "bench pass boundary", &stamp);
    }
    make(gpu::QueryType::TimestampDisjoint, "bench clock", &disjoint);
    make(gpu::QueryType::Event, "bench frame done", &frameDone);
    if (withStatistics) {
        for (auto& query : statisticsQueries) {
            make(gpu::QueryType::PipelineStatistics, "bench pass statistics", &query);
        }
    }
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
    const std::size_t stamp = *stampIndex(step);
    // Statistics close the pass that just ended before the boundary's timestamp is written.
    if (withStatistics && stamp > 0) {
        context->end(statisticsQueries[stamp - 1].get());
    }
    if (stamp == 0) {
        context->begin(disjoint.get());
    }
    context->end(stamps[stamp].get());
    if (withStatistics && stamp < kPassCount) {
        context->begin(statisticsQueries[stamp].get());
    }
    if (stamp == kPassCount) {
        recorded = Clock::now();
        context->end(disjoint.get());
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
    sample.wallMs = millisecondsBetween(started, Clock::now());
    sample.processCpuMs = processCpuMs() - processCpuStartMs;
    sample.cpuMs = millisecondsBetween(started, submitted);
    sample.recordMs = millisecondsBetween(started, recorded);
    if (gpu::failed(r)) {
        return std::nullopt;
    }

    gpu::QueryDataTimestampDisjoint clock;
    std::array<std::uint64_t, kStamps> ticks{};
    bool answered = gpu::succeeded(context->getData(disjoint.get(), &clock, sizeof clock, 0)) &&
                    !clock.disjoint && clock.frequency > 0;
    for (std::size_t i = 0; i < kStamps; ++i) {
        answered = answered &&
                   gpu::succeeded(context->getData(stamps[i].get(), &ticks[i], sizeof ticks[i], 0));
    }
    if (!answered) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kPassCount; ++i) {
        // Signed: a clock that ran backwards shows as such rather than as a huge time.
        const double elapsed =
            static_cast<double>(static_cast<std::int64_t>(ticks[i + 1] - ticks[i]));
        sample.gpuMs[i] = elapsed * 1000.0 / static_cast<double>(clock.frequency);
    }
    if (withStatistics) {
        for (std::size_t i = 0; i < kPassCount; ++i) {
            if (gpu::failed(context->getData(statisticsQueries[i].get(), &sample.statistics[i],
                                             sizeof sample.statistics[i], 0))) {
                return std::nullopt;
            }
        }
    }
    return sample;
}

} // namespace bench
