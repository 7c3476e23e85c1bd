// TGeneralFunctions members over column types, XML nodes, datasets, the
// workflow words, the auto-number list and the rendering helpers.
#include <cstdio>
#include <cstdlib>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlResult.h"

namespace qv {

using qv::sql::FieldKind;

std::string TGeneralFunctions::GetFieldType(FieldKind kind) {
  return std::string(1, qv::sql::KindLetter(kind));
}

std::string TGeneralFunctions::GetDataType(FieldKind kind) {
  switch (kind) {
    case FieldKind::Character: return "Character";
    case FieldKind::Numeric: return "Numeric";
    case FieldKind::DateTime: return "Date";
    case FieldKind::Memo: return "Text";
    case FieldKind::Blob: return "Image";
    case FieldKind::Boolean: return "";
  }
  return "Unknown";
}

pugi::xml_node TGeneralFunctions::FindNode(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node child : node.children())
    if (SameText(child.name(), name)) return child;
  return {};
}

std::string TGeneralFunctions::GetRegistry(std::string_view name) const {
  return LocalProps.child(std::string(name).c_str()).text().get();
}

std::string TGeneralFunctions::GetGlobalProperty(std::string_view name) const {
  return GlobalProps.child(std::string(name).c_str()).text().get();
}

bool TGeneralFunctions::QueryLocate(qv::sql::Result& Q, std::string_view FName, double FValue) {
  Q.First();
  int column = Q.ColumnIndex(FName);
  if (column < 0) {
    Q.MoveTo(Q.RecordCount());
    return false;
  }
  for (; !Q.Eof(); Q.Next()) {
    const std::string& text = Q.Text(static_cast<size_t>(column));
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && value == FValue) return true;
  }
  return false;
}

std::string TGeneralFunctions::setColHeadings(std::string_view cName, qv::sql::Result* dataset) {
  if (!dataset) return {};
  int nameCol = dataset->ColumnIndex("compname");
  int captionCol = dataset->ColumnIndex("compcaption");
  dataset->First();
  if (nameCol < 0 || captionCol < 0) {
    dataset->MoveTo(dataset->RecordCount());
    return {};
  }
  for (; !dataset->Eof(); dataset->Next())
    if (SameText(dataset->Text(static_cast<size_t>(nameCol)), cName))
      return dataset->Text(static_cast<size_t>(captionCol));
  return {};
}

namespace {

void AddOnce(std::unique_ptr<TStringList>& list, const std::string& entry) {
  if (!list) list = std::make_unique<TStringList>();
  // The exact entry is compared, letter case included.
  for (const auto& item : list->Items())
    if (item == entry) return;
  list->Add(entry);
}

}  // namespace

void TGeneralFunctions::GetUsedGlobalVarsInSqlParams(const std::vector<std::string>& paramNames) {
  if (MobileWSFlag) return;
  for (const std::string& name : paramNames) {
    int index = -1;
    if (AppVars) {
      TStringList& vars = *AppVars;
      const bool wasSensitive = vars.CaseSensitive;
      vars.CaseSensitive = true;
      for (const std::string& form : {name, LowerCase(name), UpperCase(name)})
        if ((index = vars.IndexOfName(form)) >= 0) break;
      vars.CaseSensitive = wasSensitive;
    }
    if (index >= 0)
      AddOnce(GlobalVarsInSqlParams, name + "=" + AppVars->ValueFromIndex(static_cast<size_t>(index)));
    else if (SameText(name, "username"))
      AddOnce(GlobalVarsInSqlParams, "username=" + username);
  }
}

void TGeneralFunctions::GetUsedGlobalVarsInExpr(std::string_view expression) {
  if (MobileWSFlag) return;
  const std::string text = LowerCase(expression);
  if (AppVars) {
    for (size_t i = 0; i < AppVars->Count(); ++i) {
      const std::string name = AppVars->Names(i);
      if (!name.empty() && text.find(LowerCase(name)) != std::string::npos)
        AddOnce(GlobalVarsInSqlParams, name + "=" + AppVars->ValueFromIndex(i));
    }
  }
  if (text.find("username") != std::string::npos) AddOnce(GlobalVarsInSqlParams, "username=" + username);
}

std::string TGeneralFunctions::GetWFString(int status) {
  switch (status) {
    case 0: return "Created";
    case 1: return "Approved";
    case 2: return "Review";
    case 3: return "Return";
    case 4: return "Approve";
    case 5: return "Rejected";
    case 9: return "Orphan";
    default: return "";
  }
}

int TGeneralFunctions::GetWFInt(std::string_view stat) {
  const std::string s = LowerCase(stat);
  if (s == "approved") return 1;
  if (s == "created") return 0;
  if (s == "rejected" || s == "reject") return 5;
  if (s == "review") return 2;
  if (s == "approve") return 4;
  if (s == "return") return 3;
  if (s == "orphan") return 9;
  return -2;
}

void TGeneralFunctions::ClearAutoGenData(bool DelModRec) {
  if (!AutoGenData) return;
  if (DelModRec) {
    AutoGenData->clear();
    return;
  }
  std::erase_if(*AutoGenData, [](const std::unique_ptr<TAutoGenRec>& rec) {
    return !rec || !SameText(rec->RType, "mod");
  });
}

std::unique_ptr<TStringGrid> TGeneralFunctions::GridConvert(const TStringGrid& grid) {
  return std::make_unique<TStringGrid>(grid);
}

std::string TGeneralFunctions::ColorToHtml(int32_t colour) {
  const uint32_t c = static_cast<uint32_t>(colour);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return text;
}

std::string TGeneralFunctions::SubTotalColour(std::string_view formatText) {
  const std::string lower = LowerCase(formatText);
  size_t open = lower.find("[tc");
  if (open == std::string::npos) return "clMaroon";
  size_t close = lower.find("tc]", open + 3);
  if (close == std::string::npos) return "";
  return Trim(formatText.substr(open + 3, close - open - 3));
}

int TGeneralFunctions::GetDefaultImages(std::string_view iname) {
  static const std::pair<std::string_view, int> images[] = {
      {"new", 0},     {"open", 1}, {"save", 2}, {"save as", 3}, {"preview", 4},
      {"print", 5},   {"tasks", 6}, {"view", 7}, {"find", 8},   {"page refresh", 44}};
  const std::string name = LowerCase(iname);
  for (const auto& [key, index] : images)
    if (name == key) return index;
  return -1;
}

}  // namespace qv
