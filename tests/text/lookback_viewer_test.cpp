// The lookback: its commands, the viewer's paging by wheel, keys and buttons
// in whole scripts on the headless backend, and the page as the viewer draws it.
//
// The golden page was rendered with fonts-wqy-zenhei 0.9.45 (wqy-zenhei.ttc of
// 16791251 bytes, face 1) and FreeType 2.12.1; with another font file or
// FreeType the picture comparison is skipped.
#include <cstring>
#include <fstream>
#include <vector>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/sprite.h"
#include "platform/font/font.h"
#include "support/fake_services.h"
#include "support/golden.h"
#include "support/pinned_font.h"
#include "text/lookback.h"
#include "text/text_state.h"
#include "text_display_testing.h"

namespace {

// 0xRRGGBB of a display pixel.
int32_t pixel(int x, int y) {
    const uint8_t* p = graphicsSession().screen.display.row(y) + 3 * x;
    return p[2] << 16 | p[1] << 8 | p[0];
}

// Whether any pixel of the rectangle [x0, x1) x [y0, y1) has this colour.
bool anyPixel(int x0, int y0, int x1, int y1, int32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixel(x, y) == colour) return true;
    return false;
}

// Trace fields are UTF-8.
std::vector<std::string> strings(std::initializer_list<const char*> list) {
    std::vector<std::string> out;
    for (const char* s : list) out.push_back(plat::gbkToUtf8(s));
    return out;
}

// Page i: "页" and two digits (one cell), ended by a page wait.
std::string page(int i) { return "页" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\\\n"; }

int emptySounds = 0, pageSounds = 0;

// Three pages, then a click wait in which the input opens the viewer.
const std::string kThreePages = "甲\\\n乙\\\n丙\\\n丁@\n";
const std::string kPagesInput = "wait 0 click\nwait 0 click\nwait 0 click\n";

// Button pictures without files: red up, green down; the hovered ones brighter.
const std::string kButtons =
    "lookbackbutton \":c;>20,10,#ff0000\",\":c;>20,10,#800000\",\":c;>20,12,#00ff00\",\":c;>20,12,#008000\"";
// A window at (10, 10) - (400, 200): the up button covers x 381..400, y 10..19,
// the down button x 381..400, y 189..200.
const std::string kWindow = "setwindow 20,20,10,5,26,26,0,2,0,0,0,#ffffff,10,10,400,200\n";

class LookbackTest : public TextRunTest {
protected:
    void SetUp() override {
        TextRunTest::SetUp();
        emptySounds = pageSounds = 0;
        fakeSound().lookback = [](LookbackSound s) { ++(s == LookbackSound::Empty ? emptySounds : pageSounds); };
    }
    std::vector<std::string> shownPages() const {
        std::vector<std::string> out;
        for (const TraceEntry& e : trace())
            if (e.kind == "lookback") out.push_back(e.fields.at(0));
        return out;
    }
};

TEST_F(LookbackTest, RecordingSwitchFlushAndSettings) {
    EXPECT_ENDS(run("甲\\\nlookbackoff\n乙\\\ngetlog $1,1\ncheckpage %1,2\nlookbackon\n丙\\\ngetlog $2,1\n"
                    "checkpage %2,2\nlookbackflush\ncheckpage %3,1",
                    "lookbackcolor #102030\nlookbacksp 5,7\n" + kButtons));
    EXPECT_EQ(str(1), "甲");   // nothing stored while off
    EXPECT_EQ(num(1), 0);
    EXPECT_EQ(str(2), "丙");
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(3), 0);
    EXPECT_TRUE(textRun().lookback.pages.empty());
    EXPECT_EQ(textSession().lookbackViewer.colour, 0x102030);
    EXPECT_EQ(textSession().lookbackViewer.sprites[0], 5);
    EXPECT_EQ(textSession().lookbackViewer.sprites[1], 7);
    EXPECT_EQ(textSession().lookbackViewer.buttonNames[UpHovered], ":c;>20,10,#ff0000");
    EXPECT_EQ(textSession().lookbackViewer.buttonNames[DownNormal], ":c;>20,12,#008000");
    EXPECT_EQ(textSession().lookbackViewer.buttons[UpNormal].width(), 20);
    EXPECT_EQ(textSession().lookbackViewer.buttons[DownHovered].height(), 12);
}

