#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "base/uQvException.h"

namespace qv::testing {
namespace {

class OpenTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    for (const char* row : {"('sales', 'Sales', 1)", "('stock', 'Stock', 1)"})
      Exec(std::string("insert into tstructs (name, caption, blobno) values ") + row);
    Exec("insert into qvpages (name, caption, props, blobno) values ('home', 'Home', "
         "'<root><p1 cat=\"tstruct\" transid=\"sales\"/><p2 cat=\"iview\" transid=\"r1\"/>"
         "<p3 cat=\"tstruct\" transid=\"stock\"/></root>', 1)");
    Exec("insert into qvpages (name, caption, props, blobno) values ('secret', 'Secret', '<root/>', 1)");
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('sales', 'sales', 't', "
         "'<root><dcs><dc1 a=\"v\"/></dcs></root>', 1)");
    Exec("insert into qvuseraccess (rname, sname, stype, blobno) values ('sales', 'home', 'p', 1)");
  }
  void Roles(const std::string& roles) {
    dbm->gf.userroles = roles;
    dbm->gf.inuserroles.clear();
  }
  // Runs one task on its own; answers the reply or "raised: " and the message.
  std::string RunTask(const std::string& task, const std::string& params) {
    Action(ActionOf(Task(task, params)));
    try {
      return engine->ExecTask(0);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  static std::string Params(std::initializer_list<std::pair<const char*, const char*>> items) {
    std::string text = "<fieldvalues>";
    for (const auto& [n, v] : items) text += "<f n=\"" + std::string(n) + "\" v=\"" + v + "\"/>";
    return text + "</fieldvalues>";
  }
};

TEST_P(OpenTest, OpenTStructWritesTheFormWithItsContainerAndParameters) {
  Var("target", "stock");
  Var("cust", "Acme \"Big\" Ltd");
  Var("qty", "12", 'n');
  const struct {
    std::string params;
    const char* reply;
    const char* command;
  } cases[] = {
      {"<name>sales</name>", "open,sales,,",
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"sales\",\"showin\":\"\",\"parentrefresh\":\"\"}"},
      {"<name>:target</name><showin>Popup</showin><Refresh>True</Refresh>", "open,stock,pop,",
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"stock\",\"showin\":\"pop\",\"parentrefresh\":\"true\"}"},
      {"<name></name><caption>:target</caption><showin>Right</showin><visible>False</visible>",
       "open,stock,,", "{\"cmd\":\"opentstruct\",\"cmdval\":\"stock\",\"showin\":\"\",\"parentrefresh\":\"\"}"},
      // Values get "^^dq" for their double quotes; names and sources lose one leading ":".
      {"<name>sales</name>" + Params({{"customer", ":cust"}, {":qty", "qty"}, {"none", "nosuch"}}), "open,sales,,",
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"sales\",\"showin\":\"\",\"parentrefresh\":\"\","
       "\"pname\":\"customer###qty###none\",\"pvalue\":\"Acme ^^dqBig^^dq Ltd###12###\"}"},
      {"<name>sales</name><fieldvalues/>", "open,sales,,",
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"sales\",\"showin\":\"\",\"parentrefresh\":\"\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    engine->Moved_To_Other_Page = false;
    EXPECT_EQ(RunTask("open tstruct", c.params), c.reply);
    EXPECT_EQ(Commands(), "{\"command\":[" + std::string(c.command) + "]}");
    EXPECT_TRUE(engine->Moved_To_Other_Page);
  }
}

TEST_P(OpenTest, AccessIsCheckedUnlessTheUserHoldsTheDefaultRole) {
  const struct {
    const char* roles;
    const char* form;
    bool opens;
  } cases[] = {
      {"sales", "sales", true},
      {"sales", "stock", false},
      {"nodefault", "sales", false},  // a role that only contains the word is checked
      {"defaults,sales", "stock", false},
      {"sales, Default", "stock", true},
      {"default", "nosuchform", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.roles) + " " + c.form);
    Roles(c.roles);
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    const std::string reply = RunTask("open tstruct", std::string("<name>") + c.form + "</name>");
    if (c.opens) {
      EXPECT_EQ(reply, std::string("open,") + c.form + ",,");
    } else {
      EXPECT_EQ(reply, "raised: User does not have access to the structure...");
      EXPECT_EQ(Commands(), "");
    }
  }
  // A load is checked the same way.
  Roles("sales");
  engine->LoadDataInAction = [](const std::string&, pugi::xml_node) { return std::string(); };
  EXPECT_EQ(RunTask("load transaction", "<name>stock</name>"),
            "raised: User does not have access to the structure...");
}

TEST_P(OpenTest, TheAccessDocumentStaysApartFromTheRequestDocument) {
  pugi::xml_document request;
  request.load_string("<root><varlist><row><city>Pune</city><city>Goa</city></row></varlist></root>");
  engine->tmpxml = &request;
  Roles("sales");
  Action(ActionOf(Task("open tstruct", "<name>sales</name>") +
                  Task("open iview", "<name>r1</name>" + Params({{"city", "city"}}), 2)));
  EXPECT_EQ(engine->ExecTask(0), "open,sales,,");
  EXPECT_EQ(engine->ExecTask(1), "openiview,r1,,");
  ASSERT_TRUE(engine->StructAccessXML);
  EXPECT_TRUE(engine->StructAccessXML->document_element().child("t1"));
  EXPECT_EQ(engine->tmpxml, &request);
  EXPECT_NE(Commands().find("\"pname\":\"city\",\"pvalue\":\"Pune,Goa\""), std::string::npos);
}

TEST_P(OpenTest, LoadTransactionAsksTheDataLayerForTheRecord) {
  std::string before, askedForm, askedNode, recordId;
  engine->LoadDataInAction = [&](const std::string& form, pugi::xml_node params) {
    askedForm = form;
    askedNode = params.name();
    Var("recordid", recordId, 'n');
    return before;
  };
  const struct {
    const char* name;
    const char* before;
    const char* recordId;
    const char* reply;
    const char* commands;
    const char* messages;
  } cases[] = {
      {"a record of another form", "stock", "12", "load,sales,,recordid=12",
       "{\"command\":[{\"cmd\":\"loadtstruct\",\"cmdval\":\"sales\",\"showin\":\"\",\"parentrefresh\":\"\","
       "\"pname\":\"recordid\",\"pvalue\":\"12\"}]}",
       ""},
      {"no record found", "", "0", "load,sales,,recordid=0", "",
       "{\"message\":[{\"msg\":\"Recordid not available to load the transaction.\"}]}"},
      {"the open form loaded it", "sales", "12", "load,sales,,", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    before = c.before;
    recordId = c.recordId;
    EXPECT_EQ(RunTask("load transaction", "<name>sales</name>" + Params({{"docno", ":no"}})), c.reply);
    EXPECT_EQ(askedForm, "sales");
    EXPECT_EQ(askedNode, "fieldvalues");
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(Messages(), c.messages);
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    engine->msgnode = TDoCoreAction::kMessageOpening;
  }
  EXPECT_FALSE(engine->Moved_To_Other_Page);  // the data layer's callback decides that
}

TEST_P(OpenTest, OpenIviewReadsMissingValuesFromTheRequest) {
  pugi::xml_document request;
  request.load_string(
      "<root><varlist><row><city>Pune</city><zone>N</zone><city>Goa</city></row></varlist></root>");
  Var("year", "2024", 'n');
  const struct {
    const char* service;
    std::string params;
    const char* reply;
    const char* command;
  } cases[] = {
      {"NexoAction", "<name>r1</name><showin>POPUP</showin>" + Params({{":y", ":year"}, {"c", "city"}, {"m", "missing"}}),
       "r1,pop,",
       "{\"cmd\":\"openiview\",\"cmdval\":\"r1\",\"showin\":\"pop\",\"pname\":\"y###c###m\","
       "\"pvalue\":\"2024###Pune,Goa###\"}"},
      {"NexoAction", "<name>r1</name><visible>false</visible><fieldvalues/>", "r1,,",
       "{\"cmd\":\"openiview\",\"cmdval\":\"r1\",\"showin\":\"\",\"pname\":\"\",\"pvalue\":\"\"}"},
      {"NexoAction", "<name>r1</name>", "r1,,", "{\"cmd\":\"openiview\",\"cmdval\":\"r1\",\"showin\":\"\"}"},
      // The form service reads the parser only and strips the list's first ":" alone.
      {"NexoTStruct", "<name>r1</name>" + Params({{":y", ":year"}, {":c", "city"}}), "r1,,",
       "{\"cmd\":\"openiview\",\"cmdval\":\"r1\",\"showin\":\"\",\"pname\":\"y###:c\",\"pvalue\":\"2024###\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + (" " + c.params));
    dbm->gf.CallService = c.service;
    engine->tmpxml = &request;
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    EXPECT_EQ(RunTask("open iview", c.params), std::string("openiview,") + c.reply);
    EXPECT_EQ(Commands(), "{\"command\":[" + std::string(c.command) + "]}");
  }
}

TEST_P(OpenTest, PagesTakeTheContainerOfAnEarlierOpenTask) {
  TDoDebug& debug = dbm->gf.DoDebug;
  debug.SetActive(true);
  debug.bWriteFlag = false;
  debug.writelog = true;
  Var("who", "Say \"x\"");
  Roles("sales");
  EXPECT_EQ(RunTask("page open", "<name>home</name><showin>pop</showin>" + Params({{":Cust", "who"}})),
            "pageopen,home");
  EXPECT_EQ(RunTask("open iview", "<name>r1</name><showin>Right</showin>"), "openiview,r1,right,");
  EXPECT_EQ(RunTask("page load", "<name>home</name>"), "pageload,home");
  EXPECT_EQ(Commands(),
            "{\"command\":[{\"cmd\":\"openpage\",\"cmdval\":\"home\",\"showin\":\"\",\"pname\":\"cust\","
            "\"pvalue\":\"Say \\\"x\\\"\"},{\"cmd\":\"openiview\",\"cmdval\":\"r1\",\"showin\":\"right\"},"
            "{\"cmd\":\"loadpage\",\"cmdval\":\"home\",\"showin\":\"right\"}]}");
  int traced = 0;
  for (const std::string& line : debug.tracefile.Items())
    if (line == "Structures in Page : sales,stock,") ++traced;
  EXPECT_EQ(traced, 2);

  engine->cmdnode = TDoCoreAction::kCommandOpening;
  engine->Moved_To_Other_Page = false;
  EXPECT_EQ(RunTask("page open", "<name></name>"), "pageopen,");
  EXPECT_FALSE(engine->Moved_To_Other_Page);
  EXPECT_EQ(RunTask("page open", "<name>secret</name>"),
            "raised: Open/Load Page action failed since user does not have access to the page...");
  EXPECT_EQ(Commands(), "");
  Roles("default");
  EXPECT_EQ(RunTask("page load", "<name>secret</name>"), "pageload,secret");
}

QV_ON_EVERY_ENGINE(OpenTest);

}  // namespace
}  // namespace qv::testing
