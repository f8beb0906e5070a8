// Picture::load from the game folder: every format, the generated pictures,
// masks, filters, the unchanged-name shortcut, quiet, tolerant and jpeg mode.
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/graphics_state.h"
#include "graphics/spb.h"
#include "image_testing.h"
#include "text/glyph.h"

namespace {

// Writes small picture files into a temporary game folder, loads them through Picture::load and
// compares sizes, cells, transparency and pixels with what the fixture functions give. A fixture
// is built as bytes, sometimes with header fields patched in place, and writeFile stores it and
// drops the file cache before load reads it. Expected failures are matched by the title and text
// of their error box. Options such as quiet, jpegMode and the default transparency sit in
// graphicsSession().imageLoading, so setting one changes the loads that follow. The last test
// feeds damaged input straight to readBmp and parseImageSpec.
Bgr red(int, int) { return {0, 0, 255}; }

// A BMP file of a palette picture: `bits` per pixel, indices from f(x, y).
std::vector<uint8_t> bmpPaletted(int w, int h, int bits, int colours,
                                 const std::function<int(int, int)>& f) {
    Surface s;
    EXPECT_TRUE(s.create(w, h, bits));
    // Entry i gets blue i, green 255 - i and red 9, so a check can tell which entry it sees: 14
    // has green 241.
    for (int i = 0; i < s.dib.paletteCount; ++i)
        s.dib.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 9, 0};
    // A count of 0 stands for a full table, 256 entries at 8 bits or 16 at 4. A smaller count
    // shortens the table in the file, while the loaded surface keeps its full size.
    s.dib.infoHeader.clrUsed = static_cast<uint32_t>(colours);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* row = s.row(y);
            // At 4 bits the even column takes the high half of the byte and the odd one the low
            // half. The OR relies on a new surface being zeroed; indices 1 and 2 give 0x12.
            if (bits == 8) row[x] = static_cast<uint8_t>(f(x, y));
            else row[x / 2] |= static_cast<uint8_t>(f(x, y) << ((x & 1) ? 0 : 4));
        }
    return writeBmp(s);
}

// Compares a w by h block with f. dx moves only the column read from the picture while f still
// counts from 0, so a mask half can have its own function. A failed ASSERT leaves this helper, not
// the calling test.
void expectPixels(const Picture& s, int w, int h, const std::function<Bgr(int, int)>& f, int dx = 0) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(pixelAt(s, x + dx, y), f(x, y)) << "pixel " << x + dx << "," << y;
        }
}

}  // namespace

TEST_F(ImageTest, Bmp24AndCells) {
    writeFile("cursor0.bmp", bmp24(30, 4, pattern));
    Picture s;
    load(s, ":l/3,160,2;cursor0.bmp");
    ASSERT_TRUE(s.live());
    EXPECT_EQ(s.width(), 30);
    EXPECT_EQ(s.height(), 4);
    expectPixels(s, 30, 4, pattern);
    EXPECT_EQ(s.transparency, LEFTUP);
    EXPECT_EQ(s.cellCount, 3);
    EXPECT_EQ(s.cellDelay, 160);
    EXPECT_EQ(s.animMode, 2);
    EXPECT_EQ(s.cellWidth(), 10);
    EXPECT_STREQ(s.name, ":l/3,160,2;cursor0.bmp");

    Picture a;
    load(a, ":a/3,160,2;cursor0.bmp");
    EXPECT_EQ(a.transparency, ALPHA);
    // With :a a cell is a colour half and a mask half, and a BMP is taken to hold both already: 30
    // / 3 / 2 = 5.
    EXPECT_EQ(a.cellWidth(), 5);

    // Names are found in any letter case and with '\'.
    writeFile("Sub/Pic.BMP", bmp24(2, 2, red));
    Picture c;
    load(c, ":c;sub\\pic.bmp");
    EXPECT_EQ(pixelAt(c, 1, 1), red(0, 0));
}

