// TCreateStructure: the frame nodes from vw_dc and, after each, the frame's
// field nodes from vw_field_informations; the second pass over the frames
// for their generation maps.
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uClientText.h"
#include "foundation/uCommaText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The frame number: the frame name from its third character on ("dc12": "12").
std::string FrameNumber(const std::string& frame) { return frame.size() > 2 ? frame.substr(2) : std::string(); }

}  // namespace

// Works in two passes over the same result. The first adds each frame and, directly behind it, its
// fields; the second adds the generation maps, whose rows look up source fields in the finished
// document. In a single pass, a map on the first frame could not find fields of later frames.
void TCreateStructure::AddFrameNodes() {
  std::string frame;
  try {
    TXDS& ds = *MXDS;
    OpenBound(ds, "select * from vw_dc where " + gf().SQLLower + "(transid)=:stransid", {LowerCase(FName)});
    // A form without frames cannot be published, so an empty result is a failure and not an empty
    // document.
    if (ds.isempty()) throw QvException("DC details not found for TStruct(" + FName + ").");
    // The form service's older frame node has no boolean-frame attributes.
    const bool hasBoolean = !FormService() && ds.findfield("booleandc").has_value();
    // Looked up once per result, since the columns are the same for all rows; the value is read
    // further down only if the column exists.
    const bool hasDefault = ds.findfield("defaultstate").has_value();
    for (ds.first(); !ds.eof(); ds.next()) {
      frame = Column(ds, "name");
      CheckElementName("Frame", frame);
      pugi::xml_node dc = enode.append_child(frame.c_str());
      CopyTemplateChildren("frame", dc);
      dc.append_attribute("cat") = "dc";
      // dc1 gets no boolean attributes, whatever its row holds.
      if (hasBoolean && LowerCase(frame) != "dc1") {
        const std::string boolean = Column(ds, "booleandc");
        dc.append_attribute("booleandc") = boolean.c_str();
        // The default state is written just for a frame whose booleandc is true, so its absence on
        // other frames is normal.
        if (LowerCase(boolean) == "true" && hasDefault)
          dc.append_attribute("defaultstate") = Column(ds, "defaultstate").c_str();
      }
      SetChild(dc, "a1", frame);
      SetChild(dc, "a2", Column(ds, "caption"));
      SetChild(dc, "a3", FrameNumber(frame));
      SetChild(dc, "a5", Column(ds, "tablename"));
      SetChild(dc, "a6", TrueFalse(Column(ds, "asgrid")));
      SetChild(dc, "a7", TrueFalse(Column(ds, "allowchange")));
      SetChild(dc, "a26", TrueFalse(Column(ds, "adddcrows")));
      SetChild(dc, "a27", TrueFalse(Column(ds, "deletedcrows")));
      SetChild(dc, "a9", "False");
      SetChild(dc, "a17", TrueFalse(Column(ds, "allowempty")));
      SetChild(dc, "a59", Trim(Column(ds, "purpose")));
      // The fields must be appended before the next frame node: GetGenMapSourceFields walks the
      // root's children in order and gives a field the grid letter of the last frame it passed.
      AddFieldNodes(frame);
      AddFillGridNodes(frame);
    }
    // Starts again from the first row without a new query. The helpers called in the first pass
    // must therefore leave MXDS alone, which is why AddFieldNodes opens a dataset of its own.
    for (ds.first(); !ds.eof(); ds.next()) {
      frame = Column(ds, "name");
      AddGenMapNodes(frame);
    }
    ds.close();
  } catch (...) {
    // The local reference ended with the try block, so the dataset is closed through the member
    // here.
    MXDS->close();
    errstr = CutMessage(NamedFailure(CurrentFailureText(), "Frame"));
    // frame still names the row that was being worked on, in either pass. It is empty when the
    // query itself failed or returned no frames.
    ThrowLikeCurrent(frame + " - " + errstr, CurrentFailureDetail());
  }
}

