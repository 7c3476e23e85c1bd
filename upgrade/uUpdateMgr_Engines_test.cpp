// What the steps run per engine (by their statement texts, the engines that
// cannot run here included), and a whole walk on MariaDB from an empty schema.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "upgrade/uInboxDefinitions.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Checks what the upgrade sends to each kind of database and what a complete upgrade leaves in an
// empty one. The first test pretends to be connected to one engine after another and compares
// statement texts, so engines that cannot run here are covered too. The second drops every table
// of the MariaDB schema, lets execUpdate walk through the steps and compares the resulting
// columns, types and rows with fixed lists. The helpers run a step and then pick a statement from
// the list it recorded.
class UpgradeEnginesTest : public TUpgradeStepsTest {
 protected:
  // The first statement the step hands to the database ("" when none).
  std::string First(const std::string& step) {
    // The step runs anew on each call, so two calls do not look at the same run. The recorded list
    // stays in place afterwards, which lets a failing check print it.
    RunStep(step);
    return statements.empty() ? std::string() : statements.front();
  }
  std::string Last(const std::string& step) {
    RunStep(step);
    return statements.empty() ? std::string() : statements.back();
  }
  std::string At(const std::string& step, size_t index) {
    RunStep(step);
    // An index past the end gives an empty string, which fails the comparison instead of reading
    // outside the list.
    return index < statements.size() ? statements[index] : std::string();
  }
};

