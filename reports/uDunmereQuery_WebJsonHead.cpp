// The web JSON column header: "reporthf" and "headrow" with one entry per
// written column (caption, sizes, type, hyperlinks, freeze and mask), the
// short entry of a column a pivot adds, and the column-group headings made
// at the end of a run.
#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"

namespace qv {

namespace {
const char* Flag(bool on) { return on ? "true" : "false"; }

// Entry of a service column that is sent along but hidden from the start; width and decimals are
// strings, as in the entries of the report's own columns.
ordered_json Meta(const char* text) {
  ordered_json m = ordered_json::object();
  JsonAdd(m, "@hide", "true");
  JsonAdd(m, "@width", "80");
  JsonAdd(m, "@dec", "0");
  JsonAdd(m, "@type", "c");
  JsonAdd(m, "#text", text);
  return m;
}
}  // namespace

// The header entries are built only while firsttime is "yes"; a later call with JSON output on
// still starts the columns and prepares the row filter. Publishing without metadata writes no
// header at all.
void TDunmereQuery::CreateColumnsWebJSON() {
  StartColumns();
  const std::string activeCol = parser->GetVarValue("ActiveCol");
  if (!JsonData || (bIsPublishApi && !bExportMetaData)) return;
  if (firsttime == "yes") {
    Trace("Creating Columns for first time");
    // This must go in ahead of "headrow": SetCompPropsJSONforWeb fills the result's first member
    // and CreateGroupHeadingWebJSON edits the second, both by position and not by name.
    JsonAdd(*JsonData, "reporthf", ordered_json::object());
    ordered_json h = ordered_json::object();
    // Kept as the first member of the header, the place CreateGroupHeadingWebJSON falls back to
    // when it finds no member of this name.
    JsonAdd(h, "pivotghead", ordered_json::object());
    JsonAdd(h, "rowno", ordered_json::object({{"@hide", Flag(hideFirstCol)}}));
    JsonAdd(h, "qvrowtype", Meta("qvrowtype"));
    JsonAdd(h, "qvp__font", Meta("qvp__fontdetails"));
    const bool translated = LowerCase(gf().Applanguage) != "english" && fontCDS;
    // Counts written columns from 1, so a column left out takes no number: with the second of
    // three left out, the third is 2. RunningTotals receives these numbers, not indexes into Cols.
    int n = 0;
    for (const auto& col : Cols) {
      const TColData& c = *col;
      if (!IsWritten(c)) continue;
      ++n;
      ColData = col.get();
      Trace("Creating " + c.columnname);
      if (c.RunningTotal) RunningTotals.Add(std::to_string(n));
      std::string caption = c.ColumnHeading;
      if (caption.find('{') != std::string::npos) caption = RePlaceCaption("columncaption", c.ColumnHeading);
      if (c.columnname.empty()) continue;
      // The reference points into h's own storage, so it holds only until the next member is added
      // to h.
      ordered_json& e = JsonAdd(h, c.columnname, ordered_json::object());
      std::string text = translated ? TranslatedCaption(c.columnname) : std::string();
      JsonAdd(e, "#text", text.empty() ? caption : text);
      JsonAdd(e, "@hide", Flag(c.hidden));
      JsonAdd(e, "@width", std::to_string(c.width));
      JsonAdd(e, "@dec", std::to_string(c.decimals));
      JsonAddText(e, "@align", c.alignment);
      // The rows show a workflow word for this column even when its data is numeric (3 reads
      // "Return"), so its type is given as text.
      JsonAddText(e, "@type", c.columnname == "app_desc" ? std::string("c") : c.datatype);
      JsonAddText(e, "@ctype", c.ctype);
      JsonAddText(e, "@hlaction", c.actname);
      ForEachHyperlink(c.columnname, [&](pugi::xml_node link) {
        JsonAddText(e, "@hlink", link.attribute("sname").value());
        JsonAddText(e, "@pop", link.attribute("pop").value());
        // Only the exact spelling "False" gives "open"; a link without the attribute reads as an
        // empty string and gives "load".
        JsonAdd(e, "@hltype", std::string_view(link.attribute("load").value()) == "False" ? "open" : "load");
        JsonAdd(e, "@parentrefresh", Flag(LowerCase(link.attribute("refresh").value()) == "true"));
        pugi::xml_attribute ronly = link.attribute("ronly");
        JsonAdd(e, "@readonly", Flag(ronly && LowerCase(ronly.value()) == "t"));
        JsonAdd(e, "@map", HyperlinkMap(link, c.columnname));
      });
      JsonAdd(e, "@freezecol", c.freezecol ? "T" : "F");
      JsonAddText(e, "@negativenorep", c.negativerep);
      if (!c.maskchar.empty()) {
        ordered_json mask = ordered_json::object();
        JsonAddText(mask, "maskchar", c.maskchar);
        JsonAddText(mask, "maskroles", c.maskroles);
        JsonAddText(mask, "masking", c.masking);
        JsonAddText(mask, "firstcharmask", c.firstcharmask);
        JsonAddText(mask, "lastcharmask", c.lastcharmask);
        JsonAdd(e, "@mask", std::move(mask));
      }
    }
    JsonAdd(*JsonData, "headrow", std::move(h));
    Trace("Creating Columns for first time completed");
  }
  PrepareRowFilter(activeCol);
}

// Describes the last column of Cols, so it has to be called after that column is appended and
// before another one is. Without a "headrow" from CreateColumnsWebJSON it does nothing.
void TDunmereQuery::AddColWebJSON() {
  if (!JsonData || (bIsPublishApi && !bExportMetaData) || Cols.empty()) return;
  ordered_json* h = JsonFind(*JsonData, "headrow");
  if (!h) return;
  const TColData& c = *Cols.back();
  ordered_json e = ordered_json::object();
  JsonAdd(e, "#text", c.ColumnHeading);
  JsonAdd(e, "@hide", Flag(c.hidden));
  JsonAdd(e, "@width", std::to_string(c.width));
  JsonAdd(e, "@dec", std::to_string(c.decimals));
  JsonAdd(e, "@type", c.datatype);
  JsonAddText(e, "@negativenorep", c.negativerep);
  JsonAdd(*h, c.columnname, std::move(e));
}

// Runs once the columns are final: it first refreshes the hidden flags in the header, then turns
// the spans from HeadingSpans into the "head" list under "pivotghead".
void TDunmereQuery::CreateGroupHeadingWebJSON() {
  if (!JsonData || !JsonData->is_object() || JsonData->size() < 2) return;
  ordered_json& h = std::next(JsonData->get_ref<ordered_json::object_t&>().begin())->second;
  if (!h.is_object()) return;
  for (const auto& c : Cols) {
    if (!IsWritten(*c)) continue;
    Trace("Rehiding column " + c->columnname);
    // The entry still holds the flag from when it was made; a column without an entry is passed
    // over.
    if (ordered_json* e = JsonFind(h, c->columnname); e && e->is_object())
      JsonReplace(*e, "@hide", Flag(c->hidden));
  }
  ordered_json* g = JsonFind(h, "pivotghead");
  if (!g && !h.empty()) g = &h.get_ref<ordered_json::object_t&>().front().second;
  if (!g || !g->is_object()) return;
  ordered_json& heads = JsonAdd(*g, "head", ordered_json::array());
  // Neither a pivot nor at least two fixed rows means there are no group headings, so the
  // placeholder goes too.
  if (pivot < 0 && rfixedrow < 2) {
    JsonRemove(h, "pivotghead");
    return;
  }
  Trace("Creating Pivot Group Heading");
  auto written = [this](const TColData& c) { return IsWritten(c); };
  auto single = [this](const TColData& c) { return pivot >= 0 && c.hidden; };
  bool anyGroup = false;
  for (const HeadSpan& s : HeadingSpans(written, written, single, anyGroup)) {
    const bool plain = pivot >= 0 && s.grouped;  // pivot groups carry no "@"
    ordered_json e = ordered_json::object();
    JsonAdd(e, "sn", std::to_string(s.sn));
    JsonAdd(e, plain ? "snno" : "@snno", std::to_string(s.snno));
    if (s.grouped) {
      const std::string& heading = Cols[s.col]->groupheading;
      JsonAddText(e, "ghead", pivot >= 0 ? RePlaceCaption("groupcaption", heading) : heading);
    }
    JsonAdd(e, "en", std::to_string(s.en));
    JsonAdd(e, plain ? "enno" : "@enno", std::to_string(s.enno));
    heads.push_back(std::move(e));
  }
  // With no grouped span the list just built is dropped along with its parent. This stays last
  // because g and heads point into what is removed.
  if (!anyGroup) JsonRemove(h, "pivotghead");
}

}  // namespace qv
