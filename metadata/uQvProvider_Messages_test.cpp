// The users' internal messages on every test engine: sending to one or
// several, the three lists, reading, the two-step deletes and the archive.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Each test switches the current user with As, calls the provider, and compares either the
// flattened answer or the rows read back from the database.
class MessagesTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp only returns from that method, so this one must stop by itself
    // before it uses the project or the database.
    if (IsSkipped()) return;
    // The tests count on a message from CARL to ANNA, "Old INVOICE note", that none of them sends.
    project->Load("../metadata/messages");
    // Page number 0 makes the lists skip the count and return all their rows; the paging test sets
    // its own values.
    dbm->gf.pagination_pageno = 0;
  }
  void As(const std::string& user) { dbm->gf.username = user; }
  // The list as towhom:message items of the rows, in order.
  std::string List(const std::string& loc, const std::string& fs = "") {
    TXmlDoc doc = provider->GetAllMessages(loc, fs);
    // The error text takes the place of the items, so one table of cases can expect rows or a
    // failure.
    if (doc->document_element().attribute("error")) return doc->document_element().attribute("error").value();
    std::string items;
    const std::string rowName = "row_" + loc;
    // An item reads sender, recipient and text, as in "ADMIN>ben:Invoice due;".
    for (pugi::xml_node row : doc->document_element().children(rowName.c_str()))
      items += std::string(row.child_value("fromwhom")) + ">" + row.child_value("towhom") + ":" +
               row.child_value("message") + ";";
    return items;
  }
  // An answer, then the value `sql` reads after it.
  std::string Then(const std::string& answer, const std::string& sql) { return answer + " " + Scalar(sql); }
  // Ids are generated, so a test finds a row by recipient and text. The pair must be unique within
  // the test.
  std::string Id(const std::string& towhom, const std::string& message) {
    return Scalar("select msgid from qvmessage where towhom = '" + towhom + "' and message = '" + message + "'");
  }
};

TEST_P(MessagesTest, AMessageToSeveralSharesAGroupAndIsListedOnceAsSent) {
  As("admin");
  // The blanks and the capitals are deliberate input: the rows must hold "anna" and "ben" trimmed,
  // while towhoms keeps the inner blank of "anna; ben".
  EXPECT_EQ(provider->MessageSent("ADMIN", " anna; ben ", "Invoice due"), "done");
  EXPECT_EQ(provider->MessageSent("admin", "anna", "Hello"), "done");
  EXPECT_EQ(provider->MessageSent("anna", "ben", "Forged"), "Messages can be sent only in the name of the current user");
  // Three rows are expected from the two accepted messages, with the list on the first row of the
  // group only. The forged message was refused before anything was written, so it has no row.
  EXPECT_EQ(Rows("select towhom, towhoms, fromstatus, tostatus, readstatus from qvmessage where fromwhom <> 'CARL' "
                 "order by msgid"),
            "anna|anna; ben|0|0|0;ben||0|0|0;anna||0|0|0;");
  EXPECT_EQ(Scalar("select count(distinct groupid) from qvmessage where message = 'Invoice due' and groupid > 0"), "1");
  EXPECT_EQ(Scalar("select groupid from qvmessage where message = 'Hello'"), "0");
  // A second group gets a number of its own.
  EXPECT_EQ(provider->MessageSent("admin", "carl;dora", "Again"), "done");
  EXPECT_EQ(Scalar("select count(distinct groupid) from qvmessage where groupid > 0"), "2");
  // So does one sent in another session, whose call state starts afresh.
  {
    // A second manager has its own call state, so a group counter kept there would start over and
    // could repeat a number. The checks below expect a third distinct group that no other message
    // shares.
    std::unique_ptr<TDBManager> other = NewManager("sess2");
    TQvProvider otherProvider(other.get());
    EXPECT_EQ(otherProvider.MessageSent("admin", "eve;fay", "Elsewhere"), "done");
  }
  EXPECT_EQ(Scalar("select count(distinct groupid) from qvmessage where groupid > 0"), "3");
  EXPECT_EQ(Scalar("select count(*) from qvmessage where groupid in (select groupid from qvmessage where "
                   "message = 'Elsewhere') and message <> 'Elsewhere'"),
            "0");

  std::string many;
  // Twelve names make 90 + 33 characters and 11 semicolons, 134 in all, which the assertion below
  // confirms to be more than 100.
  for (int i = 1; i <= 12; ++i) many += (many.empty() ? "" : ";") + std::string("recipient") + std::to_string(i);
  ASSERT_GT(many.size(), 100u);
  EXPECT_EQ(provider->MessageSent("admin", many, "To all"), "done");
  EXPECT_EQ(Scalar("select count(*) from qvmessage where message = 'To all'"), "12");

  // The sent list: a message to several once, with the whole list.
  As("admin");
  TXmlDoc sentList = provider->GetAllMessages("S", "");
  std::string sent;
  for (pugi::xml_node row : sentList->document_element().children("row_S"))
    sent += std::string(row.child_value("towhom")) + ":" + row.child_value("message") + "|";
  // The sender has 19 rows by now (2 + 1 + 2 + 2 + 12), but only five messages, and each may be
  // listed once.
  EXPECT_EQ(sentList->document_element().select_nodes("row_S").size(), 5u) << sent;
  // Each item is searched for on its own, because messages sent within the same second have equal
  // times and thus no fixed order.
  for (const std::string& item :
       {std::string("anna; ben:Invoice due|"), std::string("anna:Hello|"), std::string("carl;dora:Again|"),
        std::string("eve;fay:Elsewhere|"), many + ":To all|"})
    EXPECT_NE(sent.find(item), std::string::npos) << item;

  struct Case {
    std::string user, loc, fs, items;
  };
  // The empty sent list of anna shows again that the forged message was not stored. In the last
  // case the quotes are part of the bound pattern, so they are matched as text and find nothing.
  const Case cases[] = {
      {"ben", "R", "invoice", "ADMIN>ben:Invoice due;"},
      {"Anna", "R", "INVOICE", "ADMIN>anna:Invoice due;CARL>ANNA:Old INVOICE note;"},  // any case
      {"carl", "S", "", "CARL>ANNA:Old INVOICE note;"},
      {"anna", "S", "", ""},
      {"admin", "R", "", ""},
      {"admin", "X", "", "'X' is no message list: R, S or D"},
      {"ben", "R", "x' or '1'='1", ""},
  };
  for (const Case& c : cases) {
    As(c.user);
    EXPECT_EQ(List(c.loc, c.fs), c.items) << c.user << " " << c.loc << " " << c.fs;
  }
}

