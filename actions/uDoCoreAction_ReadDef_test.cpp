// A form definition read back and the global-variables form, on every test
// engine: the read document with its temp settings and the struct-table rows
// it rewrites as one unit; a definition read, decoded by a JSON reader and
// written back storing the same definition; qvglo rebuilt from qvp_vp and
// republished, its reply strict JSON.
#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/uActionTestFixture.h"
#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class ReadDefinitionTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    PreparePublication(*project, *dbm);
    // The width as text, so that a parameter row can leave it empty.
    Exec("drop table qvp_vp");
    Exec("create table qvp_vp (vpname varchar(30), pcaption varchar(60), pdatatype varchar(20), "
         "datawidth varchar(10), customdatatype varchar(30), modeofentry varchar(30), display varchar(5), "
         "readonly varchar(5), vpvalue varchar(100), sql_editor_psql varchar(400), masterdl varchar(30), "
         "source varchar(30), isparam varchar(5), createdon varchar(30))");
    rows = std::make_unique<DesignRows>(*project);
  }
  void TearDown() override {
    rows.reset();
    ActionTest::TearDown();
  }
  // Form ordp: a header frame and a grid frame, one field each.
  void Order(const DesignRows::Values& form = {}) {
    rows->Form("ordp", form);
    rows->Frame("ordp", "dc1", {{"tablename", "ordphdr"}});
    rows->Frame("ordp", "dc2", {{"tablename", "ordplines"}, {"asgrid", "true"}});
    rows->Field("ordp", "dc1", "cust", 1, {{"datawidth", "40"}});
    rows->Field("ordp", "dc2", "item", 1);
  }
  std::unique_ptr<TCreateStructure> Builder(const std::string& transid) {
    auto cs = std::make_unique<TCreateStructure>(provider.get());
    cs->servicename = "ReadTStructDef";
    cs->FName = transid;
    return cs;
  }
  std::string Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  std::string Stored(const std::string& transid) {
    TXmlDoc doc = provider->GetStructure("tstructs", transid, "", "");
    return doc && doc->document_element() ? NormalizedDefinition(doc->document_element()) : std::string();
  }
  // The message buffer's reply, parsed strictly.
  nlohmann::json Reply() {
    const std::string reply = Messages();
    EXPECT_TRUE(nlohmann::json::accept(reply)) << reply;
    return nlohmann::json::accept(reply) ? nlohmann::json::parse(reply)["message"][0] : nlohmann::json();
  }
  // A parameter row of qvp_vp.
  void Parameter(const std::string& name, const std::string& createdon, const DesignRows::Values& values = {}) {
    DesignRows::Values row = {{"vpname", name}, {"pcaption", name + " caption"}, {"pdatatype", "c"},
                              {"datawidth", "20"}, {"customdatatype", "Simple Text"}, {"modeofentry", "Accept"},
                              {"display", "T"}, {"readonly", "F"}, {"isparam", "T"}, {"createdon", createdon}};
    for (const auto& [k, v] : values) row[k] = v;
    rows->Insert("qvp_vp", row);
  }
  // qvglo published with the system fields fromuserlogin and qvglo_hide
  // around the parameter field city.
  void PublishedGlobals() {
    rows->Form("qvglo", {{"listview", "false"}});
    rows->Frame("qvglo", "dc1", {{"tablename", "qvglohdr"}});
    rows->Field("qvglo", "dc1", "fromuserlogin", 1);
    rows->Field("qvglo", "dc1", "city", 2);
    rows->Field("qvglo", "dc1", "qvglo_hide", 3);
    auto cs = Builder("qvglo");
    cs->servicename = "CreateStruct";
    cs->SaveStructure("qvglo");
  }
  std::vector<std::string> FieldNames(pugi::xml_node root) {
    std::vector<std::string> names;
    for (pugi::xml_node n : root.children())
      if (std::string(n.attribute("cat").value()) == "field") names.push_back(n.name());
    return names;
  }
  std::string Rows(const std::string& sql) { return project->Rows(sql); }
  std::unique_ptr<DesignRows> rows;
};

