#include <gtest/gtest.h>

#include "base/uJson.h"

#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionTestSupport.h"

namespace qv::testing {
namespace {

using SessionVars = SessionTest;

TEST_P(SessionVars, DatabaseVariablesAndConfigurationParametersAtLogin) {
  Exec("insert into qvpdef_qvvars values ('f1', '', 'sales', '', 'T', 'T', 'F')");  // login only
  Exec("insert into qvpdef_qvvars values ('f2', '', 'purch', '', 'F', 'T', 'F')");
  Exec("insert into qvpdef_qvvars values ('f3', '', ' ', 'rep1', 'F', 'T', 'T')");  // blank form
  Exec("insert into qvpdef_qvvars values ('f4', '', '', 'rep2', 'F', 'F', 'T')");
  Exec("insert into qvconfigdata values ('c1', 'x', 'abcd')");
  Exec("insert into qvconfigdata values ('c2', 'y', 'abc')");
  Exec("insert into qvconfigdata values ('c3', 'z', 'abcd')");
  Exec("insert into qvconfigdata values ('glob', '{\"a\":1,\n\"b\":2}', 'Global')");
  auto s = Opened("<root><qvprops/></root>");
  s->AddDBVariables(nullptr);
  s->GetConfigParamDetails();
  TGeneralFunctions& gf = s->dbm->gf;
  ASSERT_TRUE(gf.AppVars);
  EXPECT_EQ(gf.AppVars->Values("forms_transids"), ",purch,");
  EXPECT_EQ(gf.AppVars->Values("reports_names"), ",rep2,");
  EXPECT_EQ(gf.AppVars->Values("configparam_transids"), ",abcd,abc,");
  EXPECT_EQ(gf.AppVars->Values("glob"), "{\"a\":1,<br>\"b\":2}");
  EXPECT_EQ(gf.AppVarTypes, std::string(gf.AppVars->Count(), 'c'));
}

TEST_P(SessionVars, ParametersAndLoadFunctionsOfOneForm) {
  Exec("insert into qvconfigdata values ('p1', 'line1\nline2', 'sales')");
  Exec("insert into qvconfigdata values ('p2', 'v', 'o''x')");
  Exec("insert into qvpdef_qvvars values ('f1', '', 'sales,purch', '', 'F', 'T', 'F')");
  Exec("insert into qvpdef_qvvars values ('f2', '', 'purchase', '', 'F', 'T', 'F')");
  Exec("insert into qvpdef_qvvars values ('f3', '', 'a_c', 'r1', 'F', 'T', 'T')");
  auto s = Opened("<root><qvprops/></root>");
  EXPECT_EQ(s->GetConfigParamForFormsAndReports("sales", nullptr),
            "{\"configdata\":{\"p1\":\"line1<br>line2\"}}");
  EXPECT_EQ(s->GetConfigParamForFormsAndReports("none", nullptr), "");
  EXPECT_EQ(s->GetConfigParamForFormsAndReports("o'x", nullptr), "{\"configdata\":{\"p2\":\"v\"}}");
  // Each function of a matching row leaves its (here empty) result after "*#*".
  struct Case {
    std::string name, callfrom;
    size_t rows;
  };
  const Case cases[] = {{"purch", "tstruct", 2}, {"sales,purch", "tstruct", 0},
                        {"abc", "tstruct", 0},   {"a%c", "tstruct", 0},
                        {"a_c", "tstruct", 1},   {"x' or '1'='1", "tstruct", 0},
                        {"r1", "iview", 1},      {"sales", "other", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->dbm->gf.QvMemVars.clear();
    s->GetDBVarsForFormsAndReports(c.name, c.callfrom, nullptr);
    size_t found = 0;
    for (size_t at = s->dbm->gf.QvMemVars.find("*#*"); at != std::string::npos;
         at = s->dbm->gf.QvMemVars.find("*#*", at + 3))
      ++found;
    EXPECT_EQ(found, c.rows);
  }
}

TEST_P(SessionVars, LoginVariablesAndTheVersionGate) {
  Exec("create table qvglovar (qvglovarid numeric(15), username varchar(50), region varchar(20), "
       "since date, credit numeric(10,2), modifiedon date)");
  Exec("insert into qvglovar values (77, 'alice', 'north', null, 12.5, null)");
  Exec("insert into tstructs (name, blobno) values ('qvglo', 1)");
  Exec("insert into qvpflds (tstruct, fname, datatype) values ('qvglo', 'region', 'c')");
  Exec("insert into qvconfigdata values ('g1', 'v', 'Global')");
  struct Case {
    std::string appverno;  // "-" for no attribute
    std::string program, proceed, error;
  };
  const Case cases[] = {
      {"9.5.0.0", "9.6.0.0", "", "Error in login - Version conflict"},
      {"10.2.0.0", "11.3.0.0", "", ""},  // the form service has no step above 10.2
      {"10.2.0.0", "10.2.0.0", "", ""},
      {"", "1.0.0.0", "", "Error in login - Version conflict"},
      {"-", "11.0.0.0", "", ""},
      {"-", "", "F", "closed for the night"},
      {"-", "", "TRUE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appverno + " " + c.program + " " + c.proceed);
    auto s = Opened("<root><qvprops/></root>");
    TGeneralFunctions& gf = s->dbm->gf;
    gf.username = "alice";
    gf.exeverno = c.program;
    const std::string version = c.appverno == "-" ? "" : " appverno='" + c.appverno + "'";
    gf.AppXML = std::make_unique<pugi::xml_document>();
    gf.AppXML->load_string(("<app" + version + "><props><appvars><millions>T</millions>"
                            "<x value='1'/><y/><qvp_proceed value='" + c.proceed +
                            "'/><qvp_loginmessage value='closed for the night'/>"
                            "<qvp_lockonread value='True'/></appvars><uservars><u1/><u2/>"
                            "</uservars></props></app>").c_str());
    EXPECT_EQ(Failure([&] { s->LoadAppVars(); }), c.error);
    if (!c.error.empty()) continue;
    EXPECT_TRUE(gf.Millions);
    EXPECT_TRUE(gf.Qvp_LockOnRead);
    EXPECT_EQ(gf.AppVars->Values("x"), "1");
    EXPECT_EQ(gf.AppVars->IndexOfName("y"), 1);
    EXPECT_EQ(gf.AppVars->IndexOfName("millions"), -1);
    EXPECT_EQ(gf.UserVars->Text(), "u1\nu2\n");
    EXPECT_EQ(gf.AppVars->Values("qvglo_recordid"), "77");
    EXPECT_EQ(gf.AppVars->Values("region"), "north");
    EXPECT_EQ(gf.AppVars->IndexOfName("modifiedon"), -1);
    EXPECT_EQ(gf.AppVars->Values("g1"), "v");
    EXPECT_EQ(s->qvglo, "yes~qvglo");
    const int since = gf.AppVars->IndexOfName("since");
    const int credit = gf.AppVars->IndexOfName("credit");
    ASSERT_GE(since, 0);
    ASSERT_GE(credit, 0);
    EXPECT_EQ(gf.AppVarTypes[since], 'd');
    EXPECT_EQ(gf.AppVarTypes[credit], 'n');
    EXPECT_EQ(gf.AppVarTypes.size(), gf.AppVars->Count());
  }
}

TEST_P(SessionVars, UserChecksAndTheLoginAnswer) {
  Exec("insert into QVUSERS (username, password, ppassword, email) values ('u1', 'secret1', "
       "'secret2', 'u1@example.com')");
  Exec("insert into QVUSERS (username, email) values ('u2', '')");
  Exec("insert into QVUSERS (username, email) values ('u3', 'not-an-address')");
  auto s = Opened("<root><qvprops/></root>");
  struct Case {
    std::string user, email, answer;
  };
  const Case cases[] = {{"u1", "", "u1@example.com"},
                        {"u1", "u1@example.com", "u1@example.com"},
                        {"u1", "x@example.com", "<error>Invalid Username / email</error>"},
                        {"nobody", "", "<error>Invalid Username / email</error>"},
                        {"u2", "", "<error>email Id is not available</error>"},
                        {"u2", "a@b.c", "<error>email cannot be sent.Please contact administrator</error>"},
                        {"u3", "", "<error>Invalid Email ID</error>"}};
  for (const Case& c : cases) EXPECT_EQ(s->ValidateUser(c.user, c.email), c.answer) << c.user;
  s->dbm->gf.MobileWSFlag = true;
  EXPECT_EQ(s->ValidateUser("nobody", ""), "{\"error\":\"Invalid Username / email\"}");

  TXDS q("users", s->connection, &s->dbm->gf);
  q.SetSqlText("select * from QVUSERS where username = 'u1'");
  q.open();
  s->AddUserDetailsToJSON(q);
  ASSERT_TRUE(s->JObject);
  const std::string answer = s->JObject->dump();
  EXPECT_NE(answer.find("u1@example.com"), std::string::npos);
  EXPECT_EQ(answer.find("secret"), std::string::npos);
}

QV_ON_EVERY_ENGINE(SessionVars);

}  // namespace
}  // namespace qv::testing
