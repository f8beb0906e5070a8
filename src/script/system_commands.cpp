/*
 * Carries out the script commands that deal with the window, other programs, the clock, random
 * numbers, stored settings and files. A handler that takes arguments reads them itself at the
 * shared script cursor, in written order with a comma check between them, and then acts through
 * the platform layer or stores a result in the session's variables. The define-block commands
 * mostly just set flags in the process state for other code to read. The table at the end joins
 * each command word to its handler, the place where it may be used and its help text.
 */
#include "script/system_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "core/program_messages.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

// The help text of getversion in the table below repeats this number, so the two change together.
constexpr int32_t kEngineVersion = 294;

// Steps over one character without looking at it; the callers have already checked that it is the
// expected sigil.
inline void step() { ++scriptSession().source.scriptCursor; }

int32_t& numVar(int32_t n) { return scriptSession().variables.numVariables[n]; }
std::string& strVar(int32_t n) { return scriptSession().variables.strVariables[n]; }

// numVar and strVar index their arrays unchecked, so a number read as an expression has to pass
// here first. Valid numbers run from 0 to kVariableCount - 1.
void checkNumber(int32_t n) {
    if (n < 0 || n >= kVariableCount) scriptError("错误", "变量编号指定在范围外。");
}

// '%' and n read as a whole expression, not yet range-checked.
int32_t numTargetExpression(const char* message) {
    // skipBlanks returns the character it stops at and leaves the cursor on it, which is why step
    // is needed afterwards.
    if (skipBlanks() != '%') scriptError("语法错误", message);
    step();
    // Operators after the number belong to the index, so %1+2 names variable 3. The caller has to
    // pass the result to checkNumber before using it.
    return readNumber();
}

// '$' and n read as a whole expression, range-checked.
int32_t strTargetExpression(const char* message) {
    if (skipBlanks() != '$') scriptError("语法错误", message);
    step();
    int32_t n = readNumber();
    if (n < 0 || n >= kVariableCount) scriptError("错误", "文字变量编号在范围外。");
    return n;
}


// ---------------------------------------------------------------- window and system

void cmdCaption() {
    std::string text;
    readString(text);
    plat::setCaption(text);
}

// Ends the engine without asking; shutdownEngine destroys the window.
void cmdEnd() { shutdownEngine(plat::EndReason::Ended); }

void cmdGetwindowsize() {
    int32_t w = readNumVarTargetOr("getwindowsize的第一自变量为数字变量。");
    expectComma();
    int32_t h = readNumVarTargetOr("getwindowsize的第二自变量为数字变量。");
    // Both targets are read before either is written, so an error in the second leaves the first
    // unchanged. If both name the same variable, it ends up with the height.
    numVar(w) = coreProcess().screenWidth;
    numVar(h) = coreProcess().screenHeight;
    // Writing through numVar bypasses the limits set on variables; one pass after both writes
    // applies them.
    clampVariables();
}

void cmdMovemousecursor() {
    int32_t x = readNumber();
    expectComma();
    int32_t y = readNumber();
    plat::warpMouse(x, y);
}

void cmdMinimizewindow() { plat::minimizeWindow(); }

// The restart itself does not happen here: the flag asks for it, and this command returns normally
// after the sounds have stopped.
void cmdDefinereset() {
    coreProcess().sound->stopAllSounds(true);
    coreProcess().reinitialiseRequested = 1;
}

void cmdWinexec() {
    std::string commandLine;
    readString(commandLine);
    expectComma();
    // Read before the program is started, so an error in this argument starts nothing.
    int32_t wait = readNumber();
    startCommandLine(commandLine);
    if (wait != 0) waitForProgramMessage();
}

// A target such as -x is handed over as ./-x, while the trace line keeps the text the script gave.
// The headless test comes first in the outcome, so in such a run openWithDefault is not called at
// all.
void cmdShell() {
    std::string target;
    readString(target);
    // A target that starts with '-' would be read as an option of the opener.
    std::string argument = !target.empty() && target[0] == '-' ? "./" + target : target;
    // Headless runs open nothing on the desktop.
    const char* outcome = plat::options().headless ? "skipped" : plat::openWithDefault(argument) ? "started" : "failed";
    plat::trace("shell", {target, outcome});
}

// The two numbers are the cursor position and the depth of the subroutine stack. They take at most
// 24 bytes with the space and the terminator, well inside the buffer.
void cmdTestfunc() {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d", scriptSession().source.scriptCursor, scriptRun().subroutineStack.count);
    scriptError(text, text);
}

