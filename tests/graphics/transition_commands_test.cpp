// The transition commands, the error messages, the effect plug-in kind, the
// shakes and flashes, and bad parameters.
#include <filesystem>

#include "core/dll_cache.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "text/text_state.h"
#include "text/text_window.h"
#include "transition_testing.h"

namespace {

// Drives transitions through script statements and direct calls, then judges them by elapsed
// ticks, recorded frames and the pixels left on the display. Settings persist in the session
// between statements, so the tests set postPause to 0 where only the effect's own time should
// count, and call preparePictures to start again from the old picture with no recorded frames. The
// second argument of runStatements selects the phase: effect is accepted in 1 and quake in 0, and
// the wrong phase is an error. The plug-in tests also read back what the library saw, and the
// shake tests work out each frame's offset from its pixels.
TEST_F(TransitionTest, EffectCommandDefinesSlots) {
    runStatements("effect 2,10,500:effect 3,1:effect 4,15,300,\"rule.bmp\":effect 255,99,70", 1);
    const EffectSlot* s = graphicsSession().transitionSettings.slots;
    EXPECT_EQ(s[2].kind, 10);
    EXPECT_EQ(s[2].duration, 500);
    EXPECT_EQ(s[3].kind, 1);
    EXPECT_EQ(s[3].duration, 0);
    EXPECT_EQ(s[4].kind, 15);
    EXPECT_EQ(s[4].mask, "rule.bmp");
    EXPECT_EQ(s[255].kind, 99);
    EXPECT_EQ(s[255].mask, "");
    // A kind of -1 marks a slot that was never defined; running such a slot is a script error.
    EXPECT_EQ(s[5].kind, -1);

    graphicsSession().transitionSettings.postPause = 0;
    uint32_t start = plat::ticks();
    runEffectSlot(2);
    EXPECT_NEAR(static_cast<int>(plat::ticks() - start), 500, 2);
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), wholeScreen()));
}

TEST_F(TransitionTest, SettingCommands) {
    runStatements("effectblank 0:effectcut:effectskip 0:seteffectspeed 1:windoweffect 10,300", 1);
    EXPECT_EQ(graphicsSession().transitionSettings.postPause, 0);
    EXPECT_TRUE(graphicsSession().transitionSettings.effectCut);
    EXPECT_FALSE(graphicsSession().transitionSettings.effectSkip);
    EXPECT_EQ(graphicsSession().transitionSettings.speedMode, 1);
    EXPECT_EQ(graphicsSession().transitionSettings.windowEffect.kind, 10);
    EXPECT_EQ(graphicsSession().transitionSettings.windowEffect.duration, 300);
    // geteffectspeed runs in phase 0, while seteffectspeed is accepted in both. The 3 given to
    // effectskip simply reads as true.
    runStatements("seteffectspeed 2:geteffectspeed %7:windoweffect 18,200,\"m.bmp\":effectskip 3", 0);
    EXPECT_EQ(scriptSession().variables.numVariables[7], 2);
    EXPECT_EQ(graphicsSession().transitionSettings.windowEffect.mask, "m.bmp");
    EXPECT_TRUE(graphicsSession().transitionSettings.effectSkip);

    graphicsSession().transitionSettings = TransitionSettings{};
    EXPECT_EQ(graphicsSession().transitionSettings.windowEffect.kind, 1);
    EXPECT_EQ(graphicsSession().transitionSettings.postPause, 30);
    EXPECT_TRUE(graphicsSession().transitionSettings.effectSkip);
    // Slots 0 and 1 are defined from the start, which is why the effect command accepts only 2 to
    // 255.
    EXPECT_EQ(graphicsSession().transitionSettings.slots[0].kind, 0);
    EXPECT_EQ(graphicsSession().transitionSettings.slots[1].kind, 1);
}

TEST_F(TransitionTest, WindowTransitionUsesItsSetting) {
    graphicsSession().transitionSettings.postPause = 0;
    runStatements("windoweffect 10,300", 1);
    uint32_t t = plat::ticks();
    runWindowTransition();
    EXPECT_NEAR(static_cast<int>(plat::ticks() - t), 300, 2);
    runStatements("windoweffect 1", 1);
    // The first transition has already brought in the new picture and left its frames, so both
    // must be reset before counting the single frame of kind 1.
    preparePictures();
    runWindowTransition();
    EXPECT_EQ(rec->frames.size(), 1u);
}

