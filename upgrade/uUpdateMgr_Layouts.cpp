// TupdateMgr: the steps of versions 7.6.4.2 to 7.7.6.4: the PDF layout
// conversion, the error-log, fill-grid, schema and delegation tables, the
// session table's columns, the inbox definitions and the user-field catalogue.
#include <ctime>
#include <exception>
#include <filesystem>
#include <set>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "upgrade/uInboxDefinitions.h"
#include "upgrade/uPdfLayoutFormat.h"
#include "upgrade/uStepFolder.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// "pdfprops" + ddmm + "_" + hhnnss of the moment, whatever the process's
// date and time formats.
std::string PdfBackupName() {
  // The clock is read once, so the date part and the time part belong to the same moment even at
  // midnight. On 5 March at 14:07:09 the name is "pdfprops0503_140709": 19 characters and the
  // closing null, well within the 32 of the buffer. The year is not in it, so the same name can
  // come up again a year later.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "pdfprops%d%m_%H%M%S", &local);
  return text;
}

}  // namespace

// Copies pdfprops to a backup table, then rewrites the layouts one by one. Each layout has its own
// transaction, so a run that stops half way keeps the layouts finished so far, and the backup
// holds the rows as they were when this run began.
void TupdateMgr::updatepdfformat() {
  Trace("updating PDFProps");
  TUpgradeStep step = Step();
  std::unique_ptr<TXDS> layouts;
  try {
    // A run in the same second (one that was ended, started again) has the
    // name already: the backup takes the next free one.
    const std::string first = PdfBackupName();
    std::string backup = first;
    // The number is put after the first name and not after the last one tried: with
    // "pdfprops0503_140709" and "pdfprops0503_140709_2" taken, the next is
    // "pdfprops0503_140709_3". The search ends at "_99", which is used without a lookup; if that
    // table exists, the create below fails.
    for (int n = 2; n < 100 && qvp->TableFound(TSqlName::Checked(backup)); ++n)
      backup = first + "_" + std::to_string(n);
    // This must come before the first layout is changed. A failure here goes to the catch below,
    // so no layout is converted without its backup. MS SQL makes a table from a query with "select
    // into", the others with "create table as select".
    step.RunOrRaise(step.IsMsSql() ? "select *  into " + backup + " from pdfprops "
                                   : "create table " + backup + " as select * from pdfprops");
    layouts = std::make_unique<TXDS>("pdflayouts", qvp->dbm->Connection, &gf());
    layouts->SetBuffered(true);
    layouts->SetSqlText("select name,transid from pdfprops where blobno=1");
    layouts->open();
    for (; !layouts->eof(); layouts->next()) {
      const std::string name = layouts->fieldbyname("name").AsString();
      // Read before the layout is stored, because SetStructure empties this column and the update
      // below has to put the value back.
      const std::string transid = layouts->fieldbyname("transid").AsString();
      TXmlDoc layout = qvp->GetStructure("pdfprops", name, name, "");
      // A false result means that nothing is written: the stored layout and its transid stay as
      // they are.
      if (!ConvertToNewPdfLayout(*layout)) continue;
      Trace("Update PDF -     " + name);
      // The store empties the row's form; both go in together, or a run
      // ended between them would leave the layout converted and formless.
      TQvProvider::InOwnTransaction(*qvp->dbm, [&] {
        qvp->SetStructure("pdfprops", name, name, *layout, false);
        // Both sides are in lower case, the column by the database's function and the value by
        // LowerCase, so a row named "Invoice" is found whatever case the name was read in.
        step.RunOrRaise("update pdfprops set transid = " + step.Quoted(transid) + " where " +
                        gf().SQLLower + "(name)=" + step.Quoted(LowerCase(name)));
      });
    }
  } catch (const std::exception& e) {
    Trace(e.what());
    // Without the table there is nothing to convert.
    if (qvp->TableFound("pdfprops")) Fail(std::string("The PDF layouts were not converted: ") + e.what());
  }
  // The pointer is still null when the backup failed, since the data set is made after it; hence
  // the test, and the declaration outside the try.
  if (layouts) layouts->close();
}

void TupdateMgr::CreateErrorLogtable() {
  TUpgradeStep step = Step();
  // The key allows one row for a user at a given eventdate. Oracle's date holds whole seconds, so
  // there a second error of the same user within the same second is refused.
  step.Run(step.OracleFallback("create table qverrorlog (username varchar(15), eventdate datetime, "
                               "sname varchar(15), actname varchar(15), errormsg varchar(250), "
                               "primary key (username, eventdate))",
                               "create table qverrorlog (username varchar(15), eventdate datetime, "
                               "sname varchar(15), actname varchar(15), errormsg varchar(250), "
                               "primary key (username, eventdate))",
                               "create table qverrorlog (username varchar2(15), eventdate date, "
                               "sname varchar2(15), actname varchar2(15), errormsg varchar2(250), "
                               "primary key (username, eventdate))"),
           TTraceForm::Message);
}