// ---------------------------------------------------------------- date, time and numbers

void readThreeTargets(const char* first, const char* second, const char* third, int32_t (&n)[3]) {
    n[0] = numTargetExpression(first);
    expectComma();
    n[1] = numTargetExpression(second);
    expectComma();
    n[2] = numTargetExpression(third);
    // Checked after all three are read, so a syntax error in a later target is reported before a
    // range error in an earlier one. The callers write nothing until this loop has passed.
    for (int32_t v : n) checkNumber(v);
}

void cmdDate() {
    int32_t n[3];
    readThreeTargets("date的第一自变量为数字变量。", "date的第二自变量为数字变量。", "date的第三自变量为数字变量。", n);
    // One reading of the clock supplies all three values, so they belong to the same day even
    // around midnight. The year keeps its last two digits: 2024 is stored as 24.
    const plat::LocalTime t = plat::localTime();
    // The date as the text MM/DD/YY, each pair of digits one number.
    numVar(n[0]) = t.year % 100;
    numVar(n[1]) = t.month;
    numVar(n[2]) = t.day;
}

void cmdTime() {
    int32_t n[3];
    readThreeTargets("time的第一自变量为数字变量。", "time的第二自变量为数字变量。", "time的第三自变量为数字变量。", n);
    // Read once for all three values; separate readings could mix the hour before a change with
    // the minute after it.
    const plat::LocalTime t = plat::localTime();
    numVar(n[0]) = t.hour;
    numVar(n[1]) = t.minute;
    numVar(n[2]) = t.second;
}

void cmdGetversion() {
    int32_t n = numTargetExpression("getversion的第一自变量为数字变量。");
    checkNumber(n);
    setNumVariable(n, kEngineVersion);
}

// The next value 0 .. 32767 of the random generator.
int32_t nextRandom() { return std::rand() & 0x7FFF; }

void cmdRnd() {
    int32_t n = readNumVarTargetOr("rnd的第一自变量为数字变量。");
    expectComma();
    int32_t m = readNumber();
    // Drawn before the range is looked at, so the generator moves on by one value even when the
    // result is 0. With a draw of 32767 and m = 10 the variable gets 7. As a draw is at most
    // 32767, a larger m does not lead to larger results.
    int32_t r = nextRandom();
    setNumVariable(n, m > 0 ? r % m : 0);   // no range: 0
}

void cmdRnd2() {
    int32_t n = readNumVarTargetOr("rnd2的第一自变量为数字变量。");
    expectComma();
    int32_t a = readNumber();
    expectComma();
    int32_t b = readNumber();
    // Computed in 64 bits because b - a can exceed 32 bits, for instance from INT32_MIN to
    // INT32_MAX. For a = 5 and b = 8 the span is 4, and a draw of 10 gives 10 % 4 + 5 = 7. With a
    // wide span, results stay within 32767 above a.
    int64_t span = int64_t{b} - a + 1;
    int32_t r = nextRandom();
    setNumVariable(n, span > 0 ? static_cast<int32_t>(r % span + a) : a);   // b < a: a
}

// Which selects both the error message and the function, with the numbering trigonometry uses: 0
// sine, 1 cosine, 2 tangent. The table creates one handler for each.
template <int Which>
void cmdTrig() {
    static constexpr const char* messages[] = {"sin的第一自变量为数字变量。", "cos的第一自变量为数字变量。",
                                               "tan的第一自变量为数字变量。"};
    int32_t n = readNumVarTargetOr(messages[Which]);
    expectComma();
    setNumVariable(n, trigonometry(Which, readNumber()));
}

// ---------------------------------------------------------------- registry, profiles, files, labels

void cmdGetreg() {
    int32_t n = strTargetExpression("getreg的第一自变量为文字变量。");
    expectComma();
    std::string key, value, data;
    readString(key);
    expectComma();
    readString(value);
    // A missing value overwrites the variable with an empty string, so the script cannot tell it
    // from a value that is stored empty.
    strVar(n) = plat::registryValue(key, value, data) ? data : std::string();
}

void cmdGetini() {
    int32_t n = strTargetExpression("getini的第一自变量为文字变量。");
    expectComma();
    std::string file, section, key;
    readString(file);
    expectComma();
    readString(section);
    expectComma();
    readString(key);
    std::vector<uint8_t> bytes;
    std::string value;
    // value stays empty for an empty file name or an unreadable file, and the assignment below
    // then clears the variable instead of raising an error.
    if (!file.empty() && plat::readWholeFile(file, bytes))
        value = plat::profileString(std::string(bytes.begin(), bytes.end()), section, key);
    strVar(n) = value;
}