TEST_F(ImageTest, BmpDepthsAndHeaders) {
    writeFile("p8.bmp", bmpPaletted(5, 3, 8, 16, [](int x, int y) { return x + 5 * y; }));
    Picture s;
    load(s, "p8.bmp");
    ASSERT_TRUE(s.live());
    EXPECT_EQ(s.surface.dib.bitsPerPixel(), 8);
    EXPECT_EQ(s.surface.dib.paletteCount, 256);
    EXPECT_EQ(+s.surface.dib.infoHeader.clrUsed, 16u);
    EXPECT_EQ(s.surface.dib.palette[14].blue, 14);
    EXPECT_EQ(s.surface.dib.palette[14].green, 241);
    EXPECT_EQ(s.surface.dib.palette[16].blue, 0);   // only colours-used entries are read
    EXPECT_EQ(s.surface.row(2)[4], 14);

    writeFile("p4.bmp", bmpPaletted(3, 2, 4, 0, [](int x, int) { return x + 1; }));
    Picture f;
    load(f, "p4.bmp");
    ASSERT_TRUE(f.live());
    EXPECT_EQ(f.surface.dib.bitsPerPixel(), 4);
    EXPECT_EQ(f.surface.dib.paletteCount, 16);
    EXPECT_EQ(f.surface.row(0)[0], 0x12);

    // A top-down file gives the same picture; so does a larger info header.
    std::vector<uint8_t> normal = bmp24(3, 3, pattern);
    std::vector<uint8_t> topDown = normal;
    int32_t negative = -3;
    std::memcpy(topDown.data() + 22, &negative, 4);
    // Three pixels are 9 bytes, padded to 12. A plain BMP stores the bottom row first, so the rows
    // are copied in reverse to match the negative height set above.
    const size_t stride = 12, bitsAt = 54;
    for (int y = 0; y < 3; ++y)
        std::memcpy(topDown.data() + bitsAt + stride * y, normal.data() + bitsAt + stride * (2 - y), stride);
    writeFile("td.bmp", topDown);
    // Keeps the first 54 bytes, declares an info header of 124, pads with zeros to 14 + 124 = 138
    // and puts the pixels there. A reader that assumed 54 instead of following the offset would
    // take padding for pixels.
    std::vector<uint8_t> v5(normal.begin(), normal.begin() + 54);
    uint32_t size124 = 124, offset = 14 + 124;
    std::memcpy(v5.data() + 14, &size124, 4);
    std::memcpy(v5.data() + 10, &offset, 4);
    v5.resize(14 + 124, 0);
    v5.insert(v5.end(), normal.begin() + 54, normal.end());
    writeFile("v5.bmp", v5);
    for (const char* name : {"td.bmp", "v5.bmp"}) {
        SCOPED_TRACE(name);
        Picture t;
        load(t, name);
        ASSERT_TRUE(t.live());
        EXPECT_EQ(+t.surface.dib.infoHeader.height, 3);
        expectPixels(t, 3, 3, pattern);
    }
}

TEST_F(ImageTest, BadBmpFailsAsAFailedLoad) {
    std::vector<uint8_t> good = bmp24(4, 4, pattern);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
    std::vector<uint8_t> huge = good;
    // 30000 * 30000 * 3 is 2,700,000,000 bytes, more than a signed 32-bit size can hold, so the
    // limit has to be checked in wider arithmetic. Offsets 18 and 22 are width and height.
    int32_t side = 30000;
    std::memcpy(huge.data() + 18, &side, 4);
    std::memcpy(huge.data() + 22, &side, 4);
    std::vector<uint8_t> lyingPalette = good;
    // At 4 bytes an entry this count asks for 2^32 bytes, which would wrap to 0 in 32 bits. Offset
    // 46 is the colours-used field.
    uint32_t colours = 0x40000000;
    std::memcpy(lyingPalette.data() + 46, &colours, 4);
    std::vector<uint8_t> notBmp(good.size(), 'x');
    const std::vector<uint8_t>* bad[] = {&truncated, &huge, &lyingPalette, &notBmp};
    for (const auto* bytes : bad) {
        writeFile("bad.bmp", *bytes);
        Picture s;
        EXPECT_SCRIPT_ERROR(load(s, "bad.bmp"), "错误", "读取失败！");
        EXPECT_FALSE(s.live());
    }
}

