// What the player may turn on beyond the game itself: smooth scaling,
// screenshots, the text read aloud and the gamepad. None of it is visible to
// a script. The choices are remembered in the player's configuration folder
// (sdl backend; a headless run starts from the defaults and remembers nothing).
#pragma once

#include <string>

namespace plat {

// ---------------------------------------------------------------- scaling

// Linear filtering of the scaled picture (off: every logical pixel a sharp
// block). Full screen keeps the aspect with black bars either way.
void setSmoothScaling(bool on);
bool smoothScaling();

// ---------------------------------------------------------------- screenshots

// Where screenshots go: $XDG_PICTURES_DIR/orvane/ (the variable, else the
// entry of user-dirs.dirs), else ~/Pictures/orvane/; with a trailing '/'.
std::string screenshotFolder();
// Writes the picture last presented, at its logical size, as a PNG named
// "<game folder>-YYYYMMDD-HHMMSS.png" (a number added when that exists).
// Returns the path written (UTF-8), empty on failure. Traced as "screenshot".
std::string takeScreenshot();

// ---------------------------------------------------------------- self-voicing

// Reading aloud on or off (--self-voicing, the 系统 menu's entry).
void setSelfVoicing(bool on);
bool selfVoicing();
// Reads a text (GBK) aloud when self-voicing is on: after what is being read,
// or instead of it with `interrupt`. Headless: traced as "speak".
void speak(const std::string& gbk, bool interrupt = false);
// Stops reading and forgets what was queued.
void stopSpeech();

// ---------------------------------------------------------------- gamepad

// Set while a choice or a button wait runs: the pad's A button is Return
// there and the d-pad and stick are the arrow keys; elsewhere A is a left
// click at the pointer and the d-pad moves the pointer.
void setPadKeyWait(bool on);
bool padKeyWait();
class PadKeyWait {
public:
    PadKeyWait() : was_(padKeyWait()) { setPadKeyWait(true); }
    ~PadKeyWait() { setPadKeyWait(was_); }
    PadKeyWait(const PadKeyWait&) = delete;
    PadKeyWait& operator=(const PadKeyWait&) = delete;

private:
    bool was_;
};

// The menu command the pad's Back button sends: show or hide the menu bar.
constexpr int kToggleMenuBarCommand = 40110;

}  // namespace plat
