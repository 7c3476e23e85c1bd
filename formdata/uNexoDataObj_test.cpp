// The form data layer end to end: request documents of the order form go
// through the form service's save and load orders, on every engine, and the
// answers are compared with the expected texts under testdata/formdata.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formdata/uFormDataTestFixture.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv::testing {
namespace {

// Gives the tests a saved order and its loaded answer as texts. Both helpers go through the
// fixture's SaveOrder and LoadOrder, and the record id travels between them as a double.
class FormDataOrderTest : public FormDataTest {
 protected:
  // Saves a new order and answers its record id.
  double SavedOrder(const std::string& amount = "1250.5") {
    pugi::xml_document save;
    Parse(save, NewOrderRequest(amount));
    const std::string answer = SaveOrder(save);
    // The answer is printed on failure because an id that is not positive says nothing about why
    // the save did not go through.
    EXPECT_GT(lastSaved, 0) << answer;
    return lastSaved;
  }
  // The callback gets the data object before the answer is written, so a test can change engine
  // state there and see the effect in the returned text.
  std::string Load(double id, const std::function<void(TNexoDataObj&)>& beforeAnswer = nullptr) {
    pugi::xml_document load;
    Parse(load, "<root transid=\"fdord\"/>");
    return LoadOrder(load, id, beforeAnswer);
  }
};

TEST_P(FormDataOrderTest, ANewOrderIsSavedAndLoadsBackAsTheExpectedAnswers) {
  pugi::xml_document save;
  Parse(save, NewOrderRequest("1250.5"));
  // Ids are taken out before the comparison, so the expected text does not depend on which record
  // numbers the database hands out.
  EXPECT_EQ(WithoutIds(SaveOrder(save)), Expected("save_new.txt"));
  const std::string id = IdText(lastSaved);
  // The column holds a real CR LF, not the break marks that the form data JSON uses for it.
  EXPECT_EQ(Scalar("select REMARKS from FDHDR where FDHDRID = " + id), "first\r\nsecond");
  EXPECT_EQ(Scalar("select count(*) from FDITEMS where FDHDRID = " + id), "2");
  EXPECT_EQ(WithoutIds(Load(lastSaved)), Expected("load_order.txt"));
}

// One request carries all three kinds of change: header fields with their earlier value in ov, a
// changed bolt row named by changedrows, and a nut row to delete under delrows. The test then
// checks the answer, what is left of the request, the lists kept for validation and the stored
// rows.
TEST_P(FormDataOrderTest, AnExistingOrderTakesItsDeletedAndChangedRowsOutOfTheRequest) {
  const double id = SavedOrder();
  const std::string ids = IdText(id);
  // The rows are looked up by item alone, which gives the right ids only while the order just
  // saved is the only one with a nut and a bolt.
  const std::string nutRow = Scalar("select FDITEMSID from FDITEMS where ITEM = 'nut'");
  const std::string boltRow = Scalar("select FDITEMSID from FDITEMS where ITEM = 'bolt'");
  pugi::xml_document request;
  Parse(request,
        "<root transid=\"fdord\" frameno=\"2\" activerow=\"1\"><data>"
        "<qvp_recid1>" + ids + "</qvp_recid1><docno>A-1</docno>"
        "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
        "<amount ov=\"1250.50\">99</amount><docdate>05/03/2024</docdate><status>Open</status>"
        "<remarks ov=\"first&lt;br&gt;&lt;br&gt;second\">changed</remarks>"
        "<qvp_recid2>" + boltRow + "</qvp_recid2><item rowno=\"1\">bolt</item>"
        "<qty rowno=\"1\" ov=\"2.00\">7</qty></data>"
        "<delrows><dc2><qvp_recid2>" + nutRow + "</qvp_recid2><item>nut</item><qty>5</qty></dc2></delrows>"
        "<changedrows><dc2>1</dc2></changedrows></root>");
  // The data object is made here and not inside SaveOrder, because its Validate lists are read
  // after the save.
  auto d = DataObj(request);
  const std::string answer = SaveOrder(*d);
  EXPECT_EQ(WithoutIds(answer), Expected("save_existing.txt"));
  // The save takes both nodes out of the request document itself, so code that reads the request
  // afterwards no longer finds them.
  EXPECT_FALSE(request.document_element().child("delrows"));
  EXPECT_FALSE(request.document_element().child("changedrows"));
  // Text ends each entry with a line feed, so this is a list of one frame. The row number beside
  // it is kept quoted and with its comma.
  EXPECT_EQ(d->DbCall->Validate->chgrowdcs.Text(), "dc2\n");
  EXPECT_EQ(d->DbCall->Validate->chgrownos.Text(), "'1',\n");
  // Two rows were saved and the nut row was deleted, which leaves the bolt row with its new
  // quantity of 7.
  EXPECT_EQ(Scalar("select count(*) from FDITEMS where FDHDRID = " + ids), "1");
  // Compared as numbers, since the test runs on several engines and a quantity may read as 7 or
  // 7.00.
  EXPECT_EQ(std::stod(Scalar("select QTY from FDITEMS where FDHDRID = " + ids)), 7);
  EXPECT_EQ(std::stod(Scalar("select AMOUNT from FDHDR where FDHDRID = " + ids)), 99);
  EXPECT_EQ(Scalar("select REMARKS from FDHDR where FDHDRID = " + ids), "changed");
}

TEST_P(FormDataOrderTest, DropDownNodesFollowTheirFieldWithTheDependentsTheQueryReturns) {
  const double id = SavedOrder();
  // The drop-down is loaded for row 1 of the customer field after the record is in the store, so
  // the choices join an answer that already has the field's own node.
  const std::string answer = Load(id, [](TNexoDataObj& d) {
    TDbCall& e = *d.DbCall;
    const pFld customer = e.Struct->GetField("customer");
    e.Validate->LoadDropDown(customer, e.StoreData->GetFieldRec(customer, 1));
  });
  // The search text spans three nodes to pin their order: the field with the dependents named in
  // dpm, then a node per choice with its value as id~text and the dependent's value in dp. The
  // quotes in the second name must come out as marks.
  EXPECT_NE(answer.find("{\"n\":\"customer\",\"v\":\"Alpha Stores\",\"r\":\"0\",\"idcol\":\"yes\","
                        "\"id\":\"1\",\"oldid\":\"1\",\"dpm\":\"custcity\",\"t\":\"c\"},"
                        "{\"v\":\"1~Alpha Stores\",\"t\":\"dv\",\"dp\":\"Pune\"},"
                        "{\"v\":\"2~Beta ^^dqTraders^^dq\",\"t\":\"dv\",\"dp\":\"Delhi\"},"),
            std::string::npos)
      << answer;
}

// The dependents a drop-down fills are named once and read for every choice:
// names that are no field, fields whose column the list has not, a name
// twice and a quoted value each come out the same way for every row.
TEST_P(FormDataOrderTest, EveryChoiceOfADropDownCarriesTheDependentsItsListHas) {
  const double id = SavedOrder();
  // In the second case nosuchfield is no field and status reads a column the list lacks, so both
  // drop out. The names left are custcity, docno and custcity again, and the first choice carries
  // Pune~Alpha Stores~Pune in the same order. In the last case the expected texts stop at the
  // empty name: docno before it is answered, custcity after it is not.
  const struct {
    std::vector<std::string> dependents;
    std::string dpm, first, second;
  } cases[] = {
      {{"custcity"}, "custcity", "\"dp\":\"Pune\"", "\"dp\":\"Delhi\""},
      {{"custcity", "nosuchfield", "docno", "status", "custcity"}, "custcity,docno,custcity",
       "\"dp\":\"Pune~Alpha Stores~Pune\"", "\"dp\":\"Delhi~Beta ^^dqTraders^^dq~Delhi\""},
      {{"status", "nosuchfield"}, "status,nosuchfield", "", ""},  // none found: the list stays as named
      {{"docno", "", "custcity"}, "docno", "\"dp\":\"Alpha Stores\"", "\"dp\":\"Beta ^^dqTraders^^dq\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpm);
    const std::string answer = Load(id, [&](TNexoDataObj& d) {
      TDbCall& e = *d.DbCall;
      const pFld customer = e.Struct->GetField("customer");
      auto list = std::make_unique<TStringList>();
      for (const std::string& name : c.dependents) list->Add(name);
      // The field owns its list of dependents, so the new list is moved in. DependentTypes must
      // keep one letter for each name, hence the string built from the same size.
      customer->Dependents = std::move(list);
      customer->DependentTypes = std::string(c.dependents.size(), 'f');
      // docno read from the list's names, status from a column it has not.
      e.Struct->GetField("docno")->SourceField = "custname";
      e.Struct->GetField("status")->SourceField = "nosuchcolumn";
      // Called last, since the dependents and source fields set above are what it works from.
      e.Validate->LoadDropDown(customer, e.StoreData->GetFieldRec(customer, 1));
    });
    // Closes a choice's node: with no dependent value it gives just the brace, otherwise a comma,
    // the dp member and the brace.
    const auto wrap = [](const std::string& dp) { return dp.empty() ? std::string("}") : "," + dp + "}"; };
    const std::string dpm = c.dpm.empty() ? std::string() : "\"dpm\":\"" + c.dpm + "\",";
    // The text begins at oldid and runs through both choices, so a dpm member that is missing,
    // extra or in another place makes the search fail.
    EXPECT_NE(answer.find("\"oldid\":\"1\"," + dpm + "\"t\":\"c\"},"
                          "{\"v\":\"1~Alpha Stores\",\"t\":\"dv\"" + wrap(c.first) + ","
                          "{\"v\":\"2~Beta ^^dqTraders^^dq\",\"t\":\"dv\"" + wrap(c.second) + ","),
              std::string::npos)
        << answer;
  }
}

// The letter is decided on the record it governs.
TEST_P(FormDataOrderTest, TheLetterOfALoadIsDecidedOnTheLoadedRecord) {
  // The amount of 20000 lies above the 10000 limit, on the upper bound of the btw case and outside
  // the lt case, so one record serves all the amount conditions.
  const double id = SavedOrder("20000");
  // Each case pairs a condition with the letter it should give. With 20000 stored, gt 10000 holds
  // and gives v, btw 100,20000 holds because the upper bound counts, and lt 100 fails and falls
  // back to d, as an empty condition does. The stored status is one of the two listed, so in gives
  // n and notin falls back to d.
  struct Case {
    std::string conditions, letter;
    bool readOnly, dataShown;
  } cases[] = {
      {"", "d", false, true},
      {"<c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">10000</c1>", "v", true, true},
      {"<c1 f=\"amount\" d=\"n\" op=\"btw\" a=\"e\">100,20000</c1>", "e", false, true},
      {"<c1 f=\"status\" d=\"c\" op=\"in\" a=\"n\">Closed,Open</c1>", "n", false, false},
      {"<c1 f=\"status\" d=\"c\" op=\"notin\" a=\"n\">Closed,Open</c1>", "d", false, true},
      {"<c1 f=\"amount\" d=\"n\" op=\"lt\" a=\"v\">100</c1>", "d", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    Grant("clerk", c.conditions);
    // The letter is read inside the callback because Load hands back only text, and by then the
    // record that decides the letter is loaded.
    std::string letter;
    const std::string answer =
        Load(id, [&](TNexoDataObj& d) { letter = d.TransControlLetter(); });
    EXPECT_EQ(letter, c.letter);
    // The read-only mark must appear for v and be absent for the other letters, so both directions
    // are checked.
    EXPECT_EQ(answer.find("readonlytrans") != std::string::npos, c.readOnly) << answer;
    // For n neither the document number nor a record id may appear. A test of the number alone
    // would miss an answer that still gives away the ids.
    EXPECT_EQ(answer.find("A-1") != std::string::npos, c.dataShown) << answer;
    EXPECT_EQ(answer.find("qvp_recid") != std::string::npos, c.dataShown) << answer;
  }
}

// Three saves under one rule, which makes orders above 10000 view-only: a new order over the
// limit, a new one below it, and a change that submits a low amount for a record stored above it.
TEST_P(FormDataOrderTest, ASaveIsRefusedOnTheStricterOfTheSubmittedAndStoredLetters) {
  Grant("clerk", "<c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">10000</c1>");
  pugi::xml_document big;
  Parse(big, NewOrderRequest("20000"));
  // There is no stored record yet, so this refusal rests on the submitted 20000 alone.
  EXPECT_EQ(SaveOrder(big), TNexoDataObj::kSaveDenied);
  pugi::xml_document small;
  Parse(small, NewOrderRequest("500"));
  EXPECT_NE(SaveOrder(small), TNexoDataObj::kSaveDenied);
  // Taken right after the accepted save, because lastSaved belongs to the fixture and is not tied
  // to one request.
  const std::string id = IdText(lastSaved);

  // Stored above the limit (written behind the form's back): lowering the
  // amount in the request does not make the record editable.
  Exec("update FDHDR set AMOUNT = 20000 where FDHDRID = " + id);
  // The submitted amount of 10 would pass by itself. Only the stored 20000 can cause the refusal,
  // which shows that both letters are weighed.
  pugi::xml_document lowered;
  Parse(lowered, "<root transid=\"fdord\"><data><qvp_recid1>" + id +
                     "</qvp_recid1><docno>A-1</docno><amount>10</amount>"
                     "<qvp_recid2>0</qvp_recid2><item>pin</item><qty>1</qty></data></root>");
  EXPECT_EQ(SaveOrder(lowered), TNexoDataObj::kSaveDenied);
  // The returned text alone would not prove that the record was left as it was, so the stored
  // amount is read again.
  EXPECT_EQ(std::stod(Scalar("select AMOUNT from FDHDR where FDHDRID = " + id)), 20000);
}

TEST_P(FormDataOrderTest, OnlyTheWholeRoleNameDefaultPassesWithoutACheck) {
  pugi::xml_document request;
  Parse(request, "<root/>");
  // An empty letter means access without a check, and "raises" is this test's own word for an
  // exception. The name must match a whole entry between commas: nodefault merely contains it and
  // raises, while defaults,clerk gets its d through clerk.
  for (const auto& [roles, letter] : std::vector<std::pair<std::string, std::string>>{
           {"clerk,default", ""}, {"default", ""}, {"nodefault", "raises"},
           {"defaults,clerk", "d"}}) {
    SCOPED_TRACE(roles);
    dbm->gf.userroles = roles;
    // The parsed roles are cleared along with the text, so that a case cannot run on the roles of
    // the case before it.
    dbm->gf.inuserroles.clear();
    auto d = DataObj(request);
    d->CreateAndSetDbCall("fdord", "", nullptr);
    if (letter == "raises") {
      // A refusal gives no letter to compare, so the case ends here.
      EXPECT_THROW(d->CheckForAccess("fdord"), QvException);
      continue;
    }
    EXPECT_EQ(d->CheckForAccess("fdord"), letter);
  }
}

// The request mixes names the server has set, names it has not, and form fields, in both
// globalvars and data. New names and form fields are taken and marked as outside values. Names the
// server set keep their value, and two names must not reach the evaluator at all.
TEST_P(FormDataOrderTest, RequestVariablesNeverReplaceWhatTheServerSet) {
  pugi::xml_document request;
  Parse(request,
        "<root transid=\"fdord\"><globalvars><promo dt=\"n\">12</promo><UserName>mallory</UserName>"
        "<QvRMQAPIURL>http://elsewhere/</QvRMQAPIURL><coupon dt=\"\">x'y</coupon>"
        "<AMOUNT dt=\"n\">77</AMOUNT><ApprovalNo dt=\"n\">5</ApprovalNo></globalvars>"
        "<data><qvp_recid1>0</qvp_recid1><docno>A-9</docno><QvpImagePath>/etc</QvpImagePath>"
        "<discount t=\"n\">3</discount></data></root>");
  auto d = DataObj(request);
  // The engine has to exist first, since the request's values are submitted to its parser.
  d->CreateAndSetDbCall("fdord", "", nullptr);
  d->SubmitClientValuesToSD();
  TDunmereEVAL& p = *d->DbCall->Parser;
  EXPECT_EQ(p.GetVarValue("promo"), "12");
  EXPECT_TRUE(p.IsOutsideValue("promo"));
  // The apostrophe must arrive unchanged, and the empty dt must count as type c.
  EXPECT_EQ(p.GetVarValue("coupon"), "x'y");
  // LastVarType tells the type of the latest read, so this line has to follow the coupon read
  // directly.
  EXPECT_EQ(p.LastVarType, "c");
  EXPECT_EQ(p.GetVarValue("discount"), "3");
  EXPECT_TRUE(p.IsOutsideValue("discount"));
  EXPECT_TRUE(p.IsOutsideValue("docno"));
  EXPECT_EQ(p.GetVarValue("UserName"), "admin");
  // A form field is the request's to give, whatever its letter case; a
  // session variable that no field names is not.
  EXPECT_EQ(p.GetVarValue("amount"), "77");
  EXPECT_TRUE(p.IsOutsideValue("amount"));
  EXPECT_EQ(p.GetVarValue("approvalno"), "0");
  EXPECT_FALSE(p.IsOutsideValue("approvalno"));
  // An index of -1 means the name is not registered, which is stricter than being present with
  // another value.
  EXPECT_EQ(p.VarIndex("QvRMQAPIURL"), -1);
  EXPECT_EQ(p.VarIndex("QvpImagePath"), -1);
}

// An engine rebuilt in place for another form (the same engine, a new
// evaluator, maybe where the old one stood) takes the request's variables as
// a fresh engine of that form does: a name the server set there stays the
// server's even where the first form had a field of it, and a field of the
// second form is the request's to give.
TEST_P(FormDataOrderTest, AFormRebuiltOnItsEngineTakesRequestVariablesAsAFreshEngineOfIt) {
  // The documents form with a field named as a session variable.
  pugi::xml_document doc;
  // Every "title" in the fixture becomes companyname, so the documents form has a field with the
  // name of a session variable while the order form has none.
  const std::string text = std::regex_replace(FormDataFixture("fddoc.xml"), std::regex("title"), "companyname");
  ASSERT_TRUE(doc.load_string(text.c_str()));
  provider->SetStructure("tstructs", "fddoc", "fddoc", doc, false);
  dbm->gf.companyname = "Acme";
  pugi::xml_document request;
  Parse(request,
        "<root><globalvars><CompanyName>mallory inc</CompanyName><promo dt=\"n\">12</promo>"
        "<UserName>mallory</UserName></globalvars></root>");
  // The last column is the company name expected after the switch. It depends on the second form
  // alone: fdord has no such field and keeps Acme, while fddoc has it and takes the request's
  // text.
  const struct {
    const char *first, *then, *company;
  } cases[] = {{"fddoc", "fdord", "Acme"}, {"fdord", "fddoc", "mallory inc"}, {"fdord", "fdord", "Acme"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.then);
    // The yardstick is an engine created directly for the second form, with the same request
    // registered on it.
    auto fresh = DataObj(request);
    fresh->CreateAndSetDbCall(c.then, "", nullptr);
    fresh->RegisterGlobalVars();
    auto d = DataObj(request);
    d->CreateAndSetDbCall(c.first, "", nullptr);
    // Kept to prove below that SetTransid rebuilt this engine and did not put another in its
    // place.
    TDbCall* engine = d->DbCall.get();
    for (int round = 0; round < 2; ++round) {  // the same form again keeps the engine as it is
      d->DbCall->SetTransid(c.then);
      d->RegisterGlobalVars();
    }
    // Stops the test if the engine was replaced, because the comparison would then say nothing
    // about a rebuild in place.
    ASSERT_EQ(d->DbCall.get(), engine);
    TDunmereEVAL& p = *d->DbCall->Parser;
    TDunmereEVAL& want = *fresh->DbCall->Parser;
    // Checked against a fixed text as well, since comparing with the fresh engine would also pass
    // if both were wrong in the same way.
    EXPECT_EQ(p.GetVarValue("companyname"), c.company);
    for (const char* name : {"companyname", "promo", "username"}) {
      EXPECT_EQ(p.GetVarValue(name), want.GetVarValue(name)) << name;
      EXPECT_EQ(p.IsOutsideValue(name), want.IsOutsideValue(name)) << name;
    }
    EXPECT_EQ(p.GetVarValue("promo"), "12");
    EXPECT_EQ(p.GetVarValue("username"), "admin");
  }
}

// The reply parts: each parses as JSON whatever the texts hold.
TEST_P(FormDataOrderTest, ReplyPartsCarryTheRecordStateAndAreValidJson) {
  const double id = SavedOrder();
  // MariaDB reads a backslash in a string literal as an escape by default, so it is doubled there.
  // The other engines get a single one, and the stored text is the same everywhere.
  const std::string backslash = GetParam() == "mariadb" ? "\\\\" : "\\";
  Exec("update FDHDR set CANCEL = 'T', CANCELREMARKS = 'dup \"A\" " + backslash +
       " x' where FDHDRID = " + IdText(id));
  Exec("insert into fdordattach (recordid, recid, filename, blobno) values ('" + IdText(id) +
       "', '1', 'scan \"1\".pdf', 1)");
  const std::string answer = Load(id, [](TNexoDataObj& d) {
    // The note holds a quote, a line break and a backslash, each of which would break the JSON if
    // written raw. MemTypeStr has one letter for each variable in the list, c for note and n for
    // cnt.
    d.DbCall->Parser->MemVarList = {"note=a\"b\r\nc\\d", "cnt=5"};
    d.DbCall->Parser->MemTypeStr = "cn";
    d.act->createmsgnode("Loaded");
    d.act->createmsgnode("recordid=12");
  });
  // The searched text closes the data part and includes the separator, five characters in all, so
  // data + 5 is the start of the first reply part.
  const size_t data = answer.find("]}*$*");
  // Must stop the test, because npos + 5 wraps round to 4 and the code below would compare an
  // unrelated piece.
  ASSERT_NE(data, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(data + 5), Expected("reply_parts.txt"));
  std::string rest = answer.substr(data + 5);
  // Walks the parts between separators. In a*$*b the separator is found at 1, the part is a, and
  // the next starts at 1 + 3 = 4. There no separator follows, so the part runs to the end and the
  // loop stops at npos.
  for (size_t at = 0; at != std::string::npos;) {
    const size_t next = rest.find("*$*", at);
    const std::string part = rest.substr(at, next == std::string::npos ? next : next - at);
    EXPECT_TRUE(nlohmann::json::accept(part)) << part;
    at = next == std::string::npos ? next : next + 3;
  }
}

TEST_P(FormDataOrderTest, AMobileAnswerIsOneObject) {
  const double id = SavedOrder();
  // Switched on after the save, so that only the load runs in the mobile form.
  dbm->gf.MobileWSFlag = true;
  const std::string answer = Load(id, [](TNexoDataObj& d) {
    d.DbCall->Parser->MemVarList = {"cnt=5"};
    d.DbCall->Parser->MemTypeStr = "n";
    d.act->createmsgnode("Done");
  });
  EXPECT_EQ(WithoutIds(answer), Expected("load_mobile.txt"));
  // The whole answer must parse at once, unlike the ordinary answer, whose parts are joined by
  // separators and parse only one by one.
  EXPECT_TRUE(nlohmann::json::accept(answer)) << answer;
}

TEST_P(FormDataOrderTest, TheWorkflowPartListsTheLevelsOfTheRecord) {
  const double id = SavedOrder();
  const std::string ids = IdText(id);
  // Levels 1 and 2 have two entries each, one of them an automatic approval, and two entries have
  // no comment, so the expected text also settles how repeated levels and empty comments are
  // listed.
  Exec("insert into fdordworkflow values (" + ids + ", 1, 1, '01-03-2024 09:00:00', 'user1', 'ok'),"
       " (" + ids + ", 1, 1, '02-03-2024 09:00:00', 'user1', 'again'),"
       " (" + ids + ", 2, 4, '03-03-2024 09:00:00', 'user1', ''),"
       " (" + ids + ", 2, 1, '03-03-2024 10:00:00', 'user2', 'AutoApproved by rule'),"
       " (" + ids + ", 3, 2, '03-03-2024 11:00:00', 'user3', '')");
  // The third task has the same record id but belongs to another form. A lookup by record id alone
  // would bring user9 into the list.
  Exec("insert into qvtasks (recordid, sname, app_level, towhom, upddatetime, status) values (" + ids +
       ", 'fdord', 1, 'user1', '04-03-2024 10:15:00', 1), (" + ids +
       ", 'fdord', 3, 'user4', '04-03-2024 11:00:00', 2), (" + ids +
       ", 'other', 1, 'user9', '04-03-2024 12:00:00', 1)");
  // Declared outside the callback because ApprovalNode is only a handle into this document, which
  // has to live until the answer is written.
  pugi::xml_document approval;
  approval.load_string("<a btn=\"a~r\" status=\"Pending\" appstatus=\"1\" lno=\"1\" elno=\"1\" "
                       "allowedit=\"t\" allowcancel=\"f\" readonlyform=\"f\"/>");
  const std::string answer = Load(id, [&](TNexoDataObj& d) {
    TDbCall& e = *d.DbCall;
    e.ApprovalNode = approval.document_element();
    e.WorkFlow->wfXML.load_string("<wf maxlevel=\"3\"/>");
    e.WorkFlow->Ftransid = "fdord";
    e.WorkFlow->Wrecordid = ids;
  });
  // The workflow part comes last, so everything from here to the end must match and parse as a
  // single JSON object.
  const size_t at = answer.find("{\"wfnode\"");
  ASSERT_NE(at, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(at), Expected("workflow_part.txt"));
  EXPECT_TRUE(nlohmann::json::accept(answer.substr(at)));
}

TEST_P(FormDataOrderTest, AFailingReplyPartLeavesThePartsBeforeIt) {
  const double id = SavedOrder();
  pugi::xml_document approval;
  approval.load_string("<a btn=\"a\"/>");
  const std::string answer = Load(id, [&](TNexoDataObj& d) {
    d.DbCall->ApprovalNode = approval.document_element();
    // The level count is a word and not a number, which is what makes the workflow part fail while
    // the message part has nothing wrong with it.
    d.DbCall->WorkFlow->wfXML.load_string("<wf maxlevel=\"three\"/>");
    d.act->createmsgnode("Done");
  });
  EXPECT_NE(answer.find("{\"message\":[{\"msg\":\"Done\"}]}"), std::string::npos) << answer;
  // Not even the beginning of the failed part may be left in the answer, as half an object would
  // not parse.
  EXPECT_EQ(answer.find("wfnode"), std::string::npos) << answer;
}

// Replaces first the engine and then the action object, and reads the old ones through plain
// pointers after each step. Both must stay alive, because they point at each other.
TEST_P(FormDataOrderTest, AReplacedEngineStaysAliveUntilTheDataObjectGoes) {
  pugi::xml_document request;
  Parse(request, NewOrderRequest("10"));
  auto d = DataObj(request);
  d->CreateAndSetDbCall("fdord", "", nullptr);
  d->CreateActionObj("fdord", "tstructs");
  TDbCall* first = d->DbCall.get();
  // This pointer into the first engine's store is the reason why the engine cannot be freed when
  // another takes its place.
  EXPECT_EQ(d->act->StoreData, first->StoreData.get());
  d->CreateAndSetDbCall("fdord", "", nullptr);
  // Unlike SetTransid, this call makes a new engine even for the same form, and the old one moves
  // to the retired list.
  EXPECT_NE(d->DbCall.get(), first);
  EXPECT_EQ(TNexoDataObjTestAccess::RetiredEngines(*d), 1u);
  EXPECT_EQ(first->transid(), "fdord");
  // The new engine is tied to the action object that already exists, without a new CreateActionObj
  // call.
  EXPECT_EQ(d->DbCall->act, d->act.get());
  TDoCoreAction* firstAct = d->act.get();
  d->CreateActionObj("fdord", "tstructs");
  EXPECT_EQ(first->act, firstAct);  // the replaced action engine is still there
  EXPECT_EQ(first->act->sName, "fdord");
  EXPECT_EQ(d->DbCall->act, d->act.get());
  d.reset();  // frees both engines and the action engine that points into the first
}

// Instantiates the suite for the database engines, since TEST_P bodies do not run without it.
// GetParam gives the engine's name, as the backslash case above uses it.
QV_ON_EVERY_ENGINE(FormDataOrderTest);

}  // namespace
}  // namespace qv::testing
