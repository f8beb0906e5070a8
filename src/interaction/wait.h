// Waiting for the player: the text wait (click and page wait) with its
// animated cursor, the timed waits, the idle step, skip mode, the skip key,
// auto mode, automatic click, the click and timer traps.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/picture.h"
#include "script/command_row.h"
#include "text/text_display.h"

enum class TrapKind { Left, LeftOrRight, Right };

// Trap states.
constexpr int32_t kTrapArmed = 0;
constexpr int32_t kTrapStopped = 1;
constexpr int32_t kTrapFiredWhileStopped = 2;

struct ClickTrap {
    std::string label;            // empty: no trap
    TrapKind kind = TrapKind::Left;
    bool inSkipMode = false;      // also fires in skip mode
    int32_t state = kTrapArmed;
};

struct TimerTrap {
    std::string label;            // empty: no trap
    uint32_t deadline = 0;
    int32_t state = kTrapArmed;
};

// A text-wait cursor: 0 the click cursor (@), 1 the page cursor (\).
struct TextWaitCursor {
    Picture image;                // an animated picture
    std::string imageName;        // at most 255 bytes
    bool absolute = false;        // false: offset from the next character cell
    int32_t offsetX = 0, offsetY = 0;
};

constexpr int kWaitCursorCount = 2;
extern const char* const kDefaultWaitCursorNames[kWaitCursorCount];

// Wait kinds of the text wait.
constexpr int kWaitNoCursor = 0;   // the click command: no cursor, no right click
constexpr int kWaitClick = 1;
constexpr int kWaitPage = 2;

// The settings of the waits.
struct WaitLoop {
    int32_t autoClick = 0;            // automatic-click interval in ms; 0: off
    int32_t autoModeTime = 1000;      // ms; -t: t ms per character of the segment
    int32_t autoSpeedMin = 0, autoSpeedMax = 0;   // range of the player's auto-speed dialog
    uint32_t timerBase = 0;           // resettimer

    bool globalFileWritten = false;   // the one-second write point of the current wait
    int32_t lastTrapButton = 0;       // lr_trap_value: 1 left, 0 right for the last trap fired
};

// The traps and the text-wait cursors, as each start of a run leaves them:
// no trap, both cursors relative at (0, 0) with their default pictures.
struct WaitRun {
    TextWaitCursor cursors[kWaitCursorCount] = {{{}, kDefaultWaitCursorNames[0]},
                                                {{}, kDefaultWaitCursorNames[1]}};
    ClickTrap clickTrap;
    TimerTrap timerTrap;
    bool timerTrapInForce = false;    // else the click trap is the one in force
};

// The run start of the waits: loads the cursor pictures.
void resetWaitsForRun();
// Loads both text-wait cursors from their image names (missing pictures
// become blank); with `defaults` the names are first set to the default ones.
void loadTextWaitCursors(bool defaults = true);

// Where cursor `cursor` is drawn for the next character cell at (x, y).
void placeTextWaitCursor(int cursor, int x, int y, int& cursorX, int& cursorY);

// The text wait. kind: kWaitClick (@) or kWaitPage (\), kWaitNoCursor for the
// click command; (x, y) the cursor position (placeTextWaitCursor); cursor 0
// or 1; segmentCharacters the characters of the segment just displayed (auto
// mode with a negative time). Returns true when it was interrupted
// (subroutineEntered, resetRequested or gameLoaded is set): the rest of the
// line is abandoned. A wait that actually waits is noted for the player
// (plat::noteWait), or traced as "autowait" when auto mode or automatic click
// ends it; with the skip key or skip mode it returns at once unnoted.
bool textWait(int kind, int x, int y, int cursor, int32_t segmentCharacters);

// Timed wait of `duration` ms (!d, !w, delay, wait). playerMayCut: a left
// release, the skip key, Enter or skip mode ends it early; else only quitting.
void timedWait(int32_t duration, bool playerMayCut);

// The waits of the text display loop.
class InteractionWaits final : public PlayerWaits {
public:
    bool textWait(int kind, int x, int y, int32_t segmentCharacters) override;
    void timedWait(int32_t duration, bool playerMayCut) override { ::timedWait(duration, playerMayCut); }
};

// What a text wait or a choice does when the player right-clicks or turns the
// wheel up: the right-click action and the lookback viewer.
class WaitActions {
public:
    virtual ~WaitActions() = default;
    // True when the wait must end at once (a routine was started, a reset
    // requested or a game loaded: coreSession().waitInterruption says which).
    virtual bool rightClick();
    virtual void wheelUp();
};



// The trap check before each statement: timer trap, then click trap; a trap
// that fires jumps to its label.
void clickTrapCheck();


// autoclick, lr_trap, r_trap, lr_trap2, trap2, timertrap, trap, setcursor,
// abssetcursor, skipoff, isskip, checkkey, delay, wait, resettimer,
// waittimer, getjoypad, click, lrclick, clickclear, lr_trap_value, clickpos,
// getmousepos, automode_time, automode_time2, mousemode, mousecursor,
// automode, spwait.
std::span<const CommandRow> waitCommandRows();
