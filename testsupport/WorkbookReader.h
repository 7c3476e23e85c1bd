// Reads back the first sheet of a workbook written by the
// Excel export (cell texts, merges, widths, fonts and fills), through libzip.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>
#include <zip.h>

#include "base/uQvException.h"

namespace qv {

// The first sheet of a written workbook: cell texts, merges, widths and the
// font and fill of each cell.
struct TReadBook {
  // Resolves the cells while reading, so the shared strings must be loaded before the sheet's rows
  // are walked. Raises when the archive cannot be opened.
  explicit TReadBook(const std::string& path) {
    int code = 0;
    // zip_discard closes the archive without writing to it, also when a later step raises.
    std::unique_ptr<zip_t, void (*)(zip_t*)> zip(zip_open(path.c_str(), ZIP_RDONLY, &code), zip_discard);
    if (!zip) throw QvException("not a workbook: " + path);
    pugi::xml_document shared, sheet;
    Load(zip.get(), "xl/sharedStrings.xml", shared);
    Load(zip.get(), "xl/worksheets/sheet1.xml", sheet);
    Load(zip.get(), "xl/styles.xml", styles);
    std::vector<std::string> strings;
    for (pugi::xml_node si : shared.document_element().children("si")) strings.push_back(si.child_value("t"));
    for (pugi::xml_node row : sheet.document_element().child("sheetData").children("row"))
      for (pugi::xml_node c : row.children("c")) {
        const std::string ref = c.attribute("r").value();
        std::string v = c.child_value("v");
        // Type "s" means the value is an index into the shared strings: "3" is the fourth one.
        // Other types keep the text of v as written.
        if (std::string_view(c.attribute("t").value()) == "s") v = strings.at(std::stoul(v));
        cells[ref] = v;
        // A cell without the attribute gets 0, the first cell format.
        style[ref] = c.attribute("s").as_int();
      }
    for (pugi::xml_node m : sheet.document_element().child("mergeCells").children("mergeCell"))
      merges.push_back(m.attribute("ref").value());
    for (pugi::xml_node col : sheet.document_element().child("cols").children("col"))
      widths[col.attribute("min").as_int()] = col.attribute("width").as_double();
  }
  // A part the archive lacks leaves the document empty; pugixml's lookups in it then give null
  // nodes and empty texts, not errors.
  static void Load(zip_t* zip, const char* name, pugi::xml_document& doc) {
    zip_stat_t st;
    if (zip_stat(zip, name, 0, &st) != 0) return;
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen(zip, name, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    doc.load_string(data.c_str());
  }
  // Formats are found by position, counted from 0: a cell with style 2 uses the third xf. Asking
  // for a cell the sheet lacks raises std::out_of_range as soon as there is a format to compare.
  pugi::xml_node Xf(const std::string& ref) const {
    auto xfs = styles.document_element().child("cellXfs").children("xf");
    int i = 0;
    for (pugi::xml_node xf : xfs)
      if (i++ == style.at(ref)) return xf;
    return {};
  }
  // Goes from the cell to its format and from there to the font at position fontId; a null node
  // when there is none.
  pugi::xml_node Font(const std::string& ref) const {
    int i = 0, id = Xf(ref).attribute("fontId").as_int();
    for (pugi::xml_node f : styles.document_element().child("fonts").children("font"))
      if (i++ == id) return f;
    return {};
  }
  bool Bold(const std::string& ref) const { return bool(Font(ref).child("b")); }
  std::string FontColour(const std::string& ref) const { return Font(ref).child("color").attribute("rgb").value(); }
  std::string Fill(const std::string& ref) const {
    int i = 0, id = Xf(ref).attribute("fillId").as_int();
    for (pugi::xml_node f : styles.document_element().child("fills").children("fill"))
      if (i++ == id) return f.child("patternFill").child("fgColor").attribute("rgb").value();
    return "";
  }
  std::string Cell(const std::string& ref) const {
    auto it = cells.find(ref);
    return it == cells.end() ? "<none>" : it->second;
  }
  std::map<std::string, std::string> cells;
  std::map<std::string, int> style;
  std::vector<std::string> merges;
  std::map<int, double> widths;
  // Xf and Font return nodes inside this document, so they must not be used after the TReadBook is
  // gone.
  pugi::xml_document styles;
};

}  // namespace qv
