/*
 * Connects native plug-ins and the engine in both directions. Script commands fetch entry points
 * through the shared DLL cache and call them, either at once or by way of a layer record that
 * drawing, timing and messages use later. In return, the C-linkage functions let a plug-in reach
 * the engine's surfaces, sprites, input, archive lookups and script commands. A layer passes
 * through a fixed order: setlayer fills its record, initializePluginLayers calls Initialize, and
 * finalizePluginLayers calls Finalize at most once. A plug-in's answer returns to the script as a
 * code and a text in commandResult.
 */
#include "ext/plugins.h"

#include <orvane/plugin.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/engine_exit.h"
#include "ext/ext_state.h"
#include "ext/lua_bridge.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "sound/sound_state.h"

namespace {

constexpr size_t kMaxExecText = 1500;
constexpr size_t kMaxSoundPress = 50;

// Plug-ins draw on both surfaces as they like: the text window is no longer
// known to be composed as it stands.
Surface& display() {
    staleTextWindow();
    return graphicsSession().screen.display;
}
Surface& composition() {
    staleTextWindow();
    return graphicsSession().screen.composition;
}

// Fills a record the caller owns and returns it. The pixels are borrowed from the surface, not
// copied. A surface that is not live gives zero sizes and null bits, which copyTo tests for.
OrvSurface* record(OrvSurface& r, Surface& s) {
    r.width = s.live() ? s.width() : 0;
    r.height = s.live() ? s.height() : 0;
    r.stride = s.live() ? s.dib.stride() : 0;
    r.bits = s.live() ? s.dib.bits : nullptr;
    return &r;
}

// Copies the 24-bit picture to the target record at (0, 0), limited to both.
void copyTo(OrvSurface* target, const Surface& source) {
    // Rows are copied at three bytes a pixel, so a source of another depth is refused; the target
    // needs room for three bytes a pixel as well.
    if (!target || !target->bits || !source.live() || source.dib.bitsPerPixel() != 24) return;
    const int w = std::min(target->width, source.width()), h = std::min(target->height, source.height());
    for (int y = 0; y < h; ++y) {
        // The target's rows run from the bottom up: with a height of 480, picture row 0 goes to
        // stride * 479 and row 479 to offset 0.
        uint8_t* to = target->bits + static_cast<size_t>(target->stride) * (target->height - 1 - y);
        // The lower limit of 0 matters because a negative width would turn into a huge size_t.
        std::memcpy(to, source.row(y), static_cast<size_t>(std::max(w, 0)) * 3);
    }
}

// Gives null both for a number without a sprite and for a sprite with an empty name, so the
// exports need a single test before they draw.
PlainSprite* namedSprite(int n) {
    PlainSprite* s = plainSprite(n);
    return s && !s->name.empty() ? s : nullptr;
}

// The values stay in the sprite's picture after the draw. With 4 cells, cell 9 becomes 3; with no
// cells the inner max keeps the upper bound at 0, since std::clamp needs a range that is not
// reversed.
void setCellAndAlpha(PlainSprite& s, int cell, int alpha) {
    s.picture.cell = std::clamp(cell, 0, std::max(s.picture.cellCount - 1, 0));
    s.picture.alpha = std::clamp(alpha, 0, 255);
}

// room counts the terminator and must be at least 1: a room of 256 keeps up to 255 bytes and cuts
// the rest.
void copyName(char* out, const std::string& text, size_t room) {
    if (!out) return;
    size_t n = std::min(text.size(), room - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// "dll/parameters": the name before the first '/', the rest.
void splitPluginText(const std::string& text, std::string& dll, std::string& parameters) {
    // Only the first slash splits: "fx.dll/a/b" gives "fx.dll" and "a/b". Without a slash the
    // entire text is the name and the parameters are empty.
    size_t slash = text.find('/');
    dll = text.substr(0, slash);
    parameters = slash == std::string::npos ? std::string() : text.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- shared with the Lua bridge

void execWord(const std::string& text) {
    // Tested before the copy, because the text goes into a reserved stretch of the script buffer.
    if (text.size() > kMaxExecText) scriptError("错误", "给予OVExec的文字过长。");
    ScriptSource& src = scriptSession().source;
    // Placing the text inside the script buffer lets the ordinary lexer and command handlers read
    // it, arguments included, as if it stood in the script. The extra byte is the terminator.
    std::memcpy(src.scriptBuffer + src.execArea, text.c_str(), text.size() + 1);
    const int32_t saved = src.scriptCursor;
    src.scriptCursor = src.execArea;
    skipBlanks();
    std::string word;
    readWord(word);
    dispatchCommand(word.c_str(), coreProcess().inDefinePhase);
    // The old position comes back only if the cursor is still in the exec area, its end included,
    // where it stands once all the text is read. A command that moved the cursor elsewhere has
    // chosen where the script goes on, and restoring would undo that.
    if (src.scriptCursor >= src.execArea && src.scriptCursor <= src.execArea + static_cast<int32_t>(text.size()))
        src.scriptCursor = saved;
}

void systemCall(const std::string& text) {
    PlayModes& modes = coreRun().playModes;
    // Some words only post a command for later, while "end", "reset" and the mode switches act
    // before this call returns.
    if (text == "close") postCommand(CmdEnd);
    else if (text == "end") {
        // Layers get their Finalize before the shutdown begins.
        finalizePluginLayers();
        shutdownEngine(plat::EndReason::Ended);
    } else if (text == "reset") startRun();
    else if (text == "full") postCommand(CmdFull);
    else if (text == "window") postCommand(CmdWindow);
    else if (text == "automode") modes.autoMode = true;
    else if (text == "skip") postCommand(CmdSkip);
    else if (text == "skipoff") modes.skipMode = modes.autoMode = false;
    else scriptError("错误", "系统呼叫的文字不正确。");
}

// Letter case does not matter: "a" and "A" both give 65, "Esc" gives 27. An unknown or empty name
// gives 0, which keyNameDown reads as not pressed.
int keyCodeForName(const std::string& name) {
    if (name.size() == 1) return std::toupper(static_cast<unsigned char>(name[0]));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr struct {
        const char* name;
        int code;
    } kNames[] = {{"SPACE", 32},  {"ESC", 27},    {"CTRL", 17},   {"UP", 38},         {"DOWN", 40}, {"LEFT", 37},
                  {"RIGHT", 39},  {"RETURN", 13}, {"ENTER", 13},  {"PAGEUP", 33},     {"PAGEDOWN", 34},
                  {"SHIFT", 16}};
    for (const auto& k : kNames)
        if (upper == k.name) return k.code;
    if (upper.size() >= 2 && upper[0] == 'F') {
        int n = 0;
        for (size_t i = 1; i < upper.size(); ++i) {
            // The test on n stops a long run of digits before the number can overflow.
            if (!std::isdigit(static_cast<unsigned char>(upper[i])) || n > 12) return 0;
            n = n * 10 + (upper[i] - '0');
        }
        // "F5" gives 116 and "F12" gives 123. A leading zero is refused, so "F05" gives 0.
        if (upper[1] != '0' && n >= 1 && n <= 12) return 111 + n;
    }
    return 0;
}

bool keyNameDown(const std::string& name) {
    const int code = keyCodeForName(name);
    int key = 0;
    // Translates the codes of keyCodeForName into the platform's key values, so a name added there
    // with a new code needs a case here too.
    switch (code) {
        case 0: return false;
        case 32: key = plat::KeySpace; break;
        case 27: key = plat::KeyEscape; break;
        case 17: key = plat::KeyControl; break;
        case 16: key = plat::KeyShift; break;
        case 13: key = plat::KeyReturn; break;
        case 38: key = plat::KeyUp; break;
        case 40: key = plat::KeyDown; break;
        case 37: key = plat::KeyLeft; break;
        case 39: key = plat::KeyRight; break;
        case 33: key = plat::KeyPageUp; break;
        case 34: key = plat::KeyPageDown; break;
        default:
            // Code 116 becomes KeyF1 + 4. Codes left over come from single characters and are
            // passed in lower case, 65 as 97.
            if (code >= 112 && code <= 123) key = plat::KeyF1 + (code - 112);
            else key = std::tolower(code);
    }
    return keyDownInFront(key);
}

// ---------------------------------------------------------------- layers

void PluginLayers::draw(int layer, Surface& target, const ClipRect& r) {
    if (layer < 0 || layer >= kLayerCount) return;
    PluginLayer& l = extSession().layers[layer];
    if (!l.draw || !target.live()) return;
    OrvSurface rec;
    // The record and the clip live on this stack frame, so a plug-in may use those pointers only
    // during the call.
    OrvRect clip{r.left, r.top, r.right, r.bottom};
    l.draw(record(rec, target), &clip);
}

bool PluginLayers::tick(int layer, uint32_t now) {
    if (layer < 0 || layer >= kLayerCount) return false;
    PluginLayer& l = extSession().layers[layer];
    // An interval of zero or less turns the timer off even when the plug-in has a Timer entry.
    if (!l.timer || l.interval <= 0) return false;
    // Subtracting before the cast keeps the elapsed time right when the counter wraps: now 5 and
    // lastTimer 0xFFFFFFFB give 10.
    if (static_cast<int32_t>(now - l.lastTimer) < l.interval) return false;
    // Set to now rather than moved on by one interval, so intervals missed during a long frame
    // lead to one call, not a burst.
    l.lastTimer = now;
    return l.timer(l.interval) != 0;
}

void initializePluginLayers() {
    for (PluginLayer& l : extSession().layers)
        if (l.defined && l.initialize) l.initialize(l.parameters.c_str());
    extSession().layersInitialized = true;
}

void finalizePluginLayers() {
    for (PluginLayer& l : extSession().layers) {
        if (!l.defined || l.finalized) continue;
        // Marked before the call, so a Finalize that gets back here, for example through
        // OrvSystemCall("end"), is not entered twice.
        l.finalized = true;
        if (l.finalize) l.finalize();
    }
}

// ---------------------------------------------------------------- exports

extern "C" {

void* OrvGetWindow(void) { return &coreProcess().appWindow; }

void OrvGetWindowSize(int* width, int* height) {
    if (width) *width = coreProcess().screenWidth;
    if (height) *height = coreProcess().screenHeight;
}

// The records belong to the engine and are refilled on each call: a pointer kept from an earlier
// call sees the newest values and must not be freed.
OrvSurface* OrvGetDestDC(void) { return record(extProcess().destRecord, display()); }
OrvSurface* OrvGetSrcDC(void) { return record(extProcess().srcRecord, composition()); }

void OrvUpdateSrcDC(void) { composeScreen(nullptr); }

void OrvRefreshWindow(void) { presentDisplay(); }

// Returns 1 once quitting was requested, so a plug-in with a loop of its own knows when to leave
// it.
int OrvDoEvents(void) {
    pumpMessageAfterNap();
    return scriptProcess().executor.quitRequested ? 1 : 0;
}

void OrvGetMouse(int* x, int* y) {
    int px = -1, py = -1;
    // Both values go back to -1, even if the platform call had already written one of them.
    if (!coreProcess().appWindow.inFront || !plat::pointerPosition(px, py)) px = py = -1;
    if (x) *x = px;
    if (y) *y = py;
}

int OrvGetKey(const char* name) { return name && keyNameDown(name) ? 1 : 0; }

void OrvExecWord(const char* command) { execWord(command ? command : ""); }

void OrvSystemCall(const char* text) { systemCall(text ? text : ""); }

void OrvGetFontType(char* name, int* index) {
    const std::string& face = textSession().textFaces.currentFace;
    copyName(name, face, kMaxFaceNameLength + 1);
    std::vector<std::string> fonts = plat::fixedPitchChineseFonts();
    auto it = std::find(fonts.begin(), fonts.end(), face);
    // The index is the face's place in the platform's font list. It is left untouched when the
    // face is not in that list, so the caller should set it beforehand.
    if (index && it != fonts.end()) *index = static_cast<int>(it - fonts.begin());
}

void DrawBG(void) {
    Surface& bg = graphicsRun().scene.background.surface;
    if (!bg.live()) return;
    display().blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &bg, 0, 0);
}

void DrawBG2(int cx, int cy, int xScale, int yScale, int rotation) {
    Picture& bg = graphicsRun().scene.background;
    if (!bg.live()) return;
    bg.drawRotated(display(), cx, cy, xScale, yScale, rotation, 0);
}

void DrawSP(int sprite, int cell, int alpha, int x, int y) {
    PlainSprite* s = namedSprite(sprite);
    if (!s) return;
    setCellAndAlpha(*s, cell, alpha);
    s->picture.draw(display(), nullptr, x, y);
}

void DrawSP2(int sprite, int cell, int alpha, int cx, int cy, int xScale, int yScale, int rotation) {
    PlainSprite* s = namedSprite(sprite);
    if (!s) return;
    setCellAndAlpha(*s, cell, alpha);
    s->picture.drawRotated(display(), cx, cy, xScale, yScale, rotation, 0);
}

void DrawClear(void) { display().fillRect(0, 0, display().width(), display().height(), 0); }

void DrawFill(int r, int g, int b) {
    // Red sits in the lowest byte: r 255, g 128, b 0 give 0x000080FF. Only the low 8 bits of each
    // value count, so 256 acts as 0.
    uint32_t colour = (uint32_t(b & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(r & 0xFF);
    display().fillRect(0, 0, display().width(), display().height(), colour);
}

void RenderSprite(int sprite, int cell, int x, int y, int alpha) {
    PlainSprite* s = namedSprite(sprite);
    if (!s) return;
    setCellAndAlpha(*s, cell, alpha);
    // The right and bottom edges are inclusive: a cell 100 wide at x 10 covers 10 to 109. Unlike
    // DrawSP, this draws on the composition.
    ClipRect clip{x, y, x + s->picture.cellWidth() - 1, y + s->picture.height() - 1};
    s->picture.draw(composition(), &clip, x, y);
}

void BltSpriteTo(OrvSurface* target, int sprite) {
    // Copies from the sprite's entire surface; no cell is picked and alpha plays no part.
    if (PlainSprite* s = namedSprite(sprite)) copyTo(target, s->picture.surface);
}

void BltBGTo(OrvSurface* target) { copyTo(target, graphicsRun().scene.background.surface); }

void GetSpriteData(int sprite, int* cellWidth, int* height, int* cellCount) {
    // Sprites with an empty name are answered too, unlike in the drawing exports. For an unknown
    // number the outputs keep their old values.
    PlainSprite* s = plainSprite(sprite);
    if (!s) return;
    if (cellWidth) *cellWidth = s->picture.cellWidth();
    if (height) *height = s->picture.height();
    if (cellCount) *cellCount = s->picture.cellCount;
}

int GetSpriteCellNum(int sprite) {
    PlainSprite* s = plainSprite(sprite);
    return s ? s->picture.cellCount : 0;
}

void GetSpriteDIB(int sprite, OrvDib* dib) {
    if (!dib) return;
    PlainSprite* s = namedSprite(sprite);
    if (!s || !s->picture.live()) {
        // Only the width is cleared, so a caller must test it before reading the other fields.
        dib->width = 0;
        return;
    }
    dib->width = s->picture.width();
    dib->height = s->picture.height();
    dib->colours = s->picture.surface.dib.paletteCount;
    // These pixels still belong to the sprite: the record must not go to FreeDIB, which would free
    // them.
    dib->bits = s->picture.surface.dib.bits;
}

void AllocDIB(OrvDib* dib, const char* image) {
    // The record is emptied first, so each later failure leaves it empty. Bits it held before are
    // not freed here; the caller does that with FreeDIB.
    if (!dib) return;
    *dib = OrvDib{};
    if (!image) return;
    bool& quiet = graphicsSession().imageLoading.quiet;
    // The former value is put back rather than false, so a caller that had already set quiet keeps
    // it.
    const bool wasQuiet = quiet;
    quiet = true;
    Picture picture;
    Picture::load(picture, image);
    quiet = wasQuiet;
    if (!picture.live()) return;
    const size_t size = static_cast<size_t>(picture.surface.dib.imageSize);
    // Allocated with malloc to match the free in FreeDIB. At least one byte is asked for, so that
    // null can only mean failure.
    void* bits = std::malloc(size ? size : 1);
    if (!bits) return;
    std::memcpy(bits, picture.surface.dib.bits, size);
    dib->width = picture.width();
    dib->height = picture.height();
    dib->colours = picture.surface.dib.paletteCount;
    dib->bits = bits;
}

void FreeDIB(OrvDib* dib) {
    if (!dib) return;
    // An empty record is fine, since free accepts null, and clearing the record afterwards makes a
    // second call harmless.
    std::free(dib->bits);
    *dib = OrvDib{};
}

int OVAGetFile(const char* name, char* path, int* offset, int* length) {
    OvaFound found;
    if (!name || !findInOva(name, found)) return 0;
    // The caller's path buffer must hold 256 bytes, the terminator included.
    copyName(path, found.archivePath, 256);
    if (offset) *offset = static_cast<int>(found.position);
    // This is the size after unpacking. For a packed entry it differs from the number of bytes
    // lying at offset in the archive.
    if (length) *length = static_cast<int>(found.unpackedSize);
    return 1;
}

int OV2GetFile(const char* name, char* path, int* offset, int* length) {
    Ov2Found found;
    if (!name || !findInOv2(name, found)) return 0;
    copyName(path, found.archivePath, 256);
    if (offset) *offset = static_cast<int>(found.position);
    if (length) *length = static_cast<int>(found.size);
    return 1;
}

}  // extern "C"

// ---------------------------------------------------------------- commands

namespace {

void cmdExecDll() {
    std::string text, dll, parameters;
    readString(text);
    splitPluginText(text, dll, parameters);
    if (text.size() >= 8191 || dll.size() >= 256) scriptError("错误", "DLL名称过长");
    auto main = reinterpret_cast<OrvPlugInMainFn>(coreProcess().dllCache.getProc(dll, "OrvPlugInMain"));
    if (!main) scriptError("错误", "向exec_dll的DLL指定不正确");
    int code = 0;
    std::string returned(ORV_RETURN_STRING_SIZE, '\0');
    // The flag is up only while the plug-in's main function runs.
    extProcess().pluginOwnsWindow = true;
    int result = main(nullptr, OrvGetWindow(), parameters.c_str(), &code, returned.data());
    extProcess().pluginOwnsWindow = false;
    // Ends the text even if the plug-in filled the buffer to its last byte, so the strlen below
    // stays inside it.
    returned.back() = '\0';
    returned.resize(std::strlen(returned.c_str()));
    scriptSession().commandResult = CommandResult{code, returned};
    // Only a result of exactly 1 repaints here, while layermessage refreshes on any value but 0.
    if (result == 1) plat::repaint();
}

int32_t readLayerNumber() {
    int32_t n = readNumber();
    if (n < 0 || n >= kLayerCount) scriptError("错误", "图层编号不正确。");
    return n;
}

void cmdSetlayer() {
    int32_t n = readLayerNumber();
    expectComma();
    int32_t interval = readNumber();
    expectComma();
    std::string text, dll, parameters;
    readString(text);
    splitPluginText(text, dll, parameters);
    DllCache& cache = coreProcess().dllCache;
    PluginLayer& l = extSession().layers[n];
    // Starting from a fresh record means a second setlayer for the same number keeps nothing of
    // the first, such as its finalized mark or last timer value.
    l = PluginLayer{};
    l.defined = true;
    l.interval = interval;
    l.parameters = parameters;
    // Each entry point is optional: a missing one stays null and is tested where it would be
    // called.
    l.initialize = reinterpret_cast<OrvLayerInitializeFn>(cache.getProc(dll, "Initialize"));
    l.finalize = reinterpret_cast<OrvLayerFinalizeFn>(cache.getProc(dll, "Finalize"));
    l.timer = reinterpret_cast<OrvLayerTimerFn>(cache.getProc(dll, "Timer"));
    l.draw = reinterpret_cast<OrvLayerDrawFn>(cache.getProc(dll, "Draw"));
    l.message = reinterpret_cast<OrvLayerMessageFn>(cache.getProc(dll, "Message"));
}

void cmdLayermessage() {
    int32_t n = readLayerNumber();
    expectComma();
    std::string message;
    readString(message);
    PluginLayer& l = extSession().layers[n];
    // A layer that was never defined ends here as well, since its record holds no Message entry.
    if (!l.message) scriptError("错误", "此Layer没有讯息参数。");
    int code = 0;
    std::string returned(ORV_RETURN_STRING_SIZE, '\0');
    int result = l.message(message.c_str(), &code, returned.data());
    returned.back() = '\0';
    returned.resize(std::strlen(returned.c_str()));
    scriptSession().commandResult = CommandResult{code, returned};
    if (result != 0) refreshWholeScreen();
}

void cmdSoundpressplgin() {
    std::string text;
    readString(text);
    // The table holds lower case only, so a comparison against it must use lower case too.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string>& table = soundSession().soundPressTable;
    // Tested before adding: the 50th entry still fits and the 51st is an error.
    if (table.size() >= kMaxSoundPress) scriptError("错误", "Sound press plug-in设定太多。");
    table.push_back(text);
}

}  // namespace

std::span<const CommandRow> pluginCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, B = CommandGroup::Both, R = CommandGroup::RunOnly;
    // Static storage keeps the rows alive after the return, as the span only points at them.
    static constexpr CommandRow rows[] = {
        {"exec_dll", B, "plug-ins", "s", "Calls OrvPlugInMain of the plug-in named before the '/' with the rest",
         cmdExecDll},
        {"setlayer", D, "plug-ins", "n,n,s", "Defines layer n (0..31) with a timer interval and \"plugin.dll/parameters\"",
         cmdSetlayer},
        {"layermessage", R, "plug-ins", "n,s", "Sends a message to layer n; getret reads its answer", cmdLayermessage},
        {"soundpressplgin", D, "plug-ins", "s", "Registers a sound-press plug-in \"plugin.dll|extension\"",
         cmdSoundpressplgin},
    };
    return rows;
}
