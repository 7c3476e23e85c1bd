/*
 * Supplies the task and event names offered for reports and forms, and turns them into popup
 * menus. The list methods append fixed names chosen by structure type and, through ReportVariant,
 * by the calling service, so one type can yield different lists. tasksPopup starts from the
 * run-time list of QuvexTaskList, adds the definition's own actions, and then filters, disables,
 * captions and numbers each entry. A leading underscore in those run-time lists is a marker for
 * tasksPopup, which strips it before the name is shown.
 */
#include "structuretools/uTasks.h"

#include <initializer_list>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Nothing is cleared, so names are added behind whatever the list already holds. FillActionEvents
// therefore empties its list before it calls this.
void Append(TStringList& list, std::initializer_list<const char*> items) {
  for (const char* item : items) list.Add(item);
}

// The task is lowered and loses one leading underscore before the lookup, so "_Print Form" finds
// "print form". The names in a table must be in lower case, or they can never match. An unknown
// task gives an empty text.
std::string Letter(const std::string& task, std::initializer_list<std::pair<const char*, const char*>> table) {
  std::string key = LowerCase(task);
  if (key.starts_with("_")) key.erase(0, 1);
  for (const auto& [name, letter] : table)
    if (key == name) return letter;
  return {};
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The features a list view's form allows: "P" print, "A" attach, "T" track,
// "R" regenerate, each unless its attribute says otherwise.
std::string GetFormTaskFlags(pugi::xml_node root) {
  std::string flags;
  // The first entry is spelled as a std::pair so that the element type of the list can be deduced;
  // the bare braces behind it convert to that type.
  for (const auto& [attribute, letter] : {std::pair{"pform", "P"}, {"attach", "A"}, {"track", "T"}, {"regen", "R"}}) {
    const std::string v = root.attribute(attribute).value();
    // A missing attribute reads as empty and allows the feature; any value other than exactly "t"
    // denies it. With pform="f" and the others absent the result is "ATR".
    if (v.empty() || v == "t") flags += letter;
  }
  return flags;
}

}  // namespace

TTasks::TTasks(TQvProvider* QvPro) : qvp(QvPro) {}

// Without a provider or a database manager the answer is false, so the lists of the other services
// apply.
bool TTasks::ReportVariant() const {
  return qvp && qvp->dbm && qvp->dbm->gf.CallService == "NexoIViewRest";
}

// A missing provider or manager counts as running in a service; tasksPopup then leaves the click
// handlers unset.
bool TTasks::InService() const { return !qvp || !qvp->dbm || qvp->dbm->gf.IsService; }

void TTasks::DefualtIviewTasks(TStringList& tasks) const {
  Append(tasks, {"", "tasks", "new", "delete", "find", "print", "preview", "dosprint", "params", "select row"});
  // The position matters to the resulting order: "search" lands between "select row" and
  // "tbmarking".
  if (ReportVariant()) tasks.Add("search");
  Append(tasks, {"tbmarking", "to xl", "view", "first", "prev", "next", "last", "printersetting", "regenerate packets"});
}

void TTasks::DefaultTStructTasks(TStringList& tasks) const {
  Append(tasks, {"", "new", "save", "search", "remove", "regenerate packets", "tasks", "view history"});
}

void TTasks::DefaultTStructBtnTasks(TStringList& tasks) const {
  Append(tasks, {"", "new", "save", "search", "remove", "print", "preview", "attach", "pdf", "goprior", "gonext",
                 "gofirst", "golast", "view history", "clear form", "regenerate packets", "tasks"});
}

// The comparison is exact, and an unknown type or the report service adds nothing. These names
// have no underscore markers, unlike the run-time lists of QuvexTaskList.
void TTasks::RunTimeTasks(TStringList& tasks, const std::string& stype) const {
  if (ReportVariant()) return;
  if (stype == "tstructrun") Append(tasks, {"Attach", "Print", "Preview", "PDF", "View History"});
  else if (stype == "iviewrun")
    Append(tasks, {"Find", "Print", "Preview", "Params", "Preview Form", "Print Form", "PDF", "Save As", "To XL",
                   "View Attachment"});
}

