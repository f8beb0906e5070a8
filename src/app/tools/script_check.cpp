/*
 * Reads a loaded script from front to back without running it and collects findings with file and
 * line. Checker first gathers labels, user commands, aliases and archive settings, because a
 * statement may use a name that the script gives further down; then it walks the statements,
 * matches their parameters against signatures from the command table, and last reports labels that
 * nothing reached. The reading methods share one convention: they take a byte offset and return
 * the offset behind what they read, or -1 when the text does not fit. Findings go to one pending
 * list, which the matcher cuts back when it gives up a reading. The same walk with reporting
 * switched off lists the lines that hold statements, and runCheckCommand wraps the check as a
 * command line tool.
 */
#include "app/tools/script_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/command_table.h"
#include "app/engine.h"
#include "core/engine_exit.h"
#include "ext/ext_state.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "platform/platform.h"
#include "script/command_signature.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "text/text_window.h"

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of double-byte characters pass
// through unaltered.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Offsets of the script to file and line, as the error box counts them.
class LineMap {
public:
    // Fills the tables that locate and locateNext search; call it once, before either of them,
    // because newlines_ is appended to and not cleared.
    void build(const ScriptSource& src) {
        numbered_ = src.scriptFromNumberedFiles;
        // Scanning forward leaves newlines_ in ascending order, which the binary searches below
        // depend on.
        for (int32_t i = 0; i < src.scriptLength; ++i)
            if (src.scriptBuffer[i] == '\n') newlines_.push_back(i);
        for (int i = 0; i < kScriptFileCount; ++i) {
            ends_[i] = src.fileEndTable[i];
            names_[i] = numbered_ ? scriptFileName(i) : std::string();
        }
        if (!numbered_) single_ = scriptFileName(0);
    }
    // File index (0 for the single-file form) and 1-based line.
    std::pair<int, int> locate(int32_t offset) const {
        int file = 0;
        int32_t start = -1;   // the newline before the file's first byte
        if (numbered_) {
            // An offset equal to a file's end still belongs to that file, hence lower_bound. The
            // search needs ends_ in ascending order.
            file = static_cast<int>(std::lower_bound(ends_, ends_ + kScriptFileCount, offset) - ends_);
            if (file >= kScriptFileCount) file = kScriptFileCount - 1;
            start = file > 0 ? ends_[file - 1] : -1;
        }
        auto from = std::upper_bound(newlines_.begin(), newlines_.end(), start);
        auto to = std::lower_bound(newlines_.begin(), newlines_.end(), offset);
        return {file, static_cast<int>(to - from) + 1};
    }
    // locate for offsets that only grow (the walk): steps on from the last one.
    std::pair<int, int> locateNext(int32_t offset) {
        // A step backwards is answered by the full search and leaves the running position as it
        // was, so later forward calls still count correctly.
        if (offset < lastOffset_) return locate(offset);
        lastOffset_ = offset;
        while (nextNewline_ < newlines_.size() && newlines_[nextNewline_] < offset) ++nextNewline_;
        if (numbered_) {
            int file = file_;
            while (file < kScriptFileCount - 1 && ends_[file] < offset) ++file;
            if (file != file_) {
                file_ = file;
                // On entering another file, the newlines up to and including the end of the
                // previous one are counted once; the line number is then a plain difference.
                int32_t start = file > 0 ? ends_[file - 1] : -1;
                fileFirstNewline_ = static_cast<size_t>(
                    std::upper_bound(newlines_.begin(), newlines_.end(), start) - newlines_.begin());
            }
        }
        return {file_, static_cast<int>(nextNewline_ - fileFirstNewline_) + 1};
    }
    void restart() { lastOffset_ = -1, nextNewline_ = 0, file_ = 0, fileFirstNewline_ = 0; }
    const std::string& fileName(int file) const { return numbered_ ? names_[file] : single_; }

private:
    bool numbered_ = true;
    std::vector<int32_t> newlines_;
    int32_t ends_[kScriptFileCount] = {};
    std::string names_[kScriptFileCount];
    std::string single_;
    int32_t lastOffset_ = -1;
    size_t nextNewline_ = 0, fileFirstNewline_ = 0;
    int file_ = 0;
};

// A non-owning callable reference: the matcher's continuations live on the
// stack for the length of the call.
class Cont {
public:
    // Keeps only the address of the callable, so that object must outlive this one. The
    // captureless lambda remembers the type F and casts the pointer back. This avoids an
    // allocation at each step of the matcher.
    template <class F>
    Cont(const F& f) : object_(&f), call_([](const void* o, int32_t p) { return (*static_cast<const F*>(o))(p); }) {}
    bool operator()(int32_t p) const { return call_(object_, p); }

private:
    const void* object_;
    bool (*call_)(const void*, int32_t);
};

// Counts one level of recursion for as long as it lives.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(++d) {}
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// A finding still tied to its byte offset. report() sorts by that offset and only then turns it
// into file and line.
struct Pending {
    int32_t offset;
    FindingLevel level;
    std::string message;
};

// Literal numbers the engine refuses outside a range: the command, which of
// its parameters (0-based, in the order they are read) and the range.
struct LiteralRange {
    // The name is compared whole with the command word after lowering and after a leading '_' is
    // removed.
    const char* command;
    int parameter;
    int64_t low, high;
};
// For the movN rows the upper bound is 4096 - N, so that first + N - 1 stays within 4095, the
// highest number variableNumber accepts: 4093 + 3 - 1 = 4095 for mov3. A new row must also pass
// the quick name test at the top of checkRanges.
constexpr LiteralRange kRanges[] = {
    {"humanz", 0, 0, 999},   {"setcolor", 0, 0, 255},  {"setlayer", 0, 0, 31},
    {"mov3", 0, 0, 4093},    {"mov4", 0, 0, 4092},     {"mov5", 0, 0, 4091},     {"mov6", 0, 0, 4090},
    {"mov7", 0, 0, 4089},    {"mov8", 0, 0, 4088},     {"mov9", 0, 0, 4087},     {"mov10", 0, 0, 4086},
};

// One parameter as the matcher read it: the signature letter and the span in the script. The start
// lies behind the separator; the end is what the reader returned and may include trailing blanks.
struct MatchedAtom {
    char atom;
    int32_t start, end;
};

// A table row with its signature parsed once. The row pointer leads into Checker::table_, which
// therefore must not change after the constructor.
struct RowInfo {
    const CommandRow* row = nullptr;
    SignatureSequence signature;
    bool endsWithCondition = false;
};

// Commands whose file names are written or only asked about: a missing file is normal there.
bool namesOutputFiles(const std::string& command) {
    // These are searched for anywhere in the name, so a short entry such as "rec" or "log" also
    // covers longer command words that contain it.
    static constexpr const char* parts[] = {"save", "write", "screenshot", "create", "exist", "remove",
                                            "delete", "log", "rec", "output", "dump"};
    for (const char* p : parts)
        if (command.find(p) != std::string::npos) return true;
    return false;
}

// The comparison is exact: pass the extension lowered and without its dot.
bool isMediaExtension(const std::string& ext) {
    static constexpr const char* known[] = {"bmp", "jpg", "jpeg", "png", "spb", "gif", "wav",  "mid", "midi", "mp3",
                                            "ogg", "avi", "mpg", "mpeg", "wmv", "mp4", "ova", "ov2", "csv"};
    for (const char* k : known)
        if (ext == k) return true;
    return false;
}

// The file part of an image specification: tags, the layer mark, brightness
// and filter prefixes removed. Empty when the specification names no file.
std::string fileOfSpecification(std::string s) {
    if (!s.empty() && s[0] == '*') s.erase(0, 1);
    // Several tags may stand in a row; one that is not closed leaves no file name to find.
    while (!s.empty() && s[0] == '<') {
        size_t close = s.find('>');
        if (close == std::string::npos) return {};
        s.erase(0, close + 1);
    }
    // The layer mark runs to the first semicolon: ":a;bg.bmp" leaves "bg.bmp", while a mark
    // without a semicolon names no file.
    if (!s.empty() && s[0] == ':') {
        if (s.size() > 1 && lower(s[1]) == 's') return {};   // a text picture
        size_t semi = s.find(';');
        if (semi == std::string::npos) return {};
        s.erase(0, semi + 1);
    }
    // Tested after the prefixes are gone, so ":a;>32,32" ends here as well: what remains describes
    // a picture by size or colour and not by file.
    if (!s.empty() && (s[0] == '>' || s[0] == '#')) return {};
    return s;
}

