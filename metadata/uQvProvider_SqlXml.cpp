// TQvProvider: running SQL with XML results, statements on another
// manager, and managers on other named connections.
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlStatementKind.h"
#include "metadata/uSqlXmlValues.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Upper limit of tries for one statement in RunSql, the first included: a curable failure on try
// 99 is raised.
constexpr int kMaxAttempts = 99;

// The items of a comma list up to its first empty one.
std::vector<std::string> CommaItems(const std::string& list) {
  // The first empty item ends the list, so "7,,9" gives just "7" and an empty list gives no items.
  // A value that is empty or holds a comma has to come through the overloads that take a vector.
  std::vector<std::string> items;
  for (int i = 1;; ++i) {
    std::string item = TGeneralFunctions::GetNthString(list, i);
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

TXmlDoc NewRoot() { return ParseXmlText("<root></root>"); }

}  // namespace

// Adds one row element for each row from the cursor's position to the end, so q is at its end
// afterwards and xnode points to the last row added. Without a result it adds nothing.
void TQvProvider::AddRows(pugi::xml_node parent) {
  const qv::sql::Result* rows = q->Result();
  if (!rows) return;
  const size_t columns = rows->ColumnCount();
  std::vector<std::string> names(columns);
  for (size_t c = 0; c < columns; ++c) {
    names[c] = rows->ColumnAt(c).name;
    // Names are checked once, before the first row. A column name that is no XML name thus fails
    // even when the query returns no rows, and the loop below can use the names unchecked.
    if (!IsXmlName(names[c])) AppendElement(parent, names[c]);  // raises
  }
  const TGeneralFunctions& g = gf();
  for (; !q->eof(); q->next()) {
    xnode = parent.append_child("row");
    for (size_t c = 0; c < columns; ++c) {
      // The element is added before the value is looked at, so a null and an empty text both come
      // out as an empty element such as <d/>.
      pugi::xml_node value = xnode.append_child(names[c].c_str());
      const TXField field = q->Fields(c);
      if (field.IsNull()) continue;
      const std::string raw = field.AsString();
      if (raw.empty()) continue;
      value.text().set(ColumnValueText(rows->ColumnAt(c), DbType(), raw, g.ShortDateFormat,
                                       g.LocDecimalSeparator)
                           .c_str());
    }
  }
}

// All four public overloads end here. The work is done on q, the provider's shared dataset, so
// whatever result it held before is gone after the call.
TXmlDoc TQvProvider::RunSql(const std::string& SQLText, const std::vector<std::string>& values,
                            const std::string& ParamTypes, bool WithData, bool oneRecord) {
  TXmlDoc doc = NewRoot();
  pugi::xml_node root = doc->document_element();
  q->close();
  q->SetSqlText(SQLText);
  q->ClearParams();
  for (size_t i = 0; i < values.size(); ++i) {
    // Type letters belong to the values by position, and a value without a letter is bound as "c".
    // Two values with the letters "n" are bound as n and c.
    const std::string letter = i < ParamTypes.size() ? ParamTypes.substr(i, 1) : "c";
    q->AssignParam(static_cast<int>(i), values[i], letter);
  }
  // The start of the text decides. A blank in front of select, or a line break right after it,
  // makes the text count as another kind of statement, which is executed and answers an empty
  // root.
  const bool select = IsSelectStatement(SQLText);

  // In this form the rows hang directly under the root, without schema or data elements. A failure
  // goes straight to the caller with no second try and no "SQL Error" trace line. Nothing here
  // limits the rows, so the SQL itself has to select a single one.
  if (oneRecord) {
    if (!select) {
      q->execsql();
    } else {
      q->open();
      AddRows(root);
    }
    return doc;
  }

  // MS SQL's select-into writes a table and answers no rows.
  const bool statement = !select || (DbType() == "ms sql" && IsSelectIntoStatement(SQLText));
  // Each try starts from an empty root, because a failed one may already have written the schema
  // or some of the rows.
  for (int attempt = 1;; ++attempt) {
    try {
      while (root.first_child()) root.remove_child(root.first_child());
      if (statement) {
        q->execsql();
        return doc;
      }
      q->open();
      xnode = root.append_child("schema");
      if (const qv::sql::Result* rows = q->Result()) {
        for (size_t c = 0; c < rows->ColumnCount(); ++c) {
          const qv::sql::Column& column = rows->ColumnAt(c);
          // AppendElement raises for a column name that is no XML name. The handler below traces
          // that too, but as it is no SqlError it is raised on the first try.
          AppendElement(xnode, column.name).append_attribute("type") =
              ColumnTypeLetter(column, DbType());
        }
      }
      if (WithData) AddRows(root.append_child("data"));
      return doc;
    } catch (const std::exception& e) {
      // Written for each failed try, so a statement that succeeds later still leaves a line per
      // failure.
      gf().DoDebug.Msg(std::string("SQL Error - ") + e.what());
      // Only a lost connection, a deadlock or a serialization failure can
      // pass on a second try, and only outside a transaction: inside one
      // the engine has already undone the transaction's earlier work.
      const auto* sqlError = dynamic_cast<const qv::sql::SqlError*>(&e);
      const bool curable = sqlError && sqlError->Retryable() && !dbm->InTransaction();
      // The bare throw passes on the original exception with its type, so callers can still catch
      // an SqlError.
      if (!curable || attempt >= kMaxAttempts) throw;
    }
  }
}

TXmlDoc TQvProvider::ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                             const std::string& ParamTypes, bool WithData) {
  return RunSql(SQLText, CommaItems(ParamValues), ParamTypes, WithData, false);
}

