// The transaction engine's save in the form service's order, on every engine:
// what a save writes, how its script answers or refuses it, that it is
// all-or-nothing when its connection dies, and concurrent saves.
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uSchemaFacts.h"
#include "transactionengine/uAfterSaveRules.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class DbCallSaveTest : public DbCallTest {
 protected:
  // The database session id of manager `m`'s project connection.
  static std::string SessionPid(TDBManager& m, bool postgres) {
    std::unique_ptr<TXDS> q = m.GetXDS();
    q->SetSqlText(postgres ? "select pg_backend_pid()" : "select connection_id()");
    q->open();
    const std::string pid = q->Fields(0).AsString();
    q->close();
    return pid;
  }
  // Ends session `pid` from another connection, as an administrator would.
  void Kill(const std::string& pid) {
    if (Postgres()) Scalar("select pg_terminate_backend(" + pid + ")");
    else Exec("KILL " + pid);
  }
  // Nothing of an order with document number prefix "ORD-" or its postings exists.
  void ExpectNothingSaved() {
    EXPECT_EQ(Count("ORDHDR"), 0);
    EXPECT_EQ(Count("ORDITEMS"), 0);
    EXPECT_EQ(Count("ordhistory"), 0);
    EXPECT_EQ(Count("ordphoto"), 0);
    EXPECT_EQ(Count("DLVHDR"), 0);
    EXPECT_EQ(Count("DLVLOG"), 0);
    EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 0);
  }
};

TEST_P(DbCallSaveTest, ANewOrderIsSavedWithItsGridHistoryMapsAndNumber) {
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "150", {{"bolt", "2", "50", "t"}, {"nut", "1", "25", "f"}, {"pin", "3", "75", "t"}});
  ASSERT_EQ(Save(e), "");
  const std::string id = IdText(e.LastSavedId);
  EXPECT_GT(e.LastSavedId, 0);
  EXPECT_EQ(Scalar("select DOCNO from ORDHDR where ORDHDRID = " + id), "ORD-0001");
  EXPECT_EQ(e.AutoGenString, "Order no-ORD-0001");
  EXPECT_EQ(Count("ORDITEMS", "ORDHDRID = " + id), 3);
  EXPECT_EQ(Count("DLVHDR", "INVID = " + id), 2);
  EXPECT_EQ(Count("DLVLOG", "INVID = " + id), 2);
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 150);
  EXPECT_EQ(Count("ordhistory", "recordid = " + id), 1);
  EXPECT_EQ(e.Parser->GetVarValue("recordid"), id);
  EXPECT_TRUE(e.StoreData->FieldList.empty());  // ClearFields empties the store
}

// The after-save rule tables are read by one query: only the hooks whose
// table holds rows of the form read theirs. A project without one of the
// tables reads each as before, and its saves still commit.
TEST_P(DbCallSaveTest, AfterSaveRuleTablesAreReadTogether) {
  const TTraceLine quiet = [](const std::string&) {};
  TAfterSaveRuleTables found = FormAfterSaveRuleTables(*dbm, "ord", quiet);
  EXPECT_FALSE(found.prints || found.queue || found.notify);
  Exec("insert into QvFormNotify (stransid, active) values ('ord', 'f')");
  Exec("insert into qvoutqueues (stransid, active) values ('dlv', 't')");
  found = FormAfterSaveRuleTables(*dbm, "ord", quiet);
  EXPECT_TRUE(found.notify);
  EXPECT_FALSE(found.prints || found.queue);

  Exec("drop table QvAutoPrints");
  EXPECT_EQ(Attempt(*dbm, [&] { found = FormAfterSaveRuleTables(*dbm, "ord", quiet); }), "");
  EXPECT_TRUE(found.prints && found.queue && found.notify);
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "50", {{"bolt", "2", "50", "t"}});
  EXPECT_EQ(Save(e), "");
  EXPECT_EQ(Count("ORDHDR"), 1);
}

