// The commands of the waits, modes, traps, cursors, mouse and keys, and spwait.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "graphics/archive.h"
#include "graphics/image_load.h"
#include "graphics/sprite.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

// A requested reset counts as quitting here, so the loops of waittimer and spwait end on it as
// well. The flags are only read; whoever handles the request clears them.
bool quitting() {
    return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested || coreSession().waitInterruption.resetRequested;
}

// After click, lrclick and clickpos: the engine reset a wait asked for, and the
// game-loaded flag cleared.
void afterClickWait() {
    // The request is cleared before startRun, so the new run does not begin with the same reset
    // still pending.
    if (coreSession().waitInterruption.resetRequested) {
        coreSession().waitInterruption.resetRequested = false;
        startRun();
    }
    coreSession().waitInterruption.gameLoaded = false;
}

// ---------------------------------------------------------------- traps

enum class TrapWord { Label, Off, Stop, Resume };

// A trap operand: *label (or a string naming one), off, stop or resume.
TrapWord readTrapOperand(std::string& label, const char* message) {
    // The first character selects the form: * or a string operand is read as a label, anything
    // else as a control word. `label` is filled only for TrapWord::Label, so callers must not use
    // it for the other results.
    char c = skipBlanks();
    if (c == '*' || c == '"' || c == '$') {
        readLabelName(label);
        return TrapWord::Label;
    }
    std::string word;
    readWord(word);
    if (word == "off") return TrapWord::Off;
    if (word == "stop") return TrapWord::Stop;
    if (word == "resume") return TrapWord::Resume;
    // No value is returned after this line: the function relies on scriptError not coming back.
    scriptError("错误", message);
}

// stop, resume and off of a trap with this label and state.
void trapControl(TrapWord word, std::string& label, int32_t& state) {
    switch (word) {
    // An empty label is what marks a trap as absent, so the state can stay as it is: a later
    // resume finds no label and does not jump.
    case TrapWord::Off: label.clear(); break;
    // A second stop overwrites kTrapFiredWhileStopped, so a firing noted before it is forgotten
    // and resume then only rearms the trap.
    case TrapWord::Stop: state = kTrapStopped; break;
    // A trap that fired while stopped makes up for it now. With state 2 and label "*a", the state
    // becomes 0, the label is emptied and the script jumps to "*a"; with state 1 the trap is
    // merely armed again.
    case TrapWord::Resume: {
        bool fired = state == kTrapFiredWhileStopped;
        state = kTrapArmed;
        if (fired && !label.empty()) {
            std::string target;
            // The swap empties the trap's label before the jump, so a trap fires once and is then
            // gone.
            target.swap(label);
            gotoLabel(target);
        }
        break;
    }
    // Both callers handle Label themselves before calling, so this case only completes the switch.
    case TrapWord::Label: break;
    }
}

// keepKind: trap2 leaves the kind in force as it is.
void setClickTrap(TrapKind kind, bool keepKind, bool inSkipMode) {
    // The operand goes into a local first, so a control word leaves the label, kind and skip-mode
    // flag of the existing trap to trapControl.
    std::string label;
    TrapWord word = readTrapOperand(label, "trap命令的参数为off或*标签名称或stop或resume。");
    ClickTrap& t = interactionRun().waits.clickTrap;
    // All click-trap commands share one trap, so the control words work across them: "r_trap off"
    // also removes a trap set by lr_trap. The timer trap is a separate object and is not touched.
    if (word != TrapWord::Label) return trapControl(word, t.label, t.state);
    t.label = label;
    if (!keepKind) t.kind = kind;
    t.inSkipMode = inSkipMode;
    t.state = kTrapArmed;
    // Only one of the two traps is in force at a time. Setting a click trap switches the timer
    // trap out of force without erasing its label.
    interactionRun().waits.timerTrapInForce = false;
    // Clicks made before this command are dropped, so they cannot fire the trap that was just set.
    discardPendingClicks();
}

void cmdTrap() { setClickTrap(TrapKind::Left, false, false); }
void cmdLrTrap() { setClickTrap(TrapKind::LeftOrRight, false, false); }
void cmdRTrap() { setClickTrap(TrapKind::Right, false, false); }
// With keepKind true the Left passed here is ignored: after r_trap the kind stays Right, and on a
// trap never set before it is the default, Left.
void cmdTrap2() { setClickTrap(TrapKind::Left, true, true); }
void cmdLrTrap2() { setClickTrap(TrapKind::LeftOrRight, false, true); }

