// What the definition operations share: the JSON escaping of definition XML
// and its way back, the message pairs read by a strict JSON parser, and the
// publishing operation createtstruct reached from a script, with its id
// rule and its failures raised to the script's caller.
#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "actions/uActionTestFixture.h"
#include "formpublishing/uPublishingTestFixture.h"

namespace qv::testing {
namespace {

// Each test starts from one small form, sales, with a single frame dc1 and a single field cust, so
// createtstruct has a definition it can build. Tests that need a broken form add their own rows on
// top.
class DefinitionOperationTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // A skipped base set-up leaves rows null. The reset in TearDown accepts that, so the skip
    // needs no second check there.
    if (IsSkipped()) return;
    rows = std::make_unique<DesignRows>(*project);
    rows->Form("sales");
    rows->Frame("sales", "dc1");
    rows->Field("sales", "dc1", "cust", 1);
    engine->bSkipSaveStructureToDB = true;  // the document only: no import here
  }
  void TearDown() override {
    // The rows were built on *project, so they are released before the base fixture takes the
    // project down.
    rows.reset();
    ActionTest::TearDown();
  }
  // Puts each script line into an element of its own, numbered from 0: the lines a and b become
  // <script><l0>a</l0><l1>b</l1></script>. The text goes in unescaped, so a line must not hold XML
  // markup characters.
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
  std::unique_ptr<DesignRows> rows;
};

// Line ends come out with four backslashes: a JSON parser halves them to two, and two is the form
// UnescapeFromJSON turns back into a real line end. A plain backslash is only doubled, so the
// parser alone restores it.
TEST_P(DefinitionOperationTest, DefinitionXmlIsEscapedForJsonAndBack) {
  const struct {
    const char* name;
    std::string text, escaped;
  } cases[] = {
      {"trimmed", " \t<a>x</a>\r\n", "<a>x</a>"},
      {"CR LF", "a\r\nb", R"(a\\\\r\\\\nb)"},
      {"lone LF", "a\nb", R"(a\\\\nb)"},
      {"lone CR", "a\rb", R"(a\\\\rb)"},
      {"LF CR is two line ends", "a\n\rb", R"(a\\\\n\\\\rb)"},
      {"backslash doubled", R"(c:\dir)", R"(c:\\dir)"},
      {"double quotes", R"(<a b="1"/>)", "<a b=^^dq1^^dq/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TDoCoreAction::EscapeForJSON(c.text), c.escaped);
  }
  // These inputs are what a client holds after parsing the JSON, so a line end carries two
  // backslashes here, not four. Outer blanks are trimmed on the way back too.
  const struct {
    std::string text, unescaped;
  } back[] = {
      {R"( a\\r\\nb )", "a\r\nb"},
      {R"(a\\nb\\rc)", "a\nb\rc"},
      {"^^dq1^^dq", "\"1\""},
      {R"(c:\\dir)", R"(c:\\dir)"},  // backslashes are not halved
  };
  for (const auto& b : back) EXPECT_EQ(TDoCoreAction::UnescapeFromJSON(b.text), b.unescaped) << b.text;
}

TEST_P(DefinitionOperationTest, PairsFollowTheMessageAndTheReplyIsStrictJson) {
  const std::string xml = "<root a=\"1\">c:\\dir\r\nline\ttab\x01</root>";
  // The third member marks a value that is already escaped. The transid goes without it, so its
  // quote has to be escaped while the pair is written.
  engine->AddMessagePairs("Success", {{"transid", "sa\"les"}, {"structxml", TDoCoreAction::EscapeForJSON(xml), true}});
  const std::string reply = Messages();
  // The parser throws on raw control characters inside a string, so getting past this line proves
  // that the tab and the \x01 were written as escapes.
  const auto json = nlohmann::json::parse(reply);
  const auto& m = json["message"][0];
  EXPECT_EQ(m["msg"], "Success");
  EXPECT_EQ(m["transid"], "sa\"les");
  // A reader gets the form the write operations take back.
  EXPECT_EQ(m["structxml"], "<root a=^^dq1^^dq>c:\\dir\\\\r\\\\nline\ttab\x01</root>");
  // Closes the circle: escape, write, parse and unescape give back the same XML, quotes, backslash
  // and line end included.
  EXPECT_EQ(TDoCoreAction::UnescapeFromJSON(m["structxml"].get<std::string>()), xml);
  // The order of the keys is checked on the raw text, because nlohmann::json sorts the keys of a
  // parsed object and would hide it.
  EXPECT_EQ(reply.rfind("{\"message\":[{\"msg\":\"Success\",\"transid\":", 0), 0u) << reply;

  // Pairs without a message keep the opening's quote.
  engine->msgnode = TDoCoreAction::kMessageOpening;
  engine->AddMessagePairs("", {{"transid", "qvglo"}});
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"\",\"transid\":\"qvglo\"}]}");
}

