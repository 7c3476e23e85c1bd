// The parameter and column design rows of a report made from its SQL.
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "definitions/uCreateIview.h"
#include "definitions/uDesignRows.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

std::string Prop(pugi::xml_node node, const char* code) { return node.child_value(code); }

// The highest order number of the report's rows in `table`, 0 when none.
int HighestOrder(TXDS& ds, const std::string& table, const std::string& quotedName) {
  ds.close();
  // Buffering is switched on here and nowhere else in these routines, while the callers go on to
  // rewind this same dataset with first() before each search.
  ds.SetBuffered(true);
  ds.SetSqlText("select max(ordno) as mordno from " + table + " where INAME =" + quotedName);
  ds.open();
  // SQL's max over no rows still returns one row, holding null, so this test alone does not cover
  // a report without rows; text that does not read as a number gives 0 as well.
  if (ds.isempty()) return 0;
  const std::string text = ds.fieldbyname("mordno").AsString();
  double value = 0;
  return TryTextToFloat(text, value) ? static_cast<int>(value) : 0;
}

}  // namespace

// Runs the body of a routine with tracing and one way of failing. A std::exception from the step
// leaves as a QvException that keeps only the message text. Because the routines nest, a failure
// in StoreParamDetails is logged there and again by StoreParams. A null `begins` leaves out the
// start message; the end message needs `traceEnd` and a step that did not throw.
void TCreateIview::Routine(const char* name, const char* begins, bool traceEnd,
                           const std::function<void()>& step) {
  if (begins) gf().DoDebug.Msg(std::string(name) + " module " + begins);
  try {
    step();
  } catch (const std::exception& e) {
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uCreateIView\\" + name + " - " + e.what());
    gf().DoDebug.Msg(std::string("Error in ") + name + " - " + e.what());
    throw QvException(e.what());
  }
  if (traceEnd) gf().DoDebug.Msg(std::string(name) + " module ends");
}

std::string TCreateIview::NewRecordId() {
  return FloatToFixedText(Qvpro->dbm->Gen_id(Qvpro->dbm->Connection));
}

// Needed wherever a value is joined into a statement, as in the selects and deletes here. The
// conditions given to AddOrEdit bind their values as parameters, so those take the raw text.
std::string TCreateIview::Quoted(const std::string& text) const {
  return QuotedSqlText(Qvpro->dbm->Connection->DbType, text);
}

std::string TCreateIview::ServerNow() const {
  return FormatDateTime("dd/mm/yyyy hh:nn:ss", Qvpro->dbm->GetServerDateTime());
}

void TCreateIview::StandardColumns(TXDS& ds) {
  const std::string now = ServerNow();
  ds.Submit("username", gf().username, "c");
  ds.Submit("createdby", gf().username, "c");
  ds.Submit("createdon", now, "d");
  ds.Submit("modifiedon", now, "d");
  ds.Submit("Cancel", "F", "c");
}

// Adds a row for each named parameter that has no Task1 row yet, then removes rows the text no
// longer names. An item reads name~type~value, the last two optional. An existing row is left as
// it is, even when the text now gives another type. LoadParams must come first: it fills vxds,
// which the search and the removal both read, and RecCount, from which the new numbers go on.
void TCreateIview::StoreParams(const std::string& paramtext) {
  Routine("StoreParams", "starts", true, [&] {
    LoadParams();
    ParamList.Clear();
    for (std::string& item : CommaItems(paramtext)) ParamList.Add(item);
    int count = 0;
    for (size_t k = 0; k < ParamList.Count(); ++k) {
      const std::vector<std::string> parts = SplitText(ParamList[k], '~');
      const std::string& name = parts[0];
      vxds->first();
      if (vxds->Locate("pname", name, "query_name", "Task1")) continue;
      // Only added parameters raise the count. With rows numbered 1, 2, 5 and 6, RecCount is 6 and
      // the first new one gets 7; a number freed by the removal below is not filled in this run.
      ++count;
      const std::string type = parts.size() > 1 ? LowerCase(parts[1]) : "";
      const std::string value = parts.size() > 2 ? parts[2] : "";
      gf().DoDebug.Msg("Adding param " + name);
      pugi::xml_node param = AddParamNode(name, type, RecCount + count);
      SetProperty(param, "a56", value);
      StoreParamDetails(param);
    }
    RemoveDeletedParams(paramtext);
  });
}

// RecCount is shared with LoadColumns, so it is the parameters' highest number only until that
// runs. vxds stays open for the caller.
void TCreateIview::LoadParams() {
  Routine("LoadParams", "begins", true, [&] {
    RecCount = HighestOrder(*vxds, "dwb_iviewparams", Quoted(iViewName));
    vxds->close();
    vxds->SetSqlText("select dwb_iviewparamsid,pname,query_name from  dwb_iviewparams where INAME =" +
                     Quoted(iViewName));
    vxds->open();
  });
}

