// The gamepad as the player's mouse and keys: each pad button becomes the
// events of the mouse button or key it stands for. Shared by both backends
// (headless input lines `pad BUTTON`, the sdl backend's game controllers).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

enum PadButton {
    PadA, PadB, PadX, PadY, PadBack, PadStart, PadLeftShoulder, PadRightShoulder,
    PadUp, PadDown, PadLeft, PadRight, PadButtonCount
};

// "a", "b", "x", "y", "back", "start", "leftshoulder" ("lb"), "rightshoulder"
// ("rb"), "up", "down", "left", "right" in any letter case.
bool parsePadButton(const std::string& name, int& button);

// Logical pixels the pointer moves for one d-pad press outside a key wait.
constexpr int kPadPointerStep = 16;

class PadMapper {
public:
    // A pad button went down or up with the pointer at (x, y); `keyWait`
    // tells whether a choice or button wait runs. Appends the events it
    // stands for; a pointer move comes back in dx, dy (the backend moves the
    // pointer). A release undoes what its press did, whatever runs by then.
    void button(int pad, bool down, bool keyWait, int x, int y, std::vector<Event>& out, int& dx, int& dy);
    // Keys and mouse buttons held through the pad.
    bool keyHeld(int key) const;
    bool buttonHeld(int button) const;
    void releaseAll(int x, int y, std::vector<Event>& out);

private:
    struct Held {
        int key = 0;      // a key held, or
        int mouse = 0;    // a mouse button held
    };
    std::map<int, Held> held_;   // by pad button
};

}  // namespace plat
