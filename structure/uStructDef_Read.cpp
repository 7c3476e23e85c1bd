// Reading a form's structure XML into the model: header, DCs and fields.
#include <algorithm>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

// Compares in any letter case, so "IsEmail" counts as built in. An empty pattern matches none of
// the names, and ReadField then simply stores the empty text.
bool IsBuiltInPattern(const std::string& pattern) {
  static const char* const kChecks[] = {"isalpha", "isnumeric", "isemail",
                                        "isalphanumeric", "isphone", "isurl"};
  const std::string lower = LowerCase(pattern);
  for (const char* check : kChecks)
    if (lower == check) return true;
  return false;
}

// The lists are built by putting a comma before each entry, so ",dc1,dc2" becomes "dc1,dc2". One
// comma goes at most, and an empty list is left alone.
void DropLeadingComma(std::string& s) {
  if (!s.empty() && s[0] == ',') s.erase(0, 1);
}

}  // namespace

// Reads the document in one pass, in document order: the header first, because xloaddc needs its
// SchemaName, then DCs and fields, where a field joins the latest DC. The steps after the loop
// work on the finished lists.
void TStructDef::SetXML(TXmlDocPtr x) {
  fXML = std::move(x);
  RootChanged();
  framenames.clear();
  gridstring.clear();
  tables.clear();
  MastFrameNos.clear();
  // Without a document the root is a null node, whose attributes read as empty and whose first
  // child is null too, so the call ends in the exception below.
  const pugi::xml_node root = fXML ? fXML->document_element() : pugi::xml_node();
  tree = AttrText(root, "tree");
  primaryfield = AttrText(root, "primaryfield");
  const pugi::xml_node header = root.first_child();
  if (header.type() != pugi::node_element)
    throw QvException("The structure XML has no header node");
  xloadtstruct(header);
  for (pugi::xml_node c = header.next_sibling(); c; c = c.next_sibling()) {
    // The iframes node is skipped by name, even if its cat says "field". Nodes with another cat,
    // or none, fall through the chain below without an error.
    if (c.type() != pugi::node_element || std::string_view(c.name()) == "iframes") continue;
    const std::string_view cat = c.attribute("cat").value();
    if (cat == "dc")
      xloaddc(c);
    else if (cat == "field")
      xloadfield(c);
    else if (cat == "fillgrid")
      xloadfillgrid(c);
    // "genmap" and "mdmap" are read by the posting objects from the XML itself.
  }
  // Only the leading comma goes, so that reading a second document keeps the list whole.
  DropLeadingComma(PrimaryFields);
  BuildTableList();
  CheckDependents();
  // The names are gathered while fields are read, so the list is complete only after the loop.
  if (!oldfieldslist.empty()) CollectOldFields();
  // The tables list is not trimmed: it keeps its leading comma, as in ",crm.customers".
  DropLeadingComma(framenames);
  DropLeadingComma(MastFrameNos);
}

// Whether this call's user tracks the form's changes: the header's list
// names users and groups.
void TStructDef::ReadTracking(pugi::xml_node n) {
  track = false;
  const pugi::xml_node a6 = n.child("a6");
  track_chng = LowerCase(AttrText(a6, "tchng")) == "y";
  // Three gates in order: track must be "t", then ausers "t" admits everybody, and otherwise the
  // a21 list must name the user or the user's group. The first match ends the search.
  if (AttrText(a6, "track") == "t") {
    if (AttrText(a6, "ausers") == "t") {
      track = true;
    } else {
      const std::string group = LowerCase(gf().usergroup);
      // The designer's list names users in any letter case; without a
      // database the names compare ignoring case.
      TConnection* connection = qvprovider && qvprovider->dbm ? qvprovider->dbm->Connection : nullptr;
      const auto isUser = [&](const std::string& who) {
        return connection ? NamesUser(connection, gf(), who, gf().username) : SameText(who, gf().username);
      };
      for (pugi::xml_node u : a6.child("a21").children()) {
        const std::string who = NodeText(u);
        if (LowerCase(who) == group || isUser(who)) {
          track = true;
          break;
        }
      }
    }
  }
  // The field list is read only for a tracked user whose form does not track every field. For
  // other users the a22 entries are ignored, so TrackFieldsList gets nothing from this call.
  if (track) {
    TrackAllFields = AttrText(a6, "aflds") == "t";
    if (!TrackAllFields)
      for (pugi::xml_node f : a6.child("a22").children()) TrackFieldsList.Add(NodeText(f));
  }
}