// Carries the state of one pass, so make a new object for each run() or statementLines() call:
// prescan, for one, adds to its lists without clearing them. It reads the session's script buffer
// in place, which must stay loaded meanwhile. Many readers test no upper bound and count on a NUL
// byte behind the script to stop them.
class Checker {
public:
    Checker(const CheckOptions& options) : options_(options) {
        const ScriptSource& src = scriptSession().source;
        b_ = src.scriptBuffer;
        n_ = src.scriptLength;
        lines_.build(src);
        table_ = commandTable();
        for (const CommandRow& row : table_) {
            // Allocated one by one so that the addresses stay put while rows_ grows; the three
            // maps hold plain pointers to them.
            auto info = std::make_unique<RowInfo>();
            info->row = &row;
            std::string error;
            parseSignature(row.signature, info->signature, error);
            const auto& items = info->signature.items;
            // Only the last item at the top level counts. For such a command, the statement behind
            // the condition follows without a colon.
            info->endsWithCondition = !items.empty() && items.back().kind == SignatureItem::Kind::Atom &&
                                      items.back().atom == 'x';
            auto& group = row.phase == CommandGroup::Both ? both_ : row.phase == CommandGroup::DefineOnly ? define_ : run_;
            // emplace keeps the first row when a name occurs twice in the same group.
            group.emplace(row.name, info.get());
            rows_.push_back(std::move(info));
        }
        // Commands the running engine knows without a row (added by registerCommand):
        // their parameters are not checked.
        const CommandTable& live = scriptProcess().commands;
        const std::pair<const CommandTable::Map*, std::unordered_map<std::string, RowInfo*>*> groups[] = {
            {&live.both, &both_}, {&live.defineOnly, &define_}, {&live.runOnly, &run_}};
        // The null pointer stands for "known, but without a signature". findRow returns null for
        // it just as for an unknown name, so commandStatement asks the maps again to tell the two
        // apart.
        for (auto [from, into] : groups)
            for (const auto& [name, handler] : *from)
                if (!both_.contains(name) && !define_.contains(name) && !run_.contains(name)) into->emplace(name, nullptr);
    }

    // The order matters: scanLabels and prescan supply the names the walk looks up, the walk sizes
    // and fills the reference marks, and finishLabels reads those marks, so it has to come after
    // the whole script was seen.
    CheckReport run() {
        scanLabels();
        prescan();
        // Lua commands a running engine registered.
        for (const auto& [key, function] : extSession().luaHooks)
            if (!key.empty() && key[0] != ':') userCommands_.insert(key);
        // Needs the archive settings found by prescan, and has to be done before the walk looks up
        // its first file.
        if (options_.checkFiles) openGameArchives();
        walk();
        finishLabels();
        return report();
    }

    // Shares the walk with run() so that both agree on where a statement starts. With collecting_
    // set, findings are dropped and files are not looked up, so the archives need not be opened.
    std::vector<StatementLine> statementLines() {
        scanLabels();
        prescan();
        collecting_ = true;
        walk();
        return lineList();
    }

private:
    CheckOptions options_;
    // Borrowed from the script session, not owned.
    const char* b_ = nullptr;
    int32_t n_ = 0;
    LineMap lines_;
    std::vector<CommandRow> table_;
    std::vector<std::unique_ptr<RowInfo>> rows_;
    std::unordered_map<std::string, RowInfo*> both_, define_, run_;
    // The short form of the sprite commands, built by layerSpriteRow when first needed.
    std::unique_ptr<RowInfo> layerSprite_;

    // Mutes the reports and the marking of labels. Set for the whole walk by statementLines, and
    // for a moment by atom() to read a label that will not be used.
    bool collecting_ = false;
    // Grows while a statement is tried; the matcher remembers the size and cuts back to it, so
    // only findings of the accepted reading remain.
    std::vector<Pending> pending_;

    // Labels: lowered name -> offset of its '*'.
    // Labels: lowered name -> index in labelOrder_ (name, offset of its '*'),
    // which is in script order; per label whether a jump names it and whether
    // running code falls into it.
    std::unordered_map<std::string, int32_t> labels_;
    std::vector<std::pair<std::string, int32_t>> labelOrder_;
    // The offsets of labelOrder_ by themselves, with the same index and ascending, so the walk can
    // find a label by binary search.
    std::vector<int32_t> labelOffsets_;
    std::vector<uint8_t> referenced_, fallsInto_;
    std::vector<int32_t> tildes_;   // statement-position '~' marks
    // Only adds a remark to the "never reached" warnings, since such a jump may lead to one of
    // those labels.
    bool computedLabels_ = false;
    bool emptyItem_ = false;   // the string just read was an empty literal
    // Keywords and literal text are not recorded, so an index into this counts the values read. It
    // is valid for checkRanges only after a successful match.
    std::vector<MatchedAtom> path_;   // the atoms of the statement matched so far
    int depth_ = 0;
    // Once set, each further matchItems call fails at once, which unwinds the search without
    // trying the remaining alternatives.
    bool tooLong_ = false;
    int nesting_ = 0;
    bool nestingReported_ = false;
    // A script that never reaches a game command is not blamed for a missing *start.
    bool hasGame_ = false;

    std::unordered_set<std::string> userCommands_, numAliases_, strAliases_;
    // Labels the define block calls with gosub: their code up to its return
    // runs in the define phase.
    std::unordered_set<std::string> defineSubs_;
    // True between the label of such a subroutine and its unconditional return; it tells that
    // return to leave the define phase again.
    bool inDefineSub_ = false;
    // nodv, noloaderror: missing files are skipped at run time.
    bool quietChannels_ = false, quietLoad_ = false;
    // Archive settings of the define block, for the file lookup.
    bool ova_ = false;
    int ovaPrefix_ = 0;
    std::string ovaFolder_, addFolder_;

    // The statement being walked.
    std::string command_;
    int32_t conditionalUntil_ = -1;   // statements before this offset follow an if on their line
    // dead_ is set behind an unconditional jump and cleared at the next place a jump can land;
    // deadReported_ limits the warning to one per stretch.
    bool dead_ = false, deadReported_ = false;
    bool inDefine_ = false;
    int columns_ = 23, windowRows_ = 16;
    // False after a setwindow whose size is not written as plain numbers; text lines are then not
    // measured.
    bool windowKnown_ = true;
    std::vector<std::pair<int, int>> statementLines_;

    // ---------------------------------------------------------------- findings

    void add(int32_t offset, FindingLevel level, std::string message) {
        // The single gate for findings, so callers need not test the mode themselves before
        // reporting.
        if (collecting_) return;
        pending_.push_back({offset, level, std::move(message)});
    }
    void error(int32_t offset, std::string m) { add(offset, FindingLevel::Error, std::move(m)); }
    void warning(int32_t offset, std::string m) { add(offset, FindingLevel::Warning, std::move(m)); }
    void note(int32_t offset, std::string m) { add(offset, FindingLevel::Note, std::move(m)); }

    CheckReport report() {
        // Findings arrive by stage: duplicate labels, then the walk, then unreached labels. The
        // sort brings them into script order, and being stable it keeps findings at the same
        // offset in the order they were made.
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
        CheckReport r;
        r.bytes = n_;
        for (const Pending& p : pending_) {
            auto [file, line] = lines_.locate(p.offset);
            r.findings.push_back({p.level, lines_.fileName(file), line, p.message});
            (p.level == FindingLevel::Error ? r.errors : p.level == FindingLevel::Warning ? r.warnings : r.notes)++;
        }
        r.statementLines = lineList();
        return r;
    }

    std::vector<StatementLine> lineList() {
        std::vector<StatementLine> out;
        out.reserve(statementLines_.size());
        for (auto [file, line] : statementLines_) out.push_back({lines_.fileName(file), line});
        return out;
    }

    // ---------------------------------------------------------------- labels

