#include "import/uHeaderMap.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

TStringList FileHeaderMap(const std::vector<std::string>& cells, int first) {
  TStringList map;
  int k = first;
  for (const std::string& cell : cells) {
    const std::string name = Trim(cell);
    if (name.find('=') != std::string::npos) throw QvException("The file's header cell " + name + " names no field");
    map.Add(name + "=col_" + std::to_string(k++));
  }
  return map;
}

}  // namespace qv
