/*
 * Translates gamepad buttons into key, mouse and menu events. A press that stands for a key or
 * mouse button is recorded in held_, and the release is built from that record, not from the
 * current mode. The query methods and releaseAll work on the same record, so it must match the
 * events already sent.
 */
#include "platform/common/gamepad.h"

#include <cctype>

#include "platform/player_extras.h"

namespace plat {
namespace {

const struct {
    const char* name;
    int button;
} kNames[] = {
    {"a", PadA}, {"b", PadB}, {"x", PadX}, {"y", PadY}, {"back", PadBack}, {"start", PadStart},
    {"leftshoulder", PadLeftShoulder}, {"lb", PadLeftShoulder}, {"rightshoulder", PadRightShoulder},
    {"rb", PadRightShoulder}, {"up", PadUp}, {"down", PadDown}, {"left", PadLeft}, {"right", PadRight},
};

Event keyEvent(EventType type, int key) {
    Event e;
    e.type = type;
    e.key = key;
    return e;
}

Event mouseEvent(EventType type, int button, int x, int y) {
    Event e;
    e.type = type;
    e.button = button;
    e.x = x;
    e.y = y;
    return e;
}

}  // namespace

// On an unknown name the button is left unchanged.
bool parsePadButton(const std::string& name, int& button) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& n : kNames)
        if (lower == n.name) {
            button = n.button;
            return true;
        }
    return false;
}

void PadMapper::button(int pad, bool down, bool keyWait, int x, int y, std::vector<Event>& out, int& dx, int& dy) {
    dx = dy = 0;
    if (!down) {
        auto it = held_.find(pad);
        // Nothing was recorded for presses that moved the pointer, toggled the menu bar or had no
        // meaning, so their release is silent.
        if (it == held_.end()) return;
        // Example: A pressed during a key wait records KeyReturn. If the wait is over by the
        // release, KeyUp for KeyReturn is still sent, not a mouse release.
        if (it->second.key) out.push_back(keyEvent(EventType::KeyUp, it->second.key));
        if (it->second.mouse) out.push_back(mouseEvent(EventType::MouseUp, it->second.mouse, x, y));
        held_.erase(it);
        return;
    }
    // A repeated press without a release in between must not send a second down event.
    if (held_.count(pad)) return;
    Held h;
    switch (pad) {
    case PadA:
        if (keyWait) h.key = KeyReturn;
        else h.mouse = ButtonLeft;
        break;
    case PadB:
    case PadStart: h.mouse = ButtonRight; break;
    case PadRightShoulder: h.key = KeyControl; break;
    case PadBack: {
        Event e;
        e.type = EventType::MenuCommand;
        e.key = kToggleMenuBarCommand;
        out.push_back(e);
        // Returns before the recording step, since a command has no release.
        return;
    }
    case PadUp:
    case PadDown:
    case PadLeft:
    case PadRight: {
        static constexpr int kArrows[] = {KeyUp, KeyDown, KeyLeft, KeyRight};
        if (keyWait) {
            // Relies on the four directions being consecutive in PadButton in the order of
            // kArrows: PadLeft - PadUp is 2, which selects KeyLeft.
            h.key = kArrows[pad - PadUp];
            break;
        }
        dx = pad == PadLeft ? -kPadPointerStep : pad == PadRight ? kPadPointerStep : 0;
        dy = pad == PadUp ? -kPadPointerStep : pad == PadDown ? kPadPointerStep : 0;
        // One step per press: the move is not recorded, so the direction does not count as held.
        return;
    }
    default: return;
    }
    if (h.key) {
        out.push_back(keyEvent(EventType::KeyDown, h.key));
        // Return also produces its character, as typed text, after the key event.
        if (h.key == KeyReturn) {
            Event t;
            t.type = EventType::Text;
            t.text = "\r";
            out.push_back(t);
        }
    }
    if (h.mouse) out.push_back(mouseEvent(EventType::MouseDown, h.mouse, x, y));
    held_[pad] = h;
}

bool PadMapper::keyHeld(int key) const {
    for (const auto& [pad, h] : held_)
        if (h.key == key) return true;
    return false;
}

bool PadMapper::buttonHeld(int button) const {
    for (const auto& [pad, h] : held_)
        if (h.mouse == button) return true;
    return false;
}

void PadMapper::releaseAll(int x, int y, std::vector<Event>& out) {
    // Each release erases its entry from held_, which is what ends the loop. The first entry is
    // fetched anew every time because the erased one is no longer valid.
    while (!held_.empty()) {
        int dx = 0, dy = 0;
        button(held_.begin()->first, false, false, x, y, out, dx, dy);
    }
}

}  // namespace plat
