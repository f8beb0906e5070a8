#include "script/source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_window.h"
#include "app/engine_exit.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"

// Until the first load the script is empty (and still NUL-terminated).
static char emptyScript[kScriptSlack];
char* scriptBuffer = emptyScript;
int32_t scriptCursor = 0;
int32_t scriptLength = 0;
int32_t fileEndTable[kScriptFileCount] = {};
uint8_t scriptFromNumberedFiles = 0;
int32_t execArea = kExecAreaGap;
int32_t firstGlobalVariable = 200;
uint8_t cdFadeOff = 0;
LabelTable labelTable;
ScriptSource scriptSource;

namespace {

// Descrambling keys of the single-file form: every byte is XORed with one key.
constexpr uint8_t kZatKey = 0x8A;   // ovscript.zat
constexpr uint8_t kDatKey = 0x84;   // ovscript.dat

// How each script file is named in error locations, decided when it was read
// ("%d.txt" if that file was read, else "0%d.txt"); for the single-file form
// the name of that file.
std::string reportedNames[kScriptFileCount];
std::string singleFileName;

std::string numberedName(int i, bool leadingZero) {
    char name[16];
    std::snprintf(name, sizeof name, leadingZero ? "0%d.txt" : "%d.txt", i);
    return name;
}

// Windows text-mode reading: CR LF arrives as LF, Ctrl-Z ends the file.
void appendTextMode(std::string& out, const std::vector<uint8_t>& bytes) {
    size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = bytes[i];
        if (c == 0x1A) break;
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') continue;
        out.push_back(static_cast<char>(c));
    }
}

// Allocates the buffer for `sizeSum` bytes of files and copies `text` into it.
void installBuffer(const std::string& text, size_t sizeSum) {
    // The text fits before execArea unless the files grew between sizing and reading.
    size_t base = sizeSum;
    if (text.size() + 1 > base + kExecAreaGap) base = text.size();
    scriptSource.storage.assign(base + kScriptSlack, 0);
    std::memcpy(scriptSource.storage.data(), text.data(), text.size());
    scriptBuffer = scriptSource.storage.data();
    scriptLength = static_cast<int32_t>(text.size());
    execArea = static_cast<int32_t>(base + kExecAreaGap);
    scriptCursor = 0;
}

void loadNumberedFiles(const std::vector<uint8_t>* files[kScriptFileCount], size_t sizeSum) {
    std::string text;
    for (int i = 0; i < kScriptFileCount; ++i) {
        if (files[i]) appendTextMode(text, *files[i]);
        fileEndTable[i] = static_cast<int32_t>(text.size());
        text.push_back('\n');
    }
    scriptFromNumberedFiles = 1;
    singleFileName.clear();
    installBuffer(text, sizeSum);
}

void loadSingleFile(const std::string& name, uint8_t key) {
    std::vector<uint8_t> bytes;
    plat::readWholeFile(name, bytes);
    std::string text(bytes.size(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<char>(bytes[i] ^ key);
    text.push_back('\n');
    for (int i = 0; i < kScriptFileCount; ++i) fileEndTable[i] = 0;
    fileEndTable[kScriptFileCount - 1] = 16777215;
    scriptFromNumberedFiles = 0;
    singleFileName = name;
    installBuffer(text, bytes.size());
}

bool startsWith(int32_t offset, const char* prefix) {
    return std::strncmp(scriptBuffer + offset, prefix, std::strlen(prefix)) == 0;
}

// Decimal number as the C library reads it, saturated instead of overflowing.
int64_t readHeaderNumber(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), 1LL << 40);
    return negative ? -value : value;
}

void applyHeader() {
    if (startsWith(0, ";mode800")) {
        screenWidth = 800, screenHeight = 600;
        resizeMainWindow();
    } else if (startsWith(0, ";mode400")) {
        screenWidth = 400, screenHeight = 300;
        resizeMainWindow();
    } else if (startsWith(0, ";mode320")) {
        screenWidth = 320, screenHeight = 240;
        resizeMainWindow();
    }
    int32_t numberAt = -1;
    if (startsWith(0, ";value"))
        numberAt = 6;
    else if (screenWidth != 640 && startsWith(8, ",value"))
        numberAt = 14;
    if (numberAt < 0) return;
    int64_t value = readHeaderNumber(scriptBuffer + numberAt);
    if (value > 4094) {
        const char* text = "全局变量给予的数字过大。";
        plat::messageBox("错误", text);
        shutdownEngine(plat::EndReason::ErrorBox, "错误", text, text);
    }
    // A negative number makes every variable global.
    firstGlobalVariable = static_cast<int32_t>(std::max<int64_t>(value, 0));
}

}  // namespace

void LabelTable::reset() {
    entries.clear();
    index.clear();
}

int32_t LabelTable::find(const std::string& lowered) const {
    auto it = index.find(lowered);
    return it == index.end() ? -1 : it->second;
}

void LabelTable::add(int32_t position, const std::string& lowered) {
    index.emplace(lowered, count());
    entries.push_back({position, lowered});
}

