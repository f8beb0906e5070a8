// Command signatures: what a command reads after its word, as a compact
// string. Atoms:
//   n number   s string   c colour   % numeric variable   $ string variable
//   v either variable   ? array element   l label   w a name the author picks
//   w:a/b/c one of these keywords   e effect tail   k effect kind with its
//   duration and mask as effect defines one   x condition of if
//   'text' this text as written
// Structure:
//   a,b     a comma stands between the items
//   a b     the items follow each other (blanks may stand between them)
//   ab      the items touch
//   [X]     X may be left out
//   [X]...  X any number of times, none included
//   (X|Y)   X or Y
// An empty signature: the command reads nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SignatureAtom {
    char symbol;
    const char* word;      // the atom in a readable signature ("number")
    const char* meaning;   // one line for authors
};
// Every atom, in the order the legend lists them.
std::span<const SignatureAtom> signatureAtoms();

enum class Separator { None, Comma, Blank };

struct SignatureItem;
struct SignatureSequence {
    std::vector<SignatureItem> items;
};

struct SignatureItem {
    enum class Kind { Atom, Keywords, Literal, Optional, Repeat, Choice };
    Kind kind = Kind::Atom;
    Separator before = Separator::None;   // what stands between this item and the one before
    char atom = 0;                        // Atom
    std::vector<std::string> words;       // Keywords: the words; Literal: the text
    std::vector<SignatureSequence> parts; // Optional, Repeat: one; Choice: the alternatives
};

// Parses `text`; on failure returns false with `error` saying what is wrong where.
bool parseSignature(std::string_view text, SignatureSequence& out, std::string& error);
// The signature with its atoms spelt out ("number, string[, number]").
std::string readableSignature(const SignatureSequence& signature);
