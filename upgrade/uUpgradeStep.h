// TUpgradeStep: what every upgrade step of TupdateMgr shares: which engine it
// works on (three ways of reading the type), which statements it chooses
// (three branch shapes), how it runs them (through the provider, one by one,
// no transaction) and how it traces and survives each failure. Statements
// bound for MySQL or MariaDB are written in MySQL's own spelling
// (MySqlSpelling), so that a step's Oracle or MS SQL column types still make
// the tables there. One object per step run, on the engine's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQvProvider;
class TGeneralFunctions;

// How a step reads the engine it works on.
enum class TDbTypeReading {
  Connection,   // the remote type under a remote login, else the connection's, lower-cased
  Stored,       // the connection entry's type as written, case kept
  LowerStored,  // the connection entry's type, lower-cased
};

// How a step traces a statement.
// How a step hands a statement to the database.
enum class TRunVia {
  Provider,  // TQvProvider::ExecSQL, which tries a curable failure again
  Dataset,   // once, as the command of a buffered dataset, closed after it
  Raw,       // once, as one raw command on the connection (a buffered
             // dataset's ExecText): no ":name" or "@" is read from it
};

enum class TTraceForm {
  Full,     // "Firing SQL <s> <OK>" or "Firing SQL <s> <error> <message>"
  Error,    // only "Firing SQL <s> <error> <message>"
  Message,  // only the failure's message
  None,     // nothing (the statement's failure is ignored)
};

// The statement in MySQL's spelling: in CREATE and ALTER statements the
// Oracle and MS SQL column types become MySQL's (VARCHAR2 VARCHAR, NUMBER
// NUMERIC, DATE DATETIME, NCLOB and VARCHAR(MAX) LONGTEXT, BLOB, IMAGE and
// VARBINARY(MAX) LONGBLOB, a "BYTE" or "CHAR" length unit dropped), a
// parenthesised column list after ADD, MODIFY or DROP becomes one clause per
// column, and ALTER COLUMN becomes MODIFY. Every other statement is answered
// as it is.
std::string MySqlSpelling(std::string_view statement);

class TUpgradeStep {
 public:
  // Reads the engine of qvp's current connection the given way (borrowed;
  // it outlives the step). observer, when set, sees every statement before
  // it runs.
  TUpgradeStep(TQvProvider& qvp, TDbTypeReading reading,
               const std::function<void(const std::string&)>* observer = nullptr);

  // The type as read; compared exactly by the branch tests below.
  const std::string& DbType() const { return dbType_; }
  bool IsOracle() const { return dbType_ == "oracle"; }
  bool IsMsSql() const { return dbType_ == "ms sql"; }
  // "mysql", and "mariadb", which takes every branch MySQL has.
  bool IsMySql() const { return dbType_ == "mysql" || dbType_ == "mariadb"; }

  // True when the statements reach MySQL or MariaDB, whatever the type read.
  bool ReachesMySql() const { return mySqlEngine_; }
  // "mysql" alone, for the steps that do not name MariaDB.
  bool IsMySqlOnly() const { return dbType_ == "mysql"; }

  // The three branch shapes. Oracle-or-generic: Oracle's statement for
  // "oracle", the generic one for every other type.
  std::string OracleOrGeneric(const std::string& oracle, const std::string& generic) const;
  // Oracle-fallback: MS SQL's and MySQL's own, Oracle's for every other type.
  std::string OracleFallback(const std::string& msSql, const std::string& mySql,
                             const std::string& oracle) const;
  // Named engines: each named type its own, "" (nothing runs) for the others.
  std::string Named(const std::string& oracle, const std::string& msSql,
                    const std::string& mySql) const;
  // The same two shapes for the steps that do not name MariaDB: "mariadb"
  // is one of the others (the Oracle form, or nothing).
  std::string OracleFallbackNoMariaDb(const std::string& msSql, const std::string& mySql,
                                      const std::string& oracle) const;
  std::string NamedNoMariaDb(const std::string& oracle, const std::string& msSql,
                             const std::string& mySql) const;

  // Runs one statement through TQvProvider::ExecSQL and traces it in `form`;
  // true when it ran. A failure is traced, never raised. An empty statement
  // runs nothing and answers false.
  bool Run(const std::string& statement, TTraceForm form, TRunVia via = TRunVia::Provider);
  // Runs each statement on its own (Run); before each, `beforeEach` when set.
  // Answers how many failed.
  int RunList(const std::vector<std::string>& statements, TTraceForm form,
              const std::function<void()>& beforeEach = {}, TRunVia via = TRunVia::Provider);
  // Runs one statement (through TQvProvider::ExecSQL unless `via` says
  // otherwise) and raises its failure (for the steps that catch nothing).
  void RunOrRaise(const std::string& statement, TRunVia via = TRunVia::Provider);
  // The statement as it goes to the database: MySqlSpelling on MySQL and
  // MariaDB, unchanged on every other engine.
  std::string ForEngine(const std::string& statement) const;

  // `text` as an SQL string literal of the engine the statements reach.
  std::string Quoted(std::string_view text) const;
  // The call's state and the trace line writer.
  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;

 private:
  void Execute(const std::string& sql, TRunVia via);

  TQvProvider& qvp_;
  std::string dbType_;
  bool mySqlEngine_ = false;  // the statements reach MySQL or MariaDB
  const std::function<void(const std::string&)>* observer_;
};

}  // namespace qv
