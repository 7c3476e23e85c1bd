// What a process keeps between form calls (prepared statements on its
// pooled connections, the tables a form's definition read describes, the
// record-id block of a connect number) changes no answer and no stored row:
// the same call made again answers and stores what its first one did, on
// every test engine, for forms with a grid, a select field with its fill, a
// generated number, an attachment table and none. And it is what makes the
// calls cheaper: on PostgreSQL a warm DoFormLoad and SaveData send the
// statements counted below. Workers of the test's own process, the whole
// operation each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/sql/SqlConnection.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"
#include "transactionengine/uKeptForms.h"

namespace qv::testing {
namespace {

class KeptStateTest : public FormProjectTest {
 protected:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetServicesFolder(folder);
    StoreNumberedOrderForm();
    // fdord keeps attachments in its table: one of the saved order A-1.
    Exec("INSERT INTO fdordattach (recordid, recid, filename, blobno) VALUES ('101', '101$a.pdf', 'a.pdf', 1)");
  }

  struct Call {
    const char* what;
    const char* operation;
    std::string transid, attributes, children;
    std::string session = "fs1";
  };
  std::string Run(const Call& c) {
    const bool named = c.attributes.find("recordid=") != std::string::npos;
    const std::string request = Request("transid=\"" + c.transid + "\" " + (named ? "" : "recordid=\"\" ") +
                                        c.attributes, c.children, c.session);
    TNexoTStructObj w;
    const std::string operation = c.operation;
    if (operation == "LoadData") return w.LoadData(request, "");
    return operation == "SaveData" ? w.SaveData(request, "") : w.DoFormLoad(request, "");
  }
  // The answer without what differs from call to call: the next key, the
  // timing, record ids and generated numbers.
  static std::string Stable(const std::string& answer) {
    std::string text = Body(answer);
    text = std::regex_replace(text, std::regex("[0-9]{10,}"), "<id>");
    return std::regex_replace(text, std::regex("ORD-[0-9]+"), "<no>");
  }
  // The stored rows of the order saved last, without ids, numbers and stamps.
  std::string LastOrder() {
    const std::string id = Value("select max(fdhdrid) from fdhdr");
    return project->Rows("select customer, custcity, amount, status, remarks, siteno, cancel, createdby, username "
                         "from fdhdr where fdhdrid = " + id) +
           "#" + project->Rows("select fditemsrow, item, qty from fditems where fdhdrid = " + id + " order by 1");
  }
};

TEST_P(KeptStateTest, AWarmCallAnswersAndStoresWhatTheFirstDid) {
  const std::string order =
      "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status>"
      "<remarks>kept</remarks>" + ItemRows({"bolt:2", "nut:5", "washer:9"}) + "</data>";
  // Numbers stored as the validator formats them on entering each field.
  const std::string grouped =
      "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>1,234.5</amount><docdate>05/03/2024</docdate><status>Open</status>"
      "<remarks>grouped</remarks>" + ItemRows({"bolt:1,200", "nut:7"}) + "</data>";
  const Call calls[] = {
      {"a form with attachments but no attachment table", "DoFormLoad", "fsord", "", "<docno>A-1</docno>"},
      {"an order with its grid and attachment", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"},
      {"a new form", "DoFormLoad", "fdord", "act=\"open\"", ""},
      {"a new order, its grid rows and number", "SaveData", "fdord", "", order},
      {"an order of grouped numbers", "SaveData", "fdord", "", grouped},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    const std::string first = Run(c);
    const std::string stored = LastOrder();
    ASSERT_EQ(first.find("\"error\""), std::string::npos) << first;
    for (int again = 0; again < 3; ++again) {
      const std::string warm = Run(c);
      EXPECT_EQ(Stable(warm), Stable(first));
      EXPECT_EQ(LastOrder(), stored);
    }
  }
  EXPECT_EQ(Value("select count(distinct amount) from fdhdr where remarks = 'grouped'"), "1");
  EXPECT_EQ(Value("select count(*) from fdhdr where remarks = 'grouped' and amount = 1234.5"), "4");
  EXPECT_EQ(Value("select count(*) from fditems where qty = 1200 and fdhdrid in "
                  "(select fdhdrid from fdhdr where remarks = 'grouped')"),
            "4");
  EXPECT_NE(Run(calls[1]).find("a.pdf"), std::string::npos);
  EXPECT_EQ(Value("select count(distinct fdhdrid) from fdhdr where remarks = 'kept'"), "4");
  EXPECT_EQ(Value("select count(*) from fditems where fdhdrid in (select fdhdrid from fdhdr where remarks = 'kept')"),
            "12");
}

// A new record has no attachments but those its own save stores: an order
// saved with a file answers it in its attachment part, one saved without
// answers none, whichever came first.
TEST_P(KeptStateTest, ANewRecordAnswersTheAttachmentsItsSaveStored) {
  // The request names a file of the session's folder.
  std::filesystem::create_directories(folder + "/Quvex/fs1");
  std::ofstream(folder + "/Quvex/fs1/n1.pdf") << "%PDF-1.4";
  const std::string order =
      "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status>"
      "<remarks>kept</remarks>" + ItemRows({"bolt:2"}) + "</data>";
  const struct {
    const char* what;
    const char* attributes;
    bool answered;
  } cases[] = {
      {"without a file", "", false},
      {"with a file", "afiles=\"n1.pdf\"", true},
      {"without a file again", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = Run({c.what, "SaveData", "fdord", c.attributes, order});
    ASSERT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("{\"attachment\":[{\"att\":\"n1.pdf\"}]}") != std::string::npos, c.answered) << answer;
  }
}

// A call gives its build of the form back when it is done, and the next
// call, another user's, takes that same build again with nothing of the
// first one's left: after the admin saved an order with its grid rows,
// loaded it, and had a save refused, the clerk's new form, load and save
// answer and store what they do on a build made afresh for him.
TEST_P(KeptStateTest, AnotherUsersCallTakesTheSameBuildWithNoneOfTheFirstCallsState) {
  const auto order = [](const std::string& customer, const std::string& remarks, const std::vector<std::string>& items) {
    return "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno><customer id=\"1\">" + customer +
           "</customer><custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate>"
           "<status>Open</status><remarks>" + remarks + "</remarks>" + ItemRows(items) + "</data>";
  };
  Exec("INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', 'fdord', 't', '<root></root>', 1)");
  const Call admins[] = {
      {"the admin's order", "SaveData", "fdord", "", order("Alpha Stores", "admin's", {"bolt:2", "nut:5", "washer:9"})},
      {"the admin's load", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"},
      {"the admin's refused save", "SaveData", "fdord", "",
       std::regex_replace(order("Alpha Stores", "refused", {"bolt:1"}), std::regex("12.5"), "twelve")},
  };
  const Call clerks[] = {
      {"the clerk's new form", "DoFormLoad", "fdord", "act=\"open\"", "", "fs2"},
      {"the clerk's load", "DoFormLoad", "fdord", "", "<docno>A-1</docno>", "fs2"},
      {"the clerk's order", "SaveData", "fdord", "", order("Alpha Stores", "clerk's", {"nut:1"}), "fs2"},
  };
  for (const Call& clerk : clerks) {
    SCOPED_TRACE(clerk.what);
    kept_forms::Clear();
    const std::string fresh = Run(clerk);
    ASSERT_EQ(fresh.find("\"error\""), std::string::npos) << fresh;
    const std::string freshRows = LastOrder();
    for (const Call& admin : admins) {
      const std::string answer = Run(admin);
      const bool refused = admin.children.find("refused") != std::string::npos;
      ASSERT_EQ(answer.find("\"error\"") != std::string::npos, refused) << admin.what << answer;
    }
    const uint64_t reusedBefore = kept_forms::Reuses();
    const std::string after = Run(clerk);
    EXPECT_EQ(kept_forms::Reuses(), reusedBefore + 1);
    EXPECT_EQ(Stable(after), Stable(fresh));
    if (std::string(clerk.operation) == "SaveData") {
      EXPECT_EQ(LastOrder(), freshRows);
    }
  }
}

// A calculated field's text is split once per thread and its names resolved
// at each call: the same text on the same thread answers each user his own
// value, whoever's call came before.
TEST_P(KeptStateTest, ACalculatedFieldsTextAnswersEachUsersOwnValue) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string status = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </status>";
    const size_t at = xml.find(status);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, status.size(), "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12>"
                                   "<a13>IIF(username = {admin}, {Boss}, {Staff} + username)</a13><a15>True</a15></status>");
  });
  Exec("INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', 'fdord', 't', '<root></root>', 1)");
  kept_forms::Clear();
  const Call admin{"the admin's new form", "DoFormLoad", "fdord", "act=\"open\"", ""};
  const Call clerk{"the clerk's new form", "DoFormLoad", "fdord", "act=\"open\"", "", "fs2"};
  const std::string clerks = Run(clerk);
  ASSERT_NE(clerks.find("Staffclerk"), std::string::npos) << clerks;
  for (int again = 0; again < 2; ++again) {
    const std::string admins = Run(admin);
    EXPECT_NE(admins.find("Boss"), std::string::npos) << admins;
    EXPECT_EQ(admins.find("Staff"), std::string::npos) << admins;
    EXPECT_EQ(Stable(Run(clerk)), Stable(clerks));
  }
}

