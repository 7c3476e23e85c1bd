// The generation-map, fill-grid and form-label rows of the form definition
// tables (qvpgenmaps, qvpgenmapdtl, qvpfillgrid, qvpfgdtl, qvpformlbls).
#include <string>

#include "base/uJson.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructInTable.h"
#include "definitions/uStructInTableText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

// A JSON member's value as text: a string as it is, null as empty, any
// other value in its JSON form.
std::string MemberText(const Json& value) {
  // Strings are returned directly because dump would put them in quotes. The number 7 gives "7"
  // and the value true gives "true".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

const Json& AsObject(const Json& value, const char* what) {
  // `what` begins the message, as in "A form label is not a JSON object". Callers pass the place
  // in the layout so that the failure points to it.
  if (!value.is_object()) throw QvException(std::string(what) + " is not a JSON object");
  return value;
}

}  // namespace

// The optional has three states, so an answer of "no" is remembered as well as "yes". If the
// table's columns change while the object lives, the remembered answer stays; a new object asks
// again.
bool TstructInTable::GenMapDetailHasField() {
  // The schema upgrade drops the column; rows then go without it.
  if (!genMapField_) genMapField_ = qvp->FieldFound("field", "qvpgenmapdtl");
  return *genMapField_;
}

// Each map gives one header row, then up to two long texts, then one detail row per mapping.
// Header and details share the dataset x, so a row must be posted before the next is appended.
void TstructInTable::saveGenmaps(const std::string& name) {
  xml = sdef->XML();
  xnode = xml->document_element();
  std::string mapName;
  try {
    for (pugi::xml_node child = xnode.first_child(); child; child = child.next_sibling()) {
      x->close();
      inode = child;
      if (child.type() != pugi::node_element || AttrText(child, "cat") != "genmap") continue;
      sl.Clear();
      purpose.Clear();
      post.Clear();
      // Unlike a master-detail map, the stored name comes from the a1 text and not from the
      // element's name.
      mapName = CodeText(inode, "a1");
      LogLine("  Updating GenMap: " + mapName);
      // Raised before Append, so no row of the nameless map is started. The message uses the
      // element's name because mapName has nothing to show.
      if (IsBlank(mapName)) throw QvException(std::string("Generation map ") + child.name() + " has no name");
      x->Append("qvpgenmaps");
      x->Submit("tstruct", name, "c");
      x->Submit("gname", mapName, "c");
      x->Submit("caption", CodeText(inode, "a2"), "c");
      x->Submit("qvpschema", CodeText(inode, "a7"), "c");
      x->Submit("basedondc", CodeText(inode, "a4"), "c");
      x->Submit("ctrlfldname", CodeText(inode, "a5"), "c");
      x->Submit("targettstr", CodeText(inode, "a3"), "c");
      x->Submit("active", TrueFlag(CodeText(inode, "a6")), "c");
      x->Submit("onapprove", TrueFlag(CodeText(inode, "a17")), "c");
      x->Submit("onreject", TrueFlag(CodeText(inode, "a18")), "c");
      x->Post();
      ChildLines(inode.child("a59"), purpose);
      ChildLines(inode.child("a9"), post);
      const std::string purposeText = LinesText(purpose);
      if (!purposeText.empty())
        WriteLongText("qvpgenmaps", "purpose", name, "GName", child.name(), purposeText);
      const std::string postText = LinesText(post);
      if (!postText.empty()) WriteLongText("qvpgenmaps", "onpost", name, "GName", child.name(), postText);
      cnode = inode.child("a8");
      // By now the header row is posted, so this failure relies on the caller's unit of work to
      // take it back. An a8 that is present but has no elements passes and gives a header without
      // details.
      if (!cnode) throw QvException("Generation map " + mapName + " has no field mappings");
      // Asked here rather than inside the mapping loop, since the answer cannot differ between the
      // rows of one map.
      const bool withField = GenMapDetailHasField();
      for (pugi::xml_node mapping = cnode.first_child(); mapping; mapping = mapping.next_sibling()) {
        if (mapping.type() != pugi::node_element) continue;
        x->close();
        x->Append("qvpgenmapdtl");
        x->Submit("tstruct", name, "c");
        x->Submit("gname", mapName, "c");
        // The element's name is the target and its text the source: an element invno containing
        // docno fills invno from docno.
        x->Submit("tarfld", mapping.name(), "c");
        x->Submit("srcfld", NodeText(mapping), "c");
        x->Submit("trow", AttrText(mapping, "trow"), "n");
        x->Submit("srow", AttrText(mapping, "srow"), "n");
        x->Submit("control", AttrText(mapping, "control"), "c");
        x->Submit("dgroup", AttrText(mapping, "group"), "c");
        x->Submit("dtype", AttrText(mapping, "type"), "c");
        if (withField) x->Submit("field", AttrText(mapping, "field"), "c");
        x->Submit("ord", AttrText(mapping, "ord"), "c");
        x->Submit("id", TrueFlag(AttrText(mapping, "id")), "c");
        x->Post();
      }
    }
  } catch (const std::exception& e) {
    Failed("saveGenMaps", "Error in - " + mapName + ": " + e.what(), e.what());
  }
  // Runs after success and failure alike, as Failed has already handled the exception. A later
  // saver that calls ComponentNode must set xnode again first.
  xnode = inode = cnode = pugi::xml_node();
}

