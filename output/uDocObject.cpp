// The print-form filler: the field list, the template's command block and
// moved sections, the passes, the fill loop and the conversion of lines.
#include "output/uDocObject.h"

#include <algorithm>
#include <typeinfo>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "output/uDosPrintDoc.h"
#include "output/uPrintMarkup.h"
#include "output/uPrintReport.h"
#include "platform/print/CodePage.h"
#include "platform/print/PrintSettings.h"
#include "platform/print/Printer.h"

namespace qv {

namespace {

using qv::richtext::CharCount;
using qv::richtext::CharFormat;

// A fresh font of the component library: the running font of the markup
// starts as this one, so a document's first character normally opens a font.
const CharFormat kFreshFont{"Tahoma", 8, 0, false, false, false};

// A placed value may bring placeholders of its own, which are filled in
// their turn; a line that keeps bringing them back is printed as it stands.
constexpr int kMaxPlacementsPerLine = 10000;

}  // namespace

// Compares by prefix, so a command may carry parameters: "HLineStart 5" matches "hlinestart". It
// follows that a field name starting with one of these words is treated as a command.
// GetFieldvalue gives such names no value and Replacevalue turns them into tags.
bool IsPrintCommandName(const std::string& name) {
  static const char* const kWords[] = {"tablestart", "newpage",   "pageno",     "phstart",      "phend",
                                       "pfstart",    "pfend",     "rfstart",    "rfend",        "thstart",
                                       "boxstart",   "boxend",    "hlinestart", "hlineend",     "vlinestart",
                                       "vlineend",   "linesperpage", "nopageskip", "zerotear", "thend"};
  const std::string lower = LowerCase(name);
  for (const char* w : kWords)
    if (lower.compare(0, std::char_traits<char>::length(w), w) == 0) return true;
  return false;
}

// ---- Life cycle

Tprintdocument::Tprintdocument() = default;

Tprintdocument::~Tprintdocument() = default;

// Raises instead of returning null, so callers may use the result unchecked. PrepareDoc calls it
// once up front to fail before any text is changed.
TGeneralFunctions& Tprintdocument::gf() const {
  if (!qvpro || !qvpro->dbm) throw QvException("The print form has no metadata provider");
  return qvpro->dbm->gf;
}

// Keeps the message for the caller and does not stop the run; a template with a missing end marker
// is still printed.
void Tprintdocument::Report(const std::string& message) {
  Messages.Add(message);
  Trace(message);
}

void Tprintdocument::Trace(const std::string& line) const {
  if (qvpro && qvpro->dbm && qvpro->dbm->gf.DoDebug.Active()) qvpro->dbm->gf.DoDebug.Msg(line);
}

// Matches the exact class: a class derived from the asked one does not count.
bool Tprintdocument::RendererIs(const std::type_info& type) const { return PR && typeid(*PR) == type; }

// ---- The field list

void Tprintdocument::BuildIndex() {
  // The index points into the records that Fieldlist owns. They stay in place while the list
  // grows, but removing one leaves a dangling pointer until the next rebuild. When a name and row
  // occur twice, emplace keeps the first.
  index_.clear();
  for (const auto& r : Fieldlist) index_[LowerCase(r->Fieldname)].emplace(r->rowno, r.get());
  indexDirty_ = false;
}

// Rebuilds the index only when it is marked dirty. The returned map belongs to the index and is
// good until the next rebuild or ClearFieldList.
const std::map<int, Tfieldrec*>* Tprintdocument::RecordsOf(const std::string& name) {
  if (indexDirty_) BuildIndex();
  const auto it = index_.find(LowerCase(name));
  return it == index_.end() ? nullptr : &it->second;
}

Tfieldrec* Tprintdocument::FindRecord(const std::string& name, int row) {
  const auto* rows = RecordsOf(name);
  if (!rows) return nullptr;
  const auto it = rows->find(row);
  return it == rows->end() ? nullptr : it->second;
}

std::string Tprintdocument::FormatAmount(double amount, int width, int decimals) const {
  const TGeneralFunctions& g = gf();
  const std::string text = FormatFloatMask(amount, g.MakeFormatString(width, decimals), g.LocDecimalSeparator);
  return TGeneralFunctions::LeftPad(g.InsertCommas(text), width, ' ');
}

void Tprintdocument::AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype, int Width,
                               int Decimals, const std::string& Value, int RowNo, bool AsGrid) {
  // A name and row already present are overwritten in place, so adding the same field twice leaves
  // one record with the later value.
  Tfieldrec* r = FindRecord(Fname, RowNo);
  if (!r) {
    Fieldlist.push_back(std::make_unique<Tfieldrec>());
    r = Fieldlist.back().get();
    r->rowno = RowNo;
    // Enters the new record at once, which spares a full rebuild for each added field.
    if (!indexDirty_) index_[LowerCase(Fname)].emplace(RowNo, r);
  }
  r->FrameNo = FrameNo;
  r->Fieldname = Fname;
  r->Fieldtype = Ftype;
  r->Width = Width;
  r->Decimals = Decimals;
  r->singular = !AsGrid;
  // Commas are removed before the amount is read, so a value that is already formatted can be
  // added again. An empty numeric value stays empty and does not become a zero.
  if (!Ftype.empty() && (Ftype[0] == 'n' || Ftype[0] == 'N') && !Value.empty())
    r->value = FormatAmount(gf().strtofloatz(gf().RemoveCommas(Value)), Width, Decimals);
  else
    r->value = Value;
}

