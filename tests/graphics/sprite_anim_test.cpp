// Cell animation, sprite control texts and the colour gradation tool.
#include <vector>

#include "graphics/graphics_state.h"
#include "sprite_testing.h"
#include "support/fake_services.h"
#include "text/text_state.h"

namespace {

// Covers what changes a sprite after it is loaded: animation by time, control texts that hide,
// move or show sprites and play sounds, and recolouring of key pixels. Two results are kept apart
// throughout: animateCells repaints the display by itself, while control texts and the gradation
// tool just mark a dirty rectangle that a later print shows. Animation tests pass made-up times to
// animateCells, measured from a picture's animStart, so they need not wait for the real clock. The
// layer and sound tests record calls through the fake services.
class AnimationTest : public SpriteTest {
protected:
    void SetUp() override {
        // Must run first, as picture() writes into the game folder the base fixture sets up.
        SpriteTest::SetUp();
        // Four cells of 10 x 10, each a solid colour.
        picture("walk.bmp", 40, 10, [](int x, int) { return cellColour(x / 10); });
    }
    // The cells shown at each time, starting from a load at time 0.
    std::vector<int> cellsAt(const std::string& spec, const std::vector<uint32_t>& times) {
        run("lsp 10,\"" + spec + "\",100,200:print 1");
        // Puts the clock at 0, so the times passed in are absolute. It has to follow the load,
        // which starts the clock at the current time.
        graphicsSession().sprites.plain[10].picture.animStart = 0;
        std::vector<int> cells;
        for (uint32_t t : times) {
            animateCells(t);
            cells.push_back(graphicsSession().sprites.plain[10].picture.cell);
            // Reads the display with no print in between, so animateCells has to have drawn the
            // new cell itself.
            EXPECT_EQ(shown(100, 200), cellColour(cells.back())) << "at " << t;
        }
        return cells;
    }
};

TEST_F(AnimationTest, TheModesLoopStopAndBounce) {
    // A cell moves on when more than its delay has passed, and the clock restarts at that call:
    // 100 is too early, 101 advances, and the next step falls due at 202. The later times are 101
    // apart, one step each.
    std::vector<uint32_t> times = {100, 101, 150, 202, 303, 404, 505, 606, 707};
    EXPECT_EQ(cellsAt(":c/4,100,0;walk.bmp", times), (std::vector<int>{0, 1, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(cellsAt(":c/4,100,1;walk.bmp", times), (std::vector<int>{0, 1, 1, 2, 3, 3, 3, 3, 3}));
    // Mode 2 turns round at both ends without showing the end cell twice: 3 at 303, 2 at 404, down
    // to 0 at 606 and 1 again at 707.
    EXPECT_EQ(cellsAt(":c/4,100,2;walk.bmp", times), (std::vector<int>{0, 1, 1, 2, 3, 2, 1, 0, 1}));
    // Per-cell delays: 10 ms on cell 0, 300 on cell 1, 10 on the rest.
    EXPECT_EQ(cellsAt(":c/4,<10,300,10,10>,0;walk.bmp", {5, 11, 200, 312, 323, 334}),
              (std::vector<int>{0, 1, 1, 2, 3, 0}));
    // No animation: mode 3 and single pictures stay, however long the wait.
    EXPECT_EQ(cellsAt(":c/4;walk.bmp", {100, 0x7FFFFFFFu, 0xFFFFFFF0u}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(cellsAt(":c/4,100,3;walk.bmp", {100, 0xFFFFFFF0u}), (std::vector<int>{0, 0}));
    EXPECT_EQ(cellsAt(":c;walk.bmp", {1000}), (std::vector<int>{0}));
}

TEST_F(AnimationTest, CellsAdvanceWhileTheEngineWaits) {
    run("lsp 10,\":c/4,100,0;walk.bmp\",0,0:print 1:wait 250");
    // Steps fall just after 100 and 200 ms, and a third would need more than 300.
    EXPECT_EQ(graphicsSession().sprites.plain[10].picture.cell, 2);
    EXPECT_EQ(shown(0, 0), cellColour(2));
}

TEST_F(AnimationTest, CellRestartsTheClockAndHiddenSpritesWait) {
    run("lsp 10,\":c/4,100,0;walk.bmp\",0,0:print 1");
    Picture& s = graphicsSession().sprites.plain[10].picture;
    uint32_t now = plat::ticks();
    run("cell 10,2:print 1");
    // The real clock runs on between the two calls, so only a lower bound can be checked. The next
    // line takes the exact start, which the times below are counted from.
    EXPECT_GE(s.animStart, now);
    now = s.animStart;
    EXPECT_EQ(shown(0, 0), cellColour(2));
    animateCells(now + 100);
    // Exactly 100 ms is not yet more than the delay.
    EXPECT_EQ(s.cell, 2);
    animateCells(now + 101);
    EXPECT_EQ(s.cell, 3);
    run("vsp 10,0:print 1");
    animateCells(now + 500);
    // 500 ms would be enough for a visible sprite. A hidden one neither advances nor marks
    // anything.
    EXPECT_EQ(s.cell, 3);
    EXPECT_TRUE(dirtyRectEmpty());
    // An out-of-range cell comes back into the loop.
    run("vsp 10,1:cell 10,7");
    // The step from cell 7 of 4 goes to 0, not 8. It is counted from the new animStart, as cell
    // restarts the clock.
    animateCells(s.animStart + 101);
    EXPECT_EQ(s.cell, 0);
}

TEST_F(AnimationTest, StandingPicturesAnimateAndLayerSpritesTick) {
    picture("bg.bmp", 640, 480, pattern);
    run("bg \":c;bg.bmp\",1:ld c,\":c/4,50,0;walk.bmp\",1");
    // s and p refer to the same slot, so they follow what animateCells does to it.
    Picture& s = graphicsRun().scene.standing[StandCentre].picture;
    const StandingPicture& p = graphicsRun().scene.standing[StandCentre];
    animateCells(s.animStart + 51);
    EXPECT_EQ(s.cell, 1);
    EXPECT_EQ(shown(p.x, p.y), cellColour(1));
    // The cell was drawn straight to the display, and nothing is left for a later print.
    EXPECT_TRUE(dirtyRectEmpty());

    // Static, so the callback can use it without a capture. It outlives the test body and is
    // therefore cleared first.
    static std::vector<std::pair<int, uint32_t>> ticks;
    ticks.clear();
    fakeLayers().onTick = [](int layer, uint32_t now) {
        ticks.push_back({layer, now});
        // Returning true asks for a refresh, so of the two calls below only the one at 5000 gets
        // one from the layer.
        return now > 1000;
    };
    run("lsp 4,\"*7\":lsph 5,\"*8\":print 1");
    animateCells(s.animStart + 10);   // the standing picture is not due: only the timer runs
    // Layer 8 was loaded hidden and gets no tick.
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].first, 7);
    EXPECT_EQ(s.cell, 1);
    // Blackens the display, so the background can only come back through the refresh.
    graphicsSession().screen.display.fillRect(0, 0, 640, 480, 0);
    animateCells(5000);   // a refresh asked for by the layer shows the whole screen
    EXPECT_EQ(shown(0, 0), pattern(0, 0));
}

TEST_F(SpriteTest, ControlTextsHideMoveAndShowCells) {
    picture("walk.bmp", 40, 10, [](int x, int) { return cellColour(x / 10); });
    for (int n = 1; n <= 6; ++n)
        run("lsp " + std::to_string(n) + ",\":c/4;walk.bmp\"," + std::to_string(n * 20) + ",0");
    // Hides 5 and 6 beforehand, to prove that M and P also make a sprite visible.
    run("vsp 5,0:vsp 6,0:print 1");
    run("spstr \"C1-3M5,10,20P6,2\"");
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(graphicsSession().sprites.plain[n].visible, 0) << n;
    EXPECT_EQ(graphicsSession().sprites.plain[4].visible, 1);
    EXPECT_EQ(graphicsSession().sprites.plain[5].visible, 1);
    EXPECT_EQ(graphicsSession().sprites.plain[5].x, 10);
    EXPECT_EQ(graphicsSession().sprites.plain[5].y, 20);
    EXPECT_EQ(graphicsSession().sprites.plain[6].visible, 1);
    EXPECT_EQ(graphicsSession().sprites.plain[6].picture.cell, 2);
    // One rectangle spans all the changes: left 10 and bottom 31 come from sprite 5 at its new
    // place, top 0 and right 131 from sprite 6 at x 120.
    EXPECT_TRUE(dirtyIs(10, 0, 131, 31));
    run("print 1");
    EXPECT_EQ(shown(25, 5), kBlack);
    // Sprite 4 at x 80 was not named in the text and stays as it was.
    EXPECT_EQ(shown(85, 5), cellColour(0));
    EXPECT_EQ(shown(10, 20), cellColour(0));
    EXPECT_EQ(shown(120, 5), cellColour(2));

    // Lower-case letters work too, and blanks and tabs between commands are skipped.
    run("spstr \"c4 \tc5\":print 1");
    EXPECT_EQ(graphicsSession().sprites.plain[4].visible, 0);
    EXPECT_EQ(graphicsSession().sprites.plain[5].visible, 0);
    // P on a shown sprite with the same cell marks nothing; a free sprite is passed over.
    run("spstr \"p6,2P9m9,1,1c9\"");
    EXPECT_TRUE(dirtyRectEmpty());
    run("spstr \"P6\"");
    // P without a cell number means cell 0.
    EXPECT_EQ(graphicsSession().sprites.plain[6].picture.cell, 0);
    EXPECT_TRUE(dirtyIs(120, 0, 131, 11));
}

TEST_F(SpriteTest, ControlTextSoundsAndErrors) {
    static std::vector<std::pair<int32_t, std::string>> played;
    played.clear();
    fakeSound().channel = [](int32_t channel, const std::string& file) { played.push_back({channel, file}); };
    // The C++ escape leaves one backslash in the script. Empty brackets still reach the sound
    // service, with an empty file name.
    run("spstr \"S3,(se\\hit.wav)s0,()\"");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], (std::pair<int32_t, std::string>{3, "se\\hit.wav"}));
    EXPECT_EQ(played[1], (std::pair<int32_t, std::string>{0, ""}));

    struct Case {
        const char* text;
        const char* title;
        const char* message;
    } cases[] = {
        {"X1", "错误", "扩张按钮指定错误：X1"},
        {"S1(a.wav)", "错误", "扩张按钮指定错误：S1(a.wav)"},
        {"S1,a.wav", "错误", "扩张按钮指定错误：S1,a.wav"},
        {"S1,(a.wav", "错误", "扩张按钮指定错误：S1,(a.wav"},
        {"M1,2", "错误", "扩张按钮指定错误：M1,2"},
        {"C", "错误", "扩张按钮指定错误：C"},
        {"C-1", "错误", "扩张按钮指定错误：C-1"},
        {"C1234567890123456789", "语法错误", "数字过长。:C1234567890123456789"},
    };
    // Covers an unknown letter, missing commas, brackets and numbers, a negative number and one of
    // 19 digits. The message repeats the whole text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_SCRIPT_ERROR(runSpriteControl(c.text), c.title, c.message);
    }
    // 18 digits are still a number: one far past the table, so nothing happens.
    runSpriteControl("C123456789012345678-999999999999999999P123456789012345678");
}

// Rows 2..6 of a 6 x 10 picture hold the key colour in columns 1 and 3 of the
// colour half; the mask half starts at column 6.
class GradationTest : public SpriteTest {
protected:
    // Stored blue first, so the script commands name this colour as 30,20,10.
    static constexpr Bgr kKey{10, 20, 30};
    void SetUp() override {
        SpriteTest::SetUp();
        alphaPicture(
            "g.bmp", 1, 6, 10,
            [](int, int x, int y) { return (x == 1 || x == 3) && y >= 2 && y <= 6 ? kKey : kWhite; },
            [](int, int, int) { return 200; });
        run("lsp 8,\":a;g.bmp\",50,60:print 1");
    }
};

TEST_F(GradationTest, KeyRowsRunFromTheFirstColourToTheSecond) {
    // After the sprite number come the first colour, the second colour and the key colour, each
    // red first, then the value for the mask.
    run("sp_rgb_gradation 8,0,100,200,40,0,255,30,20,10,7");
    const Picture& s = graphicsSession().sprites.plain[8].picture;
    for (int k = 0; k <= 4; ++k) {
        // Five rows make four steps. At k = 2 blue is (400 + 510) / 4 = 227, green 50 and red 20.
        Bgr want{uint8_t((200 * (4 - k) + 255 * k) / 4), uint8_t(100 * (4 - k) / 4), uint8_t(40 * k / 4)};
        EXPECT_EQ(pixelAt(s, 1, 2 + k), want) << k;
        EXPECT_EQ(pixelAt(s, 3, 2 + k), want) << k;
        // The mask of a key pixel lies one cell width, 6 columns, to its right, so column 1 goes
        // with 7 and 3 with 9.
        EXPECT_EQ(pixelAt(s, 7, 2 + k), (Bgr{7, 7, 7})) << k;
        EXPECT_EQ(pixelAt(s, 9, 2 + k), (Bgr{7, 7, 7})) << k;
        EXPECT_EQ(pixelAt(s, 2, 2 + k), kWhite);
        EXPECT_EQ(pixelAt(s, 8, 2 + k), (Bgr{200, 200, 200}));
    }
    EXPECT_EQ(pixelAt(s, 1, 1), kWhite);
    EXPECT_EQ(pixelAt(s, 7, 1), (Bgr{200, 200, 200}));
    // The marked width is that of the colour half, 50 + 6 + 1 = 57; the mask half is not on the
    // screen.
    EXPECT_TRUE(dirtyIs(50, 60, 57, 71));
}

TEST_F(GradationTest, OneRowTakesTheFirstColourAndOutOfRangeValuesAreClamped) {
    picture("one.bmp", 4, 4, [](int x, int y) { return x == 0 && y == 3 ? kKey : kBlack; });
    run("lsp 9,\":c;one.bmp\",0,0:sp_rgb_gradation 9,300,-4,5,0,0,0,30,20,10,999");
    // 300 and -4 are clamped to 255 and 0. A single key row has no steps to divide by and takes
    // the first colour as it is.
    EXPECT_EQ(pixelAt(graphicsSession().sprites.plain[9].picture, 0, 3), (Bgr{5, 0, 255}));
    // A single-cell COPY picture has no mask half beside its colour: nothing else changes.
    for (int x = 1; x < 4; ++x) EXPECT_EQ(pixelAt(graphicsSession().sprites.plain[9].picture, x, 3), kBlack);
    // No key colour: nothing changes, nothing is marked.
    run("print 1:sp_rgb_gradation 8,1,1,1,1,1,1,1,2,3,0");
    // The key asked for was red 1, green 2, blue 3, which this picture does not contain.
    EXPECT_EQ(pixelAt(graphicsSession().sprites.plain[8].picture, 1, 2), kKey);
    EXPECT_TRUE(dirtyRectEmpty());
}

TEST_F(GradationTest, TheTextWindowPicture) {
    Picture& w = graphicsRun().windowLayer.picture;
    fill24(w, 4, 3, kKey);
    graphicsRun().windowLayer.x1 = 10, graphicsRun().windowLayer.y1 = 20, graphicsRun().windowLayer.x2 = 30, graphicsRun().windowLayer.y2 = 40;
    // Number -1 stands for the text window's picture instead of a sprite.
    run("sp_rgb_gradation -1,0,0,0,255,255,255,30,20,10,0");
    EXPECT_EQ(pixelAt(w, 0, 0), kBlack);
    // The middle of three rows is 255 / 2, rounded down.
    EXPECT_EQ(pixelAt(w, 3, 1), (Bgr{127, 127, 127}));
    EXPECT_EQ(pixelAt(w, 2, 2), kWhite);
    // Marks the window rectangle plus the two pixels its picture may reach past it, not the 4 x 3
    // picture.
    EXPECT_TRUE(dirtyIs(10, 20, 32, 42));
}

}  // namespace
