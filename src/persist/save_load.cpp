// Loading a save file, and the sidecar that finds the savepoint again after
// the script was updated.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "graphics/bmp.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "persist/persist_state.h"
#include "persist/persistent_files.h"
#include "persist/save_bytes.h"
#include "persist/savepoint.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/source.h"
#include "sound/sound_save.h"
#include "text/text_display.h"
#include "text/text_window.h"

namespace {

constexpr char kSidecarMagic[4] = {'O', 'V', 'S', 'P'};
// parseSidecar refuses any other number, and loadGame then does without the sidecar, so a change
// to the field order needs a new version.
constexpr int32_t kSidecarVersion = 1;

// The 32-bit FNV-1a hash, with unsigned arithmetic that wraps. Results are stored in sidecars, so
// changing the calculation would make existing ones stop matching. Empty text gives the starting
// value, which means all blank statements look alike.
uint32_t fnv1a(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<uint8_t>(p[i]);
        h *= 16777619u;
    }
    return h;
}

// An offset that stands on a newline belongs to the line which that newline ends.
int32_t lineStart(const char* script, int32_t offset) {
    while (offset > 0 && script[offset - 1] != '\n') --offset;
    return offset;
}

// Gives the position of the newline itself, or length on a last line without one; callers add 1 to
// reach the next line.
int32_t lineEnd(const char* script, int32_t length, int32_t offset) {
    while (offset < length && script[offset] != '\n') ++offset;
    return offset;
}

// The statement text a resume point starts: the rest of its line without
// blanks at either end or a carriage return.
uint32_t statementHash(const char* script, int32_t length, int32_t offset) {
    // The hash runs to the end of the line, not to the next colon: for "a:b:c" resumed at b it
    // covers "b:c". Trimming lets a change of indentation or line ending go unnoticed.
    int32_t from = offset, to = lineEnd(script, length, offset);
    while (from < to && (script[from] == ' ' || script[from] == '\t')) ++from;
    while (to > from && (script[to - 1] == ' ' || script[to - 1] == '\t' || script[to - 1] == '\r')) --to;
    return fnv1a(script + from, static_cast<size_t>(to - from));
}

// The resume point of line `lineBegin` after `colons` colons, or -1.
int32_t afterColons(const char* script, int32_t length, int32_t p, int32_t colons) {
    // In "a:b:c" two colons lead from 0 to 4, where c stands. Zero colons give p back, and a line
    // with too few gives -1 instead of running into the next line.
    for (int32_t c = 0; c < colons; ++c) {
        while (p < length && script[p] != ':' && script[p] != '\n') ++p;
        if (p >= length || script[p] == '\n') return -1;
        ++p;
    }
    return p;
}

// The label line nearest above offset: its name (lower case) and the start
// of the line after it; the script's start when there is none.
void labelAbove(const char* script, int32_t offset, std::string& name, int32_t& bodyLine) {
    name.clear();
    bodyLine = 0;
    for (int32_t p = lineStart(script, offset);;) {
        // A star counts as a label only in the first column. The name is lowered so that
        // differences in case do not matter when relocateBySidecar compares it.
        if (script[p] == '*' && (p == 0 || script[p - 1] == '\n')) {
            int32_t e = p + 1;
            while (isalnum(static_cast<unsigned char>(script[e])) || script[e] == '_') {
                name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(script[e]))));
                ++e;
            }
            // This is the label's own line, the same base from which relocateBySidecar counts
            // down, so the two must change together.
            bodyLine = p;
            return;
        }
        if (p == 0) return;
        // p - 1 is the newline that ends the line above, from which lineStart finds that line's
        // beginning.
        p = lineStart(script, p - 1);
    }
}

int32_t linesBetween(const char* script, int32_t from, int32_t to) {
    int32_t n = 0;
    for (int32_t i = from; i < to; ++i)
        if (script[i] == '\n') ++n;
    return n;
}

// The start of the line `lines` lines below the line starting at p, or -1.
int32_t linesDown(const char* script, int32_t length, int32_t p, int32_t lines) {
    for (int32_t l = 0; l < lines; ++l) {
        p = lineEnd(script, length, p);
        // No newline was found, so there is no further line to step to. This also makes a target
        // below the end of a shortened script fail.
        if (p >= length) return -1;
        ++p;
    }
    return p;
}

}  // namespace