    // The label scan of the loader, reporting duplicates instead of stopping.
    void scanLabels() {
        labels_.clear();
        labelOrder_.clear();
        labelOffsets_.clear();
        int32_t p = 0;
        while (p < n_) {
            char c = b_[p];
            if (c == '\0') break;
            if (c == ' ' || c == '\t' || c == '\n') { ++p; continue; }
            // Only a '*' at the start of a line, after blanks or behind another label, defines a
            // label; the rest of an ordinary line is skipped whole, so the '*' in "goto *a" is not
            // taken for one.
            if (c == '*') {
                int32_t at = p++;
                std::string name;
                p = word(p, name);
                p = skipBlanks(p);
                if (b_[p] == '\n') ++p;
                // The value is the index the label is about to get in labelOrder_. When the name
                // exists already, emplace changes nothing and the first definition stays the one
                // that counts.
                if (!labels_.emplace(name, static_cast<int32_t>(labelOrder_.size())).second) {
                    if (!collecting_) error(at, "label *" + name + " is defined more than once");
                } else {
                    labelOrder_.emplace_back(name, at);
                    labelOffsets_.push_back(at);
                }
                continue;
            }
            while (p < n_ && b_[p] != '\n') ++p;
        }
    }

    // For strings that merely look like label names: an unknown name is ignored here, while
    // referenceLabel reports it. The name must come in lowered.
    void markReferenced(const std::string& lowered) {
        auto it = labels_.find(lowered);
        if (it != labels_.end()) referenced_[static_cast<size_t>(it->second)] = 1;
    }

    void referenceLabel(int32_t at, const std::string& name) {
        // The lookup uses a lowered copy so that the message can show the name as the script
        // spells it.
        std::string lowered = name;
        for (char& c : lowered) c = lower(c);
        auto it = labels_.find(lowered);
        if (it == labels_.end()) {
            // Asking whether a label exists is the purpose of that command, so a missing one is no
            // error there.
            if (command_ != "labelexist") error(at, "label *" + name + " does not exist");
        }
        else referenced_[static_cast<size_t>(it->second)] = 1;
    }

    // Runs after the walk, when the marks for jumps and for code running into a label are
    // complete.
    void finishLabels() {
        if (!labels_.contains("define")) error(0, "the script has no *define label");
        if (!labels_.contains("start") && hasGame_) error(0, "the script has no *start label");
        for (size_t i = 0; i < labelOrder_.size(); ++i) {
            const auto& [name, at] = labelOrder_[i];
            // *customsel is where csel jumps by itself.
            if (name == "define" || name == "start" || name == "customsel" || referenced_[i] || fallsInto_[i] ||
                userCommands_.contains(name))
                continue;
            warning(at, "label *" + name + " is never reached: no jump names it and no code runs into it" +
                            std::string(computedLabels_ ? " (the script also jumps to names built at run time)" : ""));
        }
    }

    // ---------------------------------------------------------------- characters

    int32_t skipBlanks(int32_t p) const {
        while (isBlank(b_[p])) ++p;
        return p;
    }
    int32_t skipBlanksAndNewlines(int32_t p) const {
        while (isBlank(b_[p]) || b_[p] == '\n') ++p;
        return p;
    }
    // Skips blanks on both sides of the word and lowers it. When no word stands there, out is
    // empty and the result is simply the next non-blank offset; callers that need a word test
    // isWordStart first.
    int32_t word(int32_t p, std::string& out) const {
        out.clear();
        p = skipBlanks(p);
        while (isWordChar(b_[p])) out += lower(b_[p++]);
        return skipBlanks(p);
    }
    int32_t lineEnd(int32_t p) const {
        while (p < n_ && b_[p] != '\n' && b_[p] != '\0') ++p;
        return p;
    }
    // The end of a statement whose parameters cannot be read: the next colon
    // or line end outside string literals.
    int32_t statementEnd(int32_t p) const {
        bool quoted = false;
        while (p < n_ && b_[p] != '\n' && b_[p] != '\0') {
            if (!quoted && b_[p] == ':') break;
            // A double-byte character is stepped over as a pair, so its second byte is not tested
            // as a colon or quote. A line end or NUL after a lead byte is left for the loop
            // condition to see.
            if (isLeadByte(b_[p]) && b_[p + 1] != '\0' && b_[p + 1] != '\n') ++p;
            else if (b_[p] == '"') quoted = !quoted;
            ++p;
        }
        return p;
    }

    // ---------------------------------------------------------------- operands

    int32_t variableNumber(int32_t p, bool numeric) {
        int32_t at = p;
        p = skipBlanks(p);
        bool literal = isDigit(b_[p]);
        // Only a number written directly can be checked: %4096 is reported, while the value of
        // %[4095+1] or %%1 is known only when the script runs.
        long value = literal ? std::strtol(b_ + p, nullptr, 10) : 0;
        int32_t q = numberAtom(p);
        // Read again through numberAtom, which accepts the indirect forms as well as the literal
        // and gives the end offset.
        if (q < 0) return -1;
        if (literal && (value < 0 || value > 4095))
            error(at, std::string(numeric ? "numeric" : "string") + " variable number " + std::to_string(value) +
                          " is out of range (0-4095)");
        return skipBlanks(q);
    }

    // Operands nested deeper than the engine reads them.
    bool tooDeep(int32_t p) {
        if (nesting_ <= kMaxOperandNesting) return false;
        // Reported once per statement. The finding is lost when the match is rolled back, so
        // commandStatement looks at nestingReported_ afterwards and reports it anew.
        if (!nestingReported_) error(p, "operands nested more than " + std::to_string(kMaxOperandNesting) + " deep");
        nestingReported_ = true;
        return true;
    }

    int32_t numberAtom(int32_t p) {
        // Brackets and variable prefixes lead back into this method, as in %%%1, so this counter
        // bounds the recursion on a long chain of them.
        DepthGuard nested(nesting_);
        if (tooDeep(p)) return -1;
        p = skipBlanks(p);
        char c = b_[p];
        if (c == '?') return arrayRef(p + 1);
        if (c == '%') return variableNumber(p + 1, true);
        if (c == '[') {
            int32_t q = expression(p + 1);
            if (q < 0) return -1;
            q = skipBlanks(q);
            if (b_[q] != ']') return -1;
            return q + 1;
        }
        if (isDigit(c) || c == '+' || c == '-') {
            int32_t q = c == '-' ? p + 1 : p;
            int digits = 0;
            while (isDigit(b_[q])) ++q, ++digits;
            if (digits > kMaxNumberDigits) error(p, "number with more than 18 digits");
            return skipBlanks(q);
        }
        if (isWordStart(c)) {
            std::string name;
            int32_t q = word(p, name);
            if (!numAliases_.contains(name)) {
                if (collecting_) return q;
                // The word is still accepted as a number, so the statement goes on being read and
                // gives this one precise finding and not a general complaint about its parameters.
                error(p, "'" + name + "' is no numeric alias: a number is needed here");
            }
            return q;
        }
        return -1;
    }

    // p lies behind the '?'. The array number may be followed by index brackets, as in ?0[1][%2];
    // an unclosed bracket fails the whole reference.
    int32_t arrayRef(int32_t p) {
        p = numberAtom(p);
        if (p < 0) return -1;
        p = skipBlanks(p);
        while (b_[p] == '[') {
            p = expression(p + 1);
            if (p < 0) return -1;
            p = skipBlanks(p);
            if (b_[p] != ']') return -1;
            p = skipBlanks(p + 1);
        }
        return p;
    }