void cmdFilecreate() {
    std::string name;
    readString(name);
    // Mode "w" cuts an existing file to zero length, and closing it at once leaves it empty. A
    // file that cannot be opened is passed over without an error.
    if (std::FILE* f = plat::openFile(name, "w")) std::fclose(f);
    plat::invalidateFileCache();
}

void cmdFileremove() {
    std::string name;
    readString(name);
    // findFile turns the script's name into a real path. An empty path means nothing was found,
    // and the command then continues without an error.
    std::string path = plat::findFile(name);
    if (!path.empty()) std::remove(path.c_str());
    // Dropped after the removal, so that later lookups do not work from what was cached while the
    // file still existed.
    plat::invalidateFileCache();
}

void cmdLabelexist() {
    int32_t n = readNumVarTarget();
    if (n < 0) scriptError("错误", "labelexist的第一自变量为数字变量。");
    expectComma();
    std::string label;
    readLabelName(label);
    // findLabelIndex gives a negative number for an unknown label; position 0 is a valid hit,
    // hence the comparison with >= 0.
    numVar(n) = findLabelIndex(label) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------- define-block settings

void cmdModeExt() {}
// This and the following switch commands can only turn a setting on; the table has no command that
// turns one of them off again.
void cmdModeWaveDemo() { coreProcess().switches.modeWaveDemo = true; }
void cmdNodv() { coreProcess().switches.noDv = true; }
void cmdCtrlalt() { coreProcess().switches.ctrlAlt = true; }
void cmdErrorsave() { coreProcess().switches.errorSave = true; }
void cmdEnglish() { coreProcess().switches.english = true; }
void cmdModeLark() { coreProcess().switches.modeLark = true; }
void cmdModeWren() { coreProcess().switches.modeWren = true; }

void cmdDllfont() {
    std::string name;
    readString(name);
    FontPlugin& plugin = coreProcess().fontPlugin;
    if (name.empty()) {
        // The entry pointer keeps its earlier value here, so on has to be tested before entry is
        // used.
        plugin.on = false;
        return;
    }
    plugin.entry = coreProcess().dllCache.getProc(name, "Font");
    // A plug-in without the entry draws nothing: glyph style 3 stays the antialiased one.
    plugin.on = plugin.entry != nullptr;
}

void cmdChkdbg() {
    int32_t n = readNumVarTargetOr("chkdbg的第一自变量为数字变量。");
    numVar(n) = plat::fileExists("70863205") ? 1 : 0;
}

void cmdDebuglog() { coreSession().debugLogOn = readNumber(); }

}  // namespace

