// Posting SQL results and report rows on every test engine: records per run
// of equal group values, refused groups going on or ending the run as asked,
// failures raised to the caller, the report files and the scheduler's log.
#include <gtest/gtest.h>

#include "expression/uDunmereEval.h"
#include "import/uImport.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

struct SrcRow {
  int seq;
  std::string grp, item, qty, total;
};

class SqlPostImportTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    // The order's total must be given, so that a row without one is refused.
    Publish("ord", "../dbcall/ord.xml", [](std::string& text) {
      const size_t at = text.find("<a9>True</a9>", text.find("<a1>total</a1>"));
      text.replace(at, 13, "<a9>False</a9>");
    });
    dbm->gf.DoDebug.filename = (startPath / "trace.txt").string();  // the traced runs write here
    Exec("create table srcrows (seq numeric(5), grp varchar(10), item varchar(40), qty numeric(10,3), "
         "total numeric(14,2))");
  }
  void Source(const std::vector<SrcRow>& rows) {
    Exec("delete from srcrows");
    for (const SrcRow& r : rows)
      Exec("insert into srcrows values (" + std::to_string(r.seq) + ", '" + r.grp + "', '" + r.item + "', " +
           r.qty + ", " + (r.total.empty() ? "null" : r.total) + ")");
  }
  void NoOrders() {
    Exec("delete from ORDITEMS");
    Exec("delete from ORDHDR");
  }
  std::unique_ptr<TImport> Importer(const std::string& map) {
    auto i = std::make_unique<TImport>(provider.get());
    for (const std::string& entry : SplitAt(map, '|')) i->CSFList.Add(entry);
    return i;
  }
  std::string Remarks() { return project->Rows("select REMARK from ORDHDR order by ORDHDRID"); }

  static constexpr const char* kOrderMap = "remark=grp|total=total|custcode=+{C1}|item=item|qty=qty";
};

// Rows of equal group values that follow each other are one record; an
// unordered result starts a new record at every change, a result without a
// group field makes one record per row. The report sums the run up.
TEST_P(SqlPostImportTest, ResultRowsBecomeOneRecordPerRunOfEqualGroupValues) {
  Source({{1, "A", "pen", "2", "10"}, {2, "A", "ink", "3", "10"}, {3, "B", "cap", "1", "5"},
          {4, "A", "nib", "5", "7"}});
  const struct {
    const char* group;
    const char* order;
    const char* remarks;
    const char* secondItems;
  } cases[] = {
      {"grp", "seq", "A|B|A", "ink"},
      {"grp", "grp, seq", "A|B", "ink|nib"},
      {"", "seq", "A|A|B|A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " by " + c.order);
    NoOrders();
    auto imp = Importer(kOrderMap);
    imp->ReadFromSqlResult("select grp, item, qty, total from srcrows order by " + std::string(c.order), "ord",
                           c.group, "", "");
    EXPECT_EQ(Remarks(), c.remarks);
    EXPECT_EQ(Count("ORDITEMS"), 4);
    EXPECT_EQ(project->Rows("select ITEM from ORDITEMS where ORDITEMSROW > 1 order by ORDITEMSID"), c.secondItems);
    EXPECT_EQ(imp->curLine, 4);
    EXPECT_EQ(imp->errLine, 0);
  }
  EXPECT_EQ(ReadBack("ordpost.txt"),
            "Summary\n---------------\nNo of Records from SQL Result : 4\nNo of Records imported : 4\n"
            "No of Records Updated : 0\nNo of Records not imported : 0\n");
  EXPECT_EQ(Number("select max(recordcount) from importdatadetails"), 4);
}

// A refused record is reported and the rows go on, unless breakonerror asks
// to stop at the first one: whether the call is traced changes nothing.
TEST_P(SqlPostImportTest, ARefusedRecordEndsTheRunOnlyWhenBreakonerrorAsks) {
  Source({{1, "A", "pen", "2", "10"}, {2, "B", "ink", "3", ""}, {3, "C", "cap", "1", "5"}});
  const struct {
    bool breakOnError, traced;
    const char* remarks;
  } cases[] = {
      {false, false, "A|C"},
      {false, true, "A|C"},
      {true, false, "A"},
      {true, true, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.breakOnError ? "break" : "go on") + (c.traced ? ", traced" : ""));
    NoOrders();
    dbm->gf.DoDebug.SetActive(c.traced);
    auto imp = Importer(kOrderMap);
    imp->breakonerror = c.breakOnError;
    imp->ReadFromSqlResult("select grp, item, qty, total from srcrows order by seq", "ord", "", "", "");
    dbm->gf.DoDebug.SetActive(false);
    EXPECT_EQ(Remarks(), c.remarks);
    EXPECT_EQ(imp->errLine, 1);
    EXPECT_EQ(imp->curLine, c.breakOnError ? 2 : 3);
  }
  EXPECT_EQ(ReadBack("ordpost.txt"),
            "Summary\n---------------\nNo of Records from SQL Result : 2\nNo of Records imported : 1\n"
            "No of Records Updated : 0\nNo of Records not imported : 1\n"
            "Details\n-----------\n"
            "Error at Transactions no : 2\nRow No : 1\nField : total\nValue : 0\nReason : Invalid data\n"
            "Error Message : Total* cannot be left empty.\n \n");
}

