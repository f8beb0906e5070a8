/*
 * Drives the script one statement at a time: a pass of the loop looks at the byte under the shared
 * script cursor and, by that byte, steps on or hands over to the host, the label reader or
 * runCommandStatement. Those callees move the cursor, and the next pass starts wherever they left
 * it. Requests to reinitialise, restart or quit are flags polled between statements, so a
 * statement is not cut short here. Savepoints, read-text marks and coverage counts are taken
 * before the statement runs, while the cursor still stands at its start.
 */
#include "script/executor.h"


#include <string>

#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/command_statement.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"


namespace {

// The characters a pass steps over one at a time: blanks, newlines, ':', '~'.
bool isSeparator(char c) {
    constexpr uint64_t below64 = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << ':';
    auto u = static_cast<unsigned char>(c);
    // The range test comes first because '~' (126) and bytes from 0x80 up would shift the 64-bit
    // mask by more than its width.
    return u < 64 ? (below64 >> u) & 1 : u == '~';
}

}  // namespace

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

    // Coverage: one test per statement when off.
    std::vector<uint32_t>& coverage = process.coverage;
    if (process.coverageOn && coverage.size() != static_cast<size_t>(src.scriptLength) + 1)
        coverage.assign(static_cast<size_t>(src.scriptLength) + 1, 0);
    int32_t counted = -1;
    // A '[' line that tagLine refuses is counted in its case and again on the text path; counted
    // turns the second call for the same offset into a no-op.
    auto count = [&](int32_t at) {
        if (coverage.empty() || at == counted || at >= static_cast<int32_t>(coverage.size())) return;
        ++coverage[static_cast<size_t>(at)];
        counted = at;
    };

    std::string word;
    for (;;) {
        if (process.reinitialiseRequested) return;
        if (state.restartRequested) {
            startRun();
            state.restartRequested = 0;
        }
        // A trap that fires moves the cursor, so the byte is fetched only after this check.
        host.trapCheck();
        counted = -1;
        char c = src.scriptBuffer[src.scriptCursor];
        SavepointFlags& savepoints = scriptSession().savepoints;
        if (savepoints.wanted && host.textHookRegistered() &&
            (src.scriptCursor == 0 || src.scriptBuffer[src.scriptCursor - 1] == '\n') && c != '\0' && c != '\t' &&
            c != ' ' && c != ':' && c != '~' && c != '*' && c != ';')
            host.takeSavepoint();
        ReadTextRecord& readText = scriptSession().readText;
        if (readText.present) {
            // isRead must be asked before markRead sets the bit, or new text would look already
            // read and skip mode would never stop for it.
            if (coreSession().readTextMode && !readText.isRead(src.scriptCursor)) coreRun().playModes.skipMode = false;
            readText.markRead(src.scriptCursor);
        }
        switch (c) {
        case '\0':
            // scriptError does not return, so this case cannot run on into the separators.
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
            process.saves->noteLabel(word);
            continue;
        case ';':
            // Stops on the newline or NUL without consuming it; the next pass steps over the one
            // and reports the other.
            while (src.scriptBuffer[src.scriptCursor] != '\n' && src.scriptBuffer[src.scriptCursor] != '\0')
                ++src.scriptCursor;
            continue;
        case '[':
            count(src.scriptCursor);
            if (!host.tagLine(false)) break;
            continue;
        case '>':
            if (!process.switches.english) break;
            count(src.scriptCursor);
            host.literalLine();
            continue;
        case '\x81':
            if (src.scriptBuffer[src.scriptCursor + 1] != '\x79') break;
            count(src.scriptCursor);
            if (!host.tagLine(true)) break;
            continue;
        default:
            break;
        }
        count(src.scriptCursor);
        plat::countStatement();
        if (!isWordStart(c)) {
            host.textStatement(phase);
            continue;
        }
        runCommandStatement(word, phase);
        if (DebugHooks* debug = scriptProcess().debugHooks; debug && debug->stepChecked())
            plat::messageBox("循序执行", "循序执行中");
        if ((phase == 1 && state.defineEnded) || state.quitRequested) return;
        // The separators after a command need no pass each while no read-text
        // record is kept: nothing between them changes what a pass checks.
        if (!scriptSession().readText.present) {
            const char* p = src.scriptBuffer + src.scriptCursor;
            while (isSeparator(*p)) ++p;
            src.scriptCursor = static_cast<int32_t>(p - src.scriptBuffer);
        }
    }
}

void startRun() { scriptProcess().host->startRun(); }

void takeSavepoint() { scriptProcess().host->takeSavepoint(); }
