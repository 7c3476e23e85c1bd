// The save-as of a form on every test engine: each designer table copied
// under the new transid with new ids and re-pointed children, the form
// service's older column set, a failure at any step (the application
// schema's copy included) leaving nothing behind, and a copy that publishes
// to the source's structure apart from its names.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uQvProvider.h"

namespace qv::testing {
namespace {

// Runs the save-as against a scratch project on one engine per test. SalesForm writes the designer
// rows with fixed ids, SaveAs copies them under "srtn", and each test then reads the tables back
// as text through Rows, AppRows or Copied. The source ids are fixed so that a query can tell a
// copied row or child link from one that still holds the source's id. Tests may change the service
// name and the application connection in dbm before they call SaveAs, since both alter what is
// copied.
class FormSaveAsTest : public ProviderTest {
 protected:
  // A skip raised in the base SetUp returns only from that function, so it has to be tested for
  // here before dbm and project are used. The service name set here is not the form service's, so
  // tests get the full column set unless they change it, and "copier" is the user name the copied
  // rows are expected to carry.
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    dbm->gf.CallService = "NexoAction";
    dbm->gf.username = "copier";
    rows = std::make_unique<DesignRows>(*project);
  }
  // The row writer was built on *project, so it goes before the base class tears down. The
  // application project goes last, so that it is still there while the base class takes down what
  // may have used it.
  void TearDown() override {
    rows.reset();
    ProviderTest::TearDown();
    app.reset();
  }
  void Insert(const std::string& table, const DesignRows::Values& values) { rows->Insert(table, values); }
  // Writes one source-detail row for the item whose id is given. The default dcid 7 and dcname dc9
  // match no frame of the form, so a value carried over unchanged is easy to tell from one the
  // copy worked out: the copied Script row still shows 7 and dc9, while the copied DC row shows 0.
  void Detail(const std::string& id, const std::string& item, const std::string& type, const std::string& name,
              const DesignRows::Values& extra = {}) {
    DesignRows::Values v = {{"tstruct_mst_detailsid", id}, {"sourceid", item},  {"mastertransid", "Sales"},
                            {"sourcetype", type},          {"sourcename", name}, {"dcid", "7"},
                            {"dcname", "dc9"},             {"moe", "Accept"},   {"app_desc", "5"},
                            {"purpose", "first"}};
    // Assigning by key lets a caller replace a default as well as add a column: purpose "second"
    // takes the place of "first", while sourcedetails is new.
    for (const auto& [k, value] : extra) v[k] = value;
    Insert("tstruct_mst_details", v);
  }
  // Form "Sales" with rows in every table the save-as copies.
  void SalesForm() {
    // Columns that depend on the service are filled here on purpose. Under NexoAction the copy is
    // expected to carry includepage T and savemode queue; under NexoTStruct those two, runtimemod
    // and apiqueuename must come out empty, which would prove nothing if the source were empty
    // too.
    Insert("qvpdef_tstruct", {{"qvpdef_tstructid", "1"}, {"ntransid", "Sales"}, {"caption", "Sales"},
                              {"fieldcount", "3"}, {"purpose", "p"}, {"includepage", "T"}, {"runtimemod", "T"},
                              {"savemode", "queue"}, {"apiqueuename", "q1"}, {"schema", "app"}});
    // Two detail rows describe the same item, source id 1, and differ only in purpose. The copy is
    // expected to hold one Tstruct row with the purpose "first", so the six detail rows of the
    // source become five.
    Detail("9001", "1", "Tstruct", "Sales");
    Detail("9002", "1", "Tstruct", "Sales", {{"purpose", "second"}});
    // The upper-case name checks that the first frame is recognised whatever its case. Its copy
    // takes the new form's caption in place of "Header", gets ad_nf1 in place of mapname x, and
    // has the form as its sourceid; dc2 keeps its caption and gets sourceid 0.
    Insert("qvpdef_dc", {{"qvpdef_dcid", "1001"}, {"stransid", "Sales"}, {"name", "DC1"}, {"caption", "Header"},
                         {"ctdc", "1"}, {"asgrid", "F"}, {"tablename", "sales1"}, {"mapname", "x"}});
    Insert("qvpdef_dc", {{"qvpdef_dcid", "1002"}, {"stransid", "Sales"}, {"name", "dc2"}, {"caption", "Lines"},
                         {"ctdc", "2"}, {"asgrid", "t"}, {"tablename", "sales2"}, {"fcharcheck", "c"}});
    // The table name sits inside a longer text, so the copy has to rewrite part of the value:
    // "Tablename:sales2, Grid:True" becomes "Tablename:srtn2, Grid:True".
    Detail("9003", "1002", "DC", "dc2", {{"sourcedetails", "Tablename:sales2, Grid:True"}});
    // The dcselect text joins a caption and a frame name. For a field of the first frame the
    // caption part follows the new form, so "Sales(dc1)" becomes "Sales Return(dc1)", while
    // "Lines(dc2)" below stays as it is.
    Insert("coretstructhdr", {{"coretstructhdrid", "3001"}, {"stransid", "Sales"}, {"dcname", "DC1"},
                              {"dcid", "1001"}, {"name", "cust"}, {"caption", "Customer"},
                              {"dcselect", "Sales(dc1)"}, {"datawidth", "40"}, {"masking", "x"}});
    Insert("coretstructhdr", {{"coretstructhdrid", "3002"}, {"stransid", "Sales"}, {"dcname", "dc2"},
                              {"dcid", "1002"}, {"name", "qty"}, {"caption", "Quantity"},
                              {"dcselect", "Lines(dc2)"}, {"datawidth", "12"}});
    // No frame has the id 1003. The field must still be copied, but without a link to a frame, so
    // the left join in the test finds no name for it, and the old id 1003 must not survive in the
    // copy.
    Insert("coretstructhdr", {{"coretstructhdrid", "3003"}, {"stransid", "Sales"}, {"dcname", "dc3"},
                              {"dcid", "1003"}, {"name", "stray"}, {"caption", "Stray"},
                              {"dcselect", "Stray(dc3)"}});
    Detail("9004", "3002", "Inputfield", "qty", {{"dcid", "1002"}, {"dcname", "dc2"}});
    Insert("qvpdef_toolbar_groups",
           {{"qvpdef_toolbar_groupsid", "4001"}, {"stransid", "Sales"}, {"grpname", "g1"}, {"grpcaption", "Group"}});
    Insert("qvpdef_toolbar", {{"qvpdef_toolbarid", "4101"}, {"stransid", "Sales"}, {"defaultbtns", "save"}});
    // The button of row 2 is inserted before that of row 1, so insertion order and row order
    // differ and each copied button has to keep its own row number. Both name toolbar 4101 and
    // must be moved to the id of the copied toolbar.
    Insert("qvpdef_toolbar_buttons", {{"qvpdef_toolbar_buttonsid", "4201"}, {"qvpdef_toolbarid", "4101"},
                                      {"gtransid", "Sales"}, {"btnname", "b2"}, {"qvpdef_toolbar_buttonsrow", "2"},
                                      {"btnapi", "api2"}});
    Insert("qvpdef_toolbar_buttons", {{"qvpdef_toolbar_buttonsid", "4202"}, {"qvpdef_toolbarid", "4101"},
                                      {"gtransid", "Sales"}, {"btnname", "b1"}, {"qvpdef_toolbar_buttonsrow", "1"}});
    Insert("qvaction", {{"structname", "Sales"}, {"actionname", "a1"}, {"structtype", "tstruct"}, {"actnode", "<a/>"}});
    // The recid 77 is not the row's own id and is expected to stay 77 in the copy. Fill grids and
    // gen maps differ: there the copy's recid has to equal its new id.
    Insert("qvpdef_script", {{"qvpdef_scriptid", "5001"}, {"stransid", "Sales"}, {"name", "s1"},
                             {"caption", "Script one"}, {"recid", "77"}});
    Detail("9005", "5001", "Script", "s1");
    Insert("qvpdef_mdmap", {{"qvpdef_mdmapid", "6001"}, {"stransid", "Sales"}, {"name", "m1"},
                            {"masterfielddec", "T"}, {"mastertransid", "orders"}});
    // Two grids are needed to show that their columns are matched by grid as well as by source
    // field. Both have a column "item", and a match on the field name alone would merge the two
    // into one.
    Insert("qvpdef_fillgrid", {{"qvpdef_fillgridid", "7001"}, {"stransid", "Sales"}, {"name", "fg1"}});
    Insert("qvpdef_fillgrid", {{"qvpdef_fillgridid", "7002"}, {"stransid", "Sales"}, {"name", "fg2"}});
    // Both grids map the same source field; a third row belongs to no grid.
    for (const auto& [id, grid, field] : {std::tuple{"7101", "7001", "item"}, std::tuple{"7102", "7002", "item"},
                                          std::tuple{"7103", "7999", "orphan"}})
      Insert("qvpdef_fillgriddtl", {{"qvpdef_fillgriddtlid", id}, {"qvpdef_fillgridid", grid},
                                    {"htransid", "Sales"}, {"sourcefield", field}});
    Insert("qvpdef_genmap", {{"qvpdef_genmapid", "8001"}, {"stransid", "Sales"}, {"name", "gm1"}});
    Insert("qvpdef_genmap", {{"qvpdef_genmapid", "8002"}, {"stransid", "Sales"}, {"name", "gm2"}});
    Detail("9006", "8002", "Genmap", "gm2");
    // Both rows belong to gm1 and none to gm2, so the copied headers must show 2 and 0 rows. A
    // detail row put under the wrong header changes both counts.
    Insert("qvpdef_genmapdtl", {{"qvpdef_genmapdtlid", "8101"}, {"qvpdef_genmapid", "8001"},
                                {"qvpdef_genmapdtlrow", "1"}, {"source", "a"}});
    Insert("qvpdef_genmapdtl", {{"qvpdef_genmapdtlid", "8102"}, {"qvpdef_genmapid", "8001"},
                                {"qvpdef_genmapdtlrow", "2"}, {"source", "b"}});
    // A row the new form already has is updated, not doubled.
    Insert("qvpdef_script", {{"qvpdef_scriptid", "5999"}, {"stransid", "srtn"}, {"name", "s1"}, {"caption", "old"}});
  }
  // The default source id is in upper case while the rows say "Sales", so each call that uses it
  // also checks that the form is found regardless of case. The answer is empty on success and
  // otherwise the error text, with the failing steps named from the outside in. Each call uses a
  // fresh builder, whose FName must still be empty afterwards.
  std::string SaveAs(const std::string& oldId = "SALES", const std::string& newId = "srtn",
                     const std::string& caption = "Sales Return") {
    TCreateStructure builder(provider.get());
    const std::string answer = builder.SaveAsTstruct(oldId, newId, caption);
    EXPECT_EQ(builder.FName, "");
    return answer;
  }
  // The rows of the new form in the main designer tables, for "nothing kept".
  std::string Copied() {
    return Rows("select count(*) from qvpdef_tstruct where ntransid = 'srtn'") +
           Rows("select count(*) from qvpdef_dc where stransid = 'srtn'") +
           Rows("select count(*) from coretstructhdr where stransid = 'srtn'") +
           Rows("select count(*) from tstruct_mst_details where mastertransid = 'srtn'") +
           Rows("select count(*) from qvpdef_genmap where stransid = 'srtn'");
  }
  // A second scratch project as the application schema "app".
  void AppSchema() {
    // GetParam gives the engine under test, so the application schema lives on the same engine as
    // the project. The connection entry and the name in webAppCon must agree on "app"; tests that
    // want a failing connection change only the name.
    app = std::make_unique<ScratchProject>(GetParam());
    dbm->gf.WebAppConXML = app->Entry("app");
    dbm->webAppCon = "app";
  }
  // Uses the same layout as the expected texts for Rows, with "|" between columns and ";" after
  // each row, so a result of two columns and one row reads "a|b;". A query without rows gives an
  // empty string, whereas a count of nothing gives "0;".
  std::string AppRows(const std::string& sql) {
    auto result = app->Raw().Query(sql);
    std::string out;
    for (size_t r = 0; r < result->RecordCount(); ++r) {
      result->MoveTo(r);
      for (size_t c = 0; c < result->ColumnCount(); ++c) out += (c ? "|" : "") + result->Text(c);
      out += ";";
    }
    return out;
  }

