// The background and standing-picture commands, the layer settings and the
// refresh commands.
#include <string>

#include "core/coords.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"   // shownWidth, shownHeight
#include "graphics/transition.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

// 0xRRGGBB as the 0x00BBGGRR of a fill.
uint32_t fillColour(int32_t rgb) {
    // Red and blue trade places while green stays, so 0x112233 becomes 0x332211. The mask on the
    // shifted red also drops anything above 24 bits.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The corners are inclusive, hence the - 1: a 640x480 screen is marked from 0,0 to 639,479.
void markWholeScreen() { addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1); }

// The background from a bg argument: a colour text or a picture specification.
void setBackground(const std::string& arg) {
    // The argument text is stored before anything is loaded, and getbgname later hands out this
    // same text, for example "black" or "#FF0000".
    graphicsRun().scene.backgroundName = arg;
    Picture& bg = graphicsRun().scene.background;
    int32_t colour = -1;
    if (arg == "black") colour = 0;
    else if (arg == "white") colour = 0xFFFFFF;
    else if (!arg.empty() && arg[0] == '#') colour = parseColour(arg.c_str() + 1);
    // -1 means that no colour was recognised and the argument is a picture specification. Black is
    // 0, so the test must include zero.
    if (colour >= 0) {
        // An x of -1 stands for no bgalia area. With an area set, a colour background gets only
        // the area's size instead of the screen's.
        bool area = graphicsSession().layers.bgAreaX != -1;
        int w = area ? graphicsSession().layers.bgAreaWidth : coreProcess().screenWidth, h = area ? graphicsSession().layers.bgAreaHeight : coreProcess().screenHeight;
        bg.create(w, h, 24);
        bg.fillRect(0, 0, w, h, fillColour(colour));
        return;
    }
    Picture::load(bg, arg);
    // Without a loaded picture there is nothing to measure or centre.
    if (!bg.live()) return;
    int w = bg.cellWidth(), h = bg.height();
    if (w == coreProcess().screenWidth && h == coreProcess().screenHeight) return;
    // Centred on black in a screen-sized picture.
    Surface& work = graphicsSession().screen.work;
    // The picture goes through the shared work surface because bg.create below replaces the very
    // surface it is read from. On a 640x480 screen a 400x300 picture lands at x = 320 - 200 = 120
    // and y = 240 - 150 = 90. Whatever the work surface held before is lost.
    work.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
    work.blitFrom(coreProcess().screenWidth / 2 - w / 2, coreProcess().screenHeight / 2 - h / 2, w, h, &bg.surface, 0, 0);
    bg.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
    bg.surface.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &work, 0, 0);
}

// The rectangle comes from the slot's present position and picture size, so it has to be marked
// before a picture is moved or released, and again once a new one is placed. A slot with an empty
// name counts as free and marks nothing.
void addStandingRect(int slot) {
    const StandingPicture& p = graphicsRun().scene.standing[slot];
    if (p.name.empty()) return;
    const Picture& s = graphicsRun().scene.standing[slot].picture;
    addDirtyRect(p.x, p.y, coords::add(p.x, shownWidth(s), 1), coords::add(p.y, shownHeight(s), 1));
}

// Marking must come first: once the name is cleared, addStandingRect would skip the slot and the
// old picture's area would not be redrawn.
void removeStanding(int slot) {
    addStandingRect(slot);
    graphicsRun().scene.standing[slot].picture.release();
    graphicsRun().scene.standing[slot].name.clear();
}

// l, c, r -> slot; anything else -1.
int standingSlot(const std::string& letter) {
    if (letter == "l") return StandLeft;
    if (letter == "c") return StandCentre;
    if (letter == "r") return StandRight;
    return -1;
}

// The window goes before a picture changes; ld and cl keep it under erasetextwindow 2.
void hideWindowForStanding() {
    if (graphicsRun().windowLayer.eraseWindow != 2) hideTextWindow();
}

// bg picture-or-colour, effect tail
void cmdBg() {
    hideTextWindow();
    std::string arg;
    char c = skipBlanks();
    // Both the colour slice and the rewind below count from here, the first character after the
    // blanks.
    int32_t start = scriptSession().source.scriptCursor;
    if (c == '#') {
        readColour();
        arg.assign(scriptSession().source.scriptBuffer + start, scriptSession().source.scriptCursor - start);
    } else {
        std::string word;
        if (isWordStart(c)) readWord(word);
        if (word == "black" || word == "white") {
            arg = word;
        } else {
            // The word was read only to test for the two colour names. Any other argument is read
            // again from its start, so that readString sees all of it.
            scriptSession().source.scriptCursor = start;
            readString(arg);
        }
    }
    setBackground(arg);
    // The slots are emptied without marking each one, since the whole screen is marked right
    // after.
    for (int s = 0; s < kStandingSlots; ++s) {
        graphicsRun().scene.standing[s].name.clear();
        graphicsRun().scene.standing[s].picture.release();
    }
    markWholeScreen();
    expectComma();
    readEffectTail();
}