TXmlDoc TQvProvider::ExecSQL(const std::string& SQLText,
                             const std::vector<std::string>& ParamValues,
                             const std::string& ParamTypes, bool WithData) {
  return RunSql(SQLText, ParamValues, ParamTypes, WithData, false);
}

TXmlDoc TQvProvider::GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                                  const std::string& ParamTypes, const std::string&) {
  return RunSql(SQLText, CommaItems(ParamValues), ParamTypes, false, true);
}

TXmlDoc TQvProvider::GetOneRecord(const std::string& SQLText,
                                  const std::vector<std::string>& ParamValues,
                                  const std::string& ParamTypes, const std::string&) {
  return RunSql(SQLText, ParamValues, ParamTypes, false, true);
}

// Failures are traced and logged but not raised, and the caller gets no sign of them. Without a
// targetDBM the statement runs on the provider's own manager.
void TQvProvider::ExecuteSQL(const std::string& pSQLQuery, TDBManager* targetDBM) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("ExecuteSQL method starts.");
  if (pSQLQuery.empty()) {
    g.DoDebug.Msg("Invalid sql query...");
    return;
  }
  TDBManager* target = targetDBM ? targetDBM : dbm;
  std::string error;
  // Stays false both when TryExecSql reports a failure and when something before it raises, so the
  // two cases share the report below.
  bool done = false;
  try {
    std::unique_ptr<TXDS> statement = target->GetXDS();
    statement->close();
    statement->SetSqlText(pSQLQuery);
    // Under a savepoint, so that a failure leaves an open transaction usable.
    done = statement->TryExecSql(&error);
    statement->close();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!done) {
    g.DoDebug.Msg("Error in ExecuteSQL :" + error);
    g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\" + "ExecuteSQL - " + error);
  }
  g.DoDebug.Msg("ExecuteSQL method ends.");
}

namespace {

// A manager for another named connection of the provider's project: the
// same user and local properties, the project's connection document, no
// connect number and no application settings.
std::unique_ptr<TDBManager> ManagerFor(TGeneralFunctions& from, const std::string& name) {
  auto manager = std::make_unique<TDBManager>();
  manager->gf.username = from.username;
  manager->gf.connectionname = name;
  if (from.LocalProps) {
    manager->gf.QvProps = std::make_unique<pugi::xml_document>();
    // LocalProps is a node inside the document that QvProps owns. The copy gives the new manager a
    // tree of its own, which does not depend on the lifetime of the source.
    manager->gf.LocalProps = manager->gf.QvProps->append_copy(from.LocalProps);
  }
  if (from.WebAppConXML) {
    auto entry = std::make_unique<pugi::xml_document>();
    // A full copy, so the new manager keeps its connection document even if the provider's one is
    // loaded again later.
    entry->reset(*from.WebAppConXML);
    manager->conXML = std::move(entry);
  }
  manager->remoteOpen = false;
  manager->SetDefaultValues = false;
  // Connecting comes last, after the fields above are set. If it raises, the unfinished manager is
  // destroyed on the way out.
  manager->ConnectToDatabase(name);
  return manager;
}

}  // namespace

