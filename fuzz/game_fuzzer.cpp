// orvane-gamefuzz: writes whole games and runs each one headless in its own
// engine process with a statement limit, a virtual-time limit and a real-time
// limit. A game is one of three kinds:
//   table   random commands of the command table, their arguments made from
//           each row's parameter signature with extreme and odd values;
//   mutate  a script of the test suite or the demo, mutated line- and byte-wise;
//   media   the demo game with some of its pictures and archives corrupted.
// A run that ends in any other way than `end`, the error box or a limit (a
// crash signal, a sanitizer report, the real-time limit) is a finding: its
// game folder is kept under the output folder with the engine's stderr.
// Game n of seed s is the same game on every run (--only n replays it).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "platform/platform.h"
#include "script/command_row.h"
#include "script/command_signature.h"

namespace {

namespace fs = std::filesystem;

#ifndef ORVANE_SOURCE_DIR
// Builds random games, runs each in an engine process of its own and sorts the results into
// regular ends, slow games and findings. main() starts worker threads that take game numbers from
// one atomic counter and call Fuzzer::runOne() on a work folder per worker; it writes the game,
// starts the engine through the shell and judges the exit status and output. The draws of a game
// come from a single generator seeded by seed and number, so an added, removed or reordered draw
// changes which game a number stands for. Totals and kept findings are handled under one mutex.
#define ORVANE_SOURCE_DIR "."
#endif
#ifndef ORVANE_BINARY_DIR
// Both folders fall back to the current directory when the build does not define them; they only
// supply defaults that --engine, --demo and --sources can replace.
#define ORVANE_BINARY_DIR "."
#endif

struct Settings {
    int games = 100;
    uint64_t seed = 1;
    int jobs = 1;
    // Negative runs games 0 to games - 1; 0 or more runs just the game with that number and leaves
    // its work folder in place.
    int only = -1;
    // Wall-clock limit for one game, enforced from outside by `timeout`; the two limits below are
    // handed to the engine, maxTime in milliseconds.
    int realSeconds = 120;
    int64_t maxStatements = 50000;
    int64_t maxTime = 30000;
    // The first draw of a game indexes this list, so its length and order belong to the game's
    // identity: a replay with --only needs the same --kinds as the run that found it.
    std::vector<std::string> kinds = {"table", "mutate", "media"};
    std::string engine = std::string(ORVANE_BINARY_DIR) + "/orvane";
    std::string demo = std::string(ORVANE_BINARY_DIR) + "/demo";
    std::string sources = ORVANE_SOURCE_DIR;
    std::string out = "gamefuzz-out";
    bool quiet = false;
};

// Commands that start other programs or load shared objects by name: a game
// made of random names has no business running anything.
bool excluded(const std::string& name) {
    // Names are compared whole. rows() applies this filter once, and both the table games and the
    // statements that mutate() inserts draw from what it lets through, so a new command that
    // starts programs has to be added here.
    static const char* const names[] = {"winexec", "shellexecute", "shell", "exec_dll", "loaddll", "dll",
                                        "spi", "arc", "luasub", "luacall", "system"};
    return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return name == n; }) !=
           std::end(names);
}

using Rng = std::mt19937_64;

// Uniform over 0 to n - 1. An empty range answers 0 without consuming a draw, so a caller that
// indexes with the result has to rule out an empty container itself.
size_t pick(Rng& rng, size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; }
// pick() gives 0 to 99, so 30 is true for the 30 values 0 to 29, 0 is never true and 100 is always
// true.
bool chance(Rng& rng, int percent) { return static_cast<int>(pick(rng, 100)) < percent; }
// `v` must not be empty. The result refers into `v`, so when `v` is a temporary the value has to
// be copied within the same expression, as the callers here do.
template <class T>
const T& oneOf(Rng& rng, const std::vector<T>& v) { return v[pick(rng, v.size())]; }

std::string gbk(const std::string& utf8) { return plat::utf8ToGbk(utf8); }

// ---------------------------------------------------------------- values

const std::vector<std::string>& numbers() {
    // Kept as script text and not as integers, so that the list can also hold variables, array
    // elements, expressions such as -2147483647-1, and a literal too large for 32 bits.
    static const std::vector<std::string> v = {
        "0", "1", "-1", "2", "3", "7", "10", "100", "255", "256", "639", "640", "479", "1000", "65535", "65536",
        "1073741824", "-1073741824", "2147483647", "-2147483647", "-2147483648", "2147483646", "-2147483647-1",
        "%1", "%4095", "?1[0]", "?1[1]", "%1*2147483647", "999999999999"};
    return v;
}

