// Picture::load from .ov2 and OVA archives, from archives read by the
// built-in plain-archive reader, and through image plug-ins (spi).
#include <cstring>

#include "graphics/graphics_state.h"
#include "image_testing.h"

namespace {

// Loads pictures by the names a script would use and checks their pixels, or the error raised when
// loading fails. Helpers pack small pictures into archive members, and each test writes the
// archive into the test folder and sets the archive state before calling load. The .ov2 and OVA
// tests share expectPictures and expectMissingPicture, so both archives must hold the same three
// members under the same names. The other tests go through extraction into the temporary folder,
// or through a plug-in registered for an extension with spi.
ArchiveMember member(const std::string& name, const std::vector<uint8_t>& bytes,
                     PackMethod method = PackMethod::Stored) {
    ArchiveMember m;
    std::string error;
    EXPECT_TRUE(packOvaMember(name, bytes, method, m, error)) << error;
    return m;
}

// "TSPI" pictures of the test plug-in: indices (x + y) % 4.
std::vector<uint8_t> tspi(int w, int h) {
    // Width and height take one byte each, so a test picture can be at most 255 pixels either way.
    std::vector<uint8_t> bytes = {'T', 'S', 'P', 'I', static_cast<uint8_t>(w), static_cast<uint8_t>(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bytes.push_back(static_cast<uint8_t>((x + y) % 4));
    return bytes;
}

// A failed ASSERT leaves only this helper, not the test that called it.
void expectTspi(const Picture& s, int w, int h) {
    ASSERT_TRUE(s.live());
    EXPECT_EQ(s.width(), w);
    EXPECT_EQ(s.height(), h);
    EXPECT_EQ(s.surface.dib.bitsPerPixel(), 8);
    EXPECT_EQ(+s.surface.dib.infoHeader.clrUsed, 4u);
    EXPECT_EQ(s.surface.dib.palette[3].red, 90);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(s.surface.row(y)[x], (x + y) % 4) << x << "," << y;
}

Bgr blue(int, int) { return {255, 0, 0}; }

class ImageArchiveTest : public ImageTest {
protected:
    std::vector<uint8_t> bmp = bmp24(6, 4, pattern);
    std::vector<uint8_t> png = pngRgba(3, 2, [](int x, int y) {
        return Rgba{static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 90), 5, static_cast<uint8_t>(x * 100)};
    });
    std::vector<uint8_t> jpg = jpeg(16, 8, blue);

    // Names are looked up without regard to case or kind of slash: PICS/A.BMP finds the member
    // pics\a.bmp.
    void expectPictures() {
        Picture b, p, j;
        load(b, ":c;PICS/A.BMP");
        ASSERT_TRUE(b.live());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(pixelAt(b, x, y), pattern(x, y));
        load(p, ":a;p.png");
        ASSERT_TRUE(p.live());
        // With :a the 3 pixel wide RGBA picture becomes 6 wide: colours on the left, the mask made
        // from its alpha on the right.
        EXPECT_EQ(p.width(), 6);
        EXPECT_EQ(pixelAt(p, 2, 1), (Bgr{5, 90, 100}));
        // Column 5 is the mask of column 2. Its alpha of 200 is stored inverted, 255 - 200 = 55.
        EXPECT_EQ(pixelAt(p, 5, 1), (Bgr{55, 55, 55}));
        load(j, "j.jpg");
        ASSERT_TRUE(j.live());
        EXPECT_EQ(j.width(), 16);
        // JPEG is lossy, so blue may be off by a few levels.
        EXPECT_NEAR(pixelAt(j, 8, 4)[0], 255, 3);
    }
    // Tries one missing name in three modes: normally it is a script error, in quiet mode the
    // picture stays empty, and under TolerantLoading a picture 2 pixels wide is loaded.
    void expectMissingPicture(const char* name) {
        std::string message = std::string("在OVA包装档里找不到档案") + name + "。";
        Picture s;
        EXPECT_SCRIPT_ERROR(load(s, name), "错误", message);
        graphicsSession().imageLoading.quiet = true;
        load(s, name);
        EXPECT_FALSE(s.live());
        graphicsSession().imageLoading.quiet = false;
        {
            TolerantLoading tolerant;
            load(s, name);
        }
        EXPECT_EQ(s.width(), 2);
    }
};

}  // namespace

TEST_F(ImageArchiveTest, Ov2Archives) {
    writeFile("00.ov2", buildOv2({member("pics\\a.bmp", bmp), member("p.png", png), member("j.jpg", jpg),
                                  member("x.spb", {1, 2, 3}), member("bad.jpg", {1, 2, 3})}));
    openArchives();
    // No flag was set beforehand; openArchives finds 00.ov2 in the folder by itself. The OVA test
    // has to set its flag first.
    ASSERT_TRUE(graphicsProcess().archives.ov2InUse);
    expectPictures();
    Picture s;
    EXPECT_SCRIPT_ERROR(load(s, "x.spb"), "错误", "OV2格式不对应BMP,JPEG,PNG以外的档案。");
    EXPECT_SCRIPT_ERROR(load(s, "bad.jpg"), "错误", "JPEG读取失败。");
    expectMissingPicture("missing.bmp");
    // Other names go to extraction, which .ov2 archives cannot do.
    EXPECT_SCRIPT_ERROR(load(s, "missing.tsp"), "错误", "OV2不对应往暂存档的展开。（总之）");

    // A loose file in the folder wins.
    writeFile("pics/a.bmp", bmp24(1, 1, blue));
    // The loose picture is 1 x 1 and the member 6 x 4, so the width tells which one was loaded.
    load(s, "pics\\a.bmp");
    EXPECT_EQ(s.width(), 1);

    // jpeg mode reads a missing .bmp as the archive's .jpg.
    graphicsSession().imageLoading.jpegMode = true;
    Picture m;
    // The archive has no j.bmp; a width of 16 shows that j.jpg was taken.
    load(m, "j.bmp");
    EXPECT_EQ(m.width(), 16);
}

TEST_F(ImageArchiveTest, OvaArchives) {
    for (int prefix : {0, 1, 2}) {
        SCOPED_TRACE(prefix);
        // Drops the archive opened in the previous round, so that each prefix is read from a fresh
        // state.
        graphicsProcess().archives = Archives{};
        std::vector<uint8_t> body = buildOva(
            {member("pics\\a.bmp", bmp, PackMethod::Lzss), member("s.bmp", bmp, PackMethod::Spb),
             member("raw.bmp", bmp), member("p.png", png, PackMethod::Lzss), member("j.jpg", jpg),
             member("d.tsp", tspi(5, 3), PackMethod::Lzss), member("n.dat", {1}),
             member("bad.jpg", {9, 9, 9})},
            prefix);
        writeFile("arc.ova", body);
        graphicsProcess().archives.ovaInUse = true;
        // Must equal the prefix passed to buildOva, or the reader and the file would disagree on
        // the layout.
        graphicsProcess().archives.ovaPrefix = prefix;
        openArchives();
        expectPictures();

        Picture s;
        load(s, ":c;S.bmp");
        ASSERT_TRUE(s.live());
        EXPECT_EQ(pixelAt(s, 5, 3), pattern(5, 3));
        // The member is intact but was stored unpacked, which is refused for a BMP. The same bytes
        // packed with Lzss or Spb load.
        EXPECT_SCRIPT_ERROR(load(s, "raw.bmp"), "错误", "BMP没有压缩。");
        // n.dat is in the archive, but its extension belongs to no picture format, so the error is
        // about opening the file and not about a missing member.
        EXPECT_SCRIPT_ERROR(load(s, "n.dat"), "读取错误", "无法开启档案n.dat。");
        graphicsSession().imageLoading.quiet = true;
        load(s, "n.dat");
        EXPECT_FALSE(s.live());
        graphicsSession().imageLoading.quiet = false;
        EXPECT_SCRIPT_ERROR(load(s, "bad.jpg"), "错误", "无法读取JEPG。无法使用OLE。");
        expectMissingPicture("missing.png");
    }
    // An entry of a plug-in's extension is decoded from memory.
    std::filesystem::copy_file(ORVANE_BINARY_DIR "/plugins/test_spi_plugin.so", folder + "/TestSpi.so");
    // The plug-in was copied in directly, so the cached folder listing has to be dropped before
    // the file can be found.
    plat::invalidateFileCache();
    // The script names a .dll while the file on disk is a .so, and TSP also matches the member
    // d.tsp. The archive of the last round is still open.
    runStatements("spi \"TestSpi.dll|TSP\"");
    Picture d;
    load(d, "d.tsp");
    expectTspi(d, 5, 3);
}

TEST_F(ImageArchiveTest, PlainArchiveThroughExtraction) {
    writeFile("data.arc", buildPlainArchive({member("Q.bmp", bmp), member("sub\\w.png", png)}));
    // An entry is the library and the archive, split by a bar. No such library is put in the
    // folder; the built-in reader serves this name.
    graphicsProcess().archives.plugins.push_back("dll\\orvunarc.dll|data.arc");
    Picture q, w;
    load(q, "q.bmp");
    ASSERT_TRUE(q.live());
    EXPECT_EQ(pixelAt(q, 3, 2), pattern(3, 2));
    load(w, ":a;sub/w.png");
    EXPECT_EQ(w.width(), 6);
    // The extracted copies are gone after loading.
    EXPECT_TRUE(std::filesystem::is_empty(plat::tempFolder()));
    Picture m;
    // After a failed extraction the ordinary file error is raised, not the message of the OVA
    // reader.
    EXPECT_SCRIPT_ERROR(load(m, "missing.bmp"), "读取错误", "无法开启档案missing.bmp。");
}

TEST_F(ImageArchiveTest, ArchivePluginThroughExtraction) {
    std::filesystem::create_directory(folder + "/plug");
    std::filesystem::copy_file(ORVANE_BINARY_DIR "/plugins/test_arc_plugin.so", folder + "/plug/test_arc_plugin.so");
    std::vector<uint8_t> tarc = {'T', 'A', 'R', 'C'};
    const char name[] = "cg\\e1.png";
    // sizeof counts the closing zero, so 10 bytes are written for the 9 characters; the zero ends
    // the name. The 4-byte size and the data follow.
    tarc.insert(tarc.end(), name, name + sizeof name);
    uint32_t size = static_cast<uint32_t>(png.size());
    tarc.insert(tarc.end(), reinterpret_cast<uint8_t*>(&size), reinterpret_cast<uint8_t*>(&size) + 4);
    tarc.insert(tarc.end(), png.begin(), png.end());
    writeFile("cg.tarc", tarc);
    graphicsProcess().archives.plugins.push_back("plug\\test_arc_plugin.dll|cg.tarc");
    Picture s;
    load(s, ":a;CG/E1.png");
    ASSERT_TRUE(s.live());
    EXPECT_EQ(pixelAt(s, 2, 1), (Bgr{5, 90, 100}));
    EXPECT_TRUE(std::filesystem::is_empty(plat::tempFolder()));
}

TEST_F(ImageTest, ImagePlugins) {
    std::filesystem::copy_file(ORVANE_BINARY_DIR "/plugins/test_spi_plugin.so", folder + "/TestSpi.so");
    plat::invalidateFileCache();
    // Libraries that do not exist cause no error here, and the one between them is still
    // registered.
    runStatements("spi \"nothere.dll|png\":spi \"TestSpi.dll|TSP\":spi \"absent.dll|xyz\"");
    writeFile("pic.Tsp", tspi(7, 2));
    Picture s;
    load(s, ":c/7;pic.Tsp");
    expectTspi(s, 7, 2);
    // The picture is 7 pixels wide, so each of its 7 cells is a single column.
    EXPECT_EQ(s.cellCount, 7);

    // Built-in formats do not go to plug-ins registered for them.
    writeFile("a.png", pngRgba(1, 1, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    load(s, ":c;a.png");
    EXPECT_EQ(s.surface.dib.bitsPerPixel(), 24);

    writeFile("bad.tsp", {'N', 'O', 'P', 'E', 1, 1, 0});
    EXPECT_SCRIPT_ERROR(load(s, "bad.tsp"), "错误", "读取失败！");
    // The content is a valid test picture, but the library registered for xyz is absent, so
    // loading it fails as for broken data.
    writeFile("x.xyz", tspi(1, 1));
    EXPECT_SCRIPT_ERROR(load(s, "x.xyz"), "错误", "读取失败！");
}
