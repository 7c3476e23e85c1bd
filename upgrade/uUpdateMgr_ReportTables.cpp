// TupdateMgr: the steps of version 9.7.0.0 that bring the report mirror
// tables to their full columns (a missing table is created whole), and the
// publishing-properties columns of 9.7.0.0 and 10.2.0.0.
#include <string>
#include <utility>
#include <vector>

#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// A report mirror table in MS SQL's spelling: its columns in order, those a
// step adds to an existing table marked by a leading "+".
struct TIViewTable {
  // Goes unquoted into the statements and, through TSqlName::Checked, into the TableFound lookup,
  // so one spelling serves both.
  const char* name;
  // Each entry is a column name, one space, then the type, because Column cuts the name at the
  // first space. List order matters twice: a create follows the whole list, while an existing
  // table gets the marked entries in their order after the columns it already has.
  std::vector<const char*> columns;
};

using TRetyped = std::vector<std::pair<const char*, const char*>>;  // column, its own type

// An existing table gets two additions here. Its step sends them as two statements on MS SQL and
// MySQL, and as one bracketed statement on Oracle.
const TIViewTable kSubtotals{
    "IVIEWSUBTOTALS",
    {"INAME VARCHAR(8)", "KEY_COLUMN VARCHAR(100)", "HEADER VARCHAR(250)", "FOOTER VARCHAR(250)",
     "CAPTION VARCHAR(250)", "SUBTOTAL_ORDER VARCHAR(10)", "+LINE_SPACE VARCHAR(1)",
     "+PAGESKIP VARCHAR(1)"}};

// The layout the report mirror writes (type and task as TYPE and TASK, with
// SNAME, ORDNO and CAT), SCRIPTTEXT long text as the mirror's own create
// makes it: MS SQL has no BLOB.
const TIViewTable kSql{
    "IVIEWSQL",
    {"INAME VARCHAR(8)", "SNAME VARCHAR(50)", "ORDNO NUMERIC(5)", "SCRIPTTEXT VARCHAR(MAX)",
     "CAT VARCHAR(10)", "TYPE VARCHAR(20)", "TASK VARCHAR(10)", "BLOBNO NUMERIC(3)",
     "+RELATION_FIELD VARCHAR(20)"}};

// Marked entries may stand between unmarked ones: QUERY_NAME follows PCAPTION in a new table but
// comes after the existing columns in an extended one. Code must therefore address these columns
// by name, not by position.
const TIViewTable kParams{
    "IVIEWPARAMS",
    {"INAME VARCHAR(8)", "PNAME VARCHAR(50)", "PCAPTION VARCHAR(250)", "+QUERY_NAME VARCHAR(50)",
     "DTYPE VARCHAR(1)", "SUGGESTIVE VARCHAR(1)", "EXP VARCHAR(250)", "VAL_EXP VARCHAR(250)",
     "HIDDEN VARCHAR(1)", "DECIMALS NUMERIC(10)", "VALUE VARCHAR(100)", "MOE VARCHAR(20)",
     "SCRIPTTEXT VARCHAR(MAX)", "BLOBNO NUMERIC(3)", "+MULTISELECT VARCHAR(1)",
     "+DYNAMIC_PARAM VARCHAR(1)", "+SAVE_VALUE VARCHAR(1)", "+DEPS VARCHAR(20)"}};

// Five columns are taken as present in an existing table, and the marked ones go in with a single
// statement.
const TIViewTable kButtons{
    "IVIEWBUTTONS",
    {"INAME VARCHAR(8)", "BUTTON_NAME VARCHAR(50)", "CAPTION VARCHAR(250)", "HINT VARCHAR(250)",
     "TYPE VARCHAR(10)", "+IMG VARCHAR(20)", "+POSITION VARCHAR(10)", "+FLAT VARCHAR(10)",
     "+SNAME VARCHAR(20)", "+BCONTAINER VARCHAR(50)", "+ACTION VARCHAR(20)", "+BTASK VARCHAR(20)",
     "+BDEF VARCHAR(10)", "+CAT VARCHAR(10)", "+BPARENT VARCHAR(20)", "+TLHW VARCHAR(30)",
     "+FONT VARCHAR(150)"}};

