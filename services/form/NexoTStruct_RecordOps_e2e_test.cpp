// The record operations end to end through qvhost, on every test engine:
// GetRecordId by date, text, number and a standard column; DeleteRows with
// refusals and a failure mid-list; UnlockTstructsRecord for two sessions'
// locks of one record; and what each refuses before the project opens.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

// Sends GetRecordId, DeleteRows and UnlockTstructsRecord as XML requests, compares the whole
// answer text, and then reads the tables with SQL to see what really changed. The fixture wraps
// each operation in one helper, so a test states just the values, rows or attributes that matter
// and the session that asks. Session fs1 is the administrator's, fs2 the clerk's, whose rights
// some tests rewrite in qvuseraccess, and fs3 is refused the form. Steps within a test build on
// each other: rows deleted by one call stay gone for the next.
class RecordOpsE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it is checked
    // again here before any SQL runs.
    if (IsSkipped() || HasFatalFailure()) return;
    // Gives the lookup by username a value that leads to record 102.
    Exec("update fdhdr set username = 'bob' where fdhdrid = 102");
  }
  // Returns the answer without its session key, so that a case can compare the whole text; an
  // error answer has no such attribute and passes unchanged.
  std::string RecordId(const std::string& values, const std::string& session = "fs1") {
    const std::string answer = Call("GetRecordId", {{"xml", Request("transid=\"fsord\"", "<values>" + values +
                                                                                          "</values>", session)}});
    // The pattern takes the space before the attribute too, which leaves a bare <root> in front of
    // <recordid>.
    return std::regex_replace(answer, std::regex(" appsessionkey=\"[^\"]*\""), "");
  }
  // The form is named by sname here, while the other two operations take transid.
  std::string DeleteRows(const std::string& rows, const std::string& session = "fs1") {
    return Body(Call("DeleteRows", {{"S", Request("sname=\"fsord\"", "<varlist>" + rows + "</varlist>", session)}}));
  }
  // The project locks records on read.
  void LockOnRead() { StoreAppVars("<qvp_lockonread value=\"T\"/>"); }
  std::string Unlock(const std::string& attributes, const std::string& session) {
    return Call("UnlockTstructsRecord", {{"xml", Request("transid=\"fsord\" " + attributes, "", session)}});
  }
  // The ids go into the SQL list as written, so "101,103" answers "2" while both records exist and
  // "0" once both are gone.
  std::string Rows(const std::string& ids) { return Value("select count(*) from fdhdr where fdhdrid in (" + ids + ")"); }
};

