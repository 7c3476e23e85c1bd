// The tree tables of the account form (acc) on every engine: orders, levels
// and links as nodes come and go, the refusals the pipeline raises from
// duplicate and isChildExists, node moves, the link rebuild, the lock texts
// of the other engines, and two sessions adding nodes at once.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "transaction/uPostingTestFixture.h"
#include "transactionengine/uTreeObj.h"

namespace qv::testing {
namespace {

class TreeObjTest : public PostingTest {
 protected:
  void SetUp() override {
    PostingTest::SetUp();
    if (IsSkipped()) return;
    tree = NewTree(*dbm);
  }
  std::unique_ptr<TTreeObj> NewTree(TDBManager& m) {
    auto t = std::make_unique<TTreeObj>();
    t->DBM = &m;
    t->TreeTable = "acctree";
    t->TreeLink = "acctreelink";
    return t;
  }
  // Adds node `id` (record 1000 + id) under `parent` in a transaction of its own.
  void Add(double id, double parent, const std::string& name = "") {
    InTransaction([&] {
      tree->TreeAdd(name.empty() ? "n" + std::to_string(static_cast<int>(id)) : name, "i", "acc",
                    "accounts", "accname", parent, id, 1000 + id);
    });
  }
  // treeid -> "order/level", and the link rows as "parent>child" in order.
  std::map<int, std::string> Nodes() {
    std::map<int, std::string> out;
    auto rows = project->Raw().Query("select treeid, treeorder, treelevel from acctree");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      out[std::stoi(rows->Text(0))] =
          std::to_string(std::stoi(rows->Text(1))) + "/" + std::to_string(std::stoi(rows->Text(2)));
    }
    return out;
  }
  std::string Links(int child) {
    auto rows = project->Raw().Query("select parent from acctreelink where child = " +
                                     std::to_string(child) + " order by parent");
    std::string out;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      out += std::to_string(std::stoi(rows->Text(0))) + ",";
    }
    return out;
  }
  // True when the orders are 1..n, each once.
  bool GapFree() {
    auto rows = project->Raw().Query("select treeorder from acctree order by treeorder");
    int expected = 1;
    for (rows->First(); !rows->Eof(); rows->Next())
      if (std::stoi(rows->Text(0)) != expected++) return false;
    return true;
  }

  std::unique_ptr<TTreeObj> tree;
};

TEST_P(TreeObjTest, NodesKeepADepthFirstGapFreeListingWithTheirLinks) {
  Add(1, 0);
  EXPECT_EQ(Nodes(), (std::map<int, std::string>{{1, "1/1"}}));  // the first node of an empty tree
  EXPECT_EQ(Links(1), "");
  Add(2, 1);
  Add(3, 2);
  Add(4, 3);  // level 4: three links
  EXPECT_EQ(Links(4), "1,2,3,");
  Add(5, 0);  // a top node goes after the last node
  // Parent 1 at order 1 has descendants at 2 to 4: the new child follows them
  // and node 5 moves down.
  Add(6, 1);
  EXPECT_EQ(Nodes(), (std::map<int, std::string>{
                         {1, "1/1"}, {2, "2/2"}, {3, "3/3"}, {4, "4/4"}, {6, "5/2"}, {5, "6/1"}}));
  Add(7, 6);  // a childless parent at order 5: the child takes 6
  EXPECT_EQ(Nodes()[7], "6/3");
  EXPECT_EQ(Nodes()[5], "7/1");
  EXPECT_EQ(Links(7), "1,6,");

  // duplicate ignores case within one parent only; isChildExists by record.
  EXPECT_TRUE(tree->duplicate("N2", 1));
  EXPECT_FALSE(tree->duplicate("n2", 6));
  EXPECT_TRUE(tree->isChildExists(0, 1002));
  EXPECT_FALSE(tree->isChildExists(0, 1004));

  // Deleting the node at order 4 moves every later node up one and drops its links.
  InTransaction([&] { tree->TreeDel(0, 0, 1004); });
  EXPECT_EQ(Nodes(), (std::map<int, std::string>{
                         {1, "1/1"}, {2, "2/2"}, {3, "3/3"}, {6, "4/2"}, {7, "5/3"}, {5, "6/1"}}));
  EXPECT_EQ(Links(4), "");
  EXPECT_TRUE(GapFree());

  // A record without a node neither has children nor moves any order.
  EXPECT_FALSE(tree->isChildExists(0, 4711));
  InTransaction([&] { tree->TreeDel(0, 0, 4711); });
  EXPECT_TRUE(GapFree());
  EXPECT_EQ(Nodes().size(), 6u);

  // The link table is rebuilt from the orders.
  Exec("delete from acctreelink");
  EXPECT_EQ(tree->FixTreeLink(), "Finished successfully");
  EXPECT_EQ(Links(3), "1,2,");
  EXPECT_EQ(Links(7), "1,6,");
  EXPECT_EQ(tree->GetPRecordid(7), 1007);
  EXPECT_EQ(tree->GetPRecordid(99), 0);
}

TEST_P(TreeObjTest, SortNMovesANodeWithItsDescendantsBeforeItsSibling) {
  Add(1, 0, "A");
  Add(2, 1, "B");
  Add(3, 2, "B1");
  Add(4, 1, "C");
  Add(5, 1, "D");
  Add(6, 5, "D1");
  // Up: D (with D1) goes before B.
  InTransaction([&] { tree->SortN("D", "B", 5, 1, "A", ""); });
  EXPECT_EQ(Nodes(), (std::map<int, std::string>{
                         {1, "1/1"}, {5, "2/2"}, {6, "3/3"}, {2, "4/2"}, {3, "5/3"}, {4, "6/2"}}));
  // Down: D goes back before C.
  InTransaction([&] { tree->SortN("D", "C", 5, 1, "A", ""); });
  EXPECT_EQ(Nodes(), (std::map<int, std::string>{
                         {1, "1/1"}, {2, "2/2"}, {3, "3/3"}, {5, "4/2"}, {6, "5/3"}, {4, "6/2"}}));
  // Top nodes are children of "Root".
  Add(7, 0, "Z");
  InTransaction([&] { tree->SortN("Z", "A", 7, 0, "Root", ""); });
  EXPECT_EQ(Nodes()[7], "1/1");
  EXPECT_EQ(Nodes()[1], "2/1");
  EXPECT_TRUE(GapFree());
}

