// Binding a designed report template to its data: the master query, the
// detail query and the detail columns laid out as header and data memos,
// each column formatted by its entry of the configuration row.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "output/uColourText.h"
#include "reportrunner/uDireroRun.h"
#include "reportrunner/uDireroRunInternal.h"

namespace qv {

using direro::SetProperty;

namespace {

// Turns a template without data into one bound to a master and a detail query, editing the loaded
// template's XML tree in place. BindDataSource and BindDetailDataSource both go through
// CreateQuery, which puts a query object under the object named "Data" and opens it once as a
// trial. The detail side then runs its query again in PrepareDetailData to learn the columns, and
// CreateFrxMemo adds a header and a data memo for each shown one. Errors inside the binding and
// layout steps are traced and not passed on, so a template can come out partly bound.
double Number(pugi::xml_node n, const char* attr) {
  double v = 0;
  return TryTextToFloat(n.attribute(attr).value(), v) ? v : 0;
}

std::string NumberText(double v) { return FloatToText(v); }

// The positions of a detail column entry, from 1 ("" beyond its end).
std::vector<std::string> Positions(const std::string& entry) {
  std::vector<std::string> out{""};
  for (std::string& p : SplitAt(entry, '|')) out.push_back(std::move(p));
  // Index 0 is a filler, so "a|Price|no|80" gives pos[2] = "Price" and pos[4] = "80". The minimum
  // of 11 elements lets callers read up to pos[10] without a length check.
  out.resize(std::max<size_t>(out.size(), 11));
  return out;
}

}  // namespace

pugi::xml_node TDireroRun::FindObject(const std::string& name) const {
  // Searches in document order and answers the first match; the empty node returned otherwise
  // tests as false.
  for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::*"))
    if (SameText(x.node().attribute("Name").value(), name)) return x.node();
  return {};
}

std::string TDireroRun::UniqueName(const std::string& base) const {
  // Counts from 1 on each call: with Memo1 and Memo2 present, "Memo" gives Memo3. The name is not
  // reserved, so it must be set on a node before the next call with the same base.
  for (int n = 1;; ++n)
    if (!FindObject(base + std::to_string(n))) return base + std::to_string(n);
}

bool TDireroRun::ReportService() const { return gf().CallService == "NexoIViewRest"; }

pugi::xml_node TDireroRun::CreateQuery(pugi::xml_node data, const std::string& name, const std::string& sql,
                                       bool recordIdParams, const char* step) {
  const bool msSql = Dbm().Connection && Dbm().Connection->DbType == "ms sql";
  const bool oracle = Dbm().Connection && Dbm().Connection->DbType == "oracle";
  // An earlier binding's query of this name is removed first, since FindObject would otherwise
  // keep finding the old one.
  if (pugi::xml_node old = FindObject(name)) old.parent().remove_child(old);
  pugi::xml_node q = data.append_child(msSql ? "TfrxADOQuery" : "TfrxDBXQuery");
  SetProperty(q, "Name", name);
  if (!msSql) Trace("Assigning SQL " + sql);
  SetProperty(q, "SQL", sql);
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->SetSqlText(sql);
  const std::vector<std::string> params = x->GetParamNames();
  if (!msSql) Trace("Params count " + std::to_string(params.size()));
  for (const std::string& p : params) {
    pugi::xml_node param = q.append_child("Param");
    SetProperty(param, "Name", p);
    if (!msSql) Trace(std::string(step) + "/Set param type ");
    if (oracle && !msSql) {
      SetProperty(param, "DataType", "ftWideString");
      SetProperty(param, "Value", "");
    }
    // The parameter node is new, so its DataType is blank unless the Oracle branch has just filled
    // it. On Oracle, recordid therefore stays a wide string even when recordIdParams is set.
    if (recordIdParams && LowerCase(p) == "recordid" && Trim(param.attribute("DataType").value()).empty()) {
      SetProperty(param, "DataType", "ftLargeint");
      SetProperty(param, "Value", "0");
    }
  }
  // Opened once, as the designer does, so that a query the database refuses
  // is traced now; on PostgreSQL under a savepoint, so the call's
  // transaction stays usable.
  std::string error;
  const bool opened = Dbm().TryUnderSavepoint(
      [&] {
        // No record is known yet, so the trial open uses placeholders: 0 for a large-integer
        // recordid, null for the others. They are set on the dataset alone and leave the
        // template's Param nodes as they are.
        for (pugi::xml_node p : q.children("Param")) {
          TXParam& xp = x->parambyname(p.attribute("Name").value());
          if (std::string_view(p.attribute("DataType").value()) == "ftLargeint")
            xp.SetAsNumber("0");
          else
            xp.SetNull();
        }
        x->open();
      },
      &error);
  // Raised so that the caller skips its remaining binding steps and traces the message. The query
  // node added above stays in the template.
  if (!opened) throw QvException(error);
  // Reached only after a successful open; emplace drops the columns of an earlier binding before
  // the new ones are collected.
  if (name == MainQueryName()) {
    masterFields_.emplace();
    for (size_t c = 0; c < x->FieldCount(); ++c) masterFields_->push_back(x->Fields(c).FieldName());
  }
  return q;
}

void TDireroRun::BindDataSource(const std::string& sql) {
  if (sql.empty()) return;
  pugi::xml_node data = FindObject("Data");
  if (!data) return;
  Trace("BindDataSource starts... ");
  try {
    for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::TfrxMasterData")) {
      SetProperty(x.node(), "Stretched", "True");
      CreateQuery(data, MainQueryName(), sql, !ReportService(), "BindDataSource");
      // Only the first master-data band counts; a template without one gets no query.
      break;
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error in BindDataSource ") + e.what());
  }
  Trace("BindDataSource ends. ");
}

void TDireroRun::BindDetailDataSource(TXDS& row) {
  Trace("BindDetailDataSource starts... ");
  // Read outside the try block, so a configuration row lacking this column raises to the caller
  // instead of being traced.
  const std::string sql = row.FieldByName("detail_datasource_sql_text").AsString();
  if (sql.empty()) {
    Trace("BindDetailDataSource/detail datasource sqltext is empty");
    return;
  }
  // The report service may go on without column entries; PrepareDetailData then lays out each
  // query column with default settings.
  if (!ReportService() && Trim(row.FieldByName("tbl_detail_band").AsString()).empty()) {
    Trace("BindDetailDataSource/detail columns not defined.");
    return;
  }
  pugi::xml_node data = FindObject("Data");
  if (!data) return;
  try {
    pugi::xml_node header, detail;
    for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::*")) {
      const std::string_view kind = x.node().name();
      // Overwritten until the first detail band ends the loop, so the header used is the last one
      // standing before that band in document order.
      if (kind == "TfrxHeader") header = x.node();
      if (kind == "TfrxDetailData") {
        detail = x.node();
        break;
      }
    }
    if (detail) {
      const std::string name = MainQueryName() == "ADOQuery1" ? "ADOQuery2" : "DBXQuery2";
      CreateQuery(data, name, sql, false, "BindDetailDataSource");
      // Set only once CreateQuery has succeeded, so the band is not pointed at a query that failed
      // to open.
      SetProperty(detail, "DataSet", name);
    }
    PrepareDetailData(header, detail, row);
  } catch (const std::exception& e) {
    Trace(std::string("Error in BindDetailDataSource ") + e.what());
  }
  Trace("BindDetailDataSource ends. ");
}

