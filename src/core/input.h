// The player's input as the waits see it: the signals the window procedure
// sets, the skip and auto modes, the reasons a wait ended early, and the key
// tests.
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
    bool pointerMoved = false;         // a pointer move since the Lua bridge last asked
    bool enterReleased = false;        // Enter went down and up (timed waits)
    // Click capture of the button part: when >= 0, the next button release
    // writes 1 (left) or -1 (right, middle) into this numeric variable and
    // disarms it.
    int32_t captureVariable = -1;
};

// Skip and auto mode: switched on by the player's menu and keys, off by a
// click, read by every wait and by the transitions.
struct PlayModes {
    bool skipMode = false;
    bool autoMode = false;
};

// Why a wait for the player returned early: a right-click or button routine
// was started, a reset was requested or a game was loaded (set by the
// right-click menu and by loading).
struct WaitInterruption {
    bool subroutineEntered = false;
    bool resetRequested = false;
    bool gameLoaded = false;
};

// A key is held while the main window has the focus.
bool keyDownInFront(int key);
// The skip key (Ctrl, or Ctrl and Alt after ctrlalt) is held while the main
// window has the focus.
bool skipKeyHeld();
// Skip mode is on or the skip key is held.
bool engineSkipping();
// The last dispatched message was a typed carriage return (character delays).
bool typedCarriageReturn();
// The last dispatched message was the wheel turned away from the player.
bool wheelTurnedUp();
// Dispatches the pending events except left-button releases and typed
// characters, which are thrown away.
void discardPendingClicks();
