// TWorkflow: construction and the identity list of the run time.
#include "workflow/uWorkFlow.h"

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

// Gives the other methods of the class their shared means: two buffered datasets taken from the
// provider's database manager, and the helpers that fill them. Select leaves its result open in
// Workqry for the caller to read, and the next Select replaces it, so a result must be read before
// another method that selects is called. Run works on a dataset of its own and leaves that result
// alone.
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

const std::string& TWorkflow::DbType() const { return Qvpro->dbm->gf.dbase; }

void TWorkflow::Trace(const std::string& line) const {
  TDoDebug& d = Qvpro->dbm->gf.DoDebug;
  if (d.Active() && d.Msg) d.Msg(line);
}

void TWorkflow::Select(const std::string& sql,
                       const std::vector<std::pair<std::string, std::string>>& params) {
  Workqry->close();
  Workqry->SetSqlText(sql);
  for (const auto& [name, value] : params) Workqry->parambyname(name).SetAsString(value);
  Workqry->open();
}

void TWorkflow::Run(const std::string& sql,
                    const std::vector<std::pair<std::string, std::string>>& params) {
  auto q = Qvpro->dbm->GetXDS();
  q->SetSqlText(sql);
  for (const auto& [name, value] : params) q->parambyname(name).SetAsString(value);
  q->execsql();
}

// For ms sql, b.condtext becomes cast(b.condtext as text) as condtext; the alias drops the table
// prefix. Other engines get the column as given.
std::string TWorkflow::Memo(const std::string& column) const {
  if (DbType() != "ms sql") return column;
  const size_t dot = column.find('.');
  return "cast(" + column + " as text) as " + (dot == std::string::npos ? column : column.substr(dot + 1));
}

std::string TWorkflow::Lower() const {
  // An empty setting falls back to the common SQL function name.
  const std::string& l = Qvpro->dbm->gf.SQLLower;
  return l.empty() ? std::string("lower") : l;
}

std::unique_ptr<TStringList> TWorkflow::GetUserIdentity() {
  auto list = std::make_unique<TStringList>();
  Workqry->close();
  // The condition is never true, so no row is fetched, yet the open result still carries the
  // column list searched below.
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
