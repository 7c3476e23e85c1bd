// The dependency store: the two passes over a form's root children, the
// name test and SQL name scan, and the relation rows.
#include "definitions/uStoreDependencies.h"

#include <algorithm>
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structure/uStructXml.h"
#include "structure/uStructXmlEdit.h"

namespace qv {

namespace {

// The text of the node's own text children; child elements are passed over.
std::string OwnText(pugi::xml_node n) {
  std::string text;
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return text;
}

// The names in braces of a text, up to the first empty one.
std::vector<std::string> BracedNames(const std::string& text) {
  const std::string joined = TGeneralFunctions::getValueBetweenCurlyBraces(text);
  std::vector<std::string> names;
  for (int i = 1;; ++i) {
    std::string name = TGeneralFunctions::GetNthString(joined, i);
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

// Tests only that both characters occur, not their order or what stands between them.
bool HasBraces(const std::string& text) {
  return text.find('{') != std::string::npos && text.find('}') != std::string::npos;
}

// Adds name to the dependency list `code` under node's a58, once.
void AddToList(pugi::xml_node node, const char* code, const std::string& name, bool ignoreCase) {
  pugi::xml_node list = PropertyByName(PropertyByName(node, "a58"), code);
  std::string text = Trim(OwnText(list));
  // The commas around both texts make the search match whole names: in ",qty1,rate," the needle
  // ",qty," is not found, so qty is still added to a list that holds qty1.
  const std::string hay = "," + text + ",", needle = "," + name + ",";
  const bool present = ignoreCase ? ContainsText(hay, needle) : hay.find(needle) != std::string::npos;
  if (present) return;
  text += (text.empty() ? "" : ",") + name;
  list.text().set(text.c_str());
}

void AddOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

TStoreDependencies::TStoreDependencies(TQvProvider* PQvpro, bool PFromService)
    : Qvpro(PQvpro), FromService(PFromService) {
  ExpParser = std::make_unique<TDunmereEVAL>(Qvpro);
  ExpParser->FromDev = true;
}

// Defaulted here, where the evaluator's full type is known, as destroying the owned ExpParser
// needs it.
TStoreDependencies::~TStoreDependencies() = default;

TGeneralFunctions& TStoreDependencies::gf() const { return Qvpro->dbm->gf; }

// For this service StoreDependencies leaves out caption and component labels, master sources and
// generation maps, and treats fields of type "T" as character.
bool TStoreDependencies::FormService() const { return gf().CallService == "NexoTStruct"; }

void TStoreDependencies::ClearValues() {
  pplist.clear();
  dlist.clear();
}

// ---- Lookups and tests

pugi::xml_node TStoreDependencies::FindComponentNode(const std::string& name) const {
  // Takes the first element of that name in any case and of any category, so it can answer a frame
  // as well as a field.
  for (pugi::xml_node c : enode.children())
    if (c.type() == pugi::node_element && SameText(c.name(), name)) return c;
  return {};
}

int TStoreDependencies::FindFieldIndex(const std::string& name, pugi::xml_node* found) const {
  // The position counts root elements of every category, not only fields: with children dc1, qty
  // and rate, rate is at 2. Text and comment nodes are not counted. When nothing matches, the
  // answer is -1 and *found is left alone.
  int p = 0;
  for (pugi::xml_node c : enode.children()) {
    if (c.type() != pugi::node_element) continue;
    if (AttrText(c, "cat") == "field" && SameText(c.name(), name)) {
      if (found) *found = c;
      return p;
    }
    ++p;
  }
  return -1;
}

// Tries a dynamic filter name, then a field, then an application or system variable. A field must
// stand before position `bound`, a negative bound meaning no limit; one at or after it is refused
// without trying the variables. Besides answering, it sets sParamType and may register the field's
// computed value, so it is not a pure test. A name that matches nothing leaves sParamType from the
// previous call.
bool TStoreDependencies::IsDependencyName(const std::string& name, int bound) {
  if (ContainsText(name, "dynamicfilter")) {
    sParamType = "c";
    return true;
  }
  pugi::xml_node fld;
  const int p = FindFieldIndex(name, &fld);
  if (p >= 0) {
    sParamType = LowerCase(OwnText(fld.child("a3")).substr(0, 1));
    const std::string expr = OwnText(fld.child("a13"));
    if (!expr.empty()) {
      try {
        // The field's own expression is computed so that later expressions naming the field work
        // with its result. If it fails or answers false, what was registered for the field before
        // stays in place.
        if (ExpParser->Evaluate(expr))
          ExpParser->RegisterVar(fld.name(), VarTypeLetter(sParamType), ExpParser->Value);
      } catch (const std::exception& e) {
        gf().DoDebug.Msg(std::string("Expression not evaluated: ") + e.what());
      }
    }
    return bound < 0 || p < bound;
  }
  if (gf().IsAppVar(name) || TGeneralFunctions::IsSysVar(LowerCase(name))) {
    ExpParser->GetVarValue(name);
    sParamType = ExpParser->LastVarType;
    return true;
  }
  return false;
}

// Works on its own copy of the SQL, because each reference is erased once handled and that is what
// ends the loops. "{ qty* }" gives "qty": blanks are trimmed, then one trailing star is dropped.
// An unknown name raises, and StoreDependencies does not catch it, so the whole scan stops there.
void TStoreDependencies::CheckBraceNames(std::string sql, int bound) {
  for (size_t open; (open = sql.find('{')) != std::string::npos;) {
    const size_t close = sql.find('}', open + 1);
    if (close == std::string::npos) throw QvException("Invalid SQL");
    std::string name = Trim(sql.substr(open + 1, close - open - 1));
    if (!name.empty() && name.back() == '*') name.pop_back();
    if (!IsDependencyName(name, bound)) throw QvException("Invalid FieldName " + name);
    DepFldList.push_back(name);
    sql.erase(open, close - open + 1);
  }
  // Only a parameter directly after an opening parenthesis, as in "(:qty)", is tested here. One
  // written as "= :qty" reaches the callers through the dataset's parameter names, without this
  // test.
  for (size_t open; (open = sql.find("(:")) != std::string::npos;) {
    const size_t close = sql.find(')', open + 2);
    const std::string name = close == std::string::npos ? std::string() : sql.substr(open + 2, close - open - 2);
    if (!IsDependencyName(name, bound)) throw QvException("Invalid FieldName " + name);
    // A "(:" without ")" names nothing.
    if (!name.empty()) DepFldList.push_back(name);
    sql.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
}

std::vector<std::string> TStoreDependencies::SqlParams(TXDS& ds, const std::string& sql, bool scanNames) {
  ds.close();
  ds.SetBuffered(true);
  ds.SetSqlText(sql);
  // With scanNames the names are also appended to the member DepFldList, so a caller clears that
  // list first and then adds the returned names. The same name can therefore be in it twice, and
  // the callers filter repeats.
  if (scanNames) CheckBraceNames(sql, 1000);
  return ds.GetParamNames();
}

// ---- Relation rows

void TStoreDependencies::AddRelation(const std::string& mstruct, const std::string& dstruct,
                                     const std::string& mfield, const std::string& dfield,
                                     const std::string& rtype) {
  const std::string& db = Qvpro->dbm->Connection->DbType;
  const std::string sql = "insert into qvrelations(mstruct,dstruct,mfield,dfield,rtype) values(" +
                          QuotedSqlText(db, mstruct) + "," + QuotedSqlText(db, dstruct) + "," +
                          QuotedSqlText(db, mfield) + "," + QuotedSqlText(db, dfield) + "," +
                          QuotedSqlText(db, rtype) + ")";
  // Both lists are filled before the insert, so they hold the relation even when its row is
  // refused. For mfield rate, dfield amount and type "ex" they receive "amount=rate" and
  // "rate=ex".
  pplist.push_back(dfield + "=" + mfield);
  dlist.push_back(mfield + "=" + rtype);
  std::string error;
  // A row that cannot be written is left out; an open transaction stays usable.
  if (!Qvpro->dbm->TryUnderSavepoint([&] { Qvpro->ExecSQL(sql, "", "", false); }, &error))
    gf().DoDebug.Msg("Relation not stored: " + error);
}

// A failed delete is logged under the name in `where` and not raised, so the deletes that follow
// still run.
void TStoreDependencies::DeleteStatement(const std::string& sql, const char* where) {
  std::string error;
  if (Qvpro->dbm->TryUnderSavepoint([&] { Qvpro->ExecSQL(sql, "", "", false); }, &error)) return;
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uStoreDependencies\\" + where + " - " + error);
}

void TStoreDependencies::DeleteRelationData(const std::string& name) {
  // The three statements follow the side on which AddRelation puts this form: both sides for its
  // inner relations, the detail side for "md", the master side for "gm". Rows that other forms
  // own, such as an "md" row with this form as master, stay. StoreDependencies does not call this
  // and only inserts, so a caller replacing a form's rows has to delete beforehand.
  const std::string n = QuotedSqlText(Qvpro->dbm->Connection->DbType, name);
  DeleteStatement("delete from qvrelations where mstruct = " + n + " and dstruct = " + n +
                      " and (rtype = 'ex' or rtype = 'vx' or rtype = 'sp' or rtype = 'fl' or rtype = 'lb')",
                  "DeleteRelationData");
  DeleteStatement("delete from qvrelations where dstruct =" + n + " and rtype = 'md' ",
                  "DeleteDetailRelations");
  DeleteStatement("delete from qvrelations where mstruct = " + n + " and rtype = 'gm'",
                  "DeleteRelationData");
}

// ---- The scan

void TStoreDependencies::StoreDependencies() {
  // Needs SXML and transid to be set. The first pass must finish before the second starts: a
  // field's scan can write into the a58 lists of fields before or after it, so clearing them along
  // the way would lose names just stored. The first pass also gives the parser a sample value per
  // field, so that an expression can use a field that comes later.
  enode = SXML->document_element();
  ClearValues();
  const bool formService = FormService();
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  for (pugi::xml_node c : enode.children()) {
    if (c.type() != pugi::node_element || AttrText(c, "cat") != "field") continue;
    // The first letter of a3 chooses the sample: "Character" gives C, "numeric" gives N. A letter
    // with no branch registers nothing, which includes T outside the form service.
    const std::string type = UpperCase(OwnText(c.child("a3")).substr(0, 1));
    if (type == "C" || (formService && type == "T")) ExpParser->RegisterVar(c.name(), 'c', "1");
    else if (type == "N") ExpParser->RegisterVar(c.name(), 'n', "197509");
    else if (type == "D") ExpParser->RegisterVar(c.name(), 'd', "01/01/2002");
    PropertyByName(c, "a58").remove_children();
  }
  for (pugi::xml_node c : enode.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string cat = AttrText(c, "cat");
    if (cat == "fillgrid") {
      StoreFillGridDependencies(c);
    } else if (cat == "genmap" && !formService) {
      StoreGenMapRelations(c);
    } else if (cat == "dc") {
      StorePopupDependencies(c);
    } else if (cat == "comps" && !formService) {
      StoreComponentLabels(c);
    } else if (cat == "field") {
      if (!formService) {
        StoreCaptionLabels(c);
        StoreMasterSource(c);
      }
      StoreSqlParams(c, *ds);
      StoreExpressionDependencies(c);
      StoreFillDependencies(c);
      if (OwnText(c.child("a6")) == "AutoGenerate") StoreAutoGenDependencies(c);
    }
  }
  ds->close();
}

void TStoreDependencies::StoreCaptionLabels(pugi::xml_node fld) {
  const std::string caption = OwnText(fld.child("a2"));
  if (!HasBraces(caption)) return;
  const std::string label = "lbl" + std::string(fld.name());
  // A field qty with the caption "Qty {unit}" puts "lblqty" into unit's lbl list and writes the
  // row unit, lblqty, "lb". The row is written even when no component has the name.
  for (const std::string& name : BracedNames(caption)) {
    if (pugi::xml_node master = FindComponentNode(name)) AddToList(master, "lbl", label, false);
    AddRelation(transid, transid, name, label, "lb");
  }
}

void TStoreDependencies::StoreMasterSource(pugi::xml_node fld) {
  pugi::xml_node a26 = PropertyByName(PropertyByName(fld, "a7"), "a26");
  const std::string v = OwnText(a26), cap = AttrText(a26, "cap");
  const std::string mtrans = AttrText(a26, "mastertstruct"), mfield = AttrText(a26, "masterfield");
  // The node's text with its cap attribute goes before the mastertstruct and masterfield pair, and
  // a half-filled pair writes nothing. The other form is the master side here and this form the
  // detail side, unlike the relations within the form.
  if (!v.empty() && !cap.empty()) AddRelation(cap, transid, v, fld.name(), "md");
  else if (!mtrans.empty() && !mfield.empty()) AddRelation(mtrans, transid, mfield, fld.name(), "md");
}

void TStoreDependencies::StoreSqlParams(pugi::xml_node fld, TXDS& ds) {
  pugi::xml_node a22 = PropertyByName(PropertyByName(fld, "a7"), "a22");
  // Set before the blank test, so a field whose SQL was removed ends with "n" and "0" and not with
  // old values.
  SetAttribute(a22, "param", "n");
  SetAttribute(a22, "pcount", "0");
  const std::string sql = SqlPropertyText(a22);
  DepFldList.clear();
  if (IsBlank(sql)) return;
  // Without parameters an existing firesql is kept and only a missing one becomes "True"; with
  // parameters it is overwritten with "False" below.
  if (!a22.attribute("firesql")) SetAttribute(a22, "firesql", "True");
  for (const std::string& p : SqlParams(ds, sql, true)) DepFldList.push_back(p);
  if (DepFldList.empty()) return;
  SetAttribute(a22, "param", "y");
  SetAttribute(a22, "firesql", "False");
  const std::string self = fld.name();
  std::vector<std::string> stored;
  for (const std::string& name : DepFldList) {
    pugi::xml_node master = FindComponentNode(name);
    // Variables pass the name test but have no component, so they give no row and are not counted.
    // SQL using item twice and one application variable ends with param "y" and pcount "1"; with
    // variables alone it is "y" and "0".
    if (!master) continue;
    if (std::find(stored.begin(), stored.end(), name) == stored.end()) {
      AddRelation(transid, transid, name, self, "sp");
      stored.push_back(name);
    }
    AddToList(master, "s", self, false);
  }
  SetAttribute(a22, "pcount", std::to_string(stored.size()));
}

void TStoreDependencies::StoreExpressionDependencies(pugi::xml_node fld) {
  // The a13 expression is stored both as rows and in the masters' "e" lists, the a14 expression as
  // rows only.
  StoreExpression(fld, "a13", "ex", true);
  StoreExpression(fld, "a14", "vx", false);
}

void TStoreDependencies::StoreExpression(pugi::xml_node fld, const char* code, const char* rtype,
                                         bool withList) {
  const std::string expr = OwnText(fld.child(code));
  if (IsBlank(expr)) return;
  // Varsused gathers the names that Evaluate meets, so names of the previous expression must go
  // first.
  ExpParser->ClearVarsused();
  try {
    ExpParser->Evaluate(expr);
  } catch (const std::exception& e) {
    // The names read before the failure count.
    gf().DoDebug.Msg(std::string("Expression not evaluated: ") + e.what());
  }
  // The names are copied before they are tested, because IsDependencyName may evaluate other
  // fields' expressions with this same parser and so change Varsused.
  std::vector<std::string> used;
  for (const std::string& v : ExpParser->Varsused) {
    const std::string name = Trim(v);
    if (name.empty()) break;
    AddOnce(used, name);
  }
  const std::string self = fld.name();
  for (const std::string& name : used) {
    if (TGeneralFunctions::IsSysVar(LowerCase(name)) || SameText(name, self)) continue;
    // Unlike in SQL, a name that is refused here is passed over and does not stop the scan. An
    // application variable is accepted and gets a row, but without a component there is no list to
    // enter.
    if (!IsDependencyName(name, 2000)) continue;
    AddRelation(transid, transid, name, self, rtype);
    if (!withList) continue;
    if (pugi::xml_node master = FindComponentNode(name)) AddToList(master, "e", self, true);
  }
}

void TStoreDependencies::StoreFillDependencies(pugi::xml_node fld) {
  const std::string parent = Trim(OwnText(PropertyByName(fld, "a7").child("a27")));
  if (parent.empty()) return;
  // The row is written whether or not the parent is a component; the "f" list needs one.
  AddRelation(transid, transid, parent, fld.name(), "fl");
  if (pugi::xml_node master = FindComponentNode(parent)) AddToList(master, "f", fld.name(), true);
}

void TStoreDependencies::StoreAutoGenDependencies(pugi::xml_node fld) {
  pugi::xml_node a41 = PropertyByName(PropertyByName(fld, "a7"), "a41");
  // Each part may name a field in a53; that field's "ag" list receives this field. No relation row
  // is written for these.
  for (pugi::xml_node part : a41.children()) {
    if (part.type() != pugi::node_element) continue;
    const std::string name = Trim(OwnText(part.child("a53")));
    if (name.empty()) continue;
    if (pugi::xml_node master = FindComponentNode(name)) AddToList(master, "ag", fld.name(), false);
  }
}

void TStoreDependencies::StoreFillGridDependencies(pugi::xml_node grid) {
  pugi::xml_node a5 = PropertyByName(grid, "a5");
  const std::string target = OwnText(PropertyByName(grid, "a6"));
  const bool firmBound = OwnText(PropertyByName(grid, "a14")) == "True";
  SetAttribute(a5, "param", "n");
  SetAttribute(a5, "pcount", "0");
  SetAttribute(a5, "plist", "");
  DepFldList.clear();
  const std::string sql = SqlPropertyText(a5);
  if (IsBlank(sql)) return;
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  for (const std::string& p : SqlParams(*ds, sql, true)) DepFldList.push_back(p);
  ds->close();
  if (DepFldList.empty()) return;
  SetAttribute(a5, "param", "y");
  std::vector<std::string> names;
  for (const std::string& name : DepFldList) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    // Only a grid whose a14 is exactly "True" enters its target in the masters' "fg" lists; the
    // attributes below are written either way.
    if (!firmBound) continue;
    if (pugi::xml_node master = FindComponentNode(name)) AddToList(master, "fg", target, false);
  }
  std::string plist;
  for (const std::string& n : names) plist += (plist.empty() ? "" : ",") + n;
  // Counts each distinct name, with or without a component, which differs from the pcount of a
  // field's SQL: item, site, item gives pcount "2" and plist "item,site".
  SetAttribute(a5, "pcount", std::to_string(names.size()));
  SetAttribute(a5, "plist", plist);
}

void TStoreDependencies::StorePopupDependencies(pugi::xml_node dc) {
  pugi::xml_node a24 = dc.child("a9").child("a24");
  if (!a24) return;
  const std::string frameNo = OwnText(dc.child("a3"));
  TStringList lines;
  ChildLines(a24, lines);
  const std::string sql = lines.Text();
  if (IsBlank(sql)) return;
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  std::vector<std::string> seen;
  // The name scan is off, so an unknown name is skipped without raising and DepFldList is not
  // touched. What enters the "sf" list is the frame's a3 text, not its element name.
  for (const std::string& name : SqlParams(*ds, sql, false)) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (pugi::xml_node master = FindComponentNode(name)) AddToList(master, "sf", frameNo, false);
  }
  ds->close();
}

void TStoreDependencies::StoreGenMapRelations(pugi::xml_node map) {
  const std::string target = OwnText(map.child("a3"));
  if (target.empty()) return;
  std::string group;
  bool groupIsSource = false;
  for (pugi::xml_node row : PropertyByName(map, "a8").children()) {
    if (row.type() != pugi::node_element || AttrText(row, "type") != "field") continue;
    const std::string source = OwnText(row);
    AddRelation(transid, target, source, row.name(), "gm");
    // The group of the last field row is the one that counts after the loop, while groupIsSource
    // stays set once any row's group equals its own source.
    group = AttrText(row, "group");
    if (LowerCase(group) == LowerCase(source)) groupIsSource = true;
  }
  // The grouping field needs a row of its own when no such row supplied it. Sources qty and rate,
  // both grouped by item, give two rows plus one for item with an empty dfield; a further row with
  // source item and group item makes the extra one unnecessary.
  if (!group.empty() && !groupIsSource) AddRelation(transid, target, group, "", "gm");
}

void TStoreDependencies::StoreComponentLabels(pugi::xml_node comps) {
  for (pugi::xml_node comp : comps.children()) {
    if (comp.type() != pugi::node_element) continue;
    const std::string tag = comp.name();
    const std::string text = AttrText(comp, "c");
    // The tag prefix is compared in any case, the "lbl" type exactly. The component's tag itself
    // is stored as the label name, where a field's caption uses "lbl" and the field name.
    if (LowerCase(tag).rfind("x__l", 0) != 0 || AttrText(comp, "t") != "lbl" || !HasBraces(text)) continue;
    for (const std::string& name : BracedNames(text)) {
      if (pugi::xml_node master = FindComponentNode(name)) AddToList(master, "lbl", tag, false);
      AddRelation(transid, transid, name, tag, "lb");
    }
  }
}

}  // namespace qv
