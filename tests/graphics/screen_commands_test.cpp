// The background and standing-picture commands, the dirty rectangle and the
// effect tail.
#include "graphics/graphics_state.h"
#include "app/engine.h"
#include "screen_testing.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "text/text_state.h"

namespace {

// Script colours are 0xRRGGBB while Bgr lists blue first, so the low byte goes into the first
// element: 0xFF0000 becomes {0, 0, 255}.
Bgr bgrOf(int32_t rgb) {
    return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
}

TEST_F(ScreenTest, BgColoursFillTheScreenAndKeepTheirName) {
    struct Case {
        const char* arg;
        int32_t rgb;
        const char* name;
    } cases[] = {
        {"\"#ff0000\"", 0xFF0000, "#ff0000"}, {"white", 0xFFFFFF, "white"},
        {"black", 0x000000, "black"},         {"\"white\"", 0xFFFFFF, "white"},
        {"#00ff80", 0x00FF80, "#00ff80"},     {"$7", 0x123456, "#123456"},
    };
    // The "$7" case reads its colour from this variable. The name kept afterwards is the
    // variable's text, "#123456", and not the argument as written.
    scriptSession().variables.strVariables[7] = "#123456";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        run("bg white,1");   // something else first, so that every case changes the screen
        run(std::string("bg ") + c.arg + ",1");
        // Two opposite corners stand for the whole screen, since a fill that missed a row or
        // column at either end would leave the previous white or colour there.
        EXPECT_EQ(shown(0, 0), bgrOf(c.rgb));
        EXPECT_EQ(shown(639, 479), bgrOf(c.rgb));
        EXPECT_EQ(graphicsRun().scene.backgroundName, c.name);
        define("getbgname $3");
        EXPECT_EQ(scriptSession().variables.strVariables[3], c.name);
        // Effect 1 shows the change at once, so nothing may stay pending. A leftover rectangle
        // here would make later prints recompose areas that are already shown.
        EXPECT_TRUE(dirtyRectEmpty());
    }
}

TEST_F(ScreenTest, BgRemovesTheStandingPictures) {
    solid("a.bmp", 40, 40, kRed);
    run("ld l,\":c;a.bmp\",1:ld c,\":c;a.bmp\",1:ld r,\":c;a.bmp\",1");
    run("bg \"#0000ff\",1");
    for (int s = 0; s < kStandingSlots; ++s) {
        EXPECT_TRUE(graphicsRun().scene.standing[s].name.empty());
        EXPECT_FALSE(graphicsRun().scene.standing[s].picture.live());
    }
    EXPECT_EQ(shown(160, 470), kBlue);
}

TEST_F(ScreenTest, EffectZeroLeavesTheChangePendingUntilPrint) {
    picture("a.bmp", 640, 480, pattern);
    run("bg \":c;a.bmp\",0");
    EXPECT_EQ(shown(10, 10), kBlack);
    // The dirty rectangle has inclusive edges, so a full 640 by 480 change ends at 639 and 479.
    EXPECT_EQ(graphicsRun().scene.dirty.right, 639);
    EXPECT_EQ(graphicsRun().scene.dirty.bottom, 479);
    run("print 1");
    EXPECT_EQ(shown(10, 10), pattern(10, 10));
    EXPECT_EQ(shown(639, 479), pattern(639, 479));
    EXPECT_TRUE(dirtyRectEmpty());
}

