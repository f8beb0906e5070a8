/*
 * Gives scripts whole-file reading, an existence test and a CSV file they can read or write field
 * by field. The CSV commands share one CsvFile in the session: csvopen fills it, csvread and
 * csvwrite work on its stream, and close empties it again. Its name doubles as the sign that a
 * file is open, so it must be cleared whenever opening fails. Files found only in an archive are
 * first extracted to a temporary copy, which for CSV files is deleted on closing.
 */
#include "graphics/file_commands.h"

#include <cstdio>
#include <string>

#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/system_commands.h"
#include "script/variables.h"

namespace {

inline char at() { return scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor]; }

CsvFile& csv() { return graphicsSession().csv; }

void requireOpen() {
    if (csv().name.empty()) scriptError("错误", "没有打开csv檔。");
}

// The next byte of the CSV file, descrambled; -1 at the end of the file.
int nextByte() {
    if (!csv().stream) return -1;
    int c = std::fgetc(csv().stream);
    // The end is recognised before descrambling, because EOF is not a byte of the file and must
    // not go through the XOR.
    if (c == EOF) return -1;
    return csv().scrambled ? (c ^ kCsvKey) : c;
}

void putBytes(const std::string& bytes) {
    if (!csv().stream) return;
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        // The same XOR as in nextByte: applied twice it restores the byte, so one key serves both
        // directions.
        std::fputc(csv().scrambled ? (b ^ kCsvKey) : b, csv().stream);
    }
}

void tooLong() { scriptError("错误", "文字过长。"); }

// A comma and a line end both finish a field, so a read may run on into the next line: "a,b", a
// line end and "c" give three fields in a row. Carriage returns are dropped, quotes stay as
// ordinary characters, and at the end of the file the field is empty.
std::string readTextField() {
    std::string field;
    for (;;) {
        int c = nextByte();
        if (c < 0 || c == '\n' || c == ',') break;
        if (c == '\r') continue;
        field += static_cast<char>(c);
        // The second byte of a two-byte character is taken unseen, so that it is never mistaken
        // for a separator or a carriage return.
        if (isLeadByte(static_cast<char>(c))) {
            int trail = nextByte();
            if (trail >= 0) field += static_cast<char>(trail);
        }
        if (field.size() > static_cast<size_t>(kMaxStringLength)) tooLong();
    }
    return field;
}

// Blanks are dropped wherever they stand, so "1 2" is collected as "12" before the conversion.
int32_t readNumberField() {
    std::string collected;
    for (;;) {
        int c = nextByte();
        if (c < 0 || c == '\n' || c == ',') break;
        if (c == '\t' || c == '\r' || c == ' ') continue;
        collected += static_cast<char>(c);
        if (collected.size() > static_cast<size_t>(kMaxStringLength)) tooLong();
    }
    return leadingNumber(collected);
}

void cmdCsvopen() {
    if (!csv().name.empty()) scriptError("错误", "同时开启了两个CSV檔。");
    std::string name, mode;
    readString(name);
    expectComma();
    readString(mode);
    if (name.empty() || name.size() > kMaxCsvName) scriptError("错误", "无法开启csv檔。");
    CsvFile& f = csv();
    f.name = name;
    f.temporary = false;
    if (mode == "r" || mode == "rc") {
        f.reading = true;
        f.scrambled = mode == "rc";
        // A loose file takes precedence over an archived one. After a successful extraction f.name
        // is used as the path of the copy, both for opening it here and for deleting it in close.
        if (!plat::fileExists(f.name)) {
            f.temporary = true;
            if (!extractToTemp(f.name)) f.temporary = false;
        }
        f.stream = f.temporary ? std::fopen(f.name.c_str(), "rb") : plat::openFile(f.name, "rb");
    } else if (mode == "w" || mode == "wc") {
        f.reading = false;
        f.scrambled = mode == "wc";
        f.stream = plat::openFile(f.name, "wb");
        // Keeps the first csvwrite from starting the file with an empty line.
        f.atLineStart = true;
        plat::invalidateFileCache();
    }
    // Another mode opens nothing.
    if (!f.stream) {
        // Closing comes before the error, so that the recorded name is cleared and a later csvopen
        // is not refused as a second open file.
        f.close();
        scriptError("错误", "无法开启csv檔。");
    }
}

void cmdCsvread() {
    requireOpen();
    for (;;) {
        char c = skipBlanks();
        if (c == '$') {
            int32_t n = readStrVarTarget();
            scriptSession().variables.strVariables[n] = readTextField();
        } else if (c == '%') {
            int32_t n = readNumVarTarget();
            scriptSession().variables.numVariables[n] = readNumberField();
        } else {
            scriptError("错误", "csvread的指定有错误。");
        }
        if (skipBlanks() != ',') break;
        expectComma();
    }
    // Numbers went straight into the variable table above, so their limits are applied once, after
    // the last field.
    clampVariables();
}

// The end shows only once a read has run into it. After both fields of "1,2" the result is 1, but
// if a line end follows the 2, that byte finishes the field and the result stays 0 until the next
// read.
void cmdCsveof() {
    int32_t n = readNumVarTargetOr("csveof的第一自变量为数字变量。");
    // With no CSV file open there is nothing more to read.
    setNumVariable(n, !csv().stream || std::feof(csv().stream) ? 1 : 0);
}

