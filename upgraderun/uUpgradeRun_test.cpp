// The host's upgrade run on the test servers: an empty MariaDB schema
// brought to 10.3.0.0 holds the whole platform schema, draws connect
// numbers and passes the login's version check; a second run changes
// nothing; a PostgreSQL project is refused before any step.
#include "upgraderun/uUpgradeRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBTestProject.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "upgrade/uEmptyProject.h"
#include "upgrade/uUpdateMgrVerDetails.h"

namespace qv {
namespace {

class UpgradeRunTest : public qv::testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    SetThisDeliverable(TDeliverable::NexoAction);
    startPath = std::filesystem::temp_directory_path() / qv::testing::UniqueName("qvupg");
    std::filesystem::create_directories(startPath);
    // The shipped material, laid out under the services' folder.
    std::filesystem::copy(qv::testing::TestDataDir() + "/../QvpDefStructs",
                          startPath / "QvpDefStructs", std::filesystem::copy_options::recursive);
    qv::testing::EmptyProject(*project);
  }
  void TearDown() override {
    SetThisDeliverable(TDeliverable::NexoTStruct);
    if (!startPath.empty()) std::filesystem::remove_all(startPath);
  }
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  TUpgradeRunResult Run(const std::string& program = "10.3.0.0") {
    TUpgradeRunSettings settings;
    settings.entry = project->Entry();
    settings.project = "proj";
    settings.startPath = startPath.string() + "/";
    settings.programVersion = program;
    return RunUpgrade(settings);
  }
  // The tables and columns of a schema, lower-cased, as "table.column".
  static std::set<std::string> Columns(qv::testing::ScratchProject& p) {
    const std::string where = p.dbType == "postgre" ? "table_schema = current_schema()"
                                                    : "table_schema = database()";
    auto rows = p.Raw().Query("select table_name, column_name from information_schema.columns "
                              "where " + where);
    std::set<std::string> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out.insert(LowerCase(rows->Text(0)) + "." + LowerCase(rows->Text(1)));
    return out;
  }
  // Everything a run may change: columns with their types, keys and
  // indexes, routines, and each table's row count and checksum.
  std::string Snapshot() {
    std::string out = project->Rows(
        "select lower(table_name), lower(column_name), column_type, is_nullable, "
        "coalesce(column_default, '-') from information_schema.columns where table_schema = "
        "database() order by 1, 2");
    out += "\n" + project->Rows(
                      "select lower(table_name), index_name, seq_in_index, lower(column_name) "
                      "from information_schema.statistics where table_schema = database() "
                      "order by 1, 2, 3");
    out += "\n" + project->Rows(
                      "select routine_name from information_schema.routines where "
                      "routine_schema = database() order by 1");
    auto tables = project->Raw().Query(
        "select table_name from information_schema.tables where table_schema = database() "
        "order by 1");
    std::vector<std::string> names;
    for (tables->First(); !tables->Eof(); tables->Next()) names.push_back(tables->Text(0));
    for (const std::string& t : names)
      out += "\n" + t + ":" + project->Rows("select count(*) from " + t) + ":" +
             project->Rows("checksum table " + t);
    return out;
  }
  std::filesystem::path startPath;
};

