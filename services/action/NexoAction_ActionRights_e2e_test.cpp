// Rights on the action path end to end through qvhost, on every test engine:
// the save, delete and cancel tasks of RemoteDoAction and a script's
// loadandsave and copytrans ask the same letters as the form service's own
// SaveData and DeleteData, for a user whose letter on the form is "v" and
// for one whose role reaches no form; the administrator's calls do the work.
// Nothing of a form or report runs for a user whose roles do not reach it,
// the definition built-ins of scripts ask the definition role on every
// road, the import tasks the save letter, a script's delete and cancel the
// delete letter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "expression/uXlsWorkbook.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

using ActionRightsE2E = RemoteActionE2E;

std::string Task(const std::string& task, int id = 1) {
  const std::string n = std::to_string(id);
  return "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"" + task + "\"><p op=\"7\"/></s" + n + ">";
}

TEST_P(ActionRightsE2E, SavesDeletesAndCancelsOfActionsAndScriptsAskTheFormsLetters) {
  const std::string order = SavedOrder("R-1");
  ASSERT_FALSE(order.empty());
  StoreOrderForm("<deleteorder localnum=\"1\">" + Task("delete transaction") + "</deleteorder>"
                 "<cancelorder localnum=\"1\">" + Task("cancel transaction") + "</cancelorder>"
                 "<resave localnum=\"1\">" + Script("x := loadandsave({fdord}, {" + order + "})") + "</resave>"
                 "<copyorder localnum=\"1\" breakonerror=\"yes\">" + Script("x := copytrans({fdord}, " + order + ", {})") +
                 "</copyorder>");
  // The clerk may only view the form's records; the stranger's role reaches no form.
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>', 1)");
  const std::string noAccess = "User does not have access to this structure...";
  const std::string onRecord = " recordid=\"" + order + "\"";
  struct Case {
    std::string session, action, children, refusal;
  } cases[] = {
      {"fs2", FormAction("saveorder"), OrderRow("R-2"), "Access denied for saving this transaction"},
      {"fs3", FormAction("saveorder"), OrderRow("R-2"), noAccess},
      {"fs2", FormAction("deleteorder") + onRecord, OrderRow("R-1"), "Access denied for deleting this transaction"},
      {"fs3", FormAction("deleteorder") + onRecord, OrderRow("R-1"), noAccess},
      {"fs2", FormAction("cancelorder") + onRecord, OrderRow("R-1"), "Access denied for deleting this transaction"},
      {"fs3", FormAction("cancelorder") + onRecord, OrderRow("R-1"), noAccess},
      {"fs2", FormAction("resave"), OrderRow("R-3"), "Access denied for saving this transaction"},
      {"fs3", FormAction("resave"), OrderRow("R-3"), noAccess},
      {"fs2", FormAction("copyorder"), OrderRow("R-4"), "Access denied for saving this transaction"},
      {"fs3", FormAction("copyorder"), OrderRow("R-4"), noAccess},
  };
  const std::string stored = "select docno, username, coalesce(cancel, 'F') from fdhdr order by fdhdrid";
  const std::string before = project->Rows(stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session + " " + c.action);
    const std::string answer = Body(Remote(c.action, c.children, c.session));
    // Refused for the user's roles or letter: the same call would be refused again.
    EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}");
    EXPECT_EQ(project->Rows(stored), before);
  }
  // The same actions of the administrator do their work.
  EXPECT_NE(Body(Remote(FormAction("copyorder"), OrderRow("R-4"))).find("\"msg\":\"done\""), std::string::npos);
  EXPECT_EQ(Count("fdhdr where docno = 'R-1'"), "2");
  EXPECT_EQ(Body(Remote(FormAction("cancelorder") + onRecord, OrderRow("R-1"))).find("error"), std::string::npos);
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = " + order), "T");
}

