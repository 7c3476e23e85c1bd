// Actions and scripts on forms, end to end: action definitions run through
// the action engine, whose tasks reach the form data object's handlers; the
// test plays the action service (commit after the action, roll back on
// failure) and checks the rows, the error-log rows and the reply parts, on
// every engine.
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "formdata/uFormDataTestFixture.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {
namespace {

// Drives action definitions through the action engine and compares the tables, the reply text and
// the engine's flags with what each task should leave. A test parses a request, builds a data
// object with the order form and its action engine, composes steps as XML, runs them and then
// queries the tables. Tests that check who owns a transaction open one themselves and call the
// engine or handler directly, because the common runner ends the transaction. The derived fixtures
// republish the order form with other expressions, which has to happen before a data object reads
// that structure.
class FormActionsTest : public FormDataTest {
 protected:
  // A skip raised in the base SetUp only returns from that function, so each derived SetUp has to
  // ask IsSkipped itself before it touches the project or the database.
  void SetUp() override {
    FormDataTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../formdata/actions");
    PublishForm("fddoc", "fddoc.xml");
    // An access row whose props hold no condition lets the clerk use the second form without
    // limits. FormOpenTest deletes this row later to show that the page is then refused.
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fddoc', "
         "'t', '<root></root>', 1)");
  }

  // A data object for `xml` with the order form built, its action engine
  // made and the client's values submitted, as the action service does.
  std::unique_ptr<TNexoDataObj> Form(pugi::xml_document& request, const std::string& xml,
                                     TDBManager* m = nullptr) {
    // The caller owns the request document, and the data object reads it again when another action
    // engine is made, so the document must be declared before the object and outlive it. The form
    // engine is built first, since the submitted values need a structure to go into.
    Parse(request, xml);
    auto d = DataObj(request, m);
    d->CreateAndSetDbCall("fdord", "", nullptr);
    d->CreateActionObj("fdord", "tstructs");
    d->SubmitClientValuesToSD();
    return d;
  }
  static std::string Task(const std::string& task, const std::string& params = "", int id = 1,
                          const std::string& pAttributes = "") {
    // Task("save", "", 2) gives an s2 element with op 5, task save and id 2 around an empty p
    // element. The number is in both the tag and the id, so steps joined into one action need
    // different ids. The text in pAttributes must start with a blank, because it is put straight
    // after the op attribute.
    const std::string n = std::to_string(id);
    return "<s" + n + " op=\"5\" task=\"" + task + "\" id=\"" + n + "\"><p op=\"7\"" +
           pAttributes + ">" + params + "</p></s" + n + ">";
  }
  // The action service's part: runs the steps as one action, commits after
  // it and rolls back on failure. The result, or "raised: " and the message.
  std::string RunAction(TNexoDataObj& d, const std::string& steps) {
    // The parsed steps live only for this call while the engine's root points into them, so each
    // run sets root again before Execute.
    pugi::xml_document action;
    action.load_string(("<act1 localnum=\"1\">" + steps + "</act1>").c_str());
    d.act->root = action.document_element();
    try {
      const std::string result = d.act->Execute();
      d.dbm->Commit("proj");
      return result;
    } catch (const std::exception& e) {
      // A failure becomes text instead of an exception, so a test can compare the whole message,
      // or only the first seven characters, "raised:", where the wording does not matter.
      d.dbm->RollBack("proj");
      return std::string("raised: ") + e.what();
    }
  }
  static std::string Commands(TNexoDataObj& d) {
    std::string answer, kept;
    d.act->CloseCommandNode(answer, {}, kept);
    return answer;
  }
  static std::string Messages(TNexoDataObj& d) {
    std::string answer;
    d.act->CloseMessageNode(answer);
    return answer;
  }
  // Publishes the order form after `edit` changed its text.
  void PublishOrder(const std::function<void(std::string&)>& edit) {
    // Only the text in memory is edited and published; the fixture file stays as it is. Data
    // objects made afterwards see the new structure, and so does LoadAndSave on an older object,
    // because it builds an engine of its own for each call.
    std::string text = FormDataFixture("fdord.xml");
    edit(text);
    pugi::xml_document doc;
    doc.load_string(text.c_str());
    provider->SetStructure("tstructs", "fdord", "fdord", doc, false);
  }
  // ASSERT_NE needs a void function and leaves only this one: when the text is not found, the test
  // is marked as failed but goes on with the unedited text. Only the first occurrence is replaced,
  // so the text searched for must be unique up to that point.
  static void Replace(std::string& text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    text.replace(at, what.size(), with);
  }
  // Saves a new order with document number `docno` and answers its id.
  double SavedOrder(const std::string& docno, const std::string& amount = "100") {
    // The save goes through the same action path as in the tests, so the order has its grid rows
    // and is committed when this returns. Here docno is the request's A-1 replaced, and the check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    pugi::xml_document request;
    std::string xml = NewOrderRequest(amount);
    Replace(xml, "<docno>A-1</docno>", "<docno>" + docno + "</docno>");
    auto d = Form(request, xml);
    const std::string result = RunAction(*d, Task("save"));
    EXPECT_NE(result.find("Transaction commited"), std::string::npos) << result;
    return d->DbCall->LastSavedId;
  }
  std::string One(const std::string& sql) {
    auto q = dbm->GetXDS();
    q->SetSqlText(sql);
    q->open();
    return q->isempty() ? std::string("<none>") : q->Fields(0).AsString();
  }
  // A statement of the call's own manager: inside its open transaction.
  void CallExec(const std::string& sql) {
    auto q = dbm->GetXDS();
    q->SetSqlText(sql);
    q->execsql();
  }
  // The argument is whatever follows "from", so a where clause can be part of it. A count always
  // returns one row, so stoi gets a number.
  int Count(const std::string& sql) { return std::stoi(One("select count(*) from " + sql)); }
};

// ---- Saving and loading