TEST_P(UpgradeRunTest, EmptyMariaDbSchemaBecomesTheWholePlatform) {
  if (!OnMariaDb()) GTEST_SKIP() << "the steps have no statements for PostgreSQL";
  const TUpgradeRunResult result = Run();
  ASSERT_TRUE(result.completed) << result.message;
  EXPECT_EQ(result.projectVersion, "");
  EXPECT_GT(result.scriptStatements, 0);
  // The steps of an empty project fail on tables that are not there; the
  // scripts' statements never do.
  for (const std::string& line : result.trace) {
    if (line.find(" <error> ") == std::string::npos) continue;
    EXPECT_TRUE(line.find("IF NOT EXISTS") == std::string::npos &&
                line.find("qv_upgrade_") == std::string::npos)
        << line;
  }

  // Every table and column of the platform script, whatever their case.
  qv::testing::ScratchProject reference("mariadb");
  const std::set<std::string> made = Columns(*project);
  std::string missing;
  for (const std::string& column : Columns(reference))
    if (!made.count(column)) missing += column + " ";
  EXPECT_EQ(missing, "");
  // CONNECTINFO is keyed on its number, as in the platform script.
  EXPECT_EQ(project->Rows("select count(*) from information_schema.table_constraints where table_schema = "
                          "database() and lower(table_name) = 'connectinfo' and constraint_type = 'PRIMARY KEY'"),
            "1");

  // The database manager draws its connect numbers from the step's function.
  auto manager = project->Manager(true, false);
  EXPECT_EQ(manager->Connection->ConnectNo, 1);
  EXPECT_EQ(project->Rows("select cur_value from ConnectNoSeq where name = 'connectno'"), "2");

  // The login lets the project in at the program's version, and not below it.
  auto provider = std::make_unique<TQvProvider>(manager.get());
  const std::string appverno =
      provider->GetStructure("qvprops", "app", "", "")->document_element().attribute("appverno").value();
  EXPECT_EQ(appverno, "10.3.0.0");
  struct Login {
    const char* appverno;
    bool refused;
  };
  for (const Login& login : {Login{appverno.c_str(), false}, Login{"10.2.0.0", true}}) {
    TGeneralFunctions g;
    g.appverno = login.appverno;
    g.exeverno = "10.3.0.0";
    TUpdateMgrVerDetails registry(g, TDeliverable::NexoAction);
    registry.addRecord();
    registry.CheckForUpdate();
    EXPECT_EQ(registry.updateavailable, login.refused) << login.appverno;
  }
  provider.reset();
  manager.reset();

  // A second run finds the project at the program's version: nothing changes.
  const std::string before = Snapshot();
  const TUpgradeRunResult again = Run();
  EXPECT_TRUE(again.completed) << again.message;
  EXPECT_EQ(again.projectVersion, "10.3.0.0");
  EXPECT_EQ(again.scriptStatements, 0);
  EXPECT_EQ(Snapshot(), before);
}

// A patch script completes a table that a step made in an older layout, and
// run again it changes nothing and fails nowhere.
TEST_P(UpgradeRunTest, PatchScriptCompletesTablesAndIsSafeToRepeat) {
  if (!OnMariaDb()) GTEST_SKIP() << "the MySQL-family scripts";
  project->Raw().Execute("CREATE TABLE QVMWSLOG (SESSIONID VARCHAR(30), USERNAME VARCHAR(50))");
  project->Raw().Execute("INSERT INTO QVMWSLOG VALUES ('s1', 'ann')");
  // A designer table in the older scripts' layout, and a project's own
  // table in place of a designer view.
  project->Raw().Execute("CREATE TABLE qvpdef_tstruct (qvpdef_tstructid NUMERIC(16), name VARCHAR(30), "
                         "caption VARCHAR(60), ntransid VARCHAR(10))");
  project->Raw().Execute("CREATE TABLE vw_dc (transid VARCHAR(10), name VARCHAR(10))");
  auto dbm = project->Manager(false, false);
  TQvProvider qvp(dbm.get());
  const std::string script =
      startPath.string() + "/QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mysql_UpgradeScripts_10.1.sql";
  int run = 0;
  EXPECT_EQ(RunPatchScript(qvp, script, run), 0);
  EXPECT_GT(run, 10);
  const std::set<std::string> columns = Columns(*project);
  for (const char* c : {"qvmwslog.requeststring", "qvmwslog.reponcestring", "qvmwslog.db_conntime",
                        "qvrequest.requestid", "qvapijobdetails.jobid", "qvcalclocks.lockname",
                        "qvpdef_tstruct.runtimemod", "qvpdef_tstruct.schema", "vw_tstructs.savecontrol",
                        "coretstructhdr.apidefname"})
    EXPECT_TRUE(columns.count(c)) << c;
  EXPECT_FALSE(columns.count("vw_dc.asgrid"));
  EXPECT_EQ(RunPatchScript(qvp, script, run), 0);
  EXPECT_EQ(Columns(*project), columns);
  EXPECT_EQ(project->Rows("select sessionid, username from QVMWSLOG"), "s1/ann");
  EXPECT_THROW(RunPatchScript(qvp, script + ".missing", run), QvException);
}

