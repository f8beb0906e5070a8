// itoa, itoa2, atoi, len, mid, split, splitnum.
#include <cstdint>
#include <string>

#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/system_commands.h"
#include "script/variables.h"

namespace {

// Looks at the cursor's character without skipping blanks, so a caller that allows blanks has to
// skip them first.
inline char at() { return scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor]; }
inline void step() { ++scriptSession().source.scriptCursor; }

// scriptError does not return, so a caller continues with a non-negative index; strVar and numVar
// below do no range check of their own.
int32_t strTargetOr(const char* message) {
    int32_t n = readStrVarTarget();
    if (n < 0) scriptError("语法错误", message);
    return n;
}

std::string& strVar(int32_t n) { return scriptSession().variables.strVariables[n]; }
int32_t& numVar(int32_t n) { return scriptSession().variables.numVariables[n]; }

void cmdItoa() {
    int32_t n = strTargetOr("itoa的第一自变量为文字变量。");
    expectComma();
    strVar(n) = std::to_string(readNumber());
}

// Writes two bytes per character: 0xA3, then 0xB0 plus the digit, or 0xAD for a minus sign. The
// number -12 becomes A3 AD A3 B1 A3 B2.
void cmdItoa2() {
    int32_t n = strTargetOr("itoa的第一自变量为文字变量。");
    expectComma();
    std::string digits = std::to_string(readNumber()), wide;
    for (char c : digits) {
        wide += '\xA3';
        wide += c == '-' ? '\xAD' : static_cast<char>(0xB0 + (c - '0'));
    }
    strVar(n) = wide;
}

void cmdAtoi() {
    int32_t n = readNumVarTargetOr("atoi的第一自变量为数字变量。");
    expectComma();
    std::string text;
    readString(text);
    numVar(n) = leadingNumber(text);
}

void cmdLen() {
    int32_t n = readNumVarTargetOr("len的第一自变量为数字变量。");
    expectComma();
    std::string text;
    readString(text);
    // A two-byte character adds 2 to the result.
    numVar(n) = static_cast<int32_t>(text.size());
}

// With the text abcdef, start 4 and count 5 give ef, because substr stops at the end of the text.
// The test on start also keeps substr from throwing for a position beyond that end.
void cmdMid() {
    int32_t n = strTargetOr("mid的第一自变量为文字变量。");
    expectComma();
    std::string text;
    readString(text);
    expectComma();
    int32_t start = readNumber();
    expectComma();
    int32_t count = readNumber();
    // A negative start or count gives the empty string.
    if (start < 0 || count < 0 || static_cast<size_t>(start) >= text.size()) strVar(n).clear();
    else strVar(n) = text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// The targets, not the pieces, decide when the loop ends. Cutting a,,b at the comma into two
// variables gives a and an empty piece, and b is dropped; with four variables the last one gets an
// empty text or 0.
void split(bool withNumber) {
    std::string text, delimiter;
    readString(text);
    expectComma();
    readString(delimiter);
    if (delimiter.size() != 1) scriptError("错误", "split的分割文字为一个字。");
    if (withNumber) {
        expectComma();
        // Read to move the cursor past the argument; the value is dropped.
        readNumber();
    }
    expectComma();
    size_t pos = 0;
    for (;;) {
        skipBlanks();
        // A lead byte is stepped over together with its second byte, so a second byte equal to the
        // delimiter does not cut a character in two. A lead byte at the very end counts as one
        // byte, which keeps end within the text.
        size_t end = pos;
        while (end < text.size() && text[end] != delimiter[0]) end += (isLeadByte(text[end]) && end + 1 < text.size()) ? 2 : 1;
        std::string piece = text.substr(pos, end - pos);
        // When no delimiter is left, pos stays at text.size(), a position substr still accepts, so
        // further targets get empty pieces.
        pos = end < text.size() ? end + 1 : end;

        char sigil = at();
        if (sigil != '$' && sigil != '%') scriptError("错误", "split只能指定数字变量或文字变量（不能指定数组）。");
        step();
        int32_t n = readNumberAtom();
        if (n < 0 || n >= kVariableCount) scriptError("错误", "变量编号指定在范围外。");
        if (sigil == '$') strVar(n) = piece;
        else numVar(n) = leadingNumber(piece);

        if (skipBlanks() != ',') break;
        expectComma();
    }
}

void cmdSplit() { split(false); }
void cmdSplitnum() { split(true); }

}  // namespace

int32_t leadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned, so too many digits wrap instead of overflowing: 4294967297 reads as 1.
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    // Negating before the cast lets -2147483648 come out exactly.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

std::span<const CommandRow> stringCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both;
    static constexpr CommandRow rows[] = {
        {"itoa", B, "strings", "$,n", "Writes a number into $n in decimal digits", cmdItoa},
        {"itoa2", B, "strings", "$,n", "Writes a number into $n in full-width digits", cmdItoa2},
        {"atoi", B, "strings", "%,s", "Sets %n to the number at the start of a string (0 when none)", cmdAtoi},
        {"len", B, "strings", "%,s", "Sets %n to the length of a string in bytes", cmdLen},
        {"mid", B, "strings", "$,s,n,n",
         "Sets $n to count bytes of a string from a 0-based byte position (empty past the end or for a negative start or count)",
         cmdMid},
        {"split", B, "strings", "s,s,v[,v]...",
         "Cuts a string at a one-byte delimiter into the variables in order (a number variable takes the piece's leading number)",
         cmdSplit},
        {"splitnum", B, "strings", "s,s,n,v[,v]...", "As split; the number has no effect", cmdSplitnum},
    };
    // The span refers to rows, which has static storage and so outlives the call.
    return rows;
}
