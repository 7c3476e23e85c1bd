// The runs of a report's action on the rows the user selected: once per row
// through the report's form, once for all rows as one print, or on the
// report's rows alone (once per row, or once for scripts over all rows).
// Every value a row brings is an outside value of the engine it joins.
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uStringGrid.h"
#include "services/action/uActionJSON.h"
#include "services/action/uNexoActionObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "expression/uVarTypeLetter.h"

namespace qv {

namespace {

// The report's definition of column `name` (compared without regard to case).
pugi::xml_node ReportColumn(pugi::xml_node sroot, const std::string& name) {
  // The first match in document order wins. An empty node comes back when no column matches; it
  // tests false, so callers can declare and check it in one condition.
  for (pugi::xml_node n = sroot.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && SameText(n.name(), name)) return n;
  return {};
}

// Text and comment nodes are left out, so the size of the result is the true number of rows or
// columns.
std::vector<pugi::xml_node> Elements(pugi::xml_node parent) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) out.push_back(n);
  return out;
}

// RowCount and the length of each column must move together, since the callers index Cells by
// RowCount.
void AddGridRow(TStringGrid& grid) {
  ++grid.RowCount;
  for (auto& column : grid.Cells) column.emplace_back();
}

// Expects the task already in lower case, as both callers pass it.
bool ScriptTask(const std::string& task) { return task == "user defined task" || task == "scripts"; }

}  // namespace

// Picks the way to run from the action's task and apply setting and from whether a form is open in
// dbCall. The result does not tell success, as failures are raised: it is true when apply is blank
// or "current row", whatever its case and outer spaces.
bool TNexoActionObj::RunOnRows(const std::string& actname, const std::string& file, int fno, int actrow,
                               pugi::xml_node actions, pugi::xml_node varlist, pugi::xml_node sroot) {
  act->root = FindActionNode(actname, actions);
  // The action's first child decides the task. Absent nodes or attributes read as empty text in
  // pugixml, so such an action falls through to the row by row runs.
  const std::string task = LowerCase(act->root.first_child().attribute("task").value());
  const std::string apply = act->root.attribute("apply").value();
  const std::vector<pugi::xml_node> rows = Elements(varlist);
  // Holds the results of this call alone. The row by row runs add one entry per row, in row order,
  // while the one-time runs add none.
  rowValuesAfterRun.clear();
  if (apply == "All Selected Rows" && (task == "pdf" || task == "preview form" || task == "print form")) {
    RunOnSelectedRows(file, actname, actions, varlist, sroot);
  } else {
    // Scripts over all rows get a one-column grid of row numbers without a heading: three rows
    // give "1", "2", "3". The rows themselves are reached through rnode and the report's
    // definition through enode.
    if (!rows.empty() && apply == "All Selected Rows" && ScriptTask(task)) {
      if (!act->SelectedRowList) act->SelectedRowList = std::make_unique<TStringGrid>();
      TStringGrid& grid = *act->SelectedRowList;
      grid.Resize(1, static_cast<int>(rows.size()));
      for (size_t i = 0; i < rows.size(); ++i) grid.Cells[0][i] = std::to_string(i + 1);
      act->rnode = varlist;
      act->enode = sroot;
    }
    if (dbCall) {
      TStoreData& store = *dbCall->StoreData;
      TStructDef& sd = *dbCall->Struct;
      const std::string idColumn = LowerCase(ptable) + "id";
      for (pugi::xml_node row : rows) {
        std::string type = "c";
        // The record id is looked for as recordid, then RECORDID, then in a column named after the
        // table in any case: with ptable "Orders" that is "ordersid".
        pugi::xml_node id = row.child("recordid");
        if (!id) id = row.child("RECORDID");
        if (!id)
          for (pugi::xml_node col : Elements(row))
            if (LowerCase(col.name()) == idColumn) {
              id = col;
              break;
            }
        // A row without an id value loads no record. The load comes before the submits below, so
        // that the row's values go on top of the stored ones. An id that is no number raises and
        // ends the run, with the earlier rows already executed.
        if (const std::string value = id.text().get(); !value.empty()) {
          double number = 0;
          if (!TryTextToFloat(Trim(value), number)) throw QvException("'" + value + "' is not a valid floating point value");
          LoadReadableRecord(number);
          act->RecId = value;
        }
        if (rows.size() > 1) act->MultiDoc = true;
        // On just for the submits of this row; validation and the action itself run with it off.
        store.webdata = true;
        for (pugi::xml_node col : Elements(row)) {
          const std::string name = col.name();
          const std::string value = col.text().get();
          // A form field takes precedence over a report column of the same name. A column known to
          // neither is skipped, unlike in RunOnReportRows, which registers it anyway.
          if (TFld* f = sd.GetField(name)) {
            type = f->DataType;
            dbCall->SubmitValue(name, value, "", 0, 0, 0);
            Trace("Submit Value : name = " + name + " type =" + type + " value=" + value);
          } else if (pugi::xml_node def = ReportColumn(sroot, name)) {
            type = def.child("a4").text().get();
            dbCall->Parser->RegisterOutsideVar(name, VarTypeLetter(type), value);
            Trace("Register Value : name = " + name + " type =" + type + " value=" + value);
          }
        }
        store.ins_del_rows.Clear();
        store.webdata = false;
        // Validation runs only for the exact value "yes". A failure raises the validator's text,
        // so neither this row nor the ones after it are executed.
        if (pugi::xml_node node = FindActionNode(actname, actions);
            node && std::string(node.attribute("validate").value()) == "yes") {
          Trace("Validating before execution...");
          if (!dbCall->Validate->FillAndValidate(true)) throw QvException(dbCall->Validate->ErrorStr);
        }
        act->StoreData = &store;
        if (fno > 0 && actrow > 0) RegisterActiveRow(fno, actrow);
        RegisterParams(*XMLDoc, sroot, *dbCall->Parser);
        Trace("Calling action in docoreaction");
        Trace("Finding and executing action node :" + actname);
        act->CoreParser->RegisterOutsideVar("__file", 'c', file);
        WireFormEvents(false);
        ExecuteAction(actname, actions);
        // Read after the action has run and before the next row's values go in, so the entry shows
        // what the action left for this row.
        rowValuesAfterRun.push_back(RowValuesAfterRun(row, *act->CoreParser));
      }
    } else {
      RunOnReportRows(actname, file, actions, varlist, sroot);
    }
  }
  const std::string applied = LowerCase(Trim(apply));
  return applied.empty() || applied == "current row";
}

