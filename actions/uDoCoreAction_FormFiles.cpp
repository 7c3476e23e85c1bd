// TDoCoreAction: the uploaded file of an action: attached to the current
// record ("attach") or copied into a grid of the open form ("import into
// grid"). Both take the file from the services' folder and report their
// real outcome: a failure fails the task.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The first non-empty line of `file` without its line end; "" when none.
std::string HeaderLine(const std::string& file) {
  std::string text;
  if (!ReadFileText(file, text)) throw QvException("File not found");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Trim(line).empty()) return line;
  }
  return {};
}

// The column map of a header line: "<name>=col_<i>" per column; an empty
// name takes the rest of the line.
void MapHeader(const std::string& header, const std::string& separator, TStringList& map) {
  size_t from = 0;
  int column = 1;
  for (;; ++column) {
    const size_t at = header.find(separator, from);
    if (at == std::string::npos) break;
    std::string name = header.substr(from, at - from);
    if (name.empty()) name = header.substr(from);
    map.Add(name + "=col_" + std::to_string(column));
    from = at + separator.size();
  }
  // The last column follows the last separator.
  if (from < header.size()) map.Add(header.substr(from) + "=col_" + std::to_string(column));
}

}  // namespace

std::string TDoCoreAction::AttachFile(pugi::xml_node) {
  const std::string file = CoreParser ? CoreParser->GetVarValue("__file") : std::string();
  if (RecId == "0") throw QvException("Recordid not found for attach");
  if (sName.empty()) throw QvException("Structure Name not found for attach");
  const std::string answer = qvp->SetAttachments(sName, RecId, file);
  // The provider answers "done", or why nothing was attached.
  if (answer != "done") throw QvException(answer);
  return "File attached successfully";
}

std::string TDoCoreAction::CopyCSVToDC(pugi::xml_node p) {
  if (!p) return {};
  const std::string folder = JoinPath(gf().StartPath, "");
  const pugi::xml_node fieldvalues = p.child("fieldvalues");
  const std::string file = CoreParser ? CoreParser->GetVarValue("__file") : std::string();
  Trace("file name : ", file);
  // A file that is not there is not there when the call comes again.
  if (file.empty()) throw QvRefusal("File not found");
  // Only the name counts: the upload lies in the services' folder.
  const std::string name = FileNameOfPath(file);
  Trace("file path : ", folder);
  Trace("file name : ", name);
  const bool wildcard = name.find_first_of("*?") != std::string::npos;
  // Through the file gate, which never hands out the server's own files (a
  // session key's marker, a trace) nor a link out: a name it refuses fails
  // the task, a wildcard passes over them.
  const auto gated = [&](const std::string& found) {
    try {
      RequestFile(gf(), found, "The import file");
      return true;
    } catch (const QvException& e) {
      if (!wildcard) throw QvRefusal(e.what());
      return false;
    }
  };
  std::vector<std::string> matches;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string found = entry.path().filename().string();
    if (entry.is_regular_file(ec) && WildcardMatch(name, found) && gated(found)) matches.push_back(found);
  }
  std::sort(matches.begin(), matches.end());
  if (!wildcard && matches.empty()) throw QvRefusal("File not found");
  std::string separator = ChildText(p, "seperator");
  if (separator.empty()) separator = ",";

  TStringList map;
  std::string hline;
  if (pugi::xml_node mapinfile = p.child("mapinfile");
      mapinfile && LowerCase(mapinfile.text().get()) == "true") {
    if (matches.empty()) throw QvRefusal("Specified File not found");
    MapHeader(HeaderLine(folder + matches.front()), separator, map);
    hline = "hline";
  } else {
    for (pugi::xml_node field : fieldvalues.children()) {
      if (field.type() != pugi::node_element) continue;
      map.Add(std::string(field.attribute("v").value()) + "=col_" + field.attribute("n").value());
    }
  }
  const std::string target = ChildText(p, "name");
  Trace("tname : ", target);
  if (matches.empty()) throw QvRefusal("Specified File not found");
  if (!CopyCSVToDCInAction) ThrowNoCallback(act, "CopyCSVToDCInAction");
  for (const std::string& match : matches) CopyCSVToDCInAction(folder + match, target, hline, separator, map);
  return "File imported to dc successfully";
}

}  // namespace qv
