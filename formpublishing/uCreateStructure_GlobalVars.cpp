// TCreateStructure: the global-variables form rebuilt from the parameter
// rows of qvp_vp (one field per parameter, its search columns) and
// published through the definition writer.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Fields of the global-variables form that are no parameters: the rebuild
// keeps them as stored.
bool IsSystemField(const std::string& tag) {
  // Names are compared without regard to case, and the list below must therefore stay in lower
  // case.
  const std::string t = LowerCase(tag);
  for (const char* name : {"fromuserlogin", "qvglo_user", "qvp_displaytext", "qvglo_hide", "qvpimageserver",
                           "qvpimagepath"})
    if (t == name) return true;
  return false;
}

// A node without a cat attribute yields an empty text and so does not count as a field.
bool IsField(pugi::xml_node node) { return std::string_view(node.attribute("cat").value()) == "field"; }

// The width of a parameter's field: the whole number of `width`, 200 for 0
// or none.
std::string FieldWidth(const std::string& width) {
  // Reading stops at the first character that is no digit: "50" and "50 chars" both give 50, while
  // "abc" and an empty text give 0 and so the default of 200.
  const long n = std::strtol(Trim(width).c_str(), nullptr, 10);
  return std::to_string(n == 0 ? 200 : n);
}

std::string OneLine(const std::string& sql) { return TGeneralFunctions::FindAndReplace(sql, "\r\n", " "); }

}  // namespace

// Rebuilds the stored form in place, or starts from an empty root when nothing is stored. The
// template is loaded before the fields are made, since they copy from it, and enode must point to
// the root before AddGlobalVarFields runs. The iframes node is emptied before the document is
// turned into text, so the published definition holds no iframes entries.
void TCreateStructure::ReadQvGloDef() {
  Trace("ReadQvGloDef starts");
  LoadPropertyTemplate();
  fxml = Qvp->GetStructure("tstructs", FName, "", "");
  if (!fxml) fxml = std::make_shared<pugi::xml_document>();
  if (!fxml->document_element()) fxml->append_child("root");
  enode = fxml->document_element();
  AddGlobalVarFields();
  inode = enode.child("iframes");
  if (inode) {
    inode.remove_children();
  } else {
    // Made for a form that has none yet; an existing node keeps its attributes and loses just its
    // children.
    inode = enode.append_child("iframes");
    inode.append_attribute("cat") = "iframes";
    inode.append_attribute("layout") = "default";
  }
  WriteTStructDef(FName, XmlText(*fxml));
  inode = fxml->document_element().child("iframes");
  inode.remove_children();
  Trace("ReadQvGloDef ends");
}

// Removes the old parameter fields, inserts one field per parameter row at the same place, and
// writes the list of names as the search columns.
void TCreateStructure::AddGlobalVarFields() {
  std::string vpname;
  std::unique_ptr<TXDS> rows;
  try {
    // The new fields go where the last field stood (before what followed
    // it), or first when the form has no field.
    pugi::xml_node before;
    bool anyField = false;
    // Walks backwards, so the first field met is the last one in the document. The previous
    // sibling is read before the removal, because a removed node can no longer be asked for it.
    for (pugi::xml_node child = enode.last_child(); child;) {
      const pugi::xml_node previous = child.previous_sibling();
      if (IsField(child)) {
        vpname = child.name();
        // The node behind the last field is not a field itself, so this loop does not remove it
        // and the handle stays good. It is null when the last field closes the document.
        if (!anyField) before = child.next_sibling();
        anyField = true;
        if (!IsSystemField(child.name())) enode.remove_child(child);
      }
      child = previous;
    }
    // Cleared so that a failing query is not reported under the name of the last field visited
    // above.
    vpname.clear();

    rows = Qvp->dbm->GetXDS();
    rows->SetBuffered(true);
    OpenBound(*rows, "select * from qvp_vp where " + gf().SQLLower + "(isparam)= :isparam  order by createdon",
              {"t"});
    pugi::xml_node last;
    std::string names;
    for (rows->first(); !rows->eof(); rows->next()) {
      vpname = Column(*rows, "vpname");
      CheckElementName("Variable", vpname);
      pugi::xml_node field;
      // The first row picks the place and later rows follow the one before, which keeps the order
      // of createdon. With fields a, b and then iframes, before is iframes. If the last field had
      // nothing behind it, the new one is appended, after any system field that was kept.
      if (last)
        field = enode.insert_child_after(vpname.c_str(), last);
      else if (before)
        field = enode.insert_child_before(vpname.c_str(), before);
      else if (!anyField)
        field = enode.prepend_child(vpname.c_str());
      else
        field = enode.append_child(vpname.c_str());
      last = field;
      AddGlobalVarField(*rows, field);
      names += (names.empty() ? "" : ",") + vpname;
    }
    vpname.clear();
    // Without parameters the config node is left as stored, its old search columns included.
    if (!rows->isempty()) {
      Trace("QvpConfig Node append for qvglo started...");
      const std::string tag = "qvpconfigs_" + FName;
      pugi::xml_node config = enode.child(tag.c_str());
      // A stored form may already have this node, so it is reused rather than added a second time.
      if (!config) config = enode.append_child(tag.c_str());
      SetAttribute(config, "cat", "config");
      SetChild(config, "CONFIGNAME", "searchcols");
      SetChild(config, "CVALUE", names);
    }
    rows->close();
  } catch (...) {
    // The pointer is still null if the failure came before the dataset was obtained.
    if (rows) rows->close();
    errstr = CutMessage(NamedFailure(CurrentFailureText(), "The global variable"));
    throw QvException(vpname + " - " + errstr, CurrentFailureDetail());
  }
}

