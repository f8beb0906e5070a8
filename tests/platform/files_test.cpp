/*
 * Checks how file names are found, opened and read, against real files in the scratch folder,
 * which is the current folder during each test. Lookup in another case goes through folder
 * listings that are read once and kept, so a file written behind the platform's back stays hidden
 * under other spellings until invalidateFileCache is called. A file created through openFile is
 * seen at once.
 */
#include <cstdio>

#include "platform/platform.h"
#include "platform_testing.h"

namespace {

using FilesTest = ScratchFolderTest;

TEST_F(FilesTest, FindsNamesInAnyCaseWithEitherSeparator) {
    write("Data/Bg/Title.BMP");
    plat::invalidateFileCache();
    // An empty expected name means not found. A found name comes back as it is spelled on disk,
    // with slashes, doubled separators joined and a leading ".\" kept as "./".
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Data/Bg/Title.BMP", "Data/Bg/Title.BMP"},
        {"data\\bg\\title.bmp", "Data/Bg/Title.BMP"},
        {"DATA/BG/TITLE.bmp", "Data/Bg/Title.BMP"},
        {".\\data//bg\\Title.bmp", "./Data/Bg/Title.BMP"},
        {"data/bg/missing.bmp", ""},
        {"nodir/title.bmp", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::findFile(c.name), c.expected) << c.name;
    EXPECT_TRUE(plat::fileExists("DATA\\bg\\title.bmp"));
    EXPECT_FALSE(plat::fileExists("data"));   // a folder is not a file
}

TEST_F(FilesTest, CachedListingsNeedInvalidationForNewNamesInOtherCase) {
    write("a/one.txt");
    EXPECT_EQ(plat::findFile("A/ONE.TXT"), "a/one.txt");
    write("a/Two.txt");
    EXPECT_EQ(plat::findFile("a/Two.txt"), "a/Two.txt");   // exact names need no listing
    EXPECT_EQ(plat::findFile("a/two.txt"), "");            // the listing of a/ is cached
    plat::invalidateFileCache();
    EXPECT_EQ(plat::findFile("a/two.txt"), "a/Two.txt");
}

TEST_F(FilesTest, GbkNamesMatchTheirUtf8SpellingAndKeepTheirTrailBytes) {
    write(utf8(u8"图片/背景.bmp"));
    // 0x81 0x41 and 0x81 0x61 are two different characters, not two cases.
    write("\x81\x41.txt");
    plat::invalidateFileCache();
    EXPECT_EQ(plat::findFile("图片\\背景.BMP"), utf8(u8"图片/背景.bmp"));
    EXPECT_EQ(plat::findFile("\x81\x41.TXT"), "\x81\x41.txt");
    // Lower-casing byte by byte would turn 0x41 into 0x61 and wrongly match the file above.
    EXPECT_EQ(plat::findFile("\x81\x61.txt"), "");
}

TEST_F(FilesTest, OpenForWritingReusesExistingNameOrCreatesWithSlashes) {
    write("Save/SAVE1.DAT", "old");
    std::FILE* f = plat::openFile("save\\save1.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(read("Save/SAVE1.DAT"), "new");
    // A single entry proves that the existing file was rewritten and no second one made beside it
    // under the lower-case name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("Save"), {}), 1);

    f = plat::openFile("save\\Save2.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists("Save/Save2.dat"));
    EXPECT_TRUE(plat::fileExists("SAVE/SAVE2.DAT"));   // the cache saw the new file
    EXPECT_EQ(plat::openFile("nofolder\\x.dat", "wb"), nullptr);
    EXPECT_EQ(plat::openFile("save\\none.dat", "rb"), nullptr);
}

TEST_F(FilesTest, ReadWholeFile) {
    // The explicit length keeps the NUL from ending the string. The NUL, CR LF and 0x1A would
    // reveal a text-mode read or an early stop.
    std::string bytes("a\0b\r\n\x1a", 6);
    write("Blob.bin", bytes);
    std::vector<uint8_t> out;
    ASSERT_TRUE(plat::readWholeFile("blob.BIN", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
    EXPECT_FALSE(plat::readWholeFile("none.bin", out));
    // out still held the six bytes of the read before, so a failed read has to clear it.
    EXPECT_TRUE(out.empty());
}

}  // namespace
