// TupdateMgr: the conversion of the forms' change-history tables from one
// row per changed field to one row per record (ConvertHistoryRecord), and the
// workflow and workflow-role columns of every form's primary table.
#include <exception>
#include <fstream>
#include <optional>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uStepFolder.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeJournal.h"

namespace qv {

namespace {

// Converts the change history of tracked forms and adds workflow columns to the forms' primary
// tables. For each form, updatehistorytable copies the old table to temp__, has
// ConvertHistoryRecord fill new__ one record at a time, and only then replaces the old table; a
// journal note between the two halves lets a later run finish the job. The column steps share
// EachFormPrimaryTable, which hands each table's current columns to a callback. Both walks keep
// the current form in sdef, which ConvertHistoryRecord also reads, and clear it before the next
// form.
struct TWorkflowColumn {
  const char *name, *type;
  int width;
};
constexpr TWorkflowColumn kWorkflowColumns[] = {
    {"Wkid", "c", 15},    {"App_level", "n", 3},      {"App_desc", "n", 1},
    {"app_slevel", "n", 3}, {"cancelremarks", "c", 150},
};

// Ignores case because engines differ in how they report names: WFROLES in the table matches
// WFRoles here. It needs an open query but no rows.
bool HasColumn(const TXDS& q, const std::string& name) {
  for (size_t i = 0; i < q.FieldCount(); ++i)
    if (LowerCase(q.Fields(i).FieldName()) == LowerCase(name)) return true;
  return false;
}

// Without a schema the table name stands alone: ("", "t1") gives t1, ("s", "t1") gives s.t1.
std::string Qualified(const std::string& schema, const std::string& table) {
  return schema.empty() ? table : schema + "." + table;
}

}  // namespace

// A form is passed over when it is not tracked, has no history table or already has the new
// layout. An error in one form ends the whole walk, unlike in EachFormPrimaryTable, so the forms
// after it wait for another run.
void TupdateMgr::updatehistorytable() {
  TUpgradeStep step = Step();
  TUpgradeJournal journal(*qvp);
  Whole([&] {
    std::unique_ptr<TXDS> forms = qvp->dbm->GetXDS();
    forms->SetBuffered(true);
    forms->SetSqlText("select name from tstructs where blobno = 1");
    forms->open();
    std::unique_ptr<TXDS> work = qvp->dbm->GetXDS();
    work->SetBuffered(true);
    for (; !forms->eof(); forms->next()) {
      const std::string name = Trim(forms->fieldbyname("name").AsString());
      const std::string base = name + "history";
      const std::string key = "updatehistorytable " + name;
      sdef = std::make_unique<TStructDef>(qvp, name, "", "");
      const std::string table = Qualified(sdef->SchemaName, base);
      // ConvertHistoryRecord builds this same name from base by itself, without a schema, so the
      // two must change together.
      const std::string temp = "temp__" + base;
      const std::string converted = Qualified(sdef->SchemaName, "new__" + base);
      const std::optional<TSqlName> found = TSqlName::Of(table);
      if (!found) {
        sdef.reset();
        continue;
      }
      // "converted": the new table holds every record, so the old one may
      // go; a run that ended after that finishes from the new table.
      const bool resumed = journal.Stage(key) == "converted";
      // A resumed run skips these checks because the old table may already be gone, and its
      // absence must not end the work.
      if (!resumed) {
        if (!sdef->track || !qvp->TableFound(*found)) {
          sdef.reset();
          continue;
        }
        work->close();
        // The condition is never true, so the query brings the column names and no rows.
        work->SetSqlText("select * from " + table + " where 1=2");
        work->open();
        // changedvalue exists only in the new layout, so its presence means an earlier run
        // finished this form.
        const bool done = HasColumn(*work, "changedvalue");
        work->close();
        if (done) {
          sdef.reset();
          continue;
        }
        // The old table holds every record: work tables that a run ended
        // before they were complete can go.
        if (qvp->TableFound(TSqlName::Checked(temp))) step.RunOrRaise("Drop table " + temp);
        if (qvp->TableFound(TSqlName::Checked(converted))) step.RunOrRaise("Drop table " + converted);
        try {
          step.RunOrRaise("create table " + temp + " as select * from " + table);
          step.RunOrRaise(step.OracleOrGeneric(
              "create table " + converted +
                  " (recordid number(15),modno number(3),transdeleted varchar2(1),changedvalue "
                  "Nclob,blobno number(3))",
              "create table " + converted +
                  " (recordid numeric(15),modno numeric(3),transdeleted varchar(1),changedvalue "
                  "varchar(MAX),blobno numeric(3))"));
          work->SetSqlText("select Distinct recordid from " + temp);
          work->open();
          for (; !work->eof(); work->next())
            ConvertHistoryRecord(work->fieldbyname("recordid").AsString(), converted, base);
          work->close();
          // Counts records, not rows: five old rows for records 1 and 2 must give two on each
          // side. Nothing of the old table has been dropped yet.
          if (RowCount(temp, "distinct recordid") != RowCount(converted, "distinct recordid"))
            throw QvException("the new history table does not hold every record");
          // This must come after the count and before the old table is dropped, because a later
          // run that finds the note relies on new__ alone.
          journal.Note(key, "converted");
        } catch (const std::exception& e) {
          // The old table is as it was; the work tables go.
          Trace("History of " + name + " not converted: " + e.what());
          // Run is used instead of RunOrRaise so that a failing drop does not take the place of
          // the error being handled.
          step.Run("Drop table " + converted, TTraceForm::None);
          step.Run("Drop table " + temp, TTraceForm::None);
          sdef.reset();
          throw;
        }
      }
      // The old table (when still there) goes, and the new one takes its
      // name; until then its rows are in the new table and in the copy.
      if (qvp->TableFound(*found)) {
        work->close();
        work->SetSqlText("select * from " + table + " where 1=2");
        work->open();
        // Without this test a resumed run would drop a history that is already in the new layout.
        const bool old = !HasColumn(*work, "changedvalue");
        work->close();
        if (old) step.RunOrRaise("Drop table " + table);
      }
      if (!qvp->TableFound(*found)) step.RunOrRaise("create table " + table + " as select * from " + converted);
      // The work tables go before the note: a run ended between the two
      // finds the note and the history in place, and only removes the note.
      if (qvp->TableFound(TSqlName::Checked(converted))) step.Run("Drop table " + converted, TTraceForm::Full);
      if (qvp->TableFound(TSqlName::Checked(temp))) step.Run("Drop table " + temp, TTraceForm::Full);
      journal.Done(key);
      sdef.reset();
    }
  });
}

// Folds all old rows of one record into a text of blocks: <d> with date and user, then <f>, <o>
// and <n> for each changed field with its old and new value. recordid goes into the SQL unquoted,
// so it must be a number.
void TupdateMgr::ConvertHistoryRecord(const std::string& recordid, const std::string& table,
                                      const std::string& base) {
  std::unique_ptr<TXDS> rows = qvp->dbm->GetXDS();
  rows->SetBuffered(true);
  // Grouping relies on this order, which puts rows of one user and date next to each other. Blocks
  // therefore run by user, newest first within a user, and not by date across the record.
  rows->SetSqlText("select * from temp__" + base + " where recordid = " + recordid +
                   " order by recordid,username asc, modifieddate desc");
  rows->open();
  std::string entries, lastUser, lastDate, transdeleted;
  int blocks = 0;
  auto add = [&](const std::string& line) { entries += line + "\n"; };
  for (; !rows->eof(); rows->next()) {
    const std::string user = rows->fieldbyname("username").AsString();
    const std::string date = rows->fieldbyname("modifieddate").AsString();
    // Once a row says "t" the value sticks; f, t, f gives t. Otherwise the last row read decides.
    if (transdeleted != "t") transdeleted = rows->fieldbyname("transdeleted").AsString();
    if (user != lastUser) {
      add("<d>");
      add(date + "," + user);
      // Setting both here keeps the date check below from opening a second block for the same row.
      lastUser = user;
      lastDate = date;
      ++blocks;
    }
    if (!lastDate.empty() && lastDate != date) {
      add("<d>");
      add(date + "," + user);
      lastDate = date;
      ++blocks;
    }
    const std::string field = rows->fieldbyname("fieldname").AsString();
    const pFld fld = sdef ? sdef->GetField(field) : nullptr;
    // A known field outside a grid gets row 0 whatever was stored. Grid fields and fields no
    // longer in the form keep their row: a with 3 gives 0, g with 2 gives 2.
    add("<f>");
    add(field + "," + (fld && !fld->AsGrid ? "0" : rows->fieldbyname("rowno").AsString()) + "," +
        rows->fieldbyname("delflag").AsString());
    add("<o>");
    add(rows->fieldbyname("oldvalue").AsString());
    add("<n>");
    add(rows->fieldbyname("newvalue").AsString());
  }
  rows->close();
  const std::string where = "recordid=" + recordid;
  std::unique_ptr<TXDS> row = qvp->dbm->GetXDS();
  // Editing an existing row keeps a repeated call from adding a second row for the same record.
  if (row->FindRecord(table, where))
    row->Edit(table, where);
  else
    row->Append(table);
  row->Submit("recordid", recordid, "n");
  // One more than the number of blocks: ann at 10:00 and bob at 11:00 make two blocks, so modno is
  // 3.
  row->Submit("modno", std::to_string(blocks + 1), "n");
  row->Submit("transdeleted", transdeleted, "c");
  row->Post();
  TStepFolder folder(gf());
  const std::string file = folder.File("tfile.txt");
  {
    // The inner scope closes the stream, so the text is completely written before WriteMemo reads
    // the file. Binary mode keeps each line end a single "\n".
    std::ofstream out(file, std::ios::binary);
    out << entries;
  }
  // Runs after Post because it finds its row by recordid, which must be there already.
  qvp->dbm->WriteMemo("ChangedValue", table, where, file);
}

// Calls work once for each form whose primary table exists. The columns are an open query that is
// closed and reused afterwards, so work must not keep the reference. An error is traced with the
// form's name and the walk goes on.
void TupdateMgr::EachFormPrimaryTable(
    const std::function<void(const std::string& table, const TXDS& columns)>& work) {
  std::unique_ptr<TXDS> forms = qvp->dbm->GetXDS();
  forms->SetBuffered(true);
  forms->SetSqlText("select name from tstructs where blobno = 1");
  forms->open();
  std::unique_ptr<TXDS> probe = qvp->dbm->GetXDS();
  probe->SetBuffered(true);
  for (; !forms->eof(); forms->next()) {
    const std::string name = forms->fieldbyname("name").AsString();
    try {
      sdef = std::make_unique<TStructDef>(qvp, Trim(name), "", "");
      StepProgress();
      const std::string table = Qualified(sdef->SchemaName, sdef->PrimaryTable);
      const std::optional<TSqlName> found = TSqlName::Of(table);
      if (found && qvp->TableFound(*found)) {
        // An error in work skips the close further down, so the query may still be open from the
        // form before.
        probe->close();
        // The id column is the bare table name plus "id", as in t1id, even when the table is
        // qualified by a schema. Only the column list matters to the callers here.
        probe->SetSqlText("select * from " + table + " where " + sdef->PrimaryTable + "id=0");
        probe->open();
        work(table, *probe);
        probe->close();
      }
    } catch (const std::exception& e) {
      Trace(std::string(e.what()) + " transid :" + name);
    }
    sdef.reset();
  }
}

void TupdateMgr::createappslevelcolumn() {
  TUpgradeStep step = Step();
  EachFormPrimaryTable([this](const std::string& table, const TXDS& columns) {
    // columns shows the table as it was before the first addition, which is enough because no two
    // names in the list are equal.
    for (const TWorkflowColumn& c : kWorkflowColumns)
      if (!HasColumn(columns, c.name)) qvp->CreateField(table, c.name, c.type, c.width, 0);
  });
  if (!qvp->TableFound("qvconstraints"))
    qvp->CreateTable("qvconstraints",
                     MsSqlOrOracle(step, "constraint_name varchar(30), msg varchar(200)"));
}

// The column is created as wfroles; the different case in the check does not matter to HasColumn.
void TupdateMgr::createwfrolescolumn() {
  EachFormPrimaryTable([this](const std::string& table, const TXDS& columns) {
    if (!HasColumn(columns, "WFRoles")) qvp->CreateField(table, "wfroles", "c", 250, 0);
  });
}

}  // namespace qv
