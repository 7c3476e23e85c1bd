// A form definition written back, on every engine: its temp settings, the
// refusals before the import, the rows of renamed frame tables carried into
// the new ones, the designer rows of publish mode and the page's visibility.
// The import itself belongs to publishing; these cases stop at it: the
// fixture takes away the form mirror's frame table, so the importer fails
// at its first write into qvpdc.
#include <gtest/gtest.h>

#include <string>

#include "formpublishing/uCreateStructure.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Doubles as the table SetUp drops and as the text looked for in a failure: the engine's complaint
// about the lost table names it.
constexpr const char* kImportReached = "qvpdc";

// Tells a failure inside the importer from a refusal before it. This holds as long as no refusal
// message expected here contains the table's name.
bool ReachedImport(const std::string& failure) { return failure.find(kImportReached) != std::string::npos; }

// Gives each test a stored form sordr and no frame table for the importer to write to. A
// definition that passes every check thus still fails, in a recognisable way, and the tests can
// look at the writer's state at that point.
class WriteDefinition : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip raised in the base SetUp only leaves that function, so the statements below would run
    // without a database if this didn't return.
    if (IsSkipped()) return;
    Exec(std::string("drop table ") + kImportReached);
    // The stored definition: frame tables orders and sordlines.
    pugi::xml_document stored;
    stored.load_string(
        "<root><sordr cat=\"tstruct\"><a1>sordr</a1></sordr><dc1 cat=\"dc\"><a5>Orders</a5></dc1>"
        "<dc2 cat=\"dc\"><a5>sordlines</a5></dc2><iframes cat=\"iframes\"/></root>");
    // The stored table is spelled Orders while the tests list orders or ORDERS, so comparing
    // without regard to case is covered too.
    provider->SetStructure("tstructs", "sordr", "Sales order", stored, false);
  }
  // The form name is set here because some tests call DropDCTables, CheckDCTableChange or ShowPage
  // directly, without WriteTStructDef to set it.
  std::unique_ptr<TCreateStructure> Writer() {
    auto cs = std::make_unique<TCreateStructure>(provider.get());
    cs->FName = "sordr";
    return cs;
  }
  // A written definition: frames orders2 and sordlines, then `more`.
  static std::string Definition(const std::string& temp, const std::string& iframes = "<iframes cat=\"iframes\"/>") {
    // Against the stored form, orders has become orders2 and sordlines has stayed, which makes
    // orders to orders2 the one rename a changed-frame list may name.
    return "<root><sordr cat=\"tstruct\"><a1>sordr</a1></sordr><dc1 cat=\"dc\"><a5>orders2</a5></dc1>"
           "<dc2 cat=\"dc\"><a5>sordlines</a5></dc2>" + iframes + temp + "</root>";
  }
};

TEST_P(WriteDefinition, TheTempSettingsBeforeTheImport) {
  // In turn: exact "false" makes a core form, while TRUE turns the list view on in any case;
  // "False" keeps the page; includepage T lifts the core mark and the iframes layout beats the
  // temp one; without a temp node no defpage attribute is added and the layout falls back to
  // default.
  const struct {
    const char* temp;
    const char* iframes;
    const char* defpage;  // the root's attribute
    bool core;
    bool listview;
    const char* layout;
  } cases[] = {
      {"<temp><defpage>false</defpage><listview>TRUE</listview><fcaption>Order</fcaption></temp>",
       "<iframes cat=\"iframes\"/>", "n", true, true, "default"},
      {"<temp><defpage>False</defpage><layout>tabbed</layout></temp>", "<iframes cat=\"iframes\"/>", "y", false,
       false, "tabbed"},
      {"<temp><defpage>false</defpage><includepage>T</includepage><layout>tabbed</layout></temp>",
       "<iframes cat=\"iframes\" layout=\"single\"/>", "y", false, false, "single"},
      {"", "<iframes cat=\"iframes\"/>", "", false, false, "default"},
  };
  for (const auto& c : cases) {
    auto cs = Writer();
    // The failure is expected in every case; fxml and the settings are members, so they can still
    // be read after the rollback.
    const std::string failure = FailureOf([&] { cs->WriteTStructDef("sordr", Definition(c.temp, c.iframes)); });
    EXPECT_TRUE(ReachedImport(failure)) << failure;
    pugi::xml_node root = cs->fxml->document_element();
    EXPECT_STREQ(root.attribute("defpage").value(), c.defpage) << c.temp;
    EXPECT_FALSE(root.child("temp")) << "the settings never reach the stored definition";
    EXPECT_EQ(cs->IsACoreTrans, c.core) << c.temp;
    EXPECT_EQ(cs->createlview, c.listview) << c.temp;
    EXPECT_EQ(cs->layout, c.layout) << c.temp;
    // Checked after a failed write on purpose: the flags have to fall back when an exception
    // leaves WriteTStructDef, not just on success.
    EXPECT_FALSE(cs->bImportOnlyXMLandCreateTransactionTables);
    EXPECT_FALSE(cs->bSkipUserAccessDelOnWriteDef);
    EXPECT_EQ(dbm->gf.ServiceName, "WriteTStructDef");
  }
  auto cs = Writer();
  cs->WriteTStructDef("sordr", "");  // nothing to write, nothing refused
  EXPECT_FALSE(cs->bImportOnlyXMLandCreateTransactionTables);
  EXPECT_EQ(FailureOf([&] { Writer()->WriteTStructDef("sordr", Definition("", "")); }),
            "The form definition of sordr has no iframes node.");
  // The first 35 characters are the fixed part of the message; the parser's own wording follows
  // and is left out of the comparison.
  EXPECT_EQ(FailureOf([&] { Writer()->WriteTStructDef("sordr", "<root>"); }).substr(0, 35),
            "The form definition is no valid XML");
}

