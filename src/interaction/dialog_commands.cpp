// The right-click and dialog commands: rmenu, rgosub, rlookback, roff,
// systemcall, savedlg, loaddlg, the message boxes, the input dialogs,
// textfield, isfull, ispage, noteraseman, btnnowindowerase.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/coords.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "interaction/buttons.h"
#include "interaction/interaction_state.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

// Carries out the script commands that set up right clicks, open dialogs and let the player type
// text. The right-click setters merely store a mode with its menu or label in the session, while
// systemcall runs such an action at once. Save, load and systemcall finish alike, by dropping the
// loaded flag and running a requested reset. The input commands fill an InputSettings and share
// one dialog loop that repeats until a text is accepted, whereas textfield draws straight onto the
// display and handles events itself. Both loops end when a quit or restart is requested.
constexpr size_t kTextFieldBytes = 255;

bool nextParameter() {
    // The cursor moves past blanks even when no comma follows. After a comma it also passes line
    // breaks, so a parameter list may continue on the next line.
    if (skipBlanks() != ',') return false;
    ++scriptSession().source.scriptCursor;
    skipBlanksAndNewlines();
    return true;
}

bool quitting() { return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested; }

// The list is built aside and moved in at the end, so it replaces an earlier menu as a whole. The
// mode is switched with it; a later rgosub, rlookback or roff changes the mode but leaves the
// items stored.
void cmdRmenu() {
    std::vector<RightClickItem> items;
    do {
        RightClickItem item;
        readString(item.label);
        expectComma();
        std::string word;
        readWord(word);
        item.code = rmenuActionCode(word);
        if (item.code < 0) scriptError("错误", "给rmenu命令的参数有错误。");
        items.push_back(std::move(item));
    } while (nextParameter());
    interactionSession().rightClick.items = std::move(items);
    interactionSession().rightClick.mode = kRightMenu;
}

void cmdRgosub() {
    readLabelName(interactionSession().rightClick.gosubLabel);
    interactionSession().rightClick.mode = kRightGosub;
}

void cmdRlookback() { interactionSession().rightClick.mode = kRightLookback; }
void cmdRoff() { interactionSession().rightClick.mode = kRightOff; }

// After savedlg and loaddlg: a requested reset runs; the load flag is spent.
void afterSaveLoadDialog() {
    coreSession().waitInterruption.gameLoaded = false;
    runRequestedReset();
}

void cmdSystemcall() {
    std::string word;
    readWord(word);
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Clicks and an advance request from before the command are dropped, so they cannot act on the
    // menu or dialog that opens now.
    discardPendingClicks();
    coreProcess().inputSignals.advanceRequest = false;
    if (word == "rmenu") {
        showRightClickMenu();
    } else if (word == "automode") {
        postCommand(CmdAuto);
    } else {
        // lookback2 is forced to -1 and thus refused here like an unknown word, although the rmenu
        // table lists it as an action.
        int32_t code = word == "lookback2" ? -1 : rmenuActionCode(word);
        if (code < 0) scriptError("错误", "给systemcall命令的参数有错误。");
        runRightClickAction(code);
    }
    coreSession().waitInterruption.gameLoaded = false;
    runRequestedReset();
}

void cmdSavedlg() {
    std::string argument;
    readString(argument);
    saveLoadDialog(true, argument);
    afterSaveLoadDialog();
}

void cmdLoaddlg() {
    saveLoadDialog(false, {});
    afterSaveLoadDialog();
}

// The window timer is stopped while the box is up and restarted only if it was running before, so
// a timer that was already off stays off.
int messageBoxWithoutTimer(const std::string& text, const std::string& caption, plat::BoxButtons buttons) {
    const bool timer = coreProcess().windowTimer.running;
    stopWindowTimer();
    int result = plat::messageBox(caption, text, buttons);
    if (timer) startWindowTimer();
    return result;
}

void cmdMesbox() {
    std::string text, caption;
    readString(text);
    expectComma();
    readString(caption);
    messageBoxWithoutTimer(text, caption, plat::BoxOk);
}

// The target variable is read first, as it leads the parameter list, and is written after the box
// closes. A result other than `positive` stores 0.
void questionBox(const char* error, plat::BoxButtons buttons, int positive) {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", error);
    std::string text, caption;
    expectComma();
    readString(text);
    expectComma();
    readString(caption);
    setNumVariable(v, messageBoxWithoutTimer(text, caption, buttons) == positive ? 1 : 0);
}

