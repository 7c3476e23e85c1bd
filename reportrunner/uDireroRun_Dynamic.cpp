// The dynamic content of report templates: conditional blocks evaluated by
// the expression engine, placeholders in braces filled from variables and
// the record, HTML tags stripped from field values, and field placeholders
// in the SQL of the template's queries. Every rewriting ends: a text that
// keeps producing placeholders (a value holding its own) stops after
// kMaxSubstitutions replacements and is answered unchanged.
#include <regex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

constexpr const char* kStartMark = "{qvfrconditionstart}";
constexpr const char* kEndMark = "{qvfrconditionend}";
// The lengths of the two marks, to be changed together with them. The marks themselves must be in
// lower case, as they are searched in a lowered copy of the text.
constexpr size_t kStartLen = 20, kEndLen = 18;

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since an empty one matches at
  // every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The name between the first "[" and the "]" after it ("" without either).
std::string BracketName(const std::string& inner) {
  // From No [docno] this takes docno; an empty pair of brackets gives an empty name, which the
  // callers skip.
  const size_t open = inner.find('[');
  if (open == std::string::npos) return "";
  const size_t close = inner.find(']', open + 1);
  return close == std::string::npos ? "" : inner.substr(open + 1, close - open - 1);
}

// Both brace fillers pass over these names and leave their placeholders in the text.
bool IsPictureName(const std::string& name) { return LowerCase(name).rfind("frximage_", 0) == 0; }

// The end of a mark opened at `open` (the position after `close`): the first
// `close` after it, else the next blank, else the end of the text.
size_t MarkEnd(const std::string& text, size_t open, char close) {
  // The answer lies behind the opening mark in every case, so callers that cut up to it make
  // progress. In "a <b c" nothing closes the mark at 2, so it ends at the blank at 4 and covers
  // "<b".
  const size_t c = text.find(close, open + 1);
  if (c != std::string::npos) return c + 1;
  const size_t blank = text.find(' ', open + 1);
  return blank == std::string::npos ? text.size() : blank;
}

const std::regex& BracePattern() {
  // Built once and shared. The lazy match ends at the first closing brace, and the dot does not
  // match a line break, so a placeholder that runs over two lines is not found.
  static const std::regex pattern("\\{(.*?)\\}");
  return pattern;
}

}  // namespace

bool TDireroRun::IsTextObject(std::string_view kind) {
  return kind == "TfrxMemoView" || kind == "TfrxRichView" || kind == "TfrxHtmlView";
}

const char* TDireroRun::TextAttribute(std::string_view kind) { return kind == "TfrxHtmlView" ? "HTML" : "Text"; }

void TDireroRun::PrepareDynamicContent() {
  Trace("PrepareDynamicContent starts...");
  try {
    // The walk reads the text attribute of each text object and writes it back just when a
    // condition changed it. A throw ends the walk, and the objects done before keep their
    // evaluated text.
    for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::*")) {
      pugi::xml_node n = x.node();
      if (!IsTextObject(n.name())) continue;
      const char* attr = TextAttribute(n.name());
      const std::string text = n.attribute(attr).value();
      const std::string result = EvalFRContent(text);
      if (result == text) continue;
      if (!n.attribute(attr)) n.append_attribute(attr);
      n.attribute(attr).set_value(result.c_str());
    }
  } catch (const std::exception& e) {
    LogError("PrepareDynamicContent", e.what());
    Trace(std::string("Error in PrepareDynamicContent : ") + e.what());
  }
  Trace("PrepareDynamicContent ends.");
}

// A condition typed in an HTML editor can carry break tags the expression engine cannot read. They
// vanish without a blank in their place, a<br/>b becoming ab, and just these two spellings are
// known.
std::string TDireroRun::RemoveLineBreaks(const std::string& condition) {
  return Trim(ReplaceEvery(ReplaceEvery(condition, "<br />", ""), "<br/>", ""));
}

