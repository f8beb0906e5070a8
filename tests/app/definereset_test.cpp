// definereset: a script changes state in every part, asks for the
// re-initialisation, and the second initialisation (with a define block that
// sets nothing) shows what came back to its default and what stayed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_state.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/surface.h"
#include "interaction/interaction_state.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "script/source.h"
#include "text/text_state.h"

namespace {

struct CountingSound final : SoundService {
    int* stops;
    explicit CountingSound(int* counter) : stops(counter) {}
    void stopAllSounds(bool alsoEffects) override { if (alsoEffects) ++*stops; }
};

class DefineresetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvane-definereset-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        Surface picture;
        picture.create(8, 8, 24);
        std::vector<uint8_t> bmp = writeBmp(picture);
        write("p.bmp", std::string(bmp.begin(), bmp.end()));
        plat::Options options;
        options.headless = true;
        options.gameDir = folder_.string();
        options.maxTime = 600000;
        std::string error;
        ASSERT_TRUE(plat::init(options, error)) << error;
        plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
        coreProcess().sound = std::make_unique<CountingSound>(&stops_);
    }
    void TearDown() override {
        plat::quit();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        plat::invalidateFileCache();
    }

    std::filesystem::path folder_, previous_;
    int stops_ = 0;
};

TEST_F(DefineresetTest, KeepsTheSwitchesAndRenewsTheRest) {
    write("0.txt",
          "*define\n"
          "numalias big,5\n"
          "clickstr \"。\",1\n"
          "usewheel\nuseescspc\nctrlalt\nenglish\nenglishdialog\nerrorsave\nnodv\nmode_wave_demo\nmode_lark\nmode_wren\n"
          "menusetwindow 20,22,2,4,1,1,#ff0000\n"
          "debuglog 1\n"
          "game\n"
          "*start\n"
          "caption \"first\"\n"
          "mov %1,7:mov $1,\"x\":mov %250,9\n"
          "lsp 3,\"p.bmp\",10,10\n"
          "rmode 0\n"
          "csvopen \"t.csv\",\"w\"\n"
          "wait 100:resettimer\n"
          "definereset\n"
          "mov %2,1\n"
          "end\n");
    reinitialise();
    EXPECT_EQ(stops_, 1);   // every initialisation stops the sound
    startRun();
    runExecutor(0);
    ASSERT_TRUE(coreProcess().reinitialiseRequested);
    EXPECT_EQ(stops_, 2);   // definereset itself
    EXPECT_EQ(scriptSession().variables.numVariables[2], 0);   // the run ended after definereset
    EXPECT_EQ(interactionRun().rightClickMode, 0);
    EXPECT_FALSE(graphicsSession().csv.name.empty());
    EXPECT_NE(interactionSession().waitLoop.timerBase, 0u);
    EXPECT_EQ(graphicsSession().sprites.plain[3].name, "p.bmp");
    EXPECT_NE(findNumAlias("big"), nullptr);
    EXPECT_NE(textSession().textDisplay.clickWaitChars, "");
    EXPECT_EQ(coreSession().debugLogOn, 1);
    EXPECT_EQ(interactionSession().menuWindow.glyphWidth, 20);
    void* const fontEntry = coreProcess().fontPlugin.entry;

    // The second initialisation reads a script whose define block sets nothing.
    write("0.txt", "*define\ngame\n*start\n*second\nend\n");
    reinitialise();
    EXPECT_EQ(stops_, 3);

    // Back at their defaults: the script, its labels, variables and aliases,
    // the define block's settings, the sprites, the CSV file, the timer base,
    // the debug log and the menu window's glyphs, pitches and colour.
    EXPECT_GE(findLabelIndex("second"), 0);
    EXPECT_EQ(scriptSession().variables.numVariables[1], 0);
    EXPECT_EQ(scriptSession().variables.strVariables[1], "");
    EXPECT_EQ(scriptSession().variables.numVariables[250], 0);   // no global-variable file
    EXPECT_EQ(findNumAlias("big"), nullptr);
    EXPECT_EQ(textSession().textDisplay.clickWaitChars, "");
    EXPECT_EQ(graphicsSession().sprites.plain[3].name, "");
    EXPECT_TRUE(graphicsSession().csv.name.empty());
    EXPECT_EQ(graphicsSession().csv.stream, nullptr);
    EXPECT_EQ(interactionSession().waitLoop.timerBase, 0u);
    EXPECT_EQ(coreSession().debugLogOn, 0);
    const MenuWindow& m = interactionSession().menuWindow;
    EXPECT_EQ(m.glyphWidth, 26);
    EXPECT_EQ(m.glyphHeight, 26);
    EXPECT_EQ(m.pitchX, 26);
    EXPECT_EQ(m.pitchY, 28);
    EXPECT_EQ(m.colour, 0x999999);

    // Kept: every switch, the menus' bold and shadow, the font plug-in, the
    // window and its caption.
    const Switches& s = coreProcess().switches;
    EXPECT_TRUE(s.useWheel && s.useEscSpace && s.ctrlAlt && s.english && s.englishDialog && s.errorSave && s.noDv &&
                s.modeWaveDemo && s.modeLark && s.modeWren);
    EXPECT_TRUE(interactionProcess().menuStyle.bold);
    EXPECT_TRUE(interactionProcess().menuStyle.shadow);
    EXPECT_EQ(coreProcess().fontPlugin.entry, fontEntry);
    EXPECT_TRUE(plat::windowExists());
    EXPECT_EQ(plat::caption(), "first");

    // The next run starts with right clicks on again.
    startRun();
    EXPECT_EQ(interactionRun().rightClickMode, 1);
    try {
        runExecutor(0);
        ADD_FAILURE() << "the second run did not reach end";
    } catch (const EngineExit& e) {
        EXPECT_EQ(e.reason, plat::EndReason::Ended) << plat::gbkToUtf8(e.text);
    }
}

}  // namespace
