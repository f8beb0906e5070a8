// The sprite commands of both families.
#include <algorithm>
#include <climits>
#include <string>

#include "core/coords.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/variables.h"

namespace {

// Reads ", number" when a comma follows.
bool readOptional(int32_t& value) {
    // Leaves value untouched when no comma follows, so the default the caller stored beforehand
    // stands; the result tells a given value apart from that default.
    if (skipBlanks() != ',') return false;
    expectComma();
    value = readNumber();
    return true;
}

// An alpha change of msp and msp2: no alpha counts as opaque.
int32_t movedAlpha(int32_t alpha, int32_t delta) {
    // The sum is formed in 64 bits, so a huge delta saturates instead of wrapping. From no alpha
    // (-1) a change of -55 gives 255 - 55 = 200; from 100 a change of +200 gives 300, held at 255.
    return std::clamp<int64_t>(int64_t(alpha == -1 ? 255 : alpha) + delta, 0, 255);
}

// One addition or subtraction of 360.
int32_t normaliseTurn(int64_t degrees) {
    // One step only, so the result lies in 0..359 just for inputs from -360 to 719: 370 becomes 10
    // and -20 becomes 340, but 800 becomes 440 and stays there.
    if (degrees >= 360) degrees -= 360;
    else if (degrees < 0) degrees += 360;
    return coords::sat(degrees);
}

// The dirty rectangle is given by its last pixels, hence the - 1: a 640 wide screen is 0..639.
void markWholeScreen() { addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1); }

// Cuts the specification to 255 bytes, which leaves room for the terminating NUL counted in
// kSpriteNameSize.
std::string spriteName(const std::string& spec) { return spec.substr(0, kSpriteNameSize - 1); }

// ------------------------------------------------------------ plain sprites

int32_t index(const PlainSprite& s) { return static_cast<int32_t>(&s - graphicsSession().sprites.plain); }

// Callers that change a shown sprite call this before the change, for the area it leaves, and
// again after it, for the area it takes. A free or hidden sprite adds nothing, as it has no pixels
// on screen.
void markIfShown(const PlainSprite& s) {
    if (!s.name.empty() && s.visible) markSpriteDirty(index(s));
}

// A sprite that the move commands may use: named and inside the table.
PlainSprite& definedSprite(int32_t n) {
    // The name is tested as well as the range because a removed sprite keeps its slot and only
    // loses its name. Returning a reference spares the move commands a null check, which holds
    // only as long as the error call does not come back here.
    PlainSprite* s = plainSprite(n);
    if (!s || s->name.empty()) scriptErrorf("错误", "使用了没有定义的Sprite%d。", n);
    return *s;
}

// lsp / lsph n, spec, x, y [, alpha]; a layer spec ("*n") has no position.
void loadPlain(int32_t visible) {
    // Arguments are consumed strictly in script order, and the sprite is not touched until the
    // whole list has been read and the number checked.
    hideTextWindow();
    int32_t n = readNumber();
    expectComma();
    std::string spec;
    readString(spec);
    // The position is decided by the first character of the specification: "*3" is followed
    // directly by the optional alpha, while a picture name must be followed by x and y.
    const bool layer = !spec.empty() && spec[0] == '*';
    int32_t x = 0, y = 0, alpha = -1;
    if (!layer) {
        expectComma();
        x = readNumber();
        expectComma();
        y = readNumber();
    }
    // -1 stands for "no alpha", so hasAlpha is kept separately to tell an omitted argument from a
    // written -1.
    const bool hasAlpha = readOptional(alpha);
    PlainSprite* s = plainSprite(n);
    if (!s) scriptErrorf("错误", "Sprite编号%d超出范围。", n);
    // Marks the old rectangle while the old name, position and picture are still in place; after
    // the load its size would be lost.
    markIfShown(*s);
    s->name = spriteName(spec);
    Picture::load(s->picture, spec);
    // A layer sprite leaves the position of the slot's former content as it was.
    if (!layer) s->x = x, s->y = y;
    s->visible = visible;
    // Applied after the load so that the load cannot replace it. Without the argument the picture
    // keeps whatever alpha the load left, and the value is stored here without the 0..255 limit
    // that msp and amsp apply.
    if (hasAlpha) s->picture.alpha = alpha;
    markIfShown(*s);
}

