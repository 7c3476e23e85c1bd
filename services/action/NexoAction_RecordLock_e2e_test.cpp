// Writes of one stored order at once, end to end through qvhost on every
// test engine: saves on SaveData, on the save task of RemoteDoAction, by a
// script's loadandsave and by an action's import of an SQL result into the
// stored order, deletes on DeleteData, on DeleteRows (by a clerk whose
// letter hides orders over 1000) and by an action's delete task. The order form of OrderPostingsTest gets a header total of its
// items' qty (tqty) and a tag computed in each item row from its values
// (itag). A case's writes run at once (held at the order's row, which a
// session of the test locks until every write waits), or its one write
// meets a session that locks rows of the order in turn and so makes it a
// deadlock's victim. What is stored then (the rows with their numbers and
// tags, the total, the masters the maps post to) and what each answer says
// equal those of a run of the writes one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "services/action/OrderPostingsTest.h"

namespace qv::testing {
namespace {

// One write of a case: its road and, for a save, the customer, city and
// amount it sends, its grid rows and what follows its data (or varlist row).
// "{<item>}" is the id of the order's row of that item.
struct TWrite {
  // SaveData, RemoteDoAction (its save task), DeleteData, DeleteTask (an
  // action's delete task), DeleteRows (the clerk's), LoadAndSave (a
  // script's) or Import (an action's import of a result naming the order's
  // docno, amount 300).
  std::string road;
  std::string header, rows, extra;
};

// What a run of a case left and answered.
struct TOutcome {
  std::string stored;
  std::vector<std::string> answers;
  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOutcome& o) {
  out << o.stored;
  for (const std::string& a : o.answers) out << "\n  answered: " << a;
  return out;
}

class RecordLockE2E : public OrderPostingsTest {
 protected:
  void AlsoInForm(std::string& xml) override {
    xml.insert(xml.find("<dc2 cat=\"dc\">"),
               "<tqty cat=\"field\"><a1>tqty</a1><a2>Total qty</a2><a3>Numeric</a3><a4>14</a4><a5>2</a5>"
               "<a6>calculate</a6><a7/><a9>True</a9><a10>True</a10><a12>True</a12><a13>total({qty})</a13>"
               "<a15>True</a15></tqty>");
    xml.insert(xml.rfind("</item>"), "<a58>eitag</a58>");
    xml.insert(xml.rfind("</qty>"), "<a58>etqty,eitag</a58>");
    xml.insert(xml.rfind("</root>"),
               "<itag cat=\"field\"><a1>itag</a1><a2>Tag</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
               "<a6>calculate</a6><a7/><a9>True</a9><a10>True</a10><a12>True</a12><a13>item + {-} + qty</a13>"
               "<a15>True</a15></itag>");
    // The other roads that write a stored record: an action's delete task,
    // a script's loadandsave of the record the request's parameter names,
    // and an import of a result into the stored record of its docno.
    xml.insert(xml.find("</actions>"),
               "<deleteit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"delete transaction\"><p op=\"7\"/></s1>"
               "</deleteit><resave localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"scripts\"><p op=\"7\"><script>"
               "<l0>x := loadandsave({fdord}, rid)</l0></script></p></s1></resave>"
               "<importit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"post from sql result\"><p op=\"7\">"
               "<sqltext>select 'D-0' as docno, 300 as amount, 'x1' as item, 2 as qty</sqltext><name>fdord</name>"
               "<primaryfield>docno</primaryfield><fieldvalues><i v=\"docno\" n=\"docno\"/>"
               "<i v=\"amount\" n=\"amount\"/><i v=\"item\" n=\"item\"/><i v=\"qty\" n=\"qty\"/>"
               "</fieldvalues></p></s1></importit>");
  }
  void AlsoInTables() override {
    Exec("alter table fdhdr add tqty numeric(14,2)");
    Exec("alter table fditems add itag varchar(60)");
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
         "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>', 1)");
    // Rows a deadlocking session changes: on MariaDB the server ends the
    // lighter of the two transactions, which must be the write's.
    if (IsMySqlFamily(GetParam())) {
      Exec("create table qv_weight (n int)");
      for (int i = 0; i < 20; ++i) Exec("insert into qv_weight values (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)");
    }
  }

  static std::string Row(const std::string& id, int row, const std::string& item, const std::string& qty) {
    const std::string r = std::to_string(row);
    return "<qvp_recid2>" + id + "</qvp_recid2><item rowno=\"" + r + "\">" + item + "</item><qty rowno=\"" + r +
           "\">" + qty + "</qty>";
  }
  static std::string Changed(const std::string& rows) { return "<changedrows><dc2>" + rows + "</dc2></changedrows>"; }
  static std::string Deleted(const std::string& item) {
    return "<delrows><dc2><qvp_recid2>{" + item + "}</qvp_recid2></dc2></delrows>";
  }
  static std::string Delhi() {
    return "<customer id=\"2\">Beta &quot;Traders&quot;</customer><custcity>Delhi</custcity><amount>100</amount>";
  }

