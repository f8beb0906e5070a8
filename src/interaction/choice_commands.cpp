// The choice commands: select, selgosub, selnum, the custom choice (csel,
// cselgoto, getcselnum, getcselstr, nextcsel) and the choice colours.
#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

// Parses the script's choice statements, shows their strings through selectInWindow and turns the
// returned index into a jump, a subroutine call or a stored number. Strings and labels are
// parallel lists, so one index serves both. A direct choice notes where its statement starts
// before it reads parameters, because the script cursor stands there while the player decides and
// an interrupted choice can be shown again. The custom choice takes two steps: csel stores its
// lists in the session's choiceState and jumps to customsel, and the other custom commands read
// them from there until the next csel replaces them.
struct ChoiceItems {
    std::vector<std::string> strings;
    std::vector<std::string> labels;
};

// Steps over the comma before a further parameter, and the line break after
// it; false when no comma follows.
bool nextParameter() {
    if (skipBlanks() != ',') return false;
    ++scriptSession().source.scriptCursor;
    skipBlanksAndNewlines();
    return true;
}

// Keeps an item unless its string is empty or the choice is full. Items past
// the limit are read and dropped.
void addItem(ChoiceItems& items, std::string text, std::string label) {
    // A dropped item takes no index: with the strings "", "A" and "B", A gets 0 and B gets 1, so
    // selnum stores 1 for B. Text and label are dropped together, which keeps the two lists in
    // step.
    if (text.empty()) return;
    if (static_cast<int>(items.strings.size()) >= kMaxChoiceItems) {
        plat::trace("choice-dropped", {text});
        return;
    }
    items.strings.push_back(std::move(text));
    items.labels.push_back(std::move(label));
}

// s text, label, s text, label, ...
ChoiceItems readLabelledItems() {
    ChoiceItems items;
    do {
        std::string text, label;
        readString(text);
        expectComma();
        readLabelName(label);
        addItem(items, std::move(text), std::move(label));
    } while (nextParameter());
    return items;
}

// s text, s text, ... (after the variable of selnum).
ChoiceItems readPlainItems() {
    ChoiceItems items;
    while (nextParameter()) {
        std::string text;
        readString(text);
        addItem(items, std::move(text), {});
    }
    return items;
}

// Where the command word of the running statement begins.
int32_t statementStart() {
    // Must run before a parameter is read, while the cursor is still just behind the command word:
    // the walk goes back over blanks and then over a single word. Once parameters were read it
    // would stop somewhere among them.
    int32_t p = scriptSession().source.scriptCursor;
    while (p > 0 && isBlank(scriptSession().source.scriptBuffer[p - 1])) --p;
    while (p > 0 && isWordChar(scriptSession().source.scriptBuffer[p - 1])) --p;
    return p;
}

// selectInWindow returns 0 when the engine is quitting, the same value as for the first item, so a
// caller must ask this before it acts on a result.
bool quitting() { return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested; }

// Looks at the flags without clearing them. noResetOrLoad later spends the reset and load flags,
// while subroutineEntered is left set by the commands here.
bool interrupted() {
    return coreSession().waitInterruption.subroutineEntered || coreSession().waitInterruption.resetRequested || coreSession().waitInterruption.gameLoaded;
}

// Runs the selection at the text cursor. While it is up the cursor stands on
// the command, so a right-click routine returns to it and the choice is
// shown again.
int runChoice(const std::vector<std::string>& strings, int32_t start) {
    const int32_t end = scriptSession().source.scriptCursor;
    scriptSession().source.scriptCursor = start;
    // The wrap is settled before column and row are read, so the items start at the position it
    // leaves.
    resolvePendingWrap();
    int result = selectInWindow(strings, textRun().textWindow.column, textRun().textWindow.row);
    // After an interruption the cursor stays as it is, either on the command or where the routine,
    // reset or load has put it. Restoring the end position would carry on behind a choice that was
    // not made.
    if (!interrupted()) scriptSession().source.scriptCursor = end;
    return result;
}

// The reset and load flags after a choice; true when neither was set.
bool noResetOrLoad() {
    // The flag is cleared before startRun, so one request starts one run. A caller that gets false
    // must not jump or store a result, since the script position may no longer belong to its
    // statement.
    if (coreSession().waitInterruption.resetRequested) {
        coreSession().waitInterruption.resetRequested = false;
        startRun();
        return false;
    }
    if (coreSession().waitInterruption.gameLoaded) {
        coreSession().waitInterruption.gameLoaded = false;
        return false;
    }
    return true;
}