void Tprintdocument::ClearFieldList() {
  Fieldlist.clear();
  index_.clear();
  indexDirty_ = false;
}

void Tprintdocument::SaveList() {
  // Checked before the loop so that no line is put together when debugging is off.
  if (!qvpro || !qvpro->dbm || !qvpro->dbm->gf.DoDebug.Active()) return;
  Trace("Print Data");
  for (const auto& r : Fieldlist)
    Trace(r->Fieldname + "[Frame=" + std::to_string(r->FrameNo) + ",Row=" + std::to_string(r->rowno) +
          "] = " + r->value);
}

// ---- The template

namespace {

// The end of the line that holds position `pos` of `t` (the position of its
// line break, or the end of the text).
size_t EndOfLine(const TTextBuffer& t, size_t pos) {
  const size_t nl = t.Find("\n", pos);
  return nl == std::string::npos ? t.Length() : nl;
}

}  // namespace

// Moves everything from {commandstart} to the end of the line holding {commandend} out of the
// template into `commands`. Without an end marker the block stays in the template and the missing
// marker is reported.
void Tprintdocument::ExtractCommands() {
  commands.Clear();
  TTextBuffer& t = *TmpRichEdit;
  const size_t start = t.Find("{commandstart}");
  if (start == std::string::npos) return;
  const size_t end = t.Find("{commandend}", start);
  if (end == std::string::npos) {
    Report("{commandend} not found.");
    return;
  }
  const size_t eol = EndOfLine(t, end);
  commands.SetText(t.TextRange(start, eol - start));
  // Takes the line break along, so no blank line remains; a block on the last line has no break to
  // take.
  t.Erase(start, eol - start + (eol < t.Length() ? 1 : 0));
}

void Tprintdocument::MoveLinesPerPage() {
  TTextBuffer& t = *TmpRichEdit;
  const size_t at = t.Find("{linesperpage");
  if (at == std::string::npos) return;
  const size_t eol = EndOfLine(t, at);
  // Copied with its formats before the erase. The slice stops short of the line break, so one is
  // added below to keep the line apart from the text it is put in front of.
  TTextBuffer moved = t.Slice(at, eol - at);
  t.Erase(at, eol - at + (eol < t.Length() ? 1 : 0));
  moved.Insert(moved.Length(), "\n");
  RichEdit->InsertRich(0, moved);
}

// Moves a section from the template to the end of the working text, so the sections stand there in
// the order of the calls: PH, PF, RF. A section without its end marker is reported and left in the
// template.
void Tprintdocument::MoveSection(const std::string& section) {
  TTextBuffer& t = *TmpRichEdit;
  const size_t start = t.Find("{" + section + "Start");
  if (start == std::string::npos) return;
  const size_t end = t.Find("{" + section + "End}", start);
  if (end == std::string::npos) {
    Report("{" + section + "End} not found.");
    return;
  }
  const size_t eol = EndOfLine(t, end);
  RichEdit->AddLines(t.Slice(start, eol - start));
  t.Erase(start, eol - start + (eol < t.Length() ? 1 : 0));
}

