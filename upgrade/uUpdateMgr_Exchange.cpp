// TupdateMgr: the steps of versions 8.5.6.0 to 8.6.8.4: the data-exchange
// tables (qvpexchange, inbound, outbound) per engine and their later
// columns, the structure-change log, the call log's structure names and the
// workflow options of QvAttachWorkflow.
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// Builds the data-exchange tables and later adds or renames their columns, with the SQL text
// chosen per engine. ExchangeTables pairs an SQL Server and an Oracle create for each table, and
// one step per engine walks that list; MySQL has a create step of its own. The MySQL tables start
// with the final columns, while the others start with inout and without the archive folders and
// sap_integration_status. The alter steps for these tables therefore come after the create steps
// and carry an empty text for MySQL.
constexpr const char* kExchangeMsSql =
    "create table qvpexchange (transid VARCHAR(5), idfield VARCHAR(30), inout VARCHAR(1), ftp "
    "VARCHAR(200), formatfile VARCHAR(MAX), extension VARCHAR(5), outfolder VARCHAR(200), "
    "infolder VARCHAR(200), succfolder VARCHAR(200), failfolder VARCHAR(200), ordno NUMERIC(3), "
    "cond VARCHAR(200))";
constexpr const char* kExchangeMySql =
    "create table qvpexchange (transid VARCHAR(5), idfield VARCHAR(30), tarninout VARCHAR(1), "
    "ftp VARCHAR(200), formatfile TEXT, extension VARCHAR(5), outfolder VARCHAR(200), infolder "
    "VARCHAR(200), succfolder VARCHAR(200), failfolder VARCHAR(200), archsuccfolder "
    "VARCHAR(200), archfailfolder VARCHAR(200), ordno NUMERIC(3), cond VARCHAR(200))";

// The columns after the id column.
constexpr const char* kInboundColumns =
    "filename VARCHAR(100), recdon VARCHAR(30), transid VARCHAR(5), instatus VARCHAR(250)";
constexpr const char* kOutboundColumns =
    "transid VARCHAR(5) NOT NULL, recordid NUMERIC(17) NOT NULL, oaction VARCHAR(1), username "
    "VARCHAR(50) NOT NULL, modifiedon VARCHAR(30), senton VARCHAR(30)";

// One table in both spellings. sequence is empty where the table has no generated id, as with
// qvpexchange, and the Oracle step then runs the create alone.
struct TExchangeTable {
  const char* name;
  std::string msSql, oracle, sequence;
};

// The id column is named after its table, so create("inbound", msId, ...) gives "create table
// inbound (inboundid NUMERIC IDENTITY(1,1) UNIQUE NOT NULL, filename ...". The Oracle text is
// derived from the same column list, which keeps both engines on one layout.
std::vector<TExchangeTable> ExchangeTables() {
  auto create = [](const std::string& table, const std::string& id, const char* columns) {
    return "create table " + table + " (" + table + "id " + id + ", " + columns + ")";
  };
  const std::string msId = "NUMERIC IDENTITY(1,1) UNIQUE NOT NULL";
  // This type does not number rows by itself as IDENTITY does, which is why inbound and outbound
  // bring a sequence along for Oracle.
  const std::string oraId = "NUMBER UNIQUE NOT NULL";
  return {
      {"qvpexchange", kExchangeMsSql, OracleSpelling(kExchangeMsSql), ""},
      {"inbound", create("inbound", msId, kInboundColumns),
       OracleSpelling(create("inbound", oraId, kInboundColumns)),
       "create sequence inbound_seq start with 1 increment by 1 nomaxvalue"},
      {"outbound", create("outbound", msId, kOutboundColumns),
       OracleSpelling(create("outbound", oraId, kOutboundColumns)),
       "create sequence outbound_seq start with 1 increment by 1 nomaxvalue"},
  };
}

}  // namespace

void TupdateMgr::createtablesfortarninmssql() {
  TUpgradeStep step = Step();
  for (const TExchangeTable& t : ExchangeTables()) {
    // Traced before the engine is checked, so the line appears on every engine, even where nothing
    // is created.
    Trace(std::string("Creating ") + t.name + " table");
    // The engine is tested first, so other engines are not even asked whether the table exists.
    if (step.IsMsSql() && !qvp->TableFound(TSqlName::Checked(t.name))) step.Run(t.msSql, TTraceForm::Message);
  }
}

