#pragma once

#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// GPU time and pipeline statistics of a frame's passes, from queries around each pass.
//
// A frame marks its pass boundaries in order: boundary 0 before the first pass, boundary i
// after pass i, the last after the last pass. Each boundary writes a timestamp and, when
// statistics are collected, closes the previous pass's statistics query and opens the next.
// The queries of a frame form one set; the sets form a ring `depth` frames deep, so a frame's
// results are read frames later, once the GPU has finished it, and reading never waits.
class PassQueries {
  public:
    // What one frame's passes cost.
    struct Sample {
        std::uint64_t frame = 0;   // the frame's number, counted from 1 by beginFrame
        std::vector<double> gpuMs; // per pass, between its two timestamps
        // Per pass; empty when statistics are not collected.
        std::vector<gpu::QueryDataPipelineStatistics> statistics;
    };

    // `statistics`: also count each pass's work, where the device has the queries.
    PassQueries(gpu::Device* device, gpu::DeviceContext* context, std::size_t passCount,
                std::size_t depth, bool statistics);
    // False when the timestamp queries could not be made.
    bool ready() const { return made; }
    // True when statistics were asked for and the device makes their queries.
    bool collectsStatistics() const { return withStatistics; }
    std::size_t passCount() const { return passes; }

    // Boundary `index`, 0 to passCount, in order within a frame; 0 starts a frame in the next
    // set of the ring (an unread set there is given up).
    void boundary(std::size_t index);
    // The newest frame whose queries have all answered, among those not read yet; earlier
    // finished frames are read and dropped on the way. Never waits.
    std::optional<Sample> takeNewest();

  private:
    struct QuerySet {
        std::vector<gpu::Ref<gpu::Query>> stamps;     // passCount + 1 boundaries
        std::vector<gpu::Ref<gpu::Query>> statistics; // one per pass, when collected
        gpu::Ref<gpu::Query> clock;                   // the timestamps' frequency
        std::uint64_t frame = 0;                      // frame written; 0: never
        bool pending = false;                         // written to the end, not yet read
    };
    std::optional<Sample> read(const QuerySet& set);

    gpu::DeviceContext* context = nullptr;
    std::size_t passes = 0;
    bool made = true;
    bool withStatistics = false;
    std::vector<QuerySet> sets;
    std::size_t current = 0;      // the set the frame being marked writes
    std::uint64_t frameCount = 0; // frames begun
};
