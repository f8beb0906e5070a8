/*
 * Turns the engine's record of executed script statements into counts per file and line, and
 * writes them as tab-separated text and as an HTML page. The engine counts by byte offset in the
 * script buffer; recordedCoverage maps those offsets to lines and lays them over a list of the
 * statement lines that starts at zero. The text form can be parsed back, which lets
 * runCoverageCommand add up several runs. The recording and the page read the script from the
 * current session, so a script must be loaded before either is made, while parsing, merging and
 * writing text need no engine.
 */
#include "app/tools/coverage.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/engine.h"
#include "app/tools/script_check.h"
#include "core/engine_exit.h"
#include "platform/platform.h"
#include "script/script_state.h"
#include "script/source.h"

namespace {

// Every line of the loaded script: its file, number and first byte.
struct ScriptLine {
    // An index into fileEndTable, turned into a name by scriptFileName.
    int file;
    // Counts from 1 and starts again in each numbered file.
    int line;
    // Byte offsets into scriptBuffer; the text of the line is start up to but not including end.
    int32_t start;
    int32_t end;   // the newline (or the end of the buffer)
};

// Cuts the joined script buffer into lines. The result is ordered by offset, and recordedCoverage
// depends on that order.
std::vector<ScriptLine> scriptLines() {
    const ScriptSource& src = scriptSession().source;
    std::vector<ScriptLine> out;
    int file = 0, line = 1;
    int32_t start = 0;
    // A script that does not come from numbered files is treated as file 0 throughout, with one
    // run of line numbers.
    bool numbered = src.scriptFromNumberedFiles;
    for (int32_t k = 0; k < src.scriptLength; ++k) {
        if (src.scriptBuffer[k] != '\n') continue;
        out.push_back({file, line, start, k});
        ++line;
        start = k + 1;
        if (numbered) {
            // A loop and not a single step, because a file may add no text. With ends 9, 9 and 30,
            // the newline at offset 9 moves from file 0 past file 1 to file 2. The bound keeps the
            // index inside the name tables built by the callers.
            while (file < kScriptFileCount - 1 && src.fileEndTable[file] <= k) {
                ++file;
                line = 1;
            }
        }
    }
    // A last line without a newline still counts; a script that ends in a newline gets no extra
    // empty line.
    if (start < src.scriptLength) out.push_back({file, line, start, src.scriptLength});
    return out;
}

std::string fileNameOf(int file) { return scriptFileName(file); }

// Works character by character, so an ampersand it has just written is not escaped again. Quotes
// are escaped because file names also go into attributes, and the carriage return left over from a
// CRLF line end is dropped.
std::string htmlText(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '\r') continue;
        else out += c;
    }
    return out;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

}  // namespace

// Adding a count of 0 is meaningful: it registers the line as one that holds statements. The files
// list keeps the order of first appearance, which the sorted map would lose.
void CoverageData::add(const std::string& file, int line, uint64_t count) {
    auto it = counts.find(file);
    if (it == counts.end()) {
        files.push_back(file);
        it = counts.emplace(file, std::map<int, uint64_t>{}).first;
    }
    it->second[line] += count;
}

int64_t CoverageData::lineCount() const {
    int64_t n = 0;
    for (const auto& [file, lines] : counts) n += static_cast<int64_t>(lines.size());
    return n;
}

int64_t CoverageData::coveredCount() const {
    int64_t n = 0;
    // Each comparison adds 1 or 0, so a line counts once however often it ran.
    for (const auto& [file, lines] : counts)
        for (const auto& [line, count] : lines) n += count > 0;
    return n;
}

CoverageData recordedCoverage() {
    CoverageData data;
    for (const StatementLine& s : scriptStatementLines()) data.add(s.file, s.line, 0);
    const std::vector<uint32_t>& counts = scriptProcess().coverage;
    // Without recorded counters the result is still complete, with each statement line at 0.
    if (counts.empty()) return data;
    // A line's count is that of its most-run statement.
    std::vector<ScriptLine> lines = scriptLines();
    // Names are built once here instead of once per counter in the loop.
    std::vector<std::string> names(kScriptFileCount);
    for (int i = 0; i < kScriptFileCount; ++i) names[static_cast<size_t>(i)] = fileNameOf(i);
    std::map<std::pair<std::string, int>, uint64_t> best;
    // The offsets k only rise, so li moves forward and the lines are walked once. With lines
    // ending at 9 and 20, offset 12 steps past the first line and stops at the second.
    size_t li = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        if (!counts[k]) continue;
        while (li + 1 < lines.size() && lines[li].end < static_cast<int32_t>(k)) ++li;
        if (lines.empty()) break;
        uint64_t& b = best[{names[static_cast<size_t>(lines[li].file)], lines[li].line}];
        // Two statements on one line that ran 3 and 5 times give 5, not 8.
        b = std::max<uint64_t>(b, counts[k]);
    }
    for (const auto& [where, count] : best) {
        // Adding 0 first makes sure the file is in the files list; writing to counts alone would
        // leave a file that the output loops do not visit.
        data.add(where.first, where.second, 0);
        uint64_t& c = data.counts[where.first][where.second];
        c = std::max(c, count);
    }
    return data;
}

