// Every transition kind at its first frame, a middle frame and its end,
// against golden pictures; the headless clock makes the frames reproducible.
#include "transition_testing.h"

namespace {

struct KindCase {
    int kind;
    int duration;
    bool wholeScreen;   // the kind always works on the whole screen
};

const KindCase kKinds[] = {
    {1, 0, false},    {2, 320, false},  {3, 320, false},  {4, 320, false},  {5, 320, false},
    {6, 480, false},  {7, 480, false},  {8, 480, false},  {9, 480, false},  {10, 500, false},
    {11, 500, true},  {12, 500, true},  {13, 500, true},  {14, 500, true},  {15, 500, false},
    {16, 500, true},  {17, 500, true},  {18, 500, false}, {90, 200, true},
};

// The rectangle handed to the rectangle kinds.
constexpr ClipRect kRect{12, 10, 147, 109};

class TransitionKindTest : public TransitionTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(TransitionKindTest, FirstMiddleAndEndFrames) {
    const KindCase& c = GetParam();
    writeMask("rule.bmp");
    const bool masked = c.kind == 15 || c.kind == 18;
    run(c.kind, c.duration, masked ? "rule.bmp" : "", &kRect);
    const auto& frames = rec->frames;
    ASSERT_FALSE(frames.empty());
    const std::string base = "transition/kind" + std::to_string(c.kind);
    EXPECT_TRUE(matchesGolden(frames.front().view(), base + "_first.png"));
    EXPECT_TRUE(matchesGolden(frames[frames.size() / 2].view(), base + "_middle.png"));
    EXPECT_TRUE(matchesGolden(frames.back().view(), base + "_end.png"));

    const ClipRect area = c.wholeScreen ? wholeScreen() : kRect;
    if (c.kind == 16 || c.kind == 90) {
        // No finish: the display keeps the (pixelated) old picture, and the
        // whole screen waits for the next transition.
        EXPECT_FALSE(showsNewIn(frames.back().view(), area));
        EXPECT_EQ(layers.dirty.right, screenWidth - 1);
        EXPECT_EQ(layers.dirty.bottom, screenHeight - 1);
    } else {
        EXPECT_TRUE(showsNewIn(frames.back().view(), area));
        EXPECT_TRUE(showsNewIn(screen.display.view(), area));
        EXPECT_TRUE(dirtyRectEmpty());
    }
    if (c.kind == 1) {
        EXPECT_EQ(frames.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransitionKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

// The line kinds copy whole lines: a frame holds only old and new pixels, and
// the first frame of the blinds has exactly every 16th line new.
TEST_F(TransitionTest, BlindsFirstPassCopiesEverySixteenthLine) {
    run(2, 160, "", nullptr);
    const RecordedFrame& f = rec->frames.front();
    for (int x = 0; x < kW; ++x) {
        Bgr want = x % 16 == 0 ? newPixel(x, 7) : oldPixel(x, 7);
        ASSERT_EQ(f.at(x, 7), want) << "column " << x;
    }
    EXPECT_EQ(rec->frames.size(), 17u);   // 16 passes and the finish
}

TEST_F(TransitionTest, ScatterSweepsReachEveryLineAtFullSize) {
    // At 640 x 480 the sweep alone (before the finish) uncovers every line;
    // smaller screens leave some lines to the finish.
    ScreenSize full(640, 480);
    for (int kind : {6, 7, 8, 9}) {
        createScreenSurfaces();
        preparePictures();
        run(kind, 480, "", nullptr);
        const auto& frames = rec->frames;
        ASSERT_GE(frames.size(), 2u);
        EXPECT_TRUE(showsNewIn(frames[frames.size() - 2].view(), wholeScreen())) << "kind " << kind;
    }
}

// The cross-fade's first frame blends the even bytes at level 1 and leaves the
// odd ones; the second frame does the odd bytes.
TEST_F(TransitionTest, CrossFadeAlternatesByteParity) {
    run(10, 1000, "", nullptr);
    const RecordedFrame& f = rec->frames.front();
    const uint8_t* row = f.bits.data() + static_cast<size_t>(f.stride) * (kH - 1 - 5);
    for (int i = 0; i < kW * 3; ++i) {
        int x = i / 3, c = i % 3;
        int o = oldPixel(x, 5)[c], n = newPixel(x, 5)[c];
        int want = i % 2 == 0 ? mul(1, n) + mul(254, o) : o;
        ASSERT_EQ(row[i], want) << "byte " << i;
    }
}

// The mosaics at full size use blocks up to 160 pixels; kind 16 then 17
// pixelates the old picture and resolves the new one.
TEST_F(TransitionTest, MosaicOutThenInAtFullSize) {
    ScreenSize full(640, 480);
    createScreenSurfaces();
    preparePictures();
    run(16, 600, "", nullptr);
    EXPECT_EQ(rec->frames.size(), 6u);   // 5, 10, 20, 40, 80, 160
    EXPECT_EQ(rec->frames.back().at(159, 100), oldPixel(0, 0));
    run(17, 600, "", nullptr);
    EXPECT_EQ(rec->frames.size(), 6u + 7u);   // 160 .. 5 and the finish
    EXPECT_EQ(rec->frames[6].at(159, 100), newPixel(0, 0));
    EXPECT_TRUE(showsNewIn(rec->frames.back().view(), wholeScreen()));
}

}  // namespace