// Builds the field nodes of one frame as siblings of the frame node, not as its children. For each
// row it copies the template, rebuilds a7, writes the plain columns, settles the mode of entry,
// fills a7 for that mode and finally sets the component type. Later steps write into nodes the
// earlier ones made, so the order matters.
void TCreateStructure::AddFieldNodes(const std::string& frame) {
  std::string field;
  // A separate dataset, because the caller is in the middle of a loop over MXDS and its cursor
  // must survive this call.
  std::unique_ptr<TXDS> owned = Qvp->dbm->GetXDS();
  TXDS& ds = *owned;
  ds.SetBuffered(true);
  try {
    OpenBound(ds,
              "select * from vw_field_informations where " + gf().SQLLower + "(transid)= :ntransid  and " +
                  gf().SQLLower + "(dcname)=:dcnme order by sleveno,sordno",
              {LowerCase(FName), LowerCase(frame)});
    // A frame with no fields stops the publication as well.
    if (ds.isempty())
      throw QvException("Field details not found for TStruct(" + FName + ") - DC(" + frame + ").");
    const bool formService = FormService();
    const bool hasFillSource = ds.findfield("fill_from_api_src").has_value();
    const bool hasApiName = ds.findfield("execapidefname").has_value();
    const bool hasIntelligence = ds.findfield("intelligence").has_value();
    for (ds.first(); !ds.eof(); ds.next()) {
      // Set before the name check and the rest of the row, so that the handler below can say which
      // field failed.
      field = Column(ds, "name");
      const std::string modeColumn = Column(ds, "modeofentry");
      CheckElementName("Field", field);
      pugi::xml_node fld = enode.append_child(field.c_str());
      CopyTemplateChildren("field", fld);
      fld.append_attribute("cat") = "field";
      // The frame number as the frame's a3 has it, so fields of dc100 and
      // later frames stay with their frame.
      fld.append_attribute("dcno") = FrameNumber(frame).c_str();
      const std::string customType = Column(ds, "customdatatype");
      fld.append_attribute("fieldtype") = customType.c_str();
      // Has to come after the template copy, whose a22 and a26 it replaces, and before the mode
      // branches, which fill the nodes it creates below a7.
      AddFieldDetailNode(fld, customType, Column(ds, "separator"));
      const std::string dataType = Column(ds, "datatype");
      const std::string lowType = LowerCase(dataType);
      // The form service's older field node has none of the flag
      // attributes and keeps the width as read.
      const std::string encrypted = formService ? std::string() : LowerCase(Column(ds, "encrypted"));
      if (!formService) {
        fld.append_attribute("applyrule") = TF(Column(ds, "applyrule"));
        // Encryption counts for character and text fields alone; a numeric field marked "t" is
        // still published as F.
        fld.append_attribute("encrypted") =
            encrypted == "t" && (lowType == "character" || lowType == "text") ? "T" : "F";
        fld.append_attribute("runtimecriteria") = TF(Column(ds, "runtimecriteria"));
        fld.append_attribute("displaytotal") = TF(Column(ds, "displaytotal"));
        fld.append_attribute("runtimefld") = TF(Column(ds, "runtimefld"));
      }
      SetChild(fld, "a1", field);
      SetChild(fld, "a2", Column(ds, "caption"));
      SetChild(fld, "a70", customType);
      SetChild(fld, "a3", dataType);
      std::string width = Column(ds, "datawidth");
      // An encrypted character field needs a wider column: a width of 50 becomes 50 * 4 + 20 =
      // 220. An encrypted text field keeps its width. For the form service the encrypted text is
      // empty, so the condition cannot hold there.
      if (encrypted == "t" && lowType == "character")
        width = std::to_string(ds.fieldbyname("datawidth").AsInteger() * 4 + 20);
      SetChild(fld, "a4", width);
      SetChild(fld, "a5", Column(ds, "fdecimal"));
      if (lowType == "numeric" && !formService) {
        fld.append_attribute("customdecimal") = Column(ds, "isdbdecimal").c_str();
        const std::string db = Column(ds, "dbdecimal");
        // A numeric field with no database decimals gets "0" rather than an empty attribute.
        fld.append_attribute("dbdecimal") = db.empty() ? "0" : db.c_str();
      }
      SetChild(fld, "a67", LowerCase(Trim(Column(ds, "tabstop"))) == "true" ? "True" : "False");

      // This lower-case text steers both chains that follow: the first writes a6, the second fills
      // a7. Some modes are rewritten to "accept" in between, so that the second chain treats them
      // as accept fields.
      std::string mode = Trim(LowerCase(modeColumn));
      pugi::xml_node a6 = fld.child("a6");
      // The four kinds of select share one text in a6. The mode variable keeps the difference,
      // which the second chain needs to choose the right source.
      if (mode == "select from form" || mode == "select from sql" || mode == "select from list" ||
          mode == "select from api") {
        SetChild(fld, "a6", "Select");
      } else if (mode == "from api") {
        SetChild(fld, "a6", "Accept");
        fld.child("a6").append_attribute("fromapi") = "true";
        mode = "accept";
      } else if (mode == "select") {
        // The structure's mode text, not a designer's mode: it names no
        // source, and the field would take any value.
        throw QvRefusal("Mode of entry Select names no source of choices: Select From List, Select From SQL, "
                        "Select From Form or Select From API");
      } else if (mode == "fill from api" && !formService) {
        // Published as an accept field with a marker attribute. For the form service this mode
        // falls to the last branch, keeps its own text in a6 and gets no a7 details.
        SetChild(fld, "a6", "Accept");
        a6 = fld.child("a6");
        a6.append_attribute("fillfromapi") = "true";
        if (hasFillSource) a6.append_attribute("fillfromapi_source") = Column(ds, "fill_from_api_src").c_str();
        mode = "accept";
      } else {
        // Takes the modes not named above in lower case, "autogenerate" for one. Accept and fill
        // pass through here too and get their capitalised text in the second chain.
        SetChild(fld, "a6", mode);
      }
      // Fetched again now that the branches have written a6, so that the API attributes added
      // below land on the node as it stands.
      a6 = fld.child("a6");

      SetChild(fld, "a8", TrueFalse(Column(ds, "hidden")));
      SetChild(fld, "a9", TrueFalse(Column(ds, "allowempty")));
      SetChild(fld, "a10", TrueFalse(Column(ds, "readonly")));
      SetChild(fld, "a11", TrueFalse(Column(ds, "setcarry")));
      SetChild(fld, "a12", TrueFalse(Column(ds, "savevalue")));
      SetChild(fld, "a15", TrueFalse(Column(ds, "allowduplicate")));
      SetChild(fld, "a16", TrueFalse(Column(ds, "onlypositive")));
      SetChild(fld, "a52", TrueFalse(Column(ds, "applycomma")));
      SetChild(fld, "a55", TrueFalse(Column(ds, "clientvalidation")));
      SetChild(fld, "a13", Column(ds, "expression"));
      SetChild(fld, "a14", Column(ds, "validateexpression"));
      SetChild(fld, "a48", Column(ds, "mask"));
      SetChild(fld, "a49", Column(ds, "pattern"));
      SetChild(fld, "a50", Column(ds, "password_character"));
      pugi::xml_node a48 = fld.child("a48");
      // The attribute names are the column names as well, so one list serves both; a new entry
      // needs a column of the same name in the view.
      if (!formService)
        for (const char* attr : {"masking", "lastcharmask", "firstcharmask", "maskchar", "maskroles"})
          a48.append_attribute(attr) = Column(ds, attr).c_str();
      SetChild(fld, "a51", Column(ds, "hint"));
      SetChild(fld, "a59", Trim(Column(ds, "purpose")));
      SetChild(fld, "a64", Column(ds, "search_sql"));
      SetChild(fld, "a65", Column(ds, "displaydetail"));
      // The password rules are read and written for fields of custom type password alone, as
      // attributes of a50.
      if (LowerCase(customType) == "password") {
        pugi::xml_node a50 = fld.child("a50");
        a50.append_attribute("alphanumeric") = Column(ds, "password_alphanumeric").c_str();
        a50.append_attribute("minlength") = Column(ds, "password_minlength").c_str();
        a50.append_attribute("expirydays") = Column(ds, "password_expirydays").c_str();
      }

      pugi::xml_node a7 = fld.child("a7");
      if (mode == "accept") {
        SetChild(fld, "a6", "Accept");
        SetChild(a7, "a30", TrueFalse(Column(ds, "suggestive")));
        SetChild(a7, "a24", TrueFalse(Column(ds, "refresh")));
        SetChild(a7, "a23", TrueFalse(Column(ds, "autoselect")));
        const std::string detail = Column(ds, "detail");
        const std::string apiName = hasApiName ? Column(ds, "execapidefname") : std::string();
        // A detail text takes precedence: with one present, the API name is not used, even if both
        // columns are filled. With neither, a22 stays as AddFieldDetailNode left it.
        if (!detail.empty()) {
          pugi::xml_node a22 = a7.child("a22");
          pugi::xml_node l = a22.child("l");
          if (!l) l = a22.append_child("l");
          // Line breaks become blanks so that the text stays on one line; just the pair CR LF is
          // replaced.
          SetText(l, TGeneralFunctions::FindAndReplace(detail, "\r\n", " "));
        } else if (!apiName.empty()) {
          if (!formService) a6.append_attribute("apiname") = apiName.c_str();
          if (hasIntelligence && !formService)
            a6.append_attribute("intelligence") = Column(ds, "intelligence").c_str();
          // The form service writes an accept field's API details below a22.
          SetSelectFromAPI(formService ? a7.child("a22") : a7, ds);
        }
      } else if (mode == "autogenerate") {
        // def_sequence is a list with "^" between items and "|" between the pieces of an item. The
        // item "p|q|1|5|z" gives a42 = p, a53 = q, a44 = 1, a45 = 5 and a54 = z, with an empty a43
        // placed between a53 and a44.
        TDelimitedTextRules rules;
        rules.Delimiter = '^';
        pugi::xml_node a41 = a7.child("a41");
        for (const std::string& item : DelimitedItems(Column(ds, "def_sequence"), rules)) {
          pugi::xml_node l = a41.append_child("l");
          l.append_attribute("r") = "f";
          auto piece = [&](int n) { return TGeneralFunctions::GetNthString(item, n, '|'); };
          SetText(l.append_child("a42"), piece(1));
          SetText(l.append_child("a53"), piece(2));
          l.append_child("a43");
          SetText(l.append_child("a44"), piece(3));
          SetText(l.append_child("a45"), piece(4));
          SetText(l.append_child("a54"), piece(5));
        }
      } else if (mode == "select from form") {
        // The form service gets True here regardless of the sourcekey column. For select from sql
        // the column decides in both cases.
        SetChild(fld, "a17", formService ? "True" : TrueFalse(Column(ds, "sourcekey")));
        SetSelectFromForm(a7, ds);
      } else if (mode == "select from sql") {
        SetChild(fld, "a17", TrueFalse(Column(ds, "sourcekey")));
        SetSelectFromSQL(a7, ds);
      } else if (mode == "select from list") {
        SetSelectFromList(a7, ds);
      } else if (mode == "select from api") {
        SetSelectFromAPI(a7, ds);
      } else if (mode == "fill") {
        SetChild(fld, "a6", "Fill");
        const std::string master = Column(ds, "master");
        // A fill field takes its value through a parent field and a source field, so a row lacking
        // either is rejected; the handler below adds the field's name to the message.
        if (master.empty()) throw QvException("Values not found for Parent Field in the Field View");
        SetChild(a7, "a27", master);
        const std::string source = Column(ds, "source");
        if (source.empty()) throw QvException("Values not found for Source Field in the Field View");
        SetChild(a7, "a28", source);
        SetChild(a7, "a30", TrueFalse(Column(ds, "suggestive")));
      }

      const std::string table = Column(ds, "def_table");
      const std::string dsf = Column(ds, "dsf");
      // Settles a70, which held the custom type until now: the table if there is one, otherwise
      // the dsf text with "true~" in front, otherwise nothing. A dsf of abc gives "true~abc".
      SetChild(fld, "a70", !table.empty() ? table : !dsf.empty() ? "true~" + dsf : std::string());
      SetComponentType(ds, fld);
    }
    ds.close();
  } catch (...) {
    ds.close();
    errstr = CutMessage(NamedFailure(CurrentFailureClientText("Field(" + field + ")"), "Field(" + field + ")"));
    // Puts the field's name before the message. AddFrameNodes catches this in turn and adds the
    // frame's name, so the final text leads from frame to field to cause.
    ThrowLikeCurrent("Field(" + field + ") - " + errstr, CurrentFailureDetail());
  }
}

