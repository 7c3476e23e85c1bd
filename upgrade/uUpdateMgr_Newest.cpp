// TupdateMgr: the steps of versions 9.7.0.0 to 10.3.0.0: the MySQL
// connect-number sequence, the user debug flag, the workflow mail and
// approval columns, the form-property columns and tables and their refill,
// the cloud settings, home-page, widget, search-mode, mobile, web-log and
// web-service tables.
#include <exception>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructInTable.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeJournal.h"

namespace qv {

namespace {

// A statement with every occurrence of one text replaced.
std::string WithAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end. With
  // "nvarchar(" and "varchar(", "nvarchar(50), nvarchar(200)" becomes "varchar(50), varchar(200)".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The seven mail and approval columns of the workflow tables, in order: the
// table, the column and its MS SQL and Oracle types.
struct TWorkflowColumn {
  const char *table, *name, *type, *oracleType;
};
// Two steps read this table. AddFieldsInQvWorkflowTable joins the six qvworkflow rows in one
// statement; AddingFieldsInQvWorkflowTable probes all seven and adds the missing ones singly. A
// row added here changes both.
constexpr TWorkflowColumn kWorkflowColumns[] = {
    {"qvattachworkflow", "wf_reapproval", "varchar(1)", "varchar2(1)"},
    {"qvworkflow", "appemail", "varchar(1)", "varchar2(1)"},
    {"qvworkflow", "mailcontent", "text", "clob"},
    {"qvworkflow", "chkms", "varchar(1)", "varchar2(1)"},
    {"qvworkflow", "url", "varchar(200)", "varchar2(200)"},
    {"qvworkflow", "attach", "varchar(75)", "varchar2(75)"},
    {"qvworkflow", "auth", "varchar(1)", "varchar2(1)"},
};

// The 35 columns the form-field mirror gained; DispDet and DepFlds come
// last on MySQL.
constexpr const char* kFieldColumns[] = {
    "AllowEmpty VarChar(1)",     "AllowDuplicate VarChar(1)", "TabStop Varchar(1)",
    "SetCarry Varchar(1)",       "ApplyComma Varchar(1)",     "OnlyPositive Varchar(1)",
    "ClientValidate Varchar(1)", "Mask Varchar(25)",          "Pattern Varchar(25)",
    "Hint Varchar(50)",          "PWordChar Varchar(1)",      "SrcKey Varchar(1)",
    "SgWidth Varchar(50)",       "SgHeight numeric(5)",       "CField VarChar(50)",
    "SrcTrans VarChar(5)",       "SCol numeric(2)",           "LinkField Varchar(50)",
    "Suggestive Varchar(1)",     "CType Varchar(2)",          "DispType Varchar(1)",
    "Sep VarChar(1)",            "Font Varchar(35)",          "Color Varchar(20)",
    "RefreshOnSave Varchar(1)",  "SearchSQL Varchar(4000)",   "DispDet Varchar(500)",
    "DepFlds varchar(3000)",     "ParentFlds varchar(3000)",  "ListValues Varchar(300)",
    "AutoGenDet varchar(250)",   "TableName VarChar(50)",     "Asgrid varchar(1)",
    "autoselect varchar(1)",     "frmno numeric(2)",
};

// Purpose must keep its capital letter and stand directly before its type: the Oracle branch of
// AddFieldsForTstructProps searches the spelled text for "Purpose NCLOB" to make it a CLOB.
constexpr const char* kTStructs =
    "create table QvpTStructs (TStruct Varchar(5), Caption Varchar(50), SaveCtrlFld Varchar(50), "
    "DelCtrlFld Varchar(50), TrackChanges Varchar(1), Attach Varchar(1), SearchCond "
    "Varchar(1000), ListView Varchar(1), SchemaName Varchar(25), WorkFlow Varchar(1), Purpose "
    "text, Traceability Varchar(1), AllFlds Varchar(1), TrackFlds Varchar(2500), AllUsers "
    "Varchar(1), TrackUsers Varchar(4000), updatedon varchar(25))";

// The body of the MySQL connect-number function. The row is locked while it
// is read, so that two sessions drawing at once never get the same number.
constexpr const char* kNextValBody =
    "BEGIN\n"
    "DECLARE cur_val int(4);\n"
    "SELECT cur_value INTO cur_val FROM ConnectNoSeq WHERE name = seq_name FOR UPDATE;\n"
    "IF cur_val IS NOT NULL THEN\n"
    "UPDATE ConnectNoSeq SET cur_value = IF((cur_value + increment) > max_value OR (cur_value + "
    "increment) < min_value, IF(cycle = TRUE, IF((cur_value + increment) > max_value, min_value, "
    "max_value), NULL), cur_value + increment) WHERE name = seq_name;\n"
    "END IF;\n"
    "RETURN cur_val;\n"
    "END";

}  // namespace

// Probes for the table, its row and the function, collects the statements for whatever is missing
// and then runs them in that order. It uses its own dataset instead of the step's Run, and an
// error is logged and thrown on to the caller.
void TupdateMgr::CreateMySqlSequence() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  // MariaDB's database manager draws its connect numbers from the same function.
  if (!step.IsMySql()) return;
  const std::string schema = ProjectSchema();
  // One dataset serves the probes and the statements alike, so it has to be closed after each
  // probe before its SQL text is set again.
  std::unique_ptr<TXDS> x = qvp->dbm->GetXDS();
  x->SetBuffered(true);
  // Returns the count as text, which is why the callers compare with "0". The query must name its
  // column n.
  auto count = [&](const std::string& sql) {
    x->CDS().SetSqlText(sql);
    x->CDS().open();
    const std::string n = x->CDS().fieldbyname("n").AsString();
    x->close();
    return n;
  };
  // Each part is made when it is missing, so that a run ended after the
  // table still gets the counter's row and the function.
  try {
    // Until the row is dealt with, a filled list also means that the table is still to be created.
    std::vector<std::string> statements;
    if (!qvp->TableFound(TSqlName::Checked(schema + ".ConnectNoSeq")))
      statements.push_back(
          "create table " + schema +
          ".ConnectNoSeq (name VARCHAR(100) NOT NULL, increment INT(4) NOT NULL DEFAULT 1, "
          "min_value INT(4) NOT NULL DEFAULT 1, max_value INT(4) NOT NULL DEFAULT 9999, cur_value "
          "INT(4) DEFAULT 1, cycle BOOLEAN NOT NULL DEFAULT TRUE, PRIMARY KEY (name))");
    // The order of the two tests matters. When the table's create is only waiting in the list, the
    // count would query a table that does not exist yet; the first test keeps it from running.
    if (!statements.empty() ||
        count("select count(*) as n from " + schema + ".ConnectNoSeq where name = 'connectno'") == "0")
      statements.push_back("insert " + schema + ".ConnectNoSeq ( name ) VALUES ('connectno');");
    // The function returns the value it read and stores the following one: a new row hands out 1
    // and then holds 2. At 9999 the next step would pass max_value, so with cycle set the row goes
    // back to 1. An unknown name gives NULL and changes nothing.
    if (count("select count(*) as n from information_schema.routines where routine_schema = " +
              step.Quoted(schema) + " and lower(routine_name) = 'nextval'") == "0")
      statements.push_back("CREATE FUNCTION  " + schema + ".nextval(seq_name VARCHAR(30)) RETURNS int(4)\n" +
                           "NOT DETERMINISTIC\n" + kNextValBody);
    for (const std::string& sql : statements) {
      // Reported before it runs, so a listener also sees a statement that then fails.
      if (OnStatement) OnStatement(sql);
      x->CDS().SetSqlText(sql);
      x->CDS().execsql();
    }
  } catch (const std::exception& e) {
    // Logged before the dataset is closed. The bare throw below passes on the same exception with
    // its type kept, so the caller learns that the sequence is not complete.
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uAppTables\\CreateMySqlSequence - " + e.what());
    x->close();
    throw;
  }
  x->close();
}

