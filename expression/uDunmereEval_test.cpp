// The form evaluator over a sales-order store: dispatch and its failures,
// the form-data and value functions, events, session values, file output
// the mass update of field properties and the business calculations behind
// the stock and bill-of-materials built-ins, on every test engine.
#include "expression/uDunmereEval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/word/WordDocument.h"
#include "transaction/uStoreTestFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class FormEvalTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    folder = fs::temp_directory_path() / UniqueName("formeval");
    fs::create_directories(folder);
    dbm->gf.exepath = dbm->gf.StartPath = folder.string();
    store = &NewStore();
    // Items A, a and A in rows 1-3; qty 1, empty and 2.5.
    const char* items[] = {"A", "a", "A"};
    const char* qtys[] = {"1", "", "2.5"};
    for (int row = 1; row <= 3; ++row) {
      store->SubmitValue("item", row, items[row - 1], "", 0, 0, 0);
      store->SubmitValue("qty", row, qtys[row - 1], "", 0, 0, 0);
    }
    ev = std::make_unique<TDunmereEVAL>(provider.get());
    ev->SetStoreData(store);
  }
  void TearDown() override {
    ev.reset();
    if (!folder.empty()) fs::remove_all(folder);
    StoreTest::TearDown();
  }
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(ev->Evaluate(expr)) << expr << ": " << ev->ErrorMsg;
    return ev->Value;
  }
  TFieldRec& Rec(const std::string& field, int row) { return *store->GetFieldRec(field, row); }

  fs::path folder;
  TStoreData* store = nullptr;
  std::unique_ptr<TDunmereEVAL> ev;
};

struct ExprCase {
  const char* expr;
  const char* result;
};

TEST_P(FormEvalTest, FormDataFunctionsReadTheStore) {
  store->SubmitValue("rate", 1, "-5", "", 0, 0, 0);
  store->SubmitValue("rate", 2, "-3", "", 0, 0, 0);
  store->SubmitValue("descr", 1, "b", "", 0, 0, 0);
  store->SubmitValue("descr", 2, "c", "", 0, 0, 0);
  store->SubmitValue("descr", 3, "a", "", 0, 0, 0);
  const ExprCase cases[] = {
      {"total({qty})", "3.5"},
      {"total({nosuch})", "0"},
      {"sum({item},{A},{qty})", "3.5"},      // "a" is not "A"
      {"sumtill({item},{A},{qty},2)", "1"},  // rows 1 and 2 only
      {"getmax({qty})", "3"},
      {"getmax({rate})", "-1"},              // only values above 0 can win
      {"getmin({qty})", "2"},                // the store keeps an empty number as "0"
      {"getmax({descr})", "2"},              // texts by character codes
      {"getmin({descr})", "3"},
      {"getvalue({qty},2)", "0"},            // an empty number reads "0"
      {"getvalue({item},2,{})", "a"},        // a blank parent row is no parent row
      {"GETVALUE({item},3)", "A"},
      {"getrow({item},{a})", "2"},
      {"getrow({item},{z})", "-1"},
      {"getrowcount({item})", "3"},
      {"addrow({item})", ""},                // registered, dispatched by nobody
  };
  for (const ExprCase& c : cases) EXPECT_EQ(Eval(c.expr), c.result) << c.expr;

  EXPECT_EQ(ev->GetValue("item", -1), "");
  Rec("item", 2).RowNo = -2;  // a deleted row never counts
  EXPECT_EQ(Eval("getrowcount({item})"), "2");
  ev->WorkOnStoreData = false;
  EXPECT_EQ(Eval("getvalue({item},1)"), "");
  EXPECT_EQ(Eval("getrowcount({item})"), "0");
  EXPECT_EQ(Eval("getmax({qty})"), "-1");
}

// The form functions come from one registry shared by every form
// evaluator: the order and the types read as when each evaluator registered
// its own, and a function one evaluator adds stays its own.
TEST_P(FormEvalTest, FormFunctionsShareOneRegistry) {
  struct Entry {
    size_t at;
    const char* name;
  };
  const Entry order[] = {{0, "power"}, {107, "getqvvalue"}, {108, "total"}, {122, "getlength"},
                         {200, "executeapi"}, {204, "executeapi"}, {205, "designfastreport"}};
  ASSERT_EQ(ev->FunctionCount(), 206u);
  for (const Entry& e : order) EXPECT_EQ(ev->FunctionAt(e.at).Fname, e.name) << e.at;
  struct Type {
    const char* name;
    char type;
  };
  // getlength and sqlregvar stand in both lists: the first record wins.
  const Type types[] = {{"GetLength", 'n'}, {"SQLREGVAR", 'n'}, {" GetCell ", 'c'}, {"getsubtotal", 'n'},
                        {"IIF", 'v'}, {"setvalue", 's'}};
  for (const Type& t : types) {
    ASSERT_NE(ev->FindFunction(t.name), nullptr) << t.name;
    EXPECT_EQ(ev->FindFunction(t.name)->FType, t.type) << t.name;
  }
  ev->RegisterFnc("MyFormFunc", 'n');
  ev->RegisterFnc("total", 'c');
  EXPECT_EQ(ev->FunctionCount(), 208u);
  EXPECT_EQ(ev->FunctionAt(206).Fname, "myformfunc");
  EXPECT_EQ(ev->FindFunction("total")->FType, 'n');
  ev->RegisterFnc("MYFORMFUNC", 'c');  // its own name twice: its first record wins too
  EXPECT_EQ(ev->FindFunction("myFormFunc")->FType, 'n');
  for (const char* none : {"'Form", "opened'", "", "  ", "myformfun", "myformfuncs", "5"})
    EXPECT_EQ(ev->FindFunction(none), nullptr) << none;
  TDunmereEVAL other(provider.get());
  EXPECT_EQ(other.FunctionCount(), 206u);
  EXPECT_EQ(other.FindFunction("myformfunc"), nullptr);
}

