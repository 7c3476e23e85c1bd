#include "definitions/uIViewTables.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "definitions/uIViewTables_Read.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

using iviewtables::Attr;
using iviewtables::Need;

namespace {

constexpr const char* kMainLabel = "\\uIViewTables\\InsertIntoIViewMainTable - ";
constexpr const char* kDeleteLabel = "\\uIViewTables\\DeleteRecordsInIviewTables - ";
constexpr const char* kUpdateLabel = "\\uIViewTables\\UpdateIViewTables - ";
constexpr const char* kAtRunDeleteLabel = "\\uIViewTables\\UpdateIViewTablesAtRun on Deletion - ";
constexpr const char* kAtRunInsertLabel = "\\uIViewTables\\UpdateIViewTablesAtRun on Insetion - ";

// Where an IVIEWMAIN value comes from.
enum class TSource {
  Element,    // the text of the property element `code` of "iview" (required)
  Optional,   // the same, the column left out when the element is absent
  IviewAttr,  // the attribute `code` of "iview"
  PTable,     // the attribute ptable of a3
};
// How the value is written.
enum class TConv { AsIs, Flag, Parrange, PageSize };
// Which services write the column.
enum TServices : unsigned { kAction = 1, kForm = 2, kReport = 4, kAll = 7, kNotReport = 3 };

struct TMainColumn {
  const char* column;
  const char* letter;
  TSource source;
  const char* code;
  TConv conv;
  unsigned services;
};

// clang-format off
const TMainColumn kMainColumns[] = {
    {"HEADER1", "c", TSource::Element, "b9", TConv::AsIs, kAll},
    {"HEADER2", "c", TSource::Element, "b10", TConv::AsIs, kAll},
    {"HEADER3", "c", TSource::Element, "b11", TConv::AsIs, kAll},
    {"FOOTER1", "c", TSource::Element, "b15", TConv::AsIs, kNotReport},
    {"FOOTER2", "c", TSource::Element, "b16", TConv::AsIs, kNotReport},
    {"HIDEPROJNAME", "c", TSource::IviewAttr, "hideprojname", TConv::AsIs, kAction},
    {"HIDEREPORTDATE", "c", TSource::IviewAttr, "hidereportdate", TConv::AsIs, kAction},
    {"GRAND_TOTAL", "c", TSource::Element, "a11", TConv::Flag, kAll},
    {"DISPLAY_PARAMS", "c", TSource::Element, "a57", TConv::Flag, kAll},
    {"LOAD_TSTRUCT", "c", TSource::Element, "a3", TConv::AsIs, kAll},
    {"pTable", "c", TSource::PTable, "a3", TConv::AsIs, kNotReport},
    {"TRAILING_PAGE", "n", TSource::Element, "a4", TConv::AsIs, kAll},
    {"PRINTPAGE_TOTAL", "c", TSource::Element, "a5", TConv::Flag, kAll},
    {"EXPRESSION_SET", "c", TSource::Element, "a6", TConv::AsIs, kAll},
    {"GROUP_FIELD", "c", TSource::Element, "a7", TConv::AsIs, kAll},
    {"LINES_PER_PAGE", "n", TSource::Element, "a8", TConv::AsIs, kAll},
    {"FONT", "c", TSource::Element, "a9", TConv::AsIs, kAll},
    {"ROW_SEPERATOR", "c", TSource::Element, "a10", TConv::Flag, kAll},
    {"CAPTION_COLUMN", "c", TSource::Element, "a12", TConv::AsIs, kAll},
    {"FOLDER", "c", TSource::Element, "a13", TConv::AsIs, kAll},
    {"PRINTER_SETTINGS", "c", TSource::Element, "a14", TConv::AsIs, kAll},
    {"OPTION_TYPE", "c", TSource::Element, "a15", TConv::AsIs, kAll},
    {"TOTAL_SEPERATOR", "c", TSource::Element, "a16", TConv::AsIs, kAll},
    {"DOS_GRAPHIC_MODE", "c", TSource::Element, "a17", TConv::AsIs, kAll},
    {"LINE_SPACE", "c", TSource::Element, "a18", TConv::Flag, kAll},
    {"CONDENSED", "c", TSource::Element, "a19", TConv::Flag, kAll},
    {"PAGE_FOOTER1", "c", TSource::Element, "b12", TConv::AsIs, kAll},
    {"PAGE_FOOTER2", "c", TSource::Element, "b13", TConv::AsIs, kAll},
    {"PAGE_FOOTER3", "c", TSource::Element, "b14", TConv::AsIs, kAll},
    {"REPORT_FOOTER3", "c", TSource::Element, "b17", TConv::AsIs, kAll},
    {"RECORDID_COLUMN", "n", TSource::Element, "a35", TConv::AsIs, kAll},
    {"FILTER_EXPRESSION", "c", TSource::Element, "a31", TConv::AsIs, kAll},
    {"FACTOR", "n", TSource::Element, "a32", TConv::AsIs, kAll},
    {"PRINT_LOGO", "c", TSource::Element, "a33", TConv::Flag, kAll},
    {"HEADING_LINE_SPACE", "c", TSource::Element, "a34", TConv::Flag, kAll},
    {"DETAILS_IN_FOOTER", "c", TSource::IviewAttr, nullptr, TConv::Flag, kAll},  // b35, see below
    {"HEADER_ALIGN", "c", TSource::Optional, "b36", TConv::AsIs, kNotReport},
    {"FOOTER_ALIGN", "c", TSource::Optional, "b37", TConv::AsIs, kNotReport},
    {"NEXT_QUERYNAME", "c", TSource::Element, "a36", TConv::AsIs, kAll},
    {"TRANSID", "c", TSource::Element, "a37", TConv::AsIs, kAll},
    {"PRINTER_NAME", "c", TSource::Element, "a38", TConv::AsIs, kAll},
    {"REPORT_STYLE", "c", TSource::Element, "a39", TConv::Flag, kAll},
    {"PRINT_INDEXPAGE", "c", TSource::Element, "a40", TConv::Flag, kAll},
    {"HIDDEN", "c", TSource::Element, "a21", TConv::Flag, kAll},
    {"ABSOLUTE_CHECK", "c", TSource::Element, "a41", TConv::Flag, kAll},
    {"HEADING_COLOR", "c", TSource::Element, "a42", TConv::AsIs, kAll},
    {"HEADING1_FONT", "c", TSource::Element, "a43", TConv::AsIs, kAll},
    {"HEADING2_FONT", "c", TSource::Element, "a44", TConv::AsIs, kAll},
    {"HEADING3_FONT", "c", TSource::Element, "a45", TConv::AsIs, kAll},
    {"HEAD_ROWCOLOR", "c", TSource::Element, "a46", TConv::AsIs, kAll},
    {"HEAD_ROWFONT", "c", TSource::Element, "a47", TConv::AsIs, kAll},
    {"ODD_COLOR", "c", TSource::Element, "a48", TConv::AsIs, kAll},
    {"EVEN_COLOR", "c", TSource::Element, "a49", TConv::AsIs, kAll},
    {"ROW_HEIGHT", "n", TSource::Element, "a50", TConv::AsIs, kAll},
    {"FIXED_ROWS", "n", TSource::Element, "a60", TConv::AsIs, kAll},
    {"PAPER_SIZE", "c", TSource::Element, "b18", TConv::AsIs, kAll},
    {"SOURCE_KEY", "c", TSource::Element, "b21", TConv::AsIs, kAll},
    {"ORIENTATION", "c", TSource::Element, "b23", TConv::AsIs, kAll},
    {"NO_OF_COPIES", "n", TSource::Element, "b22", TConv::AsIs, kAll},
    {"OPEN_FORM", "c", TSource::Element, "a51", TConv::AsIs, kAll},
    {"EXTRACT_DATA", "c", TSource::Element, "a52", TConv::AsIs, kAll},
    {"BEFORE_FILL", "c", TSource::Element, "a53", TConv::AsIs, kAll},
    {"CLICK", "c", TSource::Element, "a54", TConv::AsIs, kAll},
    {"DBLCLICK", "c", TSource::Element, "a55", TConv::AsIs, kAll},
    {"HIDE_FIRSTCOL", "c", TSource::Element, "a63", TConv::Flag, kAll},
    {"HIDE_COLUMN_LINES", "c", TSource::Element, "a64", TConv::Flag, kAll},
    {"SH_GRAPH", "c", TSource::Optional, "a65", TConv::Flag, kAll},
    {"FITTOPAGE", "c", TSource::Optional, "a66", TConv::Flag, kAll},
    {"parrange", "n", TSource::IviewAttr, "parrange", TConv::Parrange, kNotReport},
    {"ViewType", "c", TSource::Optional, "b38", TConv::AsIs, kNotReport},
    {"Caching_Type", "c", TSource::Optional, "b39", TConv::AsIs, kNotReport},
    {"Page_Size", "n", TSource::Optional, "a51", TConv::PageSize, kNotReport},
};
// clang-format on

unsigned ServiceBit(int variant) { return 1u << variant; }

}  // namespace

