// The frame, pop-up frame and master-detail map rows of the form definition
// tables (qvpdc, qvppopdc, qvpmdmaps).
#include <sstream>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructInTable.h"
#include "definitions/uStructInTableText.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

// The pop-up frame table keeps its flags in lower case.
std::string LowerFlag(bool on) { return on ? "t" : "f"; }

}  // namespace

// Must run while xnode still points at the document element. saveflds and saveMDMaps leave it set,
// but saveGenmaps and saveFillgrid clear it, and ComponentNode then has nothing to search.
void TstructInTable::saveDC(const std::string& name) {
  std::string current;
  try {
    x->close();
    for (const auto& owned : sdef->frames) {
      const TFrm& frm = *owned;
      // The frame's name is built from its number, so frame 2 is "dc2". The same text is the row's
      // Dname and the name of the element that holds the purpose.
      const std::string dc = "dc" + std::to_string(frm.FrameNo);
      current = dc;
      x->Append("qvpdc");
      x->Submit("tstruct", name, "c");
      x->Submit("Dname", dc, "c");
      LogLine("  Updating DC: " + dc);
      x->Submit("Dcno", std::to_string(frm.FrameNo), "n");
      x->Submit("caption", frm.caption, "c");
      x->Submit("tablename", frm.TableName, "c");
      x->Submit("asgrid", Flag(frm.AsGrid), "c");
      x->Submit("allowchange", Flag(frm.AllowChange), "c");
      x->Submit("allowempty", Flag(frm.AllowEmpty), "c");
      x->Submit("AddRow", Flag(frm.AllowAddRow), "c");
      x->Submit("DeleteRow", Flag(frm.AllowDeleteRow), "c");
      if (frm.Popup) {
        x->Submit("popup", "T", "c");
        // PopIndex is a position in sdef->popgrids and is checked at both ends before it is used.
        // With two records, 0 and 1 pass, while -1 and 2 raise before the frame's row is posted.
        if (frm.PopIndex < 0 || static_cast<size_t>(frm.PopIndex) >= sdef->popgrids.size())
          throw QvException("Frame " + dc + " has no pop-up frame record");
        // The frame's row is still unposted in x at this point. The call works on xl, so it can
        // post its own row without disturbing that one. It catches its own failures, so the frame
        // row goes on with popup "T" even when the pop-up row was not written.
        SavePopDc(name, sdef->popgrids[static_cast<size_t>(frm.PopIndex)].get());
      } else {
        x->Submit("popup", "F", "c");
      }
      inode = ComponentNode(dc, "Frame");
      purpose.Clear();
      ChildLines(inode.child("a59"), purpose);
      const std::string text = LinesText(purpose);
      if (!IsBlank(text)) x->Submit("purpose", text, "c");
      x->Post();
    }
  } catch (const std::exception& e) {
    Failed("saveDC", "Error in - " + current + ": " + e.what(), e.what());
  }
}

// The values are prepared in xl first, then the post and the autofill text run together under one
// savepoint. If the text fails after the post, the row is taken back with it.
void TstructInTable::SavePopDc(const std::string& name, const TPopgrid* popgrid) {
  try {
    xl->close();
    sl.Clear();
    // The check comes before the first use of the pointer and inside the try block, so a null
    // record ends as a log line like other failures here.
    if (!popgrid) throw QvException("No pop-up frame record");
    const std::string dc = "dc" + std::to_string(popgrid->FrameNo);
    xl->Append("qvppopdc");
    xl->Submit("tstruct", name, "c");
    xl->Submit("frameno", std::to_string(popgrid->FrameNo), "n");
    xl->Submit("dcname", dc, "c");
    xl->Submit("parent", popgrid->Parent, "c");
    xl->Submit("parentfield", popgrid->ParentField, "c");
    xl->Submit("heading", popgrid->Heading, "c");
    xl->Submit("popcond", popgrid->Popcond, "c");
    xl->Submit("autoshow", LowerFlag(popgrid->AutoShow), "c");
    xl->Submit("firmbind", LowerFlag(popgrid->FirmBind), "c");
    xl->Submit("keycols", popgrid->keyCols, "c");
    xl->Submit("dispfield", popgrid->DispField, "c");
    xl->Submit("sumformat", popgrid->SumFormat, "c");
    xl->Submit("delimiter", popgrid->Delimiter, "c");
    xl->Submit("addrow", LowerFlag(popgrid->AutoFillFld), "c");
    xl->Submit("showbuttons", popgrid->ShowButtons, "c");
    // Under a savepoint: a failing pop-up row is only logged, and on
    // PostgreSQL it must not end the transaction the frame rows go on in.
    dbm().Connection->UnderSavepoint([&] {
      xl->Post();
      // Without an AutoFill list sl stays as cleared above, its text is empty and the column is
      // not written.
      if (popgrid->AutoFill) sl = *popgrid->AutoFill;
      const std::string text = LinesText(sl);
      if (!text.empty()) {
        std::istringstream stream(text);
        // The update finds its row by form and frame name, so the row has to be posted first. The
        // stream is a local that lives until the call returns.
        xl->WriteStream("autofill", "qvppopdc", "tstruct = :tstruct and dcname = :dcname", stream, false,
                        {{"tstruct", qv::sql::ParamType::Text, name},
                         {"dcname", qv::sql::ParamType::Text, dc}});
      }
    });
  } catch (const std::exception& e) {
    // Drops the row left in edit by the failure, so that it does not linger in xl when the next
    // pop-up frame or the layout read uses it.
    xl->ClearEdit();
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uStructInTable\\SavePopDc - " + e.what());
    LogLine("Error in - " + name + ": " + e.what());
  }
}

