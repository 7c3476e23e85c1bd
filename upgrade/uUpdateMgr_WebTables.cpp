// TupdateMgr: the steps of version 9.6.0.0 for the digital signature, the
// report links and the web client: the signature configuration, transaction
// and mail tables with their keys, the report-link flag and details, and the
// icon menu, saved views, SMS queue and quick-link tables.
#include <string>
#include <vector>

#include "foundation/uGeneralFunctions.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// The text to replace must match the constants below exactly: if a column such as QvQuickLinksID
// INT is respelled there, the replacement finds nothing and the statement keeps the wrong type.
std::string Replaced(const std::string& s, const std::string& from, const std::string& to) {
  return TGeneralFunctions::FindAndReplace(s, from, to);
}

// The table constants begin at the table name, without "create table", so that a caller can put a
// schema in front of it. Their types are in a general spelling that each step adapts to its
// engine.
constexpr const char* kSignConfig =
    "QvDSignConfig (STRANSID VARCHAR(5), DOCTYPE VARCHAR(30), PRINTDOCNAME VARCHAR(50), "
    "DOCNAMEFIELD VARCHAR(50), USERNAME VARCHAR(30), ROLENAME VARCHAR(50), ORDNO NUMERIC(5))";
// A chain's rows carry the record they belong to.
constexpr const char* kSignTrans =
    "QvDSignTrans (STRANSID VARCHAR(5), DOCTYPE VARCHAR(30), DOCDATE DATETIME, DOCUMENTNAME "
    "VARCHAR(50), USERNAME VARCHAR(30), ORDNO NUMERIC(5), STATUS NUMERIC(1), SIGNEDON DATETIME, "
    "RECORDID NUMERIC(16))";
// The mail table without its key column.
constexpr const char* kSignMailColumns =
    "FILENAME VARCHAR(50), SUBJECT VARCHAR(500), MAILCONTENT VARCHAR(4000), SMSCONTENT "
    "VARCHAR(300))";
// Added to both signature tables, one alter statement for each column.
constexpr const char* kSignColumns[] = {"MAILID VARCHAR(30)", "MOBILENO VARCHAR(10)",
                                        "SENDMAIL VARCHAR(1)", "SENDSMS VARCHAR(1)"};

// FILTERVALUES is written as VARCHAR(MAX), which only MS SQL understands; the step has to replace
// it for the other engines.
constexpr const char* kOmnilens =
    "QvOmnilensDet (REPID VARCHAR(50), IVNAME VARCHAR(15), QV_USER VARCHAR(30), USERNAME "
    "VARCHAR(200), PASSWORD VARCHAR(200), COMPANYNAME VARCHAR(200), REPORTNAME VARCHAR(200), "
    "FILTERNAME VARCHAR(200), FILTERVALUES VARCHAR(MAX), REPORTTYPE VARCHAR(1), PRIMARY KEY "
    "(REPID))";

constexpr const char* kIconMenu =
    "Qviconmenu (parentPageName VARCHAR(50) NOT NULL, iconName VARCHAR(50) NULL, PRIMARY KEY "
    "(parentPageName))";
constexpr const char* kMyViews =
    "Qvmyviews (viewname VARCHAR(50) NOT NULL, iname VARCHAR(10) NOT NULL, username VARCHAR(50) "
    "NOT NULL, params VARCHAR(MAX) NULL, filtercond VARCHAR(MAX) NULL, sortcond VARCHAR(50) NULL, "
    "hiddencols VARCHAR(MAX) NULL)";
// The SMS queue after its key column.
constexpr const char* kSmsColumns =
    "mobileno VARCHAR(10) NULL, msg VARCHAR(250) NULL, status NUMERIC(1) NOT NULL, senton "
    "DATETIME NULL, remarks VARCHAR(1000) NULL)";
constexpr const char* kQuickLinks =
    "QvQuickLinks (QvQuickLinksID INT, Name VARCHAR(100), LinkName VARCHAR(100), LinkURL "
    "VARCHAR(100), IconURL VARCHAR(100), LinkType VARCHAR(100))";

}  // namespace

// The three spellings are passed in the order Oracle, MS SQL, plain. Only the MS SQL one carries
// the project's schema, and only the Oracle one needs its types converted.
void TupdateMgr::AddStructureForDigitalSignature() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string ms = "create table " + ProjectSchema() + ".";
  const std::string plain = "create table ";
  std::vector<std::string> list;
  for (const char* table : {kSignConfig, kSignTrans})
    list.push_back(step.NamedNoMariaDb(OracleSpelling(plain + table), ms + table, plain + table));
  step.RunList(list, TTraceForm::Error);
}

void TupdateMgr::AlterQvPagesTableForOmnilens() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string schema = ProjectSchema() + ".";
  const std::string create = std::string("create table ") + kOmnilens;
  step.RunList({step.NamedNoMariaDb("alter table QVPAGES add OLENS VARCHAR2(1)",
                                    "alter table " + schema + "QVPAGES add OLENS VARCHAR(1)",
                                    "alter table QVPAGES add OLENS VARCHAR(1)"),
                step.NamedNoMariaDb(OracleSpelling(create),
                                    "create table " + schema + kOmnilens,
                                    Replaced(create, "VARCHAR(MAX)", "TEXT"))},
               TTraceForm::Error);
}

