/*
 * Turns a file's header cells into column map entries and checks the target fields of a map
 * against a form.
 */
#include "import/uHeaderMap.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"

namespace qv {

TStringList FileHeaderMap(const std::vector<std::string>& cells, int first) {
  TStringList map;
  int k = first;
  for (const std::string& cell : cells) {
    const std::string name = Trim(cell);
    if (name.find('=') != std::string::npos) throw QvException("The file's header cell " + name + " names no field");
    // With `first` 1, cells A and B give "A=col_1" and "B=col_2"; an empty cell also takes a
    // number, so the columns after it keep their places.
    map.Add(name + "=col_" + std::to_string(k++));
  }
  return map;
}

void CheckHeaderFields(const TStringList& map, TStructDef& form) {
  for (const std::string& entry : map.Items()) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string field = Trim(TGeneralFunctions::GetNthString(Trim(entry.substr(0, eq)), 1, ','));
    if (!form.GetField(field)) throw QvException(field + " not found in structure");
  }
}

}  // namespace qv