// Each definition file of a default-structure folder goes through the batch
// import and is stored with its mirror rows; hidden files stay out.
TEST_P(UpgradeRunTest, DefaultStructureFolderGoesThroughTheBatchImport) {
  const std::string folder = startPath.string() + "/QvpDefStructs/MySQL/mariadb_ImpStruct_10.3/";
  std::filesystem::copy_file(qv::testing::TestDataDir() + "/definitions/batch/note.trn",
                             folder + "note.trn");
  project->Load("platform");
  auto dbm = project->Manager(false, false);
  dbm->gf.DoDebug.SetActive(true);
  dbm->gf.DoDebug.bWriteFlag = false;
  dbm->gf.DoDebug.writelog = true;
  TQvProvider qvp(dbm.get());
  EXPECT_TRUE(ImportDefaultStructures(qvp, folder).empty());
  std::vector<std::string> named;
  for (const std::string& line : dbm->gf.DoDebug.tracefile.Items())
    if (line.rfind(folder, 0) == 0) named.push_back(line.substr(folder.size(), 8));
  EXPECT_EQ(named, std::vector<std::string>{"note.trn"});
  std::string log;
  for (const std::string& line : dbm->gf.DoDebug.tracefile.Items()) log += line + "\n";
  EXPECT_EQ(project->Rows("select name from tstructs"), "note") << log;
  EXPECT_EQ(project->Rows("select tstruct, caption from qvptstructs"), "note/Notes");
  EXPECT_EQ(project->Rows("select fname, caption from qvpflds where tstruct = 'note'"), "noteno/Note no*");
  EXPECT_EQ(project->Rows("select dname, tablename from qvpdc where tstruct = 'note'"), "dc1/notehdr");
  // A file the import refuses is named in the answer, as the import lists it,
  {
    std::ofstream broken(folder + "zz.trn");
    broken << "<root name=";
  }
  // ... with the reason the import gives.
  const std::vector<TRefusedStructure> refused = ImportDefaultStructures(qvp, folder);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].file, "2. zz.trn");
  EXPECT_EQ(refused[0].reason.rfind("The definition file zz.trn is not an XML document: ", 0), 0u) << refused[0].reason;
  std::filesystem::remove(folder + "zz.trn");
  // A folder without definitions imports nothing.
  std::filesystem::remove(folder + "note.trn");
  dbm->gf.DoDebug.tracefile.Clear();
  ImportDefaultStructures(qvp, folder);
  EXPECT_TRUE(dbm->gf.DoDebug.tracefile.Items().empty());
  EXPECT_THROW(ImportDefaultStructures(qvp, folder + "nosuchfolder/"), QvException);
}

// A default structure the import refuses fails the run: the version is not
// recorded, and the run after the file is mended completes it.
TEST_P(UpgradeRunTest, ARefusedDefaultStructureFailsTheRun) {
  if (!OnMariaDb()) GTEST_SKIP() << "PostgreSQL projects are not upgraded";
  const std::filesystem::path file = startPath / "QvpDefStructs/MySQL/mariadb_ImpStruct_10.3/zz.trn";
  {
    std::ofstream broken(file);
    broken << "<root name=";
  }
  TUpgradeRunResult result = Run();
  EXPECT_FALSE(result.completed);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].rfind("default structure 1. zz.trn of mariadb_ImpStruct_10.3 was not imported: The "
                                     "definition file zz.trn is not an XML document: ",
                                     0),
            0u)
      << result.failures[0];
  EXPECT_NE(result.message.find("stays at version none recorded"), std::string::npos) << result.message;
  EXPECT_EQ(project->Rows("select count(*) from qvprops where name = 'app' and props like '%appverno%'"), "0");
  std::filesystem::remove(file);
  result = Run();
  EXPECT_TRUE(result.completed) << result.message;
  EXPECT_NE(project->Rows("select props from qvprops where name = 'app'").find("appverno=\"10.3.0.0\""),
            std::string::npos);
}