void freeScriptBuffer() {
    scriptSource.storage.clear();
    scriptSource.storage.shrink_to_fit();
    installBuffer(std::string(), 0);
    for (auto& e : fileEndTable) e = 0;
    for (auto& n : reportedNames) n.clear();
    singleFileName.clear();
    scriptFromNumberedFiles = 0;
    labelTable.reset();
}

void ScriptSource::reset() {
    freeScriptBuffer();
    firstGlobalVariable = 200;
    cdFadeOff = 0;
}

void loadScript() {
    auto exists = [](const std::string& name) { return plat::fileExists(name); };
    bool haveFirst = exists("0.txt") || exists("00.txt");
    if (!haveFirst && exists("ovscript.zat")) {
        loadSingleFile("ovscript.zat", kZatKey);
    } else if (!haveFirst && exists("ovscript.dat")) {
        loadSingleFile("ovscript.dat", kDatKey);
    } else {
        // Sizing counts both names of 0..9; reading prefers "%d.txt".
        std::vector<uint8_t> plain[kScriptFileCount], zeroed[10];
        const std::vector<uint8_t>* files[kScriptFileCount] = {};
        size_t sizeSum = 0;
        for (int i = 0; i < kScriptFileCount; ++i) {
            bool readPlain = plat::readWholeFile(numberedName(i, false), plain[i]);
            bool readZeroed = i < 10 && plat::readWholeFile(numberedName(i, true), zeroed[i]);
            sizeSum += plain[i].size() + (i < 10 ? zeroed[i].size() : 0);
            files[i] = readPlain ? &plain[i] : readZeroed ? &zeroed[i] : nullptr;
            reportedNames[i] = numberedName(i, !readPlain);
        }
        loadNumberedFiles(files, sizeSum);
    }
    applyHeader();
}

void loadScriptFromText(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    const std::vector<uint8_t>* files[kScriptFileCount] = {&bytes};
    for (int i = 0; i < kScriptFileCount; ++i) reportedNames[i] = numberedName(i, i != 0);
    loadNumberedFiles(files, bytes.size());
    applyHeader();
}

void readConfig() {
    std::FILE* f = plat::openFile("config.txt", "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "cdfadeoff", 9) == 0) cdFadeOff = 1;
    std::fclose(f);
}

void buildLabelTable() {
    labelTable.reset();
    scriptCursor = 0;
    std::string name;
    for (;;) {
        char c = scriptBuffer[scriptCursor];
        if (c == '\0') break;
        if (c == ' ' || c == '\t' || c == '\n') {
            ++scriptCursor;
        } else if (c == '*') {
            ++scriptCursor;
            readWord(name);   // lowered; skips the blanks after the name
            if (labelTable.find(name) >= 0) scriptErrorf("错误", "标签*%s多重定义。", name.c_str());
            if (labelTable.count() >= kMaxLabels) scriptError("错误", "标签数超过5000。");
            if (skipBlanks() == '\n') ++scriptCursor;
            labelTable.add(scriptCursor, name);
        } else {
            while (scriptBuffer[scriptCursor] != '\n' && scriptBuffer[scriptCursor] != '\0')
                ++scriptCursor;
        }
    }
}

void readLabelName(std::string& out) {
    char c = skipBlanks();
    if (c == '*') {
        ++scriptCursor;
        readWord(out);
    } else if (c == '"' || c == '$') {
        std::string value;
        readString(value);
        if (value.empty() || value[0] != '*')
            scriptError("执行错误", "指定标签名称时不需要在前面加上*符号。");
        out.assign(value, 1);
    } else {
        scriptError("语法错误", "应该有标签名称的地方没有标签名称。");
    }
}

static std::string lowered(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int32_t findLabelIndex(const std::string& name) { return labelTable.find(lowered(name)); }

void gotoLabel(const std::string& name) {
    int32_t i = findLabelIndex(name);
    if (i < 0) scriptErrorf("标签错误", "标签*%s不存在", name.c_str());
    scriptCursor = labelTable.entries[i].position;
}

std::string scriptFileName(int32_t fileNumber) {
    if (!scriptFromNumberedFiles && !singleFileName.empty()) return singleFileName;
    if (fileNumber < 0 || fileNumber >= kScriptFileCount) fileNumber = 0;
    if (reportedNames[fileNumber].empty()) return numberedName(fileNumber, !plat::fileExists(numberedName(fileNumber, false)));
    return reportedNames[fileNumber];
}

LineLocation locateLine(int32_t offset) {
    LineLocation loc;
    int32_t end = std::min<int64_t>(std::max(offset, 0), scriptSource.storage.size());
    int32_t j = 0, n = 0, b = 0;
    // The single-file form has no file boundaries: lines count from its start.
    bool numbered = scriptFromNumberedFiles;
    for (int32_t k = 0; k < end; ++k) {
        if (numbered && j < kScriptFileCount - 1 && k > fileEndTable[j]) {
            ++j;
            b = n;
        }
        if (scriptBuffer[k] == '\n') {
            loc.lineEnds[2] = loc.lineEnds[1];
            loc.lineEnds[1] = loc.lineEnds[0];
            loc.lineEnds[0] = k;
            ++n;
        }
    }
    loc.fileNumber = j;
    loc.lineNumber = n - b + 1;
    loc.fileName = scriptFileName(j);
    return loc;
}