// A group whose primary value is stored already updates that record.
TEST_P(SqlPostImportTest, APrimaryFieldTurnsARecordIntoAnUpdate) {
  Source({{1, "A", "pen", "2", "10"}, {2, "B", "ink", "3", "4"}});
  auto first = Importer("remark=grp|total=total|custcode=+{C1}|item=item");
  first->ReadFromSqlResult("select grp, item, total from srcrows order by seq", "ord", "", "remark", "");
  Exec("update srcrows set total = 99 where grp = 'B'");
  auto again = Importer("remark=grp|total=total|custcode=+{C1}|item=item");
  again->ReadFromSqlResult("select grp, item, total from srcrows order by seq", "ord", "", "remark", "");
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Number("select TOTAL from ORDHDR where REMARK = 'B'"), 99);
  EXPECT_EQ(again->sucLine, 0);
  EXPECT_NE(ReadBack("ordpost.txt").find("No of Records Updated : 2\n"), std::string::npos);
}

// Whatever ends a run raises its message to the caller; the report keeps
// what was written, without a summary, and an earlier report is gone.
TEST_P(SqlPostImportTest, AFailedRunRaisesAndLeavesNoSummary) {
  Source({{1, "A", "pen", "2", "10"}});
  TDbCall& source = Engine("ord");
  const struct {
    const char* sql;
    const char* map;
    bool userTask;
    const char* message;
  } cases[] = {
      {"select grp from nosuchtable", "remark=grp", false, ""},
      {"select grp as nosuch from srcrows", "", true, "nosuch not found in structure"},
      {"select grp from srcrows", "nofield=grp", false, "nofield not found in structure"},
      {"select grp from srcrows", "remark", false, "Import map entry 'remark' has no \"=\" (target=source)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    WriteFile("ordpost.txt", "earlier run");
    auto imp = Importer(c.map);
    imp->AsUserDefinedTask = c.userTask;
    if (c.userTask) imp->MainValidate = source.Validate;
    std::string raised = "<none>";
    try {
      imp->ReadFromSqlResult(c.sql, "ord", "", "", "");
    } catch (const QvException& x) {
      raised = x.what();
    }
    if (*c.message) {
      EXPECT_EQ(raised, c.message);
    } else {
      EXPECT_NE(raised, "<none>");
    }
    EXPECT_NE(ReadBack("ordpost.txt").rfind("Summary", 0), 0u);
    EXPECT_EQ(ReadBack("ordpost.txt").find("earlier run"), std::string::npos);
  }
  EXPECT_EQ(Count("ORDHDR"), 0);
}

// The scheduler's runs add their blocks to its log, made with its folder.
TEST_P(SqlPostImportTest, ScheduledRunsAppendToTheSchedulersLog) {
  Source({{1, "A", "pen", "2", "10"}, {2, "B", "ink", "3", ""}});
  for (int run = 0; run < 2; ++run) {
    auto imp = Importer(kOrderMap);
    imp->isScheduled = true;
    imp->schActName = "nightly";
    imp->ReadFromSqlResult("select grp, item, qty, total from srcrows order by seq", "ord", "", "", "");
  }
  const std::string log = ReadBack("VozEza/autolog.txt");
  const std::string block =
      "Executing the action nightly from scheduler\n"
      "========================================================\n"
      "Error at Transactions no : 2\nRow No : 1\nField : total\nValue : 0\nReason : Invalid data\n"
      "Error Message : Total* cannot be left empty.\n \n"
      "Summary\n---------------\nNo of Records from SQL Result : 2\nNo of Records imported : 1\n"
      "No of Records Updated : 0\nNo of Records not imported : 1\n";
  ASSERT_EQ(log.rfind("\n\n", 0), 0u) << log;
  const size_t first = log.find(block);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(block, first + block.size()), std::string::npos) << log;
  EXPECT_EQ(log.find("Details"), std::string::npos);
  EXPECT_FALSE(FileThere("ordpost.txt"));
}

