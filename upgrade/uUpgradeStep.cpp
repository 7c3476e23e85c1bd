#include "upgrade/uUpgradeStep.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <regex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

bool StartsWithWords(const std::string& lower, const char* words) {
  return lower.rfind(words, 0) == 0;
}

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
         c == '"' || c == '`';
}

// The index of the ")" closing the "(" at `open`, or npos.
size_t ClosingParen(const std::string& s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(')
      ++depth;
    else if (s[i] == ')' && --depth == 0)
      return i;
  }
  return std::string::npos;
}

std::vector<std::string> TopLevelItems(const std::string& list) {
  std::vector<std::string> items;
  int depth = 0;
  std::string current;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      items.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!Trim(current).empty()) items.push_back(Trim(current));
  return items;
}

// "add (a x, b y)" as "add a x, add b y"; likewise for modify and drop.
std::string SplitColumnLists(std::string s) {
  static const std::regex keyword(R"(\b(add|modify|drop)\s*\()", std::regex::icase);
  size_t from = 0;
  std::smatch m;
  while (true) {
    std::string rest = s.substr(from);
    if (!std::regex_search(rest, m, keyword)) break;
    const size_t at = from + m.position(0);
    const size_t open = at + m.length(0) - 1;
    const size_t close = ClosingParen(s, open);
    if (close == std::string::npos) break;
    const std::string word = m.str(1);
    std::string clauses;
    for (const std::string& item : TopLevelItems(s.substr(open + 1, close - open - 1)))
      clauses += (clauses.empty() ? "" : ", ") + word + " " + item;
    s = s.substr(0, at) + clauses + s.substr(close + 1);
    from = at + clauses.size();
  }
  return s;
}

// True when the type word at `pos` stands after a column name (not after a
// clause keyword such as "add", where the word would itself be the name).
bool AfterColumnName(const std::string& s, size_t pos) {
  size_t i = pos;
  size_t blanks = 0;
  while (i > 0 && std::isspace(static_cast<unsigned char>(s[i - 1]))) --i, ++blanks;
  if (blanks == 0) return false;
  const size_t end = i;
  while (i > 0 && NameChar(s[i - 1])) --i;
  if (i == end) return false;
  static const char* const kKeywords[] = {"add",  "modify", "column",     "table",
                                          "drop", "alter",  "constraint", "exists"};
  const std::string word = LowerCase(s.substr(i, end - i));
  for (const char* k : kKeywords)
    if (word == k) return false;
  return true;
}

std::string MySqlTypes(const std::string& s) {
  static const std::regex types(
      R"(\b(?:n?varchar\s*\(\s*max\s*\)|varbinary\s*\(\s*max\s*\)|(?:nvarchar2|varchar2|number|date|nclob|blob|image)\b))",
      std::regex::icase);
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), types); it != std::sregex_iterator();
       ++it) {
    const size_t pos = it->position(0);
    std::string word = LowerCase(it->str(0));
    std::string replacement = it->str(0);
    if (AfterColumnName(s, pos)) {
      word.erase(std::remove_if(word.begin(), word.end(), ::isspace), word.end());
      if (word == "varchar2" || word == "nvarchar2")
        replacement = "VARCHAR";
      else if (word == "number")
        replacement = "NUMERIC";
      else if (word == "date")
        replacement = "DATETIME";
      else if (word == "nclob" || word == "varchar(max)" || word == "nvarchar(max)")
        replacement = "LONGTEXT";
      else
        replacement = "LONGBLOB";
    }
    out += s.substr(last, pos - last) + replacement;
    last = pos + it->length(0);
  }
  out += s.substr(last);
  static const std::regex unit(R"(\(\s*(\d+)\s+(?:byte|char)\s*\))", std::regex::icase);
  return std::regex_replace(out, unit, "($1)");
}

}  // namespace

std::string MySqlSpelling(std::string_view statement) {
  std::string s(statement);
  const std::string lower = LowerCase(Trim(s));
  const bool alter = StartsWithWords(lower, "alter table");
  if (!alter && !StartsWithWords(lower, "create table")) return s;
  if (alter) {
    static const std::regex alterColumn(R"(\balter\s+column\b)", std::regex::icase);
    s = std::regex_replace(s, alterColumn, "modify");
    s = SplitColumnLists(s);
  }
  return MySqlTypes(s);
}

