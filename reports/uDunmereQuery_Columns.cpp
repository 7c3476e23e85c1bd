// The report's column model: one TColData per column node with its parser
// variables, the mobile field-list variant, the hyperlink pairing, the
// published API's display overrides and the wrapping of column text.
#include <array>
#include <utility>

#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "reports/uColumnCodes.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uReportTextMetric.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {
bool IsBlank(std::string_view s) { return TrimView(s).empty(); }
// The kind of a column node ("querycol" or "column"); empty for another node.
std::string_view ColumnCat(pugi::xml_node node) {
  // The view points into the node's own attribute text, so it holds as long as the XML document
  // does. A node without the attribute reads as empty and is passed over by the fills.
  const std::string_view cat = node.attribute("cat").value();
  return cat == "querycol" || cat == "column" ? cat : std::string_view();
}
}  // namespace

// ColData points into Cols and owns nothing, so the two are emptied together. columnVarSlots_
// stays as it is, so that PlaceColumnVars can try the old places of the variables first.
void TDunmereQuery::ClearColumns() {
  ColNames.Clear();
  ColTypes.clear();
  Cols.clear();
  distinctNamesFor_ = kNamesUnknown;
  ColData = nullptr;
  totColWidth = 0;
}

// Fills from every column node in document order. Dropping DefinitionText first means a later view
// fill finds no text to look up or keep a fill under.
void TDunmereQuery::FillColNames() {
  DefinitionText.clear();
  ClearColumns();
  for (pugi::xml_node child : eNode.children()) {
    XCol = child;
    const std::string_view cat = ColumnCat(child);
    if (cat.empty()) continue;
    // Numbers count from 1, and the number must be set before LoadColData, which copies it into
    // the column.
    QColNo = static_cast<int>(Cols.size()) + 1;
    const TColumnCodes codes(child);
    const std::string_view a4 = codes.Chars(4);
    ColNames.Add(LowerCase(codes.Chars(2)));
    // One character per column, so that ColTypes stays in step with ColNames: "c" gives 'C', and a
    // column without a type gives a blank.
    ColTypes += a4.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(a4[0])));
    LoadColData(std::string(cat), codes);
  }
  KeepFilled(false);
}

// Fills the columns for the mobile variant in one of three ways: from this thread's earlier fill
// of the same text, from all column nodes, or from those a field list names. The unfiltered ways
// end with the snapshot in filled_ that TakeFilled may use for the run.
void TDunmereQuery::FillViewColNames() {
  // Only the opening's fill reads the definition as its text made it.
  std::string text = std::exchange(DefinitionText, {});
  ClearColumns();
  const bool filtered = QvTxtList && QvFldList && !QvFldList->Empty();
  std::shared_ptr<const TFilledColumns> made;
  // The shared snapshot is passed on to KeepFilled, so that filled_ refers to it instead of
  // copying the columns once more.
  if (!filtered && TakeFilledBefore(text, made)) {
    KeepFilled(true, std::move(made));
    return;
  }
  if (filtered) {
    ViewList = std::make_unique<TStringList>();
    for (const std::string& name : QvFldList->Items()) ViewList->Add(name);
    // QvTxtList is replaced here, which is why filtered was worked out before. From now on it
    // holds the names that follow a colon in QvTextList.
    QvTxtList = GetColonNames(QvTextList);
    // A list must still carry the id of its primary table, such as "salesid" for the table
    // "sales", even if the field list leaves it out.
    if (purpose == "list" && sDef) {
      const std::string idName = sDef->PrimaryTable + "id";
      if (QvFldList->IndexOf(idName) < 0) ViewList->Add(idName);
    }
    if (QvFldList->IndexOf("app_desc") < 0) ViewList->Add("app_desc");
    for (const std::string& name : QvTxtList->Items())
      if (QvFldList->IndexOf(name) < 0) ViewList->Add(name);
  }
  for (pugi::xml_node child : eNode.children()) {
    XCol = child;
    const std::string_view cat = ColumnCat(child);
    if (cat.empty()) continue;
    const TColumnCodes codes(child);
    const std::string name = LowerCase(codes.Chars(2));
    // The name "recordid" passes whatever the list says. XCol has already moved to this node, so
    // it ends on the last child even where that child is skipped.
    if (filtered && ViewList->IndexOf(name) < 0 && name != "recordid") continue;
    // Counted after the filter, so the numbers have no gaps: of region, city and amount, with city
    // left out, amount gets 2.
    QColNo = static_cast<int>(Cols.size()) + 1;
    const std::string_view a4 = codes.Chars(4);
    ColNames.Add(name);
    ColTypes += a4.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(a4[0])));
    LoadColData(std::string(cat), codes);
  }
  // A filtered fill depends on the lists as well as on the definition, so no snapshot of it may
  // stand for a later one.
  if (filtered) {
    filled_.reset();
  } else {
    // KeepFilled has to come first, because KeepFilledBefore copies out of the filled_ it makes.
    KeepFilled(true);
    KeepFilledBefore(std::move(text));
  }
}