TEST_P(WriteDefinition, AChangedFrameEntryMustBeARenamedFrameTableOfTheForm) {
  const std::string refused = "The changed frame table ";
  // The refused entries fail for different reasons: customers was never a frame table of the form,
  // sordlines still is one, elsewhere is not in the written definition, a good first entry doesn't
  // cover a bad second, and a name that is no plain identifier is turned down.
  const struct {
    const char* changed;
    const char* failure;  // the start of the failure
  } cases[] = {
      {"orders~orders2~yes", kImportReached},
      {"ORDERS~Orders2~no", kImportReached},
      {"", kImportReached},
      {"customers~orders2~yes", "The changed frame table customers~orders2 is not a renamed frame table of form sordr."},
      {"sordlines~orders2~yes", "The changed frame table sordlines~orders2 is not a renamed frame table of form sordr."},
      {"orders~elsewhere~yes", "The changed frame table orders~elsewhere is not a renamed frame table"},
      {"orders~orders2~yes,qvusers~orders2~yes", "The changed frame table qvusers~orders2"},
      {"\"orders;drop table qvusers\"~orders2~yes", "The changed frame table orders;drop table qvusers~"},
  };
  for (const auto& c : cases) {
    const std::string temp = std::string("<temp><changeddc>") + c.changed + "</changeddc></temp>";
    const std::string failure = FailureOf([&] { Writer()->WriteTStructDef("sordr", Definition(temp)); });
    // Compares pointers, not text: a case expecting the import has to use kImportReached itself
    // rather than a literal with the same letters.
    if (c.failure == kImportReached)
      EXPECT_TRUE(ReachedImport(failure)) << c.changed << ": " << failure;
    else
      EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.changed;
  }
}

TEST_P(WriteDefinition, RowsOfARenamedFrameTableAreCarriedByColumnName) {
  // The frames of the stored forms, which say whether another form has the old table.
  Exec("CREATE TABLE qvpdc (tstruct VARCHAR(10), tablename VARCHAR(30))");
  // The old table goes only with the flag yes, in any case, and while no other form has it. The
  // last case stores that form's table as OrdersOld, so the lookup has to ignore case.
  const struct {
    const char* flag;
    bool otherForm;  // a frame of another form has the old table
    bool dropped;
  } cases[] = {{"yes", false, true}, {"no", false, false}, {"YES", false, true}, {"yes", true, false}};
  for (const auto& c : cases) {
    Exec("DELETE FROM qvpdc");
    if (c.otherForm) Exec("INSERT INTO qvpdc VALUES ('other', 'OrdersOld')");
    Exec("CREATE TABLE ordersold (ordersoldid NUMERIC(16), amount NUMERIC(10,2), party VARCHAR(20), gone VARCHAR(5))");
    // The columns stand in another order, the id column is named after its own table, gone exists
    // only in the old table and note only in the new one. Copying by position would fail or mix up
    // the values.
    Exec("CREATE TABLE ordersnew (party VARCHAR(20), ordersnewid NUMERIC(16), amount NUMERIC(10,2), note VARCHAR(5))");
    Exec("INSERT INTO ordersold VALUES (1, 10.5, 'Ann', 'x'), (2, 20, 'Bob', 'y')");
    // Shares id 2 with an old row. The carry has to leave this one as it is, so Kept with 99.00
    // stays and Bob is not copied; Ann, id 1, arrives with an empty note.
    Exec("INSERT INTO ordersnew VALUES ('Kept', 2, 99, 'n')");
    Writer()->DropDCTables(std::string("ordersold~ordersnew~") + c.flag);
    EXPECT_EQ(Rows("select ordersnewid, party, amount, note from ordersnew order by ordersnewid"),
              "1|Ann|10.50|;2|Kept|99.00|n;")
        << c.flag;
    EXPECT_EQ(provider->TableFound("ordersold"), !c.dropped) << c.flag << (c.otherForm ? ", another form's" : "");
    // Two of the cases have dropped it already, and the next round creates it anew.
    Exec("DROP TABLE IF EXISTS ordersold");
    Exec("DROP TABLE ordersnew");
  }
  // A carry that fails fails the write and keeps the old table.
  Exec("CREATE TABLE ordersold (ordersoldid NUMERIC(16), party VARCHAR(20))");
  // The carry fails before the drop is reached, so the flag yes has no effect; the count below
  // would fail if the table were gone.
  const std::string failure = FailureOf([&] { Writer()->DropDCTables("ordersold~nosuchtable~yes"); });
  EXPECT_EQ(failure.substr(0, 51), "The rows of ordersold could not be carried into nos");
  EXPECT_EQ(Scalar("select count(*) from ordersold"), "0");
}

