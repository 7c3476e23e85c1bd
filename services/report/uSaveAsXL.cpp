#include "services/report/uSaveAsXL.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <xlsxwriter.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"

namespace qv {

namespace {

constexpr unsigned kBlack = 0;
constexpr const char* kCalibri = "Calibri";

struct TCellStyle {
  std::string font = kCalibri;
  double size = 11;
  unsigned colour = kBlack;
  bool bold = false, underline = false, border = false, filled = false, date = false;
  uint8_t align = LXW_ALIGN_NONE;
  unsigned fill = 0;

  std::string Key() const {
    return font + '|' + std::to_string(size) + '|' + std::to_string(colour) + '|' + char('0' + bold) +
           char('0' + underline) + char('0' + border) + char('0' + filled) + char('0' + date) + '|' +
           std::to_string(align) + '|' + std::to_string(fill);
  }
};

struct TCell {
  enum class Kind { Empty, Text, Number } kind = Kind::Empty;
  std::string text;
  double number = 0;
  TCellStyle style;
};

// The sheet as Excel would hold it after the writer's steps: values and
// formats accumulate per cell, later values replace earlier ones.
// A number written with thousands separators ("1,250.50") without them, as
// a spreadsheet reads a typed value; any other text unchanged.
std::string WithoutThousands(const std::string& value) {
  const size_t point = value.find('.');
  const std::string whole = value.substr(0, point);
  if (whole.find(',') == std::string::npos) return value;
  size_t digits = 0;
  std::string plain;
  for (size_t i = whole.size(); i-- > 0;) {
    const char c = whole[i];
    if (c == ',') {
      // Only between groups of three digits.
      if (digits == 0 || digits % 3 != 0 || i == 0 || whole[i - 1] < '0' || whole[i - 1] > '9') return value;
      continue;
    }
    if (c >= '0' && c <= '9') ++digits;
    plain.insert(plain.begin(), c);
  }
  return point == std::string::npos ? plain : plain + value.substr(point);
}

class TSheetModel {
 public:
  // The cell at a 1-based row and column; raises for a column outside A to ZZ.
  TCell& At(int row, int column) {
    ColumnLetters(column);
    return cells_[{row - 1, column - 1}];
  }
  // A value as if typed: a leading "'" keeps the rest as text, a number
  // becomes a number.
  static void SetTyped(TCell& cell, const std::string& value) {
    double number = 0;
    if (!value.empty() && value[0] == '\'') {
      cell.kind = TCell::Kind::Text;
      cell.text = value.substr(1);
    } else if (TryTextToFloat(WithoutThousands(value), number)) {
      cell.kind = TCell::Kind::Number;
      cell.number = number;
      cell.style.date = false;
    } else {
      cell.kind = value.empty() ? TCell::Kind::Empty : TCell::Kind::Text;
      cell.text = value;
    }
  }
  void SetWidth(int column, double width) { widths_[column - 1] = width; }
  void Merge(int row, int first, int last) {
    if (first > last) std::swap(first, last);
    for (int c = first; c <= last; ++c) At(row, c);
    if (first < last) merges_.push_back({row - 1, first - 1, last - 1});
  }
  template <typename Apply>
  void Range(int row, int first, int last, Apply apply) {
    if (first > last) std::swap(first, last);
    for (int c = first; c <= last; ++c) apply(At(row, c).style);
  }

  // Writes the model into a new workbook at `path`; raises on failure and
  // then leaves no file behind.
  void Save(const std::string& path) const;

