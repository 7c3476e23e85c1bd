// TPDFPrint: the data sources of the layout (their SQLs run once, their rows
// kept as encoded lines, cells too wide for their grid column wrapped into
// further lines, fixed-row grids filled up), the row counts of the grids
// bound to them, and the values of the body controls of a page.
#include <algorithm>
#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlXmlValues.h"
#include "pdfprint/uPDFPrint.h"
#include "pdfprint/uPDFPrintText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

using GF = TGeneralFunctions;

// The font the component library measures a layout font name with (any case).
qv::pdf::FontStyle MeasuringFont(const std::string& fontname) {
  // Any other font name is measured with the style's default family.
  qv::pdf::FontStyle style;
  if (SameText(fontname, "fnFixedWidth")) style.family = qv::pdf::FontFamily::Mono;
  else if (SameText(fontname, "fnTimesRoman")) style.family = qv::pdf::FontFamily::Serif;
  return style;
}

// A screen font of `points` is this many pixels high (96 pixels per inch).
double PixelEm(double points) { return std::round(points * 96.0 / 72.0); }

// A grid whose fixed rows leave no room beside its title rows: its page
// flow could never end, so the document fails rather than this source alone.
class TFixedRowsCannotEnd : public QvException {
 public:
  using QvException::QvException;
};

// The pieces of a "~"-terminated line list.
std::vector<std::string> Pieces(const std::string& lines) {
  std::vector<std::string> out;
  // "a~b~" gives "a" and "b", and a last piece without its "~" counts too. An empty string gives
  // no piece, while "~" gives one empty piece.
  size_t start = 0;
  while (start < lines.size()) {
    size_t mark = lines.find('~', start);
    if (mark == std::string::npos) mark = lines.size();
    out.push_back(lines.substr(start, mark - start));
    start = mark + 1;
  }
  return out;
}

}  // namespace

int TPDFPrint::ScreenTextWidth(const std::string& fontname, double size, const std::string& text) {
  if (text.empty() || size <= 0) return 0;
  // The size is turned into whole pixels before measuring: 10 points are 13.33 pixels and are
  // measured as 13.
  return RoundHalfEven(PReport1->TextWidth(MeasuringFont(fontname), PixelEm(size), text));
}

std::string TPDFPrint::WrapTextToLines(const std::string& text, const std::string& fontname,
                                       int width, int fontsize) {
  // A size of 0 is replaced before it is used as a divisor on the next line.
  if (fontsize == 0) fontsize = 8;
  // The line may be wider than the column by one pixel for each whole font size in its width:
  // width 100 at size 10 wraps at 110.
  const double box = width + std::trunc(static_cast<double>(width) / fontsize);
  const qv::pdf::FontStyle font = MeasuringFont(fontname);
  const double em = PixelEm(fontsize);
  std::string out;
  // Each wrapped line, the last included, is closed with "~", the form that Pieces takes apart.
  for (const std::string& line : qv::pdf::Document::WrapText(
           text, box, [&](std::string_view c) { return PReport1->TextWidth(font, em, c); }))
    out += line + "~";
  return out;
}

void TPDFPrint::BindFieldParams(TXDS& q) {
  const std::vector<std::string> names = q.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // Parameters are matched to fields by name and take the value from the record's first row. A
    // name without a field is bound as empty text, so no parameter is left unassigned.
    pFld f = storedata && storedata->structdef ? storedata->structdef->GetField(names[i]) : nullptr;
    if (f) q.AssignParam(static_cast<int>(i), storedata->GetFieldValue(names[i], 1), f->DataType.substr(0, 1));
    else q.AssignParam(static_cast<int>(i), "", "c");
  }
}

