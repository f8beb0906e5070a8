// Commands of the text display: clickstr, the speeds, texton, textoff,
// textclear, textcommit, textmode, erasetextwindow, br, puttext, texec,
// texec2, textgosub, pretextgosub, gettag, linepage, linepage2, pagetag,
// clickskippage, zenkakko, textshow, texthide, the cursor-position queries,
// gettext and the page queries, getret.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"


namespace {

// Handlers that scripts call to set up and drive the text display, and the table that binds them
// to command names. A handler reads its arguments in script order and then changes shared state:
// the define-only commands fill textSession().textDisplay, while the run-time ones act on the
// window, the display state and the lookback. Drawing, waits and page storage are left to
// functions such as displaySegment, textClear and storePage. The textgosub routine is closed by
// texec or texec2, which carry out what the replaced wait would have done. The queries read their
// target variable first and write it last.
constexpr const char* kSyntax = "语法错误";

// Removes line ends (and '\' for gettext) from page text; two-byte characters stay whole.
std::string withoutLineEnds(const std::string& text, bool backslashes) {
    // Works byte by byte but copies a lead byte together with its successor, because the second
    // byte of a GBK character can equal a backslash (0x5C). The bytes 81 5C therefore survive
    // gettext, while a lone 5C is dropped. A lead byte at the very end has no partner and is kept
    // as a single byte.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isLeadByte(c) && i + 1 < text.size()) {
            // The i++ steps over the second byte here and the loop's own ++i over the first, so
            // the pair advances by two.
            out.append(text, i++, 2);
        } else if (c != '\n' && c != '\r' && !(backslashes && c == '\\')) {
            out.push_back(c);
        }
    }
    return out;
}

// Reads a string variable target for the commands that accept nothing else; a negative result is
// reported as a syntax error with the caller's message.
int32_t strTarget(const char* message) {
    int32_t n = readStrVarTarget();
    if (n < 0) scriptError(kSyntax, message);
    return n;
}

void cmdClickStr() {
    std::string chars;
    readString(chars);
    expectComma();
    textSession().textDisplay.clickWaitLines = readNumber();
    // The list holds at most 254 bytes plus the NUL. The mask keeps the cut length even, so a list
    // made of two-byte characters is never cut through the middle of one.
    if (chars.size() > kClickWaitListSize - 1) chars.resize((kClickWaitListSize - 1) & ~size_t(1));
    textSession().textDisplay.clickWaitChars = chars;
}

void cmdTextSpeed() { textRun().textWindow.textSpeed = readNumber(); }

// Writes -1 so that effectiveTextSpeed takes the speed from the player's table. When the custom
// menu offers the speed dialog, the first table entry is copied into the window instead, and later
// changes to the table do not reach it.
void cmdTextSpeedDefault() {
    textRun().textWindow.textSpeed = textSession().textDisplay.speedDialogInMenu ? textSession().textDisplay.speedTable[0] : -1;
}

// The three values go into the table in the order slow, middle, fast, the order that speedChoice
// indexes.
void cmdDefaultSpeed() {
    for (int i = 0; i < 3; ++i) {
        if (i) expectComma();
        textSession().textDisplay.speedTable[i] = readNumber();
    }
}

void cmdSetTextSpeed() {
    textSession().textDisplay.speedDialogMin = readNumber();
    expectComma();
    textSession().textDisplay.speedDialogMax = readNumber();
}

// Numbers for which plainSprite returns null are skipped. Sprites found are only marked dirty
// here; nothing is drawn until the caller composes the screen.
void setWindowChipsVisible(bool visible) {
    for (int32_t n : graphicsSession().drawing.windowChips) {
        if (PlainSprite* sprite = plainSprite(n)) {
            sprite->visible = visible;
            markSpriteDirty(n);
        }
    }
}

void cmdTextOn() {
    setWindowChipsVisible(true);
    showTextWindow(true);
}

// The chips are switched off first so that their areas are already dirty when the window goes. If
// the window is not shown, there is no hide to redraw them, so the dirty area is composed and
// shown here; with nothing dirty, the command does no drawing.
void cmdTextOff() {
    setWindowChipsVisible(false);
    if (graphicsRun().windowLayer.shown) {
        forceHideTextWindow();
    } else if (!dirtyRectEmpty()) {
        ClipRect r = graphicsRun().scene.dirty;
        composeScreen(&r);
        runWindowTransition(&r);
    }
}

// The page must be stored before the window is cleared, so that the lookback receives it.
void cmdTextClear() {
    storePage();
    textClear();
}

void cmdTextCommit() { storePage(); }

