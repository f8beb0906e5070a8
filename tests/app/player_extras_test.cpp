// Reading aloud, the gamepad and screenshots in headless runs, and the parts
// they are built from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/common/gamepad.h"
#include "platform/common/player_settings.h"
#include "platform/common/png_file.h"
#include "platform/platform.h"
#include "platform/speech/speech.h"
#include "support/run_game.h"

namespace fs = std::filesystem;

namespace {

// In C++20 a u8 literal is an array of char8_t, which std::string does not accept. The cast keeps
// the bytes as they are, so the result can be compared with the UTF-8 text in a trace.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A page, a text-button wait and a choice.
const char* const kVoicedGame =
    "*define\ngame\n*start\n你好。\\\n第二页\\\ntextbtnstart 5\n看<这个>和<那个>。\ntextbtnwait %1\n"
    "select \"甲\",*a,\"乙\",*b\n*a\nmov %2,1\nend\n*b\nmov %2,2\nend\n";

// What was read, in order; a stop is "-".
std::vector<std::string> spoken(const GameRun& run) {
    // Speech and stops are both "speak" entries in the trace, and a stop is one without fields.
    // Keeping both in one list lets a test check their order as well as the words.
    std::vector<std::string> out;
    for (const TraceEntry& e : run.trace)
        if (e.kind == "speak") out.push_back(e.fields.empty() ? "-" : e.fields[0]);
    return out;
}

TEST(SelfVoicing, ReadsThePageTheButtonReachedAndTheChoiceAndStopsAtEachClick) {
    GameRunOptions o;
    o.extraArgs = {"--self-voicing"};
    // The first two clicks end the two pages. The move to 130,20 puts the pointer on the second
    // text button, so its label is read before the click there, 10 ms later, chooses it.
    o.input = "wait 0 click\nwait 0 click\nwait 0 move 130 20\nafter 10 click 130 20\n";
    GameRun run = runGame({{"0.txt", kVoicedGame}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // The angle brackets mark the text buttons and are not read. Each "-" is the stop at a click,
    // so speech never runs on into the next page.
    EXPECT_EQ(spoken(run), (std::vector<std::string>{utf8(u8"你好。"), "-", utf8(u8"第二页"), "-",
                                                      utf8(u8"看这个和那个。"), utf8(u8"那个"), "-", utf8(u8"甲"), "-"}));
    // textbtnstart 5 numbers the first text button 5, so the second one gives 6.
    EXPECT_EQ(run.num(1), 6);
    // The input is used up by the time the choice appears. The automatic answer takes the first
    // item, and label *a sets %2 to 1.
    EXPECT_EQ(run.num(2), 1);
}

TEST(SelfVoicing, IsOffByDefaultAndTheMenuEntryTurnsItOn) {
    GameRun quiet = runGame({{"0.txt", kVoicedGame}});
    EXPECT_TRUE(spoken(quiet).empty());
    GameRunOptions o;
    // The menu command arrives while the first page is already waiting, so that page's text has
    // gone by unread. The click then brings up the second page.
    o.input = "wait 0 menu 40107\nafter 0 click\n";
    GameRun run = runGame({{"0.txt", kVoicedGame}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // Turned on during the first page's wait: the second page is read.
    ASSERT_FALSE(spoken(run).empty());
    EXPECT_EQ(spoken(run)[0], utf8(u8"第二页"));
}

TEST(Gamepad, AAdvancesTheDpadMovesInAChoiceAndBIsTheRightClick) {
    GameRunOptions o;
    // Each step belongs to the wait the script has reached, so the order matters. At the choice it
    // takes two presses of down to reach the second item, the first press landing on the first
    // item.
    o.input =
        "wait 0 pad a\n"                              // the page wait: a left click
        "wait 0 pad b\n"                              // a click wait: the right click erases the window
        "wait 0 pad a\nwait 0 pad a\n"                // back, and on
        "wait 0 pad down\nafter 200 pad down\nafter 10 pad a\n";   // the second item, then Return
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\n一\\\n二@\n三\nselect \"甲\",*a,\"乙\",*b\n"
                                     "*a\nmov %1,1\nend\n*b\nmov %1,2\nend\n"}},
                          o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // Exactly one erase shows that only B acted as the right click and that the A presses around
    // it did not hide the window again.
    EXPECT_EQ(run.fieldsOf("windowerase").size(), 1u);
    EXPECT_EQ(run.num(1), 2);
}

TEST(Gamepad, OutsideAKeyWaitTheDpadMovesThePointerAndTheShoulderHeldIsTheSkipKey) {
    GameRunOptions o;
    // Two presses take the pointer from 0,0 to 16,0 and then 16,16. The button starts at 10,10 and
    // is 20 wide and high, so that point is inside it and the next A answers btnwait with 1.
    o.input = "wait 0 pad right\nafter 0 pad down\nafter 0 pad a\n"   // a left click at 16,16
              "wait 0 pad a\n"                                         // Return on the button there
              "wait 0 paddown rb\nafter 300 padup rb\nwait 0 pad a\n";
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nclick\nbtndef \"\":btn 1,10,10,20,20,0,0:btnwait %1\n"
                                     "一\\\n二\\\n三\\\n四\\\n五\\\n六\\\nend\n"}},
                          o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
    // The pages passed while the shoulder button was held are not waited on.
    EXPECT_LT(run.fieldsOf("wait").size(), 8u);
}

TEST(Gamepad, PadInputAloneplaysTheDemoToItsEnd) {
    std::string input;
    // 3000 rounds of two 150 ms steps make 900000 ms, the same as maxTime below. Pressing down
    // before A puts the cursor on an item whenever a choice is open.
    for (int i = 0; i < 3000; ++i) input += "after 150 pad down\nafter 150 pad a\n";
    GameRunOptions o;
    o.folder = std::string(ORVANE_BINARY_DIR) + "/demo";
    o.input = input;
    o.maxTime = 900000;
    o.checkScript = false;
    GameRun run = runGame({}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // The comparison is with the whole list, so there must be one exit entry and its reason must
    // be the script's own end, not "timelimit".
    EXPECT_EQ(run.fieldsOf("exit"), (std::vector<std::string>{"ended"}));
    // The input lasts 900 s: it was never used up, so no automatic answer played.
    ASSERT_FALSE(run.trace.empty());
    EXPECT_LT(run.trace.back().time, 600000);
    // A demo that ended without stopping for the player would pass the checks above and prove
    // nothing about the pad.
    EXPECT_FALSE(run.fieldsOf("wait").empty());
}

TEST(Gamepad, ButtonNamesAndReleasesUndoTheirPress) {
    int b = -1;
    // The number comes back through the second argument, and the return value tells whether the
    // name is known.
    EXPECT_TRUE(plat::parsePadButton("RB", b));
    EXPECT_EQ(b, plat::PadRightShoulder);
    EXPECT_FALSE(plat::parsePadButton("z", b));
    plat::PadMapper pad;
    std::vector<plat::Event> out;
    int dx = 0, dy = 0;
    // The second flag says that a key wait is on. A then becomes Return with its character, two
    // events as from a keyboard, where outside a key wait it is a click at the given pointer
    // position.
    pad.button(plat::PadA, true, true, 5, 6, out, dx, dy);   // Return in a key wait...
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key, plat::KeyReturn);
    EXPECT_EQ(out[1].text, "\r");
    EXPECT_TRUE(pad.keyHeld(plat::KeyReturn));
    out.clear();
    // The key wait is over by the time A is let go. The release must still match what the press
    // was turned into, or Return would count as held from then on.
    pad.button(plat::PadA, false, false, 5, 6, out, dx, dy);   // ...is released as Return after it
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, plat::EventType::KeyUp);
    EXPECT_FALSE(pad.keyHeld(plat::KeyReturn));
    out.clear();
    // Back gives a single menu command, with no key or click beside it.
    pad.button(plat::PadBack, true, false, 0, 0, out, dx, dy);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, plat::EventType::MenuCommand);
}

class ScreenshotRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs at the same time apart. The folder is only
        // cleared here and not created, so the program has to make it when it saves the first
        // picture.
        pictures_ = fs::temp_directory_path() / ("orvane_pictures_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(pictures_);
    }
    void TearDown() override { fs::remove_all(pictures_); }
    fs::path pictures_;
};

TEST_F(ScreenshotRun, TheMenuEntryAndTheChosenKeyWriteTheShownPictureAsThePicturesFolderSays) {
    // The snapshots go below the pictures folder so that TearDown removes them too.
    const fs::path snaps = pictures_ / "snaps";
    GameRunOptions o;
    o.environment = "XDG_PICTURES_DIR=" + pictures_.string();
    // The fixed date makes the time in the file names predictable: 2026-03-04T05:06:07 becomes
    // 20260304-050607.
    o.extraArgs = {"--screenshot-key", "f12", "--snapshot-dir", snaps.string(), "--date", "2026-03-04T05:06:07"};
    // Both requests come at the same virtual moment, so the second file would have the first one's
    // name if it did not get the "-2" ending.
    o.input = "wait 0 menu 40106\nafter 0 key f12\nafter 0 click\n";
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nbg #336699,1\nclick\nend\n"}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    std::vector<std::string> shots = run.fieldsOf("screenshot");
    ASSERT_EQ(shots.size(), 2u);
    const std::string folder = (pictures_ / "orvane").string() + "/";
    // rfind with start 0 can only match at the beginning, so this checks that the path starts with
    // the folder.
    EXPECT_EQ(shots[0].rfind(folder, 0), 0u) << shots[0];
    EXPECT_NE(shots[0].find("-20260304-050607.png"), std::string::npos) << shots[0];
    EXPECT_NE(shots[1].find("-20260304-050607-2.png"), std::string::npos) << "a second one the same second";
    plat::PngPicture shot, snapshot;
    ASSERT_TRUE(plat::loadPng(shots[0], shot, false));
    ASSERT_TRUE(plat::loadPng((snaps / "00001.png").string(), snapshot, false));
    EXPECT_EQ(shot.width, 640);
    // Comparing the whole pixel arrays shows that the player's screenshot and the headless
    // snapshot hold the same picture, byte for byte.
    EXPECT_EQ(shot.pixels, snapshot.pixels);
}

