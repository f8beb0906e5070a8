/*
 * Implements the script's jumps, calls, loops, conditions and user commands by moving the one
 * shared script cursor. Calls and loops share a single stack of integers, told apart by the sign
 * of the top entry: a return offset is positive, while a for frame ends in a negated body offset.
 * Handlers therefore test the top before trusting it. A user command goes through three steps:
 * cmdDefsub records its name, callUserCommand pushes the cursor and jumps, and cmdGetparam then
 * reads the arguments at the pushed offset and moves that offset past them. Errors end the engine,
 * so handlers need no cleanup on failure.
 */
#include "script/flow.h"

#include <cstring>

#include "core/engine_state.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"


bool SubroutineStack::pushCall(int32_t offset) {
    // With 999 entries the push fills the last slot; with 1000 it is refused.
    if (count > kSubroutineStackSize - 1) return false;
    push(offset);
    return true;
}


void UserCommandList::add(const std::string& lowered) {
    names.push_back(lowered);
    index.insert(lowered);
    // The number comes from a counter of the whole process, so a list built anew does not repeat
    // the generation of an earlier one, and a cache keyed on it can notice the change.
    generation = ++scriptProcess().cacheGeneration;
}

namespace {

constexpr const char* kStackTitle = "堆栈错误";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Offset after `word` when the bytes at p spell it (any letter case) as a
// whole word, else -1.
int32_t matchWord(int32_t p, const char* word) {
    // `word` must be lower case, since only the script side is folded. A NUL in the script differs
    // from any letter of the word, so the scan cannot run past the end of the buffer.
    for (; *word; ++word, ++p)
        if (lowerAscii(scriptSession().source.scriptBuffer[p]) != *word) return -1;
    return isWordChar(scriptSession().source.scriptBuffer[p]) ? -1 : p;
}

// Moves the cursor past the word `next` of the first following statement that
// begins with it (statements start after a newline or ':'). Nested for ... next
// pairs are skipped whole. Without such a statement the cursor stops at the
// end of the script.
void skipToNext() {
    // Counts the inner loops still open. In "for ... : next : next" the inner for raises it to 1,
    // the first next lowers it to 0, and the second next is the one that matches.
    int depth = 0;
    int32_t p = scriptSession().source.scriptCursor;
    for (;;) {
        char c = scriptSession().source.scriptBuffer[p];
        if (c == '\0') {
            scriptSession().source.scriptCursor = p;
            return;
        }
        ++p;
        if (c != '\n' && c != ':') continue;
        while (isBlank(scriptSession().source.scriptBuffer[p])) ++p;
        // A leading '_' is stepped over, so _for and _next count like the plain words.
        int32_t word = scriptSession().source.scriptBuffer[p] == '_' ? p + 1 : p;
        if (matchWord(word, "for") >= 0) {
            ++depth;
        } else if (int32_t after = matchWord(word, "next"); after >= 0) {
            if (depth == 0) {
                scriptSession().source.scriptCursor = after;
                return;
            }
            --depth;
        }
    }
}

// Moves the cursor past the end of the current line.
void skipLine() {
    while (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\n' && scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\0') ++scriptSession().source.scriptCursor;
    // A NUL is left under the cursor, which keeps it inside the buffer.
    if (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] == '\n') ++scriptSession().source.scriptCursor;
}

// There is no range check here: callers pass a number from readNumVarTarget or from a frame that
// topLoopFrame has tested.
int32_t& numVar(int32_t n) { return scriptSession().variables.numVariables[n]; }

// ---------------------------------------------------------------- jumps and calls

void cmdGoto() {
    std::string scratch;
    const std::string* name;
    int32_t index = readLabelTarget(scratch, name);
    gotoLabelIndex(index, *name);
}

void cmdGosub() {
    // push only asserts its room, so the full stack has to be reported here.
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 1)
        scriptError(kStackTitle, "因为gosub的原因出现堆栈溢出。");
    std::string scratch;
    const std::string* name;
    int32_t index = readLabelTarget(scratch, name);
    // Pushed after the label has been read, so that return resumes behind the whole gosub
    // statement and not at its argument.
    scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
    gotoLabelIndex(index, *name);
}

