// The golden-picture comparison and the PNG files under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/common/png_file.h"
#include "support/golden.h"
#include "surface_testing.h"

namespace {

namespace fs = std::filesystem;

// Checks that surfaces survive the trip to PNG files and back, and that matchesGolden reports a
// missing, differing or wrongly sized golden picture. The tests work inside a temporary directory
// whose guard object also clears ORVANE_UPDATE_GOLDEN and puts it back at the end, because that
// variable turns a comparison into a rewrite. The golden test is one sequence in which each step
// relies on the files left by the one before.
struct TempDir {
    fs::path path;
    std::string oldUpdate;
    // Kept apart from the string so that a variable set to an empty value is restored as set, not
    // removed.
    bool hadUpdate = false;
    TempDir() {
        path = fs::temp_directory_path() / ("orvane_golden_" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
        // The value is copied before unsetenv, after which the pointer from getenv may no longer
        // be valid.
        if (const char* v = std::getenv("ORVANE_UPDATE_GOLDEN")) hadUpdate = true, oldUpdate = v;
        unsetenv("ORVANE_UPDATE_GOLDEN");
    }
    ~TempDir() {
        fs::remove_all(path);
        if (hadUpdate) setenv("ORVANE_UPDATE_GOLDEN", oldUpdate.c_str(), 1);
        else unsetenv("ORVANE_UPDATE_GOLDEN");
    }
};

Bgr pattern(int x, int y) { return {uint8_t(x * 30), uint8_t(y * 50), uint8_t(x + y)}; }

TEST(Golden, WritesComparesAndNamesTheFirstDifference) {
    TempDir dir;
    // Nothing here creates the sub directory; the first matchesGolden call has to do so to leave
    // its actual picture there.
    const std::string golden = (dir.path / "sub" / "g.png").string();
    const std::string actual = (dir.path / "sub" / "g.actual.png").string();
    Surface s;
    make24(s, 5, 3, pattern);   // odd width: padded rows

    auto missing = matchesGolden(s, golden);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("missing"), std::string::npos);
    EXPECT_TRUE(fs::exists(actual));

    // In update mode the call writes the golden picture and removes the stale actual one.
    setenv("ORVANE_UPDATE_GOLDEN", "1", 1);
    EXPECT_TRUE(matchesGolden(s, golden));
    EXPECT_FALSE(fs::exists(actual));
    unsetenv("ORVANE_UPDATE_GOLDEN");
    EXPECT_TRUE(matchesGolden(s, golden));

    // Two changed pixels give a count of 2, and the one in the higher row must be named first.
    setPixel(s, 3, 1, {1, 2, 3});
    setPixel(s, 4, 2, {1, 2, 3});
    auto differs = matchesGolden(s, golden);
    ASSERT_FALSE(differs);
    const std::string message = differs.message();
    EXPECT_NE(message.find("2 pixel(s) differ; first at (3, 1)"), std::string::npos) << message;
    // The surface holds BGR but the message speaks RGB: pattern(3, 1) is {90, 50, 4}, reported as
    // (4, 50, 90).
    const Bgr want = pattern(3, 1);
    const std::string expectedRgb = "expected RGB (" + std::to_string(want[2]) + ", " +
                                    std::to_string(want[1]) + ", " + std::to_string(want[0]) + ")";
    EXPECT_NE(message.find(expectedRgb), std::string::npos) << message;
    EXPECT_NE(message.find("actual RGB (3, 2, 1)"), std::string::npos) << message;

    plat::PngPicture written;
    ASSERT_TRUE(plat::loadPng(actual, written));
    EXPECT_EQ(written.channels, 3);
    // Rows are packed without padding, so red of pixel (3, 1) is at byte 24.
    EXPECT_EQ(written.pixels[(1 * 5 + 3) * 3 + 0], 3);   // RGB order, top-down

    // With the pixels restored the match succeeds and must also delete the actual picture of the
    // failure.
    setPixel(s, 3, 1, pattern(3, 1));
    setPixel(s, 4, 2, pattern(4, 2));
    EXPECT_TRUE(matchesGolden(s, golden));
    EXPECT_FALSE(fs::exists(actual));

    Surface other;
    make24(other, 4, 3, pattern);
    auto size = matchesGolden(other, golden);
    EXPECT_FALSE(size);
    EXPECT_NE(std::string(size.message()).find("expected 5x3, actual 4x3"), std::string::npos);
}

TEST(PngFile, RoundTripFromFileAndMemory) {
    TempDir dir;
    Surface s;
    // Seven pixels make 21 bytes, so the surface's rows are padded and the file must not pick up
    // the padding.
    make24(s, 7, 4, pattern);
    const std::string path = (dir.path / "p.png").string();
    ASSERT_TRUE(plat::savePng(path, s.view()));

    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::PngPicture fromFile, fromMemory;
    ASSERT_TRUE(plat::loadPng(path, fromFile));
    ASSERT_TRUE(plat::loadPngMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fromMemory));
    EXPECT_EQ(fromFile.pixels, fromMemory.pixels);
    ASSERT_EQ(fromFile.width, 7);
    ASSERT_EQ(fromFile.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            const Bgr p = pattern(x, y);
            // Three bytes per pixel, top row first; red and blue change places against the
            // surface's order.
            const uint8_t* q = &fromFile.pixels[(y * 7 + x) * 3];
            ASSERT_EQ(q[0], p[2]);
            ASSERT_EQ(q[1], p[1]);
            ASSERT_EQ(q[2], p[0]);
        }

    // Truncated data and non-PNG data fail cleanly.
    plat::PngPicture bad;
    EXPECT_FALSE(plat::loadPngMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2, bad));
    // A failed load must not leave half-decoded pixels behind.
    EXPECT_TRUE(bad.pixels.empty());
    EXPECT_FALSE(plat::loadPngMemory(reinterpret_cast<const uint8_t*>("not a png"), 9, bad));
    EXPECT_FALSE(plat::loadPng((dir.path / "none.png").string(), bad));
    // Unlike matchesGolden, savePng does not create a missing directory.
    EXPECT_FALSE(plat::savePng((dir.path / "no" / "dir.png").string(), s.view()));
    EXPECT_FALSE(plat::savePng(path, plat::PictureView{}));
}

}  // namespace
