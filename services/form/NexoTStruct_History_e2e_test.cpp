// GetHistoryData end to end through qvhost, on every test engine: the
// histories the store writes when the header form fsord is saved, edited
// and cancelled, field by field and as the record's memo, answered as the
// history XML; and the refusals.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <pugixml.hpp>

#include "base/uStrUtils.h"
#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

class HistoryE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    HistoryTable("fsord");
  }
  void HistoryTable(const std::string& form) {
    const bool pg = GetParam() == "postgre";
    Exec("CREATE TABLE " + form + "history (recordid NUMERIC(16), modifieddate " +
         (pg ? "TIMESTAMP" : "DATETIME") +
         ", username VARCHAR(30), fieldname VARCHAR(30), oldvalue VARCHAR(250), newvalue VARCHAR(250), "
         "rowno NUMERIC(38), delflag VARCHAR(1), modno NUMERIC(10), frameno NUMERIC(10), parentrow NUMERIC(10), "
         "tablerecid NUMERIC(16), idvalue NUMERIC(16), oldidvalue NUMERIC(16), transdeleted VARCHAR(5), "
         "newtrans VARCHAR(5), canceltrans VARCHAR(1), cancelremarks VARCHAR(250), ChangedValue " +
         (pg ? "TEXT" : "LONGTEXT") + ", blobno NUMERIC(3))");
  }
  // fsord (or the order form with its grid, fdord) tracking every field,
  // field by field (tchng "y") or as a memo.
  void Track(const std::string& tchng, const std::string& form = "fsord") {
    StoreForm(form, form == "fsord" ? "fsord.xml" : "formdata/" + form + ".xml", [&](std::string& xml) {
      const std::string at = "<a18>True</a18>";
      xml.replace(xml.find(at), at.size(), at + "<a6 track=\"t\" ausers=\"t\" aflds=\"t\" tchng=\"" + tchng + "\"/>");
    });
  }
  // A new order saved, then its amount and status changed, then cancelled;
  // its record id.
  std::string SaveEditCancel() {
    const std::string fields = "<docno>H-1</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
                               "<docdate>05/03/2024</docdate><remarks>new</remarks>";
    const std::string saved = Body(Call("SaveData", {{"xml", Request("", "<data transid=\"fsord\"><qvp_recid1>0"
                                                                         "</qvp_recid1>" + fields +
                                                                         "<amount>10</amount><status>Open</status></data>")},
                                                     {"sxml", ""}}));
    EXPECT_NE(saved.find("recordid="), std::string::npos) << saved;
    const std::string id = Value("select max(fdhdrid) from fdhdr");
    Dated("2024-01-01 09:00:00");
    const std::string edited =
        Body(Call("SaveData", {{"xml", Request("", "<data transid=\"fsord\"><qvp_recid1>" + id + "</qvp_recid1>" +
                                                       fields + "<amount ov=\"10\">25</amount>"
                                                       "<status ov=\"Open\">Closed</status></data>")},
                               {"sxml", ""}}));
    EXPECT_NE(edited.find("recordid=" + id), std::string::npos) << edited;
    Dated("2024-01-02 10:00:00");
    const std::string cancelled = Body(Call(
        "DeleteData", {{"S", Request("transid=\"fsord\" recordid=\"" + id + "\" action=\"cancel\"",
                                     "<comments>Wrong Customer</comments>")}}));
    EXPECT_EQ(cancelled, R"({"message":[{"msg":"Data canceled successfully"}]})");
    Dated("2024-01-03 11:00:00");
    return id;
  }
  // The rows the last step wrote take a fixed time, so that the order and
  // the dates of the answer are known.
  void Dated(const std::string& when) {
    Exec("update fsordhistory set modifieddate = '" + when + "' where modifieddate > '2025-01-01'");
  }
  std::string History(const std::string& attributes, const std::string& session = "fs1",
                      const std::string& form = "fsord") {
    return Body(
        Call("GetHistoryData", {{"S", Request("transid=\"" + form + "\" " + attributes, "", session)}, {"sxml", ""}}));
  }
  // The fields of the newest change of `history`, in the answer's order:
  // "caption:rowno:old>new", lower case.
  static std::string NewestChange(const std::string& history) {
    pugi::xml_document doc;
    if (!doc.load_string(history.c_str())) return "unreadable: " + history;
    std::string changes;
    for (pugi::xml_node f : doc.document_element().first_child().children("field"))
      changes += std::string(changes.empty() ? "" : " ") + f.attribute("caption").value() + ":" +
                 f.attribute("rowno").value() + ":" + f.child("oldvalue").child_value("l1") + ">" +
                 f.child("newvalue").child_value("l1");
    return LowerCase(changes);
  }
  // The answer without its application session key.
  static std::string WithoutKey(const std::string& answer) {
    return std::regex_replace(answer, std::regex(" appsessionkey=\"[^\"]*\""), "");
  }
};