namespace {
// A thread's fills of stored definition texts, made from the text alone:
// the columns as the fill left them, and what the fill set beside them.
struct TFilledBefore {
  // The key together with decimal: the same text under another decimals setting can give other
  // columns and has an entry of its own.
  std::string text;
  int decimal = 0, colNo = 0, width = 0;
  bool timeColumn = false, groupHeader = false;
  std::shared_ptr<const TFilledColumns> made;  // never empty
  // What the first take's registration of the columns' variables did, for
  // the next takes on a table of the same names.
  TEVAL::TNamesRegistered registered;
  // One entry per column, written together with registered when a take has placed the variables
  // one by one. Empty until then.
  std::vector<TColumnVarSlots> varSlots;
};
// The last few texts filled (a host's thread serves many reports in turn).
constexpr size_t kFillsKept = 8;
// The entries are replaced in turn by age of their slot, not by how lately they were used.
struct TFillsBefore {
  std::vector<TFilledBefore> fills;
  size_t next = 0;  // the one replaced next once all are used
};
// Each thread has its own store, so no lock is needed, and a fill made on one thread is not seen
// by another.
TFillsBefore& FillsBefore() {
  thread_local TFillsBefore fills;
  return fills;
}
}  // namespace

// Offers the fill just made to later openings on this thread. It does nothing unless KeepFilled
// accepted the fill as a view's fill that follows from the definition alone.
void TDunmereQuery::KeepFilledBefore(std::string text) const {
  // filled_ is made only where the fill is of the definition alone.
  if (text.empty() || !filled_ || !filled_->view) return;
  for (const TColData& c : filled_->made->cols)
    if (c.cellFont || c.hlinknode) return;  // nodes of this call's document
  TFilledBefore kept;
  kept.text = std::move(text);
  kept.decimal = filled_->decimal;
  kept.colNo = filled_->colNo;
  kept.width = filled_->width;
  kept.made = filled_->made;
  // LoadColData sets calculatetime and bGroupHeader on the engine as it goes. A take skips
  // LoadColData, so both marks are worked out here from the columns and set again by
  // TakeFilledBefore.
  for (const TColData& c : kept.made->cols) {
    kept.timeColumn = kept.timeColumn || c.calculatetime == "t";
    kept.groupHeader = kept.groupHeader || c.groupno > 0;
  }
  TFillsBefore& before = FillsBefore();
  // The same text and decimals overwrite their entry, so there is at most one per key. The new
  // entry starts without a recorded registration.
  for (TFilledBefore& f : before.fills)
    if (f.text == kept.text && f.decimal == kept.decimal) {
      f = std::move(kept);
      return;
    }
  if (before.fills.size() < kFillsKept) {
    before.fills.push_back(std::move(kept));
  } else {
    before.fills[before.next] = std::move(kept);
    // Goes round the slots: after slot 7 comes (7 + 1) % 8 = 0.
    before.next = (before.next + 1) % kFillsKept;
  }
}

