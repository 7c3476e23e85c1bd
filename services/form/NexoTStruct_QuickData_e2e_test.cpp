// The quick load data and the quick form load of a saved record end to end:
// qvhost serving libNexoTStruct.so, a client's structure whose header
// carries the quick-path descriptor, on every test engine. The order form
// fdord (header dc1, item grid dc2) with a computed field that is not saved
// ("twice") and the amount's loaded value ("oldamount").
#include <gtest/gtest.h>

#include "services/form/FormHostTest.h"
#include "services/form/QuickFormFixture.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// The order form with two fields after remarks that no table stores.
std::string OrderForm() {
  std::string xml = TestDataText("/formdata/fdord.xml");
  xml.insert(xml.find("<dc2 cat"),
             "<twice cat=\"field\"><a1>twice</a1><a2>Twice</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5>"
             "<a6>calculate</a6><a7/><a9>True</a9><a12>False</a12><a13>amount*2</a13></twice>"
             "<oldamount cat=\"field\"><a1>oldamount</a1><a2>Old amount</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
             "<a6>accept</a6><a7/><a9>True</a9><a12>False</a12></oldamount>");
  WithDcNumbers(xml);
  return xml;
}

class NexoTStructQuickDataE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) { xml = OrderForm(); });
  }
  // The client's copy: the stored definition with the quick header.
  static std::string Client(const std::string& wsflds, const std::string& nonsaveflds = "") {
    std::string xml = OrderForm();
    xml.replace(xml.find("<fdord cat"), 6,
                "<fdord wsflds=\"" + wsflds + "\"" +
                    (nonsaveflds.empty() ? std::string() : " nonsaveflds=\"" + nonsaveflds + "\""));
    return xml;
  }
  std::string Load(const std::string& attributes, const std::string& session = "fs1",
                   const std::string& wsflds = "true~docno~~", const std::string& nonsaveflds = "twice") {
    return Call("LoadData", {{"s", Request("transid=\"fdord\" " + attributes, "", session)},
                             {"sxml", Client(wsflds, nonsaveflds)}});
  }
  std::string FormLoad(const std::string& attributes, const std::string& children) {
    return Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"0\" " + attributes, children)},
                               {"sxml", Client("true~docno~~", "twice")}});
  }
};

// Every field of the form, as a client lists them to have the whole record.
const std::string kAllFields = "true~docno,customer,custcity,amount,docdate,status,remarks,twice,oldamount,item,qty~~";

// Record 101 as both quick loads answer it: the stored values, the field
// that is not saved computed from them, the "old" field with the amount as
// the store holds it.
const std::string kRecord101 =
    R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"101","r":"0","t":"s"},)"
    R"({"n":"docno","v":"A-1","r":"0","t":"s"},)"
    R"({"n":"customer","v":"Alpha Stores","r":"0","idcol":"yes","id":"1","oldid":"1","t":"c"},)"
    R"({"n":"custcity","v":"Pune","r":"0","t":"s"},{"n":"amount","v":"1500.50","r":"0","t":"s"},)"
    R"({"n":"docdate","v":"05/03/2024","r":"0","t":"s"},{"n":"status","v":"Open","r":"0","t":"s"},)"
    R"({"n":"remarks","v":"say ^^dqhi^^dq","r":"0","t":"s"},{"n":"twice","v":"3001.00","r":"0","t":"s"},)"
    R"({"n":"oldamount","v":"1500.5","r":"0","t":"s"},)"
    R"({"n":"DC2","v":"2","cr":"i1,i2","t":"dc","hasdatarows":"yes"},)"
    R"({"n":"qvp_recid2","v":"1001","r":"1","t":"s"},{"n":"qvp_recid2","v":"1002","r":"2","t":"s"},)"
    R"({"n":"item","v":"bolt","r":"1","t":"s"},{"n":"qty","v":"2.00","r":"1","t":"s"},)"
    R"({"n":"item","v":"nut ^^dqM8^^dq","r":"2","t":"s"},{"n":"qty","v":"5.00","r":"2","t":"s"}]})";

TEST_P(NexoTStructQuickDataE2E, ARecordIsLoadedWithItsComputedFieldsRefreshed) {
  const std::string answer = Load("recordid=\"101\"");
  EXPECT_TRUE(answer.find("{\"timetaken\":[{\"total\":\"") != std::string::npos) << answer;
  EXPECT_EQ(Body(answer), kRecord101);
  // The fast twin takes the same road.
  EXPECT_EQ(Body(Call("FastLoadData", {{"xml", Request("transid=\"fdord\" recordid=\"101\"")},
                                       {"sxml", Client("true~docno~~", "twice")}})),
            kRecord101);
  // Only the marked DCs are refreshed: the grid's DC leaves the header's
  // computed field as loaded (nothing).
  const std::string gridOnly = Load("recordid=\"101\"", "fs1", "true~docno~~", "qty");
  EXPECT_EQ(FieldValue(gridOnly, "twice"), "<none>") << gridOnly;
  EXPECT_EQ(FieldValue(gridOnly, "amount"), "1500.50");
}