void cmdTimertrap() {
    std::string label;
    TrapWord word = readTrapOperand(label, "timertrap命令的第一参数为off或*标签名称或stop或resume。");
    TimerTrap& t = interactionRun().waits.timerTrap;
    // Control words take no time operand, so this returns before the comma is expected.
    if (word != TrapWord::Label) return trapControl(word, t.label, t.state);
    expectComma();
    int32_t ms = readNumber();
    t.label = label;
    // The sum wraps with the 32-bit tick counter: at tick 4294967000 a time of 500 gives deadline
    // 204. A plain less-than against the current tick would therefore be wrong near the wrap.
    t.deadline = plat::ticks() + static_cast<uint32_t>(ms);
    t.state = kTrapArmed;
    interactionRun().waits.timerTrapInForce = true;
    discardPendingClicks();
}

void cmdLrTrapValue() {
    int32_t v = readNumVarTargetOr("lr_trap_value的自变量为数字变量。");
    setNumVariable(v, interactionSession().waitLoop.lastTrapButton);
}

// ---------------------------------------------------------------- cursors and modes

void setCursor(bool absolute) {
    int32_t n = readNumber();
    expectComma();
    std::string image;
    readString(image);
    expectComma();
    int32_t x = readNumber();
    expectComma();
    int32_t y = readNumber();
    // All four operands are read before the check, and nothing is stored until it has passed. It
    // also keeps n within the two entries of `cursors`.
    if (n != 0 && n != 1) scriptError("错误", "游标为０（普通）和１（点选消除用）。");
    TextWaitCursor& c = interactionRun().waits.cursors[n];
    // The name is cut to the 255 bytes that TextWaitCursor allows, and the picture is loaded from
    // the cut name, so the stored name and the picture agree.
    c.imageName = image.substr(0, 255);
    c.image.setName("");
    Picture::load(c.image, c.imageName);
    c.absolute = absolute;
    c.offsetX = x;
    c.offsetY = y;
}

void cmdSetcursor() { setCursor(false); }
void cmdAbssetcursor() { setCursor(true); }

void cmdAutoclick() {
    int32_t ms = readNumber();
    // Negative intervals become 0, which means off.
    interactionSession().waitLoop.autoClick = std::max(ms, 0);
    postCommand(CmdClickDef);
}

void cmdSkipoff() {
    coreRun().playModes.skipMode = false;
    coreRun().playModes.autoMode = false;
}

void cmdIsskip() {
    int32_t v = readNumVarTargetOr("isskip的自变量为数字变量。");
    // Auto mode is tested first, so the result is 2 even when skip mode is on as well.
    setNumVariable(v, coreRun().playModes.autoMode ? 2 : coreRun().playModes.skipMode ? 1 : 0);
}

void cmdAutomode() {}
// The sign is kept because it selects the unit: -50 with a segment of 20 characters stands for
// 1000 ms.
void cmdAutomodeTime() { interactionSession().waitLoop.autoModeTime = readNumber(); }

void cmdAutomodeTime2() {
    // The operands come as minimum, time, maximum, with the auto-mode time in the middle. They are
    // stored only after all three have been read.
    int32_t low = readNumber();
    expectComma();
    int32_t time = readNumber();
    expectComma();
    int32_t high = readNumber();
    interactionSession().waitLoop.autoSpeedMin = low;
    interactionSession().waitLoop.autoModeTime = time;
    interactionSession().waitLoop.autoSpeedMax = high;
}

// ---------------------------------------------------------------- keys and mouse

