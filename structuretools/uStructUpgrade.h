// TStructUpgrade: brings every stored form (tstructs) and report (iviews)
// definition into line with the current property catalogues: properties a
// catalogue does not know are removed, missing ones are added with their
// defaults at the catalogue's position, and a definition whose XML changed
// is stored back. Run by the schema upgrade only, with the role list
// "default" so that every definition is seen. The report template comes
// from the caller (the report definition builder owns it). One object per
// run; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TGeneralFunctions;

class TStructUpgrade {
 public:
  using Doc = std::shared_ptr<pugi::xml_document>;
  TStructUpgrade();
  ~TStructUpgrade();
  TStructUpgrade(const TStructUpgrade&) = delete;
  TStructUpgrade& operator=(const TStructUpgrade&) = delete;

  // The form pass, then the report pass. A definition that fails is traced
  // and shown and the pass goes on with the next one. Listing failures and a
  // missing or empty report template raise. The user's roles come back on
  // every way out.
  void Execute();

  TQvProvider* qvp = nullptr;  // borrowed
  // The report property template (root with one element per kind); required.
  Doc ReportTemplate;
  // The host's progress bar, stepped once per definition; optional.
  std::function<void()> pb;
  // The host's message box for a definition that failed; optional.
  std::function<void(const std::string&)> ShowMessage;

 private:
  struct Pass;
  TGeneralFunctions& gf() const;
  void RunPass(const Pass& pass);
  void UpgradeDefinition(const Pass& pass, const std::string& name, const std::string& caption);
  void UpgradeFormNode(pugi::xml_node n);
  void UpgradeReportNode(pugi::xml_node n);
  void Store(const Pass& pass, const std::string& name, const std::string& caption);
  pugi::xml_node Entry(const char* kind) const;

  Doc pxml;  // the catalogue of the pass
  std::unique_ptr<pugi::xml_document> xml;
  pugi::xml_node enode, xenode;
};

}  // namespace qv
