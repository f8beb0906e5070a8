/*
 * Turns the text of an input script into timed actions and prepared answers, and plays them as
 * input events against a clock the caller passes in. Actions run strictly in script order: the
 * next one is looked at when the events of the one before have all been taken, and its time may
 * count from the moment that one ran or from a wait reported since. Answers for boxes, dialogs and
 * branches have queues of their own and are used up when asked for, whatever the time. Once the
 * script is used up, each reported wait can schedule an automatic answer, so the program keeps
 * moving.
 */
#include "platform/headless/input_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/backend.h"
#include "platform/common/typing.h"

namespace plat::headless {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts a word only if all of it is a decimal number: "12x" fails. The empty word is refused up
// front, since strtoll would stop at its end and it would pass as 0. On failure out is not
// touched.
bool toInt(const std::string& word, int64_t& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    long long value = std::strtoll(word.c_str(), &end, 10);
    if (*end != '\0') return false;
    out = value;
    return true;
}

struct NamedKey {
    const char* name;
    int key;
};
// Names are in lower case because parseKeyName lowers the word before it compares.
const NamedKey kKeyNames[] = {
    {"return", KeyReturn}, {"enter", KeyReturn}, {"space", KeySpace}, {"escape", KeyEscape},
    {"esc", KeyEscape}, {"tab", KeyTab}, {"backspace", KeyBackspace}, {"delete", KeyDelete},
    {"del", KeyDelete}, {"up", KeyUp}, {"down", KeyDown}, {"left", KeyLeft}, {"right", KeyRight},
    {"pageup", KeyPageUp}, {"pagedown", KeyPageDown}, {"home", KeyHome}, {"end", KeyEnd},
    {"insert", KeyInsert}, {"shift", KeyShift}, {"ctrl", KeyControl}, {"control", KeyControl},
    {"alt", KeyAlt},
};

// Leaves button alone when the word is no button name. The parser relies on this for "click 10
// 20", where the first word is already a coordinate and the action keeps its default button.
bool parseButton(const std::string& word, int& button) {
    std::string w = lower(word);
    if (w == "left") button = ButtonLeft;
    else if (w == "right") button = ButtonRight;
    else if (w == "middle") button = ButtonMiddle;
    else return false;
    return true;
}

}  // namespace

// Takes modifier names off the front one by one, then looks up what is left as a character, a
// named key or a function key. An unknown modifier makes the whole name fail.
bool parseKeyName(const std::string& name, int& key, unsigned& mod) {
    mod = 0;
    std::string rest = name;
    for (;;) {
        size_t plus = rest.find('+');
        // A plus at the start or end is the key itself and not a separator: "shift++" loses
        // "shift+" and leaves "+", which ends the loop.
        if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
        std::string m = lower(rest.substr(0, plus));
        if (m == "shift") mod |= ModShift;
        else if (m == "ctrl" || m == "control") mod |= ModControl;
        else if (m == "alt") mod |= ModAlt;
        else return false;
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 1 && rest[0] > 32 && rest[0] < 127) {
        char c = rest[0];
        // Letter keys are stored in lower case, so "A" gives the same result as "shift+a".
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            mod |= ModShift;
        }
        key = c;
        return true;
    }
    std::string lowered = lower(rest);
    for (const NamedKey& k : kKeyNames)
        if (lowered == k.name) {
            key = k.key;
            return true;
        }
    if (lowered.size() >= 2 && lowered[0] == 'f') {
        int64_t n = 0;
        // "f5" gives KeyF1 + 4; "f0" and "f13" are refused. A single "f" was already taken as a
        // letter above.
        if (toInt(lowered.substr(1), n) && n >= 1 && n <= 12) {
            key = KeyF1 + static_cast<int>(n) - 1;
            return true;
        }
    }
    return false;
}

