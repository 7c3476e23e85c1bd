// qvadmin run as an operator runs it, on scratch projects of the test
// servers: an empty MariaDB project upgraded with its progress shown as a
// bar on a terminal and as plain lines elsewhere, then found at the
// program's version by a second run and by the version command; missing
// material and a PostgreSQL project refused on standard error with a
// non-zero exit, and work not done failing the command; the command lines
// it does not take.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "database/uNamedLock.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "upgrade/uEmptyProject.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

ProgramRun Admin(const std::vector<std::string>& args, bool onTerminal = false) {
  std::vector<std::string> argv = {BesideProgram(QV_QVADMIN_PATH)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, onTerminal);
}

// A services folder naming the given projects in its qvapps.xml, with the
// shipped upgrade material.
class ServicesFolder {
 public:
  explicit ServicesFolder(const std::vector<std::pair<std::string, const ScratchProject*>>& projects)
      : path((fs::temp_directory_path() / UniqueName("qvadmin")).string()) {
    fs::create_directories(path);
    fs::copy(TestDataDir() + "/../QvpDefStructs", path + "/QvpDefStructs", fs::copy_options::recursive);
    std::ofstream apps(path + "/qvapps.xml");
    apps << "<connections>";
    for (const auto& [name, project] : projects) apps << project->EntryXml(name);
    apps << "</connections>";
  }
  ~ServicesFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  const std::string path;
};

TEST(QvAdmin, CommandLinesItDoesNotTakeAreAnsweredWithTheUsage) {
  ServicesFolder folder({});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--help"}, 0, "qvadmin upgrade --services-dir DIR [--trace FILE] PROJECT", ""},
      {{"upgrade", "--help"}, 0, "usage: qvadmin upgrade", ""},
      {{"version", "-h"}, 0, "usage: qvadmin version", ""},
      {{}, 2, "", "qvadmin: no command\nusage:"},
      {{"upgrade", "proj"}, 2, "", "qvadmin: no --services-dir"},
      {{"downgrade", "--services-dir", folder.path, "proj"}, 2, "", "qvadmin: unknown command downgrade"},
      {{"version", "--services-dir=" + folder.path}, 2, "", "qvadmin: no project"},
      {{"version", "--services-dir", folder.path, "a", "b"}, 2, "", "qvadmin: one project only, not also b"},
      {{"version", "--trace", "t.txt", "--services-dir", folder.path, "a"}, 2, "", "unknown option --trace"},
      {{"version", "--services-dir", folder.path + "/none", "proj"}, 1, "",
       "qvadmin: cannot read " + folder.path + "/none/qvapps.xml"},
      {{"upgrade", "--services-dir", folder.path, "nosuch"}, 1, "",
       "qvadmin: no project nosuch in " + folder.path + "/qvapps.xml"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Admin(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << shown << "\n" << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << "\n" << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << shown;
    }
  }
}

class QvAdminTest : public ProjectTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  std::string AppVersion(ScratchProject& p) {
    const std::string props = p.Rows("select props from qvprops where name = 'app'");
    const size_t at = props.find("appverno=\"");
    return at == std::string::npos ? "" : props.substr(at + 10, props.find('"', at + 10) - at - 10);
  }
};

