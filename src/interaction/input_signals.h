// Input signals: set by the window procedure, read and cleared by the waits
// and the transitions.
#pragma once

#include <cstdint>

struct InputSignals {
    bool advanceRequest = false;       // left-button release, Space, Enter
    bool rightClickRequest = false;    // right-button release
    bool middleClickRequest = false;   // middle-button release
    bool pressMarker = false;          // left press and every button release
    bool rightPressMarker = false;     // right press
    // The parameter of the last message: the typed character, the pointer x of
    // a mouse message or the signed delta of a wheel message.
    int32_t lastCharacter = 0;
    int32_t pointerY = 0;              // y of the last mouse message
    int32_t lastClickX = -1;           // position of the last button message
    int32_t lastClickY = -1;
    int32_t wheelDelta = 0;            // of the last wheel message
    bool enterReleased = false;        // Enter went down and up (timed waits)
    // Click capture of the button part: when >= 0, the next button release
    // writes 1 (left) or -1 (right, middle) into this numeric variable and
    // disarms it.
    int32_t captureVariable = -1;

    void reset() { *this = InputSignals{}; }
};
inline InputSignals inputSignals;

// Skip mode is on or the skip key is held (interaction/wait.cpp).
bool skipModeOrSkipKey();
// Whether the engine is skipping. Tests may install their own test.
inline bool (*engineSkipping)() = skipModeOrSkipKey;