void TupdateMgr::createtablesfortarninoracle() {
  TUpgradeStep step = Step();
  for (const TExchangeTable& t : ExchangeTables()) {
    Trace(std::string("Creating ") + t.name + " table");
    if (!step.IsOracle() || qvp->TableFound(TSqlName::Checked(t.name))) continue;
    // The sequence is tried only after its table was created. Three failing creates thus send
    // three statements, not five.
    if (step.Run(t.oracle, TTraceForm::Message) && !t.sequence.empty())
      step.Run(t.sequence, TTraceForm::Message);
  }
}

void TupdateMgr::createtableforpromotion() {
  Trace("Creating structchanges");
  if (qvp->TableFound("structchanges")) return;
  TUpgradeStep step = Step();
  step.Run(MsSqlOrOracle(step, "create table structchanges (transid VARCHAR(5), username "
                               "VARCHAR(30), changedon DATETIME, sqltext VARCHAR(3000))"),
           TTraceForm::Message);
}

void TupdateMgr::alterqvpexchangetable() {
  Trace("Altering qvpexchange table");
  TUpgradeStep step = Step();
  if (!qvp->TableFound("qvpexchange")) return;
  // Named takes the Oracle, SQL Server and MySQL texts in that order. MySQL's is empty because
  // kExchangeMySql already has both archive columns, and the step then ends without a statement.
  const std::string type = step.Named("VARCHAR2(200)", "VARCHAR(200)", "");
  if (type.empty()) return;
  step.RunList({"alter table qvpexchange add archsuccfolder " + type,
                "alter table qvpexchange add archfailfolder " + type},
               TTraceForm::Full);
}

void TupdateMgr::alteroutboundtable() {
  Trace("Altering outbound table");
  TUpgradeStep step = Step();
  if (!qvp->TableFound("outbound")) return;
  // Empty for MySQL, whose create step appends sap_integration_status to the shared outbound
  // columns.
  const std::string type = step.Named("VARCHAR2(30)", "VARCHAR(30)", "");
  if (!type.empty())
    step.Run("alter table outbound add sap_integration_status " + type, TTraceForm::Full);
}

// Works from its own list because MySQL numbers ids with AUTO_INCREMENT and its qvpexchange
// differs: tarninout instead of inout, TEXT for formatfile, and the archive folders from the
// start.
void TupdateMgr::createtablesfortarninmysql() {
  TUpgradeStep step = Step();
  if (!step.IsMySql()) return;
  const std::string id = "INT(18) UNIQUE NOT NULL AUTO_INCREMENT";
  const std::pair<const char*, std::string> tables[] = {
      {"qvpexchange", kExchangeMySql},
      {"inbound", "create table inbound (inboundid " + id + ", " + kInboundColumns + ")"},
      {"outbound", "create table outbound (outboundid " + id + ", " + kOutboundColumns +
                       ", sap_integration_status VARCHAR(30))"},
  };
  for (const auto& [name, create] : tables) {
    Trace(std::string("Creating ") + name + " table");
    step.Run(create, TTraceForm::Full);
  }
}

void TupdateMgr::inouttotarninout() {
  Trace("Altering qvpexchange table");
  TUpgradeStep step = Step();
  if (!qvp->TableFound("qvpexchange")) return;
  // Only tables made from kExchangeMsSql or its Oracle spelling have a column called inout.
  // sp_rename takes the old name with its table but the new name bare, since a table prefix there
  // would become part of the column name.
  step.Run(step.Named("alter table qvpexchange rename column inout to tarninout",
                      "EXEC sp_rename 'qvpexchange.inout','tarninout','COLUMN'", ""),
           TTraceForm::Full);
}

void TupdateMgr::alterquvexlogtable() {
  Trace("Altering quvexlog table");
  TUpgradeStep step = Step();
  if (!qvp->TableFound("quvexlog")) return;
  // Three forms of one change, since each engine has its own syntax for altering a column:
  // structname becomes 16 characters wide.
  step.Run(step.Named("alter table quvexlog modify(structname varchar2(16))",
                      "alter table quvexlog alter column structname varchar(16)",
                      "alter table quvexlog modify column structname varchar(16)"),
           TTraceForm::Full);
}

void TupdateMgr::AlterAttachWorkflowTbl() {
  Trace("Altering qvattachworkflow table");
  TUpgradeStep step = Step();
  // One statement per column, so a column that cannot be added does not keep the next ones from
  // being tried.
  for (const char* column : {"wf_Cancel VARCHAR(1)", "wf_Edit VARCHAR(1)", "subtype VARCHAR(50)"})
    step.Run(MsSqlOrOracle(step, std::string("alter table QvAttachWorkflow add ") + column),
             TTraceForm::Message);
}

}  // namespace qv
