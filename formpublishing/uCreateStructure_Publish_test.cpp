// A whole publication on every test engine: the structure XML handed to the
// structure import, the form's tables and stored definition it leaves, the
// menu page created and then only re-captioned, the folder chosen from the
// designer's menu position, a failed import failing the publication, and a
// form with master-detail maps and a toolbar stored as expected and read
// back by the form model and the map poster.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "database/uDbDialect.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uEventActions.h"

namespace qv::testing {
namespace {

// Each test describes a form through `rows`, publishes it with a TCreateStructure, and then looks
// at what is left in the database: tables, the stored definition and the menu page. Publish turns
// an exception into text, so a test can compare the outcome with "" and see the reason when it
// differs. SetPageFolder is also called directly, without a publication.
class FormPublishTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked before
    // project and dbm are used.
    if (IsSkipped()) return;
    PreparePublication(*project, *dbm);
    rows = std::make_unique<DesignRows>(*project);
  }
  void TearDown() override {
    // The rows were built on *project, so they go before the base class takes its part down.
    rows.reset();
    ProviderTest::TearDown();
  }
  // A form with a header frame and a grid frame, each with its own table and one field, so that a
  // publication has two tables to make.
  void Order(const std::string& caption = "Orders", const DesignRows::Values& extra = {}) {
    DesignRows::Values form = {{"caption", caption}};
    // Written after the caption, so a caption in `extra` wins over the parameter.
    for (const auto& [k, v] : extra) form[k] = v;
    rows->Form("ordp", form);
    rows->Frame("ordp", "dc1", {{"tablename", "ordphdr"}});
    rows->Frame("ordp", "dc2", {{"tablename", "ordplines"}, {"asgrid", "true"}});
    rows->Field("ordp", "dc1", "cust", 1, {{"datawidth", "40"}});
    rows->Field("ordp", "dc2", "item", 1);
  }
  // Publishes form `id` through the importer's publishing path; "" or the failure.
  std::string Publish(bool importOnly = true, std::shared_ptr<pugi::xml_document>* doc = nullptr,
                      const std::string& id = "ordp") {
    // A new builder per call: no folder, order or errstr carries over from an earlier publication.
    TCreateStructure builder(provider.get());
    builder.servicename = "CreateStruct";
    builder.FName = id;
    builder.bImportOnlyXMLandCreateTransactionTables = importOnly;
    try {
      builder.SaveStructure(id);
    } catch (const QvException& e) {
      return e.what();
    }
    // Set only on success; after a failure the caller's pointer still holds what it held before.
    // The shared pointer keeps the document alive beyond the builder.
    if (doc) *doc = builder.fxml;
    return {};
  }
  bool Mysql() const { return IsMySqlFamily(GetParam()); }
  // The column names in table order, in lower case whatever the engine's own spelling. Rows ends
  // each row with ";", so a search for "cust;" is tied to the end of a column name.
  std::string Columns(const std::string& table) {
    // The MySQL family reports its current database as the schema; the other engines are asked for
    // current_schema().
    const std::string schema = Mysql() ? "database()" : "current_schema()";
    return Rows("select lower(column_name) from information_schema.columns where table_name = '" + LowerCase(table) +
                "' and table_schema = " + schema + " order by ordinal_position");
  }

  std::unique_ptr<DesignRows> rows;
};

