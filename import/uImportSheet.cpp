#include "import/uImportSheet.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <queue>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uXlsWorkbook.h"
#include "foundation/uFileUtils.h"

namespace qv {

namespace {

// The rows of a sheet top to bottom, each as the texts of its first `width`
// columns with the merged ranges over them applied. The ranges that cover a
// row are kept in a map by first column, ranges that overlap one already
// there left out (a workbook's ranges do not overlap), so that each row
// costs its width whatever the ranges are.
class TRowWalk {
 public:
  TRowWalk(const TSheetRows& sheet, size_t width) : sheet_(sheet), width_(width), texts_(width) {
    for (const TSheetMerge& m : sheet.merges)
      if (m.firstColumn < width) merges_.push_back(&m);
    std::stable_sort(merges_.begin(), merges_.end(),
                     [](const TSheetMerge* a, const TSheetMerge* b) { return a->firstRow < b->firstRow; });
  }

  // Row `i` of the sheet; rows are asked for in order.
  const std::vector<std::string_view>& Row(size_t i) {
    const TSheetRow& row = sheet_.rows[i];
    std::fill(texts_.begin(), texts_.end(), std::string_view());
    for (const TSheetCell& c : row.cells) {
      if (c.column >= width_) break;
      texts_[c.column] = c.text;
    }
    Cover(row.number);
    for (const auto& [first, m] : active_)
      for (size_t c = first; c <= LastColumn(*m); ++c) texts_[c] = m->text;
    return texts_;
  }

 private:
  size_t LastColumn(const TSheetMerge& m) const { return std::min<size_t>(m.lastColumn, width_ - 1); }

  // The ranges that cover row `number` become the active ones.
  void Cover(uint32_t number) {
    while (!ends_.empty() && ends_.top().first < number) {
      active_.erase(ends_.top().second);
      ends_.pop();
    }
    for (; next_ < merges_.size() && merges_[next_]->firstRow <= number; ++next_) {
      const TSheetMerge& m = *merges_[next_];
      if (m.lastRow < number) continue;
      const auto after = active_.lower_bound(m.firstColumn);
      if (after != active_.end() && after->first <= LastColumn(m)) continue;
      if (after != active_.begin() && LastColumn(*std::prev(after)->second) >= m.firstColumn) continue;
      active_.emplace(m.firstColumn, &m);
      ends_.emplace(m.lastRow, m.firstColumn);
    }
  }

  const TSheetRows& sheet_;
  size_t width_;
  std::vector<std::string_view> texts_;
  std::vector<const TSheetMerge*> merges_;  // by first row
  size_t next_ = 0;
  std::map<uint32_t, const TSheetMerge*> active_;
  std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>, std::greater<>> ends_;
};

size_t HeaderWidth(const TSheetRows& sheet) {
  return sheet.rows.empty() || sheet.rows[0].cells.empty() ? 0 : sheet.rows[0].cells.back().column + 1;
}

std::vector<std::string> NamesOf(const std::vector<std::string_view>& header, size_t width) {
  std::vector<std::string> names;
  for (size_t k = 0; k < width; ++k) {
    std::string name = k < header.size() ? Trim(header[k]) : std::string();
    names.push_back(name.empty() ? "F" + std::to_string(k + 1) : std::move(name));
  }
  return names;
}

}  // namespace

TSheetRows ReadWorkbookSheet(const std::string& folder, const std::string& name) {
  if (!IsPlainFileName(name)) throw QvException("The workbook name " + name + " is not a plain file name");
  const std::string path = JoinPath(folder, name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw QvException("File not found");
  try {
    return ReadWorkbookFirstSheet(path);
  } catch (const std::exception&) {
    // The reader's message names the server's path; the client's name is enough.
    throw QvException("The workbook " + name + " cannot be read");
  }
}

std::vector<std::string> SheetColumnNames(const TSheetRows& sheet) {
  const size_t width = HeaderWidth(sheet);
  if (width == 0) return {};
  TRowWalk walk(sheet, width);
  return NamesOf(walk.Row(0), width);
}

size_t SheetWidth(const TSheetRows& sheet) {
  size_t width = 0;
  for (const TSheetRow& row : sheet.rows)
    if (!row.cells.empty()) width = std::max<size_t>(width, row.cells.back().column + 1);
  for (const TSheetMerge& m : sheet.merges) width = std::max<size_t>(width, m.lastColumn + 1);
  return width;
}

std::unique_ptr<qv::sql::Result> SheetQuery(const TSheetRows& sheet, size_t width, bool header,
                                            std::vector<std::string>& columns) {
  auto result = std::make_unique<qv::sql::Result>();
  TRowWalk walk(sheet, width);
  const bool named = header && !sheet.rows.empty();
  for (std::string& name : NamesOf(named ? walk.Row(0) : std::vector<std::string_view>(), width)) {
    result->AddColumn({name, qv::sql::FieldKind::Character});
    columns.push_back(std::move(name));
  }
  if (width == 0) return result;
  for (size_t r = named ? 1 : 0; r < sheet.rows.size(); ++r) {
    const std::vector<std::string_view>& texts = walk.Row(r);
    if (std::all_of(texts.begin(), texts.end(), [](std::string_view t) { return TrimView(t).empty(); })) continue;
    for (std::string_view t : texts) result->AppendValue(t);
  }
  return result;
}

}  // namespace qv
