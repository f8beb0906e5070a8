/*
 * Runs the game binary headless on a set of script files and gathers what it did into a GameRun.
 * runGame writes the files, builds a shell command with a time limit, then reads back the exit
 * status, trace, variable dump and error output from a private work folder before deleting it. The
 * parsers turn the trace and dump text into entries and a map, which the GameRun accessors query
 * by event kind or variable number.
 */
#include "support/run_game.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// A file that does not exist reads as empty, so a run that wrote no trace or dump gives empty
// results instead of an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Inside single quotes the shell takes everything literally except the quote itself, which must
// close, escape and reopen: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Turns \t, \n and \r into control characters; any other escaped character stands for itself, so a
// doubled backslash gives one. A lone backslash at the end is kept.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// A folder of its own, whatever runs in parallel.
std::filesystem::path freshFolder() {
    // mkdtemp replaces the X's in this string in place and creates the folder in the same step, so
    // two runs cannot get the same one.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the game");
    return pattern;
}

}  // namespace

// A line holds tab-separated time, kind and fields: 12, msgbox, Title, Text gives time 12, kind
// msgbox and two fields. Splitting comes before unescaping, so an escaped tab stays inside its
// field.
std::vector<TraceEntry> parseTrace(const std::string& text) {
    std::vector<TraceEntry> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            parts.push_back(line.substr(start, tab - start));
        // The rest after the last tab is always added, even when empty, so parts[0] exists below.
        parts.push_back(line.substr(start));
        TraceEntry e;
        e.time = std::strtoll(parts[0].c_str(), nullptr, 10);
        if (parts.size() > 1) e.kind = unescape(parts[1]);
        for (size_t i = 2; i < parts.size(); ++i) e.fields.push_back(unescape(parts[i]));
        out.push_back(std::move(e));
    }
    return out;
}

std::map<std::string, std::string> parseVarDump(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The first equals sign ends the name; later ones belong to the value. Lines without one,
        // including empty lines, are skipped, which also makes line[0] valid below.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Only $ variables in quotes are unescaped; other values stay as written. The size check
        // keeps a single quote character from counting as both ends.
        if (line[0] == '$' && value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string raw = value.substr(1, value.size() - 2);
            value.clear();
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    char e = raw[++i];
                    value += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                } else {
                    value += raw[i];
                }
            }
        }
        out[line.substr(0, eq)] = value;
    }
    return out;
}

std::string GameRun::msgboxTitleGbk() const { return plat::utf8ToGbk(msgboxTitle); }
std::string GameRun::msgboxTextGbk() const { return plat::utf8ToGbk(msgboxText); }

std::vector<std::string> GameRun::fieldsOf(const std::string& kind) const {
    // An event without fields adds an empty string, so the result has one item per event of that
    // kind, in trace order.
    std::vector<std::string> out;
    for (const TraceEntry& e : trace)
        if (e.kind == kind) out.push_back(e.fields.empty() ? std::string() : e.fields[0]);
    return out;
}

int GameRun::num(int n) const {
    // Keys carry their prefix, as in %5; a variable absent from the dump reads as 0.
    auto it = vars.find("%" + std::to_string(n));
    return it == vars.end() ? 0 : std::atoi(it->second.c_str());
}

std::string GameRun::str(int n) const {
    auto it = vars.find("$" + std::to_string(n));
    // The dump is UTF-8 while the caller gets GBK, so the stored text is converted on each call.
    return it == vars.end() ? std::string() : plat::utf8ToGbk(it->second);
}

GameRun runGame(const std::map<std::string, std::string>& files, const GameRunOptions& options) {
    GameRun run;
    // The run's own files (trace, dump, lock) live apart from the game folder,
    // which alone is kept on request.
    std::filesystem::path work = freshFolder();
    std::filesystem::path game = options.folder.empty() ? freshFolder() : std::filesystem::path(options.folder);
    // File names are given in GBK and become UTF-8 on disk; contents are written byte for byte. A
    // name may include subfolders, which are created.
    for (const auto& [name, content] : files) writeFile(game / plat::gbkToUtf8(name), content);
    run.folder = game.string();

    // The environment text goes in unquoted so that it can hold several assignments and the shell
    // can expand them. Paths and arguments are quoted.
    std::string command = options.environment + " XDG_RUNTIME_DIR=" + quoted(work.string()) + " timeout -s KILL " + std::to_string(options.realTimeLimit) + " " +
                          quoted(ORVANE_BIN) + " --headless --trace " + quoted((work / "trace.tsv").string()) +
                          " --dump-vars " + quoted((work / "vars.txt").string());
    if (!options.input.empty()) {
        writeFile(work / "input.txt", options.input);
        command += " --input " + quoted((work / "input.txt").string());
    }
    // Zero is a real limit and is passed on; a negative value leaves the option out.
    if (options.maxTime >= 0) command += " --max-time " + std::to_string(options.maxTime);
    for (const std::string& arg : options.extraArgs) command += " " + quoted(arg);
    command += " " + quoted(game.string()) + " </dev/null >/dev/null 2>" + quoted((work / "stderr.txt").string());
    // The shell reports the status itself, so no wait-status decoding is needed.
    std::string shell = "( " + command + " ); echo $? > " + quoted((work / "status").string());
    if (std::system(shell.c_str()) != -1) run.status = std::atoi(readFile(work / "status").c_str());
    // 137 is 128 plus signal 9; it is mapped to 124, the status timeout gives for an ordinary
    // expiry, so callers test for one value.
    if (run.status == 137) run.status = 124;   // killed by timeout -s KILL

    // Everything needed from the work folder is read into the result before the folder is removed
    // below.
    run.trace = parseTrace(readFile(work / "trace.tsv"));
    run.varsText = readFile(work / "vars.txt");
    run.vars = parseVarDump(run.varsText);
    run.stdErr = readFile(work / "stderr.txt");
    // With several message boxes the last one's title and text remain.
    for (const TraceEntry& e : run.trace)
        if (e.kind == "msgbox" && e.fields.size() >= 2) {
            run.hadMsgbox = true;
            run.msgboxTitle = e.fields[0];
            run.msgboxText = e.fields[1];
        }
    // The trace must end with an exit entry whose first field is errorbox; the emptiness checks
    // come first because back() and fields[0] need an element.
    bool errorBox = !run.trace.empty() && run.trace.back().kind == "exit" && !run.trace.back().fields.empty() &&
                    run.trace.back().fields[0] == "errorbox";
    // The script check is for runs that got through: an error box, status 1 or a timeout skips it.
    // A finding is recorded as a non-fatal failure, so the run is still cleaned up and returned.
    if (options.checkScript && !errorBox && run.status != 1 && run.status != 124) {
        std::string check = "( " + quoted(ORVANE_BIN) + " check " + quoted(game.string()) + " >" +
                            quoted((work / "check.txt").string()) + " 2>&1 ); echo $? > " +
                            quoted((work / "check_status").string());
        if (std::system(check.c_str()) != -1 && std::atoi(readFile(work / "check_status").c_str()) != 0) {
            ADD_FAILURE() << "orvane check finds errors in a script that ran without an error box:\n"
                          << readFile(work / "check.txt");
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    // A folder supplied by the caller is never deleted. When the run's own folder goes, its path
    // is cleared so that the result does not name a missing folder.
    if (!options.keepFolder && options.folder.empty()) {
        std::filesystem::remove_all(game, ec);
        run.folder.clear();
    }
    return run;
}