TEST_P(UpgradeEnginesTest, StatementsPerEngineAndTypeReading) {
  const std::string msPdf =
      "CREATE TABLE PDFIMAGE (NAME VARCHAR(50), PDFNAME VARCHAR(20), IMG VARBINARY(MAX), BLOBNO "
      "NUMERIC(3))";
  const std::string oraPdf =
      "CREATE TABLE PDFIMAGE (NAME VARCHAR2(50), PDFNAME VARCHAR2(20), IMG BLOB, BLOBNO NUMBER(3))";
  const std::string myPdf =
      "CREATE TABLE PDFIMAGE (NAME VARCHAR(50), PDFNAME VARCHAR(20), IMG LONGBLOB, BLOBNO "
      "NUMERIC(3))";
  // Shared by the engines other than Oracle, including PostgreSQL and Access, which otherwise get
  // Oracle spellings such as VARCHAR2 for the PDF image table.
  const std::string genCols =
      "CREATE TABLE QVGRAPHCOLS (NAME VARCHAR(15), XAXISCOLUMN VARCHAR(25), YAXISCOLUMN "
      "VARCHAR(25), "
      "GROUPBYCOLUMN VARCHAR(25), FILTERCOLUMN VARCHAR(25))";
  const std::string oraCols =
      "CREATE TABLE QVGRAPHCOLS (NAME VARCHAR2(15), XAXISCOLUMN VARCHAR2(25), YAXISCOLUMN "
      "VARCHAR2(25), GROUPBYCOLUMN VARCHAR2(25), FILTERCOLUMN VARCHAR2(25))";
  const std::string ora33 = "alter table iviews add (readonly varchar2(1))";
  const std::string my33 = "alter table iviews add readonly VARCHAR(1)";
  struct Case {
    // A step may look at either of two types. The stored one is taken as written, with its case;
    // the connection type is normalised, and a remote login's type replaces it. The tree and dueby
    // texts follow the stored type, while pdfimage, graphcols, selectInto, schedulerProps and
    // delegateUser follow the connection type.
    const char *stored, *normalised, *remote;  // remote: the remote login's type, or nullptr
    std::string pdfimage, graphcols;
    const char *tree, *dueby;
    bool selectInto;
    std::string update33;
    const char *schedulerProps, *delegateUser;
  };
  // The row for "ms sql" with remote "Oracle" shows the split: the image and graph tables come out
  // in Oracle's spelling, from the remote type, while tree stays varchar(75) and dueby stays
  // datetime, from the stored type. The row for "MS SQL" is the reverse: the connection side is
  // recognised, but the stored side falls to varchar2(75) and date. For "MariaDB" against
  // "mariadb" the texts differ just in capitals.
  const Case cases[] = {
      {"oracle", "oracle", nullptr, oraPdf, oraCols, "varchar2(75)", "dueby date", false, ora33,
       "PROPS NCLOB", "FROMUSER VARCHAR2(50 BYTE)"},
      {"ms sql", "ms sql", nullptr, msPdf, genCols, "varchar(75)", "dueby datetime", true, ora33,
       "PROPS VARCHAR(MAX)", "FROMUSER VARCHAR(50)"},
      {"PostgreSQL", "postgre", nullptr, oraPdf, genCols, "varchar2(75)", "dueby date", false,
       ora33, "PROPS NCLOB", "FROMUSER VARCHAR2(50 BYTE)"},
      {"access", "access", nullptr, oraPdf, genCols, "varchar2(75)", "dueby date", false, ora33,
       "PROPS NCLOB", "FROMUSER VARCHAR2(50 BYTE)"},
      // Stored in capitals: the connection type is lower-cased, the stored type matches nothing.
      {"MS SQL", "ms sql", nullptr, msPdf, genCols, "varchar2(75)", "dueby date", true, ora33,
       "PROPS VARCHAR(MAX)", "FROMUSER VARCHAR(50)"},
      {"ORACLE", "oracle", nullptr, oraPdf, oraCols, "varchar2(75)", "dueby date", false, ora33,
       "PROPS NCLOB", "FROMUSER VARCHAR2(50 BYTE)"},
      // A remote login's type counts for the connection type only.
      {"PostgreSQL", "postgre", "MS SQL", msPdf, genCols, "varchar2(75)", "dueby date", true, ora33,
       "PROPS VARCHAR(MAX)", "FROMUSER VARCHAR(50)"},
      {"ms sql", "ms sql", "Oracle", oraPdf, oraCols, "varchar(75)", "dueby datetime", false, ora33,
       "PROPS NCLOB", "FROMUSER VARCHAR2(50 BYTE)"},
      // MySQL and MariaDB: MySQL's branch, in MySQL's own spelling.
      {"mysql", "mysql", nullptr, myPdf, genCols, "varchar(75)", "dueby datetime", false, my33,
       "PROPS TEXT", "FROMUSER VARCHAR(50)"},
      {"mariadb", "mariadb", nullptr, myPdf, genCols, "varchar(75)", "dueby datetime", false, my33,
       "PROPS TEXT", "FROMUSER VARCHAR(50)"},
      {"MariaDB", "mariadb", nullptr, myPdf, genCols, "VARCHAR(75)", "dueby DATETIME", false, my33,
       "PROPS TEXT", "FROMUSER VARCHAR(50)"},
  };
  for (const Case& c : cases) {
    // Names the engine pair in a failure message, since the checks below are the same lines for
    // every case.
    SCOPED_TRACE(std::string(c.stored) + (c.remote ? std::string(" remote ") + c.remote : ""));
    PretendEngine(c.stored, c.normalised);
    // Both remote fields are set on every pass, because dbm is shared by the cases and a remote
    // type left from the previous one would change the connection type of the next.
    dbm->gf.RemoteLogin = c.remote != nullptr;
    dbm->gf.remotedbType = c.remote ? c.remote : "";
    EXPECT_EQ(First("createpdfimagetable"), c.pdfimage);
    // This step sends more than one statement and the column table is created last, so Last is
    // used here where the checks around it use First.
    EXPECT_EQ(Last("creategraphtable"), c.graphcols);
    EXPECT_EQ(First("upgradeTree"), std::string("alter table qvptreeviews add img ") + c.tree);
    EXPECT_EQ(First("update7763"), std::string("alter table qvtasks add ") + c.dueby);
    // Compares the beginning alone, because the backup's name goes on with the date and time of
    // the run. The two blanks before "into" belong to the expected text.
    EXPECT_EQ(First("updatepdfformat")
                  .rfind(c.selectInto ? "select *  into pdfprops" : "create table pdfprops", 0),
              0u)
        << statements.front();
    // Index 5 is the sixth statement of the step. The variants differ in the bracketed Oracle form
    // against the plain form with VARCHAR.
    EXPECT_EQ(At("update33", 5), c.update33);
    // The separators on both sides make the match cover a whole column definition, so "PROPS TEXT"
    // could not be satisfied by a longer type that merely starts that way.
    EXPECT_NE(First("createqvscheduler").find(std::string(", ") + c.schedulerProps + ", "),
              std::string::npos)
        << statements.front();
    // The opening bracket pins this as the first column of the table.
    EXPECT_NE(First("adddelegatetable").find(std::string("(") + c.delegateUser + ", "),
              std::string::npos)
        << statements.front();
  }
  dbm->gf.RemoteLogin = false;
}

