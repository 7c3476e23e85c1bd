// TWorkflow: the workflow definition store of one call. Each workflow runtime
// creates one; the run time uses its identity list (GetUserIdentity), the
// keys by which a workflow level may narrow its approvers. The designer's
// operations (definitions, attachments, users, delegations, user fields)
// belong here too and are not built yet. One call, one thread; not copyable.
#pragma once

#include <memory>
#include <string>

#include "foundation/uStringList.h"

namespace qv {

class TQvProvider;
class TXDS;

class TWorkflow {
 public:
  // Binds the provider (borrowed) and makes the two buffered work datasets.
  explicit TWorkflow(TQvProvider* provider);
  ~TWorkflow();
  TWorkflow(const TWorkflow&) = delete;
  TWorkflow& operator=(const TWorkflow&) = delete;

  // Does nothing.
  void Init() {}
  // "ReportingTo" when QvUsers has that column, each distinct fldname of
  // QvTempUserFields when that table exists, then "Custom" when m_workflow is
  // an application variable. Database failures raise.
  std::unique_ptr<TStringList> GetUserIdentity();

  std::string Wschema;  // schema prefix of the form being prepared
  std::string WPtable;  // primary table of the form being prepared
  std::string SType;    // subtype written with every single attachment

 private:
  TQvProvider* Qvpro;
  std::unique_ptr<TXDS> Workqry;
  std::unique_ptr<TXDS> uQry;
};

}  // namespace qv
