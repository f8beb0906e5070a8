// Timing shared by the benchmarks.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>

namespace bench {

inline double nowMs() {
    std::timespec ts;
    std::timespec_get(&ts, TIME_UTC);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Best of five rounds, in milliseconds per call of f. A round lasts at least
// roundMs (or maxCalls calls); `before`, when given, runs untimed ahead of
// each call.
inline double timeIt(const std::function<void()>& f, double roundMs = 100,
                     const std::function<void()>& before = {}, int maxCalls = 1 << 30) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        int calls = 0;
        double spent = 0;
        const double start = nowMs();
        do {
            if (before) before();
            const double t = nowMs();
            f();
            spent += nowMs() - t;
            ++calls;
        } while (nowMs() - start < roundMs && calls < maxCalls);
        best = std::min(best, spent / calls);
    }
    return best;
}

}  // namespace bench