void TDireroRun::PrepareDetailData(pugi::xml_node header, pugi::xml_node detail, TXDS& row) {
  Trace("PrepareDetailData starts... ");
  if (!detail) return;
  try {
    const std::string sql = row.FieldByName("detail_datasource_sql_text").AsString();
    const std::string columns = row.FieldByName("tbl_detail_band").AsString();
    const std::string frameType = LowerCase(row.FieldByName("detail_data_frame_type").AsString());
    const std::string frame = frameType == "no frame" ? "" : "LRBT";
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->SetSqlText(sql);
    q->SetBuffered(true);
    std::string error;
    if (!Dbm().TryUnderSavepoint(
            [&] {
              // Null parameters are enough here, because only the column names and types are used,
              // not the rows.
              for (const std::string& p : q->GetParamNames()) q->parambyname(p).SetNull();
              q->open();
            },
            &error))
      throw QvException(error);
    SetProperty(detail, "KeepHeader", "True");
    pugi::xml_node page = detail.parent();
    // The new header takes the detail band's place and the detail moves 40 down. With a detail at
    // Top 100, the header gets 100 and the detail 140; an existing header leaves both where they
    // are.
    if (!header) {
      header = page.insert_child_before("TfrxHeader", detail);
      SetProperty(header, "Name", UniqueName("Header"));
      SetProperty(header, "Top", NumberText(Number(detail, "Top")));
      SetProperty(header, "Width", NumberText(Number(detail, "Width")));
      SetProperty(detail, "Top", NumberText(Number(header, "Top") + 40));
      SetProperty(header, "Stretched", "True");
    }
    pugi::xml_node master = page.insert_child_after("TfrxMasterData", detail);
    SetProperty(master, "Name", UniqueName("MasterData"));
    // Uses the detail's Top after any move and its designed Height, which is set to 25 only at the
    // end: Top 140 and Height 30 put this band at 175.
    SetProperty(master, "Top", NumberText(Number(detail, "Top") + Number(detail, "Height") + 5));
    SetProperty(master, "Width", NumberText(Number(detail, "Width")));
    SetProperty(master, "RowCount", "1");
    const std::string query = MainQueryName() == "ADOQuery1" ? "ADOQuery2" : "DBXQuery2";
    const std::vector<std::string> entries = SplitAt(columns, '~');
    double left = 10;
    for (size_t c = 0; c < q->FieldCount(); ++c) {
      // Entries pair with query columns by position, so a hidden column still uses up its entry;
      // columns beyond the last entry get an empty one.
      const std::string entry = c < entries.size() ? entries[c] : "";
      const std::vector<std::string> pos = Positions(entry);
      // Skipped before left advances, so a hidden column leaves no gap.
      if (LowerCase(pos[3]) == "yes") continue;
      const std::string name = q->Fields(c).FieldName();
      const std::string align = TGeneralFunctions::GetFieldType(q->Fields(c).DataType()) == "n" ? "R" : "";
      CreateFrxMemo(left, 0, 100, 25, frame, name, "C", "bn", entry, false, header, true);
      CreateFrxMemo(left, 0, 100, 25, frame, "[" + query + ".\"" + name + "\"]", align, "bn", entry, false, detail,
                    false);
      double width = 100;
      // CreateFrxMemo has already traced the same bad width and added no memo. Raising here ends
      // the layout, so later columns get no memos and the band heights below are not set.
      if (!pos[4].empty() && !TryTextToFloat(pos[4], width))
        throw QvException("'" + pos[4] + "' is not a valid floating point value");
      // Widths of 80, none and 50 place the columns at 10, 90 and 190.
      left += width;
    }
    SetProperty(header, "Height", "25");
    SetProperty(detail, "Height", "25");
  } catch (const std::exception& e) {
    Trace(std::string("PrepareDetailData/ Error ") + e.what());
  }
  Trace("PrepareDetailData ends. ");
}

