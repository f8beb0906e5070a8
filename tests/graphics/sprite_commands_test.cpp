// The sprite commands: loading, removing, showing and moving both families,
// the queries, the hide settings, their errors and out-of-range numbers.
#include "graphics/graphics_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sprite_testing.h"
#include "support/fake_services.h"
#include "text/text_state.h"

namespace {

// Runs sprite commands as script statements and checks the sprite tables, the dirty rectangle and
// the pixels on the display. A command changes the table and marks what has to be redrawn; the
// display follows at the next print, which also empties the dirty rectangle, so the tests print
// between steps to see the marks of one command alone. Plain sprites are placed by their top-left
// corner, those of the second family by their centre with scale and rotation, and the two have
// separate tables and numbers. The order of statements within a test matters, as the sprite state
// carries over.
TEST_F(SpriteTest, LspLoadsAndMarksOldAndNewRectangles) {
    solid("a.bmp", 30, 20, kRed);
    solid("b.bmp", 10, 10, kGreen);
    run("lsp 5,\":c;a.bmp\",100,200");
    const PlainSprite& s = graphicsSession().sprites.plain[5];
    EXPECT_EQ(s.name, ":c;a.bmp");
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 200);
    EXPECT_EQ(s.picture.alpha, -1);
    // The mark goes one pixel past the picture: 100 + 30 + 1 = 131 and 200 + 20 + 1 = 221.
    EXPECT_TRUE(dirtyIs(100, 200, 131, 221));
    EXPECT_EQ(shown(110, 210), kBlack);   // nothing shown until an effect tail
    run("print 1");
    EXPECT_EQ(shown(110, 210), kRed);
    EXPECT_TRUE(dirtyRectEmpty());
    // Replacing a visible sprite marks both pictures' rectangles.
    run("lsp 5,\":c;b.bmp\",300,300,77");
    // The marks grow into one rectangle around the old picture at (100, 200) and the new one,
    // which ends at 300 + 10 + 1 = 311.
    EXPECT_TRUE(dirtyIs(100, 200, 311, 311));
    EXPECT_EQ(s.picture.alpha, 77);
    run("print 1");
    EXPECT_EQ(shown(110, 210), kBlack);
    // A hidden load marks nothing new; the old visible picture is marked.
    run("lsph 5,\":c;a.bmp\",0,0");
    // Just the old green picture is marked, since it must vanish. The hidden one at (0, 0) gets
    // its mark when vsp shows it.
    EXPECT_TRUE(dirtyIs(300, 300, 311, 311));
    EXPECT_EQ(s.visible, 0);
    run("print 1:vsp 5,1");
    EXPECT_TRUE(dirtyIs(0, 0, 31, 21));
    run("print 1");
    EXPECT_EQ(shown(5, 5), kRed);
    // vsp to the same value marks nothing.
    run("vsp 5,1");
    EXPECT_TRUE(dirtyRectEmpty());
}

TEST_F(SpriteTest, AnUnchangedSpecIsNotReloaded) {
    solid("a.bmp", 8, 8, kRed);
    run("lsp 1,\":c;a.bmp\",0,0,128");
    // Changes the file behind the sprite, so the colour tells whether the picture was read again.
    solid("a.bmp", 8, 8, kGreen);
    run("cell 1,3:lsp 1,\":c;a.bmp\",4,4");
    const Picture& s = graphicsSession().sprites.plain[1].picture;
    // Still red: lsp compares the name it was given, not the contents of the file.
    EXPECT_EQ(pixelAt(s, 0, 0), kRed);
    // The load puts the cell back to 0 even when the picture is kept.
    EXPECT_EQ(s.cell, 0);
    EXPECT_EQ(s.alpha, 128);   // kept: no new alpha, no new picture
    run("spreload 1");
    EXPECT_EQ(pixelAt(s, 0, 0), kGreen);
    // spreload makes a new picture and so drops the alpha of 128 as well.
    EXPECT_EQ(s.alpha, -1);
}

TEST_F(SpriteTest, LayerSpritesReadNoPositionAndMarkTheWholeScreen) {
    run("lsp 7,\"*3\"");
    const PlainSprite& s = graphicsSession().sprites.plain[7];
    EXPECT_EQ(s.name, "*3");
    // The statement ends after the name, so no position is read and it stays at 0.
    EXPECT_EQ(s.x, 0);
    EXPECT_TRUE(dirtyIs(0, 0, 639, 479));
    int drawnLayer = -1;
    // A static pointer lets the callback reach the local variable without a capture. It is set
    // again in each run of the test.
    static int* seen;
    seen = &drawnLayer;
    fakeLayers().onDraw = [](int layer, Surface&, const ClipRect& r) {
        *seen = layer;
        EXPECT_EQ(r.right, 639);
    };
    run("print 1");
    EXPECT_EQ(drawnLayer, 3);
}