void cmdLsp() { loadPlain(1); }
void cmdLsph() { loadPlain(0); }

// The order matters: markIfShown needs the name, and the rectangle needs the picture, so both are
// dropped only after marking. Position and visible flag remain in the slot.
void removePlain(PlainSprite& s) {
    markIfShown(s);
    s.name.clear();
    s.picture.release();
}

void cmdCsp() {
    hideTextWindow();
    int32_t n = readNumber();
    // A single removal ignores numbers outside the table and keeps the sprite's position; only the
    // -1 form below also moves the freed sprites to (-1000, -1000).
    if (n != -1) {
        if (PlainSprite* s = plainSprite(n)) removePlain(*s);
        return;
    }
    for (PlainSprite& s : graphicsSession().sprites.plain) {
        // Free slots are skipped, so their positions are not changed to -1000 either.
        if (s.name.empty()) continue;
        removePlain(s);
        s.x = s.y = -1000;
    }
}

void cmdVsp() {
    hideTextWindow();
    int32_t n = readNumber();
    expectComma();
    // Reduced to 0 or 1 so that the comparison with the stored flag below works: vsp n,5 on a
    // visible sprite changes nothing and causes no redraw.
    int32_t v = readNumber() != 0;
    PlainSprite* s = plainSprite(n);
    if (!s || s->name.empty() || s->visible == v) return;
    s->visible = v;
    // Marks unconditionally, because markIfShown would skip a sprite that has just been hidden,
    // and its pixels would stay on screen.
    markSpriteDirty(n);
}

// msp n, dx, dy [, dalpha] and amsp n, x, y [, alpha].
void movePlain(bool relative) {
    // Both forms read the same arguments and differ only in whether the values are added to or
    // replace the stored ones. An undefined sprite is reported only after all arguments are read.
    hideTextWindow();
    int32_t n = readNumber();
    expectComma();
    int32_t x = readNumber();
    expectComma();
    int32_t y = readNumber();
    int32_t alpha = 0;
    const bool hasAlpha = readOptional(alpha);
    PlainSprite& s = definedSprite(n);
    markIfShown(s);
    s.x = relative ? coords::add(s.x, x) : x;
    s.y = relative ? coords::add(s.y, y) : y;
    // Without the argument the alpha is left alone, including -1 for none. The absolute form
    // clamps, so amsp with alpha -1 gives 0, fully transparent, and not the "no alpha" state.
    if (hasAlpha)
        s.picture.alpha = relative ? movedAlpha(s.picture.alpha, alpha) : std::clamp(alpha, 0, 255);
    markIfShown(s);
}

void cmdMsp() { movePlain(true); }
void cmdAmsp() { movePlain(false); }

void cmdCell() {
    int32_t n = readNumber();
    expectComma();
    int32_t c = readNumber();
    PlainSprite* s = plainSprite(n);
    if (!s) return;
    s->picture.cell = c;   // drawing clamps it
    // Restarting the clock gives the chosen cell its time from now on, instead of counting from
    // the start of the cell shown before.
    s->picture.animStart = plat::ticks();
    markIfShown(*s);
}

void cmdSpreload() {
    int32_t n = readNumber();
    // The text window's picture is reloaded from the window image name, and only if one is set;
    // the screen is marked only while the window is shown.
    if (n == -1) {
        if (graphicsRun().windowLayer.windowImageName.empty()) return;
        graphicsRun().windowLayer.picture.name[0] = '\0';
        Picture::load(graphicsRun().windowLayer.picture, graphicsRun().windowLayer.windowImageName);
        if (graphicsRun().windowLayer.shown)
            addDirtyRect(graphicsRun().windowLayer.x1, graphicsRun().windowLayer.y1, graphicsRun().windowLayer.x2 + 2, graphicsRun().windowLayer.y2 + 2);
        return;
    }
    PlainSprite* s = plainSprite(n);
    if (!s || s->name.empty()) return;
    // The picture's own name is blanked before loading the same specification again, so the load
    // finds no earlier name there. The sprite's name is a separate string and supplies the
    // specification.
    s->picture.name[0] = '\0';
    Picture::load(s->picture, s->name);
    markIfShown(*s);
}