// A delete or cancel task acts on the record the request's recordid names,
// with rows or without; a request that names none is refused, never
// answered as done, and every record stays.
TEST_P(ActionRightsE2E, ADeleteOrCancelTaskActsOnTheRequestsRecordOrIsRefused) {
  StoreOrderForm("<deleteorder localnum=\"1\">" + Task("delete transaction") + "</deleteorder>"
                 "<cancelorder localnum=\"1\">" + Task("cancel transaction") + "</cancelorder>");
  struct Case {
    std::string what, action, children;
    bool named;          // the request names the record
    std::string after;   // the record's cancel flag afterwards, "gone" when deleted
    std::string refusal;  // "" when it does its work
  } const cases[] = {
      {"a delete without rows", "deleteorder", "", true, "gone", ""},
      {"a cancel with an empty varlist", "cancelorder", "<varlist/>", true, "T", ""},
      {"a delete naming no record", "deleteorder", "", false, "F", "No record to delete: the request names no recordid"},
      {"a delete with an empty varlist naming no record", "deleteorder", "<varlist/>", false, "F",
       "No record to delete: the request names no recordid"},
      {"a cancel naming no record", "cancelorder", "", false, "F", "No record to cancel: the request names no recordid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("delete from fditems");
    Exec("delete from fdhdr");
    const std::string order = SavedOrder("D-1");
    ASSERT_FALSE(order.empty());
    const std::string answer =
        Body(Remote(FormAction(c.action) + (c.named ? " recordid=\"" + order + "\"" : ""), c.children));
    if (c.refusal.empty()) {
      EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    } else {
      // The same request would name no record again: no retry marker.
      EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}");
    }
    EXPECT_EQ(Value("select coalesce(cancel, 'F') from fdhdr where fdhdrid = " + order),
              c.after == "gone" ? "<none>" : c.after);
  }
}

// A delete or cancel task on a record id that names no record says the
// record does not exist.
TEST_P(ActionRightsE2E, ADeleteOrCancelTaskOfARecordThatDoesNotExistSaysSo) {
  StoreOrderForm("<deleteorder localnum=\"1\">" + Task("delete transaction") + "</deleteorder>"
                 "<cancelorder localnum=\"1\">" + Task("cancel transaction") + "</cancelorder>");
  const std::string before = Count("fdhdr");
  for (const char* action : {"deleteorder", "cancelorder"}) {
    const std::string answer = Body(Remote(FormAction(action) + " recordid=\"99999\"", ""));
    EXPECT_NE(answer.find("{\"msg\":\"Record 99999 of form fdord does not exist\"}"), std::string::npos)
        << action << ": " << answer;
  }
  EXPECT_EQ(Count("fdhdr"), before);
}

// The three kinds of user of these tests: the administrator holds the role
// default (every form, the definition role); the clerk's role reaches what a
// test grants it, never the definition role; the stranger's role reaches
// nothing.
const std::string kNoForm = "User does not have access to this structure...";
const std::string kNoReport = "User does not have access to this report...";
const std::string kNoDefinitions = "Definitions may be changed only by a user with the role default";

// Grants role `role` the structure `name` of kind `kind` ("t" a form, "i" a
// report), with the access document `props`.
std::string Grant(const std::string& role, const std::string& name, const std::string& kind,
                  const std::string& props = "<root></root>") {
  return "insert into qvuseraccess (rname, sname, stype, props, blobno) values ('" + role + "', '" + name + "', '" +
         kind + "', '" + props + "', 1)";
}

// A view-only letter for every record of a form.
const std::string kViewOnly = "<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>";