 private:
  struct TMerge {
    int row, first, last;
  };
  std::map<std::pair<int, int>, TCell> cells_;
  std::map<int, double> widths_;
  std::vector<TMerge> merges_;
};

lxw_color_t LxwColour(unsigned rgb) { return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb; }

void TSheetModel::Save(const std::string& target) const {
  // Written beside the target and renamed over it: the target is either the
  // whole workbook or what it was.
  static std::atomic<unsigned> counter{0};
  const std::string path = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) throw QvException("The workbook " + std::filesystem::path(target).filename().string() + " cannot be created");
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  std::map<std::string, lxw_format*> formats;
  auto formatOf = [&](const TCellStyle& s) {
    lxw_format*& f = formats[s.Key()];
    if (f) return f;
    f = workbook_add_format(book);
    format_set_font_name(f, s.font.c_str());
    format_set_font_size(f, s.size);
    format_set_font_color(f, LxwColour(s.colour));
    if (s.bold) format_set_bold(f);
    if (s.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
    if (s.align != LXW_ALIGN_NONE) format_set_align(f, s.align);
    if (s.border) format_set_border(f, LXW_BORDER_THIN);
    if (s.filled) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, LxwColour(s.fill));
    }
    if (s.date) format_set_num_format(f, "mm/dd/yyyy");
    return f;
  };
  lxw_error failure = LXW_NO_ERROR;
  auto keep = [&](lxw_error e) {
    if (failure == LXW_NO_ERROR) failure = e;
  };
  for (const auto& [column, width] : widths_)
    keep(worksheet_set_column(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), width,
                              nullptr));
  for (const TMerge& m : merges_) {
    const TCell& first = cells_.at({m.row, m.first});
    keep(worksheet_merge_range(sheet, static_cast<lxw_row_t>(m.row), static_cast<lxw_col_t>(m.first),
                               static_cast<lxw_row_t>(m.row), static_cast<lxw_col_t>(m.last), "",
                               formatOf(first.style)));
  }
  for (const auto& [at, cell] : cells_) {
    const auto row = static_cast<lxw_row_t>(at.first);
    const auto col = static_cast<lxw_col_t>(at.second);
    lxw_format* f = formatOf(cell.style);
    switch (cell.kind) {
      case TCell::Kind::Text: keep(worksheet_write_string(sheet, row, col, cell.text.c_str(), f)); break;
      case TCell::Kind::Number: keep(worksheet_write_number(sheet, row, col, cell.number, f)); break;
      case TCell::Kind::Empty: keep(worksheet_write_blank(sheet, row, col, f)); break;
    }
  }
  const lxw_error closed = workbook_close(book);
  if (failure == LXW_NO_ERROR) failure = closed;
  std::error_code ec;
  if (failure == LXW_NO_ERROR) std::filesystem::rename(path, target, ec);
  if (failure != LXW_NO_ERROR || ec) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw QvException(std::string("The workbook cannot be written: ") +
                      (failure != LXW_NO_ERROR ? lxw_strerror(failure) : ec.message().c_str()));
  }
}

std::vector<pugi::xml_node> Elements(const pugi::xml_node& parent) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n : parent.children())
    if (n.type() == pugi::node_element) out.push_back(n);
  return out;
}

pugi::xml_node ElementAt(const pugi::xml_node& parent, size_t index) {
  size_t i = 0;
  for (pugi::xml_node n : parent.children())
    if (n.type() == pugi::node_element && i++ == index) return n;
  return {};
}

int IntOrZero(const char* text) {
  int value = 0;
  return TryTextToInt(text, value) ? value : 0;
}

// The colour of a "colorcomp" code: the text after its first character.
unsigned CodeColour(const pugi::xml_node& code) {
  const std::string text = code.child_value();
  if (!code || text.empty()) throw QvException("No colour code");
  return ColourToRGB(text.substr(1, 15));
}

unsigned ColourOr(const std::string& colour, unsigned fallback) {
  try {
    return ColourToRGB(colour);
  } catch (const QvException&) {
    return fallback;
  }
}

// The workbook's file name: the sheet is written in the open XML format, so
// a name without extension, or with the old format's ".xls", ends in
// ".xlsx" (spreadsheet programs warn when the two differ); any other
// extension stays.
std::string WorkbookName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".xlsx";
  if (LowerCase(name.substr(dot)) == ".xls") return name.substr(0, dot) + ".xlsx";
  return name;
}

// The colours and fonts of the group headings and of the header row, from
// the document's "colorcomp".
struct TSheetLook {
  std::string groupColour = "clBlack", groupFont = kCalibri;
  std::string headColour = "clBlack", headFont = kCalibri;
  pugi::xml_node pivotColours, headColours;
};

TSheetLook ReadLook(const pugi::xml_node& colours) {
  TSheetLook look;
  look.pivotColours = colours.child("pivot");
  look.headColours = colours.child("headrow");
  if (look.pivotColours) {
    look.groupColour = look.pivotColours.attribute("forecolor").value();
    look.groupFont = look.pivotColours.attribute("font").value();
  }
  if (look.headColours) {
    look.headColour = look.headColours.attribute("forecolor").value();
    look.headFont = look.headColours.attribute("font").value();
  }
  return look;
}

// The widths of the visible columns; answers how many there are.
int SetColumnWidths(TSheetModel& sheet, const std::vector<pugi::xml_node>& heads) {
  int visible = 0;
  for (size_t i = 1; i < heads.size(); ++i) {
    if (std::string_view(heads[i].attribute("hide").value()) == "true") continue;
    sheet.SetWidth(++visible, TextToInt(heads[i].attribute("width").value()) / 8.0);
  }
  return visible;
}

