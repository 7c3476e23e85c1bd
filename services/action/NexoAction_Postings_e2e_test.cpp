// Map postings reckoned from the stored record, end to end through qvhost on
// every test engine. The order form fdord gets three maps into custmast: the
// header's amount into BALANCE by the header's city (CUSTCODE), each item
// row's qty into PAIDOUT by its item (CUSTCODE), and each item row's qty into
// INVCOUNT by the header's city (BRANCH). Edits with and without old values
// (`ov`), and wrong ones, deleted rows that claim other values, and several
// clients saving one record at once, on SaveData and on the save task of
// RemoteDoAction: after each save every master column holds what the stored
// orders post to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/uGeneralFunctions.h"
#include "services/action/BuilderRoadTest.h"

namespace qv::testing {
namespace {

const std::vector<std::string> kRoads = {"SaveData", "RemoteDoAction"};
const std::vector<std::string> kCities = {"Pune", "Delhi"};
const std::vector<std::string> kItems = {"nut", "bolt", "pin", "gear", "cog", "pad"};

std::string Plain(double number) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", number);
  return text;
}

class PostingsE2E : public BuilderRoadTest {
 protected:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
      // The order's exported flag, which an export sets on the stored order.
      xml.insert(xml.find("<dc2 cat=\"dc\">"),
                 "<qvp_parentcontrol cat=\"field\"><a1>qvp_parentcontrol</a1><a2>Exported</a2><a3>Numeric</a3>"
                 "<a4>5</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>"
                 "</qvp_parentcontrol>");
      const auto map = [](const std::string& name, const std::string& column, const std::string& source,
                          const std::string& key, const std::string& by) {
        return "<" + name + " cat=\"mdmap\"><a2>" + name + "</a2><a4>" + column + "</a4><a5>" + source +
               "</a5><a9>Add</a9><a6>" + key + "</a6><a7>" + by + "</a7><a8>custmast</a8><a14>2</a14>"
               "<a16>False</a16></" + name + ">";
      };
      xml.insert(xml.rfind("</root>"),
                 map("mdbal", "balance", "amount", "custcode", "custcity") +
                     map("mdrow", "paidout", "qty", "custcode", "item") +
                     map("mdcity", "invcount", "qty", "branch", "custcity") +
                     "<actions cat=\"actions\"><saveit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\">"
                     "<p op=\"7\"/></s1></saveit>"
                     // What a script before the save sees of the amount's old value.
                     "<beforesave localnum=\"1\" apply=\"Before save transaction\"><s1 op=\"5\" id=\"1\" "
                     "task=\"scripts\"><p op=\"7\"><script><l0>setvalue({remarks}, 1, getold({amount},1) + {/} + "
                     "fieldchanged({amount},1))</l0></script></p></s1></beforesave></actions>");
    });
    Exec("alter table fdhdr add qvp_parentcontrol numeric(5)");
    int id = 9000;
    for (const std::string& city : kCities) {
      Exec("insert into custmast (custmastid, custcode, balance, paidout, invcount) values (" +
           std::to_string(++id) + ", '" + city + "', 0, 0, 0)");
      Exec("insert into custmast (custmastid, custcode, branch, balance, paidout, invcount) values (" +
           std::to_string(++id) + ", 'B-" + city + "', '" + city + "', 0, 0, 0)");
    }
    for (const std::string& item : kItems)
      Exec("insert into custmast (custmastid, custcode, balance, paidout, invcount) values (" +
           std::to_string(++id) + ", '" + item + "', 0, 0, 0)");
    Fresh();
    host = StartServiceHost(std::vector<std::string>{QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }

  // No orders, and every master column at nothing: each case starts consistent.
  void Fresh() {
    Exec("delete from fditems");
    Exec("delete from fdhdr");
    Exec("update custmast set balance = 0, paidout = 0, invcount = 0");
  }
  double Number(const std::string& sql) {
    const std::string v = Value(sql);
    return v.empty() || v == "<none>" ? 0 : std::stod(v);
  }
  // Each master column that does not hold what the stored orders post to
  // it, with both figures; "" when all do.
  std::string Mismatches() {
    std::string out;
    const auto check = [&](const std::string& what, const std::string& held, const std::string& posted) {
      const double h = Number(held), p = Number(posted);
      if (h != p) out += what + " " + Plain(h) + " where the orders post " + Plain(p) + "; ";
    };
    for (const std::string& city : kCities) {
      check("balance of " + city, "select balance from custmast where custcode = '" + city + "'",
            "select sum(amount) from fdhdr where custcity = '" + city + "'");
      check("invcount of branch " + city, "select invcount from custmast where branch = '" + city + "'",
            "select sum(i.qty) from fditems i, fdhdr h where i.fdhdrid = h.fdhdrid and h.custcity = '" + city + "'");
    }
    for (const std::string& item : kItems)
      check("paidout of " + item, "select paidout from custmast where custcode = '" + item + "'",
            "select sum(qty) from fditems where item = '" + item + "'");
    return out;
  }

  // The header of order `docno` as stored by NewOrder, with `fields` in
  // place of the customer, city and amount.
  static std::string Header(const std::string& id, const std::string& docno, const std::string& fields) {
    return "<qvp_recid1>" + id + "</qvp_recid1><docno>" + docno + "</docno>" + fields +
           "<docdate>05/03/2024</docdate><status>Open</status><remarks>r</remarks>";
  }
  static std::string Pune(const std::string& amount = "<amount>100</amount>") {
    return "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>" + amount;
  }
  // A new order of Pune for 100 with the rows `rows` ("item:qty"); its id.
  std::string NewOrder(const std::string& docno, const std::vector<std::string>& rows = {"nut:5", "bolt:2"}) {
    std::string data = Header("0", docno, Pune()), changed;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string r = std::to_string(i + 1);
      const size_t colon = rows[i].find(':');
      data += "<qvp_recid2>0</qvp_recid2><item rowno=\"" + r + "\">" + rows[i].substr(0, colon) +
              "</item><qty rowno=\"" + r + "\">" + rows[i].substr(colon + 1) + "</qty>";
      changed += (changed.empty() ? "" : ",") + r;
    }
    const std::string answer = SaveOn("SaveData", data, "<changedrows><dc2>" + changed + "</dc2></changedrows>");
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    return Value("select fdhdrid from fdhdr where docno = '" + docno + "'");
  }
  // The saves' text with "{<item>}" as the id of the order's row of that item.
  std::string WithRowIds(const std::string& id, std::string text) {
    for (const std::string& item : kItems)
      if (text.find("{" + item + "}") != std::string::npos) {
        const std::string rowId =
            Value("select fditemsid from fditems where fdhdrid = " + id + " and item = '" + item + "'");
        text = TGeneralFunctions::FindAndReplace(text, "{" + item + "}", rowId);
      }
    return text;
  }
  // The request of a save on `road` as session `session` of admin.
  std::string SaveRequest(const std::string& road, const std::string& data, const std::string& extra,
                          const std::string& session) {
    const std::string attributes = road == "SaveData"
                                       ? std::string("transid=\"fdord\"")
                                       : std::string("stype=\"tstructs\" sname=\"fdord\" actname=\"saveit\"");
    const std::string children = road == "SaveData" ? "<data transid=\"fdord\">" + data + "</data>" + extra
                                                    : "<varlist><row>" + data + "</row></varlist>" + extra;
    return "<root sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" + Key(session, "admin") +
           "\" qvpapp=\"proj\" " + attributes + ">" + children + "</root>";
  }
  std::string SaveOn(const std::string& road, const std::string& data, const std::string& extra = "") {
    if (road == "SaveData")
      return Call("NexoTStruct", "SaveData", {{"xml", SaveRequest(road, data, extra, "fs1")}, {"sxml", ""}});
    return Call("NexoAction", "RemoteDoAction", {{"S", SaveRequest(road, data, extra, "fs1")}, {"sxml", ""}});
  }
  // The saves of `requests` (one a session) sent at once on `road`; the answers.
  std::vector<std::string> SaveAtOnce(const std::string& road, const std::vector<std::string>& requests) {
    std::vector<std::string> envelopes;
    for (const std::string& r : requests)
      envelopes.push_back(road == "SaveData"
                              ? host::testing::SoapRequest("SaveData", {{"xml", r}, {"sxml", ""}}, kFormNamespace)
                              : host::testing::SoapRequest("RemoteDoAction", {{"S", r}, {"sxml", ""}}, kActionSpace));
    return road == "SaveData" ? host::testing::SoapPostAtOnce(host->Port(), "SaveData", envelopes, "/NexoTStruct",
                                                              "NexoTStruct", kFormNamespace)
                              : host::testing::SoapPostAtOnce(host->Port(), "RemoteDoAction", envelopes,
                                                              "/NexoAction", "NexoAction", kActionSpace);
  }
};

