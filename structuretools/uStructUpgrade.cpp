// The definition upgrade: a form pass over the form catalogue and a report
// pass over the report template, one definition at a time.
#include "structuretools/uStructUpgrade.h"

#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uPropsXML.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structuretools/uDefaultRoles.h"

namespace qv {

namespace {

const char* const kFormKinds[] = {"tstruct", "dc", "field", "fillgrid", "genmap", "mdmap"};
const char* const kReportKinds[] = {"iview", "sql", "querycol", "column", "params", "subtotals"};

// True when the property element holds nothing: no text, no element, no
// attribute.
bool Empty(pugi::xml_node property) {
  if (property.first_attribute()) return false;
  for (pugi::xml_node c : property.children())
    if (c.type() == pugi::node_element || !Trim(c.value()).empty()) return false;
  return true;
}

// Removes the property elements of n that entry has no child of and that
// hold nothing, except `keep`. One that holds a value stays: readers take
// properties the catalogue does not list (a report's font name b1 and size
// b2 among them), and an upgrade keeps what a definition holds.
void RemoveUnknown(pugi::xml_node n, pugi::xml_node entry, const char* keep) {
  std::vector<pugi::xml_node> unknown;
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_element && !entry.child(c.name()) && !(keep && std::string(c.name()) == keep) &&
        Empty(c))
      unknown.push_back(c);
  for (pugi::xml_node c : unknown) n.remove_child(c);
}

// Adds each property of entry that n lacks as child number p of n, p being
// its position in entry; aTwenty is the value of a new a20 ("" for the default).
void AddMissing(pugi::xml_node n, pugi::xml_node entry, const char* aTwenty) {
  int p = 0;
  for (pugi::xml_node prop : entry.children()) {
    if (prop.type() != pugi::node_element) continue;
    if (!n.child(prop.name())) {
      pugi::xml_node at = n.first_child();
      for (int k = 0; k < p && at; ++k) at = at.next_sibling();
      pugi::xml_node added = at ? n.insert_child_before(prop.name(), at) : n.append_child(prop.name());
      const bool isA20 = aTwenty && std::string(prop.name()) == "a20";
      added.text().set(isA20 ? aTwenty : prop.text().get());
    }
    ++p;
  }
}

}  // namespace

struct TStructUpgrade::Pass {
  const char* sname;
  const char* upgrading;  // trace before each definition
  const char* failed;     // message of a definition that failed
  bool forms;
};

TStructUpgrade::TStructUpgrade() = default;
TStructUpgrade::~TStructUpgrade() = default;

TGeneralFunctions& TStructUpgrade::gf() const { return qvp->dbm->gf; }

pugi::xml_node TStructUpgrade::Entry(const char* kind) const { return xenode.child(kind); }

void TStructUpgrade::Execute() {
  if (!qvp) throw QvException("qvprovider not assigned.");
  TDefaultRoles roles(gf());
  pxml = TPropsXML().ConstructXML();
  xenode = pxml->document_element();
  RunPass({"tstructs", "Upgrading TStruct ", "Error in upgrading tstruct ", true});
  // An empty template would strip every report of its properties.
  bool usable = ReportTemplate && ReportTemplate->document_element();
  for (const char* kind : kReportKinds)
    usable = usable && ReportTemplate->document_element().child(kind).first_child();
  if (!usable) throw QvException("The report property template is not available");
  pxml = ReportTemplate;
  xenode = pxml->document_element();
  RunPass({"iviews", "Upgrading IView ", "Error in upgrading iview ", false});
  gf().DoDebug.Msg("Structure upgradation is over");
}

void TStructUpgrade::RunPass(const Pass& pass) {
  TXmlDoc list = qvp->GetAllStructures(pass.sname);
  std::vector<std::pair<std::string, std::string>> defs;
  for (pugi::xml_node n : list->document_element().children())
    if (n.type() == pugi::node_element) defs.emplace_back(n.name(), n.text().get());
  for (const auto& [name, caption] : defs) {
    try {
      UpgradeDefinition(pass, name, caption);
    } catch (const std::exception& e) {
      // The failed definition stays as stored; the others are still upgraded.
      const std::string message = pass.failed + caption + "(" + name + ").";
      gf().DoDebug.MsgParts(message, " ", e.what());
      if (ShowMessage) ShowMessage(message);
    }
  }
}

void TStructUpgrade::UpgradeDefinition(const Pass& pass, const std::string& name, const std::string& caption) {
  xml.reset();
  xml = qvp->GetStructure(pass.sname, name, "", "");
  enode = xml->document_element();
  const std::string before = XmlText(enode);
  gf().DoDebug.Msg(pass.upgrading + caption);
  if (pb) pb();
  for (pugi::xml_node n : enode.children()) {
    if (n.type() != pugi::node_element) continue;
    if (pass.forms) UpgradeFormNode(n);
    else UpgradeReportNode(n);
  }
  if (XmlText(enode) != before) Store(pass, name, caption);
}

void TStructUpgrade::UpgradeFormNode(pugi::xml_node n) {
  const std::string raw = n.attribute("cat").value();
  const std::string kind = LowerCase(raw);
  bool handled = false;
  for (const char* k : kFormKinds) handled = handled || kind == k;
  if (!handled) return;
  pugi::xml_node entry = Entry(kind.c_str());
  if (!entry) return;
  RemoveUnknown(n, entry, nullptr);
  // A form stored before list views existed is no list view.
  AddMissing(n, entry, raw == "tstruct" ? "False" : nullptr);
}

void TStructUpgrade::UpgradeReportNode(pugi::xml_node n) {
  const std::string kind = n.attribute("cat").value();
  bool handled = false;
  for (const char* k : kReportKinds) handled = handled || kind == k;
  if (!handled) return;
  pugi::xml_node entry = Entry(kind.c_str());
  // Column nodes keep a69 whichever service's template is in use.
  const bool column = kind == "querycol" || kind == "column";
  const bool aligned = static_cast<bool>(n.child("a14"));
  if (!n.child("adv")) RemoveUnknown(n, entry, column ? "a69" : nullptr);
  AddMissing(n, entry, nullptr);
  // A column without an alignment shows numbers on the right, as the
  // designer writes them; the template's "Left" would move them.
  if (column && !aligned && LowerCase(Trim(n.child("a4").text().get())).rfind('n', 0) == 0)
    n.child("a14").text().set("Right");
}

void TStructUpgrade::Store(const Pass& pass, const std::string& name, const std::string& caption) {
  auto store = [&] { qvp->SetStructure(pass.sname, name, caption, *xml, false); };
  TDBManager& dbm = *qvp->dbm;
  // MS SQL stores in a transaction, rolled back when the store fails.
  if (dbm.Connection && dbm.Connection->DbType == "ms sql")
    TQvProvider::InOwnTransaction(dbm, store);
  else
    store();
}

}  // namespace qv