std::string longText(Rng& rng) {
    // One character repeated n times; the lengths include direct neighbours such as 255 and 256,
    // or 8189, 8190 and 8191, to land on both sides of a boundary.
    const size_t n = oneOf(rng, std::vector<size_t>{255, 256, 1000, 8189, 8190, 8191, 9000});
    return std::string(n, "xa#0"[pick(rng, 4)]);
}

// Mixes plain names with tagged ones whose numbers or parts are extreme, negative or absent. Of
// these, p.bmp is written into every game by runOne(), so some draws do reach a picture that
// loads.
std::vector<std::string> pictureNames() {
    return {"p.bmp", "chara.png", "star.png", "title.spb", "bg_evening.jpg", "nofile.bmp", ":a;chara.png",
            ":c;p.bmp", ":l;star.png", ":r;star.png", ":a/3,100,0;star.png", ":c/2,50,1;chara.png",
            ":a/2147483647,2147483647,2;chara.png", ":l/0,0,3;p.bmp", ":s/24,24,0;#ffffff" + gbk("文字"),
            ":s/2147483647,2147483647,2147483647;#ff0000abc", ":s;#ffffff#00ff00" + gbk("色"), ":b;p.bmp",
            ":a;", ":", ";", ":c;", ":x/;p.bmp", ":a/-1,-1,-1;chara.png", ":m;p.bmp", "*p.bmp", ">p.bmp",
            ":a/0,0;chara.png"};
}

// Returns a complete string argument, with its quotes already added except for the expressions of
// case 3. The plain list gets cases 0 and 5 and 70 % of case 2, about 45 % of the draws; long text
// comes up in about 5 %.
std::string stringValue(Rng& rng) {
    static const std::vector<std::string> plain = {
        "", "a", "p.bmp", "0", "-1", "2147483647", "#ff0000", "#zz", "save", "title", "abc def", "\\",
        ",", "@", "!w1", "%", "$", "?", "*t", "\xfe", "\x81", "\x81\x40", "\xa1\xa1", "\xff\xff\xff",
        "a\x81", "1,2,3"};
    switch (pick(rng, 6)) {
    case 0: return "\"" + oneOf(rng, plain) + "\"";
    case 1: {
        // Built on first use and then shared by the worker threads; building it takes no draw, so
        // it does not matter which game gets here first.
        static const std::vector<std::string> names = pictureNames();
        return "\"" + oneOf(rng, names) + "\"";
    }
    case 2: return chance(rng, 30) ? "\"" + longText(rng) + "\"" : "\"" + oneOf(rng, plain) + "\"";
    case 3: return oneOf(rng, std::vector<std::string>{"$1", "$0", "$4095", "$1+\"x\"", "\"a\"+\"b\""});
    case 4: return "\"" + gbk("あいうえお漢字") + "\"";
    default: return "\"" + oneOf(rng, plain) + "\"";
    }
}

// Turns one atom letter of a signature into argument text. Letters without a case fall through to
// "0", so a new atom still yields a statement, though a dull one until it has a case here.
std::string atomValue(char atom, Rng& rng) {
    // Most values are plain, so that a game gets past its first statements;
    // the rest come from the interesting sets.
    const bool plain = chance(rng, 55);
    switch (atom) {
    case 'n': return plain ? oneOf(rng, std::vector<std::string>{"0", "1", "2", "10", "100"}) : oneOf(rng, numbers());
    case 's':
        return plain ? oneOf(rng, std::vector<std::string>{"\"p.bmp\"", "\":a;chara.png\"", "\"star.png\"", "\"a\""})
                     : stringValue(rng);
    case 'c': return oneOf(rng, std::vector<std::string>{"#000000", "#ffffff", "#ff8000", "#303060", "$1", "\"#00ff00\""});
    case '%': return oneOf(rng, std::vector<std::string>{"%1", "%0", "%2", "%4095", "%199", "%200"});
    case '$': return oneOf(rng, std::vector<std::string>{"$1", "$0", "$2", "$4095"});
    case 'v': return oneOf(rng, std::vector<std::string>{"%1", "$1", "%4095", "$2"});
    // tableScript() declares ?1[3] and ?2[2][2], so ?1[0], ?1[1] and ?2[1][1] are in range, while
    // 2147483647 and -1 are not.
    case '?': return oneOf(rng, std::vector<std::string>{"?1[0]", "?1[1]", "?1[2147483647]", "?1[-1]", "?2[1][1]"});
    // These labels exist in every table script. *t is listed twice to get two draws in five; *t
    // and *r lead straight to a return.
    case 'l': return oneOf(rng, std::vector<std::string>{"*t", "*t", "*r", "*start", "*define"});
    case 'w': return oneOf(rng, std::vector<std::string>{"t", "a", "l", "c", "r", "abc"});
    case 'e':
    case 'k':
        return oneOf(rng, std::vector<std::string>{"0", "1", "2", "10,1", "10,500", "2,0", "99,1", "15,300,\"p.bmp\"",
                                                   "18,300,\"star.png\"", "2147483647,2147483647", "-1,-1",
                                                   "15,1,\"nofile.bmp\"", "5,-2147483648", "1,2147483647"});
    case 'x': return oneOf(rng, std::vector<std::string>{"%1==0", "%1>2147483647", "$1==\"\"", "1", "%1!=%2"});
    }
    return "0";
}

