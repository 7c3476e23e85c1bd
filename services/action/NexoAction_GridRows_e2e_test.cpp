// The grid rows a save writes, end to end through qvhost on every test
// engine, on the form visit as the README builds it from an empty database:
// SaveData and the save task of RemoteDoAction write and delete only rows of
// the record they save (whatever row ids a request names, and across the
// clerk's letter); a grid field added later keeps its stored value in a row
// that does not send it; a save writes only the rows its changedrows names
// (besides new and deleted ones) and refuses a row id it names twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/action/BuilderRoadTest.h"

namespace qv::testing {
namespace {

class GridRowsE2E : public VisitFormTest {
 protected:
  void SetUp() override {
    VisitFormTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    AddSaveAction();
    v1 = NewVisit("V-1", "Alpha", {"bolt:2", "nut:5"});
    v3 = NewVisit("V-3", "Gamma", {"washer:1"});
    // A-1 is hidden from the clerk, Z-1 is his.
    a1 = NewVisit("A-1", "Secret", {"gold:9"});
    z1 = NewVisit("Z-1", "Zeta", {"pin:3"}, "fs2");
  }
  // A grid row of a request: its id, item and qty at `row`.
  static std::string Row(const std::string& id, int row, const std::string& item, const std::string& qty) {
    const std::string r = std::to_string(row);
    return "<qvp_recid2>" + id + "</qvp_recid2><item rowno=\"" + r + "\">" + item + "</item><qty rowno=\"" + r +
           "\">" + qty + "</qty>";
  }
  static std::string Header(const std::string& id, const std::string& visitno, const std::string& customer) {
    return "<qvp_recid1>" + id + "</qvp_recid1><visitno>" + visitno + "</visitno><customer>" + customer +
           "</customer>";
  }
  static std::string Deleted(const std::string& id, const std::string& item, const std::string& qty) {
    return "<delrows><dc2><qvp_recid2>" + id + "</qvp_recid2><item>" + item + "</item><qty>" + qty +
           "</qty></dc2></delrows>";
  }
  static std::string Changed(const std::string& rows) { return "<changedrows><dc2>" + rows + "</dc2></changedrows>"; }
  // The two roads of a save: SaveData and the action's save task.
  static constexpr const char* kRoads[] = {"SaveData", "RemoteDoAction"};
  std::string SaveOn(const std::string& road, const std::string& data, const std::string& extra,
                     const std::string& session = "fs1") {
    return road == "SaveData" ? Save(data, extra, session) : SaveByAction(data, extra, session);
  }

