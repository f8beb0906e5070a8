// mov, mov3..mov10, movl, add, sub, inc, dec, mul, div, mod, dim, intlimit,
// numalias, stralias.
#include <string>

#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

inline char at() { return scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor]; }

// %n , number: the variable is located first, the number read in full, then
// `op` combines the old value with it.
template <class Op>
void arithmetic(const char* message, Op op) {
    int32_t n = readNumVarTargetOr(message);
    expectComma();
    int32_t value = readNumber();
    setNumVariable(n, op(scriptSession().variables.numVariables[n], value));
}

int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

void cmdMov() {
    char c = skipBlanks();
    if (c == '%') {
        int32_t n = readNumVarTarget();
        expectComma();
        setNumVariable(n, readNumber());
    } else if (c == '$') {
        int32_t n = readStrVarTarget();
        expectComma();
        std::string text;
        readString(text);
        scriptSession().variables.strVariables[n] = std::move(text);
    } else if (c == '?') {
        ++scriptSession().source.scriptCursor;
        ArrayRef ref = readArrayRef(1);
        expectComma();
        int32_t value = readNumber();
        writeArrayElement(ref, value);
    } else {
        scriptError("语法错误", "mov的第一自变量为数字／文字变量／数组。");
    }
}

template <int K>
void cmdMovK() {
    std::string message = "mov" + std::to_string(K) + "的第一自变量为数字变量。";
    int32_t n = readNumVarTargetOr(message.c_str());
    if (n > kVariableCount - K) scriptError("错误", "变量编号指定在范围外。");
    for (int i = 0; i < K; ++i) {
        expectComma();
        setNumVariable(n + i, readNumber());
    }
}

void cmdMovl() {
    if (skipBlanks() != '?') scriptError("错误", "movl的第一自变量为?数字。");
    ++scriptSession().source.scriptCursor;
    ArrayRef ref = readArrayRef(2);
    const ArrayEntry& entry = scriptSession().variables.arrays[findArray(ref.number)];
    int32_t length = entry.largest[entry.dimensionCount - 1] + 1;
    ref.count = entry.dimensionCount;
    for (int32_t i = 0; i < length; ++i) {
        expectComma();
        int32_t value = readNumber();
        ref.indices[ref.count - 1] = i;
        writeArrayElement(ref, value);
    }
}

void cmdAdd() {
    if (skipBlanks() == '$') {
        int32_t n = readStrVarTarget();
        expectComma();
        std::string text;
        readString(text);
        if (scriptSession().variables.strVariables[n].size() + text.size() >= static_cast<size_t>(kMaxStringLength))
            scriptError("错误", "互加结果使文字过长。");
        scriptSession().variables.strVariables[n] += text;
        return;
    }
    arithmetic("add的第一自变量为数字／文字变量。", wrapAdd);
}

void cmdSub() { arithmetic("sub的第一自变量为数字变量。", wrapSub); }

void cmdMul() {
    arithmetic("mul的第一自变量为数字变量。", [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    });
}

void cmdDiv() {
    arithmetic("div的第一自变量为数字变量。", [](int32_t a, int32_t b) {
        if (b == 0) scriptError("０除法错误", "不能用０作除数。");
        return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
    });
}

void cmdMod() {
    arithmetic("mod的第一自变量为数字变量。", [](int32_t a, int32_t b) {
        if (b == 0) scriptError("０除法错误", "不能用０作除数取余数。");
        return b == -1 ? 0 : a % b;
    });
}

void cmdInc() {
    int32_t n = readNumVarTargetOr("inc自变量为数字变量。");
    setNumVariable(n, wrapAdd(scriptSession().variables.numVariables[n], 1));
}

void cmdDec() {
    int32_t n = readNumVarTargetOr("dec自变量为数字变量。");
    setNumVariable(n, wrapSub(scriptSession().variables.numVariables[n], 1));
}

void cmdDim() {
    if (skipBlanks() != '?') scriptError("错误", "Dim文的第一自变量为~数字。");
    ++scriptSession().source.scriptCursor;
    declareArray(readArrayRef(0));
}

void cmdIntlimit() {
    int32_t n = readNumberAtom();
    if (n < 0 || n >= kVariableCount) scriptError("错误", "变量编号指定在范围外。");
    expectComma();
    int32_t lower = readNumber();
    expectComma();
    int32_t upper = readNumber();
    setIntLimit(n, lower, upper);
}

void cmdNumalias() {
    std::string name;
    readWord(name);
    expectComma();
    addNumAlias(name, readNumber());
}

void cmdStralias() {
    std::string name, text;
    readWord(name);
    expectComma();
    readString(text);
    addStrAlias(name, text);
}

}  // namespace

void registerVariableCommands() {
    const auto both = CommandGroup::Both, define = CommandGroup::DefineOnly;
    registerCommand("mov", both, cmdMov);
    registerCommand("mov3", both, cmdMovK<3>);
    registerCommand("mov4", both, cmdMovK<4>);
    registerCommand("mov5", both, cmdMovK<5>);
    registerCommand("mov6", both, cmdMovK<6>);
    registerCommand("mov7", both, cmdMovK<7>);
    registerCommand("mov8", both, cmdMovK<8>);
    registerCommand("mov9", both, cmdMovK<9>);
    registerCommand("mov10", both, cmdMovK<10>);
    registerCommand("movl", both, cmdMovl);
    registerCommand("add", both, cmdAdd);
    registerCommand("sub", both, cmdSub);
    registerCommand("inc", both, cmdInc);
    registerCommand("dec", both, cmdDec);
    registerCommand("mul", both, cmdMul);
    registerCommand("div", both, cmdDiv);
    registerCommand("mod", both, cmdMod);
    registerCommand("dim", define, cmdDim);
    registerCommand("intlimit", define, cmdIntlimit);
    registerCommand("numalias", define, cmdNumalias);
    registerCommand("stralias", define, cmdStralias);
}
