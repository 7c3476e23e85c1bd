// TWorkflow: attaching workflows to forms (single and multi-condition), the
// condition lines of a designer's condition text, and a form's history table
// and workflow columns.
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {

// Every character up to the blank counts as blank, as Trim counts it.
const std::string kBlanks = [] {
  std::string b;
  for (char c = 1; c <= ' '; ++c) b += c;
  return b;
}();

// Operator words in the order they are tried, with the symbol that stands
// for them while a condition is parsed and whether they take two values.
struct OperatorWord {
  const char* word;
  const char* symbol;
  int values;
};
// The order matters because the first word found anywhere in the condition wins. Less Than or
// Equal to must come before both Equal to and Less Than, which it contains, and Not Equal to and
// Not Contains before their shorter forms; otherwise x Not Equal to 5 would be read as Equal to
// with the field x Not.
constexpr OperatorWord kOperators[] = {
    {"Less Than or Equal to", "<=", 1}, {"Greater Than or Equal to", ">=", 1},
    {"Not Equal to", "#", 1},           {"Equal to", "=", 1},
    {"Less Than", "<", 1},              {"Greater Than", ">", 1},
    {"Between", ".", 2},                {"Not Contains", ".", 2},
    {"Contains", ".", 2},               {"Is Empty", ".", 0},
};

// Swaps the operator word for its symbol and splits there: amount Less Than or Equal to 500
// becomes amount <= 500, giving the field amount and the first value 500. A condition with none of
// the words still adds its line, with field, operator and values empty.
void AddConditionLine(const std::string& condition, pugi::xml_node node, int n, const std::string& joiner) {
  std::string field, op, v1, v2;
  for (const OperatorWord& o : kOperators) {
    if (condition.find(o.word) == std::string::npos) continue;
    const std::string text = TGeneralFunctions::FindAndReplace(condition, o.word, o.symbol);
    const size_t at = text.find(o.symbol);
    field = text.substr(0, at);
    // The word is stored, not the symbol, since four of the operators share the dot and could not
    // be told apart by it.
    op = o.word;
    const std::string after = Trim(text.substr(at + std::string(o.symbol).size()));
    if (o.values == 1) {
      v1 = after;
    } else if (o.values == 2) {
      const size_t comma = after.find(',');
      if (comma != std::string::npos) {
        v1 = after.substr(0, comma);
        v2 = after.substr(comma + 1);
      }
    }
    break;
  }
  pugi::xml_node line = node.append_child(("l" + std::to_string(n)).c_str());
  line.append_child("f").text().set(Trim(field).c_str());
  line.append_child("o").text().set(op.c_str());
  line.append_child("v1").text().set(v1.c_str());
  line.append_child("v2").text().set(v2.c_str());
  line.append_child("j").text().set(joiner.c_str());
}

// condtext, cancel, edit and reapproval from the columns of q at `from` on.
void AttachAttributes(pugi::xml_node e, const TXDS& q, size_t from) {
  // The names stand in the order of the select lists of both GetAttachDetails methods; a column
  // moved there must move here too.
  const char* names[] = {"condtext", "cancel", "edit", "reapproval"};
  for (size_t i = 0; i < 4; ++i) e.append_attribute(names[i]) = q.Fields(from + i).AsString().c_str();
}

std::string XmlOf(pugi::xml_node node) {
  std::ostringstream xml;
  node.print(xml, "", pugi::format_raw);
  return xml.str();
}

// schema ("" or "name.") + table, both plain SQL names; raises otherwise.
std::string TableName(const std::string& schema, const std::string& table) {
  // The dot is taken off just for the check: hr. is tested as hr, and the joined name keeps its
  // dot. Callers put the result straight into SQL text, where a table name cannot be bound.
  const std::string s = schema.ends_with('.') ? schema.substr(0, schema.size() - 1) : schema;
  if ((!schema.empty() && !IsSqlName(s)) || !IsSqlName(table))
    throw QvException("'" + schema + table + "' is not a table name");
  return schema + table;
}

}  // namespace

// ---- Single attachments