std::vector<uint8_t> writeSidecar(const SaveSidecar& s) {
    std::vector<uint8_t> out(kSidecarMagic, kSidecarMagic + 4);
    {
        // The writer appends after the four magic bytes already in out, and the block ends it so
        // that the buffer is trimmed before the return.
        ByteWriter w(out, 4096);
        w.putInt(kSidecarVersion);
        w.putInt(s.lineOffset);
        w.putInt(static_cast<int32_t>(s.statementHash));
        w.putInt(s.colons);
        w.putInt(s.line);
        w.putString(s.label);
    }
    return out;
}

bool parseSidecar(const uint8_t* data, size_t size, SaveSidecar& out) {
    if (size < 4 || std::memcmp(data, kSidecarMagic, 4) != 0) return false;
    ByteReader r(data + 4, size - 4);
    if (r.getInt() != kSidecarVersion) return false;
    out.lineOffset = r.getInt();
    out.statementHash = static_cast<uint32_t>(r.getInt());
    out.colons = r.getInt();
    out.line = r.getInt();
    out.label = r.getString(255);
    // out may be partly filled when this is false, so it must not be used then. Negative counts
    // are refused because the loops that walk by them would treat them as zero.
    return !r.ranShort() && out.lineOffset >= 0 && out.colons >= 0;
}

SaveSidecar sidecarFor(const char* script, int32_t length, int32_t offset) {
    SaveSidecar s;
    int32_t line = 0, colons = 0;
    savepointLineAndColons(script, offset, line, colons);
    s.line = line;
    s.colons = colons;
    // Line and colons are turned back into an offset the way loadGame does it, so the hash
    // describes the very place that loadGame will compare.
    int32_t resume = savepointOffset(script, length, line, colons);
    if (resume < 0) resume = lineStart(script, offset);
    int32_t labelLine = 0;
    labelAbove(script, resume, s.label, labelLine);
    // A resume point three lines below its label line gives 3; with no label above, the lines are
    // counted from the start of the script.
    s.lineOffset = linesBetween(script, labelLine, resume);
    s.statementHash = statementHash(script, length, resume);
    return s;
}

// Finds the saved statement in a script that may have been edited, trying the cheapest and surest
// place first: the expected offset, then the same number of lines below the same label, then the
// nearest matching statement anywhere. Each candidate must match the statement hash, so the result
// is -1 rather than a guess when the statement is gone.
int32_t relocateBySidecar(const char* script, int32_t length, const SaveSidecar& s, int32_t expected) {
    if (expected >= 0 && statementHash(script, length, expected) == s.statementHash) return expected;
    // The label's line in this script.
    int32_t labelLine = 0;
    // A savepoint without a label was counted from the script's start, which labelLine = 0 stands
    // for. A label that has disappeared falls back to the same place, and of several labels with
    // one name the first is taken.
    if (!s.label.empty()) {
        labelLine = -1;
        for (int32_t p = 0; p < length; p = lineEnd(script, length, p) + 1) {
            if (script[p] != '*') continue;
            std::string name;
            for (int32_t e = p + 1; isalnum(static_cast<unsigned char>(script[e])) || script[e] == '_'; ++e)
                name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(script[e]))));
            if (name == s.label) {
                labelLine = p;
                break;
            }
        }
        if (labelLine < 0) labelLine = 0;
    }
    const int32_t target = linesDown(script, length, labelLine, s.lineOffset);
    if (target >= 0) {
        const int32_t at = afterColons(script, length, target, s.colons);
        if (at >= 0 && statementHash(script, length, at) == s.statementHash) return at;
    }
    // The nearest line to the target with the same statement.
    const int32_t centre = target >= 0 ? target : labelLine;
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (int32_t p = 0; p < length; p = lineEnd(script, length, p) + 1) {
        // Smaller colon counts are tried too, since statements ahead of this one on its line may
        // have been removed.
        for (int32_t colons = 0; colons <= s.colons; ++colons) {
            const int32_t at = afterColons(script, length, p, colons);
            // This line has no more colons, so higher counts would fail as well.
            if (at < 0) break;
            if (statementHash(script, length, at) != s.statementHash) continue;
            const int64_t distance = std::abs(int64_t{p} - centre) * 4 + (s.colons - colons);
            if (best < 0 || distance < bestDistance) best = at, bestDistance = distance;
        }
    }
    return best;
}

