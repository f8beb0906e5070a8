// Shared by the choice tests: scripts run in-process on the scripted backend
// with the screen and the text window of a 640 x 480 game.
#pragma once

#include <string>
#include <vector>

#include "graphics/screen.h"
#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/wait_testing.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_window.h"

class ChoiceTest : public WaitTest {
protected:
    static inline std::vector<ChoiceSound> sounds;

    void SetUp() override {
        screenWidth = 640;
        screenHeight = 480;
        WaitTest::SetUp();
        registerTextCommands();
        createScreenSurfaces();
        resetScreenForRun();
        glyphSettings.reset();
        textWindow.reset();
        textDisplay = TextDisplay{};
        lookback.reset();
        choiceState.reset();
        sounds.clear();
        playChoiceSound = [](ChoiceSound s, bool) { sounds.push_back(s); };
    }
    void TearDown() override {
        playChoiceSound = nullptr;
        choiceState.reset();
        buttons.reset();
        screen.reset();
        WaitTest::TearDown();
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
