// TCreateStructure: the fill grids of a frame, each a query whose rows fill
// a grid frame, with the map of the query's columns onto the grid's fields;
// and the row loop the frame's components share.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

// Runs on the shared DXDS, which stays open on the current row while `fill` works, so `fill` must
// not reopen it. `view` and the column names are joined into the SQL text and must be constants
// from code; the form and frame names are bound, lower-cased to match the lower-cased columns. The
// nodes go under enode, which must be set beforehand.
void TCreateStructure::AddFrameComponents(const char* view, const std::string& frame, const char* kind,
                                          const char* label, const char* component,
                                          const std::function<void(TXDS&, pugi::xml_node)>& fill) {
  // Declared outside the try so the handler can name the row in hand; it is still empty when the
  // query itself fails.
  std::string name;
  try {
    const std::string& L = gf().SQLLower;
    OpenBound(*DXDS,
              std::string("select * from ") + view + " where " + L + "(stransid)= :ntransid and " + L +
                  "(dcname)=:dcnme",
              {LowerCase(FName), LowerCase(frame)});
    TXDS& ds = *DXDS;
    for (ds.first(); !ds.eof(); ds.next()) {
      name = Column(ds, "name");
      // Checked before the append, so a bad name leaves no node behind.
      CheckElementName(label, name);
      pugi::xml_node node = enode.append_child(name.c_str());
      // The defaults come first because this call appends children without looking for existing
      // ones; the row's values then go over them.
      CopyTemplateChildren(kind, node);
      node.append_attribute("cat") = kind;
      SetChild(node, "a1", name);
      fill(ds, node);
    }
    ds.close();
  } catch (...) {
    DXDS->close();
    const std::string named = std::string(component) + "(" + name + ")";
    // errstr keeps the message without the prefix: for grid g1 failing with "x", errstr is "x" and
    // the exception says "FillGrid(g1) - x".
    errstr = CutMessage(NamedFailure(CurrentFailureText(), named));
    throw QvException(named + " - " + errstr, CurrentFailureDetail());
  }
}

void TCreateStructure::AddFillGridNodes(const std::string& frame) {
  AddFrameComponents("v_fillgrid", frame, "fillgrid", "Fill grid", "FillGrid", [this](TXDS& ds, pugi::xml_node grid) {
    SetChild(grid, "a4", Column(ds, "caption"));
    SetChild(grid, "a5", Column(ds, "sql_editor_sql"));
    SetChild(grid, "a6", Column(ds, "targetdc"));
    SetChild(grid, "a10", Column(ds, "sourcedc"));
    SetChild(grid, "a8", TrueFalse(Column(ds, "multiselect")));
    SetChild(grid, "a9", TrueFalse(Column(ds, "autoshow")));
    SetChild(grid, "a11", TrueFalse(Column(ds, "vvalidate")));
    SetChild(grid, "a13", TrueFalse(Column(ds, "executeonsave")));
    SetChild(grid, "a14", TrueFalse(Column(ds, "firmbind")));
    SetChild(grid, "a15", Column(ds, "selecton"));
    SetChild(grid, "a59", Trim(Column(ds, "purpose")));
    SetChild(grid, "a16", Column(ds, "footerstring"));
    SetChild(grid, "a17", Column(ds, "validateexpression"));
    SetChild(grid, "a18", Column(ds, "addrows"));
    SetChild(grid, "a19", LowerCase(Column(ds, "columnproperty")));
    SetChild(grid, "a20", TrueFalse(Column(ds, "autoselectallrows")));
    // The catalogue section may already have supplied a7; a second one would split the map.
    pugi::xml_node a7 = grid.child("a7");
    if (!a7) a7 = grid.append_child("a7");
    SetFillGridMap(ds, a7);
  });
}

// For example, "cust,Customer,cname$amt,Amount,total" gives child cname with cap "Customer" and
// text "cust", then total with cap "Amount" and text "amt".
void TCreateStructure::SetFillGridMap(TXDS& ds, pugi::xml_node a7) {
  a7.append_attribute("gfld") = Column(ds, "groupfield").c_str();
  const std::string details = Column(ds, "mappingdetails");
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(details, i, '$');
    // A trailing "$" is harmless, but an empty item in the middle ends the map there.
    if (item.empty()) break;
    // An item without a usable target field fails the grid: leaving it out
    // would lose a column of the map without a word.
    const std::string target = TGeneralFunctions::GetNthString(item, 3, ',');
    CheckElementName("Fill grid map target", target);
    // Two items with the same target give two sibling elements, as append_child does not merge.
    pugi::xml_node column = a7.append_child(target.c_str());
    column.append_attribute("cap") = TGeneralFunctions::GetNthString(item, 2, ',').c_str();
    SetText(column, TGeneralFunctions::GetNthString(item, 1, ','));
  }
}

}  // namespace qv
