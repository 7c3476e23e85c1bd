/*
 * Turns a print form's text template and its data into a plain-text document in the printer's code
 * page. PrepareDoc drives it: it opens the queries, sorts the template's lines into sections,
 * counts the table rows, builds the pages and writes the file. ClassifyLine keeps the flags of the
 * open sections and AddtoStrList files each line by them, filling header and footer lines at once.
 * FillLine gets each value through FormValue or TableValue, which leave the value's type in FType
 * for Fit to choose the padding side. ActionBuild switches between the rules of the two services
 * throughout.
 */
#include "textdocuments/uDosObject.h"

#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uClientText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlXmlValues.h"
#include "platform/print/CodePage.h"
#include "platform/print/PrintSettings.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

constexpr const char* kBom = "\xEF\xBB\xBF";

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool IsBreakChar(char c) { return c == ' ' || c == '-' || c == '\t'; }

// One line of a value longer than its width, wrapped: breaks after a blank,
// hyphen or tab (or before a blank that would start past the width), never
// inside quotes; a longer word stays whole; break characters that would
// start the next line are dropped.
void WrapSegment(const std::string& seg, size_t width, std::vector<std::string>& lines) {
  const size_t n = seg.size();
  // Marks the characters between quotes; the quote characters themselves stay unmarked. A quote
  // that is never closed marks all the rest, which then cannot be broken.
  std::vector<bool> quoted(n, false);
  char quote = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = seg[i];
    if (quote) {
      if (c == quote) quote = 0;
      else quoted[i] = true;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
  }
  auto breakAt = [&](size_t i) { return IsBreakChar(seg[i]) && !quoted[i]; };
  size_t pos = 0;
  const size_t first = lines.size();
  // With width 6, "red green blue" becomes "red ", "green " and "blue": the last break inside the
  // width wins, and the break character stays at the end of its line. As pos never passes n, the
  // unsigned difference cannot wrap round.
  while (n - pos > width) {
    size_t end = std::string::npos;
    for (size_t i = pos; i < pos + width; ++i)
      if (breakAt(i)) end = i + 1;
    if (end == std::string::npos && (seg[pos + width] == ' ' || seg[pos + width] == '\t') &&
        !quoted[pos + width]) {
      end = pos + width;
    }
    if (end == std::string::npos) {
      // No break fits, so the line runs on to the next break character, or to the end of the
      // segment, and becomes longer than the width.
      size_t j = pos + width;
      while (j < n && !breakAt(j)) ++j;
      end = j < n ? j + 1 : n;
    }
    lines.push_back(seg.substr(pos, end - pos));
    pos = end;
    while (pos < n && IsBreakChar(seg[pos]) && !quoted[pos]) ++pos;
  }
  // An empty segment still adds one empty line, which keeps the blank lines of a value.
  if (pos < n || lines.size() == first) lines.push_back(seg.substr(pos));
}

// The lines of `text` split at CR LF, LF or CR; a final break makes no
// empty line, and an empty text no line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, so "a\r\n\nb" gives "a", "" and "b".
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A value longer than its width, word-wrapped and padded to it (form service).
std::string WordWrapValue(const std::string& value, size_t width) {
  std::vector<std::string> lines;
  size_t start = 0;
  bool endsWithBreak = false;
  // The comparison includes the end so that an empty value still passes once and gives one padded
  // line.
  while (start <= value.size()) {
    size_t end = value.find_first_of("\r\n", start);
    const std::string seg = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    WrapSegment(seg, width, lines);
    if (end == std::string::npos) break;
    start = end + (value.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // A final break is kept as a break and not as one more line of blanks: "ab\r\n" at width 3
    // becomes "ab " and CR LF.
    if (start == value.size()) {
      endsWithBreak = true;
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.size() < width) line.append(width - line.size(), ' ');
    out += (i ? "\r\n" : "") + line;
  }
  if (endsWithBreak) out += "\r\n";
  return out;
}

// A value longer than its width cut into pieces of the width (action service).
std::string ValueWrap(const std::string& value, size_t width) {
  std::string out;
  // "abcdefg" at width 3 gives "abc", "def" and "g", the last piece unpadded. The width must be
  // above 0, or the loop would not advance; Fit returns before that case.
  for (size_t at = 0; at < value.size(); at += width) out += (at ? "\r\n" : "") + value.substr(at, width);
  return out;
}

// `text` with each occurrence of `part` removed, left to right, without
// looking again at what the removal joins.
std::string RemoveAll(const std::string& text, std::string_view part) {
  return TGeneralFunctions::FindAndReplace(text, part, "");
}

}  // namespace

