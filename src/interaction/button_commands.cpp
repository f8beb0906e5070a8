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
    clearButtonTable();
    if (skipBlanks() != '"' && isWordStart(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor])) {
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
    B.image.reset();
    if (!name.empty()) Surface::load(B.image, name);
}

void cmdBtn() {
    Button b;
    b.number = readNumber();
    b.x = nextNumber();
    b.y = nextNumber();
    b.width = nextNumber();
    b.height = nextNumber();
    b.sourceX = nextNumber();
    b.sourceY = nextNumber();
    addButton(b);
}

PlainSprite* namedSprite(int32_t n) {
    PlainSprite* s = plainSprite(n);
    return s && !s->name.empty() ? s : nullptr;
}

// A sprite button over sprite n's rectangle; replace: an entry with the same
// number is replaced.
void defineSpriteButton(int32_t sprite, int32_t number, ButtonKind kind, const std::string& command,
                        bool replace = false) {
    PlainSprite* s = namedSprite(sprite);
    if (!s) return;
    Button b;
    b.number = number;
    b.kind = kind;
    b.sprite = sprite;
    b.command = command;
    b.x = s->x;
    b.y = s->y;
    b.width = shownWidth(s->surface);
    b.height = shownHeight(s->surface);
    if (replace) {
        for (Button& old : interactionRun().buttons.table)
            if (old.number == number) {
                old = b;
                return;
            }
    }
    addButton(b);
}

int cellsOf(int32_t sprite) {
    PlainSprite* s = namedSprite(sprite);
    return s ? s->surface.cellCount : 0;
}

template <int MinCells, bool Replace = false>
void cmdSpriteButton() {
    int32_t sprite = readNumber();
    int32_t number = nextNumber();
    if (cellsOf(sprite) >= MinCells) defineSpriteButton(sprite, number, ButtonKind::Sprite, "", Replace);
}

template <int MinCells>
void cmdExbtn() {
    int32_t sprite = readNumber();
    int32_t number = nextNumber();
    std::string command = nextString();
    if (cellsOf(sprite) >= MinCells) defineSpriteButton(sprite, number, ButtonKind::CellSprite, command);
}

void cmdExbtnD() { readString(interactionRun().buttons.settings.defaultCommand); }

void cmdTextexbtn() {
    int32_t number = readNumber();
    std::string command = nextString();
    auto& list = interactionRun().buttons.textButtonCommands;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == number; });
    if (it != list.end()) it->second = command;
    else list.emplace_back(number, command);
}

void cmdDelbtn() {
    int32_t number = readNumber();
    for (Button& b : interactionRun().buttons.table)
        if (b.number == number) b.x = kDeletedButtonX;
}

void cmdBtncancel() {
    int32_t n = readNumber();
    auto& t = interactionRun().buttons.table;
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
    settings().timeout = readNumber();
    settings().timeoutWaitsVoice = false;
}
void cmdBtntime2() {
    settings().timeout = readNumber();
    settings().timeoutWaitsVoice = true;
}

void cmdGetmouseover() {
    settings().hoverMin = readNumber();
    settings().hoverMax = nextNumber();
}

void cmdEscoutcursor() {
    settings().escapeMovesPointer = true;
    settings().escapeX = readNumber();
    settings().escapeY = nextNumber();
}

template <bool ButtonWaitSettings::*Flag>
void cmdSwitch() {
    settings().*Flag = true;
}

void cmdGetfunction() {
    settings().getFunction = true;
    interactionRun().buttons.reportFunctionKeys = true;
}
void cmdGetenter() {
    settings().getEnter = true;
    interactionRun().buttons.reportEnter = true;
}

void cmdUsewheel() { coreProcess().switches.useWheel = true; }
void cmdUseescspc() { coreProcess().switches.useEscSpace = true; }

void cmdGetbtntimer() { setNumVariable(readNumVarTargetOr("getbtntimer的第一自变量为数字变量。"), interactionRun().buttons.lastWaitTime); }

// ---------------------------------------------------------------- waits

template <ButtonWaitMode Mode, bool ClearsTable>
void waitInto(const char* message) {
    int32_t v = readNumVarTargetOr(message);
    int32_t result = buttonWait(Mode);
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
    textRun().display.nextTextButton = textSession().textDisplay.textButtonStart;
}

