// The dependency store over fixture forms on every test engine: the relation
// rows read back, the a58 lists and SQL attributes compared as text, the SQL
// name scan's failures, a second run, the deletes, the caller's transaction
// and the form service's variant.
#include "definitions/uStoreDependencies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Fixture for the tests below: each one starts with an empty qvrelations table and a store of its
// own. Tests run a form through Scan, then compare the rows through Relations and the changed
// document through Node.
class StoreDependenciesTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is checked again here before
    // any statement is sent to the database.
    if (IsSkipped()) return;
    Exec("drop table if exists qvrelations");
    // The struct columns hold five characters, so form names in test data have to stay that short,
    // as "dst" or "oth" do.
    Exec("create table qvrelations (mstruct varchar(5), dstruct varchar(5), mfield varchar(50), "
         "dfield varchar(50), skey varchar(1), rtype varchar(2))");
    dbm->gf.CallService = "NexoAction";
    store = std::make_unique<TStoreDependencies>(provider.get(), true);
  }
  void TearDown() override {
    // The store borrows the provider, so it goes before the base class takes its part of the
    // fixture down.
    store.reset();
    ProviderTest::TearDown();
  }
  // Every call parses a new document into the store. When the scan raises, ClearValues is skipped
  // and SXML keeps the partly changed document, which lets a test look at the lists after a
  // failure.
  void Scan(const std::string& xml, const std::string& transid = "dst") {
    store->SXML = std::shared_ptr<pugi::xml_document>(ParseXmlText(xml).release());
    store->transid = transid;
    store->StoreDependencies();
    store->ClearValues();
  }
  void ScanFixture() {
    const std::string text = TestDataText("/structures/store_deps.xml");
    ASSERT_FALSE(text.empty()) << "cannot read store_deps.xml";
    Scan(text);
  }
  // The node at `path` of the scanned document as text, "<none>" when absent.
  std::string Node(const char* path) {
    pugi::xpath_node n = store->SXML->select_node(path);
    if (n.attribute()) return n.attribute().value();
    return n.node() ? XmlText(n.node()) : std::string("<none>");
  }
  std::string Relations() {
    // Engines promise no row order of their own, so the text comparison needs the sort. Fields are
    // joined by "|" and each row ends with ";".
    return Rows("select rtype, mstruct, dstruct, mfield, dfield from qvrelations "
                "order by rtype, mstruct, mfield, dfield");
  }

  std::unique_ptr<TStoreDependencies> store;
};

// Sixteen rows, in the order Relations sorts them. mfield is the field being read and dfield the
// one that depends on it: "ex|dst|dst|city|cust" means that an expression of cust reads city. In
// the "md" rows dst is the detail form, in the "gm" rows the source form.
const char kFixtureRows[] =
    "ex|dst|dst|city|cust;ex|dst|dst|qty|rate;"
    "fl|dst|dst|cust|city;"
    "gm|dst|inv|amt|tamt;gm|dst|inv|city|;gm|dst|inv|cust|tcust;gm|dst|inv|qty|tqty;"
    "lb|dst|dst|amt|x__lbl1;lb|dst|dst|cust|lblcity;lb|dst|dst|ghost|x__lbl1;"
    "md|mst|dst|mcity|city;md|ord|dst|ordno|docno;"
    "sp|dst|dst|cust|amt;sp|dst|dst|cust|rate;sp|dst|dst|qty|amt;"
    "vx|dst|dst|qty|rate;";

