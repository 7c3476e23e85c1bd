// TWorkflow: the roles and users a designer chooses approvers from, the user
// fields by which a level narrows its approvers, and delegations.
#include <algorithm>
#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {

// Gives the column list of QvTempUserFields in the type names of each engine; a database type not
// named here gets the varchar2 form. The four column names must stay the same in every branch,
// because RegisterUserFields inserts by those names.
std::string UserFieldsColumns(std::string_view dbType) {
  if (dbType == "ms sql" || dbType == "postgre" || IsMySqlFamily(dbType))
    return "fldname varchar(50),fldtype varchar(1), fldwidth numeric(5,0),fldordno numeric(5,0)";
  if (dbType == "access") return "fldname text(50),fldtype text(1), fldwidth integer,fldordno integer";
  return "fldname varchar2(50),fldtype varchar2(1), fldwidth numeric(5,0),fldordno numeric(5,0)";
}

// The lists of names, types and sizes are matched by position. A shorter list reads as empty text
// past its end, so AddUserFields skips such a field instead of indexing out of range.
std::string At(const TStringList& list, size_t i) { return i < list.Count() ? list[i] : std::string(); }

}  // namespace

// The columns are looked up first because qvusergroups may have no active column, and naming a
// missing one would fail the query. The dataset is returned open and belongs to the caller. With
// an active column, no row order is asked for.
std::unique_ptr<TXDS> TWorkflow::GetRoles() {
  const std::vector<std::string> columns = ColumnsOf("qvusergroups");
  const bool withActive = std::find(columns.begin(), columns.end(), "active") != columns.end();
  auto q = Qvpro->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(withActive ? "select groupname as rname from qvusergroups where active = 'T'"
                           : "select groupname as rname from qvusergroups order by groupname");
  q->open();
  return q;
}

TStringList TWorkflow::LoadUsers() {
  TStringList users;
  Select("select username from QvUsers order by username", {});
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) users.Add(Workqry->Fields(0).AsString());
  Workqry->close();
  return users;
}

// The condition 1=2 returns no rows, yet the open dataset still describes its columns. Names come
// back in lower case, so callers must compare in lower case. The table name goes into the SQL as
// it is, so pass only a fixed or checked name.
std::vector<std::string> TWorkflow::ColumnsOf(const std::string& table) {
  uQry->close();
  uQry->SetSqlText("select * from " + table + " where 1=2");
  uQry->open();
  std::vector<std::string> names;
  for (size_t i = 0; i < uQry->FieldCount(); ++i) names.push_back(LowerCase(uQry->Fields(i).FieldName()));
  uQry->close();
  return names;
}

// Adds the columns that QvUsers and QvTasks lack, then declares the whole list. A field skipped
// here is still declared: one with an empty type and size 5 gets no column, but does get a row in
// QvTempUserFields.
void TWorkflow::AddUserFields(const TStringList& slfields, const TStringList& sldatatype,
                              const TStringList& slsize) {
  for (const char* table : {"QvUsers", "QvTasks"}) {
    if (!Qvpro->TableFound(TSqlName::Checked(table))) continue;
    const std::vector<std::string> columns = ColumnsOf(table);
    for (size_t i = 0; i < slfields.Count(); ++i) {
      const std::string name = Trim(slfields[i]), type = Trim(At(sldatatype, i)), size = Trim(At(slsize, i));
      if (name.empty() || type.empty() || size.empty()) continue;
      int width = 0;
      // A name that is no column name, or a width that is no whole number, adds nothing.
      if (!IsSqlName(name) || !TryTextToInt(size, width)) continue;
      if (std::find(columns.begin(), columns.end(), LowerCase(name)) != columns.end()) continue;
      try {
        // Only the first letter of the type counts, so "Character" creates a field of type "C".
        // The type is known not to be empty here.
        Qvpro->CreateField(table, name, type.substr(0, 1), width, 0);
      } catch (const std::exception& e) {
        // A failure is traced for this field and table alone; the remaining fields are still
        // tried.
        Trace("User field " + name + " of " + table + ": " + e.what());
      }
    }
  }
  RegisterUserFields(slfields, sldatatype, slsize);
}