// Stops at the first bad line and names it in error, counting from 1 with blank and comment lines
// included. What out holds after a failure is just the part before that line.
bool parseInputScript(const std::string& text, InputScript& out, std::string& error) {
    out = InputScript{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // getline leaves the carriage return of a CR LF line end in place; it would otherwise
        // become part of the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        std::vector<std::string> w;
        std::vector<size_t> ends;   // offset just after each word
        for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos;
             at = line.find_first_not_of(" \t", at)) {
            // For the last word find_first_of returns npos, which min cuts down to the end of the
            // line.
            size_t end = std::min(line.find_first_of(" \t", at), line.size());
            w.push_back(line.substr(at, end - at));
            ends.push_back(end);
            at = end;
        }
        // A '#' starts a comment only as the first character of the first word, so "key #" still
        // presses that key.
        if (w.empty() || w[0][0] == '#') continue;

        InputAction action;
        action.line = number;
        size_t i = 0;
        std::string first = lower(w[0]);
        // The answer, choose and dialog lines carry no time. They go into their own queues, so
        // where they stand between the actions makes no difference, but their order among their
        // own kind does.
        if (first == "answer") {
            if (w.size() != 2) return fail("answer takes one of yes, no, ok, cancel");
            std::string a = lower(w[1]);
            if (a == "yes") out.answers.push_back(ResultYes);
            else if (a == "no") out.answers.push_back(ResultNo);
            else if (a == "ok") out.answers.push_back(ResultOk);
            else if (a == "cancel") out.answers.push_back(ResultCancel);
            else return fail("unknown answer '" + w[1] + "'");
            continue;
        }
        if (first == "choose") {
            int64_t n = 0;
            // The upper bound keeps the number within an int for the cast below. Whether the
            // option exists is not known yet; takeChoose cuts the number down to the last one.
            if (w.size() != 2 || !toInt(w[1], n) || n < 0 || n > 1000000) return fail("choose takes an option number (0, 1, ...)");
            out.chooses.push_back(static_cast<int>(n));
            continue;
        }
        if (first == "dialog") {
            std::string a = w.size() >= 2 ? lower(w[1]) : "";
            // This check also guarantees at least two words, which w.begin() + 2 below depends on.
            // Values are split at blanks, so one value cannot contain a blank.
            if (a != "ok" && a != "cancel") return fail("dialog takes ok or cancel, then values");
            out.dialogAnswers.push_back({a == "ok", std::vector<std::string>(w.begin() + 2, w.end())});
            continue;
        }
        // The time is optional: "after 200 click 10 20" has its verb at word 2, "click 10 20" at
        // word 0 with the action's default timing.
        if (first == "at" || first == "after" || first == "wait") {
            action.timing = first == "at" ? Timing::At : first == "after" ? Timing::After : Timing::Wait;
            if (w.size() < 2 || !toInt(w[1], action.ms) || action.ms < 0)
                return fail("'" + w[0] + "' needs a time in milliseconds");
            i = 2;
        }
        if (i >= w.size()) return fail("missing action");
        std::string verb = lower(w[i++]);
        std::vector<std::string> args(w.begin() + static_cast<long>(i), w.end());
        // Reads a position that starts at argument from. Nothing there is fine and leaves
        // hasPosition unset; otherwise exactly two numbers must follow, so "click left 5" fails.
        auto position = [&](size_t from) {
            if (args.size() == from) return true;
            int64_t x = 0, y = 0;
            if (args.size() != from + 2 || !toInt(args[from], x) || !toInt(args[from + 1], y)) return false;
            action.hasPosition = true;
            action.x = static_cast<int>(x);
            action.y = static_cast<int>(y);
            return true;
        };
        if (verb == "click" || verb == "down" || verb == "up") {
            action.kind = verb == "click" ? InputAction::Click : verb == "down" ? InputAction::Down : InputAction::Up;
            size_t from = 0;
            if (!args.empty() && parseButton(args[0], action.button)) from = 1;
            if (!position(from)) return fail(verb + " takes [left|right|middle] [X Y]");
        } else if (verb == "move") {
            action.kind = InputAction::Move;
            // The count is checked here too, because position(0) alone would accept a move without
            // coordinates.
            if (args.size() != 2 || !position(0)) return fail("move takes X Y");
        } else if (verb == "wheel") {
            action.kind = InputAction::Wheel;
            int64_t delta = 0;
            if (args.empty() || !toInt(args[0], delta) || !position(1)) return fail("wheel takes N [X Y]");
            action.wheel = static_cast<int>(delta);
        } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
            action.kind = verb == "key" ? InputAction::Key : verb == "keydown" ? InputAction::KeyPress : InputAction::KeyRelease;
            if (args.size() != 1 || !parseKeyName(args[0], action.key, action.mod))
                return fail(verb + " takes one key name");
        } else if (verb == "type") {
            action.kind = InputAction::Type;
            // The text is the rest of the line after one separating blank.
            size_t at = ends[i - 1] + 1;
            // i is already past the verb, so ends[i - 1] is the end of "type". Further blanks
            // belong to the text: with two blanks before "a", a blank and an "a" are typed. A line
            // that ends right after the separating blank fails as well.
            if (at >= line.size()) return fail("type needs a text");
            action.text = utf8ToGbk(line.substr(at));
        } else if (verb == "close") {
            action.kind = InputAction::Close;
            if (!args.empty()) return fail("close takes nothing");
        } else if (verb == "menu") {
            action.kind = InputAction::Menu;
            int64_t id = 0;
            if (args.size() != 1 || !toInt(args[0], id) || id < 0) return fail("menu takes a command id");
            action.key = static_cast<int>(id);
        } else if (verb == "pad" || verb == "paddown" || verb == "padup") {
            action.kind = verb == "pad" ? InputAction::Pad : verb == "paddown" ? InputAction::PadPress : InputAction::PadRelease;
            if (args.size() != 1 || !parsePadButton(args[0], action.button))
                return fail(verb + " takes one pad button (a, b, x, y, back, start, lb, rb, up, down, left, right)");
        } else if (verb == "debugstep") {
            action.kind = InputAction::DebugStep;
            if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return fail("debugstep takes on or off");
            // key serves as the on/off flag here; expand turns it back into the matching command
            // text.
            action.key = args[0] == "on";
        } else if (verb == "debugclose") {
            action.kind = InputAction::DebugClose;
            if (!args.empty()) return fail("debugclose takes nothing");
        } else {
            return fail("unknown action '" + w[i - 1] + "'");
        }
        out.actions.push_back(std::move(action));
    }
    return true;
}