  std::string v1, v3, a1, z1;
};

// Row ids that are not rows of the record saved, a row id named twice, and
// a field or grid row given twice: each refused naming it, on both roads,
// with nothing stored of any record.
TEST_P(GridRowsE2E, ASaveOfRowsNotOfItsRecordOrGivenTwiceIsRefusedNamingThem) {
  struct Case {
    const char* what;
    std::function<std::string()> data, extra;
    const char* session;
    std::function<std::string()> refusal;
  };
  const auto notOurs = [](const std::string& id) { return "Row " + id + " of visitlines is not a row of this record"; };
  const std::vector<Case> cases = {
      {"V-3 edited with a row of V-1",
       [this] {
         return Header(v3, "V-3", "Gamma") + Row(RowId(v3, "washer"), 1, "washer", "1") +
                Row(RowId(v1, "bolt"), 2, "HIJACK", "99");
       },
       [] { return Changed("1,2"); }, "fs1", [&] { return notOurs(RowId(v1, "bolt")); }},
      {"V-3 edited, deleting a row of V-1",
       [this] { return Header(v3, "V-3", "Gamma") + Row(RowId(v3, "washer"), 1, "washer", "1"); },
       [this] { return Deleted(RowId(v1, "nut"), "nut", "5") + Changed("1"); }, "fs1",
       [&] { return notOurs(RowId(v1, "nut")); }},
      {"V-3 edited with a row of V-1 named by its id alone",
       [this] {
         return Header(v3, "V-3", "Gamma") + Row(RowId(v3, "washer"), 1, "washer", "1") + "<qvp_recid2>" +
                RowId(v1, "bolt") + "</qvp_recid2>";
       },
       [] { return Changed("1"); }, "fs1", [&] { return notOurs(RowId(v1, "bolt")); }},
      {"V-3's header alone, deleting a row of V-1 named by its id alone",
       [this] { return Header(v3, "V-3", "Gamma"); },
       [this] { return "<delrows><dc2><qvp_recid2>" + RowId(v1, "nut") + "</qvp_recid2></dc2></delrows>"; }, "fs1",
       [&] { return notOurs(RowId(v1, "nut")); }},
      {"a new visit with a row of V-3",
       [this] { return Header("0", "V-9", "Nu") + Row(RowId(v3, "washer"), 1, "HIJACK", "7"); },
       [] { return Changed("1"); }, "fs1", [&] { return notOurs(RowId(v3, "washer")); }},
      {"V-3 edited with its own header id as a row",
       [this] { return Header(v3, "V-3", "Gamma") + Row(v3, 1, "washer", "1"); },
       [] { return Changed("1"); }, "fs1", [&] { return notOurs(v3); }},
      {"the clerk's Z-1 edited with a row of A-1, which his letter hides",
       [this] {
         return Header(z1, "Z-1", "Zeta") + Row(RowId(z1, "pin"), 1, "pin", "3") +
                Row(RowId(a1, "gold"), 2, "HIJACK", "1");
       },
       [] { return Changed("1,2"); }, "fs2", [&] { return notOurs(RowId(a1, "gold")); }},
      {"the clerk's Z-1 edited, deleting a row of A-1",
       [this] { return Header(z1, "Z-1", "Zeta") + Row(RowId(z1, "pin"), 1, "pin", "3"); },
       [this] { return Deleted(RowId(a1, "gold"), "gold", "9") + Changed("1"); }, "fs2",
       [&] { return notOurs(RowId(a1, "gold")); }},
      {"V-3 edited with a header field under V-1's id",
       [this] {
         return "<qvp_recid1>" + v3 + "</qvp_recid1><visitno>V-3</visitno><qvp_recid1>" + v1 +
                "</qvp_recid1><customer>HIJACK</customer>" + Row(RowId(v3, "washer"), 1, "washer", "1");
       },
       [] { return Changed("1"); }, "fs1",
       [this] { return "Row " + v1 + " of visithdr is not a row of this record"; }},
      {"one row id at two row numbers",
       [this] {
         return Header(v1, "V-1", "Alpha") + Row(RowId(v1, "bolt"), 1, "bolt", "2") +
                Row(RowId(v1, "bolt"), 2, "bolt", "3") + Row(RowId(v1, "nut"), 3, "nut", "5");
       },
       [] { return Changed("1,2,3"); }, "fs1",
       [this] { return "Row " + RowId(v1, "bolt") + " of visitlines is given more than once"; }},
      {"a header field twice",
       [this] {
         return Header(v1, "V-1", "Alpha") + "<customer>Beta</customer>" + Row(RowId(v1, "bolt"), 1, "bolt", "2") +
                Row(RowId(v1, "nut"), 2, "nut", "5");
       },
       [] { return Changed("1,2"); }, "fs1", [] { return std::string("Field customer is given more than once"); }},
      {"a new visit's header field twice, once at row 2",
       [] { return Header("0", "V-7", "Alpha") + "<customer rowno=\"2\">Beta</customer>" + Row("0", 1, "bolt", "2"); },
       [] { return Changed("1"); }, "fs1", [] { return std::string("Field customer is given more than once"); }},
      {"two new rows at one row number",
       [this] { return Header("0", "V-8", "Omega") + Row("0", 1, "bolt", "2") + Row("0", 1, "nut", "5"); },
       [] { return Changed("1"); }, "fs1", [] { return std::string("Row 1 of dc2 is given more than once"); }},
  };
  const std::vector<std::string> records = {v1, v3, a1, z1};
  std::vector<std::string> before;
  for (const std::string& id : records) before.push_back(Stored(id));
  const std::string visits = Value("select count(*) from visithdr");
  for (const std::string road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road + ": " + c.what);
      const std::string refusal = c.refusal();
      const std::string answer = SaveOn(road, c.data(), c.extra(), c.session);
      EXPECT_NE(answer.find("{\"msg\":\"" + refusal + "\""), std::string::npos) << answer;
      EXPECT_NE(answer.find("{\"save\": \"failure\"}"), std::string::npos) << answer;
      for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(Stored(records[i]), before[i]) << records[i];
      EXPECT_EQ(Value("select count(*) from visithdr"), visits);
    }
  }
  // The record's own rows are edited and deleted as before, on either road.
  std::string answer = Save(Header(v3, "V-3", "Gamma") + Row(RowId(v3, "washer"), 1, "washer", "4") + Row("0", 2, "nail", "8"),
                            Changed("1,2"));
  ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  answer = SaveByAction(Header(v3, "V-3", "Gamma Ltd") + Row(RowId(v3, "nail"), 1, "nail", "8"),
                        Deleted(RowId(v3, "washer"), "washer", "4") + Changed("1"));
  ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  EXPECT_EQ(Stored(v3), "Gamma Ltd|1/nail/8");
  EXPECT_EQ(Stored(v1), before[0]);
}