TEST_P(MessagesTest, OnlyTheSenderAndTheRecipientsReadAMessage) {
  As("admin");
  provider->MessageSent("admin", "anna;ben", "Secret");
  // This is the first copy of the group, the one with the full list. That is why ben, who reaches
  // it only through the group, also gets "anna;ben" as recipients.
  const std::string id = Id("anna", "Secret");
  const std::string full = "<root><fromwhom>admin</fromwhom><towhom>anna;ben</towhom><message>Secret</message></root>";
  struct Case {
    std::string user, answer;
  };
  // The stranger gets the same empty root as for an id that does not exist.
  const Case cases[] = {{"admin", full}, {"BEN", full}, {"eve", "<root/>"}};
  for (const Case& c : cases) {
    As(c.user);
    EXPECT_EQ(XmlText(*provider->GetMessage(id)), c.answer) << c.user;
  }
  // The current user is still eve here, who has no part in this message; anna then reads the same
  // id in full.
  EXPECT_EQ(XmlText(*provider->GetMessage("900000000000007")), "<root/>");
  As("anna");
  EXPECT_EQ(XmlText(*provider->GetMessage("900000000000007")),
            "<root><fromwhom>CARL</fromwhom><towhom>ANNA</towhom><message>Old INVOICE note</message></root>");
  EXPECT_EQ(XmlText(*provider->GetMessage("7 or 1=1")), "<root error=\"'7 or 1=1' is not a message id\"/>");

  // Marking read touches the current user's received copy only.
  for (const char* user : {"admin", "ben", "eve"}) {
    // The sender, the recipient of the other copy and a stranger all get "done", yet the check
    // after the loop finds readstatus still 0.
    As(user);
    EXPECT_EQ(provider->MessageSetReadStatus(id), "done");
  }
  EXPECT_EQ(Scalar("select readstatus from qvmessage where msgid = " + id), "0");
  As("anna");
  EXPECT_EQ(provider->MessageSetReadStatus(id), "done");
  EXPECT_EQ(Rows("select towhom, readstatus from qvmessage where message = 'Secret' order by towhom"), "anna|1;ben|0;");
  EXPECT_EQ(provider->MessageSetReadStatus("x"), "<error>'x' is not a message id</error>");
}