void clearAndStorePage() {
    textClear();
    storePage();
}

// The index chosen, or -1 when the command has nothing more to do.
int chooseFrom(const ChoiceItems& items, int32_t start) {
    if (items.strings.empty()) return -1;
    int result = runChoice(items.strings, start);
    // The order matters: noResetOrLoad clears flags and may start a new run, so it is reached only
    // when no routine was entered and the engine is not quitting. The page is cleared after all
    // these tests, when a real choice exists.
    if (coreSession().waitInterruption.subroutineEntered || quitting() || !noResetOrLoad() || result < 0) return -1;
    clearAndStorePage();
    return result;
}

void cmdSelect() {
    // Taken before the items are read, because statementStart works from the cursor.
    const int32_t start = statementStart();
    ChoiceItems items = readLabelledItems();
    int k = chooseFrom(items, start);
    if (k >= 0) gotoLabel(items.labels[k]);
}

void cmdSelgosub() {
    const int32_t start = statementStart();
    ChoiceItems items = readLabelledItems();
    int k = chooseFrom(items, start);
    if (k < 0) return;
    // The stack is full when count equals kSubroutineStackSize, so the test has to come before the
    // push.
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 1)
        scriptError("堆栈错误", "因为gosub的原因出现堆栈溢出。");
    // runChoice has put the cursor back behind the whole statement, so the subroutine returns to
    // what follows the choice. The push must precede gotoLabel, which moves the cursor.
    scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
    gotoLabel(items.labels[k]);
}

void cmdSelnum() {
    const int32_t start = statementStart();
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", "selnum的第一自变量为数值变数。");
    ChoiceItems items = readPlainItems();
    // Without a usable string nothing is shown and the variable keeps its old value.
    if (items.strings.empty()) return;
    int result = runChoice(items.strings, start);
    if (coreSession().waitInterruption.subroutineEntered || quitting()) return;
    clearAndStorePage();
    if (!noResetOrLoad() || result < 0) return;
    scriptSession().variables.numVariables[v] = result;
    clampVariables();
}

// No return position is pushed, so the code at customsel gets on through the stored labels, as
// cselgoto does. A further csel overwrites both lists.
void cmdCsel() {
    ChoiceItems items = readLabelledItems();
    interactionSession().choiceState.customStrings = std::move(items.strings);
    interactionSession().choiceState.customLabels = std::move(items.labels);
    if (!graphicsRun().windowLayer.shown) showTextWindow(true);
    gotoLabel("customsel");
}

void cmdCselgoto() {
    int32_t n = readNumber();
    clearAndStorePage();
    const std::vector<std::string>& labels = interactionSession().choiceState.customLabels;
    // The text has already been cleared at this point. An index outside the list is traced and the
    // script goes on with the next statement.
    if (n < 0 || n >= static_cast<int32_t>(labels.size())) {
        plat::trace("cselgoto-none", {std::to_string(n)});
        return;
    }
    gotoLabel(labels[n]);
}

void cmdGetcselnum() {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", "getcselnum的第一自变量为数字变量。");
    // Counts the kept items, so empty strings and those beyond kMaxChoiceItems are not included.
    scriptSession().variables.numVariables[v] = static_cast<int32_t>(interactionSession().choiceState.customStrings.size());
    clampVariables();
}

void cmdGetcselstr() {
    int32_t v = readStrVarTarget();
    if (v < 0) scriptError("语法错误", "getcselstr的第一自变量为文字变量。");
    expectComma();
    int32_t n = readNumber();
    const std::vector<std::string>& strings = interactionSession().choiceState.customStrings;
    // An index outside the list stores an empty string instead of raising an error.
    scriptSession().variables.strVariables[v] = n >= 0 && n < static_cast<int32_t>(strings.size()) ? strings[n] : std::string();
}

