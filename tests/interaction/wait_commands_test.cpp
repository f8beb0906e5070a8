// Keys, mouse, modes, cursors and spwait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "app/engine.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "interaction/interaction_state.h"
#include "interaction/wait_testing.h"
#include "script/commands.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "support/fake_services.h"
#include "support/script_support.h"
#include "text/text_display.h"
#include "text/text_state.h"

namespace {

// Runs short scripts on a fake backend with a virtual clock, then checks what they left in
// numbered variables, session state or the backend. Tests that need a play mode or a drawn display
// set beforehand execute their statements in place, because a full run begins by resetting both.
// The mouse cursor test builds its own files in a temporary directory, and the screen tests add
// small surfaces so that single pixels can be compared.
class WaitCommandTest : public WaitTest {};

TEST_F(WaitCommandTest, CheckkeyNamesKeys) {
    // These keys stay held for the whole table, so an expected 0 means that the name is unknown or
    // empty, or names a key left up, such as b or up.
    for (int key : {int('a'), int('7'), int(plat::KeyControl), int(plat::KeyF12), int(plat::KeyReturn),
                    int(plat::KeySpace), int(plat::KeyPageDown), int(plat::KeyEscape)})
        backend->keys[key] = true;
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"a", 1},    {"A", 1},     {"7", 1},        {"", 0},         {"ctrl", 1},   {"F12", 1},
        {"f1", 0},   {"enter", 1}, {"RETURN", 1},   {"space", 1},    {"pagedown", 1}, {"Esc", 1},
        {"b", 0},    {"up", 0},    {"NOSUCHKEY", 0}, {"F0", 0},      {"F13", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(std::string("checkkey %1,\"") + c.name + "\"");
        EXPECT_EQ(num(1), c.expected);
    }
    // The a key is still held in the backend; it reads 0 only because the window is no longer in
    // front.
    coreProcess().appWindow.inFront = false;
    run("checkkey %1,\"a\"");
    EXPECT_EQ(num(1), 0);
}

TEST_F(WaitCommandTest, GetmouseposReadsTheLogicalPointer) {
    backend->pointerX = 123, backend->pointerY = 45;
    run("getmousepos %1,%2");
    EXPECT_EQ(num(1), 123);
    EXPECT_EQ(num(2), 45);
    backend->pointerX = -1;   // outside the picture
    run("getmousepos %1,%2");
    EXPECT_EQ(num(1), -1);
}

TEST_F(WaitCommandTest, ModesAndSettings) {
    // A run starts with skip and auto mode off: set them and run the
    // statements in place.
    coreRun().playModes.skipMode = true;
    runStatements("isskip %1", 0);
    EXPECT_EQ(num(1), 1);
    coreRun().playModes.autoMode = true;
    // Skip mode is still set from above, so both modes are on and the 2 shows that auto mode is
    // reported first. The 0 after skipoff shows that it ends auto mode as well.
    runStatements("isskip %1:skipoff:isskip %2", 0);
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(num(2), 0);
    EXPECT_FALSE(coreRun().playModes.skipMode);

    run("automode_time 700:autoclick 1500", "automode:automode_time2 100,2000,3000\n");
    EXPECT_EQ(interactionSession().waitLoop.autoModeTime, 700);
    EXPECT_EQ(interactionSession().waitLoop.autoSpeedMin, 100);
    EXPECT_EQ(interactionSession().waitLoop.autoSpeedMax, 3000);
    EXPECT_EQ(interactionSession().waitLoop.autoClick, 1500);
    // A negative time is stored as 0, the same value that switches automatic click off.
    run("autoclick -5");
    EXPECT_EQ(interactionSession().waitLoop.autoClick, 0);

    // autoclick selects the default click mode; page-click mode is refused
    // while automatic click is on.
    textSession().textDisplay.pageClickMode = true;
    run("autoclick 100:wait 10");
    EXPECT_FALSE(textSession().textDisplay.pageClickMode);
    // The 100 set by the script outlives its run, so the menu command sent afterwards is still
    // refused.
    menuCommand(CmdClickPage);
    EXPECT_FALSE(textSession().textDisplay.pageClickMode);
    run("autoclick 0");
    menuCommand(CmdClickPage);
    EXPECT_TRUE(textSession().textDisplay.pageClickMode);
    textSession().textDisplay.pageClickMode = false;

    // The 9 is planted so that the 0 read below must have been written by getjoypad.
    scriptSession().variables.numVariables[3] = 9;
    run("getjoypad %1,%2,%3,%4,%5,%6,%7,%8,%9,%10");
    EXPECT_EQ(num(3), 0);
}

