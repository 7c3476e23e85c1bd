// The tokeniser's character pass and this thread's kept lines.
#include "expression/uParse_Lex.h"

#include <unordered_map>

#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "expression/uVarSlots.h"

namespace qv {

bool IsOperatorChar(char c) {
  switch (c) {
    case '#': case '$': case '&': case '*': case '+': case '-':
    case '/': case '<': case '=': case '>': case '|':
      return true;
    default:
      return false;
  }
}

namespace {

bool IsDelimiterChar(char c) { return c == ' ' || c == '(' || c == ')' || c == ','; }

// A thread's kept lines hold texts only, no value of a call. Scripts are a
// project's few hundred lines; past the bound the lines are dropped and kept
// anew, and a text too long to be worth keeping is split every time.
constexpr size_t kKeptLines = 512;
constexpr size_t kKeptChars = 256 * 1024;
constexpr size_t kLongestKept = 4096;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct KeptLines {
  std::unordered_map<std::string, std::shared_ptr<const TLexedLine>, TextHash, std::equal_to<>> lines;
  size_t chars = 0;
  ~KeptLines();
};

thread_local bool tKeptGone = false;  // trivially destroyed: readable to the thread's end

KeptLines::~KeptLines() { tKeptGone = true; }

KeptLines* ThreadKept() {
  if (tKeptGone) return nullptr;
  static thread_local KeptLines kept;
  return &kept;
}

std::shared_ptr<const TLexedLine> Lex(std::string_view expr) {
  auto line = std::make_shared<TLexedLine>();
  auto& out = line->pieces;
  std::string cur;
  bool literal = false;
  int strCount = 0;
  bool setsActive = true;  // inside braces there are no delimiters and no operators
  const size_t n = expr.size();
  for (size_t i = 0; i <= n; ++i) {
    const char ch = i < n ? expr[i] : ' ';
    if (ch == '{') {
      ++strCount;
      setsActive = false;
      if (strCount > 1) cur += ch;
      continue;
    }
    if (ch == '}') {
      if (strCount == 0) {
        // Names before it are still resolved, as they were before the raise.
        out.push_back({TLexPiece::Bad, 0, {}});
        cur.clear();
        break;
      }
      if (--strCount == 0) setsActive = true;
      else cur += ch;
      literal = true;
      out.push_back({TLexPiece::Const, 0, {}});
      continue;
    }
    if (!setsActive || !(IsDelimiterChar(ch) || IsOperatorChar(ch))) {
      // The run of characters up to the next one that ends or marks something.
      size_t end = i + 1;
      if (setsActive) {
        while (end < n && expr[end] != '{' && expr[end] != '}' && !IsDelimiterChar(expr[end]) &&
               !IsOperatorChar(expr[end]))
          ++end;
      } else {
        while (end < n && expr[end] != '{' && expr[end] != '}') ++end;
      }
      cur.append(expr.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (literal) {
      out.push_back({TLexPiece::Literal, 0, std::move(cur)});
      literal = false;
    } else if (!cur.empty()) {
      TLexPiece name{TLexPiece::Name, 0, std::move(cur)};
      if (TrimView(name.text).size() == name.text.size()) {
        name.hinted = true;
        name.hash = TVarSlots::Hash(name.text);
        name.builtin = TEVAL::FindBuiltin(name.text, name.hash);
      }
      out.push_back(std::move(name));
    }
    cur.clear();
    if (ch != ' ') out.push_back({TLexPiece::Mark, ch, {}});
  }
  if (!cur.empty()) out.push_back({TLexPiece::Tail, 0, std::move(cur)});
  line->literal = literal;
  line->strCount = strCount;
  return line;
}

}  // namespace

std::shared_ptr<const TLexedLine> LexedLine(std::string_view expr) {
  KeptLines* kept = ThreadKept();
  if (!kept || expr.size() > kLongestKept) return Lex(expr);
  // Keyed by the exact text: the pass reads nothing else.
  if (auto it = kept->lines.find(expr); it != kept->lines.end()) return it->second;
  auto line = Lex(expr);
  if (kept->lines.size() >= kKeptLines || kept->chars + expr.size() > kKeptChars) {
    kept->lines.clear();
    kept->chars = 0;
  }
  kept->chars += expr.size();
  kept->lines.emplace(std::string(expr), line);
  return line;
}

size_t KeptLexedLines() {
  const KeptLines* kept = ThreadKept();
  return kept ? kept->lines.size() : 0;
}

size_t KeptLexedChars() {
  const KeptLines* kept = ThreadKept();
  return kept ? kept->chars : 0;
}

}  // namespace qv
