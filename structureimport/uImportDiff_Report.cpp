// The report comparison of TImportDiff: the stored and the new report
// parsed into TViewDef, their own properties and their five keyed lists
// (columns, queries, parameters, sub-totals, buttons) compared into the
// current diff record. Reports own no tables: no event is raised and no
// script line is written.
#include <filesystem>
#include <memory>
#include <string>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uKeyPairing.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "structuretools/uViewDef.h"

namespace qv {

// Takes the report's name and caption from the first node below the root; a missing node reads as
// empty text. CompareIView looks the stored report up by Transid, so the name has to be set before
// it runs.
void TImportDiff::ReadIViewHeader(pugi::xml_document& doc) {
  pugi::xml_node header = doc.document_element().first_child();
  Transid = header.child_value("a0");
  Caption = header.child_value("a2");
  Stype = "IView";
}

// Returns true for a report not stored yet and false for a stored one; false does not mean that a
// difference was found. A stored report gets both models built and its own properties compared,
// while the five keyed lists have methods of their own that are not called here. In both cases the
// pending record moves to StructDiffList, even with no difference in it.
bool TImportDiff::CompareIView(pugi::xml_document& doc) {
  bool result = true;
  std::unique_ptr<TXDS> q = Qvpro->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select name from iviews where " + gf().SQLLower + "(name)= :name");
  q->AssignParams({TextParam("name", LowerCase(Transid))});
  q->open();
  const bool stored = !q->eof();
  q->close();
  if (stored) {
    // The provider reads a cached copy first; the stored row is what counts.
    if (IsPlainFileName(Transid + ".iviews")) {
      std::error_code ignored;
      std::filesystem::remove(
          JoinPath(JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName), Transid + ".iviews"), ignored);
    }
    // No document is passed, so this model is loaded through the provider. It has to be built
    // after the cached file is removed, or it could show that copy instead of the stored row.
    OldView = std::make_unique<TViewDef>(Qvpro, Transid, "", "");
    // The model keeps nodes of its document: it gets a copy of its own.
    auto copy = std::make_shared<pugi::xml_document>();
    copy->reset(doc);
    NewView = std::make_unique<TViewDef>(Qvpro, Transid, "", "", std::move(copy));
    result = false;
    // The new model goes first and the old one second, here and in the comparisons below; swapped,
    // an added item would be reported as deleted.
    CompareIViewProps(*NewView, *OldView, "IView", Transid);
  } else {
    // A new report is recorded as one created entry, without its columns or other parts, and no
    // models are built for it.
    StructDiff->CreatedDetailList.push_back({"IView", Transid});
  }
  StructDiffList.push_back(std::move(PendingDiff));
  return result;
}

// Ends the life of both models and of the references taken from them, so it belongs after the last
// list comparison. Calling it when no model was built does no harm.
void TImportDiff::FreeIViewModels() {
  OldView.reset();
  NewView.reset();
}

namespace {

// Fills the two key lists from the records' keys, lower-cased.
template <class Records, class Key>
void Keys(const Records& n, const Records& o, TStringList& nkeys, TStringList& okeys, Key key) {
  // The lists are members and are filled again for each comparison, so old keys have to go first.
  // One key is added per record, in record order, because PairReportList uses a key's position as
  // the index of its record; sorting a list or leaving out a repeated key would join keys to the
  // wrong records.
  nkeys.Clear();
  okeys.Clear();
  for (const auto& r : n) nkeys.Add(LowerCase(key(*r)));
  for (const auto& r : o) okeys.Add(LowerCase(key(*r)));
}

}  // namespace

// Turns the pairing into diff entries: a key in the new list alone is created, one in the old list
// alone is deleted, and a key in both sends the two records to props. With new columns amount and
// date and stored columns date and qty, amount is created, qty is deleted, and props gets new
// record 1 and old record 0 for date. The key lists must have been filled from these same records.
template <class Records, class Props>
void TImportDiff::PairReportList(const Records& n, const Records& o, TStringList& nkeys, TStringList& okeys,
                                 const std::string& SType, Props props) {
  // Created and deleted entries carry the lower-cased key as their name, so a column Amount
  // appears as amount.
  PairByKey(
      nkeys, okeys, [&](size_t i) { StructDiff->CreatedDetailList.push_back({SType, nkeys[i]}); },
      [&](size_t i) { StructDiff->DeletedDetailList.push_back({SType, okeys[i]}); },
      [&](size_t ni, size_t oi, const std::string& key) { props(*n[ni], *o[oi], SType, key); }, [] {});
}

