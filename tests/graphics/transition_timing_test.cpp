// Durations on the virtual clock: speed modes, skipping, effectcut, the
// post-transition pause and click-to-skip.
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "transition_testing.h"

namespace {

// Measures transitions on the virtual clock and checks which picture they leave behind. A table
// drives the parameterised test over kinds and speed settings, while separate tests cover the
// pause, clicks and the hold. Settings are written before run, and a click is armed on the
// recorder as an absolute time.
struct TimingCase {
    const char* name;
    int kind;
    int duration;
    int speedMode;
    bool skipping;
    bool effectCut;
    int expected;    // virtual ms without the post-transition pause
    int tolerance;   // one frame
};

// For a 1000 ms request, speed mode 1 expects half, mode 2 expects nothing, and skipping expects
// an eighth, 125 ms. Blinds make 16 passes of about 62 ms, hence their wide tolerance.
const TimingCase kTimings[] = {
    {"CrossFade", 10, 1000, 0, false, false, 1000, 4},
    {"CrossFadeHalved", 10, 1000, 1, false, false, 500, 2},
    {"CrossFadeInstant", 10, 1000, 2, false, false, 0, 0},
    {"CrossFadeSkipping", 10, 1000, 0, true, false, 125, 1},
    {"CrossFadeEffectCut", 10, 1000, 0, true, true, 0, 0},
    {"HardMask", 15, 1000, 0, false, false, 1000, 4},
    {"SoftMask", 18, 1000, 0, false, false, 1000, 2},
    {"Blinds", 2, 1000, 0, false, false, 1000, 62},
    {"Slide", 11, 1000, 0, false, false, 1000, 13},
    {"MosaicIn", 17, 1000, 0, false, false, 1000, 1},   // below 640 wide: 5 frames of d / 5
};

class TransitionTimingTest : public TransitionTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TransitionTimingTest, TakesItsDuration) {
    const TimingCase& c = GetParam();
    writeMask("rule.bmp");
    graphicsSession().transitionSettings.speedMode = c.speedMode;
    graphicsSession().transitionSettings.effectCut = c.effectCut;
    // Without this the pause would be added to the measured time.
    graphicsSession().transitionSettings.postPause = 0;
    coreRun().playModes.skipMode = c.skipping;
    uint32_t elapsed = run(c.kind, c.duration, "rule.bmp");
    EXPECT_NEAR(static_cast<int>(elapsed), c.expected, c.tolerance);
    // Each kind in the table must therefore finish on the new picture; 16 and 90, which keep the
    // old one, would fail here.
    EXPECT_TRUE(showsNewIn(rec->frames.back().view(), wholeScreen()));
    // An instant transition still presents the finished picture once.
    if (c.expected == 0) {
        EXPECT_EQ(rec->frames.size(), 1u);
    }
}

// The row names become test names, so they must be unique and use only characters GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(Timings, TransitionTimingTest, ::testing::ValuesIn(kTimings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransitionTest, PostTransitionPauseFollowsAllButInstant) {
    // The extra 30 ms is the pause in force before the test sets its own.
    EXPECT_NEAR(static_cast<int>(run(10, 1000)), 1030, 4);
    graphicsSession().transitionSettings.postPause = 200;
    EXPECT_NEAR(static_cast<int>(run(2, 160)), 160 + 200, 10);
    // Kind 1 ignores both its 1000 ms duration and the 200 ms pause still set.
    EXPECT_EQ(run(1, 1000), 0u);
    graphicsSession().transitionSettings.postPause = -50;   // a negative pause sleeps nothing
    EXPECT_NEAR(static_cast<int>(run(10, 400)), 400, 2);
}

TEST_F(TransitionTest, ClickEndsCrossFadeAtOnce) {
    graphicsSession().transitionSettings.postPause = 0;
    rec->clickAt = plat::ticks() + 300;
    uint32_t elapsed = run(10, 2000);
    // The 8 ms allow for one frame, twice the 4 ms of a 1000 ms fade.
    EXPECT_NEAR(static_cast<int>(elapsed), 300, 8);
    EXPECT_TRUE(showsNewIn(rec->frames.back().view(), wholeScreen()));
    EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), wholeScreen()));
    // The click is used up by ending the transition and does not remain set for whatever reads the
    // flag next.
    EXPECT_FALSE(coreProcess().inputSignals.advanceRequest);
}

TEST_F(TransitionTest, ClickEndsEveryAnimatedKind) {
    writeMask("rule.bmp");
    graphicsSession().transitionSettings.postPause = 0;
    for (int kind : {2, 4, 6, 8, 11, 13, 15, 17, 18}) {
        // The previous kind left the new picture on the display, so the old one must be restored
        // for the comparison to mean anything.
        preparePictures();
        // Seen at the end of the frame under way (at most 200 ms here).
        rec->clickAt = plat::ticks() + 100;
        // 100 ms until the click, up to 200 ms for the frame under way, and 1 ms to spare.
        EXPECT_LE(run(kind, 1000, "rule.bmp"), 301u) << "kind " << kind;
        EXPECT_TRUE(showsNewIn(rec->frames.back().view(), wholeScreen())) << "kind " << kind;
    }
}

TEST_F(TransitionTest, ClickIsIgnoredWithEffectSkipOff) {
    graphicsSession().transitionSettings.postPause = 0;
    graphicsSession().transitionSettings.effectSkip = false;
    rec->clickAt = plat::ticks() + 300;
    EXPECT_NEAR(static_cast<int>(run(10, 1000)), 1000, 4);
}

TEST_F(TransitionTest, ClickBeforeTheTransitionDoesNotEndIt) {
    graphicsSession().transitionSettings.postPause = 0;
    coreProcess().inputSignals.advanceRequest = true;   // left from before: cleared at the start
    EXPECT_NEAR(static_cast<int>(run(10, 1000)), 1000, 4);
}

TEST_F(TransitionTest, HoldKeepsTheOldPictureForItsDuration) {
    graphicsSession().transitionSettings.postPause = 0;
    EXPECT_NEAR(static_cast<int>(run(90, 1000)), 1000, 2);
    // At (80, 60) the old picture is (128, 120, 40) and the new one (20, 140, 175), so this single
    // pixel tells them apart.
    for (const RecordedFrame& f : rec->frames) ASSERT_EQ(f.at(80, 60), oldPixel(80, 60));
}

}  // namespace
