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

constexpr const char* kSyntax = "语法错误";

// Removes line ends (and '\' for gettext) from page text; two-byte characters stay whole.
std::string withoutLineEnds(const std::string& text, bool backslashes) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isLeadByte(c) && i + 1 < text.size()) {
            out.append(text, i++, 2);
        } else if (c != '\n' && c != '\r' && !(backslashes && c == '\\')) {
            out.push_back(c);
        }
    }
    return out;
}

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
    if (chars.size() > kClickWaitListSize - 1) chars.resize((kClickWaitListSize - 1) & ~size_t(1));
    textSession().textDisplay.clickWaitChars = chars;
}

void cmdTextSpeed() { textRun().textWindow.textSpeed = readNumber(); }

void cmdTextSpeedDefault() {
    textRun().textWindow.textSpeed = textSession().textDisplay.speedDialogInMenu ? textSession().textDisplay.speedTable[0] : -1;
}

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

void cmdTextClear() {
    storePage();
    textClear();
}

void cmdTextCommit() { storePage(); }

void cmdTextMode() {
    forceHideTextWindow();
    textRun().display.textMode = readNumber();
}

void cmdEraseTextWindow() { graphicsRun().windowLayer.eraseWindow = readNumber(); }
void cmdBr() { textNewline(); }

void cmdPutText() {
    std::string text;
    readString(text);
    displaySegment(text.c_str());
    runRequestedReset();
}

void finishTextgosub(bool deferPageClear) {
    DisplayState& state = textRun().display;
    if (!state.pendingWait) return;
    state.pendingWait = false;
    if (state.pendingKind == 1) {
        if (deferPageClear) {
            state.pendingPageClear = true;
        } else {
            storePage();
            textClear();
        }
    } else if (state.pendingAtLineEnd) {
        resolvePendingWrap();
        if (textRun().textWindow.column != 0) textNewline();
    }
}

void cmdTexec() { finishTextgosub(false); }
void cmdTexec2() { finishTextgosub(true); }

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
    int32_t* top = scriptRun().subroutineStack.count > 0 ? &scriptRun().subroutineStack.entries[scriptRun().subroutineStack.count - 1] : nullptr;
    int32_t p = -1;
    if (top && *top >= 0 && *top < scriptSession().source.scriptLength && scriptSession().source.scriptBuffer[*top] == '[') {
        p = *top + 1;
        if (scriptSession().source.scriptBuffer[p] == '[') ++p;
    }
    for (;;) {
        const char c = skipBlanks();
        if (c != '%' && c != '$') scriptError("错误", "gettag指定有错误。");
        const int32_t n = c == '%' ? readNumVarTarget() : readStrVarTarget();
        std::string field;
        if (p >= 0) {
            while (scriptSession().source.scriptBuffer[p] && scriptSession().source.scriptBuffer[p] != '/' && scriptSession().source.scriptBuffer[p] != ']') {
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
    if (p >= 0) {
        int32_t end = p;
        while (scriptSession().source.scriptBuffer[end] && scriptSession().source.scriptBuffer[end] != ']') ++end;
        while (scriptSession().source.scriptBuffer[end] == ']') ++end;
        *top = end;
    }
}

void cmdKidokuMode() { coreSession().readTextMode = readNumber() != 0; }

void cmdLinePage() { textSession().textDisplay.linePage = true; }

void cmdLinePage2() {
    textSession().textDisplay.linePage2 = true;
    textSession().textDisplay.clickWaitLines = readNumber();
}

void cmdPageTag() { textSession().textDisplay.pageTag = true; }
void cmdClickSkipPage() { textSession().textDisplay.clickSkipPage = true; }
void cmdZenkakko() { textSession().textDisplay.zenkakko = true; }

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
    setNumVariable(b, textRun().textWindow.originY + (textRun().textWindow.row + 1) * textRun().textWindow.pitchY);
}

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
    lookbackPage(page, &text, &tag);
    scriptSession().variables.strVariables[n] = what == 0 ? text : what == 1 ? withoutLineEnds(text, false) : tag;
}

void cmdGetLog() { readPageQuery("getlog的自变量为文字变量。", 0); }
void cmdGetLogText() { readPageQuery("getlogtext的自变量为文字变量。", 1); }
void cmdGetTagLog() { readPageQuery("gettaglog的自变量为文字变量。", 2); }

void cmdCheckPage() {
    const int32_t n = readNumVarTargetOr("checkpage的第一自变量为数字变量。");
    expectComma();
    setNumVariable(n, lookbackPage(readNumber(), nullptr, nullptr) ? 1 : 0);
}

void cmdGetRet() {
    const char c = skipBlanks();
    if (c == '%') {
        setNumVariable(readNumVarTarget(), scriptSession().commandResult.number);
    } else if (c == '$') {
        scriptSession().variables.strVariables[readStrVarTarget()] = scriptSession().commandResult.text;
    } else if (c == '?') {
        ++scriptSession().source.scriptCursor;
        writeArrayElement(readArrayRef(1), scriptSession().commandResult.number);
        clampVariables();
    } else {
        scriptError(kSyntax, "getret的第一自变量为数字／文字变量／数组。");
    }
}

}  // namespace

void registerTextDisplayCommands() {
    struct Entry {
        const char* name;
        CommandGroup group;
        CommandHandler handler;
    };
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static const Entry kCommands[] = {
        {"gettag", B, cmdGetTag},           {"texec", B, cmdTexec},
        {"texec2", B, cmdTexec2},           {"kidokumode", B, cmdKidokuMode},           {"textgosub", D, cmdTextGosub},
        {"pretextgosub", D, cmdPreTextGosub}, {"clickskippage", D, cmdClickSkipPage},
        {"zenkakko", D, cmdZenkakko},       {"linepage", D, cmdLinePage},
        {"linepage2", D, cmdLinePage2},     {"pagetag", D, cmdPageTag},
        {"defaultspeed", D, cmdDefaultSpeed}, {"settextspeed", D, cmdSetTextSpeed},
        {"clickstr", D, cmdClickStr},       {"puttext", R, cmdPutText},
        {"br", R, cmdBr},                   {"textoff", R, cmdTextOff},
        {"texton", R, cmdTextOn},           {"textcommit", R, cmdTextCommit},
        {"textclear", R, cmdTextClear},     {"textmode", R, cmdTextMode},
        {"erasetextwindow", R, cmdEraseTextWindow}, {"textspeed", R, cmdTextSpeed},
        {"textspeeddefault", R, cmdTextSpeedDefault}, {"getcursorpos", R, cmdGetCursorPos},
        {"getcursorpos2", R, cmdGetCursorPos2}, {"getnextline", R, cmdGetNextLine},
        {"checkpage", R, cmdCheckPage},     {"gettext", R, cmdGetText},
        {"getlog", R, cmdGetLog},           {"gettaglog", R, cmdGetTagLog},
        {"getlogtext", R, cmdGetLogText},   {"getret", R, cmdGetRet},
        {"texthide", R, cmdTextHide},       {"textshow", R, cmdTextShow},
    };
    for (const Entry& e : kCommands) registerCommand(e.name, e.group, e.handler);
}

void registerTextCommands() {
    registerTextWindowCommands();
    registerTextDisplayCommands();
}