// The parameters are registered before the engine is handed to CoreParser, so they go over with
// the row values. The record id is then taken from recordid, or from the table's own id column if
// that is empty.
void TNexoActionObj::HandOverRowValues(const std::string& actname, pugi::xml_node sroot, TDunmereEVAL& engine) {
  RegisterParams(*XMLDoc, sroot, engine);
  Trace("Calling action in docoreaction");
  act->CoreParser->Assign(&engine);
  Trace("action name : " + actname);
  act->RecId = act->GetParamValue("recordid");
  if (act->RecId.empty() && !ptable.empty()) act->RecId = act->GetParamValue(ptable + "id");
}

void TNexoActionObj::RunOnSelectedRows(const std::string& file, const std::string& actname, pugi::xml_node actions,
                                       pugi::xml_node varlist, pugi::xml_node sroot) {
  // Row 0 is the heading, and the last row is kept blank for the next id. Ids 7 and 9 take the
  // grid from 2 rows to 3 and then 4; dropping the blank one at the end leaves the heading, 7 and
  // 9. With no rows the heading alone remains.
  act->SelectedRowList = std::make_unique<TStringGrid>();
  TStringGrid& grid = *act->SelectedRowList;
  grid.Resize(1, 2);
  grid.FixedRows = 1;
  grid.Cells[0][0] = "recordid";
  Trace("Registering FromIView Values : ");
  Trace("DunmereEval Creating ");
  auto engine = std::make_unique<TDunmereEVAL>(QvProvider);
  engine->RegisterOutsideVar("__file", 'c', file);
  Trace("DunmereEval Created ");
  const std::string idColumn = LowerCase(ptable) + "id";
  for (pugi::xml_node row : Elements(varlist)) {
    for (pugi::xml_node col : Elements(row)) {
      std::string type = "c";
      const std::string name = col.name();
      const std::string value = col.text().get();
      const std::string lower = LowerCase(name);
      if (lower == "recordid" || (dbCall && lower == idColumn)) {
        const int last = grid.RowCount - 1;
        grid.Cells[0][0] = name;
        grid.Cells[0][static_cast<size_t>(last)] = value;
        // The second column is made when the first row naming a print form turns up, at the grid's
        // present height, so rows before it have a blank there.
        if (pugi::xml_node form = row.child("f_printformname")) {
          if (grid.ColCount < 2) {
            ++grid.ColCount;
            grid.ColWidths.push_back(64);
            grid.Cells.emplace_back(static_cast<size_t>(grid.RowCount));
          }
          grid.Cells[1][0] = form.name();
          grid.Cells[1][static_cast<size_t>(last)] = form.text().get();
        }
        AddGridRow(grid);
      }
      Trace("Register Value : name = " + name + " value=" + value);
      // The type starts at "c" again for each column, and the name must match the definition's
      // case exactly, unlike in ReportColumn.
      if (pugi::xml_node def = sroot.child(name.c_str())) type = def.child("a4").text().get();
      engine->RegisterOutsideVar(name, VarTypeLetter(type), value);
      Trace("Register Value : name = " + name + " type =" + type + " value=" + value);
    }
  }
  HandOverRowValues(actname, sroot, *engine);
  // Takes off the blank row still waiting for an id, which would otherwise count as a selected
  // record.
  --grid.RowCount;
  for (auto& column : grid.Cells) column.pop_back();
  act->FromRemoteDoAction = true;
  if (!ptable.empty()) act->iviewtable = ptable;
  // Resets the flag and frees the grid even when ExecuteAction raises, so a later action on the
  // same object does not find them.
  struct Done {
    TDoCoreAction& a;
    ~Done() {
      a.FromRemoteDoAction = false;
      a.SelectedRowList.reset();
    }
  } done{*act};
  ExecuteAction(actname, actions);
}

