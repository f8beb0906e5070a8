// The persistent files' formats: logs, envdata, the read-text record and the
// global variables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "persist/persist_state.h"
#include "persist/persistent_files.h"
#include "script/script_state.h"

namespace {

namespace fs = std::filesystem;

// Runs the test inside a fresh current folder.
class InFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The code under test opens its files by bare names, so the current folder decides where
        // they land. The old one is kept for TearDown.
        old_ = fs::current_path();
        char pattern[] = "/tmp/orvane-persist-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, which is why the pattern is a
        // writable array and not a literal.
        dir_ = mkdtemp(pattern);
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Step out first, so that the process is not left in a folder that no longer exists.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }
    fs::path old_, dir_;
};

TEST(NameLogTest, CaseAndSlashDirectionMakeOneEntry) {
    NameLog log;
    EXPECT_TRUE(log.add("a/b.bmp"));
    // The return value tells whether the entry was new, so the second spelling gives false and the
    // list stays at one.
    EXPECT_FALSE(log.add("A\\B.BMP"));
    EXPECT_TRUE(log.contains("A/b.Bmp"));
    EXPECT_EQ(log.entries, std::vector<std::string>{"A\\B.BMP"});
    // A two-byte character's second byte is kept as it is.
    EXPECT_EQ(normaliseLogName("\x81\x5c" "a"), "\x81\x5c" "A");
}

TEST(NameLogTest, FileFormatRoundTripsAndStopsAtAnUnquotedEntry) {
    NameLog log;
    log.add("cg\\one.png");
    log.add("start");
    const std::string text = writeLogText(log);
    EXPECT_EQ(text.substr(0, 2), "2\n");
    EXPECT_EQ(text.find("CG"), std::string::npos) << "entries are scrambled";
    NameLog back;
    readLogText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), back);
    EXPECT_EQ(back.entries, log.entries);
    // The count promises three entries, but after the quoted first one comes x where an opening
    // quote is due, so reading ends there. The result also shows that reading replaces the two
    // entries `back` held before.
    const std::string cut = "3\n\"" + std::string(1, 'A' ^ kLogScramble) + "\"x\"";
    readLogText(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), back);
    EXPECT_EQ(back.entries, std::vector<std::string>{"A"});
}

TEST(NameLogTest, AFullLogTakesNoMore) {
    NameLog log;
    // The numbers as text are all different, so each add takes a new place and the loop fills the
    // log exactly.
    for (size_t k = 0; k < kLogEntryLimit; ++k) log.add(std::to_string(k));
    EXPECT_FALSE(log.add("one more"));
    EXPECT_EQ(log.entries.size(), kLogEntryLimit);
}

TEST(EnvDataTest, AutoModeTimeZeroIsStoredAs99999) {
    EnvData e;
    e.font = "face";
    e.saveFolder = "saves";
    e.autoModeTime = 0;
    const std::vector<uint8_t> bytes = writeEnvData(e);
    // 4 ints, the face, 1 int, the drive, 5 ints, the folder, the time.
    ASSERT_EQ(bytes.size(), 16 + 5 + 4 + 1 + 20 + 6 + 4);
    // The time is the last four bytes, lowest first: 99999 is 0x1869F, stored as 9F 86 01 00, so
    // three bytes are enough to compare.
    EXPECT_EQ(bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 | bytes[bytes.size() - 2] << 16, 99999);
    EnvData back;
    // A value other than 0 beforehand, so that the 0 below must come from the file.
    back.autoModeTime = 1000;
    parseEnvData(bytes.data(), bytes.size(), back);
    EXPECT_EQ(back.autoModeTime, 0);
    EXPECT_EQ(back.saveFolder, "saves");
    // A short file keeps the defaults of the fields it lacks.
    EnvData partial;
    // Nine bytes hold two whole ints and one byte of the third, so the later fields cannot be
    // read.
    parseEnvData(bytes.data(), 9, partial);
    EXPECT_EQ(partial.speedChoice, 1);
}

TEST_F(InFolder, ReadTextRecordKeepsOldBitsWhenTheScriptGrowsOrShrinks) {
    // One bit per script offset, lowest bit first: 0xff marks offsets 0 to 7, and 0x01 marks
    // offset 8 but not 9.
    write("kidoku.dat", std::string("\xff\x01", 2));
    ScriptSource& src = scriptSession().source;
    src.scriptLength = 40;   // 5 bytes: the file's 2 and 3 unread
    loadReadBitmap();
    ReadTextRecord& r = scriptSession().readText;
    ASSERT_EQ(r.bits.size(), 5u);
    EXPECT_TRUE(r.isRead(7));
    EXPECT_TRUE(r.isRead(8));
    EXPECT_FALSE(r.isRead(9));
    EXPECT_FALSE(r.isRead(39));
    src.scriptLength = 8;    // 1 byte: the surplus is ignored
    loadReadBitmap();
    EXPECT_EQ(r.bits, std::vector<uint8_t>{0xff});
    EXPECT_FALSE(r.isRead(8)) << "beyond the bitmap";
}

TEST_F(InFolder, GlobalVariablesAreReadWithoutGlobalonButNeverWritten) {
    scriptProcess().firstGlobalVariable = 4090;
    std::string file;
    for (int v = 4090; v < 4096; ++v) {
        // Each variable is a four-byte int, lowest byte first, then its string with a closing
        // zero. The ints run from 90 for variable 4090 to 95 for variable 4095.
        for (int k = 0; k < 4; ++k) file += static_cast<char>(k == 0 ? v - 4000 : 0);
        file += "g" + std::to_string(v) + '\0';
    }
    write("gloval.sav", file);
    loadGlobals();
    EXPECT_EQ(scriptSession().variables.numVariables[4095], 95);
    EXPECT_EQ(scriptSession().variables.strVariables[4090], "g4090");
    std::vector<uint8_t> again = writeGlobals();
    EXPECT_EQ(std::string(again.begin(), again.end()), file);
    persistProcess().filesActive = true;
    // Had the globals been written, this 1 would replace the 95 in the file. That envdata exists
    // shows that the save did run.
    scriptSession().variables.numVariables[4095] = 1;
    savePersistentFiles();
    std::ifstream in("gloval.sav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file);
    EXPECT_TRUE(fs::exists("envdata"));
}

}  // namespace
