/*
 * Turns the state that outlives a single game into files and back: global variables, read-text
 * bits, the player's settings and two name logs. The upper functions convert between memory and
 * bytes; the lower ones pick a folder, read or write there, and exchange the result with the
 * session. The save folder's name is itself kept in envdata, so readEnvSaveFolder has to run
 * before the loaders that look inside that folder. savePersistentFiles writes nothing until
 * filesActive is set.
 */
#include "persist/persistent_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/window.h"
#include "persist/persist_state.h"
#include "persist/save_bytes.h"
#include "platform/platform.h"
#include "script/command_row.h"
#include "script/error.h"
#include "script/variables.h"

// ---------------------------------------------------------------- logs

std::string normaliseLogName(const std::string& name) {
    // The cut comes before the comparison, so two names that agree in their first 511 bytes count
    // as one entry.
    std::string out = name.substr(0, kLogEntrySize);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // The byte after a lead byte can look like an ASCII letter: in the pair 0x81 0x61 the
        // second byte is no 'a', and raising it to 0x41 would give another character. A lead byte
        // at the very end has no partner and passes through unchanged.
        if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
            ++i;   // the second byte of a two-byte character stays
            continue;
        }
        if (c == '/') out[i] = '\\';
        else if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    }
    return out;
}

bool NameLog::add(const std::string& name) {
    std::string entry = normaliseLogName(name);
    if (entry.empty() || index.count(entry)) return false;
    // A full log keeps its entries and takes no more.
    if (entries.size() >= kLogEntryLimit) return false;
    // The set takes its copy first, because the move into entries gives the string away.
    index.insert(entry);
    entries.push_back(std::move(entry));
    return true;
}

bool NameLog::contains(const std::string& name) const { return index.count(normaliseLogName(name)) != 0; }

std::string writeLogText(const NameLog& log) {
    std::string out = std::to_string(log.entries.size()) + "\n";
    for (const std::string& e : log.entries) {
        out += '"';
        // 'A' (0x41) is stored as 0x63; the same exclusive-or in readLogText turns it back.
        for (char c : e) out += static_cast<char>(static_cast<uint8_t>(c) ^ kLogScramble);
        out += '"';
    }
    return out;
}

void readLogText(const uint8_t* data, size_t size, NameLog& log) {
    log.clear();
    size_t p = 0;
    int64_t count = 0;
    bool digits = false;
    while (p < size && data[p] >= '0' && data[p] <= '9') {
        // Capping at each digit keeps a long number from overflowing: "99999" goes 9, 99, 999,
        // 9999 and then stops at 10000.
        count = std::min<int64_t>(count * 10 + (data[p] - '0'), kLogEntryLimit);
        digits = true;
        ++p;
    }
    if (!digits || p >= size || data[p] != '\n') return;
    ++p;
    for (int64_t k = 0; k < count; ++k) {
        // Entries follow each other with nothing between the quotes. At the first malformed one
        // reading stops, and the entries before it are kept.
        if (p >= size || data[p] != '"') return;
        const uint8_t* close = static_cast<const uint8_t*>(std::memchr(data + p + 1, '"', size - p - 1));
        if (!close) return;
        std::string entry;
        for (const uint8_t* q = data + p + 1; q < close; ++q) entry += static_cast<char>(*q ^ kLogScramble);
        p = static_cast<size_t>(close - data) + 1;
        // add normalises again and drops duplicates, so the log can end up with fewer entries than
        // the count in the file.
        log.add(entry);
    }
}

// ---------------------------------------------------------------- envdata

std::vector<uint8_t> writeEnvData(const EnvData& e) {
    std::vector<uint8_t> out;
    {
        // The inner block ends the writer before the return: its destructor trims the buffer,
        // which grows in steps, to the bytes written.
        ByteWriter w(out, kSaveImageSize);
        w.putInt(e.fullScreen);
        w.putInt(e.soundOn);
        w.putInt(e.speedChoice);
        w.putInt(e.pageMode);
        w.putString(e.font);
        w.putInt(e.cdOn);
        w.putString(e.cdDrive);
        w.putInt(e.voiceVolume);
        w.putInt(e.effectVolume);
        w.putInt(e.musicVolume);
        w.putInt(e.readTextMode);
        w.putInt(e.bgmDownMode);
        w.putString(e.saveFolder);
        // parseEnvData takes a 0 here as a missing field, so a time of 0 goes out as 99999 and is
        // turned back into 0 on reading.
        w.putInt(e.autoModeTime == 0 ? 99999 : e.autoModeTime);
    }
    return out;
}

