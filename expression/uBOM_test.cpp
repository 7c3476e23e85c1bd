// Bill-of-materials explosion and preparation on every engine, explosions of
// two sessions at once, and the lock statements per engine.
#include "expression/uBOM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "database/uDBManager.h"
#include "expression/uBizCalcLock.h"
#include "expression/uBizCalcTestFixture.h"

namespace qv {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// row_number continues from prmorderno, so a level opened with 2 numbers its rows 3, 4 and on.
// Sub-assemblies sort first because BuildBOM leaves a level at the first later row without hasbom.
// The text serves both as a query and as the source of an insert, so its columns must stand in
// bomtree's order.
constexpr const char* kCreateBom =
    "select (:prmorderno + row_number() over (order by b.hasbom desc, b.childid)) as orderno, "
    "b.parentid, b.childid, :prmbomid as bomid, 1 as parentqty, b.qty as childqty, :prmlevelno as "
    "levelno, b.effectivedate, b.rstatus, b.hasbom from bomsource b where b.parentid = :prmparentid "
    "order by b.hasbom desc, b.childid";

class BOMTest : public qv::testing::BizCalcTest {
 protected:
  // Gives a fresh TBOM on the manager passed in, which lets a test run a second session. Without
  // the definition GetBOMXML stays unset and ExplodeBOM asks the provider.
  std::unique_ptr<TBOM> NewBOM(TDBManager& manager, bool withDefinition = true) {
    auto bom = std::make_unique<TBOM>();
    bom->dbm = &manager;
    bom->qvp = provider.get();
    if (withDefinition)
      bom->GetBOMXML = [] {
        // ExplodeBOM takes ownership of the document, so a new one is made on each call.
        auto doc = std::make_unique<pugi::xml_document>();
        doc->append_child("root").append_child("xbom").append_child("createbom").text().set(kCreateBom);
        return doc;
      };
    return bom;
  }
  void Component(int parent, int child, int hasbom, double qty = 1) {
    Exec("insert into bomsource (parentid, childid, qty, hasbom) values (" + std::to_string(parent) +
         "," + std::to_string(child) + "," + FloatToText(qty) + "," + std::to_string(hasbom) + ")");
  }
  // The tree as one text in order: child, order number and level separated by bars, lines by
  // semicolons.
  std::string Tree(int bomid) {
    return Rows("select childid, orderno, levelno from bomtree where bomid = " + std::to_string(bomid) +
                " order by orderno");
  }
  void KeepTrace() {
    dbm->gf.DoDebug.SetActive(true);
    dbm->gf.DoDebug.bWriteFlag = false;
    dbm->gf.DoDebug.writelog = true;
  }
};

// Component 2 gets number 2 when its level is inserted and ends as 4, behind 11 and 12, which were
// 3 and 4 before the renumbering. The two spellings of the action show that its case does not
// matter.
TEST_P(BOMTest, ExplosionNumbersTheTreeDepthFirst) {
  Component(100, 1, 1);
  Component(100, 2, 0);
  Component(1, 11, 0);
  Component(1, 12, 0);
  Exec("insert into createbom (itemid, bomaction) values (100, 'NEW')");
  NewBOM(*dbm)->ExplodeBOM();
  EXPECT_EQ(Tree(100), "1|1|1;11|2|2;12|3|2;2|4|1");
  EXPECT_EQ(Rows("select count(*) from createbom"), "0");
  // Exploding again replaces the tree.
  Exec("insert into createbom (itemid, bomaction) values (100, 'new')");
  NewBOM(*dbm)->ExplodeBOM();
  EXPECT_EQ(Tree(100), "1|1|1;11|2|2;12|3|2;2|4|1");
}

TEST_P(BOMTest, CyclesAndMissingDefinitionsAreReportedAndTheRequestDropped) {
  KeepTrace();
  Component(200, 201, 1);
  Component(201, 200, 1);
  Exec("insert into createbom (itemid, bomaction) values (200, 'new')");
  NewBOM(*dbm)->ExplodeBOM();
  const auto& lines = dbm->gf.DoDebug.tracefile.Items();
  EXPECT_THAT(lines, Contains(HasSubstr("Cyclic reference encountered in BOMTree. Parent Id 200")));
  // 200 is inserted as a component of 201 before the path check finds it, so its row is there.
  EXPECT_EQ(Tree(200), "201|1|1;200|2|2");  // provisional numbers stay

  // One request for each path, since BuildBOM and ReviseBOM check the definition separately and
  // trace different lines.
  Exec("insert into createbom (itemid, bomaction) values (300, 'new'), (301, 'revise')");
  NewBOM(*dbm, false)->ExplodeBOM();  // the provider supplies no definition
  EXPECT_THAT(lines, Contains("Unable to find the xbom node in XML"));
  EXPECT_THAT(lines, Contains("xbom tag is not found in xml doc"));
  EXPECT_EQ(Rows("select count(*) from createbom"), "0");
}

TEST_P(BOMTest, ExplosionsOfTwoSessionsAtOnceKeepTheirTrees) {
  // Two items of 8 sub-assemblies with 3 parts each: 32 lines renumbered in
  // depth-first order (parts after a sub-assembly's first one are not walked
  // into), many statements for the other session to meet.
  std::string expected[2];
  // For item 1000 the text starts 1010|1|1;1011|2|2;1012|3|2;1013|4|2;1020|5|1. The ids of the two
  // items do not overlap, as the highest of the first is 1083.
  for (int n = 0; n < 2; ++n) {
    const int item = 1000 * (n + 1);
    int order = 0;
    for (int a = 1; a <= 8; ++a) {
      Component(item, item + 10 * a, 1);
      if (order) expected[n] += ";";
      ++order;
      expected[n] += std::to_string(item + 10 * a) + "|" + std::to_string(order) + "|1";
      for (int p = 1; p <= 3; ++p) {
        Component(item + 10 * a, item + 10 * a + p, 0);
        ++order;
        expected[n] += ";" + std::to_string(item + 10 * a + p) + "|" + std::to_string(order) + "|2";
      }
    }
  }
  auto other = NewManager();
  // A thread works through its own manager and makes a new TBOM each round. ExplodeBOM takes
  // whatever rows CreateBOM shows it, so a session may also rebuild the other's item; the expected
  // tree is the same either way.
  const auto explode = [&](TDBManager* manager, int item) {
    for (int round = 0; round < 8; ++round) {
      auto q = manager->GetXDS();
      q->SetSqlText("insert into createbom (itemid, bomaction) values (" + std::to_string(item) + ", 'new')");
      q->execsql();
      NewBOM(*manager)->ExplodeBOM();
    }
  };
  std::thread first(explode, dbm.get(), 1000), second(explode, other.get(), 2000);
  // Both threads must end before the trees are read, because the first one uses dbm too.
  first.join();
  second.join();
  EXPECT_EQ(Tree(1000), expected[0]);
  EXPECT_EQ(Tree(2000), expected[1]);
}

TEST_P(BOMTest, PreparationKeepsTheVersionsInForceForThisSession) {
  // As of 1 January 2024, 31 keeps its 2023 version, 32 is still to come and takes 321 along, 33
  // is deleted and takes 331 along, and 34 stays.
  const char* lines[] = {
      "(1, 300, 31, 300, 1, '2023-06-01', '')",  "(1, 300, 31, 300, 1, '2024-03-01', '')",
      "(2, 300, 32, 300, 1, '2024-06-01', '')",  "(3, 32, 321, 300, 2, '2023-01-01', '')",
      "(4, 300, 33, 300, 1, '2023-01-01', 'd')", "(5, 33, 331, 300, 2, '2023-01-01', '')",
      "(6, 300, 34, 300, 1, '2023-01-01', '')",  "(1, 400, 41, 400, 1, '2023-01-01', '')"};
  for (const char* line : lines)
    Exec(std::string("insert into bomtree (orderno, parentid, childid, bomid, levelno, effectivedate, rstatus) values ") + line);
  Exec("insert into prepbom (orderno, parentid, childid, bomid, levelno, connectno) values (9, 300, 99, 300, 1, 8)");
  // The rows prepared below are tagged 7, so the row tagged 8 above has to survive.
  dbm->gf.SesCount = 7;
  auto bom = NewBOM(*dbm);
  bom->PrepareBOM("prepbom", "300", EncodeDateTime(2024, 1, 1));
  EXPECT_EQ(Rows("select childid, orderno, levelno from prepbom where connectno = 7 and bomid = 300 order by orderno"),
            "300|1|1;31|2|2;34|7|2");
  EXPECT_EQ(Rows("select childid from prepbom where connectno = 8"), "99");
  bom->PrepareBOM("prepbom", " SELECT distinct bomid from bomtree where bomid = 400", EncodeDateTime(2024, 1, 1));
  EXPECT_EQ(Rows("select childid, orderno, levelno from prepbom where connectno = 7 and bomid = 400 order by orderno"),
            "400|1|1;41|2|2");
}

// PostgreSQL's transaction lock ends with the transaction, so its release text is empty; GET_LOCK
// belongs to the connection and needs RELEASE_LOCK. The other engines lock by setting a row of
// qvcalclocks to its own value, which has no release statement either.
TEST(BizCalcLockSql, EachEngineHasItsLock) {
  EXPECT_THAT(TBizCalcLock::AcquireSql("postgre", false, "qv_bomtree", 600), HasSubstr("select pg_advisory_lock("));
  EXPECT_THAT(TBizCalcLock::AcquireSql("postgre", true, "qv_bomtree", 600), HasSubstr("select pg_advisory_xact_lock("));
  EXPECT_EQ(TBizCalcLock::ReleaseSql("postgre", true, "qv_bomtree"), "");
  EXPECT_EQ(TBizCalcLock::AcquireSql("mariadb", false, "qv_bomtree", 600), "select GET_LOCK('qv_bomtree', 600)");
  EXPECT_EQ(TBizCalcLock::ReleaseSql("mysql", true, "qv_bomtree"), "select RELEASE_LOCK('qv_bomtree')");
  for (const char* engine : {"oracle", "ms sql", "access"}) {
    EXPECT_EQ(TBizCalcLock::AcquireSql(engine, true, "qv_mrptable", 600),
              "update qvcalclocks set lockname = lockname where lockname = 'qv_mrptable'")
        << engine;
    EXPECT_EQ(TBizCalcLock::ReleaseSql(engine, true, "qv_mrptable"), "") << engine;
  }
}

QV_ON_EVERY_ENGINE(BOMTest);

}  // namespace
}  // namespace qv