// Adds the column and sets it to T for all users once. The journal tells three cases apart: no
// column, so do both parts; a column without a note, so leave the users' flags as they are; a note
// left behind, so do both parts again.
void TupdateMgr::AddDebugFldInQvusersTable() {
  TUpgradeStep step = Step();
  Trace("Creating/Altering Qvusers tables");
  if (!step.IsMsSql() && !step.IsMySql() && !step.IsOracle()) return;
  // The users' flag is set when this step adds the column; noted first, so
  // that a run ended between the two still sets it.
  TUpgradeJournal journal(*qvp);
  // Stage, Note and Done must use the same key. With another text, a note left by an interrupted
  // run would no longer be found.
  constexpr const char* kKey = "AddDebugFldInQvusersTable";
  const bool resumed = journal.Stage(kKey) == "column";
  // The column is there and no run was interrupted, so the flags may have been changed since;
  // setting them all to T would overwrite that.
  if (!resumed && qvp->FieldFound("debug", "qvusers")) return;
  if (!resumed) journal.Note(kKey, "column");
  // The result is not looked at, because on a resumed run the column may be there already and the
  // alter is then refused. What counts is whether the update below succeeds.
  step.Run(step.IsOracle() ? "alter table qvusers add debug varchar2(1)"
                           : "alter table qvusers add debug varchar(1)",
           TTraceForm::Full);
  // Leaves before Done, so the note stays and the next run tries the update again.
  if (!step.Run("update qvusers set debug='T'", TTraceForm::Full))
    return Fail("The users' debug flag was not set");
  // Without this the next run would count as resumed and set every user's flag to T once more.
  journal.Done(kKey);
}

