/*
 * Feeds short statement texts straight to the command dispatcher, without a label table or the
 * executor, and turns a thrown EngineExit into a value that tests can compare.
 */
#include "support/script_support.h"

#include "script/commands.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

void setScript(const std::string& text) {
    loadScriptFromText(text);
    scriptSession().source.scriptCursor = 0;
}

void runStatements(const std::string& text, int phase) {
    setScript(text);
    std::string word;
    for (;;) {
        char c = skipBlanksAndNewlines();
        if (c == '\0') break;
        if (c == ':') {
            ++scriptSession().source.scriptCursor;
            continue;
        }
        readWord(word);
        // FAIL also returns from the function; without that, a character that starts no word would
        // keep the loop at the same offset.
        if (word.empty()) FAIL() << "no command at offset " << scriptSession().source.scriptCursor;
        dispatchCommand(word.c_str(), phase);
    }
}

EngineExit expectScriptError(const std::function<void()>& body) {
    try {
        body();
    } catch (const EngineExit& e) {
        EXPECT_EQ(e.reason, plat::EndReason::ErrorBox);
        return e;
    }
    // Reached only when the body returned normally.
    ADD_FAILURE() << "expected a script error";
    return {};
}
