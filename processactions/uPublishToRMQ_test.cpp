// The queue publisher against the recording queue peer on loopback: the
// messages of a task's definition rows (notifications, reminders,
// escalations), their timing, their shape through every JSON layer and the
// push's failures.
#include "workflow/uPublishToRMQ.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testsupport/QueueRecorder.h"
#include "workflow/uQueueOutbox.h"
#include "workflow/uQvPEGTestFixture.h"

namespace qv::testing {
namespace {

class PublishTest : public QvPEGTest {
 protected:
  void SetUp() override {
    QvPEGTest::SetUp();
    if (IsSkipped()) return;
    sd = std::make_unique<TStructDef>(provider.get(), "pgo", "", "");
    // The record's make status row, as a started process leaves it.
    Exec("insert into QvActiveTaskStatus (taskid, transid, keyvalue, processname, taskname, tasktype, "
         "taskstatus, recordid) values ('1', 'pgo', 'D1', 'Buy', 'Raise', 'make', 'made', 77)");
  }
  void TearDown() override {
    // The sender's messages of this project go with it.
    StopQueueSender();
    SetQueueBounds(kQueueMostMessages, kQueueMostBytes);
    sd.reset();
    QvPEGTest::TearDown();
  }
  // A process whose task "Check" carries `more`, with `reminders` and `escalations` rows.
  void Define(const Cols& more, const std::vector<Cols>& reminders = {},
              const std::vector<Cols>& escalations = {}) {
    Process("Buy", {{1, "make", "Raise", "f"}, {2, "approve", "Check", "f", more}});
    const std::string id = Scalar("select qvprocessdefv2id from qvprocessdefv2 where taskname = 'Check'");
    auto insert = [&](const char* table, const Cols& c) {
      std::string cols = "qvprocessdefv2id", vals = Quoted(id);
      for (const auto& [k, v] : c) {
        cols += ", " + k;
        vals += ", " + Quoted(v);
      }
      Exec(std::string("insert into ") + table + " (" + cols + ") values (" + vals + ")");
    };
    for (const Cols& r : reminders) insert("qvprocessdefv2_reminder", r);
    for (const Cols& e : escalations) insert("qvprocessdefv2_escalation", e);
  }
  std::unique_ptr<TPublishToRMQ> Publisher(bool remind, bool escalate, bool notify) {
    auto p = std::make_unique<TPublishToRMQ>(sd.get());
    p->bIsPEGV2 = true;
    p->SDEvaluateExpr = [this](const std::string& name) {
      if (SameText(name, "QvRMQAPIURL")) return rec.Url();
      if (SameText(name, "startat")) return startAt;
      return name;  // as the evaluator answers a name it does not know
    };
    p->sTaskId = "42";
    p->sTransId = "PGO";
    p->sProcessName = "BUY";
    p->sTaskName = "check";
    p->sKeyField = "docno";
    p->sKeyValue = "D1";
    p->bRemind = remind;
    p->bEscalate = escalate;
    p->bNotification = notify;
    return p;
  }
  struct Sent {
    Json message, wrapper, inner;
  };
  std::vector<Sent> Received() {
    std::vector<Sent> out;
    for (const auto& [path, body] : rec.Posts()) {
      Sent s;
      s.message = Json::parse(body);
      s.wrapper = Json::parse(s.message.at("queuedata").get<std::string>());
      s.inner = s.wrapper.at("payload").at("scriptsapi");
      out.push_back(std::move(s));
    }
    return out;
  }
  std::string Traced(const std::function<void()>& work) {
    std::string trace;
    const auto keep = dbm->gf.DoDebug.Msg;
    dbm->gf.DoDebug.Msg = [&](const std::string& line) { trace += line + "\n"; };
    work();
    dbm->gf.DoDebug.Msg = keep;
    return trace;
  }
  static std::string Keys(const Json& j) {
    std::string out;
    for (const auto& [k, v] : j.items()) out += (out.empty() ? "" : ",") + k;
    return out;
  }