// Adds seven columns to qvworkflow in one statement. If one of them is there already the server
// refuses the whole statement, and none of the others is added by it.
void TupdateMgr::AddFieldsInQvWorkflowTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  std::string columns;
  for (const TWorkflowColumn& c : kWorkflowColumns) {
    // Compared as a std::string, since comparing two char pointers would compare addresses and not
    // text.
    if (std::string(c.table) != "qvworkflow") continue;
    columns += std::string(columns.empty() ? "" : ", ") + c.name + " " +
               (type == "oracle" ? c.oracleType : c.type);
  }
  // In the table above wf_reapproval belongs to qvattachworkflow and was passed over by the loop,
  // so it is added by hand for qvworkflow. The list is never empty here, so the leading comma is
  // right.
  columns += type == "oracle" ? ", wf_reapproval varchar2(1)" : ", wf_reapproval varchar(1)";
  std::string statement;
  // MySQL and Oracle take the column list in brackets, "add (a varchar(1), b text)"; MS SQL takes
  // it without them.
  if (type == "mysql" || type == "oracle")
    statement = "Alter table qvworkflow add (" + columns + ")";
  else if (type == "ms sql")
    statement = "Alter table qvworkflow add " + columns;
  step.Run(statement, TTraceForm::Full);
}

// Collects the changes for the mirror tables found in the project, runs them as one list and then
// opens the way for UpdateStructTablesforQuvex98 through the flag. Tables that are missing are
// passed over, except QvpTStructs, which is created.
void TupdateMgr::AddFieldsForTstructProps() {
  // Taken back first, so that an exception on the way leaves it false and the refill does not run
  // on half-changed tables.
  structtablescreatedforqvp98 = false;
  TUpgradeStep step = Step();
  Trace("Creating/Altering fields for tstruct properties");
  const bool oracle = step.IsOracle();
  std::vector<std::string> list;
  if (oracle || step.IsMsSql() || step.IsMySql()) {
    // For statements whose engines differ just in type names: Oracle gets the converted text, the
    // others the text as written.
    auto spelt = [oracle](const std::string& s) { return oracle ? OracleSpelling(s) : s; };
    if (qvp->TableFound("qvpdc")) {
      list.push_back(spelt("alter table qvpdc add Addrow varchar(1)"));
      list.push_back(spelt("alter table qvpdc add DeleteRow Varchar(1)"));
      // Written out for each side because the length differs too, 2000 against 4000, and not just
      // the type name.
      list.push_back(oracle ? "alter table qvpdc add purpose varchar2(2000)"
                            : "alter table qvpdc add purpose varchar(4000)");
    }
    if (qvp->TableFound("QvpPopDc"))
      list.push_back(spelt("alter table QvpPopDc add ShowButtons varchar(30)"));
    if (qvp->TableFound("qvpflds")) {
      // `all` gathers the 35 columns, separated by commas, for Oracle and MS SQL. `first` gathers
      // 33 of them for MySQL, each with its own "add column".
      std::string all, first;
      for (const char* column : kFieldColumns) {
        all += std::string(all.empty() ? "" : ", ") + column;
        // The name is the text before the first blank: "AllowEmpty VarChar(1)" gives "AllowEmpty".
        // An entry in kFieldColumns must therefore start with its name and have a blank after it.
        const std::string name = std::string(column).substr(0, std::string(column).find(' '));
        if (name != "DispDet" && name != "DepFlds")
          first += std::string(first.empty() ? "" : ",") + "add column " + column;
      }
      if (oracle) {
        list.push_back("alter table qvpflds add (" + OracleSpelling(all) + ")");
      } else if (step.IsMsSql()) {
        list.push_back("alter table qvpflds add " + all);
      } else {
        // MySQL gets two statements. The second adds the two columns the loop left out, so a
        // column held back in the loop has to be named there as well.
        list.push_back("alter table qvpflds " + first);
        list.push_back(
            "alter table qvpflds add column DispDet Varchar(500),add column DepFlds varchar(3000)");
      }
    }
    // The one table here that is created when missing instead of altered when found. For Oracle
    // the NCLOB that the spelling gives Purpose is turned into CLOB.
    if (!qvp->TableFound("QvpTStructs"))
      list.push_back(oracle ? WithAll(OracleSpelling(kTStructs), "Purpose NCLOB", "Purpose CLOB")
                            : std::string(kTStructs));
    if (qvp->TableFound("qvpfillgrid")) {
      list.push_back(spelt("alter table qvpfillgrid add GFld varchar(50)"));
      list.push_back(spelt("alter table qvpfillgrid add PList varchar(200)"));
    }
    // Not passed through spelt: numeric(2) is accepted by all three engines, so they share one
    // text.
    if (qvp->TableFound("qvpmdmaps")) list.push_back("alter table qvpmdmaps add masdec numeric(2)");
    if (qvp->TableFound("qvpgenmapdtl"))
      list.push_back("alter table qvpgenmapdtl drop column Field");
    if (qvp->TableFound("IVIEWMAIN"))
      list.push_back(spelt("alter table IVIEWMAIN add viewtype varchar(15)"));
  }
  step.RunList(list, TTraceForm::Full);
  // Set once the list has been run, and also when it was empty because the engine is none of the
  // three.
  structtablescreatedforqvp98 = true;
}

