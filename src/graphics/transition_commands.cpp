// The transition commands (effect slots, speed and skip settings, the window
// transition) and the screen shakes and flashes, which draw the display
// surface into the window with offsets.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/surface_rows.h"
#include "graphics/transition.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/variables.h"

namespace {


// kind [, duration [, mask]]: kind 1 takes nothing more, the others a
// duration, 15 and 18 also the mask picture.
EffectSlot readEffectDefinition() {
    EffectSlot e;
    e.kind = readNumber();
    // The duration stays 0 and the mask empty here, so a comma after kind 1 is left unread.
    if (e.kind == 1) return e;
    expectComma();
    e.duration = readNumber();
    if (e.kind == 15 || e.kind == 18) {
        expectComma();
        readString(e.mask);
    }
    return e;
}

void cmdEffect() {
    int32_t slot = readNumber();
    // Slots 0 and 1 are refused because they keep the kinds 0 and 1 that the settings constructor
    // gave them.
    if (slot < 2 || slot >= kEffectSlots) scriptError("参数错误", "effect命令的第一参数为2～255。");
    expectComma();
    // The whole slot is replaced, so a redefinition without a mask also drops the mask of the
    // earlier one.
    graphicsSession().transitionSettings.slots[slot] = readEffectDefinition();
}

void cmdWindowEffect() { graphicsSession().transitionSettings.windowEffect = readEffectDefinition(); }
void cmdEffectBlank() { graphicsSession().transitionSettings.postPause = readNumber(); }
void cmdEffectCut() { graphicsSession().transitionSettings.effectCut = true; }
void cmdEffectSkip() { graphicsSession().transitionSettings.effectSkip = readNumber() != 0; }
// The value is stored as read. runTransition tests only for 1 and 2, so any other number plays at
// normal speed.
void cmdSetEffectSpeed() { graphicsSession().transitionSettings.speedMode = readNumber(); }

void cmdGetEffectSpeed() {
    int32_t n = readNumVarTarget();
    if (n < 0) scriptError("语法错误", "geteffectspeed的第一自变量为数字变量。");
    scriptSession().variables.numVariables[n] = graphicsSession().transitionSettings.speedMode;
    clampVariables();
}

// ---------------------------------------------------------------- shakes

// Shows the display surface moved by (dx, dy), the uncovered strips black.
void showShifted(int dx, int dy) {
    // The shifted copy is built in the work surface and the display surface stays untouched, so
    // offsets count from the unmoved picture and never add up from frame to frame.
    Surface& frame = graphicsSession().screen.work;
    const Surface& disp = graphicsSession().screen.display;
    const int w = coreProcess().screenWidth, h = coreProcess().screenHeight;
    if (frame.width() != w || frame.height() != h) frame.create(w, h, 24);
    frame.fillRect(0, 0, w, h, 0);
    // Target columns x0 to x1 - 1 are those the moved picture still covers. At width 640, dx = 10
    // fills 10..639 from source column 0, and dx = -10 fills 0..629 from source column 10. A shift
    // of a full width leaves x0 >= x1 and the frame black.
    int x0 = std::max(0, dx), x1 = std::min(w, w + dx);
    for (int y = std::max(0, dy); y < std::min(h, h + dy) && x0 < x1; ++y)
        std::memcpy(frame.row(y) + x0 * 3, disp.row(y - dy) + (x0 - dx) * 3, (x1 - x0) * 3);
    plat::present(frame.view());
}

// Waits ms milliseconds, a millisecond at a time, handling messages.
void shakeWait(int64_t ms) {
    uint32_t start = plat::ticks();
    // The unsigned difference stays right when the tick counter wraps. A wait of 0 or less returns
    // at once, without pumping a message.
    while (static_cast<int64_t>(plat::ticks() - start) < ms) {
        plat::sleepMs(1);
        pumpMessage();
    }
}

// The shakes and the zoom read display rows by the screen's size, so they run only when the
// surface has exactly that size.
bool screenReady() {
    const Surface& d = graphicsSession().screen.display;
    return d.live() && d.width() == coreProcess().screenWidth && d.height() == coreProcess().screenHeight &&
           graphicsSession().screen.composition.live();
}

// Amplitude and duration. Amplitudes are limited to `limit`: beyond it every
// offset but 0 moves the picture off the screen, so larger ones would only
// add black frames (and overflow the offsets).
void readShake(int32_t& amplitude, int32_t& duration, int32_t limit) {
    amplitude = readNumber();
    expectComma();
    duration = readNumber();
    amplitude = std::clamp(amplitude, -limit, limit);
}

// The longer side clears the picture on both axes: 640 for a 640 x 480 screen.
int32_t screenSide() { return std::max(coreProcess().screenWidth, coreProcess().screenHeight); }

void cmdQuake() {
    int32_t a, d;
    readShake(a, d, screenSide());
    if (!screenReady()) return;
    // One offset per full 100 ms: 250 ms gives two, and less than 100 ms gives none.
    for (int32_t i = 0; i < d / 100; ++i) {
        // Each axis independently gets -3 to 3 times the amplitude, so a = 4 moves by up to 12
        // pixels in steps of 4.
        int dx = a * (std::rand() % 7 - 3);
        int dy = a * (std::rand() % 7 - 3);
        showShifted(dx, dy);
        shakeWait(100);
    }
    // The last random offset may still be on the window, so the unmoved picture has to be shown
    // again.
    presentDisplay();
}

// Damped shake: for b = A down to 1, out to +extent*b and -extent*b and back.
void dampedShake(bool horizontal, int extent, int step) {
    int32_t a, d;
    // The limit is rounded up so that one step at full amplitude already spans the longer side:
    // with side 640 and step 4 it is 160, and 160 * 4 = 640.
    readShake(a, d, (screenSide() + step - 1) / step);
    // Besides skipping an empty shake, this keeps the division by a below from dividing by zero.
    if (!screenReady() || a <= 0) return;
    const int64_t wait = d / (16 * static_cast<int64_t>(a));
    for (int b = a; b >= 1; --b) {
        // Reach and step both scale with b, so the number of offsets per round stays the same
        // while the swing shrinks. For quakex, b = 2 swings to 32 pixels in steps of 8, and b = 1
        // to 16 in steps of 4.
        const int far = extent * b, by = step * b;
        auto at = [&](int offset) {
            showShifted(horizontal ? offset : 0, horizontal ? 0 : offset);
            shakeWait(wait);
        };
        for (int o = 0; o < far; o += by) at(o);
        // The loop before stops short of far and this one short of -far, so neither turning point
        // is shown twice.
        for (int o = far; o > -far; o -= by) at(o);
        for (int o = -far; o <= 0; o += by) at(o);
    }
    presentDisplay();
}

void cmdQuakeX() { dampedShake(true, 16, 4); }
void cmdQuakeY() { dampedShake(false, 12, 3); }

// Zoom into the centre of the display and flash to white.
void cmdFlushout() {
    int32_t d = readNumber();
    if (!screenReady()) return;
    const int w = coreProcess().screenWidth, h = coreProcess().screenHeight;
    Surface& frame = graphicsSession().screen.work;
    Surface& comp = graphicsSession().screen.composition;
    const Surface& disp = graphicsSession().screen.display;
    if (frame.width() != w || frame.height() != h) frame.create(w, h, 24);
    for (int i = 4; i <= 31; ++i) {
        uint32_t start = plat::ticks();
        // The source window shrinks around the centre as i grows. At 640 x 480, i = 4 reads 480 x
        // 360 pixels from (80, 60), and i = 31 only 61 x 46.
        const int sw = 3 * w / i, sh = 3 * h / i;
        const int sx = w / 2 - (3 * w / 2) / i, sy = h / 2 - (3 * h / 2) / i;
        // The brightening runs from 32 to 248, so a black pixel is not yet full white in the last
        // frame; the fills after the loop complete it.
        const int raise = 8 * i;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = disp.row(sy + y * sh / h);
            uint8_t* t = frame.row(y);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s + (sx + x * sw / w) * 3;
                for (int c = 0; c < 3; ++c) t[x * 3 + c] = static_cast<uint8_t>(std::min(255, p[c] + raise));
            }
        }
        // The frame over the composition at alpha 64.
        if (comp.dib.bitsPerPixel() == 24) {
            const rows::Kernels& kernels = rows::kernels();
            const int bytes = std::min(w, comp.width()) * 3;
            // The blend is written back into the composition, so each frame lies over the traces
            // of those before it. The bounds take the smaller size because screenReady does not
            // check the composition's.
            for (int y = 0; y < std::min(h, comp.height()); ++y) kernels.copyAlpha(comp.row(y), frame.row(y), bytes, 64);
        }
        plat::present(comp.view());
        pumpMessage();
        // Drawing and message time count towards the frame: d = 2700 allows 100 ms each, and a
        // slower frame gets no sleep.
        int64_t left = d / 27 - static_cast<int64_t>(plat::ticks() - start);
        if (left > 0) plat::sleepMs(static_cast<uint32_t>(left));
    }
    for (Surface* s : {&graphicsSession().screen.display, &graphicsSession().screen.composition})
        s->fillRect(0, 0, s->width(), s->height(), 0xFFFFFF);
    // The scene's background is whitened as well, so that it agrees with the two white surfaces.
    Picture& bg = graphicsRun().scene.background;
    bg.fillRect(0, 0, bg.width(), bg.height(), 0xFFFFFF);
    presentDisplay();
}

}  // namespace

