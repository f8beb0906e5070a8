// The button commands, the b-commands, the number and bar displays, blt, tal,
// and the define-phase switches usewheel and useescspc.
#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/buttons.h"
#include "interaction/interaction_state.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

int32_t nextNumber() {
    expectComma();
    return readNumber();
}

std::string nextString() {
    expectComma();
    std::string s;
    readString(s);
    return s;
}

// ---------------------------------------------------------------- the table

void cmdBtndef() {
    // Clearing comes before the argument is read, so both forms of the command empty the table and
    // the wait settings. The loaded picture is not part of that reset, which is how the clear form
    // keeps it.
    clearButtonTable();
    // The left operand has to run first: skipBlanks moves the cursor to the next argument, and
    // only then does the cursor index the character to test.
    if (skipBlanks() != '"' && isWordStart(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor])) {
        // Reading a word consumes it, so the cursor is remembered. Any word other than clear is
        // rewound and parsed afresh by readString as part of a string argument.
        const size_t at = scriptSession().source.scriptCursor;
        std::string word;
        readWord(word);
        if (word == "clear") return;
        scriptSession().source.scriptCursor = at;
    }
    std::string name;
    readString(name);
    ButtonState& B = interactionRun().buttons;
    B.imageName = name;
    // The old picture is dropped even when the new name is empty. After that no picture is live:
    // blt returns without copying and picture buttons show no hover look.
    B.image.reset();
    if (!name.empty()) Picture::load(B.image, name);
}

void cmdBtn() {
    Button b;
    // Each value is read in a statement of its own because the reads move the shared script
    // cursor; their order here is the argument order of the script line.
    b.number = readNumber();
    b.x = nextNumber();
    b.y = nextNumber();
    b.width = nextNumber();
    b.height = nextNumber();
    b.sourceX = nextNumber();
    b.sourceY = nextNumber();
    addButton(b);
}

// A sprite slot with an empty name counts as absent, so callers need only one null check for both
// cases.
PlainSprite* namedSprite(int32_t n) {
    PlainSprite* s = plainSprite(n);
    return s && !s->name.empty() ? s : nullptr;
}

// A sprite button over sprite n's rectangle; replace: an entry with the same
// number is replaced.
void defineSpriteButton(int32_t sprite, int32_t number, ButtonKind kind, const std::string& command,
                        bool replace = false) {
    PlainSprite* s = namedSprite(sprite);
    // A missing sprite defines nothing and raises no error; the script simply carries on.
    if (!s) return;
    Button b;
    b.number = number;
    b.kind = kind;
    b.sprite = sprite;
    b.command = command;
    // The rectangle is a snapshot of the sprite's present position and size. Moving the sprite
    // later does not move this copy, which the button wait compares with the pointer.
    b.x = s->x;
    b.y = s->y;
    b.width = shownWidth(s->picture);
    b.height = shownHeight(s->picture);
    // Replacement overwrites the first match in place, so the entry keeps its position in the
    // table and with it its priority, since later entries win where buttons overlap. Without a
    // match the button is appended as usual.
    if (replace) {
        for (Button& old : interactionRun().buttons.table)
            if (old.number == number) {
                old = b;
                return;
            }
    }
    addButton(b);
}

// A missing sprite yields 0 cells. With a minimum of 0 it therefore passes the callers' comparison
// and is turned away by defineSpriteButton instead.
int cellsOf(int32_t sprite) {
    PlainSprite* s = namedSprite(sprite);
    return s ? s->picture.cellCount : 0;
}

template <int MinCells, bool Replace = false>
void cmdSpriteButton() {
    // Both arguments are consumed before the cell count is tested, so the cursor ends up past them
    // even when no button is made. With a minimum of 2, a one-cell sprite is skipped because 1 >=
    // 2 fails.
    int32_t sprite = readNumber();
    int32_t number = nextNumber();
    if (cellsOf(sprite) >= MinCells) defineSpriteButton(sprite, number, ButtonKind::Sprite, "", Replace);
}

template <int MinCells>
void cmdExbtn() {
    int32_t sprite = readNumber();
    int32_t number = nextNumber();
    // The command string is read even if the sprite then fails the test, for the same reason of
    // leaving the cursor after the whole argument list.
    std::string command = nextString();
    if (cellsOf(sprite) >= MinCells) defineSpriteButton(sprite, number, ButtonKind::CellSprite, command);
}

// The string belongs to the wait settings, so the next btndef resets it together with them.
void cmdExbtnD() { readString(interactionRun().buttons.settings.defaultCommand); }