TUpgradeStep::TUpgradeStep(TQvProvider& qvp, TDbTypeReading reading,
                           const std::function<void(const std::string&)>* observer)
    : qvp_(qvp), observer_(observer) {
  TGeneralFunctions& g = gf();
  const TConnection* c = qvp_.dbm->Connection;
  const std::string stored = c ? c->StoredDbType : std::string();
  const std::string connectionType =
      g.RemoteLogin ? LowerCase(g.remotedbType) : LowerCase(c ? c->DbType : std::string());
  switch (reading) {
    case TDbTypeReading::Connection:
      dbType_ = connectionType;
      break;
    case TDbTypeReading::Stored:
      dbType_ = stored;
      break;
    case TDbTypeReading::LowerStored:
      dbType_ = LowerCase(stored);
      break;
  }
  mySqlEngine_ = IsMySqlFamily(NormaliseDbType(connectionType));
}

TGeneralFunctions& TUpgradeStep::gf() const { return qvp_.dbm->gf; }

void TUpgradeStep::Trace(const std::string& line) const { gf().DoDebug.Msg(line); }

std::string TUpgradeStep::Quoted(std::string_view text) const {
  return QuotedSqlText(mySqlEngine_ ? "mysql" : dbType_, text);
}

std::string TUpgradeStep::OracleOrGeneric(const std::string& oracle,
                                          const std::string& generic) const {
  return IsOracle() ? oracle : generic;
}

std::string TUpgradeStep::OracleFallback(const std::string& msSql, const std::string& mySql,
                                         const std::string& oracle) const {
  if (IsMsSql()) return msSql;
  if (IsMySql()) return mySql;
  return oracle;
}

std::string TUpgradeStep::Named(const std::string& oracle, const std::string& msSql,
                                const std::string& mySql) const {
  if (IsOracle()) return oracle;
  if (IsMsSql()) return msSql;
  if (IsMySql()) return mySql;
  return "";
}

std::string TUpgradeStep::OracleFallbackNoMariaDb(const std::string& msSql,
                                                  const std::string& mySql,
                                                  const std::string& oracle) const {
  return dbType_ == "mariadb" ? oracle : OracleFallback(msSql, mySql, oracle);
}

std::string TUpgradeStep::NamedNoMariaDb(const std::string& oracle, const std::string& msSql,
                                         const std::string& mySql) const {
  return dbType_ == "mariadb" ? std::string() : Named(oracle, msSql, mySql);
}

void TUpgradeStep::Execute(const std::string& sql, TRunVia via) {
  if (observer_ && *observer_) (*observer_)(sql);
  auto run = [&] {
    if (via == TRunVia::Provider) {
      qvp_.ExecSQL(sql, "", "", false);
      return;
    }
    std::unique_ptr<TXDS> ds = qvp_.dbm->GetXDS();
    ds->SetBuffered(true);
    if (via == TRunVia::Raw) {
      ds->ExecText(sql);
      return;
    }
    ds->SetSqlText(sql);
    ds->execsql();
    ds->close();
  };
  // Inside a step's transaction (PostgreSQL) a statement that fails must not
  // take the statements before it along.
  if (qvp_.dbm->Connection) qvp_.dbm->Connection->UnderSavepoint(run);
  else run();
}

std::string TUpgradeStep::ForEngine(const std::string& statement) const {
  return mySqlEngine_ ? MySqlSpelling(statement) : statement;
}

void TUpgradeStep::RunOrRaise(const std::string& statement, TRunVia via) {
  Execute(ForEngine(statement), via);
}

bool TUpgradeStep::Run(const std::string& statement, TTraceForm form, TRunVia via) {
  if (statement.empty()) return false;
  const std::string sql = ForEngine(statement);
  std::string message;
  try {
    Execute(sql, via);
  } catch (const std::exception& e) {
    message = e.what();
    if (message.empty()) message = "failed";
  }
  const bool ok = message.empty();
  switch (form) {
    case TTraceForm::Full:
      Trace("Firing SQL " + sql + (ok ? " <OK>" : " <error> " + message));
      break;
    case TTraceForm::Error:
      if (!ok) Trace("Firing SQL " + sql + " <error> " + message);
      break;
    case TTraceForm::Message:
      if (!ok) Trace(message);
      break;
    case TTraceForm::None:
      break;
  }
  return ok;
}

int TUpgradeStep::RunList(const std::vector<std::string>& statements, TTraceForm form,
                          const std::function<void()>& beforeEach, TRunVia via) {
  int failed = 0;
  for (const std::string& statement : statements) {
    if (beforeEach) beforeEach();
    if (!Run(statement, form, via)) ++failed;
  }
  return failed;
}

}  // namespace qv