// The company name, the title components and the visible parameters, a line
// each from `row` on; `row` ends on the next free line.
void WriteTitleLines(TSheetModel& sheet, int& row, const std::string& company, const pugi::xml_node& comps,
                     const pugi::xml_node& params) {
  auto writeLine = [&](int column, const std::string& value, double size, bool bold, bool left) {
    TCell& cell = sheet.At(row, column);
    TSheetModel::SetTyped(cell, value);
    cell.style.font = kCalibri;
    cell.style.colour = kBlack;
    cell.style.size = size;
    cell.style.bold = bold;
    if (left) cell.style.align = LXW_ALIGN_LEFT;
  };
  if (!company.empty()) {
    writeLine(1, company, 12, true, false);
    row = 2;
  }
  for (pugi::xml_node comp : Elements(comps)) {
    if (std::string_view(comp.attribute("cat").value()) != "txt") continue;
    writeLine(1, comp.attribute("caption").value(), 9, true, false);
    ++row;
  }
  for (pugi::xml_node param : Elements(params)) {
    const pugi::xml_attribute hide = param.attribute("hide");
    if (!hide || std::string_view(hide.value()) == "true" || !param.attribute("caption")) continue;
    writeLine(1, param.attribute("caption").value(), 8, true, true);
    writeLine(2, param.child_value(), 8, false, true);
    ++row;
  }
}

// The group headings, merged over their columns, on one line.
void WriteGroupHeads(TSheetModel& sheet, int& row, const pugi::xml_node& groupHeads, const TSheetLook& look,
                     const std::function<void(const std::string&)>& trace) {
  size_t k = 0;
  for (pugi::xml_node heading : Elements(groupHeads)) {
    const int first = IntOrZero(heading.attribute("snno").value());
    const int last = IntOrZero(heading.attribute("enno").value());
    trace("Step " + std::to_string(first));
    trace("Step " + std::to_string(first));
    TCell& cell = sheet.At(row, first);
    ColumnLetters(last);
    TSheetModel::SetTyped(cell, heading.child_value("ghead"));
    cell.style.colour = ColourOr(look.groupColour, kBlack);
    cell.style.font = look.groupFont.empty() ? kCalibri : look.groupFont;
    trace("Step start");
    trace(ColumnLetters(first));
    trace(ColumnLetters(last));
    cell.style.bold = true;
    cell.style.align = LXW_ALIGN_CENTER;
    cell.style.size = 8;
    sheet.Merge(row, first, last);
    sheet.Range(row, first, last, [](TCellStyle& s) { s.border = true; });
    trace("Step end");
    if (look.pivotColours) {
      try {
        const unsigned fill = CodeColour(ElementAt(look.pivotColours, k));
        sheet.Range(row, first, last, [fill](TCellStyle& s) {
          s.filled = true;
          s.fill = fill;
        });
      } catch (const QvException&) {
        // A heading without a valid colour code keeps no fill.
      }
    }
    ++k;
  }
  ++row;
}

// One cell of a data row, typed by its column's type letter.
void WriteValue(TCell& cell, const std::string& type, const std::string& v) {
  TDateTime date = 0;
  if (type == "d" && TryStrToDateTime(v, TFormatSettings(), &date)) {
    cell.kind = TCell::Kind::Number;
    cell.number = static_cast<double>(static_cast<long long>(date));
    cell.style.date = true;
  } else if (type == "n") {
    TSheetModel::SetTyped(cell, v);
    cell.style.align = LXW_ALIGN_RIGHT;
  } else {
    TSheetModel::SetTyped(cell, "'" + v);
  }
}

// The row's cell of each heading, found by name: a row may lack cells that
// others have (a sub-total row has no font cell). The cells mostly come in
// the headings' order, so each search starts after the cell found last.
std::vector<pugi::xml_node> CellsUnderHeads(const pugi::xml_node& row, const std::vector<pugi::xml_node>& heads) {
  std::vector<pugi::xml_node> cells(heads.size());
  const std::vector<pugi::xml_node> values = Elements(row);
  size_t next = 0;
  for (size_t i = 0; i < heads.size(); ++i) {
    const std::string_view name = heads[i].name();
    for (size_t k = 0; k < values.size(); ++k) {
      const size_t at = (next + k) % values.size();
      if (name != values[at].name()) continue;
      cells[i] = values[at];
      next = at + 1;
      break;
    }
  }
  return cells;
}

