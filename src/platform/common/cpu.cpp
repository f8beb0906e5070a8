/*
 * Picks the vector instruction level to use: the best the processor supports, or a lower one set
 * through limitVectorLevel.
 */
#include <algorithm>

#include "platform/platform.h"

namespace plat {

namespace {

int bestLevel() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return VectorAvx2;
    if (__builtin_cpu_supports("ssse3")) return VectorSsse3;
#endif
    return VectorNone;
}

// Negative means no limit is set.
int forcedLevel = -1;

}  // namespace

int vectorLevel() {
    const int best = bestLevel();
    return forcedLevel < 0 ? best : std::min(forcedLevel, best);
}

bool limitVectorLevel(int level) {
    // A level the processor lacks is refused and the earlier limit stays in force.
    if (level > bestLevel()) return false;
    forcedLevel = level;
    return true;
}

}  // namespace plat
