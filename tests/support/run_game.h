// Whole-engine runs for tests: writes a game folder, runs the orvane binary
// headless with a trace and a variable dump, and reads back what happened.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TraceEntry {
    int64_t time = 0;                  // virtual ms
    std::string kind;
    std::vector<std::string> fields;   // UTF-8, unescaped
};

struct GameRunOptions {
    std::string input;                 // input script text (UTF-8); empty: none
    int64_t maxTime = 600000;          // virtual ms; -1: no limit
    std::vector<std::string> extraArgs;
    int realTimeLimit = 120;           // seconds before the run is killed (status 124)
    bool keepFolder = false;           // leave the game folder (GameRun::folder); the caller removes it
    // After a run without an error box, `orvane check` must find no error in
    // the game's script (the test fails with its findings otherwise).
    bool checkScript = true;
    std::string folder;                // run in this existing game folder (kept) instead of a fresh one
    std::string environment;           // "NAME=value ..." set for the engine
};

struct GameRun {
    int status = -1;                   // exit status; 124: killed by the real-time limit
    std::string folder;                // the game folder, when kept (else empty)
    std::vector<TraceEntry> trace;
    std::map<std::string, std::string> vars;   // "%5" -> "12", "$3" -> text (UTF-8, unquoted)
    std::string varsText;              // the dump as written
    std::string stdErr;                // what the engine printed on stderr

    bool hadMsgbox = false;            // the last message box (UTF-8, and GBK like test literals)
    std::string msgboxTitle, msgboxText;
    std::string msgboxTitleGbk() const;
    std::string msgboxTextGbk() const;

    // The first field of every trace entry of this kind, in order (UTF-8).
    std::vector<std::string> fieldsOf(const std::string& kind) const;
    // Value of a numeric variable (0 when not dumped) and of a string variable
    // in GBK ("" when not dumped).
    int num(int n) const;
    std::string str(int n) const;
};

// Writes `files` (name -> bytes; GBK names and contents as test literals give
// them) into a fresh folder under the temporary folder and runs the engine there.
GameRun runGame(const std::map<std::string, std::string>& files, const GameRunOptions& options = {});

// Parses trace text and variable dumps (exposed for the helper's own tests).
std::vector<TraceEntry> parseTrace(const std::string& text);
std::map<std::string, std::string> parseVarDump(const std::string& text);