std::span<const CommandRow> transitionCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"seteffectspeed", B, "transitions", "n",
         "Sets the transition speed: 0 normal, 1 twice as fast, 2 instant", cmdSetEffectSpeed},
        {"geteffectspeed", B, "transitions", "%", "Stores the transition speed mode in %n", cmdGetEffectSpeed},
        {"effectskip", B, "transitions", "n", "Whether a click ends a running transition (not 0: yes)", cmdEffectSkip},
        {"windoweffect", B, "transitions", "k",
         "Sets the transition used when the text window is shown or hidden", cmdWindowEffect},
        {"effectblank", D, "transitions", "n", "Sets the pause in ms after each transition", cmdEffectBlank},
        {"effect", D, "transitions", "n,k",
         "Defines effect slot 2..255 as a kind with duration and mask picture", cmdEffect},
        {"effectcut", D, "transitions", "", "Transitions are instant while skipping", cmdEffectCut},
        {"quake", R, "transitions", "n,n", "Shakes the screen at random with amplitude a for d ms", cmdQuake},
        {"yugami", R, "transitions", "n",
         "Zooms into the screen centre and flashes to white over d ms (as flushout)", cmdFlushout},
        {"flushout", R, "transitions", "n", "Zooms into the screen centre and flashes to white over d ms", cmdFlushout},
        {"quakex", R, "transitions", "n,n",
         "Shakes the screen sideways, dying down, with amplitude a for d ms", cmdQuakeX},
        {"quakey", R, "transitions", "n,n",
         "Shakes the screen up and down, dying down, with amplitude a for d ms", cmdQuakeY},
    };
    // The table has static storage, so the returned span stays valid after the call.
    return rows;
}