TEST_P(HistoryE2E, TheStoresFieldRowsBecomeChangeEventsNewestFirst) {
  Track("Y");
  const std::string id = SaveEditCancel();
  const std::string answer = WithoutKey(History("recordid=\"" + id + "\""));
  // The two fields of one save are one change event; the cancellation keeps
  // its remarks' case; the creation has no fields.
  const std::regex expected(
      "<root>"
      "<change1 modifieddate=\"2024-01-03 11:00:00\" username=\"admin\" newtrans=\"no\" canceltrans=\"yes\">"
      "Wrong Customer</change1>"
      "<change2 modifieddate=\"2024-01-02 10:00:00\" username=\"admin\" newtrans=\"no\">"
      "(<field caption=\"(Amount|Status)\" rowno=\"0\" delflag=\"f\" parent_caption=\"\">"
      "<oldvalue><l1>(10|open)</l1></oldvalue><newvalue><l1>(25.00|closed)</l1></newvalue></field>){2}"
      "</change2>"
      "<change3 modifieddate=\"2024-01-01 09:00:00\" username=\"admin\" newtrans=\"yes\"/>"
      "</root>");
  EXPECT_TRUE(std::regex_match(answer, expected)) << answer;
  EXPECT_NE(answer.find("caption=\"Amount\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("caption=\"Status\""), std::string::npos) << answer;
  // Another record has none.
  EXPECT_EQ(WithoutKey(History("recordid=\"101\"")), "<root/>");
}

// A form's list of tracked users names them as its designer wrote them, in
// any letter case: "Admin" is admin's name unless the users table holds two
// users by it ("Admin" beside admin), on MariaDB too, whose collation finds
// both rows by either name.
TEST_P(HistoryE2E, ATrackedNameInAnotherLetterCaseIsTheUsersUnlessTheUsersTableHoldsTwoByIt) {
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string at = "<a18>True</a18>";
    xml.replace(xml.find(at), at.size(), at + "<a6 track=\"t\" aflds=\"t\" tchng=\"Y\"><a21><u>Admin</u></a21></a6>");
  });
  // The list does not name admin's group.
  Exec("update qvmconnections set usergroup = 'clerks' where sessionid = 'fs1'");
  struct Case {
    std::string docno, users;
    bool tracked;
  } const cases[] = {
      {"T-1", "", true},
      {"T-2", "('admin', 'T'), ('Admin', 'T')", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docno);
    if (!c.users.empty()) Exec("insert into QVUSERS (username, actflag) values " + c.users);
    const std::string saved = Body(Call(
        "SaveData", {{"xml", Request("", "<data transid=\"fsord\"><qvp_recid1>0</qvp_recid1><docno>" + c.docno +
                                             "</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune"
                                             "</custcity><docdate>05/03/2024</docdate><amount>10</amount></data>")},
                     {"sxml", ""}}));
    EXPECT_NE(saved.find("recordid="), std::string::npos) << saved;
    const std::string id = Value("select fdhdrid from fdhdr where docno = '" + c.docno + "'");
    EXPECT_EQ(Value("select count(*) from fsordhistory where recordid = " + id) != "0", c.tracked) << id;
  }
}

