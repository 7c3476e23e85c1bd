// Mail up to the sender, messages into the per-group tables (bound values,
// one number per row, also under concurrent sends), message boxes and
// variables as SQL literals.
#include <gtest/gtest.h>

#include <thread>

#include "actions/uPrintTestFixture.h"
#include "expression/uDunmereEval.h"
#include "mail/uXSMTP.h"

namespace qv::testing {
namespace {

constexpr const char* kRefused = "Connection refused: 127.0.0.1:1";

// Every test starts from the same four users: ann and bob in sales with group number 1, cid and
// dan in ops with number 2. The tests then look for sales messages in msgs1 and ops messages in
// msgs2.
class MailTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // A skip raised in the base SetUp only ends that function, so this body would go on and run
    // its inserts without a usable database.
    if (IsSkipped()) return;
    Exec("INSERT INTO qvusers (username, email, usergroup, groupno) values ('ann', 'ann@x.org', 'sales', 1)");
    Exec("INSERT INTO qvusers (username, email, usergroup, groupno) values ('bob', 'bob@x.org', 'sales', 1)");
    Exec("INSERT INTO qvusers (username, email, usergroup, groupno) values ('cid', 'cid@x.org', 'ops', 2)");
    Exec("INSERT INTO qvusers (username, email, usergroup, groupno) values ('dan', 'dan@x.org', 'ops', 2)");
  }
  // Mail settings as the application properties hold them.
  void MailSettings() {
    TGeneralFunctions& g = dbm->gf;
    g.AppXML = std::make_unique<pugi::xml_document>();
    g.AppXML->load_string("<root><app><mail><host>127.0.0.1</host><port>1</port></mail></app></root>");
    // GlobalProps is a handle into the tree that AppXML owns, here its <app> element, so AppXML
    // has to stay loaded as long as the settings are read.
    g.GlobalProps = g.AppXML->document_element().first_child();
  }
  // Folds both outcomes into one string: the task's result, or "raised: " and the failure text. An
  // expected text without that prefix therefore also proves that nothing was raised.
  std::string Send(const std::string& params) {
    std::string result;
    const std::string failure = Run(Task("send", params), &result);
    return failure.empty() ? result : "raised: " + failure;
  }
  std::string Rows(const std::string& table) {
    auto rows = project->Raw().Query("SELECT msgto, msgfrom, msg, sname, recordid, msgno FROM " + table +
                                     " ORDER BY msgno");
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r) {
      rows->MoveTo(r);
      // The bound of six must match the select list above. A row without sname and recordid reads
      // "ann|admin| it's late today|||1;".
      for (size_t c = 0; c < 6; ++c) out += (c ? "|" : "") + rows->Text(c);
      out += ";";
    }
    return out;
  }
};

TEST_P(MailTest, AMailThatIsNotSentSaysWhyAndCountsAsFailed) {
  const std::string mail =
      "<mailto>x@y.org</mailto><mailfrom>me@x.org</mailfrom><cc/><subject>s</subject><msoutlook>false</msoutlook>";
  // The empty return means the task did not raise; the failure shows only in the message text and
  // in mstatus 2.
  EXPECT_EQ(Run(Task("email", mail)), "");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"Authentication details for sending mail are not found\"}]}");
  EXPECT_EQ(engine->mstatus, 2);

  MailSettings();
  // Puts the message buffer back to its opening, so the next check sees the second message alone.
  engine->msgnode = TDoCoreAction::kMessageOpening;
  EXPECT_EQ(Run(Task("email", mail)), "");
  // Nothing listens on the mail port: the sender's error is the task's.
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"" + std::string(kRefused) + "\"}]}");
  EXPECT_EQ(engine->mstatus, 2);
  EXPECT_EQ(engine->errmsg, kRefused);

  dbm->gf.ServiceName = "Login";
  // Under the service name "Login" the same refusal comes back as the failure of the run, where
  // the run above returned an empty text.
  EXPECT_EQ(Run(Task("email", mail)), kRefused);
}

TEST_P(MailTest, AReportWithoutASenderTakesTheEmailVariable) {
  MailSettings();
  engine->stype = "iviews";
  Var("email", "report@x.org");
  TXSMTP* seen = nullptr;
  // The hook stands in for the report's property lookup and records that it was handed the mail
  // object. The pointer is only compared with null later, since the object may be gone by then.
  engine->AssignIviewProps = [&](TXSMTP* smtp) -> TDunmereEVAL* {
    seen = smtp;
    return nullptr;
  };
  Run(Task("email", "<mailto>x@y.org</mailto>"));
  EXPECT_EQ(dbm->gf.MailFrom, "report@x.org");
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(engine->mstatus, 2);
}

