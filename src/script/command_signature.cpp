/*
 * Turns a compact signature string into a tree of items by recursive descent, and turns such a
 * tree back into words for authors. The parser walks the string once with a single cursor;
 * sequences and items call each other for nested brackets, and the first failure travels up as
 * false, leaving the cursor where the message should point. The atom table serves the published
 * legend, the parser's check of symbols and the readable text, so an atom the parser accepts has a
 * word to print.
 */
#include "script/command_signature.h"

#include <cstring>

namespace {

// A new symbol must not be a bracket, quote, separator or '|', since the parser tests those before
// it looks here.
constexpr SignatureAtom kAtoms[] = {
    {'n', "number", "an integer expression"},
    {'s', "string", "a string expression: literals, $ variables and aliases joined with +"},
    {'c', "colour", "#rrggbb, or a string holding one"},
    {'%', "%var", "a numeric variable: % and its number"},
    {'$', "$var", "a string variable: $ and its number"},
    {'v', "variable", "a numeric or a string variable"},
    {'?', "array element", "? with the array number and an index in brackets per dimension: ?1[0][2]"},
    {'l', "label", "a label: * and its name"},
    {'w', "name", "a name the author chooses: a letter or _, then letters, digits and _"},
    {'e', "effect", "an effect slot number, or an effect kind followed by ,duration and optionally ,mask picture"},
    {'k', "effect kind", "1 alone, another kind followed by ,duration; kinds 15 and 18 also need ,mask picture"},
    {'x', "condition", "comparisons (= == != <> < <= > >=) of numbers or of strings, joined by & or by |"},
};

// Null for an unknown symbol is what makes the parser reject it. appendReadable uses the result
// unchecked, so it needs trees whose atoms are in the table.
const SignatureAtom* findAtom(char c) {
    for (const SignatureAtom& a : kAtoms)
        if (a.symbol == c) return &a;
    return nullptr;
}

bool isKeywordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Serves one parse: the cursor and the error are never reset. It keeps a view, so the text must
// outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // A sequence also stops at a closing character outside any group, so text left over here is a
    // stray one: "n]" stops at offset 1 and reports the ']'. On failure `out` keeps the items read
    // so far.
    bool parse(SignatureSequence& out, std::string& error) {
        bool ok = sequence(out);
        if (ok && pos_ < text_.size()) ok = !fail("unexpected '" + std::string(1, text_[pos_]) + "'");
        if (!ok) error = error_ + " at offset " + std::to_string(pos_) + " of \"" + std::string(text_) + "\"";
        return ok;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;

    // Notes the error; true, so that `return !fail(...)` reports it.
    bool fail(const std::string& what) {
        error_ = what;
        return true;
    }
    // Gives '\0' past the end, which ends() counts as an end, so callers may look ahead without a
    // bounds check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    static bool ends(char c) { return c == '\0' || c == ']' || c == ')' || c == '|'; }

    // Items up to the end of the text or the closing bracket of the group.
    bool sequence(SignatureSequence& out) {
        while (!ends(peek())) {
            SignatureItem item;
            if (peek() == ',') {
                item.before = Separator::Comma;
                ++pos_;
            } else if (peek() == ' ') {
                item.before = Separator::Blank;
                ++pos_;
            }
            // Refuses "n," as well as "n,,n" and "n, n", since one separator is taken per item. A
            // separator before the first item is allowed, which is how "[,n]" carries its own
            // comma.
            if (ends(peek()) || peek() == ',' || peek() == ' ') return !fail("an item must follow a separator");
            if (!this->item(item)) return false;
            out.items.push_back(std::move(item));
        }
        return true;
    }

    // Needs at least one unread character, which the loop in sequence() ensures. The caller has
    // already set `before`; this fills in the rest.
    bool item(SignatureItem& item) {
        char c = text_[pos_++];
        if (c == '[') {
            item.kind = SignatureItem::Kind::Optional;
            item.parts.emplace_back();
            if (!sequence(item.parts[0])) return false;
            if (peek() != ']') return !fail("']' expected");
            ++pos_;
            if (item.parts[0].items.empty()) return !fail("an empty []");
            // The dots are seen after the group is complete, so a Repeat is an Optional whose kind
            // is changed here.
            if (text_.substr(pos_, 3) == "...") {
                item.kind = SignatureItem::Kind::Repeat;
                pos_ += 3;
            }
            return true;
        }
        if (c == '(') {
            item.kind = SignatureItem::Kind::Choice;
            // Each pass reads one alternative. For "(n|s)" the first stops at '|', which is
            // skipped, and the second at ')', which ends the loop and is skipped below it.
            for (;;) {
                item.parts.emplace_back();
                if (!sequence(item.parts.back())) return false;
                if (item.parts.back().items.empty()) return !fail("an empty alternative");
                if (peek() == ')') break;
                if (peek() != '|') return !fail("')' expected");
                ++pos_;
            }
            ++pos_;
            if (item.parts.size() < 2) return !fail("a choice needs two alternatives");
            return true;
        }
        if (c == '\'') {
            item.kind = SignatureItem::Kind::Literal;
            size_t end = text_.find('\'', pos_);
            // There is no escape, so a literal cannot contain a quote.
            if (end == std::string_view::npos || end == pos_) return !fail("unterminated or empty literal");
            item.words.emplace_back(text_.substr(pos_, end - pos_));
            pos_ = end + 1;
            return true;
        }
        // Must come before the atom lookup, where a plain 'w' is valid too. "w:on/off" gives the
        // words "on" and "off"; "w:on/" fails because a '/' promises another word.
        if (c == 'w' && peek() == ':') {
            item.kind = SignatureItem::Kind::Keywords;
            ++pos_;
            for (;;) {
                size_t start = pos_;
                while (isKeywordChar(peek())) ++pos_;
                if (pos_ == start) return !fail("a keyword expected");
                item.words.emplace_back(text_.substr(start, pos_ - start));
                if (peek() != '/') return true;
                ++pos_;
            }
        }
        if (!findAtom(c)) {
            // Steps back so that the reported offset is that of the atom itself: 2 for the 'z' in
            // "n,z".
            --pos_;
            return !fail("unknown atom '" + std::string(1, c) + "'");
        }
        item.kind = SignatureItem::Kind::Atom;
        item.atom = c;
        return true;
    }
};

// Appends to `out`, so nested groups write into the same string. The separator is printed with the
// item it precedes and so falls inside the bracket: "n[,n]..." becomes "number[, number]...".
void appendReadable(const SignatureSequence& seq, std::string& out) {
    for (const SignatureItem& item : seq.items) {
        if (item.before == Separator::Comma) out += ", ";
        if (item.before == Separator::Blank) out += " ";
        switch (item.kind) {
        case SignatureItem::Kind::Atom: out += findAtom(item.atom)->word; break;
        case SignatureItem::Kind::Literal: out += item.words[0]; break;
        case SignatureItem::Kind::Keywords:
            for (size_t i = 0; i < item.words.size(); ++i) out += (i ? "/" : "") + item.words[i];
            break;
        case SignatureItem::Kind::Optional:
        case SignatureItem::Kind::Repeat:
            out += "[";
            appendReadable(item.parts[0], out);
            out += item.kind == SignatureItem::Kind::Repeat ? "]..." : "]";
            break;
        case SignatureItem::Kind::Choice:
            out += "(";
            for (size_t i = 0; i < item.parts.size(); ++i) {
                if (i) out += " | ";
                appendReadable(item.parts[i], out);
            }
            out += ")";
            break;
        }
    }
}

}  // namespace

std::span<const SignatureAtom> signatureAtoms() { return kAtoms; }

// Clears `out` first, so a tree can be reused. Empty text succeeds with no items, and `error` is
// left alone on success.
bool parseSignature(std::string_view text, SignatureSequence& out, std::string& error) {
    out = {};
    return Parser(text).parse(out, error);
}

std::string readableSignature(const SignatureSequence& signature) {
    std::string out;
    appendReadable(signature, out);
    return out;
}
