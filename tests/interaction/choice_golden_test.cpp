// Pictures of a drawn choice, compared with goldens made with the pinned font.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/graphics_state.h"
#include "interaction/choice_testing.h"
#include "platform/font/font.h"
#include "support/fake_services.h"
#include "support/golden.h"
#include "support/pinned_font.h"

namespace {

// Compares cropped pictures of a drawn choice with stored goldens. SetUp replaces the base
// fixture's sound callback by one that copies the display at the Decide sound, and each test then
// scripts a click, runs a choice and crops the copy. The callback captures nothing, so it reaches
// the fixture's surface through a static pointer that is set in SetUp and cleared in TearDown.
class ChoiceGolden : public ChoiceTest {
protected:
    static inline Surface* captured = nullptr;

    void SetUp() override {
        ChoiceTest::SetUp();
        captured = &picture;
        // The picture as the player sees it when the choice is decided.
        fakeSound().choice = [](ChoiceSound s, bool) {
            if (s != ChoiceSound::Decide) return;
            captured->create(graphicsSession().screen.display.width(), graphicsSession().screen.display.height());
            captured->blitFrom(0, 0, captured->width(), captured->height(), &graphicsSession().screen.display, 0, 0);
        };
    }
    void TearDown() override {
        captured = nullptr;
        ChoiceTest::TearDown();
    }
    Surface picture;
};

TEST_F(ChoiceGolden, HighlightedItemInTheWindow) {
    if (!pinnedFontMismatch().empty()) GTEST_SKIP() << "golden text pictures need the pinned font: " << pinnedFontMismatch();
    // With the text starting at row 1, row 2 holds the second item, so that one is highlighted in
    // the picture.
    clickAt(100, 40, rowY(2) + 3);
    run("locate 1,1\nselect \"甲乙丙\",*a,\"ab丁\",*b,\"戊\",*c\n*a\n*b\n*c",
        "selectcolor #ffe040,#8080ff");
    ASSERT_TRUE(picture.live());
    EXPECT_TRUE(matchesGolden(cropView(picture, 0, 0, 200, 130), "choice/select_highlight.png"));
}

TEST_F(ChoiceGolden, MenuModeItemsAreCentred) {
    if (!pinnedFontMismatch().empty()) GTEST_SKIP() << "golden text pictures need the pinned font: " << pinnedFontMismatch();
    MenuSelection menu = defaultMenuSelection(26, 28);
    menu.itemColours = {0x555599, 0xaaaaaa, 0xaaaaaa};
    // Three items centred on y 240 start at 212, 240 and 268, so y 240 is the top pixel of the
    // middle item.
    clickAt(100, 300, 240);
    EXPECT_EQ(selectInMenu({"空白", "读取游戏", "离开"}, menu), 1);
    EXPECT_TRUE(matchesGolden(cropView(picture, 240, 200, 160, 100), "choice/menu_centred.png"));
}

}  // namespace
