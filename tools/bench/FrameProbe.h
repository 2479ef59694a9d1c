#pragma once

#include "app/App1.h"
#include "framework/PassQueries.h"
#include "platform/gpu/Context.h"
#include "platform/gpu/Device.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace bench {

// The passes of App1's frame, in order, as the bench names them: the first word of the demo's
// own name ("bright areas" is "bright"), one word for a CSV column and the tables.
inline constexpr std::size_t kPassCount = App1::kPassNames.size();
constexpr std::string_view firstWord(std::string_view name) {
    return name.substr(0, name.find(' '));
}
inline constexpr std::array<std::string_view, kPassCount> kPassNames = [] {
    std::array<std::string_view, kPassCount> names;
    for (std::size_t i = 0; i < kPassCount; ++i) {
        names[i] = firstWord(App1::kPassNames[i]);
    }
    return names;
}();

// What one frame cost.
struct FrameSample {
    double cpuMs = 0.0;                        // from the frame step's start to submitted
    double recordMs = 0.0;                     // ... to the end of recording (before submit)
    std::array<double, kPassCount> gpuMs = {}; // between the timestamps around each pass
    double wallMs = 0.0;                       // from the frame step's start to GPU finished
    // CPU time of the whole process over the same span, every thread (the software rasterizer's
    // included): what the frame's work cost, whoever else shared the cores meanwhile.
    double processCpuMs = 0.0;
    std::array<gpu::QueryDataPipelineStatistics, kPassCount> statistics = {}; // with --stats
};

// Hears App1's frame steps and brackets its passes with queries (PassQueries: a timestamp at
// every step from InputsFreed to Gui, pipeline statistics around each pass when asked) and an
// event at the end of the frame's work, so the bench can wait for the frame and then read what
// each pass cost. One frame at a time: every frame is finished before the next begins, so one
// set of pass queries is enough.
class FrameProbe {
  public:
    using Clock = std::chrono::steady_clock;

    // False from ready() when a query could not be made.
    FrameProbe(gpu::Device* device, gpu::DeviceContext* context, bool statistics);
    bool ready() const { return made; }

    // Just before the frame step.
    void start();
    // The frame observer.
    void onStep(App1::FrameStep step);
    // After the frame step: waits for the GPU to finish the frame and reads the queries.
    // Nothing when the frame never reached its end or a query gave no answer.
    std::optional<FrameSample> finish();
    // When the last frame was submitted (its Presented step).
    Clock::time_point submittedAt() const { return submitted; }

  private:
    gpu::DeviceContext* context = nullptr;
    bool withStatistics = false;
    bool made = false;
    PassQueries passQueries;        // the passes' times and statistics
    gpu::Ref<gpu::Query> frameDone; // the frame's end
    Clock::time_point started;
    double processCpuStartMs = 0.0;
    Clock::time_point recorded;
    Clock::time_point submitted;
    bool reachedEnd = false; // the Gui step was heard: the event is in the frame
};

} // namespace bench