// The window is hidden before the argument is read, whatever the new mode is.
void cmdTextMode() {
    forceHideTextWindow();
    textRun().display.textMode = readNumber();
}

void cmdEraseTextWindow() { graphicsRun().windowLayer.eraseWindow = readNumber(); }
void cmdBr() { textNewline(); }

// The string counts as a complete text line because lineEnd keeps its default of true. A reset
// requested during a wait is run only after displaySegment has returned, so the display loop is no
// longer active when the state is rebuilt.
void cmdPutText() {
    std::string text;
    readString(text);
    displaySegment(text.c_str());
    runRequestedReset();
}

void finishTextgosub(bool deferPageClear) {
    DisplayState& state = textRun().display;
    if (!state.pendingWait) return;
    // Cleared before anything else, so a second texec or texec2 in the same routine does nothing.
    state.pendingWait = false;
    if (state.pendingKind == 1) {
        if (deferPageClear) {
            state.pendingPageClear = true;
        } else {
            storePage();
            textClear();
        }
    } else if (state.pendingAtLineEnd) {
        // A pending wrap is settled before the column is tested. If the cursor then stands at
        // column 0, it is already at a line start and a further newline would leave a blank row.
        resolvePendingWrap();
        if (textRun().textWindow.column != 0) textNewline();
    }
}

void cmdTexec() { finishTextgosub(false); }
void cmdTexec2() { finishTextgosub(true); }

// Stores the label and the flag together; no command in the table clears the flag again.
void cmdTextGosub() {
    readLabelName(textSession().textDisplay.textgosubLabel);
    textSession().textDisplay.textgosubEnabled = true;
}

void cmdPreTextGosub() {
    readLabelName(textSession().textDisplay.pretextgosubLabel);
    textSession().textDisplay.pretextgosubEnabled = true;
}

// gettag %n/$n, ...: the fields of the tag at the line the pretextgosub
// routine returns to; the return position then passes the tag.
void cmdGetTag() {
    // Looks at the newest return position without popping it. The pointer is kept because the
    // entry itself is moved past the tag at the end.
    int32_t* top = scriptRun().subroutineStack.count > 0 ? &scriptRun().subroutineStack.entries[scriptRun().subroutineStack.count - 1] : nullptr;
    // Stays -1 when the return position is not at a tag; the targets are still read, and receive 0
    // or an empty string.
    int32_t p = -1;
    if (top && *top >= 0 && *top < scriptSession().source.scriptLength && scriptSession().source.scriptBuffer[*top] == '[') {
        p = *top + 1;
        // A tag may open with one bracket or two; both forms start their fields after the last
        // opening one.
        if (scriptSession().source.scriptBuffer[p] == '[') ++p;
    }
    // Each target takes the next field. For [abc/12] and the targets $1,%2, $1 becomes abc and %2
    // becomes 12. Once p rests on the closing bracket, further targets get an empty field, which
    // strtol turns into 0.
    for (;;) {
        const char c = skipBlanks();
        if (c != '%' && c != '$') scriptError("错误", "gettag指定有错误。");
        const int32_t n = c == '%' ? readNumVarTarget() : readStrVarTarget();
        std::string field;
        if (p >= 0) {
            while (scriptSession().source.scriptBuffer[p] && scriptSession().source.scriptBuffer[p] != '/' && scriptSession().source.scriptBuffer[p] != ']') {
                // Copies a two-byte character whole, since its second byte can equal the closing
                // bracket and would otherwise end the field early.
                if (isLeadByte(scriptSession().source.scriptBuffer[p]) && scriptSession().source.scriptBuffer[p + 1]) field.push_back(scriptSession().source.scriptBuffer[p++]);
                field.push_back(scriptSession().source.scriptBuffer[p++]);
            }
            if (scriptSession().source.scriptBuffer[p] == '/') ++p;
        }
        if (c == '%')
            setNumVariable(n, static_cast<int32_t>(std::strtol(field.c_str(), nullptr, 10)));
        else
            scriptSession().variables.strVariables[n] = field;
        if (skipBlanks() != ',') break;
        expectComma();
    }
    // Moves the return position past any fields not asked for and past the closing brackets,
    // single or double, so that the pretextgosub routine returns to the text after the tag.
    if (p >= 0) {
        int32_t end = p;
        while (scriptSession().source.scriptBuffer[end] && scriptSession().source.scriptBuffer[end] != ']') ++end;
        while (scriptSession().source.scriptBuffer[end] == ']') ++end;
        *top = end;
    }
}

void cmdKidokuMode() { coreSession().readTextMode = readNumber() != 0; }