void TupdateMgr::createfillgriddeftable() {
  Trace("Creating FillGridDef table");
  TUpgradeStep step = Step();
  // The first two spellings are the same, so one text serves for both; the Oracle text differs in
  // varchar2 alone and must be kept in step with it.
  const std::string generic =
      "create table fillgriddef (transid varchar(5), fg_name varchar(50), formsize varchar(30), "
      "colsize varchar(150))";
  step.Run(step.OracleFallback(generic, generic,
                               "create table fillgriddef (transid varchar2(5), fg_name "
                               "varchar2(50), formsize varchar2(30), colsize varchar2(150))"),
           TTraceForm::Message);
}

void TupdateMgr::alterconnectiontable() {
  TUpgradeStep step = Step();
  // The project name may carry the login user after a "\"; only the schema qualifies.
  const std::string table = ProjectSchema() + ".connections";
  step.RunList({"alter table " + table + " add groupno numeric(7)",
                "alter table " + table + " add userroles " +
                    step.OracleFallback("varchar(250)", "varchar(250)", "varchar2(250)")},
               TTraceForm::Full);
}

// Makes the table, then lists each form of tstructs under the project's schema. The insert leaves
// tablename null. The create may fail because the table is there already; the step goes on to add
// the forms that are missing.
void TupdateMgr::createqvschematable() {
  TUpgradeStep step = Step();
  const std::string generic =
      "create table qvschema (transid varchar(5), tablename varchar(25), schemaname varchar(25))";
  step.Run(step.OracleFallback(generic, generic,
                               "create table qvschema (transid varchar2(5), tablename "
                               "varchar2(25), schemaname varchar2(25))"),
           TTraceForm::Full);
  std::unique_ptr<TXDS> forms = qvp->dbm->GetXDS();
  forms->SetBuffered(true);
  forms->SetSqlText("select name from tstructs where blobno=1 ");
  forms->open();
  const std::string schema = ProjectSchema();
  // A form that has its row already (a run ended after it, run again) gets
  // no second one.
  std::set<std::string> listed;
  try {
    std::unique_ptr<TXDS> rows = qvp->dbm->GetXDS();
    rows->SetBuffered(true);
    // Rows of other schemas do not count: a form listed under another schema still gets its row
    // for this one.
    rows->SetSqlText("select transid from qvschema where schemaname = " + step.Quoted(schema));
    qvp->dbm->ReadUnderSavepoint([&] { rows->open(); });
    for (; !rows->eof(); rows->next()) listed.insert(rows->fieldbyname("transid").AsString());
  } catch (const std::exception&) {
    // No table to read: each insert below fails and is traced.
  }
  for (; !forms->eof(); forms->next()) {
    const std::string name = forms->fieldbyname("name").AsString();
    // The set compares names exactly, case included. If the read above failed, the set is empty
    // and an insert is tried for each form.
    if (listed.count(name)) continue;
    step.Run("insert into qvschema(transid,schemaname) values(" + step.Quoted(name) + "," + step.Quoted(schema) +
                 ")",
             TTraceForm::Full);
  }
  forms->close();
}

// Replaces the inbox page and the inbox report in three stages: both definitions are written to
// files, the rows are made anew, and the files are loaded into the rows' props column. The rows
// must come before the loading, because WriteMemo finds its row by name = 'inbox'.
void TupdateMgr::UpdateInbox() {
  Trace("Executing UpdateInbox");
  TUpgradeStep step = Step();
  TStepFolder folder(gf());
  const std::string page = folder.File("ap.xml"), report = folder.File("ii.xml");
  WriteFileAtomically(page, XmlText(*InboxPageDocument()));
  WriteFileAtomically(report, XmlText(*InboxReportDocument()));
  // Each delete stands before its insert, so a repeated run ends with one inbox row in each table
  // and not two.
  step.RunList({"delete from qvpages where name = 'inbox'",
                "insert into qvpages (name,caption,blobno,visible) values('inbox','Inbox','1','F')",
                "delete from iviews where name = 'inbox'",
                "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')"},
               TTraceForm::Full, [this] { StepProgress(); });
  // With the error code given, exists and remove report trouble through it and do not throw. A
  // file that can't be looked up counts as absent and its memo is left unwritten; one that can't
  // be removed does not stop the step.
  std::error_code ec;
  if (std::filesystem::exists(page, ec)) {
    qvp->dbm->WriteMemo("props", "qvpages", "name = 'inbox'", page);
    std::filesystem::remove(page, ec);
  }
  if (std::filesystem::exists(report, ec)) {
    qvp->dbm->WriteMemo("props", "iviews", "name = 'inbox'", report);
    std::filesystem::remove(report, ec);
  }
}

