// The quick form load end to end: qvhost serving libNexoTStruct.so, a
// client's structure whose header carries the quick-path descriptor, on
// every test engine. The order form fdord (header dc1, item grid dc2).
#include <gtest/gtest.h>


#include "base/uJson.h"
#include "services/form/FormHostTest.h"
#include "services/form/QuickFormFixture.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// The amount's default expression.
void Default(std::string& xml, const std::string& expression) {
  const size_t at = xml.find("</amount>");
  xml.insert(xml.rfind("<a9>", at), "<a13>" + expression + "</a13>");
}

class NexoTStructQuickE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
      WithDcNumbers(xml);
      Default(xml, "12.5");
      xml.insert(xml.rfind("<a9>", xml.find("</status>")), "<a13>username</a13>");
    });
  }
  // The client's copy of the form: the stored definition with `wsflds` on
  // its header.
  static std::string Client(const std::string& wsflds, const std::string& expression = "12.5") {
    std::string xml = TestDataText("/formdata/fdord.xml");
    xml.insert(xml.rfind("<a9>", xml.find("</status>")), "<a13>username</a13>");
    WithDcNumbers(xml);
    Default(xml, expression);
    xml.replace(xml.find("<fdord cat"), 6, "<fdord wsflds=\"" + wsflds + "\"");
    return xml;
  }
  std::string Quick(const std::string& wsflds, const std::string& attributes, const std::string& children = "",
                    const std::string& session = "fs1") {
    return Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" " + attributes, children, session)},
                               {"sxml", Client(wsflds)}});
  }
};

TEST_P(NexoTStructQuickE2E, ANewRecordIsAnsweredFromTheListedFieldsOfTheStoredDefinition) {
  // The client's copy says 99 for the amount: only the stored definition runs.
  const std::string sxml = Client("true~docno,amount,status~~", "99");
  const std::string answer =
      Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"0\" dcname=\"dc1\"")}, {"sxml", sxml}});
  EXPECT_TRUE(answer.find("{\"timetaken\":[{\"total\":\"") != std::string::npos) << answer;
  EXPECT_EQ(Body(answer),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"amount","v":"12.50","r":"0","t":"s"},{"n":"status","v":"admin","r":"0","t":"s"}]})"
            R"(*$*{"globalVars":[{"n":"username","v":"admin"}]})");
  // Fields outside the list are not written; an empty list writes no frame.
  EXPECT_EQ(Body(Quick("true~~~", "recordid=\"0\" dcname=\"dc1\"")), R"(*$*{"globalVars":[]})");
}

TEST_P(NexoTStructQuickE2E, TheGlobalVariablesFragmentStaysJSONWhateverTheValuesHold) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    WithDcNumbers(xml);
    xml.insert(xml.rfind("<a9>", xml.find("</remarks>")), "<a13>region</a13>");
  });
  const std::string answer =
      Quick("true~remarks~~", "recordid=\"0\" dcname=\"dc1\"", "<globalvars><region>x\"y\\z</region></globalvars>");
  const std::string body = Body(answer);
  const size_t cut = body.find("*$*");
  ASSERT_NE(cut, std::string::npos) << answer;
  EXPECT_EQ(body.substr(cut), R"(*$*{"globalVars":[{"n":"region","v":"x^^dqy\\z"}]})");
  EXPECT_TRUE(Json::accept(body.substr(cut + 3))) << body;
}

TEST_P(NexoTStructQuickE2E, OpeningBuildsTheClientsFieldsAndTheFillFieldsOfItsSelectFields) {
  const std::string answer = Quick("true~docno~~", "recordid=\"0\" dcname=\"dc1\" act=\"open\"",
                                   "<remarks>hi</remarks><customer>Alpha Stores</customer>");
  EXPECT_EQ(Body(answer),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"customer","v":"Alpha Stores","r":"0","idcol":"yes","id":"0","oldid":"0","t":"c"},)"
            R"({"n":"custcity","v":"Pune","r":"0","t":"s"},{"n":"remarks","v":"hi","r":"0","t":"s"}]})"
            R"(*$*{"globalVars":[]})");
}

TEST_P(NexoTStructQuickE2E, TheDescriptorAndTheRequestAreCheckedBeforeTheProjectOpens) {
  struct Case {
    std::string wsflds, attributes, children, session, message;
    bool timed;  // the project was open: the timing fragment leads the answer
  };
  const std::string ok = "transid=\"fdord\" recordid=\"0\" ";
  const Case cases[] = {
      // No "~": the flag reads as empty.
      {"true", ok, "", "fs1", "Quick form load Structure XML not valid...", false},
      {"~docno~~", ok, "", "fs1", "Quick form load Structure XML not valid...", false},
      {"false~docno~~", ok + "dcname=\"dc1\"", "", "fs1", "Quick form load Structure XML not valid...", false},
      {"false~docno~dc2`fga~", ok + "dcname=\"dc1\"", "", "fs1", "Quick form load Structure XML not valid...", false},
      {"true~docno~~", "recordid=\"0\"", "", "fs1", "transid tag not specified in call to webservice DoFormLoad", false},
      {"true~docno~~", "transid=\"fdord\"", "", "fs1", "recordid tag not specified in call to webservice DoFormLoad",
       false},
      {"true~docno~~", ok, "", "fs3", "User does not have access to this structure...", true},
  };
  for (const Case& c : cases) {
    const std::string answer = Call(
        "DoFormLoad", {{"xml", Request(c.attributes, c.children, c.session)}, {"sxml", Client(c.wsflds)}});
    EXPECT_EQ(Body(answer), R"({"error":[{"msg":")" + c.message + R"("}]})") << c.wsflds << " " << c.attributes;
    EXPECT_EQ(answer.starts_with("{\"timetaken\""), c.timed) << answer;
  }
  // The flag "false" passes when a requested DC occurs in the fill-grid list.
  EXPECT_EQ(Body(Quick("false~docno~dc12`fga~", "recordid=\"0\" dcname=\"dc1\"")), R"(*$*{"globalVars":[]})");
  // Without the quick descriptor the normal form load answers.
  const std::string normal =
      Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"0\"")}, {"sxml", ""}});
  EXPECT_EQ(Body(normal).find("globalVars"), std::string::npos) << normal;
}

QV_ON_EVERY_ENGINE(NexoTStructQuickE2E);

}  // namespace
}  // namespace qv::testing
