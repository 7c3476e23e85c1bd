// Saving inside a transaction and the worker's event handlers, on a worker
// of the test's own process with the project open, on every test engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {
namespace {

// Each case gets its worker from the fixture's Worker() and acts on the worker's members directly,
// with no service call around it. Rows are checked with Value, outside the worker, so a check
// tells what was committed and not what the worker still holds.
class NexoTStructWorker : public FormWorkerTest {
 protected:
  // Fills the current form's store through its dbCall. Nothing reaches the tables until a save, so
  // a case may call this and then check that no row appeared.
  static void NewOrder(TNexoTStructObj& w, const std::string& docno) {
    w.dbCall->SubmitValue("docno", docno, "", 0, 0, 0);
    w.dbCall->SubmitValue("amount", "10", "", 0, 0, 0);
  }
  // The answer is text, so callers compare it with "1" and not 1. The number is spliced into the
  // statement and must hold no quote.
  std::string Count(const std::string& docno) {
    return Value("select count(*) from fdhdr where docno = '" + docno + "'");
  }
};

// SaveTrans has two endings, chosen by whether its connection is already in a transaction. With
// none open it begins and commits its own; with one open it writes into it and leaves the ending
// to whoever began it.
TEST_P(NexoTStructWorker, SaveTransCommitsItsOwnTransactionAndJoinsAnOpenOne) {
  auto w = Worker();
  NewOrder(*w, "N-1");
  ASSERT_EQ(w->SaveTrans(), "");
  EXPECT_FALSE(w->dbm->InTransaction());
  EXPECT_EQ(Count("N-1"), "1");  // seen from another connection: committed

  auto joined = Worker();
  NewOrder(*joined, "N-2");
  // Begun after the values are submitted but before the save, which is early enough for SaveTrans
  // to find it open.
  joined->dbm->StartTransaction("proj");
  ASSERT_EQ(joined->SaveTrans(), "");
  EXPECT_TRUE(joined->dbm->InTransaction());  // neither committed nor ended
  // The rollback takes N-2 away again. Had SaveTrans committed by itself, the count below would be
  // 1.
  joined->dbm->RollBack("proj");
  EXPECT_EQ(Count("N-2"), "0");
}

// LoadTrans puts a second record in WithDbCall, beside the form's own dbCall. While it is open
// SaveTrans saves that record, and EndTrans gives it up so that saves go to the form again.
TEST_P(NexoTStructWorker, WithTransactionOpensOneRecordAndSaveTransSavesItUnvalidated) {
  auto w = Worker();
  // The calls are kept as lambdas because FailureOf must run them itself to catch what they throw.
  // They hold w by reference, so they must run while it lives.
  const std::pair<std::function<void()>, std::string> refusals[] = {
      {[&] { w->LoadTrans("", 101); }, "Transid is empty in WithTransaction call."},
      {[&] { w->LoadTrans("fsord", 0); }, "Recordid is 0 in WithTransaction call."},
  };
  // A refused call must leave WithDbCall empty; otherwise the valid open that follows would be
  // turned away as a second one.
  for (const auto& [work, message] : refusals) {
    EXPECT_EQ(FailureOf(work), message);
    EXPECT_FALSE(w->WithDbCall);
  }
  ASSERT_EQ(w->LoadTrans("fsord", 101), "");
  ASSERT_TRUE(w->WithDbCall);
  // The form's evaluator borrows a plain pointer to the opened record's store. WithDbCall owns
  // that store, so the pointer has to be cleared whenever the record closes, or the evaluator
  // would read freed memory.
  EXPECT_EQ(w->dbCall->Validate->Parser->WithTransStoreData(), w->WithDbCall->StoreData.get());
  // Opening a second one fails and closes the first.
  EXPECT_EQ(FailureOf([&] { w->LoadTrans("fsord", 102); }), "Exiting WithTransaction is not yet closed.");
  EXPECT_FALSE(w->WithDbCall);
  EXPECT_EQ(w->dbCall->Validate->Parser->WithTransStoreData(), nullptr);

  // The same record opens again, which shows that the failed second open left no mark of an open
  // record behind.
  ASSERT_EQ(w->LoadTrans("fsord", 101), "");
  // The value goes straight into the opened record's store, at row 1, and not through its DbCall.
  w->WithDbCall->StoreData->SubmitValue("status", 1, "Shipped", "", 0, 0, 0);
  // Gives the current form something to save too, so that the two checks after SaveTrans tell
  // which of the two records it chose.
  NewOrder(*w, "N-3");
  ASSERT_EQ(w->SaveTrans(), "");
  EXPECT_EQ(Value("select status from fdhdr where fdhdrid = 101"), "Shipped");
  EXPECT_EQ(Count("N-3"), "0");  // the current form is not saved
  EXPECT_EQ(w->EndTrans(), "");
  EXPECT_FALSE(w->WithDbCall);
  // The evaluator's built-ins reach the same routines.
  EXPECT_TRUE(w->dbCall->Parser->OnLoadTrans);
  // The handler answers like LoadTrans, with an empty string on success, and sets the same
  // WithDbCall. It can open 102 because EndTrans closed 101 before.
  EXPECT_EQ(w->dbCall->Parser->OnLoadTrans("fsord", 102), "");
  EXPECT_TRUE(w->WithDbCall);
  w.reset();  // a record still open goes with the worker
}

// The last argument changes fields of the copy. Its items are parted by ~, and a value that starts
// with a colon names a variable: amount takes total, which is 77, remarks takes the word copied,
// and the item without an equals sign is passed over without failing the copy.
TEST_P(NexoTStructWorker, CopyTransSavesACopyWithTheFieldDetails) {
  auto w = Worker();
  // The variable has to be known to the form's evaluator before the copy runs, as :total is looked
  // up there.
  w->dbCall->Parser->RegisterVar("total", 'n', "77");
  w->CopyTransAndSave("fsord", 101, "amount=1,:total~remarks=,copied~nonsense");
  EXPECT_FALSE(w->dbm->InTransaction());
  // The copy keeps the document number of record 101, so two rows carry A-1. The checks below
  // leave out 101 to reach the new one.
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'A-1'"), "2");
  EXPECT_EQ(Value("select remarks from fdhdr where docno = 'A-1' and fdhdrid <> 101"), "copied");
  EXPECT_EQ(std::stod(Value("select amount from fdhdr where docno = 'A-1' and fdhdrid <> 101")), 77);
  // An id with no record must raise an error and not save an empty copy. Any message will do here.
  EXPECT_NE(FailureOf([&] { w->CopyTransAndSave("fsord", 99999, ""); }), "");
}

// The workflow runs two steps in order: SubmitAndValidate moves the request's data into the store
// and validates it, then SaveDataInWFAction writes the store. Both check access, and each refuses
// in its own words.
TEST_P(NexoTStructWorker, TheWorkflowSavesCheckTheLetterSubmitTheDataAndSaveInTheCallersTransaction) {
  const std::string data = "<data><docno>W-1</docno><amount>5</amount><nosuch>x</nosuch></data>";
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  auto viewer = Worker(data, "fsord", "", "fs2");
  EXPECT_EQ(viewer->SubmitAndValidate(), "Access denied for this transaction");
  EXPECT_EQ(viewer->SaveDataInWFAction(), "Access denied for saving this transaction");

  auto w = Worker(data);
  ASSERT_EQ(w->SubmitAndValidate(), "");
  EXPECT_EQ(w->dbCall->StoreData->GetFieldValue("docno", 1), "W-1");
  // The workflow's caller owns the transaction, so the save must neither commit nor end it. W-1
  // becomes visible to Count with the commit below.
  w->dbm->StartTransaction("proj");
  ASSERT_EQ(w->SaveDataInWFAction(), "");
  EXPECT_TRUE(w->dbm->InTransaction());
  // The mark is kept on dbCall, which outlives the save. Left set, it would still be there for the
  // next save of the same worker.
  EXPECT_FALSE(w->dbCall->CallFromSaveDataInWFAction);
  w->dbm->Commit("proj");
  EXPECT_EQ(Count("W-1"), "1");
  w->ProcessRMQMessages();  // nothing queued: it only traces
}

// The store reaches the evaluator through handlers that WireStoreHandlers sets. An expression or
// variable given to the store must then end up in dbCall's Parser.
TEST_P(NexoTStructWorker, TheStoresEventsReachTheFormsEvaluator) {
  // A worker without a project has no form to evaluate on; it answers an empty string instead of
  // failing.
  TNexoTStructObj bare;
  EXPECT_EQ(bare.SDEvaluateExpr("1+2"), "");
  auto w = Worker();
  w->WireStoreHandlers();
  EXPECT_EQ(w->dbCall->StoreData->SDEvaluateExpr("1+2"), "3");
  w->dbCall->StoreData->SDRegVarToParser("qvfromstore", "c", "seen");
  EXPECT_EQ(w->dbCall->Parser->GetVarValue("qvfromstore"), "seen");
  EXPECT_EQ(w->dbCall->StoreData->Object_NexoDataObj, w->NexoDataObj.get());
}

// The units the services share choose the form service's variants in its
// calls: the push notification's answer is read as the form service reads it.
TEST_P(NexoTStructWorker, TheSharedUnitsTakeTheFormServicesVariants) {
  auto w = Worker();
  TDoCoreAction& act = *w->NexoDataObj->act;
  // An empty answer gives an empty status, text that cannot be read as JSON counts as a failure,
  // and the two counts of a readable answer go into one sentence: success 2 and failure 1 give the
  // third status.
  const std::pair<std::string, std::string> answers[] = {
      {"", ""},
      {"not json", "Failed to send notification"},
      {"{\"success\":2,\"failure\":1}", "2 Notification sent successfully. 1 Failed to send notification"},
  };
  for (const auto& [answer, status] : answers) EXPECT_EQ(act.GetNotificationStatus(answer), status) << answer;
}

TEST_P(NexoTStructWorker, AnImageThatCannotBeStoredUndoesTheSave) {
  // Makes the form fsimg out of fsord by renaming its id and its outer element, then adds an image
  // field. The replaced lengths, 14, 11 and 8, are those of the searched texts. If a text is not
  // found, replace and insert throw std::out_of_range, so a changed fsord.xml stops the test here.
  StoreForm("fsimg", "fsord.xml", [](std::string& xml) {
    xml.replace(xml.find("<a1>fsord</a1>"), 14, "<a1>fsimg</a1>");
    xml.replace(xml.find("<fsord cat="), 11, "<fsimg cat=");
    xml.replace(xml.find("</fsord>"), 8, "</fsimg>");
    xml.insert(xml.find("  <actions>"),
               "  <photo cat=\"field\"><a1>photo</a1><a2>Photo</a2><a3>Image</a3><a4>0</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15></photo>\n");
  });
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fsimg', 't', '<root></root>', 1)");
  // A name that leaves the session's folder is refused, and the record with it.
  auto outside = Worker("<data><photo>../qvapps.xml</photo></data>", "fsimg");
  NewOrder(*outside, "I-1");
  // This failure is thrown, not returned as text. By then SaveTrans has also ended its own
  // transaction, so the order's row is gone with the image.
  EXPECT_EQ(FailureOf([&] { outside->SaveTrans(); }), "Could not save image...");
  EXPECT_FALSE(outside->dbm->InTransaction());
  EXPECT_EQ(Count("I-1"), "0");
  EXPECT_TRUE(std::filesystem::exists(folder + "/qvapps.xml"));
  // A file of the session's folder is stored with the record.
  auto inside = Worker("<data><photo>p.png</photo></data>", "fsimg");
  // StartPath is known once the worker exists, so the folder and the file are made after it and
  // before the save that reads them.
  std::filesystem::create_directories(inside->dbm->gf.StartPath);
  // The unnamed stream closes at the end of this statement, so the file is complete when SaveTrans
  // looks for it.
  std::ofstream(inside->dbm->gf.StartPath + "/p.png") << "PNG";
  NewOrder(*inside, "I-2");
  ASSERT_EQ(inside->SaveTrans(), "");
  EXPECT_EQ(Count("I-2"), "1");
  // The image has a table of its own, named after form and field, and its type is the file's
  // extension without the dot.
  EXPECT_EQ(Value("select ftype from fsimgphoto"), "png");
  // No image named: nothing stored, nothing fails.
  auto none = Worker("<data><photo></photo></data>", "fsimg");
  NewOrder(*none, "I-3");
  EXPECT_EQ(none->SaveTrans(), "");
  EXPECT_EQ(Count("I-3"), "1");
}

// The numbered order: a new record shows the next number without drawing
// it; a save draws it and stores the total of the item rows; loading the
// saved record answers both.
TEST_P(NexoTStructWorker, AnAutoNumberAndAGridTotalAreShownSavedAndLoaded) {
  StoreForm("fsnum", "fsnum.xml");
  // In this table lastno is the number the next save will take: it stays 7 while N/0007 is merely
  // shown and becomes 8 once a save has used it.
  const std::string lastNo = "select lastno from Sequence where transtype = 'fsnum'";
  const std::string opened = TNexoTStructObj().DoFormLoad(Request("transid=\"fsnum\" recordid=\"\" act=\"open\""), "");
  EXPECT_EQ(FieldValue(opened, "docno"), "N/0007") << opened;
  EXPECT_EQ(std::stod(Value(lastNo)), 7);

  auto w = Worker("<data><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                  "<item rowno=\"2\">nut</item><qty rowno=\"2\">5.5</qty></data>",
                  "fsnum");
  // Moves the item rows of the request into the store. No number or amount is submitted, so both
  // must come from the form: 2 + 5.5 gives the stored 7.5.
  w->NexoDataObj->SubmitClientValuesToSD();
  ASSERT_EQ(w->SaveTrans(), "");
  const std::string id = Value("select fdhdrid from fdhdr where docno = 'N/0007'");
  // Stops the case when no row was found, because the id is spliced into the statements and
  // requests that follow.
  ASSERT_NE(id, "<none>");
  EXPECT_EQ(std::stod(Value("select amount from fdhdr where fdhdrid = " + id)), 7.5);
  EXPECT_EQ(std::stod(Value(lastNo)), 8);
  w.reset();

  const std::string loaded = TNexoTStructObj().LoadData(Request("transid=\"fsnum\" recordid=\"" + id + "\""), "");
  EXPECT_EQ(FieldValue(loaded, "docno"), "N/0007") << loaded;
  EXPECT_EQ(FieldValue(loaded, "amount"), "7.50") << loaded;
  EXPECT_EQ(GridValues(loaded, "qty"), "1:2.00|2:5.50") << loaded;
  // With an empty record id and the number as a field, DoFormLoad finds the record by its key and
  // must answer the same id and total.
  const std::string byKey =
      TNexoTStructObj().DoFormLoad(Request("transid=\"fsnum\" recordid=\"\"", "<docno>N/0007</docno>"), "");
  EXPECT_EQ(FieldValue(byKey, "qvp_recid1"), id) << byKey;
  EXPECT_EQ(FieldValue(byKey, "amount"), "7.50") << byKey;
  // The next new record shows the number after the one drawn.
  EXPECT_EQ(FieldValue(TNexoTStructObj().DoFormLoad(Request("transid=\"fsnum\" recordid=\"\" act=\"open\""), ""),
                       "docno"),
            "N/0008");
}

TEST_P(NexoTStructWorker, AWebApplicationEntryFollowsTheRuleOfTheCallsOwn) {
  // The server's file holds a webapp entry in all cases. The last case shows that this alone does
  // not count: the call has to bring its own.
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << project->EntryXml("webapp")
                                        << "</connections>";
  struct Case {
    std::string children;
    bool taken;
  };
  const Case cases[] = {
      // The first element carries a row number: the next one of the name counts.
      {"<webapp rowno=\"1\"/>" + project->EntryXml("webapp"), true},
      {project->EntryXml("webapp", "", 1), false},  // another target, not allowed by the server
      {"", false},
  };
  for (const Case& c : cases) {
    auto w = std::make_unique<TNexoTStructObj>();
    // Built by hand because the request must be in XMLDoc before OpenProject, which reads the
    // application's name and entry from it.
    w->XMLDoc = TNexoTStructObj::ParseXML(Request("transid=\"fsord\" webqvpapp=\"webapp\"", c.children));
    w->OpenProject("proj");
    // The entry and its name are set together or not at all; a refused entry leaves the name
    // empty.
    EXPECT_EQ(w->dbm->gf.WebAppConXML != nullptr, c.taken) << c.children;
    EXPECT_EQ(w->dbm->webAppCon, c.taken ? "webapp" : "") << c.children;
    if (c.taken) {
      // An entry that was taken is removed from the request.
      EXPECT_FALSE(w->XMLDoc->document_element().find_child([](pugi::xml_node n) {
        return std::string(n.name()) == "webapp" && !n.attribute("rowno");
      }));
    }
  }
}

TEST_P(NexoTStructWorker, DataSetRowsCarryTheFieldsCaptionsAndNumberFormats) {
  auto w = Worker();
  std::unique_ptr<TXDS> q = w->dbm->GetXDS();
  // The column qvrnum is left out of the rows, and other, which is no field of the form, gets an
  // empty caption. The order by fixes which row comes first.
  q->SetSqlText("select docno, amount, 7 as qvrnum, 'x' as other from fdhdr order by fdhdrid");
  q->open();
  pugi::xml_document doc;
  pugi::xml_node response = doc.append_child("response");
  w->DataSetToXMLRows(*q, response);
  std::ostringstream text;
  response.print(text, "", pugi::format_raw);
  EXPECT_EQ(text.str(),
            "<response><row><docno cap=\"Order no\">A-1</docno><amount cap=\"Amount\">1500.50</amount>"
            "<other cap=\"\">x</other></row><row><docno cap=\"Order no\">B'2</docno><amount cap=\"Amount\">20.00</amount>"
            "<other cap=\"\">x</other></row></response>");
  q->close();
  q->SetSqlText("select docno from fdhdr where fdhdrid = 0");
  q->open();
  pugi::xml_node none = doc.append_child("none");
  // An empty result adds no row element at all, so the parent stays without children.
  w->DataSetToXMLRows(*q, none);
  EXPECT_FALSE(none.first_child());
}

TEST_P(NexoTStructWorker, TheProcessAndAmendmentFragmentsFollowTheDataAndStayValidJson) {
  struct Case {
    bool peg, amend;
    std::string status, fragments;
  };
  // The items of the status text are parted by $##$, and a process's own items follow $#*#$.
  // Missing items at the end become empty strings: the second case has four items, so withdraw to
  // recall are empty.
  const Case cases[] = {
      // A process attached: its fragment even without a pending amendment.
      {true, true, "false$##$a$#*#$false$##$Open$##$act$##${\"k\":1}$##$w$##$c$##$d$##$m$##$r$##$f",
       "*$*{\"qvpeg\":[{\"readonlytrans\":\"false\",\"status\":\"Open\",\"enableactions\":\"act\","
       "\"data\":{\"k\":1},\"withdraw\":\"w\",\"confirmmsg\":\"c\",\"displaymsg\":\"d\",\"comments\":\"m\","
       "\"recall\":\"r\",\"finalapproval\":\"f\"}]}"},
      // A pending amendment; quotes escaped, a data item that is no JSON as {}.
      {false, true, "TRUE$##$say \"x\"$##$e$##$not json{",
       "*$*{\"qvamend\":[{\"readonlytrans\":\"false\",\"status\":\"say \\\"x\\\"\",\"enableactions\":\"e\","
       "\"data\":{},\"withdraw\":\"\",\"confirmmsg\":\"\",\"displaymsg\":\"\",\"comments\":\"\",\"recall\":\"\"}]}"},
      {false, false, "TRUE$##$s", ""},
  };
  for (const Case& c : cases) {
    auto w = Worker();
    // The flags and the status text are set by hand after the load, standing in for a stored
    // process or amendment.
    w->dbCall->LoadData(101);
    w->dbCall->Struct->isPegAttached = c.peg;
    w->dbCall->Struct->IsAmendmentEnabled = c.amend;
    w->dbm->gf.sQvPegStatus = c.status;
    w->LoadDataToJSON();
    const std::string& json = w->NexoDataObj->jsonstr;
    // The fragments follow the first *$* of the answer; the record's own JSON before it is not
    // compared here.
    const size_t cut = json.find("*$*");
    EXPECT_EQ(cut == std::string::npos ? "" : json.substr(cut), c.fragments) << c.status;
  }
}

// Gives the cases their engines. Without it GoogleTest has no parameters to run the TEST_P cases
// with.
QV_ON_EVERY_ENGINE(NexoTStructWorker);

}  // namespace
}  // namespace qv::testing
