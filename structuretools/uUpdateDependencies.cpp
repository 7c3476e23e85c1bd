// The relations rebuild: one transaction per stored form, relations rows
// with bound values, and the dependents lists written into the form's XML.
#include "structuretools/uUpdateDependencies.h"

#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uDefaultRoles.h"
#include "metadata/uXmlText.h"
#include "structure/uStructXml.h"
#include "structure/uStructXmlEdit.h"

namespace qv {

namespace {

// Appends name to the comma list `kind` under parent's a58.
void AppendDependent(pugi::xml_node parent, const char* kind, const std::string& name, bool once) {
  // The kinds in use are "s" for query parameters, "e" for expression variables and "f" for source
  // fields. The list sits at the master and names the fields that depend on it.
  pugi::xml_node list = PropertyByName(PropertyByName(parent, "a58"), kind);
  std::string text = list.text().get();
  // Whole items are compared, so "tax" is not taken as present because "taxrate" is. Callers that
  // pass false add a name at most once per field by themselves.
  if (once)
    for (const std::string& item : SplitAt(text, ','))
      if (item == name) return;
  if (!text.empty()) text += ",";
  list.text().set((text + name).c_str());
}

}  // namespace

// Lookups over one form's components by lower-cased element name.
struct TUDependencies::FormIndex {
  std::unordered_map<std::string, pugi::xml_node> last;  // last element of a name, any kind
  std::unordered_map<std::string, int> fieldPos;         // position of the first field of a name
  // Gives an empty node for an unknown name, which callers test before they write to it.
  pugi::xml_node Element(const std::string& name) const {
    auto it = last.find(LowerCase(name));
    return it == last.end() ? pugi::xml_node() : it->second;
  }
  // Gives -1 for a name that is no field; ExprRelations treats that like a field that comes too
  // late.
  int Position(const std::string& name) const {
    auto it = fieldPos.find(LowerCase(name));
    return it == fieldPos.end() ? -1 : it->second;
  }
};

TUDependencies::TUDependencies() = default;
// Defined here because destroying the owned evaluator needs its complete type.
TUDependencies::~TUDependencies() = default;

TGeneralFunctions& TUDependencies::gf() const { return Qvprovider->dbm->gf; }

void TUDependencies::Log(const char* where, const std::string& message) {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uUpdateDependencies\\" + where + " - " + message);
}

void TUDependencies::UpdateDependencies() {
  // Checked first, because gf() goes through the provider without a test of its own.
  if (!Qvprovider) throw QvException("qvprovider not assigned.");
  // Every stored form, not only those the user's roles are granted.
  TDefaultRoles roles(gf());
  TXmlDoc list = Qvprovider->GetAllStructures("tstructs");
  std::vector<std::string> names;
  for (pugi::xml_node n : list->document_element().children())
    if (n.type() == pugi::node_element) names.push_back(n.name());
  for (const std::string& name : names) {
    // Each form gets a new evaluator, so variables registered for one form can't be found by the
    // expressions of the next.
    ExpParser = std::make_unique<TDunmereEVAL>(Qvprovider);
    ExpParser->FromDev = true;
    try {
      // An exception ends the work on this form alone: it is logged below and the loop goes on
      // with the next name.
      TQvProvider::InOwnTransaction(*Qvprovider->dbm, [&] { RebuildForm(name); });
    } catch (const std::exception& e) {
      Log("UpdateDependencies", e.what());
      gf().DoDebug.Msg("error in " + name);
    }
    ExpParser.reset();
  }
}

// Works in two passes. The first indexes all components and empties the dependents lists; the
// second registers variables and writes relations. The index must be complete beforehand, since a
// query parameter may name a component that stands later in the form.
void TUDependencies::RebuildForm(const std::string& name) {
  TXmlDoc doc = Qvprovider->GetStructure("tstructs", name, "", "");
  pugi::xml_node root = doc->document_element();
  // The deletion reports failure by its result, so it is turned into an exception here; otherwise
  // new rows would be added beside the old ones.
  if (!DeleteRelationData(name)) throw QvException("The earlier relations of " + name + " could not be deleted");
  FormIndex ix;
  int pos = 0;
  for (pugi::xml_node c : root.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string key = LowerCase(c.name());
    // Assignment keeps the last element of a name, while emplace below keeps the first field's
    // position. With two fields "qty" at 2 and 5, the element is the second one and the position
    // is 2.
    ix.last[key] = c;
    if (AttrText(c, "cat") == "field") {
      ix.fieldPos.emplace(key, pos);
      // Every list is emptied before any is written, so entries that a field
      // adds to a later one stay.
      PropertyByName(c, "a58").remove_children();
    }
    // Counts every element, not just fields. The second pass counts the same way, so its pos can
    // be compared with the stored positions.
    ++pos;
  }
  const std::string form = AttrText(root, "name");
  pos = 0;
  for (pugi::xml_node c : root.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string cat = AttrText(c, "cat");
    if (cat == "field") {
      // Only the first letter of the type counts, in either case; a field of another type is not
      // registered. Registration comes before FieldRelations, so a field's expressions find the
      // field itself and those before it, but not later ones.
      const std::string type = UpperCase(CodeText(c, "a3").substr(0, 1));
      if (type == "C") ExpParser->RegisterVar(c.name(), 'c', "1");
      else if (type == "N") ExpParser->RegisterVar(c.name(), 'n', "197509");
      else if (type == "D") ExpParser->RegisterVar(c.name(), 'd', "01/01/2002");
    } else if (cat == "fillgrid") {
      FillGridSql(c);
    }
    if (cat == "field") FieldRelations(name, form, ix, c, pos);
    ++pos;
  }
  // Stored once, after the last field, because any field may still add its name to another
  // component's list.
  Qvprovider->SetStructure("tstructs", name, AttrText(root, "caption"), *doc, false);
}

// N is the form's name in the stored list, F the document's own "name".
void TUDependencies::FieldRelations(const std::string& N, const std::string& F, FormIndex& ix,
                                    pugi::xml_node e, int pos) {
  const std::string self = e.name();
  pugi::xml_node a7 = PropertyByName(e, "a7");
  pugi::xml_node a22 = PropertyByName(a7, "a22");
  // Reset first, so a field whose query or parameters are gone doesn't keep the values of an
  // earlier rebuild.
  SetAttribute(a22, "param", "n");
  SetAttribute(a22, "pcount", "0");
  const std::string sql = SqlPropertyText(a22);
  if (!IsBlank(sql)) {
    // An existing value is kept for a query without parameters; one with parameters is set to
    // "False" below in any case.
    if (!a22.attribute("firesql")) SetAttribute(a22, "firesql", "True");
    const std::vector<std::string> params = ParamsOf(sql);
    if (!params.empty()) {
      SetAttribute(a22, "param", "y");
      SetAttribute(a22, "firesql", "False");
      int count = 0;
      for (const std::string& p : params) {
        pugi::xml_node master = ix.Element(p);
        // A parameter that matches no component gets no relation and isn't counted: of a, b and
        // zz, with zz unknown, pcount becomes 2.
        if (!master) continue;
        CreateRelation(N, N, p, self, "sp");
        ++count;
        AppendDependent(master, "s", self, true);
      }
      SetAttribute(a22, "pcount", std::to_string(count));
    }
  }
  // Both expressions produce relation rows, but only the "ex" one also enters the field in its
  // masters' lists.
  ExprRelations(F, CodeText(e, "a13"), "ex", ix, e, pos, true);
  ExprRelations(F, CodeText(e, "a14"), "vx", ix, e, pos, false);
  const std::string from = CodeText(a7, "a27");
  if (!IsBlank(from)) {
    CreateRelation(F, F, from, self, "fl");
    if (pugi::xml_node master = ix.Element(from)) AppendDependent(master, "f", self, false);
  }
}

void TUDependencies::ExprRelations(const std::string& F, const std::string& text, const char* rtype,
                                   FormIndex& ix, pugi::xml_node e, int pos, bool writeList) {
  if (IsBlank(text)) return;
  // The evaluator collects names across calls, so without this the variables of the previous
  // expression would count for this one too.
  ExpParser->ClearVarsused();
  try {
    ExpParser->Evaluate(text);
  } catch (const std::exception& ex) {
    // Evaluation failures are no rebuild failures: the names recorded count.
    gf().DoDebug.Msg("Expression not evaluated: " + std::string(ex.what()));
  }
  const std::string self = e.name();
  std::vector<std::string> seen;
  for (const std::string& used : ExpParser->Varsused) {
    const std::string name = Trim(used);
    if (name.empty()) break;
    bool again = false;
    for (const std::string& s : seen) again = again || s == name;
    if (again) continue;
    seen.push_back(name);
    if (TGeneralFunctions::IsSysVar(name) || SameText(name, self)) continue;
    const int at = ix.Position(name);
    // Only fields placed before this one count. For a field at 4, a name at 2 gives a relation,
    // while one at 6 or one that is no field (-1) gives none.
    if (at < 0 || at >= pos) continue;
    CreateRelation(F, F, name, self, rtype);
    if (writeList) AppendDependent(ix.Element(name), "e", self, false);
  }
}

// The query is not run here: its text is set and the parameter names are read from it.
std::vector<std::string> TUDependencies::ParamsOf(const std::string& sql) {
  std::unique_ptr<TXDS> q = Qvprovider->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(sql);
  return q->GetParamNames();
}

// Records the parameters on the grid's own query and creates no relations. Unlike in
// FieldRelations, each parameter counts, whether or not a component has its name: a and b give
// plist "a,b" and pcount "2".
void TUDependencies::FillGridSql(pugi::xml_node g) {
  pugi::xml_node a5 = PropertyByName(g, "a5");
  SetAttribute(a5, "param", "n");
  SetAttribute(a5, "pcount", "0");
  SetAttribute(a5, "plist", "");
  const std::string sql = SqlPropertyText(a5);
  if (IsBlank(sql)) return;
  const std::vector<std::string> params = ParamsOf(sql);
  if (params.empty()) return;
  std::string plist;
  for (const std::string& p : params) plist += (plist.empty() ? "" : ",") + p;
  SetAttribute(a5, "param", "y");
  SetAttribute(a5, "plist", plist);
  SetAttribute(a5, "pcount", std::to_string(params.size()));
}

// Removes just the rows that link the form to itself and carry one of the four types written here;
// rows between two forms and rows of other types stay.
bool TUDependencies::DeleteRelationData(const std::string& name) {
  try {
    std::unique_ptr<TXDS> q = Qvprovider->dbm->GetXDS();
    q->SetSqlText(
        "delete from qvrelations where mstruct = :m and dstruct = :d and "
        "(rtype = 'ex' or rtype = 'vx' or rtype = 'sp' or rtype = 'fl')");
    q->parambyname("m").SetAsString(name);
    q->parambyname("d").SetAsString(name);
    q->execsql();
    return true;
  } catch (const std::exception& e) {
    Log("DeleteRelationData", e.what());
    return false;
  }
}

bool TUDependencies::CreateRelation(const std::string& mstruct, const std::string& dstruct,
                                    const std::string& mfield, const std::string& dfield,
                                    const std::string& rtype) {
  std::string error;
  // The savepoint confines a failed insert to its own row, so the form's transaction can go on.
  // The callers here don't use the result; a failure shows in the log.
  const bool done = Qvprovider->dbm->TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> q = Qvprovider->dbm->GetXDS();
        q->SetSqlText(
            "insert into qvrelations(mstruct,dstruct,mfield,dfield,rtype) values(:ms, :ds, :mf, :df, :rt)");
        q->parambyname("ms").SetAsString(mstruct);
        q->parambyname("ds").SetAsString(dstruct);
        q->parambyname("mf").SetAsString(mfield);
        q->parambyname("df").SetAsString(dfield);
        q->parambyname("rt").SetAsString(rtype);
        q->execsql();
      },
      &error);
  if (!done) Log("CreateRelation", error);
  return done;
}

}  // namespace qv