void cmdYesnobox() { questionBox("yesnobox自变量为数字变量。", plat::BoxYesNo, plat::ResultYes); }
void cmdOkcancelbox() { questionBox("okcancelbox自变量为数字变量。", plat::BoxOkCancel, plat::ResultOk); }

// Every character is a two-byte one.
bool allFullWidth(const std::string& s) {
    // Steps two bytes at a time, so it fails at the first one-byte character or at a lead byte
    // with nothing after it. Two two-byte characters followed by "A" fail at i = 4. An empty text
    // passes.
    for (size_t i = 0; i < s.size(); i += 2)
        if (!isLeadByte(s[i]) || i + 1 >= s.size()) return false;
    return true;
}

bool isNumberText(const std::string& s) {
    // A minus sign counts at the first position alone: "-12" passes, "1-2" and "+5" do not. An
    // empty text and a lone "-" pass too, and inputnum then stores 0, because strtoll finds no
    // digits.
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] >= '0' && s[i] <= '9') && !(i == 0 && s[i] == '-')) return false;
    return true;
}

// What one run of the input dialog needs. inputnum leaves defaultText empty, which also decides
// what a cancelled dialog does.
struct InputSettings {
    std::string prompt, defaultText;
    int32_t maxBytes = 0;        // -1: number input; 0 or less otherwise: no limit
    bool fullWidth = false;
};

// The message of a text the dialog must refuse, or null.
const char* refusal(const InputSettings& in, const std::string& text, const char*& caption) {
    // The caption is set on each path, even when the text is accepted. Number input skips the
    // empty, length and full-width tests.
    if (in.maxBytes == -1) {
        caption = "输入数值";
        return isNumberText(text) ? nullptr : "请输入半角数字。";
    }
    caption = "输入文字";
    if (text.empty()) return "请输入文字。";
    // The limit counts bytes, not characters: a maxBytes of 10 holds five two-byte characters.
    if (in.maxBytes > 0 && text.size() > static_cast<size_t>(in.maxBytes)) return "文字过长。";
    if (in.fullWidth && !allFullWidth(text)) return "请输入全角文字。";
    return nullptr;
}

std::string runInputDialog(const InputSettings& in) {
    plat::Dialog dialog;
    dialog.title = in.maxBytes == -1 ? "输入数值" : "输入文字";
    plat::DialogControl field;
    field.kind = plat::DialogControl::Text;
    field.label = in.prompt;
    field.text = in.defaultText;
    dialog.controls.push_back(field);
    // The same dialog object is used for each attempt, so refused text is still in its field when
    // the dialog opens again.
    while (!quitting()) {
        if (!plat::runDialog(dialog)) {
            // Cancelling takes the default text as it is, without the refusal test. With no
            // default the dialog is shown again, so the player cannot leave the question
            // unanswered except by quitting.
            if (!in.defaultText.empty()) return in.defaultText;
        } else {
            const std::string& text = dialog.controls[0].text;
            const char* caption = nullptr;
            const char* message = refusal(in, text, caption);
            if (!message) return text;
            plat::messageBox(caption, message, plat::BoxOk, plat::IconError);
        }
        // The window stays responsive (and a closing request is seen) between attempts.
        pumpMessageOrNap();
    }
    // Reached when the engine is quitting. The caller still stores this value, which is empty if
    // no default was given.
    return in.defaultText;
}

// The optional size: four numbers after a comma (kept for the dialog layout).
void skipDialogSize() {
    // The count is tested before nextParameter, so a comma after the fourth number is not
    // consumed. A shorter list ends at its last number.
    for (int k = 0; k < 4 && nextParameter(); ++k) readNumber();
}

void textInput(const char* error, bool withDefault) {
    int32_t v = readStrVarTarget();
    if (v < 0) scriptError("语法错误", error);
    InputSettings in;
    expectComma();
    readString(in.prompt);
    if (withDefault) {
        expectComma();
        readString(in.defaultText);
    }
    expectComma();
    in.maxBytes = readNumber();
    // Within InputSettings -1 selects number input, so a script's -1 is turned into 0, which means
    // no limit.
    if (in.maxBytes == -1) in.maxBytes = 0;   // only inputnum asks for a number
    expectComma();
    in.fullWidth = readNumber() != 0;
    skipDialogSize();
    scriptSession().variables.strVariables[v] = runInputDialog(in);
}

