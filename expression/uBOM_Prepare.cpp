// TBOM: one item's tree copied into a planning table as of a date.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uBOM.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

// Builds the copy in a work table named after the session's number, so sessions with different
// numbers do not share one, moves it into TableName and then removes there what is not in force on
// D.
void TBOM::PrepareItemBOM(const std::string& TableName, const std::string& ItemId, TDateTime D) {
  const std::string C = std::to_string(dbm->gf.SesCount);
  const std::string T = "btemp" + C;
  Trace(">>Executing Prepare BOM-");
  auto st = NewQuery("drop table " + T);
  st->TryExecSql();  // the table is normally absent
  Exec(*st, "create table " + T + " as select * from bomtree where 1=0", {});
  Exec(*st,
       "insert into " + T +
           " (orderno, parentid, childid, bomid, parentqty, childqty, levelno) values "
           "(0,:itemid,:itemid,:itemid, 1,1,0)",
       {{"itemid", ItemId}});
  Trace("itemid - " + ItemId);
  Exec(*st, "insert into " + T + " select * from bomtree where bomid = :itemid", {{"itemid", ItemId}});
  Trace("itemid - " + ItemId);
  // Added only after the copy, because select * from bomtree fills columns by position. TableName
  // therefore needs bomtree's columns in the same order, followed by connectno.
  Exec(*st, "alter table " + T + " add connectno numeric(5)", {});
  Exec(*st, "update " + T + " set connectno=:c", {{"c", C}});
  Trace("c - " + C);
  Exec(*st, "delete from " + TableName + " where connectno=:cno and bomid=:id", {{"cno", C}, {"id", ItemId}});
  Trace("cno - " + C);
  Trace("id - " + ItemId);
  Exec(*st, "Insert into " + TableName + " select * from " + T, {});
  Exec(*st, "drop table " + T, {});

  const std::string del = "delete from " + TableName;
  const std::string D1 = del + " where orderno = :ono and effectivedate = :edate and bomid=:bomid and connectno=:cno";
  const std::string D2 = del + " where orderno = :ono and effectivedate <= :edate and bomid=:bomid and connectno=:cno";
  const std::string D3 = del + " where orderno = :ono and bomid=:bomid and connectno=:cno";
  const std::string D4 = del + " where orderno = :ono and bomid=:bomid and connectno=:cno and effectivedate=:edate";
  const auto drop = [&](const std::string& sql, const std::string& ono, TDateTime edate) {
    st->close();
    st->SetSqlText(sql);
    st->parambyname("ono").SetAsNumber(ono);
    st->parambyname("bomid").SetAsString(ItemId);
    st->parambyname("cno").SetAsNumber(C);
    if (sql != D3) st->parambyname("edate").SetAsDateTime(edate);
    st->execsql();
  };

  // The order puts the versions of a line next to each other, oldest first; the loop depends on
  // this, as it compares a row with current only.
  auto rows = NewQuery("Select * from " + TableName +
                       " where bomid = :bomid and connectno = :cno order by orderno, effectivedate");
  rows->parambyname("bomid").SetAsString(ItemId);
  rows->parambyname("cno").SetAsNumber(C);
  rows->open();
  struct TLine {
    std::string parent, child, orderno, status;
    TDateTime effective = 0;
    int level = 0;
  };
  const auto read = [&] {
    return TLine{rows->fieldbyname("parentid").AsString(), rows->fieldbyname("childid").AsString(),
                 rows->fieldbyname("orderno").AsString(),
                 LowerCase(Trim(rows->fieldbyname("rstatus").AsString())),
                 rows->fieldbyname("effectivedate").AsDateTime(),
                 static_cast<int>(rows->fieldbyname("levelno").AsInteger())};
  };
  // Level of the dropped line whose sub-tree is being removed, or -1 when there is none.
  int skip = -1;
  // A line dated after D, or whose version in force is deleted, goes with its sub-tree.
  const auto treat = [&](const TLine& r) {
    if (r.effective > D) {
      drop(D4, r.orderno, r.effective);
      skip = r.level;
    } else if (r.status == "d") {
      drop(D2, r.orderno, r.effective);
      skip = r.level;
    }
  };
  rows->first();
  if (!rows->eof()) {
    TLine current = read();
    treat(current);
    for (rows->next(); !rows->eof(); rows->next()) {
      const TLine r = read();
      if (r.parent == current.parent && r.child == current.child) {
        // Dates rise within a line, so a version after D leaves the one held in current as it is,
        // and only the later one goes.
        if (r.effective > D) {
          drop(D4, r.orderno, r.effective);
          continue;
        }
        // A newer version in force replaces the older one. If the older was deleted and this one
        // is not, the sub-tree belongs to the tree again, hence the reset.
        drop(D1, current.orderno, current.effective);
        if (r.status != "d") skip = -1;
      }
      if (skip >= 0) {
        // A dropped line at level 1 takes the following lines at level 2 and deeper with it; the
        // next line at level 1 or above ends that and is judged on its own.
        if (r.level > skip) {
          drop(D3, r.orderno, 0);
          continue;
        }
        skip = -1;
      }
      current = r;
      treat(r);
    }
  }
  Exec(*st, "update " + TableName + " set orderno=orderno+1, levelno=levelno+1 where connectno=:cno and bomid=:id",
       {{"cno", C}, {"id", ItemId}});
}

}  // namespace qv
