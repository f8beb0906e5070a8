// The files that outlive a game: the global variables (gloval.sav), the
// read-text record (kidoku.dat), the player's settings (envdata) and the logs
// of the pictures and labels seen (Zerurad.dat, Orvllog.dat); where they and
// the save files live.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

constexpr size_t kLogEntryLimit = 10000;
constexpr size_t kLogEntrySize = 511;
// Every byte of a log entry is stored combined with this one by exclusive-or.
// With the quote character itself as the byte, a quote can appear in a stored
// entry only where the entry held a NUL, which no name holds.
constexpr uint8_t kLogScramble = 0x22;

// A log of names: upper case, '\' separators, each once.
struct NameLog {
    bool on = false;
    std::vector<std::string> entries;
    std::unordered_set<std::string> index;
    // Adds a name (normalised); false when it was already there or the log is full.
    bool add(const std::string& name);
    bool contains(const std::string& name) const;
    void clear() {
        entries.clear();
        index.clear();
    }
};
std::string normaliseLogName(const std::string& name);
// The log file's bytes, and the entries read back from them.
std::string writeLogText(const NameLog& log);
void readLogText(const uint8_t* data, size_t size, NameLog& log);

struct PersistentSettings {
    bool globalOn = false;                // globalon
    NameLog fileLog;                      // filelog
    NameLog labelLog;                     // labellog
};

// The player's settings of envdata.
struct EnvData {
    int32_t fullScreen = 0;
    int32_t soundOn = 1;
    int32_t speedChoice = 1;
    int32_t pageMode = 0;
    std::string font;
    int32_t cdOn = 1;
    std::string cdDrive;
    int32_t voiceVolume = 0, effectVolume = 0, musicVolume = 0;
    int32_t readTextMode = 0;
    int32_t bgmDownMode = 0;
    std::string saveFolder;
    int32_t autoModeTime = 0;
};
std::vector<uint8_t> writeEnvData(const EnvData& env);
// Missing fields keep the values `env` holds.
void parseEnvData(const uint8_t* data, size_t size, EnvData& env);

// The application's side of envdata: what the player chose, and how it is
// put back (through the system menu's commands). This default keeps nothing.
class EnvironmentSettings {
public:
    virtual ~EnvironmentSettings() = default;
    // Fills the fields the application owns (sound, CD, volumes).
    virtual void collect(EnvData& /*env*/) {}
    // Takes fields 7 to 10 (CD drive, volumes).
    virtual void take(const EnvData& /*env*/) {}
    // Posts the font menu's entry for the face (the default entry for the
    // default face).
    virtual void postFont(const std::string& /*face*/) {}
};

// Global variables from the border N to 4095: the file's bytes, and reading
// them back (a value that cannot be read is 0, a string ends at the file's end).
std::vector<uint8_t> writeGlobals();
void readGlobals(const uint8_t* data, size_t size);

// Where a persistent file is written: the game folder when it can be written,
// else the player's data folder for the game; inSaveFolder: inside savedir.
std::string persistWritePath(const std::string& name, bool inSaveFolder);
// Where it is read from: the player's data folder first, then the game
// folder; empty when neither holds it.
std::string persistReadPath(const std::string& name, bool inSaveFolder);
// Creates the savedir folder where saves are written.
void ensureSaveFolder();

// Start-up and reset steps.
void readEnvSaveFolder();
void loadGlobals();
void applyEnvironment();
void loadReadBitmap();
void loadLogs();
// Writes kidoku.dat, gloval.sav (globalon), envdata and the logs that are on.
void savePersistentFiles();