void cmdInput() { textInput("input的第一自变量为文字变量。", true); }
void cmdInputstr() { textInput("inputstr的第一自变量为文字变量。", false); }

void cmdInputnum() {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", "inputnum的第一自变量为数字变量。");
    InputSettings in;
    expectComma();
    readString(in.prompt);
    in.maxBytes = -1;
    skipDialogSize();
    const std::string text = runInputDialog(in);
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    // The value is read as a wider type and clamped, so 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    setNumVariable(v, static_cast<int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX)));
}

// Removes the last character (one or two bytes) of a GBK text.
void eraseLastCharacter(std::string& s) {
    // The text is walked from the front because the second byte of a GBK character can look like a
    // lead byte, so its end alone does not show where the last character begins. For "a" plus a
    // two-byte character, i goes 0, 1, 3 and last ends at 1, which leaves "a". An empty text stays
    // empty.
    size_t i = 0, last = 0;
    while (i < s.size()) {
        last = i;
        i += isLeadByte(s[i]) && i + 1 < s.size() ? 2 : 1;
    }
    s.erase(last);
}

// A text field drawn straight onto the display, in screen coordinates, with its own glyph size. It
// holds no text; the caller passes the current text to each draw.
struct TextField {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, glyphWidth = 0, glyphHeight = 0;

    void draw(const std::string& text) const {
        Surface& d = graphicsSession().screen.display;
        if (d.live()) {
            // The rectangle is filled before each drawing, so nothing remains of a longer text
            // after a character is erased.
            d.fillRect(x1, y1, x2, y2, 0xFFFFFF);
            StringLayout l = windowStringLayout();
            l.clip = wholeScreen();
            l.glyphWidth = glyphWidth;
            l.glyphHeight = glyphHeight;
            l.pitchX = glyphWidth;
            l.pitchY = glyphHeight;
            l.bold = l.shadow = l.vertical = false;
            l.menu = true;
            // Both values are passed as negatives: x1 = 100 gives column -101. The max keeps them
            // at -1 or below even when the corner lies left of or above the screen.
            int column = -std::max(coords::add(x1, 1), 1), row = -std::max(coords::add(y1, 1), 1);
            drawString(text, column, row, 0x000000, l);
        }
        presentDisplay();
    }
};

// Reads typed text into `text` until the advance request (Enter, a click).
void editField(const TextField& field, std::string& text) {
    // A request left over from the click or key that led here would otherwise end the editing at
    // the first handled event.
    coreProcess().inputSignals.advanceRequest = false;
    plat::startTextInput();
    field.draw(text);
    plat::noteWait("textfield");
    while (!quitting()) {
        plat::Event e;
        if (!plat::pollEvent(e)) {
            plat::sleepMs(5);
            continue;
        }
        if (e.type == plat::EventType::Text && !e.text.empty()) {
            // The first byte decides what the event is: a backspace erases, a printable character
            // is added, and other control characters fall through to the message pump.
            const unsigned char c = static_cast<unsigned char>(e.text[0]);
            if (c == '\b') {
                eraseLastCharacter(text);
                field.draw(text);
                continue;
            }
            if (c >= 0x20 && c != 0x7F) {
                // Characters past the field's room are dropped.
                if (text.size() + e.text.size() <= kTextFieldBytes) text += e.text;
                field.draw(text);
                continue;
            }
        }
        // Events that are not typed text take the normal route, through which Enter or a click
        // raises the advance request tested next.
        coreProcess().messagePump->handleEvent(e);
        if (coreProcess().inputSignals.advanceRequest) break;
    }
    // The request is spent here, so the Enter or click that closed the field does not also advance
    // a later wait.
    coreProcess().inputSignals.advanceRequest = false;
    plat::stopTextInput();
}