// Takes the form-wide settings from the header. It has to run before the first xloaddc, which puts
// SchemaName in front of its table name.
void TStructDef::xloadtstruct(pugi::xml_node n) {
  DocDateField = CodeText(n, "a9");
  attach = CodeIsTrue(n, "a18");
  HasWorkFlow = CodeIsTrue(n, "a25");
  sdraft = CodeIsTrue(n, "a26");

  ReadTracking(n);

  delcontrol = CodeText(n, "a5");
  savecontrol = CodeText(n, "a4");
  Transid = CodeText(n, "a1");
  Caption = CodeText(n, "a2");
  treeparents = CodeText(n, "a17");
  // The two texts are joined as they stand; no separator is added here.
  treetables = Transid + treeparents;
  SchemaName = Trim(CodeText(n, "a24"));
  // The condition sits two levels down, in an l inside the l of a19. If the outer one is missing,
  // the condition is empty.
  const pugi::xml_node l = n.child("a19").child("l");
  SearchCond = l ? Trim(CodeText(l, "l")) : std::string();
  ListView = CodeIsTrue(n, "a20");
  WorkFlow = CodeIsTrue(n, "a25");
  Traceability = CodeIsTrue(n, "a27");
  // These two flags are attributes of the root element, not properties of the header, and they
  // must read exactly "true" in lower case.
  const pugi::xml_node root = n.parent();
  isPegAttached = AttrText(root, "peg") == "true";
  IsAmendmentEnabled = AttrText(root, "amendment") == "true";
}

// Creates a frame and makes it the current one, so that the fields that follow are added to it
// until the next DC arrives.
void TStructDef::xloaddc(pugi::xml_node n) {
  auto f = std::make_unique<TFrm>();
  f->FrameNo = gf().strtointz(CodeText(n, "a3"));
  f->TableName = CodeText(n, "a5");
  const std::string grid = CodeText(n, "a6");
  // One letter for each DC that has an a6, so "True" adds "t" and "False" adds "f"; a DC without
  // a6 adds nothing.
  if (!grid.empty()) gridstring += LowerCase(grid.substr(0, 1));
  f->AsGrid = grid == "True";
  f->Popup = AttrText(n.child("a9"), "pop") == "t";
  f->AllowEmpty = CodeIsTrue(n, "a17");
  f->AllowChange = CodeIsTrue(n, "a7");
  const std::string addRow = CodeText(n, "a26");
  const std::string delRow = CodeText(n, "a27");
  // Missing or blank means allowed. Any other text than "True" forbids it, so forms without these
  // properties keep both rights.
  f->AllowAddRow = IsBlank(addRow) || addRow == "True";
  f->AllowDeleteRow = IsBlank(delRow) || delRow == "True";
  // Starts as true and is cleared by the first field that is not read-only, so a DC without fields
  // stays read-only.
  f->ReadOnly = true;

  ++framecount;
  framenames += std::string(",") + n.name();
  // With schema crm and table customers this adds ",crm.customers"; without a schema,
  // ",customers". A DC with no table name still adds its comma.
  tables += "," + (SchemaName.empty() ? std::string() : SchemaName + ".") + f->TableName;
  // Goes by the number in a3, not by the DC's position in the document.
  if (f->FrameNo == 1) PrimaryTable = f->TableName;
  f->caption = CodeText(n, "a2");
  f->ActRowDeps = AttrText(n, "rdf");
  // The frame is not in frames yet when ReadPopGrid runs. For a DC that is no pop-up, -1 stands
  // for no entry.
  f->PopIndex = f->Popup ? ReadPopGrid(n) : -1;

  // The plain pointer is taken before the move; the frame keeps its address when ownership passes
  // to frames.
  frm = f.get();
  frames.push_back(std::move(f));
  // Field order numbers restart at 1 in each DC.
  fieldno = 1;
}