TEST_F(ImageTest, GiantHeadersFailWithoutAllocating) {
    std::vector<uint8_t> png = pngRgba(2, 2, [](int, int) { return Rgba{1, 2, 3, 4}; });
    const uint8_t side[4] = {0, 0, 0x75, 0x30};   // 30000, big-endian
    std::memcpy(png.data() + 16, side, 4);
    std::memcpy(png.data() + 20, side, 4);
    writeFile("huge.png", png);
    Picture s;
    EXPECT_SCRIPT_ERROR(load(s, ":a;huge.png"), "错误", "读取失败！");

    // A chunk that claims 2 GB after the header.
    std::vector<uint8_t> chunky = pngRgba(2, 2, [](int, int) { return Rgba{1, 2, 3, 4}; });
    // The length 0x76000000 is 1,979,711,488, yet only three bytes of text follow. Position 33 is
    // just past the header chunk: 8 signature bytes, then 4 + 4 + 13 + 4.
    const uint8_t text[] = {0x76, 0, 0, 0, 't', 'E', 'X', 't', 'a', 'b', 'c'};
    chunky.insert(chunky.begin() + 33, text, text + sizeof text);
    writeFile("chunky.png", chunky);
    EXPECT_SCRIPT_ERROR(load(s, "chunky.png"), "错误", "读取失败！");

    std::vector<uint8_t> jpg = jpeg(16, 16, red);
    for (size_t i = 0; i + 9 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {   // SOF0: height and width follow the precision
            // Two length bytes and one precision byte follow the marker, so height is at i + 5 and
            // width at i + 7. Both are 16-bit, hence the low half of side.
            std::memcpy(jpg.data() + i + 5, side + 2, 2);
            std::memcpy(jpg.data() + i + 7, side + 2, 2);
            break;
        }
    }
    writeFile("huge.jpg", jpg);
    EXPECT_SCRIPT_ERROR(load(s, "huge.jpg"), "错误", "无法读取JEPG。无法使用OLE。");
    EXPECT_FALSE(s.live());
}