// Whether the statement at `offset` (past blanks, line breaks and comment
// lines) is a csel command.
bool cselAt(int32_t offset) {
    // Offset 0 is refused along with negative ones and those at or past the end of the script.
    if (offset <= 0 || offset >= scriptSession().source.scriptLength) return false;
    const char* p = scriptSession().source.scriptBuffer + offset;
    for (;;) {
        while (isBlank(*p) || *p == '\n' || *p == ':') ++p;
        if (*p != ';') break;
        while (*p && *p != '\n') ++p;
    }
    // The whole word is compared in lower case, so CSEL matches but a longer word that merely
    // begins with csel does not.
    std::string word;
    while (isWordChar(*p)) {
        char c = *p++;
        word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return word == "csel";
}

void cmdNextcsel() {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("错误", "nextcsel命令的第一参数为数字变量。");
    const SubroutineStack& s = scriptRun().subroutineStack;
    // Peeks at the top return point without popping it, so a later return still works. With an
    // empty stack the answer is 0.
    scriptSession().variables.numVariables[v] = s.count > 0 && cselAt(s.top()) ? 1 : 0;
    clampVariables();
}

// cselbtn item, button, x, y: a string button showing custom item `item`.
void cmdCselbtn() {
    int32_t item = readNumber();
    expectComma();
    int32_t number = readNumber();
    expectComma();
    int32_t x = readNumber();
    expectComma();
    int32_t y = readNumber();
    const std::vector<std::string>& strings = interactionSession().choiceState.customStrings;
    if (item < 0 || item >= static_cast<int32_t>(strings.size())) {
        plat::trace("cselbtn-none", {std::to_string(item)});
        return;
    }
    const std::string& text = strings[item];
    // Two bytes count as one cell: an 8-byte string has 4 cells and, at a pitchX of 26, gives a
    // button 104 wide in horizontal text. The 64-bit product is capped at 1 << 30 before it is
    // narrowed to int.
    const int64_t cells = static_cast<int64_t>(text.size() / 2);
    const TextWindow& w = textRun().textWindow;
    auto clampSize = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, 1 << 30)); };
    // Vertical text runs downwards, so the cell count sets the height and the width is one column.
    if (textRun().textWindow.vertical) addStringButton(number, x, y, w.pitchX, clampSize(cells * w.pitchY), text);
    else addStringButton(number, x, y, clampSize(cells * w.pitchX), w.pitchY, text);
}

void cmdSelectcolor() {
    // The highlighted colour comes first in the script. Each read moves the cursor, so these
    // statements must stay in parameter order.
    interactionSession().choiceState.highlightColour = readColour();
    expectComma();
    interactionSession().choiceState.normalColour = readColour();
}

void cmdMenuselectcolor() {
    interactionSession().choiceState.menuHighlightColour = readColour();
    expectComma();
    interactionSession().choiceState.menuNormalColour = readColour();
    expectComma();
    interactionSession().choiceState.menuEmptyColour = readColour();
}

}  // namespace

// The table has static storage, so the returned span stays valid after the call.
std::span<const CommandRow> choiceCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"select", R, "choices", "s,l[,s,l]...",
         "Shows a choice of strings and jumps to the label of the chosen one", cmdSelect},
        {"selgosub", R, "choices", "s,l[,s,l]...",
         "Shows a choice and calls the label of the chosen one as a subroutine", cmdSelgosub},
        {"selnum", R, "choices", "%[,s]...", "Shows a choice and stores the index of the chosen string", cmdSelnum},
        {"csel", R, "choices", "s,l[,s,l]...",
         "Records a custom choice and jumps to *customsel to present it", cmdCsel},
        {"cselgoto", R, "choices", "n", "Clears the text and jumps to the label of custom item n", cmdCselgoto},
        {"getcselnum", R, "choices", "%", "Stores the number of custom choice items", cmdGetcselnum},
        {"getcselstr", R, "choices", "$,n", "Stores the string of custom item n", cmdGetcselstr},
        {"nextcsel", R, "choices", "%",
         "Stores 1 if the statement after the current return point is a csel, else 0", cmdNextcsel},
        {"cselbtn", R, "choices", "n,n,n,n", "Makes a button showing custom item n's string at x, y", cmdCselbtn},
        {"selectcolor", D, "choices", "c,c", "Sets the choice colours: highlighted, normal", cmdSelectcolor},
        {"menuselectcolor", D, "choices", "c,c,c",
         "Sets the save/load menu colours: highlighted, normal, empty slot", cmdMenuselectcolor},
    };
    return rows;
}
