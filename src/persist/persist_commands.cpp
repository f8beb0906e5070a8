/*
 * Reads the operands of the save, load and log commands and passes them on to the savepoint and
 * save-file functions, or stores them as settings in the session state. Commands for a running
 * script act at once and answer through script variables or commandResult. Most define-block
 * commands only leave a name, number or flag behind for later use. Queries about a slot go through
 * findSaveFile, where an empty path means there is no save. The table at the end ties each command
 * name to its handler.
 */
#include "persist/persist_commands.h"

#include <vector>

#include "persist/persist_state.h"
#include "persist/persistent_files.h"
#include "persist/savepoint.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

constexpr const char* kSyntax = "语法错误";

// Reads a numeric variable as a target and returns its number. A negative result from
// readNumVarTarget means the operand is no such variable; the caller supplies the message because
// it names the command and the operand position.
int32_t numTarget(const char* title, const char* message) {
    skipBlanks();
    const int32_t n = readNumVarTarget();
    if (n < 0) scriptError(title, message);
    return n;
}

// ---------------------------------------------------------------- saving

void cmdSavegame() { saveGame(readNumber()); }

void cmdSavegame2() {
    const int32_t slot = readNumber();
    expectComma();
    std::string text;
    readString(text);
    saveGame(slot, &text);
}

void cmdLoadgame() { loadGame(readNumber()); }

void cmdSavepoint() { takeSavepointNow(); }
void cmdSaveoff() { scriptSession().savepoints.wanted = 0; }
// The name asks for automatic savepoints: the flag is set.
void cmdSaveon() { scriptSession().savepoints.wanted = 1; }
void cmdAutosaveoff() { scriptSession().savepoints.autoSaveOff = 1; }

void cmdSavefileexist() {
    const int32_t v = numTarget("错误", "savefileexist的第一自变量为数字变量。");
    expectComma();
    // The target is read before the slot because the operands are parsed strictly from left to
    // right.
    setNumVariable(v, findSaveFile(readNumber()).empty() ? 0 : 1);
}

// savetime / savetime2: slot, then the date's variables.
void saveTime(bool withYear) {
    const int32_t slot = readNumber();
    static const char* const kTime[] = {"savedate的第二自变量为数字变量。", "savedate的第三自变量为数字变量。",
                                         "savedate的第四自变量为数字变量。", "savedate的第五自变量为数字变量。"};
    static const char* const kTime2[] = {"savedate2的第二自变量为数字变量。", "savedate2的第三自变量为数字变量。",
                                          "savedate2的第四自变量为数字变量。", "savedate2的第五自变量为数字变量。",
                                          "savedate2的第六自变量为数字变量。"};
    const int count = withYear ? 5 : 4;
    int32_t vars[5] = {};
    for (int k = 0; k < count; ++k) {
        expectComma();
        // All targets are read before the file is looked up, so the whole statement is consumed
        // even when the slot is empty.
        vars[k] = numTarget(kSyntax, withYear ? kTime2[k] : kTime[k]);
    }
    // Shifting the pointer past the year makes fields[0] the month in both forms: savetime2 keeps
    // the year in vars[0] and the month in vars[1], savetime has the month in vars[0].
    int32_t* const fields = withYear ? vars + 1 : vars;   // month, day, hour, minute
    plat::FileTime t;
    const std::string file = findSaveFile(slot);
    if (file.empty() || !plat::fileModified(file, t)) {
        // For a missing save only the month is set to 0. The other variables keep their old
        // values, so a script has to test the month first.
        setNumVariable(fields[0], 0);
        return;
    }
    if (withYear) setNumVariable(vars[0], t.year);
    setNumVariable(fields[0], t.month);
    setNumVariable(fields[1], t.day);
    setNumVariable(fields[2], t.hour);
    setNumVariable(fields[3], t.minute);
}
void cmdSavetime() { saveTime(false); }
void cmdSavetime2() { saveTime(true); }

void cmdGetsavestr() {
    skipBlanks();
    const int32_t v = readStrVarTarget();
    // A negative number means the operand is not a string variable; it must be caught here because
    // v indexes strVariables below.
    if (v < 0) scriptError(kSyntax, "date的第一自变量为数字变量。");
    expectComma();
    const int32_t slot = readNumber();
    std::string& out = scriptSession().variables.strVariables[v];
    out.clear();
    // The failure answer, an empty string and result 1, is set up first. Each early return below
    // then reports "no text" without further work.
    scriptSession().commandResult.number = 1;
    std::vector<uint8_t> bytes;
    const std::string file = findSaveFile(slot);
    // A stored text ends the file as "text"*, so a last byte other than * means the slot has none.
    if (file.empty() || !plat::readWholeFile(file, bytes) || bytes.empty() || bytes.back() != '*') return;
    // The search runs backwards from the * and stops with `close` one past the closing quote; 0
    // means no quote was found. For a file of the 7 bytes X"abc"* it stops at 6.
    size_t close = bytes.size() - 1;
    while (close > 0 && bytes[close - 1] != '"') --close;
    if (close == 0) return;
    // The same search for the opening quote leaves `open` on the first character of the text. In
    // the example that is 2, and bytes 2 to 4 give abc.
    size_t open = close - 1;
    while (open > 0 && bytes[open - 1] != '"') --open;
    if (open == 0) return;
    out.assign(bytes.begin() + open, bytes.begin() + (close - 1));
    scriptSession().commandResult.number = 0;
}

