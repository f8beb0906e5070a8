// Runs whole scripts in-process as the engine does: labels, the define phase
// from *define, then runs from *start until the engine ends.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/engine_exit.h"

// A fresh script state for the next case of a test: the script, labels,
// variables, subroutine stack, user commands and executor flags.
void resetScriptEngine();

// Loads `text` (GBK, as a lone 0.txt), builds the labels and runs both phases.
// Returns how the engine ended; a run phase that returns (a quit or
// re-initialisation request) reports EndReason::Closed.
// A run without an error box must also pass `orvane check` (no errors).
EngineExit runScript(const std::string& text);
// runScript without the checker.
EngineExit runScriptUnchecked(const std::string& text);

class ScriptRunTest : public ::testing::Test {};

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