std::string TDireroRun::GetFrxFrameTypes(const std::string& letters) {
  std::string out;
  // Keeps the order of first appearance: "brxb" gives "BR".
  for (char c : UpperCase(letters))
    if ((c == 'L' || c == 'R' || c == 'T' || c == 'B') && out.find(c) == std::string::npos) out += c;
  return out;
}

void TDireroRun::CreateFrxMemo(double left, double top, double width, double height, std::string frame,
                               const std::string& text, std::string alignWord, const std::string& bandAlign,
                               const std::string& entry, bool autoWidth, pugi::xml_node band, bool header) {
  Trace("CreateFrxMemo starts...");
  try {
    const std::vector<std::string> raw = Positions(entry);
    std::vector<std::string> pos = raw;
    // Trimming starts at position 3, so the caption in position 2 keeps its blanks. The later
    // positions are hidden flag, width, alignment, font name, font size, colour, style and number
    // format, in that order up to 10.
    for (size_t i = 3; i < pos.size(); ++i) pos[i] = Trim(pos[i]);
    const std::string caption = pos[2];
    const bool hidden = LowerCase(pos[3]) == "yes";
    double entryWidth = 0;
    if (!pos[4].empty() && !TryTextToFloat(pos[4], entryWidth))
      throw QvException("'" + pos[4] + "' is not a valid floating point value");
    if (!pos[5].empty()) alignWord = pos[5];
    int fontSize = 0;
    if (!pos[7].empty()) fontSize = TextToInt(pos[7]);
    std::string style = pos[9];
    // Appending to an empty pugixml node does nothing and reports nothing, so without this check
    // the memo would vanish untraced.
    if (!band) throw QvException("The memo has no band");
    pugi::xml_node m = band.append_child("TfrxMemoView");
    SetProperty(m, "Name", UniqueName("Memo"));
    SetProperty(m, "ExpressionDelimiters", "");
    if (header) {
      SetProperty(m, "Text", caption.empty() ? text : caption);
      // Header memos ignore the entry's style and alignment, which apply to the data memo only;
      // any frame at all becomes a full one.
      style = "bold";
      alignWord = "C";
      if (!frame.empty()) frame = "LRBT";
      SetProperty(m, "StretchMode", "smActualHeight");
      SetProperty(m, "ShiftMode", "smWhenOverlapped");
    } else {
      SetProperty(m, "Text", text);
    }
    if (hidden) {
      // Both widths are cleared because a positive entryWidth would win over width below.
      entryWidth = 0;
      width = 0;
      frame.clear();
    }
    SetProperty(m, "Left", NumberText(left));
    SetProperty(m, "Top", NumberText(top));
    SetProperty(m, "Width", NumberText(entryWidth > 0 ? entryWidth : width));
    SetProperty(m, "Height", NumberText(height));
    SetProperty(m, "Frame.Typ", GetFrxFrameTypes(frame));
    static const std::pair<const char*, const char*> kBandAlign[] = {
        {"", "baNone"},  {"bn", "baNone"},    {"bl", "baLeft"},  {"br", "baRight"},
        {"bc", "baCenter"}, {"bcl", "baClient"}, {"bw", "baWidth"}, {"bb", "baBottom"}};
    // A code outside the table leaves Align unset.
    for (const auto& [code, value] : kBandAlign)
      if (LowerCase(bandAlign) == code) SetProperty(m, "Align", value);
    // The entry's word has already replaced the layout's letter for data memos, so "left" on a
    // numeric column gives haLeft, as does any word not listed.
    const std::string a = UpperCase(alignWord);
    // The layout's own letters: "R" for numeric columns, "C" for headers.
    SetProperty(m, "HAlign", a == "RIGHT" || a == "R"    ? "haRight"
                     : a == "CENTER" || a == "C" ? "haCenter"
                     : a == "BOTTOM"             ? "haBlock"
                                                 : "haLeft");
    SetProperty(m, "Font.Size", std::to_string(fontSize != 0 ? fontSize : 10));
    const std::string colour = pos[8].empty() ? "clBlack" : pos[8];
    ColourToRGB(colour);  // an unknown colour stops the font here
    SetProperty(m, "Font.Color", colour);
    const std::string s = LowerCase(style);
    SetProperty(m, "Font.Style", s == "bold"        ? "fsBold"
                         : s == "italic"    ? "fsItalic"
                         : s == "underline" ? "fsUnderline"
                         : s == "strike"    ? "fsStrikeOut"
                                            : "");
    SetProperty(m, "Font.Name", pos[6].empty() ? "tahoma" : pos[6]);
    SetProperty(m, "AutoWidth", autoWidth ? "True" : "False");
    if (!pos[10].empty()) {
      SetProperty(m, "DisplayFormat.Kind", "fkNumeric");
      SetProperty(m, "DisplayFormat.FormatStr", pos[10]);
    }
    if (!header) SetProperty(m, "StretchMode", "smMaxHeight");
  } catch (const std::exception& e) {
    // Not raised again, so PrepareDetailData carries on with the next memo. A memo appended before
    // the failure stays in its band with the properties set up to that point; after an unknown
    // colour it has text, place and font size but no font name or number format.
    Trace(std::string("CreateFrxMemo/Error ") + e.what());
  }
  Trace("CreateFrxMemo ends.");
}

}  // namespace qv