// The picture of sprite n for the queries; null outside the table.
const Picture* queryPicture(int32_t n) {
    // A free sprite inside the table still yields its picture; shownWidth and shownHeight then
    // give 0 for it because released pixels are not live.
    const PlainSprite* s = plainSprite(n);
    return s ? &s->picture : nullptr;
}

void cmdGetspsize() {
    int32_t n = readNumber();
    const char* messages[] = {"getspsize的第二自变量为数字变量。", "getspsize的第三自变量为数字变量。",
                              "getspsize的第四自变量为数字变量。"};
    // All targets are parsed before anything is stored, so a bad later argument raises its error
    // before the earlier variables are changed.
    int32_t targets[3];
    int count = 0;
    for (; count < 3; ++count) {
        // Only the third variable is optional: the first two rounds insist on a comma, the last
        // one stops quietly without it. count then limits the stores below to 2 or 3.
        if (count == 2 && skipBlanks() != ',') break;
        expectComma();
        targets[count] = readNumVarTarget();
        if (targets[count] < 0) scriptError("语法错误", messages[count]);
    }
    // Outside the table: the values of an empty picture.
    const Picture* s = queryPicture(n);
    // A released picture gives width and height 0 but still its own cell count; a number outside
    // the table gives 0, 0 and 1.
    const int32_t values[] = {s ? shownWidth(*s) : 0, s ? shownHeight(*s) : 0, s ? s->cellCount : 1};
    for (int i = 0; i < count; ++i) setNumVariable(targets[i], values[i]);
}

void cmdGetspmode() {
    int32_t v = readNumVarTarget();
    if (v < 0) scriptError("语法错误", "getspmode的第一自变量为数字变量。");
    expectComma();
    const PlainSprite* s = plainSprite(readNumber());
    // Reports the sprite's own flag only. allsphide and the sphide range do not alter it, so a
    // sprite hidden by them can still read as 1.
    setNumVariable(v, s ? s->visible : 0);
}

// The sprites' own visible flags stay as they are, so resuming brings back exactly those that were
// visible. The whole screen is marked since the affected sprites may lie anywhere.
void setHidden(bool& flag, bool value) {
    flag = value;
    markWholeScreen();
}
void cmdAllsphide() { setHidden(graphicsSession().sprites.allHidden, true); }
void cmdAllspresume() { setHidden(graphicsSession().sprites.allHidden, false); }
void cmdAllsp2hide() { setHidden(graphicsSession().sprites.allSecondHidden, true); }
void cmdAllsp2resume() { setHidden(graphicsSession().sprites.allSecondHidden, false); }

void cmdSphide() {
    // Both ends belong to the range, and a new call replaces the old range instead of adding to
    // it. With from above to, as in 20, 10, no sprite is hidden.
    graphicsSession().sprites.hiddenFrom = readNumber();
    expectComma();
    graphicsSession().sprites.hiddenTo = readNumber();
    markWholeScreen();
}

void cmdSpresume() {
    // An inverted range is the "nothing hidden" state, the same as the table's initial values: no
    // number is both >= 9999 and <= -9999.
    graphicsSession().sprites.hiddenFrom = 9999;
    graphicsSession().sprites.hiddenTo = -9999;
    markWholeScreen();
}

void cmdSpstr() {
    std::string text;
    readString(text);
    runSpriteControl(text);
}

