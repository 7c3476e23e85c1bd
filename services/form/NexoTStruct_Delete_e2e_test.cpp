// DeleteData end to end through qvhost, on every test engine: the order form
// fdord's records deleted and cancelled, refusals by right and by workflow,
// and the answers and error-log rows of failures.
#include <gtest/gtest.h>

#include <string>

#include "services/form/FormHostTest.h"
#include "services/form/FormNotifyFixture.h"
#include "services/form/FormWorkflowFixture.h"
#include "testsupport/QueueRecorder.h"

namespace qv::testing {
namespace {

class DeleteDataE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fdord", "formdata/fdord.xml");
    Exec("insert into fditems (fditemsid, fdhdrid, fditemsrow, item, qty) values (1003, 102, 1, 'washer', 9)");
  }
  std::string Delete(const std::string& attributes, const std::string& children = "",
                     const std::string& session = "fs1") {
    return Call("DeleteData", {{"S", Request("transid=\"fdord\" " + attributes, children, session)}});
  }
  std::string Rows(const std::string& id) { return Value("select count(*) from fdhdr where fdhdrid = " + id); }
  // The form's workflow WK1 attached, cancel allowed or not, and record 101
  // approved at its first level.
  void Workflow(const std::string& cancelAllowed) {
    OrderFormWorkflow(
        cancelAllowed, [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
        [&](const std::string& sql) { Exec(sql); });
  }
};

TEST_P(DeleteDataE2E, ARecordIsDeletedOrCancelledWithItsRemarks) {
  const std::string deleted = Delete("recordid=\"101\"");
  EXPECT_TRUE(deleted.find("#$#{\"timetaken\"") != std::string::npos) << deleted;
  EXPECT_EQ(Body(deleted), R"({"message":[{"msg":"Data deleted successfully"}]})");
  EXPECT_EQ(Rows("101"), "0");
  EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = 101"), "0");

  EXPECT_EQ(Body(Delete("recordid=\"102\" action=\"cancel\"", "<comments>wrong customer</comments>")),
            R"({"message":[{"msg":"Data canceled successfully"}]})");
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = 102"), "T");
  EXPECT_EQ(Value("select cancelremarks from fdhdr where fdhdrid = 102"), "wrong customer");
  // Cancelled already: answered the same, nothing changes.
  EXPECT_TRUE(Body(Delete("recordid=\"102\" action=\"cancel\"", "<comments>again</comments>"))
                  .ends_with(R"({"message":[{"msg":"Data canceled successfully"}]})"));
  EXPECT_EQ(Value("select cancelremarks from fdhdr where fdhdrid = 102"), "wrong customer");
  // Only "cancel" itself cancels.
  EXPECT_TRUE(Body(Delete("recordid=\"102\" action=\"Cancel\"")).ends_with(R"({"message":[{"msg":"Data deleted successfully"}]})"));
  EXPECT_EQ(Rows("102"), "0");
}

TEST_P(DeleteDataE2E, ADeletionIsQueuedOnceAfterItsCommitAndARefusalNotAtAll) {
  QueueRecorder queue;
  NotifyingOrderForm(
      queue.Url(), [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
      [&](const std::string& sql) { Exec(sql); });
  EXPECT_EQ(Body(Delete("recordid=\"101\"")), R"({"message":[{"msg":"Data deleted successfully"}]})");
  ASSERT_EQ(queue.PostsWhen(1).size(), 1u);
  EXPECT_NE(queue.Posts()[0].second.find("deleted"), std::string::npos) << queue.Posts()[0].second;
  // Refused by the engine (no such record any more): nothing more goes out.
  EXPECT_NE(Body(Delete("recordid=\"101\"")).find("{\"error\""), std::string::npos);
  EXPECT_EQ(Value("select count(*) from QvAPIJobDetails where servicename = 'PushToRMQ'"), "1");
  EXPECT_EQ(queue.Posts().size(), 1u);
}

TEST_P(DeleteDataE2E, NoRecordNoRightOrNoRecordIdChangeNothing) {
  for (const char* id : {"0", "-1", "  "}) {
    const std::string answer = Delete("recordid=\"" + std::string(id) + "\"");
    EXPECT_EQ(Body(answer), "done") << id;
    EXPECT_NE(answer.find("{\"timetaken\""), std::string::npos) << answer;
  }
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"e\">-1</c1></tc></root>', 1)");
  EXPECT_EQ(Body(Delete("recordid=\"101\"", "", "fs2")),
            R"({"message":[{"msg":"Access denied for deleting this transaction"}]})");
  EXPECT_EQ(Body(Delete("recordid=\"101\"", "", "fs3")),
            R"({"error":[{"msg":"User does not have access to this structure..."}]})");
  EXPECT_EQ(Rows("101"), "1");
  EXPECT_EQ(Value("select count(*) from qverrorlog"), "1");  // the stranger's refusal
  // The error-log row carries the caught message.
  Exec("delete from qverrorlog");
  EXPECT_EQ(Body(Delete("recordid=\"\"")), R"({"error":[{"msg":"recordid attribute not specified"}]})");
  EXPECT_EQ(Value("select actname from qverrorlog"), "DeleteData");
  EXPECT_EQ(Value("select errormsg from qverrorlog"), "recordid attribute not specified");
  EXPECT_EQ(Call("DeleteData", {{"S", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>"}}),
            R"({"error":[{"msg":"recordid tag not specified in call to DeleteData webservice"}]})");
}

// A delete or cancel of a record id that names no record says the record
// does not exist, on DeleteData and on DeleteRows (which goes on with its
// other records), and changes nothing.
TEST_P(DeleteDataE2E, ARecordThatDoesNotExistIsSaidNotToExist) {
  const std::string missing = "Record 99999 of form fdord does not exist";
  struct Case {
    std::string what, answer, expected;
  } cases[] = {
      {"DeleteData", Body(Delete("recordid=\"99999\"")), R"({"error":[{"msg":")" + missing + R"("}]})"},
      {"DeleteData cancelling", Body(Delete("recordid=\"99999\" action=\"cancel\"", "<comments>gone</comments>")),
       R"({"error":[{"msg":")" + missing + R"("}]})"},
      {"DeleteRows", Body(Call("DeleteRows", {{"S", Request("sname=\"fdord\"", "<varlist><r><recordid>99999</recordid></r>"
                                                                               "<r><recordid>102</recordid></r></varlist>")}})),
       R"({"message":[{"msg":")" + missing + R"(,done"}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
  EXPECT_EQ(Rows("101"), "1");
  EXPECT_EQ(Rows("102"), "0");
}

// The clerk may only view orders over 1000: order 101 (1500.50) is refused
// to its deletion and cancel as to its edit, whatever values the request
// brings; order 102 (20) goes.
TEST_P(DeleteDataE2E, TheRecordsOwnAccessLetterDecidesItsDeleteAndCancel) {
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">1000</c1></tc></root>', 1)");
  const std::string denied = R"({"message":[{"msg":"Access denied for deleting this transaction"}]})";
  struct Case {
    std::string attributes, children, answer;
  } cases[] = {
      {"recordid=\"101\"", "", denied},
      {"recordid=\"101\"", "<amount>5</amount>", denied},
      {"recordid=\"101\" action=\"cancel\"", "<comments>no</comments>", denied},
      {"recordid=\"102\" action=\"cancel\"", "<comments>wrong</comments>",
       R"({"message":[{"msg":"Data canceled successfully"}]})"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(Body(Delete(c.attributes, c.children, "fs2")).ends_with(c.answer)) << c.attributes << c.children;
  EXPECT_EQ(Rows("101"), "1");
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = 101"), "");
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = 102"), "T");
}

TEST_P(DeleteDataE2E, AnActiveWorkflowRefusesByTheRecordsOwnStateOrTheRequests) {
  Workflow("f");
  // The record's approval bar does not allow cancelling: the request cannot lift it.
  EXPECT_EQ(Body(Delete("recordid=\"101\" allowcancel=\"true\"")),
            R"({"error":[{"msg":"This transaction cannot be deleted."}]})");
  EXPECT_EQ(Body(Delete("recordid=\"101\" action=\"cancel\"")),
            R"({"error":[{"msg":"This transaction cannot be cancelled."}]})");
  EXPECT_EQ(Rows("101"), "1");
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = 101"), "");
  // A request can add a refusal, even for no record; a record outside the
  // workflow is deleted.
  EXPECT_EQ(Body(Delete("recordid=\"0\" allowcancel=\"FALSE\"")),
            R"({"error":[{"msg":"This transaction cannot be deleted."}]})");
  EXPECT_EQ(Body(Delete("recordid=\"102\"")), R"({"message":[{"msg":"Data deleted successfully"}]})");
  EXPECT_EQ(Rows("102"), "0");
}

TEST_P(DeleteDataE2E, AWorkflowThatAllowsCancellingLetsTheRecordGo) {
  Workflow("t");
  EXPECT_EQ(Body(Delete("recordid=\"101\" action=\"cancel\"")), R"({"message":[{"msg":"Data canceled successfully"}]})");
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = 101"), "T");
}

// A delete's event action reaches what a save's scripts reach: here its
// loadandsave saves order 102 again (its modification time is set), for
// each user whose letter lets the delete go.
TEST_P(DeleteDataE2E, ADeletesScriptsSaveOtherRecordsAsASavesScriptsDo) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<actions><resave localnum=\"1\" apply=\"After delete transaction\"><s1 op=\"5\" id=\"1\" "
               "task=\"scripts\"><p op=\"7\"><script><l0>x := loadandsave({fdord}, {102})</l0></script></p></s1>"
               "</resave></actions>");
  });
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', '<root></root>', 1)");
  Exec("insert into fdhdr (fdhdrid, docno, amount, status) values (104, 'D-4', 4, 'Open')");
  Exec("insert into fditems (fditemsid, fdhdrid, fditemsrow, item, qty) values (1004, 104, 1, 'pin', 1)");
  struct Case {
    std::string session, record, answer;
    bool resaved;
  } cases[] = {
      {"fs3", "101", R"({"error":[{"msg":"User does not have access to this structure..."}]})", false},
      {"fs1", "101", R"({"message":[{"msg":"Data deleted successfully"}]})", true},
      {"fs2", "104", R"({"message":[{"msg":"Data deleted successfully"}]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    Exec("update fdhdr set modifiedon = null where fdhdrid = 102");
    EXPECT_EQ(Body(Delete("recordid=\"" + c.record + "\"", "", c.session)), c.answer);
    EXPECT_EQ(Rows(c.record), c.resaved ? "0" : "1");
    EXPECT_EQ(Value("select modifiedon from fdhdr where fdhdrid = 102") != "", c.resaved);
    EXPECT_EQ(Value("select docno from fdhdr where fdhdrid = 102"), "B'2");
  }
}

QV_ON_EVERY_ENGINE(DeleteDataE2E);

}  // namespace
}  // namespace qv::testing