TEST_P(RecordOpsE2E, GetRecordIdFindsTheRecordByItsValues) {
  struct Case {
    // An id of "0" stands for no record found. Values sent together must all hold on one record:
    // 1500.50 with Open finds 101, while 20 with Open finds nothing.
    std::string values, id;
  } cases[] = {
      {"<docno>A-1</docno>", "101"},
      {"<DOCNO>B'2</DOCNO>", "102"},
      {"<docdate>06/03/2024</docdate>", "102"},
      {"<amount>1500.50</amount><status>Open</status>", "101"},
      // A standard column of the primary table, no field of the form.
      {"<username>bob</username>", "102"},
      {"<fdhdrid>101</fdhdrid>", "101"},
      // A value is data, whatever it holds.
      {"<docno>A-1' or '1'='1</docno>", "0"},
      {"<docno>A-1~x</docno><status>Open</status>", "0"},
      {"<amount>20</amount><status>Open</status>", "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecordId(c.values), "<root><recordid>" + c.id + "</recordid></root>") << c.values;
}

TEST_P(RecordOpsE2E, GetRecordIdRefusals) {
  // Each pair holds a piece of the request and the message expected when it is missing. An empty
  // values node gets the same message as none at all.
  ExpectRefusedBeforeTheProject(
      "GetRecordId", "xml",
      "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\"><values><docno>A-1</docno></values></root>",
      {{"sessionid=\"fs1\" ", "Sessionid not specified in GetRecordId"},
       {"qvpapp=\"proj\" ", "qvpapp tag not specified in call to webservice GetRecordid"},
       {"transid=\"fsord\"", "transid tag not specified in call to webservice GetRecordid"},
       {"<docno>A-1</docno>", "Value node not specified in call to webservice GetRecordid"},
       {"<values><docno>A-1</docno></values>", "Value node not specified in call to webservice GetRecordid"}},
      true, false);
  // These requests are complete and fail later, on the value, the column name or the user's
  // access. A number column refuses "1 or 1=1" outright, where a text column simply compares such
  // a value and finds nothing.
  struct Case {
    std::string values, session, message;
  } cases[] = {
      {"<docdate>32/13/2024</docdate>", "fs1", "'32/13/2024' is not a valid date"},
      {"<amount>1 or 1=1</amount>", "fs1", "'1 or 1=1' is not a valid floating point value"},
      // A name becomes a column only when it is one of the table's.
      {"<nosuch>1</nosuch>", "fs1", "'nosuch' is not a field of the table fdhdr of the form fsord"},
      {"<docno>A-1</docno>", "fs3", "User does not have access to this structure..."},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordId(c.values, c.session), "<error>" + c.message + "</error>") << c.values;
}

TEST_P(RecordOpsE2E, DeleteRowsDeletesEachRecordInTurn) {
  Exec("insert into fdhdr (fdhdrid, docno, amount) values (103, 'C-3', 1), (104, 'D-4', 1)");
  // The message has one entry per row, in row order. A row without an id gets its own text and
  // does not stop the list, and the key column fdhdrid serves as well as recordid.
  EXPECT_EQ(DeleteRows("<r><recordid>101</recordid></r><r><note>none</note></r><r><fdhdrid>103</fdhdrid></r>"),
            R"({"message":[{"msg":"done,RecordID Not found to delete the record,done"}]})");
  EXPECT_EQ(Rows("101,103"), "0");
  EXPECT_EQ(Rows("102,104"), "2");
  // An empty varlist is answered with an empty body; a request with no varlist node is an error
  // instead.
  EXPECT_EQ(DeleteRows(""), "");
  // A failure mid-list: what was committed stays deleted, the rest is not
  // reached, and the error log has the row.
  const std::string failed = DeleteRows("<r><recordid>104</recordid></r><r><recordid>x1</recordid></r>"
                                        "<r><recordid>102</recordid></r>");
  // The error takes the place of the whole message list, so the deletion of 104 before it shows
  // only in the table.
  EXPECT_EQ(failed, R"({"error":[{"msg":"recordid x1 is not a number"}]})");
  EXPECT_EQ(Rows("104"), "0");
  EXPECT_EQ(Rows("102"), "1");
  EXPECT_EQ(Value("select actname from qverrorlog"), "DeleteRows");
}

TEST_P(RecordOpsE2E, DeleteRowsRefusesTheRecordsItsUserMayOnlyView) {
  // The clerk may only view orders over 1000.
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  // Together with 101 at 1500.50, record 103 lies above the letter's limit of 1000 and 104 below
  // it.
  Exec("insert into fdhdr (fdhdrid, docno, amount) values (103, 'C-3', 5000), (104, 'D-4', 1)");
  // The row for 103 sends an amount of 1 and is still refused: the stored 5000 decides, not the
  // value sent with the row.
  EXPECT_EQ(DeleteRows("<r><recordid>101</recordid></r><r><recordid>102</recordid></r>"
                       "<r><recordid>103</recordid><amount>1</amount></r><r><fdhdrid>104</fdhdrid></r>",
                       "fs2"),
            R"({"message":[{"msg":"Access denied for deleting this transaction,done,)"
            R"(Access denied for deleting this transaction,done"}]})");
  EXPECT_EQ(Rows("101,103"), "2");
  EXPECT_EQ(Rows("102,104"), "0");
}