void cmdReturn() {
    if (scriptRun().subroutineStack.count == 0) scriptError(kStackTitle, "return和gosub文没有正确对应。");
    char c = skipBlanks();
    // A NUL ends a statement handed in from outside.
    if (c == '\n' || c == ':' || c == ';' || c == '\0') {
        int32_t offset = scriptRun().subroutineStack.pop();
        // A negative entry is the body offset of a for frame: the routine is still inside a loop,
        // and the value is no place to return to.
        if (offset < 0) scriptError(kStackTitle, "在for文中请勿使用return来离开循环。");
        scriptSession().source.scriptCursor = offset;
        scriptProcess().host->afterReturn();
        return;
    }
    std::string name;
    // The label is read while the cursor is still at this statement; the popped offset is then
    // dropped unused, and afterReturn is not called on this path.
    readLabelName(name);
    scriptRun().subroutineStack.pop();
    gotoLabel(name);
}

void cmdNoreturn() {
    if (scriptRun().subroutineStack.count == 0) scriptError(kStackTitle, "noreturn文和gosub文没有正确对应。");
    scriptRun().subroutineStack.pop();
}

void cmdTablegoto() {
    int32_t n = readNumber();
    expectComma();
    std::string name;
    // Labels before the chosen one are read only to move the cursor past them. With "2,*a,*b,*c"
    // the loop consumes *a and *b, and the read after it takes *c.
    for (int32_t i = 0; i < n; ++i) {
        readLabelName(name);
        expectComma();
    }
    readLabelName(name);
    gotoLabel(name);
}

void cmdSkip() {
    int32_t n = readNumber();
    const char* outOfScript = "SKIP超出了剧本的范围。";
    if (n > 0) {
        // Each round ends just after a newline, so n = 1 lands on the first byte of the next line.
        for (int32_t i = 0; i < n; ++i) {
            while (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] != '\n') {
                if (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] == '\0') scriptError("语法错误", outOfScript);
                ++scriptSession().source.scriptCursor;
            }
            ++scriptSession().source.scriptCursor;
        }
    } else if (n < 0) {
        int32_t p = scriptSession().source.scriptCursor;
        // A cursor already on the newline that ends its own line steps off it, or that newline
        // would be counted as the one above.
        if (scriptSession().source.scriptBuffer[p] == '\n') --p;
        // Going up n lines means finding n + 1 newlines: for -1, the one ending the line above and
        // the one before that line. The 64-bit count keeps the negation from overflowing for the
        // lowest int32_t.
        for (int64_t i = 0; i < 1 - static_cast<int64_t>(n); ++i) {
            if (p < 0) scriptError("语法错误", outOfScript);
            while (scriptSession().source.scriptBuffer[p] != '\n') {
                if (p == 0) scriptError("语法错误", outOfScript);
                --p;
            }
            --p;
        }
        // p has stepped one byte before the last newline found, so the cursor lands on that
        // newline and the executor steps over it into the target line.
        scriptSession().source.scriptCursor = p + 1;
    }
}

void cmdJumpf() {
    int32_t p = scriptSession().source.scriptCursor;
    while (scriptSession().source.scriptBuffer[p] != '~') {
        if (scriptSession().source.scriptBuffer[p] == '\0') scriptError("错误", "jumpf命令找不到~。");
        ++p;
    }
    // The cursor goes behind the '~', so a second jumpf finds the following one.
    scriptSession().source.scriptCursor = p + 1;
}

void cmdJumpb() {
    int32_t p = scriptSession().source.scriptCursor;
    // The search includes the byte under the cursor and works down to offset 0, where a byte other
    // than '~' is the error.
    while (scriptSession().source.scriptBuffer[p] != '~') {
        if (p == 0) scriptError("错误", "jumpb命令找不到~。");
        --p;
    }
    scriptSession().source.scriptCursor = p + 1;
}

// ---------------------------------------------------------------- loops

bool loopEnded(int32_t value, int32_t end, int32_t step) {
    // The end value belongs to the loop: 1 to 3 ends only at 4, and 3 to 1 step -1 only at 0. With
    // a step of 0 neither test holds, so the loop does not end by counting.
    return (step > 0 && value > end) || (step < 0 && value < end);
}

// The for frame on top of the stack, or the error `message` when there is none.
int32_t* topLoopFrame(const char* message) {
    SubroutineStack& s = scriptRun().subroutineStack;
    // A positive top is a call frame, so next or break in a subroutine cannot reach a loop opened
    // by its caller.
    if (s.count < 4 || s.top() > 0) scriptError(kStackTitle, message);
    int32_t* frame = &s.entries[s.count - 4];
    if (frame[0] < 0 || frame[0] >= kVariableCount) scriptError(kStackTitle, message);
    return frame;
}

