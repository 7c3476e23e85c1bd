/*
 * Builds the select statements of a form's record list, search and export from the form
 * definition. Base starts a statement with the primary table as a1 and resets the TWork record;
 * GetSQL then adds columns and joins, conditions, the view filter's place and the search, noting
 * in TWork each alias it gives. The condition and export steps look aliases up there, so they need
 * the TWork of the same statement. Placeholders come last: FillCompanyParams fills the {name}
 * ones, then the (:name) ones. The wanted field list belongs to the caller, and FrameSQL rewrites
 * it in place.
 */
#include "structuretools/uFrameSQL.h"

#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "expression/uDunmereEval.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

namespace {

// Names are matched without regard to case, so Amount and amount count as one entry.
bool Holds(const TStringList& list, const std::string& item) {
  return std::any_of(list.Items().begin(), list.Items().end(), [&](const std::string& s) { return SameText(s, item); });
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameText(s, item); });
}

// The text of a search value between its enclosing quotes (all of it
// without them).
std::string Unquoted(const std::string& value) {
  // The length check keeps a lone quote from being taken as both ends; '' gives an empty text.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return value.substr(1, value.size() - 2);
  return value;
}

std::string Removed(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

}  // namespace

TFrameSQL::TFrameSQL(TStructDef* structdef, TStringList* ViewFlds, const std::string& SearchFld,
                     const std::string& SearchVal)
    : ViewFields(ViewFlds), sdef(structdef), SearchField(SearchFld), SearchValue(SearchVal) {
  // Set before the first Trace call, which reaches the log callback through it; structdef must not
  // be null.
  Qvp = sdef->qvprovider;
  // A pattern loses two characters at each end, the quote and the percent sign: '%abc%' has 7
  // characters and gives abc. With 4 or fewer, as in '%%', the text is empty.
  TempSearchVal = SearchVal.find('%') == std::string::npos ? SearchVal
                  : SearchVal.size() > 4                  ? SearchVal.substr(2, SearchVal.size() - 4)
                                                          : std::string();
  SchemaName = Trim(sdef->SchemaName);
  Trace("SchemaName : " + SchemaName);
  // The kept schema name carries its dot, so it can go straight before a table name, and an empty
  // one changes nothing.
  if (!SchemaName.empty()) SchemaName += ".";
}

void TFrameSQL::Trace(const std::string& text) const {
  if (Qvp && Qvp->dbm && G().DoDebug.Msg) G().DoDebug.Msg(text);
}

TGeneralFunctions& TFrameSQL::G() const { return Qvp->dbm->gf; }

bool TFrameSQL::IsEngine(const char* name) const {
  const TGeneralFunctions& g = G();
  // Matches the session's engine as well as the remote database's type, so two engine names can
  // hold at once.
  return g.dbase == name || g.remotedbType == name;
}

// MariaDB joins as MySQL does: in the comma form a record without detail
// rows or source keys would drop out of the list.
bool TFrameSQL::Ansi() const {
  return IsEngine("ms sql") || IsEngine("postgre") || IsEngine("mysql") || IsEngine("mariadb");
}

// In this service FrameSQL keeps the client's display names, and FrameListSQL adds neither audit
// columns nor export conditions.
bool TFrameSQL::ReportVariant() const { return G().CallService == "NexoIViewRest"; }

std::string TFrameSQL::Lower() const { return G().SQLLower; }

std::string TFrameSQL::Literal(const std::string& text) const {
  // The remote type, when there is one, decides the quoting; otherwise the session's own engine
  // does.
  return QuotedSqlText(G().remotedbType.empty() ? G().dbase : G().remotedbType, text);
}

std::string TFrameSQL::PatternLiteral(const std::string& text) const {
  return Literal(LikePatternText(G().remotedbType.empty() ? G().dbase : G().remotedbType, text));
}

// The result is a bare column name; callers put a1. before it or max() around it.
std::string TFrameSQL::OrderColumn() const {
  // Until a list view's publisher chose its order, the newest first.
  return Trim(G().listvieworderby).empty() ? std::string("modifiedon ") : G().listvieworderby;
}