TEST_P(FormActionsTest, TheActionEngineSeesTheRequestsReportOrdersAsTheyStoodWhenItWasMade) {
  // An absent attribute and an empty one are different answers: the second case expects an empty
  // string for the parameter order, the third expects no value at all.
  struct Case {
    std::string root;
    std::optional<std::string> columns, params;
  } cases[] = {
      {"<root changedColumnOrder=\"amount=150||,docno=60||\" changedParamOrder=\"preg,pdoc\"/>",
       "amount=150||,docno=60||", "preg,pdoc"},
      {"<root changedParamOrder=\"\"/>", std::nullopt, ""},
      {"<root/>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    pugi::xml_document request;
    auto d = Form(request, c.root);
    // A later change of the request is not the engine's: it holds what it was given.
    request.document_element().remove_attribute("changedColumnOrder");
    request.document_element().append_attribute("changedParamOrder") = "later";
    EXPECT_EQ(d->act->RequestColumnOrder, c.columns);
    EXPECT_EQ(d->act->RequestParamOrder, c.params);
  }
  // A second engine of the same data object notes the request as it is then.
  pugi::xml_document request;
  auto d = Form(request, "<root changedColumnOrder=\"a=1||\"/>");
  request.document_element().attribute("changedColumnOrder").set_value("b=2||");
  d->CreateActionObj("fdord", "tstructs");
  EXPECT_EQ(d->act->RequestColumnOrder, std::optional<std::string>("b=2||"));
}

// The two command parts come in the order the save task writes them, first the action and then the
// record id. The message is the form's caption, " Saved" and the id; a generated number would
// stand in brackets after "Saved", and this order has none.
TEST_P(FormActionsTest, ASaveTaskSavesTheRecordAndAnswersItsIdAndMessage) {
  pugi::xml_document request;
  auto d = Form(request, NewOrderRequest("250"));
  const std::string result = RunAction(*d, Task("save"));
  const std::string id = IdText(d->DbCall->LastSavedId);
  EXPECT_EQ(result, id + "Transaction commited");
  EXPECT_EQ(One("select docno from fdhdr where fdhdrid = " + id), "A-1");
  EXPECT_EQ(Count("fditems where fdhdrid = " + id), 2);
  EXPECT_EQ(d->act->RecId, id);
  EXPECT_TRUE(d->act->SavedFromAction);
  EXPECT_FALSE(d->dbm->InTransaction());
  EXPECT_EQ(Commands(*d), "{\"command\":[{\"cmd\":\"action\",\"cmdval\":\"save\"},"
                          "{\"cmd\":\"recid\",\"cmdval\":\"" + id + "\"}]}");
  EXPECT_EQ(Messages(*d), "{\"message\":[{\"msg\":\"Order Saved,recordid=" + id + "\"}]}");
}

TEST_P(FormActionsTest, ASaveFromAScriptKeepsItsCommandsForTheReply) {
  pugi::xml_document request;
  auto d = Form(request, NewOrderRequest("250"));
  // With this flag set the save moves its commands out of cmdnode into a separate buffer and
  // leaves only the opening text behind, which is what the check after the run sees.
  // CreateCommandNode then brings the kept commands into the reply.
  d->FromScripts = true;
  RunAction(*d, Task("save"));
  EXPECT_EQ(d->act->cmdnode, TDoCoreAction::kCommandOpening);
  d->CreateCommandNode();
  const std::string id = IdText(d->DbCall->LastSavedId);
  EXPECT_NE(d->jsonstr.find("{\"cmd\":\"action\",\"cmdval\":\"save\"},{\"cmd\":\"recid\",\"cmdval\":\"" +
                            id + "\"}"),
            std::string::npos)
      << d->jsonstr;
}

TEST_P(FormActionsTest, ARefusedSaveNamesItsFieldAndTakesBackOnlyItsOwnWork) {
  PublishOrder([](std::string& t) {
    // Several fields share the same run of tags, so the closing tag at the end of the pattern is
    // what ties the edit to docno. With the value False in that place, an empty docno fails
    // validation.
    Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </docno>",
            "<a6>accept</a6><a7/><a9>False</a9><a12>True</a12><a15>True</a15>\n  </docno>");
  });
  pugi::xml_document request;
  std::string xml = NewOrderRequest("250");
  Replace(xml, "<docno>A-1</docno>", "<docno></docno>");
  auto d = Form(request, xml);
  // An earlier piece of the call's work, in the transaction already open.
  dbm->StartTransaction("proj");
  CallExec("insert into fdcust (fdcustid, custname, city) values (9, 'Earlier', 'Goa')");
  // RunAction is not used here because it would commit or roll back the transaction opened above,
  // and the test has to see how the save itself leaves it.
  pugi::xml_document action;
  action.load_string(("<act1 localnum=\"1\">" + Task("save") + "</act1>").c_str());
  d->act->root = action.document_element();
  std::string raised;
  try {
    d->act->Execute();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  // The field and its row are appended only where validation failed before the save had begun its
  // own nested transaction and no database error was involved. The text therefore also shows that
  // the save had no work to take back.
  EXPECT_NE(raised.find("\" , \"errfld\" : \"docno,1"), std::string::npos) << raised;
  EXPECT_TRUE(d->act->ValidationErrorInAction);
  EXPECT_TRUE(d->act->errorinactionsave);
  EXPECT_TRUE(dbm->InTransaction());  // the earlier work's transaction is the caller's
  dbm->Commit("proj");
  EXPECT_EQ(One("select custname from fdcust where fdcustid = 9"), "Earlier");
  EXPECT_EQ(Count("fdhdr"), 0);
}

TEST_P(FormActionsTest, TwoSavesInOneActionShareTheCallersTransaction) {
  // The second save runs under a savepoint of the first one's transaction.
  pugi::xml_document request;
  auto d = Form(request, NewOrderRequest("250"));
  const std::string result = RunAction(*d, Task("save") + Task("save", "", 2));
  EXPECT_NE(result.find("Transaction commited"), std::string::npos) << result;
  // The second task saves the record the first one created, so the header table holds one row, not
  // two.
  EXPECT_EQ(Count("fdhdr"), 1);
  EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(FormActionsTest, ASaveWithoutEditRightOrEngineIsRefused) {
  // The letter v applies to orders whose status is Open, as the request's is. The save is refused
  // before validation and before any transaction, so no row can be left behind.
  Grant("clerk", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"v\">Open</c>");
  pugi::xml_document request;
  auto d = Form(request, NewOrderRequest("250"));
  EXPECT_EQ(RunAction(*d, Task("save")), "raised: Access denied for saving this transaction");
  EXPECT_EQ(Count("fdhdr"), 0);

  pugi::xml_document bare;
  Parse(bare, "<root/>");
  auto none = DataObj(bare);
  // Only the action engine is made, without a form engine, which leads the save task into its
  // first check. The odd spelling in the expected text is that of the message raised.
  none->CreateActionObj("fdord", "tstructs");
  EXPECT_EQ(RunAction(*none, Task("save")), "raised: DBCalll not assigned for save action");
}

TEST_P(FormActionsTest, ALoadTaskFindsTheRecordByBoundFieldValues) {
  const double first = SavedOrder("B-1");
  // The document number contains quotes and an "or" that is true for every row. If it were pasted
  // into the statement it could match both orders; as a bound value it finds only the second.
  const double second = SavedOrder("B-2' or '1'='1");
  struct Case {
    std::string fieldvalues, recordid;
    double loaded;  // 0: nothing loaded
  } cases[] = {
      {"<f n=\"docno\" v=\":wanted\"/>", IdText(second), second},
      {"<f n=\"fdord.recordid\" v=\"" + IdText(first) + "\"/>", IdText(first), first},
      {"<f n=\"other.docno\" v=\"B-1\"/>", "", 0},  // another form's item is skipped
      {"<f n=\"docno\" v=\"\"/>", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fieldvalues);
    pugi::xml_document request;
    auto d = Form(request, "<root/>");
    // The first case names its value as ":wanted", so the finder reads this variable from the
    // action engine's parser. It must be registered after the engine is made and before the action
    // runs.
    d->act->CoreParser->RegisterVar("wanted", 'c', "B-2' or '1'='1");
    const std::string result = RunAction(
        *d, Task("load transaction", "<name>fdord</name><fieldvalues>" + c.fieldvalues +
                                          "</fieldvalues>"));
    // "load,fdord,," is exactly twelve characters; what follows depends on the record found and is
    // checked through the variable below.
    EXPECT_EQ(result.substr(0, 12), "load,fdord,,") << result;
    // The variable is registered even when nothing is found, with an empty text. An item of
    // another form and an item with an empty value are both dropped, no condition remains, and no
    // query is made.
    EXPECT_EQ(d->act->CoreParser->GetVarValue("recordid"), c.recordid);
    EXPECT_EQ(d->DbCall->StoreData->LastSavedRecordId, c.loaded);
  }
  EXPECT_EQ(Count("fdhdr"), 2);
}

TEST_P(FormActionsTest, AQuickPathLoadLoadsForTheWebAndSaysSo) {
  const double order = SavedOrder("B-9");
  pugi::xml_document request;
  Parse(request, "<root/>");
  auto d = DataObj(request);
  // This overload builds the engine for only the two fields named and with quick loading on. Just
  // that path sets LoadDataByAction and the action's RecId when a load task has read the record.
  d->CreateAndSetDbCall("q", "fdord", "docno,amount", "", "", "", nullptr);
  d->CreateActionObj("fdord", "tstructs");
  RunAction(*d, Task("load transaction",
                     "<name>fdord</name><fieldvalues><f n=\"docno\" v=\"B-9\"/></fieldvalues>"));
  EXPECT_TRUE(d->LoadDataByAction);
  EXPECT_EQ(d->act->RecId, IdText(order));
  EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("docno", 1), "B-9");

  // For a report's action a load only publishes the id.
  auto r = Form(request, "<root/>");
  // Set after the engine exists and before the run: for this structure type the load checks the
  // right to view the stored record and publishes its id, but reads nothing into the store, so
  // docno stays empty.
  r->actStructType = "iviews";
  RunAction(*r, Task("load transaction",
                     "<name>fdord</name><fieldvalues><f n=\"docno\" v=\"B-9\"/></fieldvalues>"));
  EXPECT_EQ(r->act->CoreParser->GetVarValue("recordid"), IdText(order));
  EXPECT_EQ(r->DbCall->StoreData->GetFieldValue("docno", 1), "");
}

TEST_P(FormActionsTest, ALoadForAnotherFormOnlyPublishesTheRecordId) {
  Exec("insert into fddoc (fddocid, title) values (77, 'Scan')");
  const double order = SavedOrder("C-1");
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  // The object first holds a loaded order, so that the checks after the run can tell whether a
  // search on the other form disturbed it.
  d->DbCall->LoadData(order);
  TDbCall* engine = d->DbCall.get();
  const std::string result = RunAction(
      *d, Task("load transaction", "<name>fddoc</name><fieldvalues><f n=\"title\" v=\"Scan\"/>"
                                   "</fieldvalues>"));
  EXPECT_EQ(result, "load,fddoc,,recordid=77");
  // The search ran on a borrowed engine that took the place of this one. The same pointer and the
  // order still in the store show that the original was put back and not rebuilt.
  EXPECT_EQ(d->DbCall.get(), engine);
  EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("docno", 1), "C-1");
  EXPECT_EQ(Commands(*d), "{\"command\":[{\"cmd\":\"loadtstruct\",\"cmdval\":\"fddoc\",\"showin\":\"\","
                          "\"parentrefresh\":\"\",\"pname\":\"recordid\",\"pvalue\":\"77\"}]}");
}

