// The dependency store as the structure import driver calls it, without
// effect: its own unit (uStoreDependencies) is being built beside the driver
// and takes this one's place. One store serves one import object; not
// thread-safe.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;

class TStoreDependencies {
 public:
  TStoreDependencies(TQvProvider* /*provider*/, bool /*fromService*/) {}
  TStoreDependencies(const TStoreDependencies&) = delete;
  TStoreDependencies& operator=(const TStoreDependencies&) = delete;

  // Filled by the dependency store: deletes the form's relation rows.
  void DeleteRelationData(const std::string& /*name*/) {}
  // Filled by the dependency store: writes the relation rows and the a58 lists of SXML.
  void StoreDependencies() {}
  // Filled by the dependency store: empties its scratch lists.
  void ClearValues() {}

  std::shared_ptr<pugi::xml_document> SXML;
  std::string transid;
};

}  // namespace qv