// Columns are matched by name, ignoring case. A renamed column therefore shows as one deleted and
// one created, and a change of case alone shows nothing, as the name is not among the compared
// properties.
void TImportDiff::CompareColumns(TViewDef& n, TViewDef& o) {
  Keys(n.cols, o.cols, ncolslist, ocolslist, [](const TViewDef::TColData& c) { return c.columnname; });
  PairReportList(n.cols, o.cols, ncolslist, ocolslist, "Column",
                 [this](auto& a, auto& b, const std::string& t, const std::string& k) { CompareColumnProps(a, b, t, k); });
}

// Queries are matched by QueryName, so a changed statement under the same name is a property
// change, not a new query.
void TImportDiff::CompareSQLs(TViewDef& n, TViewDef& o) {
  Keys(n.sqls, o.sqls, nsqlslist, osqlslist, [](const TViewDef::TSQL& s) { return s.QueryName; });
  PairReportList(n.sqls, o.sqls, nsqlslist, osqlslist, "SQL",
                 [this](auto& a, auto& b, const std::string& t, const std::string& k) { CompareSQLProps(a, b, t, k); });
}

void TImportDiff::CompareParams(TViewDef& n, TViewDef& o) {
  Keys(n.params, o.params, nparamslist, oparamslist, [](const TViewDef::TParam& p) { return p.Name; });
  PairReportList(n.params, o.params, nparamslist, oparamslist, "Param",
                 [this](auto& a, auto& b, const std::string& t, const std::string& k) { CompareParamProps(a, b, t, k); });
}

// BlockedColumn serves as the identity of a sub-total: one moved to another column shows as
// deleted and created, and its other properties are not compared.
void TImportDiff::CompareSubTotals(TViewDef& n, TViewDef& o) {
  Keys(n.subtotals, o.subtotals, nsubtotalslist, osubtotalslist,
       [](const TViewDef::TSubTotal& s) { return s.BlockedColumn; });
  PairReportList(n.subtotals, o.subtotals, nsubtotalslist, osubtotalslist, "SubTotal",
                 [this](auto& a, auto& b, const std::string& t, const std::string& k) {
                   CompareSubTotalProps(a, b, t, k);
                 });
}

// Buttons have their Caption as key, so a new caption on an otherwise unchanged button reads as
// one button deleted and another created.
void TImportDiff::CompareButtons(TViewDef& n, TViewDef& o) {
  Keys(n.buttons, o.buttons, nbuttonslist, obuttonslist, [](const TViewDef::TButton& b) { return b.Caption; });
  PairReportList(n.buttons, o.buttons, nbuttonslist, obuttonslist, "Button",
                 [this](auto& a, auto& b, const std::string& t, const std::string& k) { CompareButtonProps(a, b, t, k); });
}