void cmdFor() {
    const char* syntax = "for文的写法错误。正确为 for %变量编号=数字 to 数字 (step 数字)。";
    // A frame takes four entries: a count of 996 still fits, 997 does not.
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 4)
        scriptError(kStackTitle, "因为for的原因出现堆栈溢出。");
    if (skipBlanks() != '%') scriptError("语法错误", syntax);
    int32_t v = readNumVarTarget();
    if (skipBlanks() != '=') scriptError("语法错误", syntax);
    ++scriptSession().source.scriptCursor;
    // The start value is stored and clamped before the end and step are read, so expressions there
    // that use the loop variable see its new value.
    numVar(v) = readNumber();
    clampVariables();
    scriptRun().subroutineStack.push(v);
    std::string word;
    readWord(word);
    if (word != "to") scriptError("语法错误", syntax);
    int32_t end = readNumber();
    scriptRun().subroutineStack.push(end);
    int32_t step = 1;
    char c = skipBlanks();
    if (c == 's' || c == 'S') {
        readWord(word);
        if (word != "step") scriptError("语法错误", syntax);
        step = readNumber();
    }
    scriptRun().subroutineStack.push(step);
    // The cursor now stands behind the for statement, where the body starts. It is stored negated
    // so that return and getparam can tell a loop from a call.
    scriptRun().subroutineStack.push(-scriptSession().source.scriptCursor);
    // A loop whose start is already past its end, such as 5 to 3 with step 1, runs its body zero
    // times: the frame goes and the cursor moves behind the matching next.
    if (loopEnded(numVar(v), end, step)) {
        scriptRun().subroutineStack.count -= 4;
        skipToNext();
    }
}

void cmdNext() {
    int32_t* frame = topLoopFrame("next文和for文没有正确对应。");
    int32_t& value = numVar(frame[0]);
    // Added as unsigned because signed overflow is undefined; the sum wraps around instead.
    value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(frame[2]));
    // Limits are applied before the end test, which therefore sees the clamped value. For 1 to 3
    // without limits, the third next makes the variable 4, drops the frame and leaves 4 in it.
    if (!scriptSession().variables.limitedVariables.empty()) clampVariables();
    if (loopEnded(value, frame[1], frame[2]))
        scriptRun().subroutineStack.count -= 4;
    else
        scriptSession().source.scriptCursor = -frame[3];
}

void cmdBreak() {
    // Called for its checks alone; the frame pointer is not needed.
    topLoopFrame("break文和for文没有正确对应。");
    char c = skipBlanks();
    if (c == '*' || c == '"' || c == '$') {
        std::string name;
        readLabelName(name);
        // The whole four-entry frame has to go before the jump, or a later return would find the
        // loop's offset on top instead of its call frame.
        scriptRun().subroutineStack.count -= 4;
        gotoLabel(name);
        return;
    }
    skipToNext();
    scriptRun().subroutineStack.count -= 4;
}

// ---------------------------------------------------------------- conditions

int compareBytes(const std::string& a, const std::string& b) {
    // The common length is compared as unsigned bytes, and on a tie the shorter string is the
    // smaller: "ab" against "abc" gives -1. The result is reduced to -1, 0 or 1 because cmp stores
    // it in a variable.
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int r = std::memcmp(a.data(), b.data(), n);
    if (r != 0) return r < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

enum class Relation { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };

[[noreturn]] void conditionError() { scriptError("错误", "if条件式错误。"); }

Relation readRelation() {
    char c = skipBlanks();
    // skipBlanks leaves the cursor on the operator, so this is the second byte, which decides
    // between one- and two-byte forms. "=" and "==" mean the same, as do "<>" and "!=".
    char d = scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor + 1];
    int length = 1;
    Relation r;
    switch (c) {
    case '=': r = Relation::Equal; length = d == '=' ? 2 : 1; break;
    case '!':
        if (d != '=') conditionError();
        r = Relation::NotEqual;
        length = 2;
        break;
    case '<':
        if (d == '>') { r = Relation::NotEqual; length = 2; }
        else if (d == '=') { r = Relation::LessEqual; length = 2; }
        else r = Relation::Less;
        break;
    case '>':
        if (d == '=') { r = Relation::GreaterEqual; length = 2; }
        else r = Relation::Greater;
        break;
    default: conditionError();
    }
    scriptSession().source.scriptCursor += length;
    return r;
}

// `order` is the sign of left compared with right, which lets strings and numbers share these
// tests.
bool holds(Relation r, int order) {
    switch (r) {
    case Relation::Equal: return order == 0;
    case Relation::NotEqual: return order != 0;
    case Relation::Greater: return order > 0;
    case Relation::GreaterEqual: return order >= 0;
    case Relation::Less: return order < 0;
    case Relation::LessEqual: return order <= 0;
    }
    return false;
}