// Sends four statements on Oracle, MS SQL and MySQL; on another engine it writes the trace line
// and stops. The texts are written with varchar and numeric and converted for Oracle at the end.
void TupdateMgr::CreateTstructTables() {
  TUpgradeStep step = Step();
  Trace("Creating Tstruct related tables");
  const bool oracle = step.IsOracle();
  if (!oracle && !step.IsMsSql() && !step.IsMySql()) return;
  const std::string s = "create table " + ProjectSchema() + ".";
  // These two are sent without a probe, so on a database that already has them the server refuses
  // the create.
  std::vector<std::string> list{
      s + "qvp_formload (tstruct varchar(5), context varchar(20), fieldname varchar(30), fldsql "
          "varchar(4000), frmno numeric(3), active varchar(5), userdefined varchar(5))",
      s + "qvp_dependent (tstruct varchar(5), parentfield varchar(30), childfield varchar(30), "
          "dependenttype varchar(5), frmno numeric(3), fldsql varchar(4000), active varchar(5), "
          "userdefined varchar(5))"};
  // An existing qvp_params keeps its rows and gains just dirparam; a new one is created with
  // dirparam as its last column. Both ways end with the column there.
  list.push_back(qvp->TableFound("qvp_params")
                     ? "alter table qvp_params add dirparam varchar(1)"
                     : s + "qvp_params (tstruct varchar(5), context varchar(20), childfield "
                           "varchar(30), paramname varchar(30), paramtype varchar(30), allrows "
                           "varchar(5), frmno numeric(3), fldsql varchar(4000), active "
                           "varchar(5), userdefined varchar(5), dirparam varchar(1))");
  list.push_back(s + "qv_user_settings (username varchar(50), ir_config varchar(4000), "
                     "appsettings varchar(4000))");
  // Done after the list is complete, so a statement added above is converted too and must be
  // written in the common spelling.
  if (oracle)
    for (std::string& statement : list) statement = OracleSpelling(statement);
  step.RunList(list, TTraceForm::Full);
}

// Replaces the primary key of qvattachworkflow by one on wkid and transid. Rows that repeat such a
// pair, or have a null in it, make the server refuse the new key.
void TupdateMgr::AlterConstraintsinQvAttachWorkflowTable() {
  Trace("Creating/Altering constraints for qvattchworkflow table");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  std::vector<std::string> list;
  // MySQL drops a primary key without naming it, as a table has just one; MS SQL and Oracle need
  // the constraint's name.
  if (type == "mysql")
    list.push_back("ALTER TABLE qvattachworkflow DROP PRIMARY KEY");
  else if (type == "ms sql" || type == "oracle")
    list.push_back("ALTER TABLE qvattachworkflow DROP CONSTRAINT pk__qvattach_wkidtransid");
  // Comes after the drop, because a table cannot have two primary keys at once. Other engines got
  // no drop, so they get no new key either.
  if (!list.empty())
    list.push_back(
        "ALTER TABLE qvattachworkflow ADD CONSTRAINT pk__qvattach_wkidtransid PRIMARY KEY "
        "(wkid, transid)");
  step.RunList(list, TTraceForm::Full);
}

// Does nothing until AddFieldsForTstructProps has run to its end. The flag is held in memory and
// not in the database, so both steps have to run in the same session of the program.
void TupdateMgr::UpdateStructTablesforQuvex98() {
  if (!structtablescreatedforqvp98) return;
  FillFormMirrors();
}