// Ten unmarked and 55 marked entries make 65 columns, a total the test checks, so a new entry here
// changes that number too. FOOTER2 is the last column expected in an older table, and
// TRAILING_PAGE the first one added.
const TIViewTable kMain{
    "IVIEWMAIN",
    {"INAME VARCHAR(8)", "CAPTION VARCHAR(250)", "HEADER1 VARCHAR(250)", "HEADER2 VARCHAR(250)",
     "HEADER3 VARCHAR(250)", "GRAND_TOTAL VARCHAR(1)", "DISPLAY_PARAMS VARCHAR(1)",
     "LOAD_TSTRUCT VARCHAR(5)", "FOOTER1 VARCHAR(250)", "FOOTER2 VARCHAR(250)",
     "+TRAILING_PAGE NUMERIC(5)", "+PRINTPAGE_TOTAL VARCHAR(1)", "+EXPRESSION_SET VARCHAR(100)",
     "+GROUP_FIELD VARCHAR(20)", "+LINES_PER_PAGE NUMERIC(5)", "+FONT VARCHAR(50)",
     "+ROW_SEPERATOR VARCHAR(1)", "+CAPTION_COLUMN VARCHAR(20)", "+FOLDER VARCHAR(20)",
     "+PRINTER_SETTINGS VARCHAR(50)", "+OPTION_TYPE VARCHAR(20)", "+TOTAL_SEPERATOR VARCHAR(20)",
     "+DOS_GRAPHIC_MODE VARCHAR(10)", "+LINE_SPACE VARCHAR(1)", "+CONDENSED VARCHAR(1)",
     "+PAGE_FOOTER1 VARCHAR(50)", "+PAGE_FOOTER2 VARCHAR(50)", "+PAGE_FOOTER3 VARCHAR(50)",
     "+REPORT_FOOTER3 VARCHAR(50)", "+RECORDID_COLUMN NUMERIC(17)",
     "+FILTER_EXPRESSION VARCHAR(50)", "+FACTOR NUMERIC(5)", "+PRINT_LOGO VARCHAR(1)",
     "+HEADING_LINE_SPACE VARCHAR(1)", "+DETAILS_IN_FOOTER VARCHAR(1)",
     "+NEXT_QUERYNAME VARCHAR(20)", "+TRANSID VARCHAR(10)", "+PRINTER_NAME VARCHAR(20)",
     "+REPORT_STYLE VARCHAR(1)", "+PRINT_INDEXPAGE VARCHAR(1)", "+HIDDEN VARCHAR(1)",
     "+ABSOLUTE_CHECK VARCHAR(1)", "+HEADING_COLOR VARCHAR(50)", "+HEADING1_FONT VARCHAR(50)",
     "+HEADING2_FONT VARCHAR(50)", "+HEADING3_FONT VARCHAR(50)", "+ODD_COLOR VARCHAR(50)",
     "+EVEN_COLOR VARCHAR(50)", "+ROW_HEIGHT NUMERIC(2)", "+FIXED_ROWS NUMERIC(2)",
     "+PAPER_SIZE VARCHAR(10)", "+SOURCE_KEY VARCHAR(15)", "+ORIENTATION VARCHAR(10)",
     "+NO_OF_COPIES NUMERIC(3)", "+OPEN_FORM VARCHAR(10)", "+EXTRACT_DATA VARCHAR(20)",
     "+BEFORE_FILL VARCHAR(20)", "+CLICK VARCHAR(15)", "+DBLCLICK VARCHAR(15)",
     "+HIDE_FIRSTCOL VARCHAR(1)", "+HIDE_COLUMN_LINES VARCHAR(1)", "+HEAD_ROWCOLOR VARCHAR(50)",
     "+HEAD_ROWFONT VARCHAR(50)", "+SH_GRAPH VARCHAR(10)", "+FITTOPAGE VARCHAR(10)"}};

