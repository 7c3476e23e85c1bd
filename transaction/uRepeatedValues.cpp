#include "transaction/uRepeatedValues.h"

#include <algorithm>
#include <tuple>

#include "base/uCaseBlindHash.h"
#include "base/uStrUtils.h"
#include "transaction/uStoreData.h"

namespace qv {

size_t FirstRepeatedValue(const std::vector<std::unique_ptr<TFieldRec>>& list) {
  // The values ordered by row and name hash, then by place: a repeat stands
  // in the group of its row and hash, after the value it repeats. A save's
  // few dozen values are hashed and sorted in one list, without a node a value.
  struct TKey {
    int row;
    size_t hash;
    size_t at;
  };
  std::vector<TKey> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const TFieldRec& r = *list[i];
    if (r.TableName.empty() || r.RowNo < 1) continue;
    keys.push_back({r.RowNo, CaseBlindHash(r.FieldName), i});
  }
  std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
    return std::tie(a.row, a.hash, a.at) < std::tie(b.row, b.hash, b.at);
  });
  size_t first = list.size();
  for (size_t g = 0; g < keys.size();) {
    size_t end = g + 1;
    while (end < keys.size() && keys[end].row == keys[g].row && keys[end].hash == keys[g].hash) ++end;
    // Names of one hash are mostly one name; any other is told apart.
    for (size_t j = g + 1; j < end && keys[j].at < first; ++j)
      for (size_t i = g; i < j; ++i)
        if (SameText(list[keys[i].at]->FieldName, list[keys[j].at]->FieldName)) {
          first = keys[j].at;
          break;
        }
    g = end;
  }
  return first;
}

}  // namespace qv