TEST_F(SpriteTest, CspRemovesOneOrAllPlainSprites) {
    solid("a.bmp", 10, 10, kRed);
    run("lsp 1,\":c;a.bmp\",10,10:lsp 2,\":c;a.bmp\",50,50:lsph 3,\":c;a.bmp\",90,90");
    // Number 4 of the second family is there to show that csp leaves that table alone.
    run("lsp2 4,\":c;a.bmp\",200,200,100,100,0:print 1");
    run("csp 1");
    EXPECT_TRUE(graphicsSession().sprites.plain[1].name.empty());
    EXPECT_FALSE(graphicsSession().sprites.plain[1].picture.live());
    EXPECT_TRUE(dirtyIs(10, 10, 21, 21));
    run("print 1:csp -1");
    EXPECT_TRUE(dirtyIs(50, 50, 61, 61));   // only the visible one is marked
    for (int n : {1, 2, 3}) {
        EXPECT_TRUE(graphicsSession().sprites.plain[n].name.empty());
        EXPECT_FALSE(graphicsSession().sprites.plain[n].picture.live());
    }
    // csp -1 moves the sprites it frees to -1000, the hidden one included.
    EXPECT_EQ(graphicsSession().sprites.plain[2].x, -1000);
    EXPECT_EQ(graphicsSession().sprites.plain[3].y, -1000);
    // csp with a number keeps the old position, and csp -1 then passes over the free slot.
    EXPECT_EQ(graphicsSession().sprites.plain[1].x, 10);      // already free: untouched
    EXPECT_EQ(graphicsSession().sprites.second[4].name, ":c;a.bmp");
    run("print 1");
    EXPECT_EQ(shown(55, 55), kBlack);
    EXPECT_EQ(shown(200, 200), kRed);
}

TEST_F(SpriteTest, MspAndAmspMoveAndChangeAlpha) {
    solid("x.bmp", 20, 20, kWhite);
    run("lsp 10,\":c;x.bmp\",0,0:print 1");
    const PlainSprite& s = graphicsSession().sprites.plain[10];
    // msp adds to the position, where amsp further down sets it.
    run("msp 10,5,7");
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(s.y, 7);
    EXPECT_EQ(s.picture.alpha, -1);
    // Spans the old and the new place: 5 + 20 + 1 = 26 and 7 + 20 + 1 = 28.
    EXPECT_TRUE(dirtyIs(0, 0, 26, 28));
    struct Case {
        const char* statement;
        int32_t alpha;
    } cases[] = {
        {"msp 10,0,0,-1", 254},   // no alpha counts as 255
        {"msp 10,0,0,-200", 54},
        {"msp 10,0,0,-200", 0},
        {"msp 10,0,0,999", 255},
        {"amsp 10,1,2,128", 128},
        {"amsp 10,1,2,300", 255},
        {"amsp 10,1,2,-5", 0},
        {"amsp 10,3,4", 0},
    };
    // The cases build on each other. Alpha goes from none, counted as 255, to 254, then 54, then
    // stops at 0 instead of -146, and 999 more stops at 255. The last amsp names no alpha and
    // keeps the 0.
    for (const Case& c : cases) {
        run(c.statement);
        EXPECT_EQ(s.picture.alpha, c.alpha) << c.statement;
    }
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.y, 4);
    // Far moves saturate instead of wrapping.
    run("amsp 10,2147483600,0:msp 10,1000,0");
    // 2147483600 + 1000 does not fit in 32 bits, so the position stays at the largest value.
    EXPECT_EQ(s.x, 2147483647);
}