// Each block between the marks is evaluated as an expression and replaced, marks included, by the
// result. Without an engine, without a complete first block or with an empty first condition the
// content comes back as it was.
std::string TDireroRun::EvalFRContent(const std::string& content) {
  Trace("EvalFRContent starts...");
  Trace("Actual content : " + content);
  if (!parser) return content;
  std::string text = content;
  // Positions are found in this lowered copy and applied to text, so every replacement below is
  // made in both, and lowering must not change a length.
  std::string lower = LowerCase(text);
  size_t start = lower.find(kStartMark);
  if (start == std::string::npos) return content;
  size_t end = lower.find(kEndMark, start + kStartLen);
  if (end == std::string::npos) {
    Trace("EvalFRContent/ Invalid conditional statement found.");
    return content;
  }
  std::string condition = Trim(text.substr(start + kStartLen, end - start - kStartLen));
  Trace("Conditional string : " + condition);
  if (condition.empty()) return content;
  for (int passes = 0;; ++passes) {
    // A result may hold a block that yields itself again, so the passes are counted. At the limit
    // the partly replaced text is dropped and the original returned.
    if (passes >= kMaxSubstitutions) {
      Trace("EvalFRContent/ Conditional blocks keep producing blocks; the content is left as it was.");
      return content;
    }
    Trace("Evaluating Conditional string : " + condition);
    condition = RemoveLineBreaks(condition);
    Trace("Evaluating Conditional string After Trim : " + condition);
    parser->Evaluate(condition);
    const std::string result = parser->Value;
    Trace("Eval result : " + result);
    // The cut runs from the opening mark through the closing one. With start at 1 and a condition
    // of one character, end is 22 and 22 + 18 - 1 = 39 characters go.
    text.replace(start, end + kEndLen - start, result);
    lower.replace(start, end + kEndLen - start, LowerCase(result));
    // The search starts from the beginning again, so a block that came in with a result is
    // evaluated too.
    start = lower.find(kStartMark);
    if (start == std::string::npos) break;
    end = lower.find(kEndMark, start + kStartLen);
    if (end == std::string::npos) {
      Trace("EvalFRContent/ Invalid conditional statement found.");
      // Unlike an incomplete first block, this one keeps the replacements made so far.
      break;
    }
    condition = Trim(text.substr(start + kStartLen, end - start - kStartLen));
    Trace("Conditional string : " + condition);
  }
  Trace("EvalFRContent : Evaluated content : " + text);
  Trace("EvalFRContent ends.");
  return text;
}

std::string TDireroRun::GetValue(const std::string& name) {
  Trace("GetValue starts... ");
  std::string value;
  if (!name.empty()) {
    // A variable of the engine goes before the field of the record, and an empty variable counts
    // as missing. The field is read from row 1.
    if (parser) value = parser->GetVarValue(name);
    if (value.empty() && storedata) value = storedata->GetFieldValue(name, 1);
  }
  Trace("GetValue ends. ");
  return value;
}

std::string TDireroRun::FillDynamicParams(const std::string& content) {
  if (Trim(content).empty() || (content.find('{') == std::string::npos && content.find('}') == std::string::npos))
    return content;
  Trace("FillDynamicParams");
  Trace(content);
  std::string answer = content;
  // Matches are taken from content, which does not change, while the replacements go into answer.
  // The iterator therefore stays valid, and braces inside a value give no further match.
  for (std::sregex_iterator m(content.begin(), content.end(), BracePattern()), none; m != none; ++m) {
    const std::string inner = (*m)[1].str();
    // Braces without a bracket are no placeholder; a style rule such as {color:red} passes
    // through.
    if (inner.find('[') == std::string::npos) continue;
    const std::string name = BracketName(inner);
    if (name.empty() || IsPictureName(name)) continue;
    std::string value = parser ? parser->GetVarValue(name) : "";
    if (value.empty() && storedata) value = storedata->GetFieldValue(name, 1);
    // A name without a value keeps its placeholder in the text instead of leaving a gap.
    if (value.empty()) continue;
    // Equal placeholders each have their own match, and each match fills the first one still
    // standing, so a repeated placeholder is filled at every place.
    const size_t at = answer.find(m->str());
    if (at != std::string::npos) answer.replace(at, m->length(), value);
  }
  Trace("FillDynamicParams/ Result " + answer);
  return answer;
}

