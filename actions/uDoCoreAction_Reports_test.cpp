// The report definition operations on the action engine: a report's life
// run by script, the stored actions and the request's order flags that the
// builds keep, the id rules and refusals, and what each delete removes and
// keeps.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/uActionTestFixture.h"

namespace qv::testing {
namespace {

class ReportDefsTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
    dbm->gf.AppXML->load_string("<root><props/></root>");
    dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
    // Access rows are written for every role but "default".
    dbm->gf.userroles = "default,sales";
    Exec("create table sales (docno varchar(10), region varchar(10), amount numeric(12,2))");
  }
  static std::string Script(std::initializer_list<std::string> lines) {
    std::string text = "<script>";
    int i = 0;
    for (const std::string& line : lines) {
      const std::string tag = "l" + std::to_string(i++);
      text += "<" + tag + ">" + line + "</" + tag + ">";
    }
    return text + "</script>";
  }
  std::string RunScript(std::initializer_list<std::string> lines) {
    std::string result;
    const std::string failure = Run(Task("scripts", Script(lines)), &result);
    return failure.empty() ? result : "failed: " + failure;
  }
  std::string Get(const std::string& name) { return engine->CoreParser->GetVarValue(name); }
  std::string Rows(const std::string& sql) { return project->Rows(sql); }
  // How many rows of report `name` each design table holds, table by table.
  std::string DesignCounts(const std::string& name = "sreg") {
    std::string out;
    for (const char* table : {"dwb_iviews", "dwb_iviewmain", "dwb_iviewcomps", "dwb_iviewbuttons", "dwb_iviewsql",
                              "dwb_iviewparams", "dwb_iviewcols", "dwb_iviewsubtotalshdrs"}) {
      const std::string t = table;
      const std::string column = t == "dwb_iviews" ? "name" : t == "dwb_iviewsubtotalshdrs" ? "hiname" : "iname";
      out += Scalar("select count(*) from " + t + " where " + column + " = '" + name + "'") + " ";
    }
    return out;
  }
  // The published report's rows: definition, page, access rows of report
  // and page, report-table rows.
  std::string PublishedCounts(const std::string& name = "sreg") {
    return Scalar("select count(*) from iviews where name = '" + name + "'") + " " +
           Scalar("select count(*) from qvpages where name = 'PageIv" + name + "'") + " " +
           Scalar("select count(*) from qvuseraccess where sname in ('" + name + "', 'PageIv" + name + "')") + " " +
           Scalar("select count(*) from IVIEWMAIN where iname = '" + name + "'") + " " +
           Scalar("select count(*) from IVIEWSQL where iname = '" + name + "'");
  }
  // The failure's message, "" when the call went through.
  static std::string Failure(const std::function<void()>& call) {
    try {
      call();
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Makes and publishes report sreg from its SQL.
  void Publish(const std::string& name = "sreg") {
    ASSERT_EQ(engine->CreateIview(name, "Sales register", kSql, "pdoc~c~"), "");
    ASSERT_EQ(engine->SaveIview(name, "t"), "");
    Exec("insert into dwb_iviews (dwb_iviewsid, name) values (1, '" + name + "')");
  }
  // A request document element with `attributes`, as the action service sets it.
  void Request(const std::string& attributes) {
    pugi::xml_document request;
    request.load_string(("<root " + attributes + "/>").c_str());
    engine->NoteRequest(request);
  }

  static constexpr const char* kSql = "select docno, region, amount from sales where docno like :pdoc";
};

TEST_P(ReportDefsTest, AReportsLifeByScript) {
  const std::string create = std::string("createiview({sreg},{Sales register},{") + kSql + "},{pdoc~c~})";
  EXPECT_EQ(RunScript({create, "saveiview({sreg},{t})"}), "");
  // The designer's head row, which the designer front end writes.
  Exec("insert into dwb_iviews (dwb_iviewsid, name) values (1, 'sreg')");
  EXPECT_EQ(RunScript({"r := readiviewdef({sreg})"}), "");
  EXPECT_EQ(DesignCounts(), "1 1 1 7 1 1 3 1 ");
  EXPECT_EQ(PublishedCounts(), "1 1 2 1 1");
  EXPECT_EQ(Rows("select rname from qvuseraccess where sname = 'sreg' order by rname"), "sales");
  // The definition read back is built from the design rows.
  pugi::xml_document read;
  ASSERT_TRUE(read.load_string(Get("r").c_str())) << Get("r");
  EXPECT_TRUE(read.document_element().child("docno"));
  EXPECT_STREQ(read.document_element().child("temp").child("iviewcaption").text().get(), "Sales register");
  const auto reply = nlohmann::json::parse(Messages());
  EXPECT_EQ(reply["message"][0]["msg"], "Success");
  EXPECT_EQ(reply["message"][0]["transid"], "sreg");
  EXPECT_EQ(TDoCoreAction::UnescapeFromJSON(reply["message"][0]["structxml"].get<std::string>()),
            TDoCoreAction::UnescapeFromJSON(TDoCoreAction::EscapeForJSON(Get("r"))));

  Exec("insert into qvscripts (stype, sname) values ('iview', 'sreg')");
  Exec("insert into qvscripts (stype, sname) values ('iview', 'other')");
  EXPECT_EQ(RunScript({"deleteiview({sreg})"}), "");
  EXPECT_EQ(PublishedCounts(), "0 0 0 0 0");
  EXPECT_EQ(Rows("select sname from qvscripts"), "other");
  // Its design rows stay until deleteiviewdef.
  EXPECT_EQ(DesignCounts(), "1 1 1 7 1 1 3 1 ");
  engine->msgnode = TDoCoreAction::kMessageOpening;
  EXPECT_EQ(RunScript({"d := deleteiviewdef({sreg})"}), "");
  EXPECT_EQ(Get("d"), "DWB core definition tables cleared successfully for Iview sreg.");
  EXPECT_EQ(DesignCounts(), "0 0 0 0 0 0 0 0 ");
  EXPECT_EQ(Messages(),
            R"({"message":[{"msg":"DWB core definition tables cleared successfully for Iview sreg.","transid":"sreg"}]})");
  EXPECT_TRUE(dbm->gf.ErrorInActionExecution.empty());
}

TEST_P(ReportDefsTest, CreateIviewHandsTheRecordIdToTheBuilder) {
  // A failing SQL takes the work back; the designer row of a new report
  // stays only when it came from a designer record.
  const struct {
    const char* recordid;
    const char* after;
  } cases[] = {{"", "0 0 0 0 0 0 0 0 "}, {"1234", "1 0 1 0 0 0 0 0 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recordid);
    Exec("delete from dwb_iviews");
    Exec("delete from dwb_iviewcomps");
    Exec("insert into dwb_iviews (dwb_iviewsid, name) values (1, 'sreg')");
    Exec("insert into dwb_iviewcomps (dwb_iviewcompsid, iname) values (2, 'sreg')");
    Var("recordid", c.recordid);
    const std::string failure = Failure([&] { engine->CreateIview("sreg", "Sales", "select nothere from sales", ""); });
    EXPECT_EQ(failure, "The SQL of report sreg was refused by the database: a column it names does not exist");
    EXPECT_EQ(DesignCounts(), c.after);
    // A failure of the script line, not of the action.
    EXPECT_TRUE(dbm->gf.ErrorInActionExecution.empty());
  }
  // In a script the failing line does not stop the next one.
  EXPECT_EQ(RunScript({"createiview({sreg},{Sales},{select nothere from sales},{})", "after := 1"}), "");
  EXPECT_EQ(Get("after"), "1");
}

TEST_P(ReportDefsTest, SaveIviewKeepsTheStoredActionsAndTasks) {
  // A report never published builds without them.
  Publish();
  pugi::xml_document stored;
  stored.load_string(
      "<root><iview cat=\"iview\"/><actions cat=\"actions\"><a1 cap=\"Mail\"/><s1 script=\"true\"/></actions>"
      "<dtasks cat=\"dtasks\"><t1/></dtasks></root>");
  provider->SetStructure("iviews", "sreg", "Sales register", stored, false);
  ASSERT_EQ(engine->SaveIview("sreg", "t"), "");
  std::unique_ptr<pugi::xml_document> published = provider->GetStructure("iviews", "sreg", "", "");
  pugi::xml_node root = published->document_element();
  EXPECT_TRUE(root.child("actions").child("a1"));
  EXPECT_FALSE(root.child("actions").child("s1"));  // script actions come from the design rows
  EXPECT_TRUE(root.child("dtasks").child("t1"));
  EXPECT_TRUE(root.child("docno"));
}

TEST_P(ReportDefsTest, TheRequestsOrderFlagsReachTheBuilds) {
  ASSERT_EQ(engine->CreateIview("sreg", "Sales register", kSql, "pdoc~c~,preg~c~"), "");
  const auto orders = [&] {
    return Rows("select f_name, cast(ordno as integer), cast(column_width as integer) from dwb_iviewcols "
                "order by ordno") + " " +
           Rows("select pname, cast(pord as integer) from dwb_iviewparams order by pord");
  };
  const std::string before = orders();
  Request("changedColumnOrder=\"amount=150||,docno=60||,region=70||\" changedParamOrder=\"preg,pdoc\"");
  // The column order reaches SaveIview; the parameter order does not.
  ASSERT_EQ(engine->SaveIview("sreg", "t"), "");
  const std::string saved = orders();
  EXPECT_EQ(saved.substr(0, saved.find(' ')), "amount/1/150|docno/2/60|region/3/70");
  EXPECT_EQ(saved.substr(saved.find(' ')), before.substr(before.find(' ')));
  // ReadIviewDef takes both.
  Request("changedParamOrder=\"preg,pdoc\"");
  engine->ReadIviewDef("sreg");
  const std::string read = orders();
  EXPECT_EQ(read.substr(read.find(' ') + 1), "preg/1|pdoc/2");
}

TEST_P(ReportDefsTest, IdsByTheLiteralRuleAndTheirRefusals) {
  Publish();
  Var("v", "sreg");
  Var("none", "");
  EXPECT_NE(engine->ReadIviewDef(":v").find("<docno"), std::string::npos);
  const struct {
    const char* name;
    std::function<void()> call;
    const char* failure;
  } cases[] = {
      {"read, empty", [&] { engine->ReadIviewDef(""); }, "Transid cannot be left empty...!"},
      {"read, empty variable", [&] { engine->ReadIviewDef(":none"); }, "Transid cannot be left empty...!"},
      {"delete, empty", [&] { engine->DeleteIviewDef("", true); }, "Transid cannot be left Empty...!"},
      {"delete, empty variable", [&] { engine->DeleteIviewDef(":none", false); }, "Transid cannot be left Empty...!"},
      {"write, empty id", [&] { engine->WriteIviewDef("", "t", "<root/>"); }, "Transid cannot be left empty...!"},
      {"write, no XML", [&] { engine->WriteIviewDef("sreg", "t", " "); }, "Structure xml is empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dbm->gf.ErrorInActionExecution.clear();
    EXPECT_EQ(Failure(c.call), c.failure);
    EXPECT_EQ(dbm->gf.ErrorInActionExecution, c.failure);
  }
  EXPECT_EQ(DesignCounts(), "1 1 1 7 1 1 3 1 ");
  EXPECT_EQ(PublishedCounts(), "1 1 2 1 1");
  // The variable names the report to delete.
  EXPECT_EQ(engine->DeleteIviewDef(":v", false), "DWB core definition tables cleared successfully for Iview sreg.");
  EXPECT_EQ(DesignCounts(), "0 0 0 0 0 0 0 0 ");
}

TEST_P(ReportDefsTest, AWrittenDefinitionIsPublished) {
  Publish();
  std::string xml = engine->ReadIviewDef("sreg");
  // A caption changed in the definition, handed over JSON-escaped.
  const std::string from = "<iviewcaption>Sales register</iviewcaption>";
  ASSERT_NE(xml.find(from), std::string::npos);
  xml.replace(xml.find(from), from.size(), "<iviewcaption>Sales book</iviewcaption>");
  engine->msgnode = TDoCoreAction::kMessageOpening;
  EXPECT_EQ(engine->WriteIviewDef("sreg", "t", TDoCoreAction::EscapeForJSON(xml)), "Iview created successfully...!");
  EXPECT_EQ(Messages(), R"({"message":[{"msg":"Iview created successfully...!"}]})");
  EXPECT_EQ(Rows("select caption from iviews where name = 'sreg'"), "Sales book");
  EXPECT_EQ(Rows("select caption from qvpages where name = 'PageIvsreg'"), "Sales book");
  // Text that is no XML writes nothing.
  const std::string failure = Failure([&] { engine->WriteIviewDef("sreg", "t", "<root><a></root>"); });
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(dbm->gf.ErrorInActionExecution, failure);
  EXPECT_EQ(Rows("select caption from iviews where name = 'sreg'"), "Sales book");
}

TEST_P(ReportDefsTest, TheApplicationSchemaDeleteRemovesThePublishedReportAndItsUsersViews) {
  Publish();
  Publish("other");
  dbm->gf.username = "ann";
  for (const char* user : {"all", "ann", "bob"})
    for (const char* report : {"sreg", "other"})
      Exec(std::string("insert into qvp_smartviews_config (username, ivname) values ('") + user + "', '" + report +
           "')");
  Exec("insert into templates (type, iviewid) values ('Iview', 'sreg')");
  Exec("insert into templates (type, iviewid) values ('Tstruct', 'sreg')");
  EXPECT_EQ(engine->DeleteIviewDef("sreg", true), "Iview removed successfully...!");
  EXPECT_EQ(Messages(), R"({"message":[{"msg":"Iview removed successfully...!","transid":"sreg"}]})");
  EXPECT_EQ(PublishedCounts(), "0 0 0 1 1");  // the report tables are not touched
  EXPECT_EQ(PublishedCounts("other"), "1 1 2 1 1");
  EXPECT_EQ(Rows("select username, ivname from qvp_smartviews_config order by ivname, username"),
            "all/other|ann/other|bob/other|bob/sreg");
  EXPECT_EQ(Rows("select type from templates"), "Tstruct");
  // Only the report's row of dwb_iviews goes; its other design rows stay.
  EXPECT_EQ(DesignCounts(), "0 1 1 7 1 1 3 1 ");
  EXPECT_EQ(DesignCounts("other"), "1 1 1 7 1 1 3 1 ");
}

TEST_P(ReportDefsTest, AMissingDesignTableIsPassedOverAndARefusedStatementFailsTheDelete) {
  Publish();
  Publish("other");
  Exec("drop table dwb_iviewscripts");
  EXPECT_EQ(engine->DeleteIviewDef("sreg", false), "DWB core definition tables cleared successfully for Iview sreg.");
  EXPECT_EQ(DesignCounts(), "0 0 0 0 0 0 0 0 ");
  EXPECT_EQ(DesignCounts("other"), "1 1 1 7 1 1 3 1 ");
  // A statement the database refuses for another reason fails the delete
  // once the others ran.
  Exec(GetParam() == "postgre" ? "alter table dwb_iviewcols rename column iname to xname"
                               : "alter table dwb_iviewcols change iname xname varchar(30)");
  const std::string failure = Failure([&] { engine->DeleteIviewDef("other", false); });
  EXPECT_TRUE(failure.starts_with("Definition not removed completely: delete from dwb_iviewcols where iname = 'other': "))
      << failure;
  EXPECT_EQ(dbm->gf.ErrorInActionExecution, failure);
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewmain"), "0");
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewsubtotalshdrs"), "0");
  // deleteiview answers its failure in the same way, which fails the script line.
  Exec(GetParam() == "postgre" ? "alter table qvuseraccess rename column sname to xname"
                               : "alter table qvuseraccess change sname xname varchar(30)");
  const std::string answer = engine->DeleteIview("other");
  EXPECT_TRUE(answer.starts_with("Definition not removed completely: delete from qvuseraccess")) << answer;
  EXPECT_EQ(Scalar("select count(*) from iviews where name = 'other'"), "0");
  EXPECT_EQ(Scalar("select count(*) from IVIEWMAIN where iname = 'other'"), "0");
}

QV_ON_EVERY_ENGINE(ReportDefsTest);

}  // namespace
}  // namespace qv::testing