TEST(PlayerSettings, ASettingIsReplacedAndTheOthersKept) {
    const std::string file = "extras_test_" + std::to_string(::getpid()) + ".ini";
    ASSERT_TRUE(plat::saveSetting(file, "scale", "2"));
    ASSERT_TRUE(plat::saveSetting(file, "smooth", "1"));
    // The third save has to change the existing line. Adding another would leave two values for
    // "scale".
    ASSERT_TRUE(plat::saveSetting(file, "scale", "3"));
    EXPECT_EQ(plat::settingValue(file, "scale"), "3");
    EXPECT_EQ(plat::settingValue(file, "smooth"), "1");
    EXPECT_EQ(plat::settingValue(file, "missing", "x"), "x");
    // The file is read directly because settingValue would not show a duplicate line or a changed
    // order. configFolder() ends in a separator, so the name can be appended as it is.
    std::ifstream in(plat::configFolder() + file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "scale=3\nsmooth=1\n");
    fs::remove(plat::configFolder() + file);
}

TEST(Speech, AsciiWordsGoToTheEnglishVoiceAndTheRestToTheMandarinOne) {
    // The space and the digit after the Latin word stay in the English run, while the full-width
    // comma and the brackets stay with the Chinese text on their side. Joined together, the three
    // runs give back the whole input.
    std::vector<plat::speech::Run> runs = plat::speech::languageRuns(utf8(u8"「你好，Orvane 2」再见。"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, utf8(u8"「你好，"));
    EXPECT_FALSE(runs[0].english);
    EXPECT_EQ(runs[1].text, "Orvane 2");
    EXPECT_TRUE(runs[1].english);
    EXPECT_EQ(runs[2].text, utf8(u8"」再见。"));
    EXPECT_FALSE(runs[2].english);
    // Empty text gives no run at all, not one empty run.
    EXPECT_TRUE(plat::speech::languageRuns("").empty());
}

TEST(Speech, TheSynthesizerRendersBothLanguagesAtTheMixersRate) {
    for (const std::string& text : {std::string("hello"), utf8(u8"你好")}) {
        std::vector<int16_t> samples;
        // A synthesizer that cannot start skips the test, because that depends on the machine and
        // not on this code.
        if (!plat::speech::synthesize(text, samples)) GTEST_SKIP() << "espeak-ng cannot start";
        // Some tenths of a second of stereo sound, not silence.
        EXPECT_GT(samples.size(), 2u * 44100 / 10) << text;
        // Left and right samples alternate, so an odd count would mean half a frame and would swap
        // the channels of whatever is played next.
        EXPECT_EQ(samples.size() % 2, 0u);
        int peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
        EXPECT_GT(peak, 1000) << text;
    }
}

}  // namespace