TEST_P(UpgradeRunTest, MissingMaterialStopsBeforeAnyStep) {
  if (!OnMariaDb()) GTEST_SKIP() << "PostgreSQL is refused before the material check";
  std::filesystem::remove(startPath /
                          "QvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mariadb_UpgradeScripts_10.2.sql");
  const TUpgradeRunResult result = Run();
  EXPECT_FALSE(result.completed);
  EXPECT_NE(result.message.find("\rmariadb_UpgradeScripts_10.2.sql\r\rPlease place the files"),
            std::string::npos)
      << result.message;
  EXPECT_EQ(project->Rows("select count(*) from information_schema.tables where table_schema = "
                          "database()"),
            "0");
}

TEST_P(UpgradeRunTest, PostgreSqlProjectRefusedNamingTheSchemaScript) {
  if (OnMariaDb()) GTEST_SKIP() << "MariaDB projects are upgraded";
  const TUpgradeRunResult result = Run();
  EXPECT_FALSE(result.completed);
  EXPECT_NE(result.message.find("testdata/schema/platform_postgres.sql"), std::string::npos)
      << result.message;
  EXPECT_TRUE(Columns(*project).empty());
  // Refused before the material check, which would make Patches/ScriptsForUpgrade there.
  EXPECT_FALSE(std::filesystem::exists(startPath / "Patches"));
}

// The designer rows of a form read back through the designer views as
// publishing reads them: the frames in their number's order, a map's detail
// rows joined into its items in row order, a field's API definition by its
// id; and the application properties are the empty document. On MariaDB
// the same holds for an empty project brought up by the upgrade.
TEST_P(UpgradeRunTest, TheDesignerViewsJoinTheDesignerRows) {
  qv::testing::ScratchProject platform(GetParam());
  std::vector<qv::testing::ScratchProject*> projects = {&platform};
  if (OnMariaDb()) {
    ASSERT_TRUE(Run().completed);
    projects.push_back(project.get());
  }
  for (qv::testing::ScratchProject* p : projects) {
    SCOPED_TRACE(p == &platform ? "platform script" : "upgrade");
    for (const char* statement : {
             "INSERT INTO qvpdef_tstruct (qvpdef_tstructid, ntransid, caption, savecontrolfield) "
             "VALUES (1, 'ord', 'Orders', 'ok')",
             "INSERT INTO qvpdef_dc (qvpdef_dcid, stransid, name, ctdc) VALUES (12, 'ord', 'dc2', 2)",
             "INSERT INTO qvpdef_dc (qvpdef_dcid, stransid, name, ctdc) VALUES (11, 'ord', 'dc1', 1)",
             "INSERT INTO executeapidef (executeapidefid, execapidefname, execapiurl) VALUES (5, 'cust', 'http://h')",
             "INSERT INTO coretstructhdr (coretstructhdrid, stransid, dcname, name, apidefname, savevale) "
             "VALUES (21, 'ord', 'dc1', 'code', 5, 'T')",
             "INSERT INTO qvpdef_fillgrid (qvpdef_fillgridid, stransid, dcname, name, grpfield) "
             "VALUES (31, 'ord', 'dc2', 'fg', 'item')",
             "INSERT INTO qvpdef_fillgriddtl (qvpdef_fillgriddtlid, qvpdef_fillgridid, qvpdef_fillgriddtlrow, "
             "sourcefield, sourcecaption, targetfield) VALUES (33, 31, 2, 'q', 'Qty', 'qty')",
             "INSERT INTO qvpdef_fillgriddtl (qvpdef_fillgriddtlid, qvpdef_fillgridid, qvpdef_fillgriddtlrow, "
             "sourcefield, targetfield) VALUES (32, 31, 1, 'i', 'item')",
             "INSERT INTO qvpdef_genmap (qvpdef_genmapid, stransid, dcname, name, targettrasid) "
             "VALUES (41, 'ord', 'dc1', 'gm', 'inv')",
             "INSERT INTO qvpdef_genmapdtl (qvpdef_genmapdtlid, qvpdef_genmapid, qvpdef_genmapdtlrow, sourcefrom, "
             "fsource, targetfield, targetrow) VALUES (43, 41, '10', 'field', 'b', 'tb', '1')",
             "INSERT INTO qvpdef_genmapdtl (qvpdef_genmapdtlid, qvpdef_genmapid, qvpdef_genmapdtlrow, sourcefrom, "
             "source, sourcedcasgrid, targetfield, targetrow) VALUES (42, 41, '9', 'value', '1', 't', 'ta', '0')",
             "INSERT INTO qvpdef_genmaprowctrl (qvpdef_genmaprowctrlid, qvpdef_genmapid, qvpdef_genmaprowctrlrow, "
             "targetrow, controlfield) VALUES (44, 41, 1, '1', 'tb')"})
      p->Raw().Execute(statement);
    EXPECT_EQ(p->Rows("select transid, caption, savecontrol from vw_tstructs"), "ord/Orders/ok");
    EXPECT_EQ(p->Rows("select name from vw_dc where lower(transid) = 'ord'"), "dc1|dc2");
    EXPECT_EQ(p->Rows("select name, savevalue, execapidefname, execapiurl from vw_field_informations"),
              "code/T/cust/http://h");
    EXPECT_EQ(p->Rows("select groupfield, mappingdetails from v_fillgrid"), "item/i,,item$q,Qty,qty");
    EXPECT_EQ(p->Rows("select mapping, rowcontrol from v_genmap"), "value,1,,t,ta,0$field,,b,,tb,1/1,tb");
    EXPECT_EQ(p->Rows("select count(*) from vw_mdmap"), "0");
    // The upgrade has recorded its version in the document since.
    const std::string props = p->Rows("select props from qvprops where name = 'app'");
    if (p == &platform)
      EXPECT_EQ(props, "<root><props/></root>");
    else
      EXPECT_NE(props.find("<props"), std::string::npos) << props;
  }
}