void Tprintdocument::LoadPage(bool firstPass) {
  // Sections moved ahead of the template are filled in a pass of their own. With a page header,
  // for example, pass one fills just the moved lines and the set flag makes PrepareDoc run pass
  // two with the template; with nothing moved, the template is loaded at once and one pass is
  // enough.
  if (firstPass && !Trim(RichEdit->Text()).empty()) {
    SkipIsAllRowsPrinted = true;
    return;
  }
  RichEdit->AddLines(*TmpRichEdit);
  SkipIsAllRowsPrinted = false;
}

// ---- PrepareDoc

void Tprintdocument::PrepareDoc() {
  if (!RichEdit || !TmpRichEdit || !MainRichEdit) throw QvException("The print form has no text buffers");
  if (!PR) throw QvException("The print form has no renderer");
  gf();
  TDosPrintDoc* dialect = RendererIs(typeid(TDosPrintDoc)) ? static_cast<TDosPrintDoc*>(PR) : nullptr;
  ExtractCommands();
  if (dialect) {
    // The renderer reads the block through this pointer, so the commands must have been extracted
    // before <reportstart> is processed.
    dialect->Commands = &commands;
    dialect->ProcessCommand("<reportstart>");
  }
  SkipIsAllRowsPrinted = false;
  PrintingTable = false;
  Rfnt = kFreshFont;
  BoldStart = ItalicStart = UnderLineStart = false;
  PrintStatus = "Normal";
  TableNo = 0;
  PrintingTableNo = 1;
  SendingTotalLines = false;

  WrapTableText();
  CollateRows();
  PackFieldList();
  BlankRepeatedValues();

  // These lists run in parallel and counters_ holds positions in them, so they are emptied
  // together.
  TableRowList.Clear();
  FieldNames.Clear();
  TableNoList.Clear();
  counters_.clear();
  PrintedTables.clear();
  PrintTotal.clear();

  MoveLinesPerPage();
  MoveSection("PH");
  MoveSection("PF");
  MoveSection("RF");
  Trace("Replacing print fields");

  for (bool first = true;; first = false) {
    LoadPage(first);
    ExpandTables();
    Replaceinline(1);
    if (!SkipIsAllRowsPrinted) break;
    // The second pass starts with a clean status and table number, while the row counters keep
    // their positions.
    PrintStatus = "Normal";
    TableNo = 0;
    RichEdit->Clear();
  }
  // Lines left after an empty placeholder ended the fill go out unfilled.
  while (RichEdit->Length() > 0) EmitFirstLine(false);

  PR->PrintString(RendererIs(typeid(TPrintReport)) ? "{/ENDOFFILE}" : "</ENDOFFILE>");
  if (dialect) dialect->ProcessCommand("<reportend>");
  // The result is made from the collected lines and not from what the renderer received; the
  // end-of-file mark above is therefore not part of it.
  MainRichEdit->SetText(lstTemp.Text());

  // A matrix print that is not sent to a printer goes to a file instead: in a service to the
  // request's own file, otherwise to a fixed name in the start folder.
  if (!Print && DosPrint) {
    TGeneralFunctions& g = gf();
    const std::string file = g.IsService ? RequestFile(g, FormName + ".txt", "The print file")
                                         : JoinPath(g.StartPath, "dpfile.txt");
    qv::print::CodePage cp(qv::print::TextCodePage());
    std::string bytes;
    // The lines are UTF-8 up to here and are converted to the text code page one by one, each
    // ending in CR LF.
    for (const std::string& line : lstTemp.Items()) bytes += cp.FromUtf8(line) + "\r\n";
    const std::string shown = "print file " + NameInFolder(file, g.StartPath);
    WriteFileAtomically(file, bytes, "the " + shown, "The " + shown + " cannot be written");
  }
}

// ---- The fill loop