void cmdTextexbtn() {
    int32_t number = readNumber();
    std::string command = nextString();
    auto& list = interactionRun().buttons.textButtonCommands;
    // A number already in the list has its command overwritten, which keeps one entry per number.
    // The lookup during a wait stops at the first match and depends on this.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == number; });
    if (it != list.end()) it->second = command;
    else list.emplace_back(number, command);
}

void cmdDelbtn() {
    // Deleted buttons are moved, not erased. They keep their place in the table, so btncancel
    // still counts them; all entries sharing the number are affected.
    int32_t number = readNumber();
    for (Button& b : interactionRun().buttons.table)
        if (b.number == number) b.x = kDeletedButtonX;
}

void cmdBtncancel() {
    int32_t n = readNumber();
    auto& t = interactionRun().buttons.table;
    // The count is limited to 0 at the bottom and the table size at the top, so the unsigned
    // subtraction cannot wrap. With 5 buttons, n = 2 leaves 3, n = 9 leaves none and n = -1 leaves
    // all 5.
    t.resize(t.size() - std::min<size_t>(t.size(), static_cast<size_t>(std::max(n, 0))));
}

// ---------------------------------------------------------------- wait settings

ButtonWaitSettings& settings() { return interactionRun().buttons.settings; }

void cmdBtnarea() { settings().areaLimit = readNumber(); }
void cmdBtndown() { settings().pressDecides = readNumber(); }
void cmdBtn0down() { settings().pressOnNothing = true; }
void cmdMaskbtn() { settings().mask = readNumber(); }
void cmdTransbtn() { settings().transparencyTest = true; }

void cmdBtntime() {
    // btntime and btntime2 share one timeout field, and each writes the voice flag explicitly, so
    // whichever ran last decides both. A negative time means no time-out, while 0 is due on the
    // first pass of the wait.
    settings().timeout = readNumber();
    settings().timeoutWaitsVoice = false;
}
void cmdBtntime2() {
    settings().timeout = readNumber();
    settings().timeoutWaitsVoice = true;
}

void cmdGetmouseover() {
    // Both ends of the range are inclusive: with 3,5 the wait ends over buttons 3, 4 and 5 and
    // returns the number it found.
    settings().hoverMin = readNumber();
    settings().hoverMax = nextNumber();
}

void cmdEscoutcursor() {
    // The coordinates matter only while useescspc is on, because the wait looks at Escape behind
    // that switch.
    settings().escapeMovesPointer = true;
    settings().escapeX = readNumber();
    settings().escapeY = nextNumber();
}

template <bool ButtonWaitSettings::*Flag>
void cmdSwitch() {
    // The member pointer is a template argument, so each table row gets its own plain function
    // from this one body. The switches are only turned on here; the way back is the settings reset
    // in btndef.
    settings().*Flag = true;
}

void cmdGetfunction() {
    settings().getFunction = true;
    // This second flag lives outside the wait settings, so resetting the settings does not cover
    // it; clearButtonTable clears it separately. The same goes for reportEnter below.
    interactionRun().buttons.reportFunctionKeys = true;
}
void cmdGetenter() {
    settings().getEnter = true;
    interactionRun().buttons.reportEnter = true;
}

// The wheel and Escape/Space switches are process-wide and not part of the button state, so btndef
// leaves them on.
void cmdUsewheel() { coreProcess().switches.useWheel = true; }
void cmdUseescspc() { coreProcess().switches.useEscSpace = true; }

// The stored time comes from buttonWait and bExecWait alike, whichever returned last.
void cmdGetbtntimer() { setNumVariable(readNumVarTargetOr("getbtntimer的第一自变量为数字变量。"), interactionRun().buttons.lastWaitTime); }

// ---------------------------------------------------------------- waits

template <ButtonWaitMode Mode, bool ClearsTable>
void waitInto(const char* message) {
    // The target variable is parsed before the wait starts, so a wrong argument is reported at
    // once and not after the player has clicked.
    int32_t v = readNumVarTargetOr(message);
    int32_t result = buttonWait(Mode);
    // Results of 0 or below, such as a click on nothing or a right click (-1), keep the table so
    // that the script can wait again on the same buttons. Reported keys have positive codes, so
    // for instance Space (11) clears it just as a button does.
    if (ClearsTable && result >= 1) {
        interactionRun().buttons.table.clear();
        interactionRun().buttons.image.reset();
        interactionRun().buttons.imageName.clear();
    }
    setNumVariable(v, result);
}