    // An integer expression, as the expression reader tokenises it.
    int32_t expression(int32_t p) {
        // operand tells whether the last token was a value. It decides whether an operator may
        // follow and where the expression ends; any tells whether there was a value at all.
        bool operand = false, any = false;
        int depth = 0;
        for (;;) {
            p = skipBlanks(p);
            char c = b_[p];
            if (c == '\0') break;
            if (c == '(') { ++depth; ++p; continue; }
            if (c == ')') {
                // Left for the caller, which may be reading a bracketed string condition and
                // expects to find it.
                if (depth == 0) break;   // not part of this expression
                --depth;
                ++p;
                continue;
            }
            if (c == '*' || c == '+' || c == '/') {
                if (!operand) return -1;
                operand = false;
                ++p;
                continue;
            }
            // Unlike the other operators, a minus needs no value on its left, so -%1 and 3*-2 both
            // read.
            if (c == '-') {
                operand = false;
                ++p;
                continue;
            }
            // The word must be followed by a blank or line end. Otherwise it is treated as an
            // ordinary word, that is, as a possible alias.
            if (lower(c) == 'm' && lower(b_[p + 1]) == 'o' && lower(b_[p + 2]) == 'd' &&
                (isBlank(b_[p + 3]) || b_[p + 3] == '\n')) {
                if (!operand) return -1;
                operand = false;
                p += 4;
                continue;
            }
            // Two values in a row: the second is not part of this expression. In "3+4 5" reading
            // stops before the 5.
            if (operand) break;
            int32_t q = numberAtom(p);
            if (q < 0) return -1;
            p = q;
            operand = any = true;
        }
        // Rejects an empty expression, an operator with nothing after it as in "3+", and a
        // parenthesis left open.
        if (!any || !operand || depth != 0) return -1;
        return p;
    }

    // One string operand; `literal` holds its text when it is a literal.
    int32_t stringAtom(int32_t p, std::string* literal, bool& isLiteral) {
        DepthGuard nested(nesting_);
        isLiteral = false;
        if (tooDeep(p)) return -1;
        p = skipBlanks(p);
        char c = b_[p];
        isLiteral = false;
        if (c == '$') return variableNumber(p + 1, false);
        if (c == '"') {
            int32_t q = p + 1;
            while (b_[q] != '"') {
                if (b_[q] == '\n' || b_[q] == '\0') return -1;
                ++q;
            }
            if (literal) literal->assign(b_ + p + 1, b_ + q);
            isLiteral = true;
            // A label name may be kept in a string variable and jumped to later. Counting each
            // literal that begins with '*' as a reference spares such labels the "never reached"
            // warning.
            if (!collecting_ && q - p > 1 && b_[p + 1] == '*') {
                std::string name;
                for (int32_t k = p + 2; k < q && isWordChar(b_[k]); ++k) name += lower(b_[k]);
                markReferenced(name);
            }
            return skipBlanks(q + 1);
        }
        // A test in brackets, a string in () or a label in [], followed directly by two strings to
        // choose from. Which one applies is known only at run time, so the result never counts as
        // a literal.
        if (c == '(' || c == '[') {
            int32_t q;
            if (c == '(') {
                bool lit;
                q = stringExpression(p + 1, nullptr, lit);
            } else {
                q = label(p + 1);
            }
            if (q < 0) return -1;
            q = skipBlanks(q);
            if (b_[q] != (c == '(' ? ')' : ']')) return -1;
            bool lit;
            q = stringAtom(q + 1, nullptr, lit);
            if (q < 0) return -1;
            return stringAtom(q, nullptr, lit);
        }
        if (isWordStart(c)) {
            std::string name;
            int32_t q = word(p, name);
            if (!strAliases_.contains(name) && !collecting_)
                error(p, "'" + name + "' is no string alias: a string is needed here");
            return q;
        }
        return -1;
    }

    // isLiteral comes back true only for a single literal. Passing a non-null literal also asks
    // for the file check; callers that pass null, such as fchk conditions, get the text read and
    // no lookup.
    int32_t stringExpression(int32_t p, std::string* literal, bool& isLiteral) {
        int32_t start = skipBlanks(p);
        p = stringAtom(p, literal, isLiteral);
        if (p < 0) return -1;
        while (b_[skipBlanks(p)] == '+') {
            bool lit;
            p = stringAtom(skipBlanks(p) + 1, nullptr, lit);
            if (p < 0) return -1;
            isLiteral = false;
        }
        if (!isLiteral && literal) {
            // After "a"+"b" the buffer still holds the first part; clearing it keeps callers from
            // taking "a" for the whole text.
            literal->clear();
            noteBuiltFileName(start, p);
        }
        if (isLiteral && literal) checkFileName(start, *literal);
        return p;
    }

    // A string joined from parts, one of which ends in a media extension.
    void noteBuiltFileName(int32_t from, int32_t to) {
        if (collecting_ || !options_.checkFiles) return;
        for (int32_t k = from; k < to; ++k) {
            if (b_[k] != '.') continue;
            std::string ext;
            int32_t e = k + 1;
            while (e < to && isWordChar(b_[e])) ext += lower(b_[e++]);
            // The extension must stand right before a closing quote: "bg"+$1+".bmp" gives the
            // note, while a dot elsewhere in the text does not.
            if (e < to && b_[e] == '"' && isMediaExtension(ext) && !namesOutputFiles(command_)) {
                note(from, "file name built at run time: not checked");
                return;
            }
        }
    }

    void checkFileName(int32_t at, const std::string& value) {
        if (collecting_ || !options_.checkFiles) return;
        if (command_ == "csvopen") {
            // Opened for writing or appending, the file need not exist yet.
            int32_t e = lineEnd(at);
            // at is the opening quote, so this steps past the closing one and then past the comma.
            // A 'w' or 'a' in what is left of the statement counts as the open mode: "a.csv","w"
            // is not looked up, "a.csv","r" is.
            int32_t k = at + 1;
            while (k < e && b_[k] != '"') ++k;
            while (k < e && b_[k] != ',') ++k;
            for (; k < e && b_[k] != ':'; ++k)
                if (lower(b_[k]) == 'w' || lower(b_[k]) == 'a') return;
        }
        std::string file = fileOfSpecification(value);
        // Music names may begin with their loop point: "(seconds)name".
        if (!file.empty() && file[0] == '(') {
            if (file.find(')') == std::string::npos) {
                warning(at, "\"" + plat::gbkToUtf8(file) + "\": a loop point without its ')' plays nothing");
                return;
            }
            // "(12.5)theme.ogg" becomes "theme.ogg". This has to happen before the search for the
            // dot.
            file.erase(0, file.find(')') + 1);
        }
        size_t dot = file.rfind('.');
        // Strings without an extension are as likely plain text as file names, so they are passed
        // over without a finding.
        if (file.empty() || dot == std::string::npos) return;
        std::string ext = file.substr(dot + 1);
        for (char& c : ext) c = lower(c);
        if (!isMediaExtension(ext) || namesOutputFiles(command_)) return;
        MediaEntry entry;
        if (findMedia(file, entry)) return;
        // The script itself asked for missing files to be skipped, so the game goes on and a
        // warning is enough. The prefix test covers the commands whose names begin with dwave.
        if (quietLoad_ || (quietChannels_ && command_.compare(0, 5, "dwave") == 0)) {
            warning(at, "file \"" + plat::gbkToUtf8(file) + "\" is not in the game folder or its archives (skipped: " +
                            (quietLoad_ ? "noloaderror" : "nodv") + ")");
            return;
        }
        error(at, "file \"" + plat::gbkToUtf8(file) + "\" is not in the game folder or its archives");
    }

    int32_t colour(int32_t p) {
        p = skipBlanks(p);
        if (b_[p] == '#') {
            for (int i = 1; i <= 6; ++i)
                if (!isHex(b_[p + i])) {
                    error(p, "colour must be #rrggbb");
                    int32_t q = p + 1;
                    while (isWordChar(b_[q])) ++q;
                    // The malformed colour is stepped over as if it were good, so the parameters
                    // behind it are still read.
                    return q;
                }
            return p + 7;
        }
        std::string text;
        bool lit;
        int32_t q = stringExpression(p, &text, lit);
        // A colour from a variable or a joined string is accepted unchecked.
        if (q >= 0 && lit) {
            // A literal that is no colour at all may be what another form of the command takes.
            if (text.empty() || text[0] != '#') return -1;
            // The length is tested first, so the loop cannot read past the text. Characters after
            // the sixth digit are tolerated.
            bool ok = text.size() >= 7;
            for (size_t i = 1; ok && i <= 6; ++i) ok = isHex(text[i]);
            if (!ok) error(p, "colour must be #rrggbb");
        }
        return q;
    }