TEST_P(FormPublishTest, APublicationMakesTheTablesStoresTheFormAndPlacesItsPage) {
  Order();
  std::shared_ptr<pugi::xml_document> doc;
  ASSERT_EQ(Publish(true, &doc), "");
  // The stamp tells a first publication from a later one: createdon here, updatedon in the second
  // run below.
  EXPECT_TRUE(doc->document_element().attribute("createdon"));
  EXPECT_NE(Columns("ordphdr").find("cust;"), std::string::npos) << Columns("ordphdr");
  EXPECT_NE(Columns("ordplines").find("item;"), std::string::npos) << Columns("ordplines");
  // Read back through the provider, so this checks what was stored and not the builder's own
  // document.
  TXmlDoc stored = provider->GetStructure("tstructs", "ordp", "", "");
  EXPECT_STREQ(stored->document_element().child("ordp").child("a2").text().get(), "Orders");
  // One page at order 1 and level 0, although no order could be found before the page existed.
  EXPECT_EQ(Rows("select name, caption, ordno, levelno from qvpages"), "PageTsordp|Orders|1|0;");
  EXPECT_EQ(Rows("select name, sname, stype from qvpagedetail"), "PageTsordp|ordp|t;");

  // A second publication only gives the page the form's new caption.
  Exec("update qvpdef_tstruct set caption = 'Sales orders' where ntransid = 'ordp'");
  // An order no publication would give by itself; finding 7 afterwards shows that the page was not
  // numbered anew.
  Exec("update qvpages set ordno = 7 where name = 'PageTsordp'");
  ASSERT_EQ(Publish(true, &doc), "");
  EXPECT_FALSE(doc->document_element().attribute("createdon"));
  EXPECT_TRUE(doc->document_element().attribute("updatedon"));
  EXPECT_EQ(Rows("select name, caption, ordno from qvpages"), "PageTsordp|Sales orders|7;");
  stored = provider->GetStructure("tstructs", "ordp", "", "");
  EXPECT_STREQ(stored->document_element().child("ordp").child("a2").text().get(), "Sales orders");
}

// The two publications take different routes to the caption: the first creates the page with it,
// the second updates the existing row.
TEST_P(FormPublishTest, CaptionsReachThePageAsBoundValues) {
  // A quote and a backslash, the two characters that engines treat differently inside string
  // literals.
  Order("O'Brien's \\ orders");
  ASSERT_EQ(Publish(), "");
  // The doubled quotes store x' or '1'='1, a caption that would end the literal and change the
  // condition if it were pasted into a statement.
  Exec("update qvpdef_tstruct set caption = 'x'' or ''1''=''1' where ntransid = 'ordp'");
  ASSERT_EQ(Publish(), "");
  // The text must come back unchanged, in the single page row.
  EXPECT_EQ(Rows("select caption from qvpages"), "x' or '1'='1;");
}

TEST_P(FormPublishTest, AFailedImportFailsThePublicationAndPlacesNoPage) {
  // A field name that is no plain SQL name: the importer refuses the form.
  rows->Form("ordp");
  rows->Frame("ordp", "dc1", {{"tablename", "ordphdr"}});
  rows->Field("ordp", "dc1", "cu-st", 1);
  // Both import paths run over the same design rows. The second can expect zero rows again because
  // the first must have left nothing behind.
  for (const bool importOnly : {true, false}) {
    SCOPED_TRACE(importOnly ? "tables only" : "whole import");
    const std::string failure = Publish(importOnly);
    // "mport" fits both "Import" and "import", so the message's capitalisation is left open.
    EXPECT_NE(failure.find("mport"), std::string::npos) << failure;
    // The success message must not come back as the text of a failure.
    EXPECT_NE(failure, "Structure Created Successfully...!");
    // Neither the page nor the definition may remain after a refused import.
    EXPECT_EQ(Rows("select count(*) from qvpages"), "0;");
    EXPECT_EQ(Rows("select count(*) from tstructs"), "0;");
  }
}

