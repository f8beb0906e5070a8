/*
 * Captures the engine's state as one byte image, writes that image to slot files and takes such
 * files apart again. takeSavepointNow fills the image in persistSession with sections A to G;
 * saveGame takes a savepoint first if there is none, adds the tail once and can then write the
 * same image to several slots. parseSaveFile reads the fields in exactly the order writeSections
 * and writeTail put them, with no tags between them, so a change to one side needs the same change
 * on the other. The position travels as a line and colon count, which savepointLineAndColons makes
 * and savepointOffset turns back into an offset.
 */
#include "persist/savepoint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "graphics/bmp.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "persist/persist_state.h"
#include "persist/persistent_files.h"
#include "persist/save_bytes.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/source.h"
#include "sound/sound_save.h"
#include "text/text_display.h"
#include "text/text_window.h"

namespace {

constexpr size_t kNameLimit = 255;
constexpr size_t kFaceLimit = 255;
// The file holds no count for these displays, so this must match the lengths of the bar and number
// tables that writeSections walks.
constexpr int kDisplaySlotsInSave = 100;

int32_t flag(bool b) { return b ? 1 : 0; }

// Writes sections A to G for the engine as it stands.
void writeSections(ByteWriter& w, int32_t marker) {
    const TextWindow& tw = textRun().textWindow;
    const WindowLayer& layer = graphicsRun().windowLayer;
    const WaitRun& waits = interactionRun().waits;
    const TransitionSettings& ts = graphicsSession().transitionSettings;
    const Scene& scene = graphicsRun().scene;
    const ScreenLayers& layers = graphicsSession().layers;
    const SpriteTable& sprites = graphicsSession().sprites;
    const VariableStore& vars = scriptSession().variables;
    const SubroutineStack& stack = scriptRun().subroutineStack;
    const GlyphSettings& glyphs = textSession().glyphSettings;
    const ButtonState& buttons = interactionRun().buttons;

    // A
    w.putInt(marker);
    w.putInt(tw.bold);
    w.putInt(layer.shadow);
    w.putInt(static_cast<int32_t>(textRun().lookback.current.size()));
    w.putInt(interactionRun().rightClickMode);
    // The colour goes out as red, blue, green, not in byte order: 0x112233 is written as 0x11,
    // 0x33, 0x22.
    w.putInt((tw.textColour >> 16) & 0xFF);
    w.putInt(tw.textColour & 0xFF);
    w.putInt((tw.textColour >> 8) & 0xFF);
    // The names as they stand, the default ones included: an empty click
    // cursor would give both cursors their defaults on loading.
    for (int c = 0; c < kWaitCursorCount; ++c) w.putString(waits.cursors[c].imageName);
    w.putInt(ts.windowEffect.kind);
    w.putInt(ts.windowEffect.duration);
    w.putString(ts.windowEffect.mask);
    w.putInt(tw.originX);
    w.putInt(tw.originY);
    w.putInt(tw.columns);
    w.putInt(tw.rows);
    w.putInt(tw.glyphWidth);
    w.putInt(tw.glyphHeight);
    w.putInt(tw.pitchX);
    w.putInt(tw.pitchY);
    w.putInt(layer.windowColour);
    w.putInt(tw.textSpeed);
    w.putInt(layer.x1);
    w.putInt(layer.y1);
    w.putInt(layer.x2);
    w.putInt(layer.y2);
    // A window filled with a plain colour stores an empty name here; only colour -1 means an image
    // is in use.
    w.putString(layer.windowColour == -1 ? layer.windowImageName : std::string());
    // Stored the other way round from the engine's flag: 1 means the cursor's position is
    // relative.
    w.putInt(flag(!waits.cursors[0].absolute));
    w.putInt(flag(!waits.cursors[1].absolute));
    w.putInt(waits.cursors[0].offsetX);
    w.putInt(waits.cursors[1].offsetX);
    w.putInt(waits.cursors[0].offsetY);
    w.putInt(waits.cursors[1].offsetY);

    // B
    w.putString(scene.backgroundName);
    // Standing pictures are stored field by field, all names and then all x values, while the
    // sprites of section C are stored one whole sprite at a time.
    for (const StandingPicture& p : scene.standing) w.putString(p.name);
    for (const StandingPicture& p : scene.standing) w.putInt(p.x);
    for (const StandingPicture& p : scene.standing) w.putInt(p.y);
    for (const StandingPicture& p : scene.standing) w.putInt(p.picture.cell);
    for (const StandingPicture& p : scene.standing) w.putInt(p.picture.alpha);

    // C
    for (const PlainSprite& s : sprites.plain) {
        // This name is written as an empty one, so the file does not carry it.
        w.putString(s.name == "bklg" ? std::string() : s.name);
        w.putInt(s.x);
        w.putInt(s.y);
        w.putInt(s.visible);
        w.putInt(s.picture.cell);
        w.putInt(s.picture.alpha);
    }

    // D
    const int32_t border = std::clamp(scriptProcess().firstGlobalVariable, 0, kVariableCount);
    // Only variables below the border belong to a save, number and string alternating. The border
    // itself is not written, so the reader has to be given the same one in SaveShape.
    for (int32_t i = 0; i < border; ++i) {
        w.putInt(vars.numVariables[i]);
        w.putString(vars.strVariables[i]);
    }
    w.putInt(stack.count);
    for (int32_t i = 0; i < stack.count; ++i) w.putInt(stack.entries[i]);

    // E
    const SoundSaveState sound = soundSaveState();
    w.putInt(flag(scene.monochrome));
    w.putInt(layers.monoRed);
    w.putInt(layers.monoGreen);
    w.putInt(layers.monoBlue);
    w.putInt(scene.nega);
    w.putString(sound.midiName);
    w.putString(sound.waveName);
    w.putInt(sound.cdTrack);
    w.putInt(sound.midiLoop);
    w.putInt(sound.waveLoop);
    w.putInt(sound.cdLoop);
    w.putInt(sound.musicLoop);
    w.putInt(sound.musicSaved);
    w.putString(sound.musicName);
    // Section G completes this value with a second flag for mode 2: mode 0 gives 0 and 0, mode 1
    // gives 1 and 0, mode 2 gives 1 and 1.
    w.putInt(layer.eraseWindow == 0 ? 0 : 1);
    w.putInt(textRun().display.textMode);

    // F
    if (marker > 0) {
        // Slots not in use are written too, marked by x = -1, so that the section keeps a fixed
        // size.
        for (const BarSlot& b : buttons.bars) {
            w.putInt(b.value);
            w.putInt(b.used ? b.x : -1);
            w.putInt(b.y);
            w.putInt(b.width);
            w.putInt(b.height);
            w.putInt(b.maximum);
            w.putInt(b.colour);
        }
        for (const NumberSlot& n : buttons.numbers) {
            w.putInt(n.value);
            w.putInt(n.used ? n.x : -1);
            w.putInt(n.y);
            w.putInt(n.width);
            w.putInt(n.height);
            w.putInt(n.colour);
        }
    }

    // G
    w.putInt(0);
    w.putInt(flag(sprites.allHidden));
    w.putInt(flag(textRun().lookback.recording));
    w.putString(buttons.imageName);
    // Elements follow one another with no dimensions or total, which is why the reader needs
    // SaveShape's arrayElements to find the field after them.
    for (const ArrayEntry& a : vars.arrays)
        for (int32_t v : a.data) w.putInt(v);
    w.putInt(ts.speedMode);
    w.putInt(flag(layer.eraseWindow == 2));
    w.putString(sound.twoPartIntro);
    w.putString(sound.twoPartLoop);
    w.putInt(flag(glyphs.rubyMode != RubyOff));
    w.putInt(glyphs.rubyWidth);
    w.putInt(glyphs.rubyHeight);
    w.putString(glyphs.rubyFace);
    w.putInt(flag(glyphs.rubyMode == RubyMarkedLines));
    for (const SecondSprite& s : sprites.second) {
        w.putString(s.name);
        w.putInt(s.centreX);
        w.putInt(s.centreY);
        w.putInt(s.xScale);
        w.putInt(s.yScale);
        w.putInt(s.rotation);
        w.putInt(s.visible);
        w.putInt(s.picture.alpha);
        w.putInt(s.blend);
    }
    const int32_t pages = persistRun().reservedPageCounter;
    w.putInt(pages);
    w.putInt(scriptProcess().executor.tagLineDone);
    w.putInt(tw.column);
    // The page counter and the all-hidden flag appear a second time here; the reader skips both
    // repeats, but they must stay to keep later fields in place.
    w.putInt(pages);
    w.putInt(flag(sprites.allHidden));
    w.putInt(flag(sprites.allSecondHidden));
    w.putInt(sound.loopPointUsed);
    w.putString(sound.loopPointText);
    w.putInt(flag(!ts.effectSkip));
    for (int32_t c : layers.centreLine) w.putInt(c);
    w.putInt(layers.baseLine);
}

void writeTail(ByteWriter& w, int32_t savepointPos) {
    const LookbackStore& lb = textRun().lookback;
    w.putInt(static_cast<int32_t>(lb.pages.size()));
    for (const std::string& p : lb.pages) w.putString(p);
    w.putInt(static_cast<int32_t>(lb.tags.size()));
    for (const std::string& t : lb.tags) w.putString(t);
    int32_t line = 0, colons = 0;
    // Lines count from 0, and the position is the one kept with the image, not the script's
    // present cursor.
    savepointLineAndColons(scriptSession().source.scriptBuffer, savepointPos, line, colons);
    w.putInt(line);
    w.putInt(colons);
}

[[noreturn]] void imageFull() { scriptError("错误", "存档过大"); }

// ---------------------------------------------------------------- reading

// A count read from the file, refused when the rest of the file cannot hold
// that many items of at least `itemBytes` bytes each.
bool boundedCount(ByteReader& r, size_t itemBytes, int32_t limit, int32_t& count) {
    count = r.getInt();
    if (r.ranShort() || count < 0 || count > limit) return false;
    // The product is formed in 64 bits so it cannot wrap. Checking before the caller resizes keeps
    // a damaged count from causing a huge allocation: 1000 items of 4 bytes need 4000 bytes still
    // unread.
    return static_cast<uint64_t>(count) * itemBytes <= r.remaining();
}

// Whether a saved control stack can belong to a script of this length: walked
// from the top, a call frame is a return offset inside the script, a for frame
// four entries ending in a negated body offset inside it over a variable number.
bool stackFits(const std::vector<int32_t>& stack, int32_t length) {
    // The index is signed so that an empty stack starts at -1 and passes at once.
    for (int64_t i = static_cast<int64_t>(stack.size()) - 1; i >= 0;) {
        const int32_t e = stack[i];
        // With a script of at least 120 bytes, the stack 5, 0, 10, 1, -120 passes: -120 on top has
        // variable number 0 three entries below, so four entries go, and 5 is then a return
        // offset. The for test must come first, because an entry of 0 could be either kind and
        // falls through to the call test when no for frame fits. Negating in 64 bits keeps the
        // lowest int32_t value from overflowing.
        if (e <= 0 && i >= 3 && -int64_t{e} <= length && stack[i - 3] >= 0 && stack[i - 3] < kVariableCount) {
            i -= 4;
            continue;
        }
        if (e < 0 || e > length) return false;
        --i;
    }
    return true;
}

}  // namespace

