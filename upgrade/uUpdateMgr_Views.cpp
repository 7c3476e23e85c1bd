// TupdateMgr: the steps of the custom views, print names, PDF images,
// relations, page details and types, workflow tables, PDF flags of forms,
// workflow conditions, messages, user profiles and the upload type of
// publishing.
#include <exception>
#include <sstream>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structuretools/uUpdateDependencies.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeJournal.h"

namespace qv {

namespace {

// Creates or alters the tables for custom views, page details, workflows, messages and profiles,
// and fills new tables and columns from data already stored. The constants hold create statements
// in SQL Server form, which the methods respell for other engines before a TUpgradeStep runs them.
// Methods that carry data over read rows through the connection of qvp, take pages and forms as
// XML and write the result back. Run reports a refusal by its result while RunOrRaise throws, so
// the try blocks around the latter decide how much a failure ends.
constexpr const char* kCustomViews =
    "create table qvcustomviews (name varchar(25), caption varchar(25), props varchar(MAX), "
    "blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), "
    "primary key (name, blobno))";

constexpr const char* kWorkflow =
    "create table QvWorkflow (name varchar(10), caption varchar(25), rname varchar(15), props "
    "varchar(MAX), blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername "
    "varchar(25), wno numeric(4), primary key (name))";
constexpr const char* kAttachWorkflow =
    "create table QvAttachWorkflow (wkid varchar(15), transid varchar(5), condition varchar(MAX), "
    "condtext varchar(MAX), blobno numeric(3), updatedon varchar(25), readonly varchar(1), "
    "updusername varchar(25), primary key (wkid, transid))";
constexpr const char* kTasks =
    "create table Qvtasks (Fromwhom varchar(30), Towhom varchar(30), sname varchar(10), recordid "
    "numeric(16), status numeric(2), upddatetime varchar(30), message varchar(MAX))";
// Kept out of the statement list of Workflowrelated, which has to know whether it made this table
// itself before it seeds it.
constexpr const char* kUserLevelGroups =
    "create table qvuserlevelgroups (username varchar(30), usergroup varchar(30), startdate "
    "datetime, enddate datetime)";

// "condition" is a reserved word on MySQL and MariaDB, where the column is
// written quoted (the statement would fail there otherwise).
std::string ConditionColumn(const TUpgradeStep& step, std::string statement) {
  // Only a whole word counts: the match starts with a space and must be followed by a space or the
  // end of the text. In "set wf_condition = condition" the first name has an underscore before the
  // word and is passed over, while the last one is quoted.
  if (!step.IsMySql()) return statement;
  for (size_t at = statement.find(" condition"); at != std::string::npos;
       at = statement.find(" condition", at + 1)) {
    // The searched text is 10 long with its space; the replacement starts one later and covers the
    // 9 letters, so the space stays.
    const size_t end = at + 10;
    if (end == statement.size() || statement[end] == ' ')
      return statement.replace(at + 1, 9, "`condition`");
  }
  return statement;
}

// QVMESSAGE and QVMESSAGE_ARCHIVE share this layout, so a column added here reaches the two alike.
std::string MessageTable(const char* name) {
  return std::string("CREATE TABLE ") + name +
         " (MSGID NUMERIC(15), GROUPID NUMERIC(15), FROMWHOM VARCHAR(30), TOWHOM VARCHAR(30), "
         "FROMSTATUS NUMERIC(2), TOSTATUS NUMERIC(2), UPDDATETIME VARCHAR(30), READSTATUS "
         "NUMERIC(2), MESSAGE VARCHAR(4000), TOWHOMS VARCHAR(3000))";
}

// The object a page shows, as its page type (see UpdPageType).
std::string PageType(const pugi::xml_node root) {
  int containers = 0;
  std::string element, object;
  for (pugi::xml_node child : root.children()) {
    pugi::xml_attribute cat = child.attribute("cat");
    if (!cat) continue;
    const std::string kind = LowerCase(cat.value());
    if (kind == "cntr") {
      ++containers;
    } else if (!kind.empty() && std::string("tstructiviewtree").find(kind) != std::string::npos) {
      // The element name carries the object. From tstruct__ord comes ord, the text after the two
      // underscores; without them the first character is dropped, so tord gives ord as well. The
      // min keeps substr in range for an empty name. A later object replaces an earlier one.
      element = child.name();
      const size_t sep = element.find("__");
      object = Trim(sep == std::string::npos ? element.substr(std::min<size_t>(1, element.size()))
                                             : element.substr(sep + 2));
    }
  }
  // Two or more containers make a stem page whatever objects stand beside them, so this test comes
  // before the one for no object.
  if (containers >= 2) return "stem";
  if (element.empty()) return "";
  // The part before the underscores picks the letter: tstruct__ord becomes tord and view__sales
  // becomes isales. Another prefix gives the object alone, as does tord, whose whole name is taken
  // as the prefix.
  const std::string kind = element.substr(0, element.find("__"));
  if (kind == "tstruct") return "t" + object;
  if (kind == "view") return "i" + object;
  if (kind == "tree") return "r" + object;
  return object;
}

}  // namespace

void TupdateMgr::createqvcustomviews() {
  Trace("Creating qvcustomviews table");
  TUpgradeStep step = Step();
  const std::string ms = kCustomViews;
  std::string my = ms;
  // The replaced text, props varchar(MAX), is 18 long, so just the type changes. It must be found,
  // as replace throws for a position outside the string.
  my.replace(my.find("props varchar(MAX)"), 18, "props text");
  step.Run(step.OracleFallback(ms, my, OracleSpelling(ms)), TTraceForm::Message);
}

// SQL Server restricts altering a column that a primary key uses, so there the keys are looked up
// and dropped, the columns altered and the keys put back. The other engines get a plain modify.
void TupdateMgr::AlterPrintsTable() {
  TUpgradeStep step = Step();
  if (!step.IsMsSql()) {
    try {
      step.RunOrRaise("alter table prints modify (name varchar2(25),caption varchar2(25))");
      step.RunOrRaise("alter table printprops modify (name varchar2(25),caption varchar2(25))");
    } catch (const std::exception&) {
      // Widths already right, or an engine without this form: nothing to do.
    }
    return;
  }
  // Gives an empty name both for a table without a primary key and for a query that fails; the
  // caller then drops nothing and names the new key itself. The table must be passed in lower case
  // to match.
  auto keyName = [&](const char* table) {
    try {
      std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
      q->SetBuffered(true);
      q->SetSqlText(
          std::string("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE "
                      "type_desc LIKE 'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = '") +
          table + "'");
      q->open();
      return q->isempty() ? std::string() : q->fieldbyname("NameofConstraint").AsString();
    } catch (const std::exception&) {
      return std::string();
    }
  };
  const std::string prints = keyName("prints");
  const std::string printprops = keyName("printprops");
  // A failed drop does not end the step: the alters below are still tried, and their refusal is
  // what reaches Fail.
  try {
    if (!prints.empty()) step.RunOrRaise("Alter table prints Drop constraint " + prints);
    if (!printprops.empty())
      step.RunOrRaise("Alter table printprops Drop Constraint " + printprops);
  } catch (const std::exception&) {
  }
  try {
    for (const char* sql : {"Alter table prints alter column name varchar(25) not null",
                            "Alter table prints alter column caption varchar(25) not null",
                            "Alter table printprops alter column name varchar(25) not null",
                            "Alter table printprops alter column caption varchar(25) not null"})
      step.RunOrRaise(sql);
    // The key goes back under the name it had, or under a fixed one where none was found. It comes
    // after the alters because a primary key needs its columns to be not null.
    step.RunOrRaise("alter table printprops Add constraint " +
                    (printprops.empty() ? std::string("PK_printprops_008") : printprops) +
                    " Primary Key(name,blobno)");
    step.RunOrRaise("alter table prints Add constraint " +
                    (prints.empty() ? std::string("PK_ptints_009") : prints) +
                    " Primary Key(name,blobno)");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void TupdateMgr::alterpdfimagetable() {
  Trace("Alterting pdfimage table");
  TUpgradeStep step = Step();
  const bool msOrMy = step.IsMsSql() || step.IsMySql();
  step.RunList(msOrMy ? std::vector<std::string>{"alter table pdfimage alter column name "
                                                 "varchar(50)",
                                                 "alter table pdfimage alter column pdfname "
                                                 "varchar(50)"}
                      : std::vector<std::string>{"alter table pdfimage modify(name varchar2(50))",
                                                 "alter table pdfimage modify(pdfname "
                                                 "varchar2(50))"},
               TTraceForm::Message);
}

// Hands the work to the method of the same name in TUDependencies, which gets its provider before
// the call.
void TupdateMgr::UpdateDependencies() {
  TUDependencies dependencies;
  dependencies.Qvprovider = qvp;
  dependencies.UpdateDependencies();
}

void TupdateMgr::Createqvpagedetail() {
  Trace("Creating qvpagedetail table");
  TUpgradeStep step = Step();
  const std::string create = "create table qvpagedetail (name varchar(15),sname varchar(15),stype varchar(1))";
  step.Run(MsSqlOrOracle(step, create), TTraceForm::Message);
  Trace("Updating qvpagedetail table");
  std::unique_ptr<TXDS> pages = qvp->dbm->GetXDS();
  pages->SetBuffered(true);
  pages->SetSqlText("select name from qvpages");
  pages->open();
  for (; !pages->eof(); pages->next()) {
    const std::string name = pages->fieldbyname("name").AsString();
    TXmlDoc page = qvp->GetStructure("qvpages", name, "", "");
    try {
      // The rows of a page are removed before they are written, so running the step again does not
      // double them.
      step.RunOrRaise("delete from qvpagedetail where name = " + step.Quoted(name));
      for (pugi::xml_node child : page->document_element().children()) {
        const std::string cat = child.attribute("cat").value();
        std::string stype, sname;
        if (cat == "iview") {
          // An iview is taken by its name attribute, a tstruct or tree by transid. On page p1, a
          // child with cat tree and transid ab gives the row p1, ab, r.
          stype = "i";
          sname = child.attribute("name").value();
        } else if (cat == "tstruct" || cat == "tree") {
          stype = cat == "tstruct" ? "t" : "r";
          sname = child.attribute("transid").value();
        }
        // Children of another kind, and those whose attribute is absent or empty, make no row.
        if (stype.empty() || sname.empty()) continue;
        step.RunOrRaise("insert into qvpagedetail(name,sname,stype) values (" + step.Quoted(name) +
                        "," + step.Quoted(sname) + "," + step.Quoted(stype) + ")");
      }
    } catch (const std::exception&) {
      Trace("Error while updating from " + name);
    }
  }
}

void TupdateMgr::Workflowrelated() {
  TUpgradeStep step = Step();
  std::unique_ptr<TXDS> users = qvp->dbm->GetXDS();
  users->SetBuffered(true);
  users->SetSqlText("select * from Qvusers");
  users->open();
  Trace("Creating work flow related");
  const bool msOrMy = step.IsMsSql() || step.IsMySql();
  auto spelt = [&](const std::string& ms) { return MsSqlOrOracle(step, ms); };
  std::vector<std::string> statements = {
      spelt(kWorkflow),
      ConditionColumn(step, spelt(kAttachWorkflow)),
      spelt("alter table Qvusers add ReportingTo varchar(30)"),
      spelt(kTasks),
      spelt("alter table qvusergroups add roletype varchar(30)"),
      msOrMy ? "alter table connections alter column usergroup varchar(250)"
             : "alter table connections modify usergroup varchar2(250)",
      step.IsMsSql() ? "alter table connections add appvars varchar(MAX)"
      : msOrMy       ? "alter table connections add appvars Text"
                     : "alter table connections add appvars Nclob",
  };
  step.RunList(statements, TTraceForm::Message);
  // Memberships are seeded only into a table made here: on a table that was
  // there already they are the administrators' own and stay. The seeding is
  // noted before the table is made, so that a run ended between the two
  // still seeds it.
  TUpgradeJournal journal(*qvp);
  constexpr const char* kKey = "Workflowrelated";
  Whole([&] {
    // Four cases follow. No note but a table: nothing to do. No note and no table: note, create,
    // seed. A note without a table: create and seed. A note with a table: an earlier run got past
    // the create, so only the seeding is left.
    const bool resumed = !journal.Stage(kKey).empty();
    const bool there = qvp->TableFound("qvuserlevelgroups");
    if (!resumed && there) return;
    if (!resumed) journal.Note(kKey, "seed");
    if (!there && !step.Run(spelt(kUserLevelGroups), TTraceForm::Message)) {
      // The create was refused, so the note is closed; left open, it would let a later run empty
      // and seed a table made by other means.
      journal.Done(kKey);
      return;
    }
    // Taken once from the server's clock, so the memberships share one startdate; enddate stays
    // null.
    const std::string now = step.Quoted(TGeneralFunctions::ConvertToDBDateTime(
        qvp->dbm->Connection->StoredDbType, qvp->dbm->GetServerDateTime()));
    // The delete leads the list, so seeding twice leaves the same memberships as seeding once.
    // With no users the table is just emptied.
    std::vector<std::string> seed = {"delete from qvuserlevelgroups"};
    for (users->first(); !users->eof(); users->next())
      seed.push_back("insert into qvuserlevelgroups(username,usergroup,startdate) values(" +
                     step.Quoted(users->fieldbyname("username").AsString()) + "," +
                     step.Quoted(users->fieldbyname("usergroup").AsString()) + "," + now + ")");
    // The memberships go in together: a run ended among them seeds them all again.
    TQvProvider::InOwnTransaction(*qvp->dbm, [&] { step.RunList(seed, TTraceForm::Message); });
    // Closed only after the rows are in: if a run ends between the two, the next one finds the
    // note and the table and seeds again.
    journal.Done(kKey);
  });
}

// A form with several layouts is changed once, as the query is distinct. It is stored under the
// name in its root element, not under the transid it was read by. An exception ends the whole
// loop, so forms after the failing one are not reached.
void TupdateMgr::updatepdfflagtotstructsxml() {
  Trace("Updating pdf Attributes for TStructs");
  Trace("Reading pdfprops table");
  try {
    std::unique_ptr<TXDS> forms = qvp->dbm->GetXDS();
    forms->SetBuffered(true);
    forms->SetSqlText("select distinct transid from pdfprops where blobno = 1");
    forms->open();
    while (!forms->eof()) {
      StepProgress();
      TXmlDoc form = qvp->GetStructure("tstructs", forms->fieldbyname("transid").AsString(), "", "");
      pugi::xml_node root = form->document_element();
      SetAttribute(root, "pdf", "yes");
      const std::string name = root.attribute("name").value();
      const std::string caption = root.attribute("caption").value();
      qvp->SetStructure("tstructs", name, caption, *form, false);
      Trace("PDF attributes is set for TStruct " + caption + " - " + name);
      forms->next();
      StepProgress();
    }
  } catch (const std::exception& e) {
    Trace(std::string("error encounterd while executing ") + e.what());
  }
}

void TupdateMgr::UpdPageType() {
  Trace("Creating qvpagedetail table");
  TUpgradeStep step = Step();
  step.Run(step.IsMsSql() || step.IsMySql() ? "alter table qvpages add pagetype varchar(15)"
                                                       : "alter table qvpages add pagetype varchar2(15)",
           TTraceForm::Message);
  try {
    std::unique_ptr<TXDS> pages = qvp->dbm->GetXDS();
    pages->SetBuffered(true);
    pages->SetSqlText("select name,caption from qvpages where blobno =1");
    pages->open();
    for (; !pages->eof(); pages->next()) {
      try {
        std::ostringstream memo;
        qvp->dbm->ReadMemo("props", "qvpages",
                           "name = " + step.Quoted(pages->fieldbyname("name").AsString()), memo);
        TXmlDoc page = ParseXmlText(memo.str());
        pugi::xml_node root = page->document_element();
        // The update goes by the name attribute of the page's root, which has to equal the name
        // column for the row to get its type. The inner try keeps one bad page from ending the
        // loop.
        step.RunOrRaise("update qvpages set pagetype=" + step.Quoted(PageType(root)) +
                        " where name = " + step.Quoted(root.attribute("name").value()));
      } catch (const std::exception&) {
        // An unreadable page keeps its page type.
      }
    }
  } catch (const std::exception&) {
  }
}

// The new column must exist before the copy runs, and the old one is kept. Only the second
// statement needs ConditionColumn, as wf_condition is not a reserved word.
void TupdateMgr::updateqvattachworkflow() {
  Trace("updating qvattachworkflow table");
  TUpgradeStep step = Step();
  step.RunList({step.OracleOrGeneric("alter table qvattachworkflow add wf_condition Nclob",
                                     "alter table qvattachworkflow add wf_condition varchar(MAX)"),
                ConditionColumn(step, "update qvattachworkflow set wf_condition = condition")},
               TTraceForm::Message);
}

void TupdateMgr::createqvmessagetable() {
  Trace("Creating qvmessage table");
  TUpgradeStep step = Step();
  std::vector<std::string> statements;
  for (const char* table : {"QVMESSAGE", "QVMESSAGE_ARCHIVE"})
    statements.push_back(
        step.OracleOrGeneric(OracleSpelling(MessageTable(table)), MessageTable(table)));
  step.RunList(statements, TTraceForm::Message);
}

// The two forms differ in the large text type, Nclob and longtext, while the image is a blob in
// both.
void TupdateMgr::createuserprofiletables() {
  Trace("Creating User Profile  tables");
  TUpgradeStep step = Step();
  step.RunList(
      {step.OracleOrGeneric("create table qvuserprofile (username varchar2(50), userprofile "
                            "Nclob, blobno number(3))",
                            "create table qvuserprofile (username varchar(50), userprofile "
                            "longtext, blobno numeric(3))"),
       step.OracleOrGeneric("create table qvuserprofileimage (username varchar2(50), userimage "
                            "blob, blobno number(3))",
                            "create table qvuserprofileimage (username varchar(50), userimage "
                            "blob, blobno numeric(3))")},
      TTraceForm::Message);
}

// Without a type name for the engine the step ends before it touches the table. The default serves
// rows added later, and the update sets each row already there to FTP, overwriting what it held.
void TupdateMgr::AlterPublishPropsTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string table = qvp->dbm->Connection->ProjectName + ".PublishProps";
  const std::string add = "ALTER TABLE " + table + " ADD UPLOADTYPE ";
  const std::string type = step.Named("VARCHAR2(4)", "VARCHAR(4)", "VARCHAR(4)");
  if (type.empty()) return;
  step.RunList({add + type + " DEFAULT 'FTP' ", "UPDATE " + table + " SET UPLOADTYPE = 'FTP' "},
               TTraceForm::Error);
}

}  // namespace qv