// Rebuilds the columns from this thread's kept fill without reading the nodes. The caller must
// have run ClearColumns first, since the columns are appended and their places counted from
// Cols.size(). On false nothing of the engine has changed and made is untouched.
bool TDunmereQuery::TakeFilledBefore(const std::string& text, std::shared_ptr<const TFilledColumns>& made) {
  TGeneralFunctions& g = gf();
  // What a fill reads beside the text: the same conditions as a fill kept
  // for the run (FromDefinitionAlone), before the fill that may turn the
  // performance mark off.
  if (text.empty() || !DefinitionKept || !g.MobileWSFlag || purpose == "list" || pivot >= 0 ||
      (!Trim(g.AppFontCharSet).empty() && fontCDS))
    return false;
  // Points into the thread's vector and stays valid here, because nothing in this method adds or
  // replaces an entry.
  TFilledBefore* kept = nullptr;
  for (TFilledBefore& f : FillsBefore().fills)
    if (f.decimal == g.qvdecimal && f.text == text) kept = &f;
  if (!kept) return false;
  const std::vector<TColData>& cols = kept->made->cols;
  ColNames = kept->made->names;
  ColTypes = kept->made->types;
  // As the fill leaves them: its last column's number, the last node it
  // passed.
  if (!cols.empty()) QColNo = kept->colNo;
  totColWidth = kept->width;
  if (eNode.first_child()) XCol = eNode.last_child();
  const size_t count = cols.size();
  Cols.reserve(count);
  // True means the parser could take over the recorded registration as a whole. The slots recorded
  // with it then apply, and no column has to be registered by itself.
  if (parser->TakeRegistered(kept->registered)) {
    // Every column's variables at once, where the first take placed them.
    if (columnVarSlots_.size() < count) columnVarSlots_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // Each engine gets its own copy, so that hiding a column or changing its caption does not
      // reach the snapshot other openings share.
      auto rec = std::make_unique<TColData>(cols[i]);
      columnVarSlots_[i] = kept->varSlots[i];
      // The table took the kept names: they stand where the slots tell.
      columnVarSlots_[i].namesMark = parser->NamesMark();
      rec->VIndex = kept->varSlots[i].at[0];
      Cols.push_back(std::move(rec));
    }
  } else {
    // The size of the variable table before these columns register, handed to KeepRegistered with
    // what they touched, so that the next take can go the short way above.
    const size_t mark = parser->Varlist.size();
    for (const TColData& c : cols) {
      auto rec = std::make_unique<TColData>(c);
      rec->VIndex = PlaceColumnVars(*rec, Cols.size());
      Cols.push_back(std::move(rec));
    }
    std::vector<std::pair<int, char>> touched;
    if (TDunmereEVAL::ColumnVarsTouched(columnVarSlots_, count, touched)) {
      parser->KeepRegistered(mark, touched, kept->registered);
      // columnVarSlots_ may be longer than this report's columns, left so by an earlier fill, so
      // just the first count entries are kept.
      kept->varSlots.assign(columnVarSlots_.begin(), columnVarSlots_.begin() + static_cast<std::ptrdiff_t>(count));
    }
  }
  ColData = Cols.empty() ? nullptr : Cols.back().get();
  // These marks are switched on but not off, as in LoadColData, so one that was already set stays
  // set.
  if (kept->timeColumn) calculatetime = true;
  if (kept->groupHeader) bGroupHeader = true;
  // A column of a view's fill is never of the plain kind that keeps it.
  if (g.IsService && bPerfData && !Cols.empty()) bPerfData = false;
  made = kept->made;
  return true;
}

// Tells whether a fill of the same nodes would give the same columns again, so that a snapshot may
// replace it. Both keeping and taking ask it, because the state it reads can change between the
// two.
bool TDunmereQuery::FromDefinitionAlone(const std::vector<TColData>& cols) const {
  const TGeneralFunctions& g = gf();
  // A fill also reads the language rows, the pivot and list state, and
  // prepares expressions anew (under the time columns' mark a fill sets).
  if (purpose == "list" || pivot >= 0 || (!Trim(g.AppFontCharSet).empty() && fontCDS)) return false;
  if (g.IsService && bPerfData) return false;  // a fill may still turn it off
  // Expression ids come from this engine's parser->Prepare, so a copied column could not carry
  // them to another parser.
  for (const TColData& c : cols)
    if (!c.Expr.empty() || !c.DisplayExpr.empty()) return false;
  return true;
}