// ---- Life cycle

TDosObject::TDosObject() = default;

// Closes the queries a print has left open.
TDosObject::~TDosObject() { FreeAllXDS(); }

TGeneralFunctions& TDosObject::gf() const {
  if (!dbm) throw QvException("The text document has no database manager");
  return dbm->gf;
}

void TDosObject::Report(const std::string& message) {
  Messages.Add(message);
  if (dbm && dbm->gf.DoDebug.Active()) dbm->gf.DoDebug.Msg(message);
}

// False without a database manager too, so the form service's rules are the default.
bool TDosObject::ActionBuild() const { return dbm && dbm->gf.CallService == "NexoAction"; }

// Made on first use and then kept, since it collects the missing letters that WriteDocument
// reports at the end.
qv::print::CodePage& TDosObject::CP() {
  if (!codePage_) codePage_ = std::make_unique<qv::print::CodePage>(qv::print::TextCodePage());
  return *codePage_;
}

std::string TDosObject::ToText(const std::string& utf8) { return CP().FromUtf8(utf8); }
// The form's own lines may hold printer codes; a value's control characters
// never reach the printer.
std::string TDosObject::ValueText(const std::string& utf8) { return ToText(WithoutControlCharacters(utf8)); }
std::string TDosObject::ToUtf8(const std::string& text) { return CP().ToUtf8(text); }

// ---- Preparing a document

void TDosObject::PrepareDoc() {
  const std::string document = NameOfDocument();  // a bad name fails before any work
  CP();
  // The queries have to be open before the template is read, because header and footer lines are
  // filled during the reading.
  SQLtoCDSList();
  runtblslist.Clear();
  if (LinesPerPage.empty()) LinesPerPage = "66";
  lpp = TextToInt(LinesPerPage);
  ReadTemplate();
  // Inserted after the template is read, to come before the template's own commands. The literal
  // is in two pieces because C is a hexadecimal digit and would join the escape. 66 lines give the
  // bytes 1B 43 42.
  if (PrintMode) cpslist.Insert(0, "\x1B" "C" + PrinterByte(lpp));
  // Needs the tables that ReadTemplate has just collected.
  CalculateRecordCount();
  FillTableValues();
  PreparePages();
  if (!AutoGrow) {
    CopyPages();
    ReplaceTableLines();
    LinestobeDeleted();
  }
  ReplacePageTotals();
  // Going from the last line to the first, each insertion at 0 leaves the lines in template order.
  if (PrintMode)
    for (size_t i = pretemplatelist.Count(); i-- > 0;) PrintString.Insert(0, pretemplatelist[i]);
  WriteDocument(document);
}

// Outside the service the name is fixed and the form name plays no part. In the service the form
// name is checked even when DocumentFile is given and used instead.
std::string TDosObject::NameOfDocument() const {
  const TGeneralFunctions& g = gf();
  if (!g.IsService) return JoinPath(g.StartPath, "dpfile.txt");
  if (!IsPlainRequestedName(formname)) throw QvException("The print form name '" + formname + "' is not a plain file name");
  return DocumentFile.empty() ? JoinPath(g.StartPath, formname + ".txt") : DocumentFile;
}

void TDosObject::WriteDocument(const std::string& file) {
  std::string bytes;
  for (const std::string& line : PrintString.Items()) bytes += line + "\r\n";
  const std::string shown = NameInFolder(file, gf().StartPath);
  WriteFileAtomically(file, bytes, "the text document " + shown, "The text document cannot be written to " + shown);
  // Letters the printer's code page lacks print as "?": the operator hears which.
  if (!codePage_ || codePage_->Missing().empty()) return;
  std::string letters;
  for (const std::string& letter : codePage_->Missing()) letters += (letters.empty() ? "" : " ") + letter;
  const std::string line = "The text print " + formname + " (project " + gf().AppName + ", user " + gf().username +
                           ") printed as \"?\" the letters its code page " + codePage_->Name() +
                           " (QV_TEXT_CODEPAGE) lacks: " + letters;
  // The document is already written at this point: missing letters are a notice and do not fail
  // the print.
  OperatorLog(line);
  Report(line);
}

// ---- The template

