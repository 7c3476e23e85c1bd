// TWorkflowRuntime: delegated tasks (handing a record's request to a
// delegate and back), delegators among the approvers, and a user's pending
// tasks.
#include <exception>

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

// Moves a record's task from FromWhom to ToWhom in a fixed sequence: collect the user fields,
// close the old Qvtasks rows, insert the new one, then bring QvDelegatedTasks up to date. A
// std::exception does not leave this method; it is logged and comes back as text, so a caller has
// to test for an empty string to know that the steps ran through.
std::string TWorkflowRuntime::UpdateDelegatedTasks(const std::string& sname,
                                                   const std::string& transcap,
                                                   const std::string& FromWhom,
                                                   const std::string& ToWhom,
                                                   const std::string& recordid, bool Returned,
                                                   const std::string& Finalapp) {
  try {
    // This member outlives the call and steers two steps below: which tasks are closed, and
    // whether a delegation held by FromWhom is removed. "T" and "t" set it; an empty Finalapp
    // leaves it false.
    DlgTaskFinalApprove = SameText(Finalapp, "t");
    const std::string now = getdatatime(false);
    // rec is joined into several SQL texts without quotes, so the value RecNum returns has to be
    // used there, not the raw recordid.
    const std::string rec = RecNum(recordid);
    TStructDef sd(qvp_, sname, "", "");
    const std::string prefix = sd.SchemaName.empty() ? std::string() : sd.SchemaName + ".";
    const std::string table = sd.PrimaryTable;
    auto state = Open("select app_level,app_desc from " + prefix + table + " where " + table +
                      "id = " + rec);
    auto had = Open("select * from QvDelegatedTasks where recordid=" + rec);
    // Decided before the insert into QvDelegatedTasks further down, which would make a first
    // hand-over look like a later one.
    const bool firstHandOver = had->isempty();
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> names;
    for (const std::string& f : UserFieldColumns())
      if (QvUsersHas(f)) names.push_back(f);
    if (!names.empty()) {
      std::string cols;
      for (const std::string& n : names) cols += (cols.empty() ? "" : ",") + n;
      auto u = NewXds();
      u->SetSqlText("select " + cols + " from QvUsers where username = :u");
      u->parambyname("u").SetAsString(ToWhom);
      u->open();
      // One nonblank field is enough for the user's row to supply all of them, blanks included.
      // With a = 'x' and b = '' both come from QvUsers; with both blank, or no row for ToWhom,
      // both come from Var.
      bool any = false;
      if (!u->isempty())
        for (size_t i = 0; i < names.size(); ++i)
          if (!Trim(u->Fields(i).AsString()).empty()) any = true;
      for (size_t i = 0; i < names.size(); ++i) {
        std::string v;
        // Values held in FldData go before both other sources, and just its first record is read,
        // whatever AddToUserFldList appended later.
        if (FldData.empty())
          v = any ? u->Fields(i).AsString() : Trim(Var(names[i]));
        else
          v = FldData.front()->FldData.Values(names[i]);
        fields.emplace_back(names[i], v);
      }
    }
    const std::string groups = RolesInForce(FromWhom);
    const std::string message =
        Returned ? transcap + " has been returned by " + FromWhom : transcap + ": Your Action is Required";
    // Closing has to come before the insert: the new row has status 1 for the same record and
    // form, so with a final approval this update would close it as well. Without one, only the
    // tasks addressed to FromWhom are closed.
    auto close = NewXds();
    close->SetSqlText("update Qvtasks set status=0 where recordid=" + rec +
                      " and sname = :sn and status =1" +
                      (DlgTaskFinalApprove ? std::string() : std::string(" and towhom = :fw")));
    close->parambyname("sn").SetAsString(sname);
    if (!DlgTaskFinalApprove) close->parambyname("fw").SetAsString(FromWhom);
    close->execsql();
    // Columns and parameters grow in step: for fields a and b, cols is ",a,b" and vals is
    // ",:uf_a,:uf_b". The uf_ prefix keeps them apart from fixed parameters such as :msg.
    std::string cols, vals;
    for (const auto& [n, v] : fields) {
      cols += "," + n;
      vals += ",:uf_" + n;
    }
    auto task = NewXds();
    task->SetSqlText("insert into Qvtasks(Fromwhom,Towhom,sname,recordid,status,upddatetime,"
                     "message,app_level" + cols + ") values(:fw,:tw,:sn,:rid,1,:upd,:msg,:lvl" +
                     vals + ")");
    task->parambyname("fw").SetAsString(FromWhom);
    task->parambyname("tw").SetAsString(ToWhom);
    task->parambyname("sn").SetAsString(sname);
    task->parambyname("rid").SetAsNumber(rec);
    task->parambyname("upd").SetAsString(now);
    task->parambyname("msg").SetAsString(message);
    task->parambyname("lvl").SetAsNumber(std::to_string(Wapplevel));
    for (const auto& [n, v] : fields) task->parambyname("uf_" + n).SetAsString(v);
    task->execsql();
    // The history gets a row only for a first hand-over of a record that was found, not for a
    // return. It repeats the level and status read at the start, as a delegation changes neither.
    if (!Returned && firstHandOver && !state->isempty()) {
      auto h = NewXds();
      h->SetSqlText("insert into " + prefix + sname + "workflow(recordid,comments,updusername,"
                    "app_datetime,app_level,app_desc) values(:rid,'Delegated by administrator',"
                    ":usr,:dt,:lvl,:st)");
      h->parambyname("rid").SetAsNumber(rec);
      h->parambyname("usr").SetAsString(FromWhom);
      h->parambyname("dt").SetAsString(getdatatime(true));
      h->parambyname("lvl").SetAsNumber(std::to_string(state->fieldbyname("app_level").AsInteger()));
      h->parambyname("st").SetAsNumber(std::to_string(state->fieldbyname("app_desc").AsInteger()));
      h->execsql();
    }
    // The row removed is the one in which FromWhom is the delegate, not one in which he delegated
    // to somebody else.
    if (DlgTaskFinalApprove) {
      auto d = NewXds();
      d->SetSqlText("delete from QvDelegatedTasks where sname = :sn and recordid = " + rec +
                    " and del_user = :fw");
      d->parambyname("sn").SetAsString(sname);
      d->parambyname("fw").SetAsString(FromWhom);
      d->execsql();
    }
    // A return adds no delegation unless it goes to admin. The Finalapp and roles stored here are
    // what CheckDelegatedTask later reads back for ToWhom.
    if (!Returned || ToWhom == "admin") {
      auto d = NewXds();
      d->SetSqlText("insert into QvDelegatedTasks (fromuser,sname,recordid,delegated,del_user,"
                    "FinalApprove,uroles) values(:fw,:sn,:rid,'T',:tw,:fa,:ur)");
      d->parambyname("fw").SetAsString(FromWhom);
      d->parambyname("sn").SetAsString(sname);
      d->parambyname("rid").SetAsNumber(rec);
      d->parambyname("tw").SetAsString(ToWhom);
      d->parambyname("fa").SetAsString(Finalapp);
      d->parambyname("ur").SetAsString(groups);
      d->execsql();
    }
    return {};
  } catch (const std::exception& e) {
    gf().DoDebug.Log(std::string("\\uWorkflowRuntime\\UpdateDelegatedTasks - ") + e.what());
    return e.what();
  }
}