TEST_P(FormEvalTest, IdsOldValuesAndChanges) {
  store->SubmitValue("customer", 1, "sourcerecordid", "", 0, 0, 0);
  store->PublicSourceId = 77;
  EXPECT_EQ(Eval("getid({customer},1)"), "77");
  store->SubmitValue("total", 1, "5.00", "5", 0, 9, 0);
  store->SubmitValue("remark", 1, "5.00", "5", 0, 0, 0);
  EXPECT_EQ(Eval("getold({total},1)"), "5");
  EXPECT_EQ(Eval("getoldid({total},1)"), "9");
  ev->RegisterVar("total", 'n', "5.00");
  ev->RegisterVar("remark", 'c', "5.00");
  EXPECT_EQ(Eval("fieldchanged({remark},1)"), "F");  // a row never saved is unchanged
  Rec("total", 1).RecordId = 1;
  Rec("remark", 1).RecordId = 1;
  EXPECT_EQ(Eval("fieldchanged({total},1)"), "F");   // 5 and 5.00 are one number
  EXPECT_EQ(Eval("fieldchanged({remark},1)"), "T");
}

TEST_P(FormEvalTest, FailedArgumentsFollowTheStopOnErrorSwitch) {
  EXPECT_EQ(Eval("getvalue({item},{x}) + {!}"), "!");  // the call yields "" and the expression goes on
  EXPECT_TRUE(dbm->gf.ErrorInActionExecution.empty());
  ev->raiseonactionerr = true;
  EXPECT_THROW(ev->Evaluate("getvalue({item},{x})"), QvException);
  EXPECT_FALSE(dbm->gf.ErrorInActionExecution.empty());
}

TEST_P(FormEvalTest, SetValueAndRoundOff) {
  std::vector<std::string> raised;
  ev->OnSetValue = [&](const std::string& f, int row, const std::string& v) {
    raised.push_back(f + std::to_string(row) + v);
  };
  EXPECT_EQ(Eval("setvalue({item},0,{x})"), "F");
  EXPECT_EQ(Eval("setvalue({item},4,{new})"), "T");  // adds the record
  EXPECT_EQ(store->GetFieldValue("item", 4), "new");
  EXPECT_TRUE(Rec("item", 4).ClientNotify);
  EXPECT_EQ(ev->GetVarValue("item"), "new");
  EXPECT_EQ(raised, std::vector<std::string>{"item4new"});

  const char* flags[] = {"t", "f", "T"};
  const char* rates[] = {"10.25", "99", "10.30"};
  for (int row = 1; row <= 3; ++row) {
    store->SubmitValue("descr", row, flags[row - 1], "", 0, 0, 0);
    store->SubmitValue("rate", row, rates[row - 1], "", 0, 0, 0);
  }
  EXPECT_EQ(Eval("getroundoff({rate},{descr},0,100)"), "0.45");  // rate: width 10, 2 decimals
}

TEST_P(FormEvalTest, SqlRegVarRunsItsStatementOnce) {
  const bool pg = project->dbType == "postgre";
  Exec("CREATE SEQUENCE regvar_seq");
  const std::string next = pg ? "nextval('regvar_seq')" : "nextval(regvar_seq)";
  Eval("sqlregvar({select 'drawn' as varname, " + next + " as varvalue, 'n' as vartype})");
  EXPECT_EQ(ev->GetVarValue("drawn"), "1");
  Eval("sqlregvar({select 'col' as varname, " + next + " as varvalue, 'n' as vartype},{t})");
  EXPECT_EQ(ev->GetVarValue("varvalue"), "2");  // column mode
  EXPECT_EQ(ev->GetVarValue("col"), "2");       // and the same rows as variable rows
}

