#include "script/executor.h"


#include <string>

#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"


void runExecutor(int phase) {
    ScriptProcess& process = scriptProcess();
    ExecutorState& state = process.executor;
    ExecutorHost& host = *process.host;
    ScriptSource& src = scriptSession().source;
    if (phase == 1) {
        gotoLabel("define");
        host.defineStarts();
        state.defineEnded = 0;
    }
    while (isBlank(src.scriptBuffer[src.scriptCursor])) ++src.scriptCursor;

    std::string word;
    for (;;) {
        if (process.reinitialiseRequested) return;
        if (state.restartRequested) {
            startRun();
            state.restartRequested = 0;
        }
        host.trapCheck();
        char c = src.scriptBuffer[src.scriptCursor];
        switch (c) {
        case '\0':
            scriptError("剧本错误", "已到达档案的底端。");
        case '\t':
        case '\n':
        case ' ':
        case ':':
        case '~':
            ++src.scriptCursor;
            continue;
        case '*':
            readLabelName(word);
            continue;
        case ';':
            while (src.scriptBuffer[src.scriptCursor] != '\n' && src.scriptBuffer[src.scriptCursor] != '\0')
                ++src.scriptCursor;
            continue;
        case '[':
            if (!host.tagLine(false)) break;
            continue;
        case '>':
            if (!process.switches.english) break;
            host.literalLine();
            continue;
        case '\x81':
            if (src.scriptBuffer[src.scriptCursor + 1] != '\x79' || !host.tagLine(true)) break;
            continue;
        default:
            break;
        }
        plat::countStatement();
        if (!isWordStart(c)) {
            host.textStatement(phase);
            continue;
        }
        readWord(word);
        dispatchCommand(word.c_str(), phase);
        if ((phase == 1 && state.defineEnded) || state.quitRequested) return;
    }
}

void startRun() { scriptProcess().host->startRun(); }
