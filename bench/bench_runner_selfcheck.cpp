// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the runner: two ways of summing the same numbers must come out within 2x of each other.
#include "benchmark.h"

#include <numeric>
#include <vector>

int main()
{
    std::vector<quint32> numbers(20'000'000);
    std::iota(numbers.begin(), numbers.end(), 1u);
    volatile quint64 sink = 0;

    const double library = velmora::bench::bestSeconds(
        [&] { sink = std::accumulate(numbers.begin(), numbers.end(), quint64{0}); });
    const double loop = velmora::bench::bestSeconds([&] {
        quint64 sum = 0;
        for (quint32 n : numbers)
            sum += n;
        sink = sum;
    });
    velmora::bench::report("std::accumulate", "plain loop", library, loop, 2.0);
    return sink == 0 ? 1 : 0;
}
