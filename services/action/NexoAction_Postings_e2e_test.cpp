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
#include "services/action/OrderPostingsTest.h"

namespace qv::testing {
namespace {

class PostingsE2E : public OrderPostingsTest {};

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

// A cancelled order's postings were taken back by its cancellation; an edit
// of it, on either road, stores its values and posts nothing again.
TEST_P(PostingsE2E, AnEditOfACancelledRecordPostsNothing) {
  const std::vector<Edit> edits = {
      {"the amount", Pune("<amount>150</amount>"), "", ""},
      {"another city",
       "<customer id=\"2\">Beta &quot;Traders&quot;</customer><custcity>Delhi</custcity><amount>100</amount>", "", ""},
      {"a row's qty", Pune(), "<qvp_recid2>{nut}</qvp_recid2><item rowno=\"1\">nut</item><qty rowno=\"1\">8</qty>",
       "1"},
  };
  const std::string masters = "select custcode, balance, paidout, invcount from custmast order by custmastid";
  int n = 0;
  for (const std::string& road : kRoads) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(road + ": " + e.what);
      const std::string docno = "K-" + std::to_string(++n);
      Fresh();
      const std::string nothing = project->Rows(masters);
      const std::string id = NewOrder(docno);
      const std::string cancelled = Call(
          "NexoTStruct", "DeleteData",
          {{"S", "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + Key("fs1", "admin") +
                     "\" qvpapp=\"proj\" transid=\"fdord\" recordid=\"" + id + "\" action=\"cancel\"/>"}});
      ASSERT_NE(cancelled.find("Data canceled successfully"), std::string::npos) << cancelled;
      ASSERT_EQ(project->Rows(masters), nothing);
      const std::string answer =
          SaveOn(road, WithRowIds(id, Header(id, docno, e.header) + e.rows),
                 e.changed.empty() ? "" : "<changedrows><dc2>" + e.changed + "</dc2></changedrows>");
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(project->Rows(masters), nothing);
      EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = " + id), "T");
    }
  }
}

QV_ON_EVERY_ENGINE(PostingsE2E);

}  // namespace
}  // namespace qv::testing