TEST_F(TransitionTest, ErrorMessages) {
    const char* slotMessage = "effect命令的第一参数为2～255。";
    EXPECT_SCRIPT_ERROR(runStatements("effect 1,10,500", 1), "参数错误", slotMessage);
    EXPECT_SCRIPT_ERROR(runStatements("effect 256,10,500", 1), "参数错误", slotMessage);
    EXPECT_SCRIPT_ERROR(runStatements("effect -2,10,500", 1), "参数错误", slotMessage);
    // Slots 5 and 255 are in range but undefined, the others lie outside the table; all five must
    // end in the same message rather than a bad read.
    for (int slot : {5, 255, 256, -1, 100000})
        EXPECT_SCRIPT_ERROR(runEffectSlot(slot), "错误", "使用了未定义的效果。");
    EXPECT_SCRIPT_ERROR(run(-1, 100), "错误", "使用了未定义的效果。");
    for (int kind : {15, 18}) EXPECT_SCRIPT_ERROR(run(kind, 1000), "错误", "没有指定效果的第三张图档。");
    // These kinds sit next to the valid ones, such as 19 after 18 and 89 and 91 around 90. Unlike
    // -1, which means undefined, -2 counts as a wrong number.
    for (int kind : {19, 20, 89, 91, 98, 100, -2})
        EXPECT_SCRIPT_ERROR(run(kind, 100), "错误", "不正确的效果编号。请检查EFFECT命令。");
    EXPECT_SCRIPT_ERROR(runStatements("geteffectspeed 5", 0), "语法错误", "geteffectspeed的第一自变量为数字变量。");
    // The commands keep their phase groups.
    EXPECT_SCRIPT_ERROR(runStatements("effect 2,10,500", 0), "语法错误", "不正确的指令\"effect\"。");
    EXPECT_SCRIPT_ERROR(runStatements("quake 2,100", 1), "语法错误", "不正确的指令\"quake\"。");
    // A mask picture that does not exist is reported by the loader.
    EngineExit e = expectScriptError([&] { run(15, 1000, "nothere.bmp"); });
    // Only the title is compared here, not the loader's message.
    EXPECT_EQ(e.title, std::string("读取错误"));
}

TEST_F(TransitionTest, InstantModeNeedsNoMask) {
    graphicsSession().transitionSettings.speedMode = 2;
    // At speed 0 kind 18 without a mask is an error; at speed 2 the change is shown at once, in
    // one frame and no time.
    EXPECT_EQ(run(18, 1000), 0u);
    EXPECT_EQ(rec->frames.size(), 1u);
    EXPECT_TRUE(showsNewIn(rec->frames.back().view(), wholeScreen()));
}

TEST_F(TransitionTest, KindZeroLeavesTheChangePending) {
    addDirtyRect(3, 4, 50, 60);
    run(0, 1000);
    EXPECT_TRUE(rec->frames.empty());
    // The dirty rectangle must survive, because the change it describes has not been shown yet.
    EXPECT_EQ(graphicsRun().scene.dirty.right, 50);
    runEffectSlot(0);
    EXPECT_TRUE(rec->frames.empty());
}

TEST_F(TransitionTest, BadParametersAreSafe) {
    graphicsSession().transitionSettings.postPause = 0;
    // Negative and zero durations take no more than their frames' pumps.
    writeMask("rule.bmp");
    for (int kind : {2, 6, 10, 11, 15, 16, 17, 18, 90}) {
        preparePictures();
        EXPECT_LE(run(kind, -500, "rule.bmp"), 25u) << "kind " << kind;
        EXPECT_LE(run(kind, 0, "rule.bmp"), 25u) << "kind " << kind;
    }
    // Rectangles beyond the screen are clipped; empty or inverted ones show nothing.
    preparePictures();
    ClipRect huge{-1000, -1000, 100000, 100000};
    run(10, 100, "", &huge);
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), wholeScreen()));
    preparePictures();
    // The three rectangles are inverted, wholly right of the screen and wholly above it, so
    // nothing is left after clipping.
    for (ClipRect r : {ClipRect{50, 50, 10, 10}, ClipRect{200, 0, 300, 50}, ClipRect{0, -90, 50, -1}}) {
        run(10, 100, "", &r);
        run(2, 100, "", &r);
    }
    EXPECT_TRUE(rec->frames.empty());
    // A rectangle at -1 covers no screen pixel, so this asks that the old picture is still shown
    // everywhere.
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), ClipRect{-1, -1, -1, -1}));
    // A one-pixel rectangle.
    ClipRect dot{159, 119, 159, 119};
    run(10, 100, "", &dot);
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), dot));
    // A mask picture that loads empty (quiet loading) counts as all 0.
    graphicsSession().imageLoading.quiet = true;
    preparePictures();
    run(15, 300, "nothere.bmp");
    // With a mask of all 0 each pixel is due at the start, so the first frame already shows the
    // whole new picture.
    EXPECT_TRUE(showsNewIn(rec->frames.front().view(), wholeScreen()));
    graphicsSession().imageLoading.quiet = false;
    // Slots hold whatever was read; huge durations of instant kinds cost nothing.
    EXPECT_EQ(run(1, 2147483647), 0u);
}