using UpgradeWalkTest = UpgradeEnginesTest;

// The walk has to start without tables, because the expected lists depend on each table being
// created and then extended by the steps, with nothing supplied by the fixture's own schema. Rows
// ends each row with a semicolon, so splitting leaves an empty last piece that must be skipped
// before a drop is built from it.
TEST_P(UpgradeWalkTest, FromAnEmptySchemaToTheLatestRows) {
  for (const std::string& table : SplitAt(
           Rows("select table_name from information_schema.tables where table_schema = database()"),
           ';'))
    if (!table.empty()) Exec("drop table " + table);
  // The action service's registry, which alone has the draft table's row.
  SetThisDeliverable(TDeliverable::NexoAction);
  // The versions are in place before the engine is made, so they hold whether it reads them when
  // created or when run.
  dbm->gf.appverno = "";
  dbm->gf.exeverno = "7.7.6.4";
  engine = Engine();
  ClearTrace();
  // Runs the whole upgrade in its own order, in contrast to RunStep, which runs a single named
  // step. This is what reveals a step that relies on a column or table a later step adds.
  engine->execUpdate();
  // The deliverable is set outside the fixture's objects, so it is put back straight after the
  // walk, before any check.
  SetThisDeliverable(TDeliverable::NexoTStruct);

  // Returns the column names in table order, each followed by a semicolon, so "popupsizes" gives
  // "name;tlhw;". The expected texts therefore fix the order as well as the set of columns. A
  // table that does not exist gives an empty string. Both names are lower-cased, because the steps
  // spell them in differing cases.
  auto columns = [&](const std::string& table) {
    return LowerCase(
        Rows("select column_name from information_schema.columns where table_schema = "
             "database() and lower(table_name) = '" +
             table + "' order by ordinal_position"));
  };
  // An empty columns text means that the table must not exist after the walk.
  struct Expected {
    const char *table, *columns;
  };
  // The order of the names records how a table grew: columns from its creation come first and
  // those added by later steps follow. Moving a step in the walk can change these texts even when
  // the set of columns stays the same.
  const Expected expected[] = {
      {"searchdef", "transid;username;props;"},
      // props is the binary column the form-storage change adds last.
      {"tstructs",
       "name;caption;blobno;updatedon;readonly;updusername;workflow;props;createdon;importedon;"
       "createdby;updatedby;importedby;"},
      {"iviews",
       "name;caption;props;blobno;updatedon;readonly;updusername;createdon;importedon;createdby;"
       "updatedby;importedby;"},
      {"qvprops",
       "name;caption;props;blobno;updatedon;readonly;updusername;maxlogintry;createdon;importedon;"
       "createdby;updatedby;importedby;"},
      {"images", "name;blobno;updatedon;imgcount;img;"},
      {"qvusergroups", "groupno;groupname;userroles;roletype;actflag;"},
      {"qvusers",
       "username;password;usergroup;build;email;manage;groupno;reportingto;pageaccess;workflow;"
       "isfirsttime;webskin;send;actflag;importstruct;logintry;language_access;language;"
       "exportstruct;quvexmanager;pwd;accesscode;appmanager;debug;"},
      {"qvpages",
       "name;caption;props;blobno;img;visible;updatedon;readonly;updusername;type;parent;"
       "ordno;levelno;category;pagetype;createdon;importedon;createdby;updatedby;importedby;"},
      {"printprops",
       "name;caption;blobno;props;updatedon;readonly;updusername;createdon;importedon;"
       "createdby;updatedby;importedby;"},
      {"prints", "name;caption;sname;template;printdoctype;blobno;"},
      {"qvptree",
       "name;caption;props;blobno;updatedon;readonly;updusername;createdon;importedon;createdby;"
       "updatedby;importedby;"},
      {"qvptreeviews", "vname;viewname;treename;applyon;img;type;"},
      {"qvptreeviewdetails", "viewname;tstruct_node;treename;iviewname;img;type;"},
      {"connectinfo", "connectno;lastupdated;lastnumber;active;"},
      {"connections",
       "sessionid;logintime;username;usergroup;project;groupno;userroles;appvars;pageaccess;ip;"},
      {"lviews",
       "name;caption;username;props;blobno;updatedon;readonly;updusername;transid;createdon;"
       "importedon;createdby;updatedby;importedby;"},
      {"msgs2", "msgtime;msg;msgfrom;msgto;sname;recordid;"},
      {"pdfprops",
       "name;caption;blobno;props;updatedon;readonly;updusername;transid;createdon;importedon;"
       "createdby;updatedby;importedby;"},
      {"msgservice", "username;servno;ipaddress;"},
      {"formsize", "username;formname;tlhw;"},
      {"qvrelations", "mstruct;dstruct;mfield;dfield;skey;rtype;"},
      {"qvlanguage", "lngname;sname;fontname;fontsize;compname;compcaption;comphint;dispname;"},
      {"qvpdflanguage", "lngname;sname;fontname;fontsize;compname;compcaption;comphint;"},
      {"qvuseraccess", "rname;sname;stype;props;blobno;updatedon;actflag;"},
      {"qvscheduler",
       "name;caption;props;blobno;updusername;mwd;dys;schedule;time;updatedon;readonly;"},
      {"qvgraphcols", "name;xaxiscolumn;yaxiscolumn;groupbycolumn;filtercolumn;"},
      {"pdfimage", "name;pdfname;img;blobno;"},
      {"qverrorlog", "username;eventdate;sname;actname;errormsg;"},
      {"fillgriddef", "transid;fg_name;formsize;colsize;"},
      {"qvschema", "transid;tablename;schemaname;"},
      {"qvtempuserfields", "fldname;fldtype;fldwidth;fldordno;"},
      {"qvdelegateusers", "fromuser;touser;fromdate;todate;"},
      {"qvroles", ""},  // dropped by the list-view step
      {"qvcustomviews",
       "name;caption;props;blobno;updatedon;readonly;updusername;createdon;importedon;createdby;"
       "updatedby;importedby;transid;username;"},
      {"qvpagedetail", "name;sname;stype;"},
      {"qvworkflow", "name;caption;rname;props;blobno;updatedon;readonly;updusername;wno;createdon;importedon;createdby;updatedby;importedby;"},
      {"qvattachworkflow",
       "wkid;transid;condition;condtext;blobno;updatedon;readonly;updusername;wf_condition;"
       "wf_cancel;wf_edit;subtype;"},
      {"qvtasks",
       "fromwhom;towhom;sname;recordid;status;upddatetime;message;dueby;app_level;reportingto;"
       "dueact;active;"},
      {"qvuserlevelgroups", "username;usergroup;startdate;enddate;"},
      {"qvmessage",
       "msgid;groupid;fromwhom;towhom;fromstatus;tostatus;upddatetime;readstatus;message;"
       "towhoms;"},
      {"qvmessage_archive",
       "msgid;groupid;fromwhom;towhom;fromstatus;tostatus;upddatetime;readstatus;message;"
       "towhoms;"},
      {"qvuserprofile", "username;userprofile;blobno;"},
      {"qvuserprofileimage", "username;userimage;blobno;"},
      {"qvdelegatedtasks", "fromuser;sname;recordid;delegated;del_user;finalapprove;uroles;"},
      {"popupsizes", "name;tlhw;"},
      {"qvpselectiond", "selection;"},
      {"usersequence", "transtype;fieldname;uname;prefix;"},
      {"qvlangsource", "langname;fontcharset;fontname;fontsize;"},
      {"qvconstraints", "constraint_name;msg;"},
      {"qvsites", "sitename;siteno;"},
      // Made at 8.2 without the session and form columns: the later steps extend that one.
      {"quvexlog",
       "username;calledon;servicename;recordid;timetaken;serviceresult;dbtimetaken;callfinished;"
       "db_conntime;"},
      {"printprms", "iview;prms;"},
      {"structlock", "sname;cno;lockedon;"},
      {"sendpkts",
       "pktdate;tosite;transid;username;action;totransid;pktid;recordid;senton;smode;msenton;"
       "mstatus;status;"},
      // The packet step's generic form reaches MariaDB too.
      {"recvpkts", "pktdate;fromsite;recdon;transid;pktid;recordid;status;smode;mstatus;"},
      {"qvaudit", "sessionid;username;logintime;status;reason;ip;other;logouttime;mac;nologout;"},
      {"qvpexchange",
       "transid;idfield;tarninout;ftp;formatfile;extension;outfolder;infolder;succfolder;"
       "failfolder;archsuccfolder;archfailfolder;ordno;cond;"},
      {"inbound", "inboundid;filename;recdon;transid;instatus;"},
      {"outbound",
       "outboundid;transid;recordid;oaction;username;modifiedon;senton;sap_integration_status;"},
      {"structchanges", "transid;username;changedon;sqltext;"},
      {"qvpflds",
       "tstruct;itype;fname;caption;datatype;datawidth;flddecimal;modeofentry;expression;"
       "valexpr;srctf;purpose;fldsql;srcfld;hidden;readonly;savevalue;dcname;ordno;"
       "customdatatype;stype;allowempty;"
       "allowduplicate;tabstop;setcarry;applycomma;onlypositive;clientvalidate;mask;pattern;"
       "hint;pwordchar;srckey;sgwidth;sgheight;cfield;srctrans;scol;linkfield;suggestive;ctype;"
       "disptype;sep;font;color;refreshonsave;searchsql;parentflds;listvalues;autogendet;"
       "tablename;asgrid;autoselect;frmno;dispdet;depflds;"},
      {"qvpdc",
       "tstruct;dname;caption;tablename;asgrid;allowchange;allowempty;popup;dcno;addrow;"
       "deleterow;purpose;"},
      {"qvpfgdtl", "tstruct;fgname;srcfld;tarfld;caption;"},
      {"zoririzavade", "caption;design;blobno;"},
      {"qvfastlink", "transid;caption;output;efont;"},
  };
  // Uses EXPECT and streams the table name, so one run lists every table that deviates.
  for (const Expected& e : expected) EXPECT_EQ(columns(e.table), e.columns) << e.table;
  // The form definitions moved to the binary column; the old rows stay in the copy.
  EXPECT_EQ(LowerCase(Scalar("select data_type from information_schema.columns where "
                             "table_schema = database() and table_name = 'tstructs' and "
                             "column_name = 'props'")),
            "longblob");
  // The copy has to outlive the walk, as it is where the form rows from before the change of
  // column type can still be found.
  EXPECT_TRUE(provider->TableFound("tmp_tstructs"));
  // The calendar-sized tables here and below are checked by their number of columns instead of by
  // name, so a renamed column would pass while a missing or extra one would not.
  EXPECT_EQ(
      Scalar("select count(*) from information_schema.columns where table_schema = database() "
             "and table_name = 'qvpcal'"),
      "20");
  EXPECT_EQ(
      Scalar("select count(*) from information_schema.columns where table_schema = database() "
             "and table_name = 'qvgraphsetting'"),
      "85");
  // Three large columns end with three different types: longblob for the image, text for the
  // scheduler's props and longtext for the search definition. The rows arrive sorted by table
  // name, which fixes their order in the expected text.
  EXPECT_EQ(LowerCase(Rows(
                "select table_name, column_name, data_type from information_schema.columns "
                "where table_schema = database() and ((table_name = 'images' and column_name = "
                "'img') or (table_name = 'qvscheduler' and column_name = 'props') or "
                "(table_name = 'searchdef' and column_name = 'props')) order by table_name")),
            "images|img|longblob;qvscheduler|props|text;searchdef|props|longtext;");

  // The inbox page and report, once each, with their definitions.
  EXPECT_EQ(Rows("select name, caption, blobno, visible from qvpages"), "inbox|Inbox|1|F;");
  // Neither this query nor the page query has a where clause, so they also show that the walk
  // leaves no other page or report behind.
  EXPECT_EQ(Rows("select name, caption, blobno from iviews"), "inbox|Inbox|1;");
  // Reads props without naming a row, which works because the table was just shown to hold one.
  // The text must equal the serialised document character for character.
  EXPECT_EQ(Scalar("select props from qvpages"), XmlText(*InboxPageDocument()));
  EXPECT_EQ(Scalar("select props from iviews"), XmlText(*InboxReportDocument()));

  // These tables go through the same column check as the first list. The last two are expected to
  // be absent.
  const Expected later[] = {
      {"qvpmdmaps",
       "tstruct;mname;caption;extended;mastrans;masfld;detfld;msrcfld;dtlsrcfld;mastable;"
       "updatetype;ctrlfield;mdappend;initondel;maptext;purpose;onapprove;onreject;masdec;"},
      {"qvpgenmaps",
       "tstruct;gname;caption;targettstr;basedondc;ctrlfldname;active;qvpschema;onpost;purpose;"
       "onapprove;onreject;"},
      {"importdatadetails",
       "sessionid;username;calledon;structname;recordid;recordcount;paramdetails;filename;"
       "success;id;mapfields;inptfile;"},
      {"importdataexceptions", "sessionid;username;calledon;recordno;errormsg;id;"},
      {"publishprops",
       "servername;serverpath;ftp_path;ftp_port;ftp_username;ftp_pwd;db_type;db_host;"
       "db_username;db_pwd;ftp_dir;"},
      {"qvtranscontrol", "username;transid;sessionid;recordid;loadedon;"},
      {"qvuserspwdpolicy", "username;pwdchangedate;pwdchange;prevpwds;"},
      {"qvpdraft",
       "transid;username;usersession;ip;holdid;createdon;modifiedon;fieldlist;parselist;"
       "assignedlist;rec_varlist;blobno;"},
      // Made for the engines as stored: MariaDB's connection gets neither.
      {"qvsql_perf", ""},
      {"qvp_reportjobs", ""},
  };
  for (const Expected& e : later) EXPECT_EQ(columns(e.table), e.columns) << e.table;
  // The column lists say nothing about widths, so the width of compname is checked separately. The
  // table name is lower-cased on both sides of the query, since it may be stored in capitals.
  EXPECT_EQ(Rows("select lower(table_name), column_name, character_maximum_length from "
                 "information_schema.columns where table_schema = database() and "
                 "lower(table_name) = 'qvlanguage' and column_name = 'compname'"),
            "qvlanguage|compname|50;");
}

// The statement test runs on each real engine as well, although the type it pretends to have
// decides the texts. The expected results are therefore the same whichever database is behind it.
QV_ON_EVERY_ENGINE(UpgradeEnginesTest);
// UpgradeWalkTest is an alias of the same fixture class, which gives the walk a suite name of its
// own and lets it be limited to MariaDB. Its queries call database(), a function PostgreSQL does
// not have, and its expected types, such as longblob, are MariaDB's.
INSTANTIATE_TEST_SUITE_P(Engines, UpgradeWalkTest, ::testing::Values(std::string("mariadb")),
                         ::qv::testing::EngineName);

}  // namespace
}  // namespace qv