// Besides the answer, both outcomes set DlgTaskFinalApprove and DlgFromUserGroup, so neither
// member keeps a value from a record checked before.
bool TWorkflowRuntime::CheckDelegatedTask(const std::string& transid, const std::string& recordid) {
  auto q = NewXds();
  q->SetSqlText("select sname, FinalApprove, uroles from QvDelegatedTasks where sname = :sn and "
                "recordid = " + RecNum(recordid) + " and delegated = 'T' and del_user = :u");
  q->parambyname("sn").SetAsString(transid);
  q->parambyname("u").SetAsString(FUsername);
  q->open();
  if (q->isempty()) {
    DlgTaskFinalApprove = true;
    DlgFromUserGroup.clear();
    return false;
  }
  // Only F, in either case, withholds the final approval; a blank or any other value grants it.
  DlgTaskFinalApprove = !SameText(Trim(q->fieldbyname("FinalApprove").AsString()), "f");
  DlgFromUserGroup = q->fieldbyname("uroles").AsString();
  return true;
}

void TWorkflowRuntime::SetDelegateActions() {
  WActList.Clear();
  WActList.Add("approve");
  WActList.Add("reject");
}

bool TWorkflowRuntime::UserExists(const std::string& username) {
  auto q = NewXds();
  q->SetSqlText("select username from qvusers where username = :u");
  q->parambyname("u").SetAsString(username);
  q->open();
  return !q->isempty();
}

