// TQvProvider: the fine rights of a role on one object, kept as the props
// document of its qvuseraccess row: view control (hidden or disabled frames,
// fields and buttons) and transaction-control conditions.
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Adds a vc entry of kind letter c for each child of holder whose view or
// enable attribute is exactly "false".
void AddViewEntries(pugi::xml_node holder, pugi::xml_node vnode, const char* c) {
  // Entries come out in the order of holder's children and carry just the child's element name,
  // which LoadViewControl later uses to find the element again.
  for (pugi::xml_node item = holder.first_child(); item; item = item.next_sibling()) {
    if (item.type() != pugi::node_element) continue;
    // A missing attribute reads as empty text and so restricts nothing. Capitals matter here:
    // "FALSE" adds no entry, unlike the view, edit and delete flags in AddTransControlDetails,
    // which are lowercased first.
    const bool hidden = std::string_view(item.attribute("view").value()) == "false";
    const bool disabled = std::string_view(item.attribute("enable").value()) == "false";
    if (!hidden && !disabled) continue;
    pugi::xml_node entry = AppendElement(vnode, item.name());
    entry.append_attribute("c") = c;
    // Hiding wins over disabling: a child with both attributes "false" is kept as "h", and its
    // disabled state is not stored.
    entry.append_attribute("a") = hidden ? "h" : "d";
  }
}

// The props text as stored: UTF-8, or the single-byte text written before
// by the report service.
std::string PropsText(std::string stored) {
  // The bytes themselves decide. ASCII text is valid UTF-8 and passes unchanged, while "caf"
  // followed by a lone byte E9 is not, so that whole text is converted.
  return IsValidUtf8(stored) ? stored : Windows1252ToUtf8(stored);
}

// One condition serves the upsert, the check and the memo write in SaveAccessDetails, so all three
// address the same row. It compares names exactly as given, whereas the reading side lowercases
// the role and object columns.
const char kPropsCondition[] = "rname = :rname and sname = :sname and stype = :stype";

}  // namespace

// Translates both ways: "Between" gives "btw" and "btw" gives "Between". No text is both a code
// and a caption, so the direction is never ambiguous. Matching is exact, and an unknown text gives
// "", which callers store or show as it is.
std::string TQvProvider::ConvertOperator(const std::string& text) {
  static const char* const kOperators[][2] = {
      {"eq", "Equal to"},      {"ne", "Not Equal to"},
      {"lt", "Less Than"},     {"le", "Less Than or Equal to"},
      {"gt", "Greater Than"},  {"ge", "Greater Than or Equal to"},
      {"btw", "Between"},      {"in", "Contains"},
      {"notin", "Not Contains"}, {"isempty", "Is Empty"}};
  for (const auto& op : kOperators) {
    if (text == op[1]) return op[0];
    if (text == op[0]) return op[1];
  }
  return "";
}