// The unique pair is tranid and type. userid is not part of it, so two users cannot each have a
// row for the same tranid and type.
void TupdateMgr::AddQvpCloudDevSettingsTable() {
  TUpgradeStep step = Step();
  Trace("Creating QvpCloudDevSettings tables");
  // Ends with a comma and a blank, so that each engine can attach its own form of the value
  // column.
  const std::string columns = "userid nvarchar(50), tranid nvarchar(200), type nvarchar(50), ";
  std::vector<std::string> list;
  if (step.IsMsSql()) {
    // MS SQL names the unique constraint inside the create, as MySQL does below in its own words;
    // Oracle gets it as a second statement, which needs the table first.
    list = {"create table qvpclouddevsettings (" + columns +
            "value nvarchar(max), constraint qvpclouddevsettings_u01 unique "
            "nonclustered(tranid,type))"};
  } else if (step.IsOracle()) {
    // The bracket is part of the searched text, so just type names are touched: "nvarchar(50)"
    // becomes "varchar2(50)". The value column is attached afterwards and keeps its nclob.
    list = {"create table qvpclouddevsettings (" + WithAll(columns, "nvarchar(", "varchar2(") +
                "value nclob)",
            "alter table qvpclouddevsettings add constraint qvpclouddevsettings_u01 "
            "unique(tranid,type)"};
  } else if (step.IsMySql()) {
    list = {"create table qvpclouddevsettings (" + WithAll(columns, "nvarchar(", "varchar(") +
            "value text, unique key qvpclouddevsettings_u01(tranid,type))"};
  }
  step.RunList(list, TTraceForm::Full);
}

// Adds a column to each of two tables that must exist already, connections and quvexlog. Neither
// is probed for, so on a repeated run the server refuses the additions.
void TupdateMgr::AlterConnectionAndLogTable() {
  TUpgradeStep step = Step();
  Trace("Creating/Altering QvAudit tables");
  std::vector<std::string> list;
  if (step.IsMsSql() || step.IsMySql() || step.IsOracle())
    list = {step.IsOracle() ? "alter table connections add ip varchar2(20)"
                            : "alter table connections add ip varchar(20)",
            "alter table quvexlog add db_conntime numeric(10)"};
  step.RunList(list, TTraceForm::Full);
}

