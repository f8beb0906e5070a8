// Parameter readers: every command reads its own parameters straight from
// scriptBuffer at scriptCursor. Readers skip the blanks in front of what they
// read (and, unless noted, behind it) and report malformed input through
// scriptError. The character returned is the next one, not consumed.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_state.h"

constexpr int kMaxWordLength = 254;
constexpr int kMaxStringLength = 8190;   // bytes of a string parameter
constexpr int kMaxNumberDigits = 18;
// Operands nested in operands deeper than this are refused as a faulty expression.
constexpr int kMaxOperandNesting = 256;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Lead byte of a two-byte character in the engine's code page (GBK).
inline bool isLeadByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}
inline bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

inline char skipBlanks() {
    ScriptSource& src = scriptSession().source;
    const char* p = src.scriptBuffer + src.scriptCursor;
    if (!isBlank(*p)) return *p;
    const char* q = p;
    while (isBlank(*q)) ++q;
    src.scriptCursor += static_cast<int32_t>(q - p);
    return *q;
}
char skipBlanksAndNewlines();
// Requires ',' (after blanks) and steps over it and the blanks after it.
char expectCommaSlow();
inline char expectComma() {
    // ", " between two operands, the usual form, in place.
    ScriptSource& src = scriptSession().source;
    const char* p = src.scriptBuffer + src.scriptCursor;
    if (p[0] == ',' && !isBlank(p[1])) {
        ++src.scriptCursor;
        return p[1];
    }
    return expectCommaSlow();
}
// A word: letter or '_' then letters, digits, '_'; lowered. Empty when the
// cursor is not on a word character.
char readWord(std::string& out);
// One numeric operand: %n, ?N[..], [expr], literal, numeric alias.
int32_t readNumberAtom();
// A whole integer expression (implemented with the evaluator in variables.cpp).
inline int32_t readNumber() {
    // A literal of up to nine digits or %n with up to four, and nothing after
    // them (past blanks) that continues the expression, the usual forms, in
    // place; the rest goes to the full reader.
    const ScriptSource& src = scriptSession().source;
    const char* p = src.scriptBuffer + src.scriptCursor;
    const bool variable = *p == '%';
    const char* q = p + variable;
    int32_t n = 0;
    int digits = 0;
    while (digits < 9 && q[digits] >= '0' && q[digits] <= '9') n = n * 10 + (q[digits++] - '0');
    const char* r = q + digits;
    while (isBlank(*r)) ++r;
    const char after = *r;
    if (digits == 0 || (q[digits] >= '0' && q[digits] <= '9') || after == '(' || after == ')' || after == '*' ||
        after == '+' || after == '/' || after == '-' || (after | 0x20) == 'm' ||
        src.operandNesting + variable >= kMaxOperandNesting)
        return evaluateExpression();
    if (variable) {
        if (n >= kVariableCount || scriptProcess().debugHooks) return evaluateExpression();
        n = scriptSession().variables.numVariables[n];
    }
    scriptSession().source.scriptCursor += static_cast<int32_t>(r - p);
    return n;
}
// One string operand: $n, "literal", (file) A B, [label] A B, string alias.
void readStringAtom(std::string& out);
// String operands joined with '+'.
void readString(std::string& out);
// #rrggbb or a string whose characters 2..7 are the hex digits; 0xRRGGBB.
int32_t readColour();
// Six hex digits at text (stops at the first bad one) -> 0xRRGGBB.
int32_t parseColour(const char* text);
// %n -> n in 0..4095. Without the '%' (after blanks) returns -1 and consumes
// nothing more: the caller reports its own message.
int32_t readNumVarTargetSlow();
inline int32_t readNumVarTarget() {
    // %n with up to four digits and no blank after, the usual form, in place.
    ScriptSource& src = scriptSession().source;
    const char* p = src.scriptBuffer + src.scriptCursor;
    if (*p == '%') {
        int32_t n = 0;
        int digits = 0;
        while (digits < 4 && p[digits + 1] >= '0' && p[digits + 1] <= '9') n = n * 10 + (p[++digits] - '0');
        const char after = p[digits + 1];
        if (digits > 0 && n < kVariableCount && !(after >= '0' && after <= '9') && !isBlank(after) &&
            src.operandNesting < kMaxOperandNesting) {
            src.scriptCursor += digits + 1;
            return n;
        }
    }
    return readNumVarTargetSlow();
}
// readNumVarTarget that reports a missing '%' as the syntax error `message`.
int32_t readNumVarTargetOr(const char* message);
// $n -> n in 0..4095; -1 without the '$'.
int32_t readStrVarTarget();
