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
    // The target comes before the comma and the operand, so the cursor must still stand before the
    // variable when a handler calls this.
    int32_t n = readNumVarTargetOr(message);
    expectComma();
    int32_t value = readNumber();
    // The old value is fetched after the operand has been read, and is the left argument of `op`:
    // with %1 at 10, "sub %1,3" leaves 7.
    setNumVariable(n, op(scriptSession().variables.numVariables[n], value));
}

// Signed overflow is undefined in C++, so the sum is formed unsigned, where it wraps: 2147483647 +
// 1 gives -2147483648.
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// The first character after the blanks picks the kind of target. In each branch the target is read
// before the value, in the order they are written.
void cmdMov() {
    char c = skipBlanks();
    if (c == '%') {
        // skipBlanks does not pass the character it returns, so the '%' is still there for this
        // call. The array branch has to step over its '?' itself.
        int32_t n = readNumVarTarget();
        expectComma();
        setNumVariable(n, readNumber());
    } else if (c == '$') {
        int32_t n = readStrVarTarget();
        expectComma();
        std::string text;
        readString(text);
        // The text is complete before the variable is replaced, so an expression that uses the
        // same variable still reads its old content.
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

// Stores K numbers in K consecutive variables, one instance per command from mov3 to mov10.
template <int K>
void cmdMovK() {
    std::string message = "mov" + std::to_string(K) + "的第一自变量为数字变量。";
    int32_t n = readNumVarTargetOr(message.c_str());
    // The last variable written is n + K - 1, which must stay below kVariableCount. The test comes
    // before the first store; for K = 3 the highest start allowed is kVariableCount - 3.
    if (n > kVariableCount - K) scriptError("错误", "变量编号指定在范围外。");
    for (int i = 0; i < K; ++i) {
        expectComma();
        // Each number is stored before the next is read, so later expressions see the earlier
        // results: "mov3 %1,5,%1+1,%2+1" gives 5, 6 and 7 when no limit interferes.
        setNumVariable(n + i, readNumber());
    }
}

// Fills the last dimension of an array, with the script giving the indices before it. The array
// must have been declared, because its size decides how many numbers are read.
void cmdMovl() {
    if (skipBlanks() != '?') scriptError("错误", "movl的第一自变量为?数字。");
    ++scriptSession().source.scriptCursor;
    ArrayRef ref = readArrayRef(2);
    const ArrayEntry& entry = scriptSession().variables.arrays[findArray(ref.number)];
    // `largest` holds the highest index, not a size, hence the + 1: a last dimension declared as 4
    // takes 5 numbers.
    int32_t length = entry.largest[entry.dimensionCount - 1] + 1;
    // Brings the reference up to the full number of dimensions; the loop then supplies the last
    // index, which the script leaves out.
    ref.count = entry.dimensionCount;
    for (int32_t i = 0; i < length; ++i) {
        // A comma is required before every element, so a list shorter than the row runs into this
        // call. Elements are stored as they are read.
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
        // Tested before the append. With >= a total of exactly kMaxStringLength is refused too, so
        // the longest result is one byte less; sizes count bytes, not characters.
        if (scriptSession().variables.strVariables[n].size() + text.size() >= static_cast<size_t>(kMaxStringLength))
            scriptError("错误", "互加结果使文字过长。");
        scriptSession().variables.strVariables[n] += text;
        return;
    }
    // Whatever does not start with '$' comes here, including a wrong first parameter.
    arithmetic("add的第一自变量为数字／文字变量。", wrapAdd);
}

void cmdSub() { arithmetic("sub的第一自变量为数字变量。", wrapSub); }

// The low 32 bits of a product are the same signed or unsigned, so the unsigned product gives the
// wrapped result without undefined overflow: 65536 * 65536 leaves 0.
void cmdMul() {
    arithmetic("mul的第一自变量为数字变量。", [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    });
}

void cmdDiv() {
    arithmetic("div的第一自变量为数字变量。", [](int32_t a, int32_t b) {
        if (b == 0) scriptError("０除法错误", "不能用０作除数。");
        // INT32_MIN / -1 would be 2147483648, which does not fit and is undefined in C++, so the
        // wrapped value is given directly. Other quotients drop the fraction: -7 / 2 is -3.
        return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
    });
}

void cmdMod() {
    arithmetic("mod的第一自变量为数字变量。", [](int32_t a, int32_t b) {
        if (b == 0) scriptError("０除法错误", "不能用０作除数取余数。");
        // The remainder takes the sign of the old value: -7 by 3 leaves -1. Division by -1 always
        // leaves 0, and answering it here avoids INT32_MIN % -1, which is undefined.
        return b == -1 ? 0 : a % b;
    });
}

void cmdInc() {
    int32_t n = readNumVarTargetOr("inc自变量为数字变量。");
    // Wraps like add before the value is handed to setNumVariable, so 2147483647 becomes
    // -2147483648 first.
    setNumVariable(n, wrapAdd(scriptSession().variables.numVariables[n], 1));
}

void cmdDec() {
    int32_t n = readNumVarTargetOr("dec自变量为数字变量。");
    setNumVariable(n, wrapSub(scriptSession().variables.numVariables[n], 1));
}

void cmdDim() {
    if (skipBlanks() != '?') scriptError("错误", "Dim文的第一自变量为~数字。");
    ++scriptSession().source.scriptCursor;
    // The bracketed numbers are largest indices, as movl's element count relies on: "?1[2]" has
    // elements 0 to 2.
    declareArray(readArrayRef(0));
}

void cmdIntlimit() {
    int32_t n = readNumberAtom();
    // The variable is given as a bare number, not as %n, so its range is checked here: 0 to
    // kVariableCount - 1.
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
    // The number is worked out now, so an alias defined from a variable keeps the value of that
    // moment. readWord lowers the name.
    addNumAlias(name, readNumber());
}

void cmdStralias() {
    std::string name, text;
    readWord(name);
    expectComma();
    // Variables and aliases in the expression are joined at this point; the alias stands for the
    // finished text.
    readString(text);
    addStrAlias(name, text);
}

}  // namespace

// The rows tie each word to its phase, its help text and its handler. A signature has to be kept
// in step with its handler by hand: cmdMovK<3> reads three numbers, so mov3 lists three n after
// the target. The define-only rows are found in phase 1 alone.
std::span<const CommandRow> variableCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly;
    // Static, because the returned span points into this array and is used after the function has
    // returned.
    static constexpr CommandRow rows[] = {
        {"mov", B, "variables", "(%,n|?,n|$,s)",
         "Stores a number in %n or an array element, or a string in $n", cmdMov},
        {"mov3", B, "variables", "%,n,n,n",
         "Stores 3 numbers into %n and the 2 variables after it, in order", cmdMovK<3>},
        {"mov4", B, "variables", "%,n,n,n,n",
         "Stores 4 numbers into %n and the 3 variables after it, in order", cmdMovK<4>},
        {"mov5", B, "variables", "%,n,n,n,n,n",
         "Stores 5 numbers into %n and the 4 variables after it, in order", cmdMovK<5>},
        {"mov6", B, "variables", "%,n,n,n,n,n,n",
         "Stores 6 numbers into %n and the 5 variables after it, in order", cmdMovK<6>},
        {"mov7", B, "variables", "%,n,n,n,n,n,n,n",
         "Stores 7 numbers into %n and the 6 variables after it, in order", cmdMovK<7>},
        {"mov8", B, "variables", "%,n,n,n,n,n,n,n,n",
         "Stores 8 numbers into %n and the 7 variables after it, in order", cmdMovK<8>},
        {"mov9", B, "variables", "%,n,n,n,n,n,n,n,n,n",
         "Stores 9 numbers into %n and the 8 variables after it, in order", cmdMovK<9>},
        {"mov10", B, "variables", "%,n,n,n,n,n,n,n,n,n,n",
         "Stores 10 numbers into %n and the 9 variables after it, in order", cmdMovK<10>},
        {"movl", B, "variables", "?,n[,n]...",
         "Fills one row of an array (?N with every index but the last) with one number per element of the row", cmdMovl},
        {"add", B, "variables", "(%,n|$,s)", "Adds a number to %n, or appends a string to $n", cmdAdd},
        {"sub", B, "variables", "%,n", "Subtracts a number from %n", cmdSub},
        {"inc", B, "variables", "%", "Adds 1 to %n", cmdInc},
        {"dec", B, "variables", "%", "Subtracts 1 from %n", cmdDec},
        {"mul", B, "variables", "%,n", "Multiplies %n by a number (wrapping at 32 bits)", cmdMul},
        {"div", B, "variables", "%,n", "Divides %n by a number, truncating towards zero", cmdDiv},
        {"mod", B, "variables", "%,n", "Sets %n to the remainder of %n divided by a number", cmdMod},
        {"dim", D, "variables", "?",
         "Declares array N with the given largest index of each dimension, all elements 0", cmdDim},
        {"intlimit", D, "variables", "n,n,n",
         "Keeps the numeric variable numbered n between a lower and an upper bound; upper -1 removes the limit", cmdIntlimit},
        {"numalias", D, "variables", "w,n", "Defines a numeric alias: the word stands for the number", cmdNumalias},
        {"stralias", D, "variables", "w,s", "Defines a string alias: the word stands for the text", cmdStralias},
    };
    return rows;
}