// Builds the home-page and widget tables from shared pieces, with the engine's types filled in by
// the lambdas below. Oracle gets sequences and no responsibility tables; the other two engines get
// responsibility tables and number their keys by themselves.
void TupdateMgr::CreateNodeRelatedTables() {
  Trace("Creating CreateNodeRelated Tables");
  TUpgradeStep step = Step();
  const std::string s = ProjectSchema() + ".";
  const std::string sales = "CREATE TABLE " + s +
                            "qvp_sales_data (first_name VARCHAR(50), country VARCHAR(50), "
                            "sales_year INT, sales_qty INT, sales_amount INT)";
  // The home-page columns between the key and ORDER_BY, the same in both
  // home-page tables.
  const std::string homeColumns =
      "TITLE VARCHAR(255), WIDGET_TYPE VARCHAR(255), CONTENT TEXT, TARGET VARCHAR(255), "
      "IS_PRIVATE VARCHAR(1) DEFAULT 'N', CREATED_BY VARCHAR(255), UPDATED_BY VARCHAR(255), "
      "RESPONSIBILITY VARCHAR(255), IS_DELETED VARCHAR(1) DEFAULT 'N', IS_LOCK VARCHAR(1) "
      "DEFAULT 'N', ";
  const std::string widgetColumns =
      "WIDGET_TYPE VARCHAR(50), SUB_TYPE VARCHAR(50), TITLE VARCHAR(255), SQLTEXT TEXT, "
      "TABLETEXT TEXT, ATTRIBUTES TEXT, CREATED_BY VARCHAR(255), ";
  // Per engine: the key column, the whole-number column, the key reference
  // and the time stamp type.
  struct TSpelling {
    // The values are given by position, so the order here must match the braces in the calls of
    // tables().
    std::string key, number, parent, stamp;
  };
  // Returns the creates in a fixed order that the callers index: 0 is the saved home page, 1 the
  // master and 2 the widget. Of these, the saved one alone has is_publish and a parent key.
  auto tables = [&](const TSpelling& t) {
    const std::string stamps = "CREATED_ON " + t.stamp + " DEFAULT CURRENT_TIMESTAMP, UPDATED_ON " +
                               t.stamp + " DEFAULT CURRENT_TIMESTAMP, ";
    return std::vector<std::string>{
        "CREATE TABLE " + s + "QV_HOMEBUILD_SAVED (HOMEBUILD_ID " + t.key + ", " + homeColumns +
            "ORDER_BY " + t.number + ", is_publish VARCHAR(1) DEFAULT 'N', PARENT_HOMEBUILD_ID " +
            t.parent + ", " + stamps + "IS_MIGRATED VARCHAR(1) DEFAULT 'N')",
        "CREATE TABLE " + s + "QV_HOMEBUILD_MASTER (HOMEBUILD_ID " + t.key + ", " + homeColumns +
            "ORDER_BY " + t.number + ", " + stamps + "IS_MIGRATED VARCHAR(1) DEFAULT 'N')",
        "CREATE TABLE " + s + "QV_WIDGET (WIDGET_ID " + t.key + ", " + widgetColumns + stamps +
            "CHARTTYPE VARCHAR(45), IS_MIGRATED VARCHAR(1) DEFAULT 'N')"};
  };
  // Makes a table that links a parent's key to a responsibility. separateKey chooses between
  // "HOMEBUILD_ID INT REFERENCES ..." and "HOMEBUILD_ID INT(10), FOREIGN KEY (HOMEBUILD_ID)
  // REFERENCES ...". MySQL has long accepted the short form without enforcing it, so there the
  // separate clause is what creates the link.
  auto responsibility = [&](const std::string& table, const std::string& key,
                            const std::string& parent, const std::string& keyType,
                            const std::string& idType, bool separateKey) {
    // Deleting a home page or a widget deletes its responsibility rows with it.
    const std::string reference =
        "REFERENCES " + s + parent + "(" + key + ") ON DELETE CASCADE";
    return "CREATE TABLE " + s + table + " (" + key + " " + keyType +
           (separateKey ? ", FOREIGN KEY (" + key + ") " : " ") + reference +
           ", RESPONSIBILITY VARCHAR(255), RESPONSIBILITY_ID " + idType + ")";
  };
  std::vector<std::string> list;
  if (step.IsMsSql() || step.IsMySql()) {
    const bool my = step.IsMySql();
    const std::vector<std::string> three =
        my ? tables({"INT(10) AUTO_INCREMENT PRIMARY KEY", "INT(10)", "INT(10)", "TIMESTAMP"})
           : tables({"INT IDENTITY(1,1) PRIMARY KEY", "INT", "INT", "datetime"});
    // The plain number type of the parent's key, without its automatic numbering. The two columns
    // of a foreign key have to agree in type.
    const std::string key = my ? "INT(10)" : "INT";
    // The order counts: a responsibility table refers to its parent, so it has to come after
    // QV_HOMEBUILD_MASTER, QV_HOMEBUILD_SAVED or QV_WIDGET.
    list = {sales,
            three[0],
            three[1],
            responsibility("QV_HOMEBUILD_RESPONSIBILITY", "HOMEBUILD_ID", "QV_HOMEBUILD_MASTER",
                           key, key, my),
            responsibility("QV_HOMEBUILD_SD_RESPONSIBILITY", "HOMEBUILD_ID", "QV_HOMEBUILD_SAVED",
                           key, key, my),
            three[2],
            responsibility("QV_WIDGET_RESPONSIBILITY", "WIDGET_ID", "QV_WIDGET", key, "INT", my)};
  } else if (step.IsOracle()) {
    // The key columns have no automatic numbering here, so an insert must supply the key itself;
    // the sequences made beside the tables can provide it.
    const std::vector<std::string> three =
        tables({"NUMBER(10,0) PRIMARY KEY", "NUMBER", "NUMBER(10,0)", "TIMESTAMP (6)"});
    auto sequence = [&](const std::string& name) {
      return "CREATE SEQUENCE " + s + name + " START WITH 1";
    };
    // The creates are converted from the common spelling, while the sequence statements are
    // already Oracle's own and are passed on as they are.
    list = {OracleSpelling(sales),
            OracleSpelling(three[0]),
            sequence("QV_HOMEBUILD_SAVED_SEQ"),
            OracleSpelling(three[1]),
            sequence("qv_homebuild_master_seq"),
            OracleSpelling(three[2]),
            sequence("qv_widg_seq")};
  }
  step.RunList(list, TTraceForm::Full);
}