// Writes one row through cxds, which StoreColDetails uses as well, so ClearEdit comes before the
// first Submit. vxds is not touched and keeps the caller's list.
void TCreateIview::StoreParamDetails(pugi::xml_node P) {
  Routine("StoreParamDetails", "begins", true, [&] {
    const std::string ord = P.attribute("ord").value();
    std::string picklist;
    // The end mark follows each choice, the last included: 1/North and 2/South give
    // 1~North@#2~South@#.
    for (pugi::xml_node c : P.child("a16").children())
      picklist += std::string(c.attribute("ci").value()) + "~" + c.attribute("cn").value() + "@#";
    TXDS& ds = *cxds;
    ds.ClearEdit();
    ds.Submit("INAME", iViewName, "c");
    ds.Submit("STYPE", "iview", "c");
    ds.Submit("PNAME", Prop(P, "a0"), "c");
    ds.Submit("PCAPTION", Prop(P, "a2"), "c");
    ds.Submit("DTYPE", DataTypeLetter(Prop(P, "a4")), "c");
    ds.Submit("SUGGESTIVE", FlagColumn(P.child("a6").attribute("sugg").value()), "c");
    ds.Submit("EXP", Prop(P, "a6"), "c");
    ds.Submit("VAL_EXP", Prop(P, "a10"), "c");
    ds.Submit("HIDDEN", FlagColumn(Prop(P, "a21")), "c");
    ds.Submit("DECIMALS", Prop(P, "a5"), "n");
    ds.Submit("PVALUE", Prop(P, "a56"), "c");
    ds.Submit("MOE", Prop(P, "a13"), "c");
    ds.Submit("SCRIPTTEXT", Prop(P, "a11"), "c");
    ds.Submit("BLOBNO", "1", "n");
    ds.Submit("PORD", ord, "n");
    ds.Submit("ordno", ord, "n");
    // With this mark RemoveDeletedParams can delete the row later; rows marked F are out of its
    // reach.
    ds.Submit("isqueryparam", "T", "c");
    ds.Submit("pixelwidth", "325", "n");
    ds.Submit("DEPS", P.child("a15").child_value("s"), "c");
    ds.Submit("MULTISELECT", FlagColumn(Prop(P, "a9")), "c");
    ds.Submit("DYNAMIC_PARAM", FlagColumn(Prop(P, "a14")), "c");
    ds.Submit("QUERY_NAME", Prop(P, "a1"), "c");
    ds.Submit("SAVE_VALUE", FlagColumn(Prop(P, "a12")), "c");
    if (P.child("a67")) ds.Submit("PARAM_WIDTH", Prop(P, "a67"), "n");
    ds.Submit("clrcache", FlagColumn(Prop(P, "a68")), "c");
    ds.Submit("Picklist_cols", picklist, "c");
    ds.Submit("dwb_iviewparamsid", NewRecordId(), "n");
    StandardColumns(ds);
    ds.AddOrEdit("dwb_iviewparams", "INAME = :iname and PNAME = :pname and query_name = 'Task1'",
                 {TextParam("iname", iViewName), TextParam("pname", Prop(P, "a0"))});
    ds.close();
  });
}

// Works on the list LoadParams read before the new rows were written. Text in the form name=type
// works too, because each ~ becomes = and the name ends at the first one; an entry with neither is
// all name. Case does not count, so PFROM~d~ keeps pfrom.
void TCreateIview::RemoveDeletedParams(const std::string& paramtext) {
  Routine("RemoveDeletedParams", "begins", true, [&] {
    std::string text = paramtext;
    for (char& c : text)
      if (c == '~') c = '=';
    std::vector<std::string> names;
    for (const std::string& entry : CommaItems(text)) names.push_back(entry.substr(0, entry.find('=')));
    std::vector<std::string> gone;
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      if (vxds->fieldbyname("query_name").AsString() != "Task1") continue;
      const std::string pname = vxds->fieldbyname("pname").AsString();
      bool named = false;
      for (const std::string& n : names) named = named || SameText(n, pname);
      if (!named) gone.push_back(pname);
    }
    // The names were gathered first, so the walk over vxds is finished before the table changes.
    // In SQL a null isqueryparam fails the <> test, so such a row stays, as one marked F does.
    for (const std::string& pname : gone)
      Qvpro->ExecSQL("delete from dwb_iviewparams where INAME = " + Quoted(iViewName) + " and PNAME = " +
                         Quoted(pname) + " and query_name = 'Task1' and isqueryparam <> 'F'",
                     "", "", false);
  });
}

// Expects vxds to be open on the report's own SQL, whose result fields it reads. StoreParams uses
// the same dataset for parameter rows, so the SQL has to be opened after that. Columns with a
// Task1 row are skipped and use no number: with 8 as the highest, three new columns get 9, 10 and
// 11.
void TCreateIview::StoreQueryCols() {
  Routine("StoreQueryCols", "begins", true, [&] {
    LoadColumns();
    int count = 0;
    for (size_t i = 0; i < vxds->FieldCount(); ++i) {
      const TXField field = vxds->Fields(i);
      const std::string name = LowerCase(field.FieldName());
      qxds->first();
      if (qxds->Locate("f_name", name, "query_name", "Task1")) continue;
      gf().DoDebug.Msg("Adding node for column " + name);
      ++count;
      StoreColDetails(AddQueryColNode(name, field, i), RecCount + count);
    }
    RemoveDeletedCols();
  });
}