TEST_P(QvAdminTest, UpgradesAnEmptyProjectOnceAndShowsItsProgress) {
  if (!OnMariaDb()) GTEST_SKIP() << "PostgreSQL projects are not upgraded";
  EmptyProject(*project);
  ScratchProject second("mariadb");
  EmptyProject(second);
  ServicesFolder folder({{"proj", project.get()}, {"other", &second}});
  const std::string trace = folder.path + "/upgrade.txt";

  ProgramRun run = Admin({"version", "--services-dir", folder.path, "proj"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "project proj: version none recorded\nprogram: version 10.3.0.0\nupgrade: due (qvadmin upgrade)\n");

  // Not a terminal: each status line is a line of its own.
  run = Admin({"upgrade", "--services-dir", folder.path, "--trace", trace, "proj"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.rfind("Upgrading project proj to version 10.3.0.0\nExecuting update32\nExecuting update33\n", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\nRunning mariadb_UpgradeScripts_10.1.sql\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nProject proj is at version 10.3.0.0 (was none recorded): "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(listed in " + trace + ")"), std::string::npos) << run.out;
  std::ifstream traced(trace);
  const std::string lines((std::istreambuf_iterator<char>(traced)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("Firing SQL "), std::string::npos);
  EXPECT_EQ(AppVersion(*project), "10.3.0.0");
  EXPECT_EQ(project->Rows("select count(*) from vw_tstructs"), "0");

  // Run again it finds the project at the program's version.
  run = Admin({"upgrade", "--services-dir", folder.path, "proj"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Upgrading project proj to version 10.3.0.0\n"
                     "Project proj is at version 10.3.0.0 already: nothing to upgrade\n");
  run = Admin({"version", "--services-dir", folder.path, "proj"});
  EXPECT_NE(run.out.find("upgrade: not due\n"), std::string::npos) << run.out;

  // On a terminal the steps move one bar, redrawn on its line, full at the end.
  run = Admin({"upgrade", "--services-dir", folder.path, "other"}, true);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\r[..............................]   0%"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("% Executing CreateQvpDraft\x1b[K"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r[##############################] 100%\x1b[K\r\nProject other is at version 10.3.0.0"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(AppVersion(second), "10.3.0.0");
}

TEST_P(QvAdminTest, MissingMaterialAndAPostgreSqlProjectAreRefused) {
  if (!OnMariaDb()) {
    ServicesFolder folder({{"proj", project.get()}});
    ProgramRun run = Admin({"upgrade", "--services-dir", folder.path, "proj"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "the refusal only";
    EXPECT_NE(run.err.find("qvadmin: PostgreSQL projects are not upgraded"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("testdata/schema/platform_postgres.sql"), std::string::npos) << run.err;
    run = Admin({"version", "--services-dir", folder.path, "proj"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("upgrade: not run for this project: PostgreSQL projects are not upgraded"),
              std::string::npos)
        << run.out;
    return;
  }
  EmptyProject(*project);
  ServicesFolder folder({{"proj", project.get()}});
  fs::remove(folder.path + "/QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mariadb_UpgradeScripts_10.2.sql");
  const ProgramRun run = Admin({"upgrade", "--services-dir", folder.path, "proj"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("qvadmin: Following files are missing under " + folder.path +
                         "/QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/\n\nmariadb_UpgradeScripts_10.2.sql\n\n"
                         "Please place the files to continue the process.\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(project->Rows("select count(*) from information_schema.tables where table_schema = database()"), "0");
}

// A stage that did not do its work fails the command, naming it and why, and the
// version stays, so that the project's upgrade is still due; what the steps
// left for the operator is said on standard output. Mended, the next run
// completes.
TEST_P(QvAdminTest, WorkNotDoneFailsTheCommandAndTheVersionStays) {
  if (!OnMariaDb()) GTEST_SKIP() << "PostgreSQL projects are not upgraded";
  EmptyProject(*project);
  // Custom views of an older project, of a form no list view is on.
  project->Raw().Execute("create table qvcustomviews (name varchar(25), caption varchar(25), props text, blobno "
                         "numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), primary "
                         "key (name, blobno))");
  project->Raw().Execute("insert into qvcustomviews (name, caption, props, blobno) values ('lgone', 'lgone', "
                         "'<root><v9/></root>', 1)");
  ServicesFolder folder({{"proj", project.get()}});
  const std::string broken = folder.path + "/QvpDefStructs/MySQL/mariadb_ImpStruct_10.3/zz.trn";
  std::ofstream(broken) << "<root name=";
  ProgramRun run = Admin({"upgrade", "--services-dir", folder.path, "proj"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qvadmin: The upgrade of project proj did not complete; it stays at version none recorded and the next "
            "run takes it on from there:\n  default structure 1. zz.trn of mariadb_ImpStruct_10.3 was not imported: The "
            "definition file zz.trn is not an XML document: Error parsing element attribute\n");
  EXPECT_NE(run.out.find("\nCustom views lgone not rewritten; they stay in tmp_qvcustomviews\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Project proj is at version"), std::string::npos) << run.out;
  EXPECT_EQ(AppVersion(*project), "");
  run = Admin({"version", "--services-dir", folder.path, "proj"});
  EXPECT_NE(run.out.find("upgrade: due (qvadmin upgrade)\n"), std::string::npos) << run.out;

  fs::remove(broken);
  run = Admin({"upgrade", "--services-dir", folder.path, "proj"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Project proj is at version 10.3.0.0 (was none recorded): "), std::string::npos) << run.out;
  EXPECT_EQ(AppVersion(*project), "10.3.0.0");
}

// The command fails when its trace cannot be written: a file that cannot be
// made before anything runs, a full disk after the run. A second run on a
// project that another run holds is refused before its first step.
TEST_P(QvAdminTest, AnUnwritableTraceAndARunOnAProjectBeingUpgradedFailTheCommand) {
  if (!OnMariaDb()) GTEST_SKIP() << "PostgreSQL projects are not upgraded";
  EmptyProject(*project);
  ServicesFolder folder({{"proj", project.get()}});
  const std::string tables = "select count(*) from information_schema.tables where table_schema = database()";
  ProgramRun run = Admin({"upgrade", "--services-dir", folder.path, "--trace", folder.path + "/none/t.txt", "proj"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "qvadmin: cannot write the trace to " + folder.path + "/none/t.txt: No such file or directory\n");
  EXPECT_EQ(project->Rows(tables), "0");
  {
    auto other = project->Manager(false, false);  // as qvadmin connects an empty project
    const TNamedLock held(*other, "upgrade", std::chrono::seconds(1), "busy");
    run = Admin({"upgrade", "--services-dir", folder.path, "proj"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "qvadmin: Project proj is being upgraded by another run; try again once that run has finished\n");
    EXPECT_EQ(project->Rows(tables), "0");
  }
  run = Admin({"upgrade", "--services-dir", folder.path, "--trace", "/dev/full", "proj"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.err, "qvadmin: cannot write the trace to /dev/full: No space left on device\n");
  EXPECT_NE(run.out.find("Project proj is at version 10.3.0.0 (was none recorded): "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("listed in"), std::string::npos) << run.out;
  EXPECT_EQ(AppVersion(*project), "10.3.0.0");
}

QV_ON_EVERY_ENGINE(QvAdminTest);

}  // namespace
}  // namespace qv::testing