int32_t trigonometry(int which, int32_t degrees) {
    // The factor is slightly larger than the exact one, and this decides the sign at a pole: 90
    // degrees lands just past a quarter turn, so its tangent is hugely negative and ends as
    // INT32_MIN, while -90 gives INT32_MAX.
    const double x = degrees * 0.01745329277777778;
    // Any value of which other than 0 or 1 yields the tangent.
    const double v = (which == 0 ? std::sin(x) : which == 1 ? std::cos(x) : std::tan(x)) * 1000.0;
    // Adding or subtracting one half before cutting off the fraction rounds away from zero:
    // 499.9999 becomes 500.4999 and then 500, and -0.5 becomes -1.
    const double rounded = std::trunc(v >= 0 ? v + 0.5 : v - 0.5);
    // The range is tested before the cast because converting a double outside the int32_t range is
    // undefined. Written with a negation, the test also catches a NaN, which ends as INT32_MIN.
    if (!(rounded > -2147483648.0)) return INT32_MIN;
    if (rounded > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

// The sounds stop before the start is attempted, so they are silent even if it fails. No result
// goes back to the caller; the outcome appears in the trace line.
void startCommandLine(const std::string& commandLine) {
    coreProcess().sound->stopCdAndWave();
    const std::vector<std::string> arguments = plat::splitCommandLine(commandLine);
    const int pid = plat::startProgram(arguments);
    std::vector<std::string> fields{commandLine, pid > 0 ? "started" : "failed"};
    // The split arguments follow the original command line and the outcome, so the trace shows how
    // the line was divided.
    fields.insert(fields.end(), arguments.begin(), arguments.end());
    plat::trace("winexec", fields);
}

// A row holds the command word, where it is allowed, its section, the argument pattern, the help
// text and the handler. The handlers parse their arguments on their own, so a change to what one
// reads needs the same change in its pattern and text.
std::span<const CommandRow> systemCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"caption", B, "system", "s", "Sets the title of the main window", cmdCaption},
        {"end", B, "system", "", "Ends the engine at once, without asking", cmdEnd},
        {"getwindowsize", R, "system", "%,%", "Sets the two variables to the screen width and height", cmdGetwindowsize},
        {"movemousecursor", R, "system", "n,n", "Moves the mouse pointer to a position of the screen", cmdMovemousecursor},
        {"minimizewindow", R, "system", "", "Minimises the main window", cmdMinimizewindow},
        {"definereset", B, "system", "",
         "Stops every sound and starts the engine again from the define block; the switches stay", cmdDefinereset},
        {"winexec", B, "system", "s,n",
         "Starts a program (the command line is split into arguments, no shell); a wait other than 0 waits until the program or a plug-in signals",
         cmdWinexec},
        {"shell", B, "system", "s", "Opens a document, folder or address with the desktop's default program", cmdShell},
        {"testfunc", B, "system", "", "Diagnostic: shows the error box with two internal numbers and ends", cmdTestfunc},
        {"date", B, "clock and numbers", "%,%,%", "Sets three variables to the year (two digits), month and day", cmdDate},
        {"time", B, "clock and numbers", "%,%,%", "Sets three variables to the hours, minutes and seconds", cmdTime},
        {"getversion", B, "clock and numbers", "%", "Sets %n to the engine version times 100 (294)", cmdGetversion},
        {"rnd", B, "clock and numbers", "%,n", "Sets %n to a random number from 0 up to below the number", cmdRnd},
        {"rnd2", B, "clock and numbers", "%,n,n", "Sets %n to a random number between the two numbers, both included", cmdRnd2},
        {"sin", B, "clock and numbers", "%,n", "Sets %n to 1000 times the sine of an angle in degrees, rounded", cmdTrig<0>},
        {"cos", B, "clock and numbers", "%,n", "Sets %n to 1000 times the cosine of an angle in degrees, rounded", cmdTrig<1>},
        {"tan", B, "clock and numbers", "%,n", "Sets %n to 1000 times the tangent of an angle in degrees, rounded", cmdTrig<2>},
        {"getreg", B, "files", "$,s,s",
         "Reads a value of the registry store (key path, value name) into $n; empty when missing (docs/registry.md)", cmdGetreg},
        {"getini", B, "files", "$,s,s,s",
         "Reads a key of a section of an INI file into $n; empty when missing (docs/registry.md)", cmdGetini},
        {"filecreate", B, "files", "s", "Creates an empty file (an existing one is emptied)", cmdFilecreate},
        {"fileremove", B, "files", "s", "Deletes a file", cmdFileremove},
        {"labelexist", R, "files", "%,l", "Sets %n to 1 when the label exists, else 0", cmdLabelexist},
        {"mode_ext", D, "switches", "", "Accepted; no effect", cmdModeExt},
        {"mode_wave_demo", D, "switches", "", "Wave sounds play in skip mode too", cmdModeWaveDemo},
        {"nodv", D, "switches", "", "A sound file of dwave that cannot be opened is skipped without an error", cmdNodv},
        {"ctrlalt", D, "switches", "", "The skip key becomes Ctrl and Alt held together", cmdCtrlalt},
        {"errorsave", D, "switches", "", "Every error box saves the game into slot 999 first", cmdErrorsave},
        {"english", D, "switches", "", "Lines that begin with '>' are literal text", cmdEnglish},
        {"mode_lark", D, "switches", "", "Choices and button waits do not look at the pointer when they start", cmdModeLark},
        {"mode_wren", D, "switches", "",
         "Hiding the text window by right click also leaves out the bars, the numbers and sprites 0-9", cmdModeWren},
        {"dllfont", D, "switches", "s",
         "Glyph style 3 of text pictures is drawn by the entry Font of this plug-in; an empty name switches it off", cmdDllfont},
        {"chkdbg", D, "switches", "%", "Sets %n to 1 when the file 70863205 exists in the game folder, else 0", cmdChkdbg},
        {"debuglog", B, "switches", "n", "Switches the debug log on (1) or off (0)", cmdDebuglog},
    };
    // The array is static, so the returned span stays valid after the call.
    return rows;
}
