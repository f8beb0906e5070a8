/*
 * Turns one script line into text on the page. The cursor in scriptSession().source drives it:
 * assembleSegment reads from there and moves it, and displaySegment gets the bytes piece by piece
 * until the line end. Before that, textLinePrologue or runTagLine may store the page tag and jump
 * to the pretextgosub routine, with the return offset pushed on the subroutine stack. tagLineDone
 * links the two passes: it is set before the jump, so the line is not tagged again when it is read
 * a second time. Savepoints are taken before the tag, the stack and the cursor change.
 */
#include "text/text_line.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "script/error.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

char at(int32_t offset) { return scriptSession().source.scriptBuffer[offset]; }
// The zero byte counts as a line end, so scans also stop on a last line that has no '\n'.
bool isLineEnd(char c) { return c == '\n' || c == '\0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A numeric alias name at the offset (a variable number written by name).
bool aliasAt(int32_t offset) {
    std::string word;
    // Folds ASCII capitals to lower case by hand (+32) before the lookup, so "%Abc" and "%abc" ask
    // for the same alias.
    for (char c = at(offset); isWordChar(c); c = at(++offset))
        word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    // An empty word has no first character to test, so '0' stands in for it.
    return isWordStart(word.empty() ? '0' : word[0]) && findNumAlias(word);
}

// Whether the byte after a '%', '$' or '?' starts a variable operand.
bool operandFollows(char sigil, int32_t next) {
    // A digit qualifies after any of the three signs. '%' or an alias name qualifies only after
    // '%' and '$', so "$%1" is an operand while "?%1" stays plain text. A sign that fails here is
    // shown as an ordinary character.
    const char c = at(next);
    if (isDigit(c)) return true;
    if (sigil == '?') return false;
    return c == '%' || aliasAt(next);
}

// The blanks the readers skipped behind an operand are text: back over them.
void keepTrailingBlanks(int32_t from) {
    while (scriptSession().source.scriptCursor > from && isBlank(at(scriptSession().source.scriptCursor - 1))) --scriptSession().source.scriptCursor;
}

// Widens to 64 bits before negating, because the lowest int32_t has no positive counterpart in 32
// bits. -12 becomes "－１２", six bytes.
std::string fullWidthNumber(int32_t value) {
    // The table is indexed by two bytes per digit, so it depends on an execution character set
    // that stores each of these digits in exactly two bytes.
    static const char kDigits[] = "０１２３４５６７８９";
    const std::string ascii = std::to_string(static_cast<int64_t>(value) < 0 ? -static_cast<int64_t>(value)
                                                                             : static_cast<int64_t>(value));
    std::string out = value < 0 ? "－" : "";
    for (char d : ascii) out.append(kDigits + 2 * (d - '0'), 2);
    return out;
}

// Appends the bytes if they fit; false when the segment buffer is full.
// literal: the bytes are the script text at source (each byte its own
// offset); otherwise they all stand for the operand at source.
bool put(std::string& segment, std::vector<int32_t>& sources, const std::string& bytes, int32_t source,
         bool literal = true) {
    // The check comes before any change, so a refused call leaves segment and sources as they were
    // and the caller can retry the same bytes in the next segment.
    if (segment.size() + bytes.size() > kSegmentBufferSize - 1) return false;
    segment += bytes;
    // Keeps sources as long as segment. Two literal bytes at offset 40 add 40 and 41; a four-byte
    // value of an operand at 40 adds 40 four times.
    for (size_t i = 0; i < bytes.size(); ++i) sources.push_back(literal ? source + static_cast<int32_t>(i) : source);
    return true;
}

// The waits that linepage and linepage2 add at the end of a line.
std::string lineEndWait(const std::string& segment) {
    const TextDisplay& d = textSession().textDisplay;
    if (!d.linePage && !d.linePage2) return {};
    // A line that already ends in a wait keeps only that one.
    if (!segment.empty() && (segment.back() == '@' || segment.back() == '\\')) return {};
    if (d.linePage) return "\\";
    // With 10 rows and clickWaitLines 2, rows 0 to 7 end in '@' and rows 8 and 9 in '\\'. linePage
    // was tested first, so it wins when both settings are on.
    return textRun().textWindow.row < textRun().textWindow.rows - d.clickWaitLines ? "@" : "\\";
}

// Drops the flag first, so a second call does nothing. storePage has to come before textClear,
// while the page still holds its text.
void runPendingPageClear() {
    if (!textRun().display.pendingPageClear) return;
    textRun().display.pendingPageClear = false;
    storePage();
    textClear();
}

}  // namespace

