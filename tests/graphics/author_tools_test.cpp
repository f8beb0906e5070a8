// The author tools: alpha pictures from black and white renderings, cutting
// and chaining BMP files, the difference statistics, GIF and JPEG pictures
// into the background.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "platform/codec/gif_decode.h"
#include "screen_testing.h"

namespace {

// Runs the author statements on small generated pictures and checks the files, background or
// window they leave behind. Generator functions such as onBlack and gifColour serve twice, as
// input and as the expected pixels, so changing one changes both sides of a test. Colours are
// blue, green, red. Output files are read back through readBack, which decodes BMP data, or
// through text. A last test calls the GIF decoder directly with malformed data.
class AuthorToolTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
    }
    void TearDown() override {
        ScreenTest::TearDown();
    }
    bool exists(const std::string& name) { return std::filesystem::exists(folder + "/" + name); }
    // A failed ASSERT only leaves this helper, not the calling test, so the caller goes on with
    // whatever out holds.
    void readBack(const std::string& name, Surface& out) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(plat::readWholeFile(name, bytes)) << name;
        ASSERT_TRUE(readBmp(out, bytes.data(), bytes.size())) << name;
    }
    // Binary mode keeps line ends as written; a file that cannot be opened gives an empty string.
    std::string text(const std::string& name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Mask value of the half-clear pixel: the channel sums on white and black are 360 and 60, and a
// third of the difference is 100.
constexpr Bgr kHalf{100, 100, 100};

// 8 x 5 renderings of one picture on black (B) and white (W): columns 0 and
// 7 and row 0 are clear, column 1 is clear except in row 3; the rest is
// opaque colour except a half-clear pixel at (4, 2).
Bgr onBlack(int x, int y) {
    // A clear pixel shows what lies behind it: black here, white in onWhite.
    if (x == 0 || x == 7 || y == 0 || (x == 1 && y != 3)) return kBlack;
    if (x == 4 && y == 2) return {10, 20, 30};
    return {uint8_t(x * 30), uint8_t(y * 40), 77};
}
Bgr onWhite(int x, int y) {
    if (x == 0 || x == 7 || y == 0 || (x == 1 && y != 3)) return kWhite;
    if (x == 4 && y == 2) return {110, 120, 130};
    // An opaque pixel looks the same on both grounds, so the difference, and with it the mask, is
    // 0.
    return onBlack(x, y);
}

TEST_F(AuthorToolTest, Bw2aTrimsClearEdgesAndWritesColourAndMask) {
    picture("pic_b.bmp", 8, 5, onBlack);
    picture("pic_w.bmp", 8, 5, onWhite);
    run("bw2a \"pic\"");
    Surface out;
    readBack("out/pic.bmp", out);
    // One clear column from each side, one clear row: (8 - 2) x 2 by 4.
    ASSERT_EQ(out.width(), 12);
    ASSERT_EQ(out.height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(pixelAt(out, x, y), onBlack(x + 1, y + 1)) << x << "," << y;
            Bgr mask = onBlack(x + 1, y + 1) == onWhite(x + 1, y + 1) ? kBlack : kWhite;
            // Output pixel (3, 1) comes from source pixel (4, 2), because one column and one row
            // were trimmed.
            if (x == 3 && y == 1) mask = kHalf;   // (360 - 60) / 3
            EXPECT_EQ(pixelAt(out, x + 6, y), mask) << x << "," << y;
        }

    // bw2a2: the white rendering is a white picture.
    run("bw2a2 \"pic\"");
    readBack("out/pic.bmp", out);
    EXPECT_EQ(out.width(), 12);
    // Source pixel (2, 1) is (60, 40, 77), so the mask is (765 - 177) / 3 = 196. It stands at x =
    // 7: six colour columns, then mask column 1.
    Bgr b = onBlack(2, 1);
    uint8_t m = uint8_t((765 - b[0] - b[1] - b[2]) / 3);
    EXPECT_EQ(pixelAt(out, 7, 0), (Bgr{m, m, m}));
}

TEST_F(AuthorToolTest, Bw2a3ReadsFoldersAndKeepsTheWholePicture) {
    picture("B/pic.bmp", 8, 5, onBlack);
    picture("w/pic.bmp", 8, 5, onWhite);
    // The output folder is made behind plat's back, so the file cache has to be dropped before the
    // statement runs.
    std::filesystem::create_directory(folder + "/OUT");
    plat::invalidateFileCache();
    run("bw2a3 \"pic.bmp\"");
    Surface out;
    readBack("OUT/pic.bmp", out);
    // Nothing is trimmed: 8 colour columns and 8 mask columns, so the mask of source pixel (4, 2)
    // is at (12, 2).
    ASSERT_EQ(out.width(), 16);
    ASSERT_EQ(out.height(), 5);
    EXPECT_EQ(pixelAt(out, 8, 0), kWhite);
    EXPECT_EQ(pixelAt(out, 12, 2), kHalf);
    EXPECT_EQ(pixelAt(out, 5, 4), onBlack(5, 4));
}

TEST_F(AuthorToolTest, Bw2aWithMissingMismatchedOrClearPicturesWritesNothing) {
    picture("a_b.bmp", 8, 5, onBlack);
    run("bw2a \"a\"");   // no a_w.bmp
    picture("c_b.bmp", 8, 5, onBlack);
    picture("c_w.bmp", 9, 5, onWhite);
    run("bw2a \"c\"");
    solid("d_b.bmp", 4, 4, kBlack);
    // With every pixel clear, trimming leaves no picture to write.
    solid("d_w.bmp", 4, 4, kWhite);   // clear everywhere
    run("bw2a \"d\"");
    run("bw2a \"../x\"");
    EXPECT_FALSE(exists("out/a.bmp"));
    EXPECT_FALSE(exists("out/c.bmp"));
    EXPECT_FALSE(exists("out/d.bmp"));
    // A darker white rendering gives mask 0, not a wrapped value.
    solid("e_b.bmp", 3, 1, {200, 200, 200});
    solid("e_w.bmp", 3, 1, {100, 100, 100});
    run("bw2a \"e\"");
    Surface out;
    readBack("out/e.bmp", out);
    // The difference is (300 - 600) / 3 = -100, which would wrap to 156 in a byte. Column 3 is the
    // first of the mask, as the colour is 3 wide.
    EXPECT_EQ(pixelAt(out, 3, 0), kBlack);
}

TEST_F(AuthorToolTest, BmpcutWritesEqualPiecesOfTheVisibleCell) {
    picture("a.bmp", 200, 100, pattern);
    run("bmpcut \"a.bmp\",2,1");
    for (int c = 0; c < 2; ++c) {
        Surface piece;
        // Piece names are an underscore, the picture's name, the column, the row and .bmp.
        readBack("_a.bmp" + std::to_string(c) + "0.bmp", piece);
        ASSERT_EQ(piece.width(), 100);
        ASSERT_EQ(piece.height(), 100);
        EXPECT_EQ(pixelAt(piece, 3, 7), pattern(c * 100 + 3, 7));
    }
    // The colour half of an ALPHA picture, cut 2 x 3.
    picture("s.bmp", 120, 30, pattern);
    run("bmpcut \":a;s.bmp\",2,3");
    Surface piece;
    readBack("_:a;s.bmp12.bmp", piece);
    // The colour half is 60 wide, so 2 columns and 3 rows give pieces of 30 by 10. Piece 12 is
    // column 1, row 2, and starts at (30, 20).
    EXPECT_EQ(piece.width(), 30);
    EXPECT_EQ(piece.height(), 10);
    EXPECT_EQ(pixelAt(piece, 0, 0), pattern(30, 20));
    // Bad counts write nothing.
    for (const char* counts : {"0,1", "1,-1", "201,1", "1,2147483647"}) run(std::string("bmpcut \"a.bmp\",") + counts);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) files += e.path().filename().string()[0] == '_';
    // Two pieces from the first cut and six from the second; the bad counts, among them 201
    // columns for 200 pixels, added none.
    EXPECT_EQ(files, 2 + 6);
}