TEST_F(SpriteTest, MovingAnUndefinedSpriteIsAnError) {
    struct Case {
        const char* statement;
        const char* message;
    } cases[] = {
        {"amsp 11,0,0", "使用了没有定义的Sprite11。"},
        {"msp 11,1,1,10", "使用了没有定义的Sprite11。"},
        {"msp 1000,1,1", "使用了没有定义的Sprite1000。"},
        {"amsp -1,1,1", "使用了没有定义的Sprite-1。"},
        {"msp2 4,0,0,0,0,0", "使用了没有定义的Sprite24。"},
        {"amsp2 4,0,0,100,100,0,255", "使用了没有定义的Sprite24。"},
        {"amsp2 256,0,0,100,100,0", "使用了没有定义的Sprite2256。"},
        {"lsp 1000,\"a.bmp\",0,0", "Sprite编号1000超出范围。"},
        {"lsph -2,\"a.bmp\",0,0", "Sprite编号-2超出范围。"},
        {"lsp2 256,\"a.bmp\",0,0,100,100,0", "Sprite2编号256超出范围。"},
        {"lsph2sub -1,\"a.bmp\",0,0,100,100,0", "Sprite2编号-1超出范围。"},
    };
    // Messages for the second family put a 2 before the number, so Sprite24 is its sprite 4.
    // Numbers outside the table count as undefined when moving but as out of range when loading;
    // 1000 and 256 are the first numbers past the two tables.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_SCRIPT_ERROR(run(c.statement), "错误", c.message);
    }
}

TEST_F(SpriteTest, NumbersOutsideTheTablesAreLeftAlone) {
    // Non-zero start values prove that the queries below really write their zeros.
    scriptSession().variables.numVariables[0] = 5;
    scriptSession().variables.numVariables[1] = 6;
    run("csp 1000:csp -5:vsp 4000,1:cell 1000,2:cell -3,1:spreload 999999:csp2 256:vsp2 -7,1");
    run("getspmode %0,1000");
    EXPECT_EQ(scriptSession().variables.numVariables[0], 0);
    run("getspsize -1,%0,%1,%2");
    EXPECT_EQ(scriptSession().variables.numVariables[0], 0);
    EXPECT_EQ(scriptSession().variables.numVariables[1], 0);
    // A number outside the table reports size 0 by 0 but one cell.
    EXPECT_EQ(scriptSession().variables.numVariables[2], 1);
    // The range 990-5000 starts inside the table and ends far outside, so it has to stop at the
    // end of the table.
    run("sp_rgb_gradation 1000,0,0,0,0,0,0,0,0,0,0:spstr \"C990-5000M4000,1,1P1000,1C1000\"");
    EXPECT_TRUE(dirtyRectEmpty());
}

TEST_F(SpriteTest, GetspsizeAndGetspmodeReportCellsSizesAndVisibility) {
    alphaPicture(
        "w.bmp", 3, 50, 40, [](int c, int, int) { return cellColour(c); }, [](int, int, int) { return 0; });
    // Loaded hidden, which the size query does not mind.
    run("lsph 10,\":a/3,100,0;w.bmp\",0,0");
    run("getspsize 10,%0,%1,%2");
    // The width is that of one cell without its mask half, not that of the file.
    EXPECT_EQ(scriptSession().variables.numVariables[0], 50);
    EXPECT_EQ(scriptSession().variables.numVariables[1], 40);
    EXPECT_EQ(scriptSession().variables.numVariables[2], 3);
    // A marker value: it must survive the query below, which names no variable for the cell count.
    scriptSession().variables.numVariables[2] = 9;
    run("getspsize 10,%3,%4");
    EXPECT_EQ(scriptSession().variables.numVariables[3], 50);
    EXPECT_EQ(scriptSession().variables.numVariables[2], 9);
    // Here the variable comes before the sprite number, the other way round from getspsize.
    run("getspmode %5,10");
    EXPECT_EQ(scriptSession().variables.numVariables[5], 0);
    run("vsp 10,1:getspmode %5,10");
    EXPECT_EQ(scriptSession().variables.numVariables[5], 1);
    define("getspmode %6,10");   // valid in both phases
    EXPECT_EQ(scriptSession().variables.numVariables[6], 1);

    struct Case {
        const char* statement;
        const char* title;
        const char* message;
    } cases[] = {
        {"getspsize 10,0,%1", "语法错误", "getspsize的第二自变量为数字变量。"},
        {"getspsize 10,%0,$1", "语法错误", "getspsize的第三自变量为数字变量。"},
        {"getspsize 10,%0,%1,2", "语法错误", "getspsize的第四自变量为数字变量。"},
        {"getspsize 10,%4096,%1", "错误", "变量编号指定在范围外。"},
        {"getspmode 10,1", "语法错误", "getspmode的第一自变量为数字变量。"},
    };
    // A plain number or a string variable is refused where a number variable is needed, and the
    // message names the position of the argument. Variable 4096 is past the end of the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_SCRIPT_ERROR(run(c.statement), c.title, c.message);
    }
}

