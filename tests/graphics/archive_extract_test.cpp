// extractToTemp: OVA entries, the built-in reader of the plain archive
// format, archive plug-ins registered with `arc`, and its errors.
#include "archive_support.h"
#include "graphics/graphics_state.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Extract = ArchiveTest;

// Writes the format of the test plug-in: the four letters, then for each member its name, a zero
// byte, the size and the data. No count or end mark follows, so a reader has to go on to the end
// of the file.
std::vector<uint8_t> tarc(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<uint8_t> v = {'T', 'A', 'R', 'C'};
    for (auto& [name, data] : members) {
        v.insert(v.end(), name.begin(), name.end());
        v.push_back(0);
        // Lowest byte first: a size of 11 is written as 11, 0, 0, 0.
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
        v.insert(v.end(), data.begin(), data.end());
    }
    return v;
}

// extractToTemp takes the wanted name and replaces it with the path of the copy. Stored and packed
// entries both have to come out as the original bytes.
TEST_F(Extract, OvaEntriesGoToTheTemporaryFolderUnderTheirBaseName) {
    const std::string text(2000, 'q');
    write("arc.ova", buildOva({member("se\\door.wav", bytes("RIFF stored")),
                               member("bgm\\theme.ogg", bytes(text), PackMethod::Lzss)},
                              0));
    runStatements("ova");
    openArchives();
    for (auto [query, expected] : {std::pair<std::string, std::string>{"SE/Door.wav", "RIFF stored"},
                                   {"bgm\\theme.ogg", text}}) {
        // A copy, because the call overwrites its argument and the query is needed for the
        // expected path. That path keeps the query's spelling, Door.wav, not the stored one.
        std::string name = query;
        ASSERT_TRUE(extractToTemp(name)) << query;
        EXPECT_EQ(name, plat::tempFolder() + archiveBaseName(query));
        EXPECT_EQ(readAll(name), bytes(expected));
        removeTempFile(name);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
    {
        // The object owns the file and deletes it at the end of its life. Moving it empties the
        // source, so the file survives the first owner and is deleted once, when the block ends.
        TempFile t = extractToTempFile("se\\door.wav");
        ASSERT_FALSE(t.path().empty());
        EXPECT_TRUE(std::filesystem::exists(t.path()));
        std::string kept = t.path();
        TempFile moved = std::move(t);
        EXPECT_TRUE(t.path().empty());
        EXPECT_EQ(moved.path(), kept);
    }
    EXPECT_FALSE(std::filesystem::exists(plat::tempFolder() + "door.wav"));
    EXPECT_TRUE(extractToTempFile("nothing.wav").path().empty());
}

// Both kinds of source are registered, and the archive named for the built-in reader does not
// exist. Neither may raise a message, and the name must stay unchanged so that the caller can look
// elsewhere.
TEST_F(Extract, NotFoundAnywhereIsFalseWithoutAMessage) {
    write("arc.ova", buildOva({member("a.txt", bytes("x"))}, 0));
    runStatements("ova:arc \"dll\\orvunarc.dll|none.arc\"");
    openArchives();
    std::string name = "b.txt";
    EXPECT_FALSE(extractToTemp(name));
    EXPECT_EQ(name, "b.txt");
}

TEST_F(Extract, Errors) {
    // The picture entry is present and intact, but Spb data is not unpacked to a file, so asking
    // for it is an error and not a miss. The message gives the name with a backslash although the
    // query had a slash.
    write("arc.ova", buildOva({member("bg\\a.bmp", ArchiveTest::bmpFile(3, 3), PackMethod::Spb),
                               member("short.txt", bytes("0123456789"))},
                              0));
    runStatements("ova");
    openArchives();
    std::string name = "bg/a.bmp";
    EXPECT_SCRIPT_ERROR(extractToTemp(name), "错误", "无法打开bg\\a.bmp。");

    // An archive cut inside an entry's data leaves no half-written copy.
    std::vector<uint8_t> file = buildOva({member("short.txt", bytes("0123456789"))}, 0);
    // Cuts the last 3 of the 10 data bytes. The table stays whole, so the entry is still found and
    // the failure comes only while copying.
    file.resize(file.size() - 3);
    write("arc.ova", file);
    // The index is built once per process state, so it has to be thrown away before a rewritten
    // arc.ova is read again.
    graphicsProcess().archives = Archives{};
    runStatements("ova");
    openArchives();
    name = "short.txt";
    EXPECT_SCRIPT_ERROR(extractToTemp(name), "错误", "无法打开short.txt。");
    EXPECT_FALSE(std::filesystem::exists(plat::tempFolder() + "short.txt"));

    // The indexed archive can no longer be opened.
    write("arc.ova", buildOva({member("gone.txt", bytes("x"))}, 0));
    graphicsProcess().archives = Archives{};
    runStatements("ova");
    openArchives();
    std::filesystem::remove(game_ + "/arc.ova");
    // The file was deleted behind the platform layer's back, so what that layer remembers about
    // the folder has to be dropped by hand.
    plat::invalidateFileCache();
    name = "gone.txt";
    EXPECT_SCRIPT_ERROR(extractToTemp(name), "错误", "无法打开gone.txt。");

    // Extraction is refused while .ov2 archives are in use.
    write("00.ov2", buildOv2({member("a.bmp", bytes("x"))}));
    openArchives();
    name = "sound.wav";
    EXPECT_SCRIPT_ERROR(extractToTemp(name), "错误", "OV2不对应往暂存档的展开。（总之）");
}

// No such DLL exists in the game folder: the file name orvunarc.dll, in any case and under any
// folder, selects the reader inside the engine. openArchives is not needed for these archives.
TEST_F(Extract, BuiltInReaderOfThePlainFormat) {
    write("Data.arc", buildPlainArchive({member("Sound\\Door.wav", bytes("door")), member("x.txt", bytes("x"))}));
    write("other.arc", buildPlainArchive({member("y.txt", bytes("y"))}));
    runStatements("arc \"PLUG\\ORVUNARC.DLL|other.arc\":arc \"orvunarc.dll|DATA.ARC\"");
    EXPECT_EQ(graphicsProcess().archives.plugins[1], "orvunarc.dll|data.arc");
    std::string name = "sound/DOOR.wav";
    ASSERT_TRUE(extractToTemp(name));
    EXPECT_EQ(name, plat::tempFolder() + "DOOR.wav");
    EXPECT_EQ(readAll(name), bytes("door"));
    name = "y.txt";
    ASSERT_TRUE(extractToTemp(name));
    EXPECT_EQ(readAll(name), bytes("y"));
}

// Walks the whole search order with one name per outcome. The library is copied in as .so while
// the script registers it as .dll.
TEST_F(Extract, ArchivePlugInsInRegistrationOrder) {
    const std::string plugin = std::string(ORVANE_BINARY_DIR) + "/plugins/test_arc_plugin.so";
    ASSERT_TRUE(std::filesystem::exists(plugin));
    std::filesystem::create_directories(game_ + "/plug");
    std::filesystem::copy_file(plugin, game_ + "/plug/test_arc_plugin.so");
    // both.txt is here and in arc.ova with different contents, so the text that comes out tells
    // which source was asked first.
    write("voice.tarc", tarc({{"voice\\hello.wav", "hello voice"}, {"both.txt", "from the plug-in"}}));
    write("arc.ova", buildOva({member("both.txt", bytes("from the ova"))}, 0));
    runStatements("ova:arc \"missing\\nothing.dll|voice.tarc\":arc \"orvunarc.dll|voice.tarc\":"
                  "arc \"plug\\test_arc_plugin.dll|voice.tarc\"");
    openArchives();
    // A DLL that cannot be loaded and an archive the built-in reader cannot
    // read are passed over; the plug-in serves the name.
    std::string name = "Voice/Hello.wav";
    ASSERT_TRUE(extractToTemp(name));
    // The plug-in wrote the name as stored; the path names that file.
    EXPECT_EQ(name, plat::tempFolder() + "hello.wav");
    EXPECT_EQ(readAll(name), bytes("hello voice"));
    // The OVA archives come before the plug-ins.
    name = "both.txt";
    ASSERT_TRUE(extractToTemp(name));
    EXPECT_EQ(readAll(name), bytes("from the ova"));
    name = "absent.wav";
    EXPECT_FALSE(extractToTemp(name));
}

}  // namespace