bool parseSaveFile(const uint8_t* data, size_t size, const SaveShape& shape, SaveData& d) {
    // Old contents are dropped first. When the result is false, d may hold a partly read file and
    // is not to be used.
    d = SaveData{};
    ByteReader r(data, size);
    // A
    d.marker = r.getInt();
    d.bold = r.getInt();
    d.shadow = r.getInt();
    d.pageLength = r.getInt();
    d.rightClickMode = r.getInt();
    d.textRed = r.getInt();
    d.textBlue = r.getInt();
    d.textGreen = r.getInt();
    d.cursorImage[0] = r.getString(kNameLimit);
    d.cursorImage[1] = r.getString(kNameLimit);
    d.windowEffect = r.getInt();
    d.windowEffectTime = r.getInt();
    d.windowEffectImage = r.getString(kNameLimit);
    d.textLeft = r.getInt();
    d.textTop = r.getInt();
    d.columns = r.getInt();
    d.rows = r.getInt();
    d.glyphWidth = r.getInt();
    d.glyphHeight = r.getInt();
    d.pitchX = r.getInt();
    d.pitchY = r.getInt();
    d.windowColour = r.getInt();
    d.textSpeed = r.getInt();
    d.windowLeft = r.getInt();
    d.windowTop = r.getInt();
    d.windowRight = r.getInt();
    d.windowBottom = r.getInt();
    d.windowImage = r.getString(kNameLimit);
    d.cursorRelative[0] = r.getInt();
    d.cursorRelative[1] = r.getInt();
    d.cursorX[0] = r.getInt();
    d.cursorX[1] = r.getInt();
    d.cursorY[0] = r.getInt();
    d.cursorY[1] = r.getInt();
    // B
    d.background = r.getString(kNameLimit);
    for (auto& s : d.standing) s = r.getString(kNameLimit);
    for (auto& v : d.standingX) v = r.getInt();
    for (auto& v : d.standingY) v = r.getInt();
    for (auto& v : d.standingCell) v = r.getInt();
    for (auto& v : d.standingAlpha) v = r.getInt();
    // C
    if (r.remaining() < static_cast<size_t>(kSpriteCount) * 21) return false;
    // The 21 bytes asked for above are the least a sprite can take: one for an empty name and four
    // for each of its five numbers. Testing that first means a short file is refused before the
    // table is allocated.
    d.sprites.resize(kSpriteCount);
    for (SavedSprite& s : d.sprites) {
        s.name = r.getString(kNameLimit);
        s.x = r.getInt();
        s.y = r.getInt();
        s.visible = r.getInt();
        s.cell = r.getInt();
        s.alpha = r.getInt();
    }
    // D
    if (shape.border < 0 || shape.border > kVariableCount ||
        r.remaining() < static_cast<size_t>(shape.border) * 5)
        return false;
    // The least size here is 5 bytes a variable, four for the number and one for an empty string.
    d.numbers.resize(shape.border);
    d.strings.resize(shape.border);
    for (int32_t i = 0; i < shape.border; ++i) {
        d.numbers[i] = r.getInt();
        // A script string may be far longer than a file name, so its limit is the size of the
        // whole image.
        d.strings[i] = r.getString(kSaveImageSize);
    }
    int32_t depth = 0;
    if (!boundedCount(r, 4, kSubroutineStackSize, depth)) return false;
    d.stack.resize(depth);
    for (int32_t& e : d.stack) e = r.getInt();
    // The offsets are checked against the script now, while a refusal still costs nothing but the
    // parsed data.
    if (!stackFits(d.stack, shape.scriptLength)) return false;
    // E
    d.monochrome = r.getInt();
    d.monoRed = r.getInt();
    d.monoGreen = r.getInt();
    d.monoBlue = r.getInt();
    d.nega = r.getInt();
    d.sound.midiName = r.getString(kNameLimit);
    d.sound.waveName = r.getString(kNameLimit);
    d.sound.cdTrack = r.getInt();
    d.sound.midiLoop = r.getInt();
    d.sound.waveLoop = r.getInt();
    d.sound.cdLoop = r.getInt();
    d.sound.musicLoop = r.getInt();
    d.sound.musicSaved = r.getInt();
    d.sound.musicName = r.getString(kNameLimit);
    d.eraseWindow = r.getInt();
    d.textMode = r.getInt();
    // F
    d.bars.resize(kDisplaySlotsInSave);
    d.numberDisplays.resize(kDisplaySlotsInSave);
    // Without section F the entries keep their defaults, whose x of -1 marks a slot as unused.
    if (d.marker > 0) {
        // A slot takes 13 numbers, 7 for its bar and 6 for its number display, so 100 slots need
        // 5200 bytes.
        if (r.remaining() < static_cast<size_t>(kDisplaySlotsInSave) * 13 * 4) return false;
        for (SavedBar& b : d.bars) {
            b.value = r.getInt();
            b.x = r.getInt();
            b.y = r.getInt();
            b.width = r.getInt();
            b.height = r.getInt();
            b.maximum = r.getInt();
            b.colour = r.getInt();
        }
        for (SavedNumber& n : d.numberDisplays) {
            n.value = r.getInt();
            n.x = r.getInt();
            n.y = r.getInt();
            n.width = r.getInt();
            n.height = r.getInt();
            n.colour = r.getInt();
        }
    }
    // G
    r.getInt();
    d.allHidden = r.getInt();
    d.lookbackOn = r.getInt();
    d.buttonImage = r.getString(kNameLimit);
    // The negative test has to come before the cast, which would turn a negative total into a huge
    // unsigned one.
    if (shape.arrayElements < 0 || static_cast<uint64_t>(shape.arrayElements) * 4 > r.remaining()) return false;
    d.arrayElements.resize(static_cast<size_t>(shape.arrayElements));
    for (int32_t& v : d.arrayElements) v = r.getInt();
    d.effectSpeed = r.getInt();
    d.eraseMode2 = r.getInt();
    d.sound.twoPartIntro = r.getString(kNameLimit);
    d.sound.twoPartLoop = r.getString(kNameLimit);
    d.rubyOn = r.getInt();
    d.rubyWidth = r.getInt();
    d.rubyHeight = r.getInt();
    d.rubyFace = r.getString(kFaceLimit);
    d.rubyMode2 = r.getInt();
    // The least size is 33 bytes a sprite: one for an empty name and 32 for eight numbers.
    if (r.remaining() < static_cast<size_t>(kSprite2Count) * 33) return false;
    d.sprites2.resize(kSprite2Count);
    for (SavedSprite2& s : d.sprites2) {
        s.name = r.getString(kNameLimit);
        s.x = r.getInt();
        s.y = r.getInt();
        s.xScale = r.getInt();
        s.yScale = r.getInt();
        s.rotation = r.getInt();
        s.visible = r.getInt();
        s.alpha = r.getInt();
        s.blend = r.getInt();
    }
    d.pageCounter = r.getInt();
    d.tagDone = r.getInt();
    d.lookbackColumn = r.getInt();
    // Skips the repeated page counter and all-hidden flag, already read above.
    r.getInt();
    r.getInt();
    d.allSecondHidden = r.getInt();
    d.sound.loopPointUsed = r.getInt();
    d.sound.loopPointText = r.getString(kNameLimit);
    d.effectSkipOff = r.getInt();
    for (auto& v : d.centreLine) v = r.getInt();
    d.baseLine = r.getInt();
    // Reads are not checked one by one; this test answers for every field since the start, and
    // must pass before the tail's counts are used.
    if (r.ranShort()) return false;
    // Tail
    int32_t count = 0;
    // Even an empty page takes a byte, so the count cannot exceed the bytes left.
    if (!boundedCount(r, 1, 1 << 20, count)) return false;
    d.pages.resize(count);
    // One less than the page size leaves room for a terminating zero.
    for (std::string& p : d.pages) p = r.getString(kPageTextSize - 1);
    if (!boundedCount(r, 1, 1 << 20, count)) return false;
    d.tags.resize(count);
    for (std::string& t : d.tags) t = r.getString(kPageTagSize - 1);
    d.line = r.getInt();
    d.colons = r.getInt();
    if (r.ranShort()) return false;
    // Bytes after the tail are not looked at, so the quoted trailer saveGame may append does not
    // make a file fail.
    d.hasTail = true;
    return true;
}