// One edit of an order stored as Pune, 100, rows nut 5 and bolt 2.
struct Edit {
  const char* what;
  std::string header;   // the customer, city and amount sent
  std::string rows;     // the grid rows sent; "{nut}" is nut's row id
  std::string changed;  // changedrows' dc2; "" for none
};

TEST_P(PostingsE2E, AnEditPostsTheDifferenceFromTheStoredRecordWhateverOldValuesItClaims) {
  const std::string nut = "<qvp_recid2>{nut}</qvp_recid2>";
  const std::vector<Edit> edits = {
      {"the amount without ov", Pune("<amount>150</amount>"), "", ""},
      {"the amount claiming it was 0", Pune("<amount ov=\"0\">150</amount>"), "", ""},
      {"the amount with an empty ov", Pune("<amount ov=\"\">150</amount>"), "", ""},
      {"the amount claiming it was 900", Pune("<amount ov=\"900\">150</amount>"), "", ""},
      {"the amount with its true ov", Pune("<amount ov=\"100\">150</amount>"), "", ""},
      {"another city without ov",
       "<customer id=\"2\">Beta &quot;Traders&quot;</customer><custcity>Delhi</custcity><amount>100</amount>", "", ""},
      {"the same city claiming it was another",
       "<customer id=\"1\">Alpha Stores</customer><custcity ov=\"Delhi\">Pune</custcity><amount>100</amount>", "", ""},
      {"a row's qty without ov", Pune(), nut + "<item rowno=\"1\">nut</item><qty rowno=\"1\">8</qty>", "1"},
      {"a row's qty claiming it was 50", Pune(), nut + "<item rowno=\"1\">nut</item><qty rowno=\"1\" ov=\"50\">8</qty>",
       "1"},
      {"a row's item claiming it was another row's",
       Pune(), nut + "<item rowno=\"1\" ov=\"bolt\">pin</item><qty rowno=\"1\" ov=\"2\">5</qty>", "1"},
      {"a new row without ov", Pune(),
       "<qvp_recid2>0</qvp_recid2><item rowno=\"3\">pin</item><qty rowno=\"3\">4</qty>", "3"},
  };
  int n = 0;
  for (const std::string& road : kRoads) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(road + ": " + e.what);
      const std::string docno = "E-" + std::to_string(++n);
      Fresh();
      const std::string id = NewOrder(docno);
      EXPECT_EQ(Mismatches(), "");
      const std::string answer =
          SaveOn(road, WithRowIds(id, Header(id, docno, e.header) + e.rows),
                 e.changed.empty() ? "" : "<changedrows><dc2>" + e.changed + "</dc2></changedrows>");
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(Mismatches(), "");
    }
  }
}