TEST_P(FormActionsTest, ALoadNamingNoFieldOfTheFormFailsAndKeepsTheEngine) {
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  TDbCall* engine = d->DbCall.get();
  // For fdord the search runs on the object's own engine, for fddoc on a borrowed one. In the
  // second case the exception passes through the swap, whose destructor has to bring the first
  // engine back. The name in the item would become a column of the statement, so it is refused
  // before any SQL is made.
  for (const char* form : {"fdord", "fddoc"}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(RunAction(*d, Task("load transaction", std::string("<name>") + form +
                                                         "</name><fieldvalues><f n=\"1=1 or docno\" "
                                                         "v=\"x\"/></fieldvalues>")),
              std::string("raised: 1=1 or docno is not a field of ") + form);
    EXPECT_EQ(d->DbCall.get(), engine);
  }
  // The script variant reads "name=value~..." items.
  const double order = SavedOrder("D-1");
  // Both conditions must hold, and 100 is the amount SavedOrder uses by default. The blanks around
  // D-1 are trimmed; without that the number would not be found. The answer is the form the object
  // held before the load, which here is the same form.
  EXPECT_EQ(d->LoadDataInScript("fdord", "docno= D-1 ~amount=100"), "fdord");
  EXPECT_EQ(d->act->CoreParser->GetVarValue("recordid"), IdText(order));
  EXPECT_THROW(d->LoadDataInScript("fdord", "nosuch=1"), QvException);
}

// A script's load, which no task raises, asks the letter on the record it
// finds as the action's load does: the clerk's letter hides the orders over
// 1000, whose values stay out of the store; the others load.
TEST_P(FormActionsTest, AScriptsLoadLoadsOnlyARecordTheUserMayView) {
  const double small = SavedOrder("S-1", "10");
  SavedOrder("S-2", "5000");
  // The letter is granted after the orders are saved, so it cannot affect how they are made. With
  // the limit at 1000, the order over 5000 is hidden and the one over 10 is not; the last case
  // reaches the hidden order by its amount instead of its number.
  Grant("clerk", "<c f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c>");
  struct Case {
    std::string items;
    bool refused;
    std::string docno;
  } cases[] = {
      {"docno=S-2", true, ""},
      {"docno=S-1", false, "S-1"},
      {"amount=5000", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    pugi::xml_document request;
    auto d = Form(request, "<root/>");
    std::string raised;
    try {
      EXPECT_EQ(d->LoadDataInScript("fdord", c.items), "fdord");
    } catch (const QvException& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, c.refused ? "Access denied for this transaction" : "");
    EXPECT_EQ(d->act->ValidationErrorInAction, c.refused);
    EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("docno", 1), c.docno);
    // The store must hold no field at all after a refusal; an empty docno alone would not show
    // whether other values of the record had stayed.
    EXPECT_EQ(d->DbCall->StoreData->FieldList.empty(), c.refused);
    if (!c.refused) {
      EXPECT_EQ(d->DbCall->StoreData->LastSavedRecordId, small);
    }
  }
}

TEST_P(FormActionsTest, LoadAndSaveSavesARecordAgainAndKeepsNoEngine) {
  const double order = SavedOrder("E-1", "300");
  // Emptied by hand so that a filled value afterwards can only come from the second save.
  Exec("update fdhdr set modifiedon = null where fdhdrid = " + IdText(order));
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  d->LoadAndSave("fdord", IdText(order));
  EXPECT_FALSE(dbm->InTransaction());
  EXPECT_EQ(Count("fditems where fdhdrid = " + IdText(order)), 2);  // the loaded rows count as sent
  EXPECT_NE(One("select modifiedon from fdhdr where fdhdrid = " + IdText(order)), "");

  // Inside an open transaction a failing resave takes back only itself.
  PublishOrder([](std::string& t) {
    // The object already exists when the form changes. The change still takes effect, because
    // LoadAndSave drops its engine at the end of every call and the next call reads the structure
    // again.
    Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>",
            "<a6>accept</a6><a7/><a9>False</a9><a12>True</a12><a15>True</a15>\n  </remarks>");
  });
  // The stored remarks are emptied outside the application, so the record loads but no longer
  // passes the form's validation.
  Exec("update fdhdr set remarks = null where fdhdrid = " + IdText(order));
  dbm->StartTransaction("proj");
  CallExec("insert into fdcust (fdcustid, custname, city) values (9, 'Earlier', 'Goa')");
  std::string raised;
  try {
    d->LoadAndSave("fdord", IdText(order));
  } catch (const QvException& e) {
    raised = e.what();
  }
  EXPECT_EQ(raised, "Remarks* cannot be left empty.");
  // The message reaches the caller in two ways, as the exception and in the shared settings
  // object, and both must carry the same text.
  EXPECT_EQ(dbm->gf.ErrorInActionExecution, raised);
  EXPECT_TRUE(dbm->InTransaction());
  dbm->Commit("proj");
  EXPECT_EQ(One("select custname from fdcust where fdcustid = 9"), "Earlier");
}

TEST_P(FormActionsTest, AScriptsLoadAndSaveReachesTheDataObject) {
  const double order = SavedOrder("E-2", "300");
  Exec("update fdhdr set modifiedon = null where fdhdrid = " + IdText(order));
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  // The services point the parser's event at the data object.
  d->act->CoreParser->OnLoadAndSave = [&](const std::string& t, const std::string& r) {
    return d->LoadAndSave(t, r);
  };
  const std::string line = "x := loadandsave({fdord},{" + IdText(order) + "})";
  // The script step answers an empty text whether or not anything was saved, so the proof is in
  // the tables: a new modification time and both item rows still there.
  EXPECT_EQ(RunAction(*d, Task("scripts", "<script><l0>" + line + "</l0></script>")), "");
  EXPECT_NE(One("select modifiedon from fdhdr where fdhdrid = " + IdText(order)), "");
  EXPECT_EQ(Count("fditems where fdhdrid = " + IdText(order)), 2);
}

