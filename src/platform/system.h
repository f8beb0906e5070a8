// The system services the script reaches beyond the window: the local date
// and time, the registry store, profile (INI) files and starting programs.
// Text is in the engine's code page (GBK) unless a parameter says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// ---------------------------------------------------------------- local time

struct LocalTime {
    int year = 2000;   // full year
    int month = 1;     // 1 .. 12
    int day = 1;       // 1 .. 31
    int hour = 0, minute = 0, second = 0;
};

// The local date and time. Once a fixed start is set (headless runs, --date,
// tests) it is that start plus the seconds of ticks() since it was set, so
// runs are repeatable; otherwise the system's local time.
LocalTime localTime();
// Fixes the clock's start at `start` from now on.
void setLocalTimeStart(const LocalTime& start);
// Parses "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; false when malformed.
bool parseLocalTime(const std::string& text, LocalTime& out);

// ---------------------------------------------------------------- registry

// Values are at most this many bytes; a longer value cannot be read.
constexpr size_t kRegistryValueMax = 255;

// The registry store: the text file `registry.ini` in the player's
// configuration folder (UTF-8), one section per key path below the current
// user ("[Software\Maker\Game]"), one `name=value` line per value. Key paths
// and names compare case-insensitively, '/' and '\' alike. Returns false when
// the key or the value does not exist or the value is longer than
// kRegistryValueMax bytes (in GBK).
bool registryValue(const std::string& keyPath, const std::string& name, std::string& out);
// The file behind the registry store.
std::string registryFile();
// The same lookup in the text of such a file.
bool registryValueIn(const std::string& fileText, const std::string& keyPath, const std::string& name,
                     std::string& out);

// ---------------------------------------------------------------- profile files

// Reads key in section of a profile (INI) text by the profile reader's rules:
// sections and keys compare case-insensitively and are trimmed, the value is
// trimmed, one pair of enclosing quotes ("…" or '…') is stripped, and at most
// `limit` bytes are kept. The first matching section and key count. Missing
// section or key: `fallback`.
std::string profileString(const std::string& text, const std::string& section, const std::string& key,
                          const std::string& fallback = {}, size_t limit = 255);

// ---------------------------------------------------------------- programs

// Splits a command line into arguments as the Windows C runtime does: blanks
// separate arguments outside quotes, quotes group, 2n backslashes before a
// quote give n backslashes and the quote groups, 2n+1 give n backslashes and
// a literal quote, other backslashes are literal, and "" inside a quoted part
// gives one quote. The program name (the first argument) ends at the first
// blank outside quotes, its quotes only group. A lead byte keeps the byte
// after it (GBK).
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Starts a program with these arguments (GBK) without any shell: the name is
// looked up in the game folder (any letter case, '\' as '/') and then on
// PATH; a name ending in ".exe" is tried without the suffix first. Returns
// the process id, or -1 when it could not be started. The child is reaped in
// the background.
int startProgram(const std::vector<std::string>& arguments);

// Opens a document, folder or address with the desktop's default action
// (xdg-open, the target as its one argument). False when it cannot start.
bool openWithDefault(const std::string& target);

}  // namespace plat
