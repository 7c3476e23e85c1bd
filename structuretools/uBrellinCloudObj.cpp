/*
 * Fills the outcome lists, adding each failed item and its reason at matching places.
 */
#include "structuretools/uBrellinCloudObj.h"

namespace qv {

void TBrellinCloudObj::AddtoSuccessList(const std::string& str) { SuccessList.Add(str); }

void TBrellinCloudObj::AddtoFailedList(const std::string& str, const std::string& reason) {
  FailedList.Add(str);
  FailedReasons.Add(reason);
}

}  // namespace qv
