// The master-detail maps of the sales invoice on every engine: loading the
// element and text maps, and what the store's save, edit, delete and cancel
// post to the customer master through the queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "transaction/uMDMap.h"
#include "transaction/uPostingTestFixture.h"

namespace qv::testing {
namespace {

class MDMapTest : public PostingTest {
 protected:
  void SetUp() override {
    PostingTest::SetUp();
    if (IsSkipped()) return;
    Exec("INSERT INTO CUSTMAST (CUSTMASTID, CUSTCODE, BRANCH, BALANCE, PAIDOUT, INVCOUNT) VALUES "
         "(1, 'C1', 'N', 100, 0, 0), (2, 'C2', 'S', 0, 0, 0)");
    Exec("INSERT INTO ACCTMAST (ACCTMASTID, NAME, BALANCE, MPARENT1, MPARENT2, MPARENT3) VALUES "
         "(3, 'Assets', 0, 0, 0, 0), (7, 'Banks', 0, 3, 0, 0), (9, 'Bank A', 0, 7, 3, 0), "
         "(10, 'Bank B', 0, 7, 3, 0)");
  }
  // The invoice form with its maps loaded into a new poster.
  TMDMap& Poster(const std::function<void(std::string&)>& edit = nullptr) {
    sinv = &Form("sinv.xml", edit);
    md = std::make_unique<TMDMap>();
    md->LoadDef(sinv);
    return *md;
  }
  // What the save pipeline does: store (which queues), post, end the save.
  void Post(TStoreData& s) {
    InTransaction([&] {
      s.StoreTrans();
      md->DoUpdate();
      s.EndSave();
    });
  }
  double SaveNew(const std::vector<SinvItem>& items) {
    TStoreData& s = NewStore(*sinv);
    s.MDMap = md.get();
    s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
    for (size_t i = 0; i < items.size(); ++i) Put(s, static_cast<int>(i + 1), items[i]);
    double id = 0;
    InTransaction([&] {
      s.StoreTrans();
      id = s.LastSavedRecordId;
      md->DoUpdate();
    });
    return id;
  }
  // The record deleted through its loaded store, and the reversal posted.
  void DeleteAndPost(TStoreData& s) {
    InTransaction([&] {
      s.DeleteTrans(0);
      md->DoUpdate();
    });
  }
  TStoreData& Load(double id) {
    TStoreData& s = NewStore(*sinv);
    s.MDMap = md.get();
    s.LoadTrans(id);
    return s;
  }
  double Master(const std::string& column, const std::string& code) {
    return Number("select " + column + " from CUSTMAST where CUSTCODE = '" + code + "'");
  }
  std::string MasterText(const std::string& column, const std::string& code) {
    return Scalar("select " + column + " from CUSTMAST where CUSTCODE = '" + code + "'");
  }
  double Account(int id) {
    return Number("select BALANCE from ACCTMAST where ACCTMASTID = " + std::to_string(id));
  }