void TTasks::QuvexTaskList(TStringList& slist, const std::string& stype) const {
  const bool report = ReportVariant();
  // The report service's catalogue names "User Defined Task" where the
  // others name "Scripts", and has "DBF Import" after "CSV Import".
  const char* scripts = report ? "User Defined Task" : "Scripts";
  // Called in the middle of a list, so that the import names keep their place between the names
  // added before and after it.
  auto csv = [&] {
    slist.Add("CSV Import");
    if (report) slist.Add("DBF Import");
  };
  if (stype == "iview") {
    Append(slist, {"Attach", "Cancel Transaction", "Close Window", "Import Into Grid"});
    csv();
    Append(slist, {"Delete Transaction", "EMail", "Excel Import", "Load Transaction", "New", "Open TStruct",
                   "Open Iview", "Page Load", "Page Open", "Preview Form", "Print Form", "PDF", "Post", "Refresh",
                   "Regenerate Packets", "Save", "Select Row", "Show Message", "To XL", scripts, "XCall",
                   "XML Export", "XML Import", "View Attachment"});
  } else if (stype == "iviewrun") {
    // The underscore marks tasks that tasksPopup disables when the report has no associated form.
    // Adding or removing one here changes when the entry is enabled, not just its spelling.
    Append(slist, {"_Delete", "Find", "_New", "Print", "Preview", "Params", "_Preview Form", "_Print Form", "_PDF",
                   "_Regenerate Packets", "Save As", "To XL", "View Attachment"});
  } else if (stype == "tstructrun") {
    Append(slist, {"_Attach", "New", "Remove", "_Print", "_Preview", "_PDF", "_Regenerate Packets", "Save", "Search",
                   "_View History"});
  } else if (stype == "tstructweb") {
    Append(slist, {"Set Value", "Field Access", "User Defined Task"});
  } else if (stype == "tstruct" && report) {
    Append(slist, {"Attach", "Cancel Transaction", "Close Window", "Clear Form", "Import Into Grid", "CSV Import",
                   "DBF Import", "Delete Transaction", "EMail", "Excel Import", "Field Access", "Fill",
                   "Load Transaction", "New", "Open TStruct", "Open Iview", "Page Load", "Page Open", "Preview Form",
                   "Print Form", "PDF", "Regenerate Packets", "Remote Save", "Remote Del", "Remote Load",
                   "Remote ExecSql", "Save", "Save As", "Set Value", "Show Message", "User Defined Task", "XCall",
                   "XML Export", "XML Import", "View Attachment"});
  } else if (stype == "tstruct") {
    Append(slist, {"Attach", "Cancel Transaction", "Close Window", "Clear Form", "Import Into Grid", "CSV Import",
                   "Delete Transaction", "EMail", "Excel Import", "Field Access", "Fill", "Load Transaction", "New",
                   "Open TStruct", "Open Iview", "Page Load", "Page Open", "Preview Form", "Print Form", "PDF",
                   "Resend", "Save", "Save As", "Set Value", "Show Message", "Scripts", "View Attachment"});
  } else {
    // Any type not named above, an empty one included, gets this general list.
    Append(slist, {"Attach", "Cancel Transaction", "Close Window", "Clear Form", "Import Into Grid"});
    csv();
    Append(slist, {"Delete Transaction", "EMail", "Excel Import", "Field Access", "Fill", "Load Transaction", "New",
                   "Open TStruct", "Open Iview", "Page Load", "Page Open", "Refresh", "Preview Form", "Print Form",
                   "PDF", "Post", "Regenerate Packets", "Remote Save", "Remote Del", "Remote Load", "Remote ExecSql",
                   "Save", "Save As", "Set Value", "Select Row", "Show Message", "Post From Sql Result", "To XL",
                   scripts, "XCall", "XML Export", "XML Import", "View Attachment"});
  }
}

// "pdf" and "refresh" share R; of the two, the run-time report list contains only PDF.
std::string TTasks::shortcutkey(const std::string& task) {
  return Letter(task, {{"attach", "H"}, {"customize", "Z"}, {"cancel", "L"}, {"delete", "D"}, {"email", "E"},
                       {"find", "F"}, {"new", "N"}, {"print", "P"}, {"preview", "W"}, {"params", "M"},
                       {"preview form", "I"}, {"print form", "T"}, {"post", "O"}, {"refresh", "R"},
                       {"save as", "A"}, {"to xl", "X"}, {"view attachment", "B"}, {"pdf", "R"}});
}