// The key of a checkkey name; 0 for an empty or unknown name.
int keyForName(std::string name) {
    // Upper-casing makes the names case-insensitive. The cast to unsigned char is needed because
    // toupper is undefined for negative values, which bytes above 0x7F would give where char is
    // signed.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() == 1) {
        auto c = static_cast<unsigned char>(name[0]);
        if (c == ' ') return plat::KeySpace;
        // Single printable characters are their own key code in lower case, so "A" and "a" both
        // give 'a'. Control characters and bytes from 0x7F up give 0.
        return c >= 0x21 && c < 0x7F ? std::tolower(c) : 0;
    }
    static const struct { const char* name; int key; } kNames[] = {
        {"ESC", plat::KeyEscape}, {"CTRL", plat::KeyControl}, {"RETURN", plat::KeyReturn},
        {"ENTER", plat::KeyReturn}, {"UP", plat::KeyUp}, {"DOWN", plat::KeyDown},
        {"LEFT", plat::KeyLeft}, {"RIGHT", plat::KeyRight}, {"PAGEUP", plat::KeyPageUp},
        {"PAGEDOWN", plat::KeyPageDown}, {"SPACE", plat::KeySpace}, {"SHIFT", plat::KeyShift},
    };
    for (const auto& entry : kNames)
        if (name == entry.name) return entry.key;
    // Function keys: "F12" gives 12 and so KeyF1 + 11, which requires the key codes of F1 to F12
    // to be consecutive. "F0", "F05" and "F13" fall through to 0. A lone "F" was already taken as
    // the letter key above.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int f = std::atoi(name.c_str() + 1);
        if (f >= 1 && f <= 12 && name[1] != '0') return plat::KeyF1 + f - 1;
    }
    return 0;
}

void cmdCheckkey() {
    int32_t v = readNumVarTargetOr("check的第一自变量为数字变量。");
    expectComma();
    std::string name;
    readString(name);
    int key = keyForName(name);
    // Key 0 means an empty or unknown name; it stores 0 without asking for a key state.
    setNumVariable(v, key != 0 && keyDownInFront(key) ? 1 : 0);
}

void cmdGetmousepos() {
    int32_t vx = readNumVarTargetOr("getmousepos的第一自变量为数字变量。");
    expectComma();
    int32_t vy = readNumVarTargetOr("getmousepos的第二自变量为数字变量。");
    int x = 0, y = 0;
    plat::pointerPosition(x, y);
    setNumVariable(vx, x);
    setNumVariable(vy, y);
}

void cmdClickclear() {
    // (-1, -1) lies outside the window, so a script can tell "no click" from a click at (0, 0).
    coreProcess().inputSignals.lastClickX = -1;
    coreProcess().inputSignals.lastClickY = -1;
}

void cmdClick() {
    // The result of textWait is not needed: no text line is left to abandon here, and
    // afterClickWait looks at the interruption flags itself.
    textWait(kWaitNoCursor, 0, 0, 0, 0);
    afterClickWait();
}

void cmdClickpos() {
    // Both targets are read before the wait, so a wrong operand is reported at once rather than
    // after the player has clicked.
    int32_t vx = readNumVarTargetOr("clickpos的第一自变量为数字变量。");
    expectComma();
    int32_t vy = readNumVarTargetOr("clickpos的第二自变量为数字变量。");
    textWait(kWaitNoCursor, 0, 0, 0, 0);
    afterClickWait();
    // These are the last recorded click coordinates. When skip mode or automatic click ended the
    // wait, they need not belong to a click made during it.
    setNumVariable(vx, coreProcess().inputSignals.lastClickX);
    setNumVariable(vy, coreProcess().inputSignals.lastClickY);
}

void cmdLrclick() {
    // Clicks and requests from before the command are dropped, otherwise a stale one would end the
    // loop on its first pass.
    discardPendingClicks();
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    plat::noteWait("click");
    // This loop is used instead of textWait because a right click must count as an answer too. If
    // quitting ends it, commandResult keeps its earlier value.
    while (!scriptProcess().executor.quitRequested) {
        pumpMessageOrNap();
        // If both requests are set in the same pass, the left button wins and the result is 1.
        if (coreProcess().inputSignals.advanceRequest || coreProcess().inputSignals.rightClickRequest) {
            // getret reads which button: 1 left, 0 right.
            scriptSession().commandResult.number = coreProcess().inputSignals.advanceRequest ? 1 : 0;
            break;
        }
        idleStep();
    }
    // The click is used up here, so the next wait does not see the same request again.
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    afterClickWait();
}

void cmdGetjoypad() {
    for (int i = 0; i < 10; ++i) {
        if (i) expectComma();
        setNumVariable(readNumVarTargetOr("getjoypad的自变量为数字变量。"), 0);
    }
}

void cmdMousemode() {
    bool show = readNumber() != 0;
    coreProcess().appWindow.cursorHidden = !show;
    // Showing the pointer also drops a picture set by mousecursor and returns to the arrow. Hiding
    // leaves the customCursor flag as it was.
    if (show) {
        coreProcess().appWindow.customCursor = false;
        plat::setCursorImage(nullptr, 0, 0, 0, 0);
    }
    plat::setCursorVisible(show);
}