TEST_P(ActionRightsE2E, NothingOfAFormOrReportRunsForAUserWhoseRolesDoNotReachIt) {
  const std::string order = SavedOrder("N-1");
  ASSERT_FALSE(order.empty());
  const std::string log = "<logit localnum=\"1\">" + Script("x := firesql(q1, {insert into rdlog (v) values ('ran')})") +
                          "</logit>";
  StoreOrderForm(log);
  StoreReport("rpcust", "", log);
  StoreReport("rpord", "fdord", log);
  for (const char* name : {"rpcust", "rpord"}) Exec(Grant("clerk", name, "i"));
  Exec(Grant("clerk", "fdord", "t"));
  const std::string report = "stype=\"iviews\" sname=\"rpcust\" actname=\"logit\"";
  const std::string reportRows = "<varlist><row><custname>Alpha</custname><amount>10</amount></row></varlist>";
  struct Case {
    std::string what, attributes, children, refusal;
  } paths[] = {
      {"a form's action without rows", FormAction("logit"), "", kNoForm},
      {"a form's action on its rows", FormAction("logit"), OrderRow("N-2"), kNoForm},
      {"a report's action on its rows", report, reportRows, kNoReport},
      {"a report's action without rows", report, "<varlist/>", kNoReport},
      {"a report's action on its form's records", "stype=\"iviews\" sname=\"rpord\" actname=\"logit\"",
       "<varlist><row><RECORDID>" + order + "</RECORDID><custname>x</custname></row></varlist>", kNoReport},
  };
  int ran = 0;
  for (const Case& c : paths) {
    for (const char* session : {"fs1", "fs2", "fs3"}) {
      SCOPED_TRACE(c.what + " by " + session);
      const bool refused = std::string(session) == "fs3";
      const std::string answer = Body(Remote(c.attributes, c.children, session));
      if (refused) {
        EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}");
      } else {
        EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
        ++ran;
      }
      EXPECT_EQ(Count("rdlog"), std::to_string(ran)) << answer;
    }
  }
  // DoFormLoad refuses the stranger the same form with the same words.
  const host::testing::HttpAnswer load = host::testing::SoapPost(
      host->Port(), "DoFormLoad",
      host::testing::SoapRequest("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\"", "", "fs3")}, {"sxml", ""}},
                                 kFormNamespace),
      "/NexoTStruct", "NexoTStruct", kFormNamespace);
  EXPECT_EQ(Body(host::testing::SoapResult(load.body)), "{\"error\":[{\"msg\":\"" + kNoForm + "\"}]}");
}

// A report's grant reaches the report, not the records of the form it runs
// on: its action on the form's records asks the user's access to the form
// as well; its action without rows is the report's alone.
TEST_P(ActionRightsE2E, AReportsActionOnItsFormsRecordsAsksTheForm) {
  const std::string order = SavedOrder("G-1");
  ASSERT_FALSE(order.empty());
  const std::string log = Script("x := firesql(q1, {insert into rdlog (v) values ('ran')})");
  StoreReport("rpord", "fdord",
              "<logit localnum=\"1\">" + log + "</logit><logall localnum=\"1\" apply=\"All Selected Rows\">" + log +
                  "</logall>");
  Exec(Grant("clerk", "rpord", "i"));
  const std::string rows = "<varlist><row><RECORDID>" + order + "</RECORDID><custname>x</custname></row></varlist>";
  const auto report = [](const std::string& action) {
    return "stype=\"iviews\" sname=\"rpord\" actname=\"" + action + "\"";
  };
  struct Case {
    std::string what, session, attributes, children, refusal;
  } cases[] = {
      {"on the form's records", "fs2", report("logit"), rows, kNoForm},
      {"on all selected records", "fs2", report("logall"), rows, kNoForm},
      {"without rows", "fs2", report("logit"), "", ""},
      {"with no row", "fs2", report("logit"), "<varlist/>", ""},
      {"on the form's records", "fs1", report("logit"), rows, ""},
      {"on the form's records, the form granted", "fs2", report("logit"), rows, ""},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + " by " + c.session);
    if (c.what.ends_with("granted")) Exec(Grant("clerk", "fdord", "t"));
    const std::string answer = Body(Remote(c.attributes, c.children, c.session));
    if (!c.refusal.empty()) {
      EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}");
    } else {
      EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
      ++ran;
    }
    EXPECT_EQ(Count("rdlog"), std::to_string(ran)) << answer;
  }
}

