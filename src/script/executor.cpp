#include "script/executor.h"

#include "app/engine.h"

#include <string>

#include "core/engine_state.h"
#include "graphics/archive.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "interaction/buttons.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/text_display.h"
#include "text/text_line.h"
#include "text/text_state.h"


namespace {

// A line that is no command, label or comment.
void runTextStatement(int phase) {
    if (textLinePrologue()) return;
    if (phase == 1) scriptError("定义区块错误", "*define区块里不能使用表示文。");
    scriptProcess().executor.tagLineDone = 0;
    displayTextLine();
}

}  // namespace

void runExecutor(int phase) {
    if (phase == 1) {
        gotoLabel("define");
        interactionSession().waitLoop.clickTrap.label.clear();
        scriptProcess().executor.defineEnded = 0;
    }
    while (isBlank(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor])) ++scriptSession().source.scriptCursor;

    std::string word;
    for (;;) {
        if (coreProcess().reinitialiseRequested) return;
        if (scriptProcess().executor.restartRequested) {
            startRun();
            scriptProcess().executor.restartRequested = 0;
        }
        clickTrapCheck();
        char c = scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor];
        switch (c) {
        case '\0':
            scriptError("剧本错误", "已到达档案的底端。");
        case '\t':
        case '\n':
        case ' ':
        case ':':
        case '~':
            ++scriptSession().source.scriptCursor;
            continue;
        case '*':
            readLabelName(word);
            continue;
        case ';':
            while (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\n' && scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\0')
                ++scriptSession().source.scriptCursor;
            continue;
        case '[':
            if (!textSession().textDisplay.pretextgosubEnabled) break;
            runTagLine(false);
            continue;
        case '>':
            if (!coreProcess().switches.english) break;
            displayLiteralLine();
            continue;
        case '\x81':
            if (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor + 1] != '\x79' || !textSession().textDisplay.pretextgosubEnabled ||
                !textSession().textDisplay.zenkakko)
                break;
            runTagLine(true);
            continue;
        default:
            break;
        }
        if (!isWordStart(c)) {
            runTextStatement(phase);
            continue;
        }
        readWord(word);
        dispatchCommand(word.c_str(), phase);
        if ((phase == 1 && scriptProcess().executor.defineEnded) || scriptProcess().executor.quitRequested) return;
    }
}

void startRun() {
    renewRun();
    // The run state of the other parts.
    openArchives();
    resetTextForRun();
    resetScreenForRun();
    resetSpritesForRun();
    resetWaitsForRun();
    resetButtonsForRun();
    clearLocalVariables();
    gotoLabel("start");
    coreProcess().inDefinePhase = 0;
}