void TDosObject::ReadTemplate() {
  // The template's own bytes are the code page's; a template in UTF-8 (its
  // mark, or valid UTF-8 beyond ASCII) is converted into it.
  bool utf8 = !FormatLines.Empty() && FormatLines[0].rfind(kBom, 0) == 0;
  bool wide = false;
  // One line that is not valid UTF-8, such as one with a lone byte E9, makes the whole template
  // count as code-page text. A template of ASCII alone needs no conversion and is left as it is.
  if (!utf8) {
    utf8 = true;
    for (const std::string& line : FormatLines.Items()) {
      if (!qv::print::IsAscii(line)) wide = true;
      if (!qv::print::IsValidUtf8(line)) utf8 = false;
    }
    utf8 = utf8 && wide;
  }
  for (size_t i = 0; i < FormatLines.Count(); ++i) {
    std::string line = FormatLines[i];
    // The mark must go before the line is classified, or a tag on the first line would not be
    // recognised.
    if (i == 0 && line.rfind(kBom, 0) == 0) line.erase(0, 3);
    if (utf8) line = ToText(line);
    if (!PrintMode) line = RemoveSplCharInPreview(line);
    ClassifyLine(line);
  }
}

void TDosObject::ClassifyLine(const std::string& line) {
  // The form service compares tags trimmed and in lower case; the action
  // service trimmed only, so only lower-case tags count there.
  const std::string tag = ActionBuild() ? Trim(line) : LowerCase(Trim(line));
  const bool hasTable = ActionBuild() ? Holds(line, "<table") : Holds(LowerCase(line), "<table");
  bool matched = true;
  if (tag == "<commands>") {
    // In a preview the block is not opened, so its lines are not collected as printer commands.
    if (!PrintMode) return;
    incmd = true;
  } else if (tag == "</commands>") {
    incmd = false;
  } else if (tag == "<ph>") {
    inph = true;
    // Whichever of the page header and the report header comes first in the template sets its flag
    // and keeps the other flag from being set. The two footers work the same way with their own
    // pair.
    if (!bstreppage) bstpagerep = true;
  } else if (tag == "</ph>") {
    inph = false;
  } else if (tag == "<rh>") {
    inrh = true;
    if (!bstpagerep) bstreppage = true;
  } else if (tag == "</rh>") {
    inrh = false;
  } else if (tag == "<pf>") {
    inpf = true;
    if (!bendreppage) bendpagerep = true;
  } else if (tag == "</pf>") {
    inpf = false;
  } else if (tag == "<rf>") {
    inrf = true;
    if (!bendpagerep) bendreppage = true;
  } else if (tag == "</rf>") {
    inrf = false;
  } else if (tag == "<th>" || tag == "</th>") {
    inth = tag == "<th>";
  } else if (tag == "<tf>" || tag == "</tf>") {
    intf = tag == "<tf>";
  } else if (!ActionBuild() && (tag == "<tdmerge>" || tag == "</tdmerge>")) {
    intdmerge = tag == "<tdmerge>";
  } else if (hasTable) {
    intable = true;
    // pTableList owns the table. ptbl stays valid while the list grows, as only the owning
    // pointers move, and it still points here after the closing tag, so later header and footer
    // lines go to the latest table.
    pTableList.push_back(std::make_unique<TTable>());
    ptbl = pTableList.back().get();
    bpretemplate = false;
    AddtoStrList(line);
    return;
  } else if (tag == "</table>") {
    intable = false;
  } else {
    matched = false;
  }
  if (matched) {
    bpretemplate = false;
    return;
  }
  // Lines before the first tag are kept as they stand, blank ones included. After it, a line
  // outside every section is kept only when it is not blank.
  if (bpretemplate) {
    pretemplatelist.Add(line);
  } else if (incmd || inph || inrh || inpf || inrf || inth || intf || intable) {
    AddtoStrList(line);
  } else if (!Trim(line).empty()) {
    posttemplatelist.Add(line);
  }
}