// `text` as the engine's date literal; it must read as a date (and time) in
// the call's date format, else the error is logged under `routine` and
// raised with `failure`.
std::string TFrameSQL::DateLiteral(const std::string& text, const char* routine) const {
  TDateTime date = 0;
  if (!TryStrToDateTime(Trim(text), G().ShortDateFormat, &date)) {
    const std::string message = "'" + text + "' is not a valid date and time";
    G().DoDebug.Log(G().Qvp_logstr + "\\uFrameSQL\\" + routine + " - " + message);
    // A search gives the operator a general message, while the export conditions pass on the one
    // that names the bad text.
    throw QvException(std::string(routine) == "GetSQL" ? "Incorrect date value has been entered for search value."
                                                       : message);
  }
  return TGeneralFunctions::FindAndReplace(G().DbDateString, ":value",
                                           TGeneralFunctions::ConvertToDBDateValue(G().dbase, date));
}

// Takes the first match in definition order, by caption or by field name. Fields without a table
// are passed over, since they have no column to select.
TFld* TFrameSQL::GetFld(const std::string& f) {
  for (const auto& x : sdef->flds)
    if (!x->Tablename.empty() && (SameText(x->Caption, f) || SameText(x->FieldName, f))) return x.get();
  return nullptr;
}

// Tables stand in the order in which their aliases were given, so index i means alias a(i+1): the
// primary table at 0 is a1, the next one joined is a2. The answer -1 means not joined yet.
int TFrameSQL::TableIndex(const TWork& w, const std::string& table) const {
  for (size_t i = 0; i < w.tables.size(); ++i)
    if (SameText(w.tables[i], table)) return static_cast<int>(i);
  return -1;
}

std::string TFrameSQL::ColumnAlias(const TWork& w, const TFld& f) const {
  // Two source-key fields can show the same source table, each through a join of its own, so the
  // alias is found by field name and not by table name.
  if (f.SourceKey && !f.SourceField.empty()) {
    for (const auto& [name, alias] : w.sources)
      if (SameText(name, f.FieldName)) return alias;
    // An empty alias tells the callers that the field has no join in this statement.
    return {};
  }
  const int at = TableIndex(w, SchemaName + f.Tablename);
  return at < 0 ? std::string() : "a" + std::to_string(at + 1);
}

// Puts w back to a statement with the primary table alone. GetSQL relies on this, as it numbers
// further aliases from a2.
void TFrameSQL::Base(std::string& from, std::string& where, TWork& w, bool transidCondition) {
  const std::string primary = SchemaName + sdef->PrimaryTable;
  from = " from " + primary + " a1";
  w.tables = {primary};
  w.aliases = {{primary + ".", "a1."}};
  w.selected.clear();
  w.sources.clear();
  where.clear();
  // Limits the records to this form where the primary table has a transid column; without the
  // column the condition would make the statement fail.
  if (transidCondition && Qvp && Qvp->FieldFound("transid", TSqlName::Checked(primary)))
    where = " where a1.transid=" + Literal(sdef->Transid);
}

// FrameListSQL selects wkid and app_desc by these flags, so this has to run before it for them to
// reflect the primary table.
void TFrameSQL::AskWorkflowColumns() {
  const TSqlName primary = TSqlName::Checked(SchemaName + sdef->PrimaryTable);
  WithWkid = Qvp->FieldFound("wkid", primary);
  WithAppDesc = Qvp->FieldFound("app_desc", primary);
}

std::string TFrameSQL::ConditionWithAliases(const std::string& condition, const TWork& w) const {
  std::string text = condition;
  // A plain text replacement of the table name with its dot: when sales is a1, sales.amount > 5
  // becomes a1.amount > 5.
  for (const auto& [name, alias] : w.aliases) text = TGeneralFunctions::FindAndReplace(text, name, alias);
  return text;
}