// Every definition built-in of a script asks the server's definition role,
// whichever road runs the script: an action of the action service, a form's
// load action in the form service. Nothing of what a refused script names
// changes.
TEST_P(ActionRightsE2E, TheDefinitionBuiltInsOfScriptsAskTheDefinitionRoleOnEveryRoad) {
  Exec("insert into qvpdef_tstruct (qvpdef_tstructid, ntransid) values (1, 'gone')");
  Exec(Grant("clerk", "fdord", "t"));
  StoreReport("rpcust", "", "");
  const std::string designer = "select count(*) from qvpdef_tstruct";
  const std::string published = "select count(*) from tstructs";
  const std::string reports = "select count(*) from iviews";
  const std::string builtins[] = {
      "x := createtstruct({f})",
      "x := readtstructdef({f})",
      "x := writetstructdef({fdnew}, {&lt;root/&gt;})",
      "x := deletetstructdef({gone})",
      "x := deletestructure({f})",
      "x := deletestructurewithdc({f})",
      "x := createiview({rpnew}, {New}, {select 1 as a}, {})",
      "x := saveiview({rpcust}, {})",
      "x := readiviewdef({rpcust})",
      "x := deleteiviewdef({rpcust})",
      "x := deleteiview({rpcust})",
      "x := readqvglodef()",
      "x := dosaveasstructure({tstruct}, {fdord}, {fdnew}, {New})",
  };
  std::string actions;
  for (size_t i = 0; i < std::size(builtins); ++i)
    actions += "<def" + std::to_string(i) + " localnum=\"1\">" + Script("f := {fdord}", 1) + Script(builtins[i], 2) +
               Script("y := firesql(q2, {insert into rdlog (v) values ('after')})", 3) + "</def" +
               std::to_string(i) + ">";
  StoreOrderForm(actions);
  const std::string before = Value(designer) + "/" + Value(published) + "/" + Value(reports);
  for (size_t i = 0; i < std::size(builtins); ++i) {
    for (const auto& [session, refusal] : {std::pair<std::string, std::string>{"fs2", kNoDefinitions}, {"fs3", kNoForm}}) {
      SCOPED_TRACE(builtins[i] + " by " + session);
      const std::string answer = Body(Remote(FormAction("def" + std::to_string(i)), "", session));
      EXPECT_NE(answer.find("\"msg\":\"" + refusal), std::string::npos) << answer;
      EXPECT_EQ(Value(designer) + "/" + Value(published) + "/" + Value(reports), before);
      EXPECT_EQ(Count("rdlog"), "0") << answer;
    }
  }
  // The administrator's scripts reach the built-ins: the designer rows go,
  // a form without any are no success.
  EXPECT_EQ(Body(Remote(FormAction("def3"), "")).find(kNoDefinitions), std::string::npos);
  EXPECT_EQ(Value(designer), "0");
  const std::string again = Body(Remote(FormAction("def3"), ""));
  EXPECT_NE(again.find("Structure gone does not exist"), std::string::npos) << again;
  EXPECT_EQ(again.find("cleared successfully"), std::string::npos) << again;

  // The form service's load action: the clerk may open the form, not clear definitions.
  Exec("insert into qvpdef_tstruct (qvpdef_tstructid, ntransid) values (2, 'gone')");
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string shown = "showmessage('Form opened')";
    xml.replace(xml.find(shown), shown.size(), "x := deletetstructdef({gone})");
  });
  const auto formLoad = [&](const std::string& session) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), "DoFormLoad",
        host::testing::SoapRequest("DoFormLoad",
                                   {{"xml", Request("transid=\"fsord\" recordid=\"\" act=\"open\"", "", session)},
                                    {"sxml", ""}},
                                   kFormNamespace),
        "/NexoTStruct", "NexoTStruct", kFormNamespace);
    return Body(host::testing::SoapResult(a.body));
  };
  const std::string refused = formLoad("fs2");
  EXPECT_NE(refused.find(kNoDefinitions), std::string::npos) << refused;
  EXPECT_EQ(Value(designer), "1");
  EXPECT_EQ(formLoad("fs1").find(kNoDefinitions), std::string::npos);
  EXPECT_EQ(Value(designer), "0");
}

// A task.
std::string TaskOf(const std::string& task, const std::string& params, int id = 1) {
  const std::string n = std::to_string(id);
  return "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"" + task + "\"><p op=\"7\">" + params + "</p></s" + n + ">";
}