// Through the effect tail of the picture commands.
TEST_F(TransitionTest, PictureCommandsRunTheirTransitions) {
    resetWindowLayer();
    runStatements("effect 2,10,500", 1);
    auto timed = [&](const std::string& statements) {
        uint32_t t = plat::ticks();
        runStatements(statements, 0);
        return static_cast<int>(plat::ticks() - t);
    };
    // A single number after the picture names a slot: 500 from slot 2 plus the default pause of
    // 30.
    EXPECT_NEAR(timed("bg white,2"), 500 + 30, 4);
    EXPECT_EQ(rec->frames.back().at(10, 10), (Bgr{255, 255, 255}));
    // Two numbers give kind and duration directly. Speed 1 halves the 1000 to 500, and the pause
    // stays at 30.
    EXPECT_NEAR(timed("seteffectspeed 1:bg \"#ff0000\",10,1000"), 500 + 30, 4);
    EXPECT_EQ(rec->frames.back().at(10, 10), (Bgr{0, 0, 255}));
    // Speed 2 drops the pause along with the effect, so no time passes at all.
    EXPECT_EQ(timed("seteffectspeed 2:bg black,10,1000"), 0);
    // The speed goes back to 0 first, since it would otherwise still be 2 from the statement
    // before.
    EXPECT_SCRIPT_ERROR(runStatements("seteffectspeed 0:bg white,20,100", 0), "错误",
                        "不正确的效果编号。请检查EFFECT命令。");
    EXPECT_SCRIPT_ERROR(runStatements("print 15,1000", 0), "错误", "没有指定效果的第三张图档。");
    EXPECT_SCRIPT_ERROR(runStatements("bg white,7", 0), "错误", "使用了未定义的效果。");
}

// ---------------------------------------------------------------- plug-in

class EffectPluginTest : public TransitionTest {
protected:
    void SetUp() override {
        TransitionTest::SetUp();
        namespace fs = std::filesystem;
        // The files are copied as .so, while the scripts and getProc ask for .dll names. The first
        // library exports the effect entry and its probes; plain.so serves as one without an
        // effect.
        fs::copy_file(fs::path(ORVANE_BINARY_DIR) / "plugins" / "test_effect_plugin.so", folder / "fx.so");
        fs::copy_file(fs::path(ORVANE_BINARY_DIR) / "plugins" / "dll_cache_plugin.so", folder / "plain.so");
    }
    template <class T>
    T probe(const char* entry) {
        // Going through the engine's own cache reaches the library that the transition called, so
        // its counters and saved arguments can be read. A missing entry fails the test and yields
        // a zero value.
        auto f = reinterpret_cast<T (*)()>(coreProcess().dllCache.getProc("fx.dll", entry));
        EXPECT_NE(f, nullptr);
        return f ? f() : T{};
    }
};

