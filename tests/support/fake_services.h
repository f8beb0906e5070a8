// Test doubles of the engine's services: each hook is a function a test may
// set; unset hooks behave as the silent defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/services.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "interaction/wait.h"

// The overrides look at their hook on each call, so a test may set or clear one at any time. The
// check comes first because calling an empty std::function throws.
struct FakeSound final : SoundService {
    std::function<void(bool)> waitEnd;
    std::function<void(ChoiceSound, bool)> choice;
    std::function<void(LookbackSound)> lookback;
    std::function<void(int32_t, const std::string&)> channel;
    std::function<bool()> voice;
    std::function<void()> timer;

    void playWaitEndSound(bool page) override { if (waitEnd) waitEnd(page); }
    void playChoiceSound(ChoiceSound s, bool menu) override { if (choice) choice(s, menu); }
    void playLookbackSound(LookbackSound s) override { if (lookback) lookback(s); }
    void playOnChannel(int32_t c, const std::string& file) override { if (channel) channel(c, file); }
    // Without a hook no voice is playing; with one, its answer is passed on.
    bool voicePlaying() override { return voice && voice(); }
    void housekeeping() override { if (timer) timer(); }
};

struct FakeSaves final : SaveService {
    std::function<void()> persistentFiles;
    std::function<bool()> unread;

    void writePersistentFiles() override { if (persistentFiles) persistentFiles(); }
    // Unset, the position counts as already read.
    bool positionUnread() override { return unread && unread(); }
};

struct FakeHooks final : ScriptHooks {
    std::function<void()> onAnimation;
    void animation() override { if (onAnimation) onAnimation(); }
};

struct FakeLayers final : LayerPlugins {
    std::function<void(int, Surface&, const ClipRect&)> onDraw;
    // Receives the layer number and the time, and its result becomes that of tick; unset, tick
    // returns false.
    std::function<bool(int, uint32_t)> onTick;
    void draw(int layer, Surface& target, const ClipRect& r) override { if (onDraw) onDraw(layer, target, r); }
    bool tick(int layer, uint32_t now) override { return onTick && onTick(layer, now); }
};

struct FakeOverlays final : ScreenOverlays {
    // The target comes by reference, so a hook can draw straight into it.
    std::function<void(Surface&, const ClipRect&)> onDraw;
    void drawBarsAndNumbers(Surface& target, const ClipRect& r) override { if (onDraw) onDraw(target, r); }
};

// The right-click and wheel actions of the waits; unset: the real ones.
struct FakeWaitActions final : WaitActions {
    // A set hook replaces the real action entirely; the base version does not run as well.
    std::function<bool()> onRightClick;
    std::function<void()> onWheelUp;
    // The qualified name is needed: a plain rightClick() would call this override again without
    // end.
    bool rightClick() override { return onRightClick ? onRightClick() : WaitActions::rightClick(); }
    void wheelUp() override { onWheelUp ? onWheelUp() : WaitActions::wheelUp(); }
};

// Installs a fake in the running engine and returns it.
FakeSound& fakeSound();
// The engine's slot owns the fake, so the reference is valid only until the slot gets another
// object or is destroyed. Hooks stay set for as long as the fake stays in its slot, so what they
// capture must live as long as they can be called.
FakeSaves& fakeSaves();
FakeHooks& fakeHooks();
FakeLayers& fakeLayers();
FakeOverlays& fakeOverlays();
FakeWaitActions& fakeWaitActions();
