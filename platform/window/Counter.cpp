// The high-resolution performance counter: SDL's, or a test's replacement.
#include "platform/window/Win32.h"

#include <SDL.h>

#include <utility>

namespace win {
namespace {
// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a valid object. An empty function means SDL's counter is read.
std::function<std::int64_t()>& counterSource() {
    static std::function<std::int64_t()> source;
    return source;
}
std::function<std::int64_t()>& frequencySource() {
    static std::function<std::int64_t()> source;
    return source;
}
} // namespace

BOOL QueryPerformanceCounter(std::int64_t* count) {
    if (count == nullptr) {
        return FALSE;
    }
    const auto& source = counterSource();
    *count = source ? source() : static_cast<std::int64_t>(SDL_GetPerformanceCounter());
    return TRUE;
}

BOOL QueryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr) {
        return FALSE;
    }
    const auto& source = frequencySource();
    *frequency = source ? source() : static_cast<std::int64_t>(SDL_GetPerformanceFrequency());
    // A frequency of zero is reported as failure, because callers divide by it; the zero has
    // already been stored by then.
    return *frequency != 0 ? TRUE : FALSE;
}

namespace testing {
void setPerformanceCounter(std::function<std::int64_t()> counter,
                           std::function<std::int64_t()> frequency) {
    // Both sources are replaced together so that counts and frequency stay in the same unit;
    // passing two empty functions brings SDL's back.
    counterSource() = std::move(counter);
    frequencySource() = std::move(frequency);
}
} // namespace testing

} // namespace win