// Two pages are enough: Masters has no parent and Invoice lies under PageFolder2. The menu paths
// are in lower case while the stored captions are not, so the lookups must ignore case.
TEST_P(FormPublishTest, TheMenuPositionChoosesTheFolder) {
  Exec("insert into qvpages (name, caption, parent) values ('PageFolder1', 'Masters', null)");
  Exec("insert into qvpages (name, caption, parent) values ('PageTsinv', 'Invoice', 'PageFolder2')");
  // For "add under", "\sales\masters" looks up "masters" and takes that page's name, PageFolder1.
  // For "insert after" the same path takes the page's parent, which is null, and so ends at
  // "Default". "\sales\nosuch" finds no row and leaves the folder empty.
  struct Case {
    const char* menupos;
    const char* menulist;
    const char* folder;
  } cases[] = {
      {"default", "\\masters", "Default"},
      {"add under", "\\sales\\masters", "PageFolder1"},
      {"add under", "\\sales\\nosuch", ""},
      {"add under", "masters", "Default"},
      {"insert after", "\\sales\\invoice", "PageFolder2"},
      {"insert before", "\\sales\\invoice", "PageFolder2"},
      {"insert before", "\\invoice", "Default"},
      {"insert after", "\\sales\\masters", "Default"},  // a top-level neighbour
      {"elsewhere", "\\sales\\masters", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.menupos) + " " + c.menulist);
    // A new builder per case, since several branches leave FolderName untouched and would
    // otherwise show the previous case's folder.
    TCreateStructure builder(provider.get());
    builder.FName = "ordp";
    builder.menupos = c.menupos;
    builder.menulist = c.menulist;
    builder.SetPageFolder();
    EXPECT_EQ(builder.FolderName, c.folder);
    // No page for ordp exists in this test, so the order stays at its "0" default.
    EXPECT_EQ(builder.OrdNum, "0");
  }
}

TEST_P(FormPublishTest, TracedCallsKeepTheImportersReportInANewLogEach) {
  Order();
  namespace fs = std::filesystem;
  // Lists the files whose names begin with "import_". The directory iterator throws when the
  // folder is missing, so startPath must exist whenever this is called.
  auto logs = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(startPath))
      if (e.path().filename().string().rfind("import_", 0) == 0) names.push_back(e.path().string());
    return names;
  };
  // Untraced: no log.
  ASSERT_EQ(Publish(), "");
  EXPECT_TRUE(logs().empty());
  // Traced: one new log per publication, in the start folder, made when missing.
  fs::remove_all(startPath);
  dbm->gf.DoDebug.writelog = true;
  ASSERT_EQ(Publish(), "");
  ASSERT_EQ(Publish(), "");
  const std::vector<std::string> made = logs();
  // Two publications, two files: the second must not overwrite or extend the first.
  ASSERT_EQ(made.size(), 2u);
  // Binary mode keeps "\r\n" as written; text mode would turn it into "\n" on Windows and the
  // comparisons below would fail. Directory order is unspecified, so made[0] may be either log,
  // and the checks hold for both.
  std::ifstream in(made[0], std::ios::binary);
  // The extra brackets around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("Executing ImportStructXMLandCreateTransactionTables...\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Transid : ordp\r\n"), std::string::npos) << text;

  // The form service: always its one log in the program folder, and an
  // existing page keeps its caption.
  dbm->gf.DoDebug.writelog = false;
  dbm->gf.CallService = "NexoTStruct";
  // The program folder is pointed at the test's start folder, so import.txt lands where the test
  // can find it.
  dbm->gf.exepath = startPath.string();
  Exec("update qvpdef_tstruct set caption = 'Renamed' where ntransid = 'ordp'");
  ASSERT_EQ(Publish(), "");
  EXPECT_TRUE(fs::exists(startPath / "import.txt"));
  // The design now says "Renamed", yet the page still shows the caption from the first
  // publication.
  EXPECT_EQ(Rows("select caption from qvpages"), "Orders;");
}