    int32_t label(int32_t p) {
        p = skipBlanks(p);
        if (b_[p] == '*') {
            std::string name;
            int32_t q = p + 1;
            while (isWordChar(b_[q])) name += b_[q++];
            if (name.empty()) return -1;
            // The set fills while the walk goes on, so it takes effect for subroutines that stand
            // further down than the gosub.
            if (inDefine_ && command_ == "gosub") {
                std::string lowered = name;
                for (char& c : lowered) c = lower(c);
                defineSubs_.insert(lowered);
            }
            if (!collecting_) referenceLabel(p, name);
            return skipBlanks(q);
        }
        if (b_[p] == '"' || b_[p] == '$') {
            std::string text;
            bool lit;
            int32_t q = stringExpression(p, &text, lit);
            if (q < 0) return -1;
            if (!lit) {
                computedLabels_ = true;
                note(p, "label name built at run time: not checked");
            } else if (text.empty() || text[0] != '*') {
                error(p, "a label name in a string must begin with *");
            } else if (!collecting_) {
                referenceLabel(p, text.substr(1));
            }
            return q;
        }
        return -1;
    }

    // Reads an effect number, then a duration and a mask if they fit, and returns the longest part
    // that did. 10,500,"m.bmp" is taken whole; in 10,"m.bmp" only the 10 is, and the comma stays
    // for the next signature item.
    int32_t effect(int32_t p) {
        p = expression(p);
        if (p < 0) return -1;
        int32_t q = skipBlanks(p);
        if (b_[q] != ',') return p;
        int32_t r = expression(q + 1);
        if (r < 0) return p;   // the comma belongs to what follows
        int32_t s = skipBlanks(r);
        if (b_[s] != ',') return r;
        bool lit;
        std::string mask;
        int32_t t = stringExpression(s + 1, &mask, lit);
        return t < 0 ? r : t;
    }

    int32_t relation(int32_t p) {
        p = skipBlanks(p);
        char c = b_[p], d = b_[p + 1];
        // One or two equal signs mean the same, and <> is accepted besides !=, while a lone '!' is
        // not a comparison.
        if (c == '=') return d == '=' ? p + 2 : p + 1;
        if (c == '!') return d == '=' ? p + 2 : -1;
        if (c == '<') return d == '>' || d == '=' ? p + 2 : p + 1;
        if (c == '>') return d == '=' ? p + 2 : p + 1;
        return -1;
    }

    int32_t condition(int32_t p) {
        for (;;) {
            p = skipBlanks(p);
            char c = b_[p];
            std::string w;
            // A term beginning with f or l has to be fchk or lchk here; another word fails the
            // condition.
            if (lower(c) == 'f' || lower(c) == 'l') {
                int32_t q = word(p, w);
                bool lit;
                if (w == "fchk") p = stringExpression(q, nullptr, lit);
                else if (w == "lchk") p = label(q);
                else return -1;
            } else if (c == '"' || c == '$') {
                bool lit;
                p = stringExpression(p, nullptr, lit);
                // The -1 of one step passes through the following tests, so a single check below
                // covers all three.
                if (p >= 0) p = relation(p);
                if (p >= 0) p = stringExpression(p, nullptr, lit);
            } else {
                p = expression(p);
                if (p >= 0) p = relation(p);
                if (p >= 0) p = expression(p);
            }
            if (p < 0) return -1;
            p = skipBlanks(p);
            if (b_[p] != '&' && b_[p] != '|') return p;
            // Terms are joined by a single or doubled & or |; the doubled sign must repeat the
            // same character.
            char j = b_[p++];
            if (b_[p] == j) ++p;
        }
    }

    // Maps one signature letter to its reader. An unknown letter gives -1 and so makes the
    // signature fail.
    int32_t atom(char symbol, int32_t p) {
        bool lit;
        switch (symbol) {
        case 'n': return expression(p);
        case 's': {
            std::string text;
            int32_t r = stringExpression(p, &text, lit);
            // A choice item with an empty literal is dropped, and its label never used.
            emptyItem_ = r >= 0 && lit && text.empty();
            return r;
        }
        case 'c': return colour(p);
        case '%':
            p = skipBlanks(p);
            // Only the mark itself is tested here, so a variable is demanded; a plain number or
            // expression does not satisfy this letter.
            return b_[p] == '%' ? variableNumber(p + 1, true) : -1;
        case '$':
            p = skipBlanks(p);
            return b_[p] == '$' ? variableNumber(p + 1, false) : -1;
        case 'v':
            p = skipBlanks(p);
            return b_[p] == '%' || b_[p] == '$' ? variableNumber(p + 1, b_[p] == '%') : -1;
        case '?':
            p = skipBlanks(p);
            return b_[p] == '?' ? arrayRef(p + 1) : -1;
        case 'l': {
            // The flag is used up by the first label after the string. For the pair "",*x the
            // label is read with reports muted: it need not exist, and it is not marked as used.
            bool unused = emptyItem_;
            emptyItem_ = false;
            if (!unused) return label(p);
            bool saved = collecting_;
            collecting_ = true;   // read it, report nothing
            int32_t r = label(p);
            collecting_ = saved;
            return r;
        }
        case 'w': {
            std::string w;
            p = skipBlanks(p);
            if (!isWordStart(b_[p])) return -1;
            return word(p, w);
        }
        case 'e':
        case 'k': return effect(p);
        case 'x': return condition(p);
        }
        return -1;
    }

    // ---------------------------------------------------------------- signatures

    int32_t separator(Separator s, int32_t p) {
        if (s == Separator::Comma) {
            p = skipBlanks(p);
            if (b_[p] != ',') return -1;
            // A parameter list may go on after a line break, but only behind the comma.
            return skipBlanksAndNewlines(p + 1);
        }
        if (s == Separator::Blank) return skipBlanks(p);
        return p;
    }

    // The matcher recurses once per item read: a statement with more
    // parameters than this is not checked (the stack would not hold it;
    // AddressSanitizer's frames are several times larger).
#if defined(__SANITIZE_ADDRESS__)
    static constexpr int kMaxMatchDepth = 800;
#else
    static constexpr int kMaxMatchDepth = 3000;
#endif

    // A backtracking matcher. k stands for all that must follow these items, so true means that
    // the entire statement fits and not just this part. Because the rest is matched inside the
    // call, the recursion grows with each item read, and a choice made early can still be undone
    // when something later fails.
    bool matchItems(const std::vector<SignatureItem>& items, size_t i, int32_t p, const Cont& k) {
        if (tooLong_) return false;
        DepthGuard guard(depth_);
        if (depth_ > kMaxMatchDepth) {
            tooLong_ = true;
            return false;
        }
        if (i == items.size()) return k(p);
        const SignatureItem& it = items[i];
        int32_t q = separator(it.before, p);
        if (q < 0) {
            // A part that may be left out takes its comma inside.
            if (it.kind == SignatureItem::Kind::Optional || it.kind == SignatureItem::Kind::Repeat)
                return matchItems(items, i + 1, p, k);
            return false;
        }
        // The captures are references into this stack frame; that holds because the continuation
        // is only called while the frame exists.
        auto restFn = [&](int32_t r) { return matchItems(items, i + 1, r, k); };
        Cont rest = restFn;
        size_t mark = pending_.size();
        switch (it.kind) {
        case SignatureItem::Kind::Atom: {
            int32_t r = atom(it.atom, q);
            // Findings made by a failed atom stay in pending_ for now; the enclosing optional
            // part, repeat, choice or commandStatement cuts them off.
            if (r < 0) return false;
            size_t pm = path_.size();
            path_.push_back({it.atom, q, r});
            if (rest(r)) return true;
            // Keeps path_ in step with the backtracking; otherwise checkRanges would count values
            // from a discarded reading.
            path_.resize(pm);
            return false;
        }
        case SignatureItem::Kind::Keywords: {
            std::string w;
            q = skipBlanks(q);
            if (b_[q] == '"' || b_[q] == '$') {
                // The keyword given as a string.
                std::string text;
                bool lit;
                int32_t r = stringExpression(q, &text, lit);
                if (r < 0) return false;
                for (char& ch : text) ch = lower(ch);
                // A literal has to be one of the keywords. A string known only at run time is let
                // through.
                if (lit && std::find(it.words.begin(), it.words.end(), text) == it.words.end()) return false;
                return rest(r);
            }
            if (!isWordStart(b_[q])) return false;
            int32_t r = word(q, w);
            if (std::find(it.words.begin(), it.words.end(), w) == it.words.end()) return false;
            return rest(r);
        }
        case SignatureItem::Kind::Literal: {
            const std::string& text = it.words.empty() ? std::string() : it.words[0];
            q = skipBlanks(q);
            // Stops at the first difference, so the comparison does not run on past the NUL at the
            // end of the script.
            for (size_t j = 0; j < text.size(); ++j)
                if (lower(b_[q + static_cast<int32_t>(j)]) != lower(text[j])) return false;
            return rest(skipBlanks(q + static_cast<int32_t>(text.size())));
        }
        case SignatureItem::Kind::Optional:
            if (matchItems(it.parts[0].items, 0, q, rest)) return true;
            pending_.resize(mark);
            // Uses p and not q: the separator read for the optional part is handed back to the
            // items that follow.
            return rest(p);
        case SignatureItem::Kind::Repeat: {
            // One more round, then the rest; or the rest now.
            auto again = [&](int32_t r) {
                size_t m = pending_.size();
                // Enters the same item again, including its separator, so rounds are taken as long
                // as they fit. The test r != q ends the repetition when a round read nothing,
                // which would otherwise never stop.
                if (r != q && matchItems(items, i, r, k)) return true;
                pending_.resize(m);
                return rest(r);
            };
            if (matchItems(it.parts[0].items, 0, q, again)) return true;
            pending_.resize(mark);
            return rest(p);
        }
        case SignatureItem::Kind::Choice:
            // The first alternative with which the remaining statement also fits wins, so their
            // order in the signature decides between readings that both fit.
            for (const SignatureSequence& alt : it.parts) {
                if (matchItems(alt.items, 0, q, rest)) return true;
                pending_.resize(mark);
            }
            return false;
        }
        return false;
    }

