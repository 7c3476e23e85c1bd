// The pieces an expression's text splits into before any name is resolved:
// decided by its characters alone, so a line's pieces are kept per thread
// and replayed by every evaluation of the same text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TFunctions;

bool IsOperatorChar(char c);

struct TLexPiece {
  enum Kind : char {
    Name,     // a name or number, resolved when replayed
    Literal,  // a token that held braces: data as it stands
    Const,    // a closing brace: the expression turns text
    Mark,     // a bracket, comma or operator
    Bad,      // a closing brace with none open
    Tail,     // an unclosed brace's text, untyped
  };
  Kind kind;
  char ch = 0;       // a mark's character
  std::string text;  // a name's, literal's or tail's text
  // A name's: its hash and its built-in's record (null when none), both
  // decided by the text; unset for a name with blanks at its ends.
  bool hinted = false;
  size_t hash = 0;
  const TFunctions* builtin = nullptr;
};

struct TLexedLine {
  std::vector<TLexPiece> pieces;
  bool literal = false;  // the tokeniser's flags as the text leaves them
  int strCount = 0;
};

// The pieces of `expr`, from this thread's kept lines when it was split
// before. Held by the caller while replayed: a nested evaluation may make
// room in the kept lines meanwhile.
std::shared_ptr<const TLexedLine> LexedLine(std::string_view expr);

// How many texts and characters this thread keeps now (for the bound's test).
size_t KeptLexedLines();
size_t KeptLexedChars();

}  // namespace qv