TEST_F(ImageTest, BmpWriter) {
    Picture s;
    make24(s, 5, 3, pattern);
    std::filesystem::create_directory(folder + "/Out");
    plat::invalidateFileCache();
    ASSERT_TRUE(s.surface.saveBmp("Out\\shot.bmp"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::readWholeFile("Out/shot.bmp", bytes));
    ASSERT_EQ(bytes.size(), 54u + 3 * 16);
    BitmapFileHeader fh;
    BitmapInfoHeader ih;
    std::memcpy(&fh, bytes.data(), 14);
    std::memcpy(&ih, bytes.data() + 14, 40);
    // The unary plus hands the macro a copy of the value instead of a reference to a field that
    // may be unaligned. 0x4D42 is 'B' then 'M' in little-endian order.
    EXPECT_EQ(+fh.type, 0x4D42);
    EXPECT_EQ(+fh.size, 54u + 48);
    EXPECT_EQ(+fh.offBits, 54u);
    EXPECT_EQ(+ih.sizeImage, 0u);
    EXPECT_EQ(+ih.clrUsed, 0u);
    EXPECT_EQ(+ih.planes, 1);
    Picture back;
    load(back, "out/shot.bmp");
    expectPixels(back, 5, 3, pattern);

    // 8-bit: the palette (colours used entries) follows the header.
    writeFile("p.bmp", bmpPaletted(4, 2, 8, 3, [](int x, int) { return x % 3; }));
    Picture p;
    load(p, "p.bmp");
    ASSERT_TRUE(p.surface.saveBmp("p2.bmp"));
    ASSERT_TRUE(plat::readWholeFile("p2.bmp", bytes));
    // Three palette entries of 4 bytes, then two rows of 4 pixels. Storing all 256 entries would
    // give 54 + 1024 + 8 = 1086 instead of 74.
    EXPECT_EQ(bytes.size(), 54u + 12 + 8);
    std::memcpy(&fh, bytes.data(), 14);
    EXPECT_EQ(+fh.offBits, 54u + 12);
    EXPECT_EQ(bytes[54 + 4 * 2], 2);   // palette entry 2, blue

    Surface empty;
    EXPECT_FALSE(empty.saveBmp("none.bmp"));
}

TEST_F(ImageTest, PngCopyAndAlphaLayouts) {
    auto colour = [](int x, int y) -> Rgba {
        return {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30), 77, static_cast<uint8_t>(x * 40 + y)};
    };
    writeFile("a.png", pngRgba(6, 3, colour));
    Picture c;
    load(c, ":c;a.png");
    ASSERT_TRUE(c.live());
    EXPECT_EQ(c.width(), 6);
    expectPixels(c, 6, 3, [&](int x, int y) { Rgba p = colour(x, y); return Bgr{p[2], p[1], p[0]}; });

    // ALPHA: each cell is its colour half followed by a mask of 255 - alpha.
    Picture a;
    load(a, ":a/2,100,0;a.png");
    ASSERT_TRUE(a.live());
    // Masks made from alpha need room of their own, so loading doubles the 6 columns to 12; the :a
    // BMP in Bmp24AndCells was not widened.
    EXPECT_EQ(a.width(), 12);
    EXPECT_EQ(a.cellWidth(), 3);
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                // Cell k takes source columns 3k to 3k + 2 and lands at 6k, with its mask 3
                // columns further on. For k = 1, x = 0, y = 1 the source is (3, 1) with alpha 121,
                // so column 9 holds 134.
                Rgba p = colour(k * 3 + x, y);
                uint8_t m = static_cast<uint8_t>(255 - p[3]);
                ASSERT_EQ(pixelAt(a, k * 6 + x, y), (Bgr{p[2], p[1], p[0]}));
                ASSERT_EQ(pixelAt(a, k * 6 + 3 + x, y), (Bgr{m, m, m}));
            }

    // A picture without alpha is opaque: its mask is black.
    writeFile("o.png", pngRgba(2, 2, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    Picture o;
    load(o, ":a;o.png");
    EXPECT_EQ(pixelAt(o, 3, 1), (Bgr{0, 0, 0}));
    EXPECT_EQ(pixelAt(o, 1, 1), (Bgr{3, 2, 1}));

    writeFile("bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    Picture b;
    EXPECT_SCRIPT_ERROR(load(b, "bad.png"), "错误", "读取失败！");
}

TEST_F(ImageTest, JpegAndSpb) {
    auto blocks = [](int x, int y) -> Bgr {
        return (x / 16 + y / 16) % 2 ? Bgr{200, 40, 10} : Bgr{20, 220, 120};
    };
    writeFile("b.jpg", jpeg(32, 16, blocks));
    // 9 by 7 is no whole number of 8-pixel coding blocks, so the size must come from the header,
    // not from the decoded blocks.
    writeFile("b2.JPEG", jpeg(9, 7, red));
    Picture j;
    load(j, ":c;b.jpg");
    ASSERT_TRUE(j.live());
    EXPECT_EQ(j.width(), 32);
    EXPECT_EQ(j.height(), 16);
    // Lossy: compare away from the block edges, where chroma is smoothed.
    for (int y = 2; y < 14; ++y)
        for (int x = 0; x < 32; ++x)
            for (int ch = 0; ch < 3 && x % 16 > 1 && x % 16 < 14; ++ch)
                ASSERT_NEAR(pixelAt(j, x, y)[ch], blocks(x, y)[ch], 12) << x << "," << y;
    Picture j2;
    load(j2, "b2.JPEG");
    EXPECT_EQ(j2.width(), 9);
    EXPECT_EQ(j2.height(), 7);

    writeFile("broken.jpg", {0xFF, 0xD8, 0xFF, 0x00, 1, 2});
    Picture broken;
    EXPECT_SCRIPT_ERROR(load(broken, "broken.jpg"), "错误", "无法读取JEPG。无法使用OLE。");

    SpbPicture picture;
    picture.create(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            Bgr c = pattern(x, y);
            std::memcpy(picture.pixel(x, y), c.data(), 3);
        }
    writeFile("s.spb", encodeSpb(picture));
    Picture s;
    load(s, ":c;s.spb");
    ASSERT_TRUE(s.live());
    expectPixels(s, 7, 5, pattern);
}

TEST_F(ImageTest, GeneratedPictures) {
    Picture black;
    load(black, ":c;>640,480,#000000");
    ASSERT_TRUE(black.live());
    EXPECT_EQ(black.width(), 640);
    EXPECT_EQ(black.height(), 480);
    EXPECT_EQ(black.transparency, COPY);
    EXPECT_EQ(pixelAt(black, 639, 479), (Bgr{0, 0, 0}));
    EXPECT_FALSE(black.hasName());   // rebuilt on every load

    Picture bars;
    // 90 columns over 3 colours are 30 each, so columns 29 and 30 lie on either side of an edge.
    // Tags write #rrggbb, while Bgr has blue first.
    load(bars, ">90,10,#ff0000#00ff00#0000ff");
    EXPECT_EQ(pixelAt(bars, 0, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixelAt(bars, 29, 9), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixelAt(bars, 30, 0), (Bgr{0, 255, 0}));
    EXPECT_EQ(pixelAt(bars, 60, 5), (Bgr{255, 0, 0}));
    EXPECT_EQ(pixelAt(bars, 89, 9), (Bgr{255, 0, 0}));

    // The remainder on the right stays unfilled.
    Picture narrow;
    load(narrow, ">11,1,#ffffff#ffffff#ffffff");
    EXPECT_EQ(pixelAt(narrow, 8, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelAt(narrow, 9, 0), (Bgr{0, 0, 0}));

    Picture bad;
    // A width of 0 gets the general load error, not the bar tag's own message: the text is well
    // formed, but no picture can be made.
    EXPECT_SCRIPT_ERROR(load(bad, ">0,10,#ff0000"), "错误", "读取失败！");

    Picture layer;
    load(layer, "*plugin layer");
    ASSERT_TRUE(layer.live());
    EXPECT_EQ(layer.width(), 1);
    EXPECT_EQ(layer.height(), 1);
    EXPECT_EQ(layer.transparency, LEFTUP);

    // A text picture is drawn by the glyph renderer with the tag's metrics.
    Picture text;
    load(text, ":s/20,22,2;#ffffff#808080Text");
    ASSERT_TRUE(text.live());
    TextImageStyle style;
    style.glyphWidth = 20;
    style.glyphHeight = 22;
    style.pitch = 22;
    style.style = 0;
    Picture expected;
    ASSERT_TRUE(renderTextPicture(expected, "Text", {0xffffff, 0x808080}, style));
    EXPECT_EQ(text.cellCount, 2);
    EXPECT_EQ(text.transparency, ALPHA);
    EXPECT_EQ(text.textImage, 1);
    // The sizes must agree before memcmp runs, or it could read past the smaller picture. Three
    // bytes a pixel leave the row padding out.
    ASSERT_EQ(text.width(), expected.width());
    ASSERT_EQ(text.height(), expected.height());
    for (int y = 0; y < text.height(); ++y)
        ASSERT_EQ(std::memcmp(text.surface.row(y), expected.surface.row(y), static_cast<size_t>(text.width()) * 3), 0) << "row " << y;
    EXPECT_STREQ(text.name, ":s/20,22,2;#ffffff#808080Text");
}

TEST_F(ImageTest, MaskTag) {
    writeFile("a.bmp", bmp24(4, 3, pattern));
    writeFile("a_mask.bmp", bmp24(6, 5, [](int x, int y) {
        uint8_t v = static_cast<uint8_t>(x * 40 + y);
        return Bgr{v, v, v};
    }));
    Picture s;
    // The mask is 6 by 5 and the picture 4 by 3, so only the mask's top-left part is used. Its
    // values go in as they are, without the 255 - alpha of a PNG: mask pixel (3, 2) is 122 and
    // lands at column 7.
    load(s, ":ma_mask.bmp;a.bmp");
    ASSERT_TRUE(s.live());
    EXPECT_EQ(s.width(), 8);
    EXPECT_EQ(s.height(), 3);
    EXPECT_EQ(s.transparency, ALPHA);
    EXPECT_EQ(s.cellWidth(), 4);
    EXPECT_FALSE(s.hasName());
    expectPixels(s, 4, 3, pattern);
    expectPixels(s, 4, 3, [](int x, int y) {
        uint8_t v = static_cast<uint8_t>(x * 40 + y);
        return Bgr{v, v, v};
    }, 4);

    // A palette picture is merged as 24-bit colour.
    writeFile("p.bmp", bmpPaletted(2, 1, 8, 0, [](int x, int) { return x; }));
    Picture p;
    load(p, ":ma_mask.bmp;p.bmp");
    EXPECT_EQ(p.surface.dib.bitsPerPixel(), 24);
    EXPECT_EQ(pixelAt(p, 1, 0), (Bgr{1, 254, 9}));

    Picture multi;
    // The grammar accepts a cell count after the mask name; it is loading that refuses it.
    EXPECT_SCRIPT_ERROR(load(multi, ":ma_mask.bmp/2,100,0;a.bmp"), "错误",
                        "图档指定Tag:m文件名称不支援多画格图档。");
}

TEST_F(ImageTest, Filters) {
    // Blue 201 tells truncation from rounding and shows the clamp: 201 * 128 / 255 is 100.9 and
    // must give 100, while 201 * 400 / 255 is 315 and must give 255.
    auto base = [](int x, int y) { return Bgr{201, static_cast<uint8_t>(100 + x), static_cast<uint8_t>(255 - y)}; };
    writeFile("a.bmp", bmp24(4, 2, base));
    struct Case {
        const char* spec;
        std::function<Bgr(Bgr)> expect;
    } cases[] = {
        {"<b128>a.bmp", [](Bgr c) { return Bgr{static_cast<uint8_t>(c[0] * 128 / 255), static_cast<uint8_t>(c[1] * 128 / 255), static_cast<uint8_t>(c[2] * 128 / 255)}; }},
        {"<rgb255,0,0>a.bmp", [](Bgr c) { return Bgr{0, 0, c[2]}; }},
        {"<b400>a.bmp", [](Bgr c) { return Bgr{255, static_cast<uint8_t>(std::min(255, c[1] * 400 / 255)), 255}; }},
        {"<b255,rgb0,255,128>:c;a.bmp", [](Bgr c) { return Bgr{static_cast<uint8_t>(c[0] * 128 / 255), c[1], 0}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        Picture s;
        load(s, c.spec);
        expectPixels(s, 4, 2, [&](int x, int y) { return c.expect(base(x, y)); });
    }

    // ALPHA pictures: the colour half of every cell is filtered, the masks are not.
    writeFile("m.png", pngRgba(4, 1, [](int, int) { return Rgba{200, 100, 50, 55}; }));
    Picture a;
    load(a, "<b128>:a/2,10,0;m.png");
    // Four source columns in two cells make 2 colour and 2 mask columns a cell, so k * 4 + 1 is
    // colour and k * 4 + 2 is mask. Red 200 * 128 / 255 gives 100; the mask stays 255 - 55 = 200.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(pixelAt(a, k * 4 + 1, 0), (Bgr{25, 50, 100}));
        EXPECT_EQ(pixelAt(a, k * 4 + 2, 0), (Bgr{200, 200, 200}));
    }

    // More cells than columns: nothing is visible, and nothing takes long.
    Picture many;
    load(many, "<b128>:a/2000000000,1,0;m.png");
    // The width is twice the 4 source columns whatever the cell count; 4 / 2,000,000,000 leaves 0
    // columns a cell, so no colour is copied.
    EXPECT_EQ(many.width(), 8);
    EXPECT_EQ(pixelAt(many, 0, 0), (Bgr{0, 0, 0}));

    writeFile("p.bmp", bmpPaletted(2, 1, 8, 0, [](int x, int) { return x; }));
    Picture p;
    EXPECT_SCRIPT_ERROR(load(p, "<rgb255,0,0>p.bmp"), "错误", "滤镜只能使用在全彩图档上。");
    Picture q;
    load(q, "<b128>p.bmp");   // the brightness filter passes palette pictures by
    EXPECT_EQ(q.surface.dib.palette[1].green, 254);
}

TEST_F(ImageTest, UnchangedNameIsNotReloaded) {
    writeFile("a.bmp", bmp24(2, 2, red));
    Picture s;
    load(s, ":l/2,10,0;a.bmp");
    s.cell = 1;
    writeFile("a.bmp", bmp24(2, 2, pattern));
    load(s, ":l/2,10,0;a.bmp");
    EXPECT_EQ(s.cell, 0);
    EXPECT_EQ(pixelAt(s, 0, 0), red(0, 0));   // the file was not read again

    load(s, "a.bmp");   // another name reads the file
    EXPECT_EQ(pixelAt(s, 0, 0), pattern(0, 0));
    writeFile("a.bmp", bmp24(2, 2, red));
    s.fillRect(0, 0, 1, 1, 0);   // drawing empties the name
    load(s, "a.bmp");
    // Pixel (1, 1) lies outside the filled 1 by 1 area, so red there must come from the file.
    EXPECT_EQ(pixelAt(s, 1, 1), red(0, 0));
}

TEST_F(ImageTest, MissingPictures) {
    Picture s;
    EXPECT_SCRIPT_ERROR(load(s, ":c;nothere.bmp"), "读取错误", "无法开启档案nothere.bmp。");
    // This file exists, but its extension is not one the loader knows; the error equals that for a
    // missing file.
    writeFile("x.xyz", {1, 2, 3});
    EXPECT_SCRIPT_ERROR(load(s, "x.xyz"), "读取错误", "无法开启档案x.xyz。");

    graphicsSession().imageLoading.quiet = true;
    Picture q;
    load(q, "nothere.bmp");
    EXPECT_FALSE(q.live());
    load(q, "x.xyz");
    EXPECT_FALSE(q.live());
    graphicsSession().imageLoading.quiet = false;

    Picture t, u;
    {
        // Keeps the tolerant flag on for this block only, as the check after it confirms.
        // Meanwhile a failed load gives a live 2 by 2 picture instead of an error.
        TolerantLoading tolerant;
        load(t, ":a;uoncur.bmp");
        load(u, "x.xyz");
    }
    EXPECT_EQ(u.width(), 2);
    EXPECT_FALSE(graphicsSession().imageLoading.tolerant);
    ASSERT_TRUE(t.live());
    EXPECT_EQ(t.width(), 2);
    EXPECT_EQ(t.height(), 2);
    EXPECT_EQ(pixelAt(t, 1, 1), (Bgr{0, 0, 0}));
}

TEST_F(ImageTest, JpegMode) {
    graphicsSession().imageLoading.jpegMode = true;
    writeFile("bg1.jpg", jpeg(8, 8, red));
    Picture s;
    // Only bg1.jpg exists: the .bmp name is retried as .jpg, and the picture keeps the name that
    // worked, tag included.
    load(s, ":c/2;bg1.bmp");
    ASSERT_TRUE(s.live());
    EXPECT_EQ(s.width(), 8);
    EXPECT_EQ(s.cellCount, 2);
    EXPECT_STREQ(s.name, ":c/2;bg1.jpg");

    writeFile("bg2.BMP", bmp24(3, 3, red));
    Picture b;
    load(b, "bg2.BMP");   // found at once: no retry
    EXPECT_EQ(b.width(), 3);

    removeFile("bg1.jpg");
    Picture m;
    EXPECT_SCRIPT_ERROR(load(m, "bg1.bmp"), "读取错误(JPEGMODE)", "bg1.jpg");
    EXPECT_SCRIPT_ERROR(load(m, "other.png"), "读取错误(JPEGMODE)", "other.png");
    graphicsSession().imageLoading.quiet = true;
    load(m, "bg1.bmp");
    EXPECT_FALSE(m.live());
}

TEST_F(ImageTest, Commands) {
    runStatements("jpegmode\ntransmode copy\nspi \"Susie\\IFJPEG.dll|PIC\"");
    EXPECT_TRUE(graphicsSession().imageLoading.jpegMode);
    EXPECT_EQ(graphicsSession().imageLoading.defaultTransparency, COPY);
    ASSERT_EQ(graphicsSession().imageLoading.plugins.size(), 1u);
    EXPECT_EQ(graphicsSession().imageLoading.plugins[0], "susie\\ifjpeg.dll|pic");
    writeFile("a.bmp", bmp24(1, 1, red));
    Picture s;
    load(s, "a.bmp");
    EXPECT_EQ(s.transparency, COPY);
    for (const char* mode : {"leftup", "rightup", "alpha"}) {
        runStatements(std::string("transmode ") + mode);
    }
    EXPECT_EQ(graphicsSession().imageLoading.defaultTransparency, ALPHA);
    EXPECT_SCRIPT_ERROR(runStatements("transmode sideways"), "参数错误",
                        "transmode的参数只能是leftup、rightup、copy、alpha。");

    // Starts at 1 because one plugin was registered above: 1 + 49 fills the 50 places, and the
    // next spi fails.
    for (int i = 1; i < kMaxImagePlugins; ++i) runStatements("spi \"x.dll|e" + std::to_string(i) + "\"");
    EXPECT_EQ(graphicsSession().imageLoading.plugins.size(), 50u);
    EXPECT_SCRIPT_ERROR(runStatements("spi \"y.dll|z\""), "错误", "SPI设定太多。");
}

// Damaged headers and random specifications: every outcome is a picture, an
// empty surface or an error box, never a crash (run under the sanitizers too).
TEST_F(ImageTest, DamagedInputIsHandled) {
    std::vector<uint8_t> seeds[] = {bmp24(9, 5, pattern),
                                    bmpPaletted(6, 3, 8, 20, [](int x, int y) { return x * y; }),
                                    bmpPaletted(5, 2, 4, 0, [](int x, int) { return x; })};
    uint32_t state = 12345;
    // Steps the generator, then returns the state without its low 8 bits, which repeat after short
    // periods. The fixed seed makes a failing run repeatable.
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = seeds[i % 3];
        // Changes one to four bytes among the first 140, where headers and palette lie and damage
        // matters most. The smaller bound is needed for the 4-bit seed, which has 54 + 64 + 8 =
        // 126 bytes.
        for (int n = next() % 4 + 1; n > 0; --n)
            bytes[next() % std::min<size_t>(bytes.size(), 140)] = static_cast<uint8_t>(next());
        if (next() % 4 == 0) bytes.resize(next() % bytes.size());
        Surface s;
        if (readBmp(s, bytes.data(), bytes.size())) {
            ASSERT_TRUE(s.live());
            ASSERT_LE(int64_t{s.dib.imageSize}, kMaxImageBytes);
        } else {
            ASSERT_FALSE(s.live());
        }
    }
    const char alphabet[] = ":/;,<>#!$*abcdlmrsgB0123456789 .-";
    for (int i = 0; i < 3000; ++i) {
        std::string spec;
        for (int n = next() % 24; n > 0; --n) spec += alphabet[next() % (sizeof alphabet - 1)];
        try {
            // Only parses, so no file is touched. Accepted text must give at least one cell, since
            // widths are divided by the count; a refusal arrives as EngineExit and counts as a
            // pass.
            ImageSpec parsed = parseImageSpec(spec, LEFTUP);
            ASSERT_GE(parsed.cellCount, 1);
        } catch (const EngineExit&) {
        }
    }
}