TEST_F(LookbackTest, MaximumPages) {
    std::string pages;
    for (int i = 1; i <= 20; ++i) pages += page(i);
    // A maximum of 0 or below keeps no page; a huge one keeps them all.
    const struct {
        const char* n;
        size_t kept;
    } cases[] = {{"3", 3}, {"1", 1}, {"0", 0}, {"-5", 0}, {"2147483647", 20}};
    for (const auto& c : cases) {
        EXPECT_ENDS(run(pages + "getlog $1,1\ncheckpage %1," + std::to_string(c.kept + 1),
                        std::string("maxkaisoupage ") + c.n));
        EXPECT_EQ(textRun().lookback.pages.size(), c.kept) << c.n;
        EXPECT_EQ(num(1), 0) << c.n;
        if (c.kept) {
            EXPECT_EQ(str(1) + "\\\n", page(20)) << c.n;
            EXPECT_EQ(textRun().lookback.pages.front() + "\\\n", page(static_cast<int>(21 - c.kept))) << c.n;
        }
    }
}

TEST_F(LookbackTest, WheelAndKeysPageThroughTheStore) {
    restartWithInput(kPagesInput +
                     "wait 0 wheel 1\n"       // opens on page 1
                     "after 20 key up\n"      // 2
                     "after 20 wheel 1\n"     // 3
                     "after 20 wheel 1\n"     // no older page
                     "after 20 key pageup\n"  // no older page
                     "after 20 key down\n"    // 2
                     "after 20 key pagedown\n"   // 1
                     "after 20 wheel -1\n"    // stays on 1
                     "after 20 click right\n" // leaves
                     "after 20 click\n");
    EXPECT_ENDS(run(kThreePages + "getlog $1,1"));
    EXPECT_EQ(shownPages(), strings({"1", "2", "3", "2", "1"}));
    EXPECT_EQ(pageSounds, 4);
    EXPECT_EQ(emptySounds, 0);
    // The viewer changes nothing in the store; the click that left it did not
    // end the text wait (the last click did).
    EXPECT_EQ(str(1), "丙");
    EXPECT_EQ(textRun().lookback.pages.size(), 3u);
    EXPECT_EQ(events(), strings({"text:甲", "wait:page", "text:乙", "wait:page", "text:丙", "wait:page",
                                 "text:丁", "wait:click", "wait:lookback", "wait:lookback", "wait:lookback",
                                 "wait:lookback", "wait:lookback", "wait:click"}));
}

TEST_F(LookbackTest, HeldKeyRepeatsAndEscapeLeavesOnRelease) {
    std::string pages;
    for (int i = 1; i <= 8; ++i) pages += page(i);
    std::string input;
    for (int i = 0; i < 8; ++i) input += "wait 0 click\n";
    // Up held for 300 ms: at once, after 125 and after 250 ms.
    input += "wait 0 wheel 1\nafter 20 keydown up\nafter 300 keyup up\n"
             "after 20 keydown escape\nafter 20 wheel 1\nafter 100 keyup escape\nafter 20 click\n";
    restartWithInput(input);
    EXPECT_ENDS(run(pages + "末@"));
    // The wheel while Escape is held is not seen as paging.
    EXPECT_EQ(shownPages(), strings({"1", "2", "3", "4"}));
}

TEST_F(LookbackTest, ButtonsPageAndAClickElsewhereLeaves) {
    restartWithInput(kPagesInput +
                     "wait 0 wheel 1\n"
                     "after 20 click 390 15\n"     // up: 2
                     "after 20 click 390 15\n"     // up: 3
                     "after 20 click 390 195\n"    // down: 2
                     "after 20 click 390 195\n"    // down: 1
                     "after 20 click 390 195\n"    // no down button on page 1: leaves
                     "after 20 click\n");
    EXPECT_ENDS(run(kWindow + kThreePages, kButtons));
    EXPECT_EQ(shownPages(), strings({"1", "2", "3", "2", "1"}));
    EXPECT_EQ(pageSounds, 4);
}