TEST_F(ScreenTest, ASmallBackgroundIsCentredOnBlack) {
    picture("small.bmp", 320, 240, pattern);
    run("bg \"small.bmp\",1");
    // The margins are (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120, so the picture covers x
    // 160..479 and y 120..359. The probes sit on both sides of its first and last corner.
    EXPECT_EQ(shown(159, 120), kBlack);
    EXPECT_EQ(shown(160, 119), kBlack);
    EXPECT_EQ(shown(160, 120), pattern(0, 0));
    EXPECT_EQ(shown(479, 359), pattern(319, 239));
    EXPECT_EQ(shown(480, 359), kBlack);
    EXPECT_EQ(shown(479, 360), kBlack);
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "screen/bg_centred.png"));
    // An ALPHA picture is centred by its visible width.
    picture("alpha.bmp", 200, 100, [](int x, int) { return x < 100 ? kGreen : kBlack; });
    run("bg \":a;alpha.bmp\",1");
    // Half of the 200-pixel file is the mask, which leaves 100 visible columns: (640 - 100) / 2 =
    // 270, so x runs 270..369 and y 190..289. Centring by the file width would start at 220
    // instead.
    EXPECT_EQ(shown(269, 270), kBlack);
    EXPECT_EQ(shown(270, 190), kGreen);
    EXPECT_EQ(shown(369, 289), kGreen);
    EXPECT_EQ(shown(370, 289), kBlack);
}

TEST_F(ScreenTest, TheBackgroundAreaHoldsTheColourOrThePictureOrigin) {
    // The arguments are x, y, width and height, so the area covers x 100..299 and y 50..149.
    define("bgalia 100,50,200,100");
    run("bg \"#00ff00\",1");
    EXPECT_EQ(graphicsRun().scene.background.width(), 200);
    EXPECT_EQ(shown(99, 50), kBlack);
    EXPECT_EQ(shown(100, 50), kGreen);
    EXPECT_EQ(shown(299, 149), kGreen);
    EXPECT_EQ(shown(300, 149), kBlack);
    EXPECT_EQ(shown(299, 150), kBlack);

    picture("a.bmp", 640, 480, pattern);
    run("bg \"a.bmp\",1");
    // With an area set, a larger picture is cropped and not centred: its pixel (0, 0) lands on the
    // area's corner and its pixel (199, 99) on the last one.
    EXPECT_EQ(shown(100, 50), pattern(0, 0));
    EXPECT_EQ(shown(299, 149), pattern(199, 99));
    EXPECT_EQ(shown(300, 100), kBlack);
    EXPECT_EQ(shown(0, 0), kBlack);
}

TEST_F(ScreenTest, StandingPicturesStandOnTheBaseLineOfTheirCentreLine) {
    solid("a.bmp", 100, 200, kRed);
    // ALPHA: visible width 30 of a 60-pixel picture.
    picture("m.bmp", 60, 50, [](int x, int) { return x < 30 ? kGreen : kBlack; });
    run("ld c,\":c;a.bmp\",1:ld l,\":a;m.bmp\",1");
    // The x is the centre line minus half the visible width, and the y is the base line minus the
    // height. For the ALPHA picture only the 30 visible columns count, which gives 160 - 15 = 145
    // and columns 145..174.
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].x, 320 - 50);
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].y, 480 - 200);
    EXPECT_EQ(graphicsRun().scene.standing[StandLeft].x, 160 - 15);
    EXPECT_EQ(graphicsRun().scene.standing[StandLeft].y, 480 - 50);
    EXPECT_EQ(shown(270, 280), kRed);
    EXPECT_EQ(shown(269, 280), kBlack);
    EXPECT_EQ(shown(145, 430), kGreen);
    EXPECT_EQ(shown(175, 430), kBlack);

    // New centre and base lines apply to later ld commands only.
    run("humanpos 100,300,500:underline 400");
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].x, 270);
    run("ld r,\":c;a.bmp\",1");
    EXPECT_EQ(graphicsRun().scene.standing[StandRight].x, 500 - 50);
    EXPECT_EQ(graphicsRun().scene.standing[StandRight].y, 400 - 200);
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].x, 270);
}

TEST_F(ScreenTest, LdWithAnotherLetterOnlyRunsTheEffectTail) {
    solid("a.bmp", 100, 200, kRed);
    run("ld x,\":c;a.bmp\",1");
    for (int s = 0; s < kStandingSlots; ++s) EXPECT_TRUE(graphicsRun().scene.standing[s].name.empty());
    // A 100 by 200 picture in the centre slot would cover x 270..369 and y 280..479, so black here
    // shows that the letter x did not fall back to that slot.
    EXPECT_EQ(shown(320, 400), kBlack);
}

