// TEVAL: the SQL functions of the language: placeholders and parameters,
// kept queries (firesql, sqlget, findrecord), getdelimitedstr, bulkexecute
// and stored procedures.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "database/uSqlClauses.h"
#include "expression/uParse_Packs.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Shared by SqlGet and FindRecordIn; the latter appends the name of an unknown column directly to
// it.
const char kSqlGetError[] = "Unable to Evaluate an expression : SQLGet";

// Compares without regard to case; a text shorter than the prefix does not match.
bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Leading blanks would hide the word, so callers trim first. Whatever starts differently is run as
// a statement and its result is not kept.
bool IsQueryText(std::string_view sql) { return StartsWithText(sql, "select"); }

// A component name: letters, digits and underscores, not starting with a digit.
bool IsValidIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// A statement of a script that fails takes back only its own work: the
// script may go on past the failure, and an open PostgreSQL transaction must
// stay usable for what follows and for its commit.
void UnderSavepoint(TEVAL& ev, const std::function<void()>& work) {
  // Without a database the work runs directly, so a script whose OnFireSQL handler does the job
  // needs no connection.
  TConnection* connection = ev.HasDatabase() ? ev.dbm().Connection : nullptr;
  if (connection) connection->UnderSavepoint(work);
  else work();
}

// A handler, when set, replaces the built-in FireSql, but both run under the savepoint. No result
// is written.
void BuiltinFireSql(TEVAL& ev, TParamArray& p, std::string&) {
  UnderSavepoint(ev, [&] {
    if (ev.OnFireSQL) ev.OnFireSQL(Arg(p, 1), Arg(p, 2));
    else ev.FireSql(Arg(p, 1), Arg(p, 2));
  });
}

void BuiltinSqlGet(TEVAL& ev, TParamArray& p, std::string& r) {
  if (ev.OnSQLGet) ev.OnSQLGet(Arg(p, 1), Arg(p, 2), r);
  else r = ev.SqlGet(Arg(p, 1), Arg(p, 2));
}