// Works on the whole record of a form, whoever delegated or holds a task. Tasks are kept with
// status 0 rather than deleted; GetUserPendingTasks selects status 1 and so no longer lists them.
void TWorkflowRuntime::ClearDelegatedTasks(const std::string& transid, const std::string& recordid) {
  const std::string rec = RecNum(recordid);
  Exec("delete from QvDelegatedTasks where sname = " + Q(transid) + " and recordid =" + rec);
  Exec("update Qvtasks set status=0 where recordid=" + rec + " and sname = " + Q(transid) +
       " and status =1");
}

// Steps back one link, not to the start of a chain: if A delegated to B and B to C, asking for C
// gives B. A user without a delegation for this record of the bound form gets his own name back.
std::string TWorkflowRuntime::GetDelegatingUser(const std::string& user,
                                                const std::string& recordid) {
  auto q = NewXds();
  q->SetSqlText("select FromUser from QvDelegatedTasks where del_user = :dUser and recordid = "
                ":Recid and sname = :tid");
  q->parambyname("dUser").SetAsString(user);
  q->parambyname("Recid").SetAsNumber(RecNum(recordid));
  q->parambyname("tid").SetAsString(Ftransid);
  q->open();
  return q->isempty() ? user : q->Fields(0).AsString();
}

// Goes the opposite way to GetDelegatingUser and swaps names in place, so order and length of the
// list stay. With A, B and a delegation from A to C the list becomes C, B.
void TWorkflowRuntime::ReplaceByDelegates(TStringList& list, const std::string& recordid) {
  auto q = NewXds();
  q->SetSqlText("select del_user, fromuser from QvDelegatedTasks where FromUser in (" +
                QList(list.Items()) + ") and recordid = :Recid and sname = :tid");
  q->parambyname("Recid").SetAsNumber(RecNum(recordid));
  q->parambyname("tid").SetAsString(Ftransid);
  q->open();
  for (q->first(); !q->eof(); q->next()) {
    // When a delegator listed once has a second row, his name is already replaced and the index is
    // negative, so the first row read wins.
    const int i = UserIndex(list, q->fieldbyname("fromuser").AsString());
    if (i >= 0) list[static_cast<size_t>(i)] = q->fieldbyname("del_user").AsString();
  }
}

// Looks up who delegated to the current user in QvDelegateUsers, whose date range includes both
// ends and is open on a side left null. Without collectRoles one match empties the whole list;
// with it only the matching names go, and the delegators' groups are taken out of WRoles.
void TWorkflowRuntime::ExcludeDelegators(TStringList& list, bool collectRoles) {
  ApprovedByDelegatedUser = false;
  std::vector<std::string> roles = SplitAt(WRoles, ',');
  auto q = NewXds();
  q->SetSqlText("Select username,usergroup from QVUSERLEVELGROUPS WHERE username in (select "
                "fromuser from QvDelegateUsers where touser = :u and ((fromdate is not null and "
                ":sdt >= fromdate) or (fromdate is null)) and ((todate is not null and :sdt <= "
                "todate) or (todate is null)))");
  q->parambyname("u").SetAsString(FUsername);
  q->parambyname("sdt").SetAsDateTime(ServerDay());
  q->open();
  for (q->first(); !q->eof(); q->next()) {
    const int i = UserIndex(list, q->fieldbyname("username").AsString());
    if (i >= 0) {
      ApprovedByDelegatedUser = true;
      if (!collectRoles) {
        list.Clear();
        break;
      }
      list.Delete(static_cast<size_t>(i));
    }
    // Has to run without a match too: a delegator in two groups comes back in two rows, and by the
    // second his name may already have left the list.
    if (collectRoles) {
      const std::string g = q->fieldbyname("usergroup").AsString();
      std::erase(roles, g);
    }
  }
  if (collectRoles) {
    std::string joined;
    // Empty parts are dropped so that no stray comma remains: "a,b,c" without b gives "a,c".
    for (const std::string& r : roles)
      if (!r.empty()) joined += (joined.empty() ? "" : ",") + r;
    WRoles = joined;
  }
}

