// The gate for files a request names, over a services folder laid out as the
// services leave it: what a session's request reaches, and what no name,
// path form or link reaches.
#include "foundation/uRequestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class RequestFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / testing::UniqueName("qvreqfiles");
    services = base / "services";
    for (const char* file :
         {"qvapps.xml", "qvsessionkey.secret", "site.css", "Quvex/s1/notes.txt", "Quvex/s1/sub/a.txt",
          "Quvex/s1/0123456789abcdef0123456789abcdef.txt", "Quvex/s1/dbpwd.txt", "Quvex/s1/server.key",
          "Quvex/s1/host.log", "Quvex/s1/QVPROPS.XML", "Quvex/s2/other.txt", "Quvex/ann/20240101120000000123.txt",
          "MobileLog/s1/M_01_01_2024_120000000.txt", "MobileLog/s2/demo/rep.xml", "log/SesKeyInfo_s2.txt",
          "Errorslog/QuvexWeb/s2/ann_s2_1.log", "FastPrintFiles/x.pdf"})
      Write(services / file);
    Write(base / "outside.txt");
    fs::create_symlink(services / "qvsessionkey.secret", services / "Quvex/s1/secret.txt");
    fs::create_symlink(services / "Quvex/s1/0123456789abcdef0123456789abcdef.txt", services / "Quvex/s1/key.txt");
    fs::create_symlink(services / "Quvex/s2", services / "Quvex/s1/theirs");
    g.exepath = services.string();
    g.StartPath = (services / "Quvex/s1").string() + "/";
    g.SessionId = "s1";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  static void Write(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  // The gate's path relative to the services folder, or its refusal.
  std::string Gate(const std::string& name, TFileReach reach = TFileReach::Session) {
    try {
      return fs::path(RequestFile(g, name, "The file", reach)).lexically_relative(services).generic_string();
    } catch (const QvException& e) {
      return e.what();
    }
  }

  fs::path base, services;
  TGeneralFunctions g;
};

TEST_F(RequestFilesTest, ARequestReachesOnlyItsSessionsOwnFiles) {
  const std::string session = (services / "Quvex/s1").string();
  const std::string outside = " lies outside the session's folder";
  const std::string own = " is one of the server's own files";
  const std::string longName(256, 'n');
  struct Case {
    std::string name, answer;
  } const cases[] = {
      {"notes.txt", "Quvex/s1/notes.txt"},
      {"sub\\a.txt", "Quvex/s1/sub/a.txt"},
      {session + "/notes.txt", "Quvex/s1/notes.txt"},
      {"new.csv", "Quvex/s1/new.csv"},  // a file to write need not exist
      {"sub/../notes.txt", "Quvex/s1/notes.txt"},
      // Out of the folder, by any path form or link.
      {"../../qvsessionkey.secret", "The file ../../qvsessionkey.secret" + outside},
      {"..\\..\\qvapps.xml", "The file ..\\..\\qvapps.xml" + outside},
      {"../s2/other.txt", "The file ../s2/other.txt" + outside},
      {"theirs/other.txt", "The file theirs/other.txt" + outside},
      {"secret.txt", "The file secret.txt" + outside},
      {(services / "site.css").string(), "The file " + (services / "site.css").string() + outside},
      {(base / "outside.txt").string(), "The file " + (base / "outside.txt").string() + outside},
      {"/etc/hostname", "The file /etc/hostname" + outside},
      {"", "The file " + outside},
      {" ", "The file  " + outside},
      {".", "The file ." + outside},
      {longName, "The file name is longer than 255 bytes"},
      // Inside it, but the server's own: a key marker, a link to one, a log.
      {"0123456789abcdef0123456789abcdef.txt", "The file 0123456789abcdef0123456789abcdef.txt" + own},
      {"key.txt", "The file key.txt" + own},
      {"host.log", "The file host.log" + own},
      // What the session keeps there is its own, whatever its name.
      {"QVPROPS.XML", "Quvex/s1/QVPROPS.XML"},
      {"dbpwd.txt", "Quvex/s1/dbpwd.txt"},
      {"server.key", "Quvex/s1/server.key"},
  };
  for (const Case& c : cases) EXPECT_EQ(Gate(c.name), c.answer) << c.name;
}