    // ---------------------------------------------------------------- statements

    void noteStatement(int32_t p) {
        if (!collecting_ && dead_ && !deadReported_) {
            warning(p, "this code never runs: it follows an unconditional goto, return or end");
            deadReported_ = true;
        }
        // Relies on the walk passing statements in ascending order. Several statements on one line
        // give one entry.
        auto loc = lines_.locateNext(p);
        if (statementLines_.empty() || statementLines_.back() != loc) statementLines_.push_back(loc);
    }

    // What the walk needs to know before it starts: the names the define
    // block gives (user commands, aliases), the archive settings and where
    // the ~ marks stand. A command word counts where it starts a statement
    // (after a line start, blanks or a colon) and ends at a blank.
    void prescan() {
        std::string_view text(b_, static_cast<size_t>(n_));
        for (size_t at = text.find('~'); at != std::string_view::npos; at = text.find('~', at + 1))
            tildes_.push_back(static_cast<int32_t>(at));
        static constexpr const char* words[] = {"defsub", "luasub", "numalias", "stralias", "ova",
                                                 "ov2",    "ov3",    "ovadir",   "addovadir", "nodv",
                                                 "noloaderror"};
        // Looks for the bare text first and then judges its surroundings: "ova" is also found
        // inside "ovadir" and "addovadir", where the neighbouring letters rule it out.
        for (const char* w : words) {
            std::string_view key(w);
            for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
                // The first byte of the script counts as standing after a line start.
                char before = at ? b_[at - 1] : '\n';
                char after = b_[at + key.size()];
                if (!(isBlank(before) || before == '\n' || before == ':')) continue;
                if (!(isBlank(after) || after == '\n' || after == ':' || after == '\0' || after == ';')) continue;
                afterName(key, static_cast<int32_t>(at + key.size()));
            }
        }
    }

    // params is the offset right behind the command word. Only the first parameter is read, and a
    // folder only when it is a quoted literal.
    void afterName(std::string_view name, int32_t params) {
        std::string w;
        if (name == "defsub" || name == "luasub") {
            word(params, w);
            userCommands_.insert(w);
        } else if (name == "numalias" || name == "stralias") {
            word(params, w);
            (name[0] == 'n' ? numAliases_ : strAliases_).insert(w);
        } else if (name == "nodv") {
            quietChannels_ = true;
        } else if (name == "noloaderror") {
            quietLoad_ = true;
        } else if (name == "ova" || name == "ov2" || name == "ov3") {
            ova_ = true;
            ovaPrefix_ = name == "ova" ? 0 : name == "ov2" ? 1 : 2;
        } else if (name == "ovadir" || name == "addovadir") {
            int32_t p = skipBlanks(params);
            if (b_[p] == '"') {
                int32_t e = p + 1;
                while (b_[e] != '"' && b_[e] != '\n' && b_[e]) ++e;
                std::string folder(b_ + p + 1, b_ + e);
                if (name == "ovadir") {
                    // One trailing backslash is dropped for ovadir; the addovadir folder is kept
                    // as written.
                    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
                    ovaFolder_ = folder;
                } else {
                    addFolder_ = folder;
                }
            }
        }
    }

    // Called where a jump can land, a label or a '~': code from here on may run even if the code
    // before it never falls through.
    void reachPoint() {
        dead_ = false;
        deadReported_ = false;
    }

    // The main loop: each turn handles one character, mark or statement and continues at the
    // offset it returns. It starts from a reset state, and scanLabels must have run, since the
    // mark arrays take their size from its list.
    void walk() {
        referenced_.assign(labelOrder_.size(), 0);
        fallsInto_.assign(labelOrder_.size(), 0);
        statementLines_.clear();
        inDefine_ = inDefineSub_ = false;
        dead_ = deadReported_ = false;
        conditionalUntil_ = -1;
        columns_ = TextWindow{}.columns;   // the window before any setwindow
        windowRows_ = TextWindow{}.rows;
        windowKnown_ = true;
        int32_t p = 0;
        while (p < n_) {
            char c = b_[p];
            switch (c) {
            case '\0': return;
            case '\t':
            case '\n':
            case ' ':
            case ':':
                ++p;
                continue;
            case '~':
                reachPoint();
                ++p;
                continue;
            case '*': {
                std::string name;
                int32_t q = p + 1;
                while (isWordChar(b_[q])) name += lower(b_[q++]);
                if (!collecting_) {
                    // Found by offset and not by name: a repeated definition is not in the list,
                    // so it does not alter the mark of the first one.
                    auto at = std::lower_bound(labelOffsets_.begin(), labelOffsets_.end(), p);
                    if (at != labelOffsets_.end() && *at == p) fallsInto_[static_cast<size_t>(at - labelOffsets_.begin())] = !dead_;
                }
                // Has to follow the line above, which needs dead_ as it was before the label.
                reachPoint();
                if (name == "define") inDefine_ = true;
                // The body of a subroutine called from the define block is checked as define code
                // although it stands outside that block.
                if (defineSubs_.contains(name)) inDefine_ = inDefineSub_ = true;
                // The rest of the label's line is walked as ordinary statements.
                p = skipBlanks(q);
                continue;
            }
            case ';':
                p = lineEnd(p);
                continue;
            case '[':
            case '>':
                noteStatement(p);
                p = lineEnd(p);
                continue;
            default: break;
            }
            // A line that does not begin with a word character is text to display.
            if (!isWordStart(c)) {
                noteStatement(p);
                p = textLine(p);
                continue;
            }
            p = commandStatement(p);
        }
    }

    int32_t textLine(int32_t p) {
        int32_t end = lineEnd(p);
        if (collecting_) return end;
        if (inDefine_) error(p, "text in the define block");
        // Widths count half characters: 2 for a double-byte character, 1 for ASCII. width belongs
        // to the current page, widest to the largest page of the line.
        int width = 0, widest = 0;
        for (int32_t k = p; k < end; ++k) {
            auto u = static_cast<unsigned char>(b_[k]);
            if (u >= 0x81 && u <= 0xFE) {
                auto t = static_cast<unsigned char>(b_[k + 1]);
                if (k + 1 >= end || t < 0x40 || t == 0x7F || t == 0xFF) {
                    error(k, "text is not valid GBK (byte " + std::to_string(u) + " at column " +
                                 std::to_string(k - p + 1) + ")");
                    // After a bad byte it is uncertain where the next character begins, so further
                    // findings on this line would mean little.
                    return end;
                }
                width += 2;
                ++k;
                continue;
            }
            if (u == 0xFF) {
                error(k, "text is not valid GBK (byte 255 at column " + std::to_string(k - p + 1) + ")");
                return end;
            }
            char ch = b_[k];
            if (ch == '@' || ch == '/' || ch == '\r') continue;
            // A backslash starts a fresh page, so the pages are measured separately and only the
            // widest has to fit.
            if (ch == '\\') {
                widest = std::max(widest, width);
                width = 0;
                continue;
            }
            // Wait and speed marks such as !w100, !d500 or !sd are instructions and take no room,
            // digits included.
            if (ch == '!' && k + 1 < end && (lower(b_[k + 1]) == 'w' || lower(b_[k + 1]) == 'd' || lower(b_[k + 1]) == 's')) {
                ++k;
                if (lower(b_[k]) == 's' && lower(b_[k + 1]) == 'd') ++k;
                while (k + 1 < end && isDigit(b_[k + 1])) ++k;
                continue;
            }
            if (ch == '#' && k + 6 < end && isHex(b_[k + 1]) && isHex(b_[k + 6])) {
                k += 6;
                continue;
            }
            // The length of the value is not known here, so it counts as nothing; the measured
            // width is a lower limit and the warning errs towards silence.
            if ((ch == '$' || ch == '%') && k + 1 < end && isDigit(b_[k + 1])) {
                while (k + 1 < end && isDigit(b_[k + 1])) ++k;
                continue;
            }
            width += 1;
        }
        widest = std::max(widest, width);
        // A window of 23 x 16 holds 368 characters, which is 736 halves. A width of 737 is too
        // much and is reported as 369, rounded up.
        int room = 2 * columns_ * windowRows_;
        if (windowKnown_ && room > 0 && widest > room)
            warning(p, "text line needs " + std::to_string((widest + 1) / 2) + " characters; the text window holds " +
                           std::to_string(columns_ * windowRows_) + " (" + std::to_string(columns_) + " x " +
                           std::to_string(windowRows_) + ")");
        return end;
    }

    // The first four numbers of setwindow when all are literals.
    void readWindowSize(int32_t p) {
        long values[4];
        for (int i = 0; i < 4; ++i) {
            p = skipBlanks(p);
            if (i > 0) {
                if (b_[p] != ',') { windowKnown_ = false; return; }
                p = skipBlanks(p + 1);
            }
            if (!isDigit(b_[p])) { windowKnown_ = false; return; }
            char* end = nullptr;
            values[i] = std::strtol(b_ + p, &end, 10);
            p = static_cast<int32_t>(end - b_);
            int32_t q = skipBlanks(p);
            // The comma must follow directly, also after the fourth number, so that an expression
            // such as 16+2 is not taken for 16. In "8,16,23,16,..." the third and fourth give 23
            // columns and 16 rows.
            if (b_[q] != ',') { windowKnown_ = false; return; }
        }
        windowKnown_ = true;
        columns_ = static_cast<int>(values[2]);
        windowRows_ = static_cast<int>(values[3]);
    }

    // Looks in the commands of both phases, then those of the current one, then the other. A hit
    // in the last sets otherPhase, so the caller can warn and still check the parameters.
    RowInfo* findRow(const std::string& name, bool& otherPhase) {
        otherPhase = false;
        auto it = both_.find(name);
        if (it != both_.end()) return it->second;
        auto& mine = inDefine_ ? define_ : run_;
        auto& other = inDefine_ ? run_ : define_;
        if ((it = mine.find(name)) != mine.end()) return it->second;
        if ((it = other.find(name)) != other.end() && it->second) {
            otherPhase = true;
            return it->second;
        }
        return nullptr;
    }

    // Handles one command and returns where the walk continues: behind the parameters when they
    // fit, otherwise at the next colon or line end, so one bad statement does not hide those after
    // it.
    int32_t commandStatement(int32_t p) {
        int32_t start = p;
        noteStatement(p);
        std::string name;
        int32_t q = word(p, name);
        if (static_cast<int>(name.size()) > kMaxWordLength) error(p, "command word longer than 254 characters");
        command_ = name;
        // A leading underscore asks for the built-in command: with a user command named wait
        // defined, "wait" goes to the user's and "_wait" to the table.
        bool builtinOnly = !name.empty() && name[0] == '_';
        std::string lookup = builtinOnly ? name.substr(1) : name;

        if (!builtinOnly && userCommands_.contains(name)) return statementEnd(q);
        bool otherPhase = false;
        RowInfo* info = findRow(lookup, otherPhase);
        if (!info && (both_.contains(lookup) || define_.contains(lookup) || run_.contains(lookup)))
            return statementEnd(q);   // known to the engine, without a signature
        if (!info) {
            // Tried only after the table lookup has failed, so a real command beginning with v is
            // never taken for a voice file.
            if (!inDefine_ && voiceShortcut(start, lookup)) return statementEnd(q);
            error(start, "unknown command '" + (lookup.size() > 40 ? lookup.substr(0, 40) + "..." : lookup) + "'");
            return statementEnd(q);
        }
        if (otherPhase)
            warning(start, "'" + lookup + "' " +
                               (inDefine_ ? "is a run command: in the define block it stops the game"
                                          : "belongs in the define block: after game it stops the game"));

        // A layer sprite ("*N") reads no position.
        if ((lookup == "lsp" || lookup == "lsph") && layerSpecification(q)) info = layerSpriteRow(info);
        int32_t end = -1;
        bool conditional = info->endsWithCondition;
        // The last continuation of the match. Returning false here sends the matcher back to try
        // another reading: when a signature has consumed "10" of "10,20", the comma shows that a
        // parameter is left over.
        auto finish = [&](int32_t r) {
            if (conditional) {
                end = r;
                return true;
            }
            // What follows is the next statement, unless it can only be a
            // parameter the signature does not take.
            int32_t s = skipBlanks(r);
            char c = b_[s];
            // The test for 0 is needed because strchr also finds the terminator of its string.
            if (isDigit(c) || (c != 0 && std::strchr(",\"%$?#+-/()=[]", c) != nullptr)) return false;
            end = s;
            return true;
        };
        size_t mark = pending_.size();
        path_.clear();
        tooLong_ = false;
        nestingReported_ = false;
        if (!matchItems(info->signature.items, 0, q, finish)) {
            // Whatever was noted during the failed attempts is replaced by a single finding for
            // the statement.
            pending_.resize(mark);
            // The search was cut short, so nothing is known about the parameters; hence a note and
            // not an error.
            if (tooLong_) {
                note(start, "'" + lookup + "' has too many parameters to check");
                return statementEnd(q);
            }
            if (nestingReported_) {
                error(start, "operands nested more than " + std::to_string(kMaxOperandNesting) + " deep");
                return statementEnd(q);
            }
            std::string readable = readableSignature(info->signature);
            error(start, "'" + lookup + "' takes " + (readable.empty() ? std::string("nothing") : readable) +
                             " (" + (info->row->signature[0] ? info->row->signature : "") + ")");
            return statementEnd(q);
        }
        checkRanges(lookup);
        afterCommand(lookup, start, q, end);
        // A colon or the next command word at this offset is picked up by the walk.
        return end;
    }

    // The second parameter is a literal beginning with '*'.
    bool layerSpecification(int32_t p) const {
        // The search for the first comma stops at a quote or colon, so a comma inside a string or
        // in the next statement is not taken for the separator.
        int32_t e = lineEnd(p);
        while (p < e && b_[p] != ',' && b_[p] != '"' && b_[p] != ':') ++p;
        if (p >= e || b_[p] != ',') return false;
        p = skipBlanks(p + 1);
        return b_[p] == '"' && b_[p + 1] == '*';
    }

    RowInfo* layerSpriteRow(RowInfo* full) {
        if (!layerSprite_) {
            layerSprite_ = std::make_unique<RowInfo>();
            layerSprite_->row = full->row;
            std::string error;
            parseSignature("n,s", layerSprite_->signature, error);
        }
        return layerSprite_.get();
    }

    // A parameter that is a plain decimal literal (a variable's number after
    // its % or $): its value.
    bool literalValue(const MatchedAtom& a, int64_t& value) const {
        // Skips the sigil for variable atoms, so %12 yields 12.
        int32_t p = skipBlanks(a.start);
        if (a.atom == '%' || a.atom == '$') p = skipBlanks(p + 1);
        int32_t q = p;
        if (b_[q] == '-') ++q;
        if (!isDigit(b_[q])) return false;
        while (isDigit(b_[q])) ++q;
        // The digits must fill the whole parameter. For "5+1" they stop after the 5 while the atom
        // goes on to the end, so it does not count as a literal.
        if (skipBlanks(q) != a.end && q != a.end) return false;
        value = std::strtoll(b_ + p, nullptr, 10);
        return true;
    }

    void checkRanges(const std::string& name) {
        // A cheap way out for most commands. It holds as long as the names in kRanges have at
        // least four letters and begin with h, s or m; extend it together with the table.
        if (collecting_ || name.size() < 4 || (name[0] != 'h' && name[0] != 's' && name[0] != 'm')) return;
        for (const LiteralRange& r : kRanges) {
            if (name != r.command || r.parameter >= static_cast<int>(path_.size())) continue;
            const MatchedAtom& a = path_[static_cast<size_t>(r.parameter)];
            int64_t v = 0;
            if (literalValue(a, v) && (v < r.low || v > r.high))
                error(a.start, "'" + name + "': " + std::to_string(v) + " is outside " + std::to_string(r.low) + "-" +
                                   std::to_string(r.high));
        }
    }

    // Reads the command word as a file: "v01" and "dv01" give voice\01.wav, "mv01" gives
    // voice\01.mp3. True means the word was dealt with, even when the file was missing and
    // reported; without file checks the form of the name alone decides.
    bool voiceShortcut(int32_t at, const std::string& name) {
        std::string file;
        if (name.size() > 2 && (name.compare(0, 2, "dv") == 0 || name.compare(0, 2, "mv") == 0))
            file = "voice\\" + name.substr(2) + (name[0] == 'm' ? ".mp3" : ".wav");
        else if (name.size() > 1 && name[0] == 'v')
            file = "voice\\" + name.substr(1) + ".wav";
        else
            return false;
        if (collecting_ || !options_.checkFiles) return true;
        MediaEntry entry;
        if (!findMedia(file, entry))
            error(at, "unknown command '" + name + "' (as a voice shortcut it names \"" + file + "\", which is missing)");
        return true;
    }

    // Updates the walk's state from a command that matched, so it must run after the phase of the
    // command itself was judged: game still counts as part of the define block.
    void afterCommand(const std::string& name, int32_t start, int32_t params, int32_t end) {
        if (name == "game") inDefine_ = false, hasGame_ = true;
        if (name == "setwindow" || name == "setwindow3") readWindowSize(params);
        // Statements behind the condition may be skipped, up to the end of the line.
        if (name == "if" || name == "notif") conditionalUntil_ = lineEnd(end);
        // In "if %1=1 goto *a" the goto starts before the end of that line, so the code below it
        // stays reachable and is not marked dead.
        bool conditional = start < conditionalUntil_;
        if (!conditional && name == "return" && inDefineSub_) inDefine_ = inDefineSub_ = false;
        if (!conditional && (name == "goto" || name == "end" || name == "return")) {
            dead_ = true;
            deadReported_ = false;
        }
        if (!collecting_ && (name == "jumpf" || name == "jumpb")) {
            bool forward = name == "jumpf";
            // tildes_ is in ascending order, so this gives the first mark behind the command; if
            // it is not the first of all, one stands before.
            auto it = std::upper_bound(tildes_.begin(), tildes_.end(), start);
            bool found = forward ? it != tildes_.end() : it != tildes_.begin();
            if (!found) error(start, name + std::string(forward ? ": no ~ follows it" : ": no ~ stands before it"));
        }
    }

    void openGameArchives() {
        Archives& a = graphicsProcess().archives;
        // The settings have to be in place before openArchives is called, since they are handed
        // over through the shared process state.
        a.ovaInUse = ova_;
        a.ovaPrefix = ovaPrefix_;
        a.ovaFolder = ovaFolder_;
        a.additionalFolder = addFolder_;
        try {
            openArchives();
        } catch (const EngineExit& exit) {
            error(0, "an archive cannot be read: " + plat::gbkToUtf8(exit.message));
        }
    }
};

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* levelWord(FindingLevel l) {
    return l == FindingLevel::Error ? "error" : l == FindingLevel::Warning ? "warning" : "note";
}

}  // namespace