// SetFRObjectProps looks up the query by this name and sets it as the DataSet, and the field
// references below are built with it, so they must agree. Without a connection it is DBXQuery1.
std::string TDireroRun::MainQueryName() const {
  return Dbm().Connection && Dbm().Connection->DbType == "ms sql" ? "ADOQuery1" : "DBXQuery1";
}

std::string TDireroRun::FillDynamicParamWithQueryColumn(const std::string& content,
                                                        const std::vector<std::string>* fields) {
  if (Trim(content).empty() || (content.find('{') == std::string::npos && content.find('}') == std::string::npos) ||
      !fields)
    return content;
  const std::string query = MainQueryName();
  Trace("Executing FillDynamicParamWithQueryColumn...");
  Trace(content);
  std::string answer = content;
  for (std::sregex_iterator m(content.begin(), content.end(), BracePattern()), none; m != none; ++m) {
    const std::string inner = (*m)[1].str();
    Trace("FillDynamicParamWithQueryColumn - Content " + content);
    Trace("FillDynamicParamWithQueryColumn - Data inside {} " + inner);
    if (inner.find('[') == std::string::npos) continue;
    const std::string name = BracketName(inner);
    Trace("FillDynamicParamWithQueryColumn - ParamName " + name);
    if (name.empty() || IsPictureName(name)) continue;
    std::string replacement;
    // The comparison ignores case but the reference keeps the placeholder's spelling: [Remark]
    // matches a field remark and gives [DBXQuery1."Remark"].
    for (const std::string& f : *fields)
      if (SameText(f, name)) replacement = "[" + query + ".\"" + name + "\"]";
    Trace("FillDynamicParamWithQueryColumn - ParamValue " + replacement);
    // A name that is no query field stays in braces, where FillDynamicParams can still fill it
    // from a variable or the record.
    if (replacement.empty()) continue;
    const size_t at = answer.find(m->str());
    if (at != std::string::npos) answer.replace(at, m->length(), replacement);
  }
  Trace("FillDynamicParamWithQueryColumn - Final result : " + answer);
  return answer;
}

std::string TDireroRun::FillFieldPlaceholders(const std::string& value) {
  try {
    std::string text = value;
    // Each turn searches from the start again, so a value that holds a placeholder is resolved as
    // well. The counter stops a value that holds its own, and the original is returned.
    for (int n = 0;; ++n) {
      const size_t open = text.find('{');
      if (open == std::string::npos) return text;
      if (n >= kMaxSubstitutions) {
        Trace("FillFieldPlaceholders/ The placeholders keep producing placeholders; the value is left as it was.");
        return value;
      }
      const size_t end = MarkEnd(text, open, '}');
      // The closing brace is cut from the name only if there was one. For {docno} the end is 7 and
      // the name 5 characters long; for "{docno x" the end is 6 and the name is again docno.
      const bool closed = end > open && text[end - 1] == '}';
      const std::string name = Trim(text.substr(open + 1, end - open - 1 - (closed ? 1 : 0)));
      const std::string v = storedata ? storedata->GetFieldValue(name, 1) : "";
      Trace(name + " = " + v);
      // An unknown or empty field removes the mark, so unlike in FillDynamicParams no placeholder
      // remains.
      text.replace(open, end - open, v);
    }
  } catch (const std::exception&) {
    return value;
  }
}

std::string TDireroRun::RemoveHtmlTags(const std::string& value) {
  try {
    std::string text = value;
    // Every turn removes at least the opening sign, so the loop ends without a counter. <b>Tea</b>
    // gives Tea; in "a < b" nothing closes the sign, so just the sign itself goes.
    for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<'))
      text.erase(open, MarkEnd(text, open, '>') - open);
    return text;
  } catch (const std::exception&) {
    return value;
  }
}