// The header row (rows[0]) and the data rows, in the visible columns.
void WriteRows(TSheetModel& sheet, int& row, const std::vector<pugi::xml_node>& heads,
               const std::vector<pugi::xml_node>& rows, const TSheetLook& look) {
  for (size_t r = 0; r < rows.size(); ++r, ++row) {
    const bool header = r == 0;
    const std::vector<pugi::xml_node> values = CellsUnderHeads(rows[r], heads);
    const std::string rowType = header ? std::string() : LowerCase(rows[r].child_value("qvrowtype"));
    int written = 0;
    for (size_t i = 1; i < heads.size(); ++i) {
      if (std::string_view(heads[i].attribute("hide").value()) != "false") continue;
      TCell& cell = sheet.At(row, ++written);
      if (values[i]) {
        WriteValue(cell, LowerCase(heads[i].attribute("type").value()), values[i].child_value());
      } else {
        TSheetModel::SetTyped(cell, "");
      }
      cell.style.size = 8;
      cell.style.font = kCalibri;
      if (header) {
        cell.style.align = LXW_ALIGN_CENTER;
        cell.style.bold = true;
        if (look.headColours) {
          try {
            cell.style.fill = CodeColour(ElementAt(look.headColours, i - 2));
            cell.style.filled = true;
          } catch (const QvException&) {
            // No fill without a valid colour code.
          }
          cell.style.colour = ColourOr(look.headColour, kBlack);
          cell.style.font = look.headFont.empty() ? kCalibri : look.headFont;
        }
      } else if (rowType == "subhead" || rowType == "gtot") {
        cell.style.colour = rowType == "subhead" ? 0x800000 : 0x008000;
        cell.style.bold = true;
        cell.style.underline = true;
      }
      cell.style.border = true;
    }
  }
}

}  // namespace

std::string ColumnLetters(int column) {
  if (column < 1 || column > 702)
    throw QvException("Column " + std::to_string(column) + " lies outside the columns A to ZZ");
  std::string letters;
  if (column > 26) letters += static_cast<char>('A' + (column - 1) / 26 - 1);
  letters += static_cast<char>('A' + (column - 1) % 26);
  return letters;
}

void TSendToXL::Trace(const std::string& line) const {
  if (dbm && dbm->gf.DoDebug.Msg) dbm->gf.DoDebug.Msg(line);
}

std::string TSendToXL::SendToExcel() {
  try {
    if (XL_FileName.empty()) throw QvException("File Name empty");
    if (!dbm) throw QvException("No database manager for the export");

    fieldnamelist = enode.child("headrow");
    pugi::xml_node groupHeads = fieldnamelist.child("pivotghead");
    const pugi::xml_node colours = enode.child("colorcomp");
    const TSheetLook look = ReadLook(colours);
    if (colours) CompanyName = colours.attribute("companyname").value();
    // Taken out so that the heads line up with the children of each row.
    pugi::xml_document groupHolder;
    if (groupHeads) {
      const pugi::xml_node taken = groupHeads;
      groupHeads = groupHolder.append_copy(taken);
      fieldnamelist.remove_child(taken);
    }
    const pugi::xml_node firstRow = enode.child("row");
    const std::vector<pugi::xml_node> heads = Elements(fieldnamelist);

    Trace("Creating OLE Excel Object");
    TSheetModel sheet;
    const int visible = SetColumnWidths(sheet, heads);
    if (PrintDate) {
      TCell& cell = sheet.At(1, visible > 2 ? visible - 1 : visible);
      cell.kind = TCell::Kind::Text;
      cell.text = "Date : " + FormatDateTime("dd-mmm-yyyy hh:nn AM/PM", Now());
      cell.style.size = 8;
      cell.style.font = kCalibri;
    }
    int row = 1;
    WriteTitleLines(sheet, row, CompanyName, enode.child("comps"), pnode);

    Trace("Creating group heading");
    if (groupHeads) WriteGroupHeads(sheet, row, groupHeads, look, [this](const std::string& line) { Trace(line); });

    Trace("Getting rows");
    if (!firstRow) throw QvException("The data document holds no rows");
    std::vector<pugi::xml_node> rows{fieldnamelist};
    for (pugi::xml_node n = firstRow; n; n = n.next_sibling())
      if (n.type() == pugi::node_element) rows.push_back(n);
    WriteRows(sheet, row, heads, rows, look);
    Trace("Getting rows completed");

    XL_FileName = WorkbookName(XL_FileName);
    const std::string folder = dbm->gf.StartPath;
    if (!folder.empty()) MakeFolder(folder, dbm->gf.exepath);
    // The name comes with the request: the workbook stays in the working
    // folder, through the file gate.
    std::string path;
    try {
      path = RequestFile(dbm->gf, XL_FileName, "The workbook");
    } catch (const QvException&) {
      throw QvException("The file name " + XL_FileName + " leaves the working folder");
    }
    XL_FileName = path;
    if (std::filesystem::exists(XL_FileName)) {
      if (!OVerWrite) throw QvException("File is already Exists");
      std::filesystem::remove(XL_FileName);
    }
    sheet.Save(XL_FileName);
    return XL_FileName;
  } catch (const std::exception& e) {
    return "<error>" + std::string(e.what()) + "</error>";
  }
}

}  // namespace qv