// Creates three configuration tables, widens SearchDef and puts an index on all four. SearchDef is
// only altered, so it must be there already.
void TupdateMgr::CreateTablesForSearchMode() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const bool oracle = type == "oracle";
  if (!oracle && type != "ms sql" && type != "mysql") return;
  const std::string s = ProjectSchema() + ".";
  // The table gets the schema but the index name does not. The last call below ends as "create
  // index ord_Transid_ix_SearchDef on", the schema, then ".SearchDef (UserName, Transid)".
  auto index = [&](const std::string& name, const std::string& table, const std::string& cols) {
    return "create index " + name + " on " + s + table + " (" + cols + ")";
  };
  const std::string searchColumns = "RoleName Varchar(50), UserLevel Numeric(2), SMode Varchar(10)";
  // Each index follows the create of its table, as it cannot be made before it. The change to
  // SearchDef is the one entry that differs between MS SQL and MySQL: MS SQL takes the columns
  // without brackets.
  std::vector<std::string> list{
      "create table " + s +
          "QvAppConfig (OrdNo Numeric(5), RoleName Varchar(50), UserName Varchar(50), UserLevel "
          "Numeric(2), PropName Varchar(10), PropValue Varchar(4000))",
      index("ord_username_ix_qvappconfig", "QvAppConfig", "UserName"),
      "create table " + s +
          "QvTsUserConfig (RoleName Varchar(50), UserName Varchar(50), UserLevel Numeric(2), "
          "FormName Varchar(5), FieldName Varchar(50), PropName Varchar(10), PropValue "
          "Varchar(4000))",
      index("ord_Formname_ix_qvTsUserConfig", "QvTsUserConfig", "UserName, FormName"),
      "create table " + s +
          "QvIvUserConfig (RoleName Varchar(50), UserName Varchar(50), UserLevel Numeric(2), "
          "ReportName Varchar(10), ParamName Varchar(50), PropName Varchar(10), PropValue "
          "Varchar(4000))",
      index("ord_Reportname_ix_QvIvUserConfig", "QvIvUserConfig", "UserName, ReportName"),
      type == "ms sql" ? "alter table " + s + "SearchDef add " + searchColumns
                       : "alter table " + s + "SearchDef add (" + searchColumns + ")",
      index("ord_Transid_ix_SearchDef", "SearchDef", "UserName, Transid")};
  if (oracle)
    for (std::string& statement : list) statement = OracleSpelling(statement);
  step.RunList(list, TTraceForm::Full);
}

// Adds one column without looking for it first, so the server refuses the statement on a repeated
// run. Unlike the other steps here it asks for the Error form of trace and not the Full one.
void TupdateMgr::AddShortcutIntoQvPages() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const std::string alter = "ALTER TABLE " + ProjectSchema() + ".QvPages ADD shortcut ";
  if (type == "mysql" || type == "ms sql")
    step.Run(alter + "varchar(30) ", TTraceForm::Error);
  else if (type == "oracle")
    step.Run(alter + "varchar2(30) ", TTraceForm::Error);
}

// The same two columns are also in the list that AddFieldsInQvWorkflowTable adds. Where that
// statement succeeded earlier they exist already, and the server refuses both of these.
void TupdateMgr::AddFieldsForWorkflowMail() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  std::vector<std::string> list;
  if (type == "mysql" || type == "ms sql")
    list = {"alter table qvworkflow add attach varchar(75)",
            "alter table qvworkflow add auth varchar(1)"};
  else if (type == "oracle")
    list = {"alter table qvworkflow add attach varchar2(75)",
            "alter table qvworkflow add auth varchar2(1)"};
  step.RunList(list, TTraceForm::Full);
}