TEST_P(MessagesTest, EachSideDeletesTwiceBeforeTheRowIsArchived) {
  As("admin");
  provider->MessageSent("admin", "anna;ben", "Bye");
  provider->MessageSent("admin", "carl", "Solo");
  const std::string anna = Id("anna", "Bye"), ben = Id("ben", "Bye"), carl = Id("carl", "Solo");
  // Reads the tables anew at each call. An entry such as "anna|1|0;" is the recipient, the
  // sender's status and the recipient's status.
  auto states = [&] {
    return Rows("select towhom, fromstatus, tostatus from qvmessage where message in ('Bye', 'Solo') order by towhom") +
           " archived " + Scalar("select count(*) from qvmessage_archive");
  };
  struct Case {
    std::string user, id, states;
  };
  // The cases build on one another, so their order matters. After anna's two deletes her row
  // stands at 1|2; admin's second delete makes it 2|2 and archives it, while ben's row goes to
  // 2|0. One more delete by admin takes ben's row to 3, which the exact test for 2 no longer
  // matches.
  const Case cases[] = {
      {"eve", anna, "anna|0|0;ben|0|0;carl|0|0; archived 0"},        // neither side: nothing moves
      {"admin", ben, "anna|1|0;ben|1|0;carl|0|0; archived 0"},      // the sender's side of every copy
      {"anna", anna, "anna|1|1;ben|1|0;carl|0|0; archived 0"},      // a recipient's own copy
      {"anna", anna, "anna|1|2;ben|1|0;carl|0|0; archived 0"},
      {"admin", anna, "ben|2|0;carl|0|0; archived 1"},  // anna's copy is archived
      {"admin", carl, "ben|2|0;carl|1|0; archived 1"},
      {"admin", ben, "ben|3|0;carl|1|0; archived 1"},               // one more than needed: it stays
      {"ben", ben, "ben|3|1;carl|1|0; archived 1"},
  };
  As("admin");
  EXPECT_EQ(List("D"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + " " + c.id);
    As(c.user);
    EXPECT_EQ(provider->MessageDelete(c.id), "done");
    EXPECT_EQ(states(), c.states);
    // The loop variable is a reference into the array, so its address tells which case has just
    // run. At this point admin has deleted once and both copies stand at fromstatus 1.
    if (&c == &cases[1]) {
      // The sender's deleted list: the message with the whole list, and each copy.
      As("admin");
      TXmlDoc deleted = provider->GetAllMessages("D", "");
      // One row shows "anna;ben", one anna and one ben.
      EXPECT_EQ(deleted->document_element().select_nodes("row_D").size(), 3u);
      EXPECT_EQ(deleted->document_element().select_nodes("row_D[towhom='anna;ben']").size(), 1u);
    }
  }
  EXPECT_EQ(provider->MessageDelete("1; delete from qvmessage"), "<error>'1; delete from qvmessage' is not a message id</error>");
}

TEST_P(MessagesTest, PageOneCountsTheTotal) {
  As("admin");
  for (const char* text : {"m1", "m2", "m3"}) provider->MessageSent("admin", "anna", text);
  As("anna");
  // With two rows to a page, the first page holds two rows but reports 4: the three messages sent
  // here and the one from CARL.
  dbm->gf.pagination_pageno = 1;
  dbm->gf.pagination_pagesize = 2;
  TXmlDoc page = provider->GetAllMessages("R", "");
  EXPECT_EQ(page->document_element().select_nodes("row_R").size(), 2u);
  EXPECT_STREQ(page->document_element().attribute("total_rows").value(), "4");
  dbm->gf.pagination_pageno = 0;
  // A made-up total shows that no count runs at page number 0: the 9 comes back unchanged beside
  // all four rows.
  dbm->gf.pagination_totalrows = 9;
  page = provider->GetAllMessages("R", "");
  EXPECT_EQ(page->document_element().select_nodes("row_R").size(), 4u);
  EXPECT_STREQ(page->document_element().attribute("total_rows").value(), "9");
}