namespace {

[[noreturn]] void damaged() { scriptError("错误", "存档损坏。"); }

void loadNamed(Picture& picture, const std::string& name) {
    // Reset first, so that an empty name leaves no picture from before the load.
    picture.reset();
    if (!name.empty()) Picture::load(picture, name);
}

void applyText(const SaveData& d) {
    TextWindow& tw = textRun().textWindow;
    WindowLayer& layer = graphicsRun().windowLayer;
    tw.bold = d.bold;
    layer.shadow = d.shadow;
    interactionRun().rightClickMode = d.rightClickMode;
    // Packed as 0xRRGGBB: red 255, green 128 and blue 0 give 0xFF8000. The masks keep a value
    // outside 0 to 255 from spilling into its neighbour.
    tw.textColour = ((d.textRed & 0xFF) << 16) | ((d.textGreen & 0xFF) << 8) | (d.textBlue & 0xFF);
    TransitionSettings& ts = graphicsSession().transitionSettings;
    ts.windowEffect.kind = d.windowEffect;
    ts.windowEffect.duration = d.windowEffectTime;
    ts.windowEffect.mask = d.windowEffectImage;
    tw.originX = d.textLeft;
    tw.originY = d.textTop;
    tw.columns = d.columns;
    tw.rows = d.rows;
    tw.glyphWidth = d.glyphWidth;
    tw.glyphHeight = d.glyphHeight;
    tw.pitchX = d.pitchX;
    tw.pitchY = d.pitchY;
    layer.windowColour = d.windowColour;
    tw.textSpeed = d.textSpeed;
    layer.x1 = d.windowLeft;
    layer.y1 = d.windowTop;
    layer.x2 = d.windowRight;
    layer.y2 = d.windowBottom;
    layer.windowImageName = d.windowImage;
    layer.picture.reset();
    // The image is loaded only when the colour is -1; with any other colour the name is kept but
    // no picture is.
    if (!d.windowImage.empty() && d.windowColour == -1) Picture::load(layer.picture, d.windowImage);
    WaitRun& waits = interactionRun().waits;
    for (int c = 0; c < kWaitCursorCount; ++c) {
        // The file keeps "relative" and the cursor keeps "absolute", so the sense is turned round.
        waits.cursors[c].absolute = d.cursorRelative[c] == 0;
        waits.cursors[c].offsetX = d.cursorX[c];
        waits.cursors[c].offsetY = d.cursorY[c];
        // The first name decides for the whole set: if it is empty, every cursor takes its
        // default, even one that has a saved name.
        waits.cursors[c].imageName = d.cursorImage[0].empty() ? kDefaultWaitCursorNames[c] : d.cursorImage[c];
    }
    loadTextWaitCursors(false);
    tw.column = 0;
    tw.row = 0;
    tw.wrapPending = false;
    // The second mode wins over the plain flag: with both set the result is 2.
    layer.eraseWindow = d.eraseMode2 ? 2 : (d.eraseWindow ? 1 : 0);
    textRun().display.textMode = d.textMode;
    textRun().lookback.recording = d.lookbackOn != 0;
    GlyphSettings& glyphs = textSession().glyphSettings;
    glyphs.rubyMode = d.rubyMode2 ? RubyMarkedLines : d.rubyOn ? RubyEveryLine : RubyOff;
    glyphs.rubyWidth = d.rubyWidth;
    glyphs.rubyHeight = d.rubyHeight;
    glyphs.rubyFace = d.rubyFace;
    ts.speedMode = d.effectSpeed;
    // The file stores the skip as switched off, so 0 means it is on.
    ts.effectSkip = d.effectSkipOff == 0;
}

void applyPictures(const SaveData& d, int32_t slot) {
    Scene& scene = graphicsRun().scene;
    ScreenLayers& layers = graphicsSession().layers;
    scene.monochrome = d.monochrome != 0;
    layers.monoRed = d.monoRed;
    layers.monoGreen = d.monoGreen;
    layers.monoBlue = d.monoBlue;
    scene.nega = d.nega;
    for (int s = 0; s < 3; ++s) layers.centreLine[s] = d.centreLine[s];
    layers.baseLine = d.baseLine;

    // The background: the bgcpy picture from its screenshot, else as bg names it.
    scene.background.reset();
    if (d.background == "*bgcpy") {
        std::vector<uint8_t> bytes;
        const std::string shot = findSaveFile(slot, "save%d.ss");
        // If the screenshot is missing or unreadable the background stays as reset left it, and
        // the load goes on.
        if (!shot.empty() && plat::readWholeFile(shot, bytes)) readBmp(scene.background.surface, bytes.data(), bytes.size());
        scene.backgroundName = "*bgcpy";
    } else {
        loadBackground(d.background);
    }
    for (int s = 0; s < 3; ++s) {
        StandingPicture& p = scene.standing[s];
        p.name = d.standing[s];
        loadNamed(p.picture, p.name);
        p.x = d.standingX[s];
        p.y = d.standingY[s];
        // Cell and alpha are set after loadNamed, because it resets the picture they belong to.
        p.picture.cell = d.standingCell[s];
        p.picture.alpha = d.standingAlpha[s];
    }
    SpriteTable& sprites = graphicsSession().sprites;
    for (int n = 0; n < kSpriteCount; ++n) {
        sprites.touch(n);
        PlainSprite& s = sprites.plain[n];
        const SavedSprite& f = d.sprites[n];
        s.name = f.name;
        loadNamed(s.picture, s.name);
        s.x = f.x;
        s.y = f.y;
        s.visible = f.visible;
        s.picture.cell = f.cell;
        s.picture.alpha = f.alpha;
    }
    for (int n = 0; n < kSprite2Count; ++n) {
        SecondSprite& s = sprites.second[n];
        const SavedSprite2& f = d.sprites2[n];
        s.name = f.name;
        loadNamed(s.picture, s.name);
        s.centreX = f.x;
        s.centreY = f.y;
        s.xScale = f.xScale;
        s.yScale = f.yScale;
        s.rotation = f.rotation;
        s.visible = f.visible;
        s.picture.alpha = f.alpha;
        s.blend = f.blend;
    }
    sprites.allHidden = d.allHidden != 0;
    sprites.allSecondHidden = d.allSecondHidden != 0;

    ButtonState& buttons = interactionRun().buttons;
    for (int k = 0; k < kDisplaySlots; ++k) {
        BarSlot& b = buttons.bars[k];
        const SavedBar& f = d.bars[k];
        // A saved x of -1 marks a slot without a bar; the number displays below use the same mark.
        b = BarSlot{f.x != -1, f.value, f.x, f.y, f.width, f.height, f.maximum, f.colour};
        NumberSlot& n = buttons.numbers[k];
        const SavedNumber& g = d.numberDisplays[k];
        n = NumberSlot{g.x != -1, g.value, g.x, g.y, g.width, g.height, g.colour};
    }
    buttons.imageName = d.buttonImage;
    loadNamed(buttons.image, d.buttonImage);
}

void applyVariables(const SaveData& d) {
    VariableStore& vars = scriptSession().variables;
    // Only as many variables as the save holds are replaced; those above that count keep their
    // present values.
    for (size_t i = 0; i < d.numbers.size(); ++i) {
        vars.numVariables[i] = d.numbers[i];
        vars.strVariables[i] = d.strings[i];
    }
    // The save holds the elements of all arrays in one run, so k carries on from one array to the
    // next. This needs at least as many saved elements as the arrays have together, which is why
    // loadGame hands the parser that total.
    size_t k = 0;
    for (ArrayEntry& a : vars.arrays)
        for (int32_t& v : a.data) v = d.arrayElements[k++];
    SubroutineStack& stack = scriptRun().subroutineStack;
    stack.count = 0;
    // Pushed in stored order onto an emptied stack, so the last saved entry is again the first to
    // return to.
    for (int32_t e : d.stack) stack.push(e);
}

}  // namespace

