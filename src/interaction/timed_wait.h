// Timed waits.
#pragma once

#include <cstdint>

// Waits `duration` ms, handling window messages; only quitting ends it early.
void timedWait(int32_t duration);

void registerWaitCommands();
