// Input signals: set by the window procedure, read and cleared by the waits
// and the transitions.
#pragma once

struct InputSignals {
    bool advanceRequest = false;   // left-button release, Space, Enter

    void reset() { *this = InputSignals{}; }
};
inline InputSignals inputSignals;

// Whether the engine is skipping (skip mode on or the skip key held). The wait
// modes install their test here; until then nothing skips.
inline bool (*engineSkipping)() = [] { return false; };
