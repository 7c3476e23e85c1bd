/*
 * Turns comma-separated text into .xlsx workbooks and the first visible sheet of a workbook into
 * rows of text or a CSV file. Reading opens the zip archive, loads the shared strings, the
 * workbook, its relationships and the cell formats, and then walks the sheet, whose cells refer to
 * those by index. The result holds just the cells with a text, sorted so that later steps can
 * search them or spread them into full lines. Writing goes through libxlsxwriter, either a whole
 * CSV file at once or row by row with TXlsxTextWriter, whose Close must follow the last AddRow.
 */
#include "expression/uSpreadsheet.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include <pugixml.hpp>
#include <xlsxwriter.h>
#include <zip.h>

#include "base/uQvException.h"
#include "base/uUtf8.h"
#include "foundation/uCsvText.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"
#include "platform/word/ZipParts.h"

namespace qv {

namespace {

// Columns are counted from 0, so the last is 16383; rows are counted from 1, so the last is
// 1048576 itself.
constexpr uint32_t kSheetColumns = 16384;
constexpr uint32_t kSheetRows = 1048576;

// Raises when the part is absent. ReadXlsxFirstSheet therefore looks first for the parts a
// workbook may lack, and calls this straight away for those it cannot do without.
std::string ZipEntry(zip_t* archive, const std::string& name, const std::string& shownName) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) throw QvException("The workbook has no part " + name);
  return word::ReadZipPart(archive, static_cast<zip_uint64_t>(index), shownName);
}

pugi::xml_document ParseXml(const std::string& text, const std::string& name) {
  pugi::xml_document doc;
  // A cell's text of blanks alone is its value.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) throw QvException("The workbook part " + name + " is no XML");
  // Nodes and attribute texts point into the document, so a caller has to keep it alive for as
  // long as it uses them.
  return doc;
}

// A name without its namespace prefix.
std::string_view LocalName(const char* name) {
  const std::string_view n(name);
  const size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first match wins. Without one the result is a null node, which pugixml lets callers search
// further as if it were empty, so lookups can be chained without a test between them.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c : node.children())
    if (LocalName(c.name()) == local) return c;
  return {};
}

// Finds "r:id" under whatever prefix the file binds. The whole local name must match, so "sheetId"
// is not taken for "id".
pugi::xml_attribute Attribute(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes())
    if (LocalName(a.name()) == local) return a;
  return {};
}