// child_value gives an empty string for a missing child, so each record still carries a line for
// every column.
void TWorkflowRuntime::AddToUserFldList(pugi::xml_node tnode) {
  auto rec = std::make_unique<TUserFldData>();
  for (const std::string& f : UserFieldColumns())
    rec->FldData.Add(f + "=" + tnode.child_value(f.c_str()));
  FldData.push_back(std::move(rec));
}

// Matches two result sets in memory: the user's open tasks, and the delegations he gave for those
// records. A task yields one row per delegation, or a single row in his own name if there is none.
// Failures are logged and thrown on, unlike in UpdateDelegatedTasks.
std::unique_ptr<pugi::xml_document> TWorkflowRuntime::GetUserPendingTasks(const std::string& uname) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  try {
    auto t = NewXds();
    t->SetSqlText("select a.sname, a.recordid,a.message,b.caption,a.fromwhom from qvtasks a,"
                  "tstructs b where a.status = 1 and a.towhom = :u and a.sname = b.name and "
                  "b.blobno = 1");
    t->parambyname("u").SetAsString(uname);
    t->open();
    // Leaving here answers a bare root and keeps the in-list below from being built out of no
    // keys.
    if (t->isempty()) return doc;
    std::vector<std::string> keys;
    for (t->first(); !t->eof(); t->next())
      keys.push_back(t->Fields(0).AsString() + "_" + t->Fields(1).AsString());
    auto d = NewXds();
    // The key is written per engine: "||" is no concatenation on MS SQL.
    d->SetSqlText("select * from QvDelegatedTasks where " + PendingTaskKey(DbType()) + " in (" +
                  QList(keys) + ") and fromuser = :u order by sname,recordid");
    d->parambyname("u").SetAsString(uname);
    d->open();
    for (t->first(); !t->eof(); t->next()) {
      const std::string sname = t->Fields(0).AsString();
      const double rid = t->Fields(1).AsFloat();
      // Reads message, caption and sender from the row t stands on, so it has to be called before
      // t moves on.
      auto addRow = [&](const std::string& towhom, const std::string& delg) {
        pugi::xml_node row = root.append_child("row");
        row.append_child("msg").text().set(t->Fields(2).AsString().c_str());
        row.append_child("sname").text().set(sname.c_str());
        row.append_child("rid").text().set(t->Fields(1).AsString().c_str());
        row.append_child("cap").text().set(t->Fields(3).AsString().c_str());
        row.append_child("fromwhom").text().set(t->Fields(4).AsString().c_str());
        row.append_child("towhom").text().set(towhom.c_str());
        row.append_child("delg").text().set(delg.c_str());
      };
      bool matched = false;
      for (d->first(); !d->eof(); d->next()) {
        // The query covers the keys of all tasks, so each pass picks out its own rows; ids are
        // compared as numbers, not by their text.
        if (d->fieldbyname("sname").AsString() != sname ||
            d->fieldbyname("recordid").AsFloat() != rid)
          continue;
        matched = true;
        const std::string del = d->fieldbyname("del_user").AsString();
        addRow(del, SameUser(del, uname) ? "F" : "T");
      }
      if (!matched) addRow(uname, "F");
    }
    return doc;
  } catch (const std::exception& e) {
    gf().DoDebug.Log(std::string("\\uWorkflowRuntime\\GetUserPendingTasks - ") + e.what());
    throw;
  }
}

}  // namespace qv
