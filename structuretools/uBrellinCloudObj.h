// TBrellinCloudObj: the outcome of a batch import of definition files, one
// list of the items imported and one of those that failed, each line as the
// importer reports it ("2. sales.trn"), in order, duplicates kept, with why
// each failed item failed. Owned by
// whoever creates it; one call, one thread.
#pragma once

#include <string>

#include "foundation/uStringList.h"

namespace qv {

class TBrellinCloudObj {
 public:
  TBrellinCloudObj() = default;
  TBrellinCloudObj(const TBrellinCloudObj&) = delete;
  TBrellinCloudObj& operator=(const TBrellinCloudObj&) = delete;
  virtual ~TBrellinCloudObj() = default;

  // Appends str to its list.
  void AddtoSuccessList(const std::string& str);
  // A failed item and the reason it failed, for the operator.
  void AddtoFailedList(const std::string& str, const std::string& reason = {});

  TStringList SuccessList;
  TStringList FailedList;
  TStringList FailedReasons;  // the reason of each item of FailedList, at its place
};

}  // namespace qv
