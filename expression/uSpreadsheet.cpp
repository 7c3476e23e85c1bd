#include "expression/uSpreadsheet.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <pugixml.hpp>
#include <xlsxwriter.h>
#include <zip.h>

#include "base/uQvException.h"
#include "foundation/uCsvText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"
#include "platform/word/ZipParts.h"

namespace qv {

namespace {

std::string ZipEntry(zip_t* archive, const std::string& name, const std::string& shownName) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) throw QvException("The workbook has no part " + name);
  return word::ReadZipPart(archive, static_cast<zip_uint64_t>(index), shownName);
}

pugi::xml_document ParseXml(const std::string& text, const std::string& name) {
  pugi::xml_document doc;
  // A cell's text of blanks alone is its value.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) throw QvException("The workbook part " + name + " is no XML");
  return doc;
}

// "B3" -> column index 1.
size_t ColumnOf(const char* ref) {
  size_t col = 0;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) col = col * 26 + static_cast<size_t>(*ref - 'A' + 1);
  return col == 0 ? 0 : col - 1;
}

std::string InlineText(pugi::xml_node si) {
  std::string text;
  for (const pugi::xpath_node& t : si.select_nodes(".//*[local-name()='t']")) text += t.node().child_value();
  return text;
}

}  // namespace

std::vector<std::vector<std::string>> ReadCsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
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
      if (!v.empty() && TryTextToFloat(v, number)) worksheet_write_number(sheet, row, col, number, nullptr);
      else if (!v.empty()) worksheet_write_string(sheet, row, col, v.c_str(), nullptr);
    }
  }
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) throw QvException(std::string("The workbook cannot be written: ") + lxw_strerror(error));
}

TSheetRows ReadXlsxFirstSheet(const std::string& xlsxFile) {
  int code = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(xlsxFile.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!archive) throw QvException("The workbook " + xlsxFile + " cannot be opened");
  const std::string shownName = FileNameOfPath(xlsxFile);
  word::CheckZipBounds(archive.get(), shownName);
  std::vector<std::string> shared;
  if (zip_name_locate(archive.get(), "xl/sharedStrings.xml", 0) >= 0) {
    const auto doc = ParseXml(ZipEntry(archive.get(), "xl/sharedStrings.xml", shownName), "sharedStrings");
    for (pugi::xml_node si : doc.document_element().children()) shared.push_back(InlineText(si));
  }
  // The first sheet of the workbook, through its relationship.
  const auto book = ParseXml(ZipEntry(archive.get(), "xl/workbook.xml", shownName), "workbook");
  const pugi::xml_node firstSheet = book.select_node("//*[local-name()='sheet']").node();
  if (!firstSheet) throw QvException("The workbook " + xlsxFile + " has no sheet");
  TSheetRows result;
  result.name = firstSheet.attribute("name").value();
  std::string target = "worksheets/sheet1.xml";
  const std::string rid = firstSheet.attribute("r:id").value();
  if (zip_name_locate(archive.get(), "xl/_rels/workbook.xml.rels", 0) >= 0) {
    const auto rels = ParseXml(ZipEntry(archive.get(), "xl/_rels/workbook.xml.rels", shownName), "relationships");
    for (pugi::xml_node rel : rels.document_element().children())
      if (rid == rel.attribute("Id").value()) target = rel.attribute("Target").value();
  }
  if (!target.empty() && target[0] == '/') target = target.substr(1);
  else target = "xl/" + target;
  const auto sheet = ParseXml(ZipEntry(archive.get(), target, shownName), target);
  for (pugi::xpath_node rowNode : sheet.select_nodes("//*[local-name()='row']")) {
    std::vector<std::string> fields;
    size_t next = 0;
    for (pugi::xml_node cell : rowNode.node().children()) {
      const size_t col = cell.attribute("r") ? ColumnOf(cell.attribute("r").value()) : next;
      if (col >= fields.size()) fields.resize(col + 1);
      const std::string type = cell.attribute("t").value();
      std::string value;
      if (type == "inlineStr") value = InlineText(cell);
      else value = cell.select_node("*[local-name()='v']").node().child_value();
      if (type == "s") {
        const size_t at = static_cast<size_t>(std::strtoul(value.c_str(), nullptr, 10));
        value = at < shared.size() ? shared[at] : std::string();
      } else if (type == "b") {
        value = value == "1" ? "TRUE" : "FALSE";
      }
      fields[col] = value;
      next = col + 1;
    }
    result.rows.push_back(std::move(fields));
  }
  return result;
}

void XlsxToCsvFile(const std::string& xlsxFile, const std::string& csvFile) {
  const TSheetRows sheet = ReadXlsxFirstSheet(xlsxFile);
  std::ostringstream out;
  for (const auto& fields : sheet.rows) out << CsvLine(fields) << "\r\n";
  std::ofstream file(csvFile, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) throw QvException("The file " + csvFile + " cannot be written");
}

TXlsxTextWriter::TXlsxTextWriter(const std::string& file, const std::string& sheetName) : file_(file) {
  static std::atomic<unsigned> serial{0};
  temp_ = file + "." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".tmp";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  book_ = workbook_new_opt(temp_.c_str(), &options);
  if (!book_) throw QvException("The workbook " + FileNameOfPath(file) + " cannot be created");
  sheet_ = workbook_add_worksheet(book_, sheetName.empty() ? nullptr : sheetName.c_str());
  if (!sheet_) {
    workbook_close(book_);
    book_ = nullptr;
    std::remove(temp_.c_str());
    throw QvException("The sheet " + sheetName + " cannot be added to the workbook");
  }
}

TXlsxTextWriter::~TXlsxTextWriter() {
  if (!book_) return;
  workbook_close(book_);
  std::remove(temp_.c_str());
}

void TXlsxTextWriter::AddRow(const std::vector<std::string>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) {
    const lxw_error error = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row_),
                                                   static_cast<lxw_col_t>(c), cells[c].c_str(), nullptr);
    if (error != LXW_NO_ERROR)
      throw QvException("Row " + std::to_string(row_ + 1) + " cannot be written to the workbook: " +
                        lxw_strerror(error));
  }
  ++row_;
}

void TXlsxTextWriter::Close() {
  lxw_workbook* book = book_;
  book_ = nullptr;
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) {
    std::remove(temp_.c_str());
    throw QvException(std::string("The workbook cannot be written: ") + lxw_strerror(error));
  }
  if (std::rename(temp_.c_str(), file_.c_str()) != 0) {
    std::remove(temp_.c_str());
    throw QvException("The workbook " + FileNameOfPath(file_) + " cannot be written");
  }
}

}  // namespace qv
