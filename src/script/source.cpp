/*
 * Loads the script into one buffer, either by joining numbered text files or by XOR-decoding a
 * single file, then applies the settings in its first line. buildLabelTable scans the loaded
 * buffer, so it must run after a load and again after the next one; the jump and lookup functions
 * then turn label names into positions in that buffer. Scanning and jumping move the same
 * scriptCursor that the parameter readers use. Indexes found by readLabelTarget are kept in a
 * cache that a change of the table's generation invalidates. locateLine goes the other way, from
 * an offset to file and line.
 */
#include "script/source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"


namespace {

// Descrambling keys of the single-file form: every byte is XORed with one key.
constexpr uint8_t kZatKey = 0x8A;   // ovscript.zat
constexpr uint8_t kDatKey = 0x84;   // ovscript.dat


std::string numberedName(int i, bool leadingZero) {
    char name[16];
    std::snprintf(name, sizeof name, leadingZero ? "0%d.txt" : "%d.txt", i);
    return name;
}

// Windows text-mode reading, in place: CR LF becomes LF and Ctrl-Z ends the
// file. Returns the new length.
size_t toTextMode(char* p, size_t n) {
    if (const void* eof = std::memchr(p, 0x1A, n)) n = static_cast<size_t>(static_cast<const char*>(eof) - p);
    size_t w = 0, r = 0;
    while (r < n) {
        const void* found = std::memchr(p + r, '\r', n - r);
        size_t stop = found ? static_cast<size_t>(static_cast<const char*>(found) - p) : n;
        if (w != r) std::memmove(p + w, p + r, stop - r);
        w += stop - r;
        if (!found) break;
        r = stop + 1;
        // Drops a CR only in front of LF; the LF itself is copied with the next run. For "a\r\nb"
        // the first run is "a", the second, "\nb", moves from 2 to 1, and 3 is returned. w never
        // passes r, so no unread byte is overwritten.
        if (r == n || p[r] != '\n') p[w++] = '\r';
    }
    return w;
}

// Size of a game file, or -1 when it cannot be opened.
long fileSizeOf(const std::string& name) {
    std::FILE* f = plat::openFile(name, "rb");
    if (!f) return -1;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return size < 0 ? 0 : size;
}

// Allocates the buffer for `sizeSum` bytes of script files; the text, the NUL
// after it and execArea all fit, since the text is at most sizeSum bytes plus
// one newline per file.
void allocateBuffer(size_t sizeSum) {
    // Zero filling supplies the NUL behind the text. The storage may move here, so earlier
    // pointers into it become invalid and scriptBuffer is set anew.
    scriptSession().source.storage.assign(sizeSum + kScriptSlack, 0);
    scriptSession().source.scriptBuffer = scriptSession().source.storage.data();
    // For 1000 bytes execArea starts at 1512 in a storage of 3048, which leaves the 1536 bytes of
    // kExecAreaSize behind it.
    scriptSession().source.execArea = static_cast<int32_t>(sizeSum + kExecAreaGap);
    scriptSession().source.scriptCursor = 0;
}

void installBuffer(const std::string& text, size_t sizeSum) {
    allocateBuffer(text.size() + 1 > sizeSum + kExecAreaGap ? text.size() : sizeSum);
    std::memcpy(scriptSession().source.scriptBuffer, text.data(), text.size());
    scriptSession().source.scriptLength = static_cast<int32_t>(text.size());
}

// Joins the numbered files: `read(i, dst, room)` stores file i's raw bytes at
// dst (at most room) and returns their count, or -1 when there is no file i.
template <typename Reader>
void joinNumberedFiles(size_t sizeSum, Reader read) {
    allocateBuffer(sizeSum);
    size_t pos = 0, raw = 0;   // raw: bytes read so far, bounded by the sizing pass
    for (int i = 0; i < kScriptFileCount; ++i) {
        // The room left is counted in raw bytes, so a file that grew since it was measured is cut
        // short instead of overrunning the buffer.
        long n = read(i, scriptSession().source.scriptBuffer + pos, sizeSum - raw);
        if (n > 0) {
            raw += static_cast<size_t>(n);
            pos += toTextMode(scriptSession().source.scriptBuffer + pos, static_cast<size_t>(n));
        }
        // A missing file still gets an entry and a newline, so the table stays ascending; the
        // newline also keeps an unfinished last line from running into the next file.
        scriptSession().source.fileEndTable[i] = static_cast<int32_t>(pos);
        scriptSession().source.scriptBuffer[pos++] = '\n';
    }
    scriptSession().source.scriptLength = static_cast<int32_t>(pos);
    scriptSession().source.scriptFromNumberedFiles = 1;
    scriptSession().source.singleFileName.clear();
}

void loadSingleFile(const std::string& name, uint8_t key) {
    std::vector<uint8_t> bytes;
    plat::readWholeFile(name, bytes);
    std::string text(bytes.size(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<char>(bytes[i] ^ key);
    text.push_back('\n');
    for (int i = 0; i < kScriptFileCount; ++i) scriptSession().source.fileEndTable[i] = 0;
    scriptSession().source.fileEndTable[kScriptFileCount - 1] = 16777215;
    scriptSession().source.scriptFromNumberedFiles = 0;
    scriptSession().source.singleFileName = name;
    installBuffer(text, bytes.size());
}

// Short byte runs: cheaper in place than through memcmp.
bool sameBytes(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool startsWith(int32_t offset, const char* prefix) {
    return std::strncmp(scriptSession().source.scriptBuffer + offset, prefix, std::strlen(prefix)) == 0;
}

// Decimal number as the C library reads it, saturated instead of overflowing.
int64_t readHeaderNumber(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    // Capping at 2^40 after each digit keeps the next value * 10 within 64 bits, however many
    // digits follow. No digits give 0.
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), 1LL << 40);
    return negative ? -value : value;
}

void applyHeader() {
    if (startsWith(0, ";mode800")) {
        coreProcess().screenWidth = 800, coreProcess().screenHeight = 600;
        resizeMainWindow();
    } else if (startsWith(0, ";mode400")) {
        coreProcess().screenWidth = 400, coreProcess().screenHeight = 300;
        resizeMainWindow();
    } else if (startsWith(0, ";mode320")) {
        coreProcess().screenWidth = 320, coreProcess().screenHeight = 240;
        resizeMainWindow();
    }
    // Offset of the digits: 6 behind ";value", or 14 when the eight characters of a mode come
    // first, as in ";mode800,value300".
    int32_t numberAt = -1;
    if (startsWith(0, ";value"))
        numberAt = 6;
    else if (coreProcess().screenWidth != 640 && startsWith(8, ",value"))
        numberAt = 14;
    if (numberAt < 0) return;
    int64_t value = readHeaderNumber(scriptSession().source.scriptBuffer + numberAt);
    if (value > 4094) {
        const char* text = "全局变量给予的数字过大。";
        plat::messageBox("错误", text);
        shutdownEngine(plat::EndReason::ErrorBox, "错误", text, text);
    }
    // A negative number makes every variable global.
    scriptProcess().firstGlobalVariable = static_cast<int32_t>(std::max<int64_t>(value, 0));
}

}  // namespace

void LabelTable::reset() {
    entries.clear();
    index.clear();
    // A fresh number from the process-wide counter makes label indexes cached before the reset
    // stop matching.
    generation = ++scriptProcess().cacheGeneration;
}

int32_t LabelTable::find(const std::string& lowered) const {
    auto it = index.find(lowered);
    return it == index.end() ? -1 : it->second;
}

void LabelTable::add(int32_t position, const std::string& lowered) {
    // Must come before push_back: count() is then still the index the new entry will get. emplace
    // keeps the first entry if the name is already there.
    index.emplace(lowered, count());
    entries.push_back({position, lowered});
    generation = ++scriptProcess().cacheGeneration;
}

void loadScript() {
    auto exists = [](const std::string& name) { return plat::fileExists(name); };
    // Numbered files win over the single-file forms, and of those .zat wins over .dat. With none
    // present the numbered branch still runs and yields 100 newlines.
    bool haveFirst = exists("0.txt") || exists("00.txt");
    if (!haveFirst && exists("ovscript.zat")) {
        loadSingleFile("ovscript.zat", kZatKey);
    } else if (!haveFirst && exists("ovscript.dat")) {
        loadSingleFile("ovscript.dat", kDatKey);
    } else {
        // Sizing counts both names of 0..9; reading prefers "%d.txt".
        size_t sizeSum = 0;
        for (int i = 0; i < kScriptFileCount; ++i) {
            sizeSum += static_cast<size_t>(std::max(fileSizeOf(numberedName(i, false)), 0L));
            if (i < 10) sizeSum += static_cast<size_t>(std::max(fileSizeOf(numberedName(i, true)), 0L));
        }
        joinNumberedFiles(sizeSum, [](int i, char* dst, size_t room) -> long {
            std::FILE* f = plat::openFile(numberedName(i, false), "rb");
            // Named before the fallback is tried: f is null here both for a file stored as
            // "07.txt" and for a missing one, so both get the leading zero.
            scriptSession().source.reportedNames[i] = numberedName(i, !f);
            if (!f && i < 10) f = plat::openFile(numberedName(i, true), "rb");
            if (!f) return -1;
            size_t n = std::fread(dst, 1, room, f);
            std::fclose(f);
            return static_cast<long>(n);
        });
    }
    applyHeader();
}

void loadScriptFromText(const std::string& text) {
    for (int i = 0; i < kScriptFileCount; ++i) scriptSession().source.reportedNames[i] = numberedName(i, i != 0);
    joinNumberedFiles(text.size(), [&text](int i, char* dst, size_t room) -> long {
        if (i != 0) return -1;
        size_t n = std::min(room, text.size());
        std::memcpy(dst, text.data(), n);
        return static_cast<long>(n);
    });
    applyHeader();
}

void readConfig() {
    std::FILE* f = plat::openFile("config.txt", "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "cdfadeoff", 9) == 0) scriptProcess().cdFadeOff = 1;
    std::fclose(f);
}

// Finds '*' as the first non-blank character of a line, since a line starting otherwise is skipped
// up to its newline in one go. Text behind a name is scanned too, so "*a *b" defines both.
void buildLabelTable() {
    scriptSession().labelTable.reset();
    scriptSession().source.scriptCursor = 0;
    std::string name;
    for (;;) {
        char c = scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor];
        if (c == '\0') break;
        if (c == ' ' || c == '\t' || c == '\n') {
            ++scriptSession().source.scriptCursor;
        } else if (c == '*') {
            ++scriptSession().source.scriptCursor;
            readWord(name);   // lowered; skips the blanks after the name
            if (scriptSession().labelTable.find(name) >= 0) scriptErrorf("错误", "标签*%s多重定义。", name.c_str());
            if (scriptSession().labelTable.count() >= kMaxLabels) scriptError("错误", "标签数超过5000。");
            // For "*a" alone on its line the position is the start of the next line; for "*a cmd"
            // it is the c of cmd.
            if (skipBlanks() == '\n') ++scriptSession().source.scriptCursor;
            scriptSession().labelTable.add(scriptSession().source.scriptCursor, name);
        } else {
            while (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\n' && scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\0')
                ++scriptSession().source.scriptCursor;
        }
    }
}

void readLabelName(std::string& out) {
    char c = skipBlanks();
    if (c == '*') {
        ++scriptSession().source.scriptCursor;
        readWord(out);
    } else if (c == '"' || c == '$') {
        std::string value;
        readString(value);
        if (value.empty() || value[0] != '*')
            scriptError("执行错误", "指定标签名称时不需要在前面加上*符号。");
        // Keeps the case, unlike the *name form, which readWord lowers; findLabelIndex lowers
        // either before the lookup.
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

int32_t findLabelIndex(const std::string& name) { return scriptSession().labelTable.find(lowered(name)); }

void gotoLabel(const std::string& name) { gotoLabelIndex(findLabelIndex(name), name); }

// index must come from the current table, as a rebuild can shift the entries. The name serves the
// error message and the label log.
void gotoLabelIndex(int32_t index, const std::string& name) {
    if (index < 0) scriptErrorf("标签错误", "标签*%s不存在", name.c_str());
    scriptSession().source.scriptCursor = scriptSession().labelTable.entries[index].position;
    coreProcess().saves->noteLabel(name);
}

int32_t readLabelTarget(std::string& scratch, const std::string*& name) {
    ScriptSource& src = scriptSession().source;
    name = &scratch;
    // A string operand may hold another name on each run, so its result is not cached.
    if (skipBlanks() != '*') {
        readLabelName(scratch);
        return findLabelIndex(scratch);
    }
    const int32_t start = src.scriptCursor + 1;
    const char* text = src.scriptBuffer + start;
    const uint32_t generation = scriptSession().labelTable.generation;
    std::vector<LabelCacheSlot>& slots = scriptSession().labelCache.slots;
    if (slots.empty()) slots.resize(size_t{1} << LabelCache::kSlotBits);
    // The product wraps at 32 bits and its top 10 bits pick the slot, 0..1023: start 1 gives 632
    // and start 2 gives 241, so neighbouring offsets spread out. Offsets that meet in a slot
    // replace each other.
    LabelCacheSlot& slot = slots[(static_cast<uint32_t>(start) * 2654435761u) >> (32 - LabelCache::kSlotBits)];
    // The bytes are compared because text at the same offset can change, and the character behind
    // them because a cached "end" must not match "ending".
    if (slot.offset == start && slot.generation == generation && sameBytes(text, slot.bytes, slot.length) &&
        !isWordChar(text[slot.length])) {
        src.scriptCursor = start + slot.length;
        skipBlanks();
        name = &slot.name;
        return slot.index;
    }
    readLabelName(scratch);
    const int32_t index = findLabelIndex(scratch);
    // A name right after the '*' is as long as written (readWord only lowers).
    if (index >= 0 && isWordStart(text[0]) && scratch.size() <= static_cast<size_t>(kCachedLabelLength)) {
        slot.offset = start;
        slot.length = static_cast<uint8_t>(scratch.size());
        // Stores the spelling in the script, not the lowered name, because later hits compare raw
        // script bytes.
        std::memcpy(slot.bytes, text, scratch.size());
        slot.generation = generation;
        slot.index = index;
        slot.name = scratch;
    }
    return index;
}

std::string scriptFileName(int32_t fileNumber) {
    if (!scriptSession().source.scriptFromNumberedFiles && !scriptSession().source.singleFileName.empty()) return scriptSession().source.singleFileName;
    if (fileNumber < 0 || fileNumber >= kScriptFileCount) fileNumber = 0;
    if (scriptSession().source.reportedNames[fileNumber].empty()) return numberedName(fileNumber, !plat::fileExists(numberedName(fileNumber, false)));
    return scriptSession().source.reportedNames[fileNumber];
}

LineLocation locateLine(int32_t offset) {
    LineLocation loc;
    // Bounded by the storage, not scriptLength, so offsets in execArea work too.
    int32_t end = std::min<int64_t>(std::max(offset, 0), scriptSession().source.storage.size());
    int32_t j = 0, n = 0, b = 0;
    // The single-file form has no file boundaries: lines count from its start.
    bool numbered = scriptSession().source.scriptFromNumberedFiles;
    for (int32_t k = 0; k < end; ++k) {
        // One step per byte is enough, since each file holds at least its newline. The newline at
        // fileEndTable[j] still belongs to file j.
        if (numbered && j < kScriptFileCount - 1 && k > scriptSession().source.fileEndTable[j]) {
            ++j;
            b = n;
        }
        if (scriptSession().source.scriptBuffer[k] == '\n') {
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