// Returns false, with nothing changed, when the slot has no readable file. Contents that do not
// parse, or a resume point that cannot be found, end in damaged() instead. Past those checks the
// saved state replaces the running one, the cursor moves to the resume point and the screen is
// rebuilt.
bool loadGame(int32_t slot) {
    const std::string name = findSaveFile(slot);
    std::vector<uint8_t> bytes;
    if (name.empty() || !plat::readWholeFile(name, bytes)) return false;

    // Everything is checked before anything changes.
    const ScriptSource& src = scriptSession().source;
    // The sizes come from the running script, and the parser is given them along with the bytes.
    SaveShape shape;
    shape.border = std::clamp(scriptProcess().firstGlobalVariable, 0, kVariableCount);
    shape.arrayElements = scriptSession().variables.totalArrayElements;
    SaveData d;
    shape.scriptLength = src.scriptLength;
    if (!parseSaveFile(bytes.data(), bytes.size(), shape, d)) damaged();
    int32_t resume = savepointOffset(src.scriptBuffer, src.scriptLength, d.line, d.colons);
    std::vector<uint8_t> sideBytes;
    SaveSidecar side;
    const std::string sideName = findSaveFile(slot, kSidecarPattern);
    // A sidecar counts only if it names the same line and colons as the save, so one that belongs
    // to a different save is ignored.
    if (!sideName.empty() && plat::readWholeFile(sideName, sideBytes) &&
        parseSidecar(sideBytes.data(), sideBytes.size(), side) && side.line == d.line && side.colons == d.colons) {
        const int32_t moved = relocateBySidecar(src.scriptBuffer, src.scriptLength, side, resume);
        if (moved < 0) plat::trace("load-warning", {std::to_string(slot), "savepoint not found in the script"});
        else if (moved != resume) plat::trace("load-relocated", {std::to_string(slot), std::to_string(moved)});
        // A failed search keeps the offset worked out from line and colons; the load is given up
        // only when that is -1 too.
        if (moved >= 0) resume = moved;
    }
    if (resume < 0) damaged();

    stopSoundForLoad();
    clearLookback();
    LookbackStore& lb = textRun().lookback;
    // Filled after clearLookback, which would otherwise wipe the restored pages.
    lb.pages.assign(d.pages.begin(), d.pages.end());
    lb.tags.assign(d.tags.begin(), d.tags.end());
    applyVariables(d);
    applyText(d);
    persistRun().reservedPageCounter = d.pageCounter;
    scriptProcess().executor.tagLineDone = static_cast<uint8_t>(d.tagDone != 0);
    scriptSession().source.scriptCursor = resume;

    Surface& display = graphicsSession().screen.display;
    if (display.live()) display.fillRect(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, 0);
    applyPictures(d, slot);
    restartSoundFromSave(d.sound);

    // The text layer is emptied and the window hidden before composing, so the first picture after
    // a load shows the scene alone.
    clearTextLayer();
    graphicsRun().windowLayer.shown = false;
    composeScreen();
    if (display.live())
        display.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &graphicsSession().screen.composition, 0, 0);
    presentDisplay();
    plat::trace("load", {std::to_string(slot)});
    // Taken once the cursor and state are in place but before the load hook and the gosub below,
    // so it belongs to the place loaded and not to the routine they may start.
    takeSavepointNow();
    if (!coreProcess().hooks->loadEvent(slot)) scriptError("错误", "读取的返回函数发生错误。");

    const SaveSettings& settings = persistSession().saveSettings;
    if (settings.loadGosubOn) {
        SubroutineStack& stack = scriptRun().subroutineStack;
        // Checked before the push, which needs one free entry.
        if (stack.count > kSubroutineStackSize - 1) scriptError("堆栈错误", "因为gosub的原因出现堆栈溢出。");
        // The return address is the cursor as it stands now, so a return from the load routine
        // carries on from there.
        stack.push(scriptSession().source.scriptCursor);
        gotoLabel(settings.loadGosubLabel);
    }
    return true;
}
