// TDoCoreAction: the posts of scripts into forms (sqlpost, postfromiview)
// through the record importer, and the selected report rows of the request
// as column names, row values and typed script variables.
#include <filesystem>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "import/uImport.h"

namespace qv {

namespace {

constexpr const char* kResults = "Results.txt";

bool BookkeepingColumn(const char* name) {
  return std::string_view(name) == "rowno" || std::string_view(name) == "qvrowtype";
}

// The element child of `parent` at position `row` (from 1); empty beyond the last.
pugi::xml_node NthElement(pugi::xml_node parent, int row) {
  int at = 0;
  for (pugi::xml_node child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    if (++at == row) return child;
  }
  return {};
}

}  // namespace

std::string TDoCoreAction::SQLPost(const std::string& SQLText, const std::string& Target,
                                   const std::string& GroupField, const std::string& PrimaryField,
                                   const std::string& SQLName) {
  Error_msg.clear();
  if (Trim(SQLText).empty()) return {};
  auto importer = std::make_unique<TImport>(qvp);
  try {
    importer->CSFList.Clear();
    importer->AsUserDefinedTask = true;
    importer->ReportFile = JoinPath(gf().StartPath, kResults);
    GiveMainValidate(*importer, Target);
    importer->SQLName = SQLName;
    importer->actSqlpost = true;
    importer->breakonerror = breakonerror;
    importer->SaveRefusal = SaveRefusal;
    importer->ReadFromSqlResult(SQLText, Target, GroupField, PrimaryField, "");
  } catch (const std::exception& e) {
    LogError("SQLPost", e.what());
    importer->TempXDS.reset();
    Error_msg.clear();
    return std::string("@error*") + e.what() + " in " + Target;
  }
  // The reader chose its own report file ("<form>post.txt"): offer that one.
  const std::string report = importer->ReportFile;
  importer.reset();
  OfferResults(report);
  return {};
}

std::string TDoCoreAction::PostFromIview(const std::string& Target, const std::string& GroupField,
                                         const std::string& PrimaryField, const std::string& Map) {
  Error_msg.clear();
  std::error_code ec;
  std::filesystem::remove(JoinPath(gf().StartPath, kResults), ec);
  auto importer = std::make_unique<TImport>(qvp);
  try {
    importer->CSFList.Clear();
    importer->SaveRefusal = SaveRefusal;
    importer->GetColNames = [this] { return GetSelectedRowColNames(); };
    importer->GetIViewRow = [this](int row, TStringList& cols, TStringList& values) {
      GetSelectedRowValues(row, cols, values);
    };
    importer->ReadFromIviewRows(Target, GroupField, PrimaryField, Map);
  } catch (const std::exception& e) {
    LogError("PostFromIview", e.what());
    Error_msg.clear();
    return std::string("@error*") + e.what() + " in " + Target;
  }
  const std::string report = importer->ReportFile;
  importer.reset();
  OfferResults(report);
  return {};
}

void TDoCoreAction::OfferResults(const std::string& reportFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(reportFile, ec)) return;
  createcmdnode("openfile", NameInFolder(reportFile, gf().StartPath));
  cmdnode += "},";
}

std::string TDoCoreAction::GetSelectedRowColNames() {
  const pugi::xml_node first = NthElement(rnode, 1);
  std::string names;
  for (pugi::xml_node column : first.children()) {
    if (column.type() != pugi::node_element || BookkeepingColumn(column.name())) continue;
    names += column.name();
    names += ',';
  }
  return names;
}

void TDoCoreAction::GetSelectedRowValues(int row, TStringList& collist, TStringList& vallist) {
  for (pugi::xml_node column : NthElement(rnode, row).children()) {
    if (column.type() != pugi::node_element) continue;
    collist.Add(column.name());
    vallist.Add(column.text().get());
  }
}

void TDoCoreAction::RegisterRowVars(int rowno) {
  if (!rnode.first_child() || !enode || !CoreParser) return;
  for (pugi::xml_node column : NthElement(rnode, rowno).children()) {
    if (column.type() != pugi::node_element) continue;
    std::string type;
    for (pugi::xml_node definition : enode.children()) {
      if (definition.type() == pugi::node_element && SameText(definition.name(), column.name())) {
        type = LowerCase(definition.child("a3").text().get());
        break;
      }
    }
    if (!type.empty()) CoreParser->RegisterVar(column.name(), type[0], column.text().get());
  }
}

}  // namespace qv
