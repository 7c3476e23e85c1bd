// Form notifications on every engine: the rules of a saved, cancelled or
// deleted order become queue messages that wait for the host's push after
// its commit; a queue API on loopback records what arrives, and the test
// decodes every JSON layer back to the record's texts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "transactionengine/uDbCallTestFixture.h"
#include "transactionengine/uFormNotifications.h"
#include "testsupport/QueueRecorder.h"
#include "workflow/uQueueOutbox.h"
#include "transaction/uStoreText.h"

namespace qv::testing {
namespace {

class FormNotifyTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    // No "notify_sub_new" column: the new record's title is the default alert.
    Exec("alter table QvFormNotify drop column notify_sub_new");
  }
  void Rule(const std::string& id, const std::string& active, const std::string& form,
            const std::string& created, const std::string& cond, const std::string& text) {
    auto q = dbm->GetXDS();
    q->SetSqlText(
        "insert into QvFormNotify values (:id, :a, :f, :c, :x, 'Order :docno', :t, 'body :custcode', "
        "'', 'edited :docno', 'Edit', 'e', 'Del', 'deleted :docno', 'Del', 'd', "
        "'Cancel :docno', 'cancelled', 'Cancel', 'c')");
    q->parambyname("id").SetAsString(id);
    q->parambyname("a").SetAsString(active);
    q->parambyname("f").SetAsString(form);
    q->parambyname("c").SetAsString(created);
    q->parambyname("x").SetAsString(cond);
    q->parambyname("t").SetAsString(text);
    q->execsql();
  }
  // The engine's variables point the queue at the recorder.
  void Point(TDbCall& e) const {
    e.Parser->RegisterVar("QvRMQAPIURL", 'c',
                          rec.Url());
    e.Parser->RegisterVar("QvScriptsAPIURL", 'c', "http://scripts.test/api");
  }
  // The "scriptsapi" object of every POST, each JSON layer decoded, with the
  // queue message itself under "_queue".
  std::vector<nlohmann::json> Received() {
    std::vector<nlohmann::json> out;
    for (const auto& [path, body] : rec.Posts()) {
      EXPECT_EQ(path, "/push");
      const nlohmann::json msg = nlohmann::json::parse(body);
      const nlohmann::json wrapper = nlohmann::json::parse(msg.at("queuedata").get<std::string>());
      EXPECT_EQ(wrapper.at("url"), "http://scripts.test/api");
      EXPECT_EQ(wrapper.at("method"), "POST");
      EXPECT_EQ(wrapper.at("payload").at("varlist"), nlohmann::json::parse(R"({"row":{}})"));
      nlohmann::json api = wrapper.at("payload").at("scriptsapi");
      api["_queue"] = msg;
      out.push_back(api);
    }
    return out;
  }

  QueueRecorder rec{FlushQueueMessages};
};

TEST_P(FormNotifyTest, MatchingRulesOfASavedRecordArePushedOnlyByTheHostAfterItsCommit) {
  // Backslashes, letters outside ASCII and quotes must come back as written.
  const std::string text = "Kunde :custcode, Pfad C:\\tmp\\a, Grüße \"bald\", :nothing";
  Rule("r2", "T", "ord", "2", "", text);
  Rule("r1", "t", "ord", "1", "iif(total > 100, {T}, {F})", "big :total");
  Rule("r3", "t", "ord", "3", "iif(total > 1000, {t}, {F})", "never");
  Rule("r4", "f", "ord", "4", "", "inactive");
  Rule("r5", "t", "acc", "5", "", "other form");
  TDbCall& e = Engine("ord");
  Point(e);
  PutOrder(e, "C1", "150", {{"bolt", "2", "50", "t"}});
  ASSERT_EQ(Save(e), "");
  ASSERT_TRUE(e.FormNotify);
  EXPECT_EQ(e.FormNotify->Messages().size(), 2u);
  EXPECT_TRUE(Received().empty());  // nothing leaves before the host's push

  e.FormNotify->PushMessagesToRMQ();
  const auto got = Received();
  ASSERT_EQ(got.size(), 2u);
  const std::string id = IdText(e.LastSavedId);
  EXPECT_EQ(got[0]["qvformnotifyid"], "r1");
  EXPECT_EQ(got[0]["mailmsg"], "big 150.00");  // the variable as the engine holds it
  EXPECT_EQ(got[1]["qvformnotifyid"], "r2");
  for (const auto& api : got) {
    EXPECT_EQ(api["_queue"]["queuename"], "qvpeg_notification");
    EXPECT_EQ(api["_queue"]["apiname"], "Form Notification Queue");
    EXPECT_EQ(api["_queue"]["timespandelay"], "0");
    EXPECT_EQ(api["apiname"], "Form Notification");
    EXPECT_EQ(api["scriptname"], "qvpeg_notification");
    EXPECT_EQ(api["stype"], "tstructs");
    EXPECT_EQ(api["sname"], "ord");
    EXPECT_EQ(api["recordid"], id);
    EXPECT_EQ(api["datamode"], "n");
    EXPECT_EQ(api["isformnotification"], "true");
    EXPECT_EQ(api["mailsub"], "Order ORD-0001");
    EXPECT_EQ(api["notifytitle"], "Alert : New transaction added in the form Order");
    EXPECT_EQ(api["notifymsg"], "body C1");
  }
  // The quote marker turns into a single quote; nothing else changes.
  EXPECT_EQ(got[1]["mailmsg"], "Kunde C1, Pfad C:\\tmp\\a, Grüße 'bald', :nothing");

  // A second push sends everything again.
  e.FormNotify->PushMessagesToRMQ();
  EXPECT_EQ(Received().size(), 4u);
}

