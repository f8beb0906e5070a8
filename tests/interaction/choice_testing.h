// Shared by the choice tests: scripts run in-process on the scripted backend
// with the screen and the text window of a 640 x 480 game.
#pragma once

#include <string>
#include <vector>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/interaction_state.h"
#include "interaction/wait_testing.h"
#include "support/fake_services.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

class ChoiceTest : public WaitTest {
protected:
    static inline std::vector<ChoiceSound> sounds;

    void SetUp() override {
        coreProcess().screenWidth = 640;
        coreProcess().screenHeight = 480;
        WaitTest::SetUp();
        resetWindowLayer();
        createScreenSurfaces();
        resetScreenForRun();
        sounds.clear();
        fakeSound().choice = [](ChoiceSound s, bool) { sounds.push_back(s); };
    }

    // Pointer moves to (x, y) and the left button is clicked there.
    void clickAt(uint32_t at, int x, int y) {
        plat::Event move;
        move.type = plat::EventType::MouseMove, move.x = x, move.y = y;
        backend->add(at, move);
        backend->click(at, plat::ButtonLeft, x, y);
    }
    // A key pressed and released.
    void press(uint32_t at, int key) {
        backend->key(at, plat::EventType::KeyDown, key);
        backend->key(at + 1, plat::EventType::KeyUp, key);
    }
    // Top pixel row of text-window row r with the default layout.
    static int rowY(int r) { return 16 + 28 * r; }
};