// Forms have their own table because the names differ: D belongs to "remove" and F to "search",
// where reports use "delete" and "find". Of the run-time form tasks only "Regenerate Packets" has
// no letter.
std::string TTasks::TStructShortCutKey(const std::string& task) {
  return Letter(task, {{"attach", "H"}, {"remove", "D"}, {"email", "E"}, {"search", "F"}, {"save", "S"},
                       {"new", "N"}, {"print", "P"}, {"preview", "W"}, {"save as", "A"}, {"pdf", "R"},
                       {"view history", "Y"}});
}

void TTasks::FillActionEvents(TStringList& cbEvent, const std::string& StructType) const {
  // The list is cleared inside each branch, so an unknown type leaves the caller's entries as they
  // were.
  if (StructType == "view" || StructType == "iview") {
    cbEvent.Clear();
    Append(cbEvent, {"", "Current Row", "Each Selected Rows", "All Selected Rows", "All Rows"});
  } else if (StructType == "tstruct") {
    const bool report = ReportVariant();
    cbEvent.Clear();
    Append(cbEvent, {"", "Before save transaction", "After save transaction", "Before delete transaction",
                     "After delete transaction", "Before cancel transaction", "After cancel transaction"});
    if (!report) cbEvent.Add("After DBLoad");
    Append(cbEvent, {"On post genmap", "On Row Enter", "On Row Exit", "On Delete row", "On Form Load", "On Data Load",
                     "On Frame Enter", "On Frame Exit", "On Field Enter", "On Field Exit", "On Field Change",
                     "On Click", "On ClearForm"});
    if (!report) cbEvent.Add("On Create");
    Append(cbEvent, {"On Approve", "On Every Approve", "On Return", "On Reject"});
  } else if (StructType == "tstructweb") {
    cbEvent.Clear();
    Append(cbEvent, {"", "On Form Load", "On Data Load", "On Field Enter", "On Field Exit", "On Click"});
  }
}

void TTasks::saveroworder(pugi::xml_node) const {}

std::string TTasks::GetCompCaption(const std::string& name) const {
  if (!fontCDS) return {};
  // The scan moves the cursor of fontCDS although the method is const: it is left on the matching
  // row, or at the end. The first match wins, and an empty answer makes tasksPopup keep its own
  // caption.
  for (fontCDS->first(); !fontCDS->eof(); fontCDS->next())
    if (SameText(fontCDS->fieldbyname("compname").AsString(), name))
      return fontCDS->fieldbyname("compcaption").AsString();
  return {};
}