TEST_P(ReadDefinitionTest, TheReadDocumentCarriesTheDesignersSettingsInTemp) {
  const struct {
    const char* name;
    DesignRows::Values form;
    bool stored;  // published before the read
    const char* changeddc;  // a qvpdef_dc row's old table, or none
    std::vector<std::pair<const char*, const char*>> temp;
  } cases[] = {
      {"a plain form, not stored", {{"menuposition", "Add Under"}, {"menulist", "\\Sales\\Masters"}}, false, "",
       {{"menupos", "add under"}, {"menulist", "\\sales\\masters"}, {"listview", "true"}, {"layout", "default"},
        {"fcaption", "ordp form"}, {"defpage", "true"}, {"includepage", ""}, {"changeddc", ""}}},
      {"a core form with its page included",
       {{"isacoretrans", "yes"}, {"includepage", "T"}, {"listview", "false"}, {"layouttype", "Header Tabbed"}},
       true, "",
       {{"listview", "false"}, {"layout", "Header Tabbed"}, {"defpage", "false"}, {"includepage", "T"}}},
      {"a renamed frame table", {}, true, "ordphdrold",
       {{"changeddc", "ordphdrold~ordphdr~yes"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr", "tstructs"})
      Exec(std::string("delete from ") + table);
    Order(c.form);
    if (c.stored) {
      auto publisher = Builder("ordp");
      publisher->servicename = "CreateStruct";
      ASSERT_EQ(Failure([&] { publisher->SaveStructure("ordp"); }), "");
    }
    if (*c.changeddc)
      Exec(std::string("update qvpdef_dc set oldtablename = '") + c.changeddc +
           "', deleteoldtable = 'Yes' where stransid = 'ordp' and name = 'dc1'");
    auto cs = Builder("ordp");
    ASSERT_EQ(Failure([&] { cs->ReadTStructDef("ordp"); }), "");
    const pugi::xml_node root = cs->fxml->document_element();
    for (const auto& [child, value] : c.temp) EXPECT_STREQ(root.child("temp").child(child).text().get(), value) << child;
    EXPECT_EQ(static_cast<bool>(root.attribute("createdon")), !c.stored);
    EXPECT_TRUE(root.attribute("updatedon"));
    EXPECT_FALSE(root.attribute("defpage")) << "the page rule travels in temp";
    EXPECT_TRUE(root.child("qvpconfigs_ordp"));
    EXPECT_STREQ(root.child("iframes").attribute("cat").value(), "iframes");
    // Without toolbar rows comps holds the heading text alone.
    const pugi::xml_node comps = root.child("comps");
    EXPECT_EQ(std::distance(comps.begin(), comps.end()), 1);
    EXPECT_TRUE(comps.child("x__headtext"));
    EXPECT_STREQ(root.last_child().name(), "temp");
    EXPECT_FALSE(cs->bSkipPageRelatedProcess);
    EXPECT_FALSE(cs->bSkipActionNodePreparation);
  }
}

TEST_P(ReadDefinitionTest, AFormWithToolbarRowsGetsTheTasksButtonOnceAndTheHeading) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, DesignRows::Values>> buttons;
    const char* tasksButton;  // the tasks button's name, "" for none added
    const char* btn;          // comps' btn afterwards
    const char* tlhw;         // the tasks button's place
  } cases[] = {
      {"three top-level rows",
       {{"sv", {{"task", "save"}}}, {"nw", {{"task", "new"}}}, {"own", {{"haschildren", "F"}}}},
       "btn4", "4", "4,319,26,28"},
      {"a tasks row of its own", {{"sv", {{"task", "save"}}}, {"tk", {{"task", "Tasks"}}}}, "", "2", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "tb" + std::to_string(++n);
    rows->Form(id);
    rows->Frame(id, "dc1", {{"tablename", id + "hdr"}});
    rows->Field(id, "dc1", "cust", 1);
    int order = 0;
    for (const auto& [key, values] : c.buttons) rows->Button(id, key, ++order, values);
    auto cs = Builder(id);
    ASSERT_EQ(Failure([&] { cs->ReadTStructDef(id); }), "");
    const pugi::xml_node comps = cs->fxml->document_element().child("comps");
    int tasks = 0;
    for (pugi::xml_node b : comps.children()) tasks += LowerCase(b.attribute("task").value()) == "tasks";
    EXPECT_EQ(tasks, 1);
    EXPECT_STREQ(comps.attribute("btn").value(), c.btn);
    if (*c.tasksButton) {
      EXPECT_STREQ(comps.child(c.tasksButton).attribute("task").value(), "tasks");
      EXPECT_STREQ(comps.child(c.tasksButton).attribute("tlhw").value(), c.tlhw);
    }
    EXPECT_STREQ(comps.last_child().name(), "x__heading");
    EXPECT_STREQ(comps.child("x__heading").attribute("tlhw").value(), "0,0,32,1108");
  }
  // A row that cannot become a button fails the read naming the form.
  rows->Form("tbx");
  rows->Frame("tbx", "dc1");
  rows->Field("tbx", "dc1", "cust", 1);
  rows->Button("tbx", "a b", 1, {{"haschildren", "F"}});
  EXPECT_EQ(Failure([&] { Builder("tbx")->ReadTStructDef("tbx"); }),
            "Error while loading Toolbar details for Tstruct(tbx) - Toolbar(a b) - Button name 'a b' is not a valid "
            "XML element name");
}

TEST_P(ReadDefinitionTest, TheGlobalsFormHasNoConfigNode) {
  rows->Form("qvglo");
  rows->Frame("qvglo", "dc1", {{"tablename", "qvglohdr"}});
  rows->Field("qvglo", "dc1", "region", 1, {{"hideinsearch", "F"}});
  auto cs = Builder("qvglo");
  ASSERT_EQ(Failure([&] { cs->ReadTStructDef("qvglo"); }), "");
  EXPECT_FALSE(cs->fxml->document_element().child("qvpconfigs_qvglo"));
}

TEST_P(ReadDefinitionTest, AReadRewritesTheStructRowsAsOneUnit) {
  Order();
  const std::string fields = "select lower(fname) from qvpflds where tstruct = 'ordp' order by fname";
  for (int read = 0; read < 2; ++read) {
    ASSERT_EQ(Failure([&] { Builder("ordp")->ReadTStructDef("ordp"); }), "");
    EXPECT_EQ(Rows(fields), "cust|item") << "read " << read;
    EXPECT_EQ(Rows("select count(*) from qvpdc where tstruct = 'ordp'"), "2");
  }
  // A refused delete fails the read and takes the unit back: the rows the
  // earlier read wrote stay.
  rows->Field("ordp", "dc1", "amount", 2);
  Exec("drop table qvpgenmapdtl");
  const std::string failure = Failure([&] { Builder("ordp")->ReadTStructDef("ordp"); });
  EXPECT_NE(failure.find("qvpgenmapdtl"), std::string::npos) << failure;
  EXPECT_EQ(Rows(fields), "cust|item");
}

TEST_P(ReadDefinitionTest, TheFormServicesReaderKeepsThePageRuleOnTheRootAndLeavesTheStructRows) {
  const struct {
    DesignRows::Values form;
    const char* rootDefpage;
    const char* tempDefpage;
  } cases[] = {
      {{}, "y", "true"},
      {{{"includepage", "true"}}, "n", "false"},
      {{{"isacoretrans", "yes"}}, "n", "false"},
  };
  dbm->gf.CallService = "NexoTStruct";
  for (const auto& c : cases) {
    for (const char* table : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr"})
      Exec(std::string("delete from ") + table);
    Order(c.form);
    auto cs = Builder("ordp");
    ASSERT_EQ(Failure([&] { cs->ReadTStructDef("ordp"); }), "");
    const pugi::xml_node root = cs->fxml->document_element();
    EXPECT_STREQ(root.attribute("defpage").value(), c.rootDefpage);
    EXPECT_STREQ(root.child("temp").child("defpage").text().get(), c.tempDefpage);
    EXPECT_EQ(Rows("select count(*) from qvpflds where tstruct = 'ordp'"), "0");
  }
}

TEST_P(ReadDefinitionTest, ReadDecodedAndWrittenBackStoresTheSameDefinition) {
  // Texts a definition must carry through the JSON reply unchanged: quotes,
  // a backslash, CR LF, a lone LF and a lone CR.
  Order({{"caption", "Orders \"A\" \\ B"}});
  Exec("update coretstructhdr set exp_editor_expression = 'iif(a = \"x\",\r\n1,\n2\r3)' where name = 'cust'");
  Var("f", "ordp");
  std::string result;
  ASSERT_EQ(Run(Task("scripts", "<script><l0>x := createtstruct({f})</l0></script>"), &result), "");
  const std::string published = Stored("ordp");
  ASSERT_FALSE(published.empty());

  engine->msgnode = TDoCoreAction::kMessageOpening;
  const std::string xml = engine->ReadTStructDef(":f");
  const nlohmann::json reply = Reply();
  EXPECT_EQ(reply["msg"], "Success");
  EXPECT_EQ(reply["transid"], "ordp");
  const std::string decoded = reply["structxml"].get<std::string>();
  EXPECT_EQ(TDoCoreAction::UnescapeFromJSON(decoded), Trim(xml));

  engine->msgnode = TDoCoreAction::kMessageOpening;
  EXPECT_EQ(engine->WriteTStructDef("ordp", decoded), "Structure Created Successfully...!");
  EXPECT_EQ(Stored("ordp"), published);
  EXPECT_EQ(Rows("select visible from qvpages where name = 'PageTsordp'"), "T");
}

TEST_P(ReadDefinitionTest, AnEmptyIdOrAFrameWithoutFieldsIsRefused) {
  rows->Form("gap");
  rows->Frame("gap", "dc1");
  Var("g", "gap");
  const struct {
    const char* arg;
    const char* failure;
  } cases[] = {
      {"ordp", "Transid cannot be left empty...!"},  // an id, not a variable
      {"g", "Unable to Create Structure - dc1 should have atleast one field"},
  };
  for (const auto& c : cases) {
    dbm->gf.ErrorInActionExecution.clear();
    EXPECT_EQ(Failure([&] { engine->ReadTStructDef(c.arg); }), c.failure);
    EXPECT_EQ(dbm->gf.ErrorInActionExecution, c.failure);
  }
}

TEST_P(ReadDefinitionTest, TheGlobalsFormIsRebuiltFromItsParametersAndPublished) {
  PublishedGlobals();
  Parameter("b", "2024-01-01 10:00:00", {{"datawidth", ""}});
  Parameter("a", "2024-01-02 10:00:00", {{"modeofentry", " Select "}, {"datawidth", "0"},
                                          {"sql_editor_psql", "select x from t {dynamicfilter~x}"}});
  Parameter("c", "2024-01-03 10:00:00", {{"modeofentry", "select"},
                                          {"sql_editor_psql", "select y from t\r\nwhere 1=1 {dynamicfilter~y}"}});
  Parameter("off", "2024-01-04 10:00:00", {{"isparam", "F"}});
  engine->msgnode = TDoCoreAction::kMessageOpening;
  const std::string answer = engine->ReadQvGloDef();

  TXmlDoc stored = provider->GetStructure("tstructs", "qvglo", "", "");
  const pugi::xml_node root = stored->document_element();
  EXPECT_EQ(FieldNames(root), (std::vector<std::string>{"fromuserlogin", "qvglo_hide", "b", "a", "c"}));
  EXPECT_STREQ(root.child("qvpconfigs_qvglo").child("CVALUE").text().get(), "b,a,c");
  EXPECT_STREQ(root.child("qvpconfigs_qvglo").child("CONFIGNAME").text().get(), "searchcols");
  EXPECT_STREQ(root.child("b").child("a4").text().get(), "200");
  EXPECT_STREQ(root.child("b").child("a6").text().get(), "Accept");
  EXPECT_STREQ(root.child("a").child("a4").text().get(), "200");
  EXPECT_STREQ(root.child("a").child("a6").text().get(), "select");
  EXPECT_STREQ(root.child("c").child("a7").child("a22").child("l").text().get(), "select y from t where 1=1 {dynamicfilter~y}");
  // Each variable lists its own SQL's dynamic-filter columns.
  const auto filters = [&](const char* field) {
    std::string cols;
    for (pugi::xml_node l : root.child(field).child("a7").child("a63").children()) cols += l.attribute("cn").value();
    return cols;
  };
  EXPECT_EQ(filters("a"), "x");
  EXPECT_EQ(filters("c"), "y");
  // The form's table follows its fields.
  const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
  EXPECT_EQ(Rows("select lower(column_name) from information_schema.columns where table_name = 'qvglohdr' "
                 "and column_name in ('a','b','c') and table_schema = " + schema + " order by 1"),
            "a|b|c");

  // The reply: the pairs in front of an empty msg, the XML escaped twice.
  const nlohmann::json reply = Reply();
  EXPECT_EQ(reply["transid"], "qvglo");
  EXPECT_EQ(reply["msg"], "");
  EXPECT_EQ(reply["structxml"], Trim(answer));
  const std::string written = TDoCoreAction::UnescapeFromJSON(answer);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(written.c_str())) << written;
  EXPECT_TRUE(doc.document_element().child("iframes"));
  EXPECT_FALSE(doc.document_element().child("iframes").first_child());

  // A later message fills the msg member.
  engine->msgnode = TDoCoreAction::kMessageOpening;
  engine->ReadQvGloDef();
  engine->createmsgnode("Saved");
  EXPECT_EQ(Reply()["msg"], "Saved");
}

TEST_P(ReadDefinitionTest, AVariableThatCannotBeBuiltWritesNothing) {
  PublishedGlobals();
  const std::string before = Stored("qvglo");
  const struct {
    DesignRows::Values values;
    const char* failure;
  } cases[] = {
      {{{"modeofentry", "Fill"}, {"source", "s"}}, "f1 - Values not found for Parent Field"},
      {{{"modeofentry", "fill"}, {"masterdl", "m"}}, "f1 - Values not found for Source Field"},
  };
  for (const auto& c : cases) {
    Exec("delete from qvp_vp");
    Parameter("f1", "2024-01-01 10:00:00", c.values);
    EXPECT_EQ(Failure([&] { engine->ReadQvGloDef(); }), c.failure);
    EXPECT_EQ(Stored("qvglo"), before);
  }
}

QV_ON_EVERY_ENGINE(ReadDefinitionTest);

}  // namespace
}  // namespace qv::testing
