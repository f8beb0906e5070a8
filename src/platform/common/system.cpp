// Local time, the registry store, profile files and starting programs.
#include "platform/system.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/common/files.h"
#include "platform/platform.h"

// The headers need not declare environ, so it is declared here; spawn passes it on and the child
// inherits this process's environment.
extern char** environ;

namespace plat {

namespace {

// ---------------------------------------------------------------- local time

struct FixedClock {
    // Once set, localTime runs from start and ticks instead of the system clock.
    bool set = false;
    std::time_t start = 0;   // seconds, read as UTC fields
    // The ticks() value at which the clock read start; elapsed time is counted from it.
    uint32_t baseTicks = 0;
};
FixedClock fixedClock;

// timegm reads the fields as UTC, and localTime turns them back with gmtime_r, so no time zone or
// daylight saving shift creeps in. May 2024 is passed as year 124, month 4. A day past the month's
// end rolls over: 31 February 2023 becomes 3 March.
std::time_t toSeconds(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return ::timegm(&tm);
}

LocalTime fromTm(const std::tm& tm) {
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// ---------------------------------------------------------------- text helpers

bool isLead(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// ASCII letters lowered; the second byte of a two-byte character is kept.
std::string lowerGbk(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (isLead(out[i])) {
            // The second byte of a GBK character can have the value of an ASCII letter, as in 0x81
            // 0x41; lowering it would give another character.
            ++i;
            continue;
        }
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Works bytewise on GBK too, since second bytes start at 0x40 and no blank is that high. Text of
// blanks alone gives an empty string.
std::string trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) ++a;
    while (b > a && isSpace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// The file's lines, CR LF or LF ended; a UTF-8 byte-order mark is dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // With <= the text after the last LF counts as a line even when empty: "a\n" gives "a" and "",
    // and empty text gives one empty line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        // The last line has no LF; ending it at the text's size puts pos one past the size, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

// A section line "[name]" (blanks before it allowed): its trimmed name.
bool sectionName(const std::string& line, std::string& name) {
    size_t i = 0;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != '[') return false;
    size_t close = line.find(']', i + 1);
    // Without a closing ']' the rest of the line is the name; anything after a ']' is ignored, so
    // "[ Main ] x" gives "Main".
    name = trim(line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
    return true;
}

// A registry key path in one spelling: lowered, '\' for '/', no '\' at
// either end, without a leading HKEY_CURRENT_USER.
std::string keyPathForm(const std::string& path) {
    // For example "HKEY_CURRENT_USER/Software/Foo/" becomes "software\foo". Both sides of a
    // comparison must go through here to match.
    std::string p = lowerGbk(trim(path));
    for (size_t i = 0; i < p.size(); ++i) {
        if (isLead(p[i])) {
            ++i;
            continue;
        }
        if (p[i] == '/') p[i] = '\\';
    }
    // The roots are compared in lower case with '\' separators, so this has to follow the two
    // steps above.
    for (const char* root : {"hkey_current_user\\", "hkcu\\"}) {
        std::string r = root;
        if (p.compare(0, r.size(), r) == 0) p.erase(0, r.size());
    }
    // The root alone has no '\' after it and slips past the loop; it stands for the empty path.
    if (p == "hkey_current_user" || p == "hkcu") p.clear();
    while (!p.empty() && p.front() == '\\') p.erase(p.begin());
    while (!p.empty() && p.back() == '\\' && !(p.size() >= 2 && isLead(p[p.size() - 2]))) p.pop_back();
    return p;
}

// Whether the bytes are well-formed UTF-8.
bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the number of continuation bytes: 0xE4 >> 4 is 14, so two
        // follow. 9 marks a byte that cannot start a character.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // Also refuses the lead bytes 0xC0 and 0xC1, which could only encode ASCII in overlong
        // form, and a sequence cut off by the end of the text.
        if (extra == 9 || (extra && c < 0xC2) || i + extra >= text.size() + (extra ? 0 : 1)) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// ---------------------------------------------------------------- programs

bool executableFile(const std::string& path) {
    struct stat st {};
    // Folders can carry the execute permission too, hence the check for a regular file; stat
    // follows symbolic links.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string& name) {
    // The name must be longer than the ending, so startProgram never strips a bare ".exe" down to
    // an empty name.
    return name.size() > 4 && lowerGbk(name.substr(name.size() - 4)) == ".exe";
}

// Starts a program without waiting for it and gives its process id, or -1. The arguments come by
// value because argv needs writable char pointers, which stay valid while this copy is unchanged.
int spawn(const std::string& file, bool searchPath, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets only the standard streams, every signal at its default
    // and none blocked.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ::posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // Both calls return an error number directly rather than through errno. Only posix_spawnp
    // looks through PATH.
    int rc = searchPath ? ::posix_spawnp(&pid, file.c_str(), &actions, &attributes, argv.data(), environ)
                        : ::posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    // An ended child stays a zombie until someone waits for it, so a detached thread does that.
    // The exit status is dropped.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return pid;
}

}  // namespace

// ---------------------------------------------------------------- local time

void setLocalTimeStart(const LocalTime& start) {
    // With set already true, localTime no longer takes its start from the options.
    fixedClock.set = true;
    fixedClock.start = toSeconds(start);
    // The clock reads start at this moment and moves on with ticks().
    fixedClock.baseTicks = ticks();
}

bool parseLocalTime(const std::string& text, LocalTime& out) {
    LocalTime t;
    char tail = 0;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                        &t.second, &tail);
    // A full match gives 6; any character after the seconds is read into tail, makes it 7 and is
    // refused. A date alone gives 3 and must be exactly 10 characters, like "2024-05-01"; its time
    // fields keep their defaults.
    if (n != 3 && n != 6) return false;
    if (n == 3 && text.size() != 10) return false;
    if (t.year < 1900 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    // Written only on success, so a refused text leaves the caller's value as it was.
    out = t;
    return true;
}

LocalTime localTime() {
    // Headless runs fix the clock at the first call, unless setLocalTimeStart came first. With no
    // date, or one that does not parse, LocalTime's defaults are the start.
    if (!fixedClock.set && options().headless) {
        LocalTime start;
        if (!options().date.empty()) parseLocalTime(options().date, start);
        fixedClock.set = true;
        fixedClock.start = toSeconds(start);
        fixedClock.baseTicks = 0;   // the virtual clock's start
    }
    std::tm tm{};
    if (fixedClock.set) {
        // Ticks count as milliseconds: 90500 of them after a start of 12:00:00 give 12:01:30.
        std::time_t now = fixedClock.start + static_cast<std::time_t>((ticks() - fixedClock.baseTicks) / 1000);
        ::gmtime_r(&now, &tm);
    } else {
        std::time_t now = std::time(nullptr);
        ::localtime_r(&now, &tm);
    }
    return fromTm(tm);
}

// ---------------------------------------------------------------- registry

std::string registryFile() { return configFolder() + "registry.ini"; }

bool registryValueIn(const std::string& fileText, const std::string& keyPath, const std::string& name,
                     std::string& out) {
    const std::string wantedKey = keyPathForm(keyPath);
    // An empty name asks for the key's default value, stored under "@".
    const std::string wantedName = lowerGbk(name.empty() ? std::string("@") : trim(name));
    bool inKey = false;
    // UTF-8 as written by Linux tools; a file that is not UTF-8 is taken as GBK.
    for (const std::string& line : lines(validUtf8(fileText) ? utf8ToGbk(fileText) : fileText)) {
        std::string section;
        if (sectionName(line, section)) {
            // A key may appear in several sections; entries in each of them are considered, and
            // the first matching name wins.
            inKey = keyPathForm(section) == wantedKey;
            continue;
        }
        if (!inKey) continue;
        size_t eq = line.find('=');
        // The line splits at its first '=', so a value may itself contain '='.
        if (eq == std::string::npos || lowerGbk(trim(line.substr(0, eq))) != wantedName) continue;
        std::string value = trim(line.substr(eq + 1));
        // An overlong value ends the lookup as not found, with out untouched, rather than being
        // cut.
        if (value.size() > kRegistryValueMax) return false;
        out = value;
        return true;
    }
    return false;
}

bool registryValue(const std::string& keyPath, const std::string& name, std::string& out) {
    // The file is read anew on each call, so edits show at the next lookup. A missing file looks
    // the same as a missing value.
    std::FILE* f = std::fopen(registryFile().c_str(), "rb");
    if (!f) return false;
    // At most 16 MiB is kept; the rest of a larger file is ignored.
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (16u << 20)) text.append(buffer, n);
    std::fclose(f);
    return registryValueIn(text, keyPath, name, out);
}

// ---------------------------------------------------------------- profile files

std::string profileString(const std::string& text, const std::string& section, const std::string& key,
                          const std::string& fallback, size_t limit) {
    const std::string wantedSection = lowerGbk(trim(section));
    const std::string wantedKey = lowerGbk(trim(key));
    bool inSection = false, sectionSeen = false;
    for (const std::string& line : lines(text)) {
        std::string name;
        if (sectionName(line, name)) {
            // Reaching any section line after the wanted section ends the search, so a later
            // section of the same name is not read.
            if (sectionSeen && inSection) break;   // only the first such section counts
            inSection = lowerGbk(name) == wantedSection;
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || lowerGbk(trim(line.substr(0, eq))) != wantedKey) continue;
        std::string value = trim(line.substr(eq + 1));
        // One pair of matching quotes is removed after trimming, so blanks inside them survive.
        // The length check keeps a lone quote from being taken as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The limit is in bytes and applies after the quotes are gone. A key with an empty value
        // returns empty text, not the fallback.
        if (value.size() > limit) value.resize(limit);
        return value;
    }
    std::string out = fallback;
    if (out.size() > limit) out.resize(limit);
    return out;
}

// ---------------------------------------------------------------- programs

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // The program name: quotes only group.
    while (i < n && blank(line[i])) ++i;
    if (i >= n) return args;
    {
        // Backslashes are ordinary characters in the program name, unlike in the arguments below.
        std::string name;
        bool quoted = false;
        for (; i < n; ++i) {
            char c = line[i];
            if (isLead(c) && i + 1 < n) {
                name += c;
                name += line[++i];
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && blank(c)) break;
            name += c;
        }
        args.push_back(name);
    }
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            // The second byte of a GBK character can equal a backslash, so the pair is copied
            // whole before the escape handling sees it.
            if (isLead(c) && i + 1 < n) {
                arg += c;
                arg += line[i + 1];
                i += 2;
                continue;
            }
            if (c == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                // Backslashes are special only before a quote, where each two give one. An odd one
                // left over makes the quote literal: \\\" gives \". After an even run the quote is
                // left for the next round, which treats it as grouping.
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside quotes, a doubled quote gives one quote character and the quoting goes
                // on: "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && blank(c)) break;
            arg += c;
            ++i;
        }
        // Added even when empty, so "" on the command line yields an empty argument.
        args.push_back(arg);
    }
    return args;
}

// Tries each candidate name as a file found by findFile, then through PATH, and returns the first
// process id, or -1 when none starts. The child's argv[0] keeps the name as the caller gave it.
int startProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<std::string> argv;
    for (const std::string& a : arguments) argv.push_back(gbkToUtf8(a));
    std::vector<std::string> names;
    const std::string program = normaliseSeparators(arguments[0]);
    // For "tool.exe" the name "tool" comes first, so a program without the ending is preferred to
    // the .exe file.
    if (endsWithExe(program)) names.push_back(program.substr(0, program.size() - 4));
    names.push_back(program);
    for (const std::string& name : names) {
        std::string local = findFile(name);
        if (!local.empty() && executableFile(local)) {
            if (local.find('/') == std::string::npos) local = "./" + local;
            if (int pid = spawn(local, false, argv); pid > 0) return pid;
        }
        // A name with a folder part is not looked up in PATH.
        if (name.find('/') == std::string::npos) {
            if (int pid = spawn(gbkToUtf8(name), true, argv); pid > 0) return pid;
        }
    }
    return -1;
}

bool openWithDefault(const std::string& target) {
    // True means only that xdg-open started; whether it could open the target is not known here.
    return spawn("xdg-open", true, {"xdg-open", gbkToUtf8(target)}) > 0;
}

}  // namespace plat