void savepointLineAndColons(const char* script, int32_t offset, int32_t& line, int32_t& colons) {
    line = 0;
    colons = 0;
    for (int32_t i = 0; i < offset; ++i)
        if (script[i] == '\n') ++line;
    // From the savepoint itself back to the line break before it.
    for (int32_t i = offset; i >= 0; --i) {
        // A line break at the offset itself ends its own line, so the walk goes on past it; the
        // loop above leaves it out of the line count for the same reason.
        if (script[i] == '\n' && i != offset) break;
        if (script[i] == ':') ++colons;
    }
}

int32_t savepointOffset(const char* script, int32_t length, int32_t line, int32_t colons) {
    if (line < 0 || colons < 0) return -1;
    int32_t p = 0;
    for (int32_t l = 0; l < line; ++l) {
        while (p < length && script[p] != '\n') ++p;
        if (p >= length) return -1;
        ++p;
    }
    for (int32_t c = 0; c < colons; ++c) {
        while (p < length && script[p] != ':' && script[p] != '\n') ++p;
        // The colons must all lie on the line found; meeting its end first means the script no
        // longer has that statement there.
        if (p >= length || script[p] == '\n') return -1;
        ++p;
    }
    return p;
}

// ---------------------------------------------------------------- files

std::string saveFileName(int32_t slot, const char* pattern) {
    // The pattern must take exactly one int: slot 3 with the default pattern gives save3.dat. A
    // name beyond 63 characters is cut.
    char name[64];
    std::snprintf(name, sizeof name, pattern, slot);
    return persistWritePath(name, true);
}

