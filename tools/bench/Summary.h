#pragma once

#include <vector>

namespace bench {

// The figures the bench prints for a series of per-frame times.
struct Spread {
    double median = 0.0;
    double p95 = 0.0; // nearest rank: the smallest value at or above 95 % of the series
    double max = 0.0;
    double mean = 0.0;
    double total = 0.0;
};

// All zero for an empty series.
Spread spreadOf(std::vector<double> values);

} // namespace bench