// Combines the model's fill grids with the purpose from each grid's element. One grid gives a
// header row, its query as an update of that row, and a detail row per entry of its map.
void TstructInTable::saveFillgrid(const std::string& name) {
  xml = sdef->XML();
  xnode = xml->document_element();
  std::string caption;
  try {
    for (const auto& owned : sdef->fgs) {
      const TFg& fg = *owned;
      caption = fg.name;
      x->close();
      sl.Clear();
      caps.Clear();
      LogLine("  Updating Fillgrid: " + fg.name);
      x->Append("qvpfillgrid");
      x->Submit("tstruct", name, "c");
      // fname is the key, which also names the grid's element and ties the detail rows to the
      // header. name is the caption, and it is what the log and failure lines show.
      x->Submit("fgname", fg.fname, "c");
      x->Submit("caption", fg.name, "c");
      x->Submit("fromiview", Flag(fg.FromIView), "c");
      x->Submit("multiselect", Flag(fg.MultiSelect), "c");
      x->Submit("autoshow", Flag(fg.AutoShow), "c");
      x->Submit("validat", Flag(fg.ValidateRow), "c");
      x->Submit("exeonsave", Flag(fg.ExecuteOnSave), "c");
      x->Submit("firmbind", Flag(fg.firmbind), "c");
      x->Submit("footer", fg.FooterStr, "c");
      x->Submit("valexpr", fg.VExp, "c");
      x->Submit("selecton", fg.SelectOn, "c");
      // Frame numbers and the row setting are turned into text and submitted with type "c", unlike
      // frame numbers in saveflds, which use "n".
      x->Submit("tardc", std::to_string(fg.TargetFrame), "c");
      x->Submit("srcdc", std::to_string(fg.SourceFrame), "c");
      x->Submit("addrows", std::to_string(fg.AddRows), "c");
      x->Submit("gfld", fg.Groupfield, "c");
      x->Submit("plist", fg.ParamNames, "c");
      inode = ComponentNode(fg.fname, "Fill grid");
      purpose.Clear();
      ChildLines(inode.child("a59"), purpose);
      const std::string purposeText = LinesText(purpose);
      if (!IsBlank(purposeText)) x->Submit("purpose", purposeText, "c");
      x->Post();
      if (fg.q) {
        TStringList query;
        // Splitting the query into lines and joining them again gives each line, the last one
        // included, the CR LF end the other long texts have.
        query.SetText(fg.q->GetSqlText());
        WriteLongText("qvpfillgrid", "fgsql", name, "fgName", fg.fname, LinesText(query));
      }
      sl = fg.Map;
      caps = fg.Caps;
      for (size_t j = 0; j < sl.Count(); ++j) {
        x->close();
        x->Append("qvpfgdtl");
        x->Submit("tstruct", name, "c");
        x->Submit("fgname", fg.fname, "c");
        x->Submit("tarfld", sl.Names(j), "c");
        // An entry reads target=source. For "item=code" Names gives item and this gives code,
        // which is also the key under which the caption is looked up.
        const std::string source = sl.ValueFromIndex(j);
        x->Submit("srcfld", source, "c");
        // A caption belongs to its source column: columns without one get none.
        if (!caps.Empty()) x->Submit("caption", caps.Values(source), "c");
        x->Post();
      }
    }
  } catch (const std::exception& e) {
    Failed("saveFillgrid", "Error in - " + caption + ": " + e.what(), e.what());
  }
  // Leaves no node handle behind once the grids are written, on failure too.
  xnode = pugi::xml_node();
}

// A layout that is missing, unreadable as JSON, not an array or without formLabel means there are
// no labels and returns quietly. A layout that has the right outline but a wrong type inside
// raises and is reported through Failed.
void TstructInTable::saveQvpFormLbls(const std::string& name) {
  try {
    const std::string layout = getFormLayout(name);
    Json doc;
    std::string error;
    // An empty text is not valid JSON, so a form without a layout leaves here too.
    if (ParseJsonWithin(layout, JsonLimits{}, doc, error) != JsonRead::kRead) return;
    if (!doc.is_array() || doc.empty()) return;
    const Json& form = AsObject(doc.front(), "The layout's first element");
    // The row's transid is taken from the layout and not from `name`. Without that member it stays
    // empty.
    std::string formId;
    for (auto it = form.begin(); it != form.end(); ++it)
      if (it.key() == "transid") {
        formId = MemberText(it.value());
        break;
      }
    const auto labels = form.find("formLabel");
    if (labels == form.end()) return;
    if (!labels->is_array()) throw QvException("formLabel is not a JSON array");
    // Rows are posted one by one, so a bad element fails after the good ones before it: a label
    // object followed by 7 writes one row and then raises.
    for (const Json& element : *labels) {
      const Json& label = AsObject(element, "A form label");
      // Declared inside the loop, so a label without a name gets an empty caption instead of the
      // previous label's.
      std::string lblName, lblCaption;
      for (auto it = label.begin(); it != label.end(); ++it) {
        if (it.key() == "id") lblName = MemberText(it.value());
        if (it.key() == "name") lblCaption = MemberText(it.value());
        // Both members must be found before stopping, so their order in the object does not
        // matter.
        if (!lblName.empty() && !lblCaption.empty()) break;
      }
      x->close();
      LogLine("  Updating QvpFormLbls for form " + name);
      x->Append("qvpformlbls");
      x->Submit("transid", formId, "c");
      x->Submit("lblname", lblName, "c");
      x->Submit("lblcaption", lblCaption, "c");
      x->Post();
    }
  } catch (const std::exception& e) {
    Failed("saveQvpFormLbls", "Error in - saveQvpFormLbls " + name + ": " + e.what(), e.what());
  }
}

}  // namespace qv