// ---------------------------------------------------------------- table games

std::string sequenceText(const SignatureSequence& seq, Rng& rng, int depth);

// Produces the text of one signature item and recurses through sequenceText() for groups, one
// level deeper each time. An empty result means that the item was left out.
std::string itemText(const SignatureItem& item, Rng& rng, int depth) {
    using Kind = SignatureItem::Kind;
    switch (item.kind) {
    case Kind::Atom: return atomValue(item.atom, rng);
    case Kind::Keywords: return oneOf(rng, item.words);
    case Kind::Literal: return item.words.empty() ? "" : item.words[0];
    // Present in 70 % of the draws. From depth 8 on, optional and repeated parts are dropped,
    // which bounds how far nested groups can swell a statement.
    case Kind::Optional: return chance(rng, 70) && depth < 8 ? sequenceText(item.parts[0], rng, depth + 1) : "";
    case Kind::Repeat: {
        std::string out;
        // Zero to three copies. Each copy is generated anew, so the repeated arguments differ from
        // one another.
        const size_t n = depth < 8 ? pick(rng, 4) : 0;
        for (size_t i = 0; i < n; ++i) out += sequenceText(item.parts[0], rng, depth + 1);
        return out;
    }
    case Kind::Choice: return sequenceText(oneOf(rng, item.parts), rng, depth + 1);
    }
    return "";
}

std::string sequenceText(const SignatureSequence& seq, Rng& rng, int depth) {
    std::string out;
    for (const SignatureItem& item : seq.items) {
        std::string t = itemText(item, rng, depth);
        // A group that came out empty is dropped together with its separator, so a skipped
        // optional part leaves no stray comma. Atoms, keywords and literals keep their separator
        // even when their text is empty.
        if (t.empty() && item.kind != SignatureItem::Kind::Atom && item.kind != SignatureItem::Kind::Keywords &&
            item.kind != SignatureItem::Kind::Literal)
            continue;
        out += (item.before == Separator::Comma ? "," : item.before == Separator::Blank ? " " : "") + t;
    }
    return out;
}

// A command table row with its signature already parsed, so that the signature is not parsed again
// for each statement.
struct Row {
    std::string name;
    CommandGroup phase;
    SignatureSequence signature;
};

const std::vector<Row>& rows() {
    // Built once, on first use; the initialization of a local static is thread-safe and the list
    // is only read afterwards, so the workers share it without a lock.
    static const std::vector<Row> all = [] {
        std::vector<Row> out;
        for (const CommandRow& r : commandTable()) {
            if (excluded(r.name)) continue;
            Row row{r.name, r.phase, {}};
            std::string error;
            // A row whose signature does not parse is left out without a message, so its command
            // never shows up in table games or inserted statements.
            if (parseSignature(r.signature, row.signature, error)) out.push_back(std::move(row));
        }
        return out;
    }();
    return all;
}

std::string statement(const Row& row, Rng& rng) {
    std::string args = sequenceText(row.signature, rng, 0);
    // When a leading optional part was skipped, the next item still brings its comma: ",10"
    // becomes "10" here.
    if (args.rfind(",", 0) == 0) args.erase(0, 1);
    // Now and then a broken statement: a missing or an extra argument.
    if (chance(rng, 2)) args = args.substr(0, pick(rng, args.size() + 1));
    if (chance(rng, 1)) args += "," + oneOf(rng, numbers());
    return row.name + (args.empty() ? "" : " " + args);
}

std::string textLine(Rng& rng) {
    static const std::vector<std::string> lines = {
        "あいうえお\\", "テキスト@", "#ff0000赤い文字\\", "漢字(かんじ/カンジ)を読む\\", "!w100文字\\", "!s0速い\\",
        "!sd普通@", "一行目@二行目\\", "/", "長い長い長い長い長い長い長い長い長い長い長い長い長い長い長い長い\\",
        "abc def ghi\\", "「括弧」、。\\", "ああ!d100ああ\\", "_ああ\\", "#zzzzzz色\\"};
    return gbk(oneOf(rng, lines));
}