TEST_P(DefinitionOperationTest, WhatFollowsAnOperationsPairsIsAMessageObjectOfItsOwn) {
  using Pair = TDoCoreAction::TMessagePair;
  // Messages that follow each other join in one msg with a comma, as in one,two. Pairs added by
  // AddMessagePairs end the object, so what comes after opens a new one. Pairs from
  // InsertMessagePairs leave it open, so the next message lands beside them.
  const struct {
    const char* name;
    std::function<void(TDoCoreAction&)> calls;
    std::string reply;
  } cases[] = {
      {"a read, then a write's message",
       [](TDoCoreAction& e) {
         e.AddMessagePairs("Success", {{"transid", "a"}, {"structxml", "<x/>", true}});
         e.createmsgnode("Structure Created Successfully...!");
       },
       R"({"message":[{"msg":"Success","transid":"a","structxml":"<x/>"},)"
       R"({"msg":"Structure Created Successfully...!"}]})"},
      {"two reads, then two messages",
       [](TDoCoreAction& e) {
         e.AddMessagePairs("Success", {{"transid", "a"}});
         e.AddMessagePairs("Success", {{"transid", "b"}});
         e.createmsgnode("one");
         e.createmsgnode("two");
       },
       R"({"message":[{"msg":"Success","transid":"a"},{"msg":"Success","transid":"b"},{"msg":"one,two"}]})"},
      {"a message, then a read",
       [](TDoCoreAction& e) {
         e.createmsgnode("Saved");
         e.AddMessagePairs("Success", {{"transid", "a"}});
       },
       R"({"message":[{"msg":"Saved,Success","transid":"a"}]})"},
      {"a read, then the globals' pairs and a message",
       [](TDoCoreAction& e) {
         e.AddMessagePairs("Success", {{"transid", "a"}});
         e.InsertMessagePairs({Pair{"transid", "qvglo"}});
         e.createmsgnode("Saved");
       },
       R"({"message":[{"msg":"Success","transid":"a"},{"transid":"qvglo","msg":"Saved"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one engine, so the buffer goes back to its opening, or a reply would begin
    // with the previous case's objects.
    engine->msgnode = TDoCoreAction::kMessageOpening;
    c.calls(*engine);
    EXPECT_EQ(Messages(), c.reply);
  }
}

TEST_P(DefinitionOperationTest, CreateTStructPublishesTheFormItsVariableNames) {
  TDoDebug& debug = dbm->gf.DoDebug;
  // Tracing is switched on because the test later counts lines in debug.tracefile, the only place
  // where the two spellings of the argument differ.
  debug.SetActive(true);
  debug.bWriteFlag = false;
  debug.writelog = true;
  Var("f", "sales");
  std::string result;
  // Both lines name the variable f, which holds sales, once plainly and once with a colon. Run
  // returns the failure text, so an empty string means that the whole script went through.
  ASSERT_EQ(Run(Task("scripts", Script({"x := createtstruct({f})", "y := createtstruct({:f})"})), &result), "");
  EXPECT_EQ(Get("x"), "Structure Created Successfully...!");
  EXPECT_EQ(Get("y"), "Structure Created Successfully...!");
  EXPECT_EQ(Messages(),
            "{\"message\":[{\"msg\":\"Structure Created Successfully...!,Structure Created Successfully...!\"}]}");
  int traced = 0;
  // Adds 1 for each line that is exactly the expected text; a line that merely contains it does
  // not count.
  for (const std::string& line : debug.tracefile.Items()) traced += line == "Transid sales";
  EXPECT_EQ(traced, 1);  // only the ":" form traces the id
  EXPECT_TRUE(dbm->gf.ErrorInActionExecution.empty());
}

// Adds a form gap whose second frame dc2 has no field, which the structure builder refuses. The
// other failure comes from writing the id sales where a variable name is expected: no such
// variable is set, so the id is empty.
TEST_P(DefinitionOperationTest, CreateTStructFailuresReachTheScriptsCaller) {
  rows->Form("gap");
  rows->Frame("gap", "dc1");
  rows->Frame("gap", "dc2");
  rows->Field("gap", "dc1", "a", 1);
  Var("g", "gap");
  const struct {
    const char* line;
    const char* failure;
  } cases[] = {
      {"x := createtstruct({sales})", "Transid cannot be left empty...!"},  // an id, not a variable
      {"x := createtstruct({g})", "Unable to Create Structure - dc2 should have atleast one field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared for each case, or the text left by the one before could satisfy the check below.
    dbm->gf.ErrorInActionExecution.clear();
    // Registered empty beforehand, so that an empty value afterwards can only mean that the second
    // script line did not run.
    engine->CoreParser->RegisterVar("after", 'c', "");
    EXPECT_EQ(Run(Task("scripts", Script({c.line, "after := 1"}))), c.failure);
    EXPECT_EQ(dbm->gf.ErrorInActionExecution, c.failure);
    EXPECT_EQ(Get("after"), "");  // the script stopped at the failing line
    EXPECT_EQ(Get("x"), "");
  }
}

QV_ON_ONE_ENGINE(DefinitionOperationTest);

}  // namespace
}  // namespace qv::testing
