// The headless input script (--input FILE): timed events and box answers, and
// the queue that hands them out on the virtual clock. Format: docs/headless.md.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::headless {

enum class Timing { After, At, Wait };

struct InputAction {
    enum Kind { Click, Down, Up, Move, Wheel, Key, KeyPress, KeyRelease, Type, Close, Menu, DebugStep, DebugClose,
                Pad, PadPress, PadRelease };
    Timing timing = Timing::After;
    int64_t ms = 0;
    int line = 0;
    Kind kind = Click;
    int button = ButtonLeft;
    bool hasPosition = false;
    int x = 0, y = 0;
    int wheel = 0;
    int key = 0;        // Menu: the command id
    unsigned mod = 0;
    std::string text;   // Type: GBK
};

// The answer for one dialog: OK or Cancel and the values (UTF-8 words) of its
// first controls.
struct DialogAnswer {
    bool ok = true;
    std::vector<std::string> values;
};

struct InputScript {
    std::vector<InputAction> actions;
    std::deque<int> answers;   // BoxResult values, in order
    std::deque<DialogAnswer> dialogAnswers;
    std::deque<int> chooses;   // options for branch points, in order
};

// The debug window's controls come as events of type None with this text.
constexpr const char* kDebugStepOn = "debugstep on";
constexpr const char* kDebugStepOff = "debugstep off";
constexpr const char* kDebugClose = "debugclose";
// A pad button (in `button`) comes as an event of type None with this text.
constexpr const char* kPadDown = "pad down";
constexpr const char* kPadUp = "pad up";

// Parses the script text (UTF-8). False with "line N: ..." in `error`.
bool parseInputScript(const std::string& text, InputScript& out, std::string& error);
// Key name ("return", "f5", "a", "ctrl+s" ...) to key code and modifiers.
bool parseKeyName(const std::string& name, int& key, unsigned& mod);

// Hands out the scripted events in order on the virtual clock; once the script
// is used up, every wait for the player is answered by a left click.
class InputQueue {
public:
    static constexpr int64_t kAutoClickDelay = 50;

    void load(InputScript script);
    // The next event due at `now`, if any. Tracks the pointer position.
    bool next(int64_t now, Event& out);
    // The engine waits for the player at `now`.
    // A "choice" wait that falls to the automatic answer gets Down and Return
    // (its first item) instead of a click.
    void noteWait(int64_t now, const std::string& kind = {});
    // A branch point before the next wait: the `choose` answer for it (-1:
    // none left, or scripted events still to come); the next automatic
    // answer then takes that option.
    int takeChoose(const std::vector<BranchOption>& options);
    // The answer for a box with these buttons (OK boxes take no answer).
    int takeAnswer(BoxButtons buttons);
    // The next dialog answer; OK with nothing changed when none is left.
    DialogAnswer takeDialogAnswer();
    bool usedUp() const { return index_ >= script_.actions.size() && pending_.empty(); }
    // The earliest time at which next() could hand out an event (at most
    // `now` when one is pending; INT64_MAX when none will come without a wait).
    int64_t nextDue(int64_t now) const;
    void setPointer(int x, int y) { pointerX_ = x; pointerY_ = y; }
    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }

private:
    std::optional<int64_t> dueTime(const InputAction& action) const;
    void expand(const InputAction& action);
    void push(EventType type, int button = 0);

    InputScript script_;
    size_t index_ = 0;
    std::deque<Event> pending_;
    int64_t anchor_ = 0;                    // delivery time of the previous action
    std::optional<int64_t> waitSinceAnchor_;
    std::optional<int64_t> autoClickAt_;
    bool autoChoosesFirst_ = false;
    std::optional<BranchOption> branch_;       // answered branch point, for the next wait
    std::optional<BranchOption> autoBranch_;   // ... and for the pending automatic answer
    int pointerX_ = 0, pointerY_ = 0;
};

}  // namespace plat::headless