// "B3" -> column 1 (and row 3 where `row` is asked for); false for a
// reference without column letters. A place outside the sheet raises.
bool CellPlace(std::string_view ref, uint32_t& column, uint32_t* row, const std::string& shownName) {
  size_t i = 0;
  uint64_t col = 0;
  // Letters are digits of base 26 with A as 1: "AA" is 1 * 26 + 1 = 27, column 26 from 0, and
  // "XFD" is 16384, the last column. Stopping once the limit is passed keeps a long run of letters
  // from overflowing.
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
    if ((col = col * 26 + static_cast<uint64_t>(ref[i] - 'A' + 1)) > kSheetColumns) break;
  if (i == 0) return false;
  uint64_t r = 0;
  size_t digits = 0;
  for (size_t j = i; j < ref.size() && ref[j] >= '0' && ref[j] <= '9' && r <= kSheetRows; ++j, ++digits)
    r = r * 10 + static_cast<uint64_t>(ref[j] - '0');
  // The row part is checked just where the caller asks for it. Cells of a row pass null, as their
  // row element gives the number; the corners of a merged range need both. The message quotes at
  // most 24 characters of the reference.
  if (col > kSheetColumns || (row && (digits == 0 || r == 0 || r > kSheetRows)))
    throw QvException("The workbook " + shownName + " has a cell outside the sheet: " + std::string(ref.substr(0, 24)));
  column = static_cast<uint32_t>(col - 1);
  if (row) *row = static_cast<uint32_t>(r);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string's text as it was written: "_xHHHH_" stands for the character
// HHHH (how workbooks keep a carriage return and other control characters,
// and "_x005F_" an underscore that would start one).
std::string Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound on i + 6 keeps the look at the closing underscore inside the text; a shorter rest
    // is copied as it stands.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int code = 0;
      // One character that is no hex digit makes the code -1 and ends the loop, and the text then
      // stays as written. Four digits give at most 65535, so the int cannot overflow.
      for (size_t k = i + 2; k < i + 6 && code >= 0; ++k) code = HexValue(text[k]) < 0 ? -1 : code * 16 + HexValue(text[k]);
      if (code >= 0) {
        AppendUtf8(out, static_cast<unsigned>(code));
        // With the loop's own step this passes all seven characters, so a decoded underscore
        // starts no new escape: "_x005F_x000D_" becomes the plain text "_x000D_", not a carriage
        // return.
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A string with mixed formatting is split over several "t" elements at different depths, so all of
// them below the node are joined. Unescaping comes after joining, and is skipped when no "_x"
// occurs.
std::string InlineText(pugi::xml_node si) {
  std::string text;
  for (const pugi::xpath_node& t : si.select_nodes(".//*[local-name()='t']")) text += t.node().child_value();
  return text.find("_x") == std::string::npos ? text : Unescaped(text);
}

// How a cell format shows a number.
enum class TShown : uint8_t { Number, Date, DateTime, Time };

// What a number format's code shows: the date and time parts it names
// outside quoted text, escapes and bracketed colours or locales.
TShown ShownByCode(std::string_view code) {
  bool date = false, time = false, month = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash, underscore or asterisk is a literal, a width or a filler,
      // so it is passed over: the d of "\d" names no day.
      ++i;
    } else if (c == '[') {
      const size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      // [h], [mm], [ss]: a duration, which is no day: its number stands.
      const std::string_view inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && std::string_view("hHmMsS").find(inner[0]) != std::string_view::npos) return TShown::Number;
      i = close;
    } else if (c == ';') {
      break;  // the first section says it
    } else if (c == 'd' || c == 'y') {
      date = true;
    } else if (c == 'h' || c == 's') {
      time = true;
    } else if (c == 'm') {
      month = true;
    }
  }
  // An m can mean month or minutes, which is settled once the whole section is read. Beside hours
  // or seconds it counts as minutes, so "mm:ss" is a Time; without them it is a month, so "mmm" is
  // a Date. In "dd/mm/yyyy hh:mm" the d and y have set the date already.
  if (month && !time) date = true;
  return date && time ? TShown::DateTime : date ? TShown::Date : time ? TShown::Time : TShown::Number;
}

// The formats the workbook's cell styles (a cell's "s") give numbers.
std::vector<TShown> CellFormats(const pugi::xml_document& styles) {
  std::map<unsigned, TShown> codes;
  const pugi::xml_node root = styles.document_element();
  for (pugi::xml_node f : Child(root, "numFmts").children())
    if (LocalName(f.name()) == "numFmt")
      codes[f.attribute("numFmtId").as_uint()] = ShownByCode(f.attribute("formatCode").value());
  // These format numbers have a fixed meaning and may be used without a code in the file, so they
  // are recognised by range. A code the file does give for a number goes before them.
  const auto builtIn = [](unsigned id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
      return TShown::Date;
    if (id == 22) return TShown::DateTime;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47)) return TShown::Time;
    return TShown::Number;
  };
  std::vector<TShown> formats;
  // A cell's "s" is a position in this list, so each "xf" adds one entry, plain numbers too.
  // Leaving one out would shift the formats of all cells that point past it.
  for (pugi::xml_node xf : Child(root, "cellXfs").children()) {
    if (LocalName(xf.name()) != "xf") continue;
    const unsigned id = xf.attribute("numFmtId").as_uint();
    const auto code = codes.find(id);
    formats.push_back(code != codes.end() ? code->second : builtIn(id));
  }
  return formats;
}