void cmdBtnwait() { waitInto<ButtonWaitMode::Plain, true>("btnwait的第一自变量为数字变量。"); }
void cmdBtnwait2() { waitInto<ButtonWaitMode::Plain, false>("btnwait的第一自变量为数字变量。"); }
void cmdTextbtnwait() { waitInto<ButtonWaitMode::Text, false>("textbtnwait的第一自变量为数字变量。"); }
void cmdSelectbtnwait() { waitInto<ButtonWaitMode::Select, false>("btnwait的第一自变量为数字变量。"); }

void cmdTbtnwait() {
    setNumVariable(readNumVarTargetOr("tbtnwait的第一自变量为数字变量。"), 0);
    textRun().display.textButtons.clear();
}

void cmdTextbtnstart() {
    textSession().textDisplay.textButtonStart = readNumber();
    // The running counter is set along with the stored start, so the new number applies to the
    // next text button and not only after a later restart of the numbering.
    textRun().display.nextTextButton = textSession().textDisplay.textButtonStart;
}

// clearButtonTable switches text buttons on again, so this holds until the next btndef.
void cmdTextbtnoff() { interactionRun().buttons.textButtonsOn = false; }
void cmdErasetextbtn() { eraseLastTextButton(); }

void cmdGettextbtnstr() {
    int32_t v = readStrVarTarget();
    // The code below relies on scriptError not returning, because v is used as an index into the
    // string variables.
    if (v < 0) scriptError("语法错误", "gettextbtnstr第一自变量为数字变量。");
    int32_t number = nextNumber();
    // If no text button has the number, the variable receives an empty string and does not keep
    // its former value. With duplicates the first one counts.
    std::string text;
    for (const TextButton& t : textRun().display.textButtons)
        if (t.number == number) {
            text = t.text;
            break;
        }
    scriptSession().variables.strVariables[v] = text;
}

void cmdIsdown() {
    int32_t v = readNumVarTargetOr("isdown的自变量为数字变量。");
    // The held state is only trusted while the window is in front, so a press meant for another
    // window gives 0.
    setNumVariable(v, coreProcess().appWindow.inFront && plat::buttonHeld(plat::ButtonLeft) ? 1 : 0);
}

// ---------------------------------------------------------------- b-commands

void cmdBdef() { readString(interactionRun().buttons.b.noHoverCommand); }

void cmdBsp() {
    BButtonTable& T = interactionRun().buttons.b;
    BButton b;
    b.sprite = readNumber();
    // skipBlanks only looks at the comma; nextString consumes it. Once the first string is given,
    // all three are required.
    if (skipBlanks() == ',') {
        b.normal = nextString();
        b.hover = nextString();
        b.pressed = nextString();
    } else {
        // Without strings the commands select the sprite's cells: sprite 7 gets P7,0 and P7,1, and
        // P7,2 for the press if it has three cells. The count is taken now, so the sprite has to
        // be loaded before bsp for a pressed look; otherwise that command stays empty and is
        // skipped.
        const std::string n = std::to_string(b.sprite);
        b.normal = "P" + n + ",0";
        b.hover = "P" + n + ",1";
        if (cellsOf(b.sprite) >= 3) b.pressed = "P" + n + ",2";
    }
    if (T.buttons.size() >= kMaxBButtons) scriptError("错误", "按钮太多。");
    T.buttons.push_back(std::move(b));
}

void cmdBtime() {
    BButtonTable& T = interactionRun().buttons.b;
    T.timeout = readNumber();
    // The flag is cleared before the optional argument is looked at, so a one-argument btime also
    // cancels an earlier request to wait for the voice.
    T.timeoutWaitsVoice = false;
    if (skipBlanks() == ',') T.timeoutWaitsVoice = nextNumber() != 0;
}

// The b-button switches are kept apart from the btndef settings; bclear resets them, btndef does
// not.
void cmdBtrans() { interactionRun().buttons.b.transparencyTest = true; }
void cmdBdown() { interactionRun().buttons.b.pressDecides = true; }
void cmdBcursor() { interactionRun().buttons.b.cursorKeys = true; }
void cmdBclear() { interactionRun().buttons.b.reset(); }