std::string TFrameSQL::FrameSQL() {
  const std::string& pt = sdef->PrimaryTable;
  const bool report = ReportVariant();
  std::string select;
  if (ForListView) {
    // The list view's condition is read as field = 'text'. The quotes are cut off and percent
    // signs put in, so = 'abc' gives the SearchValue '%abc%'.
    const size_t eq = SearchCondition.find('=');
    std::string value = eq == std::string::npos ? std::string() : Trim(SearchCondition.substr(eq + 1));
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    TempSearchVal = value;
    SearchValue = "'%" + value + "%'";
    select = "select a1." + pt + "id recordid";
  } else {
    select = "select a1." + pt + "id";
  }
  std::string from, where;
  TWork w;
  Base(from, where, w, true);
  // Fields the conditions name join the wanted list.
  for (const std::string* condition : {&SearchCondition, &TransCondition}) {
    if (Trim(*condition).empty()) continue;
    for (const auto& f : sdef->flds) {
      if (f->hidden || f->Tablename.empty()) continue;
      const std::string table = SchemaName + f->Tablename;
      // Only the primary table is in w at this point, so this finds fields of other tables.
      // Putting them in the wanted list makes GetSQL join their table; otherwise the condition
      // would keep a table name that the statement doesn't contain.
      bool named = TableIndex(w, table) < 0 && condition->find(table + "." + f->FieldName) != std::string::npos;
      if (!named && f->SourceKey && !f->SourceField.empty())
        named = TableIndex(w, f->Sourcetable) < 0 &&
                condition->find(f->Sourcetable + "." + f->FieldName) != std::string::npos;
      if (named && !Holds(*ViewFields, f->DispName)) ViewFields->Add(f->DispName);
    }
  }
  // The wanted list in definition order: by field name, or in the report
  // service by display name as the client wrote it.
  TStringList copy;
  for (const std::string& v : ViewFields->Items()) copy.Add(report ? v : LowerCase(v));
  ViewFields->Clear();
  for (const auto& f : sdef->flds) {
    const bool wanted = report ? Holds(copy, f->DispName)
                               : Holds(copy, LowerCase(f->DispName)) || Holds(copy, LowerCase(f->FieldName));
    if (!wanted || f->Tablename.empty() || f->pwchar) continue;
    const std::string& name = report ? f->DispName : f->FieldName;
    if (ViewFields->Empty() || (!Holds(*ViewFields, f->DispName) && !Holds(*ViewFields, f->FieldName)))
      ViewFields->Add(name);
  }
  // Spelled exactly like this because GetSQL compares these two names with regard to case on the
  // engines that use join syntax.
  if (Holds(copy, "cancel")) ViewFields->Add("Cancel");
  if (Holds(copy, "cancelremarks")) ViewFields->Add("CancelRemarks");
  if (!report) Trace("ViewFields List : " + ViewFields->Text());
  return FillCompanyParams(GetSQL(select, from, where, w, "framesql"));
}

std::string TFrameSQL::FrameListSQL() {
  if (!ViewFields) return {};
  const bool report = ReportVariant();
  const std::string& pt = sdef->PrimaryTable;
  std::string select = "select a1." + pt + "id recordid";
  if (WithWkid) select += ",a1.wkid";
  if (WithAppDesc) select += ",a1.app_desc";
  else if (EmptyAppDesc) select += ",null as app_desc";
  // The two cancel columns are added here when the list lacks them; a listed one is left to
  // GetSQL.
  if (!Holds(*ViewFields, "cancel")) select += ",a1.cancel ";
  if (!Holds(*ViewFields, "cancelremarks")) select += ",a1.cancelremarks ";
  // The listview task brings the audit columns that the list lacks, modify_view those that it
  // names, so with both set each column is added here once.
  static const char* const kAudit[] = {"createdby", "createdon", "username", "modifiedon"};
  if (!report && task == "listview")
    for (const char* audit : kAudit)
      if (!Holds(*ViewFields, audit)) select += std::string(",a1.") + audit + " ";
  if (!report && modify_view == "yes")
    for (const char* audit : kAudit)
      if (Holds(*ViewFields, audit)) select += std::string(",a1.") + audit + " ";
  std::string from, where;
  TWork w;
  Base(from, where, w, true);
  std::string sql = GetSQL(select, from, where, w, "framelistsql");
  // Has to follow GetSQL, which fills the aliases in w, and to precede the fill, because the
  // {viewfilter} text marks where the conditions go.
  if (!report && act == "export") sql = AddExportConditions(sql, w);
  // Without a parser the placeholders stay in the text handed back.
  if (Parser) sql = FillCompanyParams(sql);
  return sql;
}

