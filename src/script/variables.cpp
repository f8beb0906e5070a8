/*
 * Evaluates the script's integer expressions and manages its variables, arrays and aliases, all
 * kept in the script session. A lone literal or variable is answered straight from the script
 * text; anything longer becomes a token list, is reordered to postfix and then computed on a value
 * stack, with 32-bit wrapping. An array reference is parsed first and then used to declare the
 * array or to reach an element, and an array has to be declared before its elements are used.
 * Limits on number variables are kept in a sorted list and enforced by a separate clamping pass
 * after writes. Errors go to scriptError, which does not return.
 */
#include "script/variables.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"


namespace {

// All elements of all arrays together; beyond this a declaration is refused.
constexpr int64_t kMaxTotalArrayElements = 64 * 1024 * 1024;

inline char at() { return scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor]; }

// Marked as not returning, so the code after a failed test can rely on the condition it checked.
[[noreturn]] void expressionError() { scriptError("错误", "算式有错误。"); }

// Negate: a sign right after '*', '/' or mod, bound to the next operand.
enum class TokenKind : uint8_t { Number, Operator, Open, Close, Negate };
// op has a meaning for Operator tokens and value for Number tokens; the unused one is 0. The word
// mod is stored as '%'.
struct Token {
    TokenKind kind;
    char op;   // '+', '-', '*', '/', '%'
    int32_t value;
};

// A stack of trivially copyable values that lives in place up to N entries
// and moves to the heap only beyond (expressions of a few operands allocate
// nothing).
template <class T, size_t N>
class InlineStack {
public:
    InlineStack() = default;
    // Copying is ruled out because data_ may point at the object's own inline_ array; a copied
    // pointer would still refer to the source object.
    InlineStack(const InlineStack&) = delete;
    InlineStack& operator=(const InlineStack&) = delete;

    // value must not refer to an element of this same stack, since growing can free the block it
    // lies in before it is copied.
    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        data_[size_++] = value;
    }
    // Neither this nor back checks for an empty stack; the callers test empty or size where the
    // script's text could cause that.
    void pop_back() { --size_; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    void grow() {
        capacity_ *= 2;
        std::unique_ptr<T[]> bigger(new T[capacity_]);
        // Copied before heap_ is replaced, because after an earlier growth data_ points into the
        // block heap_ still owns.
        std::copy(data_, data_ + size_, bigger.get());
        heap_ = std::move(bigger);
        data_ = heap_.get();
    }

    T inline_[N];
    T* data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = N;
    std::unique_ptr<T[]> heap_;
};

constexpr size_t kInlineTokens = 32;
using TokenStack = InlineStack<Token, kInlineTokens>;

// Setting bit 0x20 makes the comparison ignore the case of letters. A blank or line end has to
// follow, so a name such as model is not taken for the operator, and neither is mod directly
// before a bracket. The tests stop at the first mismatch, so nothing is read beyond the
// terminating zero.
bool isModOperator(const char* p) {
    return (p[0] | 0x20) == 'm' && (p[1] | 0x20) == 'o' && (p[2] | 0x20) == 'd' &&
           (p[3] == ' ' || p[3] == '\t' || p[3] == '\n');
}

bool atModOperator() {
    return isModOperator(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor);
}

// The text at p continues an expression after an operand.
bool continuesExpressionAt(const char* p) {
    // '%' is absent on purpose: in the script it starts a number variable, and the remainder
    // operator is the word mod.
    char c = *p;
    return c == '(' || c == ')' || c == '*' || c == '+' || c == '/' || c == '-' || ((c | 0x20) == 'm' && isModOperator(p));
}

bool continuesExpression() {
    return continuesExpressionAt(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor);
}