// Several flags can be set at once, as for a table header inside its table, so the order of the
// tests decides: commands, page and report headers and footers, table header or footer, merge
// lines, and the table's own rows last.
void TDosObject::AddtoStrList(const std::string& linestr) {
  if (incmd) {
    const std::string t = ActionBuild() ? Trim(linestr) : LowerCase(Trim(linestr));
    if (t == "<ps>" || t == "</ps>") incps = t == "<ps>";
    else if (t == "<rs>" || t == "</rs>") incrs = t == "<rs>";
    else if (t == "<re>" || t == "</re>") incre = t == "<re>";
    else if (incps) cpslist.Add(linestr);
    else if (incrs) crslist.Add(linestr);
    else if (incre) crelist.Add(linestr);
    return;
  }
  TStringList* headerFooter = inph ? &phlist : inrh ? &rhlist : inpf ? &pflist : inrf ? &rflist : nullptr;
  if (headerFooter) {
    // Filled once, here, without a table source: "{Name}" comes from row 1 of the form's data,
    // "{sql1.Name}" from the first query at the current rowNumber.
    AddFilled(Holds(linestr, "{") ? ReplaceLine(linestr, "") : linestr, *headerFooter);
    return;
  }
  if (inth || intf) {
    // With no table yet there is nothing to take the lines: they are dropped.
    if (!ptbl) {
      Report(std::string("A table ") + (inth ? "header" : "footer") +
             " line before any table is dropped: " + ToUtf8(linestr));
      return;
    }
    // Running totals go first, because ReplaceLine would take "{#Amount}" for a field named
    // "#Amount".
    std::string s = ReplaceRunningTotals(linestr);
    if (Holds(s, "{")) s = ReplaceLine(s, "");
    AddFilled(s, inth ? ptbl->th : ptbl->tf);
    return;
  }
  if (intdmerge && ptbl) {
    ptbl->tdmerge.Add(Holds(linestr, "{") ? ReplaceLine(linestr, "") : linestr);
    return;
  }
  if (!intable || !ptbl) return;
  const bool tableLine = ActionBuild() ? Holds(linestr, "<table") : Holds(LowerCase(linestr), "<table");
  if (tableLine) {
    ReadTableLine(linestr);
    return;
  }
  if (!ActionBuild()) {
    const std::string t = LowerCase(Trim(linestr));
    if (t == "<td>" || t == "</td>") return;
  }
  // Row lines keep their placeholders, unlike the headers, since their values differ from row to
  // row.
  ptbl->td.Add(ptbl->Prefix() + linestr);
}

// A wrapped value brings line breaks with it; splitting there keeps one printed line to each list
// item.
void TDosObject::AddFilled(const std::string& filled, TStringList& list) {
  if (HasLineBreak(filled)) AddNewLines(filled, list);
  else list.Add(filled);
}

