// The sub-total snapshot of a paged run: the level sums, the last row, the
// running and grand totals, the group value and the row number, stored at
// the end of a page and restored by the call for the next page.
#include <filesystem>

#include "foundation/uNumberText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uQvException.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportCommaText.h"

namespace qv {

namespace {
// One component of a file name: letters, digits, "-" and "_" stay, every
// other byte is written "%XX", so that no name can leave the folder or meet
// another's file.
std::string FileNamePart(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
}  // namespace

std::string TDunmereQuery::SubTotalsPath(bool createFolders) const {
  TGeneralFunctions& g = gf();
  // Private to the report, the user and the session: concurrent paged runs
  // never share a snapshot.
  const std::string file = FileNamePart(fQueryName) + "." + FileNamePart(g.username) + "." +
                           FileNamePart(g.SessionId) + ".lst";
  std::string folder;
  if (g.IsService && !g.MobileWSFlag) {
    folder = g.StartPath;
  } else if (g.IsService) {
    // The report service's user folders lie under the services' folder, not
    // under the session folder the call works in.
    const std::string services = g.exepath.empty() ? std::filesystem::current_path().string() : g.exepath;
    folder = JoinPath(JoinPath(services, "MobileLog"),
                      FileNamePart(g.username.empty() ? g.SessionId : g.username));
  } else {
    folder = JoinPath(JoinPath(g.StartPath, "Params"), FileNamePart(g.AppName));
  }
  // A folder that cannot be made fails the write that follows, whose message
  // names the file relative to the services' folder.
  std::error_code ec;
  if (createFolders && !folder.empty()) std::filesystem::create_directories(folder, ec);
  return JoinPath(folder, file);
}

void TDunmereQuery::StoreSubTotals() {
  Trace("Storing subtotals");
  const std::string path = SubTotalsPath(true);
  if (gf().IsService) Trace("Storing subtotals at : " + path);
  std::string text;
  for (size_t i = 0; i < TotalsList.size(); ++i)
    text += "s" + std::to_string(i) + "=" + CommaText(TotalsList[i]) + "\n";
  text += "o=" + CommaText(OldValues) + "\n";
  text += "r=" + CommaText(RunningTotals) + "\n";
  text += "g=" + CommaText(Grandtotals) + "\n";
  text += "RunningGrpValue=" + RunningGrpValue + "\n";
  text += "DbRow=" + std::to_string(DbRow) + "\n";
  if (!WriteFileAtomically(path, text)) {
    const std::string services = gf().exepath.empty() ? std::filesystem::current_path().string() : gf().exepath;
    throw QvException("Cannot write the sub-total file " + NameInFolder(path, services));
  }
}

void TDunmereQuery::RestoreSubTotals() {
  const std::string path = SubTotalsPath(false);
  if (!std::filesystem::exists(path)) return;
  if (firsttime == "yes") {
    std::filesystem::remove(path);
    return;
  }
  std::string text;
  if (!ReadFileText(path, text)) throw QvException("Cannot read the sub-total file " + path);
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
}

}  // namespace qv
