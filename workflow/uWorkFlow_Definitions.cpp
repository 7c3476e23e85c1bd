// TWorkflow: saving, naming, listing and removing workflow definitions.
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "workflow/uWorkFlow.h"

namespace qv {

namespace {

// Stores each workflow definition as a QvWorkFlow row keyed by its name, which attachments in
// QvAttachWorkflow refer to as wkid. A new name comes from GetId, and SaveWorkflow writes the
// number in it to wno, the column GetId takes the next number from. The queries share Workqry
// through Select, so a loop over its rows must not call another method that selects; deletes go
// through Run and do not disturb it.
constexpr const char* kMailColumns[] = {"appemail", "mailcontent", "chkms", "url", "mailsub", "attach", "auth"};

std::string Flag(bool on) { return on ? "T" : "F"; }

}  // namespace

std::string TWorkflow::SaveWorkflow(const std::string& name, const std::string& caption,
                                    const pugi::xml_document& WorkXML, const std::string& mailcont,
                                    const std::string& chkurl, const std::string& chksub,
                                    bool chkmsoutlook, const std::string& chkattach, bool chkauth) {
  // WK12 gives 12. The number is read before anything is written, so a name without a whole number
  // leaves the table unchanged.
  const int number = TextToInt(name.size() > 2 ? name.substr(2) : std::string());
  auto row = Qvpro->dbm->GetXDS();
  row->Submit("name", name, "c");
  row->Submit("caption", caption, "c");
  row->Submit("wno", std::to_string(number), "n");
  bool mailColumns = true;
  // One missing column switches the whole mail group off, so a table without the full set still
  // takes the name, caption and number.
  for (const char* c : kMailColumns) mailColumns = mailColumns && Qvpro->FieldFound(c, "QvWorkFlow");
  if (mailColumns) {
    row->Submit("chkms", Flag(chkmsoutlook), "c");
    row->Submit("auth", Flag(chkauth), "c");
    // This flag is not passed in: it is T exactly when there is mail text.
    row->Submit("appemail", Flag(!mailcont.empty()), "c");
    row->Submit("url", chkurl, "c");
    row->Submit("mailsub", chksub, "c");
    row->Submit("mailcontent", mailcont, "c");
    row->Submit("attach", chkattach, "c");
  }
  const qv::sql::Params key{TextParam("name", name)};
  row->AddOrEdit("QvWorkFlow", "name = :name", key);
  std::ostringstream xml;
  WorkXML.save(xml, "", pugi::format_raw | pugi::format_no_declaration);
  std::istringstream props(xml.str());
  // The props go in as a memo, selected by the same name, once AddOrEdit has made sure of the row.
  Qvpro->dbm->WriteMemo("props", "QvWorkFlow", "name = :name", props, false, key);
  return "";
}

std::string TWorkflow::GetId() {
  Select("select max(wno) from QvWorkFlow", {});
  // The maximum is numeric, so WK9 and WK10 lead to WK11, where comparing the names as text would
  // put WK9 last. Nothing is reserved here; the number counts as used once SaveWorkflow stores it.
  const int64_t last = Workqry->isempty() ? 0 : Workqry->Fields(0).AsInteger();
  Workqry->close();
  return "WK" + std::to_string(last + 1);
}

std::string TWorkflow::GetId(const std::string& transid, const std::string& stype) {
  Select("select wkid from QvAttachWorkflow where transid = :transid and subtype = :stype",
         {{"transid", transid}, {"stype", stype}});
  const std::string wkid = Workqry->isempty() ? std::string() : Workqry->Fields(0).AsString();
  Workqry->close();
  return wkid;
}

bool TWorkflow::CheckDuplicate(const std::string& WkCaption) {
  // Both sides are lower-cased, the column by the database and the value here.
  Select("select name from QvWorkFlow where " + Lower() + "(caption) = :caption",
         {{"caption", LowerCase(WkCaption)}});
  return !Workqry->isempty();
}

bool TWorkflow::CheckDuplicateCaption(const std::string& wkname, const std::string& wkid) {
  // wkname carries the caption to look for and wkid the name of the definition to leave out, so
  // that it does not count as its own duplicate.
  Select("select name from QvWorkFlow where caption = :caption and name <> :name",
         {{"caption", wkname}, {"name", wkid}});
  return !Workqry->isempty();
}

std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid) {
  const std::string attached = "select wkid from QvAttachWorkflow where wkid = :wkid";
  Trace(attached);
  Select(attached, {{"wkid", wkid}});
  // A refusal is reported through the returned text, not an exception, so a caller must read the
  // message to tell the two results apart.
  if (!Workqry->isempty()) return "Workflow has been attached to a transaction. Cannot Remove.";
  const std::string remove = "delete from QvWorkFlow where name = :wkid";
  Trace(remove);
  Run(remove, {{"wkid", wkid}});
  return "Workflow " + wkname + " has been Removed";
}