TEST_F(LookbackTest, NothingStoredPlaysTheEmptySound) {
    restartWithInput("wait 0 wheel 1\nafter 20 click\n");
    EXPECT_ENDS(run("甲@"));
    EXPECT_TRUE(shownPages().empty());
    EXPECT_EQ(emptySounds, 1);
    EXPECT_FALSE(runLookbackViewer());
    EXPECT_EQ(emptySounds, 2);
    EXPECT_FALSE(drawLookbackPage(1));
}

// The page drawn: window look, text in the lookback colour, the buttons where
// and as they should be; leaving restores the display and hides the sprites.
TEST_F(LookbackTest, PagePictureButtonsAndRestore) {
    EXPECT_ENDS(run(kWindow + kThreePages, kButtons + "\nlookbackcolor #40ff80\nlookbacksp 5,6"));
    graphicsRun().windowLayer.shown = false;
    for (int y = 0; y < coreProcess().screenHeight; ++y)
        for (int x = 0; x < coreProcess().screenWidth; ++x) std::memset(graphicsSession().screen.display.row(y) + 3 * x, (x + y) & 0xFF, 3);
    std::vector<uint8_t> before(graphicsSession().screen.display.dib.bits,
                                graphicsSession().screen.display.dib.bits + graphicsSession().screen.display.dib.stride() * coreProcess().screenHeight);

    ASSERT_TRUE(drawLookbackPage(2, true, false));
    EXPECT_EQ(pixel(381, 10), 0xFF0000);   // up hovered, its right edge at x2
    EXPECT_EQ(pixel(400, 19), 0xFF0000);
    EXPECT_EQ(pixel(390, 195), 0x008000);  // down normal, its bottom at y2
    EXPECT_EQ(pixel(390, 200), 0x008000);
    // Text in the lookback colour in the first cell (20, 20) - (45, 45).
    EXPECT_TRUE(anyPixel(20, 20, 46, 46, 0x40FF80));
    ASSERT_TRUE(drawLookbackPage(1));
    EXPECT_EQ(pixel(390, 15), 0x800000);
    EXPECT_NE(pixel(390, 195), 0x008000);  // no newer page: the area is the page again
    ASSERT_TRUE(drawLookbackPage(3, false, true));
    EXPECT_NE(pixel(390, 15), 0x800000);   // no older page
    EXPECT_NE(pixel(390, 15), 0xFF0000);
    EXPECT_EQ(pixel(390, 195), 0x00FF00);
    // Outside the window nothing changed.
    EXPECT_EQ(pixel(5, 300), 0x010101 * ((5 + 300) & 0xFF));
    for (int32_t n : {4, 0, -1, INT32_MIN, INT32_MAX}) EXPECT_FALSE(drawLookbackPage(n)) << n;

    restartWithInput("click right\n");
    for (int y = 0; y < coreProcess().screenHeight; ++y)
        for (int x = 0; x < coreProcess().screenWidth; ++x) std::memset(graphicsSession().screen.display.row(y) + 3 * x, (x + y) & 0xFF, 3);
    textRun().lookback.pages = {"甲", "乙"};
    ASSERT_TRUE(runLookbackViewer());
    EXPECT_EQ(0, std::memcmp(before.data(), graphicsSession().screen.display.dib.bits, before.size()));
    EXPECT_EQ(coreProcess().inputSignals.rightClickRequest, false);

    restartWithInput("click\n");
    textSession().lookbackViewer.sprites[0] = 5;   // lookbacksp 5,6 in the fresh engine
    textSession().lookbackViewer.sprites[1] = 6;
    textRun().lookback.pages = {"甲"};
    graphicsSession().sprites.plain[5].visible = 1;
    graphicsSession().sprites.plain[6].visible = 1;
    graphicsSession().sprites.plain[7].visible = 1;
    ASSERT_TRUE(runLookbackViewer());
    EXPECT_EQ(graphicsSession().sprites.plain[5].visible, 0);
    EXPECT_EQ(graphicsSession().sprites.plain[6].visible, 0);
    EXPECT_EQ(graphicsSession().sprites.plain[7].visible, 1);
    EXPECT_FALSE(coreProcess().inputSignals.advanceRequest);

    // A shown window stays on leaving, whatever window erasing says: the wait
    // that opened the viewer goes on with its page.
    for (int32_t erase : {0, 1, 2}) {
        restartWithInput("click right\n");
        textRun().lookback.pages = {"甲"};
        graphicsRun().windowLayer.eraseWindow = erase;
        graphicsRun().windowLayer.shown = true;
        ASSERT_TRUE(runLookbackViewer());
        EXPECT_TRUE(graphicsRun().windowLayer.shown) << erase;
    }
}