void TStructDef::xloadfield(pugi::xml_node n) {
  // Without a current frame the field would have no table, number or rights to inherit.
  if (!frm)
    throw QvException(std::string("Field ") + n.name() + " comes before the first DC");
  pfrm frame = frm;
  std::unique_ptr<TFld> f = ReadField(n, frame, FieldReader::Full);
  // -1 marks a frame that has no field yet. fcount is raised at the end of this method, so here it
  // is still the zero-based index of the new field: after three earlier fields StartIndex becomes
  // 3.
  if (frame->StartIndex == -1) frame->StartIndex = fcount;
  ++frame->FieldCount;
  // Worked out before AppendField takes the field over, since f is empty after the move. Images do
  // not count as editable.
  const bool editable = !f->readonly && !f->hidden && f->DataType != "i";
  fld = f.get();
  AppendField(std::move(f));
  if (editable) {
    // Taken after the append, so the position is one-based: the third field gives 3. The last
    // editable field read decides the value, both for the form and for its frame.
    LastFieldNo = static_cast<int32_t>(flds.size());
    frame->LastFieldNo = LastFieldNo;
  }
  ++fcount;
}

// Everything both readers take from a field element; the callers add the
// frame bookkeeping and the position of the field in flds.
std::unique_ptr<TFld> TStructDef::ReadField(pugi::xml_node n, pfrm frame, FieldReader reader) {
  const bool full = reader == FieldReader::Full;
  // Writes the DC number into the document itself. An existing attribute is reused, so reading the
  // same document again does not add a second one.
  if (full) {
    pugi::xml_attribute dcno = n.attribute("dcno");
    if (!dcno) dcno = n.append_attribute("dcno");
    dcno.set_value(std::to_string(frame->FrameNo).c_str());
  }
  const TCodeIndex codes(n);
  auto owned = std::make_unique<TFld>();
  TFld& f = *owned;
  f.FieldName = codes.Text("a1");
  f.SaveValue = codes.IsTrue("a12");
  // Fields that are not saved keep no table name, and the next line leaves them unencrypted even
  // if the attribute asks for it.
  if (f.SaveValue) f.Tablename = frame->TableName;
  f.EncryptValue = f.SaveValue && AttrText(n, "encrypted") == "T";
  // Only the first letter counts, so "Numeric" becomes "n"; a missing type gives an empty string.
  f.DataType = LowerCase(codes.Text("a3")).substr(0, 1);
  if (f.DataType == "n") f.CustomDecimal = AttrText(n, "customdecimal") == "T";
  f.Width = gf().strtointz(codes.Text("a4"));
  f.Dec = gf().strtointz(codes.Text("a5"));
  // Keeps the decimals from a5 and must come before the next line, which may replace Dec. With a5
  // = 2 and qvdecimal = 3, CurDec stays 2 while Dec becomes 3; a qvdecimal of -1 leaves Dec alone.
  f.CurDec = f.Dec;
  if (f.DataType == "n" && f.CustomDecimal && gf().qvdecimal != -1) f.Dec = gf().qvdecimal;
  // The column keeps at least the field's decimals, so that the database
  // never rounds a value the form accepted.
  f.DBDec = f.Dec;
  // With Dec 2, a dbdecimal of 0 still gives 2 and one of 4 gives 4.
  if (n.attribute("dbdecimal")) f.DBDec = std::max(f.Dec, gf().strtointz(AttrText(n, "dbdecimal")));
  f.Caption = codes.Text("a2");
  if (full && f.Caption.find('{') != std::string::npos) AddToDynamicLabel("lbl" + f.FieldName);
  f.FrameNo = frame->FrameNo;
  if (n.attribute("fieldtype")) f.CustType = AttrText(n, "fieldtype");
  f.Empty = codes.IsTrue("a9");
  // A field that may not be empty shows a star. A blank caption gets none, so that DispName below
  // falls back to the field name instead of a lone star.
  if (!f.Empty && !f.Caption.empty()) f.Caption += "*";

  const std::string lowerName = LowerCase(f.FieldName);
  const std::string dcPrefix = "dc" + std::to_string(f.FrameNo);
  if (f.DataType != "i") {
    // The name must carry the number of the field's own frame, such as dc2_image in DC 2. Such
    // fields are listed with "=c" and real image fields with "=i".
    if (lowerName == dcPrefix + "_image") {
      ImgFldList.Add(f.FieldName + "=c");
      HasViewImgFlds = true;
    }
  } else {
    ImgFldList.Add(f.FieldName + "=i");
    if (!f.Empty) NoEmptyImgFlds += (NoEmptyImgFlds.empty() ? "" : ",") + f.FieldName;
    HasImage = true;
  }
  if (lowerName == dcPrefix + "_imagepath") HasImgPath = true;

  // Duplicates are ruled out unless a15 lifts the rule, so a field without a15 lands in
  // PrimaryFields.
  f.NoDuplicate = !codes.IsTrue("a15");
  if (f.NoDuplicate) PrimaryFields += "," + f.FieldName;
  f.AsGrid = frame->AsGrid;
  // An a14 whose content can't be read as text does not stop the form from loading: the error is
  // logged and the expr attribute is used, or an empty expression if there is none. Exceptions
  // from the other properties read here go on to the caller.
  try {
    f.cvalexp = codes.Text("a14");
  } catch (const QvException& e) {
    LogError("xloadfield", e.what());
    f.cvalexp = AttrText(codes.Child("a14"), "expr");
  }
  // The full reader counts along within the DC. The other reader has no running count and takes
  // the position from the node.
  if (full)
    f.orderno = fieldno++;
  else
    f.orderno = RootPosition(n);
  f.hidden = codes.IsTrue("a8");
  f.readonly = codes.IsTrue("a10");
  // Once one field has cleared the flag, later read-only fields can't set it again.
  if (frame->ReadOnly) frame->ReadOnly = f.readonly;
  if (full) {
    const std::string tab = LowerCase(codes.Text("a67"));
    // Without a67 the tab stop follows readonly, which must therefore be set already. Otherwise
    // only "true", in any letter case, gives a stop; "yes" does not.
    f.Tabstop = tab.empty() ? !f.readonly : tab == "true";
  }
  f.AllowChange = frame->AllowChange;
  f.SetCarry = codes.IsTrue("a11");
  f.ApplyComma = codes.IsTrue("a52");
  f.OnlyPositive = codes.IsTrue("a16");
  f.searchcol = 1;
  f.DispName = f.Caption.empty() ? f.FieldName : f.Caption;
  f.DisplayTotal = codes.IsTrue("disptot");
  f.ClientValidation = codes.IsTrue("a55");
  f.Mask = codes.Text("a48");

  ReadFieldDependencies(f, n);
  if (full) ReadDetailStructure(f, n);

  const std::string pattern = codes.Text("a49");
  if (!IsBuiltInPattern(pattern)) f.Pattern = pattern;
  f.Hint = codes.Text("a51");
  const std::string pw = codes.Text("a50");
  f.pwchar = pw.empty() ? 0 : pw[0];
  f.ModeofEntry = LowerCase(codes.Text("a6"));
  f.SourceKey = codes.IsTrue("a17");
  // Needs both ModeofEntry and SourceKey, and must run before ReadFieldSource, which branches on
  // the normalised mode. For example "from customers" becomes "select" with a source key and
  // "fill" without one.
  ConvertModeOfEntry(f);
  f.cexp = codes.Text("a13");

  // These three lines work together through the member stype: ReadFieldSource resets and sets it,
  // ReadFieldControl may change it to "p", and the result is stored as SelType. Changing their
  // order would give the field another field's type.
  ReadFieldSource(f, codes.Child("a7"), reader);
  ReadFieldControl(f, n, reader);
  f.SelType = stype;

  const pugi::xml_node search = codes.Child("a64");
  if (search.first_child()) {
    f.SearchSQL = std::make_unique<TStringList>();
    ChildLines(search, *f.SearchSQL);
  }
  const pugi::xml_node detail = codes.Child("a65");
  if (detail.first_child()) {
    f.displaydetail = std::make_unique<TStringList>();
    ChildLines(detail, *f.displaydetail);
    ReadDisplayHyperlink(f);
  }
  SetQvRulesProps(f);
  // Tests the start of the name in any letter case but stores it as written, so OldAmount is kept
  // as "OldAmount,".
  if (lowerName.rfind("old", 0) == 0) oldfieldslist += f.FieldName + ",";
  return owned;
}