void cmdSpRgbGradation() {
    int32_t v[11];
    for (int i = 0; i < 11; ++i) {
        if (i) expectComma();
        v[i] = readNumber();
    }
    // The order of the values is the sprite number, the first row's colour (1 to 3), the last
    // row's colour (4 to 6), the key colour (7 to 9) and the mask (10).
    spRgbGradation(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
}

// ------------------------------------------------------------ second family

int32_t index(const SecondSprite& s) { return static_cast<int32_t>(&s - graphicsSession().sprites.second); }

// The hidden range of sphide is not consulted here, as it applies to plain sprites only.
void markIfShown(const SecondSprite& s) {
    if (!s.name.empty() && s.visible) markSprite2Dirty(index(s));
}

SecondSprite& definedSprite2(int32_t n) {
    SecondSprite* s = secondSprite(n);
    if (!s || s->name.empty()) scriptErrorf("错误", "使用了没有定义的Sprite2%d。", n);
    return *s;
}

// Centre x, centre y, x scale, y scale, rotation.
struct Placement {
    int32_t v[5];
};
// Each value is preceded by its own comma, so this must be called directly after the argument
// before the group, whether that is the number (msp2, amsp2) or the specification (lsp2).
Placement readPlacement() {
    Placement p;
    for (int32_t& v : p.v) {
        expectComma();
        v = readNumber();
    }
    return p;
}

// lsp2 and its companions: n, spec, cx, cy, xscale, yscale, rotation [, alpha].
void loadSecond(int32_t visible, int32_t blend) {
    hideTextWindow();
    int32_t n = readNumber();
    expectComma();
    std::string spec;
    readString(spec);
    Placement p = readPlacement();
    // Unlike lsp, an omitted alpha is written as 255, replacing whatever the load left in the
    // picture.
    int32_t alpha = 255;
    readOptional(alpha);
    SecondSprite* s = secondSprite(n);
    if (!s) scriptErrorf("错误", "Sprite2编号%d超出范围。", n);
    markIfShown(*s);
    s->name = spriteName(spec);
    Picture::load(s->picture, spec);
    s->centreX = p.v[0], s->centreY = p.v[1];
    s->xScale = p.v[2], s->yScale = p.v[3];
    // Stored as given, without the turn correction that msp2 and amsp2 apply.
    s->rotation = p.v[4];
    s->visible = visible;
    s->blend = blend;
    s->picture.alpha = alpha;
    markIfShown(*s);
}

void cmdLsp2() { loadSecond(1, 0); }
void cmdLsph2() { loadSecond(0, 0); }
void cmdLsp2add() { loadSecond(1, 1); }
void cmdLsph2add() { loadSecond(0, 1); }
void cmdLsp2sub() { loadSecond(1, 2); }
void cmdLsph2sub() { loadSecond(0, 2); }

// Marks before clearing, for the same reason as removePlain: the test needs the name and the
// rectangle needs the picture.
void removeSecond(SecondSprite& s) {
    markIfShown(s);
    s.name.clear();
    s.picture.release();
}

void cmdCsp2() {
    hideTextWindow();
    int32_t n = readNumber();
    if (n != -1) {
        if (SecondSprite* s = secondSprite(n)) removeSecond(*s);
        return;
    }
    for (SecondSprite& s : graphicsSession().sprites.second) {
        if (s.name.empty()) continue;
        removeSecond(s);
        s.centreX = s.centreY = -1000;
    }
}

void cmdVsp2() {
    hideTextWindow();
    int32_t n = readNumber();
    expectComma();
    int32_t v = readNumber() != 0;
    SecondSprite* s = secondSprite(n);
    if (!s || s->name.empty() || s->visible == v) return;
    s->visible = v;
    // Marked whichever way the flag changed, since hiding must repaint the area as well.
    markSprite2Dirty(n);
}

// msp2 n, dcx, dcy, dxs, dys, drot [, dalpha] and amsp2 n, cx, cy, xs, ys, rot [, alpha].
void moveSecond(bool relative) {
    hideTextWindow();
    int32_t n = readNumber();
    Placement p = readPlacement();
    int32_t alpha = 0;
    const bool hasAlpha = readOptional(alpha);
    SecondSprite& s = definedSprite2(n);
    markIfShown(s);
    // The centre and the scales share one loop because they are plain sums or replacements; this
    // order must match that of Placement::v. The rotation is left out since it has to wrap.
    int32_t* fields[] = {&s.centreX, &s.centreY, &s.xScale, &s.yScale};
    for (int i = 0; i < 4; ++i) *fields[i] = relative ? coords::add(*fields[i], p.v[i]) : p.v[i];
    // Added in 64 bits before wrapping: 350 plus 20 gives 370 and is stored as 10. The absolute
    // form is corrected by a single turn too.
    s.rotation = normaliseTurn(relative ? int64_t(s.rotation) + p.v[4] : p.v[4]);
    if (hasAlpha)
        s.picture.alpha = relative ? movedAlpha(s.picture.alpha, alpha) : std::clamp(alpha, 0, 255);
    markIfShown(s);
}

void cmdMsp2() { moveSecond(true); }
void cmdAmsp2() { moveSecond(false); }

}  // namespace

