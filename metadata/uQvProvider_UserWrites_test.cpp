// Adding, changing and removing users and user groups on every test engine.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// The helpers read the tables directly instead of through the provider, so a test sees what was
// really stored. Rows puts "|" between fields and ";" after each row, and a null shows as empty
// text.
class UserWritesTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/users");
  }
  std::string Groups() { return Rows("select groupno, groupname, userroles, actflag from qvusergroups order by lower(groupname)"); }
  std::string User(const std::string& name) {
    return Rows("select password, usergroup, groupno, build, tools, workflow, actflag, email, exportstruct, "
                "importstruct, manage, isfirsttime, pwdexpdays, logintry from qvusers where username = '" + name + "'");
  }
  // Sorted by group name, so the expected text doesn't depend on the order in which the rows were
  // written.
  std::string Levels(const std::string& name) {
    return Rows("select usergroup, startdate, enddate from qvuserlevelgroups where username = '" + name +
                "' order by lower(usergroup)");
  }
  // The date of a password change differs from run to run, so only its presence is shown. Just the
  // column is lowered, so the name must be passed in lower case.
  std::string Policy(const std::string& name) {
    return Rows("select username, pwdchange, case when pwdchangedate is null then 'no date' else 'dated' end, "
                "prevpwds from qvuserspwdpolicy where lower(username) = '" + name + "'");
  }
  // The trace holds none of the texts.
  void ExpectNotTraced(std::initializer_list<const char*> texts) {
    for (const auto& line : dbm->gf.DoDebug.tracefile.Items())
      for (const char* text : texts) EXPECT_EQ(line.find(text), std::string::npos) << line;
  }
  // Turns an exception into its text, so that a case table can hold refusals and successes side by
  // side. The result of the work is dropped; a test that needs it checks it inside the function it
  // passes.
  static std::string Failure(const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

TEST_P(UserWritesTest, AGroupIsAddedOnceInAnyCaseAndUpdatedByItsName) {
  struct Case {
    std::string name, roles, answer;
  };
  // "CLERKS" collides with "clerks" although the case differs. The name with quotes and SQL words
  // is new and must be stored as it stands.
  const Case cases[] = {
      {"CLERKS", "x", "Usergroup already exists"},
      {"o'x", "x", "Usergroup already exists"},
      {"x' or '1'='1", "a,b", "success"},
      {"night", "", "success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(provider->AddUserGroup(c.name, c.roles, "ignored", "T"), c.answer);
  }
  // Both groups were added with the flag T, so the F in the rows below shows that the update
  // reached them, and that it reached no other row.
  EXPECT_EQ(provider->UpdateUserGroup("night", "sales,rev", "", "F"), "success");
  EXPECT_EQ(provider->UpdateUserGroup("x' or '1'='1", "c", "", "F"), "success");
  // Added groups have number 0, and the update leaves the number alone. The rows of "clerks" and
  // "o'x" are unchanged after their refused additions.
  EXPECT_EQ(Groups(),
            "1|clerks|Sales,rev|T;4|empty||T;2|Managers|default,c|T;0|night|sales,rev|F;3|o'x|axb|T;"
            "0|x' or '1'='1|c|F;");
  // A database failure is answered as itself.
  Exec("drop table qvusergroups");
  EXPECT_NE(provider->AddUserGroup("new", "", "", "T").find("qvusergroups"), std::string::npos);
  EXPECT_NE(provider->UpdateUserGroup("new", "", "", "T").find("qvusergroups"), std::string::npos);
}

TEST_P(UserWritesTest, AGroupsMessageTableGoesWithTheLastGroupOfItsNumber) {
  // The digit is the group number: "first" and "second" are both added with number 0, and "o'x"
  // has number 3.
  for (const char* table : {"msgs0", "msgs3"}) Exec(std::string("create table ") + table + " (id numeric(5))");
  provider->AddUserGroup("first", "", "", "T");
  provider->AddUserGroup("second", "", "", "T");
  struct Case {
    std::string group, answer;
    bool msgs0, msgs3;  // the tables afterwards
  };
  // The cases build on one another. Removing "first" must leave msgs0 because "second" shares its
  // number; removing "second" then drops it. An unknown group is answered with success and changes
  // no table.
  const Case cases[] = {
      {"clerks", "Since this role has been assigned to users, it can't be deleted", true, true},
      {"first", "success", true, true},  // "second" still has number 0
      {"second", "success", false, true},
      {"o'x", "success", false, false},
      {"nosuch", "success", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // The refusal for "clerks" arrives as an exception, so the inner comparison is never reached
    // and Failure returns the message. The other groups return their answer normally, and the
    // inner comparison checks it.
    EXPECT_EQ(Failure([&] { EXPECT_EQ(provider->RemoveUserGroup(c.group), c.answer); }),
              c.answer == "success" ? "no failure" : c.answer);
    EXPECT_EQ(provider->TableFound("msgs0"), c.msgs0);
    EXPECT_EQ(provider->TableFound("msgs3"), c.msgs3);
  }
  EXPECT_EQ(Groups(), "1|clerks|Sales,rev|T;4|empty||T;2|Managers|default,c|T;");
}

TEST_P(UserWritesTest, AnAddedUserHasItsRowLevelGroupsAndPolicyRowTogether) {
  KeepTrace();
  // Builds a request that is complete except for the part passed in, which lets each case vary the
  // level groups or add an element such as pwdexpdays. The flags are given in lower case on
  // purpose; they are expected back as T and F.
  auto request = [](const std::string& ug) {
    return ParseXmlText("<u><usergroup>clerks</usergroup><pwd>pw-dan-1</pwd><build>t</build><tools>f</tools>"
                        "<workflow>t</workflow><act>t</act><mailid>dan@example.com</mailid><exp>F</exp>"
                        "<imp>T</imp><manage>F</manage>" + ug + "</u>");
  };
  // A child without USERGROUP is skipped; an empty date is stored as null.
  const std::string levels =
      "<ug><a><USERGROUP>clerks</USERGROUP><STARTDATE>05/02/2026</STARTDATE><ENDDATE></ENDDATE></a>"
      "<b><STARTDATE>01/01/2026</STARTDATE></b>"
      "<c><USERGROUP>Managers</USERGROUP><STARTDATE></STARTDATE><ENDDATE>31/12/2026</ENDDATE></c></ug>";
  EXPECT_EQ(provider->AddUser("dan", request(levels)->document_element()), "success");
  // The T before the 0 is isfirsttime, and the 0 is the pwdexpdays the request leaves out. The
  // last field, logintry, stays null.
  EXPECT_EQ(User("dan"), "pw-dan-1|clerks|0|T|F|T|T|dan@example.com|F|T|F|T|0|;");
  // Dates are read with the day first: 05/02/2026 is stored as 5 February.
  EXPECT_EQ(Levels("dan"), "clerks|2026-02-05 00:00:00|;Managers||2026-12-31 00:00:00;");
  EXPECT_EQ(Policy("dan"), "dan|N|dated|;");
  ExpectNotTraced({"pw-dan-1"});

  struct Case {
    std::string name, ug, failure;
  };
  // An empty ug is refused, whereas a request without any ug is accepted, as the administrator's
  // below shows. The date 31/02/2026 has the right form but no such day exists, so that addition
  // fails only when its level group is written.
  const Case cases[] = {
      {"ALICE", levels, "Username already exists"},
      {"eve", "<ug/>", "Usergroups is not assigned to this user"},
      // A failure after the user row leaves nothing behind.
      {"eve", "<ug><a><USERGROUP>clerks</USERGROUP><STARTDATE>31/02/2026</STARTDATE></a></ug>",
       "'31/02/2026' is not a valid date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.ug);
    EXPECT_EQ(Failure([&] { provider->AddUser(c.name, request(c.ug)->document_element()); }), c.failure);
  }
  // Joins the rows of all three tables, so a single comparison shows that neither failed attempt
  // for "eve" left anything.
  EXPECT_EQ(User("eve") + Levels("eve") + Policy("eve"), "");
  // The refused "ALICE" must not have overwritten the row of "alice".
  EXPECT_EQ(User("alice"), "pw-alice-secret|clerks|0|T|F|T|T|alice@example.com|F|T|F|F|30|0;");

  // The administrator gets no policy row; without ug no level group.
  EXPECT_EQ(provider->AddUser("admin", request("<pwdexpdays>9</pwdexpdays>")->document_element()), "success");
  EXPECT_EQ(User("admin"), "pw-dan-1|clerks|0|T|F|T|T|dan@example.com|F|T|F|T|9|;");
  EXPECT_EQ(Levels("admin") + Policy("admin"), "");
}

// The cases run in order on the same user, so every expected state follows from the one before;
// after a refusal it is the same as before.
TEST_P(UserWritesTest, AnUpdateChangesThePasswordAndItsHistoryOnlyWhenOneIsGiven) {
  KeepTrace();
  // Sets how many earlier passwords are remembered and refused; the number also appears in the
  // refusal text.
  dbm->gf.pwdprevnos = 3;
  auto request = [](const std::string& attrs, const std::string& pwd, const std::string& ug) {
    return ParseXmlText("<u" + attrs + "><usergroup>Managers</usergroup>" + pwd +
                        "<build>f</build><tools>t</tools><workflow>x</workflow><act>f</act><mailid>a@b.c</mailid>"
                        "<exp>T</exp><imp>F</imp><manage>T</manage><pwdexpdays>15</pwdexpdays>" + ug + "</u>");
  };
  const std::string oneLevel = "<ug><r><USERGROUP>Managers</USERGROUP><STARTDATE>01/06/2026</STARTDATE></r></ug>";
  // The columns between password and logintry, which are the same after every case because each
  // request carries the same profile. An update stores build and tools in upper case but workflow
  // and act as given, hence the "x" and the small "f".
  const std::string flags = "|Managers|0|F|T|x|f|a@b.c|T|F|T|F|15|";
  struct Case {
    std::string label, attrs, pwd, ug, failure, user, levels, policy;
  };
  // "bb22" is refused because the history holds "BB22": the comparison ignores case. When
  // "pw-new-1" is accepted, the full history drops its oldest entry: "aa11,BB22,cc33" becomes
  // "BB22,cc33,pw-new-1". The reset by the administrator accepts "cc33" although it is in that
  // history, sets pwdchange to Y and puts logintry back to 0.
  const Case cases[] = {
      {"profile only: password, history and the change's date kept", "", "", oneLevel, "",
       "pw-alice-secret" + flags + "4;", "Managers|2026-06-01 00:00:00|;", "alice|N|no date|aa11,BB22,cc33;"},
      {"a repeated password is refused and nothing changes", "", "<pwd>bb22</pwd>", "", 
       "New password should not be same as last 3 passwords",
       "pw-alice-secret" + flags + "4;", "Managers|2026-06-01 00:00:00|;", "alice|N|no date|aa11,BB22,cc33;"},
      {"an empty ug is refused", "", "<pwd>pw-new-1</pwd>", "<ug/>", "Usergroups is not assigned to this user",
       "pw-alice-secret" + flags + "4;", "Managers|2026-06-01 00:00:00|;", "alice|N|no date|aa11,BB22,cc33;"},
      {"a failure after the user row rolls it back", "", "<pwd>pw-new-1</pwd>",
       "<ug><r><USERGROUP>x</USERGROUP><ENDDATE>soon</ENDDATE></r></ug>", "'soon' is not a valid date",
       "pw-alice-secret" + flags + "4;", "Managers|2026-06-01 00:00:00|;", "alice|N|no date|aa11,BB22,cc33;"},
      {"a new password joins the history; no ug leaves no level group", "", "<pwd>pw-new-1</pwd>", "", "",
       "pw-new-1" + flags + "4;", "", "alice|N|dated|BB22,cc33,pw-new-1;"},
      {"the administrator's reset skips the check and keeps the history", " changebyadmin=\"YES\"",
       "<pwd>cc33</pwd>", "", "", "cc33" + flags + "0;", "", "alice|Y|dated|BB22,cc33,pw-new-1;"},
  };
  // A count other than 0 is needed to tell an update that keeps logintry from the reset that
  // clears it.
  Exec("update qvusers set logintry = 4 where username = 'alice'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Failure([&] { provider->UpdateUser("alice", request(c.attrs, c.pwd, c.ug)->document_element()); }),
              c.failure.empty() ? "no failure" : c.failure);
    EXPECT_EQ(User("alice"), c.user);
    EXPECT_EQ(Levels("alice"), c.levels);
    EXPECT_EQ(Policy("alice"), c.policy);
  }
  ExpectNotTraced({"pw-new-1", "pw-alice-secret", "aa11", "cc33"});
}

// The second request repeats the password the first one set and still succeeds, because no history
// is kept for this user. After both calls the flag is N, with no date and no earlier passwords.
TEST_P(UserWritesTest, TheAdministratorsPolicyRowHoldsOnlyTheFlag) {
  dbm->gf.pwdprevnos = 3;
  Exec("insert into qvusers (username, password, usergroup) values ('admin', 'pw-a', 'Managers')");
  for (const char* attrs : {" changebyadmin=\"yes\"", ""}) {
    auto request = ParseXmlText(std::string("<u") + attrs + "><pwd>pw-b</pwd></u>");
    EXPECT_EQ(provider->UpdateUser("admin", request->document_element()), "success");
  }
  EXPECT_EQ(Policy("admin"), "admin|N|no date|;");
  // The request has no pwdexpdays element, and 0 is stored for it.
  EXPECT_EQ(Rows("select password, isfirsttime, pwdexpdays from qvusers where username = 'admin'"), "pw-b|F|0;");
}

// A name the users table takes as a user's is no new user: on MariaDB its
// collation takes "alice " and "adam" as names of alice and ädam; on both
// engines letter case counts too, in any alphabet. A change or removal of
// ans touches no other user, not anß whom MariaDB's collation takes as
// equal.
TEST_P(UserWritesTest, ANameTheUsersTableTakesAsAUsersIsNoNewUserAndNamesOnlyHim) {
  // Every engine in the run other than "postgre" is expected to follow the MariaDB collation.
  const bool my = GetParam() != "postgre";
  Exec("insert into qvusers (username, password, usergroup) values ('anß', 'pw-anss', 'clerks'), "
       "('ans', 'pw-ans', 'clerks'), ('ädam', 'pw-adam', 'clerks')");
  // Each user added or changed here gets "pw-new", so the rows with that password can be counted
  // at the end.
  auto request = [] {
    return ParseXmlText("<u><usergroup>clerks</usergroup><pwd>pw-new</pwd><ug><a><USERGROUP>clerks</USERGROUP></a>"
                        "</ug></u>");
  };
  struct Case {
    std::string name;
    bool refused;
  } const cases[] = {
      {"ALICE", true}, {"ÄDAM", true}, {"alice ", my}, {"adam", my}, {"ann", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Failure([&] { provider->AddUser(c.name, request()->document_element()); }),
              c.refused ? "Username already exists" : "no failure");
  }
  // "ans" first gets "pw-new" and is then removed, so neither its old nor its new password may
  // appear below. If the update or the removal also matched "anß", "pw-anss" would be missing.
  EXPECT_EQ(provider->UpdateUser("ans", request()->document_element()), "success");
  EXPECT_EQ(provider->RemoveUser("ans"), "success");
  // On MariaDB "ann" is the only user added, which leaves one "pw-new". On PostgreSQL "alice " and
  // "adam" are new users as well, which makes three.
  EXPECT_EQ(Rows("select password from qvusers where password in ('pw-anss', 'pw-ans', 'pw-new') order by password"),
            my ? "pw-anss;pw-new;" : "pw-anss;pw-new;pw-new;pw-new;");
}

TEST_P(UserWritesTest, ARemovedUserLosesItsRowAndLevelGroupsButNotItsPolicyRow) {
  // The second name matches no user and is still answered with success. If it were read as a
  // condition, "o'x" would be gone too, which the list of remaining users below rules out.
  for (const std::string name : {"alice", "x' or '1'='1"}) EXPECT_EQ(provider->RemoveUser(name), "success");
  EXPECT_EQ(User("alice") + Levels("alice"), "");
  EXPECT_EQ(Policy("alice"), "alice|N|no date|aa11,BB22,cc33;");
  EXPECT_EQ(Rows("select username from qvusers"), "o'x;");
  Exec("drop table qvusers");
  // A database error is returned as the answer instead of being thrown, so the text can be
  // searched directly.
  EXPECT_NE(provider->RemoveUser("o'x").find("qvusers"), std::string::npos);
}

QV_ON_EVERY_ENGINE(UserWritesTest);

}  // namespace
}  // namespace qv::testing