// Takes the snapshot of the fill just made. With made given it is shared; otherwise the columns
// are copied by value, since Cols goes on changing. The old snapshot goes first, so a refusal
// leaves none behind.
void TDunmereQuery::KeepFilled(bool view, std::shared_ptr<const TFilledColumns> made) {
  filled_.reset();
  if (!DefinitionKept) return;
  if (!made) {
    auto copied = std::make_shared<TFilledColumns>();
    copied->cols.reserve(Cols.size());
    for (const auto& c : Cols) copied->cols.push_back(*c);
    copied->names = ColNames;
    copied->types = ColTypes;
    made = std::move(copied);
  }
  if (!FromDefinitionAlone(made->cols)) return;
  auto f = std::make_unique<TColumnsFilled>();
  f->from = eNode;
  f->xcol = XCol;
  f->view = view;
  f->decimal = gf().qvdecimal;
  f->colNo = QColNo;
  f->width = totColWidth;
  f->made = std::move(made);
  filled_ = std::move(f);
}

// Puts the opening's columns back for the run. It succeeds at most once per snapshot: the mark and
// filled_ are both used up even when the answer is false, and the caller must then fill again.
bool TDunmereQuery::TakeFilled() {
  const TGeneralFunctions& g = gf();
  // The caller's word holds for one run.
  const bool kept = std::exchange(DefinitionKept, false);
  std::unique_ptr<TColumnsFilled> f = std::move(filled_);
  // The snapshot holds just for the same node, the same kind of fill and the same decimals. The
  // count must match too, because the columns are restored one by one into those that Cols still
  // holds.
  if (!kept || !f || f->from != eNode || f->view != g.MobileWSFlag || f->decimal != g.qvdecimal ||
      f->made->cols.size() != Cols.size() || !FromDefinitionAlone(f->made->cols))
    return false;
  // A field list that came after the opening would make a view's fill drop columns, so the full
  // set no longer fits.
  if (f->view && QvTxtList && QvFldList && !QvFldList->Empty()) return false;
  // What the fill leaves: the columns' own changes since (a column hidden)
  // undone, their variables emptied in place again.
  ColNames = f->made->names;
  ColTypes = f->made->types;
  distinctNamesFor_ = kNamesUnknown;
  XCol = f->xcol;
  QColNo = f->colNo;
  totColWidth = f->width;
  // Assigning into the existing objects keeps every TColData pointer valid. If city was hidden
  // after the opening, its hidden mark is false again here, as the fill left it.
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    c = f->made->cols[i];  // into the column's own strings, whose room holds them
    // The snapshot's VIndex was copied over the column's own in the line above, so it has to be
    // set anew from this parser's table.
    c.VIndex = PlaceColumnVars(c, i);
  }
  ColData = Cols.empty() ? nullptr : Cols.back().get();
  return true;
}

// A fill made here is not kept for another run, because TakeFilled has already cleared
// DefinitionKept.
void TDunmereQuery::FillColumnsForRun() {
  if (TakeFilled()) return;
  if (gf().MobileWSFlag)
    FillViewColNames();
  else
    FillColNames();
}

// Returns the index of the column's first variable. It first tries to reset the variables where
// the slots say they are, and registers them when that fails. The place counts from 0, and the
// slots grow to reach it.
int TDunmereQuery::PlaceColumnVars(const TColData& c, size_t place) {
  const char type = VarTypeLetter(c.datatype);
  if (place >= columnVarSlots_.size()) columnVarSlots_.resize(place + 1);
  TColumnVarSlots& slots = columnVarSlots_[place];
  return parser->ResetColumnVars(c.columnname, type, slots) ? slots.at[0]
                                                             : parser->RegisterColumnVars(c.columnname, type, slots);
}

