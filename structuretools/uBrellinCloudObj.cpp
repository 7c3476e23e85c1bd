#include "structuretools/uBrellinCloudObj.h"

namespace qv {

void TBrellinCloudObj::AddtoSuccessList(const std::string& str) { SuccessList.Add(str); }

void TBrellinCloudObj::AddtoFailedList(const std::string& str) { FailedList.Add(str); }

}  // namespace qv