TIViewTables::TIViewTables(TQvProvider* qvp) : qvpro(qvp) {
  TDBManager& dbm = *qvpro->dbm;
  cxds = dbm.GetXDS();
  Sxds = dbm.GetXDS();
  ixds = dbm.GetXDS();
  ixds->SetBuffered(true);
  const std::string& service = dbm.gf.CallService;
  variant_ = service == "NexoTStruct"     ? TVariant::Form
             : service == "NexoIViewRest" ? TVariant::Report
                                          : TVariant::Action;
  log_ = std::make_unique<TMirrorLog>(dbm.gf, "iviewtbl_service");
  ErrorMsg = log_->OpenError();
}

TIViewTables::~TIViewTables() {
  for (TXDS* ds : {cxds.get(), ixds.get(), Sxds.get()})
    if (ds) ds->close();
}

TGeneralFunctions& TIViewTables::gf() const { return qvpro->dbm->gf; }

// ---- Public operations

void TIViewTables::ReadRootNames() {
  iname = Attr(enode, "name");
  icaption = Attr(enode, "caption");
}

void TIViewTables::InsertIntoIViewTables() {
  ReadRootNames();
  ErrorMsg.clear();
  // A refused delete is logged like the mirror's other units; the rows follow.
  DeleteReportRows(nullptr);
  InsertIntoIViewMainTable();
  InsertIntoIViewColsTable();
  InsertIntoIviewSubTotalsTable();
  InsertIntoIviewButtonsTable();
  InsertIntoIviewParamsTable();
  InsertIntoIviewSqlTable();
  InsertIntoIviewHyperlinksTable();
}