void parseEnvData(const uint8_t* data, size_t size, EnvData& e) {
    ByteReader r(data, size);
    // The reader stays marked short once a field runs past the end, so a file that stops early
    // sets its leading fields and leaves the later ones as they were. The order of the calls below
    // must match writeEnvData, since the bytes carry no field names.
    auto num = [&](int32_t& v) {
        int32_t x = r.getInt();
        if (!r.ranShort()) v = x;
    };
    auto str = [&](std::string& v) {
        if (r.atEnd()) return;
        std::string x = r.getString(255);
        if (!r.ranShort()) v = x;
    };
    num(e.fullScreen);
    num(e.soundOn);
    num(e.speedChoice);
    num(e.pageMode);
    str(e.font);
    num(e.cdOn);
    str(e.cdDrive);
    num(e.voiceVolume);
    num(e.effectVolume);
    num(e.musicVolume);
    num(e.readTextMode);
    num(e.bgmDownMode);
    str(e.saveFolder);
    int32_t t = 0;
    num(t);
    if (t != 0) e.autoModeTime = t == 99999 ? 0 : t;
}

// ---------------------------------------------------------------- globals

namespace {

// Clamped so that the loops stay inside the variable arrays; a border equal to kVariableCount
// means there are no globals, and the loops do nothing.
int32_t border() { return std::clamp(scriptProcess().firstGlobalVariable, 0, kVariableCount); }

}  // namespace

std::vector<uint8_t> writeGlobals() {
    std::vector<uint8_t> out;
    bool full = false;
    {
        ByteWriter w(out, kSaveImageSize);
        const VariableStore& v = scriptSession().variables;
        for (int32_t i = border(); i < kVariableCount; ++i) {
            w.putInt(v.numVariables[i]);
            w.putString(v.strVariables[i]);
        }
        full = w.overflow();
    }
    // Raised only after the block, once the writer is gone; the incomplete bytes are not returned.
    if (full) scriptError("错误", "存档过大");
    return out;
}

void readGlobals(const uint8_t* data, size_t size) {
    VariableStore& v = scriptSession().variables;
    ByteReader r(data, size);
    for (int32_t i = border(); i < kVariableCount; ++i) {
        v.numVariables[i] = r.getInt();
        // The limit is given because getString would otherwise cut a global at 255 bytes.
        v.strVariables[i] = r.getString(kSaveImageSize);
    }
}

// ---------------------------------------------------------------- folders

namespace {

std::string inFolder(const std::string& name, bool inSaveFolder) {
    const std::string& folder = persistSession().saveSettings.folder;
    return inSaveFolder && !folder.empty() ? folder + "/" + name : name;
}

// The player's data folder when it is not the game's own.
std::string separateDataFolder() {
    const std::string data = plat::dataFolder();
    // Empty when the game folder can be written, which leaves the paths relative to it. The
    // callers put the result directly before the name, with no separator added.
    return plat::folderWritable("") ? std::string() : data;
}

}  // namespace

std::string persistWritePath(const std::string& name, bool inSaveFolder) {
    return separateDataFolder() + inFolder(name, inSaveFolder);
}

std::string persistReadPath(const std::string& name, bool inSaveFolder) {
    const std::string relative = inFolder(name, inSaveFolder);
    const std::string data = separateDataFolder();
    // Looking first where persistWritePath writes lets a saved copy hide the one in the game
    // folder, which still serves until there is such a copy.
    if (!data.empty() && plat::fileExists(data + relative)) return data + relative;
    return plat::fileExists(relative) ? relative : std::string();
}

void ensureSaveFolder() {
    const std::string& folder = persistSession().saveSettings.folder;
    if (!folder.empty()) plat::ensureFolder(separateDataFolder() + folder);
}

// ---------------------------------------------------------------- steps

namespace {

bool readFile(const std::string& name, bool inSaveFolder, std::vector<uint8_t>& bytes) {
    const std::string path = persistReadPath(name, inSaveFolder);
    return !path.empty() && plat::readWholeFile(path, bytes);
}

bool writeFile(const std::string& name, bool inSaveFolder, const void* data, size_t size) {
    if (inSaveFolder) ensureSaveFolder();
    const bool ok = plat::replaceFile(persistWritePath(name, inSaveFolder), data, size);
    // A failed write is only traced, so savePersistentFiles goes on to the remaining files.
    if (!ok) plat::trace("write-failed", {name});
    return ok;
}

EnvData currentEnvironment() {
    EnvData e;
    e.fullScreen = coreProcess().appWindow.fullScreen ? 1 : 0;
    e.speedChoice = textSession().textDisplay.speedChoice;
    e.pageMode = textSession().textDisplay.pageClickMode ? 1 : 0;
    e.font = textSession().textFaces.currentFace;
    e.readTextMode = coreSession().readTextMode ? 1 : 0;
    e.bgmDownMode = persistProcess().bgmDownMode;
    e.saveFolder = persistSession().saveSettings.folder;
    e.autoModeTime = interactionSession().waitLoop.autoModeTime;
    // The application fills in the fields not set above; with the default EnvironmentSettings they
    // keep the initial values of EnvData.
    persistProcess().environment->collect(e);
    return e;
}

}  // namespace