void cmdLinePage() { textSession().textDisplay.linePage = true; }

// Shares clickWaitLines with clickstr, so whichever command runs last sets the row count for both.
void cmdLinePage2() {
    textSession().textDisplay.linePage2 = true;
    textSession().textDisplay.clickWaitLines = readNumber();
}

void cmdPageTag() { textSession().textDisplay.pageTag = true; }
void cmdClickSkipPage() { textSession().textDisplay.clickSkipPage = true; }
void cmdZenkakko() { textSession().textDisplay.zenkakko = true; }

// The window area is added to the dirty rectangle before r is copied from it; taken earlier, the
// copy could miss the text that has to appear or vanish.
void setTextHidden(bool hidden) {
    graphicsRun().windowLayer.textHidden = hidden;
    addWindowDirtyRect();
    ClipRect r = graphicsRun().scene.dirty;
    composeScreen(&r);
    runWindowTransition(&r);
}

void cmdTextShow() { setTextHidden(false); }
void cmdTextHide() { setTextHidden(true); }

void readPositionTargets(const char* message, int32_t& a, int32_t& b) {
    a = readNumVarTargetOr(message);
    expectComma();
    b = readNumVarTargetOr(message);
}

// Gives the cell at the current column and row, whereas getcursorpos2 uses the cell recorded for
// the last character.
void cmdGetCursorPos() {
    int32_t a, b;
    readPositionTargets("getcurpos的第一、二自变量为数字变量。", a, b);
    int x = 0, y = 0;
    cellPosition(textRun().textWindow.column, textRun().textWindow.row, x, y);
    setNumVariable(a, x);
    setNumVariable(b, y);
}

void cmdGetCursorPos2() {
    int32_t a, b;
    readPositionTargets("getcurpos2的第一、二自变量为数字变量。", a, b);
    int x = 0, y = 0;
    cellPosition(textRun().display.lastCharColumn, textRun().display.lastCharRow, x, y);
    setNumVariable(a, x);
    setNumVariable(b, y);
}

void cmdGetNextLine() {
    int32_t a, b;
    readPositionTargets("getnextline的第一、二自变量为数字变量。", a, b);
    setNumVariable(a, textRun().textWindow.originX);
    // With originY 100, row 2 and pitchY 30 the result is 100 + 3 * 30 = 190. Only the position is
    // computed; the cursor does not move.
    setNumVariable(b, textRun().textWindow.originY + (textRun().textWindow.row + 1) * textRun().textWindow.pitchY);
}

// Reads the page still being built and leaves it in place, so it can be called repeatedly before
// the page is stored.
void cmdGetText() {
    const int32_t n = strTarget("gettext的自变量为文字变量。");
    scriptSession().variables.strVariables[n] = withoutLineEnds(textRun().lookback.current, true);
}

// $n, page: the page's text (as stored, or without line ends) or tag.
void readPageQuery(const char* message, int what) {
    const int32_t n = strTarget(message);
    expectComma();
    const int32_t page = readNumber();
    std::string text, tag;
    // The result is not examined here; a script that must know whether the page is held asks
    // checkpage.
    lookbackPage(page, &text, &tag);
    scriptSession().variables.strVariables[n] = what == 0 ? text : what == 1 ? withoutLineEnds(text, false) : tag;
}

void cmdGetLog() { readPageQuery("getlog的自变量为文字变量。", 0); }
void cmdGetLogText() { readPageQuery("getlogtext的自变量为文字变量。", 1); }
void cmdGetTagLog() { readPageQuery("gettaglog的自变量为文字变量。", 2); }

void cmdCheckPage() {
    const int32_t n = readNumVarTargetOr("checkpage的第一自变量为数字变量。");
    expectComma();
    // Null pointers ask only whether the page is held, without fetching its text or tag.
    setNumVariable(n, lookbackPage(readNumber(), nullptr, nullptr) ? 1 : 0);
}

// The first character of the argument picks which half of the command result is delivered: the
// number for % and ?, the text for $.
void cmdGetRet() {
    const char c = skipBlanks();
    if (c == '%') {
        setNumVariable(readNumVarTarget(), scriptSession().commandResult.number);
    } else if (c == '$') {
        scriptSession().variables.strVariables[readStrVarTarget()] = scriptSession().commandResult.text;
    } else if (c == '?') {
        // Steps over the question mark so that readArrayRef starts at the array reference itself.
        ++scriptSession().source.scriptCursor;
        writeArrayElement(readArrayRef(1), scriptSession().commandResult.number);
        clampVariables();
    } else {
        scriptError(kSyntax, "getret的第一自变量为数字／文字变量／数组。");
    }
}

}  // namespace

