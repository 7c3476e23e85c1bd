// TCreateStructure: the form's toolbar from its QvToolBar rows under the
// comps node: the designer's default buttons, then the user's, each with its
// popup buttons to any depth and, for an API button, the API's details from
// executeapidef; in the form service, the fixed toolbar of a form without
// toolbar rows.
#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uTasks.h"

namespace qv {

namespace {

// Reads a form's toolbar rows from the database and writes them as button elements under cnode.
// AddToolbarStep is the way in: it fetches the rows without a parent and hands them to AddToolbar,
// which goes through them once for default buttons and once for the user's. AddToolbarButton
// writes one element with its API details and lets AddPopupButtons descend into the children,
// querying by parent key at each level. FName and cnode must be set before the step runs, as the
// queries and the new elements depend on them.
TToolbarRow ReadRow(TXDS& ds) {
  TToolbarRow r;
  r.key = Column(ds, "key");
  r.icon = Column(ds, "icon");
  r.title = Column(ds, "title");
  r.action = Column(ds, "action");
  r.script = Column(ds, "script");
  r.task = Column(ds, "task");
  // Read as optional because the queries for popup buttons and for the form service do not select
  // this column.
  r.api = OptionalColumn(ds, "api");
  r.folder = Column(ds, "folder");
  r.haschildren = Column(ds, "haschildren");
  r.footer = Column(ds, "footer");
  r.visible = Column(ds, "visible");
  r.position = Column(ds, "position");
  return r;
}

bool IsTrue(const std::string& value) { return LowerCase(value) == "true"; }

// An empty value or "no" gives "false"; the attribute is never left blank.
const char* TrueOrFalse(const std::string& value) { return IsTrue(value) ? "true" : "false"; }

// The four record-moving tasks, compared in lower case exactly as written; their buttons go under
// the heading instead of the toolbar.
bool IsHeadingTask(const std::string& task) {
  return task == "gofirst" || task == "goprior" || task == "gonext" || task == "golast";
}

// One button of the fixed toolbar. Its place in the array gives its element name, so Save, the
// sixth, becomes btn6 at "4,381,26,28"; inserting an entry renames those after it.
struct FixedButton {
  const char* hint;
  const char* task;
  bool heading;
  int left;
};

// The form service's toolbar of a form that designs none.
constexpr FixedButton kFixedButtons[] = {
    {"First", "gofirst", true, 179},     {"Previous", "goprior", true, 211}, {"Next", "gonext", true, 243},
    {"Last", "golast", true, 275},       {"New", "new", false, 353},         {"Save", "save", false, 381},
    {"Search", "search", false, 409},    {"Remove", "remove", false, 437},   {"Print", "print", false, 465},
    {"Preview", "preview", false, 493},  {"Attach", "attach", false, 521},   {"PDF", "pdf", false, 549},
    {"List View", "listview", false, 577}, {"Tasks", "tasks", false, 652},
};

// A folder column of "true" makes the button a folder, once.
void SetFolder(pugi::xml_node button, const std::string& folder) {
  // SetButtonProps may already have set folder for the "tasks" task, and a second attribute of
  // that name would make the element malformed.
  if (IsTrue(folder) && !button.attribute("folder")) button.append_attribute("folder") = "true";
}

std::string Tlhw(int left) { return "4," + std::to_string(left) + ",26,28"; }

}  // namespace

// Gives the select list that ReadRow relies on, so a column read there has to be added here too.
// The query needs the quoted form of key, while the result column is still named key.
std::string TCreateStructure::ToolbarColumns(bool withApi) const {
  // "key" is a reserved word on MySQL and MariaDB.
  const std::string key = IsMySqlFamily(Qvp->dbm->Connection->DbType) ? "`key`" : "key";
  return "title," + key + ",folder,action,task,script," + (withApi ? "api," : "") +
         "icon,parent,haschildren,ordno,footer,visible,position";
}

// Returns whether the form has toolbar rows of its own. It is false for the fixed toolbar as well,
// since that is not designed. A parent may be null or empty for a top-level row, and both are
// accepted because some engines store an empty string as null.
bool TCreateStructure::AddToolbarStep() {
  std::unique_ptr<TXDS> q = Qvp->dbm->GetXDS();
  // AddToolbar needs the row count at the start and passes over the rows twice.
  q->SetBuffered(true);
  // The form service's toolbar has no API buttons.
  OpenBound(*q,
            "select " + ToolbarColumns(!FormService()) +
                " from QvToolBar where name = :name and stype = :stype and (parent is null or parent = '') "
                "order by ordno",
            {FName, "tstruct"});
  const bool designed = !q->isempty();
  if (designed)
    AddToolbar(*q, std::to_string(q->RecordCount()));
  else if (FormService())
    AddFixedToolbar();
  q->close();
  return designed;
}

void TCreateStructure::AddToolbar(TXDS& rows, const std::string& count) {
  Trace("AddToolbar starts");
  cnode.append_attribute("dwbtb") = "true";
  // Counts top-level rows of both kinds, whatever they are named; popup rows are not in this
  // query.
  cnode.append_attribute("btn") = count.c_str();
  rows.first();
  // The user's numbers go on where the defaults stop: after three default buttons the first user
  // button has number 4.
  const int next = AddToolbarButtons(rows, 1, "default");
  AddToolbarButtons(rows, next, "userdefined");
  Trace("AddToolbar ends");
}

// Writes the buttons of one kind and returns the next free number. The rows are gone through from
// the start on each call, and those of the other kind are passed over.
int TCreateStructure::AddToolbarButtons(TXDS& rows, int first, const std::string& kind) {
  if (rows.isempty()) return 0;
  const bool defaults = kind == "default";
  int number = first;
  // Starts again for each kind, so the first default button and the first user button are both at
  // 179; the next ones follow at 214 and 249.
  int left = 179;
  for (rows.first(); !rows.eof(); rows.next()) {
    const TToolbarRow row = ReadRow(rows);
    // Default buttons name a task; the user's name none.
    if (row.task.empty() == defaults) continue;
    std::string name = "btn" + std::to_string(number);
    // A user button marked "f" or "F" is named by its key. It still uses up a number: u1, mail and
    // u3 after three defaults become btn4, mail and btn6.
    if (!defaults && LowerCase(row.haschildren) == "f") name = row.key;
    AddToolbarButton(name, row, left);
    left += 35;
    ++number;
  }
  return number;
}

pugi::xml_node TCreateStructure::AddToolbarButton(const std::string& nodename, const TToolbarRow& row, int left) {
  pugi::xml_node button;
  // Whatever fails inside, the popup levels included, comes out with the top-level button's key in
  // front.
  Wrapped("Toolbar(" + row.key + ") - ", "Toolbar(" + row.key + ")", [&] {
    // Checked before the element is added, because a key can hold blanks or colons that an element
    // name must not have.
    CheckElementName("Button", nodename);
    button = cnode.append_child(nodename.c_str());
    button.append_attribute("cat") = "btn";
    button.append_attribute("parent") = IsHeadingTask(row.task) ? "x__heading" : "x__toolbar";
    SetButtonProps(button, row, left);
    std::string api;
    if (!row.api.empty()) {
      AddButtonApi(button, row.api);
      api = row.api;
    }
    // Written for buttons without an API too, then as an empty value. An API name that is not
    // found stays here without an api child.
    button.append_attribute("api") = api.c_str();
    SetFolder(button, row.folder);
    // Only a capital "T" opens a popup level; "t" does not.
    if (row.haschildren == "T") {
      // The keys from the top button down to the current level, starting with the button itself so
      // that a popup with the same key is caught.
      std::vector<std::string> path{row.key};
      AddPopupButtons(button, row.key, path);
    }
  });
  return button;
}

// Sets what top-level and popup buttons have in common. The element must be new, since attributes
// are appended without looking for existing ones.
void TCreateStructure::SetButtonProps(pugi::xml_node node, const TToolbarRow& row, int left) {
  node.append_attribute("key") = row.key.c_str();
  node.append_attribute("caption") = row.title.c_str();
  node.append_attribute("sname") = ("t" + FName).c_str();
  node.append_attribute("tlhw") = Tlhw(left).c_str();
  node.append_attribute("flat") = "True";
  node.append_attribute("img") = "";
  node.append_attribute("position") = row.position.c_str();
  node.append_attribute("container") = "";
  node.append_attribute("hint") = row.title.c_str();
  // The action wins if both are given. Only when the script stands in for it does the script
  // attribute tell that the value is a script.
  const bool byScript = row.action.empty() && !row.script.empty();
  node.append_attribute("action") = (row.action.empty() ? row.script : row.action).c_str();
  if (byScript) node.append_attribute("script") = "true";
  node.append_attribute("task") = row.task.c_str();
  // A task without a shortcut letter leaves just "Ctrl+", while save gives "Ctrl+S".
  node.append_attribute("scut") = ("Ctrl+" + Trim(TTasks::TStructShortCutKey(row.task))).c_str();
  node.append_attribute("def") = "";
  node.append_attribute("font") = "Tahoma,8,clBlack,ffff";
  node.append_attribute("footer") = TrueOrFalse(row.footer);
  node.append_attribute("visible") = TrueOrFalse(row.visible);
  if (!row.icon.empty()) {
    pugi::xml_node icon = node.append_child("icon");
    // Split at the first bar: "fact_check|material-icons big" gives the text fact_check and the
    // class "material-icons big". Without a bar the whole value is the icon.
    const size_t bar = row.icon.find('|');
    if (bar == std::string::npos) {
      SetText(icon, row.icon);
    } else {
      SetText(icon.append_child("text"), row.icon.substr(0, bar));
      SetText(icon.append_child("addClass"), row.icon.substr(bar + 1));
    }
  }
  if (LowerCase(row.task) == "tasks") node.append_attribute("folder") = "true";
}

void TCreateStructure::AddButtonApi(pugi::xml_node node, const std::string& apiname) {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  // Both sides are lowered, so a button may spell the API name in another case.
  OpenBound(*ds, "select * from executeapidef where " + gf().SQLLower + "(execapidefname)=:apiname ",
            {LowerCase(apiname)});
  if (!ds->isempty()) {
    pugi::xml_node api = node.append_child("api");
    // Pairs the child element with its source column. An empty column still gives its element.
    const std::pair<const char*, const char*> columns[] = {
        {"url", "execapiurl"},          {"paramstr", "execapiparameterstring"},
        {"headerstr", "execapiheaderstring"}, {"reqstr", "execapirequeststring"},
        {"restype", "apiresponsetype"}, {"resformat", "apiresponseformat"},
        {"category", "apicategory"},    {"method", "execapimethod"}};
    for (const auto& [child, column] : columns) SetText(api.append_child(child), Column(*ds, column));
  }
  ds->close();
}

// Adds the popups of one parent and calls itself for those that have children. The path is shared
// by the levels and holds the ancestors of the rows being read.
void TCreateStructure::AddPopupButtons(pugi::xml_node node, const std::string& parentkey,
                                       std::vector<std::string>& path) {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  OpenBound(*ds,
            "select " + ToolbarColumns(false) +
                " from QvToolBar where name = :name and stype = :stype and parent = :parent order by ordno",
            {FName, "tstruct", parentkey});
  int number = 0;
  for (ds->first(); !ds->eof(); ds->next()) {
    const TToolbarRow row = ReadRow(*ds);
    // Numbered afresh under each parent and never named by key, so a popup's key needs no check as
    // an element name.
    pugi::xml_node pop = node.append_child(("pop" + std::to_string(++number)).c_str());
    SetButtonProps(pop, row, 0);
    SetFolder(pop, row.folder);
    if (row.haschildren != "T") continue;
    // A button that is its own ancestor would nest without end.
    if (std::find(path.begin(), path.end(), row.key) != path.end())
      throw QvException("the popup buttons of '" + row.key + "' contain the button itself");
    // Taken off again after the descent, so the same key may open a level in two separate
    // branches; just a key below itself is refused.
    path.push_back(row.key);
    AddPopupButtons(pop, row.key, path);
    path.pop_back();
  }
  ds->close();
}

void TCreateStructure::AddFixedToolbar() {
  // The count stays "0" although fourteen buttons follow, and dwbtb is not written: these are not
  // designed buttons.
  cnode.append_attribute("btn") = "0";
  int number = 0;
  for (const FixedButton& b : kFixedButtons) {
    pugi::xml_node button = cnode.append_child(("btn" + std::to_string(++number)).c_str());
    button.append_attribute("cat") = "btn";
    button.append_attribute("parent") = b.heading ? "x__heading" : "x__toolbar";
    button.append_attribute("hint") = b.hint;
    const std::string task = b.task;
    // The joined file name is a temporary that lives to the end of this statement, by which time
    // pugixml has copied it. listview gets an empty image.
    button.append_attribute("img") = task == "listview" ? "" : (task + ".bmp").c_str();
    button.append_attribute("task") = b.task;
    button.append_attribute("tlhw") = Tlhw(b.left).c_str();
  }
}

}  // namespace qv