TEST_F(SpriteTest, SecondFamilyLoadsWithBlendAlphaAndRectangles) {
    solid("a.bmp", 40, 30, kRed);
    struct Case {
        const char* command;
        int32_t visible, blend;
    } cases[] = {
        {"lsp2", 1, 0}, {"lsph2", 0, 0}, {"lsp2add", 1, 1}, {"lsph2add", 0, 1}, {"lsp2sub", 1, 2}, {"lsph2sub", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Frees and prints first, so that the mark checked below comes from this load alone and a
        // hidden load can be seen to leave none.
        run("csp2 -1:print 1");
        run(std::string(c.command) + " 3,\":c;a.bmp\",320,240,200,50,30");
        const SecondSprite& s = graphicsSession().sprites.second[3];
        EXPECT_EQ(s.visible, c.visible);
        EXPECT_EQ(s.blend, c.blend);
        // Without an alpha argument this family stores 255, where plain sprites store -1.
        EXPECT_EQ(s.picture.alpha, 255);
        EXPECT_EQ(s.xScale, 200);
        EXPECT_EQ(s.yScale, 50);
        EXPECT_EQ(s.rotation, 30);
        // half = (trunc(sqrt(15^2 + 80^2)) + 1) / 2 = 41
        if (c.visible) EXPECT_TRUE(dirtyIs(279, 199, 361, 281));
        else EXPECT_TRUE(dirtyRectEmpty());
    }
    run("lsp2 3,\":c;a.bmp\",10,20,100,100,-30,64");
    EXPECT_EQ(graphicsSession().sprites.second[3].picture.alpha, 64);
    // Loading does not bring the angle into 0 to 359; moving does, as the next test shows.
    EXPECT_EQ(graphicsSession().sprites.second[3].rotation, -30);   // stored as given
}

TEST_F(SpriteTest, Msp2AndAmsp2NormaliseTheRotationOnce) {
    solid("a.bmp", 10, 10, kRed);
    run("lsp2 3,\":c;a.bmp\",320,240,200,200,30");
    const SecondSprite& s = graphicsSession().sprites.second[3];
    struct Case {
        const char* statement;
        int32_t rotation, alpha;
    } cases[] = {
        {"msp2 3,0,0,0,0,340", 10, 255},
        {"msp2 3,0,0,0,0,-20", 350, 255},
        {"msp2 3,0,0,0,0,-400", 310, 255},
        {"msp2 3,0,0,0,0,-800", -130, 255},    // one correction only
        {"amsp2 3,0,0,100,100,800", 440, 255},
        {"amsp2 3,0,0,100,100,-1,100", 359, 100},
        {"msp2 3,5,6,7,8,1,-300", 0, 0},
    };
    // Each case starts from the angle the last one left. 30 + 340 = 370 becomes 10, and 350 - 400
    // = -50 becomes 310, but 310 - 800 = -490 gets 360 added once and stays at -130. amsp2 sets
    // the angle and corrects it in the same way: 800 becomes 440.
    for (const Case& c : cases) {
        run(c.statement);
        EXPECT_EQ(s.rotation, c.rotation) << c.statement;
        EXPECT_EQ(s.picture.alpha, c.alpha) << c.statement;
    }
    EXPECT_EQ(s.centreX, 5);
    EXPECT_EQ(s.centreY, 6);
    // msp2 adds to the scale too: 100 + 7 here and 100 + 8 for the height.
    EXPECT_EQ(s.xScale, 107);
    EXPECT_EQ(s.yScale, 108);
}

TEST_F(SpriteTest, Csp2AndVsp2) {
    solid("a.bmp", 10, 10, kRed);
    run("lsp2 1,\":c;a.bmp\",100,100,100,100,0:lsp2 2,\":c;a.bmp\",300,300,100,100,0:print 1");
    run("vsp2 1,0");
    EXPECT_EQ(graphicsSession().sprites.second[1].visible, 0);
    // For 10 x 10 at full size the diagonal is 14, so the half size is (14 + 1) / 2 = 7 and the
    // mark runs from 93 to 107.
    EXPECT_TRUE(dirtyIs(93, 93, 107, 107));
    run("print 1:vsp2 1,0");
    EXPECT_TRUE(dirtyRectEmpty());
    run("csp2 -1");
    // Sprite 1 is freed as well but was hidden, so just sprite 2 is marked.
    EXPECT_TRUE(dirtyIs(293, 293, 307, 307));
    EXPECT_EQ(graphicsSession().sprites.second[2].centreX, -1000);
    EXPECT_TRUE(graphicsSession().sprites.second[1].name.empty());
    run("print 1");
    EXPECT_EQ(shown(300, 300), kBlack);
}

TEST_F(SpriteTest, HideSettingsRedrawTheWholeScreen) {
    solid("a.bmp", 10, 10, kRed);
    run("lsp 1,\":c;a.bmp\",0,0:lsp 2,\":c;a.bmp\",20,0:lsp 3,\":c;a.bmp\",40,0");
    run("lsp2 1,\":c;a.bmp\",65,5,100,100,0:print 1");
    struct Case {
        const char* statement;
        bool s1, s2, s3, second;
    } cases[] = {
        {"sphide 2,3", true, false, false, true},  {"spresume", true, true, true, true},
        {"allsphide", false, false, false, true},  {"allspresume", true, true, true, true},
        {"allsp2hide", true, true, true, false},   {"allsp2resume", true, true, true, true},
        {"sphide 3,2", true, true, true, true},
    };
    // Each hide setting is undone by the resume after it, so the cases have to stay in order. The
    // last one, sphide 3,2, has its bounds the wrong way round and hides nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        run(c.statement);
        // The whole screen is marked even where nothing changes, as with sphide 3,2.
        EXPECT_TRUE(dirtyIs(0, 0, 639, 479));
        run("print 1");
        EXPECT_EQ(shown(5, 5) == kRed, c.s1);
        EXPECT_EQ(shown(25, 5) == kRed, c.s2);
        EXPECT_EQ(shown(45, 5) == kRed, c.s3);
        EXPECT_EQ(shown(65, 5) == kRed, c.second);
    }
}

