#pragma once

#include <cstddef>
#include <vector>

// The last few frame times, oldest first, with their minimum, median and maximum.
class FrameTimeHistory {
  public:
    struct Spread {
        float minimum = 0.0f;
        float median = 0.0f; // of an even count, the mean of the middle two
        float maximum = 0.0f;
    };

    explicit FrameTimeHistory(std::size_t capacity);

    // Adds one frame's time; past the capacity the oldest is dropped.
    void add(float milliseconds);
    std::size_t size() const { return count; }
    std::size_t capacity() const { return times.size(); }
    // Oldest first, `size()` values.
    std::vector<float> inOrder() const;
    // All zero while empty.
    Spread spread() const;

  private:
    std::vector<float> times; // a ring of `capacity` slots
    std::size_t next = 0;     // the slot the next time goes into
    std::size_t count = 0;    // times held
};