void TIViewTables::DeleteRecordsInIviewTables() {
  std::vector<std::string> refused;
  DeleteReportRows(&refused);
  if (refused.empty()) return;
  // The client is told the statements; the database's own texts are the
  // operator's detail.
  std::string message, detail;
  for (const std::string& r : refused) {
    const std::string statement = r.substr(0, r.find(": "));
    message += (message.empty() ? "" : "; ") + statement + ": refused by the database";
    detail += (detail.empty() ? "" : "; ") + r;
  }
  throw QvException(message, detail);
}

void TIViewTables::DeleteReportRows(std::vector<std::string>* refused) {
  DeleteRows({"IVIEWMAIN", "IVIEWCOLS", "IVIEWBUTTONS", "IVIEWSUBTOTALS", "IVIEWPARAMS ",
              "IVIEWSQL", "IVIEWHYPLINK", "IVIEWHYPPARVAL"},
             kDeleteLabel, refused);
}

void TIViewTables::DeleteRows(std::initializer_list<const char*> tables, const char* label,
                              std::vector<std::string>* refused) {
  for (const char* table : tables) {
    // "IVIEWPARAMS " keeps the statement's two blanks before WHERE.
    const std::string sql =
        "delete from " + std::string(table) + " WHERE INAME =" + Quoted(iname);
    bool missing = false;
    std::string failure;
    const bool done = Unit(
        label,
        [&] {
          try {
            Execute(sql);
          } catch (const qv::sql::SqlError& e) {
            missing = e.TableMissing();
            throw;
          }
        },
        &failure);
    if (!done && !missing && refused) refused->push_back(sql + ": " + failure);
  }
}

void TIViewTables::UpdateIviewTablesAtRun() {
  gf().DoDebug.Msg("UpdateIViewTablesAtRun starts...");
  ReadRootNames();
  DeleteRows({"IVIEWMAIN", "IVIEWCOLS", "IVIEWPARAMS "}, kAtRunDeleteLabel);
  try {
    InsertIntoIViewMainTable();
    InsertIntoIViewColsTable();
    InsertIntoIviewParamsTable();
  } catch (const std::exception& e) {
    Report(kAtRunInsertLabel, e.what());
  }
  gf().DoDebug.Msg("UpdateIViewTablesAtRun ends.");
}