// Narrower numbers for Oracle alone. The types stay in MS SQL's spelling because the Oracle
// spelling is applied later to the whole statement: RECORDID_COLUMN becomes NUMERIC(15) here and
// NUMBER(15) in the final text. A name must match its entry in kMain exactly, since one that
// matches nothing is silently ignored.
const TRetyped kMainOracle{{"TRAILING_PAGE", "NUMERIC(2)"},
                           {"LINES_PER_PAGE", "NUMERIC(2)"},
                           {"RECORDID_COLUMN", "NUMERIC(15)"},
                           {"FACTOR", "NUMERIC(3)"}};

// No entry is marked, so this table can only be created. Its step must keep the check for a
// missing table: for an existing one IViewStatements would build an "add" with no column after it.
const TIViewTable kHypLink{"IVIEWHYPLINK",
                           {"INAME VARCHAR(10)", "HYPNAME VARCHAR(10)", "SNAME VARCHAR(20)",
                            "HYPSOURCE VARCHAR(20)", "POPUP VARCHAR(1)", "HYPREFRESH VARCHAR(1)",
                            "LOADNAME VARCHAR(1)"}};

// Like kHypLink it has no marked entry, so it may reach IViewStatements only when the table is
// missing.
const TIViewTable kHypParVal{"IVIEWHYPPARVAL",
                             {"INAME VARCHAR(10)", "HYPNAME VARCHAR(10)", "FIELD VARCHAR(20)",
                              "PARVALUE VARCHAR(20)"}};

// Unmarked entries are never added to an existing table. One that lacks ICAPTION, for example,
// still lacks it after the step.
const TIViewTable kCols{
    "IVIEWCOLS",
    {"INAME VARCHAR(8)", "ICAPTION VARCHAR(250)", "F_NAME VARCHAR(50)", "F_CAPTION VARCHAR(250)",
     "+QUERY_NAME VARCHAR(20)", "DECIMALS NUMERIC(10)", "DATATYPE VARCHAR(1)", "HIDDEN VARCHAR(1)",
     "EXPRESSION VARCHAR(1000)", "RUNNING_TOTAL VARCHAR(1)", "DISPLAY_TOTAL VARCHAR(1)",
     "+NO_REPEAT VARCHAR(1)", "+APPLY_COMMA VARCHAR(1)", "+SET_FACTOR VARCHAR(1)",
     "+ALIGNMENT VARCHAR(10)", "+COL_SEPERATOR VARCHAR(1)", "+ZERO_OFF VARCHAR(1)",
     "+COLOR VARCHAR(20)", "+FONT VARCHAR(50)", "+DOS_GRAPHICMODE VARCHAR(20)",
     "+LINESPACE VARCHAR(50)", "+BEFORE_FILL VARCHAR(50)", "+CLICK VARCHAR(20)",
     "+DBLCLICK VARCHAR(20)", "+TABLE_NAME VARCHAR(20)", "+SEARCH_NAME VARCHAR(20)",
     "+GROUP_NO NUMERIC(5)", "+GROUP_HEADING VARCHAR(20)"}};

// Passed for both Oracle and MySQL, which leaves MS SQL as the one engine that keeps the
// NUMERIC(5) of kCols.
const TRetyped kColsOracleAndMySql{{"GROUP_NO", "NUMERIC(10)"}};

// How a step adds the columns of an existing table.
enum class TAdding { OneStatement, OneEach, OneEachButOracle };

// The column as the engine writes it: `retyped` gives its own type.
std::string Column(const char* entry, const TRetyped& retyped) {
  // The mark is dropped before anything else, so it reaches neither the name comparison nor the
  // SQL. "+GROUP_NO NUMERIC(5)" becomes "GROUP_NO NUMERIC(5)".
  std::string c = *entry == '+' ? entry + 1 : entry;
  const std::string name = c.substr(0, c.find(' '));
  // The whole name is compared, case included, and a match replaces everything after the name.
  // With kColsOracleAndMySql, "GROUP_NO NUMERIC(5)" comes out as "GROUP_NO NUMERIC(10)".
  for (const auto& [column, type] : retyped)
    if (name == column) return name + " " + type;
  return c;
}