// ld l|c|r, picture, effect tail
void cmdLd() {
    hideWindowForStanding();
    std::string letter, spec;
    readWord(letter);
    expectComma();
    readString(spec);   // read for any letter; only l, c and r load it
    int slot = standingSlot(letter);
    if (slot >= 0) {
        // This marks the picture being replaced, still at its old place and size; the second call
        // below marks the new one.
        addStandingRect(slot);
        StandingPicture& p = graphicsRun().scene.standing[slot];
        Picture& s = graphicsRun().scene.standing[slot].picture;
        // Only the stored name is cut to kStandingNameSize - 1 characters; the load below gets the
        // full specification.
        p.name = spec.substr(0, kStandingNameSize - 1);
        Picture::load(s, spec);
        // The picture is centred on its slot's line and stands on the base line. With a centre
        // line of 320, a base line of 480 and a 201x400 picture, x is 320 - 100 = 220 and y is 480
        // - 400 = 80.
        p.x = coords::sub(graphicsSession().layers.centreLine[slot], shownWidth(s) / 2);
        p.y = coords::sub(graphicsSession().layers.baseLine, shownHeight(s));
        addStandingRect(slot);
    }
    expectComma();
    readEffectTail();
}

// cl l|c|r|a, effect tail
void cmdCl() {
    hideWindowForStanding();
    std::string letter;
    readWord(letter);
    if (letter == "a") {
        for (int s = 0; s < kStandingSlots; ++s) removeStanding(s);
    } else if (int slot = standingSlot(letter); slot >= 0) {
        removeStanding(slot);
    }
    // The comma and the effect tail are read whatever the letter was, so an unknown letter removes
    // nothing but the arguments are still consumed.
    expectComma();
    readEffectTail();
}

void cmdHumanz() {
    int32_t n = readNumber();
    // Both 0 and 999 are accepted, and the check comes before the setting is changed.
    if (n < 0 || n > 999) scriptError("错误", "humanz的指定超出范围。");
    graphicsSession().layers.humanz = n;
}

void cmdHumanpos() {
    // The numbers are stored in slot order. ld uses them when it places a picture; the x of a
    // picture already loaded is not recomputed here.
    for (int s = 0; s < kStandingSlots; ++s) {
        if (s) expectComma();
        graphicsSession().layers.centreLine[s] = readNumber();
    }
}

// As with humanpos, ld applies the value to the next picture it places, and nothing is moved or
// marked here.
void cmdUnderline() { graphicsSession().layers.baseLine = readNumber(); }

// humanorder text, effect tail
void cmdHumanorder() {
    std::string order;
    readString(order);
    // At most three letters are kept, one for each slot, and they are not checked here. A new
    // order can change any overlap, so the whole screen is marked.
    graphicsSession().layers.humanorder = order.substr(0, 3);
    markWholeScreen();
    expectComma();
    readEffectTail();
}

void cmdWindowback() { graphicsSession().layers.windowback = true; }

void cmdBgalia() {
    // The pointers fix the argument order x, y, width, height. Each value is stored as soon as it
    // is read.
    int32_t* fields[] = {&graphicsSession().layers.bgAreaX, &graphicsSession().layers.bgAreaY, &graphicsSession().layers.bgAreaWidth, &graphicsSession().layers.bgAreaHeight};
    for (int i = 0; i < 4; ++i) {
        if (i) expectComma();
        *fields[i] = readNumber();
    }
}

void cmdGetbgname() {
    int32_t n = readStrVarTarget();
    // A negative result is no usable index, so it is reported before the variable table is
    // touched.
    if (n < 0) scriptError("语法错误", "getbgname的第一自变量为文字变量。");
    scriptSession().variables.strVariables[n] = graphicsRun().scene.backgroundName;
}

void cmdRepaint() {
    // Composing without a rectangle covers the whole screen, whereas animateCells passes only its
    // pending rectangle.
    composeScreen();
    runTransition(1, 0, "");
}

// The effect tail is all there is to read here; it is the same tail that ends bg, ld, cl and
// humanorder.
void cmdPrint() { readEffectTail(); }

}  // namespace

// Unlike bg, this leaves the standing pictures in place, marks no area and reads no effect tail,
// so those steps are up to the caller.
void loadBackground(const std::string& specification) { setBackground(specification); }

std::span<const CommandRow> screenCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    // The returned span only points at the rows, so the table needs static storage to outlive the
    // call.
    static constexpr CommandRow rows[] = {
        {"humanpos", B, "screen", "n,n,n",
         "Sets the centre lines of the left, centre and right standing pictures", cmdHumanpos},
        {"underline", B, "screen", "n", "Sets the base line (bottom edge) of the standing pictures", cmdUnderline},
        {"windowback", D, "screen", "", "Composes the text window below the sprites at or below humanz", cmdWindowback},
        {"bgalia", D, "screen", "n,n,n,n", "Limits the background to the area x, y, width, height", cmdBgalia},
        {"getbgname", D, "screen", "$", "Stores the name of the current background in $n", cmdGetbgname},
        {"humanz", D, "screen", "n",
         "Sets the sprite number above which sprites go under the standing pictures", cmdHumanz},
        {"bg", R, "screen", "(w:black/white|c|s),e",
         "Sets the background picture or colour and removes the standing pictures", cmdBg},
        {"ld", R, "screen", "w:l/c/r,s,e", "Loads a standing picture into the left, centre or right slot", cmdLd},
        {"cl", R, "screen", "w:l/c/r/a,e", "Removes the standing picture of a slot, or all three with a", cmdCl},
        {"repaint", R, "screen", "", "Composes the whole screen and shows it at once", cmdRepaint},
        {"humanorder", R, "screen", "s,e",
         "Sets the drawing order of the standing pictures (letters l, c, r; first on top)", cmdHumanorder},
        {"print", R, "screen", "e", "Shows the pending screen changes with a transition", cmdPrint},
    };
    return rows;
}