  std::unique_ptr<DesignRows> rows;
  // Stays null unless a test calls AppSchema, which must therefore come before AppRows or a direct
  // use of app.
  std::unique_ptr<ScratchProject> app;
};

TEST_P(FormSaveAsTest, EveryDesignerTableIsCopiedUnderTheNewTransid) {
  SalesForm();
  // Nothing below means anything without a finished copy, so a failure stops the test here and
  // prints the error text that SaveAs returned.
  ASSERT_EQ(SaveAs(), "");
  // Each case pairs a query with its whole result, so a doubled or lost row shows up as well as a
  // wrong value. New ids differ between runs and engines, so they are never listed; the queries
  // compare them with their parent's id and print a word such as "form", "new" or "own" instead.
  // Where the comparison fails the column is empty and the text no longer matches.
  const struct {
    const char* what;
    const char* sql;
    // Null and empty columns both read as nothing between two bars. In the frames case,
    // "srtn1||copier" means that fcharcheck is empty for DC1, while dc2 shows the c it was given.
    const char* expected;
  } cases[] = {
      {"form row", "select ntransid, caption, menuposition, pcaptitle, fieldcount, purpose, savemode, includepage, "
                   "username, createdby, cancel, sourceid, app_level, app_desc from qvpdef_tstruct "
                   "where ntransid = 'srtn' and qvpdef_tstructid <> 1 and createdon = modifiedon",
       "srtn|Sales Return|Default|srtn(Sales Return)|3|p|queue|T|copier|copier|F|0|1|1;"},
      {"frames", "select d.name, d.caption, d.mapname, case when d.sourceid = t.qvpdef_tstructid then 'form' "
                 "when d.sourceid = 0 then 'none' end, d.dupchk_dccaption, d.tablename, d.toldtablename, "
                 "d.replacechar, d.oldtablename, d.fcharcheck, d.username from qvpdef_dc d join qvpdef_tstruct t "
                 "on t.qvpdef_tstructid = d.qvpdef_tstructid where d.stransid = 'srtn' order by lower(d.name)",
       "DC1|Sales Return|ad_nf1|form|srtnSales Return|srtn1|srtn1|srtn1|srtn1||copier;"
       "dc2|Lines||none|srtnLines|srtn2|srtn2|srtn2|srtn2|c|copier;"},
      {"fields on their new frames", "select f.name, f.dcselect, f.dupchk, f.dupchkname, f.datawidth, f.masking, "
                                     "d.name from coretstructhdr f left join qvpdef_dc d on d.qvpdef_dcid = f.dcid "
                                     "where f.stransid = 'srtn' order by f.name",
       "cust|Sales Return(dc1)|srtncust|srtncust|40|x|DC1;qty|Lines(dc2)|srtnqty|srtnqty|12||dc2;"
       "stray|Stray(dc3)|srtnstray|srtnstray|||;"},
      {"no field left on an old frame", "select count(*) from coretstructhdr where stransid = 'srtn' and dcid > 1000 "
                                        "and dcid < 1004",
       "0;"},
      {"source details", "select sourcetype, sourcename, soucecaption, sourcedetails, dcid, dcname, purpose, moe, "
                         "app_desc, app_level, username from tstruct_mst_details where mastertransid = 'srtn' "
                         "order by sourcetype",
       "DC|dc2|Lines|Tablename:srtn2, Grid:True|0|dc9|first|Accept|5|1|copier;"
       "Genmap|gm2|||7|dc9|first|Accept|5|1|copier;"
       "Inputfield|qty|Quantity||1002|dc2|first|Accept|5|1|copier;"
       "Script|s1|Script one||7|dc9|first|Accept|5|1|copier;"
       "Tstruct|srtn|Sales Return||7|dc9|first|Accept|5|1|copier;"},
      {"source details point at the copies",
       "select count(*) from tstruct_mst_details s where s.mastertransid = 'srtn' and (s.sourceid in (select "
       "qvpdef_tstructid from qvpdef_tstruct where ntransid = 'srtn') or s.sourceid in (select qvpdef_dcid from "
       "qvpdef_dc where stransid = 'srtn') or s.sourceid in (select coretstructhdrid from coretstructhdr where "
       "stransid = 'srtn') or s.sourceid in (select qvpdef_scriptid from qvpdef_script where stransid = 'srtn') or "
       "s.sourceid in (select qvpdef_genmapid from qvpdef_genmap where stransid = 'srtn'))",
       "5;"},
      {"button folders", "select grpname, ngrpname, grpcaption, dupchk, sourceid from qvpdef_toolbar_groups "
                         "where stransid = 'srtn'",
       "g1|g1|Group|srtntstructGroup|0;"},
      {"buttons on the new toolbar", "select b.btnname, b.btnapi, case when b.qvpdef_toolbarid = t.qvpdef_toolbarid "
                                     "and t.qvpdef_toolbarid <> 4101 then 'new' end from qvpdef_toolbar_buttons b, "
                                     "qvpdef_toolbar t where b.gtransid = 'srtn' and t.stransid = 'srtn' "
                                     "order by b.qvpdef_toolbar_buttonsrow",
       "b1||new;b2|api2|new;"},
      {"desktop actions", "select structname, actionname, structtype, actnode from qvaction where structname = 'srtn'",
       "srtn|a1|tstruct|<a/>;"},
      {"scripts", "select s.name, s.caption, s.recid, case when s.qvpdef_tstructid = t.qvpdef_tstructid then 'form' "
                  "end from qvpdef_script s join qvpdef_tstruct t on t.ntransid = s.stransid where s.stransid = 'srtn'",
       "s1|Script one|77|form;"},
      {"md maps", "select name, dupchk, masterfielddec, mastertransid from qvpdef_mdmap where stransid = 'srtn'",
       "m1|srtnm1|T|orders;"},
      {"fill grids", "select name, dupchk, case when recid = qvpdef_fillgridid then 'own' end from qvpdef_fillgrid "
                     "where stransid = 'srtn' order by name",
       "fg1|srtnfg1|own;fg2|srtnfg2|own;"},
      {"fill-grid columns, both grids kept", "select d.sourcefield, coalesce(g.name, '-') from qvpdef_fillgriddtl d "
                                             "left join qvpdef_fillgrid g on g.qvpdef_fillgridid = d.qvpdef_fillgridid "
                                             "where d.htransid = 'srtn' order by 2, 1",
       "orphan|-;item|fg1;item|fg2;"},
      {"gen maps", "select g.name, g.allgenmaps, g.dupchk, case when g.recid = g.qvpdef_genmapid then 'own' end, "
                   "count(d.qvpdef_genmapdtlid) from qvpdef_genmap g left join qvpdef_genmapdtl d on "
                   "d.qvpdef_genmapid = g.qvpdef_genmapid where g.stransid = 'srtn' group by g.name, g.allgenmaps, "
                   "g.dupchk, g.recid, g.qvpdef_genmapid order by g.name",
       "gm1|gm1|srtngm1|own|2;gm2|gm2|srtngm2|own|0;"},
      {"gen-map rows", "select d.qvpdef_genmapdtlrow, d.source from qvpdef_genmapdtl d join qvpdef_genmap g on "
                       "g.qvpdef_genmapid = d.qvpdef_genmapid where g.stransid = 'srtn' order by 1",
       "1|a;2|b;"},
      {"the source untouched", "select qvpdef_dcid, name, mapname from qvpdef_dc where stransid = 'Sales' "
                               "order by 1",
       "1001|DC1|x;1002|dc2|;"},
  };
  // The checks do not stop at the first mismatch, so one run reports each table that went wrong,
  // and the trace adds the case's name to the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rows(c.sql), c.expected);
  }
}

