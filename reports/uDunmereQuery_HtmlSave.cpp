// The finished HTML document as text, and its store in a table of the
// project connection (one row per save, keyed by job number and report).
#include <optional>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"

namespace qv {

namespace {
// The column list of the store table on engine dbType; empty when this
// engine has none.
std::string StoreColumns(const std::string& dbType) {
  if (LowerCase(dbType) == "ms sql")
    return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2)";
  if (dbType == "mysql" || dbType == "mariadb" || dbType == "postgre")
    return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2)";
  if (dbType == "oracle")
    return "JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2)";
  return {};
}

bool IsJobNumber(const std::string& id) {
  if (id.empty() || id.size() > 10) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

std::string TDunmereQuery::HtmlBlock(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines.Items()) text += line + "\r\n";
  return text;
}

std::string TDunmereQuery::HtmlDocumentText() const { return HtmlBlock(HTML); }

void TDunmereQuery::SaveHtmlCodeInTable() {
  TDBManager& manager = *QvProvider->dbm;
  // The provider finds and creates the table under its upper-case name; the
  // rows go to the same table on engines whose names keep their case.
  const std::string table = UpperCase(HtmlTableName);
  auto fail = [&](const std::string& message) {
    Trace("Error in SaveHtmlCodeInTable : " + message);
    throw QvException("Error in SaveHtmlCodeInTable : " + message);
  };
  // The job id enters the row condition as SQL text: only a whole number may.
  if (!IsJobNumber(HtmlJobId)) fail("Job id " + HtmlJobId + " is not a whole number");
  const std::optional<TSqlName> name = TSqlName::Of(HtmlTableName);
  bool present = name && QvProvider->TableFound(*name);
  if (!present) {
    const std::string columns = StoreColumns(DbType());
    if (!columns.empty()) {
      QvProvider->CreateTable(HtmlTableName, columns);
      present = true;
    }
  }
  if (!present) {
    Trace("Table " + HtmlTableName + " is not found");
    throw QvException("Table " + HtmlTableName + " is not found");
  }
  TConnection* c = manager.Connection;
  if (!c || !c->Backend) fail("Database connection not established");
  // Insert and text write stand or fall together: a failure leaves no row.
  const bool ownTransaction = !c->InTransaction();
  try {
    if (ownTransaction) c->Backend->Begin();
    c->UnderSavepoint([&] {
      std::unique_ptr<TXDS> q = manager.GetXDS();
      q->Append(table);
      q->Submit("JobId", HtmlJobId, "c");
      q->Submit("IviewName", fQueryName, "c");
      q->Post();
      const std::string text = HtmlDocumentText();
      if (!text.empty()) {
        std::istringstream stream(text);
        manager.WriteMemo("htmlcode", table, "JobId = " + HtmlJobId, stream, false);
      }
      q->close();
    });
    if (ownTransaction) c->Backend->Commit();
  } catch (const std::exception& e) {
    if (ownTransaction && c->InTransaction()) {
      try {
        c->Backend->Rollback();
      } catch (const std::exception& rollback) {
        // The save's own failure is the one to report; this one is only traced.
        Trace(std::string("Rolling back failed too: ") + rollback.what());
      }
    }
    fail(e.what());
  }
}

}  // namespace qv