void TTasks::tasksPopup(TTaskMenu& tasks, const pugi::xml_document& xml, const std::string& wType,
                        const std::string& associate, const TStringList& acsList,
                        std::vector<TTaskRec>& actlist) const {
  // Only an empty menu is filled. A repeated call returns here and adds no second set of records
  // to actlist.
  if (!tasks.Items.empty()) return;
  const pugi::xml_node root = xml.document_element();
  const bool report = wType == "iview" || wType == "lview";
  const bool lview = wType == "lview", tstruct = wType == "tstruct";
  TStringList list;
  std::string flags;
  bool hasParams = false;
  if (report) {
    QuvexTaskList(list, "iviewrun");
    for (pugi::xml_node c : root.children())
      if (std::string(c.attribute("cat").value()) == "params") hasParams = true;
    if (lview) flags = GetFormTaskFlags(root);
  } else if (tstruct) {
    QuvexTaskList(list, "tstructrun");
    // For a form, `associate` carries the feature letters themselves, such as "AT". For a report
    // only its being empty or not counts, and a list view takes its letters from the root's
    // attributes.
    flags = associate;
  }
  for (pugi::xml_node a : root.child("actions").children())
    if (a.type() == pugi::node_element && !SameText(a.name(), "formcontrol")) list.Add(a.name());
  // Tasks already on the form as buttons: the "dtasks" text and the hints of
  // the button components, comma-separated.
  std::string disabled, hints;
  if (pugi::xml_node d = root.child("dtasks")) {
    disabled = LowerCase(d.text().get());
    hints = d.text().get();
  }
  for (pugi::xml_node c : root.child("comps").children()) {
    if (std::string(c.name()).find("btn") == std::string::npos) continue;
    const std::string hint = c.attribute("hint").value();
    // The hints are wrapped in commas so that whole names can be searched. "Save" and "New" become
    // ",save,,new,,", in which ",new," is found but ",sav," is not.
    hints += hints.empty() ? hint + "," : "," + hint + ",";
  }
  hints = "," + LowerCase(hints) + ",";
  const TGeneralFunctions* g = qvp && qvp->dbm ? &qvp->dbm->gf : nullptr;
  const bool captions = g && !Trim(g->AppFontCharSet).empty();
  int n = 1;
  for (const std::string& entry : list.Items()) {
    const bool needsForm = entry.starts_with("_");
    const std::string s = needsForm ? entry.substr(1) : entry;
    // A list view's form shows this task on its button as "Remove", so only the button check uses
    // that name; access, image and caption still go by "Delete".
    const std::string test = lview && SameText(s, "delete") ? "Remove" : s;
    if (hints.find("," + LowerCase(test) + ",") != std::string::npos) continue;
    std::string access = TGeneralFunctions::RemoveSpace(acsList.Values(s));
    // A task without an entry in the access list is enabled. Of the values, "h" drops the task and
    // "d" shows it disabled; others leave it enabled.
    if (acsList.IndexOfName(s) < 0) access = "e";
    if (access == "h") continue;
    TTaskMenuItem item;
    item.Name = "pop" + std::to_string(n);
    item.ImageIndex = TGeneralFunctions::GetDefaultImages(LowerCase(s));
    item.Enabled = access != "d";
    if (report && ((s == "Params" && !hasParams) || (needsForm && associate.empty()))) item.Enabled = false;
    // These checks only ever disable, so an access of "d" is never undone. For a form with "AT",
    // Print, Preview and Regenerate Packets are switched off while Attach and View History stay.
    // "View Attachment" also contains "Attach" but has no underscore and is not tested.
    if ((tstruct || lview) && needsForm) {
      const bool print = flags.find('P') != std::string::npos;
      if (!print && (Contains(entry, "Preview") || (tstruct && Contains(entry, "Print")))) item.Enabled = false;
      if (!print && (Contains(entry, "Preview Form") || (lview && Contains(entry, "Print Form")))) item.Enabled = false;
      if (flags.find('A') == std::string::npos && Contains(entry, "Attach")) item.Enabled = false;
      if (flags.find('T') == std::string::npos && Contains(entry, "View History")) item.Enabled = false;
      if (flags.find('R') == std::string::npos && Contains(entry, "Regenerate Packets")) item.Enabled = false;
    }
    if (item.ImageIndex < 0) item.ImageIndex = TGeneralFunctions::GetDefaultImages("action");
    item.Caption = s;
    if (!InService()) item.OnClick = tstruct ? TaskTStruct : TaskIview;
    std::string letter;
    // Reports get a letter even for disabled entries. Forms get a letter and a record in actlist
    // only for enabled ones.
    if (!tstruct) {
      letter = shortcutkey(s);
    } else if (item.Enabled) {
      letter = TStructShortCutKey(s);
      TTaskRec rec;
      // The number is the current size of actlist, so it continues behind records the caller
      // passed in and differs from n.
      rec.Name = (ReportVariant() ? "act" : "act_______") + std::to_string(actlist.size());
      // The shortcut is the character code of the letter, 80 for "P", or 0 when there is none.
      rec.Shortcut = letter.empty() ? 0 : static_cast<uint16_t>(static_cast<unsigned char>(letter[0]));
      rec.Caption = item.Caption;
      rec.CompName = item.Name;
      actlist.push_back(std::move(rec));
    }
    if (captions) {
      item.Hint = item.Caption;
      // A list view looks up its captions under a prefixed name, "lpop3" for the item pop3. The
      // built-in name was saved in Hint just before, and the record in actlist keeps it too.
      const std::string caption = GetCompCaption((lview ? "l" : "") + item.Name);
      if (!caption.empty()) item.Caption = caption;
    }
    item.ShortCut = letter;
    // Tasks skipped by `continue` use up no number, so the names follow the entries that passed
    // the button and access checks. An entry left out by the next line has already taken its
    // number, and for a form its record is already in actlist.
    ++n;
    if (disabled.find(LowerCase(item.Caption)) == std::string::npos) tasks.Items.push_back(std::move(item));
  }
}

}  // namespace qv