void cmdTextbtnoff() { interactionRun().buttons.textButtonsOn = false; }
void cmdErasetextbtn() { eraseLastTextButton(); }

void cmdGettextbtnstr() {
    int32_t v = readStrVarTarget();
    if (v < 0) scriptError("语法错误", "gettextbtnstr第一自变量为数字变量。");
    int32_t number = nextNumber();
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
    setNumVariable(v, coreProcess().appWindow.inFront && plat::buttonHeld(plat::ButtonLeft) ? 1 : 0);
}

// ---------------------------------------------------------------- b-commands

void cmdBdef() { readString(interactionRun().buttons.b.noHoverCommand); }

void cmdBsp() {
    BButtonTable& T = interactionRun().buttons.b;
    BButton b;
    b.sprite = readNumber();
    if (skipBlanks() == ',') {
        b.normal = nextString();
        b.hover = nextString();
        b.pressed = nextString();
    } else {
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
    T.timeoutWaitsVoice = false;
    if (skipBlanks() == ',') T.timeoutWaitsVoice = nextNumber() != 0;
}

void cmdBtrans() { interactionRun().buttons.b.transparencyTest = true; }
void cmdBdown() { interactionRun().buttons.b.pressDecides = true; }
void cmdBcursor() { interactionRun().buttons.b.cursorKeys = true; }
void cmdBclear() { interactionRun().buttons.b.reset(); }

void cmdBexec() {
    const char* message = "bexec的自变量为文字变量或数字变量。";
    int32_t s = readStrVarTarget();
    if (s < 0) scriptError("语法错误", message);
    int32_t n = -1;
    if (skipBlanks() == ',') {
        expectComma();
        n = readNumVarTarget();
        if (n < 0) scriptError("语法错误", message);
    }
    int32_t number = -1;
    scriptSession().variables.strVariables[s] = bExecWait(number);
    if (n >= 0) setNumVariable(n, number);
}

// ---------------------------------------------------------------- numbers and bars

void markDisplay(int64_t x, int64_t y, int64_t w, int64_t h) {
    auto c = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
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
    if (slot < 0 || slot >= kDisplaySlots) return;
    NumberSlot& old = interactionRun().buttons.numbers[slot];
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
    if (old.used) markDisplay(old.x, old.y, old.filled(), old.height);
    old = b;
    markDisplay(b.x, b.y, b.filled(), b.height);
}

template <typename Slot, Slot (ButtonState::*Slots)[kDisplaySlots]>
void cmdClearSlots() {
    for (Slot& s : interactionRun().buttons.*Slots) s = Slot{};
    addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1);
}

// ---------------------------------------------------------------- blt and tal

void cmdBlt() {
    const int32_t dx = readNumber(), dy = nextNumber(), dw = nextNumber(), dh = nextNumber();
    const int32_t sx = nextNumber(), sy = nextNumber();
    int32_t sw = dw, sh = dh;
    if (skipBlanks() == ',') {
        sw = nextNumber();
        sh = nextNumber();
    }
    if (!interactionRun().buttons.image.live()) return;
    stretchAreaAverage(windowCanvas(), dx, dy, dw, dh, interactionRun().buttons.image, sx, sy, sw, sh);
    showWindowCanvas();
}

void cmdTal() {
    std::string word;
    readWord(word);
    const int32_t alpha = std::clamp(nextNumber(), 0, 255);
    const int slot = word == "l" ? StandLeft : word == "c" ? StandCentre : word == "r" ? StandRight : -1;
    if (graphicsRun().windowLayer.eraseWindow != 2) hideTextWindow();
    if (slot >= 0) {
        Surface& s = graphicsRun().scene.standing[slot].picture;
        s.alpha = alpha;
        const StandingPicture& p = graphicsRun().scene.standing[slot];
        if (!p.name.empty() && s.live()) addDirtyRect(p.x, p.y, p.x + s.cellWidth() + 1, p.y + s.height() + 1);
    }
    if (skipBlanks() == ',') {
        expectComma();
        readEffectTail();
        return;
    }
    ClipRect r = pendingRect();
    composeScreen(&r);
    runTransition(1, 0, "", &r);
}

}  // namespace