// The first line has to match what parseCoverage expects, so the two change together. Lines come
// out in rising order within each file, because the inner map is sorted.
std::string coverageText(const CoverageData& data) {
    std::string out = "# orvane coverage 1\n";
    for (const std::string& file : data.files) {
        for (const auto& [line, count] : data.counts.at(file))
            out += file + "\t" + std::to_string(line) + "\t" + std::to_string(count) + "\n";
    }
    return out;
}

// Entries read before an error stay in out, so callers pass a fresh object and drop it on failure.
// A line that occurs twice has its counts added.
bool parseCoverage(const std::string& text, CoverageData& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool headerSeen = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            // Other lines that begin with # are skipped as comments; only this prefix is checked
            // for the version.
            if (line.rfind("# orvane coverage ", 0) == 0) {
                if (line != "# orvane coverage 1") {
                    error = "line " + std::to_string(number) + ": unknown coverage format version";
                    return false;
                }
                headerSeen = true;
            }
            continue;
        }
        // For "0.txt<tab>12<tab>3" the tabs are at 5 and 8, which gives the name "0.txt", the line
        // "12" and the count "3". A missing first tab also leaves t2 at npos, so one test covers
        // both.
        size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) {
            error = "line " + std::to_string(number) + ": expected FILE<tab>LINE<tab>COUNT";
            return false;
        }
        char* end = nullptr;
        std::string ln = line.substr(t1 + 1, t2 - t1 - 1), cnt = line.substr(t2 + 1);
        long l = std::strtol(ln.c_str(), &end, 10);
        // Text left after the digits is an error, as in "12x". The empty field needs its own test,
        // because strtol then stops at the terminator and looks successful.
        if (ln.empty() || *end || l < 1) {
            error = "line " + std::to_string(number) + ": bad line number";
            return false;
        }
        unsigned long long c = std::strtoull(cnt.c_str(), &end, 10);
        if (cnt.empty() || *end) {
            error = "line " + std::to_string(number) + ": bad count";
            return false;
        }
        out.add(line.substr(0, t1), static_cast<int>(l), c);
    }
    // Tested after the loop, so an empty file is refused as well.
    if (!headerSeen) {
        error = "not an orvane coverage file (no '# orvane coverage 1' line)";
        return false;
    }
    return true;
}

// Counts are summed, so runs with 3 and 4 give 7. Lines at 0 are carried over too and stay in the
// total.
void mergeCoverage(CoverageData& into, const CoverageData& from) {
    for (const std::string& file : from.files)
        for (const auto& [line, count] : from.counts.at(file)) into.add(file, line, count);
}

