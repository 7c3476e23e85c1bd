#include "upgrade/uUpgradeJournal.h"

#include <exception>
#include <memory>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"

namespace qv {

TUpgradeJournal::TUpgradeJournal(TQvProvider& qvp) : qvp_(qvp) {}

bool TUpgradeJournal::TableThere() { return qvp_.TableFound(kTable); }

std::string TUpgradeJournal::Stage(const std::string& key) {
  if (!TableThere()) return "";
  std::unique_ptr<TXDS> q = qvp_.dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(std::string("select stage from ") + kTable + " where stepname = :stepname");
  q->AssignParam(0, key, "c");
  q->open();
  const std::string stage = q->isempty() ? std::string() : q->fieldbyname("stage").AsString();
  q->close();
  return stage;
}

void TUpgradeJournal::Note(const std::string& key, const std::string& stage) {
  TDBManager& dbm = *qvp_.dbm;
  // varchar is a type every engine takes, Oracle's among them. A create that
  // fails because the table is there after all is of no account: the
  // insert below fails when it is not.
  if (!TableThere()) {
    try {
      TConnection* c = dbm.Connection;
      auto create = [&] {
        qvp_.ExecSQL(std::string("create table ") + kTable + " (stepname varchar(100), stage varchar(30))", "",
                     "", false);
      };
      if (c) c->UnderSavepoint(create);
      else create();
    } catch (const std::exception&) {
    }
  }
  // The old stage and the new one change places in one transaction: a run
  // ended between them must not find the step without a stage.
  TQvProvider::InOwnTransaction(dbm, [&] {
    qvp_.ExecSQL(std::string("delete from ") + kTable + " where stepname = :stepname", std::vector<std::string>{key},
                 "c", false);
    qvp_.ExecSQL(std::string("insert into ") + kTable + " (stepname, stage) values (:stepname, :stage)",
                 std::vector<std::string>{key, stage}, "cc", false);
  });
}

void TUpgradeJournal::Done(const std::string& key) {
  if (!TableThere()) return;
  qvp_.ExecSQL(std::string("delete from ") + kTable + " where stepname = :stepname", std::vector<std::string>{key}, "c",
               false);
}

}  // namespace qv