  // The states of the messages kept, in the order kept, once they are
  // `wanted` (waiting up to 20 s: they are sent off the caller's thread).
  std::string KeptState(const std::string& wanted) {
    std::string state;
    for (int i = 0; i < 200; ++i) {
      state = project->Rows("select status from QvAPIJobDetails where servicename = 'PushToRMQ' order by starttime");
      if (state == wanted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
  }

  QueueRecorder rec{FlushQueueMessages};
  std::unique_ptr<TStructDef> sd;
  std::string startAt;
};

TEST_P(PublishTest, ANotificationPerTemplateRowInTheQueueMessageShape) {
  Define({{"PostNotify", "after_check"}, {"TaskNotification", "new_check"}});
  // A second definition row of the same task: its own message, no template inherited.
  Exec("insert into qvprocessdefv2 (qvprocessdefv2id, processname, taskname, tasktype, indexno, transid, "
       "keyfield, active, postnotify) values ('99', 'Buy', 'Check', 'approve', '2', 'pgo', 'docno', 't', 'second')");
  auto p = Publisher(false, false, true);
  EXPECT_EQ(p->PublishMessage(), "");
  std::vector<Sent> got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(rec.Posts()[0].first, "/push");
  EXPECT_EQ(Keys(got[0].message), "queuename,apiname,queuedata,timespandelay");
  EXPECT_EQ(got[0].message["queuename"], "qvpeg_notification");
  EXPECT_EQ(got[0].message["apiname"], "PEG Notification Queue");
  EXPECT_EQ(got[0].message["timespandelay"], "0");
  EXPECT_EQ(Keys(got[0].wrapper), "url,method,payload,trace");
  EXPECT_EQ(got[0].wrapper["url"],
            "http://127.0.0.1/veduvovaviredur/NexoScriptRest.dll/datasnap/rest/TNexoScriptRest/scriptsapi");
  EXPECT_EQ(got[0].wrapper["payload"]["varlist"].dump(), "{\"row\":{}}");
  EXPECT_EQ(Keys(got[0].inner),
            "qvpapp,username,apiname,scriptname,stype,sname,recordid,trace,taskid,processname,taskname,"
            "keyfield,keyvalue,notifytemplate,istasknotification");
  EXPECT_EQ(got[0].inner["username"], "clerk");
  EXPECT_EQ(got[0].inner["scriptname"], "qvpeg_notification");
  EXPECT_EQ(got[0].inner["sname"], "PGO");
  EXPECT_EQ(got[0].inner["recordid"], "77");
  EXPECT_EQ(got[0].inner["istasknotification"], "false");
  std::vector<std::string> templates{got[0].inner["notifytemplate"], got[1].inner["notifytemplate"]};
  std::sort(templates.begin(), templates.end());
  EXPECT_EQ(templates, (std::vector<std::string>{"after_check", "second"}));
  // Every push is in the API job log.
  EXPECT_EQ(Count("qvapijobdetails", "servicename = 'PushToRMQ' and status = 'Success'"), 2);

  // A new task's notification takes its own template; the service names choose theirs.
  struct Case {
    bool task;
    std::string service, tmpl;
  };
  Exec("delete from qvprocessdefv2 where qvprocessdefv2id = '99'");
  Exec("update qvprocessdefv2 set postnotify_return = 'ret', postnotify_reject = 'rej' where taskname = 'Check'");
  for (const Case& c : {Case{true, "", "new_check"}, Case{false, "QvReturn", "ret"}, Case{false, "QVREJECT", "rej"},
                        Case{false, "QvApprove", "after_check"}}) {
    const size_t before = rec.Posts().size();
    auto q = Publisher(false, false, true);
    q->bIsTaskNotification = c.task;
    q->sServiceName = c.service;
    q->PublishMessage();
    ASSERT_EQ(rec.Posts().size(), before + 1) << c.service;
    const Sent s = Received().back();
    EXPECT_EQ(s.inner["notifytemplate"], c.tmpl) << c.service;
    EXPECT_EQ(s.inner["istasknotification"], c.task ? "true" : "false");
  }
}

TEST_P(PublishTest, NothingIsSentWithoutATemplateOrAKindOrForScriptJobs) {
  Define({});
  std::string trace = Traced([&] { Publisher(false, false, true)->PublishMessage(); });
  EXPECT_NE(trace.find("uPublishToRMQ/PrepareNotificationDetails - Notification template not available for TaskName check"),
            std::string::npos);
  auto jobs = Publisher(false, false, true);
  jobs->bScriptJobs = true;
  jobs->PublishMessage();
  Publisher(false, false, false)->PublishMessage();
  EXPECT_TRUE(rec.Posts().empty());
  // A key value that differs in case finds no make row: record id "0" (on
  // MariaDB the column's collation compares without case).
  Exec("update qvprocessdefv2 set postnotify = 'p' where taskname = 'Check'");
  auto p = Publisher(false, false, true);
  p->sKeyValue = "d1";
  p->PublishMessage();
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].inner["recordid"], GetParam() == "postgre" ? "0" : "77");
}

TEST_P(PublishTest, RemindersAndEscalationsAreTimedFromTheirStart) {
  Define({{"PostNotify", "p"}},
         {{{"reminderstartfrom", "Date of Notification"}, {"remindday", ""}, {"reminderhr", "0"},
           {"remindmin", ""}, {"remindnotify", "r_now"}},
          {{"reminderstartfrom", "field"}, {"reminderstartfname", "StartAt"}, {"remindday", "1"},
           {"reminderhr", "2"}, {"remindmin", "30"}, {"remindnotify", "r_field"}}},
         {{{"escalationstartfrom", "date of notification"}, {"escalateday", "0"}, {"escalatetemplate", ""},
           {"escalate", "fwd"}, {"escalateflg", "2"}, {"escalatetoactor", "boss"},
           {"escalate_notifyto", "all"}, {"notifytoactor", "team"}}});
  // A start three days ahead: the reminder falls 1 day 2:30 after it.
  const TDateTime server = dbm->GetServerDateTime();
  startAt = FormatDateTime("dd/mm/yyyy hh:nn:ss", server + 3);
  auto p = Publisher(true, true, true);
  p->PublishMessage();
  std::vector<Sent> got = Received();
  ASSERT_EQ(got.size(), 4u);
  std::map<std::string, Sent> reminders;
  for (int i = 0; i < 2; ++i) reminders[got[i].inner["notifytemplate"]] = got[i];
  ASSERT_EQ(reminders.size(), 2u);
  EXPECT_EQ(reminders["r_now"].message["timespandelay"], "0");
  const long long delay = std::atoll(reminders["r_field"].message["timespandelay"].get<std::string>().c_str());
  const long long expected = (3 * 86400LL + 26 * 3600 + 30 * 60) * 1000;
  EXPECT_NEAR(static_cast<double>(delay), static_cast<double>(expected), 5000.0);
  // Both timed kinds carry the reminder's apiname; each its own script and queue.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].inner["apiname"], "PEG Reminder");
    EXPECT_EQ(got[i].message["apiname"], "PEG Reminder Queue");
  }
  EXPECT_EQ(got[2].message["queuename"], "qvpeg_escalation");
  EXPECT_EQ(got[2].inner["scriptname"], "qvpeg_escalation");
  // An escalation without a template is sent, with its members after the template.
  EXPECT_EQ(Keys(got[2].inner).substr(Keys(got[2].inner).find("notifytemplate")),
            "notifytemplate,escalateaction,escalateactionflag,escalatetoactor,escalatenotifyto,escalatenotifyactor");
  EXPECT_EQ(got[2].inner["escalatetoactor"], "boss");
  EXPECT_EQ(got[3].message["queuename"], "qvpeg_notification");

