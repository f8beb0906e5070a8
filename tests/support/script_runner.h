// Runs whole scripts in-process as the engine does: labels, the define phase
// from *define, then runs from *start until the engine ends.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "app/engine_exit.h"

// Clears the script, variables, labels, the subroutine stack, the user
// commands and the executor flags, and fills the command table.
void resetScriptEngine();

// Loads `text` (GBK, as a lone 0.txt), builds the labels and runs both phases.
// Returns how the engine ended; a run phase that returns (a quit or
// re-initialisation request) reports EndReason::Closed.
EngineExit runScript(const std::string& text);

class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override { resetScriptEngine(); }
};

// Asserts that the run ended in the error box with this title and message.
#define EXPECT_RUN_ERROR(script, title_, message_)                    \
    do {                                                              \
        EngineExit e_ = runScript(script);                            \
        EXPECT_EQ(e_.reason, plat::EndReason::ErrorBox) << e_.text;   \
        EXPECT_EQ(e_.title, std::string(title_)) << e_.text;          \
        EXPECT_EQ(e_.message, std::string(message_)) << e_.text;      \
    } while (0)

// Asserts that the run reached `end`.
#define EXPECT_RUN_ENDS(script)                                       \
    do {                                                              \
        EngineExit e_ = runScript(script);                            \
        EXPECT_EQ(e_.reason, plat::EndReason::Ended) << e_.text;      \
    } while (0)
