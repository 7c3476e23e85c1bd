#include "services/report/uPublishedApi.h"

#include <gtest/gtest.h>

#include "foundation/uSettings.h"
#include "services/report/uNexoIViewRestObj.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "session/uSessionKey.h"

namespace qv {
namespace {


std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(PublishedApiToken, MatchesOnlyTheDigestOfSeedNumberSeed) {
  const std::string number = "123456789012";
  const std::string good = LowerMd5("s1" + number + "s1");
  struct Case {
    std::string name, token, seed;
    bool matches;
  };
  const Case cases[] = {
      {"lower-case digest", good, "s1", true},
      {"upper-case digest", Upper(good), "s1", true},
      {"mixed case", Upper(good.substr(0, 16)) + good.substr(16), "s1", true},
      {"other seed", good, "s2", false},
      {"seed only once", LowerMd5("s1" + number), "s1", false},
      {"other number", LowerMd5("s1" "123456789013" "s1"), "s1", false},
      {"digest cut short", good.substr(0, 31), "s1", false},
      {"digest with a trailing blank", good + " ", "s1", false},
      {"empty token", "", "s1", false},
      {"digest of the empty seed", LowerMd5(number), "", true},
      {"UTF-8 seed", LowerMd5("Süd" + number + "Süd"), "Süd", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TokenMatchesSeed(c.token, c.seed, number), c.matches) << c.name;
}

TEST(PublishedApiToken, SharedNumberHasNoDefault) {
  // The services' folder of this test has no qvprops.xml.
  const std::string before = PublishedApiTokenNumber();
  SetPublishedApiTokenNumber("");
  EXPECT_EQ(PublishedApiNumber(), "");
  SetPublishedApiTokenNumber(" 999999999999 ");
  EXPECT_EQ(PublishedApiNumber(), "999999999999");
  SetPublishedApiTokenNumber(before);
}

using PublishedApiRoles = testing::ProjectTest;

TEST_P(PublishedApiRoles, ComparedAsWholeNames) {
  struct Case {
    std::string roles;
    bool isDefault;
  };
  const Case cases[] = {
      {"default", true},      {"sales,default", true}, {"sales, default ,hr", true},
      {"r1,,default", true},  {",default", true},      {"nodefaults", false},
      {"defaults", false},    {"default_user,sales", false}, {"Default", false},
      {"", false},            {",", false},
  };
  auto dbm = project->Manager();
  TQvProvider provider(dbm.get());
  for (const Case& c : cases) {
    dbm->gf.userroles = c.roles;
    EXPECT_EQ(provider.HasDefaultRole(), c.isDefault) << c.roles;
  }
}

QV_ON_EVERY_ENGINE(PublishedApiRoles);

TEST(PublishedApiText, LineBreaksBecomeBlanks) {
  struct Case {
    std::string text, flat;
  };
  const Case cases[] = {
      {"a\r\nb", "a b"},       {"a\nb\rc", "a b c"}, {"a\n\rb", "a  b"},
      {"a\r\r\nb", "a  b"},    {"\r\n", " "},        {"no breaks", "no breaks"},
  };
  for (const Case& c : cases) EXPECT_EQ(FlattenLineBreaks(c.text), c.flat) << c.text;
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(PublishedApiText, RenameKeepsPlaceAndLeavesTheObject) {
  const Json obj = Json::parse(R"({"headrow":{"a":1},"row":[{"x":"1"}],"headrowx":2})");
  EXPECT_EQ(RenameJSONKey(obj, "headrow", "metadata"), R"({"metadata":{"a":1},"row":[{"x":"1"}],"headrowx":2})");
  EXPECT_EQ(RenameJSONKey(obj, "HeadRow", "metadata"), obj.dump());
  EXPECT_TRUE(obj.contains("headrow"));
}

TEST(PublishedApiText, RequestsAreMaskedForLogs) {
  const Json body = Json::parse(
      R"({"getreport":{"token":"T0K","seed":"S33D","userauthkey":"123","project":"proj","password":"pw"}})");
  const std::string masked = MaskedJsonText(body);
  for (const char* secret : {"T0K", "S33D", "123", "pw\""}) EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
  EXPECT_NE(masked.find("\"project\":\"proj\""), std::string::npos) << masked;
}

TEST(PublishedApiAnswer, StatusAndResultForms) {
  TNexoIViewObj worker;
  struct Case {
    bool failed;
    std::string text, kind, answer;
  };
  const Case cases[] = {
      {false, R"({"row":[{"a":"x"}]})", "jsonobject", R"({"status":"success","result":{"row":[{"a":"x"}]}})"},
      {false, "{\"a\":\r\n\"x\"}", "JSONObject", R"({"status":"success","result":{"a":"x"}})"},
      {true, "ERROR: no such column\nLINE 1: select \"x\\y\"", "",
       R"({"status":"failed","result":"ERROR: no such column LINE 1: select \"x\\y\""})"},
      // A result text that is no JSON object is answered as a failure.
      {false, "not json", "jsonobject",
       R"({"status":"failed","result":"The result of the operation is not a JSON object"})"},
      {false, "[1,2]", "jsonobject",
       R"({"status":"failed","result":"The result of the operation is not a JSON object"})"},
      // Broken UTF-8 in a message still makes an answer that can be sent.
      {true, "bad \xC3 byte", "", "{\"status\":\"failed\",\"result\":\"bad \xEF\xBF\xBD byte\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(worker.StatusResultJSON(c.failed, c.text, c.kind).dump(), c.answer) << c.text;
}

}  // namespace
}  // namespace qv