// Expects the script to be in the session already; loading is left to the caller.
CheckReport checkLoadedScript(const CheckOptions& options) {
    Checker checker(options);
    return checker.run();
}

std::vector<StatementLine> scriptStatementLines() {
    // File checks are off: only positions are wanted.
    Checker checker(CheckOptions{false});
    return checker.statementLines();
}

// One line per finding, in the form file:line: level: message.
std::string formatFindings(const CheckReport& report) {
    std::string out;
    for (const CheckFinding& f : report.findings)
        out += f.file + ":" + std::to_string(f.line) + ": " + levelWord(f.level) + ": " + f.message + "\n";
    return out;
}

// Each finding is put on its own line inside the array, and the totals follow it.
std::string findingsJson(const CheckReport& report) {
    std::string out = "{\"findings\":[";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const CheckFinding& f = report.findings[i];
        if (i) out += ",";
        out += "\n{\"file\":" + jsonText(f.file) + ",\"line\":" + std::to_string(f.line) + ",\"level\":\"" +
               levelWord(f.level) + "\",\"message\":" + jsonText(f.message) + "}";
    }
    out += "],\n\"errors\":" + std::to_string(report.errors) + ",\"warnings\":" + std::to_string(report.warnings) +
           ",\"notes\":" + std::to_string(report.notes) + ",\"bytes\":" + std::to_string(report.bytes) + "}\n";
    return out;
}