void TWorkflow::RegisterUserFields(const TStringList& fields, const TStringList& types,
                                   const TStringList& widths) {
  if (!Qvpro->TableFound("QvTempUserFields")) {
    try {
      Qvpro->CreateTable("QvTempUserFields", UserFieldsColumns(DbType()));
    } catch (const std::exception& e) {
      Trace("QvTempUserFields: " + std::string(e.what()));
    }
  }
  // On an empty table max() gives one row holding null, and numbering starts at 0. With a largest
  // number of 1 the base is 2, so five fields get 2 to 6.
  Select("select max(fldordno) from QvTempUserFields", {});
  const bool none = Workqry->isempty() || Workqry->Fields(0).IsNull();
  const int64_t base = none ? 0 : Workqry->Fields(0).AsInteger() + 1;
  Workqry->close();
  for (size_t i = 0; i < fields.Count(); ++i) {
    int width = 0;
    // The declaration keeps a whole-number width: 0 for one that is not.
    if (!TryTextToInt(Trim(At(widths, i)), width)) width = 0;
    const std::string type = Trim(At(types, i));
    Qvpro->ExecSQL("insert into QvTempUserFields (fldname, fldtype, fldwidth, fldordno) values (:n, :t, :w, :o)",
                   std::vector<std::string>{fields[i], type.substr(0, type.empty() ? 0 : 1),
                                            std::to_string(width), std::to_string(base + static_cast<int64_t>(i))},
                   "ccnn", false);
  }
}

// Drops the columns from both tables and then the declarations. A name that is no SQL name is
// never passed to Deletefields, but its declaration is still deleted. Nothing at all happens for
// an empty list or when QvUsers is missing.
void TWorkflow::DeleteUserFields(const TStringList& slfields) {
  if (slfields.Empty() || !Qvpro->TableFound("QvUsers")) return;
  std::vector<std::pair<std::string, std::string>> names;
  for (size_t i = 0; i < slfields.Count(); ++i) {
    const std::string name = Trim(slfields[i]);
    if (name.empty()) continue;
    if (IsSqlName(name)) Qvpro->Deletefields("QvUsers", name);
    // Numbering by names kept, not by list position, leaves no gap when a blank entry is skipped:
    // "region", "grade", "" gives f0 and f1, and the list below becomes ":f0, :f1".
    names.emplace_back("f" + std::to_string(names.size()), name);
  }
  if (Qvpro->TableFound("QvTasks"))
    for (const auto& [param, name] : names)
      if (IsSqlName(name)) Qvpro->Deletefields("QvTasks", name);
  // With only blank names the statement would end in "in ()", which is not valid SQL.
  if (names.empty()) return;
  std::string list;
  for (const auto& [param, name] : names) list += (list.empty() ? ":" : ", :") + param;
  Run("delete from QvTempUserFields where fldname in (" + list + ")", names);
}

// Builds row1, row2 and so on under root, latest start date first. The dates are written in the
// session's format, the one RemoveDelegation reads, and a delegation without an end gets an empty
// todate, which RemoveDelegation takes as "no end".
std::unique_ptr<pugi::xml_document> TWorkflow::LoadDelegations() {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  Select("select fromuser, touser, fromdate, todate from QvDelegateUsers order by fromdate desc", {});
  const TFormatSettings& fs = Qvpro->dbm->gf.ShortDateFormat;
  int n = 0;
  for (Workqry->first(); !Workqry->eof(); Workqry->next()) {
    pugi::xml_node row = root.append_child(("row" + std::to_string(++n)).c_str());
    row.append_attribute("fromuser") = Workqry->Fields(0).AsString().c_str();
    row.append_attribute("touser") = Workqry->Fields(1).AsString().c_str();
    for (size_t c : {2u, 3u}) {
      const TXField f = Workqry->Fields(c);
      const std::string text = f.IsNull() ? std::string() : DateTimeToText(f.AsDateTime(), fs);
      row.append_attribute(c == 2 ? "fromdate" : "todate") = text.c_str();
    }
  }
  Workqry->close();
  return doc;
}