TEST_F(AuthorToolTest, ChainbmpAppendsToTheRight) {
    picture("p1.bmp", 10, 6, [](int, int) { return kRed; });
    picture("p2.bmp", 4, 8, [](int, int) { return kBlue; });
    run("chainbmp \"p1.bmp\"");
    Surface out;
    // Without an out.bmp, the first call simply makes one the size of the picture.
    readBack("out.bmp", out);
    EXPECT_EQ(out.width(), 10);
    EXPECT_EQ(out.height(), 6);
    run("chainbmp \"p2.bmp\"");
    readBack("out.bmp", out);
    ASSERT_EQ(out.width(), 14);
    ASSERT_EQ(out.height(), 8);   // as high as the appended picture
    EXPECT_EQ(pixelAt(out, 9, 0), kRed);
    EXPECT_EQ(pixelAt(out, 9, 5), kRed);
    EXPECT_EQ(pixelAt(out, 9, 6), kBlack);   // below the old picture
    EXPECT_EQ(pixelAt(out, 10, 7), kBlue);
    run("chainbmp \"missing.bmp\"");
    readBack("out.bmp", out);
    // A picture that cannot be found leaves out.bmp at its earlier width of 10 + 4.
    EXPECT_EQ(out.width(), 14);
    // A damaged out.bmp is left alone.
    writeFile("out.bmp", {'B', 'M', 1, 2});
    run("chainbmp \"p1.bmp\"");
    EXPECT_EQ(std::filesystem::file_size(folder + "/out.bmp"), 4u);
}

