// TWorkflowRuntime: the approval history of a record, as a dataset and as the
// XML the form service answers, and the removal of an unapproved history.
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {

// The history table is the bound form's; a request's form id only selects it.
void RequireBoundForm(const std::string& transid, const std::string& bound) {
  // An empty bound form refuses every request, even one whose transid is empty too.
  if (bound.empty() || !SameText(Trim(transid), bound))
    throw QvException("'" + transid + "' is not the form of this workflow");
}

}  // namespace

// The check has to come first, because transid decides the table name that goes into the SQL text.
std::unique_ptr<TXDS> TWorkflowRuntime::GetViewHistoryCDS(const std::string& transid,
                                                         const std::string& recordid) {
  RequireBoundForm(transid, Ftransid);
  return Open(WorkflowHistorySql(DbType(), HistoryTable(transid), RecNum(recordid)));
}

// Turns each history row into a row element whose children are named after the query's columns. An
// inactive workflow answers the bare root before the form is even checked.
std::unique_ptr<pugi::xml_document> TWorkflowRuntime::SendHistory(const std::string& transid,
                                                                  const std::string& recordid) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  if (!Active) return doc;
  auto h = GetViewHistoryCDS(transid, recordid);
  const bool withDisplayQuery = !Trim(gf().LocalProps.child_value("unamesql")).empty();
  const TFormatSettings& fs = gf().ShortDateFormat;
  for (h->first(); !h->eof(); h->next()) {
    pugi::xml_node row = root.append_child("row");
    pugi::xml_node last;
    for (size_t c = 0; c < h->FieldCount(); ++c) {
      const TXField f = h->Fields(c);
      std::string text;
      // Columns are recognised by the aliases the history query gives them; renaming one there
      // would silently drop its formatting here. In the time pattern nn stands for minutes.
      if (SameText(f.FieldName(), "DateTime")) {
        const TDateTime dt = f.AsDateTime();
        text = DateToText(dt, fs) + " " + FormatDateTime("hh:nn", dt, fs);
      } else if (SameText(f.FieldName(), "Username")) {
        const std::string user = f.AsString();
        text = ResolveUserNames(Q(user));
        // The login name follows in brackets only when a display query is configured, as in
        // "CLERK(clerk)"; otherwise it would merely repeat the name.
        if (withDisplayQuery) text += "(" + user + ")";
      } else {
        text = f.AsString();
      }
      last = row.append_child(f.FieldName().c_str());
      last.text().set(text.c_str());
    }
    Trace("CDS Value : " + std::string(last.text().get()));
  }
  return doc;
}

// False means that the history was kept. True also comes back when there was nothing to delete.
bool TWorkflowRuntime::DeleteTransaction(const std::string& transid, const std::string& recordid) {
  RequireBoundForm(transid, Ftransid);
  const std::string table = HistoryTable(transid), rec = RecNum(recordid);
  // Only status 1 blocks the removal; status 4, which the history query words as Approved too,
  // does not.
  auto approved = Open("select * from " + table + " where recordid=" + rec + " and app_desc=1");
  if (!approved->isempty()) return false;
  Exec("delete from " + table + " where recordid=" + rec);
  return true;
}

}  // namespace qv
