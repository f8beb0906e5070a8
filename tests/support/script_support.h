// Helpers for tests of the script language: a clean script state, running a
// few statements given as text, and catching the error box.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/engine_exit.h"

// Tests of the script language (each runs against a fresh engine).
class ScriptTest : public ::testing::Test {};

// Loads `text` as the whole script (as a lone 0.txt) with the cursor at 0.
void setScript(const std::string& text);
// Runs `text` as statements: commands separated by ':' or line ends, each
// dispatched in the given phase (1 define, 0 run), until the end of the text.
void runStatements(const std::string& text, int phase = 1);
// Runs `body`, which must end in the error box; returns what it reported.
EngineExit expectScriptError(const std::function<void()>& body);

// Asserts that `body` ends with exactly this title and message (GBK literals).
#define EXPECT_SCRIPT_ERROR(body, title_, message_)                 \
    do {                                                            \
        EngineExit e_ = expectScriptError([&] { body; });           \
        EXPECT_EQ(e_.title, std::string(title_));                   \
        EXPECT_EQ(e_.message, std::string(message_));               \
    } while (0)