TEST_P(HistoryE2E, TheMemoOfAnUntrackedFormIsReadInItsOwnOrder) {
  Track("n");
  const std::string id = SaveEditCancel();
  // The memo holds the store's stamps, newest entry first, values and user
  // as written; the cancellation went to a row of its own, not the memo.
  const std::string answer = std::regex_replace(WithoutKey(History("recordid=\"" + id + "\"")),
                                                std::regex("modifieddate=\"\\d\\d/\\d\\d/\\d{4} [0-9:]+\""),
                                                "modifieddate=\"*\"");
  EXPECT_EQ(answer,
            "<root><change1 modifieddate=\"*\" username=\"admin\" newtrans=\"no\">"
            "<field caption=\"Amount\" rowno=\"0\" delflag=\"f\" parent_caption=\"\"><oldvalue><l1>10</l1></oldvalue>"
            "<newvalue><l1>25.00</l1></newvalue></field>"
            "<field caption=\"Status\" rowno=\"0\" delflag=\"f\" parent_caption=\"\"><oldvalue><l1>Open</l1></oldvalue>"
            "<newvalue><l1>Closed</l1></newvalue></field></change1>"
            "<change2 modifieddate=\"*\" username=\"admin\" newtrans=\"yes\"/></root>");
}

TEST_P(HistoryE2E, MarkersValuesAndCaptionsOfAWrittenMemo) {
  Track("n");
  // A memo as older saves left it: a field the form lacks keeps its name,
  // a multi-line value gives a line each, an attachment entry.
  Exec("insert into fsordhistory (recordid, modno, ChangedValue) values (101, 1, '<d>\n05/03/2024 10:00:00,Admin\n"
       "<f>\nremarks,0,f\n<o>\nline one\nline two\n<n>\nthree\n<f>\nnosuch,2,t,Items\n<o>\n<n>\nx\n<a>\nadded,a.pdf\n"
       "<d>\n04/03/2024 09:00:00,clerk\n<nt>\n')");
  // A client structure that claims field-by-field tracking changes nothing:
  // the stored definition decides.
  const std::string forged = Body(Call(
      "GetHistoryData", {{"S", Request("transid=\"fsord\" recordid=\"101\"")},
                         {"sxml", "<root><fsord cat=\"tstruct\"><a1>fsord</a1><a6 tchng=\"y\"/></fsord></root>"}}));
  EXPECT_EQ(WithoutKey(forged), WithoutKey(History("recordid=\"101\"")));
  EXPECT_EQ(WithoutKey(History("recordid=\"101\"")),
            "<root><change1 modifieddate=\"05/03/2024 10:00:00\" username=\"Admin\" newtrans=\"no\">"
            "<field caption=\"Remarks\" rowno=\"0\" delflag=\"f\" parent_caption=\"\">"
            "<oldvalue><l1>line one</l1><l1>line two</l1></oldvalue><newvalue><l1>three</l1></newvalue></field>"
            "<field caption=\"nosuch\" rowno=\"2\" delflag=\"t\" parent_caption=\"Items\"><newvalue><l1>x</l1>"
            "</newvalue></field><attach status=\"added\">a.pdf</attach></change1>"
            "<change2 modifieddate=\"04/03/2024 09:00:00\" username=\"clerk\" newtrans=\"yes\"/></root>");
}

// The history compared each value with the old value the client sent: a
// changed value sent without one, or with the new value as its old one, was
// left out. It compares with the record as stored now; a claimed old value
// that is the stored one keeps its text. In both history forms.
TEST_P(HistoryE2E, AChangeIsListedWhateverOldValueTheClientSends) {
  const std::string fields = "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
                             "<docdate>05/03/2024</docdate>";
  for (const char* tchng : {"Y", "n"}) {
    SCOPED_TRACE(tchng);
    Track(tchng);
    const std::string docno = std::string("<docno>O-") + tchng + "</docno>";
    const std::string saved = Body(Call(
        "SaveData", {{"xml", Request("", "<data transid=\"fsord\"><qvp_recid1>0</qvp_recid1>" + docno + fields +
                                             "<amount>10</amount><status>Open</status><remarks>new</remarks></data>")},
                     {"sxml", ""}}));
    ASSERT_NE(saved.find("recordid="), std::string::npos) << saved;
    const std::string id = Value("select max(fdhdrid) from fdhdr");
    Dated("2024-01-01 09:00:00");
    const std::string edited = Body(Call(
        "SaveData", {{"xml", Request("", "<data transid=\"fsord\"><qvp_recid1>" + id + "</qvp_recid1>" + docno +
                                             fields + "<amount>61</amount><status ov=\"Closed\">Closed</status>"
                                             "<remarks ov=\"new\">new</remarks></data>")},
                     {"sxml", ""}}));
    ASSERT_NE(edited.find("recordid=" + id), std::string::npos) << edited;
    EXPECT_EQ(NewestChange(History("recordid=\"" + id + "\"")), "amount:0:10>61.00 status:0:open>closed");
  }
}