// Starts from a fresh queue, so pending events, the pointer and the anchor times of an earlier
// script do not carry over.
void InputQueue::load(InputScript script) { *this = InputQueue{}; script_ = std::move(script); }

// No value means that the action cannot be timed yet: a "wait" action needs a wait reported since
// the last action. With the anchor at 1000, "after 200" is due at 1200; with a wait noted at 1300,
// "wait 50" is due at 1350.
std::optional<int64_t> InputQueue::dueTime(const InputAction& action) const {
    switch (action.timing) {
    case Timing::At: return action.ms;
    case Timing::After: return anchor_ + action.ms;
    case Timing::Wait:
        if (waitSinceAnchor_) return *waitSinceAnchor_ + action.ms;
        return std::nullopt;
    }
    return std::nullopt;
}

// Stamps the event with the current pointer, so expand has to set the pointer before it pushes
// anything.
void InputQueue::push(EventType type, int button) {
    Event e;
    e.type = type;
    e.button = button;
    e.x = pointerX_;
    e.y = pointerY_;
    pending_.push_back(e);
}

void InputQueue::expand(const InputAction& a) {
    // Has to be worked out before setPointer, which overwrites the old position it compares with.
    bool moves = a.hasPosition && (a.x != pointerX_ || a.y != pointerY_);
    if (a.hasPosition) setPointer(a.x, a.y);
    if (moves) push(EventType::MouseMove);
    auto keyEvent = [&](EventType type, int key, unsigned mod) {
        Event e;
        e.type = type;
        e.key = key;
        e.mod = mod;
        pending_.push_back(e);
    };
    auto textEvent = [&](const std::string& text) {
        Event e;
        e.type = EventType::Text;
        e.text = text;
        pending_.push_back(e);
    };
    // Modifier keys go down before and up after the key they modify.
    const std::pair<unsigned, int> modifiers[] = {{ModShift, KeyShift}, {ModControl, KeyControl}, {ModAlt, KeyAlt}};
    switch (a.kind) {
    case InputAction::Click:
        push(EventType::MouseDown, a.button);
        push(EventType::MouseUp, a.button);
        break;
    case InputAction::Down: push(EventType::MouseDown, a.button); break;
    case InputAction::Up: push(EventType::MouseUp, a.button); break;
    // A move to where the pointer already is still sends one MouseMove; otherwise the one above is
    // enough.
    case InputAction::Move: if (!moves) push(EventType::MouseMove); break;
    case InputAction::Wheel:
        push(EventType::Wheel);
        pending_.back().wheel = a.wheel * kWheelNotch;
        break;
    case InputAction::Key:
    case InputAction::KeyPress:
    case InputAction::KeyRelease: {
        bool down = a.kind != InputAction::KeyRelease, up = a.kind != InputAction::KeyPress;
        if (down) {
            // The test against a.key keeps "shift+shift" from pressing the same key twice; the
            // release below does the same.
            for (auto [m, k] : modifiers)
                if ((a.mod & m) && k != a.key) keyEvent(EventType::KeyDown, k, a.mod);
            keyEvent(EventType::KeyDown, a.key, a.mod);
            // The text event comes between key down and key up, and is left out when the key types
            // nothing.
            std::string typed = typedCharacter(a.key, a.mod, true);
            if (!typed.empty()) textEvent(typed);
        }
        if (up) {
            keyEvent(EventType::KeyUp, a.key, a.mod);
            for (auto [m, k] : modifiers)
                if ((a.mod & m) && k != a.key) keyEvent(EventType::KeyUp, k, a.mod);
        }
        break;
    }
    case InputAction::Type:
        // Typed text arrives as one Text event for each GBK character, without key events.
        for (const std::string& c : gbkCharacters(a.text)) textEvent(c);
        break;
    case InputAction::Close: push(EventType::CloseRequest); break;
    case InputAction::Menu:
        push(EventType::MenuCommand);
        pending_.back().key = a.key;
        break;
    case InputAction::DebugStep:
        // A None event whose text names a command; the backend carries it out when it is polled.
        // The pad actions below work the same way.
        push(EventType::None);
        pending_.back().text = a.key ? kDebugStepOn : kDebugStepOff;
        break;
    case InputAction::DebugClose:
        push(EventType::None);
        pending_.back().text = kDebugClose;
        break;
    case InputAction::Pad:
    case InputAction::PadPress:
    case InputAction::PadRelease:
        if (a.kind != InputAction::PadRelease) {
            push(EventType::None, a.button);
            pending_.back().text = kPadDown;
        }
        if (a.kind != InputAction::PadPress) {
            push(EventType::None, a.button);
            pending_.back().text = kPadUp;
        }
        break;
    }
}