  // The order D-0 as it is stored, and every master: "" parts for what is gone.
  std::string StoredOrder() {
    const std::string id = Value("select fdhdrid from fdhdr where docno = 'D-0'");
    std::string out = "masters " + project->Rows("select custcode, balance, paidout, invcount from custmast "
                                                 "order by custmastid");
    if (id == "<none>") return out + "; no order";
    return out + "; order " +
           project->Rows("select custcity, amount, tqty from fdhdr where fdhdrid = " + id) + "; rows " +
           project->Rows("select fditemsrow, item, qty, itag from fditems where fdhdrid = " + id +
                         " order by fditemsrow, fditemsid") +
           "; " + Mismatches();
  }
  // The request of `w` on order `id`, as session `session`.
  std::string Envelope(const TWrite& w, const std::string& id, const std::string& session) {
    const std::string user = "<root sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" +
                             Key(session, "admin") + "\" qvpapp=\"proj\" ";
    if (w.road == "DeleteData")
      return host::testing::SoapRequest("DeleteData", {{"S", user + "transid=\"fdord\" recordid=\"" + id + "\"/>"}},
                                        kFormNamespace);
    if (w.road == "DeleteTask" || w.road == "LoadAndSave") {
      const bool remove = w.road == "DeleteTask";
      return host::testing::SoapRequest(
          "RemoteDoAction",
          {{"S", user + "stype=\"tstructs\" sname=\"fdord\" actname=\"" + (remove ? "deleteit" : "resave") +
                     "\" recordid=\"" + id + "\">" +
                     (remove ? "" : "<varlist/><params><rid>" + id + "</rid></params>") + "</root>"},
           {"sxml", ""}},
          kActionSpace);
    }
    if (w.road == "DeleteRows")
      return host::testing::SoapRequest(
          "DeleteRows", {{"S", Request("sname=\"fdord\"", "<varlist><r><recordid>" + id + "</recordid></r></varlist>", "fs2")}},
          kFormNamespace);
    if (w.road == "Import")
      return host::testing::SoapRequest(
          "RemoteDoAction", {{"S", user + "stype=\"tstructs\" sname=\"fdord\" actname=\"importit\"><varlist/></root>"},
                             {"sxml", ""}},
          kActionSpace);
    const std::string request =
        SaveRequest(w.road, WithRowIds(id, Header(id, "D-0", w.header) + w.rows), WithRowIds(id, w.extra), session);
    return w.road == "SaveData" ? host::testing::SoapRequest("SaveData", {{"xml", request}, {"sxml", ""}}, kFormNamespace)
                                : host::testing::SoapRequest("RemoteDoAction", {{"S", request}, {"sxml", ""}}, kActionSpace);
  }
  // What answer `a` of a write on order `id` says was done.
  static std::string Said(std::string a, const std::string& id) {
    if (a.starts_with("{\"appsessionkey\"")) a = a.substr(a.find("#$#") + 3);
    if (a.starts_with("{\"timetaken\"")) a = a.substr(a.find("*$*") + 3);
    if (a.find("{\"save\": \"success\"}") != std::string::npos) return "saved";
    if (a.find("Data deleted successfully") != std::string::npos) return "deleted";
    return TGeneralFunctions::FindAndReplace(a, id, "<id>");
  }
  std::string Send(const TWrite& w, const std::string& id, const std::string& session) {
    const bool form = w.road == "SaveData" || w.road == "DeleteData" || w.road == "DeleteRows";
    const std::string operation = form ? w.road : "RemoteDoAction";
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, Envelope(w, id, session), form ? "/NexoTStruct" : "/NexoAction",
        form ? "NexoTStruct" : "NexoAction", form ? kFormNamespace : kActionSpace);
    return Said(host::testing::SoapResult(a.body), id);
  }
  // A new D-0 of Pune for 100 with `rows`; its id.
  std::string Order(const std::vector<std::string>& rows) {
    Fresh();
    return NewOrder("D-0", rows);
  }