// Writes a complete script: a define block with up to seven random commands, 5 to 44 run lines,
// and the labels that atomValue() refers to.
std::string tableScript(Rng& rng) {
    std::vector<const Row*> define, run;
    for (const Row& r : rows()) {
        // The script places `game` itself, exactly once, between the define block and *start.
        if (r.name == "game") continue;
        // A command allowed in both phases passes both tests and goes into both lists.
        if (r.phase != CommandGroup::RunOnly) define.push_back(&r);
        if (r.phase != CommandGroup::DefineOnly) run.push_back(&r);
    }
    std::string s = "*define\ndim ?1[3]\ndim ?2[2][2]\n";
    // The count is drawn once in the loop header, before the first statement, and not again on
    // each pass.
    for (size_t i = 0, n = pick(rng, 8); i < n; ++i) s += statement(*oneOf(rng, define), rng) + "\n";
    s += "game\n*start\n";
    // Half of the games start with two sprites already loaded, so that sprite commands have
    // something to act on.
    if (chance(rng, 50)) s += "lsp 1,\":a;chara.png\",10,10\nlsp2 2,\"star.png\",100,100,100,100,0\n";
    for (size_t i = 0, n = 5 + pick(rng, 40); i < n; ++i) {
        s += statement(*oneOf(rng, run), rng);
        // In 30 % of the lines a second command follows on the same line after a colon, which
        // exercises statements that do not start a line.
        s += chance(rng, 30) ? ":" + statement(*oneOf(rng, run), rng) + "\n" : "\n";
        if (chance(rng, 25)) s += textLine(rng) + "\n";
        if (chance(rng, 15)) s += "print 1\n";
    }
    // *t and *r stand after `end`, so they are reached only by a jump or a call and not by running
    // on from the last statement.
    return s + "end\n*t\nreturn\n*r\nreturn\n";
}

// ---------------------------------------------------------------- mutated scripts

// The scripts of the test suite: string literals of tests/**/*.cpp that hold
// a *define block, joined where the source joins them, in GBK.
std::vector<std::string> testScripts(const std::string& sources) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing tests folder sets `ec` and ends the walk at once, leaving the list empty.
    for (auto it = fs::recursive_directory_iterator(sources + "/tests", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".cpp") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string current;
        bool joining = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // A quote right after an apostrophe is taken for the character literal '"' and does
            // not open a string.
            if (c == '"' && (i == 0 || text[i - 1] != '\'')) {
                std::string lit;
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size()) {
                        const char e = text[++i];
                        // Escapes other than n, t, r and 0 give the character after the backslash,
                        // which covers \" and \\.
                        lit += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
                    } else if (text[i] == '\n') {
                        // A literal cannot span lines, so a quote left open, for instance in a
                        // comment, ends at the line break and does not swallow the rest of the
                        // file.
                        break;
                    } else {
                        lit += text[i];
                    }
                }
                // Only white space may stand between two literals for them to be joined; `joining`
                // stays true until another character turns up.
                current = joining ? current + lit : lit;
                joining = true;
                continue;
            }
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
            if (joining && current.find("*define") != std::string::npos && current.find("game") != std::string::npos)
                out.push_back(gbk(current));
            // The first character after the literals closes the run: the joined text was stored
            // just above if it looks like a script, and is forgotten here either way.
            joining = false;
            current.clear();
        }
    }
    return out;
}

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Ends each line with a newline, the last one too, whether or not the script given to splitLines()
// had one there.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Replaces one number of the line with an extreme value.
void swapNumber(std::string& line, Rng& rng) {
    // Holds position and length of each run of digits. A sign is not part of a run, so replacing
    // the 5 in "-5" by "-1" gives "--1".
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < line.size();) {
        if (line[i] >= '0' && line[i] <= '9') {
            size_t j = i;
            while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
            spans.push_back({i, j - i});
            i = j;
        } else {
            ++i;
        }
    }
    if (spans.empty()) return;
    auto [at, n] = oneOf(rng, spans);
    line.replace(at, n, oneOf(rng, numbers()));
}

