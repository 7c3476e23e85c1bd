// The password history check and the list-view control entries on every
// test engine.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class UsersTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/users");
  }
};

TEST_P(UsersTest, APasswordRepeatingTheHistoryIsRefusedAndANewOneJoinsIt) {
  struct Case {
    std::string user;
    int keep;
    std::string pwd;
    bool accepted;
    std::string history;  // prev_pwds afterwards
  };
  const Case cases[] = {
      {"alice", 3, "bb22", false, "-"},  // case does not count
      {"ALICE", 3, "dd44", true, "BB22,cc33,dd44"},
      {"alice", 5, "dd44", true, "aa11,BB22,cc33,dd44"},
      {"bob", 3, "p3", true, "p1,p2,p3"},  // the history ends at its first empty item
      {"bob", 3, "p2", false, "-"},
      {"carol", 3, "q9", true, "q2,q3,q4,q5,q9"},  // only one goes per change
      {"nobody", 3, "n1", true, "n1"},
      {"o'x", 3, "n1", true, "n1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + " " + c.pwd);
    dbm->gf.pwdprevnos = c.keep;
    provider->prev_pwds = "-";
    EXPECT_EQ(provider->CheckPrevPwds(c.pwd, c.user), c.accepted);
    EXPECT_EQ(provider->prev_pwds, c.history);
  }
  // Passwords never reach the trace.
  KeepTrace();
  provider->CheckPrevPwds("secret-new", "alice");
  for (const auto& line : dbm->gf.DoDebug.tracefile.Items()) {
    EXPECT_EQ(line.find("secret-new"), std::string::npos) << line;
    EXPECT_EQ(line.find("aa11"), std::string::npos) << line;
  }
}

TEST_P(UsersTest, HiddenAndDisabledListViewButtonsBecomeAccessEntries) {
  struct Case {
    std::string buttons, entries, error;
  };
  const Case cases[] = {
      {"<e/>", "<v/>", ""},
      {"<e><new view=\"false\" enable=\"false\"/><edit view=\"true\" enable=\"false\"/>"
       "<del view=\"False\" enable=\"true\"/><print/></e>",
       "<v><old/><new c=\"b\" a=\"h\"/><edit c=\"b\" a=\"d\"/></v>", ""},
  };
  for (const Case& c : cases) {
    auto e = ParseXmlText(c.buttons);
    auto v = ParseXmlText(c.entries == "<v/>" ? "<v/>" : "<v><old/></v>");
    EXPECT_EQ(provider->AddListViewControlDetails(e->document_element(), v->document_element()), c.error);
    EXPECT_EQ(XmlText(*v), c.entries);
  }
}

QV_ON_EVERY_ENGINE(UsersTest);

}  // namespace
}  // namespace qv::testing