TEST_P(FormActionsTest, TheReportParameterScanMarksAReportDefinitionSave) {
  // The names differ in case from those in the request, Sales against sales and FromDate against
  // :fromdate, and the type D is expected back as d. The lookup must therefore ignore case and
  // answer in lower case.
  Exec("insert into dwb_iviewparams (dwb_iviewparamsid, iname, pname, dtype) values "
       "(1, 'Sales', 'FromDate', 'D')");
  // In the first case the list is taken as sent and split at its commas. In the second it is
  // derived from the SQL, where :other has no row in the parameter table and is left out. The
  // third yields an empty list but still counts as a report definition, because the SQL element is
  // present.
  struct Case {
    std::string row, params;
    bool report;
  } cases[] = {
      {"<iviewparams>a~c,b~n</iviewparams>", "a~c\nb~n\n", true},
      {"<iname>sales</iname><SQL_editor_paramsql>select * from t where d &gt;= :fromdate and "
       "x = :other</SQL_editor_paramsql>",
       "fromdate~d\n", true},
      {"<iname>sales</iname><SQL_editor_paramsql>select * from t where x = :unknown"
       "</SQL_editor_paramsql>",
       "", true},
      {"<other>1</other>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    pugi::xml_document request;
    auto d = Form(request, NewOrderRequest("250", "<varlist><row>" + c.row + "</row></varlist>"));
    RunAction(*d, Task("save"));
    EXPECT_EQ(d->DbCall->Validate->ForIviewDef, c.report);
    if (c.report) {
      EXPECT_EQ(d->DbCall->Validate->ivParamList.Text(), c.params);
    }
    // Every case saves the same new order, so its rows are removed before the next one.
    Exec("delete from fditems");
    Exec("delete from fdhdr");
  }
}

// ---- Deleting and cancelling

TEST_P(FormActionsTest, DeleteAndCancelTasksWorkOnTheActionsRecord) {
  // The refusal text is expected twice, once raised as the action's failure and once as the
  // message of the reply, so it is kept in one place for both columns of the table.
  const std::string kNoDelete = "No record to delete: the request names no recordid";
  const std::string kNoCancel = "No record to cancel: the request names no recordid";
  struct Case {
    std::string task, recid, result, message, command;
    bool stays;
    std::string cancel;  // the row's cancel flag afterwards
  } cases[] = {
      {"delete transaction", "<id>", "refresh", "Transaction has been deleted",
       "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"}", false, ""},
      {"cancel transaction", "<id>", "refresh", "Transaction has been canceled",
       "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"}", true, "T"},
      // No record named is refused, never answered as done.
      {"delete transaction", "0", "raised: " + kNoDelete, kNoDelete, "", true, "F"},
      {"delete transaction", "", "raised: " + kNoDelete, kNoDelete, "", true, "F"},
      {"cancel transaction", "abc", "raised: " + kNoCancel, kNoCancel, "", true, "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task + " of " + c.recid);
    const double order = SavedOrder("F-1");
    pugi::xml_document request;
    auto d = Form(request, "<root><cancelremarks>wrong customer</cancelremarks></root>");
    // "<id>" stands for the order saved in this round. Other texts are used as they are: "0", an
    // empty text and "abc" all fail to name a record and must be refused.
    d->act->RecId = c.recid == "<id>" ? IdText(order) : c.recid;
    // An error text left on the engine must not make a successful delete or cancel look like a
    // failure.
    d->DbCall->ErrorStr = "left by an earlier operation";
    EXPECT_EQ(RunAction(*d, Task(c.task)), c.result);
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(Messages(*d), c.message.empty() ? "" : "{\"message\":[{\"msg\":\"" + c.message + "\"}]}");
    EXPECT_EQ(Commands(*d), c.command.empty() ? "" : "{\"command\":[" + c.command + "]}");
    const std::string where = "fdhdr where fdhdrid = " + IdText(order);
    EXPECT_EQ(Count(where), c.stays ? 1 : 0);
    if (c.stays) {
      // The flag of a saved order may be null, which counts as not cancelled, so coalesce turns it
      // into F for the comparison.
      EXPECT_EQ(One("select coalesce(cancel, 'F') from " + where), c.cancel);
      if (c.cancel == "T") {
        EXPECT_EQ(One("select cancelremarks from " + where), "wrong customer");
      }
    }
    Exec("delete from fditems");
    Exec("delete from fdhdr");
  }
}

TEST_P(FormActionsTest, ACancelledRecordIsNeitherDeletedNorCancelledAgain) {
  const double order = SavedOrder("G-1");
  // The flag is set directly in the table, so the tasks must find it in the stored record; nothing
  // in the request mentions it.
  Exec("update fdhdr set cancel = 'T' where fdhdrid = " + IdText(order));
  for (const char* task : {"delete transaction", "cancel transaction"}) {
    SCOPED_TRACE(task);
    pugi::xml_document request;
    auto d = Form(request, "<root/>");
    d->act->RecId = IdText(order);
    // The result is ignored because what matters is the message, and that the row is still there
    // after both tasks.
    RunAction(*d, Task(task));
    EXPECT_EQ(Messages(*d), std::string("{\"message\":[{\"msg\":\"") +
                                (task[0] == 'd' ? "Can not delete the cancelled transaction"
                                                : "Transaction already cancelled") +
                                "\"}]}");
  }
  EXPECT_EQ(Count("fdhdr"), 1);
}

TEST_P(FormActionsTest, OnlyTheDeleteLetterOrNoneMayDeleteOrCancel) {
  const double order = SavedOrder("H-1");
  // The letter e permits editing but not deleting, and a cancel is judged by the same right: both
  // tasks get the same refusal text.
  Grant("clerk", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"e\">Open</c>");
  for (const char* task : {"delete transaction", "cancel transaction"}) {
    SCOPED_TRACE(task);
    pugi::xml_document request;
    auto d = Form(request, "<root><data><status>Open</status></data></root>");
    d->act->RecId = IdText(order);
    EXPECT_EQ(RunAction(*d, Task(task)), "raised: Access denied for deleting this transaction");
  }
  // A script's delete and cancel of the record ask the same letter, on its
  // stored values whatever the request sent.
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "script cancel" : "script delete");
    pugi::xml_document request;
    // The request claims Closed, which the letter's condition does not match, while the stored
    // order is Open. A check on the values sent would let the script through, so the refusal shows
    // that the stored values are used.
    auto d = Form(request, "<root><data><status>Closed</status></data></root>");
    try {
      if (cancel) d->act->CancelDataForScript("fdord", IdText(order), "");
      else d->act->DeleteDataInScript("fdord", IdText(order), "");
      ADD_FAILURE() << "not refused";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Access denied for deleting this transaction");
    }
  }
  // Both counts together show that neither way changed anything: no order is cancelled and none is
  // gone.
  EXPECT_EQ(Count("fdhdr where cancel = 'T'"), 0);
  EXPECT_EQ(Count("fdhdr"), 1);
}

TEST_P(FormActionsTest, ADeleteInsideAnOpenTransactionLeavesItsCommitToTheCaller) {
  const double order = SavedOrder("I-1");
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  d->act->RecId = IdText(order);
  dbm->StartTransaction("proj");
  CallExec("insert into fdcust (fdcustid, custname, city) values (9, 'Earlier', 'Goa')");
  // Called directly, because RunAction would commit. The handler must answer success and still
  // leave the transaction open, so that the caller can undo the delete with its other work.
  EXPECT_EQ(d->DeleteDataInAction(), "done");
  EXPECT_TRUE(dbm->InTransaction());
  dbm->RollBack("proj");  // the caller's failure takes back the earlier work and the delete
  EXPECT_EQ(Count("fdhdr"), 1);
  EXPECT_EQ(Count("fdcust where fdcustid = 9"), 0);
}

TEST_P(FormActionsTest, ARefusedDeleteTakesBackOnlyItsOwnWork) {
  const double order = SavedOrder("I-2");
  // This row marks the order as opened by another user's session. It is noticed only because of
  // the setting below, which makes the load inside the delete try to lock the record.
  Exec("insert into qvtranscontrol (username, sessionid, transid, recordid) values "
       "('other', 's9', 'fdord', " + IdText(order) + ")");
  dbm->gf.Qvp_LockOnRead = true;  // records are locked when they load
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  d->act->RecId = IdText(order);
  EXPECT_EQ(RunAction(*d, Task("delete transaction")),
            "raised: This transaction cannot be deleted,it is already opened by user - other");
  EXPECT_FALSE(dbm->InTransaction());

  // The same refusal is repeated inside an open transaction. The first run had none, so it could
  // not show that earlier work survives.
  dbm->StartTransaction("proj");
  CallExec("insert into fdcust (fdcustid, custname, city) values (9, 'Earlier', 'Goa')");
  EXPECT_THROW(d->DeleteDataInAction(), QvException);
  EXPECT_TRUE(dbm->InTransaction());
  dbm->Commit("proj");
  EXPECT_EQ(Count("fdcust where fdcustid = 9"), 1);
  EXPECT_EQ(Count("fdhdr"), 1);
}