std::string Tprintdocument::GetField() {
  // Looks at the first line only. A line without a placeholder is finished and is emitted, which
  // brings up the next one, so asking for a field is also what drives the output. An empty name
  // means that the text is used up or that the placeholder was "{}"; both end the fill.
  TTextBuffer& w = *RichEdit;
  while (w.Length() > 0) {
    const std::string line = w.Line(0);
    const size_t open = line.find('{');
    // A "{" without a "}" after it on its line opens no placeholder: the line
    // is printed as text, so that the fill goes on.
    const size_t close = open == std::string::npos ? std::string::npos : line.find('}', open);
    if (close == std::string::npos || placements_ > kMaxPlacementsPerLine) {
      if (placements_ > kMaxPlacementsPerLine)
        Report("The line \"" + line + "\" keeps bringing placeholders back; it is printed as it stands");
      // An auto-sized result leaves out the table's start tag, but the
      // renderer still needs it: it carries the page totals of the table.
      EmitFirstLine(true, !(PrintingTable && AutoSize && SameText(Trim(line), "</TABLESTART>")));
      continue;
    }
    // find counts bytes, whereas the text buffer counts characters: in "é {x}" the brace is at
    // byte 3 but StartPos is 2.
    StartPos = CharCount(std::string_view(line).substr(0, open));
    const std::string name = Trim(line.substr(open + 1, close - open - 1));
    // Drops the parameters and fixes the spelling, because Replaceinline compares with
    // "TableStart" exactly.
    return LowerCase(name).rfind("tablestart", 0) == 0 ? "TableStart" : name;
  }
  return "";
}

int Tprintdocument::RowCounter(const std::string& name) const {
  const auto it = counters_.find(LowerCase(name));
  return it == counters_.end() ? -1 : it->second;
}

bool Tprintdocument::GetFieldvalue(const std::string& name, int) {
  value.clear();
  if (IsPrintCommandName(name)) return false;
  const int counter = RowCounter(name);
  // A name met for the first time reads row 1; later calls read the row noted for it.
  const int row = counter < 0 ? 1 : TextToInt(TableRowList[static_cast<size_t>(counter)]);
  Tfieldrec* r = FindRecord(name, row);
  if (!r) return false;
  // One table at a time: a grid field of another table prints blank.
  if (SingleTablePrint && !r->singular && TableNo != PrintingTableNo) return false;
  DataType = r->Fieldtype.empty() ? "c" : LowerCase(r->Fieldtype.substr(0, 1));
  // A character field holding the word "null" prints as empty.
  value = DataType == "c" && SameText(r->value, "null") ? std::string() : r->value;
  if (counter < 0) {
    // The position must be taken before the name is added, so that it is the index of the entries
    // appended next.
    counters_[LowerCase(name)] = static_cast<int>(FieldNames.Count());
    FieldNames.Add(name);
    // Notes the row for the next call. A grid field reads row 1 and notes 2, then reads row 2 and
    // notes 3; a singular field stays at 1, so it can be repeated anywhere in the form.
    TableRowList.Add(r->singular ? "1" : "2");
    TableNoList.Add(r->singular ? "0" : std::to_string(TableNo));
  } else if (!r->singular) {
    TableRowList[static_cast<size_t>(counter)] = std::to_string(row + 1);
  }
  // A "T" as second letter of the field type marks the current table as having totals. TableNo
  // counts from 1, hence the range check and the step down by one.
  if (PrintStatus == "PrintTable" && r->Fieldtype.size() >= 2 && (r->Fieldtype[1] == 'T' || r->Fieldtype[1] == 't') &&
      TableNo >= 1 && static_cast<size_t>(TableNo) <= PrintTotal.size())
    PrintTotal[static_cast<size_t>(TableNo - 1)] = 'T';
  if (r->Fieldtype.size() >= 3 && (r->Fieldtype[2] == 't' || r->Fieldtype[2] == 'T')) TotalCaptionColumn = name;
  return true;
}

// Searches from StartPos, so it relies on GetField having just set it for the current first line.
// The position is in characters, as the buffer's selection needs.
size_t Tprintdocument::PlaceholderEnd() const {
  const std::string line = RichEdit->Line(0);
  const std::u32string cps = qv::richtext::ToCodePoints(line);
  const size_t close = cps.find(U'}', StartPos);
  return close == std::u32string::npos ? std::string::npos : close;
}

