// The file and folder functions of a stored script, end to end through
// qvhost on every test engine, on names the request sets: none of them
// reads, writes, moves or removes anything of the server's folders (the
// per-call folders and every other session's files in them, what the host
// serves and reads its pages from, the upgrade's material), whole or inside,
// while the services' folder beside them stays the scripts'.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/uStrUtils.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class ScriptFoldersE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Each function on the request's remarks (and city, where it takes two names).
    const std::map<std::string, std::string> scripts = {
        {"createfile", "createfile(remarks, {PLANTED}, {true})"},
        {"removefile", "removefile(remarks)"},
        {"clonefile", "clonefile(remarks, custcity, {})"},
        {"xcopyfile", "xcopyfile(remarks, custcity, {false})"},
        {"clonedir", "clonedir(remarks, custcity)"},
        {"xcopydir", "xcopydir(remarks, custcity)"},
        {"deletedir", "deletedir(remarks)"},
    };
    std::string actions;
    for (const auto& [name, line] : scripts)
      actions += "<" + name + " localnum=\"1\">" + Script(line) + "</" + name + ">";
    StoreOrderForm(actions);
    for (const auto& [file, text] : kServerFiles) Write(file, text);
    Write("Quvex/fs1/mine.txt", "MINE");
    Write("Quvex/fs1/docs/a.txt", "A");
  }
  void Write(const std::string& file, const std::string& text) const {
    const fs::path path = fs::path(folder) / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Every file below the services' folder but in fs1's own session folder,
  // and its text.
  std::map<std::string, std::string> ServerFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string relative = fs::relative(entry.path(), folder).generic_string();
      if (!entry.is_regular_file() || relative.starts_with("Quvex/fs1/")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
  std::string Run(const std::string& function, const std::string& first, const std::string& second) {
    return Body(Remote(FormAction(function), "<varlist><row><remarks>" + first + "</remarks><custcity>" + second +
                                                 "</custcity></row></varlist>"));
  }

  // What the server keeps in its folders: another session's files and kept
  // report run, the served proxy script, a page, the upgrade's scripts.
  const std::map<std::string, std::string> kServerFiles = {
      {"Quvex/fs3/theirs.txt", "THEIRS"},
      {"MobileLog/sess1/demo/salesreport.xml", "<report/>"},
      {"web/js/serverfunctions.js", "PROXY"},
      {"templates/ReverseString.html", "PAGE"},
      {"QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mysql_UpgradeScripts_1.sql", "SQL"},
      {"Patches/ScriptsForUpgrade/a.sql", "SQL"},
  };
};

// Folders × file functions: the server's folders as they were, and nothing
// of theirs in the session's own folder.
TEST_P(ScriptFoldersE2E, NoFileFunctionReachesTheServersFolders) {
  const std::map<std::string, std::string> before = ServerFiles();
  struct Case {
    std::string function, first, second;
    std::string mine;  // a file of fs1's folder the call must not make ("" for none)
  } const cases[] = {
      // Written into.
      {"createfile", "../../web/planted.html", "", ""},
      {"createfile", "../../templates/planted.html", "", ""},
      {"createfile", "../../QvpDefStructs/planted.xml", "", ""},
      {"createfile", "../../Patches/ScriptsForUpgrade/planted.sql", "", ""},
      {"createfile", "../fs3/planted.txt", "", ""},
      {"clonefile", "mine.txt", "../../web/planted.html", ""},
      {"clonefile", "mine.txt", "../../QvpDefStructs/MySQL/planted.xml", ""},
      {"xcopyfile", "mine.txt", "../../templates/ReverseString.html", ""},
      {"clonedir", "docs", "../../web/docs", ""},
      {"xcopydir", "docs", "../../QvpDefStructs/MySQL", ""},
      // Moved, copied or removed away.
      {"xcopyfile", "../../templates/ReverseString.html", "moved.html", "moved.html"},
      {"xcopyfile", "../../web/js/serverfunctions.js", "moved.js", "moved.js"},
      {"clonefile", "../../QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mysql_UpgradeScripts_1.sql", "up.sql",
       "up.sql"},
      {"removefile", "../../templates/ReverseString.html", "", ""},
      {"clonedir", "../../templates", "pages", "pages/ReverseString.html"},
      {"xcopydir", "../../web/js", "js", "js/serverfunctions.js"},
      // The per-call folders whole, and the folders holding them.
      {"deletedir", "..", "", ""},
      {"deletedir", "../../Quvex", "", ""},
      {"deletedir", "../../MobileLog", "", ""},
      {"deletedir", "../..", "", ""},
      {"deletedir", "../../web", "", ""},
      {"deletedir", "../../QvpDefStructs", "", ""},
      {"xcopydir", "../../MobileLog", "../../ML3", ""},
      {"xcopydir", "..", "../../Q2", ""},
      {"xcopydir", "../../Quvex", "gathered", "gathered/fs3/theirs.txt"},
      {"clonefile", "../../MobileLog/sess1/demo/salesreport.xml", "theirs.xml", "theirs.xml"},
  };
  const fs::path own = fs::path(folder) / "Quvex" / "fs1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function + "(" + c.first + ", " + c.second + ")");
    const std::string answer = Run(c.function, c.first, c.second);
    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;  // reported to the trace only
    EXPECT_EQ(ServerFiles(), before);
    if (!c.mine.empty()) {
      EXPECT_FALSE(fs::exists(own / c.mine));
    }
    EXPECT_TRUE(fs::is_regular_file(own / "mine.txt"));
  }
}

// The same functions still work in the session's own folder and in the
// services' folder beside the server's.
TEST_P(ScriptFoldersE2E, TheFileFunctionsWorkBesideTheServersFolders) {
  const fs::path own = fs::path(folder) / "Quvex" / "fs1";
  Run("createfile", "made.txt", "");
  EXPECT_TRUE(fs::is_regular_file(own / "made.txt"));
  Run("clonefile", "mine.txt", "../../Shared/copy.txt");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "Shared" / "copy.txt"));
  Run("clonedir", "docs", "../../Shared/docs");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "Shared" / "docs" / "a.txt"));
  Run("xcopydir", "docs", "docs2");
  EXPECT_TRUE(fs::is_regular_file(own / "docs2" / "a.txt"));
  Run("deletedir", "../../Shared", "");
  EXPECT_FALSE(fs::exists(fs::path(folder) / "Shared"));
  Run("deletedir", "docs2", "");
  EXPECT_FALSE(fs::exists(own / "docs2"));
}

QV_ON_EVERY_ENGINE(ScriptFoldersE2E);

}  // namespace
}  // namespace qv::testing