// A property takes part because it has a line here: one added to TViewDef stays out of the diff
// until it gets its own. T and N name the item a difference belongs to, here IView and the
// report's name, and the label names the property within it.
void TImportDiff::CompareIViewProps(TViewDef& n, TViewDef& o, const std::string& T, const std::string& N) {
  auto text = [&](const std::string& a, const std::string& b, const char* label) { CompareStrValue(a, b, T, N, label); };
  auto number = [&](int a, int b, const char* label) { CompareIntValue(a, b, T, N, label); };
  auto flag = [&](bool a, bool b, const char* label) { CompareBoolValue(a, b, T, N, label); };
  text(n.Name, o.Name, "Name");
  text(n.Caption, o.Caption, "Caption");
  text(n.LoadTStruct, o.LoadTStruct, "LoadTStruct");
  number(n.TrailingSpace, o.TrailingSpace, "TrailingSpace");
  number(n.LinesPerPage, o.LinesPerPage, "LinesPerPage");
  number(n.Factor, o.Factor, "Factor");
  flag(n.PrintPageTotal, o.PrintPageTotal, "PrintPageTotal");
  flag(n.RowSeparator, o.RowSeparator, "RowSeparator");
  flag(n.GrandTotal, o.GrandTotal, "GrandTotal");
  text(n.ExpressionSet, o.ExpressionSet, "ExpressionSet");
  text(n.GroupField, o.GroupField, "GroupField");
  text(n.Font, o.Font, "Font");
  text(n.CaptionColumn, o.CaptionColumn, "CaptionColumn");
  text(n.Folder, o.Folder, "Folder");
  text(n.PrinterSettings, o.PrinterSettings, "PrinterSettings");
  text(n.OptionType, o.OptionType, "OptionType");
  text(n.TotalSeparator, o.TotalSeparator, "TotalSeparator");
  text(n.DosGraphicMode, o.DosGraphicMode, "DosGraphicMode");
  flag(n.LineSpace, o.LineSpace, "LineSpace");
  flag(n.Condensed, o.Condensed, "Condensed");
  flag(n.ShowGraph, o.ShowGraph, "ShowGraph");
  flag(n.FitToPage, o.FitToPage, "FitToPage");
  flag(n.PrintLogo, o.PrintLogo, "PrintLogo");
  text(n.FilterExpression, o.FilterExpression, "FilterExpression");
  text(n.RecordIdColumn, o.RecordIdColumn, "RecordIdColumn");
  flag(n.HeadingLineSpace, o.HeadingLineSpace, "HeadingLineSpace");
  flag(n.ReportStyle, o.ReportStyle, "ReportStyle");
  flag(n.PrintIndexPage, o.PrintIndexPage, "PrintIndexPage");
  text(n.NextQueryName, o.NextQueryName, "NextQueryName");
  // TransId is a property of the report, apart from the importer's Transid, which holds the
  // report's own name.
  text(n.TransId, o.TransId, "TransId");
  text(n.PrinterName, o.PrinterName, "PrinterName");
  flag(n.AbsoluteCheck, o.AbsoluteCheck, "AbsoluteCheck");
  text(n.HeadingColor, o.HeadingColor, "HeadingColor");
  text(n.Heading1Font, o.Heading1Font, "Heading1Font");
  text(n.Heading2Font, o.Heading2Font, "Heading2Font");
  text(n.Heading3Font, o.Heading3Font, "Heading3Font");
  text(n.HeadRowColor, o.HeadRowColor, "HeadRowColor");
  text(n.HeadRowFont, o.HeadRowFont, "HeadRowFont");
  text(n.OddColor, o.OddColor, "OddColor");
  text(n.EvenColor, o.EvenColor, "EvenColor");
  // RowHeight, the paper measures, the number of copies and the four values from Left to Bottom
  // are held as text in TViewDef, so they take the text comparison and not the numeric one.
  text(n.RowHeight, o.RowHeight, "RowHeight");
  text(n.ReportHeading1, o.ReportHeading1, "ReportHeading1");
  text(n.ReportHeading2, o.ReportHeading2, "ReportHeading2");
  text(n.ReportHeading3, o.ReportHeading3, "ReportHeading3");
  text(n.PageFooter1, o.PageFooter1, "PageFooter1");
  text(n.PageFooter2, o.PageFooter2, "PageFooter2");
  text(n.PageFooter3, o.PageFooter3, "PageFooter3");
  text(n.ReportFooter1, o.ReportFooter1, "ReportFooter1");
  text(n.ReportFooter2, o.ReportFooter2, "ReportFooter2");
  text(n.ReportFooter3, o.ReportFooter3, "ReportFooter3");
  text(n.PaperSize, o.PaperSize, "PaperSize");
  text(n.PaperWidth, o.PaperWidth, "PaperWidth");
  text(n.PaperLength, o.PaperLength, "PaperLength");
  text(n.Source, o.Source, "Source");
  text(n.NoOfCopies, o.NoOfCopies, "NoOfCopies");
  text(n.Orientation, o.Orientation, "Orientation");
  text(n.Left, o.Left, "Left");
  text(n.Top, o.Top, "Top");
  text(n.Right, o.Right, "Right");
  text(n.Bottom, o.Bottom, "Bottom");
  text(n.ShowPrinterDialog, o.ShowPrinterDialog, "ShowPrinterDialog");
  text(n.OpeningCaption, o.OpeningCaption, "OpeningCaption");
  text(n.ClosingCaption, o.ClosingCaption, "ClosingCaption");
  flag(n.DetailsInFooter, o.DetailsInFooter, "DetailsInFooter");
  flag(n.HideFirstCol, o.HideFirstCol, "HideFirstCol");
  flag(n.HideColumnLines, o.HideColumnLines, "HideColumnLines");
  flag(n.DisplayParamWin, o.DisplayParamWin, "DisplayParamWin");
  text(n.OpenForm, o.OpenForm, "OpenForm");
  text(n.ExtractData, o.ExtractData, "ExtractData");
  text(n.BeforeFill, o.BeforeFill, "BeforeFill");
  text(n.Click, o.Click, "Click");
  text(n.DBlClick, o.DBlClick, "DBlClick");
  number(n.FixedRows, o.FixedRows, "FixedRows");
}