// A save writes the rows its changedrows names, new rows and deleted ones:
// a row it does not name keeps what is stored (a stale copy of another
// client's edit does not undo it) and only takes its new row number; a grid
// changedrows does not name, or names with "*", is stored as sent.
TEST_P(GridRowsE2E, ASaveWritesOnlyTheRowsItsChangedRowsName) {
  for (const std::string road : kRoads) {
    SCOPED_TRACE(road);
    const std::string id = NewVisit("Y-" + road, "Ypsilon", {"bolt:1", "nut:4"});
    const std::string bolt = RowId(id, "bolt"), nut = RowId(id, "nut");
    const std::string header = Header(id, "Y-" + road, "Ypsilon");
    // Two clients loaded the visit; A changes row 1, then B, who loaded it
    // before, row 2.
    std::string answer = SaveOn(road, header + Row(bolt, 1, "bolt", "11") + Row(nut, 2, "nut", "4"), Changed("1"));
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    answer = SaveOn(road, header + Row(bolt, 1, "bolt", "1") + Row(nut, 2, "nut", "44"), Changed("2"));
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(Stored(id), "Ypsilon|1/bolt/11|2/nut/44");
    // Row 1 deleted: the unchanged row moves up to row 1 beside a new row 2.
    answer = SaveOn(road, header + Row(nut, 1, "nut", "4") + Row("0", 2, "pin", "6"),
                    Deleted(bolt, "bolt", "11") + Changed("2"));
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(Stored(id), "Ypsilon|1/nut/44|2/pin/6");
    EXPECT_EQ(RowId(id, "nut"), nut);
    // Not named, or named with "*": every row as sent.
    for (const std::string changed : {"", "<changedrows><dc2>*</dc2></changedrows>"}) {
      answer = SaveOn(road, header + Row(nut, 1, "nut", "5") + Row(RowId(id, "pin"), 2, "pin", "7"), changed);
      ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(Stored(id), "Ypsilon|1/nut/5|2/pin/7") << changed;
      Exec("update visitlines set qty = 0 where visithdrid = " + id);
    }
  }
}

