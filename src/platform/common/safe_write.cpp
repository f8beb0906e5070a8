// Whole-file replacement through a temporary file, file times and removal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "platform/common/files.h"
#include "platform/platform.h"

namespace plat {
namespace {

// A write may take only part of the data, so the rest is offered again until nothing is left. An
// interrupted call is repeated.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Folders whose leftover temporary files (of a write that was killed) have
// been removed in this process.
std::set<std::string> sweptFolders;

// Removes the temporary files replaceFile leaves when it is killed: ".NAME."
// and six characters, beside a file NAME.
void sweepLeftovers(const std::string& folder) {
    // The insert succeeds only the first time, so each folder is swept once per process.
    // replaceFile calls this before it makes its own temporary file, which would match the pattern
    // too.
    if (!sweptFolders.insert(folder).second) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The shortest match is ".a.XXXXXX", nine characters with the second dot seven from the
        // end.
        if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') continue;
        // Cuts the leading dot and the last seven characters, giving "a" here. Without a file of
        // that name beside it, the entry is left alone.
        if (!std::filesystem::exists(entry.path().parent_path() / name.substr(1, name.size() - 8), ec)) continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

// Readers see either the old contents or the new, never a part, because the target's name changes
// hands in one rename at the end. When a step fails, the old file stays as it was.
bool replaceFile(const std::string& name, const void* data, size_t size, bool sync) {
    std::string path = resolvePath(name, true);
    if (path.empty()) return false;
    std::string folder = folderOf(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    sweepLeftovers(folder);
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    // mkstemp replaces the six X in place, so pattern then holds the real name.
    std::string pattern = (folder == "." ? std::string() : folder + "/") + "." + base + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = writeAll(fd, static_cast<const uint8_t*>(data), size);
    // The data must reach the disk before the rename, or a power loss could leave the new name
    // with incomplete contents.
    if (ok && sync) ok = ::fsync(fd) == 0;
    // close stands first so that it also runs after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    if (sync) {
        // Makes the rename itself durable. Its outcome is not reported, since the file is already
        // in place.
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    invalidateFileCache();
    return true;
}

bool removeFile(const std::string& name) {
    std::string path = findFile(name);
    if (path.empty()) return false;
    bool ok = ::unlink(path.c_str()) == 0;
    invalidateFileCache();
    return ok;
}

// False for anything but a regular file, folders included; `out` is then untouched.
bool fileModified(const std::string& name, FileTime& out) {
    std::string path = findFile(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::tm local{};
    time_t t = st.st_mtime;
    if (!::localtime_r(&t, &local)) return false;
    // The year stays counted from 1900 as in tm, so 2024 is 124; the month is moved from 0-11 to
    // 1-12.
    out.year = local.tm_year;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    return true;
}

bool ensureFolder(const std::string& name) {
    std::string path = resolvePath(name, true);
    if (path.empty()) return false;
    bool ok = makeFolders(path);
    invalidateFileCache();
    return ok;
}

bool folderWritable(const std::string& name) {
    std::string path = name.empty() ? std::string(".") : findFile(name);
    // A name that is not found is tested as given, with its separators normalised; access then
    // fails if it does not exist.
    if (path.empty()) path = normaliseSeparators(name);
    return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace plat