// Leaves the field's a31 in the member cnode. Without an a31 or a component type it writes
// nothing, and a type not listed below leaves a31 without the two attributes, whereas "default"
// writes both as empty texts.
void TCreateStructure::SetComponentType(TXDS& ds, pugi::xml_node field) {
  cnode = field.child("a31");
  const std::string type = LowerCase(Column(ds, "componenttype"));
  if (!cnode || type.empty()) return;
  // Appends attributes instead of replacing them, so it may run once per field; the else-if chain
  // below sees to that.
  auto put = [&](const char* ctype, const char* t) {
    cnode.append_attribute("ctype") = ctype;
    cnode.append_attribute("type") = t;
  };
  if (type == "radiogrouphorizontal") {
    put("Radio group", "h");
  } else if (type == "radiogroupvertical") {
    put("Radio group", "v");
  } else if (type == "check list") {
    const std::string sep = Column(ds, "separator");
    // The form service writes the separator in place of the type.
    if (FormService()) {
      put("Check list", sep.empty() ? "," : sep.c_str());
    } else {
      put("Check list", "v");
      // A check list without a separator of its own falls back to a comma, here and in the form
      // service's variant above.
      cnode.append_attribute("sep") = sep.empty() ? "," : sep.c_str();
    }
  } else if (type == "check box") {
    put("Check box", "v");
  } else if (type == "memo") {
    put("Memo", "v");
  } else if (type == "default") {
    put("", "");
  }
}