TEST_P(TreeObjTest, LockAndSiblingStatementsPerEngine) {
  struct Case {
    const char* db;
    const char* forupdate;
    const char* sqlNull;
    std::string lock, lockFrom, sibling;
  };
  const std::string join = "select a.treeorder from acctree a left join acctree b on a.parent = b.treeid "
                           "where a.name='O''B' and ";
  const Case cases[] = {
      {"ms sql", " with(holdlock,rowlock) ", "isnull", "select * from acctree with(holdlock,rowlock) ",
       "select * from acctree with(holdlock,rowlock)  where treeorder>=5", join + "isnull(b.name,'Root')='Root'"},
      {"access", "", "nvl", "", "", join + "nvl(b.name,'Root')='Root'"},
      {"oracle", " for update", "nvl", "select * from acctree for update",
       "select * from acctree where treeorder>=5 for update", join + "nvl(b.name,'Root')='Root'"},
      {"postgre", " for update", "coalesce", "select * from acctree for update",
       "select * from acctree where treeorder>=5 for update", join + "coalesce(b.name,'Root')='Root'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTreeObj::LockRowsSql(c.db, c.forupdate, "acctree", 0), c.lock) << c.db;
    EXPECT_EQ(TTreeObj::LockRowsSql(c.db, c.forupdate, "acctree", 5), c.lockFrom) << c.db;
    EXPECT_EQ(TTreeObj::SiblingOrderSql(c.db, c.sqlNull, "acctree", "O'B", "Root"), c.sibling) << c.db;
  }
}

TEST_P(TreeObjTest, TheTreeFormAddsANodePerNewRecordAndRefusesWhatThePipelineRefuses) {
  TStructDef& acc = Form("acc.xml");
  ASSERT_EQ(acc.tree, "acc");
  const auto saveNode = [&](const std::string& name, double parentRecord) {
    TStoreData& s = NewStore(acc);
    s.SubmitValue("accname", 1, name, "", 0, 0, 0);
    const double parentNode = parentRecord ? Number("select treeid from acctree where recordid = " +
                                                    std::to_string(static_cast<long long>(parentRecord)))
                                           : 0;
    s.SubmitValue("treeparentid", 1, parentNode ? std::to_string(static_cast<long long>(parentNode)) : "",
                  "", 0, 0, 0);
    double id = 0;
    InTransaction([&] {
      s.StoreTrans();
      id = s.LastSavedRecordId;
      // What the save does for a new record of a tree form.
      const double parent = dbm->gf.strtofloatz(s.GetFieldValue("treeparentid", 1));
      const std::string node = s.GetFieldValue(acc.primaryfield, 1);
      if (tree->duplicate(node, parent)) throw QvException("Unable to Create Node");
      tree->TreeAdd(node, "i", acc.Transid, acc.PrimaryTable, acc.primaryfield, parent,
                    dbm->Gen_id(dbm->Connection), id);
    });
    return id;
  };
  const double root = saveNode("Assets", 0);
  const double bank = saveNode("Banks", root);
  EXPECT_EQ(Count("acctree"), 2);
  EXPECT_EQ(Scalar("select name from acctree where recordid = " + std::to_string(static_cast<long long>(bank))),
            "Banks");
  try {
    saveNode("BANKS", root);
    ADD_FAILURE() << "saved";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Unable to Create Node");
  }
  EXPECT_EQ(Count("accounts"), 2);  // the refused save rolled back
  EXPECT_TRUE(tree->isChildExists(0, root));
  EXPECT_FALSE(tree->isChildExists(0, bank));
}

TEST_P(TreeObjTest, TwoSessionsAddingNodesAtOnceKeepTheOrdersUniqueAndGapFree) {
  // Each round: both sessions open a transaction, add a node at the same
  // moment and hold their transaction a while before committing.
  struct Round {
    const char* name;
    double parent;
  };
  const Round rounds[] = {{"empty tree", 0}, {"top level", 0}, {"under one parent", 1}};
  auto second = Connect();
  auto otherTree = NewTree(*second);
  double next = 1;
  for (const Round& round : rounds) {
    for (int turn = 0; turn < 3; ++turn) {
      const double a = next++, b = next++;
      std::exception_ptr failures[2];
      const auto session = [&](int k, TTreeObj* t, TDBManager* m, double id) {
        try {
          InTransaction([&] {
            t->TreeAdd("n" + std::to_string(static_cast<int>(id)), "i", "acc", "accounts", "accname",
                       round.parent, id, 1000 + id);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
          }, m);
        } catch (...) {
          failures[k] = std::current_exception();
        }
      };
      std::thread one(session, 0, tree.get(), dbm.get(), a);
      std::thread two(session, 1, otherTree.get(), second.get(), b);
      one.join();
      two.join();
      for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
      EXPECT_TRUE(GapFree()) << round.name << " turn " << turn;
    }
  }
  EXPECT_EQ(Count("acctree"), static_cast<int>(next - 1));
  EXPECT_EQ(Count("acctree", "parent = 1"), 6);
}

QV_ON_EVERY_ENGINE(TreeObjTest);

}  // namespace
}  // namespace qv::testing