// The statements that bring `t` to its full columns on the engine of `step`
// (MS SQL, MySQL or Oracle; none for the others): its create when the table
// is missing, else the addition of its marked columns.
std::vector<std::string> IViewStatements(const TUpgradeStep& step, bool exists,
                                         const TIViewTable& t, TAdding adding,
                                         const TRetyped& oracleTypes = {},
                                         const TRetyped& mySqlTypes = {}) {
  const bool oracle = step.IsOracle();
  // An empty list is the normal answer for an engine without a form here, so the steps need no
  // engine check of their own.
  if (!oracle && !step.IsMsSql() && !step.IsMySqlOnly()) return {};
  // MS SQL gets an empty list, so its columns keep the types of the table as listed. The
  // conditional yields a temporary, which the const reference keeps alive until the function
  // returns.
  const TRetyped& retyped = oracle ? oracleTypes : step.IsMySqlOnly() ? mySqlTypes : TRetyped{};
  // Applied once to each finished statement, after Column has put in the engine's own types. MySQL
  // text passes unchanged, VARCHAR(MAX) included.
  auto spelled = [&](const std::string& s) { return oracle ? OracleSpelling(s) : s; };
  const std::string table = t.name;
  std::vector<std::string> out;
  // The create uses marked and unmarked entries alike, so a new table is complete and needs no
  // alter afterwards.
  if (!exists) {
    std::string create = "create table " + table + " (";
    for (size_t i = 0; i < t.columns.size(); ++i)
      create += (i ? ", " : "") + Column(t.columns[i], retyped);
    out.push_back(spelled(create + ")"));
    return out;
  }
  std::vector<std::string> added;
  // The mark alone decides. Which columns the table really has is not looked up, so a second run
  // produces the same additions again.
  for (const char* c : t.columns)
    if (*c == '+') added.push_back(Column(c, retyped));
  // OneEachButOracle comes out as separate statements on MS SQL and MySQL and falls through to the
  // single bracketed form on Oracle.
  const bool oneEach =
      adding == TAdding::OneEach || (adding == TAdding::OneEachButOracle && !oracle);
  if (oneEach) {
    // With a statement for each column, one that is already there makes only its own addition
    // fail.
    for (const std::string& c : added) out.push_back(spelled("alter table " + table + " add " + c));
    return out;
  }
  // The engines differ in how several columns are added. Oracle takes one bracketed list, MS SQL a
  // plain list after one "add", and MySQL wants "add" before each column. For columns A and B that
  // gives "add (A, B)", "add A, B" and "add A, add B".
  std::string alter = "alter table " + table + " add " + (oracle ? "(" : "");
  for (size_t i = 0; i < added.size(); ++i)
    alter += (i ? (step.IsMySqlOnly() ? ", add " : ", ") : "") + added[i];
  // This is one statement for all the columns, so if one of them exists already the engine refuses
  // it and none is added.
  out.push_back(spelled(alter + (oracle ? ")" : "")));
  return out;
}

}  // namespace

// The table is looked up on each run, and the answer decides between create and alter. The heading
// is traced first, so it stands ahead of whatever the statements write.
void TupdateMgr::AddFieldsInIviewSubtotals() {
  TUpgradeStep step = Step();
  Trace("Creating Fields in IviewSubtotal table");
  step.RunList(IViewStatements(step, qvp->TableFound(TSqlName::Checked(kSubtotals.name)), kSubtotals,
                               TAdding::OneEachButOracle),
               TTraceForm::Full);
}

// kSql marks a single column, so OneEach gives one plain statement. On Oracle it has no brackets:
// "alter table IVIEWSQL add RELATION_FIELD VARCHAR2(20)".
void TupdateMgr::AddFieldsInIviewSQL() {
  TUpgradeStep step = Step();
  Trace("Creating Fields in IviewSQL table");
  step.RunList(IViewStatements(step, qvp->TableFound(TSqlName::Checked(kSql.name)), kSql, TAdding::OneEach),
               TTraceForm::Full);
}