bool TWorkflow::SaveAttach(const std::string& wkid, const std::string& transid,
                           const std::string& wCondtion, const std::string& wCondtionstr,
                           const std::string& sCancel, const std::string& sEdit,
                           const std::string& sReapproval) {
  auto row = Qvpro->dbm->GetXDS();
  row->Submit("wkid", wkid, "c");
  row->Submit("transid", transid, "c");
  row->Submit("wf_condition", wCondtion, "c");
  row->Submit("condtext", wCondtionstr, "c");
  row->Submit("wf_cancel", sCancel, "c");
  row->Submit("wf_edit", sEdit, "c");
  row->Submit("wf_reapproval", sReapproval, "c");
  row->Submit("subtype", SType, "c");
  // The row is looked up by form and workflow together, so one form can hold several workflows,
  // and saving the same pair again updates its row. SType must be set beforehand, as it comes from
  // the object and not from a parameter.
  row->AddOrEdit("QvAttachWorkflow", "transid = :transid and wkid = :wkid",
                 {TextParam("transid", transid), TextParam("wkid", wkid)});
  return true;
}

void TWorkflow::SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid,
                               const std::string& transid, const std::string& Condtion,
                               const std::string& sCancel, const std::string& sEdit,
                               const std::string& sReapproval) {
  // An empty condition makes the workflow apply always; a written one that is
  // not an iif expression must not be stored as that.
  const size_t at = LowerCase(Condtion).find("iif");
  if (at == std::string::npos && !Trim(Condtion).empty())
    throw QvException("The condition of workflow " + wkid + " is not an iif expression: " + Condtion);
  // For x = IIF(a > 1, 2, 3) this stores IIF(a > 1, 2, 3): the search runs on a lower-cased copy,
  // but the cut is made in the original, so the letter case survives.
  const std::string expression = at == std::string::npos ? std::string() : Condtion.substr(at);
  SaveAttach(wkid, transid, expression, Condtionstr, sCancel, sEdit, sReapproval);
  createWorkTables(Wschema, transid + "Workflow", WPtable);
}

void TWorkflow::DeleteAttaches(const std::string& transid) {
  Run("delete from QvAttachWorkflow where transid = :transid", {{"transid", transid}});
}

std::unique_ptr<pugi::xml_document> TWorkflow::GetAttachDetails(const std::string& transid) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  Trace("<root/>");
  // The inner join leaves out attachments whose wkid matches no definition. Fields are read by
  // position below, with the four shared attributes starting at 2.
  Select("select b.wkid, a.caption, " + Memo("b.condtext") +
             ", b.wf_cancel, b.wf_edit, b.wf_reapproval from QvAttachWorkflow b, QvWorkFlow a "
             "where a.name = b.wkid and b.transid = :transid",
         {{"transid", transid}});
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    const std::string wkid = Trim(Workqry->Fields(0).AsString());
    if (!IsSqlName(wkid)) continue;  // not an element name
    pugi::xml_node e = root.append_child(wkid.c_str());
    e.append_attribute("caption") = Workqry->Fields(1).AsString().c_str();
    AttachAttributes(e, *Workqry, 2);
  }
  Workqry->close();
  Trace(XmlOf(root));
  return doc;
}

std::unique_ptr<pugi::xml_document> TWorkflow::GetAttachDetails(const std::string& transid,
                                                                const std::string& wkid) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  Trace("<root/>");
  Select("select " + Memo("condtext") +
             ", wf_cancel, wf_edit, wf_reapproval from QvAttachWorkflow where transid = :transid "
             "and wkid = :wkid",
         {{"transid", transid}, {"wkid", wkid}});
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    AttachAttributes(root.append_child("WORK"), *Workqry, 0);
  }
  Workqry->close();
  Trace(XmlOf(root));
  return doc;
}

void TWorkflow::RemoveCondition(const std::string& wkid, const std::string& Wf_condition,
                                const std::string& CONDTEXT) {
  // Replaces the texts and keeps the row. The filter is the workflow alone, so its attachments to
  // all forms are changed together.
  Run("update QvAttachWorkflow set wf_condition = :cond, condtext = :text where wkid = :wkid",
      {{"cond", Wf_condition}, {"text", CONDTEXT}, {"wkid", wkid}});
}