void cmdTextfield() {
    int32_t v = readStrVarTarget();
    if (v < 0) scriptError("语法错误", "textfield的第一自变量为文字变量。");
    TextField field;
    // The order of the pointers is the parameter order in the script: two corners, then the glyph
    // size.
    int* numbers[] = {&field.x1, &field.y1, &field.x2, &field.y2, &field.glyphWidth, &field.glyphHeight};
    for (int* n : numbers) {
        expectComma();
        *n = readNumber();
    }
    expectComma();
    const bool fullWidth = readNumber() != 0;
    std::string text = scriptSession().variables.strVariables[v];
    if (text.size() > kTextFieldBytes) text.resize(kTextFieldBytes);
    for (;;) {
        editField(field, text);
        // A text that is not full-width is edited again from where the player left it. Quitting is
        // tested first, so no error box appears then, and an empty text is accepted.
        if (quitting() || !fullWidth || allFullWidth(text)) break;
        plat::messageBox("输入文字", "请输入全角文字。", plat::BoxOk, plat::IconError);
    }
    // The variable is written once, after editing ends; until then the typing changes a local
    // copy.
    scriptSession().variables.strVariables[v] = text;
    // The field was drawn on the display and not into the composition, so rebuilding the
    // composition and copying it over the whole display removes the field.
    composeScreen();
    if (graphicsSession().screen.display.live())
        graphicsSession().screen.display.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &graphicsSession().screen.composition, 0, 0);
    presentDisplay();
}

void cmdIsfull() {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", "isfull的自变量为数字变量。");
    setNumVariable(v, coreProcess().appWindow.fullScreen ? 1 : 0);
}

void cmdIspage() {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", "ispage的自变量为数字变量。");
    setNumVariable(v, textRun().display.pendingKind == 1 ? 1 : 0);
}

// Like the flag setter below, this one just turns its flag on; neither command takes a parameter
// to turn it off.
void cmdNoteraseman() { graphicsSession().layers.keepStandingPictures = true; }
void cmdBtnnowindowerase() { interactionSession().rightClick.keepTextWindow = true; }

}  // namespace

// The setup commands are limited to the define block and most dialogs to the run phase, while the
// three message boxes are allowed in both.
std::span<const CommandRow> rightClickCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"rmenu", D, "right-click menu", "s,w:lookback/windowerase/load/save/reset/skip/lookback2/resetdlg/end[,s,w:lookback/windowerase/load/save/reset/skip/lookback2/resetdlg/end]...",
         "Sets the right-click menu: item labels and their actions", cmdRmenu},
        {"rgosub", D, "right-click menu", "l", "A right click calls routine l", cmdRgosub},
        {"rlookback", D, "right-click menu", "", "A right click opens the lookback", cmdRlookback},
        {"roff", D, "right-click menu", "", "Right clicks do nothing", cmdRoff},
        {"systemcall", R, "right-click menu", "w:lookback/windowerase/load/save/skip/automode/rmenu/reset/resetdlg/end",
         "Runs a right-click menu action from the script", cmdSystemcall},
        {"savedlg", R, "dialogs", "s", "Opens the save dialog; s is passed to it", cmdSavedlg},
        {"loaddlg", R, "dialogs", "", "Opens the load dialog", cmdLoaddlg},
        {"mesbox", B, "dialogs", "s,s", "Shows a message box with OK: text, caption", cmdMesbox},
        {"yesnobox", B, "dialogs", "%,s,s", "Asks a yes/no question; stores 1 for Yes, else 0", cmdYesnobox},
        {"okcancelbox", B, "dialogs", "%,s,s", "Asks an OK/Cancel question; stores 1 for OK, else 0", cmdOkcancelbox},
        {"input", R, "dialogs", "$,s,s,n,n[,n[,n[,n[,n]]]]",
         "Asks for a text: prompt, default text, max bytes, full-width only, then an optional dialog size", cmdInput},
        {"inputstr", R, "dialogs", "$,s,n,n[,n[,n[,n[,n]]]]", "As input, without a default text", cmdInputstr},
        {"inputnum", R, "dialogs", "%,s[,n[,n[,n[,n]]]]",
         "Asks for a number: prompt, then an optional dialog size", cmdInputnum},
        {"textfield", R, "dialogs", "$,n,n,n,n,n,n,n",
         "Edits a string variable in a field on the screen until Enter or a click", cmdTextfield},
        {"isfull", R, "window and menu", "%", "Stores 1 in full-screen mode, else 0", cmdIsfull},
        {"ispage", R, "text display", "%", "Stores 1 if the pending textgosub wait is a page wait, else 0", cmdIspage},
        {"noteraseman", D, "screen", "", "Standing pictures stay when the screen is rebuilt", cmdNoteraseman},
        {"btnnowindowerase", D, "buttons", "", "Button waits keep the text window shown", cmdBtnnowindowerase},
    };
    return rows;
}