void registerButtonCommands() {
    using G = CommandGroup;
    struct Entry {
        const char* name;
        G group;
        CommandHandler handler;
    };
    using S = ButtonWaitSettings;
    static const Entry commands[] = {
        {"btndef", G::RunOnly, cmdBtndef},
        {"btn", G::RunOnly, cmdBtn},
        {"spbtn", G::RunOnly, cmdSpriteButton<0>},
        {"spbtn2", G::RunOnly, cmdSpriteButton<0, true>},
        {"existspbtn", G::RunOnly, cmdSpriteButton<0>},
        {"cellcheckspbtn", G::RunOnly, cmdSpriteButton<2>},
        {"exbtn", G::RunOnly, cmdExbtn<0>},
        {"cellcheckexbtn", G::RunOnly, cmdExbtn<2>},
        {"exbtn_d", G::RunOnly, cmdExbtnD},
        {"textexbtn", G::RunOnly, cmdTextexbtn},
        {"delbtn", G::RunOnly, cmdDelbtn},
        {"btncancel", G::RunOnly, cmdBtncancel},
        {"btnarea", G::RunOnly, cmdBtnarea},
        {"btndown", G::RunOnly, cmdBtndown},
        {"btn0down", G::RunOnly, cmdBtn0down},
        {"maskbtn", G::RunOnly, cmdMaskbtn},
        {"transbtn", G::Both, cmdTransbtn},
        {"btntime", G::RunOnly, cmdBtntime},
        {"btntimer", G::RunOnly, cmdBtntime},
        {"btntime2", G::RunOnly, cmdBtntime2},
        {"getbtntimer", G::RunOnly, cmdGetbtntimer},
        {"getmouseover", G::RunOnly, cmdGetmouseover},
        {"escoutcursor", G::RunOnly, cmdEscoutcursor},
        {"getcursor", G::RunOnly, cmdSwitch<&S::getCursor>},
        {"getenter", G::RunOnly, cmdGetenter},
        {"gettab", G::RunOnly, cmdSwitch<&S::getTab>},
        {"getfunction", G::RunOnly, cmdGetfunction},
        {"getpage", G::RunOnly, cmdSwitch<&S::getPage>},
        {"getpageup", G::RunOnly, cmdSwitch<&S::getPageUp>},
        {"getinsert", G::RunOnly, cmdSwitch<&S::getInsert>},
        {"getzxc", G::RunOnly, cmdSwitch<&S::getZxc>},
        {"getmclick", G::RunOnly, cmdSwitch<&S::getMiddleClick>},
        {"getskipoff", G::RunOnly, cmdSwitch<&S::getSkipOff>},
        {"spclclk", G::RunOnly, cmdSwitch<&S::spaceClicks>},
        {"btnwait", G::RunOnly, cmdBtnwait},
        {"btnwait2", G::RunOnly, cmdBtnwait2},
        {"textbtnwait", G::RunOnly, cmdTextbtnwait},
        {"selectbtnwait", G::RunOnly, cmdSelectbtnwait},
        {"tbtnwait", G::RunOnly, cmdTbtnwait},
        {"textbtnstart", G::Both, cmdTextbtnstart},
        {"textbtnoff", G::RunOnly, cmdTextbtnoff},
        {"erasetextbtn", G::RunOnly, cmdErasetextbtn},
        {"gettextbtnstr", G::RunOnly, cmdGettextbtnstr},
        {"isdown", G::RunOnly, cmdIsdown},
        {"bdef", G::RunOnly, cmdBdef},
        {"bsp", G::RunOnly, cmdBsp},
        {"btime", G::RunOnly, cmdBtime},
        {"btrans", G::RunOnly, cmdBtrans},
        {"bdown", G::RunOnly, cmdBdown},
        {"bcursor", G::RunOnly, cmdBcursor},
        {"bclear", G::RunOnly, cmdBclear},
        {"bexec", G::RunOnly, cmdBexec},
        {"prnum", G::RunOnly, cmdPrnum},
        {"prnumclear", G::RunOnly, cmdClearSlots<NumberSlot, &ButtonState::numbers>},
        {"bar", G::RunOnly, cmdBar},
        {"barclear", G::RunOnly, cmdClearSlots<BarSlot, &ButtonState::bars>},
        {"blt", G::RunOnly, cmdBlt},
        {"tal", G::RunOnly, cmdTal},
        {"usewheel", G::DefineOnly, cmdUsewheel},
        {"useescspc", G::DefineOnly, cmdUseescspc},
    };
    for (const Entry& c : commands) registerCommand(c.name, c.group, c.handler);
}