TEST_P(FormSaveAsTest, TheFormServiceCopiesItsOlderColumnSetAndNoApplicationRow) {
  SalesForm();
  dbm->gf.CallService = "NexoTStruct";
  dbm->webAppCon = "nosuch";  // outside the form service this connection would fail the copy
  ASSERT_EQ(SaveAs(), "");
  // Only purpose is expected to arrive; the four columns after it were filled in the source and
  // must be left out, which gives "p" followed by four empty values.
  EXPECT_EQ(Rows("select purpose, includepage, runtimemod, savemode, apiqueuename from qvpdef_tstruct "
                 "where ntransid = 'srtn'"),
            "p||||;");
  EXPECT_EQ(Rows("select name, masterfielddec from qvpdef_mdmap where stransid = 'srtn'"), "m1|;");
  // One column from each side of the divide in a single row: datawidth 40 is copied, and masking,
  // which is x in the source, is not.
  EXPECT_EQ(Rows("select datawidth, masking from coretstructhdr where stransid = 'srtn' and name = 'cust'"),
            "40|;");
}

TEST_P(FormSaveAsTest, AFailureAtAnyStepKeepsNothing) {
  SalesForm();
  // Each case makes one step fail by taking away a column it needs. The gen-map case fails inside
  // a nested step, so its text names three levels: the save-as, the header copy and the detail
  // copy within it.
  const struct {
    const char* what;
    const char* table;
    const char* column;
    const char* failure;
  } cases[] = {
      {"a field column missing", "coretstructhdr", "masking",
       "Error in SaveAsTstruct - Error in CopyFieldProperties - "},
      {"a gen-map row column missing", "qvpdef_genmapdtl", "sourcedl",
       "Error in SaveAsTstruct - Error in CopyGenMapHeaderData - Error in CopyGenMapDetailsData - "},
      {"a source-detail column missing", "tstruct_mst_details", "wkid",
       "Error in SaveAsTstruct - Error in CopyTStructProperties - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Renaming keeps the column's data, so the source form is whole again once the name is put
    // back and the next case can use the same rows.
    Exec(std::string("alter table ") + c.table + " rename column " + c.column + " to away");
    const std::string answer = SaveAs();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the text comes from the engine and differs between them. The check must not
    // leave the test early, or the column would keep its temporary name.
    EXPECT_EQ(answer.rfind(c.failure, 0), 0u) << answer;
    EXPECT_EQ(Copied(), "0;0;0;0;0;");
    Exec(std::string("alter table ") + c.table + " rename column away to " + c.column);
  }
  // A source without a form row copies nothing and is no failure.
  EXPECT_EQ(SaveAs("nosuch"), "");
  EXPECT_EQ(Copied(), "0;0;0;0;0;");
}

TEST_P(FormSaveAsTest, TheApplicationSchemaGetsTheFormRowWithTheCopyOrNeither) {
  SalesForm();
  AppSchema();
  // First the good path: the form row has to arrive in the application schema with its derived
  // title, which shows that the connection works before it is made to fail.
  ASSERT_EQ(SaveAs(), "");
  EXPECT_EQ(AppRows("select ntransid, caption, pcaptitle from qvpdef_tstruct"), "srtn|Sales Return|srtn(Sales Return);");

  // The application copy fails: the project's copy goes with it.
  Exec("delete from qvpdef_tstruct where ntransid = 'srtn'");
  // The tables counted by Copied are emptied by hand, because the first copy succeeded and its
  // rows would otherwise be taken for leftovers of the failed one.
  Exec("delete from qvpdef_dc where stransid = 'srtn'");
  Exec("delete from coretstructhdr where stransid = 'srtn'");
  Exec("delete from tstruct_mst_details where mastertransid = 'srtn'");
  Exec("delete from qvpdef_genmap where stransid = 'srtn'");
  app->Raw().Execute("delete from qvpdef_tstruct");
  // The column is missing from the application's table only, so the project's own form row can
  // still be written and the failure comes from the copy between the two schemas.
  app->Raw().Execute("alter table qvpdef_tstruct drop column pcaptitle");
  const std::string answer = SaveAs();
  EXPECT_EQ(answer.rfind("Error in SaveAsTstruct - Error in CopyTableDataBetweenDBSchema.", 0), 0u) << answer;
  EXPECT_EQ(Copied(), "0;0;0;0;0;");
  EXPECT_EQ(AppRows("select count(*) from qvpdef_tstruct"), "0;");

  // An application connection that cannot be opened fails the copy as well.
  dbm->webAppCon = "nosuch";
  // Only the outer step is compared, because the text after it depends on how opening the
  // connection failed. The form service test uses the same unknown name and succeeds, since no
  // application row is written there.
  EXPECT_EQ(SaveAs().rfind("Error in SaveAsTstruct - ", 0), 0u);
  EXPECT_EQ(Copied(), "0;0;0;0;0;");
}

// Publishes forms through the import, as createtstruct does.
class FormSaveAsPublishTest : public FormSaveAsTest {
 protected:
  // Adds what publishing needs on top of the save-as rows. The base SetUp may have skipped the
  // test, in which case project and dbm must be left alone.
  void SetUp() override {
    FormSaveAsTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../workflow/workflow");
    // Dropped first because the workflow data just loaded, or an earlier run, may have left a
    // table of that name with other columns.
    Exec("drop table if exists qvschema");
    Exec("create table qvschema (transid varchar(30), tablename varchar(50), schemaname varchar(30))");
    Exec("drop table if exists qvrelations");
    Exec("create table qvrelations (mstruct varchar(30), dstruct varchar(30), mfield varchar(50), "
         "dfield varchar(50), rtype varchar(5))");
    // The document has to be stored before GlobalProps is set, as a pugixml node is only a handle
    // into its document and becomes invalid once that document is replaced or freed.
    dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
    dbm->gf.AppXML->load_string("<root><props/></root>");
    dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
    dbm->gf.userroles = "default";
  }
  // Writes a field of form "ordx" that is a plain 20-character text unless extra says otherwise.
  // The frame number follows from the name: "dc1" gives 1 and any other name gives 2, so a third
  // frame would need its own ctdc in extra. The order serves both order columns and counts within
  // the frame.
  void Field(const std::string& id, const std::string& frameId, const std::string& frame, const std::string& name,
             const std::string& order, const DesignRows::Values& extra = {}) {
    DesignRows::Values v = {{"coretstructhdrid", id}, {"stransid", "ordx"}, {"dcid", frameId}, {"dcname", frame},
                            {"ctdc", frame == "dc1" ? "1" : "2"}, {"sorderno", order}, {"fldordno", order},
                            {"name", name}, {"caption", name + " caption"}, {"modeofentry", "Accept"},
                            {"customdatatype", "Simple Text"}, {"datatype", "Character"}, {"datawidth", "20"},
                            {"fdecimal", "0"}, {"allowempty", "true"}, {"savevale", "true"},
                            {"hideinsearch", "T"}, {"hidden", "false"}, {"readonly", "false"}};
    for (const auto& [k, value] : extra) v[k] = value;
    Insert("coretstructhdr", v);
  }
  // SaveStructure reports failure by throwing, unlike the save-as, which returns its text. Turning
  // the exception into a string lets both be checked against an empty answer in the same way.
  std::string Publish(const std::string& transid) {
    TCreateStructure builder(provider.get());
    builder.servicename = "CreateStruct";
    builder.FName = transid;
    builder.bImportOnlyXMLandCreateTransactionTables = true;
    try {
      builder.SaveStructure(transid);
    } catch (const QvException& e) {
      return e.what();
    }
    return {};
  }
  // The stored definition without its time and user stamps.
  std::string Stored(const std::string& transid) {
    // A missing definition gives a marker text instead of a crash on a null document. Two missing
    // definitions would therefore compare as equal, so a caller has to check that real content is
    // there.
    TXmlDoc stored = provider->GetStructure("tstructs", transid, "", "");
    if (!stored || !stored->document_element()) return "<none>";
    pugi::xml_node root = stored->document_element();
    // The stamps are taken from the root element only. Removing an attribute that is not present
    // does nothing in pugixml, so the list may name stamps that a definition lacks.
    for (const char* stamp : {"createdon", "updatedon", "createdby", "updatedby", "importedon", "importedby"})
      root.remove_attribute(stamp);
    std::ostringstream text;
    stored->save(text);
    return text.str();
  }
};

TEST_P(FormSaveAsPublishTest, TheCopyPublishesToTheSourcesStructureApartFromItsNames) {
  // The purpose begins with the same word as the caption. The save-as replaces the caption but
  // keeps the purpose, so the copy must still say "Orders taken".
  Insert("qvpdef_tstruct", {{"qvpdef_tstructid", "1"}, {"ntransid", "ordx"}, {"caption", "Orders"},
                            {"listview", "true"}, {"isacoretrans", "no"}, {"menuposition", "Default"},
                            {"layouttype", "default"}, {"purpose", "Orders taken"}, {"schema", ""}});
  Insert("qvpdef_dc", {{"qvpdef_dcid", "11"}, {"stransid", "ordx"}, {"name", "dc1"}, {"caption", "Orders"},
                       {"ctdc", "1"}, {"tablename", "ordx1"}, {"asgrid", "false"}, {"allowchange", "true"},
                       {"adddcrows", "true"}, {"deletedcrows", "true"}, {"allowempty", "true"},
                       {"purpose", "head"}});
  Insert("qvpdef_dc", {{"qvpdef_dcid", "12"}, {"stransid", "ordx"}, {"name", "dc2"}, {"caption", "Lines"},
                       {"ctdc", "2"}, {"tablename", "ordx2"}, {"asgrid", "true"}, {"allowchange", "true"},
                       {"adddcrows", "false"}, {"deletedcrows", "true"}, {"allowempty", "false"}});
  // The four fields differ in type, width, decimals, hint, expressions and flags, so that a
  // property lost in the copy changes the published definition and shows in the comparison.
  Field("21", "11", "dc1", "cust", "1", {{"datawidth", "40"}, {"hint", "who buys"}, {"allowempty", "false"}});
  Field("22", "11", "dc1", "odate", "2", {{"datatype", "Date/Time"}, {"customdatatype", "Date"}});
  Field("23", "12", "dc2", "item", "1", {{"exp_editor_validateexpression", "item <> ''"}});
  Field("24", "12", "dc2", "qty", "2",
        {{"datatype", "Numeric"}, {"datawidth", "12"}, {"fdecimal", "2"}, {"applycomma", "true"},
         {"exp_editor_expression", "1"}, {"setcarry", "true"}});
  ASSERT_EQ(Publish("ordx"), "");
  // Copies the designer rows and not the stored definition, so "ordy" has nothing to compare until
  // it has been published itself in the next step.
  ASSERT_EQ(SaveAs("ordx", "ordy", "Order copy"), "");
  ASSERT_EQ(Publish("ordy"), "");

  const std::string source = Stored("ordx");
  const std::string copy = Stored("ordy");
  ASSERT_NE(copy.find("<qty cat=\"field\""), std::string::npos) << copy;
  // Replaces the transid wherever it occurs, also inside longer names, so table ordx1 becomes
  // ordy1 as the save-as names it.
  std::string renamed = TGeneralFunctions::FindAndReplace(source, "ordx", "ordy");
  // The caption is replaced only where it is a whole value, either ending at a tag or standing
  // between quotes. A plain replacement of "Orders" would also change the purpose "Orders taken",
  // which the copy keeps.
  renamed = TGeneralFunctions::FindAndReplace(renamed, "Orders<", "Order copy<");
  renamed = TGeneralFunctions::FindAndReplace(renamed, "caption=\"Orders\"", "caption=\"Order copy\"");
  EXPECT_EQ(copy, renamed);
}

// Each fixture class is a test suite of its own, so the derived one needs its own line; the tests
// of the base suite are not run again under it.
QV_ON_EVERY_ENGINE(FormSaveAsTest);
QV_ON_EVERY_ENGINE(FormSaveAsPublishTest);

}  // namespace
}  // namespace qv::testing