void Tprintdocument::MakeTag() {
  const size_t close = PlaceholderEnd();
  if (close == std::string::npos) return;
  TTextBuffer& w = *RichEdit;
  // The closing brace is replaced first, because the opening one grows to two characters and would
  // shift it: "{pageno}" becomes "</pageno>". With the braces gone, GetField does not find the
  // place again.
  w.SelStart = close;
  w.SelLength = 1;
  w.ReplaceSel(">");
  w.SelStart = StartPos;
  w.SelLength = 1;
  w.ReplaceSel("</");
  ++placements_;
}

void Tprintdocument::RemovePlaceholder() {
  const size_t close = PlaceholderEnd();
  if (close == std::string::npos) return;
  RichEdit->Erase(StartPos, close - StartPos + 1);
  ++placements_;
}

void Tprintdocument::Replacevalue(const std::string& FName, const std::string& text, const std::string& printstyle,
                                  bool AdjustToWidth) {
  const size_t close = PlaceholderEnd();
  if (close == std::string::npos) return;
  if (IsPrintCommandName(FName)) return MakeTag();
  TTextBuffer& w = *RichEdit;
  w.SelStart = StartPos;
  w.SelLength = close - StartPos + 1;
  // The braces count as part of the column: "{ab}" is 4 wide, and a "-" before the closing brace
  // counts too.
  const size_t width = w.SelLength;
  if (printstyle == "b") w.BoldSel();
  std::string v = text;
  const std::string trimmed = Trim(v);
  auto cut = [](const std::string& s, size_t n) { return qv::richtext::ToUtf8(qv::richtext::ToCodePoints(s).substr(0, n)); };
  if (CharCount(trimmed) > width) {
    // The total captions have short forms, so "TOTAL" in a column of 4 becomes "TOT" and not
    // "TOTA". Other text is cut to the width, but a number to be fitted is left whole for the
    // check below.
    if (trimmed == "TOTAL C/F") v = "C/F";
    else if (trimmed == "TOTAL B/D") v = "B/D";
    else if (trimmed == "TOTAL") v = "TOT";
    else if (!(DataType == "n" && AdjustToWidth)) v = cut(v, width);
  }
  if (AdjustToWidth) {
    if (DataType == "n") {
      v = Trim(v);
      // A number is never cut, since the remaining digits would read as another amount. At width
      // 6, "12345.00" prints as six asterisks and "42" gets four spaces in front.
      v = CharCount(v) > width ? std::string(width, '*') : std::string(width - CharCount(v), ' ') + v;
    } else {
      v = CharCount(v) > width ? cut(v, width) : v + std::string(width - CharCount(v), ' ');
    }
  } else {
    // Without fitting, the value takes just its own length and the text after it moves up.
    v = Trim(v);
  }
  w.ReplaceSel(v);
  ++placements_;
}

bool Tprintdocument::Replaceinline(int TableRow) {
  FirstTableField = false;
  TotalCaptionColumn.clear();
  for (;;) {
    std::string name = GetField();
    // Set back for each placeholder, because GetFieldvalue sets it only for a field it finds; an
    // unknown name is then padded as text, not aligned like the number before it.
    DataType = "c";
    bool fit = true;
    if (!name.empty() && name.back() == '-') {
      // A trailing "-" asks for the value without padding and is not part of the field's name.
      name.pop_back();
      fit = false;
    }
    if (name.empty()) break;
    Fname = name;
    const std::string lower = LowerCase(name);
    if (name == "TableStart") {
      TableStartMarker();
      continue;
    }
    if (lower == "tableend") {
      TableEndMarker();
      continue;
    }
    if (lower == "tr-end") {
      RowEndMarker();
      continue;
    }
    std::string style;
    if (PrintStatus == "PrintGTotal" || PrintStatus == "PrintCFTotal" || PrintStatus == "PrintBDTotal") {
      // While a total line is printed, the same placeholders take totals in place of row values:
      // G, C or B after the status. The row counters do not advance here.
      value = GetTotalValue(name, PrintStatus == "PrintGTotal" ? 'G' : PrintStatus == "PrintCFTotal" ? 'C' : 'B');
      style = "b";
    } else if (PrintStatus == "PrintedCFTotal" && PrintInstruction == "onlytext") {
      value.clear();
    } else {
      GetFieldvalue(name, TableRow);
    }
    Trace(name + "[" + std::to_string(TableRow) + "] = " + value);
    // Also called when no value was found: the placeholder must go, by blanks or as a command tag,
    // or GetField would return it again.
    Replacevalue(name, value, style, fit);
  }
  value.clear();
  return true;
}