TEST_P(FormEvalTest, EventsRaiseOnlyWithAHandler) {
  const ExprCase defaults[] = {
      {"initgrid({abc})", ""},  {"getrcell({c},2)", ""},       {"getsubtotal({qty},1)", "0"},
      {"savetrans()", ""},      {"withtransaction({f},{x})", ""}, {"createiview({a},{b},{c},{d})", ""},
      {"duprow({a},{b},{c})", ""},
  };
  for (const ExprCase& c : defaults) EXPECT_EQ(Eval(c.expr), c.result) << c.expr;

  std::vector<std::string> calls;
  ev->OnInitGrid = [&](int frame) { calls.push_back("init" + std::to_string(frame)); };
  ev->OnCopyTrans = [&](double id) { calls.push_back("copy" + std::to_string(static_cast<int>(id))); };
  ev->OnCopyTransAndSave = [&](const std::string& f, double id, const std::string& d) {
    calls.push_back("copysave" + f + std::to_string(static_cast<int>(id)) + d);
  };
  ev->onActivateTotal = [&](const std::string& o, const std::string& a) { calls.push_back("total" + o + a); };
  ev->OnLoadAndSave = [&](const std::string&, const std::string&) { return std::string("ignored"); };
  ev->OnCreateIview = [](const std::string&, const std::string&, const std::string&, const std::string&) {
    return std::string("no such table");
  };
  ev->OnGetLedgerDetails = [&](const std::string&, TDateTime d1, const std::string&, TDateTime d2,
                               const std::string&, const std::string&, double, const std::string&,
                               std::string& r) { r = std::to_string(d1 + d2); };
  ev->OnSendMail = [&](const pugi::xml_node& n) {
    calls.push_back(std::string("mail") + n.name());
    return std::string("sent");
  };
  EXPECT_EQ(Eval("copytrans(12)"), "");
  Eval("copytrans({sales},12,{d})");
  Eval("activatetotal(3,{t})");
  EXPECT_EQ(Eval("loadandsave({f},1)"), "");
  EXPECT_EQ(Eval("sendmail({<mail to=\"a\"/>})"), "");
  EXPECT_EQ(Eval("getledgerdetails({r},{},{c},{},{b},{n},{},{m})").substr(0, 1), "0");
  EXPECT_EQ(calls, (std::vector<std::string>{"copy12", "copysavesales12d", "total3t", "mailmail"}));
  EXPECT_EQ(Eval("initgrid({abc}) + {!}"), "!");  // with a handler the argument must convert
  ev->raiseonactionerr = true;
  EXPECT_THROW(ev->Evaluate("createiview({a},{b},{c},{d})"), QvException);
  EXPECT_EQ(dbm->gf.ErrorInActionExecution, "no such table");
}

TEST_P(FormEvalTest, SessionValuesListsAndDependencies) {
  Eval("setsystemvar({FINYRST},{01/04/2024})");
  EXPECT_EQ(ev->GetVarValue("finyrst"), "01/04/2024");
  EXPECT_NE(dbm->gf.finyrst, 0);
  EXPECT_EQ(Eval("setsystemvar({finyred},{31/02/2024}) + {!}"), "!");  // fails, changes nothing
  EXPECT_EQ(dbm->gf.finyred, 0);
  Eval("setsystemvar({_millions},{T})");
  EXPECT_EQ(ev->GetVarValue("_millions"), "T");
  EXPECT_FALSE(dbm->gf.Millions);

  EXPECT_EQ(Eval("getallvalues({item},{f})"), "A,a,A");
  EXPECT_EQ(Eval("getallvalues({item},{t},{t})"), "'A','a'");
  EXPECT_TRUE(dbm->gf.UsedQuotedStr);

  ev->FromDev = true;
  ev->SetStoreData(nullptr);
  EXPECT_EQ(Eval("total({amount})"), "0");
  EXPECT_NE(std::find(ev->Varsused.begin(), ev->Varsused.end(), "amount"), ev->Varsused.end());
}