namespace {

// A date of the session's date format; with `dateOnly` its time is dropped.
TDateTime ReadDate(const std::string& text, const TFormatSettings& fs, bool dateOnly) {
  TDateTime value = 0;
  if (!TryStrToDateTime(Trim(text), fs, &value))
    throw QvException("'" + text + "' is not a valid " + (dateOnly ? "date" : "date and time"));
  // The day is the whole part of the value and the time its fraction, so rounding down turns
  // 10:30, a fraction of 0.4375, into midnight of the same day.
  return dateOnly ? std::floor(value) : value;
}

// Runs the delegation statement under a savepoint, so that a failure does
// not spoil a transaction the caller holds open: "" or its message.
std::string RunDelegation(TDBManager& dbm, const std::string& sql, const std::string& fromuser,
                          const std::string& touser, TDateTime from, const TDateTime* to) {
  auto q = dbm.GetXDS();
  q->SetSqlText(sql);
  q->parambyname("fu").SetAsString(fromuser);
  q->parambyname("tu").SetAsString(touser);
  q->parambyname("fd").SetAsDateTime(from);
  // The statement has a :td parameter only when the delegation ends, so `to` must be null exactly
  // when the SQL leaves :td out.
  if (to) q->parambyname("td").SetAsDateTime(*to);
  std::string error;
  if (!dbm.TryUnderSavepoint([&] { q->execsql(); }, &error)) dbm.gf.DoDebug.Msg("error: " + error);
  return error;
}

}  // namespace

// Both dates are read before any SQL runs, so a bad one stores nothing and its message is
// returned. A blank todt leaves todate out of the insert, which is how a delegation without end is
// kept.
std::string TWorkflow::SaveDelegation(const std::string& fromuser, const std::string& touser,
                                      const std::string& fromdt, const std::string& todt) {
  const TFormatSettings& fs = Qvpro->dbm->gf.ShortDateFormat;
  const bool ends = !Trim(todt).empty();
  TDateTime from = 0, to = 0;
  try {
    from = ReadDate(fromdt, fs, true);
    if (ends) to = ReadDate(todt, fs, true);
  } catch (const std::exception& e) {
    Trace("error: " + std::string(e.what()));
    return e.what();
  }
  return RunDelegation(*Qvpro->dbm,
                       ends ? "insert into QvDelegateUsers (fromuser, touser, fromdate, todate) values (:fu, :tu, :fd, :td)"
                            : "insert into QvDelegateUsers (fromuser, touser, fromdate) values (:fu, :tu, :fd)",
                       fromuser, touser, from, ends ? &to : nullptr);
}

// Unlike SaveDelegation, a date that cannot be read throws here. An empty result means that the
// statement ran, not that a row matched: a wrong end date deletes nothing and still returns "".
std::string TWorkflow::RemoveDelegation(const std::string& fromuser, const std::string& touser,
                                        const std::string& fromdt, const std::string& todt) {
  const TFormatSettings& fs = Qvpro->dbm->gf.ShortDateFormat;
  const bool ends = !Trim(todt).empty();
  // The time is kept, as the delete compares for equality. Rows written by SaveDelegation hold
  // midnight, so a date without a time finds them.
  const TDateTime from = ReadDate(fromdt, fs, false);
  const TDateTime to = ends ? ReadDate(todt, fs, false) : 0;
  // An open end needs "is null", since in SQL a comparison with = never matches a null.
  return RunDelegation(*Qvpro->dbm,
                       std::string("delete from QvDelegateUsers where fromuser = :fu and touser = :tu and "
                                   "fromdate = :fd and ") + (ends ? "todate = :td" : "todate is null"),
                       fromuser, touser, from, ends ? &to : nullptr);
}

}  // namespace qv
