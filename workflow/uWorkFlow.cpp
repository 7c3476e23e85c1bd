// TWorkflow: construction and the identity list of the run time.
#include "workflow/uWorkFlow.h"

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"

namespace qv {

TWorkflow::TWorkflow(TQvProvider* provider) : Qvpro(provider) {
  Workqry = Qvpro->dbm->GetXDS();
  Workqry->SetBuffered(true);
  uQry = Qvpro->dbm->GetXDS();
  uQry->SetBuffered(true);
}

TWorkflow::~TWorkflow() {
  if (Workqry) Workqry->close();
  if (uQry) uQry->close();
}

std::unique_ptr<TStringList> TWorkflow::GetUserIdentity() {
  auto list = std::make_unique<TStringList>();
  Workqry->close();
  Workqry->SetSqlText("select * from QvUsers where 1=2");
  Workqry->open();
  for (size_t i = 0; i < Workqry->FieldCount(); ++i)
    if (SameText(Workqry->Fields(i).FieldName(), "ReportingTo")) {
      list->Add("ReportingTo");
      break;
    }
  Workqry->close();
  if (Qvpro->TableFound("QvTempUserFields")) {
    Workqry->SetSqlText("select distinct fldname from QvTempUserFields");
    Workqry->open();
    for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
      const std::string name = Trim(Workqry->Fields(0).AsString());
      if (!name.empty()) list->Add(name);
    }
    Workqry->close();
  }
  if (Qvpro->dbm->gf.IsAppVar("m_workflow")) list->Add("Custom");
  return list;
}

}  // namespace qv
