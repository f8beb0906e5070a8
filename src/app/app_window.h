// The process-wide state of the application shell.
#pragma once

#include <cstdint>

struct AppWindow {
    int showMode = 0;
    bool fullScreen = false;
    uint32_t lastMessage = 0;   // id of the last event the window procedure handled
    bool inFront = true;        // the window has the keyboard focus
    void reset() { *this = AppWindow{}; }
};
extern AppWindow appWindow;

// Size of the screen mode: the picture and the window's client area.
extern int32_t screenWidth;
extern int32_t screenHeight;

// 1 while the executor runs the define phase.
extern uint8_t inDefinePhase;
// Set by definereset: the run loop ends and the engine re-initialises.
extern uint8_t reinitialiseRequested;

// Work area in which messages and file names are formatted (204,800 bytes).
constexpr int kWorkBufferSize = 0x32000;
extern char workBuffer[kWorkBufferSize];

// Moves the window to a centred client area of screenWidth x screenHeight.
void resizeMainWindow();

// The message pumps; each takes at most one event.
int pumpMessage();
int pumpMessageAfterNap();   // sleeps 2 ms first
int pumpMessageOrNap();      // sleeps 5 ms when nothing was pending