TEST_P(FormActionsTest, TheScriptVariantsNameTheirFormOrUseTheDataObjects) {
  const double order = SavedOrder("J-1");
  pugi::xml_document request;
  auto d = Form(request, "<root/>");
  // The cancel below names its record as ":which", so the id has to be known as a variable to the
  // form's parser.
  d->DbCall->Validate->Parser->RegisterVar("which", 'c', IdText(order));
  // With no form known to the action engine the delete fails even though its argument names one.
  // Once the engine has its form, a delete with an empty form name still fails, while a cancel
  // with an empty name uses the data object's form.
  d->act->transid.clear();
  EXPECT_THROW(d->DeleteDataInScript("fdord", IdText(order), ""), QvException);
  d->act->transid = "fdord";
  EXPECT_THROW(d->DeleteDataInScript("", IdText(order), ""), QvException);
  EXPECT_EQ(d->CancelDataForScript("", ":which", "by script"), "done");
  EXPECT_EQ(One("select cancelremarks from fdhdr where fdhdrid = " + IdText(order)), "by script");

  const double other = SavedOrder("J-2");
  // The engine is noted before the delete and compared after it: deleting another record from a
  // script must leave the object with the engine it had.
  TDbCall* engine = d->DbCall.get();
  EXPECT_EQ(d->DeleteDataInScript("fdord", IdText(other), "yes"), "done");
  EXPECT_EQ(d->DbCall.get(), engine);
  EXPECT_EQ(Count("fdhdr where fdhdrid = " + IdText(other)), 0);
}

// ---- Opening forms and pages

class FormOpenTest : public FormActionsTest {
 protected:
  void SetUp() override {
    FormActionsTest::SetUp();
    if (IsSkipped()) return;
    // Remarks follow the document number; the amount has an expression too.
    PublishOrder([](std::string& t) {
      // Three expressions are added: remarks take the document number, the amount is 10 and each
      // quantity is 7. Every edit is tied to its field by the closing tag at the end of the
      // pattern.
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a13>docno</a13><a15>True</a15>\n"
              "  </remarks>");
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </amount>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a13>10</a13><a15>True</a15>\n"
              "  </amount>");
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </qty>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a13>7</a13><a15>True</a15>\n"
              "  </qty>");
    });
  }
  // A data object with only its action engine, which holds the variables.
  std::unique_ptr<TNexoDataObj> Opener(pugi::xml_document& request,
                                       std::initializer_list<std::pair<const char*, const char*>> vars) {
    // No form engine is built here, since opening a form or page has to create it. The variables
    // are all registered as character values, even the amount.
    Parse(request, "<root/>");
    auto d = DataObj(request);
    d->CreateActionObj("fdord", "tstructs");
    for (const auto& [name, value] : vars) d->act->CoreParser->RegisterVar(name, 'c', value);
    return d;
  }
};

TEST_P(FormOpenTest, AnOpenedFormComputesTheFieldsNotSupplied) {
  pugi::xml_document request;
  auto d = Opener(request, {{"no", "K-1"}, {"amt", "500"}});
  pugi::xml_document node;
  node.load_string("<p><f n=\"docno\" v=\":no\"/><f n=\"amount\" v=\"amt\"/><f n=\"nosuch\" v=\":no\"/></p>");
  // Remarks are the only computed header field nobody supplied, so they alone are answered. The
  // item for the amount names its variable without a colon and is still resolved, and the unknown
  // field nosuch is passed over without a failure.
  EXPECT_EQ(d->OpenDataInAction("fdord", node.document_element()), "remarks=K-1,");
  EXPECT_EQ(d->act->flist.Text(), "remarks\n");
  TDbCall& e = *d->DbCall;
  EXPECT_EQ(e.StoreData->GetFieldValue("amount", 1), "500");  // supplied, never recomputed
  EXPECT_EQ(e.StoreData->GetFieldValue("qty", 1), "");        // grid fields are not computed
  EXPECT_EQ(e.Parser->GetVarValue("remarks"), "K-1");
}

TEST_P(FormOpenTest, APageSuppliesEachFormItsOwnItems) {
  pugi::xml_document request;
  auto d = Opener(request, {{"no", "K-2"}, {"t", "Scan"}});
  pugi::xml_document node;
  node.load_string("<p><f n=\"fdord.docno\" v=\":no\"/><f n=\"fddoc.title\" v=\":t\"/>"
                   "<f n=\"remarks\" v=\":t\"/></p>");
  // Each form gets only the items that carry its name. The item for remarks has no form in front
  // and reaches neither, so remarks are computed as K-2 instead of taking the value Scan. The
  // amount is not supplied this time, so its expression gives 10.00.
  EXPECT_EQ(d->PageDataInAction("fdord,fddoc", node.document_element()),
            "fdord.amount=10.00,fdord.remarks=K-2,");
  EXPECT_EQ(d->act->flist.Text(), "fdord.amount\nfdord.remarks\n");
  // The forms are opened one after the other, and the object keeps the engine of the last one in
  // the list.
  EXPECT_EQ(d->DbCall->transid(), "fddoc");
  EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("title", 1), "Scan");
  EXPECT_EQ(d->PageDataInAction("", node.document_element()), "");

  // Without its access row the clerk has no right to the second form, and the page fails instead
  // of leaving that form out.
  Exec("delete from qvuseraccess where sname = 'fddoc'");
  EXPECT_THROW(d->PageDataInAction("fddoc", node.document_element()), QvException);
}

QV_ON_EVERY_ENGINE(FormOpenTest);

// ---- Setting values and fills

class FormSetValueTest : public FormActionsTest {
 protected:
  void SetUp() override {
    FormActionsTest::SetUp();
    if (IsSkipped()) return;
    // The remarks and the item quantities follow the document number.
    PublishOrder([](std::string& t) {
      // The added element lists the fields to refresh when docno changes, each written with an f
      // in front of its name. The amount gets no such list, so setting it refreshes nothing.
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </docno>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>"
              "<a58>fremarks,fqty</a58>\n  </docno>");
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a13>docno</a13><a15>True</a15>\n"
              "  </remarks>");
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </qty>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a13>7</a13><a15>True</a15>\n"
              "  </qty>");
    });
  }
  // A new order without remarks, its first item without a quantity.
  static std::string OpenOrder() {
    // The order is prepared so that a refresh can be seen. Remarks and the first quantity are
    // missing and will be computed, while the second quantity already is 7, the value its
    // expression gives, and must therefore not count as changed.
    std::string xml = NewOrderRequest("250");
    Replace(xml, "<remarks>first&lt;br&gt;second</remarks>", "");
    Replace(xml, "<qty rowno=\"1\">2</qty>", "");
    Replace(xml, "<qty rowno=\"2\">5</qty>", "<qty rowno=\"2\">7</qty>");
    return xml;
  }
  // Three children per value: field, value and row.
  static std::string Values(std::initializer_list<std::array<const char*, 3>> groups) {
    // The set-value task reads these children by position, so the tags f, v and r only help the
    // reader; the order field, value, row is what counts.
    std::string xml;
    for (const auto& g : groups)
      xml += std::string("<f>") + g[0] + "</f><v>" + g[1] + "</v><r>" + g[2] + "</r>";
    return xml;
  }
};

