#include <gtest/gtest.h>

#include "platform/sdl/letterbox.h"

namespace {

TEST(Letterbox, FitsKeepsAspectAndCentres) {
    struct Case {
        int outW, outH, inset, w, h;
        plat::PictureRect expected;
    } cases[] = {
        {640, 480, 0, 640, 480, {0, 0, 640, 480}},
        {1280, 960, 0, 640, 480, {0, 0, 1280, 960}},        // scale 2
        {1920, 1080, 0, 640, 480, {240, 0, 1440, 1080}},    // bars left and right
        {800, 1000, 0, 800, 600, {0, 200, 800, 600}},       // bars above and below
        {640, 500, 20, 640, 480, {0, 20, 640, 480}},        // below a menu bar
        {1001, 750, 0, 400, 300, {0, 0, 1000, 750}},        // odd pixel left over
    };
    for (const Case& c : cases) {
        plat::PictureRect r = plat::letterbox(c.outW, c.outH, c.inset, c.w, c.h);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << c.outW << "x" << c.outH;
    }
}

TEST(Letterbox, OutputCoordinatesMapBackToLogicalPixels) {
    // A 640-pixel axis shown as 1440 pixels from 240 on.
    EXPECT_EQ(plat::toLogicalAxis(239.9, 240, 1440, 640), -1);   // left bar
    EXPECT_EQ(plat::toLogicalAxis(240, 240, 1440, 640), 0);
    EXPECT_EQ(plat::toLogicalAxis(242.2, 240, 1440, 640), 0);
    EXPECT_EQ(plat::toLogicalAxis(242.25, 240, 1440, 640), 1);
    EXPECT_EQ(plat::toLogicalAxis(1679.9, 240, 1440, 640), 639);
    EXPECT_EQ(plat::toLogicalAxis(1680, 240, 1440, 640), 640);   // right bar
}

}  // namespace