// Loops over the script one item at a time: a two-byte character, a brace block, an operand or a
// single byte. On a full buffer the cursor stays at the item that did not fit, so the next call
// starts with it; only oversized items are cut.
bool assembleSegment(std::string& segment, std::vector<int32_t>& sources, bool stopAtWaits) {
    segment.clear();
    sources.clear();
    for (;;) {
        const int32_t here = scriptSession().source.scriptCursor;
        const char c = at(here);
        if (isLineEnd(c)) return true;
        // Two-byte characters are handled first, so a second byte that equals '{', '@' or another
        // sign is not taken for one. A lead byte right before the line end goes on as a single
        // byte, which keeps the cursor from jumping over the end.
        if (isLeadByte(c) && !isLineEnd(at(here + 1))) {
            if (!put(segment, sources, std::string(scriptSession().source.scriptBuffer + here, 2), here)) return false;
            scriptSession().source.scriptCursor += 2;
            continue;
        }
        // The block is copied raw, with operands inside it left unexpanded. Without a '}' it runs
        // to the line end.
        if (c == '{') {
            int32_t end = here + 1;
            while (!isLineEnd(at(end)) && at(end) != '}') ++end;
            if (at(end) == '}') ++end;
            std::string braces(scriptSession().source.scriptBuffer + here, end - here);
            // An assignment never shares a segment with text it does not fit beside.
            if (!segment.empty() && segment.size() + braces.size() > kSegmentBufferSize - 1) return false;
            // Only a block that starts an empty segment can still be too long here. It is cut to
            // the limit, and the cursor passes the whole block, so the rest is dropped.
            braces.resize(std::min(braces.size(), kSegmentBufferSize - 1));
            put(segment, sources, braces, here);
            scriptSession().source.scriptCursor = end;
            continue;
        }
        std::string value;
        if (c == '$' && operandFollows(c, here + 1)) {
            readStringAtom(value);
            keepTrailingBlanks(here + 1);
        } else if ((c == '%' || c == '?') && operandFollows(c, here + 1)) {
            // Looks at the script two bytes back, not at the segment: a value of 12 in "!x%1"
            // comes out as "12", elsewhere as "１２".
            const bool ascii = here >= 2 && at(here - 2) == '!';
            const int32_t n = readNumberAtom();
            keepTrailingBlanks(here + 1);
            value = ascii ? std::to_string(n) : fullWidthNumber(n);
        } else {
            if (!put(segment, sources, std::string(1, c), here)) return false;
            ++scriptSession().source.scriptCursor;
            // A wait that is the last character of the line reports the line end at once, so the
            // caller needs no further, empty segment.
            if (stopAtWaits && (c == '@' || c == '\\')) return isLineEnd(at(scriptSession().source.scriptCursor));
            continue;
        }
        // An expanded value goes whole into this segment or the next one; a
        // value longer than the whole buffer is cut to it.
        if (!put(segment, sources, value, here, false)) {
            // The value would fit in an empty buffer, so the segment so far is closed and the
            // operand is evaluated again on the next call.
            if (!segment.empty() && value.size() <= kSegmentBufferSize - 1) {
                scriptSession().source.scriptCursor = here;   // read again for the next segment
                return false;
            }
            // Cuts at a character boundary: with room for 5 bytes, a value of three two-byte
            // characters gives 4. The cursor is already behind the operand, so the remainder is
            // not shown.
            size_t room = kSegmentBufferSize - 1 - segment.size(), n = 0;
            while (n < value.size() && n + (isLeadByte(value[n]) ? 2 : 1) <= room) n += isLeadByte(value[n]) ? 2 : 1;
            put(segment, sources, value.substr(0, n), here, false);
            return false;
        }
    }
}

