/*
 * Gives the tool tests a scratch game folder and a way to run the orvane binary through the shell.
 * A run's output and exit status travel through two temporary files, which are read back and then
 * deleted. Process id plus an atomic counter keep names apart between parallel test processes and
 * within one.
 */
#include "tools_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>


namespace fs = std::filesystem;

GameFolder::GameFolder(const std::map<std::string, std::string>& files) {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("orvane-tools-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A folder left by an earlier process with the same id would otherwise mix its files in.
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const auto& [name, content] : files) {
        fs::path p = path_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
}

GameFolder::~GameFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string quotedArg(const std::string& s) {
    std::string out = "'";
    // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readTextFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ToolRun runOrvane(const std::string& arguments) {
    static std::atomic<int> counter{0};
    fs::path out = fs::temp_directory_path() / ("orvane-tools-out-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter++));
    std::string command = "( SDL_AUDIODRIVER=dummy " + quotedArg(ORVANE_BIN) + " " + arguments + " >" +
                          quotedArg(out.string()) + " 2>&1 </dev/null ); echo $? >" + quotedArg(out.string() + ".status");
    ToolRun run;
    if (std::system(command.c_str()) != -1) run.status = std::atoi(readTextFile(out.string() + ".status").c_str());
    run.output = readTextFile(out);
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(out.string() + ".status", ec);
    return run;
}