// Creates four tables from texts in MS SQL's spelling, which are then adapted: for MySQL just the
// long text columns of QVMCONNECTIONS, for Oracle all four statements.
void TupdateMgr::AddQuvexMobileTableChanges() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const bool oracle = type == "oracle";
  if (!oracle && type != "ms sql" && type != "mysql") return;
  const std::string c = "CREATE TABLE " + ProjectSchema() + ".";
  // Kept apart from the list because it is the one create with VARCHAR(MAX), in APPVARS and
  // TRANSIDLIST. MySQL has no such type and gets TEXT for both.
  std::string connections =
      c + "QVMCONNECTIONS (SESSIONID VARCHAR(50), LOGINTIME DATETIME, USERNAME VARCHAR(50), "
          "USERGROUP VARCHAR(250), GROUPNO NUMERIC(7), PROJECT VARCHAR(50), PAGEACCESS "
          "VARCHAR(250), APPVARS VARCHAR(MAX), USERROLES VARCHAR(250), TRANSIDLIST VARCHAR(MAX))";
  if (type == "mysql") connections = WithAll(connections, "VARCHAR(MAX)", "TEXT");
  std::vector<std::string> list{
      c + "QVMAUDIT (SESSIONID VARCHAR(30), USERNAME VARCHAR(50), LOGINTIME DATETIME, STATUS "
          "VARCHAR(20), REASON VARCHAR(150), OTHER VARCHAR(200), LOGOUTTIME DATETIME, NOLOGOUT "
          "VARCHAR(1))",
      connections,
      c + "QVMWSLOG (SESSIONID VARCHAR(30), USERNAME VARCHAR(50), CALLEDON DATETIME, STRUCTNAME "
          "VARCHAR(16), RECORDID NUMERIC(15), TIMETAKEN NUMERIC(10), DBTIMETAKEN NUMERIC(10), "
          "SERVICENAME VARCHAR(50), SERVICERESULT VARCHAR(200), CALLFINISHED DATETIME)",
      c + "QVMTRANSCONTROL (USERNAME VARCHAR(50), TRANSID VARCHAR(5), SESSIONID VARCHAR(30), "
          "RECORDID NUMERIC(16), LOADEDON DATETIME)"};
  if (oracle) {
    // Matches what OracleSpelling has produced, so it must be applied after it: "VARCHAR2(50)"
    // becomes "VARCHAR2(50 BYTE)". With BYTE the length counts bytes whatever the session's length
    // setting is. The expression is static so that it is compiled once.
    static const std::regex length(R"(VARCHAR2\((\d+)\))");
    for (std::string& statement : list)
      statement = WithAll(std::regex_replace(OracleSpelling(statement), length, "VARCHAR2($1 BYTE)"),
                          "NCLOB", "CLOB");
  }
  step.RunList(list, TTraceForm::Full);
}

// Chooses the type of LOGDETAILS by engine: TEXT on MySQL and MariaDB, CLOB on Oracle,
// VARCHAR(MAX) on MS SQL. A stored name other than these four sends nothing.
void TupdateMgr::AddQvpWebLogsTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const std::string create =
      "CREATE TABLE " + ProjectSchema() +
      ".QVPWEBLOGS (USERNAME VARCHAR(50), LOGTIME VARCHAR(50), TYPE VARCHAR(50), SESSIONID "
      "VARCHAR(50), IPADDRESS VARCHAR(20), LOGDETAILS VARCHAR(MAX))";
  // MariaDB is named beside MySQL because this step compares the stored name, which tells the two
  // apart.
  if (type == "mysql" || type == "mariadb")
    step.Run(WithAll(create, "VARCHAR(MAX)", "TEXT"), TTraceForm::Full);
  else if (type == "oracle")
    step.Run(WithAll(OracleSpelling(create), "NCLOB", "CLOB"), TTraceForm::Full);
  else if (type == "ms sql")
    step.Run(create, TTraceForm::Full);
}

// Three engines share one text and Oracle gets its spelling of it. The primary key allows one row
// for each pair of transid and iviewname and permits no null in either, so a row without a report
// still needs a value there.
void TupdateMgr::AddWSConfigTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const std::string create =
      "CREATE TABLE " + ProjectSchema() +
      ".QVPWS_CONFIG (transid varchar(8), iviewname varchar(8), fldname varchar(8), printformname "
      "varchar(8), versionno varchar(8), PRIMARY KEY (transid, iviewname))";
  if (type == "mysql" || type == "mariadb" || type == "ms sql")
    step.Run(create, TTraceForm::Full);
  else if (type == "oracle")
    step.Run(OracleSpelling(create), TTraceForm::Full);
}

// Can be repeated without refused statements, since it looks for each column before it asks for
// it. With appemail already there and the other six missing, six statements are sent. It also
// serves MariaDB, which AddFieldsInQvWorkflowTable does not name.
void TupdateMgr::AddingFieldsInQvWorkflowTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const bool oracle = type == "oracle";
  if (!oracle && type != "mysql" && type != "mariadb" && type != "ms sql") return;
  std::vector<std::string> list;
  for (const TWorkflowColumn& c : kWorkflowColumns) {
    // The table comes from the row, since wf_reapproval is looked for in qvattachworkflow and the
    // other six in qvworkflow.
    if (qvp->FieldFound(c.name, TSqlName::Checked(c.table))) continue;
    const std::string name = c.name;
    // The last one is written with two blanks before its type.
    list.push_back(std::string("alter table ") + c.table + " add " + name +
                   (name == "auth" ? "  " : " ") + (oracle ? c.oracleType : c.type));
  }
  step.RunList(list, TTraceForm::Full);
}

}  // namespace qv
