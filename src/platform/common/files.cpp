// Game file lookup: '\' is a separator and letter case does not matter, as for
// games made on Windows. Folder listings are cached until invalidated.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "platform/common/files.h"
#include "platform/platform.h"

namespace plat {
namespace {

// A folder's entries by their names in lower case; the first in byte order wins.
using Listing = std::unordered_map<std::string, std::string>;
std::unordered_map<std::string, Listing> listingCache;
std::string listingCacheFolder;   // the current folder the cached relative names belong to

// Forgets the listings when the current folder has changed.
void checkCurrentFolder() {
    char buffer[4096];
    std::string now = ::getcwd(buffer, sizeof buffer) ? buffer : "";
    if (now != listingCacheFolder) {
        listingCache.clear();
        listingCacheFolder = now;
    }
}

// ASCII letters in lower case. The second byte of a GBK character can be a
// letter's code and is left alone (UTF-8 sequences have no ASCII bytes).
std::string lowerName(std::string s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x81 && c <= 0xFE) ++i;
        else if (c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool hasHighBytes(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

const Listing& listing(const std::string& folder) {
    auto it = listingCache.find(folder);
    if (it != listingCache.end()) return it->second;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    Listing byLower;
    for (std::string& name : names) byLower.emplace(lowerName(name), std::move(name));
    return listingCache.emplace(folder, std::move(byLower)).first->second;
}

// The entry of `folder` that matches `component`: same bytes, same letters in
// another case, or (for GBK names) the UTF-8 spelling of the same name.
std::string matchComponent(const std::string& folder, const std::string& component) {
    if (exists(folder + component)) return component;
    const Listing& entries = listing(folder);
    auto it = entries.find(lowerName(component));
    if (it == entries.end() && hasHighBytes(component)) it = entries.find(lowerName(gbkToUtf8(component)));
    return it == entries.end() ? std::string() : it->second;
}

}  // namespace

std::string normaliseSeparators(const std::string& name) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string resolvePath(const std::string& name, bool lastMayBeMissing) {
    std::string path = normaliseSeparators(name);
    if (path.empty()) return {};
    if (exists(path)) return path;
    checkCurrentFolder();
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string component = path.substr(pos, slash - pos);
        bool last = slash == path.size();
        pos = slash + 1;
        if (component.empty()) continue;
        if (component == "." || component == "..") {
            resolved += component + (last ? "" : "/");
            continue;
        }
        std::string found = matchComponent(resolved, component);
        if (found.empty()) {
            if (!(last && lastMayBeMissing)) return {};
            found = hasHighBytes(component) ? gbkToUtf8(component) : component;
        }
        resolved += found;
        if (!last) resolved += '/';
    }
    return resolved;
}

std::string findFile(const std::string& name) { return resolvePath(name, false); }

bool fileExists(const std::string& name) {
    std::string path = findFile(name);
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE* openFile(const std::string& name, const char* mode) {
    bool creates = mode[0] == 'w' || mode[0] == 'a';
    std::string path = resolvePath(name, creates);
    if (path.empty()) return nullptr;
    // A folder opens as a file here but reads as nothing sensible (its size
    // comes back as the largest offset): it is no file of the game.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
    bool isNew = creates && !exists(path);
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file && isNew) invalidateFileCache();
    return file;
}

bool readWholeFile(const std::string& name, std::vector<uint8_t>& out) {
    out.clear();
    std::FILE* file = openFile(name, "rb");
    if (!file) return false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        if (size > 0) out.reserve(static_cast<size_t>(size));
        std::rewind(file);
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.insert(out.end(), buffer, buffer + n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void invalidateFileCache() { listingCache.clear(); }

}  // namespace plat