// ---- Multi-condition attachments

bool TWorkflow::SaveMultiCondAttach(const std::string& transid, const pugi::xml_document& AttachXML) {
  const qv::sql::Params key{TextParam("transid", transid)};
  auto row = Qvpro->dbm->GetXDS();
  row->Submit("transid", transid, "c");
  // The row is made sure of first, because the memo is then written into the row that this same
  // key selects.
  row->AddOrEdit("QvAttachWorkflow", "transid = :transid", key);
  std::ostringstream xml;
  AttachXML.save(xml, "", pugi::format_raw | pugi::format_no_declaration);
  std::istringstream memo(xml.str());
  Qvpro->dbm->WriteMemo("wf_condition", "QvAttachWorkflow", "transid = :transid", memo, false, key);
  return true;
}

void TWorkflow::SaveMultiCondAttachInfo(const std::string& transid, const pugi::xml_document& AttachXML) {
  SaveMultiCondAttach(transid, AttachXML);
  createWorkTables(Wschema, transid + "Workflow", WPtable);
}

std::unique_ptr<pugi::xml_document> TWorkflow::GetMultiCondAttachDetails(const std::string& transid) {
  auto doc = std::make_unique<pugi::xml_document>();
  const qv::sql::Params key{TextParam("transid", transid)};
  std::string text;
  if (Workqry->FindRecord("QvAttachWorkflow", "transid = :transid", key)) {
    std::stringstream memo;
    Qvpro->dbm->ReadMemo("wf_condition", "QvAttachWorkflow", "transid = :transid", memo, key);
    text = memo.str();
  }
  // The parse happens inside this test: blank text, text that does not parse and text without a
  // root element all end in an empty root, so the caller can rely on a document element being
  // there.
  if (Trim(text).empty() || !doc->load_string(text.c_str()) || !doc->document_element())
    doc->load_string("<root></root>");
  Trace(XmlOf(doc->document_element()));
  return doc;
}

// ---- Condition lines

void TWorkflow::ExtractFldFromConditon(const std::string& exprstr, pugi::xml_node Wfcondtext) {
  // (amount Greater Than 100) And (status Equal to Open) gives two lines: l1 with amount, Greater
  // Than, 100 and the joiner And, then l2 with status, Equal to, Open and an empty joiner. The
  // joiner thus belongs to the line before it, and an empty one marks the last line. Empty text
  // adds no line.
  int n = 1;
  std::string rest = exprstr;
  bool first = true;
  while (!rest.empty()) {
    std::string collected = first ? " " : "";
    first = false;
    size_t i = 0;
    while (i < rest.size()) {
      collected += rest[i++];
      // Collects one character at a time so that the nearest joiner ends the condition, whichever
      // of the two it is. The match is case sensitive and needs a blank on each side, so Android
      // does not split a condition.
      if (collected.find(" And ") != std::string::npos || collected.find(" Or ") != std::string::npos) break;
    }
    collected.erase(0, collected.find_first_not_of(kBlanks));
    std::string condition, joiner;
    size_t at;
    if ((at = collected.find(" And ")) != std::string::npos) {
      condition = Trim(collected.substr(0, at));
      joiner = "And";
    } else if ((at = collected.find(" Or ")) != std::string::npos) {
      condition = Trim(collected.substr(0, at));
      joiner = "Or";
    } else {
      condition = Trim(rest);
    }
    // The text inside the condition's parentheses.
    const size_t open = condition.find('(');
    const size_t from = open == std::string::npos ? 0 : open + 1;
    // Expects one pair of parentheses around the condition: (amount Greater Than 100) has 25
    // characters, so 23 are taken from position 1. The size test keeps the unsigned subtraction
    // from wrapping around on shorter text.
    const size_t length = condition.size() >= 2 ? condition.size() - 2 : 0;
    condition = Trim(from < condition.size() ? condition.substr(from, length) : std::string());
    AddConditionLine(condition, Wfcondtext, n, joiner);
    if (joiner.empty()) break;
    // i stands just behind that blank. The condition and its joiner word are dropped, so the text
    // shrinks on every turn and the loop ends.
    rest = rest.substr(i - 1);  // from the blank that ends the joiner
    ++n;
  }
}