// Compares one column present in both reports. T and N keep apart labels that several kinds of
// item share, such as Click, which exists for the report and for its columns.
void TImportDiff::CompareColumnProps(TViewDef::TColData& n, TViewDef::TColData& o, const std::string& T,
                                     const std::string& N) {
  auto text = [&](const std::string& a, const std::string& b, const char* label) { CompareStrValue(a, b, T, N, label); };
  auto number = [&](int a, int b, const char* label) { CompareIntValue(a, b, T, N, label); };
  auto flag = [&](bool a, bool b, const char* label) { CompareBoolValue(a, b, T, N, label); };
  text(n.datatype, o.datatype, "Datatype");
  text(n.alignment, o.alignment, "Alignment");
  text(n.ColumnHeading, o.ColumnHeading, "ColumnHeading");
  text(n.colour, o.colour, "Colour");
  text(n.fontname, o.fontname, "FontName");
  text(n.fontcolor, o.fontcolor, "FontColor");
  text(n.click, o.click, "Click");
  text(n.dblclick, o.dblclick, "DblClick");
  text(n.font, o.font, "Font");
  // displayexprn is a number, while DisplayExpr further down is a text; their labels differ by the
  // last letter alone and must stay distinct.
  number(n.displayexprn, o.displayexprn, "DisplayExprn");
  number(n.width, o.width, "Width");
  // Pairing goes by name and not by place, so a changed column number shows here as a property,
  // not as a deleted and a created column.
  number(n.columnno, o.columnno, "ColumnNo");
  number(n.exprid, o.exprid, "ExprId");
  number(n.decimals, o.decimals, "Decimals");
  number(n.VIndex, o.VIndex, "VIndex");
  number(n.fontsize, o.fontsize, "fontsize");
  number(n.groupno, o.groupno, "GroupNo");
  flag(n.RunningTotal, o.RunningTotal, "RunningTotal");
  flag(n.ComputePost, o.ComputePost, "ComputePost");
  flag(n.ZeroOff, o.ZeroOff, "ZeroOff");
  flag(n.SetFactor, o.SetFactor, "SetFactor");
  flag(n.norepeat, o.norepeat, "NoRepeat");
  flag(n.hidden, o.hidden, "Hidden");
  flag(n.displaytotal, o.displaytotal, "DisplayTotal");
  flag(n.applycomma, o.applycomma, "ApplyComma");
  flag(n.fontbold, o.fontbold, "FontBold");
  flag(n.fontstrike, o.fontstrike, "FontStrike");
  flag(n.fontunderline, o.fontunderline, "FontUnderline");
  flag(n.fontitalic, o.fontitalic, "FontItalic");
  flag(n.colseperator, o.colseperator, "ColSeperator");
  text(n.QuerySQLName, o.QuerySQLName, "QuerySQLName");
  text(n.Expr, o.Expr, "Expr");
  text(n.DisplayExpr, o.DisplayExpr, "DisplayExpr");
  text(n.tablename, o.tablename, "TableName");
  text(n.searchname, o.searchname, "SearchName");
  text(n.groupheading, o.groupheading, "GroupHeading");
  text(n.actname, o.actname, "ActName");
  // cellFont is held as an XML node, so the documents behind both models must still be alive here.
  CompareNodeValue(n.cellFont, o.cellFont, T, N, "CellFont");
}

