// Game folders and runs of the orvane subcommands for the authors' tools' tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>

// A fresh folder under the temporary folder holding `files` (name -> bytes;
// names UTF-8, contents as given). Removed by the destructor.
using Files = std::map<std::string, std::string>;

class GameFolder {
public:
    explicit GameFolder(const std::map<std::string, std::string>& files);
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct ToolRun {
    int status = -1;
    std::string output;   // stdout and stderr together
};

// Runs the orvane binary with these arguments (each quoted for the shell).
ToolRun runOrvane(const std::string& arguments);
std::string quotedArg(const std::string& s);
std::string readTextFile(const std::filesystem::path& path);
