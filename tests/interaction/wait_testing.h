// Shared by the wait tests: a backend with a virtual clock that delivers
// events at chosen times, holds keys and buttons as those events say, and
// records the waits and trace lines; a fixture that runs scripts on it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/window_proc.h"
#include "core/engine_state.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/backend.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/script_runner.h"

// Gives the wait tests a clock they control. Events queued with a due time are handed out by
// pollEvent once the virtual clock has reached them; a poll that finds nothing due, and each
// sleepMs, moves that clock on. Delivery also updates the held keys, buttons and pointer place
// that the engine asks for, so input and time cannot disagree. The fixture installs the backend
// before a script runs, and tests queue their events first, then read back the recorded waits and
// traces.
struct TimedEvent {
    uint32_t at = 0;
    plat::Event event;
};

class ScriptedBackend final : public plat::Backend {
public:
    uint32_t now = 0;
    std::deque<TimedEvent> events;
    std::map<int, bool> keys, buttons;
    int pointerX = 0, pointerY = 0;
    std::vector<std::pair<uint32_t, std::string>> waits;    // noteWait: time, kind
    std::vector<std::pair<uint32_t, std::string>> traces;   // trace: time, kind
    int presents = 0;
    std::vector<uint8_t> cursorRgba;   // the last pointer picture (empty: the arrow)
    int cursorW = 0, cursorH = 0, hotX = 0, hotY = 0;

    void present(const plat::PictureView&) override { ++presents; }
    void setCursorImage(const uint8_t* rgba, int w, int h, int x, int y) override {
        // Four bytes per pixel are copied. A null picture gives the empty range from null to null,
        // which leaves the vector empty.
        cursorRgba.assign(rgba, rgba ? rgba + size_t(w) * h * 4 : rgba);
        cursorW = w, cursorH = h, hotX = x, hotY = y;
    }
    void warpMouse(int x, int y) override { pointerX = x, pointerY = y; }
    bool pollEvent(plat::Event& e) override {
        // Just the front event is looked at, so events must be added in order of time: one due at
        // 50 queued behind one due at 100 arrives at 100. An empty poll costs 1 ms, so a loop that
        // polls without sleeping still reaches the next event.
        if (events.empty() || events.front().at > now) {
            ++now;
            return false;
        }
        e = events.front().event;
        events.pop_front();
        switch (e.type) {
        case plat::EventType::KeyDown: keys[e.key] = true; break;
        case plat::EventType::KeyUp: keys[e.key] = false; break;
        case plat::EventType::MouseDown: buttons[e.button] = true; break;
        case plat::EventType::MouseUp: buttons[e.button] = false; break;
        default: break;
        }
        // Other events carry no position of their own, and copying their x and y would make the
        // pointer jump on a key press.
        if (e.type == plat::EventType::MouseDown || e.type == plat::EventType::MouseUp ||
            e.type == plat::EventType::MouseMove)
            pointerX = e.x, pointerY = e.y;
        return true;
    }
    bool pointerPosition(int& x, int& y) override {
        x = pointerX, y = pointerY;
        return x >= 0 && y >= 0;
    }
    bool keyHeld(int key) override { return keys[key]; }
    bool buttonHeld(int button) override { return buttons[button]; }
    uint32_t ticks() override { return now; }
    void sleepMs(uint32_t ms) override { now += ms; }
    int messageBox(const std::string&, const std::string&, plat::BoxButtons b, plat::BoxIcon) override {
        return plat::defaultBoxResult(b);
    }
    bool runDialog(plat::Dialog&, plat::DialogChanged) override { return false; }
    void setClipboardText(const std::string&) override {}
    std::string clipboardText() override { return {}; }
    void trace(const std::string& kind, const std::vector<std::string>&) override {
        traces.emplace_back(now, kind);
    }
    void noteWait(const std::string& kind) override { waits.emplace_back(now, kind); }

    // Event helpers: due at `at` ms of virtual time.
    void add(uint32_t at, plat::Event e) { events.push_back({at, std::move(e)}); }
    // Both events are due at the same moment, so two polls in a row deliver them with no time
    // between; the button counts as held from the first poll to the second.
    void click(uint32_t at, int button = plat::ButtonLeft, int x = 5, int y = 6) {
        plat::Event down;
        down.type = plat::EventType::MouseDown, down.button = button, down.x = x, down.y = y;
        plat::Event up = down;
        up.type = plat::EventType::MouseUp;
        add(at, down);
        add(at, up);
    }
    void key(uint32_t at, plat::EventType type, int code) {
        plat::Event e;
        e.type = type, e.key = code;
        add(at, e);
    }
    void text(uint32_t at, const std::string& t) {
        plat::Event e;
        e.type = plat::EventType::Text, e.text = t;
        add(at, e);
    }
    void wheel(uint32_t at, int delta) {
        plat::Event e;
        e.type = plat::EventType::Wheel, e.wheel = delta;
        add(at, e);
    }
};

class WaitTest : public ScriptRunTest {
protected:
    ScriptedBackend* backend = nullptr;

    void SetUp() override {
        ScriptRunTest::SetUp();
        auto b = std::make_unique<ScriptedBackend>();
        // The plain pointer has to be taken before the move empties b. The fixture does not own
        // the backend, so the pointer must not be used after TearDown has replaced it.
        backend = b.get();
        plat::setBackend(std::move(b));
        plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
    }
    void TearDown() override { plat::setBackend(nullptr); }
    // Runs a script body placed after *start (with a define block holding
    // `define`), expecting it to reach end.
    void run(const std::string& body, const std::string& define = "") {
        // The word game follows `define` directly, so a define block must end with its own
        // newline; the body gets one added.
        EngineExit e = runScript("*define\n" + define + "game\n*start\n" + body + "\nend\n");
        ASSERT_EQ(e.reason, plat::EndReason::Ended) << e.text;
    }
    int num(int n) const { return scriptSession().variables.numVariables[n]; }
};