bool readCondition() {
    char c = lowerAscii(skipBlanks());
    // fchk and lchk query the file and label logs; other words starting with
    // f or l are refused.
    if (c == 'f' || c == 'l') {
        std::string word;
        readWord(word);
        if (word != "fchk" && word != "lchk") conditionError();
        const bool label = word == "lchk";
        // The logs are not consulted in the define phase; both words are errors there.
        if (coreProcess().inDefinePhase)
            scriptError("错误", label ? "定义区块里不能使用lchk条件式。" : "定义区块里不能使用fchk条件式。");
        std::string name;
        if (label) {
            readLabelName(name);
        } else {
            readString(name);
        }
        return coreProcess().saves->logged(label, name);
    }
    // The first byte of the left side picks the comparison, and the right side is then read as the
    // same type.
    if (c == '"' || c == '$') {
        std::string a, b;
        readString(a);
        Relation r = readRelation();
        readString(b);
        return holds(r, compareBytes(a, b));
    }
    int32_t a = readNumber();
    Relation r = readRelation();
    int32_t b = readNumber();
    // Compared rather than subtracted, since the difference of two large values with opposite
    // signs would overflow.
    return holds(r, a < b ? -1 : (a > b ? 1 : 0));
}

// if / notif: on success the cursor stays after the condition list and the
// rest of the line runs; otherwise the line is skipped.
void runConditional(bool negate) {
    char joiner = 0;   // '&' or '|' once the list has shown one
    bool anyHeld = false;
    for (;;) {
        // Negation applies to single conditions, not to the list: notif with & runs the line when
        // all of them are false, with | when at least one is.
        bool held = readCondition() != negate;
        if (joiner == '&' && !held) return skipLine();
        char c = skipBlanks();
        char next = (c == '&' || c == '|') ? c : 0;
        if (next && joiner && next != joiner) scriptError("错误", "请勿将&与|混合使用。");
        if (next) joiner = next;
        // The first condition is judged only once the joiner behind it is known. A failure ends
        // the list unless a | follows; after |, the remaining conditions are still read even if
        // one has held, because the cursor must get past the list.
        if (joiner != '|' && !held) return skipLine();
        anyHeld = anyHeld || held;
        if (!next) break;
        ++scriptSession().source.scriptCursor;
        // Accepts the doubled forms && and || as well.
        if (scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] == next) ++scriptSession().source.scriptCursor;
    }
    if (joiner == '|' && !anyHeld) skipLine();
}

void cmdIf() { runConditional(false); }
void cmdNotif() { runConditional(true); }

void cmdCmp() {
    if (skipBlanks() != '%') scriptError("语法错误", "cmp的第一自变量为数字变量。");
    int32_t n = readNumVarTarget();
    std::string a, b;
    expectComma();
    readString(a);
    expectComma();
    readString(b);
    // The result is an ordinary assignment, so the limits of the variable apply to it too.
    numVar(n) = compareBytes(a, b);
    clampVariables();
}

// ---------------------------------------------------------------- user commands

void cmdDefsub() {
    std::string name;
    readWord(name);
    if (!name.empty() && name[0] == '_') scriptError("错误", "defsub子程序的第一字不能使用_。");
    // The label is not looked up here; gotoLabel does that when the command is called.
    scriptSession().userCommandList.add(name);
}

enum class ParamKind { Number, String, NumberRef, StringRef };