// QueryName is left out because it is the key that paired the two records, equal up to case.
void TImportDiff::CompareSQLProps(TViewDef::TSQL& n, TViewDef::TSQL& o, const std::string& T,
                                  const std::string& N) {
  CompareStrValue(n.SqlText, o.SqlText, T, N, "SqlText");
  CompareStrValue(n.RelationField, o.RelationField, T, N, "RelationField");
  CompareStrValue(n.SQLType, o.SQLType, T, N, "SQLType");
  CompareStrValue(n.PrimaryField, o.PrimaryField, T, N, "PrimaryField");
  CompareStrValue(n.SecondaryField, o.SecondaryField, T, N, "SecondaryField");
}

void TImportDiff::CompareParamProps(TViewDef::TParam& n, TViewDef::TParam& o, const std::string& T,
                                    const std::string& N) {
  auto text = [&](const std::string& a, const std::string& b, const char* label) { CompareStrValue(a, b, T, N, label); };
  auto flag = [&](bool a, bool b, const char* label) { CompareBoolValue(a, b, T, N, label); };
  text(n.QueryName, o.QueryName, "QueryName");
  text(n.Caption, o.Caption, "Caption");
  text(n.Datatype, o.Datatype, "Datatype");
  text(n.SourceField, o.SourceField, "SourceField");
  text(n.ParamValue, o.ParamValue, "ParamValue");
  flag(n.MultiSelect, o.MultiSelect, "MultiSelect");
  text(n.Expression, o.Expression, "Expression");
  text(n.ValidateExpression, o.ValidateExpression, "ValidateExpression");
  flag(n.Hidden, o.Hidden, "Hidden");
  text(n.ParamSqlName, o.ParamSqlName, "ParamSqlName");
  CompareIntValue(n.Decimals, o.Decimals, T, N, "Decimals");
  flag(n.SaveValue, o.SaveValue, "SaveValue");
  flag(n.DynamicParam, o.DynamicParam, "DynamicParam");
  text(n.ModeOfEntry, o.ModeOfEntry, "ModeOfEntry");
  // Deps is a node too, like a column's cellFont, and goes to the node comparison under the same
  // condition.
  CompareNodeValue(n.Deps, o.Deps, T, N, "Deps");
}

void TImportDiff::CompareSubTotalProps(TViewDef::TSubTotal& n, TViewDef::TSubTotal& o, const std::string& T,
                                       const std::string& N) {
  auto text = [&](const std::string& a, const std::string& b, const char* label) { CompareStrValue(a, b, T, N, label); };
  auto flag = [&](bool a, bool b, const char* label) { CompareBoolValue(a, b, T, N, label); };
  text(n.CaptionColumn, o.CaptionColumn, "CaptionColumn");
  text(n.HeaderCaption, o.HeaderCaption, "HeaderCaption");
  text(n.FooterCaption, o.FooterCaption, "FooterCaption");
  flag(n.LineSpace, o.LineSpace, "LineSpace");
  text(n.OPCaption, o.OPCaption, "OPCaption");
  text(n.ClCaption, o.ClCaption, "ClCaption");
  flag(n.LineSeperator, o.LineSeperator, "LineSeperator");
  text(n.TotalOrder, o.TotalOrder, "TotalOrder");
  flag(n.PageSkip, o.PageSkip, "PageSkip");
  CompareNodeValue(n.Advanced, o.Advanced, T, N, "Advanced");
  flag(n.TotalOnTop, o.TotalOnTop, "TotalOnTop");
}

// The caption is the key and is not compared again; a button kept under its caption can differ in
// these four values alone.
void TImportDiff::CompareButtonProps(TViewDef::TButton& n, TViewDef::TButton& o, const std::string& T,
                                     const std::string& N) {
  CompareBoolValue(n.Hidden, o.Hidden, T, N, "Hidden");
  CompareStrValue(n.Details, o.Details, T, N, "Details");
  // For a button OptionType is a yes/no value, while the report property with the same label is a
  // text.
  CompareBoolValue(n.OptionType, o.OptionType, T, N, "OptionType");
  CompareBoolValue(n.OptionValue, o.OptionValue, T, N, "OptionValue");
}

}  // namespace qv