std::string coverageHtml(const CoverageData& data) {
    std::vector<ScriptLine> lines = scriptLines();
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Script coverage</title>\n"
        "<style>body{font-family:monospace}table{border-collapse:collapse}td{padding:0 6px;white-space:pre}"
        "td.n,td.c{text-align:right;color:#777}tr.hit{background:#e6ffe6}tr.miss{background:#ffd7d7}"
        "h2{font-size:1em}</style></head><body>\n";
    char buf[160];
    std::snprintf(buf, sizeof buf, "<h1>Script coverage: %lld of %lld statement lines ran</h1>\n",
                  static_cast<long long>(data.coveredCount()), static_cast<long long>(data.lineCount()));
    out += buf;
    out += "<p>Lines in red hold statements that never ran; green lines ran (the count is the times the "
           "line's most-run statement started).</p>\n<ul>\n";
    for (const std::string& file : data.files) {
        const auto& c = data.counts.at(file);
        int64_t hit = 0;
        for (const auto& [l, n] : c) hit += n > 0;
        // Only the numbers go through the fixed buffer; the file name, whose length is not known,
        // is appended as a string.
        std::snprintf(buf, sizeof buf, "</a>: %lld of %lld</li>\n", static_cast<long long>(hit),
                      static_cast<long long>(c.size()));
        out += "<li><a href=\"#" + htmlText(file) + "\">" + htmlText(file) + buf;
    }
    out += "</ul>\n";
    const ScriptSource& src = scriptSession().source;
    std::vector<std::string> names(kScriptFileCount);
    for (int i = 0; i < kScriptFileCount; ++i) names[static_cast<size_t>(i)] = fileNameOf(i);
    for (const std::string& file : data.files) {
        const auto& c = data.counts.at(file);
        out += "<h2 id=\"" + htmlText(file) + "\">" + htmlText(file) + "</h2>\n<table>\n";
        // Each file picks its own lines from the whole script. A file in the data that the loaded
        // script does not have gets a heading and an empty table.
        for (const ScriptLine& l : lines) {
            if (names[static_cast<size_t>(l.file)] != file) continue;
            auto it = c.find(l.line);
            // The script bytes are GBK and the page declares UTF-8, so each line is converted
            // before it is escaped.
            std::string text = plat::gbkToUtf8(std::string(src.scriptBuffer + l.start, src.scriptBuffer + l.end));
            // Three cases: a line without statements has no colour and an empty count, a statement
            // line at 0 is a miss, and any higher count is a hit.
            const char* cls = it == c.end() ? "" : it->second ? " class=\"hit\"" : " class=\"miss\"";
            std::string count = it == c.end() ? "" : std::to_string(it->second);
            out += "<tr" + std::string(cls) + "><td class=\"n\">" + std::to_string(l.line) + "</td><td class=\"c\">" +
                   count + "</td><td>" + htmlText(text) + "</td></tr>\n";
        }
        out += "</table>\n";
    }
    return out + "</body></html>\n";
}

bool writeRunCoverage(const std::string& path) {
    CoverageData data = recordedCoverage();
    bool ok = writeFile(path, coverageText(data));
    // The page is written first in this expression, so it is attempted even when the text file
    // failed.
    return writeFile(path + ".html", coverageHtml(data)) && ok;
}

// Returns 0 on success, 1 when a file cannot be read, parsed or written or the script cannot be
// loaded, and 2 for wrong usage or a failed platform start.
int runCoverageCommand(int argc, char** argv) {
    const char* usage = "usage: orvane coverage [-o FILE] GAME_DIR COVERAGE_FILE...\n";
    std::string output, dir;
    std::vector<std::string> inputs;
    // Arguments start at 2, after the program and the subcommand. An -o without a value falls
    // through to the unknown option message.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orvane coverage: unknown option '%s'\n%s", a.c_str(), usage);
            return 2;
        } else if (dir.empty()) {
            dir = a;
        } else {
            inputs.push_back(a);
        }
    }
    if (dir.empty() || inputs.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    CoverageData merged;
    // All inputs are read before the platform starts, so a bad file ends the command early.
    for (const std::string& path : inputs) {
        std::string text, error;
        if (!readFile(path, text)) {
            std::fprintf(stderr, "orvane coverage: cannot read %s\n", path.c_str());
            return 1;
        }
        CoverageData one;
        if (!parseCoverage(text, one, error)) {
            std::fprintf(stderr, "orvane coverage: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        mergeCoverage(merged, one);
    }
    if (output.empty()) output = "coverage.txt";
    // Resolved before plat::init, so the place of the report depends only on the folder the
    // command was started in.
    output = std::filesystem::absolute(output).string();
    plat::Options options;
    options.headless = true;
    options.gameDir = dir;
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "orvane coverage: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    {
        // The block ends the engine's life before plat::quit is called.
        auto engine = std::make_unique<Engine>();
        try {
            loadScript();
            // Lines no run reached still belong in the report.
            CoverageData all;
            for (const StatementLine& s : scriptStatementLines()) all.add(s.file, s.line, 0);
            // Merging into the fresh list keeps the files in script order; files known only from
            // the inputs follow at the end.
            mergeCoverage(all, merged);
            if (!writeFile(output, coverageText(all)) || !writeFile(output + ".html", coverageHtml(all))) {
                std::fprintf(stderr, "orvane coverage: cannot write %s\n", output.c_str());
                status = 1;
            } else {
                std::printf("orvane coverage: %lld of %lld statement lines ran (%s, %s.html)\n",
                            static_cast<long long>(all.coveredCount()), static_cast<long long>(all.lineCount()),
                            output.c_str(), output.c_str());
            }
        } catch (const EngineExit& exit) {
            // The message is held in GBK and is converted for the terminal.
            std::fprintf(stderr, "orvane coverage: the script cannot be loaded: %s\n",
                         plat::gbkToUtf8(exit.message).c_str());
            status = 1;
        }
    }
    plat::quit();
    return status;
}