std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid,
                              const std::string& /*Version*/) {
  // No check for attachments comes first, unlike in the other Remove; they are deleted with the
  // definition.
  for (const char* sql : {"delete from QvWorkFlow where name = :wkid",
                          "delete from QvAttachWorkflow where wkid = :wkid"}) {
    Trace(sql);
    Run(sql, {{"wkid", wkid}});
  }
  return "Workflow " + wkname + " has been Removed";
}

TStringList TWorkflow::ListWorkflows() {
  TStringList list;
  Select("select name, caption from QvWorkFlow order by name", {});
  for (Workqry->first(); !Workqry->eof(); Workqry->next())
    list.Add(Workqry->Fields(0).AsString() + "=" + Workqry->Fields(1).AsString());
  Workqry->close();
  return list;
}

TStringList TWorkflow::LoadTransactions() {
  TStringList list;
  // The loop below walks this XML and not Workqry, so GetWorkflowNames may select for each form.
  const auto forms = Qvpro->GetAllWorkFlowTStructs();
  if (!forms) return list;
  // These services run in service mode: each form carries its workflows.
  for (pugi::xml_node f : forms->document_element().children())
    list.Add(std::string(f.name()) + "=" + f.text().get() + "$" + GetWorkflowNames(f.name()));
  return list;
}

std::string TWorkflow::GetWorkflowNames(const std::string& transid) {
  Select("select a.name, a.caption from QvWorkFlow a, QvAttachWorkflow b where a.name = b.wkid and " +
             Lower() + "(b.transid) = :transid",
         {{"transid", LowerCase(transid)}});
  // Two attached workflows give WK1~Leave,WK2~Travel; none gives an empty text.
  std::string names;
  for (Workqry->first(); !Workqry->eof(); Workqry->next())
    names += (names.empty() ? "" : ",") + Workqry->Fields(0).AsString() + "~" + Workqry->Fields(1).AsString();
  Workqry->close();
  return names;
}

TStringList TWorkflow::GetWorkflowConditions(const std::string& transid, const std::string& wfname) {
  // A given form wins, and wfname is then ignored.
  const bool byForm = !transid.empty();
  const std::string param = byForm ? "transid" : "wkid";
  const std::string value = LowerCase(byForm ? transid : wfname);
  const std::string sql =
      byForm ? "select a.name, a.caption, " + Memo("b.condtext") +
                   " from QvAttachWorkflow b, QvWorkFlow a where a.name = b.wkid and " + Lower() +
                   "(b.transid) = :transid"
             : "select " + Memo("condtext") + ", wf_cancel, wf_edit, wf_reapproval, " +
                   Memo("wf_condition") + " from QvAttachWorkflow where " + Lower() + "(wkid) = :wkid";
  Trace(sql);
  Trace("");
  Trace("Param name : " + param);
  Trace("Param type : C");
  Trace("Param val : " + value);
  Select(sql, {{param, value}});
  TStringList list;
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    // The positions follow the select list chosen above, so a column added there shifts the ones
    // after it here.
    auto v = [&](size_t i) { return Workqry->Fields(i).AsString(); };
    list.Add(byForm ? v(0) + "~" + v(1) + "$" + v(2)
                    : v(0) + "~" + v(1) + "$" + v(2) + "$$" + v(3) + "$$$" + v(4));
  }
  Workqry->close();
  return list;
}

std::unique_ptr<pugi::xml_document> TWorkflow::GetWorkflowprops(const std::string& wfname) {
  std::stringstream memo;
  Qvpro->dbm->ReadMemo("props", "QvWorkFlow", "name = :name ", memo, {TextParam("name", wfname)});
  auto doc = std::make_unique<pugi::xml_document>();
  const std::string text = memo.str();
  // Text that does not parse is treated like empty text, so the result has a root element either
  // way.
  if (Trim(text).empty() || !doc->load_string(text.c_str()) || !doc->document_element())
    doc->load_string("<root></root>");
  return doc;
}

}  // namespace qv