TEST_F(SpriteTest, PictureCommandsHideTheTextWindowFirst) {
    solid("a.bmp", 10, 10, kRed);
    run("lsp 1,\":c;a.bmp\",0,0:lsp2 1,\":c;a.bmp\",50,50,100,100,0");
    const char* statements[] = {"lsp 2,\":c;a.bmp\",0,0", "lsph 2,\":c;a.bmp\",0,0", "csp 9", "vsp 1,1",
                                "msp 1,0,0", "amsp 1,0,0", "lsp2 2,\":c;a.bmp\",0,0,100,100,0",
                                "csp2 9", "vsp2 1,1", "msp2 1,0,0,0,0,0", "amsp2 1,0,0,100,100,0"};
    for (const char* s : statements) {
        // Set again for each statement, since the one before has just hidden the window.
        graphicsRun().windowLayer.shown = true;
        run(s);
        // Also holds for csp 9 and csp2 9, which have no sprite to remove.
        EXPECT_FALSE(graphicsRun().windowLayer.shown) << s;
    }
    graphicsRun().windowLayer.shown = true;
    run("cell 1,0:getspmode %0,1:spstr \"P1\"");
    // cell, getspmode and spstr leave the window up, even though P can show a sprite.
    EXPECT_TRUE(graphicsRun().windowLayer.shown);
}

TEST_F(SpriteTest, TheScriptResetFreesBothFamilies) {
    solid("a.bmp", 10, 10, kRed);
    run("lsp 1,\":c;a.bmp\",30,40,100:lsp2 2,\":c;a.bmp\",30,40,100,100,0:lsp2add 3,\":c;a.bmp\",0,0,100,100,0");
    run("allsphide:allsp2hide:sphide 1,2");
    resetSpritesForRun();
    EXPECT_TRUE(graphicsSession().sprites.plain[1].name.empty());
    EXPECT_FALSE(graphicsSession().sprites.plain[1].picture.live());
    // The reset puts positions back to 0, unlike csp -1, which leaves -1000.
    EXPECT_EQ(graphicsSession().sprites.plain[1].x, 0);
    EXPECT_EQ(graphicsSession().sprites.plain[1].y, 0);
    EXPECT_TRUE(graphicsSession().sprites.second[2].name.empty());
    // Sprite 3 was loaded as additive, so this proves that the blend is cleared too.
    EXPECT_EQ(graphicsSession().sprites.second[3].blend, 0);
    EXPECT_FALSE(graphicsSession().sprites.allHidden);
    EXPECT_FALSE(graphicsSession().sprites.allSecondHidden);
    // A fresh load of the same name starts from a new picture, opaque.
    run("lsp 1,\":c;a.bmp\",0,0");
    // The alpha of 100 is gone. Without the reset the same name would have kept the old picture
    // together with its alpha.
    EXPECT_EQ(graphicsSession().sprites.plain[1].picture.alpha, -1);
}

}  // namespace