// The import tasks of an action save records of their form as the save task
// does: a user whose letter allows no save of it, or whose role does not
// reach it, has the task refused before anything is read; a record the
// letter refuses on its own values is refused and reported, the others are
// saved. The clerk runs the order form's actions and imports into fsord.
TEST_P(ActionRightsE2E, TheImportTasksOfAnActionAskTheFormsSaveLetter) {
  const std::string header = "docno,amount,status\n";
  for (const char* session : {"fs1", "fs2", "fs3"}) {
    const std::filesystem::path dir = std::filesystem::path(folder) / "Quvex" / session;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.csv") << header << "M-1,5,Open\n";
    std::ofstream(dir / "two.csv") << header << "M-2,5,Open\nM-3,5000,Open\n";
    std::ofstream(dir / "book.csv") << header << "M-4,5,Open\n";
    CsvFileToWorkbook((dir / "book.csv").string(), (dir / "book.xlsx").string());
  }
  const std::string map = "<mapinfile>true</mapinfile><name>fsord</name>";
  const std::string sql = "<sqltext>select 'M-5' as docno, 5 as amount, 'Open' as status</sqltext><name>fsord</name>"
                          "<fieldvalues><i v=\"docno\" n=\"docno\"/><i v=\"amount\" n=\"amount\"/>"
                          "<i v=\"status\" n=\"status\"/></fieldvalues>";
  StoreOrderForm("<csvin localnum=\"1\">" + TaskOf("csv import", map) + "</csvin>"
                 "<xlsin localnum=\"1\">" + TaskOf("excel import", map) + "</xlsin>"
                 "<sqlin localnum=\"1\">" + TaskOf("post from sql result", sql) + "</sqlin>");
  Exec(Grant("clerk", "fdord", "t"));
  const std::string saveRefused = "Access denied for saving this transaction";
  const std::string fsordAccess = "update qvuseraccess set props = '" + kViewOnly + "' where rname = 'clerk' and sname = 'fsord'";
  struct Case {
    std::string what, action, file, setup, session, refusal, imported;
  } cases[] = {
      {"csv, a clerk who may only view", "csvin", "in.csv", fsordAccess, "fs2", saveRefused, ""},
      {"excel, a clerk who may only view", "xlsin", "book.xlsx", "", "fs2", saveRefused, ""},
      {"sql, a clerk who may only view", "sqlin", "", "", "fs2", saveRefused, ""},
      {"csv, a stranger", "csvin", "in.csv", "", "fs3", kNoForm, ""},
      {"excel, a stranger", "xlsin", "book.xlsx", "", "fs3", kNoForm, ""},
      {"sql, a stranger", "sqlin", "", "", "fs3", kNoForm, ""},
      {"csv, a clerk whose role does not reach the form", "csvin", "in.csv",
       "delete from qvuseraccess where rname = 'clerk' and sname = 'fsord'", "fs2", kNoForm, ""},
      {"sql, a clerk whose role does not reach the form", "sqlin", "", "", "fs2", kNoForm, ""},
      {"csv, the administrator", "csvin", "in.csv", "", "fs1", "", "M-1"},
      {"excel, the administrator", "xlsin", "book.xlsx", "", "fs1", "", "M-1|M-4"},
      {"sql, the administrator", "sqlin", "", "", "fs1", "", "M-1|M-4|M-5"},
      // Only the records the clerk may save: those of 1000 or less.
      {"csv, a clerk who may save small orders", "csvin", "two.csv",
       Grant("clerk", "fsord", "t", "<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">1000</c1></tc></root>"), "fs2",
       "", "M-1|M-2|M-4|M-5"},
  };
  const std::string imported = "select docno from fdhdr where docno like 'M-%' order by docno";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.setup.empty()) Exec(c.setup);
    const std::string file = c.file.empty() ? "" : " __file=\"" + c.file + "\"";
    const std::string answer = Body(Remote(FormAction(c.action) + file, "", c.session));
    if (c.refusal.empty()) EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    else EXPECT_NE(answer.find("\"msg\":\"" + c.refusal + "\""), std::string::npos) << answer;
    EXPECT_EQ(project->Rows(imported), c.imported) << answer;
  }
  // The refused record is reported.
  std::ifstream report(std::filesystem::path(folder) / "Quvex" / "fs2" / "Results.txt");
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_NE(text.str().find(saveRefused), std::string::npos) << text.str();
}

// A task refused for what the call asks (a page or form the user's roles do
// not reach, an upload that is not there or is the server's own) is refused
// again when the same call comes: its answer carries no retry marker. The
// grid import hands out none of the session folder's key markers.
TEST_P(ActionRightsE2E, ATaskRefusedForWhatTheCallAsksCarriesNoRetryMarker) {
  const std::string marker = "0123456789abcdef0123456789abcdef.txt";
  const std::filesystem::path dir = std::filesystem::path(folder) / "Quvex" / "fs2";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / marker) << "item\nkey";
  const std::string grid = "<fieldvalues><f v=\"item\" n=\"1\"/></fieldvalues><name>dc2</name>";
  StoreOrderForm("<openpage localnum=\"1\">" + TaskOf("page open", "<name>pgsec</name>") + "</openpage>"
                 "<openform localnum=\"1\">" + TaskOf("open tstruct", "<name>fsnum</name>") + "</openform>"
                 "<gridin localnum=\"1\">" + TaskOf("import into grid", grid) + "</gridin>");
  Exec(Grant("clerk", "fdord", "t"));
  struct Case {
    std::string action, file, refusal;
  } const cases[] = {
      {"openpage", "", "Open/Load Page action failed since user does not have access to the page..."},
      {"openform", "", "User does not have access to the structure..."},
      {"gridin", "gone.csv", "File not found"},
      {"gridin", marker, "The import file " + marker + " is one of the server's own files"},
      {"gridin", "*.txt", "Specified File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " " + c.file);
    const std::string file = c.file.empty() ? "" : " __file=\"" + c.file + "\"";
    EXPECT_EQ(Body(Remote(FormAction(c.action) + file, OrderRow("G-1"), "fs2")),
              "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}");
  }
}