// A key accepted at one call serves no other: the admin's key, accepted at
// his load, is refused right after it on the same thread for the clerk, in
// the clerk's session and in the admin's, and passes again for the admin.
TEST_P(KeptStateTest, AKeyAcceptedForOneCallerIsRefusedForAnotherAtTheNextCall) {
  const std::string adminKey = Key("fs1", "admin");
  const struct {
    const char* what;
    std::string session, user;
    bool accepted;
  } calls[] = {
      {"the admin's load", "fs1", "admin", true},
      {"the clerk's load with it", "fs2", "clerk", false},
      {"the clerk's load with it in the admin's session", "fs1", "clerk", false},
      {"the admin's load with it in the clerk's session", "fs2", "admin", false},
      {"the admin's load again", "fs1", "admin", true},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    const std::string request = "<root sessionid=\"" + c.session + "\" username=\"" + c.user + "\" appsessionkey=\"" +
                                adminKey + "\" qvpapp=\"proj\" transid=\"fdord\" recordid=\"\"><docno>A-1</docno></root>";
    TNexoTStructObj w;
    const std::string answer = w.DoFormLoad(request, "");
    EXPECT_EQ(answer.find("Session Authentication failed...") == std::string::npos, c.accepted) << answer;
    EXPECT_EQ(answer.find("\"error\"") == std::string::npos, c.accepted) << answer;
  }
}