void cmdBexec() {
    const char* message = "bexec的自变量为文字变量或数字变量。";
    int32_t s = readStrVarTarget();
    if (s < 0) scriptError("语法错误", message);
    // -1 stands for an omitted second argument and is tested again after the wait.
    int32_t n = -1;
    if (skipBlanks() == ',') {
        expectComma();
        n = readNumVarTarget();
        if (n < 0) scriptError("语法错误", message);
    }
    int32_t number = -1;
    scriptSession().variables.strVariables[s] = bExecWait(number);
    // The number is stored for every outcome: it is the clicked sprite, or -1 when the wait ended
    // by a key, a time-out or a click beside the buttons.
    if (n >= 0) setNumVariable(n, number);
}

// ---------------------------------------------------------------- numbers and bars

void markDisplay(int64_t x, int64_t y, int64_t w, int64_t h) {
    // Positions and sizes come straight from the script, so sums are formed in 64 bits and then
    // limited to plus or minus 2^30, which always fits an int.
    auto c = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
    // The rectangle's right and bottom edges are inclusive: x = 10 with w = 30 marks columns 10 to
    // 39. An empty or negative size marks nothing.
    if (w > 0 && h > 0) addDirtyRect(c(x), c(y), c(x + w - 1), c(y + h - 1));
}

void cmdPrnum() {
    const int32_t slot = readNumber();
    NumberSlot n;
    n.used = true;
    n.value = nextNumber();
    n.x = nextNumber();
    n.y = nextNumber();
    n.width = nextNumber();
    n.height = nextNumber();
    expectComma();
    n.colour = readColour();
    // The slot is checked only after the whole argument list has been consumed; a number outside
    // the range is ignored without an error.
    if (slot < 0 || slot >= kDisplaySlots) return;
    NumberSlot& old = interactionRun().buttons.numbers[slot];
    // The old area must be marked before the slot is overwritten, or the previous number would
    // stay on screen after a move. The width covers three characters, the least drawNumber
    // formats: width 12 gives 36 pixels.
    if (old.used) markDisplay(old.x, old.y, int64_t{old.width} * 3, old.height);
    old = n;
    markDisplay(n.x, n.y, int64_t{n.width} * 3, n.height);
}

void cmdBar() {
    const int32_t slot = readNumber();
    BarSlot b;
    b.used = true;
    b.value = nextNumber();
    b.x = nextNumber();
    b.y = nextNumber();
    b.width = nextNumber();
    b.height = nextNumber();
    b.maximum = nextNumber();
    expectComma();
    b.colour = readColour();
    if (slot < 0 || slot >= kDisplaySlots) return;
    BarSlot& old = interactionRun().buttons.bars[slot];
    // The marked width is filled(), the same length drawButtonDisplays paints. Old and new areas
    // are both marked, so a shrinking bar uncovers what lay beneath it.
    if (old.used) markDisplay(old.x, old.y, old.filled(), old.height);
    old = b;
    markDisplay(b.x, b.y, b.filled(), b.height);
}

template <typename Slot, Slot (ButtonState::*Slots)[kDisplaySlots]>
void cmdClearSlots() {
    // A default slot is not in use and is skipped when drawing. The whole screen is marked
    // afterwards, which spares working out the old extent of each slot.
    for (Slot& s : interactionRun().buttons.*Slots) s = Slot{};
    addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1);
}

// ---------------------------------------------------------------- blt and tal

void cmdBlt() {
    // Declarators in one declaration are evaluated from left to right. Reading the numbers
    // directly inside a call's argument list would leave their order unspecified.
    const int32_t dx = readNumber(), dy = nextNumber(), dw = nextNumber(), dh = nextNumber();
    const int32_t sx = nextNumber(), sy = nextNumber();
    // Without a source size the destination size is used, which makes the copy one to one.
    int32_t sw = dw, sh = dh;
    if (skipBlanks() == ',') {
        sw = nextNumber();
        sh = nextNumber();
    }
    if (!interactionRun().buttons.image.live()) return;
    // The copy goes into the window canvas and marks no dirty rectangle, so the composed layers
    // know nothing of it.
    stretchAreaAverage(windowCanvas(), dx, dy, dw, dh, interactionRun().buttons.image.surface, sx, sy, sw, sh);
    showWindowCanvas();
}