// Gives a field's a7 its standard set of children, mostly empty, for the mode-specific code to
// fill. Form fields and global-variable fields both go through here, the latter with a comma as
// separator. Old a22 and a26 nodes are removed first, since a later child() call would find the
// old ones before the new.
void TCreateStructure::AddFieldDetailNode(pugi::xml_node field, const std::string& customType,
                                          const std::string& separator) {
  pugi::xml_node a7 = field.child("a7");
  if (!a7) a7 = field.append_child("a7");
  while (pugi::xml_node old = a7.child("a22")) a7.remove_child(old);
  while (pugi::xml_node old = a7.child("a26")) a7.remove_child(old);
  pugi::xml_node a22 = a7.append_child("a22");
  a22.append_attribute("txt") = "";
  a22.append_attribute("firesql") = "false";
  // Tested on the trimmed, lower-case type, so " Multi Select " counts as well; other types get
  // neither of the two attributes.
  if (LowerCase(Trim(customType)) == "multi select") {
    a22.append_attribute("mulselect") = "true";
    a22.append_attribute("mulsep") = separator.c_str();
  }
  a7.append_child("a18");
  a7.append_child("a21").text().set("0");
  a7.append_child("a20").text().set("0");
  for (const char* code : {"a23", "a24", "a25"}) a7.append_child(code);
  pugi::xml_node a26 = a7.append_child("a26");
  a26.append_attribute("table") = "";
  a26.append_attribute("cap") = "";
  a26.append_attribute("stype") = "";
  a26.append_attribute("scol") = "0";
  for (const char* code : {"a27", "a28", "a29", "a30", "a40", "a41", "a63"}) a7.append_child(code);
}

}  // namespace qv