// A number of a date format as the system writes it; the number itself when
// it is no day of the years 1900 to 9999.
std::string ShownNumber(const std::string& value, TShown shown, bool from1904) {
  double serial = 0;
  if (shown == TShown::Number || !TryTextToFloat(value, serial) || serial < 0) return value;
  // Day 1 is 01/01/1900 (or 02/01/1904); the first system counts a 29/02/1900
  // that was not, so its days before March are one later here.
  TDateTime at = from1904 ? serial + 1462 : serial < 61 ? serial + 1 : serial;
  // Day 2 is 01/01/1900 and 2958466 would be 01/01/10000. The shift above turns serial 1 into 2,
  // while 45292 stays and shows as 01/01/2024. A Time is exempt, since a bare fraction has no day:
  // 0.5 becomes 1.5 and shows as 12:00:00.
  if (shown != TShown::Time && (at < 2 || at >= 2958466)) return value;
  // A time is a binary fraction of a day and rarely exact, so it is rounded to the nearest of the
  // day's 86400 seconds; a value a hair below noon becomes noon.
  at = std::round(at * 86400) / 86400;
  switch (shown) {
    case TShown::Date:
      return FormatDateTime("dd/mm/yyyy", at);
    case TShown::DateTime:
      return FormatDateTime("dd/mm/yyyy hh:nn:ss", at);
    default:
      return FormatDateTime("hh:nn:ss", at);
  }
}

// The part a relationship of `rels` names, by its id or by the end of its
// type; `fallback` when none does.
std::string RelationshipTarget(const pugi::xml_document* rels, std::string_view id, std::string_view typeEnd,
                               const std::string& fallback) {
  std::string target;
  if (rels)
    for (pugi::xml_node rel : rels->document_element().children()) {
      // The end of the type is compared because what stands before it can differ between variants
      // of the format. An empty `id` or `typeEnd` matches nothing, so each caller searches by one
      // of the two. If several entries match, the last one counts.
      const std::string_view type = rel.attribute("Type").value();
      if ((!id.empty() && id == rel.attribute("Id").value()) ||
          (!typeEnd.empty() && type.size() >= typeEnd.size() && type.substr(type.size() - typeEnd.size()) == typeEnd))
        target = rel.attribute("Target").value();
    }
  if (target.empty()) return fallback;
  // A leading slash counts from the archive's root, and any other target from "xl/":
  // "/xl/styles.xml" and "styles.xml" both give "xl/styles.xml".
  return target[0] == '/' ? target.substr(1) : "xl/" + target;
}

// Orders a row's cells by column, the last of one column kept.
void SortCells(std::vector<TSheetCell>& cells) {
  // The sort must be stable: cells of one column keep their file order, so overwriting the kept
  // one leaves the last. Columns 2, 0, 2 become 0, 2 with the text of the second 2.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const TSheetCell& a, const TSheetCell& b) { return a.column < b.column; });
  std::vector<TSheetCell> kept;
  for (TSheetCell& c : cells) {
    if (!kept.empty() && kept.back().column == c.column) kept.back() = std::move(c);
    else kept.push_back(std::move(c));
  }
  cells = std::move(kept);
}

// The text of the cell at `row` and `column`, "" where none is held.
std::string HeldText(const std::vector<TSheetRow>& rows, uint32_t row, uint32_t column) {
  // Both binary searches need ascending order, which ReadXlsxFirstSheet provides by its row
  // numbering and by SortCells.
  const auto r = std::lower_bound(rows.begin(), rows.end(), row,
                                  [](const TSheetRow& a, uint32_t n) { return a.number < n; });
  if (r == rows.end() || r->number != row) return {};
  const auto c = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                  [](const TSheetCell& a, uint32_t n) { return a.column < n; });
  return c != r->cells.end() && c->column == column ? c->text : std::string();
}

}  // namespace

std::vector<std::vector<std::string>> ReadCsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  // The first record with an error raises, so a caller gets all the rows or none.
  for (TCsvRecord& record : ReadCsvRecords(text, {",", true})) {
    if (!record.error.empty())
      throw QvException("Line " + std::to_string(record.line) + " cannot be read: " + record.error);
    rows.push_back(std::move(record.fields));
  }
  return rows;
}

std::string CsvLine(const std::vector<std::string>& fields) { return CsvRecordText(fields, {}); }

void CsvFileToXlsx(const std::string& csvFile, const std::string& xlsxFile) {
  std::string text;
  if (!ReadFileText(csvFile, text)) throw QvException("The file " + csvFile + " cannot be read");
  lxw_workbook* book = workbook_new(xlsxFile.c_str());
  if (!book) throw QvException("The workbook " + xlsxFile + " cannot be created");
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  const auto rows = ReadCsvRows(text);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      double number = 0;
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      // A field that reads as a number becomes a number cell and any other a text cell. An empty
      // field writes no cell, but those after it keep their columns.
      if (!v.empty() && TryTextToFloat(v, number)) worksheet_write_number(sheet, row, col, number, nullptr);
      else if (!v.empty()) worksheet_write_string(sheet, row, col, v.c_str(), nullptr);
    }
  }
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) throw QvException(std::string("The workbook cannot be written: ") + lxw_strerror(error));
}