// Applies one to six random edits in sequence, each on the result of the one before. `others`
// supplies foreign lines and must not be empty.
std::string mutate(const std::string& script, const std::vector<std::string>& others, Rng& rng) {
    std::vector<std::string> lines = splitLines(script);
    if (lines.empty()) lines.push_back("");
    for (size_t m = 0, n = 1 + pick(rng, 6); m < n; ++m) {
        // The reference has to be taken anew in each round, because the inserts and erases below
        // can move the lines.
        std::string& line = lines[pick(rng, lines.size())];
        switch (pick(rng, 9)) {
        // Three of the nine draws go to numbers, the edit most likely to leave a line that still
        // parses.
        case 0:
        case 1:
        case 2: swapNumber(line, rng); break;
        // The list must never become empty, since the next round picks a line from it; an empty
        // line stands in for the last one removed.
        case 3: lines.erase(lines.begin() + pick(rng, lines.size())); if (lines.empty()) lines.push_back(""); break;
        case 4: lines.insert(lines.begin() + pick(rng, lines.size() + 1), lines[pick(rng, lines.size())]); break;
        case 5: {
            const std::vector<std::string> other = splitLines(oneOf(rng, others));
            if (!other.empty()) lines.insert(lines.begin() + pick(rng, lines.size() + 1), oneOf(rng, other));
            break;
        }
        case 6:
            // Half of the time the high bit is forced on, which favours bytes that belong to
            // double-byte characters in GBK.
            if (!line.empty()) line[pick(rng, line.size())] = static_cast<char>(pick(rng, 256) | (chance(rng, 50) ? 0x80 : 0));
            break;
        // erase() with a position alone removes everything from there on, so this cuts the line
        // short and does not drop a single character.
        case 7: if (!line.empty()) line.erase(pick(rng, line.size())); break;
        default: {
            const std::vector<Row>& all = rows();
            lines.insert(lines.begin() + pick(rng, lines.size() + 1), statement(oneOf(rng, all), rng));
            break;
        }
        }
    }
    return joinLines(lines);
}

// ---------------------------------------------------------------- corrupted media

void corrupt(std::vector<char>& bytes, Rng& rng) {
    if (bytes.empty()) return;
    switch (pick(rng, 4)) {
    // The new length is at most one byte below the old one and may be 0, so this always shortens
    // the file.
    case 0: bytes.resize(pick(rng, bytes.size())); break;
    case 1:
        for (size_t i = 0, n = 1 + pick(rng, 16); i < n; ++i) bytes[pick(rng, bytes.size())] = static_cast<char>(pick(rng, 256));
        break;
    case 2: {
        // An extreme 32-bit field near the start, where the headers are.
        static const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000, 65535 * 65535u};
        const size_t at = pick(rng, std::min<size_t>(bytes.size(), 64));
        const uint32_t v = values[pick(rng, std::size(values))];
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<char>(chance(rng, 50) ? v >> (8 * i) : v >> (8 * (3 - i)));
        break;
    }
    default:
        // Zeroes a run of 1 to 256 bytes that stops at the end of the file if it gets there first.
        for (size_t i = pick(rng, bytes.size()), n = 1 + pick(rng, 256); n-- && i < bytes.size(); ++i) bytes[i] = 0;
        break;
    }
}

// ---------------------------------------------------------------- running

std::vector<char> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::string text(const fs::path& p) {
    const std::vector<char> b = readBytes(p);
    return std::string(b.begin(), b.end());
}
void writeBytes(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}
void writeBytes(const fs::path& p, const std::vector<char>& v) { writeBytes(p, std::string(v.begin(), v.end())); }

// Single quotes switch off all shell expansion. A quote inside the text closes the string, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A small 24-bit BMP: the picture every table game can name.
std::string smallBmp() {
    // Eight pixels of three bytes make rows of 24 bytes, already a multiple of four, so the BMP
    // rows need no padding; with the 54 header bytes the file has 246.
    const int w = 8, h = 8, row = 24, size = 54 + row * h;
    std::string f = "BM";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f += static_cast<char>(v >> (8 * i)); };
    auto put16 = [&](uint16_t v) { f += static_cast<char>(v & 255); f += static_cast<char>(v >> 8); };
    put32(size); put32(0); put32(54); put32(40); put32(w); put32(h); put16(1); put16(24);
    put32(0); put32(row * h); put32(0); put32(0); put32(0); put32(0);
    for (int i = 0; i < row * h; ++i) f += static_cast<char>(i * 37);
    return f;
}

struct Outcome {
    std::string kind;     // table, mutate, media
    // Stays -1 when the shell could not be started, so such games are counted under a status no
    // process can return.
    int status = -1;
    bool finding = false;
    // Does not exclude `finding`: a slow game whose output also holds a sanitizer report has both
    // set.
    bool slow = false;    // killed at the real-time limit while still writing its trace
    std::string why;
};