// Starts with an empty column list, so the first column GetSQL adds begins with a comma, which
// SelectHead takes off. There is no transid condition and no {viewfilter}, and OrdBy comes after
// whatever order GetSQL wrote.
std::string TFrameSQL::FrameSelectSQL() {
  std::string from, where;
  TWork w;
  Base(from, where, w, false);
  return GetSQL("", from, where, w, "fromselectsql", "a1." + sdef->PrimaryTable + "id") + OrdBy;
}

// The plain select's head: its leading comma dropped, "select " before it
// and the id column after it unless already selected.
std::string TFrameSQL::SelectHead(const std::string& select, const TWork& w, const std::string& idColumn) const {
  std::string head = "select " + (select.empty() ? select : select.substr(1));
  // The id counts as selected with or without its alias, so a wanted salesid isn't fetched twice.
  const std::string bare = idColumn.substr(idColumn.find('.') + 1);
  if (!Holds(w.selected, idColumn) && !Holds(w.selected, bare)) head += (select.empty() ? " " : ", ") + idColumn;
  return head;
}

// The parts must come from Base together with the same w. On return w knows the alias of each
// joined table and source field, which the export conditions need. A call with idColumn passes an
// empty select and gets its head from SelectHead.
std::string TFrameSQL::GetSQL(std::string select, std::string from, std::string where, TWork& w,
                              const std::string& purpose, const std::string& idColumn) {
  const bool ansi = Ansi();
  const bool oracle = IsEngine("oracle");
  const std::string& pt = sdef->PrimaryTable;
  const std::string lower = Lower();
  auto andWhere = [&] { where += where.empty() ? " where " : " and "; };
  // The number of the last alias given. Each increase goes with one push to w.tables, which keeps
  // alias a(n) at index n-1 for TableIndex.
  int counter = 1;
  // 1. Columns and joins.
  for (const std::string& entry : ViewFields->Items()) {
    fld = GetFld(entry);
    std::string table, column;
    if (fld) {
      if (fld->Tablename.empty() || fld->pwchar) continue;
      table = fld->Tablename;
      column = fld->FieldName;
    } else if (entry.size() > 2 && SameText(entry.substr(entry.size() - 2), "id") && IsPlainIdentifier(entry)) {
      // An entry such as itemsid that is no form field asks for the id column of table items. It
      // enters the SQL as a name, hence the plain identifier check; the bare word id is too short
      // to name a table.
      table = entry.substr(0, entry.size() - 2);
      column = entry;
    } else if (ansi ? (entry == "Cancel" || entry == "CancelRemarks")
                    : (SameText(entry, "cancel") || SameText(entry, "cancelremarks"))) {
      table = pt;
      column = entry;
    } else {
      continue;
    }
    std::string alias;
    const int at = TableIndex(w, SchemaName + table);
    if (at >= 0) {
      alias = "a" + std::to_string(at + 1);
    } else {
      alias = "a" + std::to_string(++counter);
      if (ansi) {
        // With sales as the primary table and items as the added one this gives: left outer join
        // items a2 on a1.salesid=a2.salesid. An added table must therefore carry the primary
        // table's id column.
        from += " left outer join " + SchemaName + table + " " + alias + " on a1." + pt + "id=" + alias + "." + pt + "id";
      } else {
        from += ", " + SchemaName + table + " " + alias;
        // The comma form puts the join condition into the where clause; on Oracle the (+) keeps
        // records that have no row in the added table.
        andWhere();
        where += "a1." + pt + "id=" + alias + "." + pt + (oracle ? "id (+)" : "id");
      }
      w.tables.push_back(SchemaName + table);
      w.aliases.emplace_back(SchemaName + table + ".", alias + ".");
    }
    // The column holds the id of a row in the source table, and the select shows that row's
    // SourceField under the field's own name. For the source main.customer the schema is cut off
    // to get the id column: a1.cust=a2.customerid. The join is added for each such field, even
    // when the table is already there.
    if (fld && fld->SourceKey && !fld->SourceField.empty()) {
      const std::string source = fld->Sourcetable;
      const size_t dot = source.find('.');
      const std::string bare = dot == std::string::npos ? source : Trim(source.substr(dot + 1));
      const std::string joined = "a" + std::to_string(++counter);
      const std::string on = alias + "." + fld->FieldName + "=" + joined + "." + bare;
      if (ansi) {
        from += " left outer join " + source + " " + joined + " on " + on + "id";
      } else {
        from += ", " + source + " " + joined;
        andWhere();
        where += on + (oracle ? "id (+)" : "id");
      }
      w.tables.push_back(source);
      w.aliases.emplace_back(source + ".", joined + ".");
      w.sources.emplace_back(fld->FieldName, joined);
      select += ", " + joined + "." + fld->SourceField + " as " + fld->FieldName;
      continue;
    }
    const std::string qualified = alias + "." + column;
    // Two entries can lead to one column, one by caption and one by field name; the second is
    // passed over.
    if (Holds(w.selected, qualified)) continue;
    w.selected.push_back(qualified);
    // SQL Server leaves a cast column without a name, so the alias lets readers still find it by
    // field name.
    if (ansi && fld && fld->DataType == "t" && Qvp->dbm->Connection && Qvp->dbm->Connection->MsDBverno == "Above 2012")
      select += ", cast(" + qualified + " as " + (ReportVariant() ? std::string() : G().MsSql_Unicode_Char) +
                "text) as " + column;
    else
      select += ", " + qualified;
  }
  // 2. The conditions, in the statement's aliases.
  for (std::string* condition : {&SearchCondition, &TransCondition}) {
    // Runs after the joins, when w holds their aliases. The result is written back into the
    // member, so whoever reads it later finds a1. in place of the table name.
    if (Trim(*condition).empty()) continue;
    *condition = ConditionWithAliases(*condition, w);
    andWhere();
    where += *condition;
  }
  // 3. The view filter's place.
  const bool selectOnly = purpose == "fromselectsql";
  if (!selectOnly && (!Parser || !Trim(Parser->GetVarValue("viewfilter")).empty())) {
    // The filter's text continues a where clause, so there must be one even when no other
    // condition was written.
    if (where.empty()) where = " where 1 = 1 ";
    where += " {viewfilter} ";
  }
  Trace("Where condition " + where);
  // 4. The list view's date window.
  if (ForListView && !block.empty()) where = AddBlockCondition(where);
  // 5. The search conditions.
  std::string order;
  // Field n goes with value n: name~~city with '%a%'~~'%b%' makes two conditions. With no search
  // field the mark *** enters the loop once and leaves through the return below.
  for (int n = 1;; ++n) {
    std::string name = SearchField.empty() ? (n == 1 ? "***" : "") : TGeneralFunctions::GetNthString(SearchField, n, "~~");
    if (name.empty()) break;
    const std::string typed = SearchField.empty() ? "" : TGeneralFunctions::GetNthString(SearchValue, n, "~~");
    TFld* f = name == "***" ? nullptr : GetFld(name);
    fld = f;
    // A search on a field the form does not have cannot be applied: dropped,
    // it would answer every record.
    if (!f && name != "***" && !Trim(typed).empty())
      throw QvException("The search field " + name + " is not a field of the form.");
    if (!f) {
      if (ForListView) where += " order by a1." + OrderColumn() + " desc";
      return (idColumn.empty() ? select : SelectHead(select, w, idColumn)) + from + where;
    }
    const bool sourceColumn = f->SourceKey && !f->SourceField.empty();
    const std::string alias = ColumnAlias(w, *f);
    const std::string column = alias + "." + (sourceColumn ? f->SourceField : f->FieldName);
    // The first search field alone sets the order, and not when it is of type t, since SQL Server
    // can't sort a text column. On SQL Server a source column is ordered by the name it has in the
    // select.
    if (n == 1 && f->DataType != "t" && !alias.empty())
      order = sourceColumn && IsEngine("ms sql") ? " order by " + f->FieldName : " order by " + column;
    // A search field without a value only orders: it matches every row.
    if (Trim(typed).empty()) continue;
    // Called just before a condition is written. A field without a value may lack a join; it then
    // sets no order and raises nothing.
    auto joined = [&] {
      if (alias.empty()) throw QvException("The search field " + name + " is not one of the statement's columns.");
    };
    // The value is data: one literal of the engine, whatever it holds; a
    // pattern of LIKE, whose wildcards the caller writes.
    const std::string value = PatternLiteral(Unquoted(typed));
    // A like '%%' doesn't match null, so a null test is added to keep such rows. The brackets hold
    // the or apart from the other conditions.
    const bool everything = Unquoted(typed) == "%%";
    if (sourceColumn) {
      joined();
      andWhere();
      if (everything)
        where += " (" + lower + "(" + column + ") like " + lower + "(" + value + ") or " + column + " is null) ";
      else
        where += lower + "(" + column + ") like " + lower + "(" + value + ") ";
      continue;
    }
    // Numbers and dates are compared by value, so percent signs and quotes come off first: '%12%'
    // is searched as 12.
    TempSearchVal = Removed(Removed(typed, '%'), '\'');
    std::string condition;
    if (everything) {
      condition = " (" + lower + "(" + column + ") like " + lower + "(" + value + ") or " + lower + "(" + column + ") is null) ";
    } else if (f->DataType == "n") {
      double number = 0;
      // Read with the session's decimal separator and then written anew from the number, so the
      // typed text itself doesn't enter the statement.
      if (!TryTextToFloat(Trim(TempSearchVal), number, G().LocDecimalSeparator)) {
        G().DoDebug.Log(G().Qvp_logstr + "\\uFrameSQL\\GetSQL - '" + TempSearchVal + "' is not a valid floating point value");
        throw QvException("Incorrect numeric value has been entered for search value.");
      }
      condition = " " + column + " = " + FloatToText(number) + " ";
    } else if (f->DataType == "d") {
      condition = " " + column + " = " + DateLiteral(TempSearchVal, "GetSQL") + " ";
    } else {
      condition = lower + "(" + column + ") like " + lower + "(" + value + ") ";
    }
    joined();
    andWhere();
    where += condition;
  }
  if (!idColumn.empty()) return SelectHead(select, w, idColumn) + from + where + order;
  return select + from + where + (selectOnly ? "" : " {viewfilter} ") + order;
}