  TStructDef* sinv = nullptr;
  std::unique_ptr<TMDMap> md;
};

TEST_P(MDMapTest, ElementsSharingTableControlAndKeyMakeOneDefinition) {
  dbm->gf.DoDebug.SetActive(true);
  dbm->gf.DoDebug.bWriteFlag = false;
  dbm->gf.DoDebug.writelog = true;
  TMDMap& p = Poster();
  const auto& defs = p.GetDefList();
  ASSERT_EQ(defs.size(), 4u);
  const TDef& shared = *defs[0];
  EXPECT_EQ(shared.Transid, "sinv");
  EXPECT_EQ(shared.Table, "custmast");
  EXPECT_EQ(shared.ControlField, "active");
  EXPECT_EQ(shared.SourceFrame, 2);
  EXPECT_EQ(shared.target, (std::vector<std::string>{"@custcode", "+balance", ">maxamt", "<minamt",
                                                      "*lastitem", ">lastdate", "balance"}));
  EXPECT_EQ(shared.TargetTypes, "cnnncdn");
  EXPECT_EQ(shared.decs[1], "2");
  // Inc adds the store's "1" per row; "default" keys the master by its id column.
  EXPECT_EQ(defs[1]->target, (std::vector<std::string>{"@custcode", "+invcount"}));
  EXPECT_EQ(defs[1]->source, (std::vector<std::string>{"custcode", "__autoinc"}));
  EXPECT_EQ(defs[2]->target, (std::vector<std::string>{"@custmastid", "+paidout"}));
  EXPECT_EQ(defs[2]->TargetTypes, "nn");
  EXPECT_TRUE(defs[3]->Tree);
  EXPECT_EQ(defs[3]->target[0], "@acctmastid");
  // The element naming a missing field is skipped with its trace.
  EXPECT_GE(dbm->gf.DoDebug.tracefile.IndexOf("LoadDef - DetailField of MdMap does not exist"), 0);
}

TEST_P(MDMapTest, MapTextLoadsFromTheElementAndFromTheExpressionSets) {
  TMDMap& p = Poster([](std::string& xml) {
    xml.replace(xml.find("</root>"), 7,
                "<mdtext cat=\"mdmap\"><a15><l>// paid out by customer and branch</l>"
                "<l>transid=SINV</l><l>sourceframe=2</l><l>tablename=custmast</l><l>append=TRUE</l>"
                "<l>@custcode=custcode</l><l>@branch=branch</l><l>-paidout=amount, _currdecimal</l>"
                "<l>!invcount=x</l></a15><a16>True</a16><a17>TRUE</a17></mdtext>"
                "<mdbroken cat=\"mdmap\"><a15><l>transid=sinv</l><l>balance</l></a15></mdbroken></root>");
  });
  ASSERT_EQ(p.GetDefList().size(), 5u);
  const TDef& text = *p.GetDefList()[4];
  EXPECT_EQ(text.Transid, "sinv");
  EXPECT_TRUE(text.Append);
  EXPECT_TRUE(text.PostOnApprove);
  EXPECT_EQ(text.CompanyName, "");
  EXPECT_EQ(text.target, (std::vector<std::string>{"@custcode", "@branch", "-paidout", "+invcount"}));
  EXPECT_EQ(text.source, (std::vector<std::string>{"custcode", "branch", "amount", "__autodec"}));
  EXPECT_EQ(text.TargetTypes, "ccnn");

  // In the expression sets a broken line fails the load with the line.
  sinv->ExprSetList.Add("{mdmap}");
  sinv->ExprSetList.Add("transid=sinv");
  sinv->ExprSetList.Add("balance");
  TMDMap other;
  try {
    other.LoadDef(sinv);
    ADD_FAILURE() << "loaded";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Improper Map definitionbalance");
  }
}

TEST_P(MDMapTest, SaveEditAndDeletePostToTheMasterRows) {
  Poster();
  const double id = SaveNew({It("C1", "30", "t", "A", "01/03/2024"),
                             It("C1", "50", "t", "B", "05/03/2024"),
                             It("C2", "20", "f", "C", "02/03/2024")});
  // Two rows of one customer merge into one update; the inactive row adds nothing.
  EXPECT_EQ(Master("BALANCE", "C1"), 180);
  EXPECT_EQ(Master("MAXAMT", "C1"), 50);
  EXPECT_EQ(Master("MINAMT", "C1"), 30);
  EXPECT_EQ(MasterText("LASTITEM", "C1"), "B");
  EXPECT_NE(MasterText("LASTDATE", "C1").find("2024-03-05"), std::string::npos);
  EXPECT_EQ(Master("BALANCE", "C2"), 0);
  EXPECT_EQ(MasterText("MAXAMT", "C2"), "<null>");
  EXPECT_EQ(Master("INVCOUNT", "C1"), 2);  // Inc counts every row of a new transaction
  EXPECT_EQ(Master("INVCOUNT", "C2"), 1);

  struct Step {
    const char* name;
    std::function<void(TStoreData&)> change;
    double c1, c2, c1count;
  };
  const Step steps[] = {
      {"value 30 -> 40 adds the difference",
       [](TStoreData& s) { s.SubmitValue("amount", 1, "40", "", 0, 0, 0); }, 190, 0, 2},
      {"row 2 moves from C1 to C2",
       [](TStoreData& s) { s.SubmitValue("custcode", 2, "C2", "", 0, 0, 0); }, 140, 50, 1},
      {"control t -> f reverses the old value",
       [](TStoreData& s) { s.SubmitValue("active", 1, "f", "", 0, 0, 0); }, 100, 50, 1},
      {"control f -> t adds the whole value",
       [](TStoreData& s) { s.SubmitValue("active", 3, "t", "", 0, 0, 0); }, 100, 70, 1},
  };
  for (const Step& step : steps) {
    TStoreData& s = Load(id);
    step.change(s);
    Post(s);
    EXPECT_EQ(Master("BALANCE", "C1"), step.c1) << step.name;
    EXPECT_EQ(Master("BALANCE", "C2"), step.c2) << step.name;
    // Edits count nothing; a moved row takes its count along.
    EXPECT_EQ(Master("INVCOUNT", "C1"), step.c1count) << step.name;
  }

  // Deleting reverses every active row; Replace without InitOnDel keeps its value.
  DeleteAndPost(Load(id));
  EXPECT_EQ(Master("BALANCE", "C1"), 100);
  EXPECT_EQ(Master("BALANCE", "C2"), 0);
  EXPECT_EQ(MasterText("LASTITEM", "C1"), "B");
  EXPECT_EQ(md->GetDataList().size(), 0u);
}

TEST_P(MDMapTest, RemovingTheHighestOrLowestRowRecomputesTheColumnFromTheDetails) {
  Poster();
  const double first = SaveNew({It("C1", "30", "t", "A", "01/03/2024")});
  const double second = SaveNew({It("C1", "80", "t", "B", "09/03/2024"), It("C1", "10", "t", "X", "02/03/2024")});
  EXPECT_EQ(Master("MAXAMT", "C1"), 80);
  EXPECT_EQ(Master("MINAMT", "C1"), 10);
  // Removing the row with 80 (held by the master as 80.00) finds 30 among the
  // rows left; removing 10 finds 30 too.
  DeleteAndPost(Load(second));
  EXPECT_EQ(Master("MAXAMT", "C1"), 30);
  EXPECT_EQ(Master("MINAMT", "C1"), 30);
  EXPECT_NE(MasterText("LASTDATE", "C1").find("2024-03-01"), std::string::npos);
  // An empty column takes the first value also when it is negative.
  SaveNew({It("C2", "-5", "t", "N", "03/03/2024"), It("C2", "-7", "t", "M", "04/03/2024")});
  EXPECT_EQ(Master("MAXAMT", "C2"), -5);
  EXPECT_EQ(Master("MINAMT", "C2"), -7);
  // Removing a row that does not hold the highest value changes nothing.
  const double third = SaveNew({It("C1", "5", "t", "Y", "01/01/2024")});
  TStoreData& t = Load(third);
  EXPECT_EQ(Master("MINAMT", "C1"), 5);
  t.DeleteRow(2, 1);
  Post(t);
  EXPECT_EQ(Master("MAXAMT", "C1"), 30);
  EXPECT_EQ(Master("MINAMT", "C1"), 30);
  EXPECT_GT(first, 0);
}

TEST_P(MDMapTest, PickedKeysIncDecAndAppendingTextMaps) {
  Poster([](std::string& xml) {
    xml.replace(xml.find("</root>"), 7,
                "<mdtext cat=\"mdmap\"><a15><l>transid=sinv</l><l>sourceframe=2</l>"
                "<l>tablename=custmast</l><l>append=true</l><l>@custcode=item</l>"
                "<l>@branch=branch</l><l>+paidout=amount,2</l><l>!invcount=x</l></a15></mdtext></root>");
  });
  // Row 1 keys custmast by the picked record's id; rows 2 and 3 name item
  // codes no master row has: the appending map inserts each, with its own id.
  const double id = SaveNew(
      {It("C2", "25", "t", "C1", "", 1), It("C2", "15", "t", "NEW", ""), It("C2", "9", "t", "NEW2", "")});
  EXPECT_EQ(Master("PAIDOUT", "C1"), 25 + 25);  // the picked key and the appended map's key C1
  EXPECT_EQ(Count("CUSTMAST", "CUSTCODE = 'NEW'"), 1);
  EXPECT_EQ(Master("PAIDOUT", "NEW"), 15);
  EXPECT_EQ(Master("BALANCE", "NEW"), 0);    // numeric columns of an inserted row start at 0
  EXPECT_EQ(Master("INVCOUNT", "NEW"), -1);  // Dec
  EXPECT_EQ(Master("PAIDOUT", "NEW2"), 9);
  EXPECT_EQ(Count("CUSTMAST", "CUSTMASTID > 0 AND CUSTCODE IN ('NEW', 'NEW2')"), 2);
  // The new rows' empty old keys name no earlier master row: no row is
  // appended for an empty key.
  EXPECT_EQ(Count("CUSTMAST"), 4);
  TStoreData& s = Load(id);
  s.SubmitValue("amount", 2, "20", "", 0, 0, 0);
  Post(s);
  EXPECT_EQ(Master("PAIDOUT", "NEW"), 20);
  EXPECT_EQ(Master("INVCOUNT", "NEW"), -1);  // an edit adds no Dec
  EXPECT_EQ(Count("CUSTMAST"), 4);
}

// Without the schema table the form's maps cannot be placed: its save fails
// with that message and posts nothing, rather than commit without them.
TEST_P(MDMapTest, WithoutTheSchemaTableASaveWhoseMapsCannotRunFails) {
  Exec("DROP TABLE qvschema");
  Poster();
  const int rows = Count("SINVHDR");
  try {
    SaveNew({It("C1", "30", "t", "A", "01/03/2024")});
    ADD_FAILURE() << "saved";
  } catch (const QvException& e) {
    EXPECT_NE(e.Message().find("The master-detail maps of form sinv cannot run: the platform table qvschema"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(Count("SINVHDR"), rows);
  EXPECT_EQ(Master("BALANCE", "C1"), 100);
}

TEST_P(MDMapTest, TreeMastersPostTheSameDeltasToEveryAncestor) {
  Poster([](std::string& xml) {
    // Less entries through the text form, on the same tree, for active rows only.
    xml.replace(xml.find("</root>"), 7,
                "<mdless cat=\"mdmap\"><a15><l>transid=sinv</l><l>sourceframe=2</l>"
                "<l>tablename=acctmast</l><l>treeupdate=true</l><l>controlfield=active</l>"
                "<l>@acctmastid=acct</l><l>-credit=amount,2</l></a15></mdless></root>");
  });
  Exec("UPDATE ACCTMAST SET CREDIT = 0");
  SaveNew({It("", "30", "t", "", "", 0, "9"), It("", "12", "t", "", "", 0, "10"),
           It("", "1", "f", "", "", 0, "7")});
  struct Node {
    int id;
    double balance, credit;
  };
  // 9 and 10 hang under 7, 7 under 3; the ancestor list of 9 ends at the
  // column holding 0, and the table has no column past mparent3. Node 7's
  // own update has no credit entry (its row is inactive for that map): the
  // leaves' credit joins it by column.
  for (const Node& n : {Node{9, 30, -30}, Node{10, 12, -12}, Node{7, 43, -42}, Node{3, 43, -42}}) {
    EXPECT_EQ(Account(n.id), n.balance) << n.id;
    EXPECT_EQ(Number("select CREDIT from ACCTMAST where ACCTMASTID = " + std::to_string(n.id)), n.credit)
        << n.id;
  }
}

TEST_P(MDMapTest, AncestorUpdatesMarkGroupStatus) {
  Poster([](std::string& xml) {
    xml.replace(xml.find("</root>"), 7,
                "<mdst cat=\"mdmap\"><a15><l>transid=sinv</l><l>sourceframe=2</l>"
                "<l>tablename=acctmast</l><l>treeupdate=true</l><l>@acctmastid=acct</l>"
                "<l>*mstatus=active</l></a15></mdst></root>");
  });
  SaveNew({It("", "1", "i", "", "", 0, "9")});
  EXPECT_EQ(Scalar("select MSTATUS from ACCTMAST where ACCTMASTID = 9"), "i");
  EXPECT_EQ(Scalar("select MSTATUS from ACCTMAST where ACCTMASTID = 7"), "g");
  EXPECT_EQ(Scalar("select MSTATUS from ACCTMAST where ACCTMASTID = 3"), "g");
}

TEST_P(MDMapTest, AKeyOfSeveralMasterRowsGivesEachRowItsOwnDelta) {
  Exec("UPDATE CUSTMAST SET CUSTCODE = 'C1', BALANCE = 5 WHERE CUSTMASTID = 2");
  Poster();
  SaveNew({It("C1", "10", "t", "A", "")});
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTMASTID = 1"), 110);
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTMASTID = 2"), 15);
}

TEST_P(MDMapTest, PostOnApproveWaitsForTheApprovalUnderAWorkflow) {
  TMDMap& p = Poster([](std::string& xml) {
    for (size_t at = xml.find("<a16>False</a16></mdbal>"); at != std::string::npos; at = std::string::npos)
      xml.insert(at, "<a17>true</a17>");
  });
  ASSERT_TRUE(p.GetDefList()[0]->PostOnApprove);
  p.HasWorkFlow = true;
  const double id = SaveNew({It("C1", "30", "t", "A", "")});
  EXPECT_EQ(Master("BALANCE", "C1"), 100);
  // Approval posts every row's full value.
  TStoreData& s = Load(id);
  p.WorkFlow = "approve";
  InTransaction([&] {
    p.GetFieldData = [&](const std::string& n, int r, pFieldData d) { s.GetFieldData(n, r, d); };
    p.GetRowCount = [&](int f) { return s.GetRowCount(f); };
    p.SubmitOnApprove("SINV", false);
    p.DoUpdate();
  });
  EXPECT_EQ(Master("BALANCE", "C1"), 130);
  // Without a workflow the map posts on every save.
  p.HasWorkFlow = false;
  p.WorkFlow.clear();
  SaveNew({It("C1", "1", "t", "A", "")});
  EXPECT_EQ(Master("BALANCE", "C1"), 131);
}

TEST_P(MDMapTest, KeysAreSafeLiteralsOfTheirColumns) {
  TMDMap& p = Poster();
  const bool pg = Postgres();
  struct Case {
    std::string value, letter, literal;
  };
  const Case cases[] = {
      {"1,042", "n", "1042"},
      {" 12.50 ", "n", "12.5"},
      {"O'Brien \\ Co", "c", pg ? "'O''Brien \\ Co'" : "'O''Brien \\\\ Co'"},
      {"05/03/2024", "d", pg ? "timestamp '2024-03-05'" : "'2024-03-05'"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.SqlLiteral(c.value, c.letter, "custcode"), c.literal) << c.value;
  for (const char* bad : {"1 or 1=1", "12abc", "--"}) {
    try {
      p.SqlLiteral(bad, "n", "acct");
      ADD_FAILURE() << bad;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "Invalid number \"" + std::string(bad) + "\" in field acct of a master-detail map");
    }
  }
  // A text key with a quote and a backslash finds its master row on every engine.
  Exec(pg ? "INSERT INTO CUSTMAST (CUSTMASTID, CUSTCODE, BALANCE) VALUES (5, 'O''N\\1', 0)"
          : "INSERT INTO CUSTMAST (CUSTMASTID, CUSTCODE, BALANCE) VALUES (5, 'O''N\\\\1', 0)");
  SaveNew({It("O'N\\1", "7", "t", "A", "")});
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTMASTID = 5"), 7);
}

TEST_P(MDMapTest, TwoSessionsPostingToOneMasterRowBothCount) {
  // Each session has its own connection, form, store and poster; both save at
  // once and hold their transaction a while after posting.
  struct Session {
    std::unique_ptr<TDBManager> m;
    std::unique_ptr<TQvProvider> p;
    TStructDef* form = nullptr;
    std::unique_ptr<TMDMap> poster;
  };
  Session sessions[2];
  for (Session& one : sessions) {
    one.m = Connect();
    one.p = std::make_unique<TQvProvider>(one.m.get());
    one.form = &Form("sinv.xml", nullptr, one.p.get());
    one.poster = std::make_unique<TMDMap>();
    one.poster->LoadDef(one.form);
  }
  std::exception_ptr failures[2];
  const auto save = [&](int k) {
    Session& one = sessions[k];
    try {
      TStoreData s(one.form, one.form->Transid);
      s.UserName = "admin";
      s.SetPrimaryTableName(one.form->PrimaryTable);
      s.MDMap = one.poster.get();
      s.SubmitValue("docno", 1, "INV-" + std::to_string(k), "", 0, 0, 0);
      Put(s, 1, It("C1", "10"));
      InTransaction([&] {
        s.StoreTrans();
        one.poster->DoUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }, one.m.get());
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::thread first(save, 0), second(save, 1);
  first.join();
  second.join();
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);
  EXPECT_EQ(Master("BALANCE", "C1"), 120);
  EXPECT_EQ(Master("INVCOUNT", "C1"), 2);
}

QV_ON_EVERY_ENGINE(MDMapTest);

}  // namespace
}  // namespace qv::testing