// Returns 0 without errors, 1 when the script has errors or cannot be loaded, and 2 for wrong
// usage or a failed platform start.
int runCheckCommand(int argc, char** argv) {
    const char* usage = "usage: orvane check [--json] [--quiet] [--no-files] GAME_DIR\n";
    bool json = false, quiet = false, files = true;
    std::string dir;
    // Starts at 2, behind the program name and the command word.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") json = true;
        else if (a == "--quiet") quiet = true;
        else if (a == "--no-files") files = false;
        else if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orvane check: unknown option '%s'\n%s", a.c_str(), usage);
            return 2;
        } else if (dir.empty()) {
            dir = a;
        } else {
            std::fprintf(stderr, "orvane check: one game folder only\n%s", usage);
            return 2;
        }
    }
    if (dir.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    plat::Options options;
    // No window is needed, since the game is only read and not played.
    options.headless = true;
    options.gameDir = dir;
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "orvane check: %s\n", error.c_str());
        return 2;
    }
    CheckReport report;
    {
        auto engine = std::make_unique<Engine>();
        try {
            loadScript();
            report = checkLoadedScript(CheckOptions{files});
        } catch (const EngineExit& exit) {
            // The loader stops at the header line.
            std::printf("%s:1: error: the script cannot be loaded: %s\norvane check: 1 error\n", scriptFileName(0).c_str(),
                        plat::gbkToUtf8(exit.message).c_str());
            plat::quit();
            return 1;
        }
    }
    plat::quit();
    // With --json the report is printed in full and --quiet has no effect; in the text form
    // --quiet leaves just the summary line.
    if (json) {
        std::fputs(findingsJson(report).c_str(), stdout);
    } else {
        if (!quiet) std::fputs(formatFindings(report).c_str(), stdout);
        std::printf("orvane check: %d error%s, %d warning%s, %d not checkable (%lld bytes of script)\n", report.errors,
                    report.errors == 1 ? "" : "s", report.warnings, report.warnings == 1 ? "" : "s", report.notes,
                    static_cast<long long>(report.bytes));
    }
    // Warnings and notes do not change the exit code.
    return report.errors ? 1 : 0;
}