void BuiltinFindRecord(TEVAL& ev, TParamArray& p, std::string& r) {
  if (ev.OnFindRecord) ev.OnFindRecord(Arg(p, 1), Arg(p, 2), Arg(p, 3), r);
  else r = ev.FindRecordIn(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BuiltinGetDelimitedStr(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.GetDelimitedStr(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BuiltinBulkExecute(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.BulkExecute(Arg(p, 1)); }

void BuiltinDoStoredProc(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.doStoredProc(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

// Maps the names used in scripts to their functions; a new SQL function needs an entry here to be
// part of the pack.
constexpr TEVAL::Builtin kPack[] = {
    {"firesql", BuiltinFireSql},
    {"sqlget", BuiltinSqlGet},
    {"findrecord", BuiltinFindRecord},
    {"getdelimitedstr", BuiltinGetDelimitedStr},
    {"bulkexecute", BuiltinBulkExecute},
    {"dostoredproc", BuiltinDoStoredProc},
};

}  // namespace

TEvalPack SqlBuiltins() { return kPack; }

// GetVarValue leaves the type of the variable in LastVarType, so the value is fetched in a
// statement of its own before the type is read.
std::string TEVAL::PlaceholderValue(std::string_view name, bool insideQuotes) {
  const std::string value = GetVarValue(name);
  return OutsideSqlValue(name, value, VarTypeLetter(LastVarType), insideQuotes);
}

// Turns a value into SQL data. Inside quotes it becomes the inner part of a literal, a number
// elsewhere becomes a plain number, and the rest becomes a full literal. With quote doubling,
// O'Neil gives O''Neil inside quotes and 'O''Neil' outside them.
std::string TEVAL::OutsideSqlValue(std::string_view name, std::string_view value, char type,
                                   bool insideQuotes) const {
  const std::string literal = QuotedSqlText(HasDatabase() ? dbm().Connection->DbType : "", value);
  // This comes before the number check: a numeric variable between quotes is text there and need
  // not parse. One quote character is taken off at each end.
  if (insideQuotes) return literal.substr(1, literal.size() - 2);
  // The number is written anew from the parsed value, so none of the original text reaches the
  // SQL: 1,250.50 becomes 1250.5, and 5- raises the error.
  if (type == 'n' || type == 'N') {
    double number = 0;
    const std::string plain = gf_.RemoveCommas(Trim(value));
    if (!TryTextToFloat(plain, number, gf_.LocDecimalSeparator))
      throw QvException("The value of " + std::string(name) + " is not a number: " + std::string(value));
    return FloatToText(number);
  }
  return literal;
}

std::string TEVAL::ReplaceBraceVars(const std::string& text) { return ReplaceBraceVars(text, TBraceFill{}); }

// Works from left to right with two texts: done is final, rest is still scanned. An outside value
// goes to done and its braces are not looked at; a value of the definitions goes back to the front
// of rest. With cond = id = {wanted} and wanted = 8, where {cond} becomes where id = {wanted} and
// then where id = 8.
std::string TEVAL::ReplaceBraceVars(const std::string& text, const TBraceFill& how) {
  std::string done;  // text already substituted, not scanned again
  std::string rest = text;
  int passes = 0;
  while (true) {
    const size_t open = rest.find('{');
    if (open == std::string::npos) return done + rest;
    const size_t close = rest.find('}', open + 1);
    if (close == std::string::npos)
      throw QvException(how.UnclosedError.empty() ? "Invalid sql " + done + rest : how.UnclosedError);
    std::string name = rest.substr(open + 1, close - open - 1);
    if (how.TrimNames) name = Trim(name);
    // Must happen before the value is placed, since the quote count below looks at all the text
    // ahead of the placeholder.
    done.append(rest, 0, open);
    std::string value = GetVarValue(name);
    const char type = VarTypeLetter(LastVarType);
    // Applies to a lowercase n: thousands separators are removed and a blank becomes 0, so a
    // comparison is not left without its operand.
    if (how.EmptyNumberIsZero && type == 'n') {
      value = gf_.RemoveCommas(Trim(value));
      if (value.empty()) value = "0";
    }
    // DefinitionSql lets the caller name outside variables whose value is to be taken as SQL text
    // after all. The others go in as data, and an odd number of quotes in done means the
    // placeholder stands inside a literal.
    if (IsOutsideValue(name) && !(how.DefinitionSql && how.DefinitionSql(name))) {
      const std::string data = OutsideSqlValue(name, value, type, OddQuotes(done));
      if (how.OnFill) how.OnFill(name, data);
      done += data;
      rest.erase(0, close + 1);
      continue;
    }
    // The caller is told each name with the text that replaces it, before nested placeholders in
    // that text are filled.
    if (how.OnFill) how.OnFill(name, value);
    // SQL text of the definitions: substituted in turn, also its own placeholders.
    if (value.find('{') != std::string::npos && ++passes > Limits.MaxPlaceholderPasses)
      throw QvException("Placeholders in the SQL were substituted more than " +
                        std::to_string(Limits.MaxPlaceholderPasses) + " times in turn: " + text);
    // Putting the value in front of rest is what makes its own placeholders visible to the next
    // turn. Only values containing a brace count towards the limit, so a long text with many plain
    // placeholders passes while a variable naming itself is stopped.
    rest = value + rest.substr(close + 1);
  }
}

// For placeholders that stand for a list. A value of the definitions, or a blank one, is returned
// unchanged; an outside value is taken apart and each item is made a literal unless it is already
// quoted or a number. So x, 5 becomes 'x',5.
std::string TEVAL::ListPlaceholderValue(std::string_view name) {
  const std::string value = GetVarValue(name);
  if (!IsOutsideValue(name) || Trim(value).empty()) return value;
  const std::string dbType = HasDatabase() ? dbm().Connection->DbType : "";
  std::string list;
  auto add = [&](std::string item) {
    item = Trim(item);
    double number = 0;
    const bool keep = IsQuotedSqlList(dbType, item) || TryTextToFloat(item, number);
    list += (list.empty() ? "" : ",") + (keep ? item : QuotedSqlText(dbType, item));
  };
  // Items end at a comma outside quotes.
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    // A doubled quote switches the state twice and so leaves it as it was: 'O''Neil, J',5 is split
    // at the second comma and gives two items.
    if (value[i] == '\'' ) quoted = !quoted;
    else if (value[i] == ',' && !quoted) {
      add(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // No comma follows the last item, so it is added after the loop.
  add(value.substr(start));
  return list;
}

// Braces are replaced first because the substituted text can bring parameters of its own; the
// names are read from the finished text. An empty variable of type n is bound as 0, so id > :empty
// compares with 0.
void TEVAL::ReplaceParams(TXDS& Q) {
  if (Q.GetSqlText().find('{') != std::string::npos) Q.SetSqlText(ReplaceBraceVars(Q.GetSqlText()));
  const std::vector<std::string>& names = Q.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string value = GetVarValue(names[i]);
    // Taken right after GetVarValue, which sets LastVarType anew for each name.
    const std::string letter = LastVarType;
    if (value.empty() && letter == "n") value = "0";
    Q.AssignParam(static_cast<int>(i), value, letter);
  }
}

// Unlike ReplaceParams it leaves braces in the text alone and binds an empty number as it is.
void TEVAL::BindVarParams(TXDS& Q) {
  const std::vector<std::string>& names = Q.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string value = GetVarValue(names[i]);
    Q.AssignParam(static_cast<int>(i), value, LastVarType);
  }
}

// The query stays owned by QueryList, so the pointer is void once its entry is erased. Names are
// compared with their case; null means no such query.
TXDS* TEVAL::KeptQuery(std::string_view name) const {
  const std::string component = "Expr_" + std::string(name);
  for (const auto& q : QueryList)
    if (q->Name == component) return q.get();
  return nullptr;
}

// Runs a text under a name. A select stays open in QueryList for SqlGet and FindRecordIn, and a
// later select under that name reuses its dataset; any other statement runs once and its dataset
// is freed on return.
void TEVAL::FireSql(const std::string& name, const std::string& sqlText) {
  // During this action nothing is run, selects included.
  if (gf_.actionName == "isave") return;
  std::string sql = Trim(sqlText);
  // The prefix is part of the check, so a name may start with a digit: 1 passes as Expr_1, while a
  // name with a blank in it fails.
  if (!IsValidIdentifier("Expr_" + name)) throw QvException("'Expr_" + name + "' is not a valid component name");
  const bool query = IsQueryText(sql);
  std::unique_ptr<TXDS> single;  // a statement's dataset, freed after it ran
  TXDS* q = KeptQuery(name);
  if (q && !query) {
    // The kept query gives way to a statement; it is released, not reused later.
    for (auto it = QueryList.begin(); it != QueryList.end(); ++it)
      if (it->get() == q) {
        // Ownership moves to single before the entry is erased, otherwise q would point to a
        // destroyed dataset. The loop has to end here, as the erase invalidates the iterator.
        single = std::move(*it);
        QueryList.erase(it);
        break;
      }
  } else if (!q) {
    single = std::make_unique<TXDS>("Expr_" + name, dbm().Connection, &gf_);
    single->SetBuffered(true);
    if (query) {
      // The move leaves single empty, which marks the dataset as kept and not as one for this
      // call.
      QueryList.push_back(std::move(single));
      q = QueryList.back().get();
    }
  }
  if (single) q = single.get();
  q->close();
  bool converted = false;
  // callproc is tested first because it also begins with call. On PostgreSQL callproc p(1) is sent
  // as a call of p(1), and call f(1) as select f(1), since functions are run by a select there.
  if (dbm().Connection->DbType == "postgre" && StartsWithText(sql, "call")) {
    if (StartsWithText(sql, "callproc")) sql = "call " + sql.substr(8);
    else sql = "select " + sql.substr(4);
    converted = true;
  }
  q->SetSqlText(sql);
  ReplaceParams(*q);
  // With RemoteLogin every text goes through open. Otherwise statements and converted calls are
  // executed and selects are opened.
  if (gf_.RemoteLogin) q->open();
  else if (!query || converted) q->execsql();
  else q->open();
  if (!query || converted) {
    q->close();
    if (!single) {  // a converted call under a kept name is released as well
      for (auto it = QueryList.begin(); it != QueryList.end(); ++it)
        if (it->get() == q) {
          QueryList.erase(it);
          break;
        }
    }
  }
}

// Reads from the row the kept query stands on, so a FindRecordIn before it decides which row that
// is. An unknown query or an empty result gives an empty string; an unknown column is an error.
std::string TEVAL::SqlGet(const std::string& name, const std::string& field) {
  TXDS* q = KeptQuery(name);
  if (!q) return {};
  auto f = q->GetSqlText().empty() ? std::nullopt : q->findfield(field);
  if (!f) throw QvException(kSqlGetError);
  return q->isempty() ? std::string() : f->AsString();
}

// Answers T or F, and on T leaves the query on the row found for SqlGet to read. An unknown query
// gives an empty string instead.
std::string TEVAL::FindRecordIn(const std::string& name, const std::string& field, const std::string& value) {
  TXDS* q = KeptQuery(name);
  if (!q) return {};
  if (q->GetSqlText().empty()) throw QvException(kSqlGetError);
  auto f = q->findfield(field);
  if (!f) throw QvException(kSqlGetError + field);
  // Numbers are compared by value, so 9.0 finds the row with 9; other columns are left to Locate.
  if (f->DataType() == qv::sql::FieldKind::Numeric) {
    const double wanted = TextToFloat(value, gf_.LocDecimalSeparator);
    for (q->first(); !q->eof(); q->next())
      if (q->fieldbyname(field).AsFloat() == wanted) return "T";
    return "F";
  }
  return q->Locate(field, value) ? "T" : "F";
}

// The text must begin with select and one blank; a line break after the word gives an empty
// result, as does an unknown column.
std::string TEVAL::GetDelimitedStr(const std::string& sql, const std::string& field, std::string delimiter) {
  std::string result;
  if (!StartsWithText(sql, "select ")) return result;
  TXDS q("Q__Delimited", dbm().Connection, &gf_);
  q.SetBuffered(true);
  q.SetSqlText(ReplaceBraceVars(sql));
  const std::vector<std::string>& names = q.GetParamNames();
  // Every parameter is bound as text here, whatever the type of its variable.
  for (size_t i = 0; i < names.size(); ++i) q.AssignParam(static_cast<int>(i), GetVarValue(names[i]), "c");
  q.open();
  if (!q.findfield(field)) return result;
  if (delimiter.empty()) delimiter = ",";
  for (q.first(); !q.eof(); q.next()) result += q.fieldbyname(field).AsString() + delimiter;
  // Each row added the delimiter after its value, so one whole delimiter is taken off the end:
  // A;;B;; becomes A;;B.
  if (!result.empty()) result.erase(result.size() - delimiter.size());
  return result;
}

// Runs the statements that the query s returns, one for each row, and gives back the first error
// message or an empty string. The first column holds the statement, the second the type letters of
// its parameters, the third a text for the display.
std::string TEVAL::BulkExecute(const std::string& s) {
  Trace("   >>Executing BulkExecute");
  TXDS q("xds_bulk", dbm().Connection, &gf_);
  q.SetBuffered(true);
  q.SetSqlText(s);
  BindVarParams(q);
  Trace("   Executing query " + s);
  if (!gf_.RemoteLogin) Trace("   Executing query in server : " + s);
  std::string error;
  if (!Tolerate([&] { q.open(); }, error)) {
    LogError("BulkExecute", error);
    Trace("   " + error);
    return error;
  }
  if (q.isempty()) return {};
  TXDS stmt("xds_bulkstmt", dbm().Connection, &gf_);
  stmt.SetBuffered(true);
  const size_t columns = q.FieldCount();
  for (q.first(); !q.eof(); q.next()) {
    const std::string text = q.Fields(0).AsString();
    if (Trim(text).empty()) continue;
    stmt.SetSqlText(text);
    if (OnDisplayMessage) OnDisplayMessage("Executing " + text, "f");
    Trace("   Executing " + text);
    if (columns == 3 && OnDisplayMessage) OnDisplayMessage(q.Fields(2).AsString(), "f");
    const std::vector<std::string>& params = stmt.GetParamNames();
    for (size_t i = 0; i < params.size(); ++i) {
      const std::string value = GetVarValue(params[i]);
      // With a single column there are no type letters and values are bound as strings. Otherwise
      // letter i belongs to parameter i and missing ones count as c: nd with three parameters
      // gives n, d and c.
      if (columns == 1) {
        stmt.ParamAt(i).SetAsString(value);
      } else {
        const std::string letters = q.Fields(1).AsString();
        const std::string letter = i < letters.size() ? LowerCase(letters.substr(i, 1)) : "c";
        stmt.AssignParam(static_cast<int>(i), value, letter);
      }
      Trace("   " + params[i] + "=" + value);
    }
    // The cast gives both branches of the conditional the type void; the row count of execsql is
    // not used.
    const bool ran = Tolerate([&] { gf_.RemoteLogin ? stmt.open() : static_cast<void>(stmt.execsql()); }, error);
    if (!ran) {
      LogError("BulkExecute", error);
      if (OnDisplayMessage) OnDisplayMessage(columns >= 3 ? q.Fields(2).AsString() : std::string(), "f");
      else Trace("   Result Error " + error);
      // The remaining rows are not run, and nothing here takes back the statements that ran
      // before.
      return error;
    }
  }
  return {};
}

// The answer false means that the procedure ran. A failure is answered with its message, or raised
// when raiseonactionerr is set.
std::string TEVAL::doStoredProc(const std::string& name, const std::string& invars, const std::string& outvars) {
  std::string result = "false";
  Trace("   Starting doStoreProc");
  Trace("   Proc Name : " + name);
  try {
    std::vector<std::string> inputs;
    std::string rest = invars;
    while (!rest.empty()) {
      if (rest[0] == ',') rest.erase(0, 1);
      if (rest.empty()) break;
      // A quoted item runs to its closing quote, so it may contain commas. With x = 5, the input
      // 'A',x,'BC' is passed on as A~5~BC.
      if (rest[0] == '\'') {
        const size_t close = rest.find('\'', 1);
        std::string literal = close == std::string::npos ? std::string() : rest.substr(1, close - 1);
        if (literal.empty()) {
          inputs.push_back(rest.substr(1));
          rest.clear();
        } else {
          inputs.push_back(literal);
          rest.erase(0, close + 1);
        }
      } else {
        // An unquoted item is the name of a variable. The comma stays at the front of rest and is
        // removed at the start of the next turn.
        const size_t comma = rest.find(',');
        inputs.push_back(GetVarValue(rest.substr(0, comma)));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma);
      }
    }
    std::string values;
    for (size_t i = 0; i < inputs.size(); ++i) values += (i ? "~" : "") + inputs[i];
    values = Trim(values);
    TXDS sp("sp", dbm().Connection, &gf_);
    std::string answer;
    // Its failure is answered, not raised: it must take back its own work.
    dbm().Connection->UnderSavepoint([&] { answer = sp.StoredProcExec(name, values, outvars); });
    // The answer has the form tot=10~cnt=3. The first equals sign separates name and value, so the
    // value may contain others; an empty item ends the reading. Outputs are registered as type c,
    // numbers too.
    for (const std::string& item : SplitAt(answer, '~')) {
      if (item.empty()) break;
      const size_t eq = item.find('=');
      RegisterVar(item.substr(0, eq), 'c', eq == std::string::npos ? std::string() : item.substr(eq + 1));
    }
  } catch (const std::exception& e) {
    LogError("doStoredProc", e.what());
    Trace(std::string("   Error Message : ") + e.what());
    // A script that stops on errors must not go on as if the procedure had
    // run; one that goes on reads the failure in the result.
    if (raiseonactionerr) throw QvException(e.what());
    // An exception with an empty message still needs a text, or the script would read an empty
    // answer instead of a failure.
    result = *e.what() ? e.what() : "Stored procedure " + name + " failed";
  }
  return result;
}

}  // namespace qv
