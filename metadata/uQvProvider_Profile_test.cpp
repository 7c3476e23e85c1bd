// The current user's profile document and picture, stored and read back as
// files of the services' folder, on every test engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class ProfileTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/profile");
    dbm->gf.username = "alice";
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(startPath / name, std::ios::binary) << text;
  }
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(ProfileTest, AProfileAndItsPictureComeBackAsFilesOfTheFolder) {
  Write("me.png", std::string("\x89PNG\x00\x01", 6));
  Write("profile.xml", "<profile imagefile=\"me.png\" theme=\"blue\"/>");
  EXPECT_EQ(provider->SaveUserProfile("profile.xml"), "done");
  // The picture's type is recorded in the stored document.
  EXPECT_EQ(Scalar("select userprofile from qvuserprofile where username = 'alice'"),
            "<profile imagefile=\"me.png\" theme=\"blue\" imgfileext=\"png\"/>");
  std::filesystem::remove(startPath / "me.png");
  TXmlDoc back = provider->GetUserProfile();
  const std::string picture = back->document_element().attribute("imgfilename").value();
  EXPECT_TRUE(std::filesystem::equivalent(picture, startPath / "alice.png")) << picture;
  EXPECT_EQ(Read(picture), std::string("\x89PNG\x00\x01", 6));
  EXPECT_TRUE(std::filesystem::exists(startPath / "alice.xml"));
  EXPECT_EQ(std::string(back->document_element().attribute("theme").value()), "blue");

  // Saving again replaces the parts; a picture missing on disk is skipped.
  Write("profile.xml", "<profile imagefile=\"gone.jpg\" imgfileext=\"jpg\" theme=\"red\"/>");
  EXPECT_EQ(provider->SaveUserProfile("profile.xml"), "done");
  EXPECT_EQ(Scalar("select count(*) from qvuserprofile"), "1");
  EXPECT_EQ(Scalar("select count(*) from qvuserprofileimage"), "1");

  // A stored type that leads out of the folder names no picture.
  Exec("update qvuserprofile set userprofile = '<profile imgfileext=\"../../up\"/>'");
  EXPECT_EQ(XmlText(*provider->GetUserProfile()), "<profile imgfileext=\"../../up\"/>");
  EXPECT_FALSE(std::filesystem::exists(startPath.parent_path().parent_path() / "up"));
}

TEST_P(ProfileTest, FilesAreReadAndWrittenOnlyInTheServicesFolder) {
  struct Case {
    std::string file, answerStart;
  };
  const Case cases[] = {
      {"nosuch.xml", "nosuch.xml does not exists"},
      {"../outside.xml", "Profile file ../outside.xml lies outside the session's folder"},
      {"/etc/hosts", "Profile file /etc/hosts lies outside the session's folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(provider->SaveUserProfile(c.file).rfind(c.answerStart, 0), 0u) << c.file;
  Write("p.xml", "<profile imagefile=\"../../etc/passwd\"/>");
  EXPECT_NE(provider->SaveUserProfile("p.xml").find("lies outside the session's folder"), std::string::npos);
  Write("bad.xml", "<profile");
  EXPECT_NE(provider->SaveUserProfile("bad.xml"), "done");

  // Without picture rows no picture is named; a user name with a folder
  // writes nothing.
  Write("p.xml", "<profile imgfileext=\"png\"/>");
  EXPECT_EQ(provider->SaveUserProfile("p.xml"), "done");
  EXPECT_EQ(XmlText(*provider->GetUserProfile()), "<profile imgfileext=\"png\"/>");
  dbm->gf.username = "../alice";
  EXPECT_EQ(std::string(provider->GetUserProfile()->document_element().name()), "error");
}

// A profile row is its user's as the users table compares names. On
// PostgreSQL "Admin" is another person: she neither reads nor overwrites
// admin's profile. On MariaDB, whose collation ignores case, both names are
// admin and share his one profile row.
TEST_P(ProfileTest, AUserByAdminsNameInAnotherCaseHasAdminsProfileOnlyWhereTheUsersTableSaysSo) {
  const bool postgres = GetParam() == "postgre";
  Exec("insert into QVUSERS (username, actflag) values ('admin', 'T')");
  if (postgres) Exec("insert into QVUSERS (username, actflag) values ('Admin', 'T')");
  auto theme = [&](const std::string& user) {
    dbm->gf.username = user;
    TXmlDoc doc = provider->GetUserProfile();
    return std::string(doc->document_element().attribute("theme").value());
  };
  auto save = [&](const std::string& user, const std::string& colour) {
    dbm->gf.username = user;
    Write("p.xml", "<profile theme=\"" + colour + "\"/>");
    return provider->SaveUserProfile("p.xml");
  };
  ASSERT_EQ(save("admin", "blue"), "done");
  struct Case {
    std::string what, actual, postgres, mariadb;
  } const cases[] = {
      {"Admin reads", theme("Admin"), "", "blue"},
      {"Admin saves", save("Admin", "red"), "done", "done"},
      {"admin reads", theme("admin"), "blue", "red"},
      {"rows", Rows("select username, userprofile from qvuserprofile order by username"),
       "Admin|<profile theme=\"red\"/>;admin|<profile theme=\"blue\"/>;", "Admin|<profile theme=\"red\"/>;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, postgres ? c.postgres : c.mariadb) << c.what;
}

// Engines that cannot run here: the picture count with their own
// null-replacing function.
TEST_P(ProfileTest, OtherEnginesCountThePicturesInTheirOwnWay) {
  Write("p.xml", "<profile/>");
  ASSERT_EQ(provider->SaveUserProfile("p.xml"), "done");
  const std::pair<std::string, std::string> cases[] = {{"ms sql", "isnull"}, {"oracle", "nvl"}};
  for (const auto& [type, null] : cases) {
    SCOPED_TRACE(type);
    SetDialectStrings(dbm->gf, type, false);
    provider->GetUserProfile();
    EXPECT_EQ(provider->x->GetSqlText(),
              "select " + null + "(count(*),0) cnt from qvuserprofileimage where lower(username) = lower(:uname)");
  }
}

QV_ON_EVERY_ENGINE(ProfileTest);

}  // namespace
}  // namespace qv::testing