// Report rows arrive one by one through GetIViewRow; the map names their
// columns (by default every column feeds the field of its name). A refused
// group is reported and the rows go on; a source that is no column, a run
// without a map and a group field that is no column end the run.
TEST_P(SqlPostImportTest, ReportRowsArePostedByTheirMap) {
  const std::vector<std::vector<std::string>> report = {
      {"A", "pen", "2", "10", "C1"}, {"A", "ink", "3", "10", "C1"}, {"B", "cap", "1", "", "C1"},
      {"C", "nib", "4", "6", "C1"}};
  const std::string columns = "remark,item,qty,total,custcode,";
  const auto feed = [&](TImport& imp, size_t rows, const std::string& names) {
    imp.GetColNames = [names] { return names; };
    imp.GetIViewRow = [&report, rows](int row, TStringList& cols, TStringList& values) {
      if (row < 1 || static_cast<size_t>(row) > rows) return;
      for (int n = 1; n <= 5; ++n) cols.Add(TGeneralFunctions::GetNthString("REMARK,Item,qty,total,custcode", n));
      for (const std::string& v : report[static_cast<size_t>(row) - 1]) values.Add(v);
    };
  };
  const struct {
    const char* group;
    const char* map;
    const char* remarks;
    int refused;
  } cases[] = {
      {"remark", "", "A|C", 1},
      {"", "remark=remark,total=total,custcode=+{C1},item=item", "A|A|C", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    NoOrders();
    dbm->gf.DoDebug.SetActive(true);
    TImport imp(provider.get());
    feed(imp, report.size(), columns);
    imp.ReadFromIviewRows("ord", c.group, "", c.map);
    dbm->gf.DoDebug.SetActive(false);
    EXPECT_EQ(Remarks(), c.remarks);
    EXPECT_EQ(imp.errLine, c.refused);
    EXPECT_EQ(imp.curLine, 4);
  }
  const std::string posted = ReadBack("ordpost.txt");
  EXPECT_EQ(posted.rfind("\nExecuting PostFromIView.\n========================\nSummary\n---------------\n"
                         "No of Records from IView : 4\nNo of Records imported : 3\nNo of Records Updated : 0\n"
                         "No of Records not imported : 1\nDetails\n-----------\nError at Transactions no : 3\n",
                         0),
            0u)
      << posted;

  const struct {
    const char* group;
    const char* map;
    const char* names;
    const char* message;
  } failures[] = {
      {"", "remark=nosuch", "", "'nosuch' not found in structure"},
      {"", "", "", "Source/Target mapping not defined"},
      {"grp", "remark=remark", "", "Group field grp is not a column of the report"},
  };
  for (const auto& f : failures) {
    TImport imp(provider.get());
    feed(imp, report.size(), f.names);
    std::string raised = "<none>";
    try {
      imp.ReadFromIviewRows("ord", f.group, "", f.map);
    } catch (const QvException& x) {
      raised = x.what();
    }
    EXPECT_EQ(raised, f.message);
  }

  TImport none(provider.get());
  feed(none, 0, columns);
  none.ReadFromIviewRows("ord", "remark", "", "");
  EXPECT_EQ(ReadBack("ordpost.txt"),
            "\nExecuting PostFromIView.\n========================\nSummary\n---------------\n"
            "No of Records from IView : 0\nNo of Records imported : 0\nNo of Records Updated : 0\n"
            "No of Records not imported : 0\n");
}

// The targets an SQL post made from a source record: gone from the result,
// each is deleted in a transaction of its own or under a savepoint of the
// caller's; one that cannot go (another session holds it) stays and the
// run goes on. The others are updated in place.
TEST_P(SqlPostImportTest, VanishedTargetsGoEachOnItsOwn) {
  for (const bool callersTransaction : {false, true}) {
    SCOPED_TRACE(callersTransaction ? "in the caller's transaction" : "alone");
    Exec("delete from DLVLOG");
    Exec("delete from qvtranscontrol");
    TDbCall& source = Engine("ord");
    PutOrder(source, "C1", "30", {{"a", "1", "10", "f"}, {"b", "2", "10", "f"}, {"c", "3", "10", "f"}});
    ASSERT_EQ(Save(source), "");
    const std::string id = IdText(source.LastSavedId);
    const auto post = [&] {
      TImport imp(provider.get());
      imp.AsUserDefinedTask = true;
      imp.actSqlpost = true;
      imp.MainValidate = source.Validate;
      imp.PrimaryId = source.LastSavedId;
      imp.SQLName = "it's";
      imp.ReadFromSqlResult("select item as note, qty * 10 as dlvid from orditems where ordhdrid = :recordid",
                            "dlvlog", "", "note", "");
    };
    post();
    const std::string targets = "select NOTE, DLVID from DLVLOG where SOURCEID = " + id +
                                " and MAPNAME = 'it''s' order by NOTE";
    EXPECT_EQ(project->Rows(targets), "a/10|b/20|c/30");
    Exec("insert into qvtranscontrol (username, sessionid, transid, recordid) select 'other', 's-other', "
         "'dlvlog', DLVLOGID from DLVLOG where NOTE = 'b'");
    Exec("delete from ORDITEMS where ITEM <> 'c'");
    Exec("update ORDITEMS set QTY = 4 where ITEM = 'c'");
    if (callersTransaction) dbm->StartTransaction("proj");
    post();
    if (callersTransaction) dbm->Commit("proj");
    EXPECT_EQ(project->Rows(targets), "b/20|c/40");
  }
}

// The map from a map string or from the report's columns; one record posted
// from the values of a parser.
TEST_P(SqlPostImportTest, MapListsAndARecordFromParserValues) {
  TImport imp(provider.get());
  imp.GetColNames = [] { return std::string("remark,total,,item,"); };
  const std::pair<const char*, const char*> maps[] = {
      {"", "remark=remark|total=total"},
      {"remark=note,total=+{5},,item=x", "remark=note|total=+{5}"},
  };
  for (const auto& [map, want] : maps) {
    imp.GetMapList(map);
    EXPECT_EQ(Joined(imp.CSFList), TGeneralFunctions::FindAndReplace(want, "|", ",")) << map;
  }
  EXPECT_EQ(imp.PostRowDataFromIview(""), "No form to post into: no import has run");

  imp.GetColNames = [] { return std::string(); };
  imp.GetIViewRow = [](int, TStringList&, TStringList&) {};
  imp.ReadFromIviewRows("ord", "", "", "remark=remark");  // no rows: builds the form's engine
  TDunmereEVAL values(provider.get());
  values.RegisterVar("note", 'c', "from a parser");
  values.RegisterVar("cust", 'c', "C1");
  imp.MainParser = &values;
  imp.GetMapList("remark=note,custcode=cust,total=+{12},item=note");
  EXPECT_EQ(imp.PostRowDataFromIview("remark"), "");
  EXPECT_EQ(project->Rows("select REMARK, CUSTCODE, TOTAL from ORDHDR"), "from a parser/C1/12.00");
}

QV_ON_EVERY_ENGINE(SqlPostImportTest);

}  // namespace
}  // namespace qv::testing