// All six marked columns share one statement, so a table that already has DEPS gets none of the
// other five.
void TupdateMgr::AddFieldsInIviewParams() {
  TUpgradeStep step = Step();
  Trace("Creating Fields in IviewParams table");
  step.RunList(
      IViewStatements(step, qvp->TableFound(TSqlName::Checked(kParams.name)), kParams, TAdding::OneStatement),
      TTraceForm::Full);
}

void TupdateMgr::AddFieldsInIviewButtons() {
  TUpgradeStep step = Step();
  Trace("Creating Fields in IviewButtons table");
  step.RunList(
      IViewStatements(step, qvp->TableFound(TSqlName::Checked(kButtons.name)), kButtons, TAdding::OneStatement),
      TTraceForm::Full);
}

// Only the Oracle types are passed. MySQL falls back to the empty default and uses the same widths
// as MS SQL, such as NUMERIC(17) for RECORDID_COLUMN.
void TupdateMgr::AddFieldsInIviewMain() {
  TUpgradeStep step = Step();
  Trace("Creating Fields in IviewMain table");
  step.RunList(IViewStatements(step, qvp->TableFound(TSqlName::Checked(kMain.name)), kMain, TAdding::OneStatement,
                               kMainOracle),
               TTraceForm::Full);
}

// An existing table is left as it is, whatever its columns. The adding mode passed along has no
// effect, because a create does not read it.
void TupdateMgr::CreateTableIviewHyperlink() {
  TUpgradeStep step = Step();
  Trace("Creating Table Iview Hyperlink");
  if (!qvp->TableFound(TSqlName::Checked(kHypLink.name)))
    step.RunList(IViewStatements(step, false, kHypLink, TAdding::OneStatement), TTraceForm::Full);
}

void TupdateMgr::CreateTableIviewHypParamValues() {
  TUpgradeStep step = Step();
  Trace("Creating Table Iview Hyperlink Param-Values");
  if (!qvp->TableFound(TSqlName::Checked(kHypParVal.name)))
    step.RunList(IViewStatements(step, false, kHypParVal, TAdding::OneStatement),
                 TTraceForm::Full);
}

// The same list is passed twice, first as the Oracle types and then as the MySQL types. This step
// traces no heading of its own.
void TupdateMgr::AddFieldsInIviewColumns() {
  TUpgradeStep step = Step();
  step.RunList(IViewStatements(step, qvp->TableFound(TSqlName::Checked(kCols.name)), kCols, TAdding::OneStatement,
                               kColsOracleAndMySql, kColsOracleAndMySql),
               TTraceForm::Full);
}

// The three texts are for Oracle, MS SQL and MySQL, in that order, and MariaDB gets no statement.
// The engine is read in its stored form, unlike in the report table steps. There is no look at the
// table first, so a repeated run sends the same additions again. cloudflag has its own statement
// and so does not depend on the four columns after it.
void TupdateMgr::AddFieldsInPublishPropsTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  step.RunList(
      {step.NamedNoMariaDb("alter table Publishprops add cloudflag VARCHAR2(1) DEFAULT 'O'",
                           "alter table Publishprops add cloudflag VARCHAR(1) DEFAULT 'O'",
                           "alter table Publishprops add cloudflag VARCHAR(1) DEFAULT 'O'"),
       step.NamedNoMariaDb("alter table Publishprops add (title VARCHAR2(100), descr NCLOB, "
                           "dtldescr NCLOB, userid VARCHAR2(255))",
                           "alter table Publishprops add title VARCHAR(100), descr VARCHAR(MAX), "
                           "dtldescr VARCHAR(MAX), userid VARCHAR(255)",
                           "alter table Publishprops add title VARCHAR(100), add descr TEXT, add "
                           "dtldescr TEXT, add userid VARCHAR(255)")},
      TTraceForm::Full);
}

// The table name is qualified with the project's schema here. MS SQL and MySQL share one text, and
// only Oracle needs VARCHAR2.
void TupdateMgr::AddPublishDBVersion() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string alter = "alter table " + ProjectSchema() + ".PublishProps add DB_VERSION ";
  step.Run(step.NamedNoMariaDb(alter + "VARCHAR2(20)", alter + "VARCHAR(20)", alter + "VARCHAR(20)"),
           TTraceForm::Error);
}

}  // namespace qv
