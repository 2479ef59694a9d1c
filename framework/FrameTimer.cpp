#include "framework/FrameTimer.h"

#include "platform/window/Win32.h"

FrameTimer::FrameTimer() {
    win::QueryPerformanceFrequency(&countsPerSecond);
    if (countsPerSecond == 0) {
        win::MessageBoxW(nullptr, L"No support for high performance timer", L"ERROR", win::MB_OK);
    }
    countRate = static_cast<float>(countsPerSecond);
    win::QueryPerformanceCounter(&lastCount);
    windowSeconds = 0.0f;
    frameCount = 0.0f;
    framesPerSecond = 0.0f;
}

void FrameTimer::tick() {
    std::int64_t currentTime = 0;
    win::QueryPerformanceCounter(&currentTime);
    // Without a counter frequency there is no time to measure: frames take no time (which
    // keeps every time-scaled motion still) instead of dividing by zero.
    frameSeconds =
        countRate > 0.0f ? static_cast<float>(currentTime - lastCount) / countRate : 0.0f;
    frameCount += 1.0f;
    windowSeconds += frameSeconds;
    // The window closes at the first tick after more than a second, and that tick counts in it.
    if (windowSeconds > 1.0f) {
        framesPerSecond = frameCount / windowSeconds;
        frameCount = 0.0f;
        windowSeconds = 0.0f;
    }
    lastCount = currentTime;
}
