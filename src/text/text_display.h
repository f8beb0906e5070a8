// The text display: the display loop that typesets a prepared text line
// into the text window with its inline controls, click and page waits,
// click-wait characters, ruby and text buttons; the display state; the page
// text and the stored pages that the lookback reads.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "script/command_row.h"

constexpr size_t kSegmentBufferSize = 500;   // a text segment, with its NUL
constexpr size_t kPageTextSize = 5000;       // the current page text, with its NUL
constexpr size_t kPageTagSize = 256;         // the current page tag, with its NUL
constexpr size_t kClickWaitListSize = 255;   // click-wait characters, with the NUL

// One text button recorded by the display loop (<n ... >).
struct TextButton {
    int32_t number = 0;
    int32_t startX = 0, startY = 0;   // pixel of its first cell
    int32_t endX = 0;                 // last pixel column drawn
    std::string text;
};

// The settings of the text display: the define block's (clickstr,
// textgosub, linepage, the speeds, ...) and the player's choices.
struct TextDisplay {
    bool pageClickMode = false;       // player's menu: only \ waits
    bool clickSkipPage = false;       // clickskippage: a click in the delay sets page skip
    std::string clickWaitChars;       // clickstr (GBK two-byte characters)
    int32_t clickWaitLines = 0;       // within the last n rows an implicit wait is a page wait
    bool linePage = false;            // every text line ends with a page wait
    bool linePage2 = false;           // every text line ends with a click or page wait
    bool pageTag = false;             // consecutive text lines form one page
    bool zenkakko = false;            // full-width bracket tag lines
    int32_t speedTable[3] = {40, 10, 0};   // slow, middle, fast (start-up only)
    int32_t speedChoice = 1;          // index into speedTable (player's menu)
    int32_t speedDialogMin = 0, speedDialogMax = 100;   // settextspeed
    bool speedDialogInMenu = false;   // the custom menu offers the text-speed dialog

    std::string textgosubLabel;
    bool textgosubEnabled = false;
    std::string pretextgosubLabel;
    bool pretextgosubEnabled = false;

    int32_t textButtonStart = 1;      // textbtnstart: the first automatic number
};

// The state of the display loop and of the page being shown, as each start
// of a run leaves it.
struct DisplayState {
    int32_t textMode = 1;             // 0: text may not be displayed
    bool pageSkip = false;            // the rest of the page without delay, @ passed over

    // The textgosub call in progress.
    bool textgosubRunning = false;
    int32_t pendingKind = 0;          // 0 for @, 1 for \ (the wait the routine replaces)
    bool pendingWait = false;         // cleared by texec / texec2
    bool pendingAtLineEnd = false;    // the @ was the last thing on its script line
    int32_t textgosubDepth = -1;      // subroutine-stack count at the call
    bool pendingPageClear = false;    // texec2 left a page clear for the next text line

    // A wait interrupted by a routine (right-click menu, buttons): after the
    // routine's return the same wait runs again.
    bool waitInterrupted = false;
    int32_t interruptedKind = 0;      // 0 @, 1 \ .

    int32_t waitKind = 0;             // 1 in a click wait, 2 in a page wait
    int32_t lastCharColumn = 0, lastCharRow = 0;
    int32_t segmentCharacters = 0;    // characters of the segment just displayed (auto mode)

    std::vector<TextButton> textButtons;
    int32_t nextTextButton = 1;       // set from textbtnstart at the run start
};

// The lookback's page store: the current page text and tag, and the stored
// pages, newest last.
struct LookbackStore {
    std::deque<std::string> pages;
    std::deque<std::string> tags;
    std::string current;              // at most kPageTextSize - 1 bytes
    std::string currentTag;           // at most kPageTagSize - 1 bytes
    bool recording = true;
};

// Appends to the current page text while recording; bytes that do not fit in
// the page buffer are dropped (a two-byte character whole).
void appendPageText(const char* bytes, size_t count);
inline void appendPageText(const std::string& bytes) { appendPageText(bytes.data(), bytes.size()); }
// Records the tag of the current page.
void setPageTag(const std::string& tag);
// Stores the current page when recording and not empty, and empties it.
void storePage();
// Empties the store and the current page.
void clearLookback();
// Page n: 0 the current page, 1 the newest stored one. False when not held.
bool lookbackPage(int32_t n, std::string* text, std::string* tag);


// The text speed in force: the window's, or the player's table speed for -1.
int32_t effectiveTextSpeed();

// The waits for the player that the display loop runs; the interaction layer
// provides them. This default returns at once.
class PlayerWaits {
public:
    virtual ~PlayerWaits() = default;
    // The click (kind 1) or page (kind 2) wait, its cursor placed for the
    // character cell at (x, y); segmentCharacters for auto mode. True when
    // the wait was interrupted (coreSession().waitInterruption says why).
    virtual bool textWait(int /*kind*/, int /*x*/, int /*y*/, int32_t /*segmentCharacters*/) { return false; }
    // A timed wait of `duration` ms; playerMayCut: a left release, the skip
    // key, Enter or skip mode ends it early.
    virtual void timedWait(int32_t /*duration*/, bool /*playerMayCut*/) {}
};

// Runs the display loop over a prepared segment (NUL-terminated). lineEnd:
// the segment reaches the end of its text line (a newline follows unless a
// page ended). Returns false when a wait was interrupted or textgosub took
// over; the rest of the segment is then abandoned.
bool displaySegment(const char* text, bool lineEnd = true);

// Script offset of each byte of the segment being displayed (where the
// script text of that byte begins); empty when the segment has no script
// source (puttext).

// A wait of the display asked for the engine reset: runs it (startRun).
void runRequestedReset();

// After a return: ends a textgosub routine at its depth and runs an
// interrupted wait again. Called by return once the cursor is back.
void textAfterReturn();

// The engine reset of the text window, the display state and the lookback.
void resetTextForRun();

// The display commands (text_display_commands.cpp).
std::span<const CommandRow> textDisplayCommandRows();