// Works from the document alone: the maps are direct children of the document element marked
// cat="mdmap", and sdef->flds and sdef->frames play no part.
void TstructInTable::saveMDMaps(const std::string& name) {
  xml = sdef->XML();
  xnode = xml->document_element();
  x->close();
  for (pugi::xml_node map = xnode.first_child(); map; map = map.next_sibling()) {
    if (map.type() != pugi::node_element || AttrText(map, "cat") != "mdmap") continue;
    // The element's own name, such as mdinv, is the map's key. It goes into the row and later
    // finds that row again for the two long texts.
    const std::string mapName = map.name();
    try {
      sl.Clear();
      purpose.Clear();
      LogLine("  Updating mdmap: " + mapName);
      x->Append("qvpmdmaps");
      x->Submit("tstruct", name, "c");
      x->Submit("mname", mapName, "c");
      x->Submit("caption", CodeText(map, "a2"), "c");
      // The comparison is exact, so "True" gives "T", while "true", "1" or an absent text give
      // "F".
      x->Submit("extended", TrueFlag(CodeText(map, "a16")), "c");
      x->Submit("mastrans", CodeText(map, "a3"), "c");
      x->Submit("masfld", CodeText(map, "a4"), "c");
      x->Submit("detfld", CodeText(map, "a5"), "c");
      x->Submit("msrcfld", CodeText(map, "a6"), "c");
      x->Submit("dtlsrcfld", CodeText(map, "a7"), "c");
      x->Submit("mastable", CodeText(map, "a8"), "c");
      x->Submit("updatetype", CodeText(map, "a9"), "c");
      x->Submit("ctrlfield", CodeText(map, "a11"), "c");
      x->Submit("masdec", CodeText(map, "a14"), "n");
      x->Submit("mdappend", TrueFlag(CodeText(map, "a12")), "c");
      x->Submit("InitonDel", TrueFlag(CodeText(map, "a13")), "c");
      x->Submit("onapprove", TrueFlag(CodeText(map, "a17")), "c");
      x->Submit("onreject", TrueFlag(CodeText(map, "a18")), "c");
      x->Post();
      ChildLines(map.child("a59"), purpose);
      const std::string text = LinesText(purpose);
      // Purpose is an update of the row just posted, unlike in saveflds and saveDC, where it is
      // submitted as part of the insert.
      if (!IsBlank(text)) WriteLongText("qvpmdmaps", "purpose", name, "MName", mapName, text);
    } catch (const std::exception& e) {
      Failed("saveMDMaps", "Error in - " + mapName + ": " + e.what(), e.what());
      // Ends the whole run, not just this map, so that later maps do not overwrite the message in
      // ErrMsg.
      return;
    }
    // The map text's failure is the caller's to handle.
    if (const pugi::xml_node extended = map.child("a15")) {
      // sl has been empty since the start of this map, so it holds just this map's lines. Two
      // lines give a text with two CR LF ends; an a15 without lines writes nothing.
      ChildLines(extended, sl);
      const std::string text = LinesText(sl);
      if (!text.empty()) WriteLongText("qvpmdmaps", "maptext", name, "mname", mapName, text);
    }
  }
}

}  // namespace qv