// Fills one field from its parameter row, in the same order as a form's field: template, a7, plain
// values, then the details of the mode. These fields belong to frame 1, and a parameter may have
// the plain mode "select", which AddFieldNodes refuses.
pugi::xml_node TCreateStructure::AddGlobalVarField(TXDS& row, pugi::xml_node field) {
  const std::string customType = Column(row, "customdatatype");
  CopyTemplateChildren("field", field);
  field.append_attribute("cat") = "field";
  field.append_attribute("dcno") = "1";
  field.append_attribute("fieldtype") = customType.c_str();
  AddFieldDetailNode(field, customType, ",");
  const std::string mode = LowerCase(Trim(Column(row, "modeofentry")));
  // These codes differ from field to field; the two loops below set those with the same text for
  // all parameters. Display and readonly count as true for "t", not for "true".
  const std::pair<const char*, std::string> values[] = {
      {"a1", Column(row, "vpname")},
      {"a2", Column(row, "pcaption")},
      {"a3", Column(row, "pdatatype")},
      {"a4", FieldWidth(Column(row, "datawidth"))},
      {"a5", "0"},
      {"a6", mode == "accept" ? "Accept" : mode == "fill" ? "Fill" : mode},
      {"a8", LowerCase(Column(row, "display")) == "t" ? "True" : "False"},
      {"a9", "True"},
      {"a10", LowerCase(Column(row, "readonly")) == "t" ? "True" : "False"},
      {"a11", "False"},
      {"a12", "True"},
      {"a13", Column(row, "vpvalue")},
  };
  for (const auto& [code, value] : values) SetChild(field, code, value);
  for (const char* code : {"a15", "a16", "a52", "a55", "a67"}) SetChild(field, code, "True");
  for (const char* code : {"a14", "a48", "a49", "a50", "a51", "a59", "a64", "a65", "a70"}) SetChild(field, code, "");

  pugi::xml_node a7 = field.child("a7");
  const std::string sql = Column(row, "sql_editor_psql");
  if (mode == "accept") {
    SetChild(a7, "a30", "False");
    SetChild(a7, "a24", "False");
    SetChild(a7, "a23", "True");
    // SQL is optional for an accept field; without it a22 keeps no l element from here.
    if (!sql.empty()) SetText(ChildOrAdded(a7, "a22").append_child("l"), OneLine(sql));
  } else if (mode == "select") {
    SetChild(a7, "a17", "False");
    SetChild(a7, "a20", "0");
    SetChild(a7, "a21", "0");
    SetChild(a7, "a23", "True");
    SetChild(a7, "a24", "False");
    SetChild(a7, "a40", "");
    pugi::xml_node a26 = ChildOrAdded(a7, "a26");
    SetAttribute(a26, "table", "");
    SetAttribute(a26, "cap", "");
    SetAttribute(a26, "stype", "sql");
    SetAttribute(a26, "scol", "0");
    SetText(a26, "");
    // The same one-line text is published in a22 and searched for filter columns below, so the two
    // cannot differ.
    const std::string selectSql = OneLine(Trim(sql));
    pugi::xml_node a22 = ChildOrAdded(a7, "a22");
    SetAttribute(a22, "txt", "t");
    SetText(a22.append_child("l"), selectSql);
    // Each variable lists the dynamic-filter columns of its own SQL only.
    DynamicList->Clear();
    GetDynamicData(selectSql);
    pugi::xml_node a63 = ChildOrAdded(a7, "a63");
    // Emptied before the columns are listed, so that a63 ends up with one l per entry of
    // DynamicList and nothing else.
    a63.remove_children();
    for (const std::string& column : DynamicList->Items())
      a63.append_child("l").append_attribute("cn") = column.c_str();
  } else if (mode == "fill") {
    const std::string master = Column(row, "masterdl");
    // Both the parent and the source are required for a fill parameter; the caller's handler puts
    // the parameter's name before the message.
    if (master.empty()) throw QvException("Values not found for Parent Field");
    SetChild(a7, "a27", master);
    const std::string source = Column(row, "source");
    if (source.empty()) throw QvException("Values not found for Source Field");
    SetChild(a7, "a28", source);
    SetChild(a7, "a30", "False");
  }
  SetChild(field, "a70", "");
  return field;
}

}  // namespace qv