void TDosObject::ReadTableLine(const std::string& line) {
  // The attribute words are found without regard to case (the action
  // service: in lower case only); a value runs from the "=" after its word
  // to the other word or the ">".
  const bool anyCase = !ActionBuild();
  // Positions found in hay are used to cut line, so the lower-casing must not change the number of
  // bytes.
  const std::string hay = anyCase ? LowerCase(line) : line;
  auto value = [&](const char* word, const char* other) -> std::optional<std::string> {
    const size_t at = hay.find(word);
    if (at == std::string::npos) return std::nullopt;
    const size_t eq = hay.find('=', at + std::string_view(word).size());
    if (eq == std::string::npos) return std::string();
    size_t end = hay.find(other, eq + 1);
    if (end == std::string::npos) end = hay.find('>', eq + 1);
    std::string v = Trim(line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
    return anyCase ? LowerCase(v) : v;
  };
  // For the form service, "<table name=Items source=sql1>" gives "items" and "sql1". A missing
  // word is reported and the reading goes on; a word without "=" gives an empty value and no
  // report.
  if (auto name = value("name", "source")) ptbl->name = *name;
  else Report("Table must have name");
  if (auto source = value("source", "name")) ptbl->source = *source;
  else Report("Table must have source");
}

// Puts a mark in place of each total and notes it in the table's ppList: in table "items" on
// "sql1", "{#Amt}" becomes "<#items.sql1.Amt>" with width 5. The caller must have made sure that
// ptbl is set.
std::string TDosObject::ReplaceRunningTotals(const std::string& line) {
  std::string s = line;
  size_t at = 0;
  while (true) {
    const size_t open = s.find("{#", at);
    if (open == std::string::npos) break;
    const size_t close = s.find('}', open + 2);
    if (close == std::string::npos) break;  // left open: stays text
    const std::string field = Trim(s.substr(open + 2, close - open - 2));
    TPreProc* entry = nullptr;
    // A field already noted, in whatever case, is used again with the mark and width of its first
    // appearance.
    for (auto& p : ptbl->ppList)
      if (SameText(p->fieldname, field)) entry = p.get();
    if (!entry) {
      auto made = std::make_unique<TPreProc>();
      made->name = "<#" + ptbl->name + "." + ptbl->source + "." + field + ">";
      made->fieldname = field;
      made->width = static_cast<int>(close - open + 1) - 1;
      entry = made.get();
      ptbl->ppList.push_back(std::move(made));
    }
    s.replace(open, close - open + 1, entry->name);
    // Goes on behind the mark, so the inserted text is not searched.
    at = open + entry->name.size();
  }
  return s;
}

// ---- Data sources

void TDosObject::SQLtoCDSList() {
  // Starts from an empty list, as sources name a query by its place in it.
  FreeAllXDS();
  if (!DSourceNode) return;
  for (pugi::xml_node child = DSourceNode.first_child(); child; child = child.next_sibling()) {
    // Skipped children take no number: the first query opened is number 1, whatever digits its
    // element name has.
    if (child.type() != pugi::node_element || !Holds(child.name(), "sql")) continue;
    const std::string sql = child.text().get();
    if (Trim(sql).empty()) continue;
    if (!validate) throw QvException("The text document has no validator to open its queries");
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(sql);
    validate->DynamicSQL = sql;
    validate->QueryOpen(*q, 1);
    // Added only once it is open; when the opening raises, q is released and the list holds open
    // queries only.
    pCDSList.push_back(std::move(q));
  }
}

void TDosObject::FreeAllXDS() {
  for (auto& q : pCDSList)
    if (q) q->close();
  pCDSList.clear();
}

// Takes the first three characters as the word and the rest as a number from 1: "sql2" is
// pCDSList[1]. The list keeps ownership, so the pointer ends with FreeAllXDS.
TXDS* TDosObject::QueryOfSource(const std::string& source, int& number) {
  number = 0;
  if (source.size() < 3 || !TryTextToInt(source.substr(3), number)) return nullptr;
  if (number < 1 || static_cast<size_t>(number) > pCDSList.size()) return nullptr;
  return pCDSList[number - 1].get();
}

// A frame source such as "dc2" is counted in StoreData and a query source in its result; a source
// of neither kind has no rows. Substr(3) cannot go out of range, as the text holds "sql".
int TDosObject::RowCountOf(const TTable& t) {
  if (Holds(t.source, "dc")) {
    const int frame = TextToInt(t.source.size() > 2 ? t.source.substr(2) : "");
    return StoreData ? StoreData->GetRowCount(frame) : 0;
  }
  if (Holds(t.source, "sql")) {
    TextToInt(t.source.substr(3));  // a number part that is no integer fails here
    int number = 0;
    TXDS* q = QueryOfSource(t.source, number);
    if (!q)
      throw QvException("The table source '" + ToUtf8(t.source) + "' names no query: the print has " +
                        std::to_string(pCDSList.size()));
    return static_cast<int>(q->RecordCount());
  }
  return 0;
}

void TDosObject::CalculateRecordCount() {
  runtblslist.Clear();
  // One entry per table in template order, such as "items=12".
  for (auto& t : pTableList) runtblslist.Add(t->name + "=" + std::to_string(RowCountOf(*t)));
}

// ---- Filling a line

std::string TDosObject::ReplaceLine(const std::string& LineStr, const std::string& Source) {
  return FillLine(LineStr, Source, nullptr);
}

// Gives the positions of each pair of braces: "A{x}B{yy}" gives (1,3) and (5,8). An opening brace
// without a closing one ends the search and stays text.
std::vector<std::pair<size_t, size_t>> TDosObject::Placeholders(const std::string& s) {
  std::vector<std::pair<size_t, size_t>> found;
  size_t at = 0;
  while (true) {
    const size_t open = s.find('{', at);
    if (open == std::string::npos) break;
    const size_t close = s.find('}', open + 1);
    if (close == std::string::npos) break;
    found.emplace_back(open, close);
    at = close + 1;
  }
  return found;
}

std::string TDosObject::FillLine(const std::string& LineStr, const std::string& Source,
                                 std::vector<std::string>* raws) {
  std::vector<std::string> result(1);
  std::string lineSource = Source;
  bool withSource = !Source.empty();
  size_t at = 0;
  for (const auto& [open, close] : Placeholders(LineStr)) {
    result[0] += LineStr.substr(at, open - at);
    const std::string text = LineStr.substr(open + 1, close - open - 1);
    // The braces count too, so "{Name}" fills 6 columns and what follows it keeps its place.
    const int width = static_cast<int>(text.size()) + 2;
    const size_t dot = text.find('.');
    std::string raw, value;
    // In the action service the first source named holds for the rest of the line: in "{sql1.Name}
    // {Qty}" Qty also comes from sql1. In the form service it comes from the form's data, unless
    // the line was given a source.
    if (ActionBuild()) {
      if (withSource) {
        value = TableValue(text, lineSource, width, &raw);
      } else if (dot != std::string::npos) {
        lineSource = text.substr(0, dot);
        withSource = true;
        value = TableValue(text.substr(dot + 1), lineSource, width, &raw);
      } else {
        value = FormValue(text, 1, width, &raw);
      }
    } else if (dot != std::string::npos) {
      const std::string source = text.substr(0, dot);
      value = TableValue(text.substr(dot + 1), source, width, &raw);
      if (withSource) lineSource = source;
    } else if (withSource) {
      value = TableValue(text, lineSource, width, &raw);
    } else {
      value = FormValue(text, 1, width, &raw);
    }
    // One entry per placeholder, in order, before padding or wrapping.
    if (raws) raws->push_back(raw);
    // A wrapped value goes on at its column on the following lines.
    const std::vector<std::string> lines = HasLineBreak(value) ? SplitLines(value)
                                                               : std::vector<std::string>{value};
    const size_t column = result[0].size();
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k == 0) {
        result[0] += lines[0];
      } else if (k < result.size()) {
        // A second wrapped value on the same line shares the following lines with the first: each
        // is padded to the column, then continued.
        if (result[k].size() < column) result[k].append(column - result[k].size(), ' ');
        result[k] += lines[k];
      } else {
        result.push_back(std::string(column, ' ') + lines[k]);
      }
    }
    at = close + 1;
  }
  // Text after the last placeholder follows the last piece of a wrapped value, not the first line.
  result.back() += LineStr.substr(at);
  std::string out;
  for (size_t i = 0; i < result.size(); ++i) out += (i ? "\r\n" : "") + result[i];
  return out;
}

