#include "script/executor.h"


#include <string>

#include "core/engine_state.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"


void runExecutor(int phase) {
    ExecutorHost& host = *scriptProcess().host;
    if (phase == 1) {
        gotoLabel("define");
        host.defineStarts();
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
        host.trapCheck();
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
            if (!host.tagLine(false)) break;
            continue;
        case '>':
            if (!coreProcess().switches.english) break;
            host.literalLine();
            continue;
        case '\x81':
            if (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor + 1] != '\x79' ||
                !host.tagLine(true))
                break;
            continue;
        default:
            break;
        }
        if (!isWordStart(c)) {
            host.textStatement(phase);
            continue;
        }
        readWord(word);
        dispatchCommand(word.c_str(), phase);
        if ((phase == 1 && scriptProcess().executor.defineEnded) || scriptProcess().executor.quitRequested) return;
    }
}

void startRun() { scriptProcess().host->startRun(); }
