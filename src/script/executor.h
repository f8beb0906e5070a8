// The statement loop of the define and run phases, and the start of a run.
#pragma once

#include <cstdint>

struct ExecutorState {
    uint8_t defineEnded = 0;        // set by game
    uint8_t restartRequested = 0;   // the window menu's restart: startRun at the next statement
    uint8_t quitRequested = 0;      // the window is closing: the run phase returns
    uint8_t tagLineDone = 0;        // the tag step has run for the current text line
    void reset() { *this = ExecutorState{}; }
};

// Runs statements from the cursor. phase 1: the define block from *define up
// to game; phase 0: the run, until a re-initialisation or quit is requested.
void runExecutor(int phase);
// Resets the run state, clears the local variables and the subroutine stack,
// and places the cursor at *start.
void startRun();