// A message names its users as the users table compares names. On
// PostgreSQL "Admin" is another person: she neither sends in admin's name
// nor lists, reads, marks or deletes his messages, while admin still reads
// his own. On MariaDB, whose collation ignores case, both names are admin.
TEST_P(MessagesTest, AUserByAdminsNameInAnotherCaseIsAdminOnlyWhereTheUsersTableSaysSo) {
  const bool postgres = GetParam() == "postgre";
  Exec("insert into QVUSERS (username, actflag) values ('admin', 'T')");
  // Only PostgreSQL gets the second user, since MariaDB would compare this name as equal to
  // admin's.
  if (postgres) Exec("insert into QVUSERS (username, actflag) values ('Admin', 'T')");
  As("admin");
  ASSERT_EQ(provider->MessageSent("admin", "anna", "Sent by admin"), "done");
  As("carl");
  ASSERT_EQ(provider->MessageSent("carl", "admin", "For admin"), "done");
  // The id is looked up before the switch to "Admin", so the cases share one known message.
  const std::string id = Id("admin", "For admin");
  const std::string full = "<root><fromwhom>carl</fromwhom><towhom>admin</towhom><message>For admin</message></root>";
  As("Admin");
  struct Case {
    // The calls run while the array is being filled, in the order written. The delete has to stay
    // last, because on MariaDB it takes the message off the received list that an earlier case
    // expects.
    std::string what, actual, postgres, mariadb;
  } const cases[] = {
      {"send in admin's name", provider->MessageSent("admin", "ben", "Forged"),
       "Messages can be sent only in the name of the current user", "done"},
      {"received list", List("R"), "", "carl>admin:For admin;"},
      {"sent list", List("S").find("admin>anna:Sent by admin;") != std::string::npos ? "listed" : "", "", "listed"},
      {"read", XmlText(*provider->GetMessage(id)), "<root/>", full},
      {"mark read", Then(provider->MessageSetReadStatus(id), "select readstatus from qvmessage where msgid = " + id),
       "done 0", "done 1"},
      {"delete", Then(provider->MessageDelete(id), "select tostatus from qvmessage where msgid = " + id), "done 0",
       "done 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, postgres ? c.postgres : c.mariadb) << c.what;
  // admin's own messages stay his (on MariaDB "Admin" deleted his copy).
  As("admin");
  // On MariaDB the delete set tostatus to 1, which empties the received list. Reading by id does
  // not look at the statuses, so the message can still be read on both engines.
  EXPECT_EQ(List("R"), postgres ? "carl>admin:For admin;" : "");
  EXPECT_EQ(XmlText(*provider->GetMessage(id)), full);
}

// Engines that cannot run here: the statements as they would reach them,
// with their own lower-case function and the values still bound.
TEST_P(MessagesTest, OtherEnginesGetTheirOwnStatements) {
  KeepTrace();
  struct Case {
    std::string type, inbox, read;
  };
  const Case cases[] = {
      {"access",
       "SQL:SELECT msgid,groupid,fromwhom,towhom,fromstatus,tostatus,readstatus,message,upddatetime FROM "
       "QVMESSAGE WHERE lcase(TOWHOM) = lcase(:u) AND TOSTATUS = 0  AND lcase(message) like :fs  order by "
       "upddatetime desc",
       "select fromwhom,towhom,towhoms,message from qvmessage where msgid = :id and (lcase(fromwhom) = lcase(:u) or "
       "lcase(towhom) = lcase(:u) or (groupid > 0 and groupid in (select groupid from qvmessage where lcase(towhom) = "
       "lcase(:u))))"},
      {"oracle",
       "SQL:SELECT msgid,groupid,fromwhom,towhom,fromstatus,tostatus,readstatus,message,upddatetime FROM "
       "QVMESSAGE WHERE lower(TOWHOM) = lower(:u) AND TOSTATUS = 0  AND lower(message) like :fs  order by "
       "upddatetime desc",
       "select fromwhom,towhom,towhoms,message from qvmessage where msgid = :id and (lower(fromwhom) = lower(:u) or "
       "lower(towhom) = lower(:u) or (groupid > 0 and groupid in (select groupid from qvmessage where lower(towhom) = "
       "lower(:u))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Only the SQL fragments change; the connection stays that of the test engine. The statements
    // may therefore fail when run, and just their text is compared.
    SetDialectStrings(dbm->gf, c.type, false);
    // The trace is emptied for each case, so the first "SQL:" line found below belongs to the call
    // that follows.
    dbm->gf.DoDebug.tracefile.Clear();
    provider->GetAllMessages("R", "x' or '1'='1");
    std::string traced;
    for (const auto& line : dbm->gf.DoDebug.tracefile.Items())
      if (traced.empty() && line.find("SQL:") != std::string::npos) traced = line.substr(line.find("SQL:"));
    EXPECT_EQ(traced, c.inbox);
    provider->GetMessage("7");
    // GetMessage runs on the provider's own dataset, which still holds its statement afterwards.
    // The list uses a dataset of its own, so its statement has to be taken from the trace.
    EXPECT_EQ(provider->x->GetSqlText(), c.read);
  }
}

QV_ON_EVERY_ENGINE(MessagesTest);

}  // namespace
}  // namespace qv::testing
