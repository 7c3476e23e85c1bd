// The field rows of the form definition tables (qvpflds).
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "definitions/uStructInTable.h"
#include "definitions/uStructInTableText.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

// The first column of the list's rows from its current row to its end,
// joined with "|"; the dataset is left at its end.
std::string ListValues(TXDS* list) {
  // The list is read from where it stands and is not rewound, so a second call without
  // repositioning gives an empty text. Rows north, south and east give "north|south|east"; a null
  // list gives an empty text too.
  std::string text;
  if (!list) return text;
  for (bool first = true; !list->eof(); list->next(), first = false)
    text += (first ? "" : "|") + list->Fields(0).AsString();
  return text;
}

// The sequence parts of an auto-generated field, six values each.
std::string SequenceParts(pugi::xml_node field) {
  std::string text;
  bool first = true;
  // Each element under a7/a41 is one part. A field without these nodes has no children to walk, so
  // its text is empty.
  for (pugi::xml_node part : field.child("a7").child("a41").children()) {
    if (part.type() != pugi::node_element) continue;
    std::string values;
    bool firstValue = true;
    // The order of the codes fixes the position of each value, and an empty value keeps its place.
    // A part with 1, branch, 5, 0, T and - followed by a part with just a53 = SO gives
    // "1|branch|5|0|T|-~#@~|SO||||".
    for (const char* code : {"a42", "a53", "a43", "a44", "a45", "a54"}) {
      values += (firstValue ? "" : "|") + CodeText(part, code);
      firstValue = false;
    }
    text += (first ? "" : "~#@~") + values;
    first = false;
  }
  return text;
}

}  // namespace

