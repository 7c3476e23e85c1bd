// Auto-numbering and send-to-site packets on every engine.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreTestFixture.h"
#include "transaction/uStoreText.h"

namespace qv::testing {
namespace {

// Runs document numbering against counter rows in the Sequence table, and the packets a save
// writes to SendPkts for other sites. The helpers insert a counter row, draw a number inside a
// transaction, or save a whole order and read its number back from SORDERHDR. A preview, GetLastNo
// with true, must leave the counter alone, while a draw hands out the row's LASTNO and moves it on
// by one. The assertions therefore look at both the returned text and the table afterwards, and
// many depend on the draws made earlier in the same test.
class AutoNumberTest : public StoreTest {
 protected:
  // The values go in by position, so they must follow the table's column order. The id comes from
  // sequenceRows, so rows get rising ids in the order they are added, which decides ties between
  // counters. lastno is the next number to hand out, not the last one used: 42 yields 42 and
  // leaves 43.
  void Sequence(const std::string& prefix, const std::string& active, const std::string& prefixField,
                int lastno, int digits) {
    Exec("INSERT INTO Sequence VALUES (" + std::to_string(++sequenceRows) + ", 'sorder', 'docno', '" +
         prefix + "', '" + active + "', '" + prefixField + "', " + std::to_string(lastno) + ", " +
         std::to_string(digits) + ", '')");
  }
  // Passing false consumes a number, so the call runs in a transaction. A failed draw raises
  // through this helper, which the tests use to check refusals.
  std::string Draw(TStoreData& s) {
    std::string number;
    InTransaction([&] { number = s.GetLastNo("docno", false); });
    return number;
  }
  // Saves a new order with the given header values; answers the number saved.
  std::string SaveOrder(const std::vector<std::pair<std::string, std::string>>& values) {
    TStoreData& s = NewStore();
    // Row 1 gets an empty docno, so the number has to come from the counter during StoreTrans.
    s.SubmitValue("docno", 1, "", "", 0, 0, 0);
    for (const auto& [field, value] : values) s.SubmitValue(field, 1, value, "", 0, 0, 0);
    InTransaction([&] { s.StoreTrans(); });
    // Read from the table rather than the store, so the result is what was really written.
    return Scalar("select DOCNO from SORDERHDR where SORDERHDRID = " + IdText(s.LastSavedRecordId));
  }
  // Id of the last row added through Sequence. It is not reset when a test empties the table, so
  // ids keep rising within one test.
  int sequenceRows = 0;
};

TEST_P(AutoNumberTest, PreviewAndDrawFormatTheNumber) {
  struct Case {
    const char* prefix;
    int lastno;
    int digits;
    const char* number;
  };
  // Digits is a minimum width filled with zeros: 42 at width 5 becomes 00042, and width 0 adds
  // nothing, so 3 stays 3.
  const Case cases[] = {
      {"INV/", 42, 5, "INV/00042"},
      {"", 1234567, 4, "1234567"},  // never cut
      {"P", 3, 0, "P3"},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM Sequence");
    Sequence(c.prefix, "T", "", c.lastno, c.digits);
    TStoreData& s = NewStore();
    // Previewed twice to show that the first preview did not move the counter. The draw that
    // follows must still return the same number and only then raise LASTNO.
    EXPECT_EQ(s.GetLastNo("docno", true), c.number);
    EXPECT_EQ(s.GetLastNo("docno", true), c.number);
    EXPECT_EQ(Scalar("select LASTNO from Sequence"), std::to_string(c.lastno));
    EXPECT_EQ(Draw(s), c.number);
    EXPECT_EQ(Scalar("select LASTNO from Sequence"), std::to_string(c.lastno + 1));
    EXPECT_EQ(s.GetLastNo("remark", false), "");  // no auto-number field
  }
}

TEST_P(AutoNumberTest, UsersDrawFromTheirOwnPrefix) {
  Sequence("A-", "T", "", 1, 2);
  Sequence("B-", "F", "", 50, 2);
  // The user row points at B-, which is not the active row. A user's own prefix wins over the
  // active flag, so the first store draws 50 from B- and leaves it at 51.
  Exec("INSERT INTO USERSEQUENCE VALUES ('sorder', 'docno', 'Admin', 'B-')");
  TStoreData& admin = NewStore();
  EXPECT_EQ(Draw(admin), "B-50");
  TStoreData& bob = NewStore();
  bob.UserName = "bob";
  // bob has no row in USERSEQUENCE and falls back to the active A- row, where 1 at width 2 becomes
  // 01.
  EXPECT_EQ(Draw(bob), "A-01");

  TStoreData& ann = NewStore();
  ann.UserName = "Ann";
  ann.SetPrefix("", "docno", "B-");
  // Repeated on purpose: the second call must neither add another USERSEQUENCE row for Ann nor
  // upset the active flags, which the next four checks confirm.
  ann.SetPrefix("", "docno", "B-");
  EXPECT_EQ(Scalar("select ACTIVESEQUENCE from Sequence where PREFIX = 'A-'"), "F");
  EXPECT_EQ(Scalar("select ACTIVESEQUENCE from Sequence where PREFIX = 'B-'"), "T");
  EXPECT_EQ(Scalar("select count(*) from USERSEQUENCE where UNAME = 'Ann'"), "1");
  EXPECT_EQ(Scalar("select PREFIX from USERSEQUENCE where UNAME = 'Ann'"), "B-");
  EXPECT_EQ(bob.GetLastNo("docno", true), "B-51");  // bob now gets the active row
  ann.SetPrefix("", "remark", "B-");  // not an auto-number field: nothing

  // Where the users table holds "Admin" beside admin, her prefix row is not
  // his: he draws from the active row, on MariaDB too, whose collation
  // finds both rows by either name.
  Sequence("C-", "F", "", 7, 2);
  Exec("UPDATE USERSEQUENCE SET PREFIX = 'C-' WHERE UNAME = 'Admin'");
  EXPECT_EQ(NewStore().GetLastNo("docno", true), "C-07");
  Exec("insert into QVUSERS (username) values ('admin'), ('Admin')");
  // With both spellings in the users table, the row for Admin no longer applies to admin, so the
  // preview moves from C-07 to the active B- row, still at 51.
  EXPECT_EQ(NewStore().GetLastNo("docno", true), "B-51");
}

TEST_P(AutoNumberTest, PrefixFieldsAndDynamicPrefixes) {
  // The row has no prefix of its own but names remark as its prefix field, so BR1 is put before 5
  // padded to three digits, giving BR1005.
  Sequence("", "T", "remark", 5, 3);
  EXPECT_EQ(SaveOrder({{"remark", "BR1"}}), "BR1005");  // the field's value is the prefix

  TStoreData& s = NewStore();
  // A leading colon marks a dynamic prefix: source branch, first number 100, width 6. Its numbers
  // come from a counter row of its own, which the first draw creates and leaves at 101.
  s.SubmitValue("remark", 1, ":branch,100,6", "", 0, 0, 0);
  EXPECT_EQ(s.GetLastNo("docno", true), "branch000100");  // preview of a counter not made yet
  EXPECT_EQ(Scalar("select count(*) from Sequence"), "1");
  EXPECT_EQ(Draw(s), "branch000100");
  EXPECT_EQ(Scalar("select LASTNO from Sequence where PREFIX = 'branch'"), "101");
  EXPECT_EQ(Scalar("select DESCRIPTION from Sequence where PREFIX = 'branch'"), "~dynamic prefix");
  EXPECT_EQ(Draw(s), "branch000101");

  TStoreData& empty = NewStore();
  // A colon with nothing after it names no prefix. The preview answers with empty text, but a draw
  // must raise so that no order is saved without a number.
  empty.SubmitValue("remark", 1, ":", "", 0, 0, 0);
  EXPECT_EQ(empty.GetLastNo("docno", true), "");
  EXPECT_THROW(Draw(empty), QvException);  // no prefix, no number: the save fails
}

// The counter a field draws from must not depend on the order an engine
// returns tied rows in, nor fall on a counter that a dynamic prefix made.
// Two active rows of one field: the number comes from the first, and only
// that row's counter moves.
TEST_P(AutoNumberTest, ADrawMovesOnlyTheCounterRowItRead) {
  // Both rows are active, so the lower id, A-, decides. Two draws take it from 5 to 7 while B-
  // stays at 20.
  Sequence("A-", "T", "", 5, 2);
  Sequence("B-", "T", "", 20, 2);
  TStoreData& s = NewStore();
  EXPECT_EQ(Draw(s), "A-05");
  EXPECT_EQ(Draw(s), "A-06");
  EXPECT_EQ(Scalar("select LASTNO from Sequence where PREFIX = 'A-'"), "7");
  EXPECT_EQ(Scalar("select LASTNO from Sequence where PREFIX = 'B-'"), "20");
}

TEST_P(AutoNumberTest, TheCounterRowIsChosenTheSameOnEveryEngine) {
  struct Row {
    int id;
    const char* prefix;
    const char* active;
    const char* prefixField;
    int lastno;
    int digits;
    const char* description;
  };
  // Stands for a counter that a dynamic prefix made. Its prefix field is a lone apostrophe, so it
  // matches no real field, and its next number is 102.
  const Row dynamic{1, "branch", "F", "'", 102, 6, "~dynamic prefix"};
  struct Case {
    const char* name;
    std::vector<Row> rows;  // in the order they are written
    const char* remark;
    const char* number;  // or the save's error
  };
  // In the first case row 2 is chosen through its prefix field, and the remark then leads to the
  // existing branch counter, so 102 is used and the starting value 100 is ignored. In the ties
  // case id 3 beats id 5 although it is inserted second.
  const Case cases[] = {
      {"the field's own row, not the dynamic counter",
       {dynamic, {2, "", "F", "remark", 5, 3, ""}}, ":branch,100,6", "branch000102"},
      {"no active row raises rather than draw from a dynamic counter",
       {dynamic, {2, "SO/", "F", "", 41, 5, ""}}, "", "No sequence row for auto-number field docno of sorder"},
      {"ties go to the lowest id", {{5, "A-", "F", "", 1, 2, ""}, {3, "B-", "F", "remark", 7, 2, ""}}, "BR",
       "BR07"},
      {"the active row first", {{1, "A-", "F", "", 1, 2, ""}, {9, "C-", "T", "", 4, 2, ""}}, "", "C-04"},
      {"rows of one prefix field by id", {{7, "X", "F", "remark", 70, 2, ""}, {6, "Y", "F", "remark", 60, 2, ""}},
       "BR", "BR60"},
      {"a dynamic prefix without a source",
       {{2, "", "T", "remark", 5, 3, ""}}, ":,100,6",
       "No prefix for auto-number field docno: its dynamic prefix names no source"},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM Sequence");
    // Orders left by an earlier case could hold a number this case expects, and the save would
    // then draw again.
    Exec("DELETE FROM SORDERHDR");
    // The lone apostrophe is doubled here because it sits inside a quoted SQL literal; the table
    // stores a single one.
    for (const Row& r : c.rows)
      Exec("INSERT INTO Sequence VALUES (" + std::to_string(r.id) + ", 'sorder', 'docno', '" + r.prefix + "', '" +
           r.active + "', '" + (std::string(r.prefixField) == "'" ? "''" : r.prefixField) + "', " +
           std::to_string(r.lastno) + ", " + std::to_string(r.digits) + ", '" + r.description + "')");
    // Holds either the saved number or the error text, so one comparison serves both kinds of
    // case.
    std::string got;
    try {
      got = SaveOrder({{"remark", c.remark}});
    } catch (const QvException& e) {
      got = e.Message();
    }
    EXPECT_EQ(got, c.number) << c.name;
  }
}

TEST_P(AutoNumberTest, PostedModeHandsOutProvisionalNumbers) {
  Sequence("SO/", "T", "", 41, 5);
  dbm->gf.PostAutoGen = true;
  // The provisional number joins ConnectNo at four digits and AutoMemNo at three: 12 and 7 give
  // 0012007, and the next draw gives 0012008. The real counter stays at 41.
  dbm->Connection->ConnectNo = 12;
  dbm->gf.AutoMemNo = 7;
  TStoreData& s = NewStore();
  EXPECT_EQ(Draw(s), "0012007");
  EXPECT_EQ(Draw(s), "0012008");
  EXPECT_EQ(Scalar("select LASTNO from Sequence"), "41");
  ASSERT_NE(dbm->gf.AutoGenData, nullptr);
  ASSERT_EQ(dbm->gf.AutoGenData->size(), 2u);
  // Each draw queues one record. The first keeps the provisional number with the SO/ prefix it was
  // drawn for.
  const TAutoGenRec& pending = *dbm->gf.AutoGenData->front();
  EXPECT_EQ(pending.MemNo, "0012007");
  EXPECT_EQ(pending.Prefix, "SO/");
  EXPECT_EQ(pending.RType, "auto");
  EXPECT_TRUE(pending.Active);
}

TEST_P(AutoNumberTest, TakenNumbersAreDrawnAgainBeforeThePost) {
  Sequence("SO/", "T", "", 41, 5);
  Exec("INSERT INTO SORDERHDR (SORDERHDRID, DOCNO) VALUES (1, 'SO/00041')");
  // 41 is already taken, so the save draws again and gets 42. Both draws count, which leaves
  // LASTNO at 43.
  EXPECT_EQ(SaveOrder({}), "SO/00042");
  EXPECT_EQ(Scalar("select LASTNO from Sequence"), "43");

  // Fills 43 to 53, eleven numbers in a row, so the redraws run into taken numbers until the save
  // gives up.
  for (int n = 43; n <= 53; ++n)
    Exec("INSERT INTO SORDERHDR (SORDERHDRID, DOCNO) VALUES (" + std::to_string(n) +
         ", 'SO/000" + std::to_string(n) + "')");
  try {
    SaveOrder({});
    FAIL() << "ten collisions saved";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Unable to get unique number. Please Save again");
  }
}

TEST_P(AutoNumberTest, NoAutoGenKeepsTheTypedNumber) {
  Sequence("SO/", "T", "", 41, 5);
  TStoreData& s = NewStore();
  s.NoAutoGen("docno");
  // The second call must not list docno twice, and remark is left out because it has no counter.
  // Each name is kept between semicolons.
  s.NoAutoGen("docno");
  s.NoAutoGen("remark");
  EXPECT_EQ(s.NoAutoGenStr, ";docno;");
  s.SubmitValue("docno", 1, "MANUAL-1", "", 0, 0, 0);
  InTransaction([&] { s.StoreTrans(); });
  EXPECT_EQ(Scalar("select DOCNO from SORDERHDR"), "MANUAL-1");
  EXPECT_EQ(Scalar("select LASTNO from Sequence"), "41");
  s.RemoveNoAutoGen("docno");
  EXPECT_EQ(s.NoAutoGenStr, "");
}

// TEST_P bodies run only for a suite that is instantiated, so each fixture needs its own line like
// this.
QV_ON_EVERY_ENGINE(AutoNumberTest);

class SitePacketTest : public StoreTest {};

TEST_P(SitePacketTest, OnePacketPerTargetSite) {
  auto form = Form("sorder.xml", [](std::string& xml) {
    // Replacing zero characters inserts the two fields just before the dc2 element. If the form
    // had no such text, find would return npos and replace would throw.
    xml.replace(xml.find("  <dc2 "), 0,
                "<sendtosite cat=\"field\"><a1>sendtosite</a1><a3>Character</a3><a7/></sendtosite>"
                "<qv_pktpriority cat=\"field\"><a1>qv_pktpriority</a1><a3>Numeric</a3><a7/>"
                "</qv_pktpriority>");
  });
  Exec("INSERT INTO Sequence VALUES (1, 'sorder', 'docno', 'SO/', 'T', '', 1, 3, '')");
  struct Case {
    const char* tosites;
    int ownSite;
    const char* priority;
    const char* sites;  // the sites that got a packet, in order
  };
  // "*5" stands for sites 1 to 5, and the store's own site is left out: with own site 2 that
  // leaves 1,3,4,5. In the second case 3 is the own site, so only 1 remains.
  const Case cases[] = {
      {"*5", 2, "0", "1,3,4,5"},
      {"1,3", 3, "", "1"},
      {"", 1, "5", ""},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM SendPkts");
    TStoreData& s = NewStore(form.get());
    s.Setsiteno(c.ownSite);
    s.SubmitValue("docno", 1, "", "", 0, 0, 0);
    s.SubmitValue("sendtosite", 1, c.tosites, "", 0, 0, 0);
    s.SubmitValue("qv_pktpriority", 1, c.priority, "", 0, 0, 0);
    InTransaction([&] { s.StoreTrans(); });
    auto rows = project->Raw().Query("select TOSITE, ACTION, PKTPRIORITY, RECORDID from SendPkts order by TOSITE");
    std::string sites;
    for (; !rows->Eof(); rows->Next()) {
      sites += (sites.empty() ? "" : ",") + rows->Text(0);
      EXPECT_EQ(rows->Text(1), "a");
      // An empty or zero priority is stored as 99.
      EXPECT_EQ(rows->Text(2), std::string(c.priority).empty() || std::string(c.priority) == "0"
                                   ? "99" : c.priority);
      EXPECT_EQ(rows->Text(3), IdText(s.LastSavedRecordId));
    }
    EXPECT_EQ(sites, c.sites) << c.tosites;
    if (std::string(c.sites).empty()) continue;
    s.UpdateNonGridRecordId();
    InTransaction([&] { s.StoreTrans(); });  // a second save abandons the pending packets
    // Each abandoned "a" packet must be matched by one new "m" packet, and the next check makes
    // sure no "a" packet is still pending.
    EXPECT_EQ(Scalar("select count(*) from SendPkts where STATUS = 'abdn' and ACTION = 'a'"),
              Scalar("select count(*) from SendPkts where ACTION = 'm'"));
    EXPECT_EQ(Scalar("select count(*) from SendPkts where STATUS is null and ACTION = 'a'"), "0");
  }
}

QV_ON_EVERY_ENGINE(SitePacketTest);

}  // namespace
}  // namespace qv::testing
