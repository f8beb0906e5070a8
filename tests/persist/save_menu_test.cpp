// The lines of the save and load menu.
#include <gtest/gtest.h>

#include "persist/savepoint.h"
#include "platform/platform.h"

namespace {

TEST(SaveMenuLine, NumbersDatesAndEmptySlots) {
    plat::FileTime t;
    t.month = 9;
    t.day = 18;
    t.hour = 7;
    t.minute = 5;
    EXPECT_EQ(saveMenuLine("存档", 3, 9, &t), "存档３　　９月１８日　７時０５分");
    EXPECT_EQ(saveMenuLine("存档", 3, 12, &t), "存档　３　　９月１８日　７時０５分");
    EXPECT_EQ(saveMenuLine("存档", 12, 12, nullptr), "存档１２　－－－－－－－－－－－－");
}

}  // namespace