// The caller owns the manager returned, and it is not null: a failure to connect is logged and
// raised as a QvException that starts with "Error in GetDBM.".
std::unique_ptr<TDBManager> TQvProvider::GetDBM(const std::string& pTargetDBSchemaConnectionName) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("GetDBM method starts.");
  std::unique_ptr<TDBManager> manager;
  try {
    manager = ManagerFor(g, pTargetDBSchemaConnectionName);
  } catch (const std::exception& e) {
    g.DoDebug.Msg(std::string("Error in GetDBM :") + e.what());
    g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\" + "GetDBM - " + e.what());
    throw QvException(std::string("Error in GetDBM.") + e.what());
  }
  g.DoDebug.Msg("GetDBM method ends.");
  return manager;
}

// Runs the SQL text and bound parameters of orgXDS on another connection and puts a copy of the
// rows into orgXDS. The pointer returned is orgXDS itself. Null means there was no connection
// name, not even in webAppCon, or no dataset; later failures raise a QvException.
TXDS* TQvProvider::GetDataFromAppDB(TXDS* orgXDS, const std::string& TargetConnectionName) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("GetDataFromAppDB method starts.");
  const std::string name = TargetConnectionName.empty() ? dbm->webAppCon : TargetConnectionName;
  g.DoDebug.Msg("TargetConnectionName=" + name);
  if (name.empty()) {
    g.DoDebug.Msg("Invalid App schema connection name...");
    return nullptr;
  }
  if (!orgXDS) {
    g.DoDebug.Msg("Invalid XDS App schema...");
    return nullptr;
  }
  // Declared outside the try block so that the handler can still roll back on it.
  std::unique_ptr<TDBManager> manager;
  try {
    manager = ManagerFor(g, name);
    std::unique_ptr<TXDS> fetch = manager->GetXDS();
    fetch->SetBuffered(true);
    fetch->SetSqlText(orgXDS->GetSqlText());
    qv::sql::Params params;
    for (size_t i = 0; i < orgXDS->ParamCount(); ++i) {
      const TXParam& p = orgXDS->ParamAt(i);
      // Parameters without a value are left out. One bound to null is passed as nullopt, which
      // keeps it apart from an empty text.
      if (!p.Bound()) continue;
      params.push_back(qv::sql::Param{
          p.Name(), p.DataType(),
          p.IsNull() ? std::nullopt : std::optional<std::string>(p.AsString())});
    }
    fetch->AssignParams(params);
    fetch->open();
    // Has to come before the close, since it copies from the result that fetch still holds.
    HandOverRows(*fetch, *orgXDS);
    fetch->close();
  } catch (const std::exception& e) {
    g.DoDebug.Msg(std::string("Error in GetDataFromAppDB :") + e.what());
    g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\" + "GetDataFromAppDB - " + e.what());
    // The manager is null when the connection itself failed, and then there is nothing to roll
    // back. A rollback that fails is only traced, so the caller gets the first error.
    if (manager) {
      try {
        manager->RollBack(name);
      } catch (const std::exception& rollback) {
        g.DoDebug.Msg(std::string("Rolling back failed too: ") + rollback.what());
      }
    }
    throw QvException(std::string("Error in GetDataFromAppDB.") + e.what());
  }
  g.DoDebug.Msg("GetDataFromAppDB method ends.");
  return orgXDS;
}

void TQvProvider::HandOverRows(TXDS& from, TXDS& to) {
  // The rows come from another connection: the caller's dataset keeps a copy.
  if (!from.Result()) throw QvException("the rows cannot be handed over: the query did not open");
  to.SetData(std::make_unique<qv::sql::Result>(*from.Result()));
}

}  // namespace qv