TEST_P(FormNotifyTest, CancelCarriesTheRecordIdAndDeleteCarriesZero) {
  Rule("r1", "t", "ord", "1", "", "x");
  TDbCall& saver = Engine("ord");
  PutOrder(saver, "C1", "150", {{"bolt", "2", "50", "t"}});
  ASSERT_EQ(Save(saver), "");
  const double id = saver.LastSavedId;
  PutOrder(saver, "C1", "20", {{"nut", "1", "20", "f"}});
  ASSERT_EQ(Save(saver), "");
  const double other = saver.LastSavedId;

  TDbCall& canceller = Engine("ord");  // fresh: it has saved nothing
  Point(canceller);
  ASSERT_EQ(Attempt(*dbm, [&] { canceller.CancelTransaction(id, "no longer needed"); }), "");
  ASSERT_TRUE(canceller.FormNotify);
  canceller.FormNotify->PushMessagesToRMQ();
  auto got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["datamode"], "c");
  EXPECT_EQ(got[0]["recordid"], IdText(id));
  EXPECT_EQ(got[0]["mailsub"], "Cancel ORD-0001");
  EXPECT_EQ(got[0]["notifytitle"], "Cancel");

  TDbCall& deleter = Engine("ord");
  Point(deleter);
  ASSERT_EQ(Attempt(*dbm, [&] { deleter.DeleteData(other); }), "");
  ASSERT_TRUE(deleter.FormNotify);
  deleter.FormNotify->PushMessagesToRMQ();
  got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["datamode"], "d");
  EXPECT_EQ(got[1]["recordid"], "0");
}

TEST_P(FormNotifyTest, ParametersFillFromVariablesThenRowOneAndUnresolvedOnesStay) {
  TDbCall& e = Engine("ord");
  e.SubmitValue("custcode", "C7", "", 0, 0, 0);
  e.Parser->RegisterVar("amount", 'n', "100");
  e.Parser->RegisterVar("loop", 'c', ":loop");
  e.Parser->RegisterVar("ref", 'c', ":custcode");
  TFormNotifications n;
  n.structdef = e.Struct.get();
  n.StoreData = e.StoreData.get();
  n.Parser = e.Parser.get();
  const struct {
    std::string in, out;
  } cases[] = {
      {"Total :amount for :customer", "Total 100 for :customer"},
      {"Time: 10", "Time: 10"},
      {"Record \"saved\"\t\\ok", "Record \"saved\"\t\\ok"},  // no colon: as written
      {"For :custcode\t\"x\"\r\n", "For C7^^dq" "x^^dq"},
      {"Ref :ref", "Ref C7"},  // a value naming a field is filled again
      {"Loop :loop", "Loop :loop"},  // a value naming itself ends
      {":", ":"},
  };
  for (const auto& c : cases) EXPECT_EQ(n.FillDynamicParams(c.in), c.out) << c.in;
}

QV_ON_EVERY_ENGINE(FormNotifyTest);

}  // namespace
}  // namespace qv::testing
