#include "actions/uDoCoreAction.h"

#include <fstream>

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "base/uQvException.h"

namespace qv::testing {
namespace {

class DispatchTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    // Small handlers standing for the form data layer: each answers what
    // the case asks and notes that it ran.
    engine->SaveFromAction = [this] { return Called("save"); };
    engine->DeleteDataInAction = [this] { return Called("delete"); };
    engine->CancelDataInAction = [this] { return Called("cancel"); };
    engine->PostIviewFromAction = [this](pugi::xml_node n) { return Called("post:" + std::string(n.name())); };
    engine->SetValueInAction = [this](pugi::xml_node n) { Called("setvalue:" + std::string(n.name())); };
    engine->DoFillInAction = [this](pugi::xml_node n) { Called("fill:" + std::string(n.name())); };
  }
  std::string Called(const std::string& what) {
    calls += (calls.empty() ? "" : ",") + what;
    return answer;
  }
  struct Case {
    std::string task;
    std::string params;
    std::string answer;  // of the data layer's handlers
    std::string reply;   // or the raised message, when `raised`
    bool raised;
    std::string commands;  // closed command part
    std::string messages;  // the msg text, "" for no message part
    std::string calls;
  };
  void Check(const Case& c) {
    SCOPED_TRACE("task \"" + c.task + "\" " + c.params);
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    engine->msgnode = TDoCoreAction::kMessageOpening;
    engine->Moved_To_Other_Page = false;
    calls.clear();
    answer = c.answer;
    Action(ActionOf(Task(c.task, c.params)));
    std::string reply, raised;
    try {
      reply = engine->ExecTask(0);
    } catch (const std::exception& e) {
      raised = e.what();
    }
    EXPECT_EQ(c.raised ? raised : reply, c.reply);
    if (c.raised) EXPECT_EQ(reply, "");
    else EXPECT_EQ(raised, "");
    EXPECT_EQ(Commands(), c.commands.empty() ? "" : "{\"command\":[" + c.commands + "]}");
    EXPECT_EQ(Messages(), c.messages.empty() ? "" : "{\"message\":[{\"msg\":\"" + c.messages + "\"}]}");
    EXPECT_EQ(calls, c.calls);
  }
  static std::string Cmd(const std::string& cmd, const std::string& value) {
    return "{\"cmd\":\"" + cmd + "\",\"cmdval\":\"" + value + "\"}";
  }
  std::string answer, calls;
};

TEST_P(DispatchTest, TasksWithoutHandlersAndTheDataLayersCallbacks) {
  const Case cases[] = {
      {"Open TStruct", "<name>f1</name>", "", "open,f1,,", false,
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"f1\",\"showin\":\"\",\"parentrefresh\":\"\"}", "", ""},
      {" open tstruct", "<name>f1</name>", "", "", false, "", "", ""},
      {"save", "", "Saved, recordid=12", "Saved, recordid=12", false, "", "", "save"},
      {"delete row", "", "done", "refresh", false, Cmd("refreshpage", "done"), "", "delete"},
      {"delete transaction", "", "Record in use", "Record in use", false, "", "Record in use", "delete"},
      {"cancel transaction", "", "done", "refresh", false, Cmd("refreshpage", "done"), "", "cancel"},
      {"cancel transaction", "", "Not allowed", "Not allowed", false, Cmd("refreshpage", "Not allowed"), "",
       "cancel"},
      {"post", "<x/>", "done", "done", false, "", "", "post:p"},
      {"post", "<x/>", "No rows \"posted\"", "No rows \"posted\"", true, "", "No rows posted", "post:p"},
      {"refresh", "", "", "refresh", false, Cmd("refresh", "refresh"), "", ""},
      {"refresh", "<v>dc2</v>", "", "dc2", false, Cmd("refresh", "dc2"), "", ""},
      {"new", "", "", "", false, Cmd("new", "new"), "", ""},
      {"close window", "", "", "", false, Cmd("close", "close window"), "", ""},
      {"clear form", "", "", "", false, Cmd("clear", "clear form"), "", ""},
      {"xml import", "", "", "XML file Imported", false, "", "", ""},
      {"data syncronize", "", "", "", false, "", "", ""},
      {"exchange data", "", "", "", false, "", "", ""},
      {"dbf import", "", "", "", false, "", "", ""},  // no Results.txt to offer
      // Without a current record these do nothing and do not fail.
      {"set value", "<f/>", "", "", false, "", "", ""},
      {"fill", "<f/>", "", "", false, "", "", ""},
      {"no such task", "", "", "", false, "", "", ""},
      {"ftp upload/download", "", "", "", false, "", "", ""},  // the name has a trailing blank
      // The print tasks choose their handler by the print source.
      {"print form", "<source>PDF</source>", "", "opendocument,", false, "", "", ""},
      {"preview form", "<source>other</source>", "", "opendocument,", false, "", "", ""},
      {"pdf", "<source>doc</source>", "", "", false, "", "", ""},
      {"set focus", "<f>a</f>", "", "", false, "", "", ""},
  };
  for (const Case& c : cases) Check(c);

  std::ofstream(startPath / "Results.txt") << "done";
  Check({"dbf import", "", "", "", false, Cmd("openfile", "Results.txt"), "", ""});
  Store();
  Check({"set value", "<f/>", "", "", false, "", "", "setvalue:p"});
  Check({"fill", "<f/>", "", "", false, "", "", "fill:p"});
}

TEST_P(DispatchTest, AnUnknownTaskIsSkippedAndTraced) {
  TDoDebug& debug = dbm->gf.DoDebug;
  debug.SetActive(true);
  debug.bWriteFlag = false;
  debug.writelog = true;
  Check({"no such task", "", "", "", false, "", "", ""});
  std::string traced;
  for (const std::string& line : debug.tracefile.Items()) traced += line + "\n";
  EXPECT_NE(traced.find("Task no such task is not known; step s1 skipped"), std::string::npos) << traced;
}

TEST_P(DispatchTest, TasksWithoutTheirCallbackFailClearly) {
  // An engine without the data layer's callbacks (a form's event actions).
  TDoCoreAction bare(provider.get());
  for (const char* task : {"save", "delete row", "cancel transaction", "post"}) {
    SCOPED_TRACE(task);
    Action(ActionOf(Task(task)));
    bare.root = engine->root;
    try {
      bare.ExecTask(0);
      ADD_FAILURE() << "no failure";
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find("Task " + std::string(task) + " cannot run here: no "),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_P(DispatchTest, AStepRunsAloneWhenTheRootHasNoLocalnum) {
  // Without localnum the root is the task step itself.
  Action(Task("refresh", "<v>solo</v>", 3));
  EXPECT_EQ(engine->ExecTask(7), "solo");
  EXPECT_EQ(engine->name, "s3");
  EXPECT_EQ(engine->act, "refresh");
  // A step past the last one runs nothing.
  Action(ActionOf(Task("refresh", "<v>a</v>")));
  EXPECT_EQ(engine->ExecTask(4), "");
}

QV_ON_ONE_ENGINE(DispatchTest);

}  // namespace
}  // namespace qv::testing
