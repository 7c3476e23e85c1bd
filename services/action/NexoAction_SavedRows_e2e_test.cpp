// The rows a save stores and the total computed from them, end to end
// through qvhost on every test engine, on the numbered order fsnum (a header
// total over its grid's qty) and the README's visit (a header total added):
// whatever rows a save sends and names as changed, on SaveData and on the
// save task of RemoteDoAction, the rows stored are the stored ones with the
// request's named changes, its new and deleted rows and the server's own
// changes (a set value task, a before-save script) applied, numbered 1..n,
// and the stored total is the total of those rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "services/action/BuilderRoadTest.h"

namespace qv::testing {
namespace {

// A number as text without trailing zeros ("2.00" -> "2").
std::string Plain(const std::string& number) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", std::stod(number));
  return text;
}

// Rows as the project answers them ("1/a/1.00|2/b/2.00"), their last
// column without trailing zeros.
std::string PlainRows(const std::string& rows) {
  std::string out;
  std::istringstream in(rows);
  for (std::string line; std::getline(in, line, '|');) {
    const size_t cut = line.rfind('/');
    out += (out.empty() ? "" : "|") + line.substr(0, cut) + "/" + Plain(line.substr(cut + 1));
  }
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The actions both forms get: "saveit" saves; "setsave" sets qty 99 on row
// 2, then saves; before every save a script sets qty 77 on row 2 when the
// header field `marker` holds "script".
std::string SaveActions(const std::string& marker) {
  return "<saveit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\"><p op=\"7\"/></s1></saveit>"
         "<setsave localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"set value\"><p op=\"7\"><f>qty</f><v>99</v>"
         "<r>2</r></p></s1><s2 op=\"5\" id=\"2\" task=\"save\"><p op=\"7\"/></s2></setsave>"
         "<beforesave localnum=\"1\" apply=\"Before save transaction\"><s1 op=\"5\" id=\"1\" task=\"scripts\">"
         "<p op=\"7\"><script><l0>if " + marker + " = {script}</l0><l1>setvalue({qty}, 2, {77})</l1><l2>end</l2>"
         "</script></p></s1></beforesave>";
}

// One save of a case, on a record stored with the rows a 1, b 2, c 3, d 4.
struct Case {
  const char* what;
  const char* rows;     // sent rows: "b@1=99" a stored row at row 1 with qty 99, "+e@3=5" a new one
  const char* deleted;  // stored rows in delrows
  std::optional<std::string> changed;  // the text of changedrows' dc2; none: no changedrows
  std::vector<std::string> roads;      // SaveData, RemoteDoAction, SetValueTask (set qty 99 on row 2, then save)
  bool script;                         // the before-save script sets qty 77 on row 2
  const char* stored;                  // the rows stored, in their order: "b:2 d:40 e:5"
};

const std::vector<std::string> kBothRoads = {"SaveData", "RemoteDoAction"};

const std::vector<Case> kCases = {
    {"deletes a and c, sends b changed but not named, names d and a new e", "b@1=99 d@2=40 +e@3=5", "a c", "2,3",
     kBothRoads, false, "b:2 d:40 e:5"},
    {"sends only b, named", "b@2=22", "", "2", kBothRoads, false, "a:1 b:22 c:3 d:4"},
    {"sends b changed but not named beside a named c", "b@2=99 c@3=30", "", "3", kBothRoads, false,
     "a:1 b:2 c:30 d:4"},
    {"sends only a new row after the last, all named", "+e@5=5", "", "*", kBothRoads, false, "a:1 b:2 c:3 d:4 e:5"},
    {"sends only a new row at the top, without changedrows", "+e@1=5", "", std::nullopt, kBothRoads, false,
     "e:5 a:1 b:2 c:3 d:4"},
    {"deletes b in the middle and sends nothing else", "", "b", std::nullopt, kBothRoads, false, "a:1 c:3 d:4"},
    {"deletes b and sends d at its new place, named", "d@3=44", "b", "3", kBothRoads, false, "a:1 c:3 d:44"},
    {"deletes a and sends the rows after it moved up, naming b", "b@1=20 c@2=3 d@3=4", "a", "1", kBothRoads, false,
     "b:20 c:3 d:4"},
    {"a set value task on a row sent but not named", "a@1=11 b@2=2 c@3=3 d@4=4", "", "1", {"SetValueTask"}, false,
     "a:11 b:99 c:3 d:4"},
    {"a set value task on a named row", "a@1=1 b@2=5", "", "2", {"SetValueTask"}, false, "a:1 b:99 c:3 d:4"},
    {"a set value task on a row the save does not send", "a@1=11", "", "1", {"SetValueTask"}, false,
     "a:11 b:99 c:3 d:4"},
    {"a before-save script on a row sent but not named", "a@1=11 b@2=2 c@3=3 d@4=4", "", "1", kBothRoads, true,
     "a:11 b:77 c:3 d:4"},
    {"a before-save script on a row the save does not send", "a@1=11", "", "1", kBothRoads, true,
     "a:11 b:77 c:3 d:4"},
};

// Runs every case on form fixture `t`: each road saves a record of its own.
// T gives NewRecord(rows), Header(id, script), SaveOn(road, data, extra),
// Rows(id) ("1/a/1|2/b/2" as stored), Total(id) and RowId(id, item).
template <class T>
void RunCases(T& t) {
  int n = 0;
  for (const Case& c : kCases) {
    for (const std::string& road : c.roads) {
      SCOPED_TRACE(road + ": " + c.what);
      const std::string id = t.NewRecord(++n);
      ASSERT_NE(id, "<none>");
      std::string data = t.Header(id, c.script);
      for (const std::string& row : Words(c.rows)) {
        const bool added = row[0] == '+';
        const std::string item = row.substr(added ? 1 : 0, row.find('@') - (added ? 1 : 0));
        const std::string at = row.substr(row.find('@') + 1, row.find('=') - row.find('@') - 1);
        const std::string qty = row.substr(row.find('=') + 1);
        data += "<qvp_recid2>" + (added ? std::string("0") : t.RowId(id, item)) + "</qvp_recid2><item rowno=\"" + at +
                "\">" + item + "</item><qty rowno=\"" + at + "\">" + qty + "</qty>";
      }
      std::string extra;
      if (*c.deleted) {
        extra += "<delrows><dc2>";
        for (const std::string& item : Words(c.deleted))
          extra += "<qvp_recid2>" + t.RowId(id, item) + "</qvp_recid2><item>" + item + "</item>";
        extra += "</dc2></delrows>";
      }
      if (c.changed) extra += "<changedrows><dc2>" + *c.changed + "</dc2></changedrows>";
      const std::string answer = t.SaveOn(road, data, extra);
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      std::string expected;
      double total = 0;
      int row = 0;
      for (const std::string& item : Words(c.stored)) {
        const std::string name = item.substr(0, item.find(':')), qty = item.substr(item.find(':') + 1);
        expected += (expected.empty() ? "" : "|") + std::to_string(++row) + "/" + name + "/" + qty;
        total += std::stod(qty);
      }
      EXPECT_EQ(t.Rows(id), expected);
      EXPECT_EQ(t.Total(id), Plain(std::to_string(total)));
    }
  }
}

// Both services of a project that holds the order tables, the form fsnum
// with the actions above.
class FsnumRowsE2E : public BuilderRoadTest {
 public:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fsnum", "fsnum.xml", [](std::string& xml) {
      xml.insert(xml.rfind("</root>"), "<actions cat=\"actions\">" + SaveActions("status") + "</actions>");
    });
    host = StartServiceHost(std::vector<std::string>{QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }

  // An order numbered by the sequence with the rows a 1, b 2, c 3, d 4; its id.
  std::string NewRecord(int n) {
    std::string data = "<qvp_recid1>0</qvp_recid1><docno></docno><amount>0</amount><status>O" + std::to_string(n) +
                       "</status>";
    const char* items[] = {"a", "b", "c", "d"};
    for (int r = 1; r <= 4; ++r)
      data += "<qvp_recid2>0</qvp_recid2><item rowno=\"" + std::to_string(r) + "\">" + items[r - 1] +
              "</item><qty rowno=\"" + std::to_string(r) + "\">" + std::to_string(r) + "</qty>";
    const std::string answer = SaveOn("SaveData", data, "<changedrows><dc2>1,2,3,4</dc2></changedrows>");
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    return Value("select fdhdrid from fdhdr where status = 'O" + std::to_string(n) + "'");
  }
  // The header of an edit as its client sends it: the total it showed is stale.
  std::string Header(const std::string& id, bool script) {
    if (script) Exec("update fdhdr set status = 'script' where fdhdrid = " + id);
    return "<qvp_recid1>" + id + "</qvp_recid1><docno>" + Value("select docno from fdhdr where fdhdrid = " + id) +
           "</docno><amount>1</amount><status>" + Value("select status from fdhdr where fdhdrid = " + id) +
           "</status>";
  }
  std::string SaveOn(const std::string& road, const std::string& data, const std::string& extra) {
    if (road == "SaveData")
      return Call("NexoTStruct", "SaveData",
                  {{"xml", Request("transid=\"fsnum\"", "<data transid=\"fsnum\">" + data + "</data>" + extra)},
                   {"sxml", ""}});
    return FormAction("fsnum", road == "SetValueTask" ? "setsave" : "saveit", data, extra);
  }
  std::string Rows(const std::string& id) {
    return PlainRows(project->Rows("select fditemsrow, item, qty from fditems where fdhdrid = " + id +
                                   " order by fditemsrow, fditemsid"));
  }
  std::string Total(const std::string& id) { return Plain(Value("select amount from fdhdr where fdhdrid = " + id)); }
  std::string RowId(const std::string& id, const std::string& item) {
    return Value("select fditemsid from fditems where fdhdrid = " + id + " and item = '" + item + "'");
  }

};

// The README's visit, with a header total amount over the lines' qty.
class VisitRowsE2E : public VisitFormTest {
 public:
  void SetUp() override {
    VisitFormTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    design->Field("visit", "dc1", "amount", 3,
                  {{"modeofentry", "Calculate"}, {"datatype", "Numeric"}, {"customdatatype", "Numeric"},
                   {"datawidth", "12"}, {"fdecimal", "2"}, {"allowduplicate", "true"},
                   {"exp_editor_expression", "total({qty})"}});
    ASSERT_NE(Publish().find("Structure Created Successfully...!"), std::string::npos);
    AddActions(SaveActions("customer"));
  }