TEST_P(FormSetValueTest, SetValuesReachTheStoreAndTheirDependentsFollow) {
  pugi::xml_document request;
  auto d = Form(request, OpenOrder());
  TDbCall& e = *d->DbCall;
  // The amount is already listed, so setting it twice must not add it again. The names set come
  // next, in the order of the entries, followed by the dependents.
  d->FormLoadFldList = "amount";
  // The empty row of docno keeps the 1 of the entry before it. The amount comes last so that the
  // last frame set is the header; the quantity then lies in another frame and is recomputed for
  // each grid row. With item last, only a single refresh would run.
  EXPECT_EQ(RunAction(*d, Task("set value", Values({{"amount", "5", "1"}, {"docno", "Z-9", ""},
                                                    {"item", "washer", "2"}, {"amount", "6", "1"}}))),
            "");
  EXPECT_EQ(e.StoreData->GetFieldValue("docno", 1), "Z-9");
  EXPECT_EQ(e.Parser->GetVarValue("docno"), "Z-9");
  EXPECT_EQ(e.Parser->GetVarValue("item"), "washer");  // a grid row registers as a whole
  EXPECT_EQ(e.Parser->GetVarValue("qty"), "7");
  EXPECT_EQ(e.StoreData->GetFieldValue("amount", 1), "6");
  EXPECT_EQ(d->FormLoadFldList, "amount,docno,item,remarks,qty");
  EXPECT_EQ(e.StoreData->GetFieldValue("remarks", 1), "Z-9");
  // Another frame's dependent: every row recomputed, only changed rows marked.
  EXPECT_EQ(e.StoreData->GetFieldValue("qty", 1), "7.00");
  // Of the two rows only the first changed, from empty to 7, so only row 1 of the grid is marked
  // for the client.
  EXPECT_EQ(e.Validate->chgrowdcs.Text(), "dc2\n");
  EXPECT_EQ(e.Validate->chgrownos.Text(), "'1'\n");
}

TEST_P(FormSetValueTest, BadRowsFailAndFormLoadActionsRefreshNothing) {
  // Three ways to fail: a row taken from a parameter that does not exist, a row that is no number,
  // and an entry with only two of its three children.
  for (const std::string& values :
       {Values({{"docno", "Z-9", ":nopoint"}}), Values({{"docno", "Z-9", "two"}}),
        std::string("<f>docno</f><v>Z-9</v>")}) {
    SCOPED_TRACE(values);
    pugi::xml_document request;
    auto d = Form(request, NewOrderRequest("250"));
    EXPECT_EQ(RunAction(*d, Task("set value", values)).substr(0, 7), "raised:");
  }
  pugi::xml_document request;
  auto d = Form(request, OpenOrder());
  // While a form is loading, the values are stored but no dependents are gathered, so remarks stay
  // empty and only the field set is listed.
  d->FormLoadingAct = true;
  RunAction(*d, Task("set value", Values({{"docno", "Z-9", "1"}})));
  EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("remarks", 1), "");
  EXPECT_EQ(d->FormLoadFldList, "docno");
}

TEST_P(FormSetValueTest, AScriptSetsItsItemsLastFirst) {
  pugi::xml_document request;
  auto d = Form(request, OpenOrder());
  d->FormLoadFldList = "x";
  // Read from the right: docno goes to row 1, item names no row and keeps 1, and qty goes to row
  // 2. Read from the left, item would land in row 2. The blank before docno only separates items.
  EXPECT_EQ(d->SetValueForScript("qty=4=2|item=bolt| docno=Q-1=1"), "");
  TStoreData& store = *d->DbCall->StoreData;
  EXPECT_EQ(store.GetFieldValue("docno", 1), "Q-1");
  EXPECT_EQ(store.GetFieldValue("item", 1), "bolt");  // the row of the item before it
  EXPECT_EQ(store.GetFieldValue("qty", 2), "4");
  EXPECT_EQ(store.GetFieldValue("remarks", 1), "Q-1");
  // Unlike the action's task, a script adds no names to the list of loaded fields, neither those
  // it sets nor their dependents.
  EXPECT_EQ(d->FormLoadFldList, "x");
}

TEST_P(FormSetValueTest, AFillTaskCopiesRowsIntoTheGrid) {
  pugi::xml_document request;
  auto d = Form(request, NewOrderRequest("250"));
  // The definition is XML escaped inside XML and spread over two lines. The task joins the lines
  // with a line break, which falls inside the SQL before "order by" and keeps the two words apart.
  const std::string fill =
      "<def><l>&lt;fill&gt;&lt;d&gt;&lt;sql&gt;select custname as item, 3 as qty from fdcust</l>"
      "<l>order by fdcustid&lt;/sql&gt;&lt;/d&gt;&lt;/fill&gt;</l></def>";
  EXPECT_EQ(RunAction(*d, Task("fill", fill)), "");
  TStoreData& store = *d->DbCall->StoreData;
  EXPECT_EQ(store.GetRowCount(2), 2);
  // The order already had two grid rows, so the row count alone would prove little; the customer's
  // name in row 2 shows that the query's rows replaced them.
  EXPECT_EQ(store.GetFieldValue("item", 2), "Beta \"Traders\"");
  EXPECT_EQ(d->FilledFrames(), "dc2");
  // A fill element that is never closed does not parse, so the task must fail before it builds a
  // filler.
  EXPECT_EQ(RunAction(*d, Task("fill", "<def><l>&lt;fill&gt;</l></def>")).substr(0, 7), "raised:");
}

QV_ON_EVERY_ENGINE(FormSetValueTest);

// ---- Posting report rows and CSV files

class FormPostTest : public FormActionsTest {
 protected:
  // A post of the report row held in the variables no and amt into fdord.
  static std::string Post(int id = 1, const std::string& form = "fdord") {
    // The remarks are left out, which lets a test make the post fail by requiring them. The step
    // id matters when a post follows another step in the same action.
    return Task("post",
                "<fieldvalues><f n=\"docno\" v=\":no\"/><f n=\"amount\" v=\":amt\"/>"
                "<f n=\"status\" v=\"st\"/><f n=\"item\" v=\":no\"/></fieldvalues>",
                id, " name=\"" + form + "\"");
  }
  std::unique_ptr<TNexoDataObj> Poster(pugi::xml_document& request, const std::string& no) {
    // The request carries the amount 250 while the variable holds 75. A record with 75 therefore
    // comes from the report row's variables and not from the values the client sent.
    auto d = Form(request, NewOrderRequest("250"));
    d->act->CoreParser->RegisterVar("no", 'c', no);
    d->act->CoreParser->RegisterVar("amt", 'n', "75");
    d->act->CoreParser->RegisterVar("st", 'c', "Open");
    return d;
  }
};

TEST_P(FormPostTest, PostedRowsBecomeRecordsWithOneSuccessMessage) {
  pugi::xml_document request;
  auto d = Poster(request, "P-1");
  // Both posts write the same values, and each must create a new record; the second must not save
  // over the first. The reply still holds a single success message.
  EXPECT_EQ(RunAction(*d, Post() + Post(2)), "done");
  EXPECT_EQ(Count("fdhdr where docno = 'P-1' and amount = 75"), 2);
  // A post ends without a form engine on the object, so code that runs after it cannot use DbCall.
  EXPECT_EQ(d->DbCall, nullptr);
  EXPECT_EQ(Messages(*d), "{\"message\":[{\"msg\":\"Transaction commited\"}]}");
  EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(FormPostTest, AFailingPostIsLoggedAndNeverUndoesAnEarlierSave) {
  PublishOrder([](std::string& t) {
    // The order's own request contains remarks, so the save passes this rule. The post never
    // supplies them and is refused by it.
    Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>",
            "<a6>accept</a6><a7/><a9>False</a9><a12>True</a12><a15>True</a15>\n  </remarks>");
  });
  pugi::xml_document request;
  auto d = Poster(request, "P-2");
  // The log may already hold rows, so the test counts the difference and not the total.
  const int logged = Count("qverrorlog");
  // The save leaves its transaction open; the post fails validation under a savepoint.
  EXPECT_EQ(RunAction(*d, Task("save") + Post(2)), "done");
  EXPECT_EQ(Count("fdhdr where docno = 'A-1'"), 1);
  EXPECT_EQ(Count("fdhdr where docno = 'P-2'"), 0);
  EXPECT_EQ(Count("qverrorlog"), logged + 1);
  EXPECT_NE(Messages(*d).find("Remarks* cannot be left empty."), std::string::npos);
}