TEST_P(FormPublishTest, AStoredFormHoldsItsScriptActionsAndKeepsItsUserActions) {
  ScriptedForm(*rows);
  ASSERT_EQ(Publish(true, nullptr, "scr"), "");
  TXmlDoc stored = provider->GetStructure("tstructs", "scr", "", "");
  // After the first publication there is no actions node yet, so the one found later comes from
  // the copy inserted below.
  EXPECT_FALSE(stored->document_element().child("actions"));
  // User actions put into the stored definition by other means survive
  // every later publication, once each; those made from scripts do not.
  auto kept = ParseXmlText(kScriptedFormStored);
  // The actions go directly before scripts. insert_copy_before makes a deep copy, so the stored
  // document does not depend on `kept`.
  stored->document_element().insert_copy_before(kept->document_element().child("actions"),
                                                stored->document_element().child("scripts"));
  // Saved back, so that the next publication finds the user actions in the stored definition and
  // not merely in this copy.
  provider->SetStructure("tstructs", "scr", "Scripted", *stored, false);
  auto want = ParseXmlText(TestDataText("/definitions/publishing/scripted.xml"));
  // Twice, because actions that pile up would first show when a publication meets the result of
  // the one before it.
  for (int publication = 1; publication <= 2; ++publication) {
    SCOPED_TRACE(publication);
    ASSERT_EQ(Publish(true, nullptr, "scr"), "");
    stored = provider->GetStructure("tstructs", "scr", "", "");
    const pugi::xml_node r = stored->document_element();
    // Walks the expected nodes and compares each with the first child of that name. A surplus node
    // would go unnoticed here, hence the two checks for a second actions or scripts node.
    for (pugi::xml_node w : want->document_element().children()) EXPECT_EQ(XmlText(r.child(w.name())), XmlText(w));
    EXPECT_FALSE(r.child("actions").next_sibling("actions"));
    EXPECT_FALSE(r.child("scripts").next_sibling("scripts"));
  }
  // What the rest of the system reads of it: the form model, and the event
  // actions with their script lines.
  TStructDef def(provider.get(), "scr", "", "");
  ASSERT_TRUE(def.GetField("cust"));
  std::vector<TEventRec> events;
  pugi::xml_node actions, scripts;
  // Fills the list of events and also hands back the actions and scripts nodes; the latter is
  // needed below to reach the script lines.
  ReadEventActions(stored->document_element(), events, actions, scripts);
  const TEventRec* onSave = FindEventAction(events, "after save transaction", "");
  ASSERT_TRUE(onSave);
  EXPECT_EQ(onSave->Action, "aftersave");
  TStringList lines;
  ASSERT_TRUE(EventScriptLines(scripts.child("aftersave"), lines));
  // The "<" and "&" must come back as plain characters, not as the entities they need inside XML.
  EXPECT_EQ(lines.Text(), "x := 1\ny := {x} < 2 & 1\nz := 3\n");
  const TEventRec* onLoad = FindEventAction(events, "On Form Load", "");
  ASSERT_TRUE(onLoad);
  // The event resolves to the user's "manual" action, which depends on the kept actions coming
  // ahead of those made from scripts.
  EXPECT_EQ(onLoad->Action, "manual") << "the kept actions are read first";
}