TEST_P(WriteDefinition, PublishModeReadsTheDesignerRowsAndThePageShowsOrHides) {
  // The form name in mixed case and the empty layout check the lookup without regard to case and
  // the fallback to default.
  Exec("INSERT INTO qvpdef_tstruct (ntransid, menuposition, menulist, listview, layouttype, caption, includepage) "
       "VALUES ('SOrdr', 'Add Under', 'Sales/Orders', 'True', '', 'Order', 't')");
  // Only dc1 is a rename. dc2 has the same table once blanks and case are ignored, dc3 has no old
  // table, and the last row belongs to another form.
  Exec("INSERT INTO qvpdef_dc (stransid, name, caption, tablename, oldtablename, deleteoldtable) VALUES "
       "('sordr', 'dc1', 'Head', 'Orders2', 'ORDERS', 'Yes'), ('sordr', 'dc2', 'Lines', 'sordlines', ' SordLines ', 'yes'), "
       "('sordr', 'dc3', 'Notes', 'notes', '', 'no'), ('other', 'dc1', 'X', 'b', 'a', 'no')");
  auto cs = Writer();
  cs->GetStructProperties("sordr");
  EXPECT_EQ(cs->menupos, "add under");
  EXPECT_TRUE(cs->createlview);
  EXPECT_EQ(cs->layout, "default");
  EXPECT_EQ(cs->FCaption, "Order");
  EXPECT_EQ(cs->sIncludePage, "t");
  EXPECT_EQ(cs->CheckDCTableChange(), "orders~orders2~yes");

  // Starts hidden, so that ShowPage has something to change, and in mixed case, while the update
  // looks for pagetssordr.
  Exec("INSERT INTO qvpages (name, caption, visible) VALUES ('PageTssordr', 'Sales order', 'F')");
  cs->ShowPage();
  EXPECT_EQ(Scalar("select visible from qvpages where name = 'PageTssordr'"), "T");
  cs->HidePage();
  EXPECT_EQ(Scalar("select visible from qvpages where name = 'PageTssordr'"), "F");
}

TEST_P(WriteDefinition, TheStoredUserActionsAreKeptInTheWrittenDefinition) {
  pugi::xml_document stored;
  stored.load_string(
      "<root><sordr cat=\"tstruct\"><a1>sordr</a1></sordr><dc1 cat=\"dc\"><a5>Orders</a5></dc1>"
      "<dc2 cat=\"dc\"><a5>sordlines</a5></dc2><iframes cat=\"iframes\"/><actions cat=\"actions\">"
      "<approve apply=\"On Approve\"><s1/></approve><gen scripts=\"yes\"/><mine apply=\"x\"/></actions></root>");
  // Stored again under the same name, now with actions; the frames match the fixture's.
  provider->SetStructure("tstructs", "sordr", "Sales order", stored, false);
  // Without written actions, approve and mine come back from the stored form but gen, which has no
  // apply, does not. With a written mine, its apply "y" wins over the stored "x", and approve is
  // added after it.
  const struct {
    const char* written;  // the written definition's own actions
    const char* actions;  // the actions node handed to the import
  } cases[] = {
      {"", "<actions cat=\"actions\"><approve apply=\"On Approve\"><s1/></approve><mine apply=\"x\"/></actions>"},
      // Written actions stay; a stored one of the same name does not come back.
      {"<actions cat=\"actions\"><mine apply=\"y\"/></actions>",
       "<actions cat=\"actions\"><mine apply=\"y\"/><approve apply=\"On Approve\"><s1/></approve></actions>"},
  };
  for (const auto& c : cases) {
    auto cs = Writer();
    const std::string failure = FailureOf([&] { cs->WriteTStructDef("sordr", Definition(c.written)); });
    EXPECT_TRUE(ReachedImport(failure)) << failure;
    const pugi::xml_node root = cs->fxml->document_element();
    EXPECT_EQ(XmlText(root.child("actions")), c.actions) << c.written;
    // The stored actions have to be merged into the written node; a second actions node beside it
    // would be wrong.
    EXPECT_FALSE(root.child("actions").next_sibling("actions")) << c.written;
  }
}

// Cases declared with TEST_P run only once the suite is instantiated, so a new suite needs its own
// line like this.
QV_ON_EVERY_ENGINE(WriteDefinition);

}  // namespace
}  // namespace qv::testing