void TupdateMgr::update7760() {
  Trace("Executing upgradeQvPagesAndQvUsers");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  // Just the type's name is chosen here; the lengths are added below, giving "varchar(30)" or
  // "varchar2(30)".
  const std::string varchar = step.OracleFallback("varchar", "varchar", "varchar2");
  step.RunList({"alter table qvpages add category " + varchar + "(30)",
                "alter table qvusers add pageaccess " + varchar + "(250)",
                "alter table connections add pageaccess " + varchar + "(250)"},
               TTraceForm::Full);
}

void TupdateMgr::update7763() {
  Trace("Executing upgradeQvTasks");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  step.Run(step.OracleFallback("alter table qvtasks add dueby datetime",
                               "alter table qvtasks add dueby datetime",
                               "alter table qvtasks add dueby date"),
           TTraceForm::None);
}

// Builds the catalogue by one of two routes: an existing table gets the three new columns and has
// its rows filled from the columns of qvusers, a missing one is created with the columns and stays
// empty. The statements are collected first and run together at the end.
void TupdateMgr::updateforaddfields() {
  Trace("Executing upgradeForAddFields");
  TUpgradeStep step = Step();
  const std::string varchar1 = step.OracleFallback("varchar(1)", "varchar(1)", "varchar2(1)");
  std::vector<std::string> statements;
  // Must be read before anything is run, since it decides both the statements here and whether
  // there are rows to fill below.
  const bool existed = qvp->TableFound("qvtempuserfields");
  if (existed) {
    statements = {"alter table qvtempuserfields add fldtype " + varchar1,
                  "alter table qvtempuserfields add fldwidth numeric(5,0)",
                  "alter table qvtempuserfields add fldordno numeric(5,0)"};
  } else {
    statements.push_back(step.OracleFallback(
        "create table qvtempuserfields (fldname varchar(50), fldtype varchar(1), "
        "fldwidth numeric(5,0), fldordno numeric(5,0))",
        "create table qvtempuserfields (fldname varchar(50), fldtype varchar(1), "
        "fldwidth numeric(5,0), fldordno numeric(5,0))",
        "create table qvtempuserfields (fldname varchar2(50), fldtype varchar2(1), "
        "fldwidth numeric(5,0), fldordno numeric(5,0))"));
  }
  statements.push_back("alter table qvusers add workflow " + varchar1);
  // Existing users take their workflow value from build. The column is added by the statement
  // before, so the order of these two matters.
  statements.push_back("update qvusers set workflow = build");
  statements.push_back("alter table tstructs add workflow " + varchar1);
  if (existed) {
    try {
      std::unique_ptr<TXDS> users = qvp->dbm->GetXDS();
      users->SetBuffered(true);
      // The rows are not walked: the query is opened for its column descriptions, from which each
      // field's width is taken.
      users->SetSqlText("select * from qvusers");
      users->open();
      std::unique_ptr<TXDS> fields = qvp->dbm->GetXDS();
      fields->SetBuffered(true);
      fields->SetSqlText("select fldname from qvtempuserfields");
      fields->open();
      // Counts just the fields that qvusers has as columns, so the order numbers have no gaps.
      // With the fields a, x and b, where x is no column of qvusers, a gets 1 and b gets 2, while
      // x keeps its row without type, width or number.
      int n = 1;
      for (; !fields->eof(); fields->next()) {
        const std::string fldname = fields->fieldbyname("fldname").AsString();
        const auto column = users->findfield(fldname);
        if (!column) continue;
        // These updates come after the alter statements in the list, because they set the columns
        // those add. A column of size 50 gives fldwidth=50, and the type is 'C' for each field.
        statements.push_back("update qvtempuserfields set fldtype = 'C', fldwidth=" +
                             std::to_string(column->Column().size) + ", fldordno=" +
                             std::to_string(n) + " where fldname = " + step.Quoted(fldname));
        ++n;
      }
      users->close();
      fields->close();
    } catch (const std::exception& e) {
      Trace(e.what());
      // Leaves before RunList, so when the fields can't be read none of the collected statements
      // is run, the alter statements included.
      return;
    }
  }
  step.RunList(statements, TTraceForm::Full);
}

void TupdateMgr::adddelegatetable() {
  TUpgradeStep step = Step();
  Trace("Creating qvdelegateusers table");
  // There is no key, so one user may hand over to the same other user for several periods. In the
  // Oracle text the lengths count bytes, so names with multi-byte characters reach the limit
  // sooner.
  const std::string generic =
      "create table QVDELEGATEUSERS (FROMUSER VARCHAR(50), TOUSER VARCHAR(50), "
      "FROMDATE DATETIME, TODATE DATETIME)";
  step.Run(step.OracleFallback(generic, generic,
                               "create table QVDELEGATEUSERS (FROMUSER VARCHAR2(50 BYTE), "
                               "TOUSER VARCHAR2(50 BYTE), FROMDATE DATE, TODATE DATE)"),
           TTraceForm::Message);
}

}  // namespace qv
