#include "script/executor.h"

#include <string>

#include "app/app_window.h"
#include "graphics/archive.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "interaction/buttons.h"
#include "interaction/wait.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/text_display.h"
#include "text/text_line.h"

ExecutorState executor;

namespace {

// A line that is no command, label or comment.
void runTextStatement(int phase) {
    if (textLinePrologue()) return;
    if (phase == 1) scriptError("定义区块错误", "*define区块里不能使用表示文。");
    executor.tagLineDone = 0;
    displayTextLine();
}

}  // namespace

void runExecutor(int phase) {
    if (phase == 1) {
        gotoLabel("define");
        waitLoop.clickTrap.label.clear();
        executor.defineEnded = 0;
    }
    while (isBlank(scriptBuffer[scriptCursor])) ++scriptCursor;

    std::string word;
    for (;;) {
        if (reinitialiseRequested) return;
        if (executor.restartRequested) {
            startRun();
            executor.restartRequested = 0;
        }
        clickTrapCheck();
        char c = scriptBuffer[scriptCursor];
        switch (c) {
        case '\0':
            scriptError("剧本错误", "已到达档案的底端。");
        case '\t':
        case '\n':
        case ' ':
        case ':':
        case '~':
            ++scriptCursor;
            continue;
        case '*':
            readLabelName(word);
            continue;
        case ';':
            while (scriptBuffer[scriptCursor] != '\n' && scriptBuffer[scriptCursor] != '\0')
                ++scriptCursor;
            continue;
        case '[':
            if (!textDisplay.pretextgosubEnabled) break;
            runTagLine(false);
            continue;
        case '>':
            if (!textDisplay.literalText) break;
            displayLiteralLine();
            continue;
        case '\x81':
            if (scriptBuffer[scriptCursor + 1] != '\x79' || !textDisplay.pretextgosubEnabled ||
                !textDisplay.zenkakko)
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
        if ((phase == 1 && executor.defineEnded) || executor.quitRequested) return;
    }
}

void startRun() {
    // The run state of the other parts.
    openArchives();
    resetTextForRun();
    resetScreenForRun();
    resetSpritesForRun();
    resetWaitsForRun();
    resetButtonsForRun();
    clearLocalVariables();
    gotoLabel("start");
    subroutineStack.reset();
    inDefinePhase = 0;
}
