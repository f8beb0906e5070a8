// Coverage of play-throughs: which statements of the script ran, per file
// and line, written as text (format in docs/headless.md) and as an HTML page.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CoverageData {
    std::vector<std::string> files;                               // in script order
    std::map<std::string, std::map<int, uint64_t>> counts;       // file -> line -> count
    void add(const std::string& file, int line, uint64_t count);
    // Lines with statements, and how many of them ran.
    int64_t lineCount() const;
    int64_t coveredCount() const;
};

// The coverage the running engine recorded (every statement line, 0 for the
// lines that never ran).
CoverageData recordedCoverage();
// Writes FILE (text) and FILE.html for the running engine's script.
bool writeRunCoverage(const std::string& path);

std::string coverageText(const CoverageData& data);
// Parses the text form; false with a message on a malformed file.
bool parseCoverage(const std::string& text, CoverageData& out, std::string& error);
void mergeCoverage(CoverageData& into, const CoverageData& from);
// The script of the running engine with each statement line marked.
std::string coverageHtml(const CoverageData& data);

// `orvane coverage [-o FILE] GAME_DIR COVERAGE_FILE...`: merges runs' files.
int runCoverageCommand(int argc, char** argv);
