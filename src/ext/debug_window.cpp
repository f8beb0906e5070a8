/*
 * Shows script authors the command about to run and the values it reads, and copies both to a log
 * while logging is on. Opening the window installs the object as the script's debug hooks;
 * showCommand then starts a new text for each command and trace appends to it. Both first check
 * that the window still exists, and the hooks are taken out once it is found closed.
 */
#include "ext/debug_window.h"

#include <cstdio>
#include <cstring>

#include "ext/ext_state.h"
#include "platform/debug_window.h"
#include "script/lexer.h"
#include "script/script_state.h"

namespace {

// debuglog.txt in the game folder, appended to and never truncated.
void appendToLog(const std::string& bytes) {
    // Binary mode writes the bytes exactly as passed, so callers supply their own CR LF. If the
    // file cannot be opened, the record is dropped.
    std::FILE* f = std::fopen("debuglog.txt", "ab");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void cutToBuffer(std::string& text) {
    if (text.size() > DebugWindow::kTextLimit) text.resize(DebugWindow::kTextLimit);
}

}  // namespace

// Counts newlines before the cursor, not at it. With text "ab\ncd\nef", file ends 2 and 7 and
// cursor 7, offset 3 starts file 1 with one newline already counted; the second newline makes n 2,
// so the line is 2 - 1 + 1 = 2 and its text "ef".
DebugLocation locateForDebug(int32_t cursor, DebugLineCount* count) {
    const ScriptSource& src = scriptSession().source;
    const char* buffer = src.scriptBuffer;
    DebugLineCount local;
    DebugLineCount& c = count ? *count : local;
    // Statements handed in from outside lie beyond the script: never kept.
    bool keep = count && cursor <= src.scriptLength;
    // An earlier count serves only the same buffer, length and file ends, and only forwards; a
    // jump back counts again from offset 0.
    if (!keep || c.buffer != buffer || c.length != src.scriptLength || cursor < c.position ||
        std::memcmp(c.fileEnds, src.fileEndTable, sizeof c.fileEnds) != 0) {
        c = DebugLineCount{};
        c.buffer = buffer;
        c.length = src.scriptLength;
        std::memcpy(c.fileEnds, src.fileEndTable, sizeof c.fileEnds);
    }
    int32_t i = c.file, a = c.fileStart, n = c.newlines, last = c.lastNewline;
    for (int32_t j = c.position; j < cursor; ++j) {
        if (i < kScriptFileCount - 1 && j > src.fileEndTable[i]) {
            ++i;
            a = n;
        }
        if (buffer[j] == '\n') {
            ++n;
            last = j;
        }
    }
    if (keep) {
        c.position = cursor;
        c.file = i;
        c.fileStart = a;
        c.newlines = n;
        c.lastNewline = last;
    } else if (count) {
        // After an offset beyond the script the caller's count is left empty, so the next call
        // starts afresh.
        c = DebugLineCount{};
    }
    DebugLocation loc;
    loc.fileNumber = i;
    loc.lineNumber = n - a + 1;
    const char* from = buffer + last + 1;
    const char* to = from;
    while (*to && *to != '\n') ++to;
    loc.lineText.assign(from, *to == '\n' ? to + 1 : to);
    return loc;
}

std::string debugCommandHeader(int32_t fileNumber, int32_t lineNumber, const std::string& word) {
    char head[64];
    std::snprintf(head, sizeof head, "%d.txt line:%d ", fileNumber, lineNumber);
    return std::string(head) + "\x96\xBD\x97\xDF" + ":" + word + "\r\n> ";
}

DebugWindow::~DebugWindow() {
    if (open_) plat::closeDebugWindow();
}

void DebugWindow::create() {
    // open_ can be stale after the player closes the window, so the platform is asked too and a
    // closed window can be reopened.
    if (open_ && plat::debugWindowOpen()) return;
    if (!plat::openDebugWindow(coreProcess().screenHeight)) return;
    open_ = true;
    debugText_.clear();
    scriptProcess().debugHooks = this;
}

bool DebugWindow::stillOpen() {
    if (plat::debugWindowOpen()) return true;
    open_ = false;
    scriptProcess().debugHooks = nullptr;
    return false;
}

void DebugWindow::show() { plat::setDebugWindowText(debugText_); }

void DebugWindow::showCommand(const std::string& word) {
    if (!stillOpen()) return;
    DebugLocation loc = locateForDebug(scriptSession().source.scriptCursor, &lineCount_);
    debugText_ = debugCommandHeader(loc.fileNumber, loc.lineNumber, word) + loc.lineText;
    cutToBuffer(debugText_);
    show();
    if (coreSession().debugLogOn) appendToLog(debugText_ + "\r\n");
}

void DebugWindow::trace(const std::string& text) {
    if (!stillOpen()) return;
    debugText_ += "\r\n" + text;
    // The cut keeps the first 999 bytes: later values of a long command no longer show in the
    // window, but the log still gets them whole.
    cutToBuffer(debugText_);
    show();
    if (coreSession().debugLogOn) {
        // Written as a text-mode stream writes it: each newline as CR LF.
        std::string line;
        for (char c : text + "\n") {
            if (c == '\n') line += '\r';
            line += c;
        }
        appendToLog(line);
    }
}

bool DebugWindow::stepChecked() { return stillOpen() && plat::debugStepChecked(); }

void createDebugWindow() { extProcess().debugWindow.create(); }

namespace {

void cmdCreatedebugwindow() { createDebugWindow(); }


}  // namespace

std::span<const CommandRow> debugCommandRows() {
    static constexpr CommandRow rows[] = {
        {"createdebugwindow", CommandGroup::DefineOnly, "debugging", "",
         "Opens the debug window below the game window: each command, its line and the values it reads",
         cmdCreatedebugwindow},
    };
    return rows;
}
