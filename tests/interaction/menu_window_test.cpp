// The menu window settings: the tint behind the engine's menus and the
// pitches the right-click menu places its items by.
#include <gtest/gtest.h>

#include "graphics/graphics_state.h"
#include "interaction/choice_testing.h"
#include "interaction/interaction_state.h"
#include "interaction/menu_window.h"

namespace {

class MenuWindowTest : public ChoiceTest {};

TEST_F(MenuWindowTest, TheMenuColourTintsTheWholeScreen) {
    Surface& d = graphicsSession().screen.display;
    d.fillRect(0, 0, d.width(), d.height(), 0xFFFFFF);
    interactionSession().menuWindow.colour = 0x996633;
    tintDisplayForMenu();
    for (int y : {0, d.height() - 1}) {
        for (int x : {0, d.width() - 1}) {
            const uint8_t* p = d.row(y) + 3 * x;   // B, G, R
            EXPECT_EQ(p[0], 0x33) << x << "," << y;
            EXPECT_EQ(p[1], 0x66) << x << "," << y;
            EXPECT_EQ(p[2], 0x99) << x << "," << y;
        }
    }
}

TEST_F(MenuWindowTest, TheRightClickMenuPlacesItsItemsByTheMenuPitches) {
    // Three items at menu pitch y 40: item k spans y 200 + 40 k ... 239 + 40 k,
    // so y 205 is the first item (at the default pitch 28 it would be none).
    backend->click(100, plat::ButtonRight);
    clickAt(300, 300, 205);
    backend->click(400, plat::ButtonRight);   // leaves the save menu
    backend->click(500);
    run("文字@\nmov %1,1", "menusetwindow 26,26,0,14,0,0,#999999\nrmenu \"存档\",save,\"读取\",load,\"结束\",end\n");
    EXPECT_EQ(num(1), 1);
    int chosen = 0;
    for (const auto& t : backend->traces) chosen += t.second == "rmenu";
    EXPECT_EQ(chosen, 1);   // the save item
}

}  // namespace