TEST_P(PostingsE2E, AScriptBeforeTheSaveSeesTheStoredValueAsTheOldOne) {
  struct Seen {
    const char* what;
    std::string amount;
    const char* remarks;  // the script's getold/fieldchanged of the amount
  };
  const std::vector<Seen> cases = {
      {"150 without ov", "<amount>150</amount>", "100/T"},
      {"150 claiming it was 0", "<amount ov=\"0\">150</amount>", "100/T"},
      {"100 claiming it was 5", "<amount ov=\"5\">100</amount>", "100/F"},
  };
  int n = 0;
  for (const std::string& road : kRoads) {
    for (const Seen& c : cases) {
      SCOPED_TRACE(road + ": " + c.what);
      const std::string docno = "S-" + std::to_string(++n);
      Fresh();
      const std::string id = NewOrder(docno);
      const std::string answer = SaveOn(road, Header(id, docno, Pune(c.amount)));
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = " + id), c.remarks);
    }
  }
}

// A deletion of nut's row from an order stored as Pune, 100, rows nut 5 and bolt 2.
struct Deletion {
  const char* what;
  std::string header;   // the customer, city and amount sent
  std::string deleted;  // delrows' dc2 after nut's row id
  std::string rows;     // other rows sent
};

TEST_P(PostingsE2E, ADeletedRowTakesBackWhatItsStoredValuesPostedNotWhatTheRequestClaims) {
  const std::vector<Deletion> deletions = {
      {"with its true values", Pune(), "<item>nut</item><qty>5</qty>", ""},
      {"claiming its qty was 500", Pune(), "<item>nut</item><qty>500</qty>", ""},
      {"named by its id alone", Pune(), "", ""},
      {"claiming it was the other row", Pune(), "<item>bolt</item><qty>2</qty>", ""},
      {"while the order moves to another city",
       "<customer id=\"2\">Beta &quot;Traders&quot;</customer><custcity>Delhi</custcity><amount>100</amount>",
       "<item>nut</item><qty>5</qty>", ""},
      {"beside the other row changed", Pune(), "<item>nut</item><qty>1</qty>",
       "<qvp_recid2>{bolt}</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">3</qty>"},
  };
  int n = 0;
  for (const std::string& road : kRoads) {
    for (const Deletion& d : deletions) {
      SCOPED_TRACE(road + ": nut deleted " + d.what);
      const std::string docno = "D-" + std::to_string(++n);
      Fresh();
      const std::string id = NewOrder(docno);
      const std::string answer =
          SaveOn(road, WithRowIds(id, Header(id, docno, d.header) + d.rows),
                 WithRowIds(id, "<delrows><dc2><qvp_recid2>{nut}</qvp_recid2>" + d.deleted + "</dc2></delrows>" +
                                    (d.rows.empty() ? "" : "<changedrows><dc2>1</dc2></changedrows>")));
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = " + id + " and item = 'nut'"), "0");
      EXPECT_EQ(Mismatches(), "");
    }
  }
}

// Clients that loaded one order (Pune, 100, rows nut 5, bolt 2, pin 1, gear
// 3, cog 4, pad 6) save it at once, each as a session of its own.
struct AtOnce {
  const char* what;
  // Client c's header and rows (the rows' "{item}" as their ids) and changedrows' dc2.
  std::string (*header)(int c);
  std::string (*rows)(int c);
  std::string (*changed)(int c);
  // Whether the header holds only what header(c) gives beside the record id.
  bool partial = false;
  // What the order must hold after all the saves ("" for nothing more).
  std::string kept{};
};

TEST_P(PostingsE2E, EditsOfOneRecordAtOncePostEachFromTheRecordTheOneBeforeStored) {
  constexpr int kClients = 6;
  const std::vector<AtOnce> cases = {
      {"each another amount, claiming the amount all loaded",
       [](int c) { return Pune("<amount ov=\"100\">" + std::to_string(200 + 10 * c) + "</amount>"); },
       [](int) { return std::string(); }, [](int) { return std::string(); }},
      {"each another qty of nut, claiming the qty all loaded", [](int) { return Pune(); },
       [](int c) {
         return "<qvp_recid2>{nut}</qvp_recid2><item rowno=\"1\">nut</item><qty rowno=\"1\" ov=\"5\">" +
                std::to_string(10 + c) + "</qty>";
       },
       [](int) { return std::string("1"); }},
      {"each a row of its own, naming only that row", [](int) { return Pune(); },
       [](int c) {
         const std::string r = std::to_string(c + 1);
         return "<qvp_recid2>{" + kItems[c] + "}</qvp_recid2><item rowno=\"" + r + "\">" + kItems[c] +
                "</item><qty rowno=\"" + r + "\">" + std::to_string(20 + c) + "</qty>";
       },
       [](int c) { return std::to_string(c + 1); }},
      {"each the amount or the status alone, leaving out the rest",
       [](int c) {
         return c % 2 ? "<status>S" + std::to_string(c) + "</status>"
                      : "<amount>" + std::to_string(200 + 10 * c) + "</amount>";
       },
       [](int) { return std::string(); }, [](int) { return std::string(); }, true,
       "amount <> 100 and status like 'S%' and custcity = 'Pune' and docno like 'C-%'"},
  };
  for (int c = 0; c < kClients; ++c) AddAdminSession("p" + std::to_string(c));
  int n = 0;
  for (const std::string& road : kRoads) {
    for (const AtOnce& k : cases) {
      SCOPED_TRACE(road + ": " + k.what);
      const std::string docno = "C-" + std::to_string(++n);
      Fresh();
      const std::string id = NewOrder(docno, {"nut:5", "bolt:2", "pin:1", "gear:3", "cog:4", "pad:6"});
      std::vector<std::string> requests;
      for (int c = 0; c < kClients; ++c) {
        const std::string changed = k.changed(c);
        const std::string header =
            k.partial ? "<qvp_recid1>" + id + "</qvp_recid1>" + k.header(c) : Header(id, docno, k.header(c));
        requests.push_back(SaveRequest(
            road, WithRowIds(id, header + k.rows(c)),
            changed.empty() ? "" : "<changedrows><dc2>" + changed + "</dc2></changedrows>", "p" + std::to_string(c)));
      }
      const std::vector<std::string> answers = SaveAtOnce(road, requests);
      for (int c = 0; c < kClients; ++c)
        EXPECT_NE(answers[c].find("{\"save\": \"success\"}"), std::string::npos) << c << ": " << answers[c];
      EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = " + id), "6");
      EXPECT_EQ(Mismatches(), "");
      if (!k.kept.empty()) {
        EXPECT_EQ(Value("select count(*) from fdhdr where fdhdrid = " + id + " and " + k.kept), "1")
            << "amount " << Value("select amount from fdhdr where fdhdrid = " + id) << ", status "
            << Value("select status from fdhdr where fdhdrid = " + id);
      }
    }
  }
}

// An edit of an order stored as Pune, 100 whose exported flag the export
// set to `stored`, sending `sent` for the flag.
struct ExportedEdit {
  const char* what;
  const char* stored;
  std::string sent;  // the flag's element; "" leaves it out
  bool refused;
};

TEST_P(PostingsE2E, AnEditOfAnExportedRecordIsRefusedWhateverFlagTheRequestSends) {
  const std::vector<ExportedEdit> edits = {
      {"exported, the request claiming it is not", "1", "<qvp_parentcontrol>0</qvp_parentcontrol>", true},
      {"exported, the request's flag empty", "2", "<qvp_parentcontrol></qvp_parentcontrol>", true},
      {"exported, claiming it was not with ov", "1", "<qvp_parentcontrol ov=\"1\">0</qvp_parentcontrol>", true},
      {"exported, the request leaving the flag out", "2", "", true},
      {"not exported, the request saying so", "0", "<qvp_parentcontrol>0</qvp_parentcontrol>", false},
      {"not exported, the request leaving the flag out", "0", "", false},
  };
  int n = 0;
  for (const std::string& road : kRoads) {
    for (const ExportedEdit& e : edits) {
      SCOPED_TRACE(road + ": " + e.what);
      const std::string docno = "X-" + std::to_string(++n);
      Fresh();
      const std::string id = NewOrder(docno);
      Exec("update fdhdr set qvp_parentcontrol = " + std::string(e.stored) + " where fdhdrid = " + id);
      const std::string answer = SaveOn(road, Header(id, docno, Pune("<amount>150</amount>") + e.sent));
      if (e.refused) {
        EXPECT_NE(answer.find("Transaction has been exported. Cannot change"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      } else {
        EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      }
      EXPECT_EQ(Number("select amount from fdhdr where fdhdrid = " + id), e.refused ? 100 : 150);
      EXPECT_EQ(Number("select qvp_parentcontrol from fdhdr where fdhdrid = " + id), std::stod(e.stored));
      EXPECT_EQ(Mismatches(), "");
    }
  }
  // A new order has no stored flag: what it is saved with stands.
  for (const std::string& road : kRoads) {
    SCOPED_TRACE(road + ": a new order saved as exported");
    const std::string docno = "X-new-" + road;
    const std::string answer =
        SaveOn(road,
               Header("0", docno, Pune() + "<qvp_parentcontrol>1</qvp_parentcontrol>") +
                   "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">nut</item><qty rowno=\"1\">5</qty>",
               "<changedrows><dc2>1</dc2></changedrows>");
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(Number("select qvp_parentcontrol from fdhdr where docno = '" + docno + "'"), 1);
  }
}

QV_ON_EVERY_ENGINE(PostingsE2E);

}  // namespace
}  // namespace qv::testing