TEST_F(AuthorToolTest, GrptestCountsNeighbourDifferencesAndShowsThePicture) {
    // Rows (blue, green, red): (10, 0, 0) (12, 0, 255) (10, 0, 0).
    picture("g.bmp", 3, 1, [](int x, int) { return x == 1 ? Bgr{12, 0, 255} : Bgr{10, 0, 0}; });
    const uint64_t frames = plat::presentedFrames();
    run("grptest \"g.bmp\"");
    // Three pixels make two neighbour pairs, and three channels each make six differences: blue 2
    // and -2, green 0 twice, red 255 and -255. The output lists them in ascending order with their
    // counts.
    EXPECT_EQ(text("out.txt"), "\"g.bmp\" 解析結果\n"
                               "-255 = 1\n"
                               "-2 = 1\n"
                               "0 = 2\n"
                               "2 = 1\n"
                               "255 = 1\n");
    EXPECT_EQ(plat::presentedFrames(), frames + 1);
    EXPECT_EQ(pixelAt(windowPicture(), 1, 0), (Bgr{12, 0, 255}));
    // x = 3 lies just right of the 3-pixel picture, where the window still shows the display
    // surface.
    EXPECT_EQ(pixelAt(windowPicture(), 3, 0), shown(3, 0));
    EXPECT_EQ(shown(1, 0), kBlack);   // the display surface is not changed
}

// ------------------------------------------------------------ convgif

std::vector<uint8_t> gifOf(int w, int h, bool interlaced, int transparent) {
    std::vector<uint8_t> indices(w * h);
    // Neighbouring rows are shifted against each other, so rows put in the wrong order by
    // interlacing can show up as wrong colours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) indices[y * w + x] = uint8_t((x + 2 * y) % 3);
    // Index 0 red, 1 green, 2 blue (RGB triples).
    return codec::gifEncode(w, h, indices, {255, 0, 0, 0, 255, 0, 0, 0, 255}, transparent, interlaced);
}
Bgr gifColour(int x, int y) {
    static const Bgr c[3] = {kRed, kGreen, kBlue};
    // Must use the same formula as gifOf, since it gives the colours expected from that picture.
    return c[(x + 2 * y) % 3];
}

TEST_F(AuthorToolTest, ConvgifPutsGifAndJpegPicturesIntoTheBackground) {
    run("bg white,1");
    // The height of 19 is not a multiple of 8, so the interlace passes have uneven row counts.
    for (bool interlaced : {false, true}) {
        writeFile("a.gif", gifOf(20, 19, interlaced, -1));
        run("convgif \"A.GIF\"");
        EXPECT_EQ(pixelAt(graphicsRun().scene.background, 19, 18), gifColour(19, 18)) << interlaced;
        EXPECT_EQ(pixelAt(graphicsRun().scene.background, 7, 11), gifColour(7, 11)) << interlaced;
        // The first column beyond the picture keeps the white background.
        EXPECT_EQ(pixelAt(graphicsRun().scene.background, 20, 0), kWhite);
    }
    EXPECT_FALSE(graphicsRun().scene.background.hasName());
    EXPECT_EQ(shown(0, 0), kWhite);   // not shown until the screen is refreshed
    run("print 1");
    EXPECT_EQ(shown(0, 0), gifColour(0, 0));

    // Transparent pixels come out black; the format is told by content.
    writeFile("t.jpg", gifOf(6, 6, false, 1));
    run("convgif \"t.jpg\"");
    // Index 1 is the transparent one, and pixel (1, 0) has index (1 + 0) % 3 = 1.
    EXPECT_EQ(pixelAt(graphicsRun().scene.background, 1, 0), kBlack);
    EXPECT_EQ(pixelAt(graphicsRun().scene.background, 0, 0), kRed);

    writeFile("p.gif", jpeg(16, 16, [](int, int) { return Bgr{0, 128, 255}; }));
    run("convgif \"p.gif\"");
    Bgr p = pixelAt(graphicsRun().scene.background, 8, 8);
    // JPEG is lossy, so the channels are compared with a tolerance of 3.
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_NEAR(p[2], 255, 3);

    const char* failure = "无法读取JEPG。无法使用OLE。";
    // A missing file and a GIF cut to half its length raise the same script error.
    EXPECT_SCRIPT_ERROR(run("convgif \"missing.gif\""), "错误", failure);
    std::vector<uint8_t> damaged = gifOf(20, 20, false, -1);
    damaged.resize(damaged.size() / 2);
    writeFile("d.gif", damaged);
    EXPECT_SCRIPT_ERROR(run("convgif \"d.gif\""), "错误", failure);
}

TEST(GifDecode, RefusesDataThatIsNotAUsableGif) {
    codec::GifPicture out;
    std::vector<uint8_t> gif = gifOf(4, 4, false, -1);
    ASSERT_TRUE(codec::gifDecode(gif.data(), gif.size(), out));
    EXPECT_EQ(out.width, 4);
    // A logical screen of 40000 x 4 is refused before any allocation.
    std::vector<uint8_t> wide = gif;
    // Bytes 6 and 7 hold the screen width, low byte first: 0x9C40 is 40000.
    wide[6] = 0x40, wide[7] = 0x9C;
    EXPECT_FALSE(codec::gifDecode(wide.data(), wide.size(), out));
    // The signature is valid, but the data ends after the width field.
    const uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_FALSE(codec::gifDecode(junk, sizeof junk, out));
    // Five bytes are fewer than the six of the signature.
    EXPECT_FALSE(codec::gifDecode(gif.data(), 5, out));
}

}  // namespace
