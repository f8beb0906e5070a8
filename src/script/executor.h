// The statement loop of the define and run phases, and the start of a run.
#pragma once

#include <cstdint>
#include <vector>

struct ExecutorState {
    uint8_t defineEnded = 0;        // set by game
    uint8_t restartRequested = 0;   // the window menu's restart: startRun at the next statement
    uint8_t quitRequested = 0;      // the window is closing: the run phase returns
    uint8_t tagLineDone = 0;        // the tag step has run for the current text line
};

// When the executor and the text pipeline take savepoints, and the read-text
// record they keep.
struct SavepointFlags {
    uint8_t wanted = 0;             // set after a click wait; cleared by saveoff and by a savepoint
    uint8_t autoSaveOff = 0;        // autosaveoff: the savepoints move to text and tag lines
    uint32_t taken = 0;             // savepoints taken so far (tells whether one was taken since)
};

// One bit per byte offset of the script: the statement there has been run.
struct ReadTextRecord {
    bool present = false;           // kidokuskip loaded it
    std::vector<uint8_t> bits;      // script length / 8 bytes
    bool covers(int32_t offset) const { return offset >= 0 && (offset >> 3) < static_cast<int64_t>(bits.size()); }
    bool isRead(int32_t offset) const { return covers(offset) && (bits[offset >> 3] >> (offset & 7)) & 1; }
    void markRead(int32_t offset) {
        if (covers(offset)) bits[offset >> 3] |= static_cast<uint8_t>(1u << (offset & 7));
    }
};

// What the executor hands to the rest of the engine: the statements that are
// not commands, the trap check before each statement and the engine reset.
// The engine provides it.
class ExecutorHost {
public:
    virtual ~ExecutorHost() = default;
    // The define phase starts at *define.
    virtual void defineStarts() = 0;
    // The trap check before each statement: timer trap, then click trap; a
    // trap that fires jumps to its label.
    virtual void trapCheck() = 0;
    // A text line (phase 1: the define block, where text is an error).
    virtual void textStatement(int phase) = 0;
    // A line starting with '[' (bracketForm: the two bytes 0x81 0x79): runs it
    // as a tag line and returns true, or returns false when tag lines are off
    // and the line is text.
    virtual bool tagLine(bool bracketForm) = 0;
    // A line starting with '>' while literal text is on.
    virtual void literalLine() = 0;
    // After a return has put the cursor back: a textgosub routine ends at its
    // depth and an interrupted wait runs again.
    virtual void afterReturn() = 0;
    // The engine reset (startRun).
    virtual void startRun() = 0;
    // Captures the state as the savepoint a save writes.
    virtual void takeSavepoint() {}
    // A text hook of the script bridge is registered (savepoints move to
    // line starts).
    virtual bool textHookRegistered() { return false; }
};

// Takes a savepoint through the host.
void takeSavepoint();

// Runs statements from the cursor. phase 1: the define block from *define up
// to game; phase 0: the run, until a re-initialisation or quit is requested.
void runExecutor(int phase);
// Resets the run state of every part, clears the local variables and the
// subroutine stack, and places the cursor at *start.
void startRun();