  // A reminder before its start that lies in the past is refused, and the rows after it too.
  Exec("delete from qvprocessdefv2_reminder");
  Exec("delete from qvprocessdefv2_escalation");
  const std::string id = Scalar("select qvprocessdefv2id from qvprocessdefv2 where taskname = 'Check'");
  Exec("insert into qvprocessdefv2_reminder (qvprocessdefv2id, reminderstartfrom, reminderstartwhen, reminderhr, "
       "remindnotify) values (" + Quoted(id) + ", 'date of notification', 'Before', '1', 'early')");
  const size_t before = rec.Posts().size();
  const std::string trace = Traced([&] { Publisher(true, false, false)->PublishMessage(); });
  EXPECT_EQ(rec.Posts().size(), before);
  EXPECT_NE(trace.find("uPublishToRMQ/Error in PrepareReminderDetails TargetDateTime cannot be less than CurrentDateTime"),
            std::string::npos);
}

TEST_P(PublishTest, TextsSurviveEveryLayerAndFailedPushesAreTracedOnly) {
  Define({{"PostNotify", "p"}});
  auto p = Publisher(false, false, true);
  p->sKeyValue = "D1 \"q\" \\ é\r\nend\tx ^^dq";
  p->PublishMessage();
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].inner["keyvalue"], "D1 \"q\" \\ éendx '");
  // An error status and a peer that is gone: traced, kept to be sent again, never raised.
  rec.AnswerWith(500, "down");
  std::string trace = Traced([&] { Publisher(false, false, true)->PublishMessage(); });
  EXPECT_NE(trace.find("PushMessageToRMQ - Queued : "), std::string::npos);
  rec.Stop();
  trace = Traced([&] { Publisher(false, false, true)->PublishMessage(); });
  EXPECT_NE(trace.find("PushMessageToRMQ - Queued : "), std::string::npos);
  FlushQueueMessages();
  EXPECT_EQ(Count("qvapijobdetails", "servicename = 'PushToRMQ' and status in ('Retry 1', 'Queued')"), 2);
  // Unset settings give the default push URL on the host the server names.
  pugi::xml_document settings;
  settings.append_child("qvprops").append_child("qvp_rmqhost").text().set("queue.example:8443");
  dbm->gf.LocalProps = settings.document_element();
  EXPECT_EQ(TPublishToRMQ::DefaultRMQURL(&dbm->gf), "https://queue.example:8443/VornPushToQueue");
}