// Values come from two places: the loaded model in sdef->flds, and the field's own element for
// runtimefld, applyrule, displaytotal, the sequence parts and the purpose. xnode stays set on
// return because saveDC finds its frame elements through it.
void TstructInTable::saveflds(const std::string& name) {
  xml = sdef->XML();
  xnode = xml->document_element();
  // The form service's tables have no displaytotal column.
  const bool withDisplayTotal = gf().CallService != "NexoTStruct";
  std::string current;
  try {
    for (const auto& owned : sdef->flds) {
      const TFld& fld = *owned;
      // Declared outside the try block so that the failure's log line can name the field being
      // written.
      current = fld.FieldName;
      x->close();
      // sl receives the field's SQL further down. Without the reset a field that has no SQL would
      // be given the previous field's text.
      sl.Clear();
      inode = ComponentNode(fld.FieldName, "Field");
      LogLine(" Updating Field :" + fld.FieldName);
      x->Append("qvpflds");
      x->Submit("tstruct", name, "c");
      x->Submit("Itype", "Fields", "c");
      x->Submit("Fname", fld.FieldName, "c");
      x->Submit("caption", fld.Caption, "c");
      x->Submit("datatype", fld.DataType, "c");
      // Type "t" gets the fixed width 99999 whatever width the model holds; the other types keep
      // their own, such as 20.
      x->Submit("datawidth", fld.DataType == "t" ? "99999" : std::to_string(fld.Width), "n");
      x->Submit("modeofentry", fld.ModeofEntry, "c");
      x->Submit("expression", fld.cexp, "c");
      x->Submit("valexpr", fld.cvalexp, "c");
      x->Submit("srcTf", fld.Sourcetable, "c");
      x->Submit("srcFld", fld.SourceField, "c");
      x->Submit("flddecimal", std::to_string(fld.Dec), "n");
      x->Submit("dcname", "dc" + std::to_string(fld.FrameNo), "c");
      x->Submit("frmno", std::to_string(fld.FrameNo), "n");
      x->Submit("AsGrid", Flag(fld.AsGrid), "c");
      x->Submit("Hidden", Flag(fld.hidden), "c");
      x->Submit("readonly", Flag(fld.readonly), "c");
      x->Submit("savevalue", Flag(fld.SaveValue), "c");
      x->Submit("ordno", std::to_string(fld.orderno), "n");
      x->Submit("customdatatype", fld.CustType, "c");
      x->Submit("stype", fld.SelType, "c");
      x->Submit("AllowEmpty", Flag(fld.Empty), "c");
      // The column has the opposite sense of the model's flag: NoDuplicate set gives "F".
      x->Submit("AllowDuplicate", Flag(!fld.NoDuplicate), "c");
      x->Submit("TabStop", Flag(fld.Tabstop), "c");
      x->Submit("SetCarry", Flag(fld.SetCarry), "c");
      x->Submit("ApplyComma", Flag(fld.ApplyComma), "c");
      x->Submit("OnlyPositive", Flag(fld.OnlyPositive), "c");
      x->Submit("ClientValidate", Flag(fld.ClientValidation), "c");
      x->Submit("Mask", fld.Mask, "c");
      x->Submit("Pattern", fld.Pattern, "c");
      x->Submit("Hint", fld.Hint, "c");
      // A zero character means none is set and must become an empty text, not a one-character
      // string holding the zero.
      x->Submit("PWordChar", fld.pwchar ? std::string(1, fld.pwchar) : std::string(), "c");
      x->Submit("SrcKey", Flag(fld.SourceKey), "c");
      x->Submit("SgWidth", fld.sgwidth, "c");
      x->Submit("SgHeight", std::to_string(fld.sgheight), "n");
      x->Submit("CField", fld.CField, "c");
      x->Submit("SrcTrans", fld.SourceTransid, "c");
      x->Submit("SCol", std::to_string(fld.searchcol), "c");
      x->Submit("AutoSelect", Flag(fld.Autoselect), "c");
      x->Submit("LinkField", fld.LinkField, "c");
      x->Submit("Suggestive", Flag(fld.Suggestive), "c");
      x->Submit("CType", fld.ComponentType, "c");
      x->Submit("DispType", fld.Kind, "c");
      x->Submit("Sep", fld.Separator, "c");
      x->Submit("Font", fld.FontStr, "c");
      x->Submit("Color", fld.ColorStr, "c");
      x->Submit("RefreshOnSave", Flag(fld.Refresh), "c");
      // Both lists are optional pointers. When one is null its column is not submitted at all.
      if (fld.SearchSQL) x->Submit("SearchSQL", LinesText(*fld.SearchSQL), "c");
      if (fld.displaydetail) x->Submit("DispDet", LinesText(*fld.displaydetail), "c");
      x->Submit("TableName", fld.Tablename, "c");
      x->Submit("runtimefld", AttrText(inode, "runtimefld"), "c");
      x->Submit("applyrule", AttrText(inode, "applyrule"), "c");
      if (withDisplayTotal) x->Submit("displaytotal", AttrText(inode, "displaytotal"), "c");
      // Reading the values moves QSelect to its end, so later code that needs its rows has to
      // reposition it.
      x->Submit("ListValues", fld.FromList ? ListValues(fld.QSelect.get()) : std::string(), "c");
      if (fld.ModeofEntry == "autogenerate") x->Submit("AutoGenDet", SequenceParts(inode), "c");
      purpose.Clear();
      ChildLines(inode.child("a59"), purpose);
      const std::string purposeText = LinesText(purpose);
      // LinesText turns a single blank line into CR LF, which is not empty. The blank test keeps
      // such a purpose out of the row.
      if (!IsBlank(purposeText)) x->Submit("purpose", purposeText, "c");
      x->Post();
      if (fld.SQL) sl = *fld.SQL;
      const std::string sqlText = LinesText(sl);
      // The SQL goes in after Post because WriteLongText addresses an existing row by tstruct and
      // FName.
      if (!sqlText.empty()) WriteLongText("qvpflds", "fldSQl", name, "FName", fld.FieldName, sqlText);
    }
  } catch (const std::exception& e) {
    Failed("saveflds", "Error in - " + current + ": " + e.what(), e.what());
  }
}

}  // namespace qv