// Pages the display loop would not write still draw safely, clipped to the window.
TEST_F(LookbackTest, OddPagesDrawSafely) {
    resetWindowLayer();
    std::string many;
    for (int i = 0; i < 2400; ++i) many += "甲乙\n";
    std::string wide(4998, 'a');
    for (const std::string& text : {many, wide, std::string("(甲/"), std::string("(甲/乙"), std::string("甲\x81"),
                                    std::string("(/)"), std::string("()"), std::string("((/乙)/丙)"),
                                    std::string("\\\\\n\n"), std::string("a(b/c)")}) {
        textRun().lookback.pages = {text};
        EXPECT_TRUE(drawLookbackPage(1)) << text.substr(0, 20);
    }
    // A ruby left open ends with its line: the next line is drawn as text.
    textRun().lookback.pages = {"(甲/乙\n丙"};
    ASSERT_TRUE(drawLookbackPage(1));
    EXPECT_TRUE(anyPixel(21, 44, 47, 70, 0xFFFF40));
}

// Vertical text: lines run down from the right-hand column.
TEST_F(LookbackTest, VerticalPage) {
    resetWindowLayer();
    textRun().textWindow.vertical = true;
    textRun().lookback.pages = {"甲乙\n丙"};
    ASSERT_TRUE(drawLookbackPage(1));
    textRun().textWindow.vertical = false;
    auto drawn = [](int column, int row) {
        int x = 0, y = 0;
        textRun().textWindow.vertical = true;
        cellPosition(column, row, x, y);
        textRun().textWindow.vertical = false;
        return anyPixel(x, y, x + 26, y + 26, 0xFFFF40);
    };
    EXPECT_TRUE(drawn(0, 0));
    EXPECT_TRUE(drawn(1, 0));
    EXPECT_TRUE(drawn(0, 1));
    EXPECT_FALSE(drawn(1, 1));
    EXPECT_FALSE(drawn(0, 2));
}

// A page with ruby, a filler-indented line and an ASCII cell, over the window look.
TEST_F(LookbackTest, RubyPageGolden) {
    textSession().glyphSettings.rubyMode = RubyEveryLine;
    graphicsRun().windowLayer.x1 = 8;
    graphicsRun().windowLayer.y1 = 4;
    graphicsRun().windowLayer.x2 = 311;
    graphicsRun().windowLayer.y2 = 115;
    graphicsRun().windowLayer.windowColour = 0x6080A0;
    for (Surface* s : {&graphicsSession().screen.composition, &graphicsRun().scene.background.surface})
        for (int y = 0; y < s->height(); ++y)
            for (int x = 0; x < s->width(); ++x) {
                uint8_t* p = s->row(y) + 3 * x;
                p[0] = static_cast<uint8_t>(60 + y / 4);
                p[1] = static_cast<uint8_t>(40 + x / 8);
                p[2] = 200;
            }
    textRun().lookback.pages = {"(漢字/かんじ)です\n\x81\x40第二行ab"};
    ASSERT_TRUE(drawLookbackPage(1));
    // The ruby stands above the base: y 16 + 2 - 13 = 5 up to the base row at 18.
    EXPECT_TRUE(anyPixel(21, 5, 21 + 52, 18, 0xFFFF40));
    // The indent filler of the second row (y 16 + 28 + 2) is a blank cell.
    EXPECT_FALSE(anyPixel(21, 46, 47, 72, 0xFFFF40));
    EXPECT_TRUE(anyPixel(47, 46, 73, 72, 0xFFFF40));
    textSession().glyphSettings.rubyMode = RubyOff;
    if (!pinnedFontMismatch().empty()) GTEST_SKIP() << "golden text pictures need the pinned font: " << pinnedFontMismatch();
    EXPECT_TRUE(matchesGolden(cropView(graphicsSession().screen.display, 0, 0, 320, 120), "lookback/ruby_page.png"));
}

}  // namespace
