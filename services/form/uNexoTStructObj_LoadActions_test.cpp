// The form's load actions on the call's action engine when they load records
// themselves: each load runs the form's "After DBLoad" action, for which the
// form's parser is lent to the same engine. After the load actions the
// engine works on a parser of its own that is alive and holds what the
// actions left in it, on every test engine; the whole operations answer the
// record, the actions' messages and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"
#include "transactionengine/uDbCall.h"

namespace qv::testing {
namespace {

// A task of an action: its kind and what its parameter node holds.
struct Task {
  std::string kind, params;
};

// The order A-1 of fsord loaded again.
const Task kLoad{"load transaction", "<name>fsord</name><fieldvalues><f n=\"docno\" v=\"A-1\"/></fieldvalues>"};

Task Script(const std::vector<std::string>& lines) {
  std::string text = "<script>";
  for (size_t i = 0; i < lines.size(); ++i)
    text += "<l" + std::to_string(i) + ">" + lines[i] + "</l" + std::to_string(i) + ">";
  return {"scripts", text + "</script>"};
}

// A message of `line`, its ":name" references read from the engine's parser.
Task Message(const std::string& line) { return {"show message", "<lines><l0>" + line + "</l0></lines><mtype/>"}; }

// An action named `name` applied at `apply`, its tasks numbered in order.
std::string Action(const std::string& name, const std::string& apply, const std::vector<Task>& tasks) {
  std::string text = "<" + name + " localnum=\"1\" apply=\"" + apply + "\">";
  for (size_t i = 0; i < tasks.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text += "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"" + tasks[i].kind + "\"><p op=\"7\">" + tasks[i].params +
            "</p></s" + n + ">";
  }
  return text + "</" + name + ">";
}

class LoadActionsTest : public FormWorkerTest {
 protected:
  // fsord with `actions` in place of its own, and an "After DBLoad" action
  // that notes each load on the form's parser.
  void StoreActions(const std::string& actions) {
    StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
      const size_t from = xml.find("<actions>");
      const size_t to = xml.find("</actions>");
      ASSERT_NE(from, std::string::npos);
      xml.replace(from, to - from,
                  "<actions>" + Action("adl", "After DBLoad", {Script({"afterload := {yes}"})}) + actions);
    });
  }
};

// The form's load actions, and which kinds of them a case runs.
struct LoadCase {
  const char* name;
  std::string actions;
  bool formLoad, dataLoad;
};

// The second action of each case loads twice: the engine's parser that one
// load ends with is still alive when the next builds another, so a pointer
// kept from before the action can be told from the engine's own.
std::vector<LoadCase> Cases() {
  const std::vector<Task> first = {kLoad, Message("Opened")};
  const std::vector<Task> second = {kLoad, kLoad, Script({"noted := afterload"}), Message("Loaded :noted")};
  return {
      {"a form-load action, then a data-load action",
       Action("fl", "On Form Load", first) + Action("dl", "On Data Load", second), true, true},
      {"two form-load actions", Action("fl", "On Form Load", first) + Action("fl2", "On Form Load", second), true,
       false},
      {"two data-load actions", Action("dl", "On Data Load", first) + Action("dl2", "On Data Load", second), false,
       true},
  };
}

TEST_P(LoadActionsTest, LoadActionsThatLoadRecordsLeaveTheEngineOnALiveParserOfItsOwn) {
  for (const LoadCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    StoreActions(c.actions);
    auto w = Worker();
    w->dbCall->LoadData(101);
    if (c.formLoad) w->RunFormLoadActions();
    if (c.dataLoad) w->RunDataLoadActions();
    TDoCoreAction& engine = *w->NexoDataObj->act;
    EXPECT_FALSE(engine.ParserLent());
    TDunmereEVAL* const inUse = engine.CoreParser.Peek();
    ASSERT_NE(inUse, nullptr);
    EXPECT_NE(inUse, w->dbCall->Parser.get());
    // Null stands for the engine's own parser: it is the one in use.
    engine.CoreParser = nullptr;
    ASSERT_EQ(engine.CoreParser.Peek(), inUse);
    // The last action's script ran after its loads, on that parser.
    EXPECT_EQ(engine.CoreParser->GetVarValue("noted"), "yes");
    EXPECT_EQ(w->dbCall->Parser->GetVarValue("afterload"), "yes");
  }
}

TEST_P(LoadActionsTest, TheLoadOperationsAnswerTheRecordAndTheActionsMessages) {
  for (const LoadCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    StoreActions(c.actions);
    // DoFormLoad runs both kinds of load action, LoadData the data-load ones.
    std::vector<std::pair<const char*, std::string>> answers;
    {
      TNexoTStructObj w;
      answers.emplace_back("DoFormLoad",
                           w.DoFormLoad(Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>"), ""));
    }
    if (!c.formLoad) {
      TNexoTStructObj w;
      answers.emplace_back("LoadData", w.LoadData(Request("transid=\"fsord\" recordid=\"101\""), ""));
    }
    for (const auto& [operation, answer] : answers) {
      SCOPED_TRACE(operation);
      EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
      EXPECT_EQ(FieldValue(answer, "docno"), "A-1") << answer;
      // The messages of both actions, the second's read from the engine's
      // parser after its loads, close the answer; the engine's parser adds
      // no variables of its own.
      EXPECT_TRUE(answer.ends_with(R"(]}*$*{"message":[{"msg":"Opened ,Loaded yes "}]})")) << answer;
      EXPECT_EQ(answer.find("memvar"), std::string::npos) << answer;
    }
  }
}

TEST_P(LoadActionsTest, TheActionsListRunsBeforeTheScriptsListAndEveryScriptLineInOrder) {
  // The scripts list stands first in the definition; the actions list still
  // runs first. A script's lines run one after another, each seeing the last.
  const std::string scripts =
      "<scripts>" +
      Action("sfl", "On Form Load", {Script({"first := {one}", "second := first", "third := second"}),
                                     Message("Script :third")}) +
      Action("sdl", "On Data Load", {Message("Script data")}) + "</scripts>";
  StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
    const size_t from = xml.find("<actions>");
    const size_t to = xml.find("</actions>");
    ASSERT_NE(from, std::string::npos);
    xml.replace(from, to - from,
                scripts + "<actions>" + Action("afl", "On Form Load", {Message("Action form")}) +
                    Action("adl", "On Data Load", {Message("Action data")}));
  });
  TNexoTStructObj w;
  const std::string answer = w.DoFormLoad(Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>"), "");
  EXPECT_EQ(FieldValue(answer, "docno"), "A-1") << answer;
  EXPECT_TRUE(answer.ends_with(R"(]}*$*{"message":[{"msg":"Action form ,Script one ,Action data ,Script data "}]})"))
      << answer;
}

QV_ON_EVERY_ENGINE(LoadActionsTest);

}  // namespace
}  // namespace qv::testing