TEST_F(ScreenTest, ClRemovesOneOrAllStandingPictures) {
    solid("a.bmp", 100, 200, kRed);
    run("bg \"#0000ff\",1:ld l,\":c;a.bmp\",1:ld c,\":c;a.bmp\",1:ld r,\":c;a.bmp\",1");
    run("cl c,1");
    EXPECT_TRUE(graphicsRun().scene.standing[StandCentre].name.empty());
    EXPECT_FALSE(graphicsRun().scene.standing[StandCentre].picture.live());
    EXPECT_EQ(shown(320, 400), kBlue);
    EXPECT_EQ(shown(160, 400), kRed);
    run("cl q,1");   // only the effect tail
    EXPECT_EQ(graphicsRun().scene.standing[StandLeft].name, ":c;a.bmp");
    run("cl a,1");
    for (int s = 0; s < kStandingSlots; ++s) EXPECT_TRUE(graphicsRun().scene.standing[s].name.empty());
    EXPECT_EQ(shown(160, 400), kBlue);
    EXPECT_EQ(shown(480, 400), kBlue);
}

TEST_F(ScreenTest, AStandingPictureThatFailedToLoadKeepsItsNameAndDrawsNothing) {
    graphicsSession().imageLoading.quiet = true;
    run("bg \"#0000ff\",1:ld c,\"missing.bmp\",1");
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].name, "missing.bmp");
    EXPECT_EQ(shown(320, 479), kBlue);
}

TEST_F(ScreenTest, AddDirtyRectUnitesAndClampsToTheScreen) {
    // The cases build on each other, because the dirty rectangle is not cleared between them;
    // their order matters. The second unites {10, 20, 30, 40} with {-5, 25, 700, 30} to {-5, 20,
    // 700, 40}, which is clamped to {0, 20, 639, 40}.
    struct Case {
        ClipRect add, expect;
    } cases[] = {
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{-5, 25, 700, 30}, {0, 20, 639, 40}},
        {{600, 470, 900, 900}, {0, 20, 639, 479}},
    };
    for (const Case& c : cases) {
        addDirtyRect(c.add.left, c.add.top, c.add.right, c.add.bottom);
        const ClipRect& d = graphicsRun().scene.dirty;
        EXPECT_EQ(std::vector<int>({d.left, d.top, d.right, d.bottom}),
                  std::vector<int>({c.expect.left, c.expect.top, c.expect.right, c.expect.bottom}));
    }
    // An empty rectangle takes the new one whole, clamped.
    graphicsRun().scene.dirty = {};
    addDirtyRect(-3, -4, 5, 6);
    EXPECT_EQ(std::vector<int>({graphicsRun().scene.dirty.left, graphicsRun().scene.dirty.top, graphicsRun().scene.dirty.right, graphicsRun().scene.dirty.bottom}),
              std::vector<int>({0, 0, 5, 6}));
}

TEST_F(ScreenTest, AChangeToASmallRectangleRecomposesAndShowsOnlyThatRectangle) {
    run("bg \"#202020\",1");
    const uint32_t magenta = 0x00FF00FF;
    // Magenta is painted straight onto both surfaces, behind the engine's back, so that no dirty
    // rectangle records it. Wherever it survives, the following ld neither recomposed nor showed
    // that pixel. Unlike the dirty rectangle, fillRect takes exclusive right and bottom edges.
    graphicsSession().screen.composition.fillRect(0, 0, 640, 480, magenta);
    graphicsSession().screen.display.fillRect(0, 0, 640, 480, magenta);
    const Bgr m{255, 0, 255}, grey{0x20, 0x20, 0x20};
    solid("s.bmp", 40, 30, kRed);
    run("ld c,\":c;s.bmp\",1");
    // The picture at (300, 450); its rectangle reaches one pixel further right and down.
    for (Surface* s : {&graphicsSession().screen.composition, &graphicsSession().screen.display}) {
        EXPECT_EQ(pixelAt(*s, 300, 450), kRed);
        EXPECT_EQ(pixelAt(*s, 341, 479), grey);
        EXPECT_EQ(pixelAt(*s, 299, 460), m);
        EXPECT_EQ(pixelAt(*s, 342, 460), m);
        EXPECT_EQ(pixelAt(*s, 320, 449), m);
        EXPECT_EQ(pixelAt(*s, 0, 0), m);
    }
}