std::string findSaveFile(int32_t slot, const char* pattern) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, slot);
    return persistReadPath(name, true);
}

void takeSavepointNow() {
    SavepointImage& image = persistSession().savepoint;
    // The hook runs before anything is captured, so state it changes goes into the image as
    // changed.
    if (!coreProcess().hooks->savepointEvent()) scriptError("错误", "储存点的返回函数发生错误。");
    image.bytes.clear();
    image.bytes.reserve(kSaveImageSize);
    // The script's length itself is allowed, standing for a savepoint at the very end.
    image.savepointPos = std::clamp(scriptSession().source.scriptCursor, 0, scriptSession().source.scriptLength);
    // Clearing the bytes threw away any earlier tail, so saveGame has to add a new one.
    image.tailAdded = false;
    bool full = false;
    {
        ByteWriter w(image.bytes, kSaveImageSize);
        writeSections(w, 1);
        full = w.overflow();
    }
    if (full) imageFull();
    image.taken = true;
    SavepointFlags& flags = scriptSession().savepoints;
    flags.wanted = 0;
    ++flags.taken;
}

namespace {

void setResult(int32_t code) { scriptSession().commandResult.number = code; }

}  // namespace

bool saveGame(int32_t slot, const std::string* trailer, bool sync) {
    SavepointImage& image = persistSession().savepoint;
    if (!image.taken) takeSavepointNow();
    // The tail takes the lookback pages as they are at the first save after a savepoint. Later
    // saves from that savepoint reuse it; adding it again would put a second tail behind the
    // first.
    if (!image.tailAdded) {
        image.tailAdded = true;
        bool full = false;
        {
            ByteWriter w(image.bytes, kSaveImageSize);
            // Sections and tail together must fit in kSaveImageSize.
            writeTail(w, image.savepointPos);
            full = w.overflow();
        }
        if (full) imageFull();
    }
    ensureSaveFolder();
    const std::string name = saveFileName(slot);
    bool ok;
    if (trailer) {
        // The trailer goes on a copy, so the shared image stays fit for a later save without one.
        // The text abc adds the six bytes "abc"*, which are not counted against the image limit.
        std::vector<uint8_t> bytes = image.bytes;
        bytes.push_back('"');
        bytes.insert(bytes.end(), trailer->begin(), trailer->end());
        bytes.push_back('"');
        bytes.push_back('*');
        ok = plat::replaceFile(name, bytes.data(), bytes.size(), sync);
    } else {
        ok = plat::replaceFile(name, image.bytes.data(), image.bytes.size(), sync);
    }
    // Set before the failure branch, so the script gets a code either way. After a failure the
    // slot's sidecar and picture are left as they were.
    setResult(ok ? 0 : 1);
    if (!ok) {
        plat::trace("save-failed", {std::to_string(slot)});
        return false;
    }
    // Made from the savepoint's position, since the script may have run on since the capture.
    const std::vector<uint8_t> side = writeSidecar(
        sidecarFor(scriptSession().source.scriptBuffer, scriptSession().source.scriptLength, image.savepointPos));
    // Success is judged by the main file alone; this write does not change the result.
    plat::replaceFile(saveFileName(slot, kSidecarPattern), side.data(), side.size(), sync);

    const std::string screenshot = saveFileName(slot, "save%d.ss");
    const Picture& bg = graphicsRun().scene.background;
    // Section B holds only the background's name, so for this one the pixels are stored beside the
    // save.
    if (graphicsRun().scene.backgroundName == "*bgcpy" && bg.live()) {
        const std::vector<uint8_t> bmp = writeBmp(bg.surface);
        plat::replaceFile(screenshot, bmp.data(), bmp.size(), sync);
    } else {
        // Removes a picture left by an earlier save in this slot, which would not belong to the
        // new one.
        plat::removeFile(screenshot);
    }
    plat::trace("save", {std::to_string(slot)});
    // Called last, when the slot's files have been dealt with.
    if (!coreProcess().hooks->saveEvent(slot)) scriptError("错误", "储存的返回函数发生错误。");
    return true;
}
