// The player's folders, the private temporary folder and the instance lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/common/files.h"
#include "platform/common/session.h"
#include "platform/platform.h"

namespace plat {
namespace {

// Empty until tempFolder creates the folder, and again after its removal.
std::string temporaryFolder;
pid_t temporaryFolderOwner = 0;   // a forked child (message boxes fork) must not remove it
int lockFd = -1;

// A variable that is set but empty counts as unset.
std::string environmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string homeFolder() { return environmentOr("HOME", "/tmp"); }

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string systemTempFolder() { return withSlash(environmentOr("TMPDIR", "/tmp")); }

void removeTempFolderAtExit() { removeTempFolder(); }

}  // namespace

bool makeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The folder's existence decides, not the result of the creation, which reports false when the
    // folder was already there.
    return std::filesystem::is_directory(path, ec);
}

std::string dataFolder() {
    std::string game = gameFolder();
    return dataFolderFor(game, ::access(game.c_str(), W_OK) == 0);
}

std::string dataFolderFor(const std::string& game, bool writable) {
    if (writable) return withSlash(game);
    // A path that ends in a slash has an empty file name, which is why "game" stands in below.
    std::string name = std::filesystem::path(game).filename().string();
    std::string folder = withSlash(environmentOr("XDG_DATA_HOME", homeFolder() + "/.local/share")) +
                         "orvane/" + (name.empty() ? "game" : name) + "/";
    makeFolders(folder);
    return folder;
}

std::string configFolder() {
    std::string folder = withSlash(environmentOr("XDG_CONFIG_HOME", homeFolder() + "/.config")) + "orvane/";
    makeFolders(folder);
    return folder;
}

const std::string& tempFolder() {
    if (temporaryFolder.empty()) {
        std::string pattern = systemTempFolder() + "orvane-XXXXXX";
        // mkdtemp replaces the six X in place, so the pattern holds the real name afterwards. If
        // it fails, the result is empty and the next call tries again.
        if (::mkdtemp(pattern.data())) {
            temporaryFolder = pattern + "/";
            temporaryFolderOwner = ::getpid();
            // The folder can be removed and created anew, but the exit handler is registered once.
            static bool registered = false;
            if (!registered) std::atexit(removeTempFolderAtExit);
            registered = true;
        }
    }
    return temporaryFolder;
}

void removeTempFolder() {
    // A forked child inherits both the folder name and the exit handler, so the process id tells
    // whether this process created the folder.
    if (temporaryFolder.empty() || ::getpid() != temporaryFolderOwner) return;
    std::error_code ec;
    std::filesystem::remove_all(temporaryFolder, ec);
    temporaryFolder.clear();
}

// The readable part is cut to 40 bytes and other characters become underscores, so different games
// could share it; the hash of the full path tells them apart.
std::string instanceLockPath() {
    std::string path = gameFolder();
    uint64_t hash = 1469598103934665603ull;   // FNV-1a: the same name for every build
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    std::string name = std::filesystem::path(path).filename().string();
    std::string safe;
    for (char c : name.substr(0, 40))
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    // Sixteen hex digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return withSlash(environmentOr("XDG_RUNTIME_DIR", systemTempFolder())) + "orvane-" + safe + "-" + hex + ".lock";
}

// Returns false only when the lock is held elsewhere. The lock lasts as long as the descriptor
// stays open, so it is kept in lockFd, and the system drops it when the process ends, even after a
// crash.
bool acquireInstanceLock() {
    // A second open of the same file would conflict with our own lock.
    if (lockFd >= 0) return true;
    // Close-on-exec keeps a program started from here from holding the lock on after the player
    // has ended.
    int fd = ::open(instanceLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;   // no lock possible: do not keep the player out
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd = fd;
    return true;
}

// The explicit unlock frees the lock even if a forked child still has a copy of the descriptor.
// The file itself stays on disk.
void releaseInstanceLock() {
    if (lockFd < 0) return;
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    lockFd = -1;
}

}  // namespace plat