TEST_P(NexoTStructQuickDataE2E, ASavedCalculatedFieldIsEvaluatedAgainOnlyWhenEmptyOrWhole) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml = OrderForm();
    const size_t at = xml.find("<a6>accept</a6>", xml.find("<amount "));
    xml.replace(at, 15, "<a6>calculate</a6>");
    xml.insert(xml.find("<a9>", at), "<a13>7*3</a13>");
  });
  Exec("insert into fdhdr (fdhdrid, docno, amount) values (103, 'C-3', null)");
  Exec("insert into fdhdr (fdhdrid, docno, amount) values (104, 'D-4', 0)");
  // 1500.5 is kept, 20 (a whole number) is evaluated again, 0 is kept (a
  // null column loads as 0).
  for (const auto& [id, amount] : std::vector<std::pair<std::string, std::string>>{
           {"101", "1500.50"}, {"102", "21.00"}, {"103", "0.00"}, {"104", "0.00"}})
    EXPECT_EQ(FieldValue(Load("recordid=\"" + id + "\""), "amount"), amount) << id;
  // The application variable Qvp_RefreshExpsOnLoad "FALSE" keeps every loaded value.
  const std::string kept =
      Call("LoadData", {{"s", Request("transid=\"fdord\" recordid=\"102\"",
                                      "<globalvars><Qvp_RefreshExpsOnLoad>FALSE</Qvp_RefreshExpsOnLoad></globalvars>")},
                        {"sxml", Client(kAllFields)}});
  EXPECT_EQ(FieldValue(kept, "amount"), "20.00") << kept;
}

TEST_P(NexoTStructQuickDataE2E, MemoryLoadVariablesAndConfigurationFollowWhenTheClientLacksThem) {
  project->Load("../formsvc/memvars");
  Exec("drop table if exists qvconfigdata");
  Exec("create table qvconfigdata (config_name varchar(100), input_value_json text, apply_formtransid varchar(50))");
  Exec("insert into qvconfigdata values ('limit', '5', 'fdord')");
  const std::string vars =
      "<globalvars><forms_transids>,fdord,</forms_transids><configparam_transids>,fdord,</configparam_transids>"
      "</globalvars>";
  const auto load = [&](const std::string& attributes) {
    return Body(Call("LoadData", {{"s", Request("transid=\"fdord\" recordid=\"101\" " + attributes, vars)},
                                  {"sxml", Client(kAllFields, "twice")}}));
  };
  const std::string both = load("qvvars_cached=\"f\" configdata_cached=\"f\"");
  ASSERT_TRUE(both.starts_with(kRecord101)) << both;
  EXPECT_EQ(both.substr(kRecord101.size()), "*#*[{\"lenn\":\"3\",\"regionc\":\"\"}]*#*[{\"lenn\":\"3\",\"regionc\":\"\"}]"
                                            "*#*[{\"limitn\":\"5\"}]$*${\"configdata\":{\"limit\":\"5\"}}");
  // Held by the client: nothing is computed.
  EXPECT_EQ(load("qvvars_cached=\"t\""), kRecord101);
  EXPECT_EQ(load("configdata_cached=\"f\""), kRecord101 + "$*${\"configdata\":{\"limit\":\"5\"}}");
}

TEST_P(NexoTStructQuickDataE2E, FailuresAndRecordsThatLoadNothing) {
  struct Case {
    std::string attributes, session, body;
    bool timed;  // the project was open: the timing fragment leads the answer
  };
  const Case cases[] = {
      {"recordid=\"0\"", "fs1", "", true},
      {"recordid=\"\"", "fs1", "", true},
      {"recordid=\"-4\"", "fs1", "", true},
      {"recordid=\"101\"", "fs3", R"({"error":[{"msg":"User does not have access to this structure..."}]})", true},
      {"recordid=\"101\" imagefromdb=\"maybe\"", "fs1",
       R"({"error":[{"msg":"'maybe' is not a valid boolean value"}]})", true},
  };
  for (const Case& c : cases) {
    const std::string answer = Load(c.attributes, c.session);
    EXPECT_EQ(Body(answer), c.body) << c.attributes;
    EXPECT_EQ(answer.find("{\"timetaken\"") != std::string::npos, c.timed) << answer;
  }
  EXPECT_NE(Body(Load("recordid=\"x1\"")).find("{\"error\":[{\"msg\":\""), std::string::npos);
  // Missing attributes are answered before the project opens.
  for (const auto& [request, message] : std::vector<std::pair<std::string, std::string>>{
           {"<root qvpapp=\"proj\" transid=\"fdord\" recordid=\"1\"/>", "Sessionid not specified in LoadData"},
           {"<root sessionid=\"fs1\" transid=\"fdord\" recordid=\"1\"/>",
            "qvpapp tag not specified in to loaddata webservice"},
           {"<root sessionid=\"fs1\" qvpapp=\"proj\" recordid=\"1\"/>", "transid tag not specified in parameter"},
           {"<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>", "recordid attribute not specified"}})
    EXPECT_EQ(Call("LoadData", {{"s", request}, {"sxml", Client("true~docno~~")}}),
              R"({"error":[{"msg":")" + message + R"("}]})");
  // An empty form-load flag ends the call with a fault.
  EXPECT_EQ(Call("LoadData", {{"s", Request("transid=\"fdord\" recordid=\"101\"")}, {"sxml", Client("~docno~~")}}),
            "FAULT:Quick Load Data Structure XML not valid...");
  // A failure after the form was built leaves its error-log row.
  EXPECT_EQ(Value("select actname from qverrorlog where errormsg like '%does not have access%'"), "LoadData");
}

