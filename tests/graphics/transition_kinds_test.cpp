// Every transition kind at its first frame, a middle frame and its end,
// against golden pictures; the headless clock makes the frames reproducible.
#include <cstring>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/surface_rows.h"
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
        EXPECT_EQ(graphicsRun().scene.dirty.right, coreProcess().screenWidth - 1);
        EXPECT_EQ(graphicsRun().scene.dirty.bottom, coreProcess().screenHeight - 1);
    } else {
        EXPECT_TRUE(showsNewIn(frames.back().view(), area));
        EXPECT_TRUE(showsNewIn(graphicsSession().screen.display.view(), area));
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

namespace {

// The cross-fade frame equals the blend through mulTable byte for byte, for
// every level, both parities and rectangles with odd and even edges.
TEST(CrossFadeFrame, MatchesTheTableBlend) {
    ScreenSize size(37, 9);
    Surface work, next, old;
    uint32_t seed = 12345;
    auto random = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16); };
    for (Surface* s : {&work, &next, &old}) {
        ASSERT_TRUE(s->create(37, 9, 24));
        for (int i = 0; i < s->dib.imageSize; ++i) s->dib.bits[i] = random();
    }
    for (ClipRect r : {ClipRect{0, 0, 36, 8}, ClipRect{1, 2, 35, 6}, ClipRect{5, 0, 5, 8}}) {
        for (int level = 1; level <= 255; ++level) {
            const int parity = level & 1;
            std::vector<uint8_t> want(work.dib.bits, work.dib.bits + work.dib.imageSize);
            for (int y = r.top; y <= r.bottom; ++y) {
                size_t rowStart = static_cast<size_t>(work.row(y) - work.dib.bits);
                for (int i = r.left * 3; i < (r.right + 1) * 3; ++i) {
                    if ((i & 1) != parity) continue;
                    want[rowStart + i] = static_cast<uint8_t>(mul(level, next.row(y)[i]) + mul(255 - level, old.row(y)[i]));
                }
            }
            crossFadeFrame(work, next, old, r, level, parity);
            ASSERT_EQ(std::vector<uint8_t>(work.dib.bits, work.dib.bits + work.dib.imageSize), want)
                << "level " << level << " rect " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

// A screen whose rows have no padding takes the one-span path.
TEST(CrossFadeFrame, WholeRowsMatchTheTableBlend) {
    ScreenSize size(40, 6);   // 120 bytes a row: no padding
    Surface work, next, old;
    for (Surface* s : {&work, &next, &old}) ASSERT_TRUE(s->create(40, 6, 24));
    for (int i = 0; i < work.dib.imageSize; ++i) {
        next.dib.bits[i] = static_cast<uint8_t>(i * 7);
        old.dib.bits[i] = static_cast<uint8_t>(i * 13 + 5);
        work.dib.bits[i] = 99;
    }
    crossFadeFrame(work, next, old, ClipRect{0, 1, 39, 4}, 100, 1);
    for (int y = 0; y < 6; ++y)
        for (int i = 0; i < 120; ++i) {
            int want = (y >= 1 && y <= 4 && (i & 1)) ? mul(100, next.row(y)[i]) + mul(155, old.row(y)[i]) : 99;
            ASSERT_EQ(work.row(y)[i], want) << "row " << y << " byte " << i;
        }
}

}  // namespace

namespace {

// A run of frames over a screen of many blocks, with rows back to back and
// with padded rows, at each vector level: the frames go through the bytes in
// alternating directions, and each one equals the table blend.
TEST(CrossFadeFrame, RunsOfFramesMatchTheTableBlendAtEachLevel) {
    for (int width : {640, 639}) {
        ScreenSize size(width, 40);
        Surface work, next, old;
        uint32_t seed = 4321;
        auto random = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16); };
        for (Surface* s : {&work, &next, &old}) {
            ASSERT_TRUE(s->create(width, 40, 24));
            for (int i = 0; i < s->dib.imageSize; ++i) s->dib.bits[i] = random();
        }
        for (const char* level : {"scalar", "ssse3", "avx2"}) {
            if (!rows::selectLevel(level)) continue;
            std::vector<uint8_t> want(work.dib.bits, work.dib.bits + work.dib.imageSize);
            const int stride = work.dib.stride();
            for (int a : {1, 2, 77, 254, 255}) {
                for (int parity : {0, 1}) {
                    for (int y = 0; y < 40; ++y)
                        for (int i = parity; i < width * 3; i += 2) {
                            const size_t at = static_cast<size_t>(39 - y) * stride + i;
                            want[at] = static_cast<uint8_t>(mul(a, next.row(y)[i]) + mul(255 - a, old.row(y)[i]));
                        }
                    crossFadeFrame(work, next, old, ClipRect{0, 0, width - 1, 39}, a, parity);
                    ASSERT_EQ(0, std::memcmp(work.dib.bits, want.data(), want.size()))
                        << level << " width " << width << " level " << a << " parity " << parity;
                }
            }
        }
        rows::selectLevel("auto");
    }
}

}  // namespace

namespace {

// The soft wipe frame follows the done-map algorithm byte for byte over a
// run of rising levels.
TEST(SoftMaskFrame, MatchesTheDoneMapAlgorithm) {
    ScreenSize size(23, 7);
    Surface display, next, old, mask;
    uint32_t seed = 99;
    auto random = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16); };
    for (Surface* s : {&display, &next, &old, &mask}) ASSERT_TRUE(s->create(23, 7, 24));
    for (int i = 0; i < old.dib.imageSize; ++i) {
        next.dib.bits[i] = random();
        old.dib.bits[i] = display.dib.bits[i] = random();
    }
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) std::memset(mask.row(y) + x * 3, random(), 3);
    Surface want;
    ASSERT_TRUE(want.create(23, 7, 24));
    std::memcpy(want.dib.bits, display.dib.bits, display.dib.imageSize);
    std::vector<uint8_t> done(23 * 7, 0);
    const ClipRect r{1, 1, 21, 6};
    for (int v = 1; v <= 511; v += 1 + v % 7) {
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) {
                if (done[y * 23 + x]) continue;
                int z = v - mask.row(y)[x * 3];
                for (int c = 0; c < 3; ++c) {
                    uint8_t n = next.row(y)[x * 3 + c], o = old.row(y)[x * 3 + c];
                    if (z > 254) want.row(y)[x * 3 + c] = n;
                    else if (z > 0) want.row(y)[x * 3 + c] = static_cast<uint8_t>(mul(z, n) + mul(255 - z, o));
                }
                if (z > 254) done[y * 23 + x] = 1;
            }
        softMaskFrame(display, next, old, mask, r, v);
        ASSERT_EQ(std::memcmp(display.dib.bits, want.dib.bits, display.dib.imageSize), 0) << "level " << v;
    }
}

}  // namespace
