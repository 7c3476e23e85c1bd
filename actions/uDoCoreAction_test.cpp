/*
 * Runs small actions, built as step XML, through TDoCoreAction and checks which tasks ran, what
 * result and error came back, and what was written to the engine's command, message and form
 * control buffers. Those buffers are strings that begin with a fixed opening, grow with each task
 * and are turned into JSON by the Close methods. They keep their content from one run to the next,
 * so a test either puts the opening back before a run or counts on the earlier entries.
 */
#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "base/uQvException.h"

namespace qv::testing {
namespace {

class WalkTest : public ActionTest {
 protected:
  // A task that writes the command refresh/<label>, so the command buffer
  // shows which tasks ran, in order.
  static std::string Mark(const std::string& label, int id = 1) {
    // The label goes into the XML and later into the command text as it stands, so it must hold no
    // markup and no quote.
    return Task("refresh", "<v>" + label + "</v>", id);
  }
  // In the tables below op 0 is if, 1 else, 2 elseif, 3 and, 4 or, and 8 end.
  static std::string Cond(int op, const std::string& text) {
    return "<c op=\"" + std::to_string(op) + "\">" + text + "</c>";
  }
  // The labels of the refresh commands written so far, joined by ",".
  std::string Ran() {
    // Only reads the buffer, so it can be called between runs; labels of earlier runs stay in the
    // list until cmdnode is set back.
    std::string labels;
    const std::string key = "{\"cmd\":\"refresh\",\"cmdval\":\"";
    for (size_t at = engine->cmdnode.find(key); at != std::string::npos;
         at = engine->cmdnode.find(key, at + 1)) {
      const size_t from = at + key.size();
      if (!labels.empty()) labels += ",";
      // A label runs from the end of the key to the next quote: cmdval "T2" gives T2.
      labels += engine->cmdnode.substr(from, engine->cmdnode.find('"', from) - from);
    }
    return labels;
  }
};

TEST_P(WalkTest, BranchesAreFlatAndAndOrCombineLeftToRight) {
  Var("yes", "y");
  Var("no", "n");
  // T holds because yes has the value y; F fails because no has the value n.
  const std::string T = "yes = y", F = "no = y";
  const struct {
    const char* name;
    std::string steps;
    const char* ran;
  } cases[] = {
      {"all do steps run in order", Mark("A") + Mark("B") + Mark("C"), "A,B,C"},
      {"tasks before the first if run", Mark("A") + Cond(0, F) + Mark("B"), "A"},
      {"elseif taken", Cond(0, F) + Mark("T1") + Cond(2, T) + Mark("T2") + Cond(1, "") + Mark("T3"), "T2"},
      {"if taken", Cond(0, T) + Mark("T1") + Cond(2, T) + Mark("T2") + Cond(1, "") + Mark("T3"), "T1"},
      {"else taken", Cond(0, F) + Mark("T1") + Cond(2, F) + Mark("T2") + Cond(1, "") + Mark("T3"), "T3"},
      {"and fails the branch and the else", Cond(0, T) + Cond(3, F) + Mark("T1") + Cond(1, "") + Mark("T2"), ""},
      {"and cannot revive a failed if", Cond(0, F) + Cond(3, T) + Mark("T1") + Cond(1, "") + Mark("T2"), "T2"},
      {"or cannot undo a holding if", Cond(0, T) + Cond(4, F) + Mark("T1") + Cond(1, "") + Mark("T2"), "T1"},
      {"or takes the branch, not the else", Cond(0, F) + Cond(4, T) + Mark("T1") + Cond(1, "") + Mark("T2"), "T1"},
      {"end makes tasks unconditional", Cond(0, F) + Mark("T1") + Cond(8, "") + Mark("T2"), "T2"},
      {"a second if starts a new chain", Cond(0, F) + Mark("T1") + Cond(0, T) + Mark("T2"), "T2"},
      {"cond, prm and unknown ops do nothing", Cond(6, F) + Cond(7, F) + Cond(9, F) + Mark("A"), "A"},
      {"only the low eight bits of op count", Cond(256, F) + Mark("T1") + Cond(264, "") + Mark("T2"), "T2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one engine, so without this the labels of earlier rows would show up in
    // Ran().
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    std::string result;
    ASSERT_EQ(Run(c.steps, &result), "");
    EXPECT_EQ(Ran(), c.ran);
  }
}

TEST_P(WalkTest, TheResultIsTheLastReplyAndSomeRepliesEndTheWalk) {
  std::string result;
  // The last task decides even when its reply is empty: the reply of B does not remain as the
  // result.
  ASSERT_EQ(Run(Mark("A") + Mark("B", 2) + Task("new", "", 3), &result), "");
  EXPECT_EQ(result, "");  // "new" replies nothing
  // The reply Exceptions stops the walk, so C does not run. The first A and B in the list below
  // come from the run before.
  ASSERT_EQ(Run(Mark("A") + Mark("Exceptions", 2) + Mark("C", 3), &result), "");
  EXPECT_EQ(result, "Exceptions");
  EXPECT_EQ(Ran(), "A,B,A,Exceptions");
  // A task that moves the client to another form is the last one.
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  // The open iview task replies and sets Moved_To_Other_Page, and the mark after it is not
  // reached.
  ASSERT_EQ(Run(Mark("A") + Task("open iview", "<name>r1</name>", 2) + Mark("C", 3), &result), "");
  EXPECT_EQ(result, "openiview,r1,,");
  EXPECT_EQ(Ran(), "A");
  EXPECT_TRUE(engine->Moved_To_Other_Page);
  EXPECT_TRUE(dbm->gf.execActName.empty());
}

TEST_P(WalkTest, FailuresEndTheActionWithTheRightMessage) {
  int saves = 0;
  std::string answer;
  // Captures by reference, so each row steers the callback through answer and reads its number of
  // calls from saves. The word throw is a switch for raising the exception; other values are
  // returned as they are.
  engine->SaveFromAction = [&] {
    ++saves;
    if (answer == "throw") throw QvException("save \"failed\"");
    return answer;
  };
  // The callback's error text holds quotes on purpose: the raised text keeps them while the shown
  // message loses them.
  const std::string save = Task("save", "", 2);
  const struct {
    const char* name;
    std::string steps;
    std::string attributes;
    std::string answer;
    const char* raised;
    const char* messages;
    int saves;
  } cases[] = {
      {"without breakonerror the task's message is shown and raised", Mark("A") + save + Mark("C", 3), "",
       "throw", "save \"failed\"", "{\"message\":[{\"msg\":\"save failed\"}]}", 1},
      {"breakonerror raises the failmessage and shows nothing", Mark("A") + save,
       "breakonerror=\"yes\" failmessage=\"Could not save\"", "throw", "Could not save", "", 1},
      {"breakonerror without failmessage raises the task's message", save,
       "breakonerror=\"yes\"", "throw", "save \"failed\"", "", 1},
      {"breakonerror in other letters is not set", save, "breakonerror=\"Yes\" failmessage=\"F\"",
       "throw", "save \"failed\"", "{\"message\":[{\"msg\":\"save failed\"}]}", 1},
      {"breakonerror true is not set", save, "breakonerror=\"true\" failmessage=\"F\"", "throw",
       "save \"failed\"", "{\"message\":[{\"msg\":\"save failed\"}]}", 1},
      {"a missing op ends the action", "<x/>" + save, "", "", "'' is not a valid integer value", "", 0},
      {"an op that is no number ends the action", "<x op=\"do\"/>", "breakonerror=\"yes\" failmessage=\"F\"",
       "", "F", "", 0},
      {"an action without steps fails", "", "", "", "Action act1 has no steps to run", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for the rows that expect no message; text left by an earlier row would be reported
    // again.
    engine->msgnode = TDoCoreAction::kMessageOpening;
    saves = 0;
    answer = c.answer;
    EXPECT_EQ(Run(c.steps, nullptr, c.attributes), c.raised);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(saves, c.saves);
    // The running action's name must be cleared after a failure too, not just after an action that
    // ends normally.
    EXPECT_TRUE(dbm->gf.execActName.empty());
  }
  // The last action's switch is what other subsystems read.
  EXPECT_FALSE(dbm->gf.breakonerror);
  // The last row left answer empty, so the callback does not throw here. The switch stays on after
  // the action has ended.
  Run(save, nullptr, "breakonerror=\"yes\"");
  EXPECT_TRUE(dbm->gf.breakonerror);
}

// A text that starts with @error* is treated as a reply: it becomes the task's result and is added
// to the messages, and without breakonerror the next task still runs.
TEST_P(WalkTest, ASoftErrorIsShownAndTheWalkGoesOn) {
  engine->SaveFromAction = []() -> std::string { throw QvException("@error*Stock is short"); };
  std::string result;
  ASSERT_EQ(Run(Task("save") + Mark("B", 2), &result), "");
  EXPECT_EQ(result, "B");
  // With no task after it, the soft error itself remains as the result; in the run before, the
  // reply of B replaced it.
  ASSERT_EQ(Run(Task("save"), &result), "");
  EXPECT_EQ(result, "@error*Stock is short");
  // One entry for each of the two runs so far, joined by a comma in a single msg.
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"@error*Stock is short,@error*Stock is short\"}]}");
  // Under breakonerror the soft error ends the action.
  EXPECT_EQ(Run(Task("save") + Mark("C", 2), nullptr, "breakonerror=\"yes\""), "@error*Stock is short");
  // Still the B of the first run: C was never reached.
  EXPECT_EQ(Ran(), "B");
}

TEST_P(WalkTest, MessagesLoseQuotesAndBecomeTheApplicationsText) {
  Exec("insert into qvconstraints (constraint_name, msg) values ('items_code_uk', 'Code already used')");
  // A text of blanks alone adds nothing, so the buffer still counts as unused.
  engine->createmsgnode("   ");
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(engine->msgnode, "");  // an unused buffer is emptied
  // Closing emptied the buffer, so the opening must be put back before new messages are added.
  engine->msgnode = TDoCoreAction::kMessageOpening;
  // The constraint name inside the database's text picks the row inserted above, and its msg
  // replaces the whole text.
  engine->createmsgnode("duplicate key value violates unique constraint \"items_code_uk\"");
  // Quotes are dropped, the single backslash is doubled, the line break becomes the two characters
  // \n, and the UTF-8 bytes pass unchanged.
  engine->createmsgnode("Say \"hi\" to C:\\temp\nnow \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Messages(),
            "{\"message\":[{\"msg\":\"Code already used,Say hi to C:\\\\temp\\nnow \xC3\xA9t\xC3\xA9\"}]}");
}

TEST_P(WalkTest, ClosedBuffersAreExactJsonJoinedByTheSeparator) {
  std::string answer = "{\"data\":[]}";
  std::string kept;
  // Nothing written: every part is left out.
  engine->CloseFormControlNode(answer, false);
  // The empty braces are a record state that is neither cancelled nor locked, so no state command
  // is added.
  engine->CloseCommandNode(answer, {}, kept);
  engine->CloseMessageNode(answer);
  EXPECT_EQ(answer, "{\"data\":[]}");

  TDoCoreAction second(provider.get());
  second.createcmdnode("openfile", "a \"b\".txt");
  second.AddCmdMember("print", "C:\\out\\");
  // createcmdnode leaves its object open so that members can follow; the caller ends it. The comma
  // left after the last command does not appear in the closed JSON.
  second.cmdnode += "},";
  second.createcmdnode("refresh", "x");
  second.cmdnode += "},";
  second.AddFormControl({{"dc", "dc1"}, {"dcact", "show"}});
  second.createmsgnode("Saved");
  second.createmsgnode("recordid=12");
  answer.clear();
  // The parts stand in the answer in the order of these calls, and the separator goes in only when
  // the answer already holds text.
  second.CloseFormControlNode(answer, true);
  second.CloseCommandNode(answer, {}, kept);
  second.CloseMessageNode(answer);
  EXPECT_EQ(answer,
            "{\"formcontrol\":[{\"dc\":\"dc1\",\"dcact\":\"show\"},{\"readonlytrans\":\"yes\"}]}"
            "*$*{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"a \\\"b\\\".txt\",\"print\":\"C:\\\\out\\\\\"},"
            "{\"cmd\":\"refresh\",\"cmdval\":\"x\"}]}"
            "*$*{\"message\":[{\"msg\":\"Saved,recordid=12\"}]}");
  // Cuts the answer at each separator, three characters long, and checks every piece by itself,
  // because the joined text is not one JSON document. The last piece has no separator after it and
  // ends the loop.
  for (size_t from = 0;;) {
    const size_t at = answer.find("*$*", from);
    Checked(answer.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 3;
  }

  // A read-only form with nothing else still says so.
  TDoCoreAction third(provider.get());
  answer.clear();
  // The read-only flag alone is enough to write this part; the same call with false on an unused
  // buffer adds nothing.
  third.CloseFormControlNode(answer, true);
  EXPECT_EQ(answer, "{\"formcontrol\":[{\"readonlytrans\":\"yes\"}]}");
}

TEST_P(WalkTest, TheCommandPartCarriesTheRecordStateAndKeptScriptCommands) {
  const struct {
    const char* name;
    // In order: cancelled, the reason, locked, and who holds the lock. The first row sets both
    // flags and expects the cancelled command alone.
    TReplyRecordState record;
    std::string buffer;  // what the action wrote after the opening
    std::string kept;
    const char* closed;
  } cases[] = {
      {"cancelled wins over locked", {true, "dup \"entry\"", true, "u2"}, "", "",
       "{\"command\":[{\"cmd\":\"canceled\",\"cmdval\":\"yes\",\"reason\":\"dup \\\"entry\\\"\"}]}"},
      {"locked", {false, "", true, "u2"}, "", "",
       "{\"command\":[{\"cmd\":\"recordlocked\",\"cmdval\":\"true\",\"lockedby\":\"u2\"}]}"},
      {"kept commands go first", {}, "{\"cmd\":\"refresh\",\"cmdval\":\"r\"},",
       "{\"cmd\":\"new\",\"cmdval\":\"new\"},",
       "{\"command\":[{\"cmd\":\"new\",\"cmdval\":\"new\"},{\"cmd\":\"refresh\",\"cmdval\":\"r\"}]}"},
      {"kept commands alone", {}, "", "{\"cmd\":\"new\",\"cmdval\":\"new\"},",
       "{\"command\":[{\"cmd\":\"new\",\"cmdval\":\"new\"}]}"},
      {"a command that leaves the form drops them", {}, "{\"cmd\":\"opentstruct\",\"cmdval\":\"f\"},",
       "{\"cmd\":\"new\",\"cmdval\":\"new\"},", "{\"command\":[{\"cmd\":\"opentstruct\",\"cmdval\":\"f\"}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Buffer and kept text are bare command objects, each with a trailing comma, so they can be
    // put together directly after the opening.
    engine->cmdnode = TDoCoreAction::kCommandOpening + c.buffer;
    std::string answer, kept = c.kept;
    engine->CloseCommandNode(answer, c.record, kept);
    EXPECT_EQ(answer, c.closed);
    // The kept commands are used up by the call, also when they were dropped, so a later close
    // cannot send them again.
    EXPECT_EQ(kept, "");
    Checked(answer);
  }
}

// Nothing is reset between the two runs, so the second action's command joins the first one's in
// the same array.
TEST_P(WalkTest, BuffersGrowOverSeveralActionsOfOneEngine) {
  ASSERT_EQ(Run(Mark("A")), "");
  ASSERT_EQ(Run(Mark("B")), "");
  EXPECT_EQ(Commands(),
            "{\"command\":[{\"cmd\":\"refresh\",\"cmdval\":\"A\"},{\"cmd\":\"refresh\",\"cmdval\":\"B\"}]}");
}

QV_ON_ONE_ENGINE(WalkTest);

}  // namespace
}  // namespace qv::testing
