// orvane-commands: the authors' list of the engine's commands, written from
// the command table. --markdown prints docs/commands.md; --check FILE tells
// whether FILE still says the same.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "platform/platform.h"
#include "script/command_signature.h"

namespace {

const char* kUsage =
    "usage: orvane-commands --markdown      print the command reference (docs/commands.md)\n"
    "       orvane-commands --check FILE    exit 1 when FILE differs from that reference\n";

const char* phaseWord(CommandGroup g) {
    return g == CommandGroup::Both ? "both" : g == CommandGroup::DefineOnly ? "define" : "run";
}

// Text for a table cell: nothing in it may end the cell or start emphasis.
std::string cellText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '|' || c == '*' || c == '~' || c == '\\' || c == '<' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

// A code span inside a table cell.
std::string cellCode(const std::string& s) {
    std::string out = "`";
    for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out + "`";
}

std::string anchor(const std::string& heading) {
    std::string out;
    for (char c : heading) {
        if (c == ' ') out += '-';
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
        else if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 32);
    }
    return out;
}

void legend(std::ostringstream& md) {
    md << "## Reading the parameters\n\n"
          "Each command shows what it reads after its name, spelt out and as its signature: "
          "`lsp` reads `n,s,n,n[,n]`, that is number, string, number, number and, when a comma follows, "
          "another number.\n\n"
          "| Signature | Spelt out | What stands there |\n|---|---|---|\n";
    for (const SignatureAtom& a : signatureAtoms())
        md << "| " << cellCode(std::string(1, a.symbol)) << " | " << cellText(a.word) << " | " << cellText(a.meaning)
           << " |\n";
    md << "| `w:a/b` | a/b | one of these keywords, in any letter case |\n"
          "| `'text'` | text | this text, as written |\n\n"
          "| Structure | Meaning |\n|---|---|\n"
          "| `a,b` | a comma stands between the items |\n"
          "| `a b` | the items follow each other; blanks may stand between them |\n"
          "| `ab` | the items touch: no blank may stand between them |\n"
          "| `[X]` | X may be left out |\n"
          "| `[X]...` | X any number of times, none included |\n"
          "| `(X\\|Y)` | X or Y |\n\n";
}

// The reference as UTF-8 Markdown; false when a signature does not parse.
bool markdown(std::string& out) {
    const std::vector<CommandRow> table = commandTable();
    std::vector<std::string> owners;
    for (const CommandRow& row : table)
        if (std::find(owners.begin(), owners.end(), row.owner) == owners.end()) owners.push_back(row.owner);

    std::ostringstream md;
    md << "# Commands\n\n"
          "<!-- Written by `orvane-commands --markdown` from the engine's command table. Do not edit: "
          "change the rows and run the tool again. -->\n\n"
          "Every built-in command of the engine, grouped by the part of the engine it belongs to. "
          "The phase says where a command may stand: in the `*define` block (define), after `game` (run), "
          "or in both. A command in the wrong phase stops the game as an incorrect command.\n\n";
    legend(md);
    md << "## Parts\n\n";
    for (const std::string& owner : owners) md << "- [" << owner << "](#" << anchor(owner) << ")\n";
    md << "\n";
    bool ok = true;
    for (const std::string& owner : owners) {
        std::vector<const CommandRow*> rows;
        for (const CommandRow& row : table)
            if (row.owner == owner) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(),
                  [](const CommandRow* a, const CommandRow* b) { return std::string(a->name) < b->name; });
        md << "## " << owner << "\n\n| Command | Phase | Parameters | What it does |\n|---|---|---|---|\n";
        for (const CommandRow* row : rows) {
            SignatureSequence signature;
            std::string error;
            if (!parseSignature(row->signature, signature, error)) {
                std::fprintf(stderr, "orvane-commands: %s: %s\n", row->name, error.c_str());
                ok = false;
            }
            std::string parameters = *row->signature
                                         ? cellText(readableSignature(signature)) + "<br>" + cellCode(row->signature)
                                         : "none";
            md << "| " << cellCode(row->name) << " | " << phaseWord(row->phase) << " | " << parameters << " | "
               << cellText(row->summary) << " |\n";
        }
        md << "\n";
    }
    out = plat::gbkToUtf8(md.str());
    return ok;
}

int check(const char* path) {
    std::string expected;
    if (!markdown(expected)) return 1;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream actual;
    actual << in.rdbuf();
    if (in && actual.str() == expected) return 0;
    std::istringstream a(actual.str()), e(expected);
    std::string lineA, lineE;
    int line = 1;
    while (std::getline(e, lineE)) {
        if (!std::getline(a, lineA) || lineA != lineE) break;
        ++line;
    }
    std::fprintf(stderr,
                 "%s does not match the command table (first difference at line %d).\n"
                 "Regenerate it from the build folder: ./orvane-commands --markdown > %s\n",
                 path, line, path);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string arg = argc > 1 ? argv[1] : "";
    if (argc == 2 && arg == "--markdown") {
        std::string text;
        bool ok = markdown(text);
        std::fputs(text.c_str(), stdout);
        return ok ? 0 : 1;
    }
    if (argc == 3 && arg == "--check") return check(argv[2]);
    bool help = argc == 2 && (arg == "-h" || arg == "--help");
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}