// Builds one column from the node in XCol and its numbered codes, and appends it to Cols. The
// caller must have set XCol and QColNo. Besides the column it may switch on calculatetime and
// bGroupHeader, switch off bPerfData and add to totColWidth.
void TDunmereQuery::LoadColData(const std::string& ColType, const TColumnCodes& codes) {
  TGeneralFunctions& g = gf();
  auto rec = std::make_unique<TColData>();
  ColData = rec.get();
  TColData& c = *rec;
  c.HlinkColNo = -1;
  c.pvcolno = -1;
  c.columnname = codes.Chars(2);
  // The first seven characters decide, in any case, and the mark also applies to expressions of
  // the columns after this one.
  if (SameText(std::string_view(c.columnname).substr(0, 7), "qvtime_")) {
    c.calculatetime = "t";
    calculatetime = true;
  }
  c.QuerySQLName = ColType == "querycol" ? codes.Text(1) : std::string();
  const std::string_view a4 = codes.Chars(4);
  // Just the first letter counts, here in lower case while ColTypes has it in upper case: "N"
  // gives "n".
  c.datatype = a4.empty() ? std::string() : LowerCase(a4.substr(0, 1));
  c.ctype = XCol.attribute("ctype").value();
  c.encrypted = std::string_view(XCol.attribute("encrypted").value()) == "T";
  c.freezecol = std::string_view(XCol.attribute("freezecol").value()) == "T";
  if (const std::string neg = XCol.attribute("negativenorep").value(); !neg.empty())
    c.negativerep = neg;
  const bool hasOrgDatatype = static_cast<bool>(XCol.attribute("org_datatype"));

  // Needs the name and datatype set above. The column is not in Cols yet, so Cols.size() is its
  // own place, counted from 0.
  c.VIndex = PlaceColumnVars(c, Cols.size());

  const std::string_view a18 = codes.Chars(18);
  if (!IsBlank(a18)) {
    c.DisplayExpr = a18;
    c.displayexprn = parser->Prepare(c.DisplayExpr);
  } else {
    c.displayexprn = -1;
  }
  c.width = TextToInt(codes.Chars(17));
  c.columnno = QColNo;
  const std::string_view a6 = codes.Chars(6);
  if (!IsBlank(a6)) {
    c.Expr = a6;
    // Depends on the order of columns: an expression naming a "qvtime_" column gets 99999 if
    // calculatetime is already set, and is prepared otherwise. If the expression stands before the
    // first such column, a first fill prepares it while a second fill, with the mark set, does
    // not. That is why columns with expressions are not taken from a snapshot.
    c.exprid = calculatetime && LowerCase(a6).find("qvtime_") != std::string::npos
                   ? 99999
                   : parser->Prepare(c.Expr);
  } else {
    c.exprid = -1;
  }
  c.decimals = TextToInt(codes.Chars(5));
  // With a5 of 2 and qvdecimal at 4 the column gets 4 decimals; with qvdecimal at -1 it keeps 2.
  // This is why kept fills are matched on qvdecimal.
  if (std::string_view(XCol.attribute("customdecimal").value()) == "T" && g.qvdecimal != -1)
    c.decimals = g.qvdecimal;
  c.RunningTotal = codes.IsTrue(7);
  c.ComputePost = codes.IsTrue(19);
  c.ZeroOff = codes.IsTrue(16);
  c.SetFactor = codes.IsTrue(11);
  c.norepeat = codes.IsTrue(13);
  c.hidden = codes.IsTrue(21);
  c.displaytotal = codes.IsTrue(8);
  c.applycomma = codes.IsTrue(10);
  c.QIndex = -1;
  c.alignment = codes.Chars(14);
  c.click = codes.Chars(54);
  c.dblclick = codes.Chars(55);

  const std::string a3 = codes.Text(3);
  if (Trim(g.AppFontCharSet).empty() || fontCDS == nullptr) {
    c.ColumnHeading = a3;
  } else {
    // The caption look-up moves the language rows' cursor, nothing else.
    auto* rows = const_cast<qv::sql::Result*>(fontCDS->Result());
    // A list's captions are looked up under the name with "lbl" before it. Where the look-up gives
    // nothing the definition's own caption stands, and langcaption holds that one in either case.
    c.ColumnHeading = TGeneralFunctions::setColHeadings(
        purpose != "list" ? c.columnname : "lbl" + c.columnname, rows);
    if (c.ColumnHeading.empty()) c.ColumnHeading = a3;
  }
  c.langcaption = a3;

  std::string a9 = codes.Text(9);
  if (IsBlank(a9)) {
    c.fontsize = 8;
  } else {
    // font keeps the whole text with its "~" and is set just for such texts; the parts below are
    // read without it.
    if (a9[0] == '~') {
      c.font = a9;
      a9.erase(0, 1);
    }
    const std::string name = TGeneralFunctions::GetNthString(a9, 1);
    // The first character of the name part is dropped. The test for empty is needed because
    // substr(1) throws on an empty string.
    c.fontname = name.empty() ? name : name.substr(1);
    const std::string size = Trim(TGeneralFunctions::GetNthString(a9, 2));
    c.fontsize = size.empty() ? 0 : TextToInt(size);
    // A missing size and a size of 0 both end as 8, the same as for a column without font text.
    if (c.fontsize == 0) c.fontsize = 8;
    c.fontcolor = TGeneralFunctions::GetNthString(a9, 3);
    c.fontbold = LowerCase(TGeneralFunctions::GetNthString(a9, 5)) == "true";
    c.fontitalic = LowerCase(TGeneralFunctions::GetNthString(a9, 6)) == "true";
    c.fontunderline = LowerCase(TGeneralFunctions::GetNthString(a9, 7)) == "true";
    // The last character of the eighth part is dropped before the comparison, and pop_back must
    // not be called on an empty string.
    std::string strike = TGeneralFunctions::GetNthString(a9, 8);
    if (!strike.empty()) strike.pop_back();
    c.fontstrike = LowerCase(strike) == "true";
  }
  c.colour = codes.Chars(12);
  c.tablename = codes.Chars(58);
  c.searchname = codes.Chars(59);
  if (pugi::xml_node a15 = codes.Node(15))
    c.colseperator = LowerCase(a15.child_value()).find("true") != std::string::npos;
  const std::string_view a61 = codes.Chars(61);
  c.groupno = a61.empty() ? 0 : TextToInt(a61);
  if (c.groupno > 0) bGroupHeader = true;
  c.groupheading = codes.Chars(62);
  // Hidden columns take no room: visible widths of 80, 80 and 60 give 220, and 140 with one of the
  // 80s hidden.
  if (!c.hidden) totColWidth += c.width;
  c.actname = codes.Chars(55);
  if (pugi::xml_node a69 = codes.Node(69)) {
    c.masking = a69.attribute("masking").value();
    if (!c.masking.empty() && c.masking != "No Mask") {
      c.maskchar = a69.attribute("maskchar").value();
      c.maskroles = a69.attribute("maskroles").value();
      c.firstcharmask = a69.attribute("firstcharmask").value();
      c.lastcharmask = a69.attribute("lastcharmask").value();
    }
  }
  // A handle into the XML document, not a copy, so KeepFilledBefore refuses fills with such a
  // column.
  if (pugi::xml_node a22 = codes.Node(22); a22 && a22.first_child()) c.cellFont = a22;

  c.hlinknode = pugi::xml_node();
  if (purpose == "list" && !g.IsService && !HLinkColColor.empty()) {
    c.hlinknode = FindHyperlinkNode(c.columnname);
    // The link colour follows the column's own after a "~"; a column without a colour gets a text
    // that starts with "~".
    if (c.hlinknode) c.colour += "~" + HLinkColColor;
  }

  if (g.IsService && bPerfData && purpose != "list") {
    const bool plain = ColType == "querycol" && !c.cellFont && IsBlank(c.DisplayExpr) && !GTotal &&
                       !c.RunningTotal && pivot < 0 && IsBlank(c.Expr) && XTotals.empty() &&
                       XSQLs.size() <= 1 && (codes.Chars(9)[0] != '~') &&
                       !hasOrgDatatype && g.Applanguage.empty() && !g.multilingual &&
                       !g.MobileWSFlag;
    // One column that is not plain switches the mark off for the whole report, and no later column
    // switches it on again.
    if (!plain) bPerfData = false;
  }
  // Moving the pointer leaves the object where it is, so ColData still points at this column
  // afterwards.
  Cols.push_back(std::move(rec));
}

