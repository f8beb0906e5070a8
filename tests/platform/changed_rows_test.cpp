#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/sdl/changed_rows.h"

namespace {

struct Picture {
    int w, h, stride;
    std::vector<uint8_t> bits;
    Picture(int width, int height) : w(width), h(height), stride((width * 3 + 3) & ~3), bits(static_cast<size_t>(stride) * height, 0) {}
    plat::PictureView view() const { return {bits.data(), w, h, stride}; }
    // Pixel (x, y) counted from the top.
    uint8_t* at(int x, int y) { return &bits[static_cast<size_t>(h - 1 - y) * stride + x * 3]; }
};

TEST(ChangedRows, TheFastRowConversionEqualsThePlainOne) {
    std::mt19937 random(7);
    std::vector<uint8_t> src(3 * 700 + 16);
    for (uint8_t& b : src) b = static_cast<uint8_t>(random());
    for (int width : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 33, 640, 700}) {
        for (int offset : {0, 1, 3}) {
            std::vector<uint32_t> fast(width + 1, 0xDEADBEEF), plain(width + 1, 0xDEADBEEF);
            plat::bgrToXrgbRow(src.data() + offset, fast.data(), width);
            plat::bgrToXrgbRowScalar(src.data() + offset, plain.data(), width);
            EXPECT_EQ(fast, plain) << "width " << width << " offset " << offset;   // the word past the row untouched too
        }
    }
    const uint8_t bgr[3] = {0x11, 0x22, 0x33};
    uint32_t word = 0;
    plat::bgrToXrgbRowScalar(bgr, &word, 1);
    EXPECT_EQ(word, 0x00332211u);
}

TEST(ChangedRows, FindsTheChangedRectanglesAndKeepsTheNewPicture) {
    Picture p(64, 48);
    plat::ChangedRows rows;
    using R = plat::ChangedRect;
    EXPECT_EQ(rows.update(p.view()), (std::vector<R>{{0, 0, 64, 48}}));   // nothing kept yet
    EXPECT_TRUE(rows.update(p.view()).empty());

    p.at(5, 7)[1] = 9;                                                    // one byte of one pixel
    EXPECT_EQ(rows.update(p.view()), (std::vector<R>{{5, 7, 1, 1}}));
    EXPECT_TRUE(rows.update(p.view()).empty());

    p.at(3, 10)[0] = 1;                                                   // rows 10 and 14: one band
    p.at(60, 14)[2] = 1;
    p.at(63, 40)[2] = 1;                                                  // far below: a band of its own
    EXPECT_EQ(rows.update(p.view()), (std::vector<R>{{3, 10, 58, 5}, {63, 40, 1, 1}}));

    for (int y = 0; y < 48; y += 12) p.at(0, y)[0] = 2;                   // four bands, at most two rectangles
    EXPECT_EQ(rows.update(p.view(), 2), (std::vector<R>{{0, 0, 1, 25}, {0, 36, 1, 1}}));   // the first closest pairs join

    Picture wider(65, 48);                                                // another size: everything
    EXPECT_EQ(rows.update(wider.view()), (std::vector<R>{{0, 0, 65, 48}}));
    const plat::PictureView kept = rows.kept();
    EXPECT_EQ(kept.width, 65);
    EXPECT_EQ(std::memcmp(kept.bits, wider.bits.data(), wider.bits.size()), 0);
}

TEST(ChangedRows, LinearScalingKeepsPixelCentresAndBlendsTheirEdges) {
    Picture p(4, 2);   // white, black, white, black on both rows
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; x += 2) std::memset(p.at(x, y), 255, 3);
    std::vector<uint32_t> out(12 * 6);
    plat::scaleLinear(p.view(), out.data(), 12, 12, 6);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(out[y * 12 + 1], 0xFFFFFFu);                            // centres of the scaled pixels
        EXPECT_EQ(out[y * 12 + 4], 0u);
        EXPECT_EQ(out[y * 12 + 0], 0xFFFFFFu);                            // the picture's edge: no black from outside
        EXPECT_EQ(out[y * 12 + 2], 0xAAAAAAu);                            // two thirds white (weights in 1/256)
        EXPECT_EQ(out[y * 12 + 3], 0x565656u);                            // a third white
    }
}

}  // namespace