void TNexoActionObj::RunOnReportRows(const std::string& actname, const std::string& file, pugi::xml_node actions,
                                     pugi::xml_node varlist, pugi::xml_node sroot) {
  Trace("Registering IVeiew Values : ");
  Trace("DunmereEval Creating ");
  // One engine serves all the rows, and nothing here clears it between them: a value stays
  // registered until a later row brings the same name.
  auto engine = std::make_unique<TDunmereEVAL>(QvProvider);
  engine->RegisterOutsideVar("__file", 'c', file);
  Trace("DunmereEval Created ");
  act->root = FindActionNode(actname, actions);
  const std::string task = LowerCase(act->root.first_child().attribute("task").value());
  const std::string apply = act->root.attribute("apply").value();
  // Scripts over all rows run once, with no row's values registered. Setting rnode here also
  // covers an empty selection, for which RunOnRows leaves it alone.
  if (apply == "All Selected Rows" && ScriptTask(task)) {
    HandOverRowValues(actname, sroot, *engine);
    act->rnode = varlist;
    ExecuteAction(actname, actions);
    return;
  }
  for (pugi::xml_node row : Elements(varlist)) {
    // A column the report does not define keeps the type of the one before.
    std::string type = "c";
    for (pugi::xml_node col : Elements(row)) {
      const std::string name = col.name();
      const std::string value = col.text().get();
      Trace("Register Value : name = " + name + " value=" + value);
      if (pugi::xml_node def = sroot.child(name.c_str())) type = def.child("a4").text().get();
      engine->RegisterOutsideVar(name, VarTypeLetter(type), value);
      Trace("Register Value : name = " + name + " type =" + type + " value=" + value);
    }
    // Repeated for each row, so that CoreParser and RecId follow the values just registered before
    // the action runs.
    HandOverRowValues(actname, sroot, *engine);
    ExecuteAction(actname, actions);
    rowValuesAfterRun.push_back(RowValuesAfterRun(row, *act->CoreParser));
  }
}

}  // namespace qv