// The window is counted back from the newest row's value, not from today. Week on PostgreSQL gives
// a1.modifiedon >= (select max(modifiedon) from sales) - interval '7 day'.
std::string TFrameSQL::AddBlockCondition(std::string where) const {
  const std::string c = OrderColumn();
  const std::string newest = "(select max(" + c + ") from " + sdef->PrimaryTable + ")";
  // Days back from the newest row, in the engine's date arithmetic: PostgreSQL
  // and MySQL subtract no plain number from a time stamp.
  auto back = [&](int days) -> std::string {
    if (days == 0) return newest;
    if (IsEngine("postgre")) return newest + " - interval '" + std::to_string(days) + " day'";
    if (IsEngine("mysql") || IsEngine("mariadb")) return newest + " - interval " + std::to_string(days) + " day";
    return newest + " - " + std::to_string(days);
  };
  // The value -1 stands for a block that is none of the three words and leaves the conditions as
  // they are; Day is 0 and compares with the newest value itself.
  int days = -1;
  if (block == "Month") days = 30;
  else if (block == "Week") days = 7;
  else if (block == "Day") days = 0;
  if (days < 0) return where;
  if (where.empty()) where = " where 1 = 1 ";
  return where + " and a1." + c + " >= " + back(days) + "  ";
}