// Fills pending_ only when it is empty, first from the script, then from the automatic answer, and
// hands out one event per call. So the events of two actions are not mixed.
bool InputQueue::next(int64_t now, Event& out) {
    if (pending_.empty() && index_ < script_.actions.size()) {
        const InputAction& action = script_.actions[index_];
        std::optional<int64_t> due = dueTime(action);
        if (due && *due <= now) {
            ++index_;
            // The anchor is the time the action really ran, not the time it was due. If it was due
            // at 100 and ran at 130, a following "after 50" is due at 180.
            anchor_ = now;
            // Forgets the wait, so a following "wait" action needs one that is reported after this
            // action.
            waitSinceAnchor_.reset();
            expand(action);
        }
    }
    if (pending_.empty() && autoClickAt_ && *autoClickAt_ <= now) {
        autoClickAt_.reset();
        std::optional<BranchOption> branch = autoBranch_;
        autoBranch_.reset();
        if (branch && branch->x < 0) {
            // The caller highlighted the option: Return takes it.
            InputAction a;
            a.kind = InputAction::Key;
            a.key = KeyReturn;
            expand(a);
        } else if (branch) {
            InputAction a;
            a.kind = InputAction::Click;
            a.hasPosition = true;
            a.x = branch->x;
            a.y = branch->y;
            expand(a);
        } else if (autoChoosesFirst_) {
            for (int key : {KeyDown, KeyReturn}) {
                InputAction a;
                a.kind = InputAction::Key;
                a.key = key;
                expand(a);
            }
        } else {
            // With no branch and no choice to answer, this clicks wherever the pointer is, without
            // moving it.
            push(EventType::MouseDown, ButtonLeft);
            push(EventType::MouseUp, ButtonLeft);
        }
    }
    if (pending_.empty()) return false;
    out = pending_.front();
    pending_.pop_front();
    return true;
}