// An automatic print, a form notification or an out-queue rule whose work
// runs a statement the database refuses is the rule's failure, never the
// save's: the record is stored on every engine.
TEST_P(DbCallSaveTest, AnAfterSaveRuleWhoseStatementIsRefusedKeepsTheSave) {
  // A condition that is itself a statement the database refuses (it runs on
  // the save's connection, and on PostgreSQL spoils its transaction).
  const std::string refused = "getdelimitedstr({select nosuchcolumn from ORDHDR}, {nosuchcolumn}, {,}) = {x}";
  const struct {
    const char* table;
    std::string rule;
  } cases[] = {
      {"QvAutoPrints", "insert into QvAutoPrints (stransid, printdoc, formula_expr) values ('ord', 'inv', '" +
                           refused + "')"},
      {"QvFormNotify", "insert into QvFormNotify (qvformnotifyid, active, stransid, formula_expr) values "
                       "('n9', 't', 'ord', '" + refused + "')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Exec("delete from ORDITEMS");
    Exec("delete from ORDHDR");
    Exec(c.rule);
    TDbCall& e = Engine("ord");
    PutOrder(e, "C1", "50", {{"bolt", "2", "50", "t"}});
    EXPECT_EQ(Save(e), "");
    EXPECT_EQ(Count("ORDHDR"), 1);
    EXPECT_EQ(Count("ORDITEMS"), 1);
    Exec(std::string("delete from ") + c.table);
  }
}

// The "aftersave" script's status answers the save, lets it go on or
// refuses it (and the caller's rollback takes everything back).
TEST_P(DbCallSaveTest, TheAfterSaveStatusAnswersOrRefusesTheSave) {
  const struct {
    const char* script;
    const char* display;
    std::string answer, failure;
    int orders;
  } cases[] = {
      {"aftersavestatus := {_Saved fine}", "", "Saved fine", "", 1},
      {"aftersavestatus := {T}", "", "", "", 1},
      {"aftersavestatus := {No}", "", "", "No", 0},
      // The named field's value answers, even after a "_" status.
      {"aftersavestatus := {_ignored}", "custcode", "C1", "", 1},
  };
  for (const auto& c : cases) {
    Exec("delete from ORDITEMS");
    Exec("delete from ORDHDR");
    TDbCall& e = Engine("ord");
    e.Struct->ExprSetList.Add("{aftersave}");
    e.Struct->ExprSetList.Add(c.script);
    e.Parser->RegisterVar("displayfieldname", 'c', c.display);
    PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
    std::string answer;
    ASSERT_EQ(e.ValidateData(), "");
    const std::string failure = Attempt(*dbm, [&] { answer = e.SaveData(); });
    EXPECT_EQ(failure, c.failure) << c.script;
    EXPECT_EQ(answer, c.answer) << c.script;
    EXPECT_EQ(Count("ORDHDR"), c.orders) << c.script;
    if (*c.display) {
      EXPECT_EQ(e.AutoGenString, "Customer-C1");
    }
  }
}

// A record that fails validation is answered with the message, described
// for the caller's log and not saved; the engine's buffers are emptied.
TEST_P(DbCallSaveTest, AnInvalidRecordIsAnsweredDescribedAndNotSaved) {
  const struct {
    const char* display;
    const char* details;
  } cases[] = {
      {"transid,CustCode", ">>transid='ord', custcode='C1'"},
      {"", "docno = ORD-0001  custcode = C1  orddate = 01/02/2024  remark = it's  total = 0.00  photo =   "},
  };
  for (const auto& c : cases) {
    TDbCall& e = Engine("ord");
    e.ErrorDisplay = c.display;
    e.sqlpostkeyfld = "custcode";
    e.Struct->GetField("total")->Empty = false;
    PutOrder(e, "C1", "0", {{"bolt", "1", "10", "f"}}, "it's");
    dbm->StartTransaction("proj");
    EXPECT_EQ(e.ValidateAndSave(), "Total cannot be left empty.");
    dbm->RollBack("proj");
    EXPECT_EQ(e.ErrorStr, "Total cannot be left empty.");
    EXPECT_EQ(e.TransDetails, c.details);
    EXPECT_EQ(e.sqlpostkeyfld, "key field : custcode = C1");
    EXPECT_TRUE(e.StoreData->FieldList.empty());
    EXPECT_EQ(Count("ORDHDR"), 0);
  }
}

// Numbers drawn at the end of the save: the record gets the final number.
TEST_P(DbCallSaveTest, ADeferredNumberIsDrawnAtTheEndOfTheSave) {
  dbm->gf.PostAutoGen = true;
  for (const char* expected : {"ORD-0001", "ORD-0002"}) {
    TDbCall& e = Engine("ord");
    PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
    ASSERT_EQ(Save(e), "");
    EXPECT_EQ(Scalar("select DOCNO from ORDHDR where ORDHDRID = " + IdText(e.LastSavedId)), expected);
  }
  EXPECT_EQ(Scalar("select LASTNO from Sequence where TRANSTYPE = 'ord'"), "3");
}

// Grid rows the client no longer sends are deleted from a loaded record.
TEST_P(DbCallSaveTest, ALoadedRecordKeepsOnlyTheRowsSentAgain) {
  TDbCall& first = Engine("ord");
  PutOrder(first, "C1", "30", {{"a", "1", "10", "f"}, {"b", "1", "10", "f"}, {"c", "1", "10", "f"}});
  ASSERT_EQ(Save(first), "");
  const double id = first.LastSavedId;
  TDbCall& e = Engine("ord");
  e.LoadData(id);
  EXPECT_EQ(Joined(e.NewMaxRows), "*,0");
  e.SubmitValue("item", "a2", "", 0, 0, 0);
  e.SubmitValue("qty", "1", "", 0, 0, 0);
  e.SubmitValue("amount", "10", "", 0, 0, 0);
  e.SubmitValue("sendflag", "f", "", 0, 0, 0);
  EXPECT_EQ(Joined(e.NewMaxRows), "*,1");
  ASSERT_EQ(Save(e), "");
  EXPECT_EQ(Count("ORDITEMS", "ORDHDRID = " + IdText(id)), 1);
  EXPECT_EQ(Scalar("select ITEM from ORDITEMS where ORDHDRID = " + IdText(id)), "a2");
}

// A save is all or nothing: a session that dies between two statements of
// the save (here: when the save reaches a trace line) leaves no row of the
// record, its grid, history, attachments, image table or posted targets;
// nothing of it runs on the re-opened session (the second attachment would);
// the save fails with the resave message and the next save succeeds.
TEST_P(DbCallSaveTest, ASessionThatDiesMidSaveLeavesNothingAndTheNextSaveWorks) {
  const char* const points[] = {
      "",                                   // the transaction is open, nothing written yet
      "Time elapsed for insert/update = ",  // the record's rows are written
      "Time elapsed for Save History = ",   // rows, maps, numbers and history are written
  };
  WriteFile("a.txt", "first");
  WriteFile("b.txt", "second");
  pugi::xml_document request;
  request.load_string("<root><data><photo>pic.png</photo></data></root>");
  for (const char* point : points) {
    SCOPED_TRACE(point);
    WriteFile("pic.png", "\x89PNG fake");
    const auto session = OtherSession("s-lost" + std::to_string(engines.size()), "admin");
    TDBManager* m = session.first;
    TQvProvider* p = session.second;
    TDbCall& e = Engine("ord", m, p);
    e.XMLData = &request;
    e.attachments = "a.txt,b.txt";
    const std::string pid = SessionPid(*m, Postgres());
    bool killed = false;
    auto kill = [&] {
      if (killed) return;
      Kill(pid);
      killed = true;
    };
    const std::function<void(const std::string&)> tracer = m->gf.DoDebug.Msg;
    m->gf.DoDebug.Msg = [&](const std::string& line) {
      if (*point && line.rfind(point, 0) == 0) kill();
    };
    PutOrder(e, "C1", "150", {{"bolt", "2", "50", "t"}, {"pin", "3", "100", "t"}});
    EXPECT_EQ(e.ValidateData(), "");
    const std::string failure = Attempt(*m, [&] {
      if (!*point) kill();
      e.SaveData();
    }, "ord");
    m->gf.DoDebug.Msg = tracer;
    EXPECT_TRUE(killed);
    EXPECT_EQ(failure, "Error in posting data. Please resave the transaction.");
    ExpectNothingSaved();
    EXPECT_EQ(Count("ordattach"), 0);
    EXPECT_TRUE(FileThere("pic.png"));  // the uploaded image waits for the resave

    // The next call on the same manager saves.
    killed = true;
    TDbCall& again = Engine("ord", m, p);
    again.XMLData = &request;
    again.attachments = "a.txt,b.txt";
    PutOrder(again, "C1", "150", {{"bolt", "2", "50", "t"}, {"pin", "3", "100", "t"}});
    ASSERT_EQ(Save(again), "");
    EXPECT_EQ(Count("ORDHDR"), 1);
    EXPECT_EQ(Count("ordphoto"), 1);
    EXPECT_EQ(Count("ordattach"), 2);
    EXPECT_EQ(Count("DLVHDR"), 2);
    EXPECT_FALSE(FileThere("pic.png"));  // stored, then removed
    for (const char* t : {"ORDITEMS", "ORDHDR", "ordhistory", "ordphoto", "ordattach", "DLVHDR", "DLVLOG"})
      Exec(std::string("delete from ") + t);
    Exec("update CUSTMAST set BALANCE = 0");
  }
}

// Concurrent saves of new records of one form, each thread with its own
// manager (connected on that thread, as a call's is), provider and engine:
// all succeed with unique ids and numbers.
TEST_P(DbCallSaveTest, ConcurrentSavesOfNewRecordsAllSucceedWithUniqueIdsAndNumbers) {
  constexpr int kThreads = 25;
  std::vector<std::string> failures(kThreads);
  std::vector<double> ids(kThreads, 0);
  std::vector<std::unique_ptr<TDBManager>> managers(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      try {
        managers[i] = Session("s" + std::to_string(i), "admin");
        TQvProvider p(managers[i].get());
        TDbCall e;
        e.Dbm = managers[i].get();
        e.qvprovider = &p;
        e.SetTransid("ord");
        PutOrder(e, "C1", "10", {{"bolt", "1", "10", "t"}});
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        failures[i] = Save(e);
        ids[i] = e.LastSavedId;
      } catch (const std::exception& x) {
        failures[i] = x.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
  EXPECT_EQ(std::set<double>(ids.begin(), ids.end()).size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(Count("ORDHDR"), kThreads);
  EXPECT_EQ(Scalar("select count(distinct DOCNO) from ORDHDR"), std::to_string(kThreads));
  EXPECT_EQ(Count("DLVHDR"), kThreads);
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 10 * kThreads);
}

// A store learns the standard columns of its form's table from the facts
// its call read with the definition when they are there, and from a probe
// of the table otherwise: either way it sees the same columns and a save
// stores the same row.
TEST_P(DbCallSaveTest, AStoreSeesTheSameColumnsWhetherTheCallKnewThemOrProbedTheTable) {
  const auto saved = [&](TDbCall& e) {
    PutOrder(e, "C1", "10", {{"item1", "1", "10", "t"}}, "facts");
    EXPECT_EQ(Save(e), "");
    return Scalar("select concat(CUSTCODE, '|', REMARK, '|', TOTAL, '|', CREATEDBY, '|', USERNAME, '|', SITENO, '|', "
                  "CANCEL, '|', case when CREATEDON is null then 'no' else 'on' end) from ORDHDR where ORDHDRID = " +
                  IdText(e.LastSavedId));
  };
  const std::string probed = saved(Engine("ord"));
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select * from ORDHDR where ORDHDRID = 0");
  q->open();
  std::vector<qv::sql::Column> columns;
  for (size_t c = 0; c < q->Result()->ColumnCount(); ++c) columns.push_back(q->Result()->ColumnAt(c));
  q->close();
  dbm->SchemaFacts.Note("ORDHDR", columns, dbm->SchemaChanges());
  ASSERT_EQ(dbm->SchemaFacts.Fact("ORDHDR", dbm->SchemaChanges()), TSchemaFacts::TFact::Present);
  EXPECT_EQ(saved(Engine("ord")), probed);
  // The standard columns were seen: the save filled them.
  EXPECT_NE(probed.find("|admin|admin|"), std::string::npos) << probed;
  EXPECT_NE(probed.find("|on"), std::string::npos) << probed;
}

QV_ON_EVERY_ENGINE(DbCallSaveTest);

}  // namespace
}  // namespace qv::testing