void TPDFPrint::ExecuteDataSource() {
  Trace("     Preparing Data Source from SQL");
  // Lines of an earlier run are dropped first, even when the layout has no data source.
  FromSQLResultSet.Clear();
  pugi::xml_node datasource = enode.child("datasource");
  if (!datasource) return;
  if (pugi::xml_node sqls = datasource.child("sqls")) {
    SQLNodes = sqls;
    // One query object serves all the row sources in turn, so RunRowSource closes it on each way
    // out of its try block.
    TXDS q("xx", dbm ? dbm->Connection : nullptr, dbm ? &dbm->gf : nullptr);
    q.SetBuffered(true);
    double lastRecord = 0;
    for (pugi::xml_node s = sqls.first_child(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) RunRowSource(s, q, lastRecord);
    // The grids copy the counts that each source leaves on its own node, so this has to wait until
    // the last row source has run. Name-value sources add lines but no counts.
    SetGridRowCounts();
  }
  if (pugi::xml_node namevalue = datasource.child("namevalue")) {
    TXDS q("xx", dbm ? dbm->Connection : nullptr, dbm ? &dbm->gf : nullptr);
    q.SetBuffered(true);
    for (pugi::xml_node s = namevalue.first_child(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) RunNameValueSource(s, q);
  }
}

void TPDFPrint::RunRowSource(pugi::xml_node source, TXDS& q, double& lastRecord) {
  const std::string name = PdfAttr(source, "name");
  int extra = 0;
  // The record is chosen before the SQL is prepared, since BindFieldParams takes its values from
  // storedata. This call and the next stand outside the try, so an error in them is not confined
  // to this source.
  LoadRecordOf(PdfAttr(source, "recid"), lastRecord);
  BuildGridTitles(name);
  try {
    // A record value that cannot go into the SQL as data fails this source only.
    q.SetSqlText(ReplaceFieldTags(source.child_value()));
    BindFieldParams(q);
    dbm->Connection->UnderSavepoint([&] { q.open(); });
    sqlresultsetrows = 0;
    const int records = static_cast<int>(q.RecordCount());
    // The count is set even when no record comes back, because it is read as a strict integer
    // further down and an absent attribute would raise.
    SetPdfAttr(source, "rows", "0");
    if (records > 0) {
      sqlresultsetrows = records;
      SetPdfAttr(source, "rows", std::to_string(records));
      const std::unique_ptr<TStringList> cols = GetGridColumns(name);
      const qv::sql::Result& result = *q.Result();
      const std::string& dbType = dbm->Connection->DbType;
      for (q.first(); !q.eof(); q.next()) {
        // Holds the wrapped lines of each column for one record; "most" is the height of the
        // tallest cell.
        std::vector<std::vector<std::string>> subRows(q.FieldCount());
        std::string type, fontname;
        int fontsize = 10;  // the size the grid is drawn at when it names none
        size_t most = 1;
        for (size_t c = 0; c < q.FieldCount(); ++c) {
          const TXField field = q.Fields(c);
          const qv::sql::Column& column = result.ColumnAt(c);
          int width = 0;
          bool hasEntry = false;
          for (size_t e = 0; e < cols->Count(); ++e) {
            const std::string first = GF::GetNthString((*cols)[e], 1);
            // A column's entry reads "name,width,type". The list also carries "fontsize,..." and
            // "fontname,..." lines, and the size line must not be taken for a column.
            if (SameText(first, column.name) && !SameText(first, "fontsize")) {
              hasEntry = true;
              width = TextToInt(GF::GetNthString((*cols)[e], 2));
              type = GF::GetNthString((*cols)[e], 3);
              break;
            }
          }
          if (hasEntry) {
            for (size_t e = 0; e < cols->Count(); ++e) {
              const std::string& line = (*cols)[e];
              if (line.rfind("fontsize,", 0) == 0) fontsize = TextToInt(line.substr(9));
              else if (line.rfind("fontname,", 0) == 0) fontname = line.substr(9);
            }
          }
          std::string value = field.IsNull() ? std::string()
                                             : ColumnValueText(column, dbType, field.AsString(),
                                                               dbm->gf.ShortDateFormat,
                                                               dbm->gf.LocDecimalSeparator);
          // Float columns show at least two decimals: "5" becomes "5.00", "5.1" becomes "5.10" and
          // "5.125" stays. A null or empty value becomes "0.00".
          if (NumberFormOf(column, dbType) == NumberForm::Float) {
            const size_t point = value.find('.');
            if (value.empty()) value = "0.00";
            else if (point == std::string::npos) value += ".00";
            else if (value.size() - point - 1 == 1) value += "0";
          }
          bool multiLine = false;
          if (hasEntry && value.find("\r\n") != std::string::npos) {
            // Line breaks become "~", the mark that Pieces splits at. The flag sends the value
            // through the splitting even when it would fit the column.
            value = GF::FindAndReplace(value, "\r\n", "~");
            multiLine = true;
          }
          const std::string measuredText = SameText(type, "n") ? Trim(value) : value;
          const int w = ScreenTextWidth(fontname, fontsize, measuredText);
          // A quarter is added to the measured width as a margin: text 80 wide counts as 100 and
          // is already wrapped in a column of 100.
          const int measured = w + RoundHalfEven(w * 0.25);
          if (measured >= width || multiLine) {
            // A column without an entry has width 0 and so comes here too. Its value is not
            // wrapped, only split where it contains "~".
            const std::string lines =
                width == 0 ? value + "~" : WrapTextToLines(value, fontname, width, fontsize);
            subRows[c] = Pieces(lines);
          } else {
            subRows[c] = {value};
          }
          most = std::max(most, subRows[c].size());
        }
        // A record of source s with A = "x" and B wrapped into "one" and "two" becomes
        // "s,T,$$A__x$$B__one$$$$" and "s,F,$$A__$$B__two$$$$". The flag is T on a record's first
        // line and F on its further lines; the closing extra "$$" lets FindLineElement find the
        // last column.
        for (size_t line = 0; line < most; ++line) {
          std::string text = name + "," + (line == 0 ? "T" : "F") + ",$$";
          for (size_t c = 0; c < q.FieldCount(); ++c)
            text += result.ColumnAt(c).name + "__" + (line < subRows[c].size() ? subRows[c][line] : "") + "$$";
          FromSQLResultSet.Add(text + "$$");
        }
        // Counts the lines beyond one for each record, so that rows plus extra is the number of
        // lines added.
        extra += static_cast<int>(most) - 1;
      }
    }
    if (fixedrows > 0) {
      // With fixedrows 10 and 2 title rows, 7 lines get 3 fillers to reach 10. From 10 lines on,
      // the total is rounded up to a multiple of the 8 rows left beside the titles: 13 lines get 3
      // fillers and become 16.
      const int total = PdfAttrInt(source, "rows") + extra;
      int fillers = 0;
      if (total < fixedrows) {
        fillers = fixedrows - total;
      } else {
        const int perPage = fixedrows - title_rows;
        // This check also keeps a zero from being the divisor in the remainder below.
        if (perPage <= 0)
          throw TFixedRowsCannotEnd("The grid of data source " + name + " has fixedrows " +
                            std::to_string(fixedrows) + ", which leaves no row beside its " +
                            std::to_string(title_rows) + " title rows; its pages would never end");
        fillers = (perPage - total % perPage) % perPage;
      }
      // A filler names each column with an empty value and carries the flag T, like a record's
      // first line. The names come from the result's columns, so fillers can be built for a result
      // without records.
      std::string filler = name + ",T,$$";
      for (size_t c = 0; c < q.FieldCount(); ++c) filler += q.Result()->ColumnAt(c).name + "__$$";
      filler += "$$";
      for (int i = 0; i < fillers; ++i) FromSQLResultSet.Add(filler);
      extra += fillers;
    }
    // From here on "rows" means printed lines, with wrapped lines and fillers included, and no
    // longer records. "srows" adds the title rows: 16 lines and 2 titles give 18.
    const int rows = PdfAttrInt(source, "rows") + extra;
    SetPdfAttr(source, "rows", std::to_string(rows));
    SetPdfAttr(source, "trcount", std::to_string(title_rows));
    SetPdfAttr(source, "srows", std::to_string(rows + title_rows));
  } catch (const TFixedRowsCannotEnd&) {
    q.close();
    throw;
  } catch (const QvException& e) {
    LogError("ExecuteDataSource", e.what());
    Trace("     Data source " + name + " failed: " + e.what());
    q.close();
    // The title count is set after a failure as well, so SetGridRowCounts can still give the grid
    // room for its titles.
    SetPdfAttr(source, "trcount", std::to_string(title_rows));
  }
  q.close();
}

void TPDFPrint::RunNameValueSource(pugi::xml_node source, TXDS& q) {
  const std::string name = PdfAttr(source, "name");
  try {
    // This SQL is used as it stands in the layout, without the field tags being replaced; its
    // parameters are still bound.
    q.SetSqlText(source.child_value());
    BindFieldParams(q);
    dbm->Connection->UnderSavepoint([&] { q.open(); });
    // A result that does not have exactly two columns adds no lines.
    if (q.FieldCount() == 2) {
      // The first column becomes the field name and the second its value, as in
      // "src,city__Rome$$$$". The doubled end mark is needed for FindLineElement to accept the
      // element.
      for (q.first(); !q.eof(); q.next())
        FromSQLResultSet.Add(name + "," + q.Fields(0).AsString() + "__" + q.Fields(1).AsString() + "$$$$");
    }
  } catch (const QvException& e) {
    LogError("ExecuteDataSource", e.what());
    Trace("     Data source " + name + " failed: " + e.what());
  }
  q.close();
}

void TPDFPrint::SetGridRowCounts() {
  if (!SQLNodes) return;
  pugi::xml_node controls = enode.child("page").child("controls");
  // An absent or empty count is 0, while any other text that is not an integer raises.
  auto count = [](pugi::xml_node n, const char* a) {
    const std::string v = PdfAttr(n, a);
    return v.empty() ? 0 : TextToInt(v);
  };
  for (pugi::xml_node page = controls.first_child(); page; page = page.next_sibling()) {
    for (pugi::xml_node k = page.first_child(); k; k = k.next_sibling()) {
      if (!SameText(PdfAttr(k, "type"), "grid") || PdfAttr(k, "datasource").empty()) continue;
      for (pugi::xml_node s = SQLNodes.first_child(); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element || !SameText(PdfAttr(s, "name"), PdfAttr(k, "datasource")))
          continue;
        // The grid's "rows" holds data lines and title rows together, which is what CreateGrid
        // compares with "trcount" to recognise an empty grid.
        SetPdfAttr(k, "rows", std::to_string(count(s, "rows") + count(s, "trcount")));
        SetPdfAttr(k, "trcount", PdfAttr(s, "trcount"));
        SetPdfAttr(k, "srows", PdfAttr(s, "srows"));
      }
    }
  }
}

void TPDFPrint::SetControlValues() {
  // The page's own record is loaded before any field is looked up, since GetControlValue reads the
  // record currently loaded.
  if (pglist.Count() > 0) LoadRecord(RecordOf(PdfAttr(node4, "recordid")));
  for (pugi::xml_node k = node4.first_child(); k; k = k.next_sibling()) {
    if (k.type() != pugi::node_element) continue;
    const std::string type = PdfAttr(k, "type");
    const std::string field = PdfAttr(k, "field");
    std::string src = PdfAttr(k, "sourcesql");
    // A leading "#" asks for a column total: "#AMOUNT" is passed on as "AMOUNT".
    const bool total = !field.empty() && field[0] == '#';
    if (SameText(type, "textbox")) {
      std::string value;
      if (total) {
        value = GetColumnTotal(field.substr(1), src);
      } else if (src.empty() || src.find("p_") == std::string::npos) {
        value = GetControlValue(field);
      } else {
        // "p_03Items" is split into the digits "03" and the rest "Items", and the lines are
        // searched with the tag "p_3Items", as the number conversion drops leading zeros. The rest
        // "Fields", or no digits at all, means an ordinary lookup that starts with the loaded
        // record.
        src.erase(0, 2);
        size_t digits = 0;
        while (digits < src.size() && src[digits] >= '0' && src[digits] <= '9') ++digits;
        const std::string rest = src.substr(digits);
        if (digits == 0 || rest == "Fields") value = GetControlValue(field);
        else value = GetSourceControlValue(field, "p_" + std::to_string(std::stoll(src.substr(0, digits))) + rest);
      }
      value = GF::FindAndReplace(value, "''", "");
      // An empty value leaves the constant from the layout standing.
      if (!value.empty()) {
        if (PdfAttr(k, "applycomma") == "true") value = dbm->gf.InsertCommas(value);
        SetPdfAttr(k, "constant", value);
      }
    } else if (SameText(type, "memo")) {
      std::string value = total ? GetColumnTotal(field.substr(1), src) : GetControlValue(field);
      value = GF::FindAndReplace(value, "''", "");
      // The double break is replaced first; otherwise the single replacement would use up both
      // halves and no "\r\n" would come out.
      value = GF::FindAndReplace(value, "<br><br>", "\r\n");
      value = GF::FindAndReplace(value, "<br>", "\r");
      if (!value.empty()) SetPdfAttr(k, "constant", value);
    }
    if (type == "grid" || type == "box" || type == "image") continue;
    std::string c = PdfAttr(k, "constant");
    // This step works on the constant, so a number typed into the layout gets its commas even when
    // the control has no field value.
    if (IsNumeric(c) && PdfAttr(k, "applycomma") == "true") c = dbm->gf.InsertCommas(c);
    ReplacePlaceholders(c);
    SetPdfAttr(k, "constant", c);
  }
}

}  // namespace qv