// ---- Placeholders

bool TFrameSQL::DefinitionSql(const std::string& name) const {
  // The view filter is SQL of the definition when the form computes it; a
  // view filter a client may enter stays data like any field value.
  const TFld* filter = SameText(name, "viewfilter") ? sdef->GetField(name) : nullptr;
  return filter && filter->ModeofEntry == "calculate";
}

std::string TFrameSQL::FillCompanyParams(const std::string& sql) {
  if (sql.empty()) return sql;
  std::string filled;
  if (Parser) {
    TEVAL::TBraceFill how;
    how.TrimNames = true;
    how.EmptyNumberIsZero = true;
    how.UnclosedError = "Invalid SQL";
    how.DefinitionSql = [this](const std::string& name) { return DefinitionSql(name); };
    how.OnFill = [this](const std::string& name, const std::string& value) { Trace(name + " = " + value); };
    filled = Parser->ReplaceBraceVars(sql, how);
  } else {
    // Without a parser there are no values, so each placeholder is cut out and the text around it
    // kept: x{a}y becomes xy. An unclosed brace is refused on this path too.
    std::string rest = sql;
    for (size_t p1 = rest.find('{'); p1 != std::string::npos; p1 = rest.find('{')) {
      const size_t p2 = rest.find('}', p1);
      if (p2 == std::string::npos) throw QvException("Invalid SQL");
      filled += rest.substr(0, p1);
      rest.erase(0, p2 + 1);
    }
    filled += rest;
  }
  return FillBracketParams(filled);
}