// Here enode is the holder of the list-view buttons itself, not the root of the tree as in
// AddViewControlDetails. Returns "" on success, otherwise the text of the exception.
std::string TQvProvider::AddListViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode) {
  gf().DoDebug.Msg("Adding ListViewControlDetails");
  try {
    AddViewEntries(enode, vnode, "b");
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string TQvProvider::AddViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode) {
  gf().DoDebug.Msg("Adding ViewControlDetails");
  try {
    for (pugi::xml_node holder = enode.first_child(); holder; holder = holder.next_sibling()) {
      const std::string_view name = holder.name();
      // Holders with another name, such as listviewbuttons or tcexpr, get no letter and are passed
      // over.
      const char* c = name == "dcs" ? "d" : name == "fields" ? "f" : name == "buttons" ? "b" : nullptr;
      if (c) AddViewEntries(holder, vnode, c);
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Turns each condition row under tcexpr into an entry l1, l2 and so on in vnode; LoadTransControl
// does the reverse. Returns "" on success or the error text. Entries added before an error stay in
// vnode, so a non-empty answer means the list may be incomplete.
std::string TQvProvider::AddTransControlDetails(pugi::xml_node enode, pugi::xml_node vnode,
                                                const std::string& transid) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Adding TransControlDetails");
  try {
    pugi::xml_node tcexpr = enode.child("tcexpr");
    if (!tcexpr) return "";
    // The nodes root and field are handles into this document, so it has to live as long as the
    // loop. Without a definition root is a null node, and the first row that has an expr fails as
    // naming no field.
    TXmlDoc definition = GetStructure("tstructs", transid, "", "");
    pugi::xml_node root = definition ? definition->document_element() : pugi::xml_node();
    int number = 1;
    for (pugi::xml_node row = tcexpr.first_child(); row; row = row.next_sibling()) {
      // Rows without an expr text are skipped and use up no number, so the entries stay numbered
      // without gaps.
      if (row.type() != pugi::node_element || std::string_view(row.child("expr").text().get()).empty()) continue;
      const std::string selfld = row.child("selfld").text().get();
      g.DoDebug.Msg("transntrol nodename " + selfld);
      // The field is looked up first, so that a condition on no field of the
      // form leaves no entry without its data type behind.
      pugi::xml_node field = selfld.empty() ? pugi::xml_node() : root.child(selfld.c_str());
      if (!field) throw QvException("'" + selfld + "' is no field of the form " + transid);
      g.DoDebug.Msg(std::string("transntrol nodename ") + field.name());
      const std::string view = LowerCase(row.child("view").text().get());
      const std::string edit = LowerCase(row.child("edit").text().get());
      const std::string del = LowerCase(row.child("delete").text().get());
      pugi::xml_node entry = vnode.append_child(("l" + std::to_string(number)).c_str());
      // The strongest restriction is tested first: no view gives "n", view without edit "v", edit
      // without delete "e", and no restriction "d". A row with view true, edit true and delete
      // "FALSE" becomes "e". An empty flag counts as not false.
      SetAttribute(entry, "a", view == "false" ? "n" : edit == "false" ? "v" : del == "false" ? "e" : "d");
      SetAttribute(entry, "f", selfld);
      const std::string op = ConvertOperator(row.child("opr").text().get());
      SetAttribute(entry, "op", op);
      SetAttribute(entry, "d", LowerCase(std::string(field.child("xml_datatype").text().get()).substr(0, 1)));
      const std::string value = row.child("val").text().get();
      // Between needs two bounds in one text: 10 and 20 become "10,20". For the other operators
      // bval is ignored.
      const std::string text = op == "btw" ? value + "," + row.child("bval").text().get() : value;
      if (!text.empty()) entry.text() = text.c_str();
      ++number;
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Returns "done" or the error text; no std::exception leaves it. Role and object names are stored
// in the case given, and the values are bound as parameters, so a quote in a role name is plain
// data.
std::string TQvProvider::SaveAccessDetails(const pugi::xml_document& pxml, const std::string& rName,
                                           const std::string& sName, const std::string& sType) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Saving AccessTstruct Details");
  const qv::sql::Params key{TextParam("rname", rName), TextParam("sname", sName), TextParam("stype", sType)};
  try {
    // The row and its props together: no grant without its restrictions.
    InOwnTransaction(*dbm, [&] {
      x->ClearEdit();
      x->Submit("rname", rName, "c");
      x->Submit("sname", sName, "c");
      x->Submit("stype", sType, "c");
      x->Submit("updatedon", TGeneralFunctions::ConvertToDBDateTime(DbType(), dbm->GetServerDateTime()), "c");
      x->AddOrEdit("qvuseraccess", kPropsCondition, key);
      x->close();
      // The memo is written into an existing row, so the row is looked up again, inside the same
      // transaction, before WriteMemo runs.
      OpenOn(*x, std::string("select props from qvuseraccess where ") + kPropsCondition, key);
      if (!x->isempty()) {
        g.DoDebug.Msg("Building the props stream");
        // UTF-8 in every service: the readers take the props as UTF-8.
        std::istringstream stream(XmlText(pxml));
        g.DoDebug.Msg("Writing the props");
        dbm->WriteMemo("props", "qvuseraccess", kPropsCondition, stream, false, key);
        g.DoDebug.Msg("Props written");
      }
      x->close();
    });
    return "done";
  } catch (const std::exception& e) {
    // An exception can come while the query is still open, and x is shared with the other methods,
    // so it is closed here too.
    x->close();
    return e.what();
  }
}

// The database lowercases its own columns but not the parameters, so role and sname must arrive in
// lower case, as LoadAccControl passes them. The type is compared as it is.
std::string TQvProvider::ReadAccessProps(const std::string& role, const std::string& sname,
                                         const std::string& stype) {
  const std::string condition = gf().SQLLower + "(rname)= :rname and " + gf().SQLLower +
                                "(sname)= :sname and stype = :stype";
  std::ostringstream stream;
  dbm->ReadMemo("props", "qvuseraccess", condition, stream,
                {TextParam("rname", role), TextParam("sname", sname), TextParam("stype", stype)});
  const std::string text = PropsText(stream.str());
  gf().DoDebug.Msg(Trim(text));
  return Trim(text);
}

// Writes stored restrictions onto enode. It sets attributes to "false" and appends condition rows
// but never resets anything, so it needs a freshly built tree: a second call on the same one would
// repeat the rows. Malformed props raise an exception that reaches the caller.
void TQvProvider::LoadAccControl(pugi::xml_node enode, const std::string& sName, const std::string& sRole,
                                 const std::string& sType, bool lview) {
  if (LowerCase(sRole) == "default") return;  // the all-rights role has no restrictions
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Loading Access Control");
  const std::string role = LowerCase(sRole), name = LowerCase(sName), type = LowerCase(sType);
  OpenOn(*x,
         "select props from qvuseraccess where " + g.SQLLower + "(rname)= :rname and " + g.SQLLower +
             "(sname)= :sname and stype = :stype",
         {TextParam("rname", role), TextParam("sname", name), TextParam("stype", type)});
  const bool found = !x->isempty();
  x->close();
  if (!found) return;
  const std::string text = ReadAccessProps(role, name, type);
  if (text.empty()) return;
  TXmlDoc props = ParseXmlText(text);
  if (pugi::xml_node root = props->document_element()) {
    // Mode "t" means that the kind letter picks the holder; reports, stored under another type,
    // take this path as well.
    if (pugi::xml_node vc = root.child("vc")) LoadViewControl(vc, enode, "t");
    if (sType == "t")
      if (pugi::xml_node tc = root.child("tc")) LoadTransControl(tc, enode);
  }
  // List-view rights lie in a separate row of type "l" and are read just when the caller asks for
  // them, after the form's own props were found.
  if (sType == "t" && lview) {
    const std::string listText = ReadAccessProps(role, name, "l");
    if (!listText.empty()) {
      TXmlDoc listProps = ParseXmlText(listText);
      if (pugi::xml_node vc = listProps->document_element().child("vc")) LoadViewControl(vc, enode, "l");
    }
  }
  x->close();
}

void TQvProvider::LoadViewControl(pugi::xml_node vc, pugi::xml_node enode, const std::string& mode) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Loading ViewControl");
  if (mode != "t" && mode != "l") return;
  for (pugi::xml_node entry = vc.first_child(); entry; entry = entry.next_sibling()) {
    if (entry.type() != pugi::node_element) continue;
    const std::string c = entry.attribute("c").value();
    const std::string a = entry.attribute("a").value();
    if (mode == "t") g.DoDebug.Msg(std::string("name ") + entry.name() + " c=" + c + " a=" + a);
    // List-view entries are buttons whatever their kind letter says.
    const char* holder = mode == "l" ? "listviewbuttons"
                         : c == "d"  ? "dcs"
                         : c == "f"  ? "fields"
                         : c == "b"  ? "buttons"
                                     : nullptr;
    // A pugixml lookup on a missing node gives another null node, so an entry whose element is no
    // longer in the tree, or whose kind letter is unknown, falls out at the next test.
    pugi::xml_node target = holder ? enode.child(holder).child(entry.name()) : pugi::xml_node();
    if (!target) continue;
    // Each letter touches one attribute, so a hidden button keeps its enable value. Other letters
    // change nothing.
    if (a == "d") SetAttribute(target, "enable", "false");
    if (a == "h") SetAttribute(target, "view", "false");
  }
}

// Rebuilds the rows that AddTransControlDetails condensed, with the expr text composed anew from
// field, operator caption and value; the expr originally entered is not stored.
void TQvProvider::LoadTransControl(pugi::xml_node tc, pugi::xml_node enode) {
  gf().DoDebug.Msg("Loading TransControl");
  pugi::xml_node tcexpr = ChildOrAdded(enode, "tcexpr");
  for (pugi::xml_node entry = tc.first_child(); entry; entry = entry.next_sibling()) {
    if (entry.type() != pugi::node_element) continue;
    pugi::xml_node row = tcexpr.append_child("row");
    const std::string value = entry.text().get();
    const std::string op = entry.attribute("op").value();
    const std::string a = entry.attribute("a").value();
    const std::string f = entry.attribute("f").value();
    const std::string caption = ConvertOperator(op);
    // The value is split at the comma whatever the operator is. "10,20" gives val 10 and bval 20,
    // and a Contains list "a,b" likewise gives a and b, while its expr shows the whole "a,b".
    const std::string low = TGeneralFunctions::GetNthString(value, 1);
    const std::string high = TGeneralFunctions::GetNthString(value, 2);
    AppendTextElement(row, "expr", op == "btw" ? "if " + f + " " + caption + " " + low + " and " + high
                                     : "if " + f + " " + caption + " " + value);
    // The three characters stand for view, edit and delete in that order: "e" gives "ttf", so
    // delete alone is false. An unknown letter leaves all three elements out of the row.
    const char* flags = a == "n" ? "fff" : a == "d" ? "ttt" : a == "e" ? "ttf" : a == "v" ? "tff" : nullptr;
    if (flags) {
      const char* names[] = {"view", "edit", "delete"};
      for (int i = 0; i < 3; ++i) AppendTextElement(row, names[i], flags[i] == 't' ? "true" : "false");
    }
    AppendTextElement(row, "selfld", f);
    AppendTextElement(row, "opr", caption);
    AppendTextElement(row, "val", low);
    AppendTextElement(row, "bval", high);
  }
}

}  // namespace qv