void readEnvSaveFolder() {
    std::vector<uint8_t> bytes;
    if (!readFile("envdata", false, bytes)) return;
    EnvData e;
    parseEnvData(bytes.data(), bytes.size(), e);
    // An envdata that ends before its folder field gives an empty folder here, because e started
    // from the defaults.
    persistSession().saveSettings.folder = e.saveFolder;
}

void loadGlobals() {
    clearLocalVariables();
    std::vector<uint8_t> bytes;
    if (readFile("gloval.sav", true, bytes)) {
        readGlobals(bytes.data(), bytes.size());
        return;
    }
    VariableStore& v = scriptSession().variables;
    // Without a file the globals are emptied, so values from before a reset do not linger.
    for (int32_t i = border(); i < kVariableCount; ++i) {
        v.numVariables[i] = 0;
        v.strVariables[i].clear();
    }
}

void applyEnvironment() {
    std::vector<uint8_t> bytes;
    if (!readFile("envdata", false, bytes)) return;
    // Starting from the current state means that a field missing from the file is put back as it
    // already is.
    EnvData e = currentEnvironment();
    parseEnvData(bytes.data(), bytes.size(), e);
    persistProcess().environment->take(e);
    persistProcess().bgmDownMode = e.bgmDownMode;
    persistSession().saveSettings.folder = e.saveFolder;
    interactionSession().waitLoop.autoModeTime = e.autoModeTime;
    if (e.fullScreen) postCommand(CmdFull);
    if (!e.soundOn) postCommand(CmdWaveOff);
    if (!e.cdOn) postCommand(CmdCdOff);
    if (!e.readTextMode) postCommand(CmdKidokuOff);
    if (e.pageMode) postCommand(CmdClickPage);
    // Relies on three consecutive command numbers for the speeds; a stored choice of 5 is taken as
    // 2.
    postCommand(CmdTextSlow + std::clamp(e.speedChoice, 0, 2));
    persistProcess().environment->postFont(e.font);
    // Gives the message loop a hundred turns, so the commands posted above can be handled before
    // the caller goes on.
    for (int i = 0; i < 100; ++i) pumpMessageAfterNap();
}

void loadReadBitmap() {
    ReadTextRecord& record = scriptSession().readText;
    record.present = true;
    // One bit for each byte of script, rounded down to whole bytes: a length of 8007 gives 1000
    // bytes.
    record.bits.assign(static_cast<size_t>(std::max(scriptSession().source.scriptLength, 0)) / 8, 0);
    std::vector<uint8_t> bytes;
    if (!readFile("kidoku.dat", true, bytes)) return;
    // The script may have changed length since the file was written: surplus bytes are dropped,
    // and a shorter file leaves the rest of the bits unread.
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.bits.size()), record.bits.begin());
}

void loadLogs() {
    PersistentSettings& p = persistSession().persistent;
    std::vector<uint8_t> bytes;
    if (p.fileLog.on && readFile("Zerurad.dat", true, bytes)) readLogText(bytes.data(), bytes.size(), p.fileLog);
    if (p.labelLog.on && readFile("Orvllog.dat", true, bytes)) readLogText(bytes.data(), bytes.size(), p.labelLog);
}

namespace {

// Holds writingFiles for the length of a scope, so the flag is also cleared when an exception
// leaves it.
struct WritingFiles {
    WritingFiles() { persistProcess().writingFiles = true; }
    ~WritingFiles() { persistProcess().writingFiles = false; }
};

}  // namespace

void savePersistentFiles() {
    if (!persistProcess().filesActive || persistProcess().writingFiles) return;
    WritingFiles writing;
    const ReadTextRecord& record = scriptSession().readText;
    // Written ahead of the globals, so the record has had its turn before writeGlobals can stop
    // everything with an error.
    if (record.present) writeFile("kidoku.dat", true, record.bits.data(), record.bits.size());
    PersistentSettings& p = persistSession().persistent;
    if (p.globalOn) {
        const std::vector<uint8_t> g = writeGlobals();
        writeFile("gloval.sav", true, g.data(), g.size());
    }
    const std::vector<uint8_t> env = writeEnvData(currentEnvironment());
    writeFile("envdata", false, env.data(), env.size());
    if (p.fileLog.on) {
        const std::string text = writeLogText(p.fileLog);
        writeFile("Zerurad.dat", true, text.data(), text.size());
    }
    if (p.labelLog.on) {
        const std::string text = writeLogText(p.labelLog);
        writeFile("Orvllog.dat", true, text.data(), text.size());
    }
}