// INT64_MAX means that nothing is scheduled, which includes a "wait" action with no wait noted
// yet. The result can lie before now when an action is overdue; the caller has to allow for that.
int64_t InputQueue::nextDue(int64_t now) const {
    if (!pending_.empty()) return now;
    int64_t due = INT64_MAX;
    if (index_ < script_.actions.size())
        if (std::optional<int64_t> at = dueTime(script_.actions[index_])) due = *at;
    if (autoClickAt_) due = std::min(due, *autoClickAt_);
    return due;
}

// The first wait after an action counts; later ones do not shift its time. The option remembered
// by takeChoose is cleared in any case, so it holds for this one wait and cannot answer a later
// one.
void InputQueue::noteWait(int64_t now, const std::string& kind) {
    if (!waitSinceAnchor_) waitSinceAnchor_ = now;
    std::optional<BranchOption> branch = branch_;
    branch_.reset();
    // An automatic answer that is already scheduled is kept, otherwise repeated waits would put it
    // off again and again.
    if (usedUp() && !autoClickAt_) {
        autoClickAt_ = now + kAutoClickDelay;
        autoChoosesFirst_ = kind == "choice";
        autoBranch_ = branch;
    }
}

// Returns -1 while the script still has actions to play, so those make the choice. A prepared
// number beyond the end means the last option: 5 with three options gives 2.
int InputQueue::takeChoose(const std::vector<BranchOption>& options) {
    branch_.reset();
    if (!usedUp() || options.empty()) return -1;
    // Without an answer left the first option is taken, as the automatic answer does.
    int k = 0;
    if (!script_.chooses.empty()) {
        k = std::min<int>(script_.chooses.front(), static_cast<int>(options.size()) - 1);
        script_.chooses.pop_front();
    }
    // Remembers the option so that the next noteWait can schedule the input that takes it. A plain
    // option is not remembered, which leaves that wait to the general automatic answer.
    if (!options[static_cast<size_t>(k)].plain) branch_ = options[static_cast<size_t>(k)];
    return k;
}

// A box with just OK uses up no prepared answer. For the others the answer is fitted to the
// buttons: "ok" on a yes/no box counts as yes, "no" on an OK/cancel box as cancel.
int InputQueue::takeAnswer(BoxButtons buttons) {
    if (buttons == BoxOk) return ResultOk;
    if (script_.answers.empty()) return defaultBoxResult(buttons);
    int answer = script_.answers.front();
    script_.answers.pop_front();
    bool positive = answer == ResultYes || answer == ResultOk;
    if (buttons == BoxYesNo) return positive ? ResultYes : ResultNo;
    return positive ? ResultOk : ResultCancel;
}

DialogAnswer InputQueue::takeDialogAnswer() {
    if (script_.dialogAnswers.empty()) return {};
    // Moved out before pop_front, which destroys the element. With no answer left, the caller gets
    // a default DialogAnswer.
    DialogAnswer answer = std::move(script_.dialogAnswers.front());
    script_.dialogAnswers.pop_front();
    return answer;
}

}  // namespace plat::headless