const char* skipBlanksAt(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// Decimal digits at p, as readDecimal takes them; false for more than it takes.
bool decimalAt(const char*& p, uint32_t& value) {
    const char* start = p;
    value = 0;
    while (*p >= '0' && *p <= '9') {
        // Gives up on the first digit beyond the limit, with p already moved. The caller passes a
        // copy of its position, so nothing is lost and the ordinary reader can start again from
        // the beginning.
        if (p - start == kMaxNumberDigits) return false;
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return true;
}

// A decimal literal, "-" with one, or %n at p, with the blanks after it, when
// the operand readers would take it without a trace line or an error: its
// value, and where it ends. False for anything else.
bool plainOperandAt(const char*& p, int32_t& value) {
    // The nesting limit is checked here too, so that an operand nested too deeply is left to the
    // ordinary reader and its error handling.
    const int depth = scriptSession().source.operandNesting;
    uint32_t v;
    // Works on a copy: p changes only on success, after the blanks that follow.
    const char* q = p;
    if (*q >= '0' && *q <= '9') {
        if (depth >= kMaxOperandNesting || !decimalAt(q, v)) return false;
        value = static_cast<int32_t>(v);
    } else if (*q == '-' && q[1] >= '0' && q[1] <= '9') {
        ++q;
        if (depth >= kMaxOperandNesting || !decimalAt(q, v)) return false;
        // Subtracting from unsigned zero gives the negative value without signed overflow, even
        // for 2147483648.
        value = static_cast<int32_t>(0u - v);
    } else if (*q == '%' && q[1] >= '0' && q[1] <= '9') {
        ++q;
        // A variable needs one nesting level more than a literal, for the number behind its sigil.
        // With debug hooks on, the shortcut is refused so the ordinary reader can do its tracing.
        if (depth + 1 >= kMaxOperandNesting || scriptProcess().debugHooks || !decimalAt(q, v) ||
            v >= static_cast<uint32_t>(kVariableCount))
            return false;
        value = scriptSession().variables.numVariables[v];
    } else {
        return false;
    }
    p = skipBlanksAt(q);
    return true;
}

// True when a '-' at this point is a sign on the next factor, that is, after '*', '/', mod or
// another such sign. After '+', '-', an open bracket or at the start it is false.
bool afterMultiplicative(const TokenStack& tokens) {
    if (tokens.empty()) return false;
    const Token& t = tokens.back();
    return t.kind == TokenKind::Negate || (t.kind == TokenKind::Operator && t.op != '+' && t.op != '-');
}

// The token list: operands are read as they come; the expression ends at the
// first character after an operand that is no operator or bracket. `operand`:
// the list so far ends with an operand.
void readTokens(TokenStack& tokens, bool operand) {
    int32_t depth = 0;
    for (;;) {
        char c = skipBlanks();
        // Leaves without the bracket check below, so brackets still open at the end of the script
        // are accepted and closed later by toPostfix.
        if (c == '\0') return;
        if (c == '(' || c == ')') {
            // Brackets do not touch operand: after (3) it is still true from the 3, so an operator
            // may follow.
            tokens.push_back({c == '(' ? TokenKind::Open : TokenKind::Close, 0, 0});
            depth += c == '(' ? 1 : -1;
            ++scriptSession().source.scriptCursor;
        } else if (c == '*' || c == '+' || c == '/') {
            if (!operand) expressionError();
            tokens.push_back({TokenKind::Operator, c, 0});
            operand = false;
            ++scriptSession().source.scriptCursor;
        } else if (c == '-') {
            // Treating this sign as 0 - operand would go wrong after a multiplication: 2*-3 would
            // be read as 2*0-3 and give -3 instead of -6.
            if (!operand && afterMultiplicative(tokens)) {
                tokens.push_back({TokenKind::Negate, 0, 0});
            } else {
                // Elsewhere a sign reads as 0 - operand.
                if (!operand) tokens.push_back({TokenKind::Number, 0, 0});
                // After a pushed zero, -5 becomes 0 - 5 and 2+-3 becomes 2+0-3, which is -1.
                tokens.push_back({TokenKind::Operator, '-', 0});
            }
            operand = false;
            ++scriptSession().source.scriptCursor;
        } else if (atModOperator()) {
            if (!operand) expressionError();
            tokens.push_back({TokenKind::Operator, '%', 0});
            operand = false;
            // Skips the three letters and the blank or line end that atModOperator has tested, so
            // an expression can run on to the next line after mod.
            scriptSession().source.scriptCursor += 4;
        } else if (operand) {
            // A second operand with no operator between, or a character such as a comma, ends the
            // expression; the cursor stays on it for the caller.
            break;
        } else {
            tokens.push_back({TokenKind::Number, 0, readNumberAtom()});
            operand = true;
        }
    }
    // Compares the totals only; a closing bracket that comes before its opening one, as in )1(, is
    // caught in toPostfix.
    if (depth != 0) scriptError("错误", "算式中括号的对应有错误。");
}

// Postfix order: '*', '/', '%' bind tighter than '+', '-'; left to right
// within a level. Brackets keep their own pending operators on a stack.
void toPostfix(const TokenStack& tokens, TokenStack& out) {
    // One operator of each rank is enough per bracket level, since an earlier one is written out
    // before it is replaced. 2+3*4 becomes 2 3 4 * +: the '*' follows the 4 at once, while the '+'
    // waits until the end.
    struct Pending {
        char multiplicative;
        char additive;
        bool negate;
    };
    InlineStack<Pending, kInlineTokens> outer;
    Pending cur{};
    // After an operand: its pending sign, then the pending multiplicative operator.
    auto operandDone = [&] {
        // The sign goes out before the multiplication so that it applies to the right factor
        // alone: 2*-3 becomes 2 3, negate, *.
        if (cur.negate) out.push_back({TokenKind::Negate, 0, 0});
        cur.negate = false;
        if (cur.multiplicative) out.push_back({TokenKind::Operator, cur.multiplicative, 0});
    };
    auto closeBracket = [&] {
        // A closed bracket counts as one operand of the level around it. In 2*(3+4) the '+' goes
        // out first, then the outer level returns with its waiting '*', giving 2 3 4 + *, which is
        // 14.
        if (cur.additive) out.push_back({TokenKind::Operator, cur.additive, 0});
        cur = outer.back();
        outer.pop_back();
        operandDone();
    };
    for (const Token& t : tokens) {
        switch (t.kind) {
        case TokenKind::Number:
            out.push_back(t);
            operandDone();
            break;
        case TokenKind::Negate:
            cur.negate = !cur.negate;
            // Two signs in a row cancel, so 2*--3 is 6.
            break;
        case TokenKind::Operator:
            if (t.op == '+' || t.op == '-') {
                // Writing out the earlier operator first makes equal ranks run from left to right:
                // 10-3-2 becomes 10 3 - 2 - and gives 5.
                if (cur.additive) out.push_back({TokenKind::Operator, cur.additive, 0});
                cur.additive = t.op;
                // Without this reset, the 4 in 2*3+4 would write the '*' a second time.
                cur.multiplicative = 0;
            } else {
                cur.multiplicative = t.op;
            }
            break;
        case TokenKind::Open:
            outer.push_back(cur);
            cur = Pending{};
            break;
        case TokenKind::Close:
            // closeBracket takes the top of outer without a check, so a closing bracket with no
            // partner has to stop here.
            if (outer.empty()) expressionError();
            closeBracket();
            break;
        }
    }
    // Brackets left open by an expression cut at the end of the script.
    while (!outer.empty()) closeBracket();
    if (cur.additive) out.push_back({TokenKind::Operator, cur.additive, 0});
}

int32_t apply(char op, int32_t l, int32_t r) {
    // Sums, differences and products are formed unsigned because signed overflow is undefined;
    // INT32_MAX + 1 wraps to INT32_MIN.
    auto ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
    switch (op) {
    case '+': return static_cast<int32_t>(ul + ur);
    case '-': return static_cast<int32_t>(ul - ur);
    case '*': return static_cast<int32_t>(ul * ur);
    case '/':
        if (r == 0) scriptError("０除法错误", "不能用０作除数。");
        // INT32_MIN / -1 does not fit 32 bits and can stop the program, so it gets the wrapped
        // result. Other quotients are cut towards zero: -7 / 2 is -3.
        return (l == INT32_MIN && r == -1) ? INT32_MIN : l / r;
    default:
        if (r == 0) scriptError("０除法错误", "不能用０作除数取余数。");
        // The remainder by -1 is 0 for any left value, and answering it directly avoids the same
        // overflow. A remainder takes the sign of the left side: -7 mod 2 is -1.
        return (r == -1) ? 0 : l % r;
    }
}

int32_t evaluatePostfix(const TokenStack& postfix) {
    InlineStack<int32_t, kInlineTokens> stack;
    for (const Token& t : postfix) {
        if (t.kind == TokenKind::Number) {
            stack.push_back(t.value);
            continue;
        }
        if (t.kind == TokenKind::Negate) {
            if (stack.empty()) expressionError();
            stack.back() = static_cast<int32_t>(0u - static_cast<uint32_t>(stack.back()));
            continue;
        }
        // Reached when an operand is missing, for instance when the script ends right after 5+.
        if (stack.size() < 2) expressionError();
        // The right operand was pushed last and so comes off first; the result then replaces the
        // left one in place.
        int32_t r = stack.back();
        stack.pop_back();
        stack.back() = apply(t.op, stack.back(), r);
    }
    // An empty expression or an empty pair of brackets leaves no value and is reported here.
    if (stack.size() != 1) expressionError();
    return stack.back();
}

[[noreturn]] void indexCountError() { scriptError("错误", "数组的添加字指定错误。"); }

// largest holds the highest valid index, not the size: a dimension declared with 9 accepts 0 to 9.
// k counts from 0, the message from 1.
void checkIndex(const ArrayEntry& entry, int32_t k, int32_t index) {
    if (index < 0 || index > entry.largest[k])
        scriptErrorf("错误", "数组的添加字定义超过范围（第%d次元 最大值%d 指定值%d）。", k + 1,
                     entry.largest[k], index);
}

int32_t& element(const ArrayRef& ref) {
    int32_t i = findArray(ref.number);
    if (i < 0) scriptError("错误", "使用了未宣告的数组变量。");
    ArrayEntry& entry = scriptSession().variables.arrays[i];
    if (ref.count < entry.dimensionCount) indexCountError();
    int64_t offset = 0;
    for (int32_t k = 0; k < entry.dimensionCount; ++k) {
        checkIndex(entry, k, ref.indices[k]);
        // The last index varies fastest. For an array declared [2][3], the reference [1][2] gives
        // 1 and then 1 * 4 + 2 = 6 of its 12 elements.
        offset = offset * (int64_t{entry.largest[k]} + 1) + ref.indices[k];
    }
    return entry.data[offset];
}

template <class Alias>
const Alias* findAlias(const std::vector<Alias>& list,
                       const std::unordered_map<std::string, int32_t>& index,
                       const std::string& name) {
    // The map holds positions in the list, so the list must keep its order; the pointer returned
    // is valid until the list next grows.
    auto it = index.find(name);
    return it == index.end() ? nullptr : &list[it->second];
}

template <class Alias, class Value>
void addAlias(std::vector<Alias>& list, std::unordered_map<std::string, int32_t>& index,
              const std::string& name, const Value& value, const char* duplicateFormat,
              const char* fullMessage) {
    if (index.count(name)) scriptErrorf("错误", duplicateFormat, name.c_str());
    if (list.size() >= static_cast<size_t>(kMaxAliases)) scriptError("错误", fullMessage);
    // The list's size before the push is the position the new entry is about to take, so these two
    // lines have to stay in this order.
    index.emplace(name, static_cast<int32_t>(list.size()));
    list.push_back({name, value});
}

}  // namespace

// An upper limit of -1 means the variable has no limit.
VariableStore::VariableStore() {
    std::fill(std::begin(lowerLimit), std::end(lowerLimit), -1);
    std::fill(std::begin(upperLimit), std::end(upperLimit), -1);
}

void clearLocalVariables() {
    // Variables from firstGlobalVariable upwards keep their values. Clamping keeps the loop inside
    // the arrays if the setting is out of range; 0 or less clears nothing.
    int32_t end = std::clamp(scriptProcess().firstGlobalVariable, 0, kVariableCount);
    for (int32_t n = 0; n < end; ++n) {
        scriptSession().variables.numVariables[n] = 0;
        scriptSession().variables.strVariables[n].clear();
    }
}

// An upper limit of -1 takes the limit off. The variable's present value is not touched here; it
// is brought into range at the next clampVariables.
void setIntLimit(int32_t n, int32_t lower, int32_t upper) {
    scriptSession().variables.lowerLimit[n] = lower;
    scriptSession().variables.upperLimit[n] = upper;
    auto& list = scriptSession().variables.limitedVariables;
    // The binary search relies on the list being sorted and free of duplicates, and inserting at
    // the position found preserves both: 5 goes between 3 and 9.
    auto it = std::lower_bound(list.begin(), list.end(), n);
    bool listed = it != list.end() && *it == n;
    if (upper != -1 && !listed)
        list.insert(it, n);
    else if (upper == -1 && listed)
        list.erase(it);
}

void setNumVariable(int32_t n, int32_t value) {
    scriptSession().variables.numVariables[n] = value;
    // Goes through every limited variable, not just n, so it also catches values that were written
    // directly before.
    clampVariables();
}

void clampVariables() {
    for (int32_t n : scriptSession().variables.limitedVariables) {
        int32_t& v = scriptSession().variables.numVariables[n];
        // The upper limit is applied first, so if the lower one is the greater of the two, the
        // lower one wins.
        if (v > scriptSession().variables.upperLimit[n]) v = scriptSession().variables.upperLimit[n];
        if (v < scriptSession().variables.lowerLimit[n]) v = scriptSession().variables.lowerLimit[n];
    }
}

namespace {
int32_t evaluateInFull();
}

int32_t evaluateExpression() {
    // A lone literal or variable (the usual case) is its own value.
    {
        ScriptSource& src = scriptSession().source;
        const char* start = src.scriptBuffer + src.scriptCursor;
        const char* p = skipBlanksAt(start);
        int32_t value;
        // For 5+1 the operand 5 is found, but the '+' rejects the shortcut. The cursor has not
        // moved by then, so the full evaluation starts again from the same place.
        if (plainOperandAt(p, value) && !continuesExpressionAt(p)) {
            src.scriptCursor += static_cast<int32_t>(p - start);
            return value;
        }
    }
    return evaluateInFull();
}

namespace {

// The whole expression: tokens, postfix order, value.
[[gnu::noinline]] int32_t evaluateInFull() {
    TokenStack tokens;
    bool operand = false;
    // A first operand with nothing after it is returned without building tokens. Text that starts
    // with a sign or a bracket goes straight to readTokens.
    if (skipBlanks() != '\0' && !continuesExpression()) {
        int32_t value = readNumberAtom();
        skipBlanks();
        if (!continuesExpression()) return value;
        tokens.push_back({TokenKind::Number, 0, value});
        operand = true;
    }
    readTokens(tokens, operand);
    TokenStack postfix;
    toPostfix(tokens, postfix);
    return evaluatePostfix(postfix);
}

}  // namespace

// Mode 0 checks the form alone, as a declaration needs, because the array need not exist yet. The
// other modes require a declared array and indices in range; mode 2 expects one index fewer than
// the array has dimensions, so two for an array of three.
ArrayRef readArrayRef(int mode) {
    ArrayRef ref;
    ref.number = readNumberAtom();
    skipBlanks();
    while (at() == '[') {
        // Tested before the index is read, so indices is not written past its end.
        if (ref.count == kMaxDimensions) {
            if (mode == 0) scriptError("错误", "数组的次元数超过20。");
            indexCountError();
        }
        ++scriptSession().source.scriptCursor;
        // The index is a whole expression; the reference being built is a local object, so
        // evaluating it does not disturb the indices already collected.
        int32_t value = readNumber();
        if (skipBlanks() != ']') scriptError("错误", "数组变量指定有错误。");
        ++scriptSession().source.scriptCursor;
        ref.indices[ref.count++] = value;
    }
    if (mode == 0) return ref;
    int32_t i = findArray(ref.number);
    if (i < 0) indexCountError();
    const ArrayEntry& entry = scriptSession().variables.arrays[i];
    if (ref.count != entry.dimensionCount - (mode == 2 ? 1 : 0)) indexCountError();
    for (int32_t k = 0; k < ref.count; ++k) checkIndex(entry, k, ref.indices[k]);
    return ref;
}

int32_t findArray(int32_t number) {
    auto it = scriptSession().variables.arrayIndex.find(number);
    return it == scriptSession().variables.arrayIndex.end() ? -1 : it->second;
}

int32_t readArrayElement(const ArrayRef& ref) { return element(ref); }

void writeArrayElement(const ArrayRef& ref, int32_t value) { element(ref) = value; }

void declareArray(const ArrayRef& ref) {
    if (findArray(ref.number) >= 0) scriptError("错误", "数组变量重复宣告。");
    if (scriptSession().variables.arrays.size() >= static_cast<size_t>(kMaxArrays))
        scriptError("错误", "数组变量超过4096个。");
    if (ref.count == 0) scriptError("错误", "数组变量指定有错误。");
    int64_t count = 1;
    for (int32_t k = 0; k < ref.count; ++k) {
        // Each index is the largest one allowed, so [2][3] holds 3 * 4 = 12 elements. The limits
        // are checked after each factor, before a further dimension can multiply an already
        // oversized count.
        count *= int64_t{ref.indices[k]} + 1;
        // The sign needs its own test: an index of -1 makes the count 0, which would pass both
        // size limits.
        if (ref.indices[k] < 0 || count > kMaxArrayElements ||
            scriptSession().variables.totalArrayElements + count > kMaxTotalArrayElements)
            scriptError("错误", "数组的大小指定错误。");
    }
    ArrayEntry entry;
    entry.data.assign(static_cast<size_t>(count), 0);
    entry.elementCount = static_cast<int32_t>(count);
    entry.dimensionCount = ref.count;
    entry.number = ref.number;
    std::copy(ref.indices, ref.indices + ref.count, entry.largest);
    scriptSession().variables.totalArrayElements += count;
    // The position is taken before the push and is therefore the one the entry gets. The move
    // comes last because it empties entry.
    scriptSession().variables.arrayIndex.emplace(ref.number, static_cast<int32_t>(scriptSession().variables.arrays.size()));
    scriptSession().variables.arrays.push_back(std::move(entry));
}

const NumAlias* findNumAlias(const std::string& name) {
    return findAlias(scriptSession().variables.numAliases, scriptSession().variables.numAliasIndex, name);
}

const StrAlias* findStrAlias(const std::string& name) {
    return findAlias(scriptSession().variables.strAliases, scriptSession().variables.strAliasIndex, name);
}

// Number and string aliases have separate lists and maps, so one name can stand in both; a repeat
// within one kind is an error.
void addNumAlias(const std::string& name, int32_t value) {
    addAlias(scriptSession().variables.numAliases, scriptSession().variables.numAliasIndex, name, value, "数字别名%s重复定义了。",
             "数字别名过多。");
}

void addStrAlias(const std::string& name, const std::string& text) {
    addAlias(scriptSession().variables.strAliases, scriptSession().variables.strAliasIndex, name, text, "文字别名%s重复定义了。",
             "文字别名过多。");
}

// Folds the state byte by byte into one number, where the order of the bytes matters. The integers
// enter as they lie in memory, so results are comparable between machines of the same byte order.
uint64_t scriptStateFingerprint() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const VariableStore& v = scriptSession().variables;
    mix(v.numVariables, sizeof(int32_t) * kVariableCount);
    for (const std::string& s : v.strVariables) {
        // The length goes in before the text, so that ab followed by c differs from a followed by
        // bc.
        uint32_t n = static_cast<uint32_t>(s.size());
        mix(&n, sizeof n);
        mix(s.data(), s.size());
    }
    for (const ArrayEntry& a : v.arrays) mix(a.data.data(), a.data.size() * sizeof(int32_t));
    mix(&scriptSession().source.scriptCursor, sizeof(int32_t));
    const SubroutineStack& stack = scriptRun().subroutineStack;
    mix(&stack.count, sizeof stack.count);
    // Limited to the entries in use; what lies above count is left over from earlier calls and
    // would make equal states differ.
    mix(stack.entries, sizeof(int32_t) * static_cast<size_t>(stack.count));
    // A result of 0 is turned into 1, so callers do not receive 0.
    return h ? h : 1;
}