// The a7 ("Details") properties that depend on the mode of entry.
void TStructDef::ReadFieldSource(TFld& f, pugi::xml_node a7, FieldReader reader) {
  if (f.ModeofEntry == "autogenerate") {
    HasAutoGenFields = true;
    // A handle into the XML document, not a copy, so it is usable only while that document exists.
    f.SequenceNode = a7.child("a41");
    f.prefixflds = std::make_unique<TStringList>();
    for (pugi::xml_node c : f.SequenceNode.children()) {
      const std::string prefix = Trim(CodeText(c, "a53"));
      if (!prefix.empty()) f.prefixflds->Add(prefix);
    }
  }
  if (a7.child("a20")) f.sgwidth = CodeText(a7, "a20");
  const std::string height = CodeText(a7, "a21");
  if (!height.empty()) f.sgheight = gf().strtointz(height);
  f.CField = CodeText(a7, "a18");

  // Cleared for each field, so that the type of the previous field does not carry over to one with
  // no source.
  stype.clear();
  if (f.ModeofEntry == "fill") {
    f.LinkField = CodeText(a7, "a27");
    f.Sourcetable = CodeText(a7, "a29");
    f.SourceField = CodeText(a7, "a28");
    f.Suggestive = CodeIsTrue(a7, "a30");
  } else if (f.ModeofEntry == "accept") {
    f.Suggestive = CodeIsTrue(a7, "a30");
  } else if (f.ModeofEntry == "select") {
    const pugi::xml_node source = a7.child("a26");
    f.SourceField = NodeText(source);
    f.SourceTransid = AttrText(source, "cap");
    f.HasHyperLink = f.AsGrid && !f.SourceField.empty() && !f.SourceTransid.empty();
    const std::string kind = LowerCase(AttrText(source, "stype"));
    // "sql" gives "s", any other kind "t"; with no kind stated the type stays empty.
    if (!kind.empty()) stype = kind == "sql" ? "s" : "t";
    if (f.SourceKey) {
      f.Sourcetable = AttrText(source, "table");
    } else if (!AttrText(source, "scol").empty()) {
      f.searchcol = gf().strtointz(AttrText(source, "scol"));
    }
    const pugi::xml_node list = a7.child("a25");
    // A fixed list overrides the type and search column taken from a26 above.
    if (list.first_child()) {
      stype = "l";
      f.searchcol = 0;
      f.FromList = true;
      f.Autoselect = CodeIsTrue(a7, "a23");
      // Only the full reader with a provider builds the dataset. The cache name is left empty for
      // service calls, and the dataset is still made from the values.
      if (reader == FieldReader::Full && qvprovider) {
        std::vector<std::string> values;
        for (pugi::xml_node c : list.children()) values.push_back(NodeText(c));
        std::string cacheFile;
        if (!gf().IsService) {
          // Names come from the definition (possibly the client's copy): a
          // name that would lead outside the folder gets no cache file.
          const std::string folder =
              JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName);
          cacheFile = JoinPath(folder, Transid + "_" + f.FieldName + ".cds");
          if (!IsInsideFolder(cacheFile, folder)) cacheFile.clear();
        }
        f.QSelect = NewListDataset(values, cacheFile, f.QSelectRecipe);
      }
    }
  }
}