void TIViewTables::UpdateIViewTables() {
  ixds->close();
  ixds->SetSqlText("select distinct name from iviews");
  ixds->open();
  std::vector<std::string> names;
  for (ixds->first(); !ixds->eof(); ixds->next()) names.push_back(ixds->Fields(0).AsString());
  ixds->close();
  for (const std::string& name : names) {
    errorstr.clear();
    std::string failure;
    try {
      qvml = qvpro->GetStructure("iviews", name, "", "");
      enode = qvml->document_element();
      ReadRootNames();
      DeleteReportRows(nullptr);
      if (pnlBtm) pnlBtm("Storing Values to " + iname + "(IView) tables");
      InsertIntoIViewMainTable();
      InsertIntoIViewColsTable();
      InsertIntoIviewSubTotalsTable();
      InsertIntoIviewButtonsTable();
      InsertIntoIviewParamsTable();
      InsertIntoIviewSqlTable();
      InsertIntoIviewHyperlinksTable();
      failure = errorstr;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (failure.empty()) continue;
    Report(kUpdateLabel, failure);
    ErrorMsg = failure;
  }
}

// ---- The main table

void TIViewTables::InsertIntoIViewMainTable() {
  errorstr.clear();
  std::string failure;
  const bool ok = Unit(kMainLabel, [&] {
    pugi::xml_node iview = enode.child("iview");
    if (!iview) throw QvException("The definition of " + iname + " has no iview node");
    const unsigned service = ServiceBit(static_cast<int>(variant_));
    Column("INAME", iname, "c");
    Column("CAPTION", icaption, "c");
    for (const TMainColumn& c : kMainColumns) {
      if (!(c.services & service)) continue;
      std::string value;
      if (c.code == nullptr) {
        value = iview.child("b35").text().get();  // optional: absent reads "F"
      } else if (c.source == TSource::IviewAttr) {
        value = Attr(iview, c.code);
      } else if (c.source == TSource::PTable) {
        value = Attr(Need(iview, c.code), "ptable");
      } else if (c.source == TSource::Optional) {
        pugi::xml_node element = iview.child(c.code);
        if (!element) continue;
        value = element.text().get();
      } else {
        value = Need(iview, c.code).text().get();
      }
      switch (c.conv) {
        case TConv::AsIs: break;
        case TConv::Flag:
          // The report service keeps only the exact "True" as a hidden report.
          value = variant_ == TVariant::Report && std::string_view(c.column) == "HIDDEN"
                      ? (value == "True" ? "T" : "F")
                      : FlagColumn(value);
          break;
        case TConv::Parrange:
          value = Trim(value);
          if (value.empty()) value = "1";
          break;
        case TConv::PageSize: {
          // a51 also holds the open-form name: only a whole number is a page size.
          int size = 0;
          if (!TryTextToInt(value, size)) continue;
          break;
        }
      }
      Column(c.column, value, c.letter);
    }
    Store("IVIEWMAIN", "INAME =" + Quoted(iname));
  }, &failure);
  if (ok) return;
  errorstr = failure;
  ErrorMsg = failure;
}

// ---- Rows

bool TIViewTables::Unit(const char* label, const TUnit& work, std::string* failure, TXDS* ds) {
  TXDS* outer = rowds_;
  rowds_ = ds ? ds : cxds.get();
  rowds_->ClearEdit();
  std::string message;
  bool ok = false;
  try {
    work();
    ok = true;
  } catch (const std::exception& e) {
    message = e.what();
  }
  rowds_->ClearEdit();
  rowds_ = outer;
  if (ok) return true;
  Report(label, message);
  if (failure) *failure = message;
  return false;
}

void TIViewTables::Column(const char* column, const std::string& value, const char* letter) {
  if (letter[0] == 'n' && !Trim(value).empty()) {
    double number = 0;
    if (!TryTextToFloat(value, number, gf().LocDecimalSeparator))
      throw QvException("'" + value + "' is not a number for " + column);
  }
  rowds_->Submit(column, value, letter);
}

void TIViewTables::Store(const char* table, const std::string& where) {
  // Under a savepoint, so that a refused row leaves the caller's transaction usable.
  TXDS& ds = *rowds_;
  qvpro->dbm->Connection->UnderSavepoint([&] { ds.AddOrEdit(table, where); });
  ds.close();
}

void TIViewTables::Execute(const std::string& sql) {
  qvpro->dbm->Connection->UnderSavepoint([&] { qvpro->ExecSQL(sql, "", "", false); });
}

std::string TIViewTables::Quoted(const std::string& text) const {
  return QuotedSqlText(qvpro->dbm->Connection->DbType, text);
}

void TIViewTables::Report(const char* label, const std::string& message) {
  TGeneralFunctions& g = gf();
  if (qvpro) g.DoDebug.Log(g.Qvp_logstr + label + message);
  g.DoDebug.Msg(message);
  log_->Line(message);
}

}  // namespace qv