TEST_P(RecordOpsE2E, DeleteRowsRefusals) {
  ExpectRefusedBeforeTheProject(
      "DeleteRows", "S",
      "<root sessionid=\"fs1\" qvpapp=\"proj\" sname=\"fsord\"><varlist><r><recordid>101</recordid></r></varlist></root>",
      {{"sessionid=\"fs1\" ", "Sessionid not specified in DeleteRows"},
       {"qvpapp=\"proj\" ", "qvpapp tag not specified in call to DeleteRows"},
       {"sname=\"fsord\"", "Structure Name tag not specified in call to DeleteRows"},
       {"<varlist><r><recordid>101</recordid></r></varlist>", "Varlist node not specified in call to DeleteRows"}},
      false, false);
  // Edit, not delete: refused row by row, nothing deleted.
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"status\" d=\"c\" op=\"ne\" a=\"e\">zzz</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  // A refusal by the letter is a message entry for each row, while a user without access to the
  // form gets one error for the call.
  EXPECT_EQ(DeleteRows("<r><recordid>101</recordid></r><r><recordid>102</recordid></r>", "fs2"),
            R"({"message":[{"msg":"Access denied for deleting this transaction,Access denied for deleting this transaction"}]})");
  EXPECT_EQ(Rows("101,102"), "2");
  EXPECT_EQ(DeleteRows("<r><recordid>101</recordid></r>", "fs3"),
            R"({"error":[{"msg":"User does not have access to this structure..."}]})");
  EXPECT_EQ(Rows("101"), "1");
}

TEST_P(RecordOpsE2E, UnlockReleasesTheOwnLockOrForTheDefaultRoleEveryLock) {
  LockOnRead();
  // Resets the table to three locks: fs1 and fs2 both on 101, and fs2 on 102.
  auto locks = [&] {
    Exec("delete from qvtranscontrol");
    Exec("insert into qvtranscontrol (username, sessionid, transid, recordid) values ('admin', 'fs1', 'fsord', 101), "
         "('clerk', 'fs2', 'fsord', 101), ('clerk', 'fs2', 'fsord', 102)");
  };
  // Counts, in order, fs1's locks on 101, fs2's locks on 101 and all locks on 102, so the
  // untouched state reads "1,1,1".
  auto holders = [&] {
    return Value("select count(*) from qvtranscontrol where recordid = 101 and sessionid = 'fs1'") + "," +
           Value("select count(*) from qvtranscontrol where recordid = 101 and sessionid = 'fs2'") + "," +
           Value("select count(*) from qvtranscontrol where recordid = 102");
  };
  struct Case {
    // For fs2 unlocking 101 the result is "1,0,1": its own lock goes, while fs1's lock on the same
    // record and its own on 102 stay.
    std::string attributes, session, holders;
  } cases[] = {
      {"recordid=\"101\"", "fs2", "1,0,1"},
      // Only the default role releases another user's lock.
      {"recordid=\"101\" unlockby=\"clerk\"", "fs2", "1,0,1"},
      {"recordid=\"101\" unlockby=\"admin\"", "fs1", "0,0,1"},
  };
  for (const Case& c : cases) {
    // Each case removes locks, so the next must start from the full set.
    locks();
    EXPECT_EQ(Unlock(c.attributes, c.session), "done") << c.attributes;
    EXPECT_EQ(holders(), c.holders) << c.attributes << " by " << c.session;
  }
  locks();
  // The id is refused as a whole, not read as 101 up to the first space.
  EXPECT_EQ(Unlock("recordid=\"101 or 1=1\"", "fs1"), R"({"error":[{"msg":"recordid 101 or 1=1 is not a number"}]})");
  EXPECT_EQ(Unlock("recordid=\"101\"", "fs3"), R"({"error":[{"msg":"User does not have access to this structure..."}]})");
  // Neither refused call released a lock.
  EXPECT_EQ(holders(), "1,1,1");
  ExpectRefusedBeforeTheProject(
      "UnlockTstructsRecord", "xml", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"101\"/>",
      {{"sessionid=\"fs1\" ", "Sessionid not specified in UnlockTstructsRecord"},
       {"qvpapp=\"proj\" ", "qvpapp tag not specified in parameter"},
       {"transid=\"fsord\" ", "transid tag not specified in parameter"},
       {"recordid=\"101\"", "recordid attribute not specified"}},
      false, false);
}

// Supplies the engine parameter; TEST_P bodies do not run until they are instantiated.
QV_ON_EVERY_ENGINE(RecordOpsE2E);

}  // namespace
}  // namespace qv::testing
