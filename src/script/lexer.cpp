/*
 * Reads command parameters from the script text at one shared cursor: numbers, strings, words,
 * colours and variable targets. Operands nest: readNumberAtom and readStringAtom pick a branch by
 * the next character and may lead back into themselves, as in %%5 or $%5, while NestingGuard
 * counts the depth in the session's source record. Readers move scriptCursor past what they took,
 * so calls must follow the order of the text. String operands also skip the blanks behind them,
 * which lets readString look straight at the next character. Malformed input is reported through
 * scriptError.
 */
#include "script/lexer.h"

#include <cstdio>

#include "script/error.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

inline char at() { return scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor]; }

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that isHexDigit accepted. Digits sort before letters, and | 0x20 folds upper
// case onto lower: 'F' (0x46) becomes 'f' (0x66), giving 15.
int hexValue(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Decimal literal at the cursor (after the sign): at most 18 digits, wrapping
// at 32 bits; the blanks after it are skipped.
int32_t readDecimal(bool negative) {
    ScriptSource& src = scriptSession().source;
    const char* start = src.scriptBuffer + src.scriptCursor;
    const char* p = start;
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // The test sits before the digit is taken, so 18 digits pass and a 19th is refused; the
        // cursor moves behind the 18 quoted in the message.
        if (p - start == kMaxNumberDigits) {
            src.scriptCursor += kMaxNumberDigits;
            scriptErrorf("语法错误", "数字过长。:%s", std::string(start, kMaxNumberDigits).c_str());
        }
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    src.scriptCursor += static_cast<int32_t>(p - start);
    skipBlanks();
    // Negating as unsigned keeps the wrap defined: 2147483648 with a minus yields -2147483648,
    // where negating a signed value could overflow.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Reads variable number n of "%n" / "$n" (the sigil already passed) and checks its range.
int32_t readVariableNumber(const char* rangeMessage) {
    // Digits right after the sigil need no operand reader (whose nesting
    // bound still applies).
    const ScriptSource& src = scriptSession().source;
    char c = src.scriptBuffer[src.scriptCursor];
    // A nested form such as %%5 goes to readNumberAtom, whose value becomes the number. So does a
    // digit once the nesting bound is reached, so that its guard reports the error.
    int32_t n = c >= '0' && c <= '9' && src.operandNesting < kMaxOperandNesting ? readDecimal(false) : readNumberAtom();
    if (n < 0 || n >= kVariableCount) scriptError("错误", rangeMessage);
    return n;
}

// Expects the cursor on the opening quote; there are no escapes. The byte-by-byte search cannot
// stop inside a GBK character, whose second byte is 0x40 or higher, above both the quote and the
// newline.
void readLiteral(std::string& out) {
    ++scriptSession().source.scriptCursor;   // the opening quote
    int32_t start = scriptSession().source.scriptCursor;
    while (at() != '"') {
        // A literal that runs into the end of the script is as broken as one cut by a newline.
        if (at() == '\n' || at() == '\0') scriptError("语法错误", "文字中有换行。");
        if (scriptSession().source.scriptCursor - start >= kMaxStringLength) {
            scriptError("语法错误", "文字过长:" + std::string(scriptSession().source.scriptBuffer + start, scriptSession().source.scriptCursor - start));
        }
        ++scriptSession().source.scriptCursor;
    }
    out.assign(scriptSession().source.scriptBuffer + start, scriptSession().source.scriptCursor - start);
    ++scriptSession().source.scriptCursor;
    skipBlanks();
}

// (file) A B and [label] A B: A when the file or label log holds the name, else B.
void readLogChoice(std::string& out, bool labelForm) {
    ++scriptSession().source.scriptCursor;
    std::string name;
    if (labelForm)
        readLabelName(name);
    else
        readStringAtom(name);
    if (skipBlanks() != (labelForm ? ']' : ')'))
        scriptError("错误", "指定档案的写法是(\"文件名称\")这样的格式。");
    ++scriptSession().source.scriptCursor;
    // Both choices are read in any case, so the cursor ends behind B whichever text wins.
    std::string seen;
    readStringAtom(seen);
    readStringAtom(out);
    if (coreProcess().saves->logged(labelForm, name)) out = seen;
}

// A line of the debug window's read trace.
std::string formatTrace(const char* format, int32_t a, int32_t b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Bounds the recursion of operands inside operands (%%%…, [[…]], $%…).
struct NestingGuard {
    int& depth = scriptSession().source.operandNesting;
    NestingGuard() {
        // A constructor left by an exception gets no destructor call, so the refused level must be
        // taken off here; otherwise the count would stay one too high for later reads.
        if (++depth > kMaxOperandNesting) {
            --depth;
            scriptError("错误", "算式有错误。");
        }
    }
    ~NestingGuard() { --depth; }
};

}  // namespace

char skipBlanksAndNewlines() {
    while (isBlank(at()) || at() == '\n') ++scriptSession().source.scriptCursor;
    return at();
}

char expectCommaSlow() {
    if (skipBlanks() != ',') scriptError("语法错误", "应该有逗点的地方没有逗点。");
    ++scriptSession().source.scriptCursor;
    return skipBlanks();
}

char readWord(std::string& out) {
    out.clear();
    skipBlanks();
    ScriptSource& src = scriptSession().source;
    const char* start = src.scriptBuffer + src.scriptCursor;
    const char* p = start;
    // On "9a" nothing is consumed and out stays empty, since a digit may continue a word but not
    // start one.
    if (isWordStart(*p)) {
        while (isWordChar(*p)) {
            if (p - start == kMaxWordLength) {
                out.assign(start, p + 1);
                for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                src.scriptCursor += kMaxWordLength + 1;
                scriptError("命令错误", "token过长:" + out);
            }
            ++p;
        }
        out.assign(start, p);
        for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        src.scriptCursor += static_cast<int32_t>(p - start);
    }
    return skipBlanks();
}

int32_t readNumberAtom() {
    NestingGuard guard;
    char c = skipBlanks();
    if (c == '?') {
        ++scriptSession().source.scriptCursor;
        ArrayRef ref = readArrayRef(1);
        int32_t value = readArrayElement(ref);
        if (DebugHooks* debug = scriptProcess().debugHooks)
            debug->trace(formatTrace("数组变量?%d的存取是：值%d  ", ref.number, value));
        return value;
    }
    if (c == '%') {
        ++scriptSession().source.scriptCursor;
        int32_t n = readVariableNumber("变量编号指定在范围外。");
        // Needed after %[...]: the bracket branch below stops right behind ']' and skips no
        // blanks.
        skipBlanks();
        int32_t value = scriptSession().variables.numVariables[n];
        if (DebugHooks* debug = scriptProcess().debugHooks)
            debug->trace(formatTrace("数字变量%%%d的存取是：值%d  ", n, value));
        return value;
    }
    if (c == '[') {
        ++scriptSession().source.scriptCursor;
        int32_t value = evaluateExpression();
        if (at() != ']') scriptError("错误", "数值记述有错误");
        ++scriptSession().source.scriptCursor;
        if (DebugHooks* debug = scriptProcess().debugHooks) debug->trace(formatTrace("[]内的式之值%d", value));
        return value;
    }
    // A '+' is not consumed: readDecimal finds no digit there and yields 0, with the '+' left for
    // the caller.
    if ((c >= '0' && c <= '9') || c == '+') return readDecimal(false);
    if (c == '-') {
        ++scriptSession().source.scriptCursor;
        return readDecimal(true);
    }
    std::string word;
    readWord(word);
    const NumAlias* alias = findNumAlias(word);
    if (!alias) scriptError("语法错误", "应该有数字的地方没有数字。");
    if (DebugHooks* debug = scriptProcess().debugHooks)
        debug->trace("别名" + word + formatTrace("的存取是：值%d        ", alias->value));
    return alias->value;
}


void readStringAtom(std::string& out) {
    NestingGuard guard;
    char c = skipBlanks();
    if (c == '$') {
        ++scriptSession().source.scriptCursor;
        int32_t n = readVariableNumber("文字变量编号在范围外。");
        skipBlanks();
        out = scriptSession().variables.strVariables[n];
        if (DebugHooks* debug = scriptProcess().debugHooks)
            debug->trace(formatTrace("文字变量$%d的存取是：值\"", n) + out + "\"    ");
    } else if (c == '"') {
        readLiteral(out);
    } else if (c == '(' || c == '[') {
        readLogChoice(out, c == '[');
    } else {
        std::string word;
        readWord(word);
        const StrAlias* alias = findStrAlias(word);
        if (!alias) scriptError("语法错误", "应该有文字的地方没有文字。");
        out = alias->text;
    }
}

void readString(std::string& out) {
    readStringAtom(out);
    std::string part;
    for (;;) {
        // Checked after each operand and before the next is read, so the text exceeds the limit by
        // one operand at most.
        if (out.size() > static_cast<size_t>(kMaxStringLength)) scriptError("错误", "文字过长。");
        if (at() != '+') break;
        ++scriptSession().source.scriptCursor;
        readStringAtom(part);
        out += part;
    }
}

// Builds the value four bits at a time: "75" gives 7, then 7 << 4 | 5 = 0x75. Each character is
// tested before the next is looked at, so a NUL in a short text ends the read there.
int32_t parseColour(const char* text) {
    int32_t value = 0;
    for (int i = 0; i < 6; ++i) {
        if (!isHexDigit(text[i]))
            scriptError("语法错误", "色彩指定错误。请使用跟网页相同的格式（例：#75fe1b）指定色彩。");
        value = value << 4 | hexValue(text[i]);
    }
    return value;
}

int32_t readColour() {
    if (skipBlanks() == '#') {
        int32_t value = parseColour(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor + 1);
        scriptSession().source.scriptCursor += 7;
        return value;
    }
    std::string text;
    readString(text);
    // The first character is dropped unchecked. An empty string has none to drop, so "" is passed
    // instead and fails on its NUL.
    return parseColour(text.empty() ? "" : text.c_str() + 1);
}

int32_t readNumVarTargetSlow() {
    if (skipBlanks() != '%') return -1;
    ++scriptSession().source.scriptCursor;
    return readVariableNumber("变量编号指定在范围外。");
}

// A negative result means the missing '%', since readVariableNumber refuses negative numbers
// itself.
int32_t readNumVarTargetOr(const char* message) {
    int32_t n = readNumVarTarget();
    if (n < 0) scriptError("语法错误", message);
    return n;
}

int32_t readStrVarTarget() {
    if (skipBlanks() != '$') return -1;
    ++scriptSession().source.scriptCursor;
    return readVariableNumber("文字变量编号在范围外。");
}