// getparam: reads the caller's arguments at the return offset of the call
// frame on top of the stack, then moves that offset past them.
void cmdGetparam() {
    SubroutineStack& s = scriptRun().subroutineStack;
    // The call frame must be on top, so getparam has to come before any for that the routine
    // opens.
    if (s.count == 0 || s.top() <= 0) scriptError(kStackTitle, "getparam文和defsub文没有正确对应。");
    int32_t caller = s.top();
    // Runs `read` with the cursor at the caller's arguments.
    auto atCaller = [&caller](auto read) {
        int32_t own = scriptSession().source.scriptCursor;
        scriptSession().source.scriptCursor = caller;
        read();
        caller = scriptSession().source.scriptCursor;
        scriptSession().source.scriptCursor = own;
    };
    for (;;) {
        char c = skipBlanks();
        char d = scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor + 1];
        ParamKind kind;
        int32_t n;
        if (c == '%') {
            kind = ParamKind::Number;
            n = readNumVarTarget();
        } else if (c == '$') {
            kind = ParamKind::String;
            n = readStrVarTarget();
        } else if ((c == 'i' || c == 's') && d == '%') {
            kind = c == 'i' ? ParamKind::NumberRef : ParamKind::StringRef;
            // Steps over the letter so that readNumVarTarget starts at the '%'.
            ++scriptSession().source.scriptCursor;
            n = readNumVarTarget();
        } else {
            scriptError("错误", "getparam指定有错误。");
        }
        atCaller([kind, n] {
            switch (kind) {
            case ParamKind::Number:
                numVar(n) = readNumber();
                clampVariables();
                break;
            case ParamKind::String:
                // A label may be passed without quotes. The '*' is put back in front of the name,
                // so the stored string still reads as a label.
                if (skipBlanks() == '*') {
                    std::string label;
                    readLabelName(label);
                    scriptSession().variables.strVariables[n] = "*" + label;
                } else {
                    readString(scriptSession().variables.strVariables[n]);
                }
                break;
            case ParamKind::NumberRef:
                if (skipBlanks() != '%') scriptError("错误", "应该有数字变量的地方没有数字变量。");
                // Stores the number of the caller's variable, not its content, so the routine can
                // write back to that variable.
                numVar(n) = readNumVarTarget();
                clampVariables();
                break;
            case ParamKind::StringRef:
                if (skipBlanks() != '$') scriptError("错误", "应该有文字变量的地方没有文字变量。");
                numVar(n) = readStrVarTarget();
                clampVariables();
                break;
            }
        });
        // The routine's own list decides how many arguments are read. A comma here demands one at
        // the caller too, which keeps both lists in step.
        if (skipBlanks() != ',') break;
        expectComma();
        atCaller([] { expectComma(); });
    }
    // Without this, return would resume at the arguments and the executor would take them for
    // statements.
    s.entries[s.count - 1] = caller;
}

}  // namespace

void callUserCommand(const std::string& name) {
    // The pushed offset is the first argument, not the end of the statement; cmdGetparam relies on
    // that and moves it on.
    if (!scriptRun().subroutineStack.pushCall(scriptSession().source.scriptCursor))
        scriptError(kStackTitle, "因为defsub的原因出现堆栈溢出。");
    gotoLabel(name);
}

std::span<const CommandRow> flowCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly;
    // Static, because the returned span only points at the rows and must outlive this call.
    static constexpr CommandRow rows[] = {
        {"getparam", B, "control flow", "(%|$|'i'%|'s'%)[,(%|$|'i'%|'s'%)]...",
         "Reads a user command's arguments into variables (i%/s% take the number of a passed %/$ variable)", cmdGetparam},
        {"tablegoto", B, "control flow", "n,l[,l]...",
         "Jumps to the label at position n (0-based; n <= 0 gives the first) of the list", cmdTablegoto},
        {"jumpf", B, "control flow", "", "Continues after the next ~ further down the script", cmdJumpf},
        {"jumpb", B, "control flow", "", "Continues after the nearest ~ before this point of the script", cmdJumpb},
        {"goto", B, "control flow", "l", "Jumps to the label", cmdGoto},
        {"skip", B, "control flow", "n",
         "Continues n lines below (n > 0) or above (n < 0) the current line; 0 does nothing", cmdSkip},
        {"gosub", B, "control flow", "l", "Calls the routine at the label; return comes back here", cmdGosub},
        {"for", B, "control flow", "% '=' n 'to' n ['step' n]",
         "Starts a counted loop over %n up to the end value (step 1 by default), closed by next", cmdFor},
        {"next", B, "control flow", "",
         "Ends a for loop's body: steps the variable and repeats the body unless the loop is done", cmdNext},
        {"break", B, "control flow", "[l]", "Leaves the innermost for loop: after its next, or at the label", cmdBreak},
        {"noreturn", B, "control flow", "", "Drops the innermost call frame without returning", cmdNoreturn},
        {"return", B, "control flow", "[l]",
         "Returns from a gosub or user command, or drops the frame and jumps to the label", cmdReturn},
        {"cmp", B, "control flow", "%,s,s", "Compares two strings bytewise: %n becomes -1, 0 or 1", cmdCmp},
        {"notif", B, "control flow", "x", "Runs the rest of the line only if the conditions are false", cmdNotif},
        {"if", B, "control flow", "x",
         "Runs the rest of the line only if the conditions hold (joined by & or |)", cmdIf},
        {"defsub", D, "control flow", "w",
         "Declares a user command; calling it runs the routine at the label of that name", cmdDefsub},
    };
    return rows;
}