// Compares with exact case and returns the first match or null. The column belongs to Cols, so the
// pointer ends with the next ClearColumns.
pColData TDunmereQuery::GetColData(std::string_view QueryColsName) const {
  for (const auto& c : Cols)
    if (c->columnname == QueryColsName) return c.get();
  return nullptr;
}

// Pairs a column with the one that holds its link: "city_hlink" at index 3 sets HlinkColNo of
// "city" to 3. This index counts from 0, unlike columnno. The ending matches in any case, but the
// part before it must match the other column's name exactly.
void TDunmereQuery::LinkHyperlinkCols() {
  for (size_t i = 0; i < Cols.size(); ++i) {
    const std::string lower = LowerCase(Cols[i]->columnname);
    if (lower.size() < 6 || lower.compare(lower.size() - 6, 6, "_hlink") != 0) continue;
    const std::string base = Cols[i]->columnname.substr(0, lower.find("_hlink"));
    if (pColData b = GetColData(base)) b->HlinkColNo = static_cast<int>(i);
  }
}

bool TDunmereQuery::HasWkidCol() const { return GetColData("wkid") != nullptr; }

// Gives an empty node, which tests as false, when there are no hyperlinks or none has this column
// as its source.
pugi::xml_node TDunmereQuery::FindHyperlinkNode(std::string_view ColName) const {
  if (!hnode) return {};
  for (pugi::xml_node child : hnode.children())
    if (std::string_view(child.attribute("source").value()) == ColName) return child;
  return {};
}