void TCreateIview::LoadColumns() {
  Routine("LoadColumns", "begins", true, [&] {
    RecCount = HighestOrder(*qxds, "dwb_iviewcols", Quoted(iViewName));
    qxds->close();
    qxds->SetSqlText("select dwb_iviewcolsid,F_NAME,query_name from  dwb_iviewcols where INAME =" +
                     Quoted(iViewName));
    qxds->open();
  });
}

// A node of another category writes nothing, yet cxds is closed either way.
void TCreateIview::StoreColDetails(pugi::xml_node C, int ordno) {
  Routine("StoreColDetails", "begins", false, [&] {
    const std::string cat = C.attribute("cat").value();
    if (cat == "querycol" || cat == "column") {
      TXDS& ds = *cxds;
      ds.ClearEdit();
      ds.Submit("INAME", iViewName, "c");
      ds.Submit("STYPE", "iview", "c");
      ds.Submit("ICAPTION", iViewCap, "c");
      ds.Submit("F_NAME", Prop(C, "a2"), "c");
      ds.Submit("F_CAPTION", Prop(C, "a3"), "c");
      ds.Submit("DECIMALS", Prop(C, "a5"), "n");
      ds.Submit("DATATYPE", DataTypeLetter(Prop(C, "a4")), "c");
      ds.Submit("HIDDEN", FlagColumn(Prop(C, "a21")), "c");
      ds.Submit("EXPRESSION", Prop(C, "a6"), "c");
      ds.Submit("RUNNING_TOTAL", FlagColumn(Prop(C, "a7")), "c");
      ds.Submit("DISPLAY_TOTAL", FlagColumn(Prop(C, "a8")), "c");
      ds.Submit("Colcat", cat, "c");
      ds.Submit("ordno", std::to_string(ordno), "n");
      ds.Submit("isquerycol", "T", "c");
      // A node of category column has no query name submitted, and RemoveDeletedCols passes over
      // rows whose query name is not Task1.
      if (cat == "querycol") ds.Submit("QUERY_NAME", Prop(C, "a1"), "c");
      ds.Submit("NO_REPEAT", FlagColumn(Prop(C, "a13")), "c");
      ds.Submit("APPLY_COMMA", FlagColumn(Prop(C, "a10")), "c");
      ds.Submit("SET_FACTOR", FlagColumn(Prop(C, "a11")), "c");
      ds.Submit("ALIGNMENT", Prop(C, "a14"), "c");
      ds.Submit("COL_SEPERATOR", FlagColumn(Prop(C, "a15")), "c");
      ds.Submit("ZERO_OFF", FlagColumn(Prop(C, "a16")), "c");
      ds.Submit("COMPUTE_POST", FlagColumn(Prop(C, "a19")), "c");
      ds.Submit("COLOR", "", "c");
      ds.Submit("FONT", "", "c");
      ds.Submit("COLUMN_WIDTH", Prop(C, "a17"), "n");
      ds.Submit("DISP_EXPR", Prop(C, "a18"), "c");
      ds.Submit("BEFORE_FILL", Prop(C, "a53"), "c");
      ds.Submit("CLICK", Prop(C, "a54"), "c");
      ds.Submit("DBLCLICK", Prop(C, "a55"), "c");
      ds.Submit("TABLE_NAME", Prop(C, "a58"), "c");
      ds.Submit("SEARCH_NAME", Prop(C, "a59"), "c");
      ds.Submit("GROUP_NO", Prop(C, "a61"), "n");
      ds.Submit("GROUP_HEADING", Prop(C, "a62"), "c");
      ds.Submit("SET_CELLFONT", "", "c");
      ds.Submit("dwb_iviewcolsid", NewRecordId(), "n");
      StandardColumns(ds);
      ds.AddOrEdit("dwb_iviewcols", "INAME = :iname and F_NAME = :fname and query_name = 'Task1'",
                   {TextParam("iname", iViewName), TextParam("fname", Prop(C, "a2"))});
    }
    cxds->close();
  });
}

// Needs both datasets open: qxds with the stored rows and vxds with the current result fields. A
// row marked F can land in the list of names too; the condition in the delete is what keeps it.
void TCreateIview::RemoveDeletedCols() {
  Routine("RemoveDeletedCols", "begins", true, [&] {
    std::vector<std::string> gone;
    for (qxds->first(); !qxds->eof(); qxds->next()) {
      if (qxds->fieldbyname("query_name").AsString() != "Task1") continue;
      const std::string fname = qxds->fieldbyname("f_name").AsString();
      if (!vxds->findfield(fname)) gone.push_back(fname);
    }
    for (const std::string& fname : gone)
      Qvpro->ExecSQL("delete from dwb_iviewcols where INAME = " + Quoted(iViewName) + " and f_name = " +
                         Quoted(fname) + " and query_name = 'Task1' and isquerycol <> 'F'",
                     "", "", false);
  });
}

}  // namespace qv