// What a call sets on its build of the form holds for that call alone: the
// next call, on the build it gave back, answers and stores what it does on
// a build made afresh. A save that sends the select field as a multi-select
// one (its choice then not checked against its list; the fill from it
// refuses the save instead) sets the field; a load of an order with grid
// rows sets the fields' value index, their order and the grid's frame.
TEST_P(KeptStateTest, WhatACallSetsOnItsBuildHoldsForThatCallAlone) {
  const auto order = [](const std::string& customer, const std::string& remarks) {
    return "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno>" + customer +
           "<amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status><remarks>" + remarks +
           "</remarks>" + ItemRows({"bolt:1"}) + "</data>";
  };
  const std::string unlisted = "<customer id=\"0\">Nobody;Alpha Stores</customer>";
  const std::string listed = "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>";
  const struct {
    Call first, next;
  } cases[] = {
      {{"a multi-select save", "SaveData", "fdord", "",
        order("<customer id=\"0\" multiselect=\"true\" separator=\";\">Nobody;Alpha Stores</customer>", "marked")},
       {"a save of an unlisted choice", "SaveData", "fdord", "", order(unlisted, "unmarked")}},
      {{"a load with grid rows", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"},
       {"a new form", "DoFormLoad", "fdord", "act=\"open\"", ""}},
      {{"a load with grid rows", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"},
       {"a new order", "SaveData", "fdord", "", order(listed, "after a load")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first.what) + ", then " + c.next.what);
    kept_forms::Clear();
    const std::string fresh = Run(c.next);
    const std::string freshRows = LastOrder();
    ASSERT_NE(Stable(Run(c.first)), Stable(fresh));
    const uint64_t reusedBefore = kept_forms::Reuses();
    EXPECT_EQ(Stable(Run(c.next)), Stable(fresh));
    EXPECT_EQ(kept_forms::Reuses(), reusedBefore + 1);
    EXPECT_EQ(LastOrder(), freshRows);
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where remarks in ('marked', 'unmarked')"), "0");
}

// A grid's rows are the call's own: a save or load with more rows, then one
// with fewer (and the other way round), answers and stores on the build the
// first gave back what it does on a build made afresh, its value index and
// row counts those of its own rows.
TEST_P(KeptStateTest, AGridOfFewerRowsAfterMoreIsTheCallsOwn) {
  const auto order = [](const std::string& remarks, const std::vector<std::string>& items) {
    return "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno><customer id=\"1\">Alpha Stores"
           "</customer><custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate>"
           "<status>Open</status><remarks>" + remarks + "</remarks>" + ItemRows(items) + "</data>";
  };
  const Call many{"a save of four rows", "SaveData", "fdord", "", order("many", {"bolt:2", "nut:5", "washer:9", "pin:4"})};
  const Call one{"a save of one row", "SaveData", "fdord", "", order("one", {"nut:1"})};
  const Call two{"a save of two rows", "SaveData", "fdord", "", order("two", {"pin:3", "bolt:7"})};
  const Call load{"a load with grid rows", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"};
  const struct {
    Call first, next;
  } cases[] = {{many, one}, {one, many}, {many, two}, {many, load}, {load, one}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first.what) + ", then " + c.next.what);
    kept_forms::Clear();
    const std::string fresh = Run(c.next);
    ASSERT_EQ(fresh.find("\"error\""), std::string::npos) << fresh;
    const std::string freshRows = LastOrder();
    ASSERT_EQ(Run(c.first).find("\"error\""), std::string::npos);
    const uint64_t reusedBefore = kept_forms::Reuses();
    EXPECT_EQ(Stable(Run(c.next)), Stable(fresh));
    EXPECT_EQ(kept_forms::Reuses(), reusedBefore + 1);
    if (std::string(c.next.operation) == "SaveData") EXPECT_EQ(LastOrder(), freshRows);
  }
}

// Each road by which a call changes its build's fields leaves nothing for
// the next call: a script that sets a field's caption and value as the
// record loads, a load of an order with grid rows, a save of the select field
// as a multi-select one, a save adding grid rows, a refused save. The next
// new form, load and saves (one of a choice the list does not hold, refused)
// answer and store what they do on a build made afresh: the same user's,
// which takes the build the call gave back, and another user's, whose
// builds are kept apart from the first user's (they differ by his folder).
TEST_P(KeptStateTest, NoRoadThatChangesAFieldLeavesItForTheNextCall) {
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string script = "<l0>showmessage('Data loaded')</l0>";
    const size_t at = xml.find(script);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, script.size(),
                "<l0>x := setcaption({remarks}, {Scripted})</l0><l1>x := setvalue({remarks}, 1, {set by script})</l1>");
  });
  for (const char* form : {"fdord", "fsord"})
    Exec("INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', '" + std::string(form) +
         "', 't', '<root></root>', 1)");
  const auto order = [](const std::string& customer, const std::string& remarks, const std::vector<std::string>& items) {
    return "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno>" + customer +
           "<amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status><remarks>" + remarks +
           "</remarks>" + ItemRows(items) + "</data>";
  };
  const std::string listed = "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>";
  const Call roads[] = {
      {"a script setting a field's caption and value", "DoFormLoad", "fsord", "", "<docno>A-1</docno>"},
      {"a load with grid rows", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"},
      {"a multi-select save", "SaveData", "fdord", "",
       order("<customer id=\"0\" multiselect=\"true\" separator=\";\">Nobody;Alpha Stores</customer>", "marked",
             {"bolt:1"})},
      {"a save adding grid rows", "SaveData", "fdord", "", order(listed, "first's", {"bolt:2", "nut:5", "washer:9"})},
      {"a refused save", "SaveData", "fdord", "",
       std::regex_replace(order(listed, "refused", {"bolt:1"}), std::regex("12.5"), "twelve")},
  };
  const Call nexts[] = {
      {"a new form", "DoFormLoad", "fdord", "act=\"open\"", ""},
      {"a load", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"},
      {"an order", "SaveData", "fdord", "", order(listed, "next", {"nut:1"})},
      // Refused on a build made afresh: the choice is checked against the list.
      {"an unlisted choice", "SaveData", "fdord", "",
       order("<customer id=\"0\">Nobody;Alpha Stores</customer>", "unlisted", {"nut:1"})},
      {"a new header", "DoFormLoad", "fsord", "act=\"open\"", ""},
      {"a header load", "DoFormLoad", "fsord", "", "<docno>A-1</docno>"},
  };
  for (const char* session : {"fs1", "fs2"}) {
    for (const Call& road : roads) {
      for (Call next : nexts) {
        if (road.transid != next.transid) continue;
        next.session = session;
        SCOPED_TRACE(std::string(road.what) + ", then " + next.what + " in " + session);
        kept_forms::Clear();
        const std::string fresh = Run(next);
        const bool unlisted = next.children.find("unlisted") != std::string::npos;
        ASSERT_EQ(fresh.find("\"error\"") != std::string::npos, unlisted) << fresh;
        const std::string freshRows = LastOrder();
        const std::string changed = Run(road);
        if (std::string(road.what) == "a script setting a field's caption and value")
          ASSERT_NE(changed.find("set by script"), std::string::npos) << changed;
        const uint64_t reusedBefore = kept_forms::Reuses();
        const std::string after = Run(next);
        EXPECT_EQ(kept_forms::Reuses(), reusedBefore + 1);
        // One build for the user's calls, one each for two users'.
        EXPECT_EQ(kept_forms::Count(), std::string(session) == "fs1" ? 1u : 2u);
        EXPECT_EQ(Stable(after), Stable(fresh));
        if (std::string(next.operation) == "SaveData" && !unlisted) {
          EXPECT_EQ(LastOrder(), freshRows);
        }
      }
    }
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where remarks = 'unlisted'"), "0");
}

// A form republished between calls with one letter of it changed (its
// bytes as long as before) is read again: each load after it, warm or on a
// build made afresh, answers the value its new script sets, and a new form
// answers what it does on a build made afresh.
TEST_P(KeptStateTest, AFormRepublishedWithOneLetterChangedIsReadAgain) {
  const auto scripted = [](const std::string& value) {
    return [value](std::string& xml) {
      const std::string script = "<l0>showmessage('Data loaded')</l0>";
      const size_t at = xml.find(script);
      ASSERT_NE(at, std::string::npos);
      xml.replace(at, script.size(), "<l0>x := setvalue({remarks}, 1, {" + value + "})</l0>");
    };
  };
  const Call load{"a header load", "DoFormLoad", "fsord", "", "<docno>A-1</docno>"};
  const Call open{"a new header", "DoFormLoad", "fsord", "act=\"open\"", ""};
  StoreForm("fsord", "fsord.xml", scripted("set by script"));
  kept_forms::Clear();
  for (int call = 0; call < 2; ++call) ASSERT_NE(Run(load).find("set by script"), std::string::npos);
  ASSERT_EQ(Run(open).find("\"error\""), std::string::npos);
  StoreForm("fsord", "fsord.xml", scripted("set by scrypt"));
  std::string republished;
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    const std::string answer = Run(load);
    EXPECT_NE(answer.find("set by scrypt"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("set by script"), std::string::npos);
    if (call == 0) republished = answer;
    EXPECT_EQ(Stable(answer), Stable(republished));
  }
  const std::string warmOpen = Run(open);
  kept_forms::Clear();
  EXPECT_EQ(Stable(Run(load)), Stable(republished));
  kept_forms::Clear();
  EXPECT_EQ(Stable(warmOpen), Stable(Run(open)));
}

// A load by the record's key reads its row once, for the load to take: the
// answer, byte for byte, is the stored row as it is at that call, for the
// admin and for another user alike, and a row changed between calls is
// answered changed (and only there) at the next.
TEST_P(KeptStateTest, ALoadByKeyAnswersTheRowAsItIsStoredAtThatCall) {
  for (const char* form : {"fdord", "fsord"})
    Exec(std::string("INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', '") + form +
         "', 't', '<root></root>', 1)");
  for (const char* transid : {"fdord", "fsord"}) {
    SCOPED_TRACE(transid);
    Exec("UPDATE fdhdr SET remarks = 'first note', amount = 1500.5 WHERE docno = 'A-1'");
    const Call admin{"the admin's load", "DoFormLoad", transid, "", "<docno>A-1</docno>"};
    const Call clerk{"the clerk's load", "DoFormLoad", transid, "", "<docno>A-1</docno>", "fs2"};
    const std::string adminFirst = Body(Run(admin));
    const std::string clerkFirst = Body(Run(clerk));
    for (const std::string* first : {&adminFirst, &clerkFirst}) {
      ASSERT_EQ(first->find("\"error\""), std::string::npos) << *first;
      ASSERT_NE(first->find("1500.50"), std::string::npos) << *first;
      ASSERT_NE(first->find("\"first note\""), std::string::npos) << *first;
    }
    EXPECT_EQ(Body(Run(admin)), adminFirst);
    EXPECT_EQ(Body(Run(clerk)), clerkFirst);
    Exec("UPDATE fdhdr SET remarks = 'changed', amount = 77.25 WHERE docno = 'A-1'");
    const auto changed = [](std::string text) {
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"first note\"", "\"changed\""},
                                     {"\"1500.50\"", "\"77.25\""}}) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
      }
      return text;
    };
    EXPECT_EQ(Body(Run(clerk)), changed(clerkFirst));
    EXPECT_EQ(Body(Run(admin)), changed(adminFirst));
  }
}