// Collects the words after each colon: "x :region and :city" gives "region" and "city". Just a
// blank or the end of the text closes a name, so a comma directly after it stays part of it, and
// repeated names are added again. Each round cuts the text past a colon, so the loop ends.
std::unique_ptr<TStringList> TDunmereQuery::GetColonNames(std::string Text) {
  auto names = std::make_unique<TStringList>();
  for (size_t colon = Text.find(':'); colon != std::string::npos; colon = Text.find(':')) {
    Text.erase(0, colon + 1);
    const size_t blank = Text.find(' ');
    names->Add(Trim(blank == std::string::npos ? Text : Text.substr(0, blank + 1)));
  }
  return names;
}

// Applies the hidden columns and captions held in two parser variables. It has to run after the
// columns are filled, since a fill sets both anew.
void TDunmereQuery::ProcessDisplayColumns() {
  Trace("ProcessDisplayColumns starts...");
  TStringList hidden, captions;
  const std::string hiddenText = ParserVar("qvhiddencolumn");
  if (!hiddenText.empty()) {
    Trace("qvhiddencolumn : " + hiddenText);
    for (int i = 1; i <= TGeneralFunctions::CountNumberOfComma(hiddenText) + 1; ++i)
      hidden.Add(TGeneralFunctions::GetNthString(hiddenText, i));
  }
  const std::string captionText = ParserVar("qvpdynamiccaption");
  if (!captionText.empty()) {
    Trace("qvpdynamiccaption : " + captionText);
    // Turns the pairs into the name=value form that IndexOfName reads: "city|Town,amount|Sum"
    // becomes "city=Town,amount=Sum".
    const std::string pairs = TGeneralFunctions::FindAndReplace(captionText, "|", "=");
    for (int i = 1; i <= TGeneralFunctions::CountNumberOfComma(pairs) + 1; ++i)
      captions.Add(TGeneralFunctions::GetNthString(pairs, i));
  }
  for (auto& c : Cols) {
    // Hides columns but does not show any: a column hidden by its definition stays hidden when the
    // list leaves it out.
    if (hidden.IndexOf(c->columnname) >= 0) c->hidden = true;
    if (const int at = captions.IndexOfName(c->columnname); at >= 0)
      c->ColumnHeading = captions.ValueFromIndex(static_cast<size_t>(at));
  }
  Trace("ProcessDisplayColumns ends.");
}

