#include "import/uImportSheet.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uXlsWorkbook.h"
#include "foundation/uFileUtils.h"

namespace qv {

std::unique_ptr<qv::sql::Result> SheetQuery(const TSheetRows& sheet,
                                            std::vector<std::string>& columns) {
  size_t width = 0;
  for (const auto& row : sheet.rows) width = std::max(width, row.size());
  auto result = std::make_unique<qv::sql::Result>();
  const std::vector<std::string> none;
  const std::vector<std::string>& head = sheet.rows.empty() ? none : sheet.rows[0];
  for (size_t k = 0; k < width; ++k) {
    std::string name = k < head.size() ? Trim(head[k]) : std::string();
    if (name.empty()) name = "F" + std::to_string(k + 1);
    columns.push_back(name);
    result->AddColumn({name, qv::sql::FieldKind::Character});
  }
  for (size_t r = 1; r < sheet.rows.size(); ++r) {
    std::vector<std::string> values = sheet.rows[r];
    values.resize(width);
    result->AddRow(std::move(values), std::vector<bool>(width, false));
  }
  return result;
}

void OpenWorkbookSheet(const std::string& folder, const std::string& name, TXDS& into,
                       std::vector<std::string>& columns) {
  if (!IsPlainFileName(name)) throw QvException("The workbook name " + name + " is not a plain file name");
  const std::string path = JoinPath(folder, name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw QvException("File not found");
  TSheetRows sheet;
  try {
    sheet = ReadWorkbookFirstSheet(path);
  } catch (const std::exception&) {
    // The reader's message names the server's path; the client's name is enough.
    throw QvException("The workbook " + name + " cannot be read");
  }
  into.SetData(SheetQuery(sheet, columns));
}

}  // namespace qv