// Fills lists such as in (:codes). Filled text moves to done and is not searched again, so a value
// that contains (: can't start another round.
std::string TFrameSQL::FillBracketParams(const std::string& sql) {
  std::string done, rest = sql;
  for (size_t p1 = rest.find("(:"); p1 != std::string::npos; p1 = rest.find("(:")) {
    const size_t p2 = rest.find(')', p1);
    if (p2 == std::string::npos) {
      done += rest.substr(0, p1) + "(' ')";
      rest = rest.substr(p1 + 1);
      continue;
    }
    const std::string name = rest.substr(p1 + 2, p2 - p1 - 2);
    std::string v = "(" + (Parser ? Parser->ListPlaceholderValue(name) : std::string()) + ")";
    // An empty list becomes one blank text, because empty brackets after in are not valid SQL on
    // most engines.
    if (v == "()") v = "(' ')";
    Trace(name + " = " + v);
    done += rest.substr(0, p1) + v;
    rest = rest.substr(p2 + 1);
  }
  return done + rest;
}

// ---- Export conditions

std::string TFrameSQL::OperatorCondition(std::string column, const std::string& dataType, const std::string& op,
                                         const std::string& value1, const std::string& value2) {
  const std::string o = LowerCase(op);
  std::string lit1, lit2;
  // A number must read as one and a date as a date (an empty one neither,
  // nor a missing second value of "between"), written in the SQL's own form.
  const bool second = !value2.empty() || o == "between";
  if (dataType == "d") {
    lit1 = DateLiteral(value1, "CondDetails");
    if (second) lit2 = DateLiteral(value2, "CondDetails");
  } else if (dataType == "n") {
    const std::string& separator = G().LocDecimalSeparator;
    lit1 = FloatToText(TextToFloat(Trim(value1), separator));
    if (second) lit2 = FloatToText(TextToFloat(Trim(value2), separator));
  } else {
    // Text is compared in lower case on both sides. With lower as the engine's function, starts
    // with Ab gives lower(a1.name) like 'ab%', and ends with Ab gives like '%ab'.
    column = Lower() + "(" + column + ")";
    const std::string v1 = LowerCase(value1);
    lit1 = o == "starts with" ? Literal(v1 + "%") : o == "ends with" ? Literal("%" + v1) : Literal(v1);
    if (!value2.empty()) lit2 = Literal(LowerCase(value2));
  }
  // Words and signs are equal forms: lessthan equal and <= give the same condition. An operator
  // outside this chain gives an empty text, which GetConditionString rules out beforehand.
  if (o == "<=" || o == "lessthan equal") return column + " <= " + lit1;
  if (o == ">=" || o == "greaterthan equal") return column + " >= " + lit1;
  if (o == "<>" || o == "!=") return column + " != " + lit1;
  if (o == "=") return column + " = " + lit1;
  if (o == "<" || o == "lessthan") return column + " < " + lit1;
  if (o == ">" || o == "greaterthan") return column + " > " + lit1;
  if (o == "between") return "(" + column + " between " + lit1 + " and " + lit2 + ")";
  if (o == "starts with" || o == "ends with") return column + " like " + lit1;
  return {};
}