// ---------------------------------------------------------------- define block

void cmdSavedir() {
    std::string name;
    readString(name);
    if (name.size() > 255) scriptError("错误", "目录名称太长。");
    // One trailing backslash is removed, so "save\" and "save" name the same folder.
    if (!name.empty() && name.back() == '\\') name.pop_back();
    persistSession().saveSettings.folder = name;
    // The logs belong to the save folder, so entries held in memory from before the change are
    // dropped.
    PersistentSettings& p = persistSession().persistent;
    p.fileLog.clear();
    p.labelLog.clear();
}

void cmdSavename() {
    SaveSettings& s = persistSession().saveSettings;
    readString(s.saveTitle);
    expectComma();
    readString(s.loadTitle);
    expectComma();
    readString(s.slotPrefix);
    // The strings are read straight into the settings and then cut to 255 bytes. Taking the
    // minimum with the current size keeps resize from padding shorter ones.
    s.saveTitle.resize(std::min<size_t>(s.saveTitle.size(), 255));
    s.loadTitle.resize(std::min<size_t>(s.loadTitle.size(), 255));
    s.slotPrefix.resize(std::min<size_t>(s.slotPrefix.size(), 255));
}

void cmdSavenumber() { persistSession().saveSettings.slotCount = readNumber(); }

void cmdLoadgosub() {
    SaveSettings& s = persistSession().saveSettings;
    // The label is read before the flag is set, so loadGosubOn goes up only once there is a label
    // to call.
    readLabelName(s.loadGosubLabel);
    s.loadGosubOn = true;
}

void cmdNoloaderror() { graphicsSession().imageLoading.quiet = true; }
void cmdGlobalon() { persistSession().persistent.globalOn = true; }
// Unlike the neighbouring switches this one sets no flag here but loads the read-text record
// immediately.
void cmdKidokuskip() { loadReadBitmap(); }
void cmdFilelog() { persistSession().persistent.fileLog.on = true; }
void cmdLabellog() { persistSession().persistent.labelLog.on = true; }

}  // namespace

// D rows are accepted only in the define block, R rows only while the script runs. The rows are
// static, so the returned span stays valid after the call.
std::span<const CommandRow> persistCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"savegame", R, "saves", "n", "Saves the last savepoint into slot n (getret 1 when it could not be written)",
         cmdSavegame},
        {"savegame2", R, "saves", "n,s", "Saves into slot n with a text that getsavestr reads back", cmdSavegame2},
        {"loadgame", R, "saves", "n", "Loads slot n and goes on from its savepoint; nothing when it is missing",
         cmdLoadgame},
        {"savepoint", R, "saves", "", "Takes a savepoint here", cmdSavepoint},
        {"saveoff", R, "saves", "", "Turns the automatic savepoint at the next command off", cmdSaveoff},
        {"saveon", R, "saves", "", "Turns the automatic savepoint at the next command on", cmdSaveon},
        {"savefileexist", R, "saves", "%,n", "%v = 1 when slot n holds a save, else 0", cmdSavefileexist},
        {"savetime", R, "saves", "n,%,%,%,%", "Month, day, hour, minute of slot n's save (month 0: none)",
         cmdSavetime},
        {"savetime2", R, "saves", "n,%,%,%,%,%",
         "Year (from 1900), month, day, hour, minute of slot n's save (month 0: none)", cmdSavetime2},
        {"getsavestr", R, "saves", "$,n", "The text savegame2 stored with slot n (getret 1 when there is none)",
         cmdGetsavestr},
        {"autosaveoff", D, "saves", "", "Savepoints only at text and tag lines, not before commands", cmdAutosaveoff},
        {"savedir", D, "saves", "s", "The folder that holds the save files and logs", cmdSavedir},
        {"savename", D, "saves", "s,s,s", "Titles of the save and load menus and the slot label", cmdSavename},
        {"savenumber", D, "saves", "n", "Number of slots the save and load menus list (at most 20)",
         cmdSavenumber},
        {"loadgosub", D, "saves", "l", "Calls the label as a subroutine after every load", cmdLoadgosub},
        {"noloaderror", D, "saves", "", "Missing pictures and sounds are passed over silently", cmdNoloaderror},
        {"globalon", D, "saves", "", "Writes the global variables to gloval.sav", cmdGlobalon},
        {"kidokuskip", D, "saves", "", "Keeps the read-text record (kidoku.dat) for skipping read text",
         cmdKidokuskip},
        {"filelog", D, "saves", "", "Logs every picture file shown (fchk, (file) choices)", cmdFilelog},
        {"labellog", D, "saves", "", "Logs every label passed (lchk, [label] choices)", cmdLabellog},
    };
    return rows;
}