// Either flag is enough: a set autoSaveOff makes the text line take savepoints here, just as
// wanted does. A registered text hook blocks both.
bool savepointOnLine() {
    const SavepointFlags& f = scriptSession().savepoints;
    return !scriptProcess().host->textHookRegistered() && (f.autoSaveOff || f.wanted);
}

bool atPageStart() { return textRun().textWindow.column == 0 && textRun().textWindow.row == 0; }

bool textLinePrologue() {
    const TextDisplay& d = textSession().textDisplay;
    // Comparing the counter with this value later tells whether this call has already taken a
    // savepoint, so one line does not take two.
    const uint32_t before = scriptSession().savepoints.taken;
    if (textRun().display.pendingPageClear) {
        runPendingPageClear();
        if (savepointOnLine()) takeSavepoint();
    }
    const bool lineStart = scriptSession().source.scriptCursor == 0 || at(scriptSession().source.scriptCursor - 1) == '\n' || at(scriptSession().source.scriptCursor - 1) == '\r';
    if (!d.pretextgosubEnabled || scriptProcess().executor.tagLineDone || !lineStart) {
        // With pretextgosub off, a line at the start of a page gets a savepoint whatever
        // savepointOnLine says, except in the define phase or with a text hook.
        if (!d.pretextgosubEnabled && scriptSession().savepoints.taken == before && coreProcess().inDefinePhase == 0 &&
            !scriptProcess().host->textHookRegistered() && atPageStart())
            takeSavepoint();
        return false;
    }
    if (coreProcess().inDefinePhase == 0 && scriptSession().savepoints.taken == before && atPageStart() &&
        savepointOnLine())
        takeSavepoint();
    // An event handler replaces the script routine: nothing is pushed and no jump happens, and the
    // false return lets the line be displayed right away.
    if (coreProcess().hooks->hasEvent(":tag")) {
        // The Lua tag function takes the empty tag of a line without one.
        setPageTag("");
        if (!coreProcess().hooks->textEvent(":tag", "")) scriptError("错误", "Tag处理返回出错。");
        scriptProcess().executor.tagLineDone = 1;
        return false;
    }
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 1)
        scriptError("堆栈错误", "因为处理textgosub的原因出现堆栈溢出。");
    scriptSession().savepoints.wanted = 0;
    setPageTag("");
    // The cursor still stands at the line start, so the return leads back to the same line;
    // tagLineDone then sends it past the tag step.
    scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
    scriptProcess().executor.tagLineDone = 1;
    gotoLabel(d.pretextgosubLabel);
    return true;
}

void displayTextLine() {
    TextDisplay& d = textSession().textDisplay;
    std::string segment;
    for (;;) {
        // Evaluated anew for each segment, because displaying the previous one can run script code
        // that changes the settings.
        const bool stopAtWaits = d.textgosubEnabled || d.pageTag;
        const bool lineEnd = assembleSegment(segment, textSession().segmentSource, stopAtWaits);
        if (lineEnd) {
            const std::string wait = lineEndWait(segment);
            segment += wait;
            // The added wait has no byte of its own in the script, so it gets the offset of the
            // line end. This keeps segmentSource as long as the segment.
            textSession().segmentSource.insert(textSession().segmentSource.end(), wait.size(), scriptSession().source.scriptCursor);
        }
        // In page-tag mode displaySegment is not told about the line end; the padding below takes
        // the place of a line break.
        const bool pageTagEnd = lineEnd && d.pageTag;
        const bool done = displaySegment(segment.c_str(), lineEnd && !pageTagEnd);
        textSession().segmentSource.clear();
        if (!done) {
            runRequestedReset();
            return;
        }
        if (pageTagEnd) {
            // The line is filled up to its end and the next one joins the page.
            TextWindow& w = textRun().textWindow;
            // Must run before the column is read, or the padding would count from a row that is
            // already full.
            resolvePendingWrap();
            const int32_t perLine = w.vertical ? w.rows : w.columns;
            // In a row of 20 cells with the column at 13, seven blanks are added and the wrap is
            // left pending, so following text starts a new row. An empty or full row gets nothing.
            if (w.column != 0 && w.column < perLine) {
                for (int32_t i = w.column; i < perLine; ++i) appendPageText("\x81\x40", 2);
                w.column = perLine;
                w.wrapPending = true;
            }
        }
        if (lineEnd || isLineEnd(at(scriptSession().source.scriptCursor))) return;
    }
}

