#pragma once

#include <cstdio>

namespace vesk::bench {

// One measured figure and what it should be, on one line of standard output:
//   "<figure>: <value> <unit> (target: <target>)"
// `./vesk-dev bench` shows these lines of every benchmark and nothing else.
inline void printFigure(const char* figure, double value, const char* unit, const char* target)
{
    std::printf("%s: %.3f %s (target: %s)\n", figure, value, unit, target);
    std::fflush(stdout);
}

} // namespace vesk::bench