// The control (a31) and drop-down SQL (a7/a22) properties.
void TStructDef::ReadFieldControl(TFld& f, pugi::xml_node n, FieldReader reader) {
  const pugi::xml_node control = n.child("a31");
  if (control) {
    if (control.attribute("ctype")) {
      const std::string ctype = AttrText(control, "ctype");
      f.Separator = ",";
      f.CommaSelection = false;
      if (ctype == "Check list") {
        f.ComponentType = "cl";
        f.cl_multiselect = true;
        if (!AttrText(control, "sep").empty()) f.Separator = AttrText(control, "sep");
        f.CommaSelection = true;
      } else if (ctype == "Check box") {
        f.ComponentType = "cb";
      } else if (ctype == "Radio group") {
        f.ComponentType = "rg";
        f.Kind = AttrText(control, "type");
      } else if (ctype == "Radio button") {
        f.ComponentType = "rb";
      }
    }
    f.FontStr = AttrText(control, "font");
    // Three commas with nothing between them count as no font.
    if (f.FontStr == ",,,") f.FontStr.clear();
    f.ColorStr = AttrText(control, "color");
  }

  const pugi::xml_node a7 = n.child("a7");
  const pugi::xml_node sqlNode = a7.child("a22");
  if (!sqlNode) return;
  if (AttrText(sqlNode, "mulselect") == "true") f.cl_multiselect = true;
  // Read after a31, so the separator given here replaces the one from the control; a comma is used
  // when it is missing.
  f.Separator = AttrText(sqlNode, "mulsel");
  if (f.Separator.empty()) f.Separator = ",";
  f.SQL = std::make_unique<TStringList>();
  ChildLines(sqlNode, *f.SQL);
  const std::string sql = f.SQL->Text();
  // SQL stays set to the blank lines, but no dataset is made, and one from a fixed list remains in
  // place.
  if (IsBlank(sql)) return;

  f.QSelect = NewSqlDataset(sql, f.QSelectRecipe);  // replaces a fixed list's dataset
  // Braces, or a parameter right after an opening bracket as in "b in (:b)", make the SQL dynamic.
  // A plain "b = :b" has parameters but is not dynamic.
  if (sql.find('{') != std::string::npos || sql.find("(:") != std::string::npos) {
    f.HasParams = true;
    f.DynamicParams = true;
  } else {
    f.HasParams = SqlHasParams(sql);
    f.DynamicParams = false;
  }
  f.Autoselect = CodeIsTrue(a7, "a23");
  f.Refresh = CodeIsTrue(a7, "a24");
  if (!f.ComponentType.empty()) f.FromList = false;
  f.txtSelection = AttrText(sqlNode, "txt") == "t" ||
                   (reader == FieldReader::Full && ContainsText(sql, "{dynamicfilter"));
  if (f.txtSelection) {
    HasPickListFlds = true;
    // Replaces whatever type ReadFieldSource chose, including "l" for a fixed list. ReadField
    // copies it to SelType afterwards.
    stype = "p";
    ReadDynamicFilter(f);
  } else if (gf().FastDataFlag && f.ModeofEntry == "select") {
    ReadPickField(f);
  }
}

}  // namespace qv