void cmdTal() {
    std::string word;
    readWord(word);
    const int32_t alpha = std::clamp(nextNumber(), 0, 255);
    // Any other word gives -1: no picture is changed, but the window handling and the refresh
    // below still take place.
    const int slot = word == "l" ? StandLeft : word == "c" ? StandCentre : word == "r" ? StandRight : -1;
    if (graphicsRun().windowLayer.eraseWindow != 2) hideTextWindow();
    if (slot >= 0) {
        Picture& s = graphicsRun().scene.standing[slot].picture;
        // The alpha, limited to 0..255 above, is stored even if the position is empty; only the
        // marking depends on a picture being there.
        s.alpha = alpha;
        const StandingPicture& p = graphicsRun().scene.standing[slot];
        if (!p.name.empty() && s.live()) addDirtyRect(p.x, p.y, p.x + s.cellWidth() + 1, p.y + s.height() + 1);
    }
    // A further comma hands the rest of the line to readEffectTail and skips the immediate refresh
    // below.
    if (skipBlanks() == ',') {
        expectComma();
        readEffectTail();
        return;
    }
    // The pending area is taken once, so that composing and showing work on the same rectangle.
    ClipRect r = pendingRect();
    composeScreen(&r);
    runTransition(1, 0, "", &r);
}

}  // namespace