TEST_F(EffectPluginTest, CallsEffectThenCompletesTheCopy) {
    graphicsSession().transitionSettings.postPause = 0;
    // The plug-in must receive the clipped rectangle: -5 becomes 0 and 500 becomes kW - 1, while
    // 10 and 100 are kept.
    ClipRect r{-5, 10, 500, 100};
    run(99, 800, "fx.dll/soft 3", &r);
    EXPECT_EQ(probe<int>("effect_calls"), 1);
    const EffectRect* got = probe<const EffectRect*>("effect_rect");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->left, 0);
    EXPECT_EQ(got->top, 10);
    EXPECT_EQ(got->right, kW - 1);
    EXPECT_EQ(got->bottom, 100);
    EXPECT_STREQ(probe<const char*>("effect_parameter"), "soft 3");
    EXPECT_EQ(probe<int32_t>("effect_duration"), 800);
    EXPECT_EQ(probe<int>("effect_window_is_display"), 1);
    // The plug-in's own mark (bottom-left pixel) stays outside the rectangle.
    EXPECT_EQ(pixelAt(graphicsSession().screen.display, 0, kH - 1)[0], 0x80);
    for (int y : {10, 55, 100}) EXPECT_EQ(pixelAt(graphicsSession().screen.display, 80, y), newPixel(80, y));
    EXPECT_EQ(pixelAt(graphicsSession().screen.display, 80, 9), oldPixel(80, 9));
    EXPECT_EQ(pixelAt(graphicsSession().screen.display, 80, 101), oldPixel(80, 101));
    // The last recorded frame equals the display byte for byte, so the completing copy was also
    // presented.
    EXPECT_EQ(rec->frames.back().bits, std::vector<uint8_t>(graphicsSession().screen.display.dib.bits,
                                                            graphicsSession().screen.display.dib.bits + graphicsSession().screen.display.dib.imageSize));

    graphicsSession().transitionSettings.speedMode = 1;
    run(99, 800, "fx.dll");
    // Speed 1 halves the duration before the plug-in sees it: 800 becomes 400.
    EXPECT_EQ(probe<int32_t>("effect_duration"), 400);
    EXPECT_STREQ(probe<const char*>("effect_parameter"), "");
    graphicsSession().transitionSettings.speedMode = 0;
    coreRun().playModes.skipMode = true;
    // Only the first slash separates the file name from the parameter; later ones belong to the
    // parameter.
    run(99, 800, "fx.dll/a/b");
    EXPECT_EQ(probe<int32_t>("effect_duration"), 100);
    EXPECT_STREQ(probe<const char*>("effect_parameter"), "a/b");
    EXPECT_EQ(probe<int>("effect_calls"), 3);
}

TEST_F(EffectPluginTest, InstantModesDoNotCallThePlugin) {
    graphicsSession().transitionSettings.speedMode = 2;
    run(99, 800, "fx.dll");
    graphicsSession().transitionSettings.speedMode = 0;
    // Skip mode alone still calls the plug-in, as the test above shows; together with effectCut it
    // does not.
    graphicsSession().transitionSettings.effectCut = true;
    coreRun().playModes.skipMode = true;
    run(99, 800, "fx.dll");
    EXPECT_EQ(probe<int>("effect_calls"), 0);
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), wholeScreen()));
}

TEST_F(EffectPluginTest, PluginWithoutEffectIsAnError) {
    const char* message = "效果使用的DLL指定错误。";
    // A library without the entry, a library that cannot be found and a slot with no name all give
    // the same message.
    EXPECT_SCRIPT_ERROR(run(99, 100, "plain.dll/x"), "错误", message);
    EXPECT_SCRIPT_ERROR(run(99, 100, "missing.dll"), "错误", message);
    // A slot of kind 99 carries no plug-in name.
    runStatements("effect 9,99,500", 1);
    EXPECT_SCRIPT_ERROR(runEffectSlot(9), "错误", message);
}

// ---------------------------------------------------------------- shakes

// The offset (dx, dy) by which a frame shows the old picture, with black
// uncovered strips; false when it is no such shift.
bool shiftOf(const RecordedFrame& f, int range, int& dx, int& dy) {
    for (dy = -range; dy <= range; ++dy)
        for (dx = -range; dx <= range; ++dx) {
            bool ok = true;
            // Testing each third pixel and stopping at the first mismatch keeps the search cheap:
            // a range of 32 means 65 x 65 = 4225 offsets.
            for (int y = 0; y < f.height && ok; y += 3)
                for (int x = 0; x < f.width && ok; x += 3) {
                    // A positive offset moves the picture right or down. With dx = 4, column 0
                    // would come from column -4, which is outside and must be black.
                    int sx = x - dx, sy = y - dy;
                    bool inside = sx >= 0 && sy >= 0 && sx < f.width && sy < f.height;
                    ok = f.at(x, y) == (inside ? oldPixel(sx, sy) : Bgr{0, 0, 0});
                }
            if (ok) return true;
        }
    return false;
}