// Holds the settings and seed scripts. They are filled in the constructor and only read
// afterwards, so several threads may call runOne() on one object, provided each passes a different
// work folder.
class Fuzzer {
public:
    explicit Fuzzer(Settings s) : s_(std::move(s)) {
        seeds_ = testScripts(s_.sources);
        std::error_code ec;
        // With an error code given, a demo folder that cannot be opened yields an empty range and
        // not an exception.
        for (const auto& e : fs::directory_iterator(s_.demo, ec))
            if (e.path().extension() == ".txt") demoScripts_.push_back(text(e.path()));
        for (const auto& e : fs::directory_iterator(s_.sources + "/fuzz/corpus/game", ec)) seeds_.push_back(text(e.path()));
        seeds_.insert(seeds_.end(), demoScripts_.begin(), demoScripts_.end());
    }

    size_t seedCount() const { return seeds_.size(); }

    Outcome runOne(int index, const fs::path& work) {
        // Multiplying the seed keeps neighbouring runs apart: with a plain sum, game 1 of seed 1
        // and game 0 of seed 2 would be the same game.
        Rng rng(s_.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
        Outcome o;
        o.kind = s_.kinds[pick(rng, s_.kinds.size())];
        const fs::path game = work / "game";
        std::error_code ec;
        // Deletes the previous game of this worker, so anything worth keeping has to be copied
        // before the next call.
        fs::remove_all(work, ec);
        fs::create_directories(game, ec);
        // A runtime and a config folder per work folder keep engines that run in parallel, and
        // successive games, from seeing each other's files.
        fs::create_directories(work / "runtime", ec);
        fs::create_directories(work / "config", ec);
        // Every game has the demo's media and a small picture.
        for (const auto& e : fs::directory_iterator(s_.demo, ec))
            if (e.path().extension() != ".txt") fs::copy_file(e.path(), game / e.path().filename(), ec);
        // Written after the demo files, so it replaces a demo picture of the same name.
        writeBytes(game / "p.bmp", smallBmp());
        if (o.kind == "table") {
            writeBytes(game / "0.txt", tableScript(rng));
        } else if (o.kind == "mutate") {
            std::string script = seeds_.empty() ? tableScript(rng) : oneOf(rng, seeds_);
            // A seed taken from the demo is only one of its files; it is exchanged for the whole
            // demo script, which can run from the start.
            if (std::find(demoScripts_.begin(), demoScripts_.end(), script) != demoScripts_.end()) script = demoScript();
            writeBytes(game / "0.txt", mutate(script, seeds_.empty() ? std::vector<std::string>{script} : seeds_, rng));
        } else {
            writeBytes(game / "0.txt", chance(rng, 70) || demoScripts_.empty() ? demoScript() : tableScript(rng));
            std::vector<fs::path> media;
            // Plug-ins are native code the engine runs, not input it reads:
            // a damaged one is left out, as commands that load them are.
            for (const auto& e : fs::directory_iterator(game, ec))
                if (e.path().extension() != ".txt" && e.path().extension() != ".so") media.push_back(e.path());
            // Directory order is not specified, and the files are drawn by index, so without
            // sorting the same game number could damage other files.
            std::sort(media.begin(), media.end());
            // One to three rounds; a file may be drawn again and is then damaged on top of the
            // earlier damage.
            for (size_t i = 0, n = 1 + pick(rng, 3); i < n && !media.empty(); ++i) {
                const fs::path& m = oneOf(rng, media);
                std::vector<char> bytes = readBytes(m);
                corrupt(bytes, rng);
                writeBytes(m, bytes);
            }
        }
        const fs::path trace = work / "trace.txt";
        // `echo $?` stores the engine's status in a file whatever the result, while std::system()
        // only tells whether the shell started. Exit codes 86 and 87 set the sanitizers apart from
        // the statuses accepted below, KILL cannot be caught by a hung engine, and standard output
        // and error both end up in stderr.txt.
        const std::string command =
            "cd " + shellQuoted(game.string()) + " && XDG_RUNTIME_DIR=" + shellQuoted((work / "runtime").string()) +
            " XDG_CONFIG_HOME=" + shellQuoted((work / "config").string()) +
            " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0:exitcode=86"
            " UBSAN_OPTIONS=print_stacktrace=1:exitcode=87 timeout -s KILL " + std::to_string(s_.realSeconds) + " " +
            shellQuoted(s_.engine) + " --headless --max-time " + std::to_string(s_.maxTime) + " --max-statements " +
            std::to_string(s_.maxStatements) + " --trace " + shellQuoted(trace.string()) + " . > " +
            shellQuoted((work / "stderr.txt").string()) + " 2>&1 < /dev/null; echo $? > " +
            shellQuoted((work / "status").string());
        if (std::system(command.c_str()) == -1) {
            o.finding = true;
            o.why = "the engine could not be started";
            return o;
        }
        // Killed at the real-time limit: a game that is merely slow (the
        // sanitizers cost time) still wrote to its trace in its last seconds;
        // a hang did not.
        if (std::atoi(text(work / "status").c_str()) == 137) {
            const auto written = fs::last_write_time(trace, ec);
            // The trace must have been written within the last quarter of the limit, 30 s of the
            // default 120, and at least one second for very short limits. A trace that cannot be
            // read counts as silent.
            o.slow = !ec && fs::file_time_type::clock::now() - written < std::chrono::seconds(std::max(1, s_.realSeconds / 4));
        }
        o.status = std::atoi(text(work / "status").c_str());
        // The shell could not run the engine at all: no game says anything.
        if (o.status == 126 || o.status == 127) {
            std::fprintf(stderr, "orvane-gamefuzz: the shell cannot run %s (status %d)\n", s_.engine.c_str(), o.status);
            std::exit(2);
        }
        const std::vector<char> errBytes = readBytes(work / "stderr.txt");
        const std::string err(errBytes.begin(), errBytes.end());
        // The output is searched whatever the exit status, because a sanitizer can report an error
        // and let the program go on to a regular end. The first mark of this list that occurs
        // wins, not the earliest report in the text.
        for (const char* mark : {"runtime error:", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer"}) {
            if (err.find(mark) != std::string::npos) {
                const size_t at = err.find(mark);
                // Goes back to the start of the line holding the mark, so that `why` becomes that
                // single line, cut at 300 characters.
                const size_t start = err.rfind('\n', at);
                o.why = err.substr(start == std::string::npos ? 0 : start + 1, 300);
                o.why = o.why.substr(0, o.why.find('\n'));
                o.finding = true;
                break;
            }
        }
        // 255: a Lua chunk or command failed, which the engine reports on stderr.
        const bool luaFailure = o.status == 255 && err.find("Lua error") != std::string::npos;
        if (!o.finding && !o.slow && !luaFailure && o.status != 0 && o.status != 1 && o.status != 2) {
            o.finding = true;
            // Other statuses are reported as they are; a crash by a signal shows up as 128 plus
            // its number, such as 139 for SIGSEGV.
            o.why = o.status == 137 ? "killed at the real-time limit, its trace silent (hang)"
                                    : "exit status " + std::to_string(o.status);
        }
        return o;
    }

private:
    Settings s_;
    std::vector<std::string> seeds_, demoScripts_;

    // The demo's files joined in numeric order, as the engine reads them.
    std::string demoScript() const {
        std::vector<std::pair<int, fs::path>> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(s_.demo, ec))
            if (e.path().extension() == ".txt") files.push_back({std::atoi(e.path().stem().c_str()), e.path()});
        // Sorts by the number in the file name, so 2.txt comes before 10.txt, which sorting by
        // name would reverse.
        std::sort(files.begin(), files.end());
        std::string s;
        for (auto& f : files) {
            const std::vector<char> b = readBytes(f.second);
            s.append(b.begin(), b.end());
            // Keeps the last line of one file from running into the first line of the next when a
            // file lacks its final newline.
            s += "\n";
        }
        return s;
    }
};

// With a problem the text goes to stderr and the status is 2; a plain request for help prints to
// stdout and returns 0.
int usage(const char* problem = nullptr) {
    if (problem) std::fprintf(stderr, "orvane-gamefuzz: %s\n", problem);
    std::fprintf(problem ? stderr : stdout,
                 "usage: orvane-gamefuzz [--games N] [--seed S] [--jobs J] [--only N] [--kinds table,mutate,media]\n"
                 "                       [--engine PATH] [--demo DIR] [--sources DIR] [--out DIR]\n"
                 "                       [--real-seconds S] [--max-statements N] [--max-time MS] [--quiet]\n");
    return problem ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` on to the value it returns. A flag at the end of the line gets an empty
        // string, which the numeric options read as 0.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--games") s.games = std::atoi(value().c_str());
        else if (a == "--seed") s.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--jobs") s.jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--only") s.only = std::atoi(value().c_str());
        else if (a == "--engine") s.engine = value();
        else if (a == "--demo") s.demo = value();
        else if (a == "--sources") s.sources = value();
        else if (a == "--out") s.out = value();
        else if (a == "--real-seconds") s.realSeconds = std::atoi(value().c_str());
        else if (a == "--max-statements") s.maxStatements = std::atoll(value().c_str());
        else if (a == "--max-time") s.maxTime = std::atoll(value().c_str());
        else if (a == "--quiet") s.quiet = true;
        else if (a == "--kinds") {
            s.kinds.clear();
            std::stringstream in(value());
            // Unknown kinds are passed over; it is an error only if none of the listed ones is
            // known.
            for (std::string k; std::getline(in, k, ',');)
                if (k == "table" || k == "mutate" || k == "media") s.kinds.push_back(k);
            if (s.kinds.empty()) return usage("--kinds takes table, mutate and media");
        } else if (a == "-h" || a == "--help") return usage();
        else return usage(("unknown argument " + a).c_str());
    }
    if (!fs::exists(s.engine)) return usage(("no engine at " + s.engine).c_str());
    // The engine runs inside each game folder: every path is made absolute.
    s.out = fs::absolute(s.out).string();
    s.engine = fs::absolute(s.engine).string();
    s.demo = fs::absolute(s.demo).string();
    s.sources = fs::absolute(s.sources).string();
    std::error_code ec;
    fs::create_directories(s.out, ec);

    // Constructed after the paths have been made absolute, since it copies the settings and reads
    // the seed scripts at once.
    Fuzzer fuzzer(s);
    // A half-open range: --only 7 gives 7 to 8, which is game 7 alone.
    const int first = s.only >= 0 ? s.only : 0, last = s.only >= 0 ? s.only + 1 : s.games;
    std::atomic<int> next{first};
    std::mutex lock;
    std::map<std::string, int> perKind, findingsPerKind;
    std::map<int, int> statuses;
    int findings = 0, slow = 0;
    const auto started = std::chrono::steady_clock::now();
    auto worker = [&](int w) {
        std::error_code ec;
        const fs::path work = fs::path(s.out) / ("work-" + std::to_string(w));
        // The atomic increment hands each number to exactly one worker; a worker stops at the
        // first number past the range.
        for (int i; (i = next++) < last;) {
            Outcome o = fuzzer.runOne(i, work);
            // Taken only after the game has run, so the engines run in parallel while the
            // counters, the printing and the copying of findings are done by one worker at a time.
            std::lock_guard<std::mutex> g(lock);
            ++perKind[o.kind];
            ++statuses[o.status];
            if (o.slow) {
                ++slow;
                std::printf("slow: seed %llu game %d (%s) needed more than %d s\n", static_cast<unsigned long long>(s.seed),
                            i, o.kind.c_str(), s.realSeconds);
            }
            if (!o.finding) continue;
            ++findings;
            ++findingsPerKind[o.kind];
            const fs::path keep = fs::path(s.out) / ("finding-" + std::to_string(s.seed) + "-" + std::to_string(i));
            // Replaying a game uses the same folder name, and the copy below does not overwrite
            // existing files, so the old folder has to go first.
            fs::remove_all(keep, ec);
            fs::copy(work, keep, fs::copy_options::recursive, ec);
            std::printf("finding: seed %llu game %d (%s): %s\n", static_cast<unsigned long long>(s.seed), i,
                        o.kind.c_str(), o.why.c_str());
            std::fflush(stdout);
        }
        // A replayed game stays for a look.
        if (s.only < 0) fs::remove_all(work, ec);
        else std::printf("game folder: %s\n", (work / "game").c_str());
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < s.jobs; ++w) threads.emplace_back(worker, w);
    // The totals are read below without the lock, which is sound only once all workers have been
    // joined.
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int games = 0;
    // Counts the games that were really run, which for --only is one whatever --games says.
    for (auto& [k, n] : perKind) games += n;
    std::printf("%d games (seed %llu, %zu seed scripts) in %.0f s:", games, static_cast<unsigned long long>(s.seed),
                fuzzer.seedCount(), seconds);
    for (auto& [k, n] : perKind) std::printf(" %s %d", k.c_str(), n);
    std::printf("; exit statuses:");
    for (auto& [st, n] : statuses) std::printf(" %d:%d", st, n);
    std::printf("; %d slow, %d findings", slow, findings);
    for (auto& [k, n] : findingsPerKind) std::printf(" (%s %d)", k.c_str(), n);
    std::printf("\n");
    // Slow games do not affect the status: 1 means at least one finding, 0 none, while 2 is kept
    // for a bad command line or an engine that cannot be run.
    return findings ? 1 : 0;
}