// A queue that takes the message and never answers holds neither the work
// that made it nor its commit; the message is kept, committed with that
// work, and posted again until it is delivered. A rollback drops it.
TEST_P(PublishTest, AQueueThatHoldsHoldsNoCommitAndItsMessageIsSentAgain) {
  Define({{"PostNotify", "p"}});
  // A post waits as the project's outside calls do: here a second.
  pugi::xml_document settings;
  pugi::xml_node props = settings.append_child("qvprops");
  for (const char* timeout : {"qvp_httpconnecttimeout", "qvp_httpreadtimeout"}) props.append_child(timeout).text().set("1000");
  dbm->gf.LocalProps = props;
  rec.Hold(true);
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    const auto started = std::chrono::steady_clock::now();
    dbm->StartTransaction("proj");
    Publisher(false, false, true)->PublishMessage();
    if (commit) dbm->Commit("proj");
    else dbm->RollBack("proj");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
  EXPECT_EQ(KeptState("Retry 1"), "Retry 1");
  EXPECT_EQ(rec.HeldRequests(), 1);
  rec.Hold(false);
  ASSERT_EQ(rec.PostsWhen(1).size(), 1u);
  EXPECT_EQ(KeptState("Success"), "Success");
  EXPECT_EQ(Received()[0].inner["notifytemplate"], "p");
}

// Messages a stopped process could not deliver are sent by the next start,
// before the messages of the project that came since, each once.
TEST_P(PublishTest, MessagesKeptByAStoppedSenderAreSentAfterTheStart) {
  Define({{"PostNotify", "p"}});
  rec.AnswerWith(503, "down");
  auto first = Publisher(false, false, true);
  first->sKeyValue = "first";
  first->PublishMessage();
  EXPECT_EQ(KeptState("Retry 1"), "Retry 1");
  StopQueueSender();
  rec.AnswerWith(0, "{\"status\":\"queued\"}");
  auto second = Publisher(false, false, true);
  second->sKeyValue = "second";
  second->PublishMessage();
  const auto posts = rec.PostsWhen(3);
  ASSERT_EQ(posts.size(), 3u);
  std::vector<std::string> keys;
  for (const Sent& s : Received()) keys.push_back(s.inner["keyvalue"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"first", "first", "second"}));
  EXPECT_EQ(KeptState("Success|Success"), "Success|Success");
}

// The messages waiting to be sent are bounded in number and in bytes: one
// over the bound is refused at once, its row saying so.
TEST_P(PublishTest, TheMessagesWaitingAreBoundedInRowsAndBytes) {
  Define({{"PostNotify", "p"}});
  rec.AnswerWith(503, "down");  // what is sent stays waiting
  Publisher(false, false, true)->PublishMessage();
  FlushQueueMessages();
  const size_t size = std::stoul(Scalar("select max(length(requeststr)) from QvAPIJobDetails"));
  struct Case {
    size_t rows, bytes;
    int kept;  // of three messages
  } cases[] = {{2, 100 * size, 2}, {100, size + size / 2, 1}, {100, size / 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.bytes) + " bytes");
    StopQueueSender();
    Exec("delete from QvAPIJobDetails");
    SetQueueBounds(c.rows, c.bytes);
    for (int i = 0; i < 3; ++i) Publisher(false, false, true)->PublishMessage();
    FlushQueueMessages();
    EXPECT_EQ(Count("qvapijobdetails", "servicename = 'PushToRMQ' and status <> 'Fail'"), c.kept);
    EXPECT_EQ(Count("qvapijobdetails", "servicename = 'PushToRMQ' and status = 'Fail' and responsestr like "
                                       "'The queue holds as many messages as it may%'"),
              3 - c.kept);
  }
}

TEST(PublishTiming, TargetsAndDelays) {
  const TDateTime start = EncodeDateTime(2025, 5, 10, 9, 0, 0);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", TPublishToRMQ::CalculateTargetDateTime(start, "after", 1, 2, 30)),
            "11/05/2025 11:30:00");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", TPublishToRMQ::CalculateTargetDateTime(start, "BEFORE", 0, 1, 0)),
            "10/05/2025 08:00:00");
  EXPECT_EQ(TPublishToRMQ::CalculateTimeDifferenceInMilliseconds(start, start), 0);
  EXPECT_EQ(TPublishToRMQ::CalculateTimeDifferenceInMilliseconds(start, start + 1.0 / 24), 3600000);
  EXPECT_THROW(TPublishToRMQ::CalculateTimeDifferenceInMilliseconds(start + 1, start), QvException);
}

QV_ON_EVERY_ENGINE(PublishTest);

}  // namespace
}  // namespace qv::testing
