// Transitions: carrying the composed picture onto the display surface and the
// window, frame by frame; the effect slots and the global transition settings;
// the screen shakes and flashes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/picture.h"
#include "script/command_row.h"

constexpr int kEffectSlots = 256;

// One effect slot: kind -1 is an undefined slot.
struct EffectSlot {
    int32_t kind = -1;
    int32_t duration = 0;
    std::string mask;
};

// Pictures a transition works with while it runs.
struct TransitionScratch {
    Picture maskPicture;   // the mask as loaded
    Surface oldPicture;    // kind 18: the old picture
    // The pixels around a rotated sprite drawn into a partial refresh.
    std::vector<uint8_t> rotatedSave;
};

struct TransitionSettings {
    EffectSlot slots[kEffectSlots];   // 0: kind 0, 1: kind 1, the rest undefined
    int32_t speedMode = 0;            // seteffectspeed: 0 normal, 1 halved, 2 instant
    bool effectCut = false;           // effectcut: instant instead of 8x faster while skipping
    bool effectSkip = true;           // effectskip: a click ends a transition
    int32_t postPause = 30;           // effectblank: ms slept after a transition (not kind 1)
    EffectSlot windowEffect;          // windoweffect: text window shown or hidden

    // Slots 0 and 1 hold kinds 0 and 1; the window transition is kind 1.
    TransitionSettings();
};

// Runs transition `kind` over `duration` ms onto the rectangle (inclusive;
// nullptr: the whole screen). `mask` is the mask picture of kinds 15 and 18 or
// "file/parameter" of kind 99. Errors end the engine through scriptError.
void runTransition(int32_t kind, int32_t duration, const std::string& mask,
                   const ClipRect* rect = nullptr);
// Runs the transition of effect slot `slot` (an effect tail without a comma).
void runEffectSlot(int32_t slot, const ClipRect* rect = nullptr);
// Runs the window transition (the text window is shown or hidden).
void runWindowTransition(const ClipRect* rect = nullptr);

// The effect plug-in entry `Effect` of kind 99. The device contexts are the
// surfaces (`Surface*`): the window's is the display surface, whose frames a
// plug-in shows through the engine's window refresh export. The pixel pointers
// are those surfaces' bottom-up rows; the rectangle is inclusive.
struct EffectRect {
    int32_t left, top, right, bottom;
};
extern "C" {
typedef int32_t (*EffectEntry)(void* windowDC, void* displayDC, void* compositionDC,
                               uint8_t* displayBits, uint8_t* compositionBits,
                               const EffectRect* rect, const char* parameter, int32_t duration);
}

// One frame of the cross-fade (kind 10): the bytes of `parity` in r of work
// become mul(level, next) + mul(255 - level, old).
void crossFadeFrame(Surface& work, const Surface& next, const Surface& old, const ClipRect& r,
                    int level, int parity);
// One frame of the soft mask wipe (kind 18) at `level` (1..511): with z =
// level - mask value, bytes of r of display with z > 254 take the new
// picture and those with 0 < z <= 254 mul(z, next) + mul(255 - z, old). The
// mask value is held in every byte of the mask's pixels. Surfaces distinct.
void softMaskFrame(Surface& display, const Surface& next, const Surface& old, const Surface& mask,
                   const ClipRect& r, int level);

// effect, effectblank, effectcut, seteffectspeed, geteffectspeed, effectskip,
// windoweffect, quake, quakex, quakey, flushout, yugami.
std::span<const CommandRow> transitionCommandRows();
