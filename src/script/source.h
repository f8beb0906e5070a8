// The script in memory: loading the script files, the header line,
// config.txt, the label table and mapping offsets back to file and line.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

constexpr int kScriptFileCount = 100;     // 0.txt .. 99.txt
constexpr int kExecAreaGap = 512;         // bytes between the script text and execArea
constexpr int kExecAreaSize = 1536;       // room for one statement from outside, with its NUL
constexpr int kScriptSlack = 2048;        // extra bytes allocated beyond the file sizes
constexpr int kMaxLabels = 10000;

struct LabelEntry {
    int32_t position;   // where execution continues after the label line
    std::string name;   // without '*', A-Z lowered
};

struct LabelTable {
    std::vector<LabelEntry> entries;                 // in order of appearance
    std::unordered_map<std::string, int32_t> index;  // lowered name -> first entry
    // Changes with every change of the table (0: empty since constructed).
    uint32_t generation = 0;
    int32_t count() const { return static_cast<int32_t>(entries.size()); }
    // First entry with this already-lowered name, or -1.
    int32_t find(const std::string& lowered) const;
    void add(int32_t position, const std::string& lowered);
    void reset();
};

// The script in memory and the single reading position into it.
struct ScriptSource {
    // Backing store of scriptBuffer; an empty (NUL-terminated) script until
    // the first load.
    std::vector<char> storage = std::vector<char>(kScriptSlack, 0);
    // The whole script, NUL at scriptLength, execArea beyond it.
    char* scriptBuffer = storage.data();
    // The single reading position of the executor and of every parameter reader.
    int32_t scriptCursor = 0;
    int32_t scriptLength = 0;
    // Offset of the newline appended after file i (numbered files), else all
    // 0 except entry 99 = 16777215.
    int32_t fileEndTable[kScriptFileCount] = {};
    // 1 when the script came from numbered text files, 0 for ovscript.zat/.dat.
    uint8_t scriptFromNumberedFiles = 0;
    // Offset in scriptBuffer where statements handed in from outside are run.
    int32_t execArea = kExecAreaGap;
    // How each script file is named in error locations, decided when it was
    // read ("%d.txt" if that file was read, else "0%d.txt"); for the
    // single-file form the name of that file.
    std::string reportedNames[kScriptFileCount];
    std::string singleFileName;
    // Depth of operands nested in operands while a parameter is read.
    int operandNesting = 0;

    ScriptSource() = default;
    ScriptSource(const ScriptSource&) = delete;
    ScriptSource& operator=(const ScriptSource&) = delete;
};
// Selects the source (numbered files or ovscript.zat/.dat), fills the buffer
// and applies the header line. A ";value" above 4094 ends the engine.
void loadScript();
// Tests and tools: fills the buffer as the numbered-files form would from a
// single 0.txt holding `text` (already in the engine's code page, LF line
// ends), including the header line.
void loadScriptFromText(const std::string& text);
// Reads config.txt if present (cdfadeoff).
void readConfig();
// Scans the buffer for label definitions; leaves scriptCursor at the end.
void buildLabelTable();
// Reads a label operand (*name, or a string expression starting with '*')
// into out, without the '*'.
void readLabelName(std::string& out);
// Jumps to the label (case-insensitive); an unknown name is a script error.
void gotoLabel(const std::string& name);

// Longest label name written as *name whose lookup is kept.
constexpr int kCachedLabelLength = 23;

// The label a *name operand at one offset of the script named; holds while
// the bytes there and the label table are unchanged.
struct LabelCacheSlot {
    int32_t offset = -1;              // of the name (after the '*'); -1: empty
    uint8_t length = 0;
    char bytes[kCachedLabelLength];
    uint32_t generation = 0;          // of the label table
    int32_t index = -1;
    std::string name;                 // lowered
};
struct LabelCache {
    static constexpr int kSlotBits = 10;
    std::vector<LabelCacheSlot> slots;   // 1 << kSlotBits once used
};

// readLabelName, and the index of the label with that name (-1: none). The
// name read is in `scratch` or in the cache (`name` points to it), unchanged
// until the next call.
int32_t readLabelTarget(std::string& scratch, const std::string*& name);
// gotoLabel with the label found by readLabelTarget.
void gotoLabelIndex(int32_t index, const std::string& name);
// Index of the first label with that name (case-insensitive), or -1.
int32_t findLabelIndex(const std::string& name);

struct LineLocation {
    int32_t fileNumber = 0;
    int32_t lineNumber = 1;
    int32_t lineEnds[3] = {0, 0, 0};   // L1 (last), L2, L3 newline offsets before the offset
    std::string fileName;              // "%d.txt" if it exists, else "0%d.txt"
};
// Maps a buffer offset to its file and line.
LineLocation locateLine(int32_t offset);
// The name under which script file `fileNumber` is reported.
std::string scriptFileName(int32_t fileNumber);