// Joins each script name to its handler, with the argument pattern and help text. Several names
// share one loader or mover through small handlers, so a change to loadSecond, for example,
// reaches all six lsp2 variants.
std::span<const CommandRow> spriteCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, R = CommandGroup::RunOnly;
    // Must stay static: the returned span only points at the rows, and an automatic array would be
    // gone when the caller reads it.
    static constexpr CommandRow rows[] = {
        {"getspmode", B, "sprites", "%,n", "Stores whether sprite n is visible (1) or not (0)", cmdGetspmode},
        {"lsp", R, "sprites", "n,s,n,n[,n]",
         "Loads sprite n from a picture at x, y, visible, with an optional alpha (a \"*n\" layer takes no x, y)", cmdLsp},
        {"lsph", R, "sprites", "n,s,n,n[,n]", "Loads sprite n like lsp, hidden", cmdLsph},
        {"csp", R, "sprites", "n", "Removes sprite n, or every sprite with -1", cmdCsp},
        {"vsp", R, "sprites", "n,n", "Shows (not 0) or hides (0) sprite n", cmdVsp},
        {"msp", R, "sprites", "n,n,n[,n]", "Moves sprite n by dx, dy, with an optional alpha change", cmdMsp},
        {"amsp", R, "sprites", "n,n,n[,n]", "Moves sprite n to x, y, with an optional new alpha", cmdAmsp},
        {"cell", R, "sprites", "n,n", "Shows cell c of sprite n and restarts its animation", cmdCell},
        {"spreload", R, "sprites", "n", "Reloads sprite n from its file (-1: the text window's picture)", cmdSpreload},
        {"getspsize", R, "sprites", "n,%,%[,%]",
         "Stores the width, height and optionally the cell count of sprite n", cmdGetspsize},
        {"allsphide", R, "sprites", "", "Hides all sprites", cmdAllsphide},
        {"allspresume", R, "sprites", "", "Shows the sprites again after allsphide", cmdAllspresume},
        {"allsp2hide", R, "sprites", "", "Hides all rotated sprites (lsp2 family)", cmdAllsp2hide},
        {"allsp2resume", R, "sprites", "", "Shows the rotated sprites again after allsp2hide", cmdAllsp2resume},
        {"sphide", R, "sprites", "n,n", "Hides the sprites numbered from..to", cmdSphide},
        {"spresume", R, "sprites", "", "Ends the hiding of sphide", cmdSpresume},
        {"spstr", R, "sprites", "s", "Runs a sprite control text (C hide, M move, P show cell, S sound)", cmdSpstr},
        {"sp_rgb_gradation", R, "sprites", "n,n,n,n,n,n,n,n,n,n,n",
         "Paints the key-coloured pixels of sprite n with a vertical colour gradient", cmdSpRgbGradation},
        {"lsp2", R, "sprites", "n,s,n,n,n,n,n[,n]",
         "Loads rotated sprite n: centre, x/y scale in %, angle, optional alpha; visible", cmdLsp2},
        {"lsph2", R, "sprites", "n,s,n,n,n,n,n[,n]", "Loads rotated sprite n like lsp2, hidden", cmdLsph2},
        {"lsp2add", R, "sprites", "n,s,n,n,n,n,n[,n]",
         "Loads rotated sprite n like lsp2, blended additively; visible", cmdLsp2add},
        {"lsph2add", R, "sprites", "n,s,n,n,n,n,n[,n]",
         "Loads rotated sprite n like lsp2, blended additively; hidden", cmdLsph2add},
        {"lsp2sub", R, "sprites", "n,s,n,n,n,n,n[,n]",
         "Loads rotated sprite n like lsp2, blended subtractively; visible", cmdLsp2sub},
        {"lsph2sub", R, "sprites", "n,s,n,n,n,n,n[,n]",
         "Loads rotated sprite n like lsp2, blended subtractively; hidden", cmdLsph2sub},
        {"csp2", R, "sprites", "n", "Removes rotated sprite n, or every one with -1", cmdCsp2},
        {"vsp2", R, "sprites", "n,n", "Shows (not 0) or hides (0) rotated sprite n", cmdVsp2},
        {"msp2", R, "sprites", "n,n,n,n,n,n[,n]",
         "Adds to the centre, scales and angle of rotated sprite n; optional alpha change", cmdMsp2},
        {"amsp2", R, "sprites", "n,n,n,n,n,n[,n]",
         "Sets the centre, scales and angle of rotated sprite n; optional alpha", cmdAmsp2},
    };
    return rows;
}