// Operand signs are not expanded here; the bytes are shown as written.
void displayLiteralLine() {
    ++scriptSession().source.scriptCursor;   // the '>'
    std::string segment;
    int32_t end = scriptSession().source.scriptCursor;
    while (!isLineEnd(at(end)) && at(end) != '@' && at(end) != '\\') ++end;
    segment.assign(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor, end - scriptSession().source.scriptCursor);
    // Pads before the wait character is added, so the text stays in whole byte pairs: "abc@"
    // becomes "abc @".
    if (segment.size() % 2) segment += ' ';
    if (at(end) == '@' || at(end) == '\\') segment += at(end++);
    scriptSession().source.scriptCursor = end;
    const bool lineEnd = isLineEnd(at(scriptSession().source.scriptCursor));
    // Pieces of an even length that fit the segment buffer.
    constexpr size_t kPiece = (kSegmentBufferSize - 1) & ~size_t(1);
    for (size_t i = 0; i < segment.size(); i += kPiece) {
        const bool last = i + kPiece >= segment.size();
        if (!displaySegment(segment.substr(i, kPiece).c_str(), lineEnd && last)) return;
    }
}

void runTagLine(bool bracketForm) {
    // Rewrites the script buffer itself. Both brackets are two bytes long, so no offsets move, and
    // a later pass over this line finds the ordinary form.
    if (bracketForm) {
        // 0x81 0x79 ... 0x81 0x7A becomes [[ ... ]].
        scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor] = scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor + 1] = '[';
        for (int32_t p = scriptSession().source.scriptCursor + 2; p < scriptSession().source.scriptLength && at(p); ++p) {
            if (at(p) == '\x81' && at(p + 1) == '\x7A') {
                scriptSession().source.scriptBuffer[p] = scriptSession().source.scriptBuffer[p + 1] = ']';
                break;
            }
        }
    } else {
        // The savepoint normally precedes the page clear. The one after it is taken only if the
        // counter has not moved.
        const uint32_t before = scriptSession().savepoints.taken;
        if (savepointOnLine()) takeSavepoint();
        if (textRun().display.pendingPageClear) {
            runPendingPageClear();
            if (scriptSession().savepoints.taken == before && savepointOnLine()) takeSavepoint();
        }
    }
    // For "[[name]]" at offset 100 the cursor moves to 101 and end becomes 106, so the tag is the
    // four bytes from 102.
    if (at(scriptSession().source.scriptCursor + 1) == '[') ++scriptSession().source.scriptCursor;
    int32_t end = scriptSession().source.scriptCursor + 1;
    while (at(end) && at(end) != ']') ++end;
    if (scriptProcess().executor.tagLineDone) {
        // The routine came back without gettag: the tag is not displayed.
        scriptSession().source.scriptCursor = end;
        while (at(scriptSession().source.scriptCursor) == ']') ++scriptSession().source.scriptCursor;
        return;
    }
    setPageTag(std::string(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor + 1, end - scriptSession().source.scriptCursor - 1));
    if (coreProcess().hooks->hasEvent(":tag")) {
        const std::string tag(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor + 1,
                              end - scriptSession().source.scriptCursor - 1);
        if (!coreProcess().hooks->textEvent(":tag", tag)) scriptError("错误", "Tag处理返回出错。");
        scriptSession().source.scriptCursor = end;
        while (at(scriptSession().source.scriptCursor) == ']') ++scriptSession().source.scriptCursor;
        scriptProcess().executor.tagLineDone = 1;
        return;
    }
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 1)
        scriptError("堆栈错误", "因为处理textgosub的原因出现堆栈溢出。");
    // Pushes the offset of the inner '['. On return the next byte is no '[', so the cursor is not
    // moved again, and tagLineDone skips the tag.
    scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
    scriptProcess().executor.tagLineDone = 1;
    scriptSession().savepoints.wanted = 0;
    gotoLabel(textSession().textDisplay.pretextgosubLabel);
}