// A grid row the save's changedrows does not name is kept as stored: the
// stale values a client sends for it are not written, so they are no change
// of the record. Only the row named is listed, in both history forms.
TEST_P(HistoryE2E, ARowTheSaveKeepsAsStoredListsNoChange) {
  HistoryTable("fdord");
  for (const char* tchng : {"Y", "n"}) {
    SCOPED_TRACE(tchng);
    Track(tchng, "fdord");
    Exec("delete from fdordhistory");
    Exec("update fditems set qty = 5 where fditemsid = 1002");
    // The client loaded the order before row 2 became 5.
    const std::string saved = Body(Call(
        "SaveData",
        {{"xml", Request("", "<data transid=\"fdord\"><qvp_recid1>101</qvp_recid1><docno>A-1</docno>"
                             "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item>"
                             "<qty rowno=\"1\" ov=\"2\">7</qty><qvp_recid2>1002</qvp_recid2>"
                             "<item rowno=\"2\">nut \"M8\"</item><qty rowno=\"2\" ov=\"4\">4</qty></data>"
                             "<changedrows><dc2>1</dc2></changedrows>")},
         {"sxml", ""}}));
    ASSERT_NE(saved.find("recordid=101"), std::string::npos) << saved;
    EXPECT_EQ(Value("select count(*) from fditems where fditemsid = 1002 and qty = 5"), "1");
    EXPECT_EQ(NewestChange(History("recordid=\"101\"", "fs1", "fdord")), "qty:1:2>7.00");
    Exec("update fditems set qty = 2 where fditemsid = 1001");
  }
}

TEST_P(HistoryE2E, RefusalsAnswerTheXmlErrorForm) {
  ExpectRefusedBeforeTheProject(
      "GetHistoryData", "S", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"101\"/>",
      {{"sessionid=\"fs1\" ", "Sessionid not specified in LoadData"},
       {"qvpapp=\"proj\" ", "qvpapp tag not specified in to GetHistoryData webservice"},
       {"transid=\"fsord\" ", "transid tag not specified in parameter"},
       {"recordid=\"101\"", "recordid attribute not specified"}},
      true, true);
  Track("y");
  struct Case {
    std::string attributes, session, answer;
  } cases[] = {
      // The record id is a number, bound: nothing else reaches the query.
      {"recordid=\"101 or 1=1\"", "fs1", "<error>recordid 101 or 1=1 is not a number</error>"},
      {"recordid=\"101\"", "fs3", "<error>User does not have access to this structure...</error>"},
  };
  for (const Case& c : cases) EXPECT_EQ(History(c.attributes, c.session), c.answer) << c.attributes;
  // The clerk's letter hides the orders over 1000: A-1's history is refused
  // him, B'2's answered.
  Exec("insert into fsordhistory (recordid, modifieddate, username, fieldname, oldvalue, newvalue, rowno, delflag, "
       "modno, frameno, parentrow, newtrans) values (101, '2024-03-05 10:00:00', 'admin', 'amount', '1', '1500.5', 0, "
       "'f', 1, 1, 0, 'no'), (102, '2024-03-06 10:00:00', 'admin', 'amount', '1', '20', 0, 'f', 1, 1, 0, 'no')");
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  EXPECT_EQ(History("recordid=\"101\"", "fs2"), "<error>Access denied for this transaction</error>");
  EXPECT_NE(WithoutKey(History("recordid=\"102\"", "fs2")).find("<newvalue><l1>20</l1></newvalue>"), std::string::npos);
  EXPECT_NE(WithoutKey(History("recordid=\"101\"")).find("<newvalue><l1>1500.5</l1></newvalue>"), std::string::npos);
  // A form without a history table answers the database's message.
  Exec("drop table fsordhistory");
  const std::string none = History("recordid=\"101\"");
  EXPECT_TRUE(none.starts_with("<error>")) << none;
}

QV_ON_EVERY_ENGINE(HistoryE2E);

}  // namespace
}  // namespace qv::testing