// A grid field added to the published form (README step 7) becomes a
// column; an edited row that does not send it is updated in place and
// keeps the column's stored value, as a header field not sent keeps its
// own; a further save adds no row.
TEST_P(GridRowsE2E, AGridFieldAddedLaterKeepsItsValueInARowThatDoesNotSendIt) {
  design->Field("visit", "dc2", "price", 5, {{"datatype", "Numeric"}, {"customdatatype", "Numeric"},
                                            {"datawidth", "10"}, {"fdecimal", "2"}});
  ASSERT_NE(Publish().find("Structure Created Successfully...!"), std::string::npos);
  const std::string bolt = RowId(v1, "bolt"), nut = RowId(v1, "nut");
  Exec("update visitlines set price = 12.5 where visitlinesid = " + bolt);
  const auto priced = [&] {
    return project->Rows("select visitlinesrow, item, qty, price from visitlines where visithdrid = " + v1 +
                         " order by visitlinesrow");
  };
  struct Case {
    const char* what;
    std::string data, extra, stored;
  };
  const std::vector<Case> cases = {
      {"the README's edit: rows without price, one new, one deleted",
       "<qvp_recid1>" + v1 + "</qvp_recid1><visitno>V-1</visitno><customer>Alpha Stores Ltd</customer>" +
           Row(bolt, 1, "bolt", "7") + Row("0", 2, "washer", "1"),
       Deleted(nut, "nut", "5") + Changed("1,2"), "1/bolt/7/12.50|2/washer/1/0.00"},
      {"the same again, the new row now stored",
       "<qvp_recid1>" + v1 + "</qvp_recid1><visitno>V-1</visitno>" + Row(bolt, 1, "bolt", "8"),
       Changed("1"), "1/bolt/8/12.50|2/washer/1/0.00"},
      {"a row that sends the price",
       "<qvp_recid1>" + v1 + "</qvp_recid1><visitno>V-1</visitno>" + Row(bolt, 1, "bolt", "8") +
           "<price rowno=\"1\">3.25</price>",
       Changed("1"), "1/bolt/8/3.25|2/washer/1/0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The washer row's id, once it is stored.
    std::string data = c.data;
    if (data.find("washer") == std::string::npos && RowId(v1, "washer") != "<none>")
      data += Row(RowId(v1, "washer"), 2, "washer", "1");
    const std::string answer = Save(data, c.extra);
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(priced(), c.stored);
    EXPECT_EQ(RowId(v1, "bolt"), bolt);
    EXPECT_EQ(Value("select customer from visithdr where visithdrid = " + v1), "Alpha Stores Ltd");
  }
}

// A qvp_recid1 of a stored record makes the save that record's edit
// whatever follows it: no header value at all, header values after the
// grid rows, a delrows row named by its id alone or one without an id (a
// row the user added and deleted); an id that names no record refuses the
// save with nothing stored, before anything is asked of the rows it sends.
TEST_P(GridRowsE2E, AnEditThatSendsNoHeaderFieldIsThatRecordsEdit) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& id)> data, extra;
    const char* stored;
  };
  const auto bolt = [this](const std::string& id) { return RowId(id, "bolt"); };
  const auto nut = [this](const std::string& id) { return RowId(id, "nut"); };
  const std::vector<Case> cases = {
      {"the record's id alone", [](const std::string& id) { return "<qvp_recid1>" + id + "</qvp_recid1>"; },
       [](const std::string&) { return std::string(); }, "Epsilon|1/bolt/2|2/nut/5"},
      {"the record's id and one of its rows",
       [&](const std::string& id) { return "<qvp_recid1>" + id + "</qvp_recid1>" + Row(bolt(id), 1, "bolt", "3"); },
       [](const std::string&) { return Changed("1"); }, "Epsilon|1/bolt/3|2/nut/5"},
      {"a header value after the grid rows",
       [&](const std::string& id) {
         return "<qvp_recid1>" + id + "</qvp_recid1>" + Row(bolt(id), 1, "bolt", "4") + Row(nut(id), 2, "nut", "5") +
                "<customer>late</customer>";
       },
       [](const std::string&) { return Changed("1"); }, "late|1/bolt/4|2/nut/5"},
      {"a deleted row that was never stored, sent without an id",
       [&](const std::string& id) { return "<qvp_recid1>" + id + "</qvp_recid1>" + Row(bolt(id), 1, "bolt", "2"); },
       [](const std::string&) { return "<delrows><dc2><item>nail</item><qty>9</qty></dc2></delrows>" + Changed("1"); },
       "Epsilon|1/bolt/2|2/nut/5"},
      {"a deleted row named by its id alone",
       [&](const std::string& id) { return "<qvp_recid1>" + id + "</qvp_recid1>" + Row(bolt(id), 1, "bolt", "2"); },
       [&](const std::string& id) {
         return "<delrows><dc2><qvp_recid2>" + nut(id) + "</qvp_recid2></dc2></delrows>" + Changed("1");
       },
       "Epsilon|1/bolt/2"},
  };
  int n = 0;
  for (const std::string road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road + ": " + c.what);
      const std::string id = NewVisit("E-" + std::to_string(++n), "Epsilon", {"bolt:2", "nut:5"});
      const std::string visits = Value("select count(*) from visithdr");
      const std::string answer = SaveOn(road, c.data(id), c.extra(id));
      EXPECT_NE(answer.find("Visit Saved,recordid=" + id), std::string::npos) << answer;
      EXPECT_EQ(Stored(id), c.stored);
      EXPECT_EQ(Value("select visitno from visithdr where visithdrid = " + id), "E-" + std::to_string(n));
      EXPECT_EQ(Value("select count(*) from visithdr"), visits);
    }
    // The record is checked before the rows it would hold.
    for (const std::string& rows : {std::string(), Row("0", 1, "x", "1"), Row("0", 3, "x", "1") + Changed("3")}) {
      SCOPED_TRACE(road + ": an id of no record, with " + (rows.empty() ? "no row" : rows));
      const std::string visits = Value("select count(*) from visithdr");
      const std::string answer = SaveOn(road, "<qvp_recid1>9999</qvp_recid1><visitno>V-9</visitno>" + rows, "");
      EXPECT_NE(answer.find("{\"msg\":\"Record 9999 of form visit does not exist\""), std::string::npos) << answer;
      EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
      EXPECT_EQ(Value("select count(*) from visithdr"), visits);
    }
  }
}

