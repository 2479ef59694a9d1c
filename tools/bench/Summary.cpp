/*
 * Reduces a series of times to its summary figures, sorting its own copy so the caller's order is
 * kept.
 */
#include "tools/bench/Summary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bench {

Spread spreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    // Ranks count from 1: ten values give ceil(9.5) = 10, hence values[9].
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
    s.p95 = values[std::clamp<std::size_t>(rank, 1, n) - 1];
    s.max = values.back();
    s.total = std::accumulate(values.begin(), values.end(), 0.0);
    s.mean = s.total / static_cast<double>(n);
    return s;
}

} // namespace bench
