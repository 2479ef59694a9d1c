/*
 * Overwrites a ring of frame times in place and unrolls it on demand; the spread sorts such a
 * copy, leaving the ring's order alone.
 */
#include "framework/FrameTimeHistory.h"

#include <algorithm>

FrameTimeHistory::FrameTimeHistory(std::size_t capacity)
    : times(std::max<std::size_t>(capacity, 1)) {}

void FrameTimeHistory::add(float milliseconds) {
    times[next] = milliseconds;
    next = (next + 1) % times.size();
    count = std::min(count + 1, times.size());
}

std::vector<float> FrameTimeHistory::inOrder() const {
    std::vector<float> ordered;
    ordered.reserve(count);
    // Adding the size first keeps the unsigned subtraction from wrapping: with 300 slots, 300 held
    // and next at 5, this gives 305 % 300 = 5, the oldest time.
    const std::size_t first = (next + times.size() - count) % times.size();
    for (std::size_t i = 0; i < count; ++i) {
        ordered.push_back(times[(first + i) % times.size()]);
    }
    return ordered;
}

FrameTimeHistory::Spread FrameTimeHistory::spread() const {
    std::vector<float> sorted = inOrder();
    if (sorted.empty()) {
        return {};
    }
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    const float median =
        sorted.size() % 2 == 1 ? sorted[middle] : 0.5f * (sorted[middle - 1] + sorted[middle]);
    return {sorted.front(), median, sorted.back()};
}