// Follows one form through publication, storage and reading: first the stored XML against a
// reference file, then the form model built from it, then the map poster built from that model.
TEST_P(FormPublishTest, MapsAndToolbarAreStoredAsExpectedAndReadBack) {
  rows->Form("stock", {{"caption", "Stock"}});
  rows->Frame("stock", "dc1", {{"tablename", "stockhdr"}});
  rows->Field("stock", "dc1", "item", 1, {{"datawidth", "30"}});
  rows->Field("stock", "dc1", "qty", 2, {{"datatype", "Numeric"}, {"datawidth", "12"}, {"fdecimal", "2"}});
  // The plain map: its target comes from the separate columns of the row, with 2 as its decimals.
  rows->MdMap("stock", "mdbal", {{"caption", "Balance"}, {"masterfielddec", "2"}});
  // The extended map states the same posting as text. Its "@itemname=item" line carries no
  // decimals, and "+balance=qty,1" carries 1.
  rows->MdMap("stock", "mdlog", {{"extended", "True"},
                                  {"maptext", "transid=stock\ntablename=itembal\n@itemname=item\n+balance=qty,1"},
                                  {"onapprove", "true"}});
  rows->Api("poststock", {{"apiresponsetype", "json"}, {"apicategory", "stock"}});
  rows->Button("stock", "sv", 1, {{"title", "Save"}, {"task", "save"}});
  rows->Button("stock", "nx", 2, {{"title", "Next"}, {"task", "gonext"}});
  // The button names the api as "PostStock" although it was registered as "poststock", so the two
  // must be matched without regard to case.
  rows->Button("stock", "send", 3, {{"title", "Send"}, {"api", "PostStock"}, {"icon", "send|material-icons"}});
  rows->Button("stock", "more", 4, {{"title", "More"}, {"haschildren", "T"}, {"folder", "true"}});
  // "exp" lies under "more" and has a child of its own, which gives a toolbar three levels deep.
  // Order numbers start again under each parent.
  rows->Button("stock", "exp", 1, {{"parent", "more"}, {"haschildren", "T"}, {"task", "pdf"}});
  rows->Button("stock", "csv", 1, {{"parent", "exp"}, {"action", "tocsv"}});
  rows->Button("stock", "mailit", 2, {{"parent", "more"}, {"script", "mailscript"}, {"task", "email"}});
  TCreateStructure builder(provider.get());
  builder.servicename = "CreateStruct";
  builder.FName = "stock";
  builder.bImportOnlyXMLandCreateTransactionTables = true;
  ASSERT_NO_THROW(builder.SaveStructure("stock"));

  TXmlDoc stored = provider->GetStructure("tstructs", "stock", "", "");
  ASSERT_TRUE(stored && stored->document_element());
  pugi::xml_node r = stored->document_element();
  // These stamps change with the time and user of the run, so they are taken out before the
  // comparison with the fixed file.
  for (const char* a : {"createdon", "createdby", "updatedon", "updatedby"}) r.remove_attribute(a);
  const std::string expected = TestDataText("/definitions/publishing/stock.xml");
  // Stops here when the reference text is empty, instead of reporting the whole form as
  // unexpected.
  ASSERT_FALSE(expected.empty());
  auto want = ParseXmlText(expected);
  // Node by node, so that a difference names its place.
  pugi::xml_node w = want->document_element().first_child(), g = r.first_child();
  // Both lists advance together and the loop ends with the shorter one. Whatever is left in `w` or
  // `g` is then reported by the two checks that follow.
  for (; w && g; w = w.next_sibling(), g = g.next_sibling()) EXPECT_EQ(XmlText(g), XmlText(w));
  EXPECT_FALSE(w) << "missing from " << w.name() << " on";
  EXPECT_FALSE(g) << "unexpected from " << g.name() << " on";
  // The whole document once more, which also covers the root element's own attributes.
  EXPECT_EQ(XmlText(*stored), XmlText(*want));

  // The form model reads the stored definition, and the map poster its plain map.
  Exec("create table itembal (itembalid numeric(16), itemname varchar(30), balance numeric(14,2))");
  // Ownership moves to `shared` and `stored` is empty from here on. The tree itself stays in
  // place.
  auto shared = std::shared_ptr<pugi::xml_document>(std::move(stored));
  // Given the document directly, the model works on the very definition that was just compared.
  TStructDef def(provider.get(), "stock", "", "", shared);
  ASSERT_NE(def.GetField("qty"), nullptr);
  EXPECT_EQ(def.GetField("qty")->FrameNo, 1);
  TMDMap poster;
  poster.LoadDef(&def);
  // Both maps must be loaded, the plain one first, as the expectations below go by position.
  ASSERT_EQ(poster.GetDefList().size(), 2u);
  // The plain map's 2 applies to both of its pairs, while the extended map takes decimals line by
  // line: 0 for the item line without a number, 1 for the balance line. Just the extended row sets
  // onapprove.
  struct Want {
    bool onApprove;
    std::vector<std::string> decs;
  } wants[] = {{false, {"2", "2"}}, {true, {"0", "1"}}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TDef& map = *poster.GetDefList()[i];
    EXPECT_EQ(map.Transid, "stock");
    EXPECT_EQ(map.Table, "itembal");
    // The same for both maps, since the plain row's columns and the extended map's text describe
    // one posting; "@" marks the search field and "+" the added amount.
    EXPECT_EQ(map.target, (std::vector<std::string>{"@itemname", "+balance"}));
    EXPECT_EQ(map.source, (std::vector<std::string>{"item", "qty"}));
    EXPECT_EQ(map.decs, wants[i].decs);
    EXPECT_EQ(map.PostOnApprove, wants[i].onApprove);
  }
}

QV_ON_EVERY_ENGINE(FormPublishTest);

}  // namespace
}  // namespace qv::testing
