// Where the debug window places a command: counting on from an earlier place
// gives what counting from the start gives.
#include <gtest/gtest.h>

#include <string>

#include "ext/debug_window.h"
#include "script/script_state.h"
#include "script/source.h"

namespace {

TEST(DebugLocate, CountingOnAgreesWithCountingFromTheStart) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "mov %" + std::to_string(i) + "," + std::to_string(i * 7) + "\n";
    loadScriptFromText(text);
    DebugLineCount count;
    for (int32_t cursor : {0, 3, 40, 41, 300, 299, 120, 121, 500, scriptSession().source.scriptLength, 7}) {
        SCOPED_TRACE(cursor);
        DebugLocation fresh = locateForDebug(cursor), counted = locateForDebug(cursor, &count);
        EXPECT_EQ(counted.fileNumber, fresh.fileNumber);
        EXPECT_EQ(counted.lineNumber, fresh.lineNumber);
        EXPECT_EQ(counted.lineText, fresh.lineText);
    }
    DebugLocation at = locateForDebug(static_cast<int32_t>(text.find("mov %3,")) + 3);
    EXPECT_EQ(at.lineNumber, 4);
    EXPECT_EQ(at.lineText, "mov %3,21\n");
}

}  // namespace