// Both platform scripts make the same tables with the same columns.
TEST_P(UpgradeRunTest, PlatformScriptsAgree) {
  if (OnMariaDb()) GTEST_SKIP() << "one comparison, run once";
  if (!qv::testing::TestServerAvailable("mariadb")) GTEST_SKIP() << "no MariaDB server";
  qv::testing::ScratchProject pg("postgre");
  qv::testing::ScratchProject my("mariadb");
  std::set<std::string> a = Columns(pg), b = Columns(my);
  // MySQL has no sequences: its connect-number sequence is a table.
  std::erase_if(b, [](const std::string& c) { return c.rfind("connectnoseq.", 0) == 0; });
  std::string onlyPg, onlyMy;
  for (const std::string& c : a)
    if (!b.count(c)) onlyPg += c + " ";
  for (const std::string& c : b)
    if (!a.count(c)) onlyMy += c + " ";
  EXPECT_EQ(onlyPg, "");
  EXPECT_EQ(onlyMy, "");
  EXPECT_TRUE(a.count("qvapijobdetails.jobid") && a.count("qvcalclocks.lockname"));
}

QV_ON_EVERY_ENGINE(UpgradeRunTest);

// The MySQL family's patch scripts are one text: every version the upgrade
// asks for, for MySQL and for MariaDB, is there and reads as that text, and
// all but one of them are links to it, so that no copy drifts.
TEST(UpgradeMaterial, ThePatchScriptsOfEveryVersionAreOneText) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(qv::testing::TestDataDir()) / "../QvpDefStructs/MySQL/Patches/ScriptsForUpgrade";
  TGeneralFunctions g;
  TUpdateMgrVerDetails registry(g, TDeliverable::NexoAction);
  TStringList versions;
  registry.addpatchrecord(versions);
  ASSERT_EQ(versions.Count(), 3u);
  auto text = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::set<std::string> texts, targets;
  int files = 0, links = 0;
  for (const char* engine : {"mysql", "mariadb"}) {
    for (const std::string& version : versions.Items()) {
      const fs::path file = folder / (std::string(engine) + "_UpgradeScripts_" + version + ".sql");
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      ++files;
      texts.insert(text(file));
      targets.insert(fs::canonical(file).string());
      if (fs::is_symlink(file)) ++links;
    }
  }
  EXPECT_EQ(texts.size(), 1u);
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_EQ(links, files - 1);
  EXPECT_NE(texts.begin()->find("CREATE TABLE IF NOT EXISTS"), std::string::npos);
}

}  // namespace
}  // namespace qv