// The round trips of a warm call of the order form (its number typed in):
// a load sends the application properties with the session's row and,
// behind them in the same round trip, the definition with its tables'
// columns; then the record, its select field's name, its grid's rows with
// the select field's list in one (the header form fsord: the name with the
// list), its attachments; a new form the properties and its definition, the
// select field's list; a load of a record by its id (LoadData) as a load by
// its key, its list apart; a save its connect number with its record ids
// and server time in one, the application properties with the session's
// row and the definition in one, the select field's list that checks the
// choice, the rule query, begin with the form's lock in one, its definition
// as committed under it, the header, its three grid rows in one insert,
// commit (the new record's attachments are those it stored: none). A
// session that is not open is refused on the properties' round trip. Each
// call hands its connection back with a reset that the next use awaits,
// counted here too. The call-log row goes to the log writer's thread, not
// counted.
TEST_P(KeptStateTest, AWarmCallSendsOnlyWhatItsAnswerNeeds) {
  if (GetParam() != "postgre") GTEST_SKIP() << "the definition read brings the tables' columns on PostgreSQL";
  StoreForm("fdord", "formdata/fdord.xml");
  const std::string order =
      "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status>"
      "<remarks>kept</remarks>" + ItemRows({"bolt:2", "nut:5", "washer:9"}) + "</data>";
  const std::string typedOrder = std::regex_replace(order, std::regex("<docno></docno>"), "<docno>T-1</docno>");
  const struct {
    Call call;
    uint64_t roundTrips;
    bool refused = false;
  } cases[] = {
      {{"load", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"}, 6},
      {{"load of a header", "DoFormLoad", "fsord", "", "<docno>A-1</docno>"}, 4},
      {{"new form", "DoFormLoad", "fdord", "act=\"open\"", ""}, 3},
      {{"save", "SaveData", "fdord", "", typedOrder}, 10},
      {{"a record's load by its id", "LoadData", "fdord", "recordid=\"101\"", ""}, 7},
      {{"a load of a session not open", "DoFormLoad", "fdord", "", "<docno>A-1</docno>", "fs9"}, 2, true},
      {{"a save of a session not open", "SaveData", "fdord", "", typedOrder, "fs9"}, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.what);
    for (int warmUp = 0; warmUp < 3; ++warmUp) Run(c.call);
    FlushLogRows();
    const uint64_t before = qv::sql::ThreadRoundTrips();
    const std::string answer = Run(c.call);
    EXPECT_EQ(answer.find("\"error\"") != std::string::npos, c.refused) << answer;
    EXPECT_EQ(qv::sql::ThreadRoundTrips() - before, c.roundTrips);
  }
}

// A load sends its first drop-down's list with its last read only where the
// list is known before the form's values and is the next read; elsewhere
// the list is read as it stands when the answer is written, and a list
// that fails fails that answer as it does alone. Each case a warm load of
// the header form fsord changed as it says, its list's rows counted in the
// answer; on PostgreSQL its round trips too.
TEST_P(KeptStateTest, ALoadsListIsReadAsItStandsWhereItCannotGoAhead) {
  const std::string list = "select fdcustid, custname, city from fdcust order by custname";
  const struct {
    const char* what;
    std::string from, to;
    const char* customer;  // a name the list holds, as often as the table does
    const char* failure;   // the answer of a load that fails
    uint64_t roundTrips;
  } cases[] = {
      {"sent ahead", "", "", "Alpha Stores", nullptr, 4},
      // The calls after it find their connection as sound as ever.
      {"a list that fails", "from fdcust order", "from nosuchtable order", nullptr,
       "{\"error\":[{\"msg\":\"Form Load failed on the database\"}]}", 0},
      {"a list of the record's city", list,
       "select fdcustid, custname, city from fdcust where city = :custcity order by custname", "Alpha Stores",
       nullptr, 5},
      {"a customer written between the load and the list", "showmessage('Data loaded')",
       "x := firesql({q1}, {insert into fdcust select max(fdcustid) + 1, 'Gamma Mart', 'Pune' from fdcust})",
       "Gamma Mart", nullptr, 6},
      {"no list", "<a6>select</a6>", "<a6>accept</a6>", nullptr, nullptr, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
      if (c.from.empty()) return;
      const size_t at = xml.find(c.from);
      ASSERT_NE(at, std::string::npos);
      xml.replace(at, c.from.size(), c.to);
    });
    const Call load{c.what, "DoFormLoad", "fsord", "", "<docno>A-1</docno>"};
    for (int warmUp = 0; warmUp < 3; ++warmUp) Run(load);
    FlushLogRows();
    const uint64_t before = qv::sql::ThreadRoundTrips();
    const std::string answer = Body(Run(load));
    const uint64_t roundTrips = qv::sql::ThreadRoundTrips() - before;
    if (c.failure) {
      EXPECT_EQ(answer, c.failure);
      continue;
    }
    ASSERT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"n\":\"customer\",\"v\":\"Alpha Stores\""), std::string::npos) << answer;
    if (c.customer) {
      const std::string stored = Value("select count(*) from fdcust where custname = '" + std::string(c.customer) + "'");
      const std::string item = "~" + std::string(c.customer) + "\"";
      size_t listed = 0;
      for (size_t at = answer.find(item); at != std::string::npos; at = answer.find(item, at + 1)) ++listed;
      EXPECT_EQ(std::to_string(listed), stored) << answer;
    }
    if (GetParam() == "postgre") EXPECT_EQ(roundTrips, c.roundTrips);
  }
}