namespace {

// The export condition operators OperatorCondition knows.
bool IsExportOperator(const std::string& op) {
  // Has to name the same operators as the chain in OperatorCondition, in lower case. One missing
  // here is refused; one missing there would come out as an empty condition.
  static const char* const known[] = {"<=", "lessthan equal", ">=", "greaterthan equal", "<>", "!=", "=",
                                      "<", "lessthan", ">", "greaterthan", "between", "starts with", "ends with"};
  for (const char* k : known)
    if (op == k) return true;
  return false;
}

}  // namespace
// Reads each line of CondStr as join word, field, operator, first and second value, parted by $$.
// Lines are bracketed in pairs: A, and B, or C gives ((A and B) or (C)). An empty result means
// there are no conditions.
std::string TFrameSQL::GetConditionString(const TWork& w) {
  if (!CondStr || CondStr->Empty()) return {};
  try {
    std::string text;
    for (size_t i = 0; i < CondStr->Count(); ++i) {
      const std::string& line = (*CondStr)[i];
      auto part = [&](int n) { return TGeneralFunctions::GetNthString(line, n, "$$"); };
      TFld* f = sdef->GetField(part(2));
      if (!f) throw QvException("Incorrect field name has been entered for search field.");
      // A source-key field compares the value it shows, in its own join.
      const std::string alias = ColumnAlias(w, *f);
      if (alias.empty()) throw QvException("The condition field " + part(2) + " is not one of the exported fields.");
      const std::string column =
          alias + "." + (f->SourceKey && !f->SourceField.empty() ? f->SourceField : f->FieldName);
      std::string join = LowerCase(Trim(part(1)));
      if (join != "and" && join != "or") join.clear();
      if (i % 2 == 1) {
        if (!join.empty()) text += " " + join + " ";
      } else {
        // The first item joins nothing: its word is left out.
        if (!text.empty()) text += ")";
        if (!join.empty() && !text.empty()) text += " " + join + " ";
        text += "(";
      }
      // A condition the export cannot apply is refused: dropped, it would
      // export every record.
      const std::string op = LowerCase(part(3));
      if (Trim(op).empty()) throw QvException("The condition on " + part(2) + " has no operator");
      if (!IsExportOperator(op)) throw QvException("The condition operator " + part(3) + " of " + part(2) + " is not known");
      text += OperatorCondition(column, f->DataType, part(3), part(4), part(5));
    }
    text = text == "(" ? std::string() : text + ")";
    return text.empty() ? text : "(" + text + ")";
  } catch (const std::exception& e) {
    // Failures from the loop above are logged here once and leave as a QvException with the same
    // text.
    G().DoDebug.Log(G().Qvp_logstr + "\\uFrameSQL\\CondDetails - " + std::string(e.what()));
    throw QvException(e.what());
  }
}

// Sets the conditions between the head of the statement and its order clause. They are written in
// aliases, so w must be the one GetSQL filled for this same sql.
std::string TFrameSQL::AddExportConditions(const std::string& sql, const TWork& w) {
  const std::string condition = GetConditionString(w);
  const std::string lower = LowerCase(sql);
  const size_t orderAt = lower.find(" order ");
  // Steps over the space in front, so the cut starts at the word order itself.
  const size_t order = orderAt == std::string::npos ? orderAt : orderAt + 1;
  const size_t filter = lower.find("{viewfilter}");
  std::string head;
  // The one extra character is the space GetSQL writes after the mark; min covers a statement that
  // ends right there.
  if (filter != std::string::npos)
    head = sql.substr(0, std::min(sql.size(), filter + std::string("{viewfilter}").size() + 1));
  else if (order != std::string::npos)
    head = sql.substr(0, order);
  const std::string tail = order == std::string::npos ? "" : " " + sql.substr(order) + " ";
  // The mark has shown where to cut and is taken out in any letter case, so the later fill doesn't
  // meet it in the head.
  for (size_t at = LowerCase(head).find("{viewfilter}"); at != std::string::npos; at = LowerCase(head).find("{viewfilter}"))
    head.erase(at, std::string("{viewfilter}").size());
  return Trim(condition).empty() ? head + " " + tail : head + " and " + condition + " " + tail;
}

}  // namespace qv