TEST_F(ScreenTest, PrintAfterAPendingLdShowsTheOldAndTheNewRectangles) {
    solid("tall.bmp", 20, 300, kRed);
    solid("wide.bmp", 300, 20, kGreen);
    run("ld c,\":c;tall.bmp\",1");
    // The tall picture covers x 310..329 and y 180..479, the wide one x 170..469 and y 460..479.
    // The first probe lies only in the tall one and the second only in the wide one, so the
    // pending rectangle must unite both.
    run("ld c,\":c;wide.bmp\",0");
    EXPECT_EQ(shown(320, 200), kRed);     // nothing shown yet
    EXPECT_EQ(shown(200, 470), kBlack);
    run("print 1");
    EXPECT_EQ(shown(320, 200), kBlack);   // the old rectangle
    EXPECT_EQ(shown(200, 470), kGreen);   // the new one
}

TEST_F(ScreenTest, AnEffectSlotNumberRunsTheSlot) {
    picture("a.bmp", 640, 480, pattern);
    // This binds slot 2 to effect 1, so the bg below shows its picture at once. Slot 7 stays
    // undefined and raises the error.
    define("effect 2,1");
    run("bg \"a.bmp\",2");
    EXPECT_EQ(shown(5, 5), pattern(5, 5));
    EXPECT_SCRIPT_ERROR(run("bg black,7"), "错误", "使用了未定义的效果。");
}

TEST_F(ScreenTest, HumanorderRedrawsTheWholeScreenWithItsEffect) {
    run("humanorder \"RCLx\",0");
    // The x names no standing picture and is dropped; the remaining letters keep their order.
    EXPECT_EQ(graphicsSession().layers.humanorder, "RCL");
    EXPECT_EQ(graphicsRun().scene.dirty.right, 639);
    run("print 1");
    EXPECT_TRUE(dirtyRectEmpty());
}

TEST_F(ScreenTest, RepaintComposesAndShowsTheWholeScreen) {
    // The background is changed directly, which marks nothing dirty, so repaint has to recompose
    // the whole screen regardless of the dirty rectangle. Surface colours hold red in the low
    // byte, so 0x0000FF is red here, unlike the script's "#0000ff".
    graphicsRun().scene.background.fillRect(0, 0, 640, 480, 0x0000FF);
    run("repaint");
    EXPECT_EQ(shown(0, 0), kRed);
    EXPECT_EQ(shown(639, 479), kRed);
}

TEST_F(ScreenTest, LayerSettingCommands) {
    // 0 and 999 are the two ends of the accepted range, and the later command wins. The error test
    // below tries the values just outside it, -1 and 1000.
    define("humanz 0:humanz 999:windowback:bgalia 1,2,3,4");
    EXPECT_EQ(graphicsSession().layers.humanz, 999);
    EXPECT_TRUE(graphicsSession().layers.windowback);
    EXPECT_EQ(graphicsSession().layers.bgAreaX, 1);
    EXPECT_EQ(graphicsSession().layers.bgAreaHeight, 4);
    // humanpos and underline work in both phases.
    define("humanpos 1,2,3:underline 7");
    EXPECT_EQ(graphicsSession().layers.centreLine[StandRight], 3);
    EXPECT_EQ(graphicsSession().layers.baseLine, 7);
}