// The definition read that goes out with the open's answers that read
// alone: a call refused before it (a session not open, on a load and on a
// save), one refused after it (a user without rights to the form) and one
// of a form not stored answer, once the form's tables are known and the
// read goes ahead, what they answered before it ever did; the refused
// session's calls in as many round trips. A save made after the form was
// stored again is judged by the new definition.
TEST_P(KeptStateTest, TheDefinitionReadSentAheadAnswersOnlyThatRead) {
  const std::string order =
      "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno>T-1</docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status>"
      "<remarks>ahead</remarks>" + ItemRows({"bolt:2"}) + "</data>";
  const struct {
    Call call;
    bool sameRoundTrips;
  } cases[] = {
      {{"a load of a session not open", "DoFormLoad", "fdord", "", "<docno>A-1</docno>", "fs9"}, true},
      {{"a save of a session not open", "SaveData", "fdord", "", order, "fs9"}, true},
      {{"a load by a user without rights to the form", "DoFormLoad", "fdord", "", "<docno>A-1</docno>", "fs2"}, false},
      {{"a save by a user without rights to the form", "SaveData", "fdord", "", order, "fs2"}, false},
      {{"a load of a form not stored", "DoFormLoad", "nosuch", "", "<docno>A-1</docno>"}, true},
  };
  // A call's answer and round trips, made twice before: a statement is
  // prepared at its second use, and the reset the call before left is
  // awaited by the next, which then depends on what that was. The call-log
  // rows are written first: their writer takes a pooled connection too.
  const auto settled = [&](const Call& call) {
    for (int before = 0; before < 2; ++before) Run(call);
    FlushLogRows();
    const uint64_t before = qv::sql::ThreadRoundTrips();
    const std::string answer = Stable(Run(call));
    return std::make_pair(answer, qv::sql::ThreadRoundTrips() - before);
  };
  // The refused sessions' calls come first: the calls of a user without
  // rights build the form, after which its tables are known.
  std::vector<std::pair<std::string, uint64_t>> cold;
  for (const auto& c : cases) {
    cold.push_back(settled(c.call));
    ASSERT_NE(cold.back().first.find("error"), std::string::npos) << c.call.what << ": " << cold.back().first;
  }
  const std::string orders = Value("select count(*) from fdhdr");
  // The admin's calls build the form: its tables are known from here on.
  for (int warm = 0; warm < 2; ++warm)
    ASSERT_EQ(Run({"the admin's load", "DoFormLoad", "fdord", "", "<docno>A-1</docno>"}).find("\"error\""),
              std::string::npos);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].call.what);
    const auto [answer, roundTrips] = settled(cases[i].call);
    EXPECT_EQ(answer, cold[i].first);
    if (cases[i].sameRoundTrips) {
      EXPECT_EQ(roundTrips, cold[i].second);
    }
  }
  EXPECT_EQ(Value("select count(*) from fdhdr"), orders);
  // Stored again with its remarks required: the next save of an order
  // without remarks, which the definition before took, is refused.
  const Call unremarked{"a save without remarks", "SaveData", "fdord", "",
                        std::regex_replace(order, std::regex("<remarks>ahead</remarks>"), "<remarks></remarks>")};
  const std::string taken = Run(unremarked);
  ASSERT_EQ(taken.find("\"error\""), std::string::npos) << taken;
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string optional = "<a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>";
    const size_t at = xml.find(optional);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, optional.size(), "<a9>False</a9><a12>True</a12><a15>True</a15></remarks>");
  });
  EXPECT_NE(Run(unremarked).find("\"error\""), std::string::npos);
}

QV_ON_EVERY_ENGINE(KeptStateTest);

}  // namespace
}  // namespace qv::testing