// Returns the next line of Text, at most Limit characters. A "~" within the limit forces the break
// and is removed from Text itself: "ab~cd" with 3 returns "ab" and leaves "abcd". Text that fits
// is returned whole, with any "~" still in it for the caller to handle.
std::string TDunmereQuery::FindBreakPos(std::string& Text, int Limit) {
  const int len = static_cast<int>(Text.size());
  if (Limit >= len) return Text;
  const size_t tilde = Text.find('~');
  if (tilde != std::string::npos && static_cast<int>(tilde) + 1 <= Limit) {
    Text.erase(tilde, 1);
    return Text.substr(0, tilde);
  }
  int brk = 0;  // 1-based position of the break character
  // Looks back from the limit for a blank, comma or full stop, which stays at the end of the line:
  // "one two" with 5 gives "one ".
  for (int p = Limit, steps = 0; p >= 1 && steps < Limit; --p, ++steps) {
    const char ch = Text[static_cast<size_t>(p - 1)];
    if (ch == ' ' || ch == ',' || ch == '.') {
      brk = p;
      break;
    }
  }
  // With no break character, or one at the very first position, the text is cut hard at the limit.
  if (brk <= 1) brk = Limit;
  return Text.substr(0, static_cast<size_t>(brk));
}

// Writes the text into one grid column from ARow down, a line per row, and returns the rows used.
// Empty text still uses one row; without a grid the answer is 0.
int TDunmereQuery::WrapCellText(std::string Text, int ARow, int ACol, int Width, bool EvalDisplay) {
  if (!fStringGrid) return 0;
  TStringGrid& grid = *fStringGrid;
  const int m = 2 * ReportTextPixels("A");
  if (EvalDisplay && ColData) Text = EvaluateDisplayExpression(ColData->displayexprn);
  int row = ARow;
  int used = 0;
  do {
    if (Width <= 0) Width = 150;
    // Leaves a margin of two "A" widths, unless the column is too narrow to spare it: with m at
    // 16, a width of 100 leaves 84 and a width of 10 stays 10.
    const int room = Width <= m ? Width : Width - m;
    int limit = 0;
    while (limit < static_cast<int>(Text.size()) && ReportTextPixels(Text.substr(0, limit + 1)) < room)
      ++limit;
    // Reached when the text is empty or its first character is already too wide. A limit above 0
    // makes sure each round uses up some text, so the loop ends.
    if (limit == 0) limit = 10;
    std::string line = FindBreakPos(Text, limit);
    // Must follow FindBreakPos, which may have taken a "~" out of Text; the line's length then
    // marks exactly where the rest begins.
    std::string rest = Text.substr(std::min(line.size(), Text.size()));
    // Handles breaks inside a line that was otherwise short enough. "ab\r\ncd" gives the line "ab"
    // and puts "cd" back before the rest, with the pair counted as one break.
    if (const size_t cr = line.find_first_of("~\r"); cr != std::string::npos) {
      size_t skip = cr + 1;
      if (line[cr] == '\r' && skip < line.size() && line[skip] == '\n') ++skip;
      rest = line.substr(skip) + rest;
      line.erase(cr);
    }
    // A column outside the grid is not written, but its rows are still counted and the grid still
    // grows.
    if (ACol >= 0 && ACol < grid.ColCount && row < grid.RowCount) {
      grid.Cells[static_cast<size_t>(ACol)][static_cast<size_t>(row)] = line;
      std::string& marker = grid.Cells[static_cast<size_t>(grid.ColCount - 1)][static_cast<size_t>(row)];
      // The last grid column marks a row as a first line ("0") or a continuation ("1"). A marker
      // that is already there stays, so the first cell to reach a row decides.
      if (IsBlank(marker)) marker = (used == 0 ? "0" : "1") + colchar;
    }
    ++used;
    ++row;
    // Keeps at least one row below the text just written. All columns are resized together,
    // because Cells is indexed by any row below RowCount.
    if (row >= grid.RowCount) {
      grid.RowCount = row + 1;
      for (auto& column : grid.Cells) column.resize(static_cast<size_t>(grid.RowCount));
    }
    Text = rest;
  } while (!IsBlank(Text));
  return used;
}

}  // namespace qv