TEST_F(WaitCommandTest, VariableOperandsAreChecked) {
    const struct {
        const char* statement;
        const char* title;
        const char* message;
    } cases[] = {
        {"isskip 3", "语法错误", "isskip的自变量为数字变量。"},
        {"checkkey $1,\"a\"", "语法错误", "check的第一自变量为数字变量。"},
        {"clickpos 1,%2", "语法错误", "clickpos的第一自变量为数字变量。"},
        {"clickpos %1,2", "语法错误", "clickpos的第二自变量为数字变量。"},
        {"getmousepos 1,%2", "语法错误", "getmousepos的第一自变量为数字变量。"},
        {"getmousepos %1,2", "语法错误", "getmousepos的第二自变量为数字变量。"},
        {"isskip %4096", "错误", "变量编号指定在范围外。"},
        {"setcursor 2,\"a.bmp\",0,0", "错误", "游标为０（普通）和１（点选消除用）。"},
        {"mousecursor on", "错误", "mousecursor的参数是off或文件名称。"},
        {"mousecursor \"nosuch.cur\"", "错误", "找不到游标档案。"},
    };
    // An operand of the wrong kind gives the syntax error title, while a number, word or file name
    // that is not accepted gives the plain one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_RUN_ERROR(std::string("*define\ngame\n*start\n") + c.statement + "\n", c.title, c.message);
    }
}

TEST_F(WaitCommandTest, CursorPlacement) {
    run("setcursor 0,\":c;>4,4,#ff0000\",3,-2:abssetcursor 1,\":c;>4,4,#00ff00\",100,50");
    int x = 0, y = 0;
    // The setcursor offsets are added to the text position, 20 + 3 = 23 and 30 - 2 = 28;
    // abssetcursor ignores that position.
    placeTextWaitCursor(0, 20, 30, x, y);
    EXPECT_EQ(x, 23);
    EXPECT_EQ(y, 28);
    placeTextWaitCursor(1, 20, 30, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);

    // Cursor settings belong to the run, so a new one drops the absolute 100 and the cursor
    // follows the text again at x = 20.
    renewRun();
    resetWaitsForRun();
    placeTextWaitCursor(1, 20, 30, x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(interactionRun().waits.cursors[1].imageName, kDefaultWaitCursorNames[1]);
    EXPECT_TRUE(interactionRun().waits.cursors[1].image.live());   // missing default pictures load blank
}

void put16(std::string& b, int v) { b += char(v & 255), b += char((v >> 8) & 255); }
void put32(std::string& b, int v) { put16(b, v & 0xFFFF), put16(b, (v >> 16) & 0xFFFF); }

// A 2 x 2 cursor file, hot spot (1, 0): top row red and green, bottom row blue
// and a pixel the mask (24 bits) or the alpha (32 bits) leaves out.
std::string cursorFile(int bits) {
    std::string image;
    // The height field is 4 for a picture of 2 rows, because a cursor image counts its colour rows
    // and mask rows together.
    put32(image, 40), put32(image, 2), put32(image, 4), put16(image, 1), put16(image, bits);
    // Six zero fields complete the header: 16 bytes written above plus 24 make the 40 it declares.
    for (int i = 0; i < 6; ++i) put32(image, 0);
    auto pixel = [&](int b, int g, int r, int a) {
        image += char(b), image += char(g), image += char(r);
        if (bits == 32) image += char(a);
    };
    pixel(255, 0, 0, 255), pixel(9, 9, 9, 0);   // bottom row first
    // Rows are padded to a multiple of 4 bytes. Two 24-bit pixels take 6 and need 2 more, while
    // two 32-bit pixels already take 8.
    if (bits == 24) image += std::string(2, '\0');
    pixel(0, 0, 255, 255), pixel(0, 255, 0, 128);
    if (bits == 24) image += std::string(2, '\0');
    // A mask row has one bit per pixel, leftmost in the top bit. 0x40 is 01000000, which leaves
    // out the second pixel of the bottom row.
    put32(image, 0x40), put32(image, 0);   // mask rows, bottom first
    std::string f;
    put16(f, 0), put16(f, 2), put16(f, 1);
    f += char(2), f += char(2), f += char(0), f += char(0);
    // The hot spot comes first, then the image size and its offset: 6 bytes of file header plus
    // one entry of 16 make 22.
    put16(f, 1), put16(f, 0), put32(f, int(image.size())), put32(f, 22);
    return f + image;
}

TEST_F(WaitCommandTest, MousecursorLoadsCursorFilesAndOffReturnsTheArrow) {
    auto previous = std::filesystem::current_path();
    char pattern[] = "/tmp/orvane-cursor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::current_path(pattern);
    std::ofstream(std::string(pattern) + "/p24.cur", std::ios::binary) << cursorFile(24);
    std::ofstream(std::string(pattern) + "/p32.cur", std::ios::binary) << cursorFile(32);
    // The files were written behind the platform layer's back, so anything it had cached about the
    // directory would be stale.
    plat::invalidateFileCache();

    // The file on disk is p24.cur, so the lookup has to ignore case.
    run("mousecursor \"P24.CUR\"");
    EXPECT_EQ(backend->cursorW, 2);
    EXPECT_EQ(backend->hotX, 1);
    EXPECT_EQ(backend->cursorRgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255,   //
                                                         0, 0, 255, 255, 9, 9, 9, 0}));
    run("mousecursor \"p32.cur\"");
    // The alpha stored in the file comes through, 128 for green, where the 24-bit file yields only
    // 255 or 0 from its mask.
    EXPECT_EQ(backend->cursorRgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128,   //
                                                         0, 0, 255, 255, 9, 9, 9, 0}));
    EXPECT_TRUE(coreProcess().appWindow.customCursor);
    run("mousecursor off");
    EXPECT_TRUE(backend->cursorRgba.empty());
    EXPECT_FALSE(coreProcess().appWindow.customCursor);

    // The working directory is shared by the whole process, so it is put back before the temporary
    // one is deleted.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
}