void cmdCsvwrite() {
    requireOpen();
    // The line break is written ahead of a new line, not behind the finished one: writing 1, 2 and
    // then 3 gives "1,2", a break and "3", with no break at the end of the file.
    if (!csv().atLineStart) putBytes("\n");
    for (;;) {
        char c = skipBlanks();
        bool number = c == '%' || c == '+' || c == '-' || (c >= '0' && c <= '9');
        bool text = c == '"' || c == '$';
        if (!number && !text) {
            // A bare word can be an alias for a string or a number. It is read only to look it up,
            // then the cursor goes back so that readString or readNumber reads it properly.
            const int32_t start = scriptSession().source.scriptCursor;
            std::string word;
            readWord(word);
            if (!word.empty() && findStrAlias(word)) text = true;
            else if (!word.empty() && findNumAlias(word)) number = true;
            else scriptError("错误", "csvwrite的指定有错误。");
            scriptSession().source.scriptCursor = start;
        }
        if (number) {
            putBytes(std::to_string(readNumber()));
        } else {
            std::string value;
            readString(value);
            // Written without quotes, so a comma inside the text separates two fields when the
            // file is read again.
            putBytes(value);
        }
        if (skipBlanks() != ',') break;
        expectComma();
        putBytes(",");
    }
    csv().atLineStart = false;
    // Passes the finished line on at once, so it does not sit in the stream's buffer until
    // csvclose.
    if (csv().stream) std::fflush(csv().stream);
}

void cmdCsvclose() { csv().close(); }

void cmdReadfile() {
    int32_t n = readStrVarTarget();
    if (n < 0) scriptError("语法错误", "readfile的第一自变量为文字变量。");
    expectComma();
    std::string name;
    readString(name);
    std::FILE* f = nullptr;
    if (plat::fileExists(name)) {
        f = plat::openFile(name, "rb");
    } else {
        // An extracted copy stays in the temporary folder.
        if (!extractToTemp(name)) return;
        f = std::fopen(name.c_str(), "rb");
    }
    // The size stays 0 when the file cannot be opened or measured, and the variable then receives
    // an empty string. A file found nowhere returned earlier and leaves the variable unchanged.
    long size = 0;
    if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0) size = 0;
    if (size > kMaxReadFile) {
        // Closed before the error is raised, since the normal fclose further down would not be
        // reached.
        if (f) std::fclose(f);
        scriptError("错误", "读取的档案过大。");
    }
    std::string content(static_cast<size_t>(size) + 1, '\0');
    if (f) {
        std::fseek(f, 0, SEEK_SET);
        size_t got = std::fread(content.data(), 1, static_cast<size_t>(size), f);
        content.resize(got);
        std::fclose(f);
    }
    // The text ends at its first zero byte, so a file holding "ab", a zero and "cd" yields "ab".
    // This also empties the one-byte buffer left when there was no file to read.
    content.resize(content.find('\0') == std::string::npos ? content.size() : content.find('\0'));
    scriptSession().variables.strVariables[n] = content;
}

void cmdFileexist() {
    int32_t n = readNumVarTarget();
    if (n < 0) scriptError("错误", "fileexist的第一自变量为数字变量。");
    expectComma();
    std::string name;
    readString(name);
    const Archives& a = graphicsProcess().archives;
    // The game folder is asked first, and an archive only when it is in use and nothing was found
    // before. The entry details are discarded.
    bool found = plat::fileExists(name);
    if (!found && a.ov2InUse) {
        Ov2Found entry;
        found = findInOv2(name, entry);
    }
    if (!found && a.ovaInUse) {
        OvaFound entry;
        found = findInOva(name, entry);
    }
    scriptSession().variables.numVariables[n] = found ? 1 : 0;
}

}  // namespace

// Can be called with nothing open, as csvclose may do. The stream is closed before the temporary
// copy is removed, because Windows does not delete an open file this way, and the name is cleared
// last because the removal needs it.
void CsvFile::close() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (temporary && !name.empty()) std::remove(name.c_str());
    name.clear();
    temporary = false;
    plat::invalidateFileCache();
}

std::span<const CommandRow> fileCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, R = CommandGroup::RunOnly;
    // Static, so that the returned span outlives the call. Only fileexist is limited to the run
    // part.
    static constexpr CommandRow rows[] = {
        {"readfile", B, "files", "$,s", "Reads a whole file (at most 8191 bytes, up to its first zero byte) into $n", cmdReadfile},
        {"fileexist", R, "files", "%,s", "Sets %n to 1 when the file exists in the game folder or the archives, else 0",
         cmdFileexist},
        {"csvopen", B, "files", "s,s",
         "Opens a CSV file: mode r or w, rc or wc for a scrambled file; one CSV file at a time", cmdCsvopen},
        {"csvread", B, "files", "v[,v]...", "Reads the next fields of the CSV file into the variables", cmdCsvread},
        {"csveof", B, "files", "%", "Sets %n to 1 once a read has met the end of the CSV file, else 0", cmdCsveof},
        {"csvwrite", B, "files", "(n|s)[,(n|s)]...", "Writes one line of fields to the CSV file", cmdCsvwrite},
        {"csvclose", B, "files", "", "Closes the CSV file", cmdCsvclose},
    };
    return rows;
}
