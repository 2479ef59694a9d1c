#include "framework/PassQueries.h"

#include <algorithm>

PassQueries::PassQueries(gpu::Device* device, gpu::DeviceContext* deviceContext,
                         std::size_t passCount, std::size_t depth, bool statistics)
    : context(deviceContext), passes(passCount), withStatistics(statistics),
      sets(std::max<std::size_t>(depth, 1)) {
    const auto make = [&](gpu::QueryType type, const char* name) {
        gpu::Ref<gpu::Query> query;
        if (gpu::failed(device->createQuery({.query = type, .debugName = name}, &query))) {
            return gpu::Ref<gpu::Query>();
        }
        return query;
    };
    for (QuerySet& set : sets) {
        for (std::size_t i = 0; i <= passes; ++i) {
            set.stamps.push_back(make(gpu::QueryType::Timestamp, "pass boundary"));
            made = made && set.stamps.back();
        }
        set.clock = make(gpu::QueryType::TimestampDisjoint, "pass clock");
        made = made && set.clock;
        for (std::size_t i = 0; withStatistics && i < passes; ++i) {
            set.statistics.push_back(make(gpu::QueryType::PipelineStatistics, "pass statistics"));
            // A device without them: the times alone.
            withStatistics = static_cast<bool>(set.statistics.back());
        }
    }
    if (!withStatistics) {
        for (QuerySet& set : sets) {
            set.statistics.clear();
        }
    }
}

void PassQueries::boundary(std::size_t index) {
    if (!made || index > passes) {
        return;
    }
    if (index == 0) {
        current = (current + 1) % sets.size();
        sets[current].frame = ++frameCount;
        sets[current].pending = false;
        context->begin(sets[current].clock.get());
    }
    QuerySet& set = sets[current];
    // Statistics close the pass that just ended before the boundary's timestamp is written.
    if (withStatistics && index > 0) {
        context->end(set.statistics[index - 1].get());
    }
    context->end(set.stamps[index].get());
    if (withStatistics && index < passes) {
        context->begin(set.statistics[index].get());
    }
    if (index == passes) {
        context->end(set.clock.get());
        set.pending = true;
    }
}

std::optional<PassQueries::Sample> PassQueries::takeNewest() {
    std::optional<Sample> newest;
    // Oldest first: the ring after the current set.
    for (std::size_t k = 1; k <= sets.size(); ++k) {
        QuerySet& set = sets[(current + k) % sets.size()];
        if (!set.pending) {
            continue;
        }
        if (std::optional<Sample> sample = read(set)) {
            set.pending = false;
            if (!newest || sample->frame > newest->frame) {
                newest = std::move(sample);
            }
        }
    }
    return newest;
}

std::optional<PassQueries::Sample> PassQueries::read(const QuerySet& set) {
    gpu::QueryDataTimestampDisjoint clock;
    if (context->getData(set.clock.get(), &clock, sizeof clock, gpu::kGetDataDoNotFlush) !=
            gpu::Result::Ok ||
        clock.disjoint || clock.frequency == 0) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> ticks(set.stamps.size());
    for (std::size_t i = 0; i < set.stamps.size(); ++i) {
        if (context->getData(set.stamps[i].get(), &ticks[i], sizeof ticks[i],
                             gpu::kGetDataDoNotFlush) != gpu::Result::Ok) {
            return std::nullopt;
        }
    }
    Sample sample;
    sample.frame = set.frame;
    for (std::size_t i = 0; i < passes; ++i) {
        // Signed: a clock that ran backwards shows as such rather than as a huge time.
        const auto elapsed =
            static_cast<double>(static_cast<std::int64_t>(ticks[i + 1] - ticks[i]));
        sample.gpuMs.push_back(elapsed * 1000.0 / static_cast<double>(clock.frequency));
    }
    for (const gpu::Ref<gpu::Query>& query : set.statistics) {
        gpu::QueryDataPipelineStatistics statistics;
        if (context->getData(query.get(), &statistics, sizeof statistics,
                             gpu::kGetDataDoNotFlush) != gpu::Result::Ok) {
            return std::nullopt;
        }
        sample.statistics.push_back(statistics);
    }
    return sample;
}