// The table is static, so the returned span stays valid after the call.
std::span<const CommandRow> textDisplayCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    // Each row gives the name, the section where the command is allowed, its group, the argument
    // pattern, a description and the handler. A handler reads its arguments itself, so a changed
    // pattern needs a matching change there.
    static constexpr CommandRow rows[] = {
        {"gettag", B, "text display", "v[,v]...",
         "Reads the fields of the current text line's tag into variables", cmdGetTag},
        {"texec", B, "text display", "",
         "Inside the textgosub routine: finishes the pending wait (page clear or newline)", cmdTexec},
        {"texec2", B, "text display", "", "As texec, but a page clear waits until the next text line", cmdTexec2},
        {"kidokumode", B, "text display", "n",
         "Read-text mode: skipping stops at unread text when nonzero", cmdKidokuMode},
        {"textgosub", D, "text display", "l", "Calls routine l at every @ and \\ instead of waiting", cmdTextGosub},
        {"pretextgosub", D, "text display", "l", "Calls routine l before every text line", cmdPreTextGosub},
        {"clickskippage", D, "text display", "",
         "A click during the character delay shows the rest of the page at once", cmdClickSkipPage},
        {"zenkakko", D, "text display", "", "Lines starting with a full-width bracket are tag lines", cmdZenkakko},
        {"linepage", D, "text display", "", "Every text line ends with a page wait", cmdLinePage},
        {"linepage2", D, "text display", "n",
         "Every text line ends with a click wait, or a page wait within the last n rows", cmdLinePage2},
        {"pagetag", D, "text display", "", "Consecutive text lines form one page (page-tag mode)", cmdPageTag},
        {"defaultspeed", D, "text display", "n,n,n",
         "Sets the player's slow, middle and fast text speeds", cmdDefaultSpeed},
        {"settextspeed", D, "text display", "n,n", "Sets the range of the player's text-speed dialog", cmdSetTextSpeed},
        {"clickstr", D, "text display", "s,n",
         "Sets the characters after which text waits, and the last-rows count for page waits", cmdClickStr},
        {"puttext", R, "text display", "s", "Displays the string as a text line", cmdPutText},
        {"br", R, "text display", "", "Ends the current text line", cmdBr},
        {"textoff", R, "text display", "", "Hides the text window and its window-chip sprites", cmdTextOff},
        {"texton", R, "text display", "", "Shows the text window and its window-chip sprites", cmdTextOn},
        {"textcommit", R, "text display", "", "Stores the current page in the lookback now", cmdTextCommit},
        {"textclear", R, "text display", "",
         "Stores the page in the lookback and clears the text window", cmdTextClear},
        {"textmode", R, "text display", "n",
         "Hides the window; 0 forbids text display, nonzero allows it", cmdTextMode},
        {"erasetextwindow", R, "text display", "n",
         "Whether picture commands hide the text window: 0 never, 1 yes, 2 not for ld/cl/tal", cmdEraseTextWindow},
        {"textspeed", R, "text display", "n", "Sets milliseconds per character (-1: the player's speed)", cmdTextSpeed},
        {"textspeeddefault", R, "text display", "",
         "Returns the text speed to the player's setting", cmdTextSpeedDefault},
        {"getcursorpos", R, "text display", "%,%", "Stores the pixel position of the text cursor", cmdGetCursorPos},
        {"getcursorpos2", R, "text display", "%,%",
         "Stores the pixel position of the last drawn character", cmdGetCursorPos2},
        {"getnextline", R, "text display", "%,%",
         "Stores the pixel position where the next line starts", cmdGetNextLine},
        {"checkpage", R, "text display", "%,n", "Stores 1 if the lookback holds page n, else 0", cmdCheckPage},
        {"gettext", R, "text display", "$", "Stores the current page's text without line ends", cmdGetText},
        {"getlog", R, "text display", "$,n",
         "Stores the text of lookback page n (0 current, 1 newest stored)", cmdGetLog},
        {"gettaglog", R, "text display", "$,n", "Stores the tag of lookback page n", cmdGetTagLog},
        {"getlogtext", R, "text display", "$,n", "Stores the text of lookback page n without line ends", cmdGetLogText},
        {"getret", R, "text display", "(%|?|$)",
         "Stores the result left by the last command that reports one", cmdGetRet},
        {"texthide", R, "text display", "", "Hides the text of the window, keeping the window", cmdTextHide},
        {"textshow", R, "text display", "", "Shows the text of the window again", cmdTextShow},
    };
    return rows;
}