std::span<const CommandRow> buttonCommandRows() {
    using S = ButtonWaitSettings;
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    // The array is static because the returned span points into it and would dangle otherwise.
    // Handlers parse their own arguments, so a change to what a handler reads needs a matching
    // change in its row's argument pattern.
    static constexpr CommandRow rows[] = {
        {"btndef", R, "buttons", "(w:clear|s)",
         "Clears the buttons and wait settings; loads the button picture (clear keeps it)", cmdBtndef},
        {"btn", R, "buttons", "n,n,n,n,n,n,n",
         "Defines picture button: number, x, y, width, height, source x, source y", cmdBtn},
        {"spbtn", R, "buttons", "n,n", "Makes sprite n a button with the given number", cmdSpriteButton<0>},
        {"spbtn2", R, "buttons", "n,n", "As spbtn, replacing a button with the same number", cmdSpriteButton<0, true>},
        {"existspbtn", R, "buttons", "n,n", "Makes sprite n a button if the sprite exists", cmdSpriteButton<0>},
        {"cellcheckspbtn", R, "buttons", "n,n",
         "Makes sprite n a button if it has at least two cells", cmdSpriteButton<2>},
        {"exbtn", R, "buttons", "n,n,s",
         "Makes sprite n a button that runs command string s when hovered", cmdExbtn<0>},
        {"cellcheckexbtn", R, "buttons", "n,n,s", "As exbtn, only if the sprite has at least two cells", cmdExbtn<2>},
        {"exbtn_d", R, "buttons", "s", "Sets the command string run when no command button is hovered", cmdExbtnD},
        {"textexbtn", R, "buttons", "n,s", "Sets the command string of text button n", cmdTextexbtn},
        {"delbtn", R, "buttons", "n", "Disables the buttons with that number", cmdDelbtn},
        {"btncancel", R, "buttons", "n", "Removes the last n buttons", cmdBtncancel},
        {"btnarea", R, "buttons", "n", "Button waits end (-4) when the pointer's y passes n", cmdBtnarea},
        {"btndown", R, "buttons", "n", "Nonzero: pressing the left button on a button decides at once", cmdBtndown},
        {"btn0down", R, "buttons", "", "A press on no button ends the button wait with 0", cmdBtn0down},
        {"maskbtn", R, "buttons", "n", "Buttons numbered n or less cannot be hit", cmdMaskbtn},
        {"transbtn", B, "buttons", "", "Sprite buttons are hit only on opaque pixels", cmdTransbtn},
        {"btntime", R, "buttons", "n", "Button waits time out after n milliseconds", cmdBtntime},
        {"btntimer", R, "buttons", "n", "Button waits time out after n milliseconds (same as btntime)", cmdBtntime},
        {"btntime2", R, "buttons", "n", "As btntime, also waiting for the voice to end", cmdBtntime2},
        {"getbtntimer", R, "buttons", "%", "Stores how long the last button wait lasted in ms", cmdGetbtntimer},
        {"getmouseover", R, "buttons", "n,n",
         "Button waits end when the pointer is over a button numbered min..max", cmdGetmouseover},
        {"escoutcursor", R, "buttons", "n,n",
         "Escape moves the pointer to x, y instead of ending the button wait", cmdEscoutcursor},
        {"getcursor", R, "buttons", "", "Button waits report the arrow keys (40-43)", cmdSwitch<&S::getCursor>},
        {"getenter", R, "buttons", "", "Button waits report Enter (19)", cmdGetenter},
        {"gettab", R, "buttons", "", "Button waits report Tab (20)", cmdSwitch<&S::getTab>},
        {"getfunction", R, "buttons", "", "Button waits report F1-F12 (21-32)", cmdGetfunction},
        {"getpage", R, "buttons", "", "Button waits report Page Up and Page Down (12, 13)", cmdSwitch<&S::getPage>},
        {"getpageup", R, "buttons", "", "Button waits report Page Up (12)", cmdSwitch<&S::getPageUp>},
        {"getinsert", R, "buttons", "", "Button waits report Insert (50)", cmdSwitch<&S::getInsert>},
        {"getzxc", R, "buttons", "", "Button waits report Z, X and C (51-53)", cmdSwitch<&S::getZxc>},
        {"getmclick", R, "buttons", "", "Button waits report a middle click (-70)", cmdSwitch<&S::getMiddleClick>},
        {"getskipoff", R, "buttons", "",
         "Button waits report a change of skip (-60) or auto mode (-61)", cmdSwitch<&S::getSkipOff>},
        {"spclclk", R, "buttons", "", "Space counts as a click in button waits", cmdSwitch<&S::spaceClicks>},
        {"btnwait", R, "buttons", "%",
         "Waits for a button and stores the result; a button clears the table", cmdBtnwait},
        {"btnwait2", R, "buttons", "%", "Waits for a button and stores the result; keeps the table", cmdBtnwait2},
        {"textbtnwait", R, "buttons", "%",
         "Button wait that keeps the text window and ends at once in skip or auto mode", cmdTextbtnwait},
        {"selectbtnwait", R, "buttons", "%",
         "Button wait that keeps the text window and switches skip mode off", cmdSelectbtnwait},
        {"tbtnwait", R, "buttons", "%", "Stores 0 and forgets the text buttons", cmdTbtnwait},
        {"textbtnstart", B, "buttons", "n", "Sets the first automatic text-button number", cmdTextbtnstart},
        {"textbtnoff", R, "buttons", "", "Text buttons no longer take part in button waits", cmdTextbtnoff},
        {"erasetextbtn", R, "buttons", "",
         "Redraws the last clicked text button in its normal colour", cmdErasetextbtn},
        {"gettextbtnstr", R, "buttons", "$,n", "Stores the text of text button n", cmdGettextbtnstr},
        {"isdown", R, "buttons", "%", "Stores 1 while the left mouse button is held, else 0", cmdIsdown},
        {"bdef", R, "buttons", "s", "Sets the b-command string run when no b-button is hovered", cmdBdef},
        {"bsp", R, "buttons", "n[,s,s,s]",
         "Adds b-button for sprite n with normal, hover and pressed command strings", cmdBsp},
        {"btime", R, "buttons", "n[,n]",
         "Sets the bexec time-out in ms; nonzero second n also waits for the voice", cmdBtime},
        {"btrans", R, "buttons", "", "B-buttons are hit only on opaque pixels", cmdBtrans},
        {"bdown", R, "buttons", "", "Pressing a b-button decides at once", cmdBdown},
        {"bcursor", R, "buttons", "", "Bexec reports the arrow keys", cmdBcursor},
        {"bclear", R, "buttons", "", "Clears the b-buttons and their settings", cmdBclear},
        {"bexec", R, "buttons", "$[,%]",
         "Waits on the b-buttons; stores the result name and the sprite number clicked", cmdBexec},
        {"prnum", R, "buttons", "n,n,n,n,n,n,c", "Shows a number: slot, value, x, y, width, height, colour", cmdPrnum},
        {"prnumclear", R, "buttons", "",
         "Removes all number displays", cmdClearSlots<NumberSlot, &ButtonState::numbers>},
        {"bar", R, "buttons", "n,n,n,n,n,n,n,c",
         "Shows a bar: slot, value, x, y, width, height, maximum, colour", cmdBar},
        {"barclear", R, "buttons", "", "Removes all bar displays", cmdClearSlots<BarSlot, &ButtonState::bars>},
        {"blt", R, "buttons", "n,n,n,n,n,n[,n,n]",
         "Stretch-copies part of the button picture straight into the window", cmdBlt},
        {"tal", R, "screen", "w:l/c/r,n[,e]",
         "Sets the transparency of the left, centre or right standing picture and refreshes", cmdTal},
        {"usewheel", D, "buttons", "", "Button waits report the mouse wheel", cmdUsewheel},
        {"useescspc", D, "buttons", "", "Button waits report Escape and Space", cmdUseescspc},
    };
    return rows;
}
