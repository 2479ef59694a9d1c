#pragma once

#include <cstdint>

// Measures, with the high-resolution performance counter, how long the last frame took and
// keeps a frame-rate figure refreshed about once a second. Tick it once at the start of every
// frame.
class FrameTimer {
  public:
    FrameTimer();

    // Measures the frame that has just ended. The first tick measures from construction.
    void tick();

    float getFrameSeconds() const { return frameSeconds; }
    // 0 until the first measuring window has closed.
    float getFramesPerSecond() const { return framesPerSecond; }

  private:
    std::int64_t countsPerSecond = 0; // counter frequency as the platform reports it
    float countRate = 0.0f;           // countsPerSecond as a float, for the per-tick division
    std::int64_t lastCount = 0;       // counter value at the previous tick (or construction)
    float frameSeconds = 0.0f;        // seconds between the last two ticks
    float framesPerSecond = 0.0f;     // last frame-rate figure
    float frameCount = 0.0f;          // ticks in the current measuring window
    float windowSeconds = 0.0f;       // seconds gathered in the current measuring window
};
