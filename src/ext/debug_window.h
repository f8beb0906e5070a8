// The authors' debug window: the command about to run with its place in the
// script, the values its parameters read, step mode, and debuglog.txt.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "script/command_row.h"
#include "script/debug_hooks.h"
#include "script/source.h"

// Where a script offset stands: the file number and the line, and the text
// of that line with its newline, as the command record shows them.
struct DebugLocation {
    int32_t fileNumber = 0;
    int32_t lineNumber = 1;
    std::string lineText;
};
// The count of files and lines up to a script offset; a later offset in the
// same script goes on from an earlier count instead of starting again.
struct DebugLineCount {
    const char* buffer = nullptr;
    int32_t length = -1;
    int32_t position = 0;   // counted up to here
    int32_t file = 0, fileStart = 0, newlines = 0, lastNewline = -1;
    int32_t fileEnds[kScriptFileCount] = {};   // the script's file ends when counted
};
class DebugWindow final : public DebugHooks {
public:
    // The window's text buffer holds 1000 characters with its NUL.
    static constexpr size_t kTextLimit = 999;

    ~DebugWindow() override;
    void showCommand(const std::string& word) override;
    void trace(const std::string& text) override;
    bool stepChecked() override;

    // Opens the window unless it is open (createdebugwindow).
    void create();
    bool isOpen() const { return open_; }
    const std::string& text() const { return debugText_; }

private:
    // The player closed the window: tracing and step mode stop.
    bool stillOpen();
    void show();

    bool open_ = false;
    std::string debugText_;
    DebugLineCount lineCount_;
};

DebugLocation locateForDebug(int32_t cursor, DebugLineCount* count = nullptr);
// The header of a command record, with the two bytes of 命令 stored as Shift-JIS.
std::string debugCommandHeader(int32_t fileNumber, int32_t lineNumber, const std::string& word);

void createDebugWindow();

// createdebugwindow, debuglog.
std::span<const CommandRow> debugCommandRows();