// Low byte first: the bytes 34 12 give 0x1234. There is no bounds check, so callers must have made
// sure that the bytes exist.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// The first picture of an uncompressed cursor (or icon) file as top-down RGBA
// with straight alpha. False for anything else.
bool decodeCursorFile(const std::vector<uint8_t>& f, std::vector<uint8_t>& rgba, int& w, int& h,
                      int& hotX, int& hotY) {
    // 22 bytes are the 6-byte file header plus one 16-byte directory entry, the least needed to
    // locate the first picture. Types 1 (icon) and 2 (cursor) are accepted.
    if (f.size() < 22 || le16(f, 0) != 0 || (le16(f, 2) != 1 && le16(f, 2) != 2) || le16(f, 4) == 0)
        return false;
    hotX = static_cast<int>(le16(f, 10));
    hotY = static_cast<int>(le16(f, 12));
    size_t at = le32(f, 18);
    // Testing `at` first keeps the subtraction from wrapping below zero. The 40 bytes are the
    // bitmap header whose fields are read next.
    if (at > f.size() || f.size() - at < 40) return false;
    uint32_t headerSize = le32(f, at);
    int32_t width = static_cast<int32_t>(le32(f, at + 4));
    // The stored height counts the colour rows and the mask rows together: 64 stands for a picture
    // 32 high. A negative, top-down height is turned down by the range check below.
    int32_t height = static_cast<int32_t>(le32(f, at + 8)) / 2;
    uint32_t bits = le16(f, at + 14);
    if (le32(f, at + 16) != 0 || width < 1 || width > 256 || height < 1 || height > 256) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    // A colour count of 0 means the full palette, so 4 bits give 16 entries. At 24 and 32 bits
    // there is no palette and the pixels follow the header directly.
    uint32_t colours = bits <= 8 ? (le32(f, at + 32) ? le32(f, at + 32) : 1u << bits) : 0;
    if (colours > 256 || headerSize < 40) return false;
    size_t palette = at + headerSize;
    size_t pixels = palette + size_t(colours) * 4;
    // Rows are padded to whole 4-byte units: width 10 at 24 bits is 240 bits, rounded up to 8
    // units or 32 bytes. The mask uses the same rule with one bit per pixel.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    size_t mask = pixels + stride * height;
    // The mask is the last block, so checking its end also covers the palette and colour rows that
    // the loop reads without further checks.
    if (palette > f.size() || mask + maskStride * height > f.size()) return false;
    w = width;
    h = height;
    rgba.assign(size_t(w) * h * 4, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // The file stores the bottom row first, so output row 0 of a 32-row picture comes from
        // file row 31.
        const uint8_t* row = &f[pixels + stride * (h - 1 - y)];
        const uint8_t* maskRow = &f[mask + maskStride * (h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            uint8_t* out = &rgba[(size_t(y) * w + x) * 4];
            const uint8_t* bgr;
            if (bits <= 8) {
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 gives
                // byte 1 and shift 0, the low half of that byte.
                int shift = 8 - bits - (x * bits) % 8;
                uint32_t index = (row[x * bits / 8] >> shift) & ((1u << bits) - 1);
                // An index past a shortened palette falls back to entry 0 instead of reading into
                // the pixel data.
                if (index >= colours) index = 0;
                bgr = &f[palette + index * 4];
            } else {
                bgr = row + x * (bits / 8);
            }
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            // A set mask bit means transparent. Pixels meant to invert the screen also have it
            // set, so they come out transparent too.
            out[3] = (maskRow[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            if (bits == 32 && bgr[3]) anyAlpha = true;
        }
    }
    // Real alpha replaces the mask only if at least one 32-bit pixel has a nonzero value. In a
    // file whose alpha bytes are all zero the mask result stays, since the cursor would otherwise
    // be invisible.
    if (anyAlpha)
        for (int i = 0; i < w * h; ++i)
            rgba[size_t(i) * 4 + 3] = f[pixels + stride * (h - 1 - i / w) + (i % w) * 4 + 3];
    return true;
}

void cmdMousecursor() {
    char c = skipBlanks();
    // A bare word can only be "off"; a file name has to come as a string.
    if (isWordStart(c)) {
        std::string word;
        readWord(word);
        if (word != "off") scriptError("错误", "mousecursor的参数是off或文件名称。");
        coreProcess().appWindow.customCursor = false;
        plat::setCursorImage(nullptr, 0, 0, 0, 0);
        return;
    }
    std::string file;
    readString(file);
    std::vector<uint8_t> bytes;
    // A file that cannot be found is a script error, while one that is found but cannot be decoded
    // is passed over below without a message.
    if (!loadMedia(file, bytes)) scriptError("错误", "找不到游标档案。");
    std::vector<uint8_t> rgba;
    int w = 0, h = 0, hotX = 0, hotY = 0;
    if (!decodeCursorFile(bytes, rgba, w, h, hotX, hotY)) return;   // not a picture we read: the arrow stays
    coreProcess().appWindow.customCursor = true;
    plat::setCursorImage(rgba.data(), w, h, hotX, hotY);
}

// ---------------------------------------------------------------- timed waits

void cmdDelay() { timedWait(readNumber(), true); }
void cmdWait() { timedWait(readNumber(), false); }
void cmdResettimer() { interactionSession().waitLoop.timerBase = plat::ticks(); }

void cmdWaittimer() {
    uint32_t end = interactionSession().waitLoop.timerBase + static_cast<uint32_t>(readNumber());
    // The signed difference stays right across a wrap of the counter: end 204 at tick 4294967000
    // leaves 500. Once the time has passed it is zero or negative, so a late waittimer returns at
    // once.
    auto left = [end] { return static_cast<int32_t>(end - plat::ticks()); };
    while (left() > 0 && !quitting()) {
        pumpMessage();
        idleStep();
        // Naps of at most 2 ms keep messages and the idle step served during long waits.
        if (left() > 0) plat::sleepMs(static_cast<uint32_t>(std::min(left(), 2)));
    }
}

// Waits until sprite n's cell animation reaches its end.
void cmdSpwait() {
    PlainSprite* sprite = plainSprite(readNumber());
    if (!sprite || sprite->name.empty() || !sprite->visible) return;
    Picture& s = sprite->picture;
    // The loops below end only when the cell changes, so pictures without a running cell animation
    // return here.
    if (s.cellCount <= 1 || s.animMode == 3 || s.cellDelay == kNoAnimationDelay) return;
    // One turn of waiting; false means the wait must be given up. Nothing in this function moves
    // s.cell, so the loops depend on the work done in these turns.
    auto step = [] {
        plat::sleepMs(1);
        pumpMessage();
        idleStep();
        return !quitting();
    };
    // A cellDelay of -1 selects the list of delays per cell. The index is clamped, so with three
    // delays cell 5 uses the last one, and an empty list gives 0.
    auto cellDelay = [&s] {
        if (s.cellDelay != -1) return s.cellDelay;
        return s.cellDelays.empty() ? 0 : s.cellDelays[std::clamp<size_t>(s.cell, 0, s.cellDelays.size() - 1)];
    };
    // Elapsed time is an unsigned difference and so survives a wrap of the counter. Negative times
    // count as 0.
    auto pause = [&](int32_t ms) {
        const uint32_t from = plat::ticks();
        while (plat::ticks() - from < static_cast<uint32_t>(std::max(ms, 0)))
            if (!step()) return;
    };
    // The animation must first leave cell 0. In mode 2, where cell 0 is also the target, the wait
    // would otherwise be over before it began.
    if (s.animMode != 1)
        while (s.cell == 0)
            if (!step()) return;
    // Mode 2 ends back on cell 0, the others on the last cell: with 4 cells the target is 3.
    const int32_t target = s.animMode == 2 ? 0 : s.cellCount - 1;
    while (s.cell != target)
        if (!step()) return;
    // This must be read before cellDelay is overwritten below, because the lambda looks at that
    // field.
    int32_t delay = cellDelay();
    // Mode 1 needs no freezing: only the display time of its last cell is waited out.
    if (s.animMode == 1) return pause(delay);
    int32_t saved = s.cellDelay;
    // The delay is switched off during the pause so that a repeating animation does not run past
    // its end cell. `pause` returns here even when quitting, so the saved value is put back in
    // that case too.
    s.cellDelay = kNoAnimationDelay;
    pause(delay);
    s.cellDelay = saved;
    s.animStart = 0;
}

}  // namespace

// The group of a row says where the command is accepted: R while the script runs, D in the define
// block, B in both. The rows have static storage because the returned span only points at them.
std::span<const CommandRow> waitCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"autoclick", R, "waits and clicks", "n", "Text waits end by themselves every n ms (0: off)", cmdAutoclick},
        {"lr_trap", R, "waits and clicks", "(l|w:off/stop/resume)",
         "Jumps to l on the next left or right click", cmdLrTrap},
        {"r_trap", R, "waits and clicks", "(l|w:off/stop/resume)", "Jumps to l on the next right click", cmdRTrap},
        {"lr_trap2", R, "waits and clicks", "(l|w:off/stop/resume)",
         "As lr_trap, also firing in skip mode", cmdLrTrap2},
        {"trap2", R, "waits and clicks", "(l|w:off/stop/resume)",
         "As trap, also firing in skip mode; keeps the click kind in force", cmdTrap2},
        {"timertrap", R, "waits and clicks", "(l,n|w:off/stop/resume)",
         "Jumps to l after n milliseconds; off, stop or resume control it", cmdTimertrap},
        {"trap", R, "waits and clicks", "(l|w:off/stop/resume)",
         "Jumps to l on the next left click; off, stop or resume control it", cmdTrap},
        {"setcursor", R, "waits and clicks", "n,s,n,n",
         "Sets text-wait cursor n (0 click, 1 page): picture and offset from the next cell", cmdSetcursor},
        {"abssetcursor", R, "waits and clicks", "n,s,n,n",
         "As setcursor, with the offset as an absolute screen position", cmdAbssetcursor},
        {"skipoff", R, "waits and clicks", "", "Switches skip mode and auto mode off", cmdSkipoff},
        {"isskip", R, "waits and clicks", "%", "Stores 2 in auto mode, 1 in skip mode, else 0", cmdIsskip},
        {"checkkey", R, "waits and clicks", "%,s",
         "Stores 1 if the named key is held while the window is in front, else 0", cmdCheckkey},
        {"delay", R, "waits and clicks", "n", "Waits n milliseconds; a click or the skip key ends it early", cmdDelay},
        {"wait", R, "waits and clicks", "n", "Waits n milliseconds; only quitting or a reset ends it early", cmdWait},
        {"resettimer", R, "waits and clicks", "", "Sets the timer base to now", cmdResettimer},
        {"waittimer", R, "waits and clicks", "n", "Waits until n milliseconds after the last resettimer", cmdWaittimer},
        {"getjoypad", R, "waits and clicks", "%,%,%,%,%,%,%,%,%,%",
         "Sets all ten variables to 0 (no joystick support)", cmdGetjoypad},
        {"click", R, "waits and clicks", "", "Waits for a click without a cursor", cmdClick},
        {"lrclick", R, "waits and clicks", "",
         "Waits for a left click (result 1) or right click (result 0)", cmdLrclick},
        {"clickclear", R, "waits and clicks", "", "Forgets the last click position (-1, -1)", cmdClickclear},
        {"lr_trap_value", R, "waits and clicks", "%", "Stores which button fired the last click trap", cmdLrTrapValue},
        {"clickpos", R, "waits and clicks", "%,%", "Waits for a click, then stores its position", cmdClickpos},
        {"getmousepos", R, "waits and clicks", "%,%", "Stores the pointer position in the window", cmdGetmousepos},
        {"spwait", R, "sprites", "n", "Waits until the cell animation of sprite n reaches its end", cmdSpwait},
        {"automode_time", B, "waits and clicks", "n",
         "Sets the auto-mode wait in ms (negative: per character)", cmdAutomodeTime},
        {"automode_time2", B, "waits and clicks", "n,n,n",
         "Sets the auto-speed dialog minimum, the auto-mode time and the maximum", cmdAutomodeTime2},
        {"mousemode", B, "waits and clicks", "n", "Hides (0) or shows (nonzero) the mouse pointer", cmdMousemode},
        {"mousecursor", B, "waits and clicks", "(w:off|s)",
         "Uses a cursor file as mouse pointer; off returns to the arrow", cmdMousecursor},
        {"automode", D, "waits and clicks", "", "Accepted for compatibility; does nothing", cmdAutomode},
    };
    return rows;
}