TEST_P(StoreDependenciesTest, FixtureFormGivesItsRelationRowsListsAndSqlAttributes) {
  ScanFixture();
  EXPECT_EQ(Relations(), kFixtureRows);
  struct Case {
    const char* path;
    const char* text;
  };
  // The a58 values are compared as text, so the order of the elements inside a58 counts as well as
  // their content. The "vx" row for qty and rate has no element of its own in the list of qty.
  const Case cases[] = {
      {"/root/cust/a58",
       "<a58><s>rate,amt</s><lbl>lblcity</lbl><f>city</f><ag>docno</ag><sf>2</sf><fg>dc2</fg></a58>"},
      {"/root/qty/a58", "<a58><e>rate</e><s>amt</s><fg>dc2</fg></a58>"},  // the stale list is gone
      {"/root/city/a58", "<a58><e>cust</e></a58>"},                        // read by a field before it
      {"/root/amt/a58", "<a58><lbl>x__lbl1</lbl></a58>"},
      {"/root/rate/a58", "<a58/>"},
      {"/root/rate/a7/a22/@param", "y"},
      {"/root/rate/a7/a22/@firesql", "False"},
      {"/root/rate/a7/a22/@pcount", "1"},  // one field named twice
      {"/root/amt/a7/a22/@pcount", "2"},   // "(:cust)", ":qty"; ":nosuch" is no field
      {"/root/cust/a7/a22", "<a22 param=\"n\" pcount=\"0\"/>"},
      {"/root/cust/a7/a26", "<a26/>"},
      {"/root/fg1/a5/@pcount", "3"},  // every distinct name counts
      {"/root/fg1/a5/@plist", "cust,qty,ghost"},
      {"/root/fg2/a5/@plist", "qty"},
      {"/root/fg2/a6", "<a6/>"},
      {"/root/fg2/a14", "<a14/>"},
      {"/root/dc1/a58", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Node(c.path), c.text) << c.path;
}

TEST_P(StoreDependenciesTest, SqlNameScanRefusesWhatNamesNothing) {
  auto loaded = std::make_unique<TStringList>();
  loaded->Add("appv=1");
  struct Case {
    const char* sql;
    bool appVarsLoaded;
    const char* error;  // "" when the scan passes
    const char* aRows;  // the "sp" rows that name field a
  };
  // The last two cases mix names that are no fields with the field a: variables pass the scan but
  // give no "sp" row, so a is the one field recorded, whether written "{a}" or "(:a)".
  const Case cases[] = {
      {"select * from t where x = {a", false, "Invalid SQL", ""},
      {"select * from t where x = {nosuch}", true, "Invalid FieldName nosuch", ""},
      {"select * from t where x in (:nosuch)", true, "Invalid FieldName nosuch", ""},
      {"select * from t where x = {nosuch}", false, "", ""},  // every name passes before the variables load
      {"select * from t where x = {appv} and y = {a}", true, "", "sp|a|b;"},
      {"select * from t where x = {xdynamicfilter} and {username} = (:a)", true, "", "sp|a|b;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The cases share one table within a single test, so rows of the case before would be counted
    // again.
    Exec("delete from qvrelations");
    // AppVars owns its list, so each case gets a copy and the loaded list stays usable for the
    // next one. A null AppVars stands for variables that are not loaded yet.
    if (c.appVarsLoaded) dbm->gf.AppVars = std::make_unique<TStringList>(*loaded);
    else dbm->gf.AppVars.reset();
    // The order of the fields matters: b carries the SQL text and c, after it, an expression that
    // reads a. A scan that fails at b therefore never reaches the "ex" row of c.
    const std::string xml = std::string("<root><a cat=\"field\"><a3>C</a3></a><b cat=\"field\"><a3>C</a3><a7><a22>") +
                            c.sql + "</a22></a7></b><c cat=\"field\"><a3>C</a3><a13>a</a13></c></root>";
    std::string error;
    try {
      Scan(xml, "f1");
    } catch (const QvException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Rows("select rtype, mfield, dfield from qvrelations where rtype = 'sp'"), c.aRows);
    // The scan stops at the failing field: the later field gave no row then.
    EXPECT_EQ(Scalar("select count(*) from qvrelations where rtype = 'ex'"), *c.error ? "0" : "1");
    // There are three outcomes: a named by the SQL gets both lists, a failed scan leaves a58
    // emptied but present, and a scan that passes without naming a leaves just the entry of c.
    EXPECT_EQ(Node("/root/a/a58"), *c.aRows ? "<a58><s>b</s><e>c</e></a58>" : *c.error ? "<a58/>" : "<a58><e>c</e></a58>");
  }
}

TEST_P(StoreDependenciesTest, ASecondRunKeepsTheListsAndTheDeleteTakesOnlyTheFormsOwnRows) {
  ScanFixture();
  const std::string lists = Node("/root");
  // This runs on the document already scanned, without parsing it again. The lists come out the
  // same because each a58 is emptied first, while rows are simply inserted again: 16 become 32.
  store->StoreDependencies();
  EXPECT_EQ(Node("/root"), lists);
  EXPECT_EQ(Scalar("select count(*) from qvrelations"), "32");  // every row twice

  // Rows of other forms, and this form's "md" rows as master, stay.
  Exec("insert into qvrelations (mstruct, dstruct, mfield, dfield, rtype) values "
       "('oth', 'oth', 'a', 'b', 'ex'), ('dst', 'oth', 'a', 'b', 'md'), ('oth', 'dst', 'a', 'b', 'gm'), "
       "('dst', 'dst', 'a', 'b', 'zz')");
  store->DeleteRelationData("dst");
  // The "gm" row stays because dst is its target there, and the "md" row because dst is its
  // master. The "zz" row belongs to dst on both sides but is of a kind the store does not write.
  EXPECT_EQ(Relations(), "ex|oth|oth|a|b;gm|oth|dst|a|b;md|dst|oth|a|b;zz|dst|dst|a|b;");
  // Scanning again brings the form's own rows back, so that the next delete has something to take.
  // The four rows left at the end are the ones inserted by hand.
  Scan(XmlText(store->SXML->document_element()));
  store->DeleteRelationData("dst");
  // A name that would end the literal stays data.
  store->DeleteRelationData("x' or '1'='1");
  EXPECT_EQ(Scalar("select count(*) from qvrelations"), "4");
}

TEST_P(StoreDependenciesTest, InsideTheCallersTransactionARefusedRowIsLeftOutAndAFailureRollsBack) {
  // The constraint makes the engine refuse one particular row: b reads bad and a, so "bad|b" fails
  // while "a|b" and "a|c" must still go in. Some engines refuse all further statements after an
  // error in a transaction, hence the store's savepoint.
  Exec("alter table qvrelations add constraint qvrel_no_bad check (mfield <> 'bad')");
  const char xml[] = "<root><bad cat=\"field\"><a3>C</a3></bad><a cat=\"field\"><a3>C</a3></a>"
                     "<b cat=\"field\"><a3>C</a3><a13>bad + a</a13></b><c cat=\"field\"><a3>C</a3>"
                     "<a13>a</a13></c></root>";
  dbm->StartTransaction(dbm->gf.connectionname);
  Scan(xml);
  // The scan must leave the transaction open, since committing is up to the caller. The assertion
  // stops the test before a Commit that would have nothing to commit.
  ASSERT_TRUE(dbm->InTransaction());
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Relations(), "ex|dst|dst|a|b;ex|dst|dst|a|c;");

  // The caller rolls back what the scan wrote before its "Invalid SQL".
  dbm->StartTransaction(dbm->gf.connectionname);
  // The delete is part of what gets rolled back. The second form has no row for a and c, so
  // finding "a|c" again at the end shows that the delete was undone too, not just the insert.
  store->DeleteRelationData("dst");
  EXPECT_THROW(Scan("<root><a cat=\"field\"><a3>C</a3></a><b cat=\"field\"><a3>C</a3><a13>a</a13></b>"
                    "<c cat=\"field\"><a3>C</a3><a7><a22>select {a</a22></a7></c></root>"),
               QvException);
  ASSERT_TRUE(dbm->InTransaction());
  dbm->RollBack(dbm->gf.connectionname);
  EXPECT_EQ(Relations(), "ex|dst|dst|a|b;ex|dst|dst|a|c;");
}

TEST_P(StoreDependenciesTest, TheFormServiceWritesNoMasterGenMapOrLabelRows) {
  // SetUp made the store under the other service name, so the rows expected here also show that
  // the name is looked up at scan time and not kept from construction.
  dbm->gf.CallService = "NexoTStruct";
  ScanFixture();
  EXPECT_EQ(Relations(),
            "ex|dst|dst|city|cust;ex|dst|dst|qty|rate;fl|dst|dst|cust|city;"
            "sp|dst|dst|cust|amt;sp|dst|dst|cust|rate;sp|dst|dst|qty|amt;vx|dst|dst|qty|rate;");
  EXPECT_EQ(Node("/root/cust/a58"), "<a58><s>rate,amt</s><f>city</f><ag>docno</ag><sf>2</sf><fg>dc2</fg></a58>");
  EXPECT_EQ(Node("/root/cust/a7/a26"), "<none>");

  // A text field is registered there, so an expression that reads it depends on it.
  const char xml[] = "<root><t cat=\"field\"><a3>Text</a3></t><b cat=\"field\"><a3>C</a3><a13>t</a13></b></root>";
  Exec("delete from qvrelations");
  Scan(xml);
  EXPECT_EQ(Relations(), "ex|dst|dst|t|b;");
  dbm->gf.CallService = "NexoAction";
  // A new store brings a new expression engine, so the text field registered by the scan above
  // cannot influence this one.
  store = std::make_unique<TStoreDependencies>(provider.get(), true);
  Exec("delete from qvrelations");
  Scan(xml);
  EXPECT_EQ(Relations(), "");
}

TEST_P(StoreDependenciesTest, TheScanWritesNothingThroughTheExpressionsItEvaluates) {
  Exec("create table dep_scratch (k numeric(4))");
  // The expression would insert a row through firesql and move a sequence if it were run for real.
  // It also reads c as an argument of setsequence and a directly, and both must still be found; q
  // is no field and gives no row.
  Scan("<root><a cat=\"field\"><a3>N</a3></a><c cat=\"field\"><a3>C</a3></c><b cat=\"field\"><a3>N</a3>"
       "<a13>firesql({q},{insert into dep_scratch values (1)}) + setsequence({c},{X}) + a</a13></b></root>");
  EXPECT_EQ(Scalar("select count(*) from dep_scratch"), "0");
  EXPECT_EQ(Relations(), "ex|dst|dst|a|b;ex|dst|dst|c|b;");
}

QV_ON_EVERY_ENGINE(StoreDependenciesTest);

}  // namespace
}  // namespace qv::testing