// Fills the SQL in one pass from left to right: done takes the finished part, rest loses it. Any
// failure returns the SQL as it came in, so a statement is filled completely or not at all.
std::string TDireroRun::FillSQLParams(const std::string& sql) {
  try {
    TStructDef* def = storedata ? storedata->structdef : nullptr;
    const std::string dbType = Dbm().Connection ? Dbm().Connection->DbType : "";
    std::string done;  // substituted text: values are data, never scanned again
    std::string rest = sql;
    while (true) {
      const size_t open = rest.find('{');
      if (open == std::string::npos) break;
      const size_t close = rest.find('}', open + 1);
      if (close == std::string::npos) throw QvException("Invalid SQL");
      std::string name = Trim(rest.substr(open + 1, close - open - 1));
      done.append(rest, 0, open);
      // An odd number of quotes before the placeholder means it stands inside a literal, as in
      // '{remark}', and its value must come without quotes of its own. The text up to the brace
      // has to be in done before this count.
      const bool inside = OddQuotes(done);
      // A star after the name, as in {item*}, asks for the values of all rows of a grid field.
      const bool list = !name.empty() && name.back() == '*';
      if (list) name = Trim(name.substr(0, name.size() - 1));
      const pFld f = def ? def->GetField(name) : nullptr;
      // Without a record there is no definition and hence no field, so this also guards the uses
      // of storedata further down.
      if (!f) throw QvException("Invalid SQL");
      const bool numeric = LowerCase(f->DataType) == "n";
      // The expression engine's outside-value rule: a number must read as
      // one, text is escaped inside the SQL's quotes or becomes one literal.
      auto single = [&](const std::string& v, bool quoted) {
        // A blank number becomes 0, since nothing at all would leave a comparison without its
        // right side.
        if (numeric && Trim(gf().RemoveCommas(Trim(v))).empty()) return std::string("0");
        if (parser) return parser->OutsideSqlValue(name, v, numeric ? 'n' : 'c', quoted && !numeric);
        std::string text = v;
        if (numeric) {
          // Grouping commas go before the number is read, so 1,234.5 becomes 1234.5. The text
          // itself is returned, the parsed number serving as a check.
          text = Trim(gf().RemoveCommas(Trim(v)));
          double number = 0;
          if (!TryTextToFloat(text, number, gf().LocDecimalSeparator)) throw QvException("Invalid SQL");
          return text;
        }
        const std::string literal = QuotedSqlText(dbType, text);
        // The dialect writes a complete literal; inside existing quotes its first and last
        // character are cut off and the escaping between them stays.
        return quoted ? literal.substr(1, literal.size() - 2) : literal;
      };
      std::string value;
      const pfrm frame = list ? def->GetFrame("dc" + std::to_string(f->FrameNo)) : nullptr;
      // The star counts only for a field in a grid frame. On other frames the field gives its
      // first row like a plain placeholder.
      if (list && frame && frame->AsGrid) {
        const int rows = storedata->GetRowCount(f->FrameNo);
        for (int r = 1; r <= rows; ++r) {
          const std::string v = storedata->GetFieldValue(name, r);
          // Each item is a literal of its own, so two text rows give 'a','b', ready for an in
          // list.
          const std::string item = single(v, false);
          value += (r > 1 ? "," : "") + item;
        }
        // A grid without rows still yields one value, because an empty in list is not valid SQL on
        // many engines.
        if (rows == 0) value = numeric ? "0" : "''";
      } else {
        value = single(storedata->GetFieldValue(name, 1), inside);
      }
      Trace(name + " = " + value);
      done += value;
      // Drops everything through the closing brace, so each turn uses up one placeholder and the
      // loop ends.
      rest.erase(0, close + 1);
    }
    return done + rest;
  } catch (const std::exception&) {
    return sql;
  }
}

}  // namespace qv
