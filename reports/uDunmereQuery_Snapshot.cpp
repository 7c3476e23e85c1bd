// The sub-total snapshots of a paged run: the level sums, the last row, the
// running and grand totals, the group value and the row number at the end of
// each page, one file per page boundary, which the call for the next page
// continues from.
#include <filesystem>

#include "base/uHex.h"
#include "base/uQvException.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "foundation/uCommaText.h"

namespace fs = std::filesystem;

namespace qv {

namespace {
constexpr std::string_view kSnapshotExtension = ".lst";

// One component of a file name: letters, digits, "-" and "_" stay, every
// other byte is written "%XX", so that no name can leave the folder or meet
// another's file.
std::string FileNamePart(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      AppendHexByte(out, c);
    }
  }
  return out;
}

// The boundary of a snapshot file named prefix + number + extension; -1 for
// any other name.
int BoundaryOf(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + kSnapshotExtension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      !name.ends_with(kSnapshotExtension))
    return -1;
  const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - kSnapshotExtension.size());
  int n = 0;
  return number.find_first_not_of("0123456789") == std::string::npos && TryTextToInt(number, n) ? n : -1;
}
}  // namespace

std::string TDunmereQuery::SnapshotPrefix() const {
  TGeneralFunctions& g = gf();
  std::string folder;
  if (g.IsService && !g.MobileWSFlag) {
    folder = g.StartPath;
  } else if (g.IsService) {
    // The report service's user folders lie under the services' folder, not
    // under the session folder the call works in.
    const std::string services = g.exepath.empty() ? fs::current_path().string() : g.exepath;
    folder = JoinPath(JoinPath(services, "MobileLog"),
                      FileNamePart(g.username.empty() ? g.SessionId : g.username));
  } else {
    folder = JoinPath(JoinPath(g.StartPath, "Params"), FileNamePart(g.AppName));
  }
  // Private to the report, the user and the session.
  return JoinPath(folder, FileNamePart(fQueryName) + "." + FileNamePart(g.username) + "." +
                              FileNamePart(g.SessionId) + ".");
}

std::string TDunmereQuery::SubTotalsPath(int boundary, bool createFolders) const {
  // The run: what decides its rows and their pages, so that a page of
  // another filter, parameter value or page size never continues this one.
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(runKeyText_);
  for (const std::string& part :
       {std::to_string(gf().pagination_pagesize), SnapshotRunKey, DynamicFilterExprn, std::string(MatchCase ? "t" : "f"),
        HiddenRows ? CommaText(*HiddenRows) : std::string()})
    digest->Update("|" + std::to_string(part.size()) + ":" + part);
  const std::string path = SnapshotPrefix() + digest->AsString() + "." + std::to_string(boundary) +
                           std::string(kSnapshotExtension);
  // A folder that cannot be made fails the write that follows, whose message
  // names the file relative to the services' folder.
  std::error_code ec;
  if (createFolders) fs::create_directories(fs::path(path).parent_path(), ec);
  return path;
}

int TDunmereQuery::LatestSnapshotBefore(int limit) const {
  const fs::path own = SubTotalsPath(0, false);
  const std::string name = own.filename().string();
  const std::string prefix = name.substr(0, name.size() - 1 - kSnapshotExtension.size());
  int latest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(own.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const int n = BoundaryOf(it->path().filename().string(), prefix);
    if (n > latest && n < limit) latest = n;
  }
  return latest;
}

void TDunmereQuery::DropSubTotals(bool ownRunToo) {
  const fs::path prefix = SnapshotPrefix();
  const std::string report = prefix.filename().string();
  const std::string own = fs::path(SubTotalsPath(0, false)).filename().string();
  const std::string ownRun = own.substr(0, own.size() - 1 - kSnapshotExtension.size());
  std::vector<fs::path> dropped;
  std::error_code ec;
  for (fs::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, report.size(), report) != 0 || !name.ends_with(kSnapshotExtension)) continue;
    if (ownRunToo || name.compare(0, ownRun.size(), ownRun) != 0) dropped.push_back(it->path());
  }
  // A file another call removes first is gone all the same.
  for (const fs::path& p : dropped) fs::remove(p, ec);
}

std::string TDunmereQuery::SubTotalsText() const {
  std::string text;
  for (size_t i = 0; i < TotalsList.size(); ++i)
    text += "s" + std::to_string(i) + "=" + CommaText(TotalsList[i]) + "\n";
  text += "o=" + CommaText(OldValues) + "\n";
  text += "r=" + CommaText(RunningTotals) + "\n";
  text += "g=" + CommaText(Grandtotals) + "\n";
  text += "RunningGrpValue=" + RunningGrpValue + "\n";
  text += "DbRow=" + std::to_string(DbRow) + "\n";
  return text;
}

void TDunmereQuery::StoreSubTotals(int boundary) {
  Trace("Storing subtotals");
  const std::string path = SubTotalsPath(boundary, true);
  if (gf().IsService) Trace("Storing subtotals at : " + path);
  // Written whole under a new name and renamed: a call that reads it meanwhile
  // sees the old text or the new one.
  if (!WriteFileAtomically(path, SubTotalsText())) {
    const std::string services = gf().exepath.empty() ? fs::current_path().string() : gf().exepath;
    throw QvException("Cannot write the sub-total file " + NameInFolder(path, services));
  }
}

bool TDunmereQuery::RestoreSubTotals(int boundary) {
  std::string text;
  // A file that another call removes meanwhile counts as missing.
  if (!ReadFileText(SubTotalsPath(boundary, false), text)) return false;
  ReadSubTotalsText(text);
  return true;
}

void TDunmereQuery::ReadSubTotalsText(const std::string& text) {
  // Each line is name=value; a comma text may run over several lines inside
  // its quotes and is read whole.
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t eq = text.find('=', at);
    const size_t eol = text.find('\n', at);
    if (eq == std::string::npos || (eol != std::string::npos && eol < eq)) {
      at = eol == std::string::npos ? text.size() : eol + 1;
      continue;
    }
    std::string name = text.substr(at, eq - at);
    const bool comma = name == "o" || name == "r" || name == "g" ||
                       (name.size() > 1 && name[0] == 's' && std::isdigit(static_cast<unsigned char>(name[1])));
    size_t end = comma ? CommaTextEnd(text, eq + 1) : (eol == std::string::npos ? text.size() : eol);
    lines.emplace_back(std::move(name), text.substr(eq + 1, end - eq - 1));
    at = end < text.size() ? end + 1 : text.size();
  }
  auto value = [&](const std::string& name) -> const std::string* {
    for (const auto& [n, v] : lines)
      if (n == name) return &v;
    return nullptr;
  };
  for (size_t i = 0; i < TotalsList.size(); ++i)
    if (const std::string* v = value("s" + std::to_string(i))) SetCommaText(TotalsList[i], *v);
  if (const std::string* v = value("o")) SetCommaText(OldValues, *v);
  if (const std::string* v = value("r")) SetCommaText(RunningTotals, *v);
  if (const std::string* v = value("g")) SetCommaText(Grandtotals, *v);
  if (const std::string* v = value("RunningGrpValue")) RunningGrpValue = *v;
  if (const std::string* v = value("DbRow"); v && !v->empty()) DbRow = TextToInt(*v);
  pageContinues_ = true;
}

}  // namespace qv