TEST_P(MailTest, MessagesGoToTheTablesOfTheReceiversGroupsWithBoundValues) {
  // The blank after the comma must not hide the group "ops", and the apostrophe would end a
  // literal if the text were spliced into the statement. The lines l0 and l1 arrive joined by a
  // blank.
  EXPECT_EQ(Send("<groups>sales, ops</groups><msg><l0>it's late</l0><l1>today</l1></msg>"), "Done");
  EXPECT_EQ(Rows("msgs1"), "ann|admin| it's late today|||1;bob|admin| it's late today|||2;");
  EXPECT_EQ(Rows("msgs2"), "cid|admin| it's late today|||1;dan|admin| it's late today|||2;");

  Var("who", "ann");
  engine->stype = "tstructs";
  engine->transid = "sorder";
  engine->RecId = "77";
  // ":who" resolves to ann, so the two receivers sit in different groups. Each table already holds
  // two rows, which makes 3 the next number in both, and stype "tstructs" with transid "sorder"
  // gives the sname "tsorder".
  EXPECT_EQ(Send("<users>cid,:who</users><withdata>True</withdata><msg>x</msg>"), "Done");
  EXPECT_EQ(Scalar("SELECT recordid FROM msgs2 WHERE msgto = 'cid' AND msgno = 3 AND sname = 'tsorder'"), "77");
  EXPECT_EQ(Scalar("SELECT recordid FROM msgs1 WHERE msgto = 'ann' AND msgno = 3 AND sname = 'tsorder'"), "77");

  EXPECT_EQ(Send("<users>bob</users><withdata>true</withdata><msg>y</msg>"), "Done");
  EXPECT_EQ(Scalar("SELECT sname FROM msgs1 WHERE msgno = 4"), "");  // only "True" refers
  EXPECT_EQ(Send("<users></users><groups> </groups>"), "Done");
  // The unknown receiver stands between two known ones: ann's message is stored, "nobody" stops
  // the send, and bob, who shares ann's table, gets none. That is why the count below is 1.
  EXPECT_EQ(Send("<users>ann,nobody,bob</users><msg>z</msg>"),
            "Message table not found.... cannot send message...");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM msgs1 WHERE msg = ' z'"), "1");  // sent before the failure
}

TEST_P(MailTest, ConcurrentSendsNeverShareAMessageNumber) {
  // The second sender gets its own manager, provider and engine, so the two threads share only the
  // database.
  auto second = project->Manager(true, false);
  second->gf.IsService = true;
  second->gf.DoDebug.isservice = true;
  second->gf.username = "eve";
  second->gf.StartPath = startPath.string() + "/";
  TQvProvider otherProvider(second.get());
  TDoCoreAction other(&otherProvider);
  // Each engine's root points into its own document here, so the documents must outlive both
  // threads.
  pugi::xml_document steps[2];
  auto sendMany = [](TDoCoreAction& e, pugi::xml_document& doc) {
    doc.load_string((ActionOf(Task("send", "<groups>sales</groups><msg>hi</msg>"))).c_str());
    e.root = doc.document_element();
    // Each run writes one row for ann and one for bob: 15 runs by 2 receivers by 2 senders make
    // the 60 rows checked below.
    for (int i = 0; i < 15; ++i) e.Execute();
  };
  std::thread a([&] { sendMany(*engine, steps[0]); });
  std::thread b([&] { sendMany(other, steps[1]); });
  a.join();
  b.join();
  // Sixty rows, sixty distinct numbers and a highest number of 60 together show that no number was
  // shared and none was left out.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM msgs1"), "60");
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT msgno) FROM msgs1"), "60");
  EXPECT_EQ(Scalar("SELECT MAX(msgno) FROM msgs1"), "60");
}

TEST_P(MailTest, MessageLinesTakeTheirReferencesAFewTimesAtMost) {
  Var("amt", "500");
  Var("a", ":b");
  Var("b", "x");
  // This variable refers to itself, so replacing references until none is left would never end.
  Var("s", "again :s");
  struct Case {
    const char* lines;
    const char* mtype;
    const char* want;
  };
  // Each line ends with a blank, a message type goes in front with a backtick, and a colon without
  // a name vanishes, which leaves two blanks in "at  end ".
  const Case cases[] = {
      {"<l0>Total :amt rupees</l0>", "", "Total 500 rupees "},
      {"<l0>Total :amt rupees</l0>", "info", "info`Total 500 rupees "},
      {"<l0>see :a</l0>", "", "see x "},  // the value is scanned again
      {"<l0>one</l0><l1>amt :amt</l1>", "", "one amt 500 "},
      {"<l0>at : end</l0>", "", "at  end "},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    doc.load_string(("<p><lines>" + std::string(c.lines) + "</lines><mtype>" + c.mtype + "</mtype></p>").c_str());
    EXPECT_EQ(engine->showUserMessage(doc.document_element()), c.want) << c.lines;
  }
  // The dispatcher puts the text into the message buffer.
  Run(Task("show message", "<lines><l0>Total :amt</l0></lines><mtype>info</mtype>"));
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"info`Total 500 \"}]}");
  pugi::xml_document loop;
  loop.load_string("<p><lines><l0>:s</l0></lines></p>");
  const std::string bounded = engine->showUserMessage(loop.document_element());
  // Only the return of the call and one replaced text are checked; how many rounds it takes is
  // left open.
  EXPECT_NE(bounded.find("again"), std::string::npos);
}

TEST_P(MailTest, VariablesBecomeLiteralsOfTheEngine) {
  const bool pg = GetParam() == "postgre";
  Var("c", "it's");
  Var("n", "12.5", 'n');
  // The date is read day first: 01/04/2024 is the first of April.
  Var("d", "01/04/2024", 'd');
  Var("dt", "01/04/2024 10:30:00", 'd');
  // The value is a, one backslash, b. PostgreSQL keeps it single in a plain literal, while the
  // other engines need it doubled because a backslash escapes there.
  Var("slash", "a\\b");
  const std::pair<const char*, std::string> cases[] = {
      {"c", "'it''s'"},
      {"nosuch", "''"},
      {"n", "12.5"},
      {"d", pg ? "timestamp '2024-04-01'" : "'2024-04-01'"},
      {"dt", pg ? "timestamp '2024-04-01 10:30:00'" : "'2024-04-01 10:30:00'"},
      {"slash", pg ? "'a\\b'" : "'a\\\\b'"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(engine->GetPValue(name), want) << name;
}

QV_ON_EVERY_ENGINE(MailTest);

}  // namespace
}  // namespace qv::testing
