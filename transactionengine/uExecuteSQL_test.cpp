// Design-time checks of designer SQL and expressions: the checker against
// the invoice form's tables and the designer tables (testdata/validate), and
// the validator's checks of "sql_editor_" and "exp_editor_" fields.
#include "transactionengine/uExecuteSQL.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

// Checks run by two routes: straight on a TNexoExecSQL from Checker(), where a failure arrives as
// an exception, and through the validator with ExitField, where it arrives as a false result with
// the text in v->ErrorStr.
class DesignCheckTest : public ValidateTest {
 protected:
  // A skipped base set-up returns here before dbm is touched, which is also why TearDown tests dbm
  // before using it.
  void SetUp() override {
    ValidateTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../validate/designer");
    // The designer tables are read through the application schema's
    // connection: here the project itself.
    dbm->webAppCon = "proj";
    dbm->gf.WebAppConXML = project->Entry("proj");
    dbm->gf.AppVars = std::make_unique<TStringList>();
    // Replaces the whole list, so branch is the one application variable present; the {branch}
    // query in the order test names it.
    dbm->gf.AppVars->Add("branch=North");
    // The two editor fields go in as text just ahead of the dc2 frame, so they become the last
    // fields before it. The marker must match the fixture to the blank: with no match, find gives
    // npos and insert throws.
    Build([](std::string& xml) {
      const std::string at = "  <dc2 cat=\"dc\">";
      xml.insert(xml.find(at),
                 "<sql_editor_detail cat=\"field\"><a1>sql_editor_detail</a1><a2>SQL</a2><a3>Character</a3>"
                 "<a4>400</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15>"
                 "</sql_editor_detail><exp_editor_calc cat=\"field\"><a1>exp_editor_calc</a1><a2>Expression</a2>"
                 "<a3>Character</a3><a4>400</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>False</a12>"
                 "<a15>True</a15></exp_editor_calc>");
    });
  }
  // actionName is set by the editor test and switches the checks off, so it is cleared before the
  // base class takes the set-up down.
  void TearDown() override {
    if (dbm) dbm->gf.actionName.clear();
    ValidateTest::TearDown();
  }
  // A checker over the stored invoice form, as the validator builds it.
  std::unique_ptr<TNexoExecSQL> Checker() {
    auto checker = std::make_unique<TNexoExecSQL>(provider.get());
    // enode is a bare handle into this document, so the checker has to hold the document as long
    // as it uses the node.
    checker->structure = std::make_shared<pugi::xml_document>();
    checker->structure->load_string(Fixture("vform.xml").c_str());
    checker->enode = checker->structure->document_element();
    // Direct children of the root are visited in document order, and frames and other nodes are
    // passed over because their cat is not "field".
    for (pugi::xml_node n : checker->enode.children())
      if (std::string(n.attribute("cat").value()) == "field") checker->RegisterVariableFromSXML(n);
    return checker;
  }
  // Turns an exception into its text and a normal return into "", so one table column can hold
  // both outcomes: an expected "" means that the check passed.
  std::string Failure(const std::function<void()>& check) {
    try {
      check();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Hands the provider the same vform.xml that Checker() parses for itself, under the name vform.
  void StoreForm() {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->load_string(Fixture("vform.xml").c_str());
    provider->SetStructure("tstructs", "vform", "Invoice", *doc, false);
  }
  // Leaves the SQL editor field of row 1 with this text; after a false result the reason stands in
  // v->ErrorStr.
  bool ExitSql(const std::string& sql) { return v->ExitField("sql_editor_detail", 1, sql, 0); }
};

TEST_P(DesignCheckTest, CheckedSqlIsWrappedToReturnNoRows) {
  auto checker = Checker();
  EXPECT_EQ(checker->CheckSQL("select custname from customers order by custname", "", ""),
            "select * from ( select custname from customers order by custname ) a where 1=2");
  EXPECT_EQ(checker->CheckSQL("  ", "", ""), "");
  // Microsoft SQL Server refuses an ordering inside a derived table: it is cut.
  std::string& type = dbm->Connection->DbType;
  // type is a reference into the live connection, so the real engine name is copied first and put
  // back at the end. The checks between are EXPECTs, which do not leave the test early, so the
  // restoring line is reached after a mismatch too.
  const std::string engine = type;
  type = "ms sql";
  // The comparison is exact, blanks included: the leading blanks go, the two after Select become
  // one, the ordering is cut, and two blanks stand before the closing bracket and before where.
  EXPECT_EQ(checker->CheckSQL("  Select  CustName from Customers   Order By custname", "", ""),
            "select * from ( select custname from customers  ) a  where 1=2");
  type = engine;
}

TEST_P(DesignCheckTest, AQueryMayUseOnlyTheFieldsBeforeTheOneItDefines) {
  auto checker = Checker();
  // customer stands after docno and docdate, before basic and total.
  const std::string wrapped = checker->CheckSQL(
      "select custname from customers where custname <> {docno} and {docdate} is not null and "
      "city in (:docno) {dynamicfilter custname~Customer}",
      "customer", "");
  // The dummy for docno is '1' with its quotes as part of the value. In braces it is quoted once
  // more as SQL text, giving '''1'''; in the list form it stands as ('1'). The dynamicfilter part
  // is taken out and the blank before it stays, hence two blanks before the closing bracket.
  EXPECT_EQ(wrapped,
            "select * from ( select custname from customers where custname <> '''1''' and '01/01/2002' is "
            "not null and city in ('1')  ) a where 1=2");
  EXPECT_TRUE(checker->ValidateSQL(wrapped));
  // A numeric dummy goes in without quotes, and basic may be used because it stands before total.
  EXPECT_EQ(checker->CheckSQL("select {basic} as b", "total", ""), "select * from ( select 197509 as b ) a where 1=2");
  // total exists but comes after customer, and nosuch does not exist at all; both get the same
  // message, in braces and in the list form. An unclosed brace is refused as invalid SQL instead.
  const struct {
    const char* sql;
    const char* failure;
  } cases[] = {
      {"select custname from customers where customersid = {total}", "Invalid FieldName total"},
      {"select custname from customers where customersid = {nosuch}", "Invalid FieldName nosuch"},
      {"select custname from customers where city = {custcity", "Invalid SQL"},
      {"select custname from customers where city = (:total)", "Invalid FieldName total"},
      {"select custname from customers where city = {branch} and custname <> {username}", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Failure([&] { checker->CheckSQL(c.sql, "customer", ""); }), c.failure) << c.sql;

  // Bound parameters are checked against the order of the field being defined.
  checker->CheckSQL("select 1", "customer", "");
  // ValidateSQL takes no field name, so it relies on the order number that the last CheckSQL left
  // in gordno. With 4 for customer, :docno lies before it and binds, while :total lies after it
  // and is refused.
  EXPECT_EQ(checker->gordno, 4);
  EXPECT_TRUE(checker->ValidateSQL("select custname from customers where custname = :docno"));
  EXPECT_EQ(Failure([&] { checker->ValidateSQL("select custname from customers where custname = :total"); }),
            "Invalid FieldName total");
  // Blank SQL gives false without raising, whereas an unknown column raises. The latter text comes
  // from the database engine, so it is only required not to be empty.
  EXPECT_FALSE(checker->ValidateSQL("  "));
  EXPECT_NE(Failure([&] { checker->ValidateSQL("select nosuch from customers"); }), "");
}

TEST_P(DesignCheckTest, ASelectQueryDeliversItsColumnsInTheTypesTheFieldNeeds) {
  // Without savenorm the first column must be character, so customersid first is refused. With
  // savenorm "t" the same query passes, the second column must then be character, and source table
  // and field must be filled. A combobox of "F" or "f" demands a dynamicfilter in the SQL.
  const struct {
    const char* sql;
    const char* savenorm;
    const char* combobox;
    const char* source;
    const char* failure;
  } fromSql[] = {
      {" ", "", "", "", "SQL should not be blank"},
      {"select custname from customers", "", "F", "", "If Combo Box is unchecked,you need to provide dynamicfilter in SQL."},
      {"select custname from customers {DynamicFilter custname~C}", "", "f", "", ""},
      {"select customersid, custname from customers", "", "", "", "Datatype of first field should be character"},
      {"select customersid, custname from customers", "t", "", "customers", ""},
      {"select customersid, custname from customers", "t", "", "", "Source Table/Source Field should not be empty for normalized query"},
      {"select custname, customersid from customers", "t", "", "customers", "Datatype of second field should be character"},
      {"select custname, city from customers", "", "", "", ""},
  };
  for (const auto& c : fromSql) {
    // A new checker for each row keeps the settings and column kinds of one case out of the next.
    auto checker = Checker();
    checker->cmfrom = "select";
    checker->savenorm = c.savenorm;
    checker->combobox = c.combobox;
    checker->sourcetable = c.source;
    // The source field follows the source table, so a row has either both filled or both empty.
    checker->sourcefield = *c.source ? "custname" : "";
    EXPECT_EQ(Failure([&] { checker->ValidateSQLforSelect(c.sql); }), c.failure) << c.sql << c.savenorm;
  }
  // Here an id first and a character column second pass without savenorm, and either filter is
  // refused. The two blanks in "of  second" belong to the message.
  const struct {
    const char* sql;
    const char* failure;
  } fromForm[] = {
      {"select custname, city from customers where {viewfilter}", "Viewfilter/Dynamicfilter will work only for From SQL Result query"},
      {"select custname, city from customers {dynamicfilter city~City}", "Viewfilter/Dynamicfilter will work only for From SQL Result query"},
      {"select customersid, custname from customers", ""},
      {"select custname, customersid from customers", "Datatype of  second field should be character"},
  };
  for (const auto& c : fromForm) {
    auto checker = Checker();
    checker->cmfrom = "select";
    EXPECT_EQ(Failure([&] { checker->ValidateSQLforSelectForm(c.sql); }), c.failure) << c.sql;
  }
}

TEST_P(DesignCheckTest, EditorFieldsAreCheckedAsTheyLeaveTheField) {
  StoreForm();
  EXPECT_TRUE(ExitSql("select custname from customers where city = {custcity}")) << v->ErrorStr;
  EXPECT_FALSE(ExitSql("select nosuch from customers"));
  EXPECT_NE(v->ErrorStr, "");
  EXPECT_TRUE(ExitSql(""));  // nothing to check
  EXPECT_TRUE(v->ExitField("exp_editor_calc", 1, "basic * 2 + total", 0)) << v->ErrorStr;
  // The surplus closing bracket makes the expression invalid; the same text is used below to show
  // that certain actions skip the check.
  EXPECT_FALSE(v->ExitField("exp_editor_calc", 1, "basic * 2)", 0));
  EXPECT_EQ(v->ErrorStr, "Invalid Expression");

  // A failed check inside an open transaction leaves it usable.
  dbm->StartTransaction("proj");
  // Some engines, PostgreSQL among them, refuse further statements in a transaction after one has
  // failed, unless it is rolled back to a savepoint. The count query that follows would then
  // throw, so it proves that the transaction survived.
  EXPECT_FALSE(ExitSql("select nosuch from customers"));
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select count(*) from customers");
  EXPECT_NO_THROW(q->open());
  dbm->RollBack("proj");

  // The report designer checks against its parameters.
  v->ForIviewDef = true;
  // An entry is the parameter's name and type joined by "~". The name then works both in braces
  // and as a bound :pcity, while nosuch is not in the list and is refused.
  v->ivParamList.Add("pcity~c");
  EXPECT_TRUE(ExitSql("select custname from customers where city = {pcity} and custname <> :pcity")) << v->ErrorStr;
  EXPECT_FALSE(ExitSql("select custname from customers where city = {nosuch}"));
  EXPECT_EQ(v->ErrorStr, "Invalid FieldName nosuch");

  // Saving under these actions checks nothing.
  for (const char* action : {"isave", "usave", "nextclk", "readivdef"}) {
    dbm->gf.actionName = action;
    // Reset for each action, so that the last check of the loop shows that leaving the fields
    // turned it on. Both inputs used here were refused earlier in this test.
    v->isonline = false;
    EXPECT_TRUE(ExitSql("select nosuch from customers")) << action;
    EXPECT_TRUE(v->ExitField("exp_editor_calc", 1, "basic * 2)", 0)) << action;
    EXPECT_TRUE(v->isonline) << action;
  }
}

TEST_P(DesignCheckTest, OnlineTheDesignerFormsOwnVariablesDefineTheField) {
  v->isonline = true;
  auto var = [&](const char* name, const std::string& value) { engine->RegisterVar(name, 'c', value); };
  var("stransid", "vform");
  // Stands in for the order number that the direct tests get by field name: with 5, docno is
  // accepted in the SQL and total is refused.
  var("fldordno", "5");
  var("combobox_sql", "T");
  // The mode of entry selects the check, and the first two rows show that its letter case does not
  // matter. An unknown mode such as lookup is an error in itself, even with valid SQL.
  const struct {
    const char* mode;
    const char* sql;  // the SQL in the variable the mode reads
    bool passes;
    const char* failure;
  } cases[] = {
      {"Select From SQL", "select custname from customers where custname <> :docno", true, ""},
      {"select from sql", "select custname from customers where custname <> :total", false, "Invalid FieldName total"},
      {"select from form", "select customersid, custname from customers where custname <> {docno}", true, ""},
      {"accept", "select nosuch from customers", false, ""},
      {"", "select custname from customers where {basic} > 0", true, ""},
      {"select", "select nosuch from customers", true, ""},  // part of the list: no query check
      {"lookup", "select custname from customers", false, "Not a Valid Input Parameter - SourceFrom"},
  };
  for (const auto& c : cases) {
    var("modeofentry", c.mode);
    // All four variables get the same SQL, so the case's text is found whichever of them the mode
    // reads.
    for (const char* name : {"sql_editor_test", "sql_editor_sqltextform", "sql_editor_detail", "sql_editor_sql"})
      var(name, c.sql);
    EXPECT_EQ(ExitSql(c.sql), c.passes) << c.mode << " " << v->ErrorStr;
    // An empty text on a failing row means that the message is the engine's own and is not
    // compared.
    if (!c.passes && *c.failure) {
      EXPECT_EQ(v->ErrorStr, c.failure) << c.mode;
    }
  }
  // The mode is still lookup from the last row, yet the expression passes. It also uses total,
  // which the SQL check refused for this field, so the order rule does not hold here.
  EXPECT_TRUE(v->ExitField("exp_editor_calc", 1, "total + basic", 0)) << v->ErrorStr;

  // Without the application schema's connection the field list cannot be read.
  dbm->webAppCon.clear();
  // Moves off lookup, which fails with a message of its own; "select 1" is valid, so the missing
  // connection is what remains to fail.
  var("modeofentry", "accept");
  EXPECT_FALSE(ExitSql("select 1"));
  EXPECT_EQ(v->ErrorStr, "Invalid App schema connection name...");
}

TEST_P(DesignCheckTest, TheDesignerFieldListGivesEveryFieldADummyValue) {
  TNexoExecSQL checker(provider.get());
  // Has to be set before RegisterVariable, which reads it to decide whether frame names and
  // toolbar titles are registered as well.
  checker.fcontrol = "t";
  checker.RegisterVariable("VFORM");
  TDunmereEVAL& e = *checker.ExpParser;
  EXPECT_EQ(e.GetVarValue("docno"), "'1'");
  EXPECT_EQ(e.GetVarValue("docdate"), "01/01/2002");
  EXPECT_EQ(e.GetVarValue("basic"), "197509");
  EXPECT_EQ(e.GetVarValue("memo"), "1");
  EXPECT_EQ(e.GetVarValue("pic"), "1");  // another type takes the row before it
  EXPECT_EQ(e.LastVarType, "t");
  EXPECT_EQ(checker.datatype, "Image");
  EXPECT_EQ(e.GetVarValue("dc2"), "1");  // frames and toolbar titles with the last dummy value
  EXPECT_EQ(e.GetVarValue("save"), "1");
  EXPECT_EQ(e.GetVarValue("print"), "");
  EXPECT_EQ(checker.MXDS->RecordCount(), 6u);  // kept for the order checks

  // Fill-grid validation expressions and footer strings.
  checker.transid = "vform";
  checker.fgname = "FGTAX";
  checker.isonline = true;  // its SQL's {basic} is known from the designer's field list
  // cmfrom decides how ValidateExpression treats its text: "fgval" evaluates it with column totals
  // available as tot plus the column name, so rate gives totrate.
  checker.cmfrom = "fgval";
  EXPECT_NO_THROW(checker.ValidateExpression("totrate > rate"));
  EXPECT_EQ(Failure([&] { checker.ValidateExpression("totrate > 1)"); }), "Invalid Expression");
  checker.cmfrom = "fgfootstr";
  // A footer names a total as :tot_ plus the column, with an underscore that the expressions above
  // do not have. The rest of the name must be a numeric column of the grid's SQL: rate passes,
  // taxcode is not numeric and zz1 is not there.
  const struct {
    const char* footer;
    const char* failure;
  } footers[] = {
      {"Total :tot_rate", ""},
      {"Total :rate", "Variable name should start with ':tot_'"},
      {":tot_taxcode", "Non numeric fields cannot be used for totaling."},
      {":tot_zz1 each", "Column name zz1 not found in the sql"},
  };
  for (const auto& c : footers)
    EXPECT_EQ(Failure([&] { checker.ValidateExpression(c.footer); }), c.failure) << c.footer;

  // A fill grid from another frame checks the designer's own expression against its map.
  TNexoExecSQL mapped(provider.get());
  // This checker registers no form, so the types given here decide the results: qty is numeric and
  // can be totalled, item is character and cannot.
  mapped.ExpParser->RegisterVar("qty", 'n', "1");
  mapped.ExpParser->RegisterVar("item", 'c', "x");
  mapped.transid = "vform";
  mapped.fgname = "fgcopy";
  mapped.cmfrom = "fgfootstr";
  for (const auto& [expression, failure] : std::vector<std::pair<std::string, std::string>>{
           {"Sum :tot_qty", ""},
           {":tot_item", "Non numeric fields cannot be used for totaling."},
           {":tot_rate", "Field name rate not found in dc2"}}) {
    mapped.expression = expression;
    // Empties the map so that each footer is checked without fields left over from the run before.
    mapped.FgMapFlds.Clear();
    // For this grid the expression member is what gets checked; the argument plays no part in the
    // result.
    EXPECT_EQ(Failure([&] { mapped.ValidateExpression("ignored"); }), failure) << expression;
  }
  mapped.cmfrom = "fgval";
  // totqty is built from the mapped field qty, in the same way as totrate from a column of the
  // grid's SQL.
  mapped.expression = "totqty * 2";
  EXPECT_NO_THROW(mapped.ValidateExpression("ignored"));
}

// TEST_P bodies run only once instantiated. As they run on every engine, expected texts have to be
// the checker's own and not a database's.
QV_ON_EVERY_ENGINE(DesignCheckTest);

}  // namespace
}  // namespace qv::testing