  // How many statements wait for a lock `locker` holds, directly or behind
  // another such waiter.
  int Waiting(qv::sql::Connection& admin, const std::string& locker) {
    const std::string sql =
        GetParam() == "postgre"
            ? "with recursive w(pid) as (select pid from pg_stat_activity where " + locker +
                  " = any(pg_blocking_pids(pid)) union select a.pid from pg_stat_activity a, w where "
                  "w.pid = any(pg_blocking_pids(a.pid))) select count(*) from w"
            // A statement of the project's that has run for a while: the
            // server lists no lock wait of a transaction that wrote nothing yet.
            : "select count(*) from information_schema.processlist where db = database() and id <> connection_id() "
              "and id <> " + locker + " and info is not null and time_ms > 200";
    return std::stoi(admin.Query(sql)->Text(0));
  }
  // Waits until `count` statements wait for `locker`'s locks; false after 30 s.
  bool AwaitWaiting(const std::string& locker, int count) {
    std::unique_ptr<qv::sql::Connection> admin = project->Connect();
    for (int i = 0; i < 600; ++i) {
      if (Waiting(*admin, locker) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The deadlocks the server has ended.
  long Deadlocks() {
    if (GetParam() == "postgre")
      return std::stol(Value("select deadlocks from pg_stat_database where datname = current_database()"));
    auto rows = project->Raw().Query("show global status like 'Innodb_deadlocks'");
    rows->First();
    return std::stol(rows->Text(1));
  }
  // Whether the server ends a deadlock after `before` within 30 s (its
  // statistics reach the count a moment after the victim's end).
  bool AwaitDeadlock(long before) {
    for (int i = 0; i < 600; ++i) {
      if (Deadlocks() > before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // A session of the test's own, in a transaction that it rolls back at the end.
  struct TLocker {
    std::unique_ptr<qv::sql::Connection> c;
    std::string id;
    explicit TLocker(ScratchProject& p, bool pg) : c(p.Connect()) {
      id = c->Query(pg ? "select pg_backend_pid()" : "select connection_id()")->Text(0);
      c->Begin();
    }
    ~TLocker() {
      if (c->InTransaction()) c->Rollback();
    }
  };
};

// A case: the order's rows before it ("item:qty"), its writes and how they
// meet. Without `locks` the writes are held at the order's row in their
// order until all wait. With them the one write meets a session that locks
// what they name in turn ("order" the order's row, "items" what the write
// holds of the item rows before it waits, else the row of that item), the
// second once the write waits for the first: it closes a circle where the
// write holds it (`victim`), and none where the write takes the order's
// row before any.
struct TCase {
  const char* what;
  std::vector<std::string> rows;
  std::vector<TWrite> writes;
  std::vector<std::string> locks = {};
  bool victim = false;
};

TEST_P(RecordLockE2E, WritesOfOneRecordAtOnceOrRunAgainStoreWhatTheyStoreOneAfterTheOther) {
  const std::string edit = "<qvp_recid2>{bolt}</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">20</qty>"
                           "<qvp_recid2>{pin}</qvp_recid2><item rowno=\"2\">pin</item><qty rowno=\"2\">30</qty>";
  const std::vector<TCase> cases = {
      {"two saves each adding a row 2", {"nut:1"},
       {{"SaveData", Pune(), Row("0", 2, "a1", "1"), Changed("2")},
        {"SaveData", Pune(), Row("0", 2, "b1", "1"), Changed("2")}}},
      {"a save task adding a row 2 beside a save adding one", {"nut:1"},
       {{"RemoteDoAction", Pune(), Row("0", 2, "a1", "1"), Changed("2")},
        {"SaveData", Pune(), Row("0", 2, "b1", "1"), Changed("2")}}},
      {"a save deleting a row beside one sending another alone at row 3", {"nut:1", "bolt:2", "pin:3"},
       {{"SaveData", Pune(), "", Deleted("nut")}, {"SaveData", Pune(), Row("{bolt}", 3, "bolt", "30"), Changed("3")}}},
      {"an edit moving the order to Delhi, then its delete", {"nut:5", "bolt:2"},
       {{"SaveData", Delhi(), "", ""}, {"DeleteData", "", "", ""}}},
      {"a save task moving the order to Delhi, then its delete", {"nut:5", "bolt:2"},
       {{"RemoteDoAction", Delhi(), "", ""}, {"DeleteData", "", "", ""}}},
      {"an edit making the order one the clerk may not see, then his DeleteRows", {"nut:5", "bolt:2"},
       {{"SaveData", Pune("<amount>5000</amount>"), "", ""}, {"DeleteRows", "", "", ""}}},
      {"an edit moving the order to Delhi, then a delete task", {"nut:5", "bolt:2"},
       {{"SaveData", Delhi(), "", ""}, {"DeleteTask", "", "", ""}}},
      {"a save adding a row 2, then a script's loadandsave", {"nut:1"},
       {{"SaveData", Pune(), Row("0", 2, "a1", "1"), Changed("2")}, {"LoadAndSave", "", "", ""}}},
      {"a save adding a row 2 beside an import into the order", {"nut:1"},
       {{"SaveData", Pune(), Row("0", 2, "a1", "1"), Changed("2")}, {"Import", "", "", ""}}},
      {"an edit deleting a row and changing the others, a deadlock's victim", {"nut:5", "bolt:2", "pin:1"},
       {{"SaveData", Pune(), edit, Deleted("nut") + Changed("*")}}, {"bolt", "items"}, true},
      {"a save task deleting a row and changing the others, a deadlock's victim", {"nut:5", "bolt:2", "pin:1"},
       {{"RemoteDoAction", Pune(), edit, Deleted("nut") + Changed("*")}}, {"bolt", "items"}, true},
      {"a delete, a deadlock's victim", {"nut:5", "bolt:2", "pin:1"}, {{"DeleteData", "", "", ""}}, {"bolt", "items"},
       true},
      {"a delete beside a session that locks the order, then a row of it", {"nut:5", "bolt:2", "pin:1"},
       {{"DeleteData", "", "", ""}}, {"order", "bolt"}},
      {"a delete task, a deadlock's victim", {"nut:5", "bolt:2", "pin:1"}, {{"DeleteTask", "", "", ""}},
       {"bolt", "items"}, true},
      {"a delete task beside a session that locks the order, then a row of it", {"nut:5", "bolt:2", "pin:1"},
       {{"DeleteTask", "", "", ""}}, {"order", "bolt"}},
  };
  const bool pg = GetParam() == "postgre";
  for (int c = 0; c < 3; ++c) AddAdminSession("w" + std::to_string(c));
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Every order of the writes one after the other.
    std::vector<TOutcome> inTurn;
    std::vector<size_t> order(k.writes.size());
    std::iota(order.begin(), order.end(), 0);
    do {
      const std::string id = Order(k.rows);
      TOutcome o;
      o.answers.resize(k.writes.size());
      for (size_t w : order) o.answers[w] = Send(k.writes[w], id, "w" + std::to_string(w));
      o.stored = StoredOrder();
      inTurn.push_back(o);
    } while (std::next_permutation(order.begin(), order.end()));

    const std::string id = Order(k.rows);
    TOutcome met;
    std::vector<std::future<std::string>> answers;
    long deadlocks = 0;
    {
      TLocker locker(*project, pg);
      const std::string orderRow = "select fdhdrid from fdhdr where fdhdrid = " + id + " for update";
      if (k.locks.empty()) {
        locker.c->Query(orderRow);
        for (size_t w = 0; w < k.writes.size(); ++w) {
          answers.push_back(std::async(std::launch::async, [&, w] {
            return Send(k.writes[w], id, "w" + std::to_string(w));
          }));
          ASSERT_TRUE(AwaitWaiting(locker.id, static_cast<int>(w) + 1)) << "write " << w << " never waited";
        }
      } else {
        // The server ends the deadlock's transaction that waited longest:
        // PostgreSQL looks for a circle once a wait is older than the
        // session's deadlock_timeout, MariaDB ends the lighter transaction.
        if (pg) locker.c->Execute("set deadlock_timeout = '60s'");
        else locker.c->Execute("update qv_weight set n = n + 1");
        // A row by its key: a scan would lock every row it reads on MariaDB.
        // "items": what the write holds of the item rows, which it takes
        // again when it runs once more. PostgreSQL would hand a row the
        // write held to the write's next attempt before the waiting session
        // (which would close the circle once more); its table lock, which
        // the write's changes of the rows hold, goes to the session first.
        const auto lock = [&](const std::string& row) {
          if (row == "order") return locker.c->Query(orderRow);
          if (row == "items" && pg) return locker.c->Query("lock table fditems in share row exclusive mode");
          const std::string item = row == "items" ? "nut" : row;
          return locker.c->Query("select fditemsid from fditems where fditemsid = " +
                                 WithRowIds(id, "{" + item + "}") + " for update");
        };
        deadlocks = Deadlocks();
        lock(k.locks[0]);
        answers.push_back(std::async(std::launch::async, [&] { return Send(k.writes[0], id, "w0"); }));
        ASSERT_TRUE(AwaitWaiting(locker.id, 1)) << "the write never waited";
        // Where the write holds that row, the server ends the write. Its
        // next attempt takes the order's row, which the session never asks
        // for, and waits for the session's end.
        lock(k.locks[1]);
      }
    }
    for (auto& a : answers) met.answers.push_back(a.get());
    // Counted once the write's session is done with it.
    if (k.victim) {
      EXPECT_TRUE(AwaitDeadlock(deadlocks)) << "the write was no deadlock's victim";
    }
    met.stored = StoredOrder();
    EXPECT_NE(std::find(inTurn.begin(), inTurn.end(), met), inTurn.end())
        << "at once: " << met << "\none after the other: " << inTurn.front()
        << (inTurn.size() > 1 ? "\nor: " : "") << (inTurn.size() > 1 ? inTurn.back() : TOutcome{});
  }
}

QV_ON_EVERY_ENGINE(RecordLockE2E);

}  // namespace
}  // namespace qv::testing