  std::string NewRecord(int n) {
    return NewVisit("R-" + std::to_string(n), "Rho", {"a:1", "b:2", "c:3", "d:4"});
  }
  std::string Header(const std::string& id, bool script) {
    return "<qvp_recid1>" + id + "</qvp_recid1><visitno>" +
           Value("select visitno from visithdr where visithdrid = " + id) + "</visitno><customer>" +
           (script ? "script" : "Rho") + "</customer><amount>1</amount>";
  }
  std::string SaveOn(const std::string& road, const std::string& data, const std::string& extra) {
    if (road == "SaveData") return Save(data, extra);
    return FormAction("visit", road == "SetValueTask" ? "setsave" : "saveit", data, extra);
  }
  std::string Rows(const std::string& id) {
    return PlainRows(project->Rows("select visitlinesrow, item, qty from visitlines where visithdrid = " + id +
                                   " order by visitlinesrow, visitlinesid"));
  }
  std::string Total(const std::string& id) {
    return Plain(Value("select amount from visithdr where visithdrid = " + id));
  }
  std::string RowId(const std::string& id, const std::string& item) { return VisitFormTest::RowId(id, item); }
};

TEST_P(FsnumRowsE2E, TheRowsStoredAreTheStoredOnesWithEveryChangeAndTheTotalIsTheirs) { RunCases(*this); }

TEST_P(VisitRowsE2E, TheRowsStoredAreTheStoredOnesWithEveryChangeAndTheTotalIsTheirs) { RunCases(*this); }

QV_ON_EVERY_ENGINE(FsnumRowsE2E);
QV_ON_EVERY_ENGINE(VisitRowsE2E);

}  // namespace
}  // namespace qv::testing