std::vector<std::string> TSheetRow::Texts() const {
  // Relies on the column order: the last cell sets the length. Cells in columns 0 and 3 give four
  // texts, the middle two empty. A row without cells gives an empty list.
  std::vector<std::string> texts(cells.empty() ? 0 : cells.back().column + 1);
  for (const TSheetCell& c : cells) texts[c.column] = c.text;
  return texts;
}

std::string SheetDateText(std::string_view text) {
  const auto digits = [&](size_t at, size_t n) {
    if (text.size() < at + n) return false;
    for (size_t i = at; i < at + n; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  // The length is tested before the single characters are read, so a short text comes back
  // unchanged instead of being read past its end.
  if (!digits(0, 4) || text.size() < 10 || text[4] != '-' || !digits(5, 2) || text[7] != '-' || !digits(8, 2))
    return std::string(text);
  std::string out = std::string(text.substr(8, 2)) + "/" + std::string(text.substr(5, 2)) + "/" + std::string(text.substr(0, 4));
  if (text.size() == 10) return out;
  // "2024-03-05T10:20:30" becomes "05/03/2024 10:20:30", and whatever follows the seconds is
  // dropped. A text with a time in another shape, such as "2024-03-05T10:20", is returned whole
  // rather than cut to its date.
  if (text.size() >= 19 && (text[10] == 'T' || text[10] == ' ') && digits(11, 2) && text[13] == ':' && digits(14, 2) &&
      text[16] == ':' && digits(17, 2))
    return out + " " + std::string(text.substr(11, 8));
  return std::string(text);
}

TSheetRows ReadXlsxFirstSheet(const std::string& xlsxFile) {
  int code = 0;
  // zip_discard closes the archive without writing anything back, on each way out, raises
  // included.
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(xlsxFile.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!archive) throw QvException("The workbook " + xlsxFile + " cannot be opened");
  const std::string shownName = FileNameOfPath(xlsxFile);
  // Comes before any part is read, so an archive that fails this check is refused before its
  // contents are unpacked.
  word::CheckZipBounds(archive.get(), shownName);
  const auto part = [&](const std::string& name) { return zip_name_locate(archive.get(), name.c_str(), 0) >= 0; };
  std::vector<std::string> shared;
  if (part("xl/sharedStrings.xml")) {
    const auto doc = ParseXml(ZipEntry(archive.get(), "xl/sharedStrings.xml", shownName), "sharedStrings");
    // Cells of type "s" hold a position in this list, so the order of the part is kept and empty
    // strings keep their place.
    for (pugi::xml_node si : doc.document_element().children()) shared.push_back(InlineText(si));
  }
  // The first sheet that is not hidden, through its relationship.
  const auto book = ParseXml(ZipEntry(archive.get(), "xl/workbook.xml", shownName), "workbook");
  const pugi::xml_node bookRoot = book.document_element();
  pugi::xml_node firstSheet;
  for (pugi::xml_node sheet : Child(bookRoot, "sheets").children()) {
    const std::string_view state = sheet.attribute("state").value();
    if (LocalName(sheet.name()) == "sheet" && state != "hidden" && state != "veryHidden") {
      firstSheet = sheet;
      break;
    }
  }
  if (!firstSheet) throw QvException("The workbook " + xlsxFile + " has no visible sheet");
  const std::string_view date1904 = Child(bookRoot, "workbookPr").attribute("date1904").value();
  const bool from1904 = date1904 == "1" || date1904 == "true";
  TSheetRows result;
  result.name = firstSheet.attribute("name").value();
  // Stays null when the workbook has no relationships part; RelationshipTarget then answers with
  // the usual part names.
  std::unique_ptr<pugi::xml_document> rels;
  if (part("xl/_rels/workbook.xml.rels"))
    rels = std::make_unique<pugi::xml_document>(
        ParseXml(ZipEntry(archive.get(), "xl/_rels/workbook.xml.rels", shownName), "relationships"));
  const std::string target =
      RelationshipTarget(rels.get(), Attribute(firstSheet, "id").value(), "", "xl/worksheets/sheet1.xml");
  // A number shows as its cell's format says: a date format's as a date.
  std::vector<TShown> formats;
  const std::string stylesPart = RelationshipTarget(rels.get(), "", "/styles", "xl/styles.xml");
  if (part(stylesPart)) formats = CellFormats(ParseXml(ZipEntry(archive.get(), stylesPart, shownName), stylesPart));

  const auto sheet = ParseXml(ZipEntry(archive.get(), target, shownName), target);
  const pugi::xml_node sheetRoot = sheet.document_element();
  uint32_t number = 0;
  for (pugi::xml_node rowNode : Child(sheetRoot, "sheetData").children()) {
    if (LocalName(rowNode.name()) != "row") continue;
    // Rows come top to bottom; one out of order takes the next number.
    const unsigned long long given = rowNode.attribute("r").as_ullong();
    // Tested on the 64-bit value, before it is narrowed to 32 bits.
    if (given > kSheetRows) throw QvException("The workbook " + shownName + " has a row outside the sheet: " + std::to_string(given));
    // A missing "r" reads as 0 and so also takes the next number: rows given as 5, none, 3 become
    // 5, 6, 7. Numbers thus rise strictly, which HeldText's search depends on.
    number = given > number ? static_cast<uint32_t>(given) : number + 1;
    if (number > kSheetRows) throw QvException("The workbook " + shownName + " has more rows than a sheet holds");
    TSheetRow row;
    row.number = number;
    uint32_t next = 0;
    bool ordered = true;
    for (pugi::xml_node cell : rowNode.children()) {
      if (LocalName(cell.name()) != "c") continue;
      uint32_t col = next;
      // A cell without a usable reference stands right of the one before it: after "C1" the next
      // is column 3. CellPlace leaves `col` alone when it returns false.
      if (const pugi::xml_attribute ref = cell.attribute("r")) CellPlace(ref.value(), col, nullptr, shownName);
      if (col >= kSheetColumns) throw QvException("The workbook " + shownName + " has more columns than a sheet holds");
      next = col + 1;
      const std::string_view type = cell.attribute("t").value();
      std::string value;
      if (type == "inlineStr") value = InlineText(Child(cell, "is"));
      else value = Child(cell, "v").child_value();
      if (type == "s") {
        const size_t at = static_cast<size_t>(std::strtoul(value.c_str(), nullptr, 10));
        value = at < shared.size() ? shared[at] : std::string();
      } else if (type == "b") {
        value = value == "1" ? "TRUE" : "FALSE";
      } else if (type == "d") {
        value = SheetDateText(value);
      } else if (type.empty() || type == "n") {
        // A missing "s" means the first format. A position past the list leaves the number as
        // stored, and so does a format that shows no date or time.
        const unsigned style = cell.attribute("s").as_uint();
        if (style < formats.size()) value = ShownNumber(value, formats[style], from1904);
      }
      // `next` has already moved on, so an empty cell still takes up its column for those that
      // follow without a reference.
      if (value.empty()) continue;
      // Equal columns count as out of order too, because SortCells is also what removes
      // duplicates.
      if (!row.cells.empty() && row.cells.back().column >= col) ordered = false;
      row.cells.push_back({col, std::move(value)});
    }
    if (!ordered) SortCells(row.cells);
    // A row without a text is no row.
    if (!row.cells.empty()) result.rows.push_back(std::move(row));
  }
  // Merged ranges come after all rows, since each takes its text from the finished, sorted cells.
  for (pugi::xml_node m : Child(sheetRoot, "mergeCells").children()) {
    const std::string_view ref = m.attribute("ref").value();
    const size_t colon = ref.find(':');
    if (LocalName(m.name()) != "mergeCell" || colon == std::string_view::npos) continue;
    TSheetMerge merge;
    uint32_t c1 = 0, c2 = 0, r1 = 0, r2 = 0;
    // A reference that does not start with column letters skips the range, whereas a corner
    // outside the sheet raises.
    if (!CellPlace(ref.substr(0, colon), c1, &r1, shownName) || !CellPlace(ref.substr(colon + 1), c2, &r2, shownName))
      continue;
    // The corners may come in any order: "C4:A2" gives rows 2 to 4 and columns 0 to 2, with the
    // text of A2.
    merge.firstRow = std::min(r1, r2);
    merge.lastRow = std::max(r1, r2);
    merge.firstColumn = std::min(c1, c2);
    merge.lastColumn = std::max(c1, c2);
    merge.text = HeldText(result.rows, merge.firstRow, merge.firstColumn);
    result.merges.push_back(std::move(merge));
  }
  return result;
}

void WriteSheetAsCsv(const TSheetRows& sheet, const std::string& csvFile) {
  std::ofstream file(csvFile, std::ios::binary | std::ios::trunc);
  // Just the held rows are written: a sheet with texts in rows 1 and 5 gives two lines, with no
  // blank ones between. Binary mode keeps the CR LF as it is.
  for (const TSheetRow& row : sheet.rows) file << CsvLine(row.Texts()) << "\r\n";
  // Closing flushes what is still buffered, so the test below also catches a disk that fills up at
  // the end, as well as a file that never opened.
  file.close();
  if (!file) throw QvException("The file " + csvFile + " cannot be written");
}

void XlsxToCsvFile(const std::string& xlsxFile, const std::string& csvFile) {
  // The workbook is read completely before the CSV file is opened, so one that cannot be read
  // leaves an existing CSV file untouched.
  WriteSheetAsCsv(ReadXlsxFirstSheet(xlsxFile), csvFile);
}

TXlsxTextWriter::TXlsxTextWriter(const std::string& file, const std::string& sheetName) : file_(file) {
  static std::atomic<unsigned> serial{0};
  // The temporary file stands beside the target, so the rename in Close stays within one file
  // system. Process id and counter keep writers in different processes or threads from sharing a
  // name.
  temp_ = file + "." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".tmp";
  lxw_workbook_options options{};
  // In this mode the library writes a row out once a later one begins, so rows have to be added
  // top to bottom, as AddRow does.
  options.constant_memory = LXW_TRUE;
  book_ = workbook_new_opt(temp_.c_str(), &options);
  if (!book_) throw QvException("The workbook " + FileNameOfPath(file) + " cannot be created");
  sheet_ = workbook_add_worksheet(book_, sheetName.empty() ? nullptr : sheetName.c_str());
  if (!sheet_) {
    // The destructor does not run when a constructor raises, so the book is released and its file
    // removed here.
    workbook_close(book_);
    book_ = nullptr;
    std::remove(temp_.c_str());
    throw QvException("The sheet " + sheetName + " cannot be added to the workbook");
  }
}

TXlsxTextWriter::~TXlsxTextWriter() {
  // A null book means that Close took it over or the start failed. Otherwise workbook_close is
  // called to free the book; it also writes the temporary file, which is then removed.
  if (!book_) return;
  workbook_close(book_);
  std::remove(temp_.c_str());
}

void TXlsxTextWriter::AddRow(const std::vector<std::string>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) {
    // Values stay text even when they look like numbers, unlike in CsvFileToXlsx.
    const lxw_error error = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row_),
                                                   static_cast<lxw_col_t>(c), cells[c].c_str(), nullptr);
    if (error != LXW_NO_ERROR)
      throw QvException("Row " + std::to_string(row_ + 1) + " cannot be written to the workbook: " +
                        lxw_strerror(error));
  }
  // Reached once all cells are written, so a row that raises is not counted. An empty list still
  // moves on and leaves a blank row.
  ++row_;
}

void TXlsxTextWriter::Close() {
  lxw_workbook* book = book_;
  // Cleared first because workbook_close frees the book even when it fails; otherwise the
  // destructor would free it again after a raise. Call Close once, and add no rows afterwards.
  book_ = nullptr;
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) {
    std::remove(temp_.c_str());
    throw QvException(std::string("The workbook cannot be written: ") + lxw_strerror(error));
  }
  // The rename replaces an existing file in one step, so a reader sees the old workbook or the
  // complete new one.
  if (std::rename(temp_.c_str(), file_.c_str()) != 0) {
    std::remove(temp_.c_str());
    throw QvException("The workbook " + FileNameOfPath(file_) + " cannot be written");
  }
}

}  // namespace qv
