#include "database/uDBManager.h"

#include <sstream>

#include <gtest/gtest.h>

#include <regex>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "base/uQvException.h"
#include "database/uConnectionEntry.h"
#include "database/uLogQueue.h"
#include "database/uAPILogStore.h"
#include "platform/sql/SqlPool.h"
#include "database/uDBTestProject.h"
#include "database/uNestedTransaction.h"
#include "foundation/uSecrets.h"

namespace qv {
namespace {

using qv::testing::ProjectTest;

class DBManagerTest : public ProjectTest {
 protected:
  std::string Scalar(const std::string& sql) {
    auto r = project->Raw().Query(sql);
    return r->RecordCount() ? r->Text(0) : "<none>";
  }
  // The project's entry with another schema in its dbuser, the database
  // named apart so that both connect.
  std::shared_ptr<pugi::xml_document> EntryOfSchema(const std::string& schema) {
    const std::string database = project->dbType == "postgre" ? "" : ";database=" + project->schema;
    auto doc = std::make_shared<pugi::xml_document>();
    std::string xml = project->EntryXml("proj", "", 0, "dbx", database);
    xml.replace(xml.find("<dbuser>") + 8, project->schema.size(), schema);
    EXPECT_TRUE(doc->load_string(xml.c_str()));
    return doc;
  }
};

TEST_P(DBManagerTest, ConnectsFromTheDocumentAndFromQvapps) {
  project->Raw().Execute("delete from qvprops where name = 'app'");
  project->Raw().Execute(
      "insert into qvprops (name, blobno, createdon, createdby, updatedon, updatedby, importedon, "
      "importedby, props) values ('app', 1, '01/02/2024 10:00:00', 'admin', '02/02/2024 10:00:00', "
      "'admin', '03/02/2024 10:00:00', 'importer', '<root appverno=\"1.0.0.0\"><props><postauto>T</postauto>"
      "<qvdecimal>3</qvdecimal><pwdsetting><maxlogintry>5</maxlogintry><pwdexpdays>30</pwdexpdays>"
      "<ispwdalphanum>t</ispwdalphanum><pwdaes>F</pwdaes></pwdsetting><mail><host>mx</host></mail>"
      "</props></root>')");
  auto fromDocument = project->Manager();
  const std::string folder = std::filesystem::temp_directory_path() / project->schema;
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("other")
                                        << project->EntryXml("proj") << "</connections>";
  TDBManager fromFile;
  fromFile.gf.exepath = folder;
  fromFile.ConnectToDatabase("Proj");
  std::filesystem::remove_all(folder);

  for (TDBManager* dbm : {fromDocument.get(), &fromFile}) {
    ASSERT_NE(dbm->Connection, nullptr);
    EXPECT_EQ(dbm->Connection->DbType, GetParam());
    EXPECT_EQ(dbm->gf.dbase, GetParam());
    EXPECT_EQ(dbm->Connection->Driver, "dbx");
    EXPECT_EQ(dbm->gf.schemaname, project->schema);
    EXPECT_EQ(dbm->LoginUser, "qvtest");
    EXPECT_GT(dbm->Connection->ConnectNo, 0);
    EXPECT_EQ(dbm->gf.SesCount, dbm->Connection->ConnectNo);
    EXPECT_NE(dbm->GetServerDateTime(), 0);
    EXPECT_EQ(std::string(dbm->gf.GlobalProps.name()), "props");
    EXPECT_TRUE(dbm->gf.PostAutoGen);
    EXPECT_EQ(dbm->gf.qvdecimal, 3);
    EXPECT_EQ(dbm->gf.pwdmaxlogintry, 5);
    EXPECT_EQ(dbm->gf.pwdexpdays, 30);
    EXPECT_EQ(dbm->gf.pwdminchars, 0);
    EXPECT_TRUE(dbm->gf.pwdalphanum);
    EXPECT_FALSE(dbm->gf.pwd_AES);
    EXPECT_EQ(std::string(dbm->gf.mailprops.child_value("host")), "mx");
  }
  EXPECT_NE(fromDocument->Connection->ConnectNo, fromFile.Connection->ConnectNo);
  EXPECT_EQ(Scalar("select count(*) from CONNECTINFO where ACTIVE = 'T'"), "2");
}

// A kept reading of an entry stands for that entry only: a manager given
// another document, or a password of its own, reads the entry it connects.
TEST_P(DBManagerTest, AKeptEntryReadingServesOnlyItsOwnDocumentWithoutAPassword) {
  const auto documentOf = [&](int siteNo) -> std::shared_ptr<const pugi::xml_document> {
    auto doc = std::make_shared<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(project->EntryXml("proj", "", 0, "", ";siteno=" + std::to_string(siteNo)).c_str()));
    return doc;
  };
  const std::shared_ptr<const pugi::xml_document> kept = documentOf(3);
  auto reading = std::make_shared<TConnection>();
  ReadConnectionEntry(kept->document_element(), "", *reading);
  ASSERT_EQ(reading->SiteNo, 3);
  struct Case {
    std::string name;
    std::shared_ptr<const pugi::xml_document> then;  // conXML replaced after the hand-over
    std::string dbpwd, error;
    int siteNo;
  };
  const Case cases[] = {
      {"its own document", nullptr, "", "", 3},
      {"another document", documentOf(5), "", "", 5},
      {"a password of its own", nullptr, "wrong-pass-9", "Error in getting connection. Please try later...", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDBManager dbm;
    dbm.ConnectDeadlineMs = 0;
    dbm.remoteOpen = false;
    dbm.SetDefaultValues = false;
    dbm.UseConnectionEntry(kept, reading);
    if (c.then) dbm.conXML = c.then;
    dbm.dbpwd = c.dbpwd;
    std::string error;
    try {
      dbm.ConnectToDatabase("proj");
    } catch (const QvException& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error);
    if (!c.error.empty()) continue;
    ASSERT_NE(dbm.Connection, nullptr);
    EXPECT_EQ(dbm.Connection->SiteNo, c.siteNo);
  }
}


// The project key is worked out once for a connection record: a manager that
// connects again under the same name, to another project on the same server,
// names the new project, as a manager connected to it alone does; and back.
TEST_P(DBManagerTest, ConnectedAgainToAnotherProjectTheKeyIsThatProjects) {
  const auto entryOf = [&](const std::string& schema) { return EntryOfSchema(schema); };
  const auto keyAlone = [&](const std::string& schema) {
    TDBManager alone;
    alone.conXML = entryOf(schema);
    alone.remoteOpen = false;
    alone.SetDefaultValues = false;
    alone.ConnectToDatabase("proj");
    return alone.ProjectKey();
  };
  const std::string own = keyAlone(project->schema), other = keyAlone("qvotherproject");
  ASSERT_NE(own, other);
  TDBManager dbm;
  dbm.remoteOpen = false;
  dbm.SetDefaultValues = false;
  for (const std::string& schema : {project->schema, std::string("qvotherproject"), project->schema}) {
    SCOPED_TRACE(schema);
    dbm.conXML = entryOf(schema);
    dbm.ConnectToDatabase("proj");
    ASSERT_EQ(dbm.Connect.size(), 1u);
    EXPECT_EQ(dbm.ProjectKey(), schema == project->schema ? own : other);
    EXPECT_EQ(dbm.ProjectKey(), schema == project->schema ? own : other) << "asked again";
  }
}

// A record copied from the server entry's reading keeps that reading's key
// for the thread: calls in turn on one thread with readings of two projects,
// and a reading made again of a changed entry (the file edited between
// calls), each name their own project, as a connect without a reading does.
TEST_P(DBManagerTest, CallsInTurnWithReadingsOfTwoProjectsEachNameTheirOwn) {
  const auto entryOf = [&](const std::string& schema) { return EntryOfSchema(schema); };
  const auto connect = [&](TDBManager& dbm, const std::shared_ptr<const pugi::xml_document>& doc,
                           std::shared_ptr<const TConnection> read) {
    dbm.remoteOpen = false;
    dbm.SetDefaultValues = false;
    dbm.UseConnectionEntry(doc, std::move(read));
    dbm.ConnectToDatabase("proj");
    return dbm.ProjectKey();
  };
  const auto readingOf = [](const pugi::xml_document& doc) {
    auto read = std::make_shared<TConnection>();
    read->ConnectionName = "proj";
    ReadConnectionEntry(doc.document_element(), "", *read);
    return std::shared_ptr<const TConnection>(std::move(read));
  };
  const std::shared_ptr<const pugi::xml_document> ownDoc = entryOf(project->schema),
                                                  otherDoc = entryOf("qvotherproject");
  std::string own, other;
  {
    TDBManager alone;
    own = connect(alone, ownDoc, nullptr);
  }
  {
    TDBManager alone;
    other = connect(alone, otherDoc, nullptr);
  }
  ASSERT_NE(own, other);
  const std::shared_ptr<const TConnection> ownRead = readingOf(*ownDoc), otherRead = readingOf(*otherDoc);
  for (int round = 0; round < 2; ++round) {
    for (const bool isOwn : {true, false, false, true}) {
      SCOPED_TRACE(isOwn ? "own" : "other");
      TDBManager dbm;
      EXPECT_EQ(connect(dbm, isOwn ? ownDoc : otherDoc, isOwn ? ownRead : otherRead), isOwn ? own : other);
      EXPECT_EQ(dbm.ProjectKey(), isOwn ? own : other) << "asked again";
    }
  }
  // The entry of the same name edited between calls: a new document and
  // its new reading.
  for (const std::string& schema : {project->schema, std::string("qvotherproject"), project->schema}) {
    SCOPED_TRACE(schema);
    const std::shared_ptr<const pugi::xml_document> doc = entryOf(schema);
    TDBManager dbm;
    EXPECT_EQ(connect(dbm, doc, readingOf(*doc)), schema == project->schema ? own : other);
  }
  // One manager connected again with the other project's reading.
  TDBManager dbm;
  EXPECT_EQ(connect(dbm, ownDoc, ownRead), own);
  EXPECT_EQ(connect(dbm, otherDoc, otherRead), other);
  EXPECT_EQ(connect(dbm, ownDoc, nullptr), own);
}
TEST_P(DBManagerTest, FailedConnectsGiveTheRetryMessageAndNeverTheirPassword) {
  TDBManager dbm;
  dbm.ConnectRetryPauseMs = 0;
  dbm.gf.DoDebug.SetActive(true);
  dbm.gf.DoDebug.bWriteFlag = false;
  dbm.gf.DoDebug.writelog = true;
  auto entry = std::make_unique<pugi::xml_document>();
  entry->load_string(project->EntryXml("proj", "Secret-Pw-42").c_str());
  dbm.conXML = std::move(entry);
  try {
    dbm.ConnectToDatabase("proj");
    FAIL() << "a wrong password must not connect";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Error in getting connection. Please try later...");
  }
  EXPECT_EQ(dbm.ErrorStr, "Error in getting connection. Please try later...");
  EXPECT_EQ(dbm.Connection, nullptr);
  EXPECT_EQ(dbm.gf.DoDebug.tracefile.Text().find("Secret-Pw-42"), std::string::npos);

  TDBManager missing;
  missing.conXML = std::make_unique<pugi::xml_document>();
  EXPECT_THROW(missing.ConnectToDatabase("proj"), QvException);
  EXPECT_EQ(missing.ErrorStr, "Specified project not available");
}

TEST_P(DBManagerTest, OnlyFailuresThatMayPassAreTriedAgainWithinTheDeadline) {
  struct Case {
    std::string name, entry;
    bool retried;
  };
  const Case cases[] = {
      {"wrong password", project->EntryXml("proj", "Secret-Pw-42"), false},
      {"unknown database",
       std::regex_replace(std::regex_replace(project->EntryXml("proj"), std::regex("database=[^;<]*"),
                                             "database=no_such_db_x"),
                          std::regex("<dbuser>[^\\\\]*"), "<dbuser>no_such_db_x"),
       false},
      {"nobody listening", project->EntryXml("proj", "", 1), true},
  };
  for (const Case& c : cases) {
    TDBManager dbm;
    dbm.ConnectDeadlineMs = 600;
    dbm.ConnectRetryPauseMs = 100;
    auto entry = std::make_unique<pugi::xml_document>();
    ASSERT_TRUE(entry->load_string(c.entry.c_str())) << c.entry;
    dbm.conXML = std::move(entry);
    EXPECT_THROW(dbm.ConnectToDatabase("proj"), QvException) << c.name;
    if (c.retried) {
      EXPECT_GE(dbm.ConnectAttempts, 3) << c.name;
      EXPECT_LE(dbm.ConnectAttempts, 7) << c.name;  // within the deadline
    } else {
      EXPECT_EQ(dbm.ConnectAttempts, 1) << c.name;
    }
  }
}

// A connect within a deadline gives each try its own limits and leaves the
// entry's description as one connected without a deadline has it; the
// connection answers as that one does.
TEST_P(DBManagerTest, AConnectWithinADeadlineLeavesTheEntrysOwnDescription) {
  auto connected = [&](int deadlineMs) {
    auto dbm = std::make_unique<TDBManager>();
    dbm->ConnectDeadlineMs = deadlineMs;
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(project->EntryXml("proj").c_str()));
    dbm->conXML = std::move(doc);
    dbm->ConnectToDatabase("proj");
    return dbm;
  };
  const std::unique_ptr<TDBManager> plain = connected(0);
  for (int deadlineMs : {600, 1500, 60000}) {
    const std::unique_ptr<TDBManager> bounded = connected(deadlineMs);
    ASSERT_TRUE(plain->Connection && bounded->Connection);
    EXPECT_TRUE(bounded->Connection->Spec == plain->Connection->Spec) << deadlineMs;
    EXPECT_EQ(bounded->Connection->Spec.connectTimeoutMs, 0) << deadlineMs;
    EXPECT_EQ(bounded->Connection->Spec.busyWaitMs, 0) << deadlineMs;
    EXPECT_EQ(bounded->Connection->Backend->Query("select 7 as n")->Text(0), "7");
  }
}

TEST_P(DBManagerTest, AConnectThatFailedIsRememberedForAMomentOnlyForItsEntry) {
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  const qv::sql::PoolSettings before = pool.Settings();
  qv::sql::PoolSettings settings = before;
  settings.failureMemory = std::chrono::milliseconds(400);
  pool.Configure(settings);
  auto connect = [&](const std::string& entry) {
    TDBManager dbm;
    dbm.ConnectDeadlineMs = 300;
    dbm.ConnectRetryPauseMs = 100;
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(entry.c_str())) << entry;
    dbm.conXML = std::move(doc);
    try {
      dbm.ConnectToDatabase("proj");
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "Error in getting connection. Please try later...");
    }
    return std::pair(dbm.ConnectAttempts, dbm.Connection != nullptr);
  };
  // A port of its own, so that no other test's failure is remembered for it.
  const std::string down = project->EntryXml("proj", "", 2);
  EXPECT_GE(connect(down).first, 2);
  // Within the moment: no try at all, for as many calls as come.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(connect(down), std::pair(0, false));
  // Another entry connects as ever.
  EXPECT_EQ(connect(project->EntryXml("proj")).second, true);
  // After the moment the server is tried again.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_GE(connect(down).first, 2);
  pool.Configure(before);
}