// The width is that of the name alone, without the two braces FillLine counts.
std::string TDosObject::ReplaceValue(const std::string& FName) {
  return FormValue(FName, 1, static_cast<int>(FName.size()), nullptr);
}

std::string TDosObject::ReplaceValue(const std::string& FName, const std::string& Source) {
  return TableValue(FName, Source, static_cast<int>(FName.size()), nullptr);
}

std::string TDosObject::FormValue(const std::string& field, int row, int width, std::string* raw) {
  // The template is in the code page, while the structure is asked for names in UTF-8.
  const std::string name = ToUtf8(Trim(field));
  pFld f = StoreData && StoreData->structdef ? StoreData->structdef->GetField(name) : nullptr;
  std::string value;
  if (f) {
    // Must be set before Fit runs. For an unknown field FType keeps the type of the value before,
    // and the result is blanks.
    FType = f->DataType;
    value = ValueText(StoreData->GetFieldValue(f->FieldName, row));
  } else if (!ActionBuild()) {
    Report("Fieldname '" + name + "' is not found.");
  }
  if (raw) *raw = value;
  return Fit(value, width);
}

std::string TDosObject::TableValue(const std::string& field, const std::string& source, int width,
                                   std::string* raw) {
  const bool anyCase = !ActionBuild();
  const bool frame = anyCase ? ContainsText(source, "dc") : Holds(source, "dc");
  const bool query = anyCase ? ContainsText(source, "sql") : Holds(source, "sql");
  // rowNumber counts from 0, the rows of the form's data from 1.
  if (frame) return FormValue(field, rowNumber + 1, width, raw);
  std::string value;
  if (query) {
    int number = 0;
    TXDS* q = QueryOfSource(source, number);
    if (!q) {
      const std::string what = "'" + ToUtf8(source) + "' not found.";
      // The action service stops at an unknown query; the form service reports it and prints
      // blanks of the same width.
      if (ActionBuild()) throw QvException(what);
      gf().DoDebug.Log(gf().Qvp_logstr + "\\uDosObject\\ReplaceValue - The print has " +
                       std::to_string(pCDSList.size()) + " data-source queries; " + what);
      Report(what);
      if (raw) raw->clear();
      return std::string(static_cast<size_t>(std::max(width, 0)), ' ');
    }
    const std::string name = ToUtf8(Trim(field));
    const qv::sql::Result* rows = q->Result();
    const int column = rows ? rows->ColumnIndex(name) : -1;
    // A missing column raises in both services, unlike a missing form field.
    if (column < 0) throw QvException("Field '" + name + "' not found");
    const qv::sql::Column& c = rows->ColumnAt(static_cast<size_t>(column));
    if (ActionBuild()) {
      // Only integer and floating-point columns are numbers there.
      const bool bigint = (c.nativeType == 20 && gf().dbase == "postgre") ||
                          (c.nativeType == 8 && (gf().dbase == "mysql" || gf().dbase == "mariadb"));
      const NumberForm form = NumberFormOf(c, gf().dbase);
      // Bigint columns get "c" here and are therefore padded on the right, like text.
      FType = c.kind == qv::sql::FieldKind::DateTime ? "d"
              : (form == NumberForm::Float || (form == NumberForm::Integer && !bigint)) ? "n"
                                                                                          : "c";
    } else {
      const std::string category = TGeneralFunctions::GetDataType(c.kind);
      FType = category == "Numeric" ? "n" : category == "Date" ? "d" : "c";
    }
    // A NULL, or a row number outside the result, leaves the value empty, so Fit prints blanks.
    if (rowNumber >= 0 && static_cast<size_t>(rowNumber) < rows->RecordCount() &&
        !rows->IsNullAt(static_cast<size_t>(rowNumber), static_cast<size_t>(column))) {
      const std::string& text = rows->TextAt(static_cast<size_t>(rowNumber), static_cast<size_t>(column));
      value = ValueText(ColumnValueText(c, gf().dbase, text, gf().ShortDateFormat, gf().LocDecimalSeparator));
    }
  }
  if (raw) *raw = value;
  return Fit(value, width);
}