// Other engines leave before a list is built. The three that remain share the first two tables and
// differ mainly in how the SMS queue numbers its rows: Oracle gets a separate sequence, MS SQL an
// identity column and MySQL AUTO_INCREMENT.
void TupdateMgr::AddTablesForDOTNetChanges() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  if (!step.IsOracle() && !step.IsMsSql() && !step.IsMySqlOnly()) return;
  const std::string create = "create table " + ProjectSchema() + ".";
  // The positions matter, because the MySQL branch rewrites entry 1, the Qvmyviews statement.
  std::vector<std::string> list = {create + kIconMenu, create + kMyViews};
  if (step.IsOracle()) {
    // The column has no default and may not be null, so an insert on Oracle must supply recordid;
    // nothing in this list ties the sequence to it.
    list.push_back(create + "Qvsms (recordid NUMBER(16) UNIQUE NOT NULL, " + kSmsColumns);
    list.push_back("create sequence " + ProjectSchema() +
                   ".Qvsms_seq start with 1 increment by 1 nomaxvalue");
    list.push_back(create + Replaced(kQuickLinks, "QvQuickLinksID INT", "QvQuickLinksID NUMBER"));
    // Runs after the list is complete, so that the types from the shared constants are converted
    // as well, such as VARCHAR(MAX) in Qvmyviews.
    for (std::string& s : list) s = OracleSpelling(s);
  } else if (step.IsMsSql()) {
    list.push_back(create + "Qvsms (recordid NUMERIC(16) IDENTITY(1,1) UNIQUE NOT NULL, " +
                   kSmsColumns);
    list.push_back(create + kQuickLinks);
  } else {
    // MySQL has no VARCHAR(MAX). Of the statements collected so far only this one uses it, for
    // params, filtercond and hiddencols.
    list[1] = Replaced(list[1], "VARCHAR(MAX)", "TEXT");
    // MySQL demands that an AUTO_INCREMENT column be a key, which UNIQUE provides.
    list.push_back(create + "Qvsms (recordid INT(16) UNIQUE NOT NULL AUTO_INCREMENT, " +
                   kSmsColumns);
    list.push_back(create +
                   Replaced(kQuickLinks, "QvQuickLinksID INT", "QvQuickLinksID NUMERIC"));
  }
  step.RunList(list, TTraceForm::Error);
}

// The list must keep its order: first the mail table, then the QVPMAILID column in both signature
// tables, and last the foreign keys, which need both ends in place. On Oracle this makes 16
// statements: two for the mail table and its sequence, five columns for QvDSignConfig, seven for
// QvDSignTrans and two constraints.
void TupdateMgr::AlterStructureForDigitalSignature() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string schema = ProjectSchema() + ".";
  const bool oracle = step.IsOracle();
  std::vector<std::string> list;
  if (oracle || step.IsMsSql() || step.IsMySqlOnly()) {
    const std::string prefix = step.IsMsSql() ? schema : "";
    // MySQL numbers only integer columns by itself; the two referencing
    // columns take the same BIGINT, so that both foreign keys can be made.
    std::string key = "QVPMAILID NUMERIC(16)";
    if (oracle) {
      // UNIQUE is needed in each engine's version, because a foreign key can only refer to a
      // column that is unique or a primary key.
      list.push_back(OracleSpelling("create table QvDSignMail (QVPMAILID NUMERIC(16) NOT NULL "
                                    "UNIQUE, " + std::string(kSignMailColumns)));
      list.push_back("create sequence QvDSignMail_Seq start with 1 increment by 1 nomaxvalue");
    } else if (step.IsMsSql()) {
      list.push_back("create table " + prefix +
                     "QvDSignMail (QVPMAILID NUMERIC(16) IDENTITY(1,1) UNIQUE, " +
                     kSignMailColumns);
    } else {
      // Must stay the same type as the key in the create statement below.
      key = "QVPMAILID BIGINT";
      list.push_back("create table QvDSignMail (QVPMAILID BIGINT NOT NULL AUTO_INCREMENT UNIQUE, " +
                     std::string(kSignMailColumns));
    }
    for (const char* table : {"QvDSignConfig", "QvDSignTrans"}) {
      std::vector<std::string> columns{key};
      for (const char* c : kSignColumns) columns.push_back(c);
      // The temporary string makes this compare the text; two char pointers would be compared by
      // address.
      if (std::string(table) == "QvDSignTrans") {
        // A new row that leaves the status out gets 0 on Oracle and MS SQL but null on MySQL, so
        // code reading it has to accept both.
        const std::string zero = step.IsMySqlOnly() ? "" : " DEFAULT(0)";
        columns.push_back("MAILSTATUS NUMERIC(1)" + zero);
        columns.push_back("SMSSTATUS NUMERIC(1)" + zero);
      }
      for (const std::string& c : columns) {
        const std::string alter = "alter table " + prefix + table + " add " + c;
        list.push_back(oracle ? OracleSpelling(alter) : alter);
      }
    }
  }
  // The table name is part of the constraint name, as in FK_QvDSignConfig_QVPMAILID, which keeps
  // the two names distinct within one schema.
  for (const char* table : {"QvDSignConfig", "QvDSignTrans"})
    list.push_back("alter table " + schema + table + " add constraint FK_" + table +
                   "_QVPMAILID foreign key (QVPMAILID) references " + schema +
                   "QvDSignMail (QVPMAILID)");
  step.RunList(list, TTraceForm::Error);
}

}  // namespace qv