TEST_P(DBManagerTest, SwitchesOffConnectPlainAndGenIdTakesANumberLater) {
  auto dbm = project->Manager(/*remoteOpen=*/false, /*setDefaults=*/false);
  EXPECT_EQ(dbm->Connection->ConnectNo, 0);
  EXPECT_EQ(dbm->gf.AppXML, nullptr);
  EXPECT_EQ(Scalar("select count(*) from CONNECTINFO"), "0");
  const double id = dbm->Gen_id(dbm->Connection);
  EXPECT_GT(dbm->Connection->ConnectNo, 0);
  EXPECT_EQ(id, dbm->Connection->ConnectNo * 1e9 + 1);
  EXPECT_EQ(Scalar("select count(*) from CONNECTINFO"), "1");
}

TEST_P(DBManagerTest, ANumberTakenInsideARolledBackTransactionStaysRegistered) {
  auto dbm = project->Manager(/*remoteOpen=*/false, /*setDefaults=*/false);
  dbm->StartTransaction("proj");
  dbm->Gen_id(nullptr);
  const int cno = dbm->Connection->ConnectNo;
  ASSERT_GT(cno, 0);
  EXPECT_EQ(dbm->gf.SesCount, cno);
  dbm->RollBack("proj");
  const std::string registered =
      "select count(*) from CONNECTINFO where CONNECTNO = " + std::to_string(cno);
  EXPECT_EQ(Scalar(registered), "1");

  const double outside = dbm->Gen_id(nullptr);
  dbm->StartTransaction("proj");
  const double inside = dbm->Gen_id(nullptr);
  dbm->Commit("proj");
  EXPECT_EQ(inside, outside + 1);
  EXPECT_EQ(dbm->Connection->ConnectNo, cno);
  // The counter is never behind the ids handed out: it holds the block the
  // call took with its number.
  EXPECT_EQ(Scalar("select LASTNUMBER from CONNECTINFO where CONNECTNO = " + std::to_string(cno)),
            std::to_string(TDBManager::kIdBlock));
  EXPECT_LE(inside - cno * 1e9, TDBManager::kIdBlock);
  EXPECT_EQ(Scalar("select count(*) from CONNECTINFO"), "1");
}