std::string TDosObject::Fit(const std::string& value, int width) const {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  if (value.size() == w) return value;
  if (value.size() < w) {
    const std::string pad(w - value.size(), ' ');
    // "12" at width 5 becomes "12   " as text or date, and "   12" for other types, which lines
    // numbers up on the right.
    return FType == "c" || FType == "d" ? value + pad : pad + value;
  }
  // Width 0 leaves no room to wrap into, so the value goes out whole.
  if (w == 0) return value;
  return ActionBuild() ? ValueWrap(value, w) : WordWrapValue(value, w);
}

int TDosObject::AddNewLines(const std::string& str, TStringList& strList) {
  const std::vector<std::string> lines = SplitLines(str);
  for (const std::string& line : lines) strList.Add(line);
  return static_cast<int>(lines.size());
}

// ---- Printer commands and previews

std::string TDosObject::PrinterByte(int code) {
  if (code < 0) throw QvException("The printer code " + std::to_string(code) + " is not a character");
  // Codes up to 255 go out as that very byte, past the code page, so 27 is the byte 1B. Higher
  // codes are taken as Unicode code points and converted.
  if (code < 256) return std::string(1, static_cast<char>(code));
  return CP().FromCodePoint(static_cast<unsigned>(code));
}

// Joins the blank-separated words of a command without the blanks: "#27 G" gives the byte 1B
// followed by G.
std::string TDosObject::ProcessCommand(const std::string& cmd) {
  std::string out;
  const std::string line = Trim(cmd);
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const std::string token = line.substr(at, end - at);
    out += token[0] == '#' ? PrinterByte(TextToInt(token.substr(1))) : token;
    at = end;
  }
  return out;
}

std::string TDosObject::RemoveSplCharInPreview(const std::string& LineStr) {
  std::string s = LineStr;
  // Each sequence is removed from the whole line before the next is tried; other control codes
  // stay. The literals are split before E because it is a hexadecimal digit and would join the
  // escape, while G is none.
  for (std::string_view seq : {std::string_view("\x0E"), std::string_view("\x1BG\x1B" "E"),
                               std::string_view("\x0F"), std::string_view("\x0E\x1BG\x1B" "E"),
                               std::string_view("\x1BG\x1B" "E\x0F"), std::string_view("\x1BH\x14\x12")})
    s = RemoveAll(s, seq);
  return s;
}

}  // namespace qv
