#include "actions/uDoCoreAction.h"

#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "base/uStrUtils.h"
#include "expression/uParse.h"

namespace qv::testing {
namespace {

class ScriptTest : public ActionTest {
 protected:
  static std::string Script(std::initializer_list<const char*> lines) {
    std::string text = "<script>";
    int i = 0;
    for (const char* line : lines) {
      const std::string tag = "l" + std::to_string(i++);
      text += "<" + tag + ">" + line + "</" + tag + ">";
    }
    return text + "</script>";
  }
  std::string Get(const std::string& name) { return engine->CoreParser->GetVarValue(name); }
  // The form's parser carries its own bindings again: none of the engine's,
  // and its caption handler, called once more, brings `captions` to `calls`.
  static void ExpectOwnBindings(TDunmereEVAL& form, const int& captions, int calls) {
    EXPECT_TRUE(form.OnCreateTStruct == nullptr);
    form.OnSetCaption("a", "b");
    EXPECT_EQ(captions, calls);
  }
  // Selected report rows whose first cells hold `cells`.
  void SelectRows(std::initializer_list<const char*> cells) {
    engine->SelectedRowList = std::make_unique<TStringGrid>();
    engine->SelectedRowList->Resize(1, static_cast<int>(cells.size()));
    int r = 0;
    for (const char* cell : cells) engine->SelectedRowList->Cells[0][r++] = cell;
  }
};

TEST_P(ScriptTest, AScriptRunsItsLinesOnTheCoreParser) {
  std::string result;
  ASSERT_EQ(Run(Task("scripts", Script({"a := 1", "b := a + 1"})) +
                    Task("user defined task", Script({"c := b * 10"}), 2),
                &result),
            "");
  EXPECT_EQ(Get("b"), "2");
  EXPECT_EQ(Get("c"), "20");
  EXPECT_EQ(result, "");
  // A parameter node without children runs nothing and makes no command.
  ASSERT_EQ(Run(Task("scripts")), "");
  EXPECT_EQ(Commands(), "");
}

TEST_P(ScriptTest, AFailingLineStopsTheScriptOnlyUnderBreakonerror) {
  const std::string steps = Task("scripts", Script({"a := 1", "x := 1)", "a := 2"}));
  EXPECT_EQ(Run(steps), "");
  EXPECT_EQ(Get("a"), "2");
  EXPECT_EQ(Run(steps, nullptr, "breakonerror=\"yes\" failmessage=\"Script failed\""), "Script failed");
  EXPECT_EQ(Get("a"), "1");
}

TEST_P(ScriptTest, ReportActionsRunScriptSetsPerSelectedRow) {
  const std::string steps =
      Task("scripts", Script({"a := 5", "@start", "a := a + 1", "@row", "b := b + 1", "@end", "c := c + 1"}));
  const struct {
    const char* name;
    const char* stype;
    bool rows;
    const char* a;
    const char* b;
    const char* c;
  } cases[] = {
      // Lines before "@start" never run; the row set runs once per row.
      {"report with selected rows", "iviews", true, "1", "3", "1"},
      // A form action runs every line as one script, markers included.
      {"form action", "tstructs", true, "6", "1", "1"},
      {"report without selected rows", "iviews", false, "6", "1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* v : {"a", "b", "c"}) Var(v, "0", 'n');
    engine->stype = c.stype;
    engine->SelectedRowList.reset();
    if (c.rows) SelectRows({"1", "2", "3"});
    ASSERT_EQ(Run(steps), "");
    EXPECT_EQ(Get("a"), c.a);
    EXPECT_EQ(Get("b"), c.b);
    EXPECT_EQ(Get("c"), c.c);
  }
  // Upper-case markers split the sets but do not choose set mode.
  for (const char* v : {"a", "b"}) Var(v, "0", 'n');
  engine->stype = "iviews";
  SelectRows({"1", "2"});
  ASSERT_EQ(Run(Task("scripts", Script({"a := a + 1", "@ROW", "b := b + 1"}))), "");
  EXPECT_EQ(Get("a"), "1");
  EXPECT_EQ(Get("b"), "1");
  TStringList marked;
  for (const char* l : {"a := 7", "@START", "a := a + 1", "@Row of each", "b := b + 1"}) marked.Add(l);
  engine->RunScriptSets(marked);
  EXPECT_EQ(Get("a"), "2");
  EXPECT_EQ(Get("b"), "3");
  // A row cell that is no number fails the task.
  SelectRows({"1", "x"});
  EXPECT_EQ(Run(steps), "'x' is not a valid integer value");
}

TEST_P(ScriptTest, FilesTheScriptWroteAreOfferedToTheClient) {
  const struct {
    const char* exported;
    const char* made;
    bool copied;
    const char* reply;
    const char* commands;
  } cases[] = {
      {"", "", false, "", ""},
      {"", "a.txt,b.txt,", false, "a.txt,b.txt",
       "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"a.txt,b.txt\"}]}"},
      {"e.csv", "", false, "e.csv", "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"e.csv\"}]}"},
      {"e.csv", "a.txt,", true, "e.csv,a.txt",
       "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"e.csv,a.txt\"},"
       "{\"cmd\":\"copytrans\",\"cmdval\":\"true\"}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    engine->CoreParser->ExpSqlFileName = c.exported;
    engine->CoreParser->FilesGeneratedByFunctions = c.made;
    dbm->gf.CopyTrans = c.copied;
    std::string result;
    ASSERT_EQ(Run(Task("scripts", Script({"a := 1"})), &result), "");
    EXPECT_EQ(result, c.reply);
    EXPECT_EQ(Commands(), c.commands);
    // The next script task offers none of them again.
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    dbm->gf.CopyTrans = false;
    ASSERT_EQ(Run(Task("scripts", Script({"b := 2"})), &result), "");
    EXPECT_EQ(result, "");
    EXPECT_EQ(Commands(), "");
  }
}

TEST_P(ScriptTest, ParserEventsReachTheEngineAndItsPlaceholdersSayNotAvailable) {
  std::vector<std::string> signed_;
  engine->OnUpdateDigiSign = [&](const std::string& id, const std::string& form, const std::string& file) {
    signed_ = {id, form, file};
    return std::string();
  };
  std::string result;
  ASSERT_EQ(Run(Task("scripts", Script({"r := sendtosign({sorder},{inv.pdf})", "a := 1",
                                        "s := sqlpost({select 1},{f},{g},{p},{s})", "a := 2"})) +
                    Task("refresh", "<v>next</v>", 2),
                &result),
            "");
  ASSERT_EQ(signed_.size(), 3u);
  EXPECT_EQ(signed_[0], "sorder");
  EXPECT_EQ(signed_[1], "inv.pdf");
  // The handler answers a failure, which ends the script softly.
  EXPECT_EQ(Get("a"), "1");
  EXPECT_EQ(result, "next");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"@error*Form f is not in the definition store in f\"}]}");
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"x := sqlpost({select 1},{f},{g},{p},{s})", "@error*Form f is not in the definition store in f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    engine->msgnode = TDoCoreAction::kMessageOpening;
    ASSERT_EQ(Run(Task("scripts", Script({c.line})), &result), "");
    EXPECT_EQ(result, c.message);
    EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"" + std::string(c.message) + "\"}]}");
  }
}

TEST_P(ScriptTest, ALentParserIsHandedBackWithItsOwnBindings) {
  TDunmereEVAL form(provider.get());
  int captions = 0;
  form.OnSetCaption = [&](const std::string&, const std::string&) { ++captions; };
  form.RegisterVar("f", 'n', "1");
  Var("e", "7", 'n');
  engine->SetParser(&form);
  EXPECT_EQ(engine->CoreParser, &form);
  ASSERT_EQ(Run(Task("scripts", Script({"f := f + 1", "g := 3"}))), "");
  // While lent, the parser's events reach the engine.
  EXPECT_TRUE(form.OnCreateTStruct != nullptr);
  form.OnSetCaption("a", "b");
  EXPECT_EQ(captions, 0);
  engine->ReSetParser();
  // The actions ran on the form's own variables...
  EXPECT_EQ(form.GetVarValue("f"), "2");
  EXPECT_EQ(form.GetVarValue("g"), "3");
  // ...which now carries its own bindings again...
  EXPECT_TRUE(form.OnCreateTStruct == nullptr);
  form.OnSetCaption("a", "b");
  EXPECT_EQ(captions, 1);
  // ...and the engine has its own variables back.
  EXPECT_NE(engine->CoreParser, &form);
  EXPECT_EQ(Get("e"), "7");
  EXPECT_EQ(Get("f"), "");
  engine->ReSetParser();  // nothing lent: nothing happens
  EXPECT_EQ(Get("e"), "7");

  // An engine freed while it still holds the parser leaves nothing in it.
  engine->SetParser(&form);
  ASSERT_EQ(Run(Task("scripts", Script({"f := 5"}))), "");
  engine.reset();
  EXPECT_TRUE(form.OnCreateTStruct == nullptr);
  EXPECT_TRUE(form.OnSQLPost == nullptr);
  EXPECT_TRUE(form.Evaluate("createtstruct({x})"));
  EXPECT_EQ(form.Value, "");
  form.OnSetCaption("a", "b");
  EXPECT_EQ(captions, 2);
}

// A lending ended as the call closes hands the form's parser its bindings
// back and gives the engine the parser that kept its variables: no parser is
// built for an engine about to go, and the engine still runs on its own one.
TEST_P(ScriptTest, ALendingEndedAtCloseGivesTheEngineItsKeptParser) {
  TDunmereEVAL form(provider.get());
  int captions = 0;
  form.OnSetCaption = [&](const std::string&, const std::string&) { ++captions; };
  Var("e", "7", 'n');
  TDunmereEVAL* own = engine->CoreParser;
  engine->SetParser(&form);
  ASSERT_EQ(Run(Task("scripts", Script({"g := 3"}))), "");
  engine->GiveBackParser();
  EXPECT_FALSE(engine->ParserLent());
  EXPECT_EQ(engine->CoreParser, own);
  EXPECT_EQ(Get("e"), "7");
  EXPECT_EQ(Get("g"), "");
  EXPECT_EQ(form.GetVarValue("g"), "3");
  ExpectOwnBindings(form, captions, 1);
  engine->GiveBackParser();  // nothing lent: nothing happens
  EXPECT_EQ(engine->CoreParser, own);
  // The engine goes on with its own parser: a lending again, then the
  // ordinary end of it, leave the form's parser as before.
  ASSERT_EQ(Run(Task("scripts", Script({"e := e + 1"}))), "");
  EXPECT_EQ(Get("e"), "8");
  engine->SetParser(&form);
  engine->ReSetParser();
  EXPECT_NE(engine->CoreParser, &form);
  EXPECT_EQ(Get("e"), "8");
  EXPECT_TRUE(form.OnCreateTStruct == nullptr);
}

// A parser lent while another is lent: the first gets its own bindings back
// at once, and the engine's own variables stay aside from the first lending
// to come back when the lending ends, whichever way it ends.
TEST_P(ScriptTest, ALendingInsideALendingKeepsTheEnginesOwnVariables) {
  const struct {
    const char* how;
    void (TDoCoreAction::*end)();
  } ends[] = {{"reset", &TDoCoreAction::ReSetParser}, {"given back", &TDoCoreAction::GiveBackParser}};
  for (const auto& c : ends) {
    SCOPED_TRACE(c.how);
    engine = std::make_unique<TDoCoreAction>(provider.get());
    TDunmereEVAL outer(provider.get()), inner(provider.get());
    int outerCaptions = 0, innerCaptions = 0;
    outer.OnSetCaption = [&](const std::string&, const std::string&) { ++outerCaptions; };
    inner.OnSetCaption = [&](const std::string&, const std::string&) { ++innerCaptions; };
    outer.RegisterVar("o", 'n', "1");
    Var("e", "7", 'n');
    engine->SetParser(&outer);
    ASSERT_EQ(Run(Task("scripts", Script({"o := o + 1"}))), "");
    engine->SetParser(&inner);
    EXPECT_EQ(engine->CoreParser, &inner);
    ExpectOwnBindings(outer, outerCaptions, 1);
    ASSERT_EQ(Run(Task("scripts", Script({"i := 2"}))), "");
    (engine.get()->*c.end)();
    EXPECT_FALSE(engine->ParserLent());
    ExpectOwnBindings(inner, innerCaptions, 1);
    EXPECT_EQ(outer.GetVarValue("o"), "2");
    EXPECT_EQ(inner.GetVarValue("i"), "2");
    EXPECT_EQ(Get("e"), "7");
    EXPECT_EQ(Get("o"), "");
    EXPECT_EQ(Get("i"), "");
  }
}

// An engine whose own parser nobody read yet holds none: a lending, however
// it ends, and a form's parser set in its place for a while, leave the own
// parser, once read, a new one of the session with nothing of the lent one.
TEST_P(ScriptTest, AnOwnParserFirstReadAfterALendingHoldsNothingOfTheLentOne) {
  const struct {
    const char* how;
    std::function<void(TDoCoreAction&, TDunmereEVAL&)> lendAndEnd;
  } cases[] = {
      {"lent, then reset", [](TDoCoreAction& a, TDunmereEVAL& f) { a.SetParser(&f); a.ReSetParser(); }},
      {"lent, then given back", [](TDoCoreAction& a, TDunmereEVAL& f) { a.SetParser(&f); a.GiveBackParser(); }},
      {"set in its place, then back",
       [](TDoCoreAction& a, TDunmereEVAL& f) {
         TDunmereEVAL* own = a.CoreParser.Peek();
         a.CoreParser = &f;
         a.CoreParser = own;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TDunmereEVAL form(provider.get());
    form.RegisterVar("f", 'n', "1");
    int captions = 0;
    form.OnSetCaption = [&](const std::string&, const std::string&) { ++captions; };
    engine = std::make_unique<TDoCoreAction>(provider.get());
    EXPECT_EQ(engine->CoreParser.Peek(), nullptr);
    c.lendAndEnd(*engine, form);
    EXPECT_FALSE(engine->ParserLent());
    EXPECT_EQ(engine->CoreParser.Peek(), nullptr);
    ASSERT_EQ(Run(Task("scripts", Script({"g := 3"}))), "");
    EXPECT_NE(engine->CoreParser, &form);
    EXPECT_EQ(Get("g"), "3");
    EXPECT_EQ(Get("f"), "");
    EXPECT_EQ(Get("username"), "admin");
    EXPECT_EQ(form.GetVarValue("g"), "");
    ExpectOwnBindings(form, captions, 1);
  }
}

// Each call's engine starts from its own session: what one call's engine
// set, and whose session it was, reach no engine of a later call.
TEST_P(ScriptTest, AnEnginesOwnParserCarriesNothingToTheNextCallsEngine) {
  for (const char* user : {"admin", "clerk", "admin"}) {
    SCOPED_TRACE(user);
    dbm->gf.username = user;
    engine = std::make_unique<TDoCoreAction>(provider.get());
    EXPECT_EQ(Get("kept"), "");
    EXPECT_EQ(Get("username"), user);
    ASSERT_EQ(Run(Task("scripts", Script({"kept := username"}))), "");
    EXPECT_EQ(Get("kept"), user);
  }
}

// Calls of two users one after another on a thread, each script's lines
// reading what the lines before them set (a call's answer, a variable, the
// form evaluator's own names): each call's variables, table and messages are
// those of the same call made first on a new thread.
TEST_P(ScriptTest, EachCallOnAThreadAnswersAsTheFirstCallOfAThread) {
  struct Outcome {
    std::vector<std::string> names, values;
    std::string messages;
    bool operator==(const Outcome&) const = default;
  };
  const std::string steps = Task("scripts", Script({"a := Upper(username)", "b := a", "c := Trim(b)",
                                                    "d := activerow", "activerow := 7", "wf_status := {done}",
                                                    "e := activerow", "showmessage(c)"}));
  const auto call = [&](const char* user) {
    dbm->gf.username = user;
    engine = std::make_unique<TDoCoreAction>(provider.get());
    Outcome o;
    EXPECT_EQ(Run(steps), "") << user;
    for (const char* name : {"a", "b", "c", "d", "e", "activerow", "wf_status", "username"})
      o.values.push_back(Get(name));
    o.names = engine->CoreParser->Varlist;
    o.messages = Messages();
    engine.reset();
    return o;
  };
  for (const char* user : {"admin", "clerk", "admin"}) {
    SCOPED_TRACE(user);
    Outcome alone;
    std::thread([&] { alone = call(user); }).join();
    const Outcome after = call(user);
    EXPECT_EQ(after, alone);
    EXPECT_EQ(after.values[0], UpperCase(user));
    EXPECT_EQ(after.values[3], "0");  // the form's own name as a new call has it
    EXPECT_EQ(after.values[4], "7");
  }
}

// A script that fails part way: under break-on-error the first failing
// line's message ends the action and no later line runs; without it the
// failing lines are passed over and the script runs to its end.
TEST_P(ScriptTest, AScriptFailingPartWayStopsAtItsFirstFailure) {
  const std::string steps =
      Task("scripts", Script({"a := {one}", "b := a", "x := Upper(1", "y := 1)", "a := {two}", "c := a"}));
  TEVAL plain(provider.get());
  ASSERT_FALSE(plain.Evaluate("Upper(1"));
  EXPECT_EQ(Run(steps, nullptr, "breakonerror=\"yes\""), plain.ErrorMsg);
  EXPECT_EQ(Get("b"), "one");
  EXPECT_EQ(Get("a"), "one");
  EXPECT_EQ(Get("c"), "");
  EXPECT_EQ(Run(steps), "");
  EXPECT_EQ(Get("a"), "two");
  EXPECT_EQ(Get("c"), "two");
}

TEST_P(ScriptTest, ParameterValuesComeFromTheParserOrATasksParser) {
  Var("city", "Pune");
  EXPECT_EQ(engine->GetParamValue("city"), "Pune");
  EXPECT_EQ(engine->GetParamValue("nosuch"), "");
  EXPECT_EQ(engine->GetParamValue(":city"), "");      // no "." : not resolved
  EXPECT_EQ(engine->GetParamValue(":task1.city"), "");  // no OnGetparser
  TDunmereEVAL other(provider.get());
  other.RegisterVar("city", 'c', "Delhi");
  std::string asked;
  engine->OnGetparser = [&](const std::string& task) {
    asked = task;
    return &other;
  };
  EXPECT_EQ(engine->GetParamValue(":task1.city"), "Delhi");
  EXPECT_EQ(asked, "task1");
  EXPECT_EQ(engine->GetValueFromTask("task2.nosuch"), "");
}

TEST_P(ScriptTest, DefinitionOperationsReadTheirIdsAndRaiseTheirRefusals) {
  Var("id", "sorder");
  // The definition as a JSON answer carries it: quotes as ^^dq.
  Var("def", "<root><sorder cat=^^dqtstruct^^dq/></root>");
  Var("bad", "<root>");
  const struct {
    const char* line;
    const char* failure;
  } cases[] = {
      // createtstruct names the variable that holds the id.
      {"x := createtstruct({nosuch})", "Transid cannot be left empty...!"},
      {"x := writetstructdef({:id},{:def})", "The form definition of sorder has no iframes node."},
      {"x := writetstructdef({:nosuch},{:def})", "Transid cannot be left empty...!"},
      {"x := writetstructdef({sorder},{:bad})",
       "The form definition is no valid XML: Start-end tags mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(Task("scripts", Script({c.line}))).substr(0, std::string(c.failure).size()), c.failure);
  }
}

QV_ON_ONE_ENGINE(ScriptTest);

}  // namespace
}  // namespace qv::testing