// Screen surfaces of 64 x 48, grey.
class ScreenWaitTest : public WaitTest {
protected:
    void SetUp() override {
        WaitTest::SetUp();
        // The size must be set before the surfaces are created, and the fill needs the finished
        // display.
        coreProcess().screenWidth = 64, coreProcess().screenHeight = 48;
        createScreenSurfaces();
        graphicsSession().screen.display.fillRect(0, 0, 64, 48, 0x808080);
    }
};

// Packs a pixel as 0xRRGGBB from 3 bytes stored blue first. Nothing checks the bounds, so x and y
// must lie inside the surface.
uint32_t displayPixel(int x, int y) {
    const uint8_t* p = graphicsSession().screen.display.row(y) + x * 3;
    return (p[2] << 16) | (p[1] << 8) | p[0];
}

TEST_F(ScreenWaitTest, CursorAnimatesOverTheDisplayAndIsTakenOff) {
    // Three cells of 2 x 4 pixels: red, green, blue, 100 ms each, wrapping.
    // In place: a run would start by clearing the display.
    runStatements("setcursor 0,\":c/3,100,0;>6,4,#ff0000#00ff00#0000ff\",0,0", 0);
    // Static because the hook's lambda captures nothing; it is cleared since static data would
    // survive a repeated test.
    static std::vector<std::pair<uint32_t, uint32_t>> seen;   // time, pixel under the cursor
    seen.clear();
    fakeHooks().onAnimation = [] { seen.emplace_back(plat::ticks(), displayPixel(11, 21)); };
    uint32_t start = backend->now;
    // The click comes after the 300 ms cycle has wrapped, so the sample at 350 can show red again.
    backend->click(start + 450);
    textWait(kWaitClick, 10, 20, 0, 0);
    // Takes the first sample at or after t. The fallback 0 matches none of the expected colours,
    // so a missing sample fails the test.
    auto colourAt = [&](uint32_t t) {
        for (auto& s : seen)
            if (s.first >= start + t) return s.second;
        return 0u;
    };
    EXPECT_EQ(colourAt(50), 0xFF0000u);
    EXPECT_EQ(colourAt(150), 0x00FF00u);
    EXPECT_EQ(colourAt(250), 0x0000FFu);
    EXPECT_EQ(colourAt(350), 0xFF0000u);
    EXPECT_EQ(displayPixel(11, 21), 0x808080u);   // restored
    EXPECT_EQ(displayPixel(12, 21), 0x808080u);   // the cell is 2 pixels wide

    // With the skip key held nothing is drawn.
    int presents = backend->presents;
    backend->keys[plat::KeyControl] = true;
    textWait(kWaitClick, 10, 20, 0, 0);
    EXPECT_EQ(backend->presents, presents);
}

TEST_F(ScreenWaitTest, SpwaitWaitsForTheEndOfTheAnimation) {
    const struct {
        int mode;
        int expected;   // ms after the sprite was loaded
    } cases[] = {{0, 300}, {1, 300}, {2, 500}};
    // Modes 0 and 1 end after three cells of 100 ms. Mode 2 takes five cell times, so the cell
    // count alone does not give its length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string spec = ":c/3,100," + std::to_string(c.mode) + ";>6,4,#ff0000#00ff00#0000ff";
        uint32_t start = backend->now;
        run("lsp 1,\"" + spec + "\",0,0:spwait 1:csp 1");
        EXPECT_GE(backend->now - start, uint32_t(c.expected));
        EXPECT_LE(backend->now - start, uint32_t(c.expected + 10));
    }
    // Nothing to wait for: no sprite, a still picture.
    uint32_t start = backend->now;
    run("spwait 5:lsp 2,\":c;>6,4,#ff0000\",0,0:spwait 2");
    // The virtual clock must not move at all, hence the exact comparison.
    EXPECT_EQ(backend->now, start);
}

}  // namespace