// ---- The form's tables

void TWorkflow::GetSchemaAndTables(const std::string& transid) {
  Wschema.clear();
  const auto doc = Qvpro->GetStructure("tstructs", transid, "", "");
  if (doc) {
    // The tstruct element is expected ahead of the first dc, since the loop stops there and a
    // schema named later would not be read.
    for (pugi::xml_node c : doc->document_element().children()) {
      const std::string cat = c.attribute("cat").value();
      if (cat == "tstruct") Wschema = c.child_value("a24");
      if (cat == "dc") {
        WPtable = c.child_value("a5");
        break;  // the first frame's table is the primary table
      }
    }
  }
  if (!Trim(Wschema).empty()) Wschema = Trim(Wschema) + ".";
}

void TWorkflow::createWorkTables(const std::string& schname, const std::string& tabname,
                                 const std::string& Ptabname) {
  const std::string table = TableName(schname, tabname);
  if (!Qvpro->TableFound(TSqlName::Checked(table))) {
    try {
      Qvpro->CreateTable(table, HistoryTableColumns(DbType()));
    } catch (const std::exception& e) {
      // Just traced, because the second look at the table decides: if another session created it
      // in the meantime, the create fails but the table is there and work goes on.
      Trace("History table " + table + ": " + e.what());
    }
    if (!Qvpro->TableFound(TSqlName::Checked(table)))
      throw QvException("The history table " + table + " could not be created");
  }
  AlterPrimaryTable(schname + Ptabname);
}

bool TWorkflow::createWorkTables(const std::string& oldschema, const std::string& schname,
                                 const std::string& tabname, const std::string& /*ptabname*/) {
  const std::string target = TableName(schname, tabname), source = TableName(oldschema, tabname);
  // Only a host that can ask may overwrite or drop a table.
  auto agreed = [&](const std::string& question) { return OnConfirm && OnConfirm(question); };
  if (Qvpro->TableFound(TSqlName::Checked(target))) {
    if (!agreed("Table " + target + " already exists. Do you want to overwrite?")) return false;
    Qvpro->DropTable(target);
  }
  if (Qvpro->TableFound(TSqlName::Checked(source))) {
    try {
      // ms sql creates the copy through select into, the other branch through create table as
      // select. Both names have passed TableName before they are joined into the text.
      Run(DbType() == "ms sql" ? "select * into " + target + " from " + source
                               : "create table " + target + " as select * from " + source,
          {});
    } catch (const std::exception& e) {
      Trace("Copy of " + source + ": " + e.what());
      // Leaves before the question about dropping the source, so the source table stays when the
      // copy fails.
      return false;
    }
    if (agreed("Do you want to drop table " + source + "?")) Qvpro->DropTable(source);
  }
  return true;
}

void TWorkflow::AlterPrimaryTable(const std::string& ptabname) {
  try {
    // hr.orders is split into hr. and orders at the last dot, because TableName checks the two
    // parts separately.
    const size_t dot = ptabname.rfind('.');
    const std::string table = dot == std::string::npos
                                  ? TableName("", ptabname)
                                  : TableName(ptabname.substr(0, dot + 1), ptabname.substr(dot + 1));
    // The wkid column stands for all three: where it exists, nothing is added, so repeated calls
    // leave the table alone.
    if (!Qvpro->TableFound(TSqlName::Checked(table)) || Qvpro->FieldFound("wkid", TSqlName::Checked(table))) return;
    Qvpro->CreateField(table, "Wkid", "c", 15, 0);
    Qvpro->CreateField(table, "App_level", "n", 3, 0);
    Qvpro->CreateField(table, "App_desc", "n", 1, 0);
  } catch (const std::exception& e) {
    // A name refused by TableName ends here too, so createWorkTables still returns normally when
    // the primary table cannot be changed.
    Trace("Workflow columns of " + ptabname + ": " + e.what());
  }
}

}  // namespace qv