// A one-row frame (the visit's note, published later) sent without its row
// id is the record's one row of that frame, on both roads.
TEST_P(GridRowsE2E, AOneRowFrameSentWithoutItsRowIdIsTheRecordsRow) {
  design->Frame("visit", "dc3", {{"tablename", "visitnote"}, {"caption", "Note"}});
  design->Field("visit", "dc3", "note", 5, {{"datawidth", "30"}, {"allowduplicate", "true"}});
  ASSERT_NE(Publish().find("Structure Created Successfully...!"), std::string::npos);
  for (const std::string road : kRoads) {
    SCOPED_TRACE(road);
    const std::string id = NewVisit("N-" + road, "Nu", {"bolt:2"});
    std::string answer = SaveOn(road, Header(id, "N-" + road, "Nu") + "<note>first</note>", "");
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    const std::string note = Value("select visitnoteid from visitnote where visithdrid = " + id);
    answer = SaveOn(road, Header(id, "N-" + road, "Nu") + "<note>second</note>" + Row(RowId(id, "bolt"), 1, "bolt", "3"),
                    Changed("1"));
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(project->Rows("select visitnoteid, note from visitnote where visithdrid = " + id), note + "/second");
    EXPECT_EQ(Stored(id), "Nu|1/bolt/3");
  }
}

// The work on a save's rows follows the rows it holds, not the numbers they
// carry: a row number beyond the rows a stored record can hold (those sent
// and its stored ones), from the request or from a script given a request's
// value, is refused naming it, at once and with nothing stored.
TEST_P(GridRowsE2E, ARowNumberBeyondTheRowsOfTheRecordIsRefusedNamingIt) {
  const std::string beyond = " of dc2 is beyond the rows of the record";
  struct Case {
    const char* what;
    std::function<std::string()> data;
    std::string extra, refusal;
  };
  const std::vector<Case> cases = {
      {"a new row of V-1 at 2000000000 beside one of its two",
       [this] { return Header(v1, "V-1", "Alpha") + Row(RowId(v1, "bolt"), 1, "bolt", "2") + Row("0", 2000000000, "x", "1"); },
       Changed("2000000000"), "Row 2000000000" + beyond},
      {"a new row of V-1 one beyond its two and the one sent",
       [this] { return Header(v1, "V-1", "Alpha") + Row("0", 4, "x", "1"); }, Changed("4"), "Row 4" + beyond},
      {"a script's value in a row a request's value names",
       [this] { return Header(v1, "V-1", "Alpha") + "<rowvar>2000000000</rowvar>"; }, "", "Row 2000000000" + beyond},
  };
  const std::string visits = Value("select count(*) from visithdr");
  const std::string before = Stored(v1);
  for (const Case& c : cases) {
    // The last case's script: a value into the row a request's variable names.
    if (&c == &cases.back())
      AddActions("<rowscript localnum=\"1\" apply=\"Before save transaction\"><s1 op=\"5\" id=\"1\" "
                 "task=\"scripts\"><p op=\"7\"><script><l0>setvalue({qty}, rowvar, {1})</l0></script></p></s1>"
                 "</rowscript>");
    for (const std::string road : kRoads) {
      SCOPED_TRACE(road + ": " + c.what);
      const std::string answer = SaveOn(road, c.data(), c.extra);
      EXPECT_NE(answer.find("{\"msg\":\"" + c.refusal + "\""), std::string::npos) << answer;
      EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
      EXPECT_EQ(Value("select count(*) from visithdr"), visits);
      EXPECT_EQ(Stored(v1), before);
    }
  }
}

// A new record has no stored rows for the numbers of its rows to fall
// among: they only order its rows, which are stored numbered 1..n, and the
// changedrows that names them by those numbers names the same rows.
TEST_P(GridRowsE2E, ANewRecordsRowsAreNumberedOneToNInTheirOrder) {
  struct Case {
    const char* what;
    std::string rows, changed, stored;
  };
  const std::vector<Case> cases = {
      {"rows 1 and 3", Row("0", 1, "a", "1") + Row("0", 3, "b", "2"), "1,3", "Nu|1/a/1|2/b/2"},
      {"one row at 2000000000", Row("0", 2000000000, "x", "1"), "2000000000", "Nu|1/x/1"},
      {"rows 7 and 4, sent in that order", Row("0", 7, "late", "7") + Row("0", 4, "early", "4"), "4,7",
       "Nu|1/early/4|2/late/7"},
  };
  int n = 0;
  for (const std::string road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road + ": " + c.what);
      const std::string visitno = "G-" + std::to_string(++n);
      const std::string answer = SaveOn(road, Header("0", visitno, "Nu") + c.rows, Changed(c.changed));
      ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(Stored(Value("select visithdrid from visithdr where visitno = '" + visitno + "'")), c.stored);
    }
  }
}

QV_ON_EVERY_ENGINE(GridRowsE2E);

}  // namespace
}  // namespace qv::testing