TEST_P(FormPostTest, APostSavesOnlyWhereTheUserMaySave) {
  Grant("clerk", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"v\">Open</c>");
  pugi::xml_document request;
  auto d = Poster(request, "P-3");
  // A refused post does not fail the action: it answers done, and the refusal is found only in the
  // messages. The granted letter covers orders with the status Open, which is the status posted.
  EXPECT_EQ(RunAction(*d, Post()), "done");
  EXPECT_EQ(Count("fdhdr"), 0);
  EXPECT_NE(Messages(*d).find("Access denied for saving this transaction"), std::string::npos);

  // A form that does not exist does fail the action, and the object is again left without a form
  // engine.
  EXPECT_EQ(RunAction(*d, Post(1, "nosuch")).substr(0, 7), "raised:");
  EXPECT_EQ(d->DbCall, nullptr);
}

class FormCsvTest : public FormActionsTest {
 protected:
  void SetUp() override {
    FormActionsTest::SetUp();
    if (IsSkipped()) return;
    PublishOrder([](std::string& t) {
      // Quantity gets the expression 7, so a row whose file column is not mapped can be recognised
      // by the value 7.00.
      Replace(t, "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </qty>",
              "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a13>7</a13><a15>True</a15>\n"
              "  </qty>");
    });
  }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = (startPath / name).string();
    // Binary mode writes line ends and code page bytes unchanged on every platform. The stream is
    // a temporary that closes at the end of the statement, so the file is complete before its path
    // is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static TStringList Map(std::initializer_list<const char*> entries) {
    TStringList list;
    for (const char* e : entries) list.Add(e);
    return list;
  }
  static std::string Rows(TStoreData& s) {
    std::string rows;
    // Rows count from 1, and each one becomes item, slash, quantity and semicolon, so the grid's
    // content and order can be compared as one text.
    for (int r = 1; r <= s.GetRowCount(2); ++r)
      rows += s.GetFieldValue("item", r) + "/" + s.GetFieldValue("qty", r) + ";";
    return rows;
  }
};

TEST_P(FormCsvTest, CsvLinesReplaceTheGridRowsAndAreRecomputed) {
  struct Case {
    std::string file, hline;
    // An entry pairs a field with its source. Columns count from 1, so col_1 is the first; text
    // after a comma in the field name is dropped, as in "item,x"; and a source starting with a
    // plus sign is computed, so "+2+3" gives 5.
    std::vector<const char*> map;
    std::string rows;
    bool fails = false;  // the failure reaches the action
  } cases[] = {
      {"\r\nitem;qty\r\nwasher;3\r\nnail\r\n", "hline", {"item=col_1", "qty=col_2"},
       "washer/3;nail/0;"},  // the blank line is no header; a short line gives an empty field
      {"washer;3\nnail;4\n", "", {"item,x=col_1"}, "washer/7.00;nail/7.00;"},  // unmapped: recomputed
      {"washer;3\n", "", {"item=col_1", "qty=+2+3"}, "washer/5;"},
      {"item;qty\n", "hline", {"item=col_1"}, "bolt/2;nut/5;"},     // no data line: rows stay
      {"washer;3\n", "", {"nosuch=col_1"}, "bolt/2;nut/5;", true},  // no field of the form
      {"washer;3\n", "", {"item=col_x"}, "", true},  // no number: stops after the frame was emptied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    pugi::xml_document request;
    auto d = Form(request, NewOrderRequest("250"));
    TStringList map;
    for (const char* e : c.map) map.Add(e);
    bool failed = false;
    try {
      d->CopyCSVToDCInAction(File("in.csv", c.file), "fdord", c.hline, ";", map);
    } catch (const std::exception&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    // The rows are compared after failures too, because the two failing cases differ: an unknown
    // field is refused while the old rows are still there, but a bad column number is found only
    // once the grid is empty.
    EXPECT_EQ(Rows(*d->DbCall->StoreData), c.rows);
  }
}

TEST_P(FormCsvTest, ACsvFileIsReadInTheCodePageTheSettingNames) {
  pugi::xml_document request;
  auto d = Form(request, NewOrderRequest("250"));
  // Without the setting the file is read as UTF-8, where the last letter of the word takes two
  // bytes.
  d->CopyCSVToDCInAction(File("utf8.csv", "caf\xC3\xA9;1\n"), "fdord", "", ";", Map({"item=col_1"}));
  EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("item", 1), "caf\xC3\xA9");
  // The second file holds the same letter as the single byte E9. With this variable in the form's
  // parser it must be converted, and the store ends with the same two UTF-8 bytes as before.
  d->DbCall->Parser->RegisterVar("QvCSVEncoding", 'c', "WINDOWS-1252");
  d->CopyCSVToDCInAction(File("ansi.csv", "caf\xE9;1\n"), "fdord", "", ";", Map({"item=col_1"}));
  EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("item", 1), "caf\xC3\xA9");
}

// GoogleTest runs parameterised tests only for the suite they are declared in, so each derived
// fixture needs its own line; the one for the base fixture does not cover it.
QV_ON_EVERY_ENGINE(FormPostTest);
QV_ON_EVERY_ENGINE(FormCsvTest);

// ---- Digital signature of printed documents

class FormDigiSignTest : public FormActionsTest {
 protected:
  void SetUp() override {
    FormActionsTest::SetUp();
    if (IsSkipped()) return;
    // The signers are inserted in the order 2, 1, 3, so a correct chain can only come from sorting
    // by OrdNo. They also differ in notice: the first wants mail and a text message, the second
    // mail only, the third neither.
    Exec("insert into QvDSignConfig (STransId, PrintDocName, OrdNo, UserName, DocNameField, "
         "SendMail, MailId, SendSMS, MobileNo, QvpMailId) values "
         "('fdord', 'Invoice', 2, 'beena', 'docno', 'Y', 'beena@example.com', 'n', '', 'm1'), "
         "('fdord', 'Invoice', 1, 'anil', 'docno', 'Y', 'anil@example.com', 'y', '999', 'm1'), "
         "('fdord', 'Invoice', 3, 'chitra', 'docno', 'n', '', 'n', '', 'm1')");
    Exec("insert into QvDSignMail (QvpMailId, Subject, MailContent, SMSContent) values "
         "('m1', 'Please sign', 'A document waits for you', 'Sign please')");
    // The blanks around the address are deliberate test data: the lookup is expected to trim them.
    Exec("insert into qvusers (username, email) values ('admin', ' admin@example.com ')");
    std::filesystem::create_directories(startPath / "PDF");
    printed = (startPath / "PDF" / "x.pdf").string();
    std::ofstream(printed, std::ios::binary) << "%PDF-1.4 test";
  }
  std::unique_ptr<TNexoDataObj> Order(pugi::xml_document& request, const std::string& docno) {
    // The order is built but not saved, so its record id is still 0 when its document is sent for
    // signature.
    std::string xml = NewOrderRequest("250");
    Replace(xml, "<docno>A-1</docno>", "<docno>" + docno + "</docno>");
    return Form(request, xml);
  }
  std::string Signers() {
    auto q = dbm->GetXDS();
    // Sorted by OrdNo, so the text lists the chain in signing order, each signer with status, mail
    // status and document name.
    q->SetSqlText("select UserName, Status, MailStatus, DocumentName from QvDSignTrans order by OrdNo");
    q->open();
    std::string rows;
    for (q->first(); !q->eof(); q->next())
      rows += q->Fields(0).AsString() + "/" + q->Fields(1).AsString() + "/" +
              q->Fields(2).AsString() + "/" + q->Fields(3).AsString() + ";";
    return rows;
  }
  std::filesystem::path Signed(const std::string& signer, const std::string& file) {
    // A signer's copy is kept in a folder of its own, below the form's name.
    return startPath / "DigiSign" / "fdord" / signer / file;
  }
  std::string printed;
};

