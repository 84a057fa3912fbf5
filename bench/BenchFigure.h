#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace vesk::bench {

// One measured figure and what it should be, on one line of standard output:
//   "<figure>: <value> <unit> (target: <target>)"
// `./vesk-dev bench` shows these lines of every benchmark and nothing else.
inline void printFigure(const char* figure, double value, const char* unit, const char* target)
{
    std::printf("%s: %.3f %s (target: %s)\n", figure, value, unit, target);
    std::fflush(stdout);
}

// The middle of the runs' figures, so one run held up by the machine moves nothing.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace vesk::bench
