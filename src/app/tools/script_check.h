// The script checker: walks every statement of the loaded script without
// running it and reports what would stop the game or never run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FindingLevel { Error, Warning, Note };

struct CheckFinding {
    FindingLevel level = FindingLevel::Error;
    std::string file;      // script file name as the error box names it
    int line = 0;          // 1-based
    std::string message;   // UTF-8
};

// A line that holds at least one statement (what coverage counts).
struct StatementLine {
    std::string file;
    int line = 0;
};

struct CheckReport {
    std::vector<CheckFinding> findings;   // in script order, then the end-of-walk findings
    std::vector<StatementLine> statementLines;
    int errors = 0, warnings = 0, notes = 0;
    int64_t bytes = 0;                    // script size
};

struct CheckOptions {
    bool checkFiles = true;   // look media names up in the folder and the archives
};

// Checks the script already loaded into the running engine (loadScript or
// loadScriptFromText). The current folder is the game folder.
CheckReport checkLoadedScript(const CheckOptions& options = {});

// `orvane check [--json] [--quiet] GAME_DIR`: prints the findings and returns
// 0 clean, 1 errors, 2 usage.
int runCheckCommand(int argc, char** argv);

// The lines with statements and the file each belongs to, for the script
// loaded into the running engine.
std::vector<StatementLine> scriptStatementLines();

// The findings as the compilers print them, and as JSON.
std::string formatFindings(const CheckReport& report);
std::string findingsJson(const CheckReport& report);