TEST_F(TransitionTest, QuakeShakesAndRestores) {
    runStatements("quake 4,1000", 0);
    // Ten shaken frames, 100 ticks apart, and a last one that restores the picture; the loop
    // leaves that one out.
    ASSERT_EQ(rec->frames.size(), 11u);
    for (size_t i = 0; i + 1 < rec->frames.size(); ++i) {
        int dx, dy;
        ASSERT_TRUE(shiftOf(rec->frames[i], 12, dx, dy)) << "frame " << i;
        EXPECT_EQ(dx % 4, 0);
        EXPECT_EQ(dy % 4, 0);
        if (i > 0) {
            EXPECT_NEAR(static_cast<int>(rec->frames[i].time - rec->frames[i - 1].time), 100, 1);
        }
    }
    EXPECT_TRUE(showsNewIn(rec->frames.back().view(), ClipRect{-1, -1, -1, -1}));
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.composition.view(), wholeScreen()));   // untouched
}

TEST_F(TransitionTest, DampedShakesRunOutAndBack) {
    runStatements("quakex 2,320", 0);
    std::vector<int> offsets;
    for (size_t i = 0; i + 1 < rec->frames.size(); ++i) {
        int dx, dy;
        ASSERT_TRUE(shiftOf(rec->frames[i], 32, dx, dy)) << "frame " << i;
        EXPECT_EQ(dy, 0);
        offsets.push_back(dx);
    }
    // Each row is one swing of 17 frames out to both sides and back. The first peaks at 32 in
    // steps of 8, the second at 16 in steps of 4.
    const std::vector<int> want = {0, 8,  16,  24,  32,  24,  16, 8,  0,  -8, -16, -24, -32, -24, -16, -8, 0,
                                   0, 4,  8,   12,  16,  12,  8,  4,  0,  -4, -8,  -12, -16, -12, -8,  -4, 0};
    EXPECT_EQ(offsets, want);
    EXPECT_NEAR(static_cast<int>(rec->frames.back().time - rec->frames.front().time), 34 * 10, 12);

    rec->frames.clear();
    runStatements("quakey 1,160", 0);
    // One swing of 17 frames plus the restoring frame; frame 4 is its first peak.
    ASSERT_EQ(rec->frames.size(), 18u);
    int dx, dy;
    ASSERT_TRUE(shiftOf(rec->frames[4], 12, dx, dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 12);
    EXPECT_TRUE(showsNewIn(rec->frames.back().view(), ClipRect{-1, -1, -1, -1}));
}

TEST_F(TransitionTest, FlushoutZoomsAndEndsWhite) {
    // The background gets a name first, so that its absence below proves flushout removed it.
    graphicsRun().scene.background.setName("a.bmp");
    runStatements("flushout 270", 0);
    ASSERT_EQ(rec->frames.size(), 29u);
    EXPECT_TRUE(matchesGolden(rec->frames[0].view(), "transition/flushout_first.png"));
    EXPECT_TRUE(matchesGolden(rec->frames[14].view(), "transition/flushout_middle.png"));
    // White must reach the composition and the background picture too, or the next redraw would
    // bring the old image back.
    for (const Surface* s : {&graphicsSession().screen.display, &graphicsSession().screen.composition, &graphicsRun().scene.background.surface}) {
        EXPECT_EQ(pixelAt(*s, 0, 0), (Bgr{255, 255, 255}));
        EXPECT_EQ(pixelAt(*s, kW - 1, kH - 1), (Bgr{255, 255, 255}));
    }
    EXPECT_FALSE(graphicsRun().scene.background.hasName());
    EXPECT_EQ(rec->frames.back().at(80, 60), (Bgr{255, 255, 255}));
    rec->frames.clear();
    runStatements("yugami 0", 0);
    // A duration of 0 takes away the waiting, not the frames: the count stays at 29.
    EXPECT_EQ(rec->frames.size(), 29u);
}

TEST_F(TransitionTest, ShakeParametersAreSafe) {
    // Oversized, zero and negative amplitudes and durations only have to return here; the one
    // result checked is that flushout still ends white.
    runStatements("quake 100000,200:quake -3,250:quake 4,-100", 0);
    runStatements("quakex 0,1000:quakex -5,1000:quakey 3,-50:quakex 100000,0", 0);
    runStatements("flushout -5", 0);
    EXPECT_EQ(rec->frames.back().at(5, 5), (Bgr{255, 255, 255}));
}

}  // namespace