// Unlike GetField, this searches the whole text and emits no lines, so StartPos counts from the
// start of the text.
std::string Tprintdocument::oldGetField() {
  const std::string all = RichEdit->Text();
  const size_t open = all.find('{');
  if (open == std::string::npos) return "";
  StartPos = CharCount(std::string_view(all).substr(0, open));
  const size_t close = all.find('}');
  const std::string name =
      close == std::string::npos || close < open ? std::string() : Trim(all.substr(open + 1, close - open - 1));
  return LowerCase(name).rfind("tablestart", 0) == 0 ? "TableStart" : name;
}

// ---- Emitting and converting lines

void Tprintdocument::EmitFirstLine(bool totals, bool inResult) {
  TTextBuffer& w = *RichEdit;
  const size_t nl = w.Find("\n");
  const size_t length = nl == std::string::npos ? w.Length() : nl;
  // Converted before the line is deleted, as LineToMarkup reads it from the working text.
  const std::string line = LineToMarkup(0, length);
  w.DeleteFirstLine();
  // The limit on placements is per line, so the count starts again with the next one.
  placements_ = 0;
  // A line kept out of the result still goes to the renderer.
  if (inResult) lstTemp.Add(line);
  PR->PrintString(line);
  if (totals) RequestTotals();
}

// Writes only changes of font and style, compared with the state left by the line before; lines
// must therefore be converted once each and in print order.
std::string Tprintdocument::LineToMarkup(size_t start, size_t length) {
  const TTextBuffer& w = *RichEdit;
  const std::string text = w.TextRange(start, length);
  // This print type takes the characters without fonts, styles or converted tags.
  if (PrintType == "D") return text;
  if (length == 0) return "{/NewLine}";
  const std::u32string cps = qv::richtext::ToCodePoints(text);
  std::string out;
  for (size_t i = 0; i < cps.size(); ++i) {
    const CharFormat& f = w.FormatAt(start + i);
    // The three font properties are written together even if one differs, as the start mark
    // carries them all.
    if (f.face != Rfnt.face || f.colour != Rfnt.colour || f.size != Rfnt.size) {
      out += "{/FontEnd}{/FontStart FontName = " + f.face + "; FontSize = " + std::to_string(f.size) +
             "; FontColour = " + markup::ColourName(f.colour) + "}";
      Rfnt.face = f.face;
      Rfnt.size = f.size;
      Rfnt.colour = f.colour;
    }
    auto style = [&out](bool has, bool& open, const char* on, const char* off) {
      if (has && !open) {
        out += on;
        open = true;
      } else if (!has && open) {
        out += off;
        open = false;
      }
    };
    // Closes or opens each style on its own, so a style running over several lines is written once
    // at its start and once where it ends.
    style(f.underline, UnderLineStart, "{/UnderLineStart}", "{/UnderLineEnd}");
    style(f.bold, BoldStart, "{/BoldStart}", "{/BoldEnd}");
    style(f.italic, ItalicStart, "{/ItalicStart}", "{/ItalicEnd}");
    const char32_t c = cps[i];
    if (c == U'|') {
      out += "{/TCol} ";
    } else if (c == U'<' && i + 1 < cps.size() && cps[i + 1] == U'/') {
      size_t end = cps.find(U'>', i);
      if (end == std::u32string::npos) end = cps.size() - 1;
      const std::u32string tag = cps.substr(i, end - i + 1);
      // Drops "</" and ">" and puts the name in upper case: "</pageno>" becomes "{/PAGENO}".
      out += "{/" + UpperCase(qv::richtext::ToUtf8(tag.substr(2, tag.size() >= 3 ? tag.size() - 3 : 0))) + "}";
      // Continues behind the tag; format changes inside it are not looked at.
      i = end;
    } else if (c == U'\t') {
      out += "  ";
    } else {
      out += qv::richtext::ToUtf8(std::u32string(1, c));
    }
  }
  return out;
}

}  // namespace qv