TEST_P(FormDigiSignTest, ADocumentGoesToItsFirstSignerOnceAndCanBeTakenBack) {
  pugi::xml_document request;
  auto d = Order(request, "INV/2024/7");
  // The print document is configured as Invoice and asked for in capitals, so the match must
  // ignore case. The slashes in the number become underscores in the file name, since they would
  // otherwise name folders.
  EXPECT_EQ(d->UpdateDigiSign("fdord", "INVOICE", printed), "");
  EXPECT_TRUE(std::filesystem::exists(Signed("anil", "INV_2024_7.pdf")));
  // The mail cannot go out here, so its status stays 0.
  EXPECT_EQ(Signers(), "anil/1/0/INV_2024_7.pdf;beena/0/0/INV_2024_7.pdf;chitra/0/0/INV_2024_7.pdf;");
  EXPECT_EQ(One("select msg from QvSMS where mobileno = '999'"), "Sign please");
  EXPECT_EQ(d->act->DSignMsg, "Document has been sent for digital signature.");

  // Again without a status: nothing changes, the existing document is reported.
  EXPECT_EQ(d->UpdateDigiSign("fdord", "Invoice", printed), "");
  EXPECT_EQ(Count("QvDSignTrans"), 3);
  // The answer names the document in lower case together with the signer who has it now, here the
  // first of the chain.
  EXPECT_EQ(d->act->DSignResult, "{\"docname\":\"inv_2024_7.pdf\",\"docuser\":\"anil\"}");

  d->act->DSignStatus = "overwrite";
  EXPECT_EQ(d->UpdateDigiSign("fdord", "Invoice", printed), "");
  EXPECT_EQ(Count("QvDSignTrans"), 3);
  EXPECT_EQ(d->act->DSignMsg, "Document has been overwritten successfully.");

  d->act->DSignStatus = "withdraw";
  EXPECT_EQ(d->UpdateDigiSign("fdord", "Invoice", printed), "");
  // A withdrawal removes the whole chain, including signers who had not been reached yet, and the
  // file in the first signer's folder.
  EXPECT_EQ(Count("QvDSignTrans"), 0);
  EXPECT_FALSE(std::filesystem::exists(Signed("anil", "INV_2024_7.pdf")));
  EXPECT_EQ(d->act->DSignMsg, "Document has been withdrawn successfully.");
}

TEST_P(FormDigiSignTest, UnsafeNamesAndMissingRightsChangeNothing) {
  // The first three numbers would lead out of the signer's folder if used as a file name, so
  // nothing may be sent. The last two withdraw a document: the letter v is not enough for that,
  // the letter e is.
  struct Case {
    std::string docno, status, conditions;
    bool refused;
  } cases[] = {
      {"..\\up", "", "", true},
      {"a\\b", "", "", true},
      {"..", "", "", true},
      {"K-1", "withdraw", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"v\">Open</c>", true},
      {"K-1", "withdraw", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"e\">Open</c>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docno + " " + c.status + " " + c.conditions);
    Exec("delete from QvDSignTrans");
    Grant("clerk", c.conditions);
    pugi::xml_document request;
    auto d = Order(request, c.docno);
    // The order built here, which is not saved (record 0), sends its
    // document first: a chain of its own, which it may take back.
    if (!c.status.empty()) {
      ASSERT_EQ(d->UpdateDigiSign("fdord", "Invoice", printed), "");
    }
    const int sent = Count("QvDSignTrans");
    d->act->DSignStatus = c.status;
    EXPECT_EQ(d->UpdateDigiSign("fdord", "Invoice", printed).empty(), !c.refused);
    // A refusal leaves the number of rows as it was, which is 0 for the bad names and the chain
    // just sent for the refused withdrawal. A permitted withdrawal leaves none.
    EXPECT_EQ(Count("QvDSignTrans"), c.refused ? sent : 0);
  }
  EXPECT_FALSE(std::filesystem::exists(startPath / "up.pdf"));
  EXPECT_FALSE(std::filesystem::exists(startPath / "DigiSign" / "fdord" / "up.pdf"));

  // A form and print document without signers: nothing to do.
  pugi::xml_document request;
  auto d = Order(request, "K-2");
  const int before = Count("QvDSignTrans");
  // The form has signers for Invoice only. A print document without any is an ordinary case, so
  // the call answers an empty text and not an error.
  EXPECT_EQ(d->UpdateDigiSign("fdord", "Receipt", printed), "");
  EXPECT_EQ(Count("QvDSignTrans"), before);
  EXPECT_FALSE(std::filesystem::exists(Signed("anil", "K-2.pdf")));
}

// A chain of another record under the same document name, or one kept
// without its record, is neither reported, replaced nor removed: the
// sending is refused, as it is where the chains cannot name their record.
TEST_P(FormDigiSignTest, AnotherRecordsChainOfTheSameNameIsRefused) {
  // The record id goes into the insert as SQL text, so the word null gives a row without a record.
  // The order sent here has id 0 and matches neither kind of row.
  const struct {
    const char *recordId, *status;
  } cases[] = {{"77", ""}, {"77", "overwrite"}, {"77", "withdraw"}, {"null", ""}, {"null", "withdraw"}};
  std::filesystem::create_directories(Signed("anil", ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recordId) + " " + c.status);
    Exec("delete from QvDSignTrans");
    Exec(std::string("insert into QvDSignTrans (STransId, RecordId, DocumentName, UserName, OrdNo, Status) values "
                     "('fdord', ") + c.recordId + ", 'K-5.pdf', 'anil', 1, 1)");
    std::ofstream(Signed("anil", "K-5.pdf"), std::ios::binary) << "the other record's";
    pugi::xml_document request;
    auto d = Order(request, "K-5");
    d->act->DSignStatus = c.status;
    EXPECT_EQ(d->UpdateDigiSign("fdord", "Invoice", printed),
              "The document k-5.pdf was sent for signature from another record");
    // The chain must be exactly the row inserted above. Its mail status was never set, which shows
    // as nothing between the two slashes.
    EXPECT_EQ(Signers(), "anil/1//K-5.pdf;");
    EXPECT_EQ(d->act->DSignResult, "");
    // The file is compared by content, because an overwritten copy would still exist under the
    // same name.
    std::ifstream kept(Signed("anil", "K-5.pdf"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "the other record's");
  }
  Exec("delete from QvDSignTrans");
  // Without this column a chain cannot say which record it belongs to, so even a first sending is
  // refused and neither a row nor a file is made.
  Exec("alter table QvDSignTrans drop column RecordId");
  pugi::xml_document request;
  auto d = Order(request, "K-6");
  EXPECT_TRUE(d->UpdateDigiSign("fdord", "Invoice", printed)
                  .starts_with("The documents sent for signature cannot be told apart by record: "));
  EXPECT_EQ(Count("QvDSignTrans"), 0);
  EXPECT_FALSE(std::filesystem::exists(Signed("anil", "K-6.pdf")));
}

TEST_P(FormDigiSignTest, UsersMailAddressesAreFoundByBoundName) {
  pugi::xml_document request;
  auto d = Order(request, "K-3");
  EXPECT_EQ(d->getusermailid("admin"), "admin@example.com");
  // The name is bound as a value, so the quotes in it are compared as text and no user matches;
  // pasted into the statement it could have returned the first user's address.
  EXPECT_EQ(d->getusermailid("admin' or '1'='1"), "");
}

// A plain test, because the function is static and only builds text. Oracle's insert names
// recordid and draws it from a sequence, while the other databases get a statement that leaves the
// column out.
TEST(FormDigiSignSql, OracleNumbersTheSmsFromItsSequence) {
  EXPECT_EQ(TNexoDataObj::DSignSmsSql("oracle"),
            "insert into QvSMS (recordid, mobileno, msg, status) values (QvSMS_Seq.nextval, "
            ":mobileno, :msg, 0)");
  for (const char* db : {"postgre", "mariadb", "ms sql"})
    EXPECT_EQ(TNexoDataObj::DSignSmsSql(db),
              "insert into QvSMS (mobileno, msg, status) values (:mobileno, :msg, 0)");
}

QV_ON_EVERY_ENGINE(FormDigiSignTest);

QV_ON_EVERY_ENGINE(FormActionsTest);

}  // namespace
}  // namespace qv::testing
