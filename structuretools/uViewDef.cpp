// The report definition parser: one walk over the component nodes, each kind
// read by its own reader.
#include "structuretools/uViewDef.h"

#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// A missing child gives an empty string, since pugixml's null node and null text answer with empty
// values; the readers below rely on this and never test whether a child exists.
std::string Code(pugi::xml_node n, const char* code) { return n.child(code).text().get(); }

// Flags of the view, parameters, sub-totals and buttons: exactly "True".
bool Exact(pugi::xml_node n, const char* code) { return Code(n, code) == "True"; }
// Column flags: "true" in any case.
bool AnyCase(const std::string& text) { return LowerCase(text) == "true"; }
// Takes the node where the overload above takes plain text; ReadFont uses the text form for items
// cut out of one string.
bool AnyCase(pugi::xml_node n, const char* code) { return AnyCase(Code(n, code)); }

// The lenient integer reader: text that TryTextToInt refuses becomes the fallback. Width,
// decimals, group number and font size of a column go through TextToInt instead, which raises.
int IntOr(pugi::xml_node n, const char* code, int fallback) {
  int v = 0;
  return TryTextToInt(Code(n, code), v) ? v : fallback;
}

bool Blank(const std::string& s) { return Trim(s).empty(); }

// The k-th (1-based) comma-separated item; empty when there is none.
std::string Item(const std::string& s, int k) {
  // Skips k - 1 commas, then cuts up to the next comma or the end. For "a,,c" item 2 is empty and
  // item 3 is "c"; item 4 runs out of commas and is empty too. Quotes have no meaning here.
  size_t start = 0;
  for (int i = 1; i < k; ++i) {
    const size_t comma = s.find(',', start);
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
  const size_t end = s.find(',', start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The empty test matters: substr(1) on an empty string throws std::out_of_range.
std::string WithoutFirst(const std::string& s) { return s.empty() ? s : s.substr(1); }
std::string WithoutLast(const std::string& s) { return s.empty() ? s : s.substr(0, s.size() - 1); }

}  // namespace

// Passing a null document makes Build fetch the stored definition.
TViewDef::TViewDef(TQvProvider* qvprovide, const std::string& pName, const std::string& pCaption,
                   const std::string& Purpose)
    : TViewDef(qvprovide, pName, pCaption, Purpose, nullptr) {}

// The provider and purpose are set in the initializer list because Build already uses both.
TViewDef::TViewDef(TQvProvider* qvprovide, const std::string& pName, const std::string& pcaption,
                   const std::string& Purpose, Doc x)
    : qvprovider(qvprovide), rPurpose(Purpose) {
  Build(pName, pcaption, std::move(x));
}

// Defined here, where TDunmereEVAL is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TViewDef::~TViewDef() = default;

// The engine has to exist before SetXML runs, because ReadColumn registers variables and prepares
// expressions in it. TransId and Caption are likewise set before SetXML, so that a view node can
// replace them and a definition without one keeps them.
void TViewDef::Build(const std::string& pName, const std::string& pcaption, Doc x) {
  // The application font setting would take column headings from a font
  // dataset; the services leave it blank, so headings always come from a3.
  Parser = std::make_unique<TDunmereEVAL>(qvprovider);
  if (x) {
    TransId = pName;
    Caption = pcaption;
    SetXML(std::move(x));
    return;
  }
  // Ownership moves from the provider's unique pointer to the shared one. The provider's name and
  // caption are read only after this call, so they are taken as the call leaves them.
  Doc stored(qvprovider->GetStructure("iviews", pName, pcaption, rPurpose).release());
  // The provider's fields as it holds them; the view node replaces both.
  TransId = qvprovider->GetStructName;
  Caption = qvprovider->GetStructCaption;
  SetXML(std::move(stored));
}

// Holding the document in fXML keeps the Deps and Advanced handles usable, as they point into it
// rather than copy it. Column numbers restart at 1 for each document even though cols keeps
// growing. A null document clears fXML and leaves the lists alone.
void TViewDef::SetXML(Doc doc) {
  fXML = std::move(doc);
  QColNo = 0;
  if (!fXML) return;
  // Only direct children of the root are visited, in document order, which is therefore the order
  // of all five lists. An element with another cat, or none, is passed over.
  for (pugi::xml_node n : fXML->document_element().children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string cat = n.attribute("cat").value();
    if (cat == "iview") {
      ReadView(n);
    } else if (cat == "querycol" || cat == "column") {
      // Both column kinds share one count, raised before the read, so the first column is number
      // 1.
      ++QColNo;
      ReadColumn(n, cat == "querycol");
    } else if (cat == "sql") {
      ReadSql(n);
    } else if (cat == "params") {
      ReadParam(n);
    } else if (cat == "subtotals") {
      ReadSubTotal(n);
    } else if (cat == "buttons") {
      ReadButton(n);
    }
  }
}

// Every property listed here is assigned, whether its child exists or not: a missing one gives
// empty text, false or the number's fallback. A view node without a37 thus empties the TransId
// that Build had set.
void TViewDef::ReadView(pugi::xml_node n) {
  Name = Code(n, "a0");
  Caption = Code(n, "a2");
  LoadTStruct = Code(n, "a3");
  TrailingSpace = IntOr(n, "a4", 0);
  LinesPerPage = IntOr(n, "a8", 0);
  // Falls back to 1, as FixedRows does below, while the two numbers above fall back to 0.
  Factor = IntOr(n, "a32", 1);
  PrintPageTotal = Exact(n, "a5");
  RowSeparator = Exact(n, "a10");
  GrandTotal = Exact(n, "a11");
  ExpressionSet = Code(n, "a6");
  GroupField = Code(n, "a7");
  Font = Code(n, "a9");
  CaptionColumn = Code(n, "a12");
  Folder = Code(n, "a13");
  PrinterSettings = Code(n, "a14");
  OptionType = Code(n, "a15");
  TotalSeparator = Code(n, "a16");
  DosGraphicMode = Code(n, "a17");
  LineSpace = Exact(n, "a18");
  Condensed = Exact(n, "a19");
  ShowGraph = Exact(n, "a65");
  FitToPage = Exact(n, "a66");
  PrintLogo = Exact(n, "a33");
  FilterExpression = Code(n, "a31");
  RecordIdColumn = Code(n, "a35");
  HeadingLineSpace = Exact(n, "a34");
  ReportStyle = Exact(n, "a39");
  PrintIndexPage = Exact(n, "a40");
  NextQueryName = Code(n, "a36");
  TransId = Code(n, "a37");
  PrinterName = Code(n, "a38");
  AbsoluteCheck = Exact(n, "a41");
  HeadingColor = Code(n, "a42");
  Heading1Font = Code(n, "a43");
  Heading2Font = Code(n, "a44");
  Heading3Font = Code(n, "a45");
  HeadRowColor = Code(n, "a46");
  HeadRowFont = Code(n, "a47");
  OddColor = Code(n, "a48");
  EvenColor = Code(n, "a49");
  RowHeight = Code(n, "a50");
  ReportHeading1 = Code(n, "b9");
  ReportHeading2 = Code(n, "b10");
  ReportHeading3 = Code(n, "b11");
  PageFooter1 = Code(n, "b12");
  PageFooter2 = Code(n, "b13");
  PageFooter3 = Code(n, "b14");
  ReportFooter1 = Code(n, "b15");
  ReportFooter2 = Code(n, "b16");
  ReportFooter3 = Code(n, "b17");
  PaperSize = Code(n, "b18");
  PaperWidth = Code(n, "b19");
  PaperLength = Code(n, "b20");
  Source = Code(n, "b21");
  NoOfCopies = Code(n, "b22");
  Orientation = Code(n, "b23");
  // The four margins stay text, so a value such as "0.5" survives unrounded. Right is a27 and
  // Bottom is b27; the codes differ only in their letter.
  Left = Code(n, "a24");
  Top = Code(n, "a25");
  Right = Code(n, "a27");
  Bottom = Code(n, "b27");
  // Kept as the text found, not turned into a flag, so a reader of this field compares with "True"
  // itself.
  ShowPrinterDialog = Code(n, "b28");
  OpeningCaption = Code(n, "b29");
  ClosingCaption = Code(n, "b30");
  HideFirstCol = Exact(n, "a63");
  HideColumnLines = Exact(n, "a64");
  DisplayParamWin = Exact(n, "a57");
  OpenForm = Code(n, "a51");
  ExtractData = Code(n, "a52");
  BeforeFill = Code(n, "a53");
  Click = Code(n, "a54");
  DBlClick = Code(n, "a55");
  FixedRows = IntOr(n, "a60", 1);
}

// Builds the record aside and adds it to cols at the end, so a conversion that raises on the way
// leaves no half-read column in the list.
void TViewDef::ReadColumn(pugi::xml_node n, bool querycol) {
  auto owned = std::make_unique<TColData>();
  TColData& c = *owned;
  // Stays valid after the push_back below, since moving the unique pointer does not move the
  // record.
  coldata = &c;
  c.columnname = Code(n, "a2");
  c.QuerySQLName = querycol ? Code(n, "a1") : std::string();
  const std::string type = Code(n, "a4");
  // Only the first letter counts, in lower case: "Numeric" becomes "n".
  c.datatype = type.empty() ? std::string() : LowerCase(type.substr(0, 1));
  // A column without a data type is registered as character.
  const char letter = VarTypeLetter(c.datatype);
  // Must come before the Prepare calls: a column's expression may name the column itself, as
  // "value + 1" does for a column called value.
  c.VIndex = Parser->RegisterColumnVars(c.columnname, letter);
  const std::string display = Code(n, "a18");
  // A blank text leaves the handle at -1, which marks a column without a display expression; a6
  // below follows the same rule with exprid.
  if (!Blank(display)) {
    c.DisplayExpr = display;
    c.displayexprn = Parser->Prepare(display);
  }
  // Width is mandatory: a missing a17 raises just as a non-numeric one does. The same conversion
  // reads decimals from a5.
  c.width = TextToInt(Code(n, "a17"));
  c.columnno = QColNo;
  const std::string expr = Code(n, "a6");
  if (!Blank(expr)) {
    c.exprid = Parser->Prepare(expr);
    c.Expr = expr;
  }
  c.decimals = TextToInt(Code(n, "a5"));
  c.RunningTotal = AnyCase(n, "a7");
  c.ComputePost = AnyCase(n, "a19");
  c.ZeroOff = AnyCase(n, "a16");
  c.SetFactor = AnyCase(n, "a11");
  c.norepeat = AnyCase(n, "a13");
  c.hidden = AnyCase(n, "a21");
  c.displaytotal = AnyCase(n, "a8");
  c.applycomma = AnyCase(n, "a10");
  c.QIndex = -1;
  c.alignment = Code(n, "a14");
  c.click = Code(n, "a54");
  c.dblclick = Code(n, "a55");
  c.ColumnHeading = Code(n, "a3");
  ReadFont(n, c);
  c.colour = Code(n, "a12");
  c.tablename = Code(n, "a58");
  c.searchname = Code(n, "a59");
  c.colseperator = AnyCase(n, "a15");
  const std::string group = Code(n, "a61");
  // The group is optional, so empty text is caught before TextToInt and means group 0; any other
  // text must be a number.
  c.groupno = group.empty() ? 0 : TextToInt(group);
  c.groupheading = Code(n, "a62");
  c.actname = Code(n, "a55");
  cols.push_back(std::move(owned));
}

// Splits a bracketed list by position: name, size, colour, an unread fourth item, bold, italic,
// underline, strike. "[Arial,9,clRed,,True,False,False,False]" gives Arial, size 9, clRed and bold
// only.
void TViewDef::ReadFont(pugi::xml_node n, TColData& c) {
  c.fontbold = c.fontstrike = c.fontunderline = c.fontitalic = false;
  std::string text = Code(n, "a9");
  if (Blank(text)) {
    c.fontsize = 8;
    return;
  }
  // The whole text is kept in font only when it starts with "~". The mark is then removed so that
  // the bracket is the first character, which is the one WithoutFirst drops from the name.
  if (text[0] == '~') {
    c.font = text;
    text.erase(0, 1);
  }
  c.fontname = WithoutFirst(Item(text, 1));
  c.fontcolor = Item(text, 3);
  c.fontbold = AnyCase(Item(text, 5));
  // The eighth item carries the closing bracket, as in "True]", and would never equal "true" with
  // it.
  c.fontstrike = AnyCase(WithoutLast(Item(text, 8)));
  c.fontunderline = AnyCase(Item(text, 7));
  c.fontitalic = AnyCase(Item(text, 6));
  c.fontsize = TextToInt(Item(text, 2));
}

void TViewDef::ReadSql(pugi::xml_node n) {
  auto owned = std::make_unique<TSQL>();
  TSQL& s = *owned;
  sql = &s;
  s.QueryName = Code(n, "a1");
  if (pugi::xml_node a2 = n.child("a2")) {
    // An l0 child marks a statement stored line by line. Each child then gives one line, with its
    // leading spaces kept and CR LF added, the last one included. Otherwise the text is taken
    // whole and trimmed, with no line end added.
    if (a2.first_child() && a2.child("l0")) {
      for (pugi::xml_node line : a2.children()) {
        // Text or CDATA lying directly between the line elements has a value but no text child, so
        // it is read differently.
        s.SqlText += line.type() == pugi::node_element ? line.text().get() : line.value();
        s.SqlText += "\r\n";
      }
    } else {
      s.SqlText = Trim(a2.text().get());
    }
  }
  s.RelationField = Code(n, "a3");
  s.SQLType = Code(n, "a4");
  s.PrimaryField = Code(n, "a5");
  s.SecondaryField = Code(n, "a6");
  sqls.push_back(std::move(owned));
}

void TViewDef::ReadParam(pugi::xml_node n) {
  auto owned = std::make_unique<TParam>();
  TParam& p = *owned;
  param = &p;
  p.QueryName = Code(n, "a1");
  p.Name = Code(n, "a0");
  p.Caption = Code(n, "a2");
  p.Datatype = Code(n, "a4");
  p.SourceField = Code(n, "a6");
  p.ParamValue = Code(n, "a8");
  p.MultiSelect = Exact(n, "a9");
  p.Expression = Code(n, "a6");
  p.ValidateExpression = Code(n, "a10");
  p.Hidden = Exact(n, "a21");
  p.ParamSqlName = Code(n, "a11");
  // Optional here, unlike a column's decimals: missing or unreadable text gives 0.
  p.Decimals = IntOr(n, "a5", 0);
  p.SaveValue = Exact(n, "a12");
  p.DynamicParam = Exact(n, "a14");
  p.ModeOfEntry = Code(n, "a13");
  pugi::xml_node deps = n.child("a15");
  // An a15 without children leaves the handle null, so testing Deps is enough to know there is
  // something to walk.
  if (deps && deps.first_child()) p.Deps = deps;
  params.push_back(std::move(owned));
}

void TViewDef::ReadSubTotal(pugi::xml_node n) {
  auto owned = std::make_unique<TSubTotal>();
  TSubTotal& t = *owned;
  subtotal = &t;
  t.BlockedColumn = Code(n, "a1");
  t.CaptionColumn = Code(n, "a12");
  t.HeaderCaption = Code(n, "a4");
  t.FooterCaption = Code(n, "a5");
  t.LineSpace = Exact(n, "a18");
  t.OPCaption = Code(n, "a10");
  t.ClCaption = Code(n, "a11");
  t.LineSeperator = Exact(n, "a12");
  t.TotalOrder = Code(n, "a13");
  t.PageSkip = Exact(n, "a7");
  // Null when the element is absent.
  t.Advanced = n.child("adv");
  // The attribute value is a C string; wrapping it makes the comparison one of text, not of
  // pointers. A missing attribute reads as empty and gives false.
  t.TotalOnTop = std::string(n.attribute("totalontop").value()) == "True";
  subtotals.push_back(std::move(owned));
}

void TViewDef::ReadButton(pugi::xml_node n) {
  auto owned = std::make_unique<TButton>();
  TButton& b = *owned;
  button = &b;
  b.Caption = Code(n, "a2");
  b.Hidden = Exact(n, "a21");
  b.Details = Code(n, "a3");
  // A flag here, whereas the view's OptionType keeps the text of its own a15.
  b.OptionType = Exact(n, "a15");
  b.OptionValue = Exact(n, "a5");
  buttons.push_back(std::move(owned));
}

}  // namespace qv