// A script's deletetransaction and canceltransaction delete and cancel
// through the form data layer, asking the letters every delete and cancel
// asks; a refusal stops the script.
TEST_P(ActionRightsE2E, AScriptsDeleteAndCancelOfATransactionAskTheFormsLetters) {
  const std::string first = SavedOrder("T-1"), second = SavedOrder("T-2");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const std::string after = Script("y := firesql(q2, {insert into rdlog (v) values ('after')})", 2);
  StoreOrderForm("<del localnum=\"1\">" + Script("x := deletetransaction({fdord}, {" + first + "})") + after +
                 "</del><can localnum=\"1\">" + Script("x := canceltransaction({fdord}, {" + second + "}, {late})") +
                 after + "</can>");
  Exec(Grant("clerk", "fdord", "t", kViewOnly));
  const std::string stored = "select docno, coalesce(cancel, 'F'), coalesce(cancelremarks, '') from fdhdr "
                             "where docno like 'T-%' order by docno";
  const std::string kept = project->Rows(stored);
  struct Case {
    std::string action, session, refusal, rows, logged;
  } cases[] = {
      {"del", "fs2", "Access denied for deleting this transaction", kept, ""},
      {"can", "fs2", "Access denied for deleting this transaction", kept, ""},
      {"del", "fs3", kNoForm, kept, ""},
      {"can", "fs3", kNoForm, kept, ""},
      {"del", "fs1", "", "T-2/F/", "after"},
      {"can", "fs1", "", "T-2/T/late", "after|after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " by " + c.session);
    const std::string answer = Body(Remote(FormAction(c.action), "", c.session));
    if (c.refusal.empty()) EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    else EXPECT_NE(answer.find("\"msg\":\"" + c.refusal + "\""), std::string::npos) << answer;
    EXPECT_EQ(project->Rows(stored), c.rows) << answer;
    EXPECT_EQ(Logged(), c.logged) << answer;
  }
}

// A script's posts into another form (sqlpost, postfromiview) save its
// records as an import does: only where the user's letter on that form
// allows a save, whichever road runs the script (an action's script, a
// report's action over its selected rows, the form's own script after a
// save). The clerk may save orders (fdord) and only view fsord.
TEST_P(ActionRightsE2E, AScriptsPostsIntoAFormAskItsSaveLetterOnEveryRoad) {
  const std::string post = "x := sqlpost({select 'P-1' as docno, 5 as amount, 'Open' as status},{fsord},{},{},{})";
  StoreOrderForm("<sqlin localnum=\"1\" breakonerror=\"yes\">" + Script(post) +
                 "</sqlin><postafter localnum=\"1\" apply=\"After save transaction\">" + Script(post) + "</postafter>");
  StoreReport("rpcust", "",
              "<rowsin localnum=\"1\" breakonerror=\"yes\" apply=\"All Selected Rows\">" +
                  Script("x := postfromiview({fsord},{},{},{})") + "</rowsin>");
  Exec(Grant("clerk", "fdord", "t"));
  Exec(Grant("clerk", "rpcust", "i"));
  Exec("update qvuseraccess set props = '" + kViewOnly + "' where rname = 'clerk' and sname = 'fsord'");
  const std::string reportRows = "<varlist><row><docno>P-1</docno><amount>5</amount><status>Open</status></row></varlist>";
  const std::string saveRefused = "Access denied for saving this transaction";
  struct Road {
    std::string what, attributes, children;
  } roads[] = {
      {"an action's sqlpost", FormAction("sqlin"), ""},
      {"a report action's postfromiview", "stype=\"iviews\" sname=\"rpcust\" actname=\"rowsin\"", reportRows},
      {"the form's sqlpost after its save", FormAction("saveorder"), OrderRow("P-0")},
  };
  const std::string posted = "select count(*) from fdhdr where docno = 'P-1'";
  int saved = 0;
  for (const Road& road : roads) {
    for (const auto& [session, refusal] :
         {std::pair<std::string, std::string>{"fs2", saveRefused}, {"fs3", ""}, {"fs1", ""}}) {
      SCOPED_TRACE(road.what + " by " + session);
      const std::string answer = Body(Remote(road.attributes, road.children, session));
      if (session == "fs3") {
        // The stranger reaches neither the form nor the report.
        EXPECT_NE(answer.find("\"msg\":\"User does not have access to this"), std::string::npos) << answer;
      } else if (!refusal.empty()) {
        EXPECT_NE(answer.find(refusal + " in fsord"), std::string::npos) << answer;
      } else {
        EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
        ++saved;
      }
      EXPECT_EQ(Value(posted), std::to_string(saved)) << answer;
    }
    Exec("delete from fdhdr where docno = 'P-1'");
    saved = 0;
  }
}

// designfastreport changes a report design as the other definition
// built-ins change definitions: the clerk's script is refused before the
// design is read, and stops there.
TEST_P(ActionRightsE2E, DesignFastReportAsksTheDefinitionRole) {
  StoreOrderForm("<design localnum=\"1\">" + Script("x := designfastreport({fdord}, {src}, {dst})", 1) +
                 Script("y := firesql(q2, {insert into rdlog (v) values ('after')})", 2) + "</design>");
  Exec(Grant("clerk", "fdord", "t"));
  struct Case {
    std::string session, refusal;
  } cases[] = {{"fs2", kNoDefinitions}, {"fs3", kNoForm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    const std::string answer = Body(Remote(FormAction("design"), "", c.session));
    EXPECT_NE(answer.find("\"msg\":\"" + c.refusal), std::string::npos) << answer;
    EXPECT_EQ(Count("rdlog"), "0") << answer;
  }
  // The administrator's script reaches the designer, which answers for the
  // missing print configuration, and goes on.
  const std::string answer = Body(Remote(FormAction("design"), ""));
  EXPECT_EQ(answer.find(kNoDefinitions), std::string::npos) << answer;
  EXPECT_EQ(Count("rdlog"), "1") << answer;
}

// Deleting a form that is not there is no success: deletestructure and
// deletestructurewithdc of an unknown form fail with "Structure <id> does
// not exist" before anything is deleted, for the administrator as for
// anyone; the others are refused the definition role or the form.
TEST_P(ActionRightsE2E, DeletingAFormThatIsNotThereIsNoSuccess) {
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('gone', 'PageTsnosuch', 'p', '', 1)");
  // Both take the name of the variable that holds the form's id.
  const std::string id = Script("v := {nosuch}", 1);
  StoreOrderForm("<del1 localnum=\"1\" breakonerror=\"yes\">" + id + Script("x := deletestructure({v})", 2) +
                 "</del1><del2 localnum=\"1\" breakonerror=\"yes\">" + id +
                 Script("x := deletestructurewithdc({v})", 2) + "</del2>");
  Exec(Grant("clerk", "fdord", "t"));
  const std::string kept = "select count(*) from qvuseraccess";
  const std::string before = Value(kept);
  for (const char* action : {"del1", "del2"}) {
    for (const auto& [session, answerHolds] :
         {std::pair<std::string, std::string>{"fs1", "Structure nosuch does not exist"}, {"fs2", kNoDefinitions},
          {"fs3", kNoForm}}) {
      SCOPED_TRACE(std::string(action) + " by " + session);
      const std::string answer = Body(Remote(FormAction(action), "", session));
      EXPECT_NE(answer.find("\"msg\":\"" + answerHolds), std::string::npos) << answer;
      EXPECT_EQ(answer.find("Removed Successfully"), std::string::npos) << answer;
      EXPECT_EQ(Value(kept), before);
    }
  }
}

QV_ON_EVERY_ENGINE(ActionRightsE2E);

}  // namespace
}  // namespace qv::testing