// Ids a transaction draws past the call's block come in blocks that a
// second connection commits: after the transaction's rollback the counter is
// not behind any id handed out, so another manager on the number draws none
// of them again, and the call goes on after them.
TEST_P(DBManagerTest, IdsDrawnInsideATransactionStayDrawnAfterItsRollback) {
  auto dbm = project->Manager(/*remoteOpen=*/false, /*setDefaults=*/false);
  std::set<double> ids{dbm->Gen_id(nullptr)};
  const int cno = dbm->Connection->ConnectNo;
  dbm->StartTransaction("proj");
  for (int i = 0; i < 3 * TDBManager::kIdBlock; ++i) ids.insert(dbm->Gen_id(nullptr));
  dbm->RollBack("proj");
  const double last = *ids.rbegin() - cno * 1e9;
  EXPECT_GE(std::stod(Scalar("select LASTNUMBER from CONNECTINFO where CONNECTNO = " + std::to_string(cno))), last);
  auto other = project->Manager(false, false);
  other->Connection->ConnectNo = cno;
  EXPECT_FALSE(ids.count(other->Gen_id(nullptr)));
  EXPECT_GT(dbm->Gen_id(nullptr), *ids.rbegin());
}

TEST_P(DBManagerTest, GenIdIsUniqueAcrossThreadsAndManagersSharingANumber) {
  constexpr int kThreads = 25, kDraws = 40;
  std::vector<std::vector<double>> drawn(kThreads + 2);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        auto dbm = project->Manager(true, false);
        for (int i = 0; i < kDraws; ++i) drawn[t].push_back(dbm->Gen_id(dbm->Connection));
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  // Two managers on one connect number (as after the numbers cycle) share its counter.
  auto first = project->Manager(true, false);
  auto second = project->Manager(false, false);
  second->Connection->ConnectNo = first->Connection->ConnectNo;
  threads.emplace_back([&] { for (int i = 0; i < kDraws; ++i) drawn[kThreads].push_back(first->Gen_id(nullptr)); });
  threads.emplace_back([&] { for (int i = 0; i < kDraws; ++i) drawn[kThreads + 1].push_back(second->Gen_id(nullptr)); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures, 0);
  std::set<double> unique;
  for (const auto& ids : drawn) unique.insert(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>((kThreads + 2) * kDraws));
}

TEST_P(DBManagerTest, GenIdLayoutAndItsLimits) {
  auto dbm = project->Manager(true, false);
  dbm->gf.LenMaxSiteNo = 2;
  dbm->Connection->SiteNo = 7;
  const int cno = dbm->Connection->ConnectNo;
  EXPECT_EQ(dbm->Gen_id(nullptr), 7e13 + cno * 1e9 + 1);
  project->Raw().Execute("update CONNECTINFO set LASTNUMBER = 999999999");
  // The block the call holds is its own; the next one would pass the limit.
  int drawn = 1;
  try {
    for (; drawn <= TDBManager::kIdBlock; ++drawn) dbm->Gen_id(nullptr);
    ADD_FAILURE() << "the counter's limit was passed";
  } catch (const QvException&) {
    // The counter's column refuses to pass it, or the id its digits.
  }
  EXPECT_EQ(drawn, TDBManager::kIdBlock);
  project->Raw().Execute("delete from CONNECTINFO");
  EXPECT_THROW(dbm->Gen_id(nullptr), QvException);
}

TEST_P(DBManagerTest, ConnectNumbersWrapAfter9999OntoTheirRowsAndIdsStayUnique) {
  // The next draw gives 9999, the one after it 1 again.
  if (GetParam() == "postgre")
    project->Raw().Execute("select setval('connectno', 9998)");
  else
    project->Raw().Execute("update ConnectNoSeq set cur_value = 9999 where name = 'connectno'");
  // Number 1 was drawn before, just now: its row and counter go on.
  project->Raw().Execute("insert into CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) values (1, " +
                         std::string(GetParam() == "postgre" ? "localtimestamp(0)" : "now()") + ", 41, 'T')");
  struct Case {
    int connectNo;
    double firstId;
  };
  const Case cases[] = {{9999, 9999e9 + 1}, {1, 1e9 + 42}};
  std::set<double> ids;
  for (const Case& c : cases) {
    auto dbm = project->Manager(/*remoteOpen=*/false, /*setDefaults=*/false);
    const double first = dbm->Gen_id(dbm->Connection);
    EXPECT_EQ(dbm->Connection->ConnectNo, c.connectNo);
    EXPECT_EQ(first, c.firstId) << c.connectNo;
    ids.insert(first);
    for (int i = 0; i < 4; ++i) ids.insert(dbm->Gen_id(dbm->Connection));
  }
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(Scalar("select count(*) from CONNECTINFO"), "2");
  EXPECT_EQ(Scalar("select LASTNUMBER from CONNECTINFO where CONNECTNO = 1"), std::to_string(41 + TDBManager::kIdBlock));
  // The key keeps a number to one row, so the counter's update finds it by the key.
  EXPECT_ANY_THROW(project->Raw().Execute("insert into CONNECTINFO (CONNECTNO, LASTNUMBER) values (1, 0)"));
}

TEST_P(DBManagerTest, ServerTimeShiftsByTheTimeZoneAndIsCachedInServiceMode) {
  auto dbm = project->Manager(false, false);
  const TDateTime plain = dbm->GetServerDateTime();
  dbm->gf.timezone_diff = 90;
  const TDateTime shifted = dbm->GetServerDateTime();
  EXPECT_NEAR((shifted - plain) * 24 * 60, 90, 0.2);
  dbm->gf.IsService = true;
  dbm->ServerDateTime = EncodeDateTime(2024, 2, 29, 10, 0, 0);
  EXPECT_DOUBLE_EQ(dbm->GetServerDateTime(), EncodeDateTime(2024, 2, 29, 11, 30, 0));

  // A service call's manager, its time zone known before it connects: the
  // time is read by the first use, once, and shifted once on every use.
  TDBManager call;
  call.conXML = project->Entry();
  call.remoteOpen = false;
  call.gf.IsService = true;
  call.gf.timezone_diff = 90;
  call.ConnectToDatabase("proj");
  EXPECT_EQ(call.ServerDateTime, 0) << "read at connect";
  const TDateTime first = call.GetServerDateTime();
  EXPECT_NEAR((first - plain) * 24 * 60, 90, 0.2);
  EXPECT_NEAR((first - call.ServerDateTime) * 24 * 60, 90, 0.01);
  call.Connection->Backend.reset();  // no second query could run
  EXPECT_DOUBLE_EQ(call.GetServerDateTime(), first);
}

TEST_P(DBManagerTest, TransactionsByConnectionName) {
  project->Load("dbaccess");
  auto dbm = project->Manager(false, false);
  auto q = dbm->GetXDS();
  dbm->StartTransaction(" proj ");
  EXPECT_TRUE(dbm->InTransaction());
  q->SetSqlText("insert into items (itemsid, code) values (1, 'kept')");
  q->execsql();
  dbm->Commit("proj");
  EXPECT_FALSE(dbm->InTransaction());
  dbm->StartTransaction("proj");
  q->SetSqlText("insert into items (itemsid, code) values (2, 'undone')");
  q->execsql();
  dbm->RollBack("proj");
  EXPECT_EQ(Scalar("select count(*) from items"), "1");
  dbm->Commit("proj");  // nothing open: nothing to do
  dbm->RollBack("proj");

  const struct { std::function<void()> call; const char* message; } unknown[] = {
      {[&] { dbm->StartTransaction("nope"); }, "Invalid project name in StartTransaction."},
      {[&] { dbm->Commit("nope"); }, "Invalid project name in DbAccess.SetProjectName."},
      {[&] { dbm->RollBack("nope"); }, "Invalid project name in DbAccess.SetProjectName."}};
  for (const auto& c : unknown) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(dbm->ErrorStr, "Invalid project name in DbAccess.SetProjectName.");
  dbm->StartTransaction("proj");
  EXPECT_THROW(dbm->StartTransaction("proj"), QvException);  // no begin is lost silently
  dbm->RollBack("proj");
}

TEST_P(DBManagerTest, WorkAtTheTransactionsEndFollowsItsOutcome) {
  project->Load("dbaccess");
  auto dbm = project->Manager(false, false);
  std::vector<std::string> ran;
  auto note = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
  dbm->OnTransactionEnd(note("at once"), note("never"));  // no transaction open
  EXPECT_EQ(ran, std::vector<std::string>{"at once"});

  ran.clear();
  dbm->StartTransaction("proj");
  dbm->OnTransactionEnd(note("sent 1"), note("dropped 1"));
  dbm->OnTransactionEnd([] { throw QvException("peer down"); });  // traced, not raised
  dbm->OnTransactionEnd(note("sent 2"));
  EXPECT_TRUE(ran.empty());
  dbm->Commit("proj");
  EXPECT_EQ(ran, (std::vector<std::string>{"sent 1", "sent 2"}));
  dbm->Commit("proj");  // done once
  EXPECT_EQ(ran.size(), 2u);

  ran.clear();
  dbm->StartTransaction("proj");
  dbm->OnTransactionEnd(note("sent"), note("dropped"));
  dbm->RollBack("proj");
  dbm->RollBack("proj");
  EXPECT_EQ(ran, std::vector<std::string>{"dropped"});

  // A failed commit sends nothing; the caller's rollback drops the work.
  ran.clear();
  dbm->StartTransaction("proj");
  dbm->OnTransactionEnd(note("sent"), note("dropped"));
  dbm->Connection->TransactionLost = true;
  EXPECT_THROW(dbm->Commit("proj"), qv::sql::SqlError);
  EXPECT_TRUE(ran.empty());
  dbm->RollBack("proj");
  EXPECT_EQ(ran, std::vector<std::string>{"dropped"});

  // A unit taken back to its savepoint takes back the work it registered;
  // a released one leaves it to the commit.
  ran.clear();
  dbm->StartTransaction("proj");
  dbm->OnTransactionEnd(note("outer"), note("outer dropped"));
  {
    TNestedTransaction taken(*dbm, "proj");
    dbm->OnTransactionEnd(note("taken"), note("taken dropped"));
    taken.Rollback();
  }
  {
    TNestedTransaction kept(*dbm, "proj");
    dbm->OnTransactionEnd(note("kept"), note("kept dropped"));
    kept.Commit();
  }
  EXPECT_EQ(ran, std::vector<std::string>{"taken dropped"});
  dbm->Commit("proj");
  EXPECT_EQ(ran, (std::vector<std::string>{"taken dropped", "outer", "kept"}));
}

TEST_P(DBManagerTest, PaginationCountsAndPages) {
  project->Load("dbaccess");
  for (int i = 1; i <= 7; ++i)
    project->Raw().Execute("insert into items (itemsid, code) values (" + std::to_string(i) + ", 'c" + std::to_string(i) + "')");
  auto dbm = project->Manager(false, false);
  const std::string sql = "select itemsid from items order by itemsid";
  EXPECT_EQ(dbm->ChangeSqlForPagination(sql, false), sql);
  dbm->gf.pagination_pagesize = 3;
  dbm->gf.pagination_pageno = -1;
  auto q = dbm->GetXDS();
  q->SetSqlText(dbm->ChangeSqlForPagination(sql, true));
  EXPECT_EQ(dbm->gf.pagination_pageno, 1);
  q->open();
  EXPECT_EQ(q->fieldbyname("recno").AsInteger(), 7);
  const struct { int page; std::vector<int64_t> ids; } pages[] = {{1, {1, 2, 3}}, {2, {4, 5, 6}}, {3, {7}}};
  for (const auto& p : pages) {
    dbm->gf.pagination_pageno = p.page;
    q->SetSqlText(dbm->ChangeSqlForPagination(sql, false));
    q->open();
    std::vector<int64_t> ids;
    for (q->first(); !q->eof(); q->next()) ids.push_back(q->fieldbyname("itemsid").AsInteger());
    EXPECT_EQ(ids, p.ids) << "page " << p.page;
  }
}

TEST_P(DBManagerTest, ConstraintMessagesComeFromQvconstraints) {
  project->Load("dbaccess");
  project->Raw().Execute("insert into qvconstraints (constraint_name, msg) values ('items_code_uk', 'Code already used')");
  auto dbm = project->Manager(false, false);
  auto q = dbm->GetXDS();
  q->SetSqlText("insert into items (itemsid, code) values (:id, 'A')");
  q->parambyname("id").SetAsNumber("1");
  q->execsql();
  dbm->StartTransaction("proj");
  q->parambyname("id").SetAsNumber("2");
  std::string error;
  EXPECT_FALSE(q->TryExecSql(&error));
  EXPECT_EQ(dbm->GetQuvexMsg(error), "Code already used");
  EXPECT_EQ(dbm->GetQuvexMsg("plain failure"), "plain failure");
  dbm->RollBack("proj");
  project->Raw().Execute("drop table qvconstraints");
  EXPECT_EQ(dbm->GetQuvexMsg(error), error);  // the lookup's failure is not the caller's
}

TEST_P(DBManagerTest, ErrorLogRowsAreBoundCutAndKeptWithinOneSecond) {
  auto dbm = project->Manager(false, false);
  dbm->gf.username = "a-very-long-user-name";
  dbm->gf.execActName = "saveaction";
  const std::string quote = "it's \\ 'quoted' " + std::string(300, 'x');
  dbm->gf.IsService = true;
  dbm->ServerDateTime = EncodeDateTime(2024, 5, 1, 8, 0, 0);
  dbm->update_errorlog("a-form-name-longer-than-15", quote);
  dbm->update_errorlog("second", "same second");
  auto r = project->Raw().Query("select username, sname, actname, errormsg from qverrorlog order by eventdate");
  ASSERT_EQ(r->RecordCount(), 2u);
  EXPECT_EQ(r->Text(0), "a-very-long-us");
  EXPECT_EQ(r->Text(1), "a-form-name-lon");
  EXPECT_EQ(r->Text(2), "saveaction");
  EXPECT_EQ(r->Text(3), quote.substr(0, 249));
  TDBManager unconnected;
  unconnected.update_errorlog("f", "nothing without a connection");
}

TEST_P(DBManagerTest, LostConnectionInsideAndOutsideServiceMode) {
  const bool pg = GetParam() == "postgre";
  auto dbm = project->Manager(false, false);
  auto q = dbm->GetXDS();
  auto killBackend = [&] {
    q->SetSqlText(pg ? "select pg_backend_pid()" : "select connection_id()");
    q->open();
    const std::string id = q->Fields(0).AsString();
    project->Raw().Execute(pg ? "select pg_terminate_backend(" + id + ")" : "kill " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    q->SetSqlText("select 1 as one");
  };
  killBackend();
  q->open();  // outside service mode: re-opened and run again
  EXPECT_EQ(q->fieldbyname("one").AsInteger(), 1);
  EXPECT_TRUE(dbm->gf.ServiceReconnected);

  dbm->gf.ServiceReconnected = false;
  dbm->gf.IsService = true;
  killBackend();
  try {
    q->open();
    FAIL() << "service mode raises a lost connection";
  } catch (const qv::sql::SqlError& e) {
    EXPECT_TRUE(e.ConnectionLost());
  }
  EXPECT_TRUE(dbm->gf.ServiceReconnected);
  q->open();  // the connection is usable again
  EXPECT_EQ(q->fieldbyname("one").AsInteger(), 1);
}

// A session that dies inside the manager's transaction takes its work along:
// whatever the caller does next (also after swallowing the failure), nothing
// runs on the re-opened session and the commit fails, until the rollback.
TEST_P(DBManagerTest, ATransactionLostWithItsSessionRunsNothingMoreUntilTheRollback) {
  const bool pg = GetParam() == "postgre";
  project->Raw().Execute("create table lostwork (n numeric(5))");
  auto dbm = project->Manager(false, false);
  dbm->gf.IsService = true;
  auto q = dbm->GetXDS();
  dbm->StartTransaction("proj");
  q->SetSqlText("insert into lostwork values (1)");
  q->execsql();
  q->SetSqlText(pg ? "select pg_backend_pid()" : "select connection_id()");
  q->open();
  const std::string id = q->Fields(0).AsString();
  project->Raw().Execute(pg ? "select pg_terminate_backend(" + id + ")" : "kill " + id);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto lost = [](const std::function<void()>& work) {
    try {
      work();
      return false;
    } catch (const qv::sql::SqlError& e) {
      return e.ConnectionLost();
    }
  };
  q->SetSqlText("insert into lostwork values (2)");
  EXPECT_TRUE(lost([&] { q->execsql(); }));  // finds the session gone and re-opens it
  EXPECT_TRUE(lost([&] { q->execsql(); }));  // refused on the new session
  EXPECT_TRUE(lost([&] {
    std::istringstream text("x");
    dbm->WriteMemo("n", "lostwork", "1=1", text, false);
  }));
  EXPECT_TRUE(lost([&] { dbm->Commit("proj"); }));
  EXPECT_EQ(project->Raw().Query("select count(*) from lostwork")->Text(0), "0");
  dbm->RollBack("proj");
  q->execsql();  // usable again
  EXPECT_EQ(project->Raw().Query("select count(*) from lostwork")->Text(0), "1");
}

TEST_P(DBManagerTest, ApiLogRowsGoToTheirTables) {
  auto dbm = project->Manager(false, false);
  TAPILogStore store(*dbm);
  TAPIRequestRow request;
  request.RequestID = "{1}";
  request.RequestString = "<x a='1'/>";
  request.ContentLength = 9;
  store.InsertAPIRequest(TAPIRequestRow(request));
  store.InsertHTTPRequest(request);
  TAPIResponseRow response;
  response.RequestID = "{1}";
  response.StatusCode = 200;
  store.InsertHTTPResponse(response);
  EXPECT_EQ(Scalar("select count(*) from QvRequest where RequestString = '<x a=''1''/>'"), "2");
  EXPECT_EQ(Scalar("select StatusCode from QvResponse"), "200");
  store.LogError("logger failed");
  EXPECT_EQ(Scalar("select errormsg from qverrorlog"), "logger failed");
}

// The queued store's rows reach their tables soon after they are handed
// over, several to a statement; a row the database refuses is refused alone,
// and the rows of the same statement are written.
TEST_P(DBManagerTest, QueuedApiLogRowsAreWrittenAndARefusedOneAlone) {
  auto dbm = project->Manager(false, false);
  TQueuedAPILogStore store(*dbm);
  constexpr int kRows = 70;  // more than one statement takes
  for (int i = 0; i < kRows; ++i) {
    TAPIRequestRow request;
    request.RequestID = i == 30 ? std::string(41, 'x') : "{" + std::to_string(i) + "}";  // 40 at most
    request.RequestString = "call " + std::to_string(i);
    request.ContentLength = i;
    store.InsertAPIRequest(std::move(request));
    TAPIResponseRow response;
    response.RequestID = "{" + std::to_string(i) + "}";
    response.StatusCode = 200;
    response.ResponseString = "it's answer " + std::to_string(i);
    // A text left to the writer: worked out there, or, when that fails, its row refused alone.
    if (i == 40) response.ResponseText = [] { return MaskSecrets(R"({"password":"hunter2","n":"40"})"); };
    if (i == 50) response.ResponseText = []() -> std::string { throw std::runtime_error("no text"); };
    store.InsertAPIResponse(response);
  }
  FlushLogRows();
  EXPECT_EQ(Scalar("select count(*) from QvRequest"), std::to_string(kRows - 1));
  EXPECT_EQ(Scalar("select count(*) from QvRequest where RequestString = 'call 29' or RequestString = 'call 31'"), "2");
  EXPECT_EQ(Scalar("select count(*) from QvRequest where RequestString = 'call 30'"), "0");
  EXPECT_EQ(Scalar("select RequestString from QvRequest where RequestID = '{69}' and ContentLength = 69"), "call 69");
  EXPECT_EQ(Scalar("select count(*) from QvResponse where StatusCode = 200"), std::to_string(kRows - 1));
  EXPECT_EQ(Scalar("select ResponseString from QvResponse where RequestID = '{7}'"), "it's answer 7");
  EXPECT_EQ(Scalar("select ResponseString from QvResponse where RequestID = '{40}'"), R"({"password":"***","n":"40"})");
  EXPECT_EQ(Scalar("select count(*) from QvResponse where RequestID = '{50}'"), "0");
  EXPECT_EQ(Scalar("select count(*) from QvResponse where RequestID = '{51}'"), "1");
}

// A stop while the database takes no row (its table locked, the writer's
// insert waiting) ends within its bound, and a row handed over during it
// goes to the stopping writer: no second writer starts and waits beside
// it. A row handed over after the stop starts the writer again.
TEST_P(DBManagerTest, AStopWhileTheDatabaseTakesNoRowEndsWithinItsBound) {
  auto dbm = project->Manager(false, false);
  TQueuedAPILogStore store(*dbm);
  auto request = [&](const std::string& text) {
    TAPIRequestRow row;
    row.RequestID = "{" + text + "}";
    row.RequestString = text;
    store.InsertAPIRequest(std::move(row));
  };
  const std::unique_ptr<qv::sql::Connection> locker = project->Locked("QvRequest");
  request("before");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writer's insert waits by now
  std::future<void> stop = std::async(std::launch::async, [] { StopLogWriter(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  request("during");
  // A stop that waits for the database is let go once it is well past its
  // bound, so that it fails here rather than hanging.
  const bool ended = stop.wait_for(kLogStopWait + std::chrono::seconds(10)) == std::future_status::ready;
  project->Unlock(*locker);
  stop.wait();
  EXPECT_TRUE(ended) << "the stop waited for the database";
  request("after");
  FlushLogRows();
  EXPECT_EQ(Scalar("select count(*) from QvRequest where RequestString = 'after'"), "1");
}

QV_ON_EVERY_ENGINE(DBManagerTest);

}  // namespace
}  // namespace qv
