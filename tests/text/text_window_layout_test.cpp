// The text window: its settings and commands, cell positions in both
// orientations, newline, automatic wrap with indent, kinsoku.
#include "graphics/graphics_state.h"
#include "text/text_state.h"
#include "text_display_testing.h"

namespace {

class TextWindowTest : public TextRunTest {};

int cellX(int column, int row) {
    int x = 0, y = 0;
    cellPosition(column, row, x, y);
    return x;
}
int cellY(int column, int row) {
    int x = 0, y = 0;
    cellPosition(column, row, x, y);
    return y;
}

TEST_F(TextWindowTest, ResetGridAndCellPositionsInBothOrientations) {
    resetWindowLayer();
    resetTextForRun();
    const TextWindow& w = textRun().textWindow;
    EXPECT_EQ(w.originX, 21);
    EXPECT_EQ(w.originY, 16);
    EXPECT_EQ(w.columns, 23);
    EXPECT_EQ(w.rows, 16);
    EXPECT_EQ(w.pitchX, 26);
    EXPECT_EQ(w.pitchY, 28);
    EXPECT_EQ(graphicsRun().windowLayer.x2, 640);
    EXPECT_EQ(graphicsRun().windowLayer.y2, 480);
    EXPECT_EQ(cellX(22, 0), 593);
    EXPECT_EQ(cellY(3, 2), 16 + 2 * 28);
    // Vertical: columns run from the right; the column counter goes down a line.
    textRun().textWindow.vertical = true;
    EXPECT_EQ(cellX(5, 0), 21 + 22 * 26);
    EXPECT_EQ(cellX(5, 22), 21);
    EXPECT_EQ(cellY(5, 0), 16 + 5 * 28);
}

TEST_F(TextWindowTest, SetwindowSettingsAndLooks) {
    EXPECT_ENDS(run("setwindow 8,16,20,15,24,24,1,4,20,1,1,#999999,0,0,639,479\n"
                    "getcursorpos %1,%2"));
    EXPECT_EQ(textRun().textWindow.pitchX, 25);
    EXPECT_EQ(textRun().textWindow.pitchY, 28);
    EXPECT_EQ(textRun().textWindow.columns, 20);
    EXPECT_EQ(graphicsRun().windowLayer.windowColour, 0x999999);
    EXPECT_EQ(graphicsRun().windowLayer.x2, 639);
    EXPECT_FALSE(graphicsRun().windowLayer.shown);
    EXPECT_EQ(num(1), 8);
    EXPECT_EQ(num(2), 16);

    // A "#rrggbb" string is a colour too.
    EXPECT_ENDS(run("setwindow 0,0,10,5,20,20,0,0,0,0,0,\"#102030\",10,20,300,200"));
    EXPECT_EQ(graphicsRun().windowLayer.windowColour, 0x102030);
    EXPECT_EQ(graphicsRun().windowLayer.y2, 200);
}

TEST_F(TextWindowTest, WindowPictureSetsTheRectangleAndSetwindow2KeepsIt) {
    Surface pic;
    pic.create(100, 60, 24);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(pic.saveBmp((folder / "win.bmp").string()));
    Surface big;
    big.create(300, 200, 24);
    ASSERT_TRUE(big.saveBmp((folder / "big.bmp").string()));
    plat::invalidateFileCache();
    // Corners after a picture name are ignored.
    EXPECT_ENDS(run("setwindow 0,0,10,5,20,20,0,0,0,0,0,\"win.bmp\",50,40,639,479"));
    EXPECT_EQ(graphicsRun().windowLayer.windowColour, -1);
    EXPECT_EQ(graphicsRun().windowLayer.x1, 50);
    EXPECT_EQ(graphicsRun().windowLayer.x2, 149);
    EXPECT_EQ(graphicsRun().windowLayer.y2, 99);
    EXPECT_ENDS(run("setwindow 0,0,10,5,20,20,0,0,0,0,0,\"win.bmp\",50,40\nsetwindow2 \"big.bmp\""));
    EXPECT_EQ(graphicsRun().windowLayer.x2, 149);
    EXPECT_EQ(graphicsRun().windowLayer.y2, 99);
    EXPECT_EQ(graphicsRun().windowLayer.picture.width(), 300);
    EXPECT_TRUE(graphicsRun().windowLayer.shown);
    EXPECT_ENDS(run("setwindow2 #ff0000"));
    EXPECT_EQ(graphicsRun().windowLayer.windowColour, 0xFF0000);
    EXPECT_FALSE(graphicsRun().windowLayer.picture.live());
}

TEST_F(TextWindowTest, CommandErrors) {
    EXPECT_ERROR(run("setwindow 0,0,-1,5,20,20,0,0,0,0,0,#000000,0,0,639,479"), "错误",
                 "setwindow的长宽文字数指定有错误。");
    EXPECT_ERROR(run("setwindow3 0,0,5,-2,20,20,0,0,0,0,0,#000000,0,0,639,479"), "错误",
                 "setwindow的长宽文字数指定有错误。");
    EXPECT_ERROR(run("kinsoku maybe"), "错误", "请用on或off指定kinsoku命令。");
}

TEST_F(TextWindowTest, KinsokuListsAndSwitch) {
    const std::string noStart = textSession().glyphSettings.noStart, noEnd = textSession().glyphSettings.noEnd;
    EXPECT_ENDS(run("", "addkinsoku \"\",\"\""));
    EXPECT_EQ(textSession().glyphSettings.noStart, noStart);
    EXPECT_EQ(textSession().glyphSettings.noEnd, noEnd);
    EXPECT_ENDS(run("", "addkinsoku \"＠\",\"＃\""));
    EXPECT_EQ(textSession().glyphSettings.noStart, noStart + "＠");
    EXPECT_EQ(textSession().glyphSettings.noEnd, noEnd + "＃");
    EXPECT_ENDS(run("", "setkinsoku \"\",\"\""));
    EXPECT_TRUE(textSession().glyphSettings.noStart.empty());
    EXPECT_TRUE(textRun().textWindow.kinsoku);
    // The lists hold at most 511 bytes; characters stay whole.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "、";
    EXPECT_ENDS(run("", "setkinsoku \"" + many + "\",\"x" + many + "\""));
    EXPECT_EQ(textSession().glyphSettings.noStart.size(), 510u);
    EXPECT_EQ(textSession().glyphSettings.noEnd.size(), 511u);
    EXPECT_ENDS(run("kinsoku off"));
    EXPECT_FALSE(textRun().textWindow.kinsoku);
}

TEST_F(TextWindowTest, FontAndTateyokoWaitForThePage) {
    // game makes the default face current and in use.
    EXPECT_ENDS(run("", "defaultfont \"Def\""));
    EXPECT_EQ(textSession().textFaces.defaultFace, "Def");
    applyDefaultFace();
    EXPECT_EQ(textSession().textFaces.currentFace, "Def");
    EXPECT_EQ(textRun().textWindow.faceInUse, "Def");
    // font mid-page changes the face in use only at the next text clear.
    EXPECT_ENDS(run("甲\nfont \"SimHei\"\nmov $1,\"x\""));
    EXPECT_EQ(textSession().textFaces.currentFace, "SimHei");
    EXPECT_EQ(textRun().textWindow.faceInUse, "Def");
    EXPECT_ENDS(run("甲\nfont \"SimHei\"\ntextclear"));
    EXPECT_EQ(textRun().textWindow.faceInUse, "SimHei");

    // tateyoko mid-page waits for the page end; at (0, 0) it applies at once.
    EXPECT_ENDS(run("甲\ntateyoko 1"));
    EXPECT_FALSE(textRun().textWindow.vertical);
    EXPECT_ENDS(run("tateyoko 1"));
    EXPECT_TRUE(textRun().textWindow.vertical);
    EXPECT_ENDS(run("甲\ntateyoko 1\n乙\\"));
    EXPECT_TRUE(textRun().textWindow.vertical);
}

TEST_F(TextWindowTest, WrapWithIndentAndNewlines) {
    // 25 characters on a 23-column line: the wrapped line starts at column 2
    // and the page text gets a line end and two fillers.
    const std::string line(50, '0');
    EXPECT_ENDS(run("indent 2\n" + std::string(46, '0') + "bbbb\ngettext $1"));
    EXPECT_EQ(str(1), line.substr(0, 46) + "\x81\x40\x81\x40" + "bbbb");
    EXPECT_EQ(textRun().lookback.current, line.substr(0, 46) + "\n\x81\x40\x81\x40" + "bbbb\n");
    EXPECT_EQ(textRun().textWindow.row, 2);
    EXPECT_EQ(textRun().textWindow.column, 0);

    EXPECT_ENDS(run("locate 5,3\n甲乙\ngetcursorpos %1,%2\ngetcursorpos2 %3,%4\ngetnextline %5,%6"));
    EXPECT_EQ(num(1), 21);
    EXPECT_EQ(num(2), 16 + 4 * 28);
    EXPECT_EQ(num(3), 21 + 6 * 26);
    EXPECT_EQ(num(4), 16 + 3 * 28);
    EXPECT_EQ(num(5), 21);
    EXPECT_EQ(num(6), 16 + 5 * 28);

    // A newline past the last row; br counts too.
    EXPECT_ERROR(run("locate 0,15\n甲"), "错误", "文字超出框线。");
    EXPECT_ERROR(run("locate 0,15\nbr"), "错误", "文字超出框线。");
    // Vertical: the test is against the number of columns.
    EXPECT_ERROR(run("tateyoko 1\nlocate 0,22\n甲"), "错误", "文字超出框线。");
    EXPECT_ENDS(run("tateyoko 1\nlocate 0,21\n甲"));
}

TEST_F(TextWindowTest, AFullWindowEndingInAPageWaitIsNoError) {
    std::string page;
    for (int i = 0; i < 23 * 16; ++i) page += "中";
    EXPECT_ENDS(run(page + "\\\n甲\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21);
    EXPECT_EQ(num(2), 16);
    // One character more does not fit.
    EXPECT_ERROR(run(page + "中"), "错误", "文字超出框线。");
}

TEST_F(TextWindowTest, KinsokuKeepsCharactersTogether) {
    // Column 22 is the last; "。" may not start a line, so "字。" wraps together.
    const std::string row21(21 * 2, '0');
    EXPECT_ENDS(run(row21 + "甲字。\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21 + 26);   // "。" is the second character of row 1
    EXPECT_EQ(num(2), 16 + 28);
    EXPECT_ENDS(run("kinsoku off\n" + row21 + "甲字。\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21);
    EXPECT_EQ(num(2), 16 + 28);
    // "「" may not end a line.
    EXPECT_ENDS(run(row21 + "甲「字\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21 + 26);
    EXPECT_EQ(num(2), 16 + 28);
    // A ruby group is never split.
    EXPECT_ENDS(run(row21 + "(漢字/かんじ)\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21 + 22 * 26);   // the group fits exactly
    EXPECT_ENDS(run(row21 + "甲(漢字/かんじ)\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21 + 26);
    EXPECT_EQ(num(2), 16 + 28);
}

TEST_F(TextWindowTest, TextAndLinkColours) {
    EXPECT_ENDS(run("textcolor #123456\nlinkcolor #010203,\"#040506\""));
    EXPECT_EQ(textRun().textWindow.textColour, 0x123456);
    EXPECT_EQ(textRun().textWindow.linkColour, 0x010203);
    EXPECT_EQ(textRun().textWindow.linkHoverColour, 0x040506);
}

}  // namespace

namespace {

TEST_F(TextWindowTest, HugeCellsAreReportedNotWrappedRound) {
    EXPECT_ERROR(run("locate 2147483647,0\n甲"), "错误！", "文字超出窗口。");
    EXPECT_ERROR(run("locate -2147483647,2147483647\n甲"), "错误！", "文字超出窗口。");
    EXPECT_ERROR(run("indent 2147483647\n" + std::string(48, '0')), "错误！", "文字超出窗口。");
}

}  // namespace