TEST_F(ScreenTest, ErrorsOfTheLayerCommands) {
    EXPECT_SCRIPT_ERROR(define("humanz 1000"), "错误", "humanz的指定超出范围。");
    EXPECT_SCRIPT_ERROR(define("humanz -1"), "错误", "humanz的指定超出范围。");
    EXPECT_SCRIPT_ERROR(define("getbgname %1"), "语法错误", "getbgname的第一自变量为文字变量。");
    EXPECT_SCRIPT_ERROR(define("getbgname $4096"), "错误", "文字变量编号在范围外。");
    // Picture commands belong to the run phase, the layer settings to the define block.
    EXPECT_SCRIPT_ERROR(define("bg black,1"), "语法错误", "不正确的指令\"bg\"。");
    EXPECT_SCRIPT_ERROR(run("humanz 5"), "语法错误", "不正确的指令\"humanz\"。");
}

TEST_F(ScreenTest, PictureCommandsHideTheTextWindowFirstWhenWindowErasingIsOn) {
    solid("a.bmp", 40, 40, kRed);
    run("bg white,1");
    // Sets up a visible window without any script command, then runs effect 1 so that the display
    // matches the composition before each case.
    auto showWindow = [] {
        graphicsRun().windowLayer.shown = true;
        graphicsRun().windowLayer.windowColour = 0x808080;
        composeScreen();
        runTransition(1, 0, "");
    };
    // The window colour multiplies what lies under it: white 255 tinted by 0x80 gives 128 in each
    // channel.
    const Bgr tinted{128, 128, 128};
    // Setting 1 hides the window before bg, ld and cl, setting 2 only before bg, and setting 0
    // leaves it for the commands tried. Each ld row follows a bg row, which has removed any
    // standing picture, so the picture's place is plain white before the ld.
    struct Case {
        int erase;
        const char* command;
        bool hidden;
    } cases[] = {
        {1, "bg white,0", true},  {1, "ld c,\":c;a.bmp\",0", true}, {1, "cl c,0", true},
        {2, "bg white,0", true},  {2, "ld c,\":c;a.bmp\",0", false}, {2, "cl c,0", false},
        {0, "bg white,0", false}, {0, "cl c,0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.erase) + " " + c.command);
        showWindow();
        graphicsRun().windowLayer.eraseWindow = c.erase;
        run(c.command);
        EXPECT_EQ(graphicsRun().windowLayer.shown, !c.hidden);
        // Hiding shows the screen without the window at once; the change itself waits.
        EXPECT_EQ(shown(5, 5), c.hidden ? kWhite : tinted);
        if (c.command[0] == 'l') {
            // The pending picture covers x 300..339 and y 440..479. Seeing white or the tint here,
            // and not red, shows that hiding the window did not show the picture early.
            EXPECT_EQ(shown(320, 470), c.hidden ? kWhite : tinted);
        }
        // Flushes the pending change so that the next case starts with nothing waiting.
        run("print 1");
    }
}

TEST_F(ScreenTest, TheRunResetClearsPicturesAndFilters) {
    solid("a.bmp", 100, 100, kRed);
    run("bg white,1:ld c,\":c;a.bmp\",1");
    define("humanz 10");
    graphicsRun().scene.nega = 2;
    graphicsRun().scene.monochrome = true;
    // One text coverage value stands for drawn text, which the reset must wipe together with the
    // pictures and filters.
    graphicsSession().screen.coverageRow(5)[5] = 200;
    renewRun();
    resetScreenForRun();
    EXPECT_EQ(graphicsRun().scene.backgroundName, "black");
    EXPECT_TRUE(graphicsRun().scene.standing[StandCentre].name.empty());
    EXPECT_EQ(graphicsRun().scene.nega, 0);
    EXPECT_FALSE(graphicsRun().scene.monochrome);
    EXPECT_EQ(graphicsSession().screen.coverageRow(5)[5], 0);
    EXPECT_EQ(graphicsSession().layers.humanz, 10);   // settings of the define block stay
    EXPECT_EQ(shown(320, 470), kBlack);
    run("print 1");
    // The display was already black before this print. Checking again afterwards shows that no
    // remnant of the old picture was waiting in the composition.
    EXPECT_EQ(shown(320, 470), kBlack);
}

}  // namespace