// A stored definition's script works in the services' folder, but never on
// the server's own files nor in another session's or user's folder.
TEST_F(RequestFilesTest, AScriptReachesTheServicesFolderButNotWhatTheServerKeeps) {
  const std::string own = " is one of the server's own files";
  struct Case {
    std::string name, answer;
  } const cases[] = {
      {"notes.txt", "Quvex/s1/notes.txt"},
      {"../../site.css", "site.css"},
      {"../../Docs/new.txt", "Docs/new.txt"},
      {"../../qvsessionkey.secret", "The file ../../qvsessionkey.secret" + own},
      {"../../qvapps.xml", "The file ../../qvapps.xml" + own},
      {"../s2/other.txt", "The file ../s2/other.txt" + own},
      {"theirs/other.txt", "The file theirs/other.txt" + own},
      {"../ann/20240101120000000123.txt", "The file ../ann/20240101120000000123.txt" + own},
      {"../../MobileLog/s2/demo/rep.xml", "The file ../../MobileLog/s2/demo/rep.xml" + own},
      {"../../MobileLog/s1/M_01_01_2024_120000000.txt", "The file ../../MobileLog/s1/M_01_01_2024_120000000.txt" + own},
      {"../../log/SesKeyInfo_s2.txt", "The file ../../log/SesKeyInfo_s2.txt" + own},
      {"../../Errorslog/QuvexWeb/s2/ann_s2_1.log", "The file ../../Errorslog/QuvexWeb/s2/ann_s2_1.log" + own},
      {"../../FastPrintFiles/x.pdf", "The file ../../FastPrintFiles/x.pdf" + own},
      {"../../quvex/s2/x.txt", "The file ../../quvex/s2/x.txt" + own},
      {"../../../outside.txt", "The file ../../../outside.txt lies outside the services' folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(Gate(c.name, TFileReach::Services), c.answer) << c.name;
}

// The server's folders are out of reach of every name, whole or inside: the
// per-call folders (a call's own session folder excepted), what the host
// serves and reads its pages from, the upgrade's material, and a folder
// that holds any of them or the server's key markers or logs.
TEST_F(RequestFilesTest, NoNameReachesTheServersFolders) {
  for (const char* file : {"web/js/serverfunctions.js", "templates/ReverseString.html",
                           "QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mysql_UpgradeScripts_1.sql",
                           "Patches/ScriptsForUpgrade/a.sql", "upgrade00100001/step.xml",
                           "postgre_ImpStruct_10.0/a.xml", "Docs/plain.txt", "scripts/Quvex/s9/x.txt",
                           "Quvex/s1/traced/20240101120000000123.txt", "Quvex/s1/docs/a.txt"})
    Write(services / file);
  const std::string own = " is one of the server's own files";
  struct Case {
    std::string name, answer;
  } const cases[] = {
      // The per-call folders whole, and the services' folder that holds them.
      {"..", "The file .." + own},
      {"../", "The file ../" + own},
      {"../../Quvex", "The file ../../Quvex" + own},
      {"../../MobileLog", "The file ../../MobileLog" + own},
      {"../../mobilelog/s2", "The file ../../mobilelog/s2" + own},
      {"../../ML3/x", "ML3/x"},  // a new folder is no per-call one
      {"../..", "The file ../.. lies outside the services' folder"},
      // Served, pages and upgrade material, whole or inside, in any case.
      {"../../web", "The file ../../web" + own},
      {"../../web/planted.html", "The file ../../web/planted.html" + own},
      {"../../Web/js/serverfunctions.js", "The file ../../Web/js/serverfunctions.js" + own},
      {"../../templates/ReverseString.html", "The file ../../templates/ReverseString.html" + own},
      {"../../QvpDefStructs/planted.xml", "The file ../../QvpDefStructs/planted.xml" + own},
      {"../../QvpDefStructs", "The file ../../QvpDefStructs" + own},
      {"../../Patches/ScriptsForUpgrade/b.sql", "The file ../../Patches/ScriptsForUpgrade/b.sql" + own},
      {"../../upgrade00100001/step.xml", "The file ../../upgrade00100001/step.xml" + own},
      {"../../postgre_ImpStruct_10.0", "The file ../../postgre_ImpStruct_10.0" + own},
      // Folders holding a per-call folder or the server's key markers or
      // logs; those holding neither are the scripts'.
      {"../../scripts", "The file ../../scripts" + own},
      {"traced", "The file traced" + own},
      {"docs", "Quvex/s1/docs"},
      {"../../Docs", "Docs"},
      {"../../web2/page.html", "web2/page.html"},
      {"../../upgrade/notes.txt", "upgrade/notes.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Gate(c.name, TFileReach::Services), c.answer) << c.name;
  // A call whose folder is the services' own reaches none of them either.
  g.StartPath = services.string() + "/";
  for (const char* name : {"web/planted.html", "templates/x.html", "QvpDefStructs/x.xml", "Quvex"})
    EXPECT_EQ(Gate(name), std::string("The file ") + name + own) << name;
}

// A call whose folder is not a session's (a per-call folder whole, or the
// services' folder) owns no per-call folder, nor the server's settings.
TEST_F(RequestFilesTest, AFolderThatIsNoSessionsOwnsNoOtherSessionsFiles) {
  for (const fs::path& start : {services / "MobileLog", services}) {
    g.StartPath = start.string() + "/";
    SCOPED_TRACE(g.StartPath);
    const std::string name = start == services ? "Quvex/s2/other.txt" : "s2/demo/rep.xml";
    EXPECT_EQ(Gate(name), "The file " + name + " is one of the server's own files");
  }
  EXPECT_EQ(Gate("qvapps.xml"), "The file qvapps.xml is one of the server's own files");
  EXPECT_EQ(Gate("qvsessionkey.secret"), "The file qvsessionkey.secret is one of the server's own files");
  g.StartPath.clear();
  EXPECT_EQ(Gate("notes.txt"), "The file notes.txt lies outside the session's folder");
}

}  // namespace
}  // namespace qv