TEST_P(NexoTStructQuickDataE2E, TheQuickFormLoadLoadsTheRecordItsKeysName) {
  const auto formLoad = [&](const std::string& attributes, const std::string& children,
                            const std::string& wsflds = kAllFields) {
    return Body(Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"0\" " + attributes, children)},
                                    {"sxml", Client(wsflds, "twice")}}));
  };
  EXPECT_EQ(formLoad("loadformdata=\"true\"", "<docno>A-1</docno>"), kRecord101);
  EXPECT_EQ(formLoad("act=\"load\"", "<docno>A-1</docno>"), kRecord101);
  // The selected build answers the fields the client listed (and what the
  // refresh needed); the grid comes with its first column.
  EXPECT_EQ(formLoad("loadformdata=\"true\"", "<docno>A-1</docno>", "true~docno,amount~~"),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"101","r":"0","t":"s"},)"
            R"({"n":"docno","v":"A-1","r":"0","t":"s"},{"n":"amount","v":"1500.50","r":"0","t":"s"},)"
            R"({"n":"twice","v":"3001.00","r":"0","t":"s"},)"
            R"({"n":"DC2","v":"2","cr":"i1,i2","t":"dc","hasdatarows":"yes"},)"
            R"({"n":"qvp_recid2","v":"1001","r":"1","t":"s"},{"n":"qvp_recid2","v":"1002","r":"2","t":"s"},)"
            R"({"n":"item","v":"bolt","r":"1","t":"s"},{"n":"item","v":"nut ^^dqM8^^dq","r":"2","t":"s"}]})");
  EXPECT_EQ(formLoad("loadformdata=\"true\"", "<docno>none</docno>"),
            R"({"error":[{"msg":"No data found for the given parameter values..."}]})");
  // act="load" with loadformdata="false" opens a new record with the
  // client's values.
  EXPECT_EQ(formLoad("act=\"load\" loadformdata=\"false\" dcname=\"dc1\"", "<docno>A-1</docno>", "true~docno~~"),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"docno","v":"A-1","r":"0","t":"s"}]}*$*{"globalVars":[]})");
  // Field elements without act and without a located record: nothing is
  // read, the client's values come back in the record's form.
  EXPECT_EQ(formLoad("", "<docno>Z-9</docno>", "true~docno~~"),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"docno","v":"Z-9","r":"0","t":"s"},{"n":"twice","v":"0.00","r":"0","t":"s"},)"
            R"({"n":"DC2","v":"0","t":"dc","hasdatarows":"no"}]})");
  // A user without access is refused before anything is read.
  EXPECT_EQ(Body(Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"0\" loadformdata=\"true\"",
                                                     "<docno>A-1</docno>", "fs3")},
                                     {"sxml", Client(kAllFields)}})),
            R"({"error":[{"msg":"User does not have access to this structure..."}]})");
}

TEST_P(NexoTStructQuickDataE2E, ARecordLoadedByAFormLoadActionIsAnsweredAsALoadedRecord) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml = OrderForm();
    xml.insert(xml.rfind("</root>"),
               "<actions><act1 apply=\"On Form Load\" localnum=\"1\"><s1 op=\"5\" task=\"load transaction\" "
               "id=\"1\"><p op=\"7\"><name>fdord</name><fieldvalues><f n=\"docno\" v=\"A-1\"/></fieldvalues></p>"
               "</s1></act1></actions>");
  });
  const std::string answer =
      Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"0\"")}, {"sxml", Client(kAllFields, "twice")}});
  EXPECT_EQ(Body(answer), kRecord101);
}

QV_ON_EVERY_ENGINE(NexoTStructQuickDataE2E);

}  // namespace
}  // namespace qv::testing