TEST_P(FormEvalTest, DesignModeWithholdsWhatWritesOrReachesOutsideAndStillReportsTheNames) {
  Exec("create table dm_scratch (k numeric(4), v numeric(4))");
  Exec("insert into dm_scratch values (1, 5)");
  ev->SetStoreData(nullptr);
  ev->FromDev = true;
  ev->RegisterVar("qty", 'n', "1");
  ev->RegisterVar("city", 'c', "x");
  ev->RegisterVar("stmt", 'c', "update dm_scratch set v = {city} where k = :qty");
  int messages = 0;
  ev->OnShowMessage = [&](const std::string&, const std::string&) {
    ++messages;
    return std::string();
  };
  struct Case {
    const char* expr;
    std::vector<std::string> names;  // what Varsused holds afterwards
  };
  const Case cases[] = {
      {"firesql({q},{update dm_scratch set v = 9 where k = :qty})", {"qty"}},
      {"firesql({q},stmt)", {"stmt", "city", "qty"}},
      {"sqlregvar({delete from dm_scratch where k = :qty})", {"qty"}},
      {"bulkexecute({select 'delete from dm_scratch' from dm_scratch})", {}},
      {"sqlregvar({select 1 as k from dm_scratch; delete from dm_scratch})", {}},
      {"setsequence({docno},{A})", {"docno"}},
      {"createfile({made.txt},{hi},{t})", {}},
      {"showmessage({hi},{})", {}},
      {"sendmail({<m/>})", {}},
      {"settoredis({k},{v},{w})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    ev->ClearVarsused();
    ev->Evaluate(c.expr);
    EXPECT_EQ(ev->Varsused, c.names);
  }
  EXPECT_EQ(Scalar("select count(*) from dm_scratch where k = 1 and v = 5"), "1");
  EXPECT_EQ(Scalar("select count(*) from dm_scratch"), "1");
  EXPECT_FALSE(fs::exists(folder / "made.txt"));
  EXPECT_EQ(messages, 0);

  // A plain query still runs.
  Eval("firesql({r},{select v from dm_scratch where k = :qty})");
  EXPECT_EQ(Eval("sqlget({r},{v})"), "5");
  // Out of design mode the same built-ins act.
  ev->FromDev = false;
  Eval("createfile({made.txt},{hi},{t})");
  EXPECT_TRUE(fs::exists(folder / "made.txt"));
  Eval("showmessage({hi},{})");
  EXPECT_EQ(messages, 1);
}

// In service mode writetofile writes into the services' folder, but never
// over the server's settings and secrets there.
TEST_P(FormEvalTest, WriteToFileWritesNoneOfTheServersOwnFiles) {
  TGeneralFunctions& g = dbm->gf;
  g.IsService = true;
  g.StartPath = (folder / "Quvex" / "s1").string() + "/";
  fs::create_directories(folder / "Quvex" / "s1");
  std::ofstream(folder / "Quvex" / "s1" / "fmt.txt") << "Order\n";
  for (const char* kept : {"qvapps.xml", "qvsessionkey.secret", "redisconns.xml"}) {
    SCOPED_TRACE(kept);
    std::ofstream(folder / kept) << "kept";
    Eval(std::string("writetofile({fmt.txt},{") + kept + "},{})");
    std::ifstream in(folder / kept);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "kept");
  }
  Eval("writetofile({fmt.txt},{out.txt},{})");
  std::ifstream in(folder / "out.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "Order\r\n");
}

TEST_P(FormEvalTest, FormatFileExpandsGridRows) {
  std::ofstream(folder / "fmt.txt") << "Order {remark}\n{qty} x {item}\nend {remark}\n";
  store->SubmitValue("remark", 1, "R1", "", 0, 0, 0);
  Eval("filewrite({fmt.txt},{out.txt},{})");
  std::ifstream in(folder / "out.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header field named twice takes row 2 the second time, which is empty.
  EXPECT_EQ(text, "Order R1\r\n1 x A\r\n0 x a\r\n2.5 x A\r\nend \r\n");
  EXPECT_EQ(Eval("filewrite({fmt.txt},{../escape.txt},{}) + {!}"), "!");  // outside the folder
  EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.txt"));

  // A script's Word document is an empty .docx that the Word layer opens.
  Eval("createworddoc({letters/new.docx})");
  auto doc = word::Document::Open((folder / "letters/new.docx").string(), "new.docx");
  EXPECT_EQ(doc->Xml().find("<w:body><w:p/></w:body>") != std::string::npos, true);
  EXPECT_EQ(Eval("createworddoc({../new.docx}) + {!}"), "!");
  EXPECT_FALSE(fs::exists(folder.parent_path() / "new.docx"));

  const std::string a = ev->RandomNo(), b = ev->RandomNo();
  const size_t stamp = a.size() - 8;  // the counter and the connect number close the number
  if (a.substr(0, stamp) == b.substr(0, stamp)) {
    EXPECT_EQ(a.substr(stamp, 4), "0001");
    EXPECT_EQ(b.substr(stamp, 4), "0002");
  }
  EXPECT_EQ(Eval("getsourceimage({sales},{photo},12)"), "salesphoto,12");
}

class MassUpdateTest : public FormEvalTest {
 protected:
  void SetUp() override {
    FormEvalTest::SetUp();
    if (IsSkipped()) return;
    pugi::xml_document doc;
    doc.load_string("<root><qty cat=\"field\"><a2>Order Qty</a2><a8>False</a8><a10>False</a10></qty></root>");
    provider->SetStructure("tstructs", "sorder", "Sales order", doc, false);
    Exec("INSERT INTO Qvp_AppMgr VALUES ('sorder', 'qty')");
    Exec("INSERT INTO QvpFlds (tstruct, fname, caption, readonly, hidden) VALUES ('sorder', 'qty', 'Order Qty', 'F', 'F')");
    const char* inputs[][2] = {{"changewhat", "Caption"}, {"searchstr", "qty"}, {"replacestr", "Quantity"},
                               {"readonly", "n/a"},       {"visible", "No"}};
    for (const auto& in : inputs) store->SetFieldValue(in[0], "c", "", in[1], "", 1, 0, 0, 1, 0, false);
  }
  std::string Caption() { return Scalar("SELECT caption FROM QvpFlds"); }
  std::string Summary() {
    std::ifstream in(folder / "Results.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_P(MassUpdateTest, WithoutADependencyHandlerNothingStaysOpen) {
  Eval("domassupdate()");
  EXPECT_FALSE(dbm->InTransaction());
  EXPECT_EQ(Caption(), "Order Qty");  // rolled back with the unstored form
  EXPECT_NE(Summary().find("Updating Tstruct : sorder"), std::string::npos);
  EXPECT_EQ(Summary().find("updated successfully"), std::string::npos);
}

TEST_P(MassUpdateTest, WithAHandlerTheFormIsStoredAndCommitted) {
  std::string seen;
  ev->OnCallStoreDependency = [&](pugi::xml_document& xml, const std::string& form) {
    seen = form + ":" + xml.document_element().child("qty").child_value("a2") + ":" +
           xml.document_element().child("qty").child_value("a8") + ":" +
           xml.document_element().attribute("mupd").value();
    return std::string();
  };
  Eval("domassupdate()");
  EXPECT_FALSE(dbm->InTransaction());
  EXPECT_EQ(seen, "sorder:Order Quantity:True:y");
  EXPECT_EQ(Caption(), "Order Quantity");
  EXPECT_EQ(Scalar("SELECT hidden FROM QvpFlds"), "T");
  EXPECT_EQ(Scalar("SELECT readonly FROM QvpFlds"), "F");
  EXPECT_EQ(provider->GetStructure("tstructs", "sorder", "", "")->document_element().child("qty").child_value("a2"),
            std::string("Order Quantity"));
  EXPECT_EQ(Summary(),
            "Change Management Console Update Summary\r\n************************************\r\n"
            "Updating Tstruct : sorder\r\nTstruct : sorder has been updated successfully.\r\n\r\n");

  ev->OnCallStoreDependency = [](pugi::xml_document&, const std::string&) { return std::string("stale"); };
  store->SetFieldValue("replacestr", "c", "", "Amount", "", 1, 0, 0, 1, 0, false);
  store->SetFieldValue("searchstr", "c", "", "quantity", "", 1, 0, 0, 1, 0, false);
  Eval("domassupdate()");
  EXPECT_FALSE(dbm->InTransaction());
  EXPECT_EQ(Caption(), "Order Quantity");  // the answered error rolled the form back
  EXPECT_NE(Summary().find("Error : stale"), std::string::npos);
}

// The form evaluator over the business-calculation tables as well.
class FormBizCalcTest : public FormEvalTest {
 protected:
  void SetUp() override {
    FormEvalTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../bizcalc/bizcalc");
  }
  void Stock(int id, int day, const char* pm, double qty, double value, int source = 0) {
    Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid, "
         "locid, compid, branchid, batchid, cancel) values (" + std::to_string(id) + ", 5, '2024-04-0" +
         std::to_string(day) + "', '10:0" + std::to_string(id) + "', '" + pm + "', " + std::to_string(qty) + ", " +
         std::to_string(value) + ", " + std::to_string(source) + ", 0, 0, 0, 0, 'F')");
  }
  std::string Day(int d) { return "{" + ev->DateText(EncodeDateTime(2024, 4, d)) + "}"; }
};

TEST_P(FormBizCalcTest, StockFunctionsValueTheLedger) {
  Stock(1, 1, "p", 10, 100);
  Stock(2, 2, "p", 10, 120);
  Stock(3, 3, "m", 15, 0, 77);
  Stock(4, 3, "p", 10, 300);
  const std::pair<std::string, std::string> cases[] = {
      {"getcostrate(5," + Day(2) + ",5,{w},{})", "11"},          // 220 / 20
      {"getcostrate(5," + Day(9) + ",5,{f},{})", "12"},          // the second layer after the issue of 15
      {"getcostrate(5," + Day(2) + ",5,{w},{},3,0,0)", "0"},     // company 3 has no stock
      {"getclosingstock(5," + Day(2) + ",{w},{})", "20"},
      {"Op_StockQty", "10"},
      {"Rec_StockQty", "20"},
      {"checkstock(5,0," + Day(2) + ",{},{m},5,0,{},{},{})", "T"},
      {"checkstock(5,0," + Day(2) + ",{},{m},16,0,{},{},{})", "Not enough stock on 2024-04-03"},
  };
  for (const auto& [expr, result] : cases) EXPECT_EQ(Eval(expr).substr(0, result.size()), result) << expr;
  ev->RegisterVar("onsave", 'c', "l");  // a transaction being loaded is not checked
  EXPECT_EQ(Eval("checkstock(5,0," + Day(2) + ",{},{m},16,0,{},{},{})"), "T");
  ev->SetStoreData(nullptr);  // a form rate needs the form
  EXPECT_EQ(Eval("getcostrate(5," + Day(2) + ",5,{w},{})"), "0");
}

TEST_P(FormBizCalcTest, BOMBuiltIns) {
  Exec("insert into createbom (itemid, bomaction) values (100, 'NEW')");
  Eval("explodebom()");  // the provider has no BOM definition: the request is dropped
  EXPECT_EQ(Scalar("select count(*) from createbom"), "0");

  Exec("insert into bomtree (orderno, parentid, childid, bomid, levelno, effectivedate, rstatus) "
       "values (1, 300, 31, 300, 1, '2023-06-01', '')");
  dbm->gf.SesCount = 7;
  // An item query names the host's temporary table, which the handler resolves.
  ev->OnReplaceTempTable = [](std::string s) { return s.replace(s.find("tmp_items"), 9, "bomtree"); };
  Eval("preparebom({prepbom},{select distinct bomid from tmp_items},{" + ev->DateText(EncodeDateTime(2024, 1, 1)) + "})");
  EXPECT_EQ(Scalar("select count(*) from prepbom where connectno = 7 and bomid = 300"), "2");
  EXPECT_EQ(Scalar("select max(childid) from prepbom where connectno = 7 and levelno = 2"), "31");
}

QV_ON_EVERY_ENGINE(FormEvalTest);
QV_ON_EVERY_ENGINE(FormBizCalcTest);
QV_ON_EVERY_ENGINE(MassUpdateTest);

// A form evaluator's own variables come after the session's and the
// application's: an application variable of the same name keeps its place and
// type and takes the empty value; the others are added in their order.
TEST(FormEvalVars, OwnVariablesAfterTheApplicationsOnes) {
  TGeneralFunctions gf;
  gf.AppVars = std::make_unique<TStringList>();
  gf.AppVars->Add("ActiveRow=5");
  gf.AppVars->Add("wf_status=x");
  gf.AppVarTypes = "cc";
  TDunmereEVAL ev(nullptr, gf);
  const int activeRow = ev.VarIndex("activerow");
  const int first = ev.VarIndex("op_stockqty");
  ASSERT_GE(activeRow, 0);
  EXPECT_LT(activeRow, ev.VarIndex("wf_status"));
  EXPECT_LT(ev.VarIndex("wf_status"), first);
  EXPECT_EQ(ev.GetVarValue("ActiveRow"), "0");
  EXPECT_EQ(ev.LastVarType, "c");
  EXPECT_EQ(ev.GetVarValue("WF_Status"), "");
  EXPECT_EQ(ev.GetVarValue("Op_StockQty"), "0");
  EXPECT_EQ(ev.LastVarType, "n");
  EXPECT_EQ(ev.GetVarValue("qvp_attachedfiles"), "");
  EXPECT_EQ(ev.LastVarType, "c");
  EXPECT_EQ(ev.VarIndex("nextrow"), static_cast<int>(ev.VarCount()) - 1);
  EXPECT_EQ(ev.VarIndex("activecol"), first + 6);  // ActiveRow was not added again
}

// Form and plain evaluators built one after another on a thread, whatever
// the one before left in its table (its kind's names changed, the request's
// names, a copy of another's table): each table holds the names, values and
// types one built first on a new thread holds, in the same order.
TEST(FormEvalVars, EachTableOnAThreadIsTheOneAFreshThreadBuilds) {
  struct Table {
    std::vector<std::string> names, values;
    std::string types;
    bool operator==(const Table&) const = default;
  };
  const auto tableOf = [](const TEVAL& ev) { return Table{ev.Varlist, ev.ValueList, ev.VarTypeStr}; };
  TGeneralFunctions plainGf, requestGf;
  plainGf.username = "first";
  requestGf.username = "second";
  requestGf.AppVars = std::make_unique<TStringList>();
  requestGf.AppVars->Add("ActiveRow=5");
  requestGf.AppVars->Add("sentvar=abc");
  requestGf.AppVarTypes = "cc";
  enum Kind { kForm, kPlain, kFormRequest, kCopy };
  const auto build = [&](Kind kind) -> Table {
    switch (kind) {
      case kForm: {
        TDunmereEVAL ev(nullptr, plainGf);
        Table t = tableOf(ev);
        // What the next table must not see: changed values of the kind's
        // names and of the session's, and names added after them.
        ev.RegisterVar("activerow", 'n', "7");
        ev.RegisterVar("wf_status", 'c', "approved");
        ev.RegisterVar("username", 'c', "changed");
        ev.RegisterVar("addedlater", 'c', "x");
        return t;
      }
      case kPlain: {
        TEVAL ev(nullptr, plainGf);
        Table t = tableOf(ev);
        ev.RegisterVar("plainadded", 'n', "3");
        return t;
      }
      case kFormRequest: {
        TDunmereEVAL ev(nullptr, requestGf);
        return tableOf(ev);
      }
      case kCopy: {
        TDunmereEVAL source(nullptr, plainGf);
        source.RegisterVar("copied", 'c', "y");
        TEVAL ev(nullptr, plainGf);
        ev.Assign(&source);
        return tableOf(ev);
      }
    }
    return {};
  };
  const auto fresh = [&](Kind kind) {
    Table t;
    std::thread([&] { t = build(kind); }).join();
    return t;
  };
  const Kind order[] = {kForm, kForm, kPlain, kForm, kFormRequest, kForm, kCopy, kForm, kPlain, kFormRequest, kForm};
  std::thread([&] {
    for (const Kind kind : order) {
      const Table alone = fresh(kind);
      EXPECT_EQ(build(kind), alone) << "kind " << kind;
    }
  }).join();
  const Table form = fresh(kForm);
  EXPECT_EQ(form.values[static_cast<size_t>(std::find(form.names.begin(), form.names.end(), "activerow") -
                                            form.names.begin())],
            "0");
}

// A built-in called by a host under any case of its name runs as the
// lower-case name does, on both engines' tables; an unknown name answers
// nothing and leaves the arguments' empty marks emptied.
TEST(FormEvalVars, BuiltinsAnswerTheSameUnderAnyCaseOfTheirName) {
  TGeneralFunctions gf;
  TDunmereEVAL form(nullptr, gf);
  TEVAL plain(nullptr, gf);
  struct {
    const char* name;
    const char* arg;
    const char* result;
    bool formOnly;
  } cases[] = {{"upper", "ab", "AB", false},      {"UPPER", "ab", "AB", false},
               {"Lower", "CD", "cd", false},      {"getlength", "abc", "3", true},
               {"GetLength", "abc", "3", true},   {"NoSuchBuiltin", "x", "", false}};
  for (const auto& c : cases) {
    for (TEVAL* ev : {static_cast<TEVAL*>(&form), &plain}) {
      if (c.formOnly && ev == &plain) continue;
      TParamArray params;
      params[0] = c.arg;
      params[1] = "~e~";
      std::string result;
      ev->CallFunction(c.name, params, 2, result);
      EXPECT_EQ(result, c.result) << c.name;
      EXPECT_EQ(params[1], "") << c.name;
    }
  }
}

// Form evaluators built and used at once on two threads: each sees the
// shared built-ins and the functions it registered itself, never the other
// thread's, while the other keeps registering. A registry that a
// registration wrote into would show one thread's names in the other.
TEST(FormEvalThreads, AFunctionOneEvaluatorRegistersStaysItsOwn) {
  constexpr int kRounds = 300;
  struct Side {
    const char* prefix;
    char type;
    std::vector<std::string> faults;
  };
  Side sides[2] = {{"firstside", 'n', {}}, {"secondside", 'd', {}}};
  std::atomic<int> ready{0};
  auto run = [&](Side& me, const Side& other) {
    TGeneralFunctions gf;
    auto fault = [&](const std::string& what) {
      if (me.faults.size() < 5) me.faults.push_back(what);
    };
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    // One evaluator lives through every round, growing by its own names only.
    TDunmereEVAL kept(nullptr, gf);
    const size_t shared = kept.FunctionCount();
    for (int round = 0; round < kRounds; ++round) {
      const std::string own = me.prefix + std::to_string(round);
      kept.RegisterFnc(own, me.type);
      if (kept.FunctionCount() != shared + round + 1)
        fault("kept evaluator has " + std::to_string(kept.FunctionCount()) + " records in round " +
              std::to_string(round));
      TDunmereEVAL fresh(nullptr, gf);
      if (fresh.FunctionCount() != shared) fault("a fresh evaluator starts with another's records");
      fresh.RegisterFnc(own, me.type);
      fresh.RegisterFnc("total", 'c');  // a built-in's name: the built-in stays first
      const TFunctions* mine = fresh.FindFunction(own);
      if (!mine || mine->FType != me.type) fault(own + " is not this evaluator's");
      if (!fresh.FindFunction("total") || fresh.FindFunction("total")->FType != 'n')
        fault("a registration replaced the built-in total");
      for (const TDunmereEVAL* ev : {&kept, &fresh}) {
        for (int back = 0; back <= round; back += 37) {
          const std::string theirs = other.prefix + std::to_string(back);
          if (ev->FindFunction(theirs)) fault(theirs + " leaked into the other thread");
        }
      }
      if (!fresh.Evaluate(own + "(1)") || fresh.ExpressionType != me.type)
        fault(own + "(1) evaluated as type " + std::string(1, fresh.ExpressionType) + ": " + fresh.ErrorMsg);
    }
  };
  std::thread first(run, std::ref(sides[0]), std::cref(sides[1]));
  std::thread second(run, std::ref(sides[1]), std::cref(sides[0]));
  first.join();
  second.join();
  for (const Side& side : sides)
    for (const std::string& f : side.faults) ADD_FAILURE() << side.prefix << ": " << f;
  // The shared records are as before the threads ran.
  TGeneralFunctions gf;
  TDunmereEVAL after(nullptr, gf);
  EXPECT_EQ(after.FunctionCount(), 206u);
  EXPECT_EQ(after.FindFunction("firstside0"), nullptr);
  EXPECT_EQ(after.FindFunction("secondside0"), nullptr);
}

// A report column's variables: its value, its group and grand totals and the
// totals of ten sub-total levels, registered in that order, empty (zero for
// a number); registering the column again empties them and adds none.
TEST(ColumnVars, AColumnRegistersItsValueAndTotalsInOrder) {
  for (char type : {'n', 'c'}) {
    TGeneralFunctions gf;
    TDunmereEVAL ev(nullptr, gf);
    const size_t before = ev.VarCount();
    const int index = ev.RegisterColumnVars("Amount", type);
    std::vector<std::string> want = {"amount", "groupamount", "totamount"};
    for (int n = 1; n <= 10; ++n) want.push_back("tot" + std::to_string(n) + "amount");
    ASSERT_EQ(ev.VarCount(), before + want.size()) << type;
    EXPECT_EQ(index, static_cast<int>(before)) << type;
    const std::vector<std::string> names(ev.Varlist.begin() + static_cast<long>(before), ev.Varlist.end());
    EXPECT_EQ(names, want) << type;
    const std::string blank = type == 'n' ? "0" : "";
    for (size_t i = before; i < ev.VarCount(); ++i) {
      EXPECT_EQ(ev.ValueList[i], blank) << ev.Varlist[i];
      EXPECT_EQ(ev.VarTypeStr[i], type) << ev.Varlist[i];
    }
    ev.RegisterVar("tot10amount", type, "5");
    EXPECT_EQ(ev.RegisterColumnVars("amount", type), index) << type;
    EXPECT_EQ(ev.VarCount(), before + want.size()) << type;
    EXPECT_EQ(ev.GetVarValue("Tot10Amount"), blank) << type;
  }
}

// Each of a column's names is the one any spelling of it finds, whether it
// stood in the table before (in another case) or came new, for short and
// long column names alike: none stands twice.
TEST(ColumnVars, EachNameIsTheOneAnySpellingFinds) {
  for (const char* column : {"Amount", "q1", "AVeryLongColumnNameIndeedOfSales"}) {
    TGeneralFunctions gf;
    TDunmereEVAL ev(nullptr, gf);
    const std::string lower = LowerCase(column);
    ev.RegisterVar("TOT3" + std::string(column), 'c', "x");
    ev.RegisterVar("Group" + std::string(column), 'c', "y");
    const size_t before = ev.VarCount();
    TColumnVarSlots slots;
    ev.RegisterColumnVars(column, 'n', slots);
    EXPECT_EQ(ev.VarCount(), before + 11) << column;
    std::vector<std::string> spellings = {column, "GROUP" + std::string(column), "Tot" + std::string(column)};
    for (int n = 1; n <= 10; ++n) spellings.push_back("tOt" + std::to_string(n) + column);
    for (size_t k = 0; k < spellings.size(); ++k) {
      EXPECT_EQ(ev.VarIndex(spellings[k]), slots.at[k]) << spellings[k];
      EXPECT_EQ(ev.GetVarValue(spellings[k]), "0") << spellings[k];
    }
    EXPECT_TRUE(ev.ResetColumnVars(lower, 'n', slots)) << column;
  }
}

// Emptying a column's variables again where they were noted is what
// registering them again does, and is refused, changing nothing, when the
// slots are another column's or type's, or the table is no longer the one
// they were noted in; a table replaced by one holding the same names in the
// same places, or grown since, still has them there.
TEST(ColumnVars, SlotsEmptyTheVariablesInPlaceOnlyWhereTheyStillStand) {
  TGeneralFunctions gf;
  enum Table { kKept, kGrown, kReplaced, kReplacedAlike };
  struct Case {
    const char* name;
    std::string column;
    char type;
    Table table;
    bool reset;
  } cases[] = {
      {"the same column", "amount", 'n', kKept, true},   {"any case", "AMOUNT", 'n', kKept, true},
      {"another column", "amounts", 'n', kKept, false},  {"another type", "amount", 'c', kKept, false},
      {"table replaced", "amount", 'n', kReplaced, false}, {"names added since", "amount", 'n', kGrown, true},
      {"replaced by a table alike", "amount", 'n', kReplacedAlike, true},
      {"another column of a table alike", "amounts", 'n', kReplacedAlike, false},
  };
  for (const Case& c : cases) {
    TDunmereEVAL ev(nullptr, gf);
    ev.RegisterVar("totamount", 'c', "before");  // a total that stood before the column
    TColumnVarSlots slots;
    const int index = ev.RegisterColumnVars("Amount", 'n', slots);
    EXPECT_EQ(slots.at[0], index) << c.name;
    EXPECT_EQ(slots.at[2], ev.VarIndex("totamount")) << c.name;
    if (c.table == kGrown) ev.RegisterVar("later", 'c', "z");
    if (c.table == kReplaced || c.table == kReplacedAlike) {
      TDunmereEVAL other(nullptr, gf);
      if (c.table == kReplaced) other.RegisterVar("x", 'c', "");
      else other.RegisterVar("totamount", 'c', "");
      other.RegisterColumnVars("amount", 'n');
      const uint64_t before = ev.NamesMark();
      ev.Assign(&other);
      EXPECT_NE(ev.NamesMark(), before) << c.name;
    }
    for (std::string& v : ev.ValueList) v = "9";
    TDunmereEVAL want(nullptr, gf);
    want.Assign(&ev);
    if (c.reset) want.RegisterColumnVars(c.column, c.type);
    EXPECT_EQ(ev.ResetColumnVars(c.column, c.type, slots), c.reset) << c.name;
    EXPECT_EQ(ev.Varlist, want.Varlist) << c.name;
    EXPECT_EQ(ev.ValueList, want.ValueList) << c.name;
    EXPECT_EQ(ev.VarTypeStr, want.VarTypeStr) << c.name;
  }
  // A nameless column has no variable of its own to empty.
  TDunmereEVAL ev(nullptr, gf);
  TColumnVarSlots slots;
  ev.RegisterColumnVars("", 'n', slots);
  EXPECT_FALSE(ev.ResetColumnVars("", 'n', slots));
}

}  // namespace
}  // namespace qv::testing
