// The host's upgrade run of MariaDB projects at older versions, holding
// forms, change histories, images, layouts, custom views, users and
// reports: ended as by a kill at chosen statements and run again, it leaves
// every value that one run without the kill leaves, and the project's own
// values among them; a step that cannot do its work fails the run and the
// version stays; the report names the old custom views no list view takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBTestProject.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "platform/sql/SqlKilledRun.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgrade/uUpgradeTestFixture.h"
#include "upgraderun/uUpgradeRun.h"

namespace qv {
namespace {

using qv::testing::ScratchProject;

// A form over table `table` (field a in a plain frame, g in a grid) that
// keeps a change history when `tracked`, and shows the image logo.
std::string FormXml(const std::string& name, const std::string& table, bool tracked) {
  return "<root><t1 cat=\"tstruct\"><a1>" + name + "</a1><a2>Form " + name + "</a2>" +
         (tracked ? "<a6 track=\"t\" ausers=\"t\"/>" : "") + "</t1><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>" +
         table + "</a5><a6>False</a6></dc1><a cat=\"field\"><a1>a</a1><a3>c</a3><a7/></a><dc2 cat=\"dc\"><a1>dc2</a1>"
         "<a3>2</a3><a5>" + table + "g</a5><a6>True</a6></dc2><g cat=\"field\"><a1>g</a1><a3>c</a3><a7/></g>"
         "<comps><c1 img=\"logo\"/></comps></root>";
}

bool Before(const std::string& version, const char* than) {
  return TGeneralFunctions::GetNumericVerNo(version) < TGeneralFunctions::GetNumericVerNo(than);
}

// A project as it stood at `version`: the oldest platform tables brought
// there by the steps below it, and some of everything the steps from there
// on copy, drop or convert, in that version's layout.
void OldProject(ScratchProject& p, const std::string& version, const std::filesystem::path& startPath) {
  p.Load("../upgrade/steps");
  auto run = [&](const std::string& sql) { p.Raw().Execute(sql); };
  if (Before(version, "8.0"))  // definitions as plain text, before their storage changed
    run("alter table tstructs modify props longtext");
  auto dbm = p.Manager(false, false);
  dbm->gf.userroles = "default";
  dbm->gf.StartPath = startPath.string() + "/";
  dbm->gf.AppName = "proj";
  TQvProvider qvp(dbm.get());
  TUpgradeStepsTest::UpgradeTo(qvp, version);
  for (const auto& [name, table, tracked] : {std::tuple{"f1", "t1", true}, std::tuple{"f2", "t2", false}}) {
    if (Before(version, "8.0")) {
      run("insert into tstructs (name, caption, props, blobno) values ('" + std::string(name) + "', 'Form " +
          name + "', '" + FormXml(name, table, tracked) + "', 1)");
    } else {
      auto doc = ParseXmlText(FormXml(name, table, tracked));
      qvp.SetStructure("tstructs", name, std::string("Form ") + name, *doc, false);
    }
  }
  if (Before(version, "7.7.6.7")) {
    // One row per changed field.
    run("create table f1history (recordid numeric(15), username varchar(30), modifieddate varchar(30), "
        "transdeleted varchar(1), fieldname varchar(30), rowno numeric(5), delflag varchar(1), oldvalue "
        "varchar(100), newvalue varchar(100))");
    for (const char* row : {"(1, 'ann', '2024-01-01 10:00', 'f', 'a', 3, 'f', 'x', 'y')",
                            "(1, 'bob', '2024-01-01 11:00', 'f', 'g', 2, 'f', '1', '2')",
                            "(2, 'ann', '2024-01-02 09:00', 't', 'a', 0, 'f', 'u', 'v')"})
      run(std::string("insert into f1history values ") + row);
  }
  // Held as text before 7.5, as binary since.
  run("insert into images (name, img, blobno) values ('logo', 'iVBORw0KGgoAAAANSUhEUg', 1)");
  run("insert into pdfprops (transid, name, caption, props, blobno) values ('f1', 'old1', 'old1', '<root" +
      std::string(Before(version, "7.6.4.2") ? "" : " format=\"new\"") +
      "><reportheader><b type=\"textbox\" top=\"30\" left=\"1\"/><a type=\"textbox\" top=\"10\" "
      "left=\"1\"/></reportheader></root>', 1)");
  for (const char* user : {"'admin', 'default', 'T'", "'ann', 'sales', 'F'", "'bob', 'stores', 'F'"})
    run(std::string("insert into qvusers (username, usergroup, build) values (") + user + ")");
  for (const char* row : {"'lv1', 'ann', 'f1', 1", "'lv2', 'bob', 'f1', 1", "'lv1', 'ALL', 'f1', 1"})
    run(std::string("insert into lviews (name, username, transid, blobno) values (") + row + ")");
  if (!Before(version, "9.2")) {
    run("insert into qvcustomviews (name, caption, props, blobno, transid, username) values ('lv1', 'lv1', "
        "'<root><v1><cond name=\"lv1\"/></v1></root>', 1, 'f1', 'ann')");
  } else if (!Before(version, "7.6.4.4")) {
    // One document of custom views per form, before they were kept per
    // list view and user.
    run("insert into qvcustomviews (name, caption, props, blobno) values ('lf1', 'lf1', "
        "'<root><v1><cond name=\"LV1\"/></v1><v2><cond name=\"lv2\"/></v2><v3/></root>', 1)");
    run("insert into qvcustomviews (name, caption, props, blobno) values ('lgone', 'lgone', '<root><v9/></root>', "
        "1)");
  }
  // A report whose headings are drawn in its own font, with a numeric
  // column that names no alignment.
  run("insert into iviews (name, caption, props, blobno) values ('r1', 'Sales', '<root><v cat=\"iview\"><a2>Sales"
      "</a2><b1>Verdana</b1><b2>12</b2></v><amount cat=\"querycol\"><a2>amount</a2><a4>Numeric</a4></amount>"
      "</root>', 1)");
  auto app = ParseXmlText("<root appverno=\"" + version + "\"/>");
  qvp.SetStructure("qvprops", "app", "app", *app, false);
}

// Every value of the project: each table's columns and rows (the props of
// tstructs read through the provider), without the times a run stamps and
// without the layout backups a run names by its time.
std::string Values(ScratchProject& p) {
  auto dbm = p.Manager(false, false);
  dbm->gf.userroles = "default";
  TQvProvider qvp(dbm.get());
  const std::regex stamps(R"( (updatedon|createdon|importedon)="[^"]*")");
  const std::regex backup(R"(pdfprops\d{4}_\d{6}(_\d+)?)");
  std::string out;
  auto tables = p.Raw().Query(
      "select lower(table_name) from information_schema.tables where table_schema = database() and table_type = "
      "'BASE TABLE' order by 1");
  std::vector<std::string> names;
  for (tables->First(); !tables->Eof(); tables->Next()) names.push_back(tables->Text(0));
  for (const std::string& table : names) {
    if (std::regex_match(table, backup)) continue;
    auto columns = p.Raw().Query(
        "select lower(column_name), lower(column_type) from information_schema.columns where table_schema = "
        "database() and lower(table_name) = '" + table + "' order by ordinal_position");
    std::vector<std::string> kept;
    out += "\n" + table + ":";
    for (columns->First(); !columns->Eof(); columns->Next()) {
      const std::string name = columns->Text(0), type = columns->Text(1);
      out += " " + name + " " + type;
      const bool time = type == "date" || type.rfind("datetime", 0) == 0 || type.rfind("timestamp", 0) == 0 ||
                        name == "updatedon" || name == "createdon" || name == "importedon" || name == "startdate";
      const bool definition = table == "tstructs" && (name == "props" || name == "blobno");
      if (!time && !definition) kept.push_back("`" + name + "`");
    }
    if (kept.empty()) continue;
    std::string list, order;
    for (size_t i = 0; i < kept.size(); ++i) {
      list += (i ? ", " : "") + kept[i];
      order += (i ? ", " : "") + std::to_string(i + 1);
    }
    // Each row a line of its own; the project's schema by one name.
    std::string rows = std::regex_replace(p.Rows("select " + list + " from " + table + " order by " + order), stamps, "");
    for (size_t at; (at = rows.find(p.schema)) != std::string::npos;) rows.replace(at, p.schema.size(), "<schema>");
    for (char& ch : rows)
      if (ch == '\n') ch = '~';
    std::string split;
    for (size_t start = 0, end; start <= rows.size(); start = end + 1) {
      end = rows.find('|', start);
      if (end == std::string::npos) end = rows.size();
      split += "\n" + table + " row " + rows.substr(start, end - start);
    }
    out += split;
    if (table == "tstructs")
      for (const char* form : {"f1", "f2"})
        out += std::string("\n") + form + ": " +
               std::regex_replace(XmlText(*qvp.GetStructure("tstructs", form, "", "")), stamps, "");
  }
  return out;
}

// The lines of `actual` that `expected` lacks ("+") and the other way
// round ("-"); "" when both hold the same lines.
std::string Difference(const std::string& actual, const std::string& expected) {
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.insert(text.substr(start, end - start));
    out.insert(text.substr(start));
    return out;
  };
  const std::multiset<std::string> a = lines(actual), e = lines(expected);
  std::vector<std::string> more, fewer;
  std::set_difference(a.begin(), a.end(), e.begin(), e.end(), std::back_inserter(more));
  std::set_difference(e.begin(), e.end(), a.begin(), a.end(), std::back_inserter(fewer));
  std::string out;
  for (const std::string& l : more) out += "+ " + l + "\n";
  for (const std::string& l : fewer) out += "- " + l + "\n";
  return out;
}

struct TResumeCase {
  const char* version;
  // The first run ends just after the first statement that starts with
  // `after`, or just before the one that starts with `before`, or after
  // this share of the round trips a whole run makes.
  const char* after;
  const char* before;
  double share;
};

// A scratch folder of services with the shipped upgrade material.
class OldProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER(qv::testing::TestServerAvailable("mariadb"), "mariadb");
    SetThisDeliverable(TDeliverable::NexoAction);
    startPath = std::filesystem::temp_directory_path() / qv::testing::UniqueName("qvresume");
    std::filesystem::create_directories(startPath);
    std::filesystem::copy(qv::testing::TestDataDir() + "/../QvpDefStructs", startPath / "QvpDefStructs",
                          std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    SetThisDeliverable(TDeliverable::NexoTStruct);
    if (!startPath.empty()) std::filesystem::remove_all(startPath);
  }
  TUpgradeRunSettings Settings(ScratchProject& p) {
    TUpgradeRunSettings settings;
    settings.entry = p.Entry();
    settings.project = "proj";
    settings.startPath = startPath.string() + "/";
    settings.programVersion = "10.3.0.0";
    return settings;
  }
  // A run in a child process ended at `point`.
  qv::testing::TChildRun RunEndedAt(ScratchProject& p, const qv::testing::TKillPoint& point) {
    const TUpgradeRunSettings base = Settings(p);
    return qv::testing::RunKilled(point, [&](const std::function<void(const std::string&)>& observe) {
      TUpgradeRunSettings settings = base;
      settings.onStatement = observe;
      const TUpgradeRunResult result = RunUpgrade(settings);
      // The parent sees the child's standard error.
      if (!result.completed) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        throw std::runtime_error("not completed");
      }
    });
  }
  std::filesystem::path startPath;
};

class UpgradeResumeTest : public OldProjectTest, public ::testing::WithParamInterface<TResumeCase> {};

TEST_P(UpgradeResumeTest, ASecondRunLeavesEveryValueOfTheFirst) {
  const TResumeCase& c = GetParam();
  // The values one run without a kill leaves.
  ScratchProject whole("mariadb");
  OldProject(whole, c.version, startPath);
  const qv::testing::TChildRun reference = RunEndedAt(whole, {});
  ASSERT_EQ(reference.end, qv::testing::TChildEnd::Finished);
  const std::string expected = Values(whole);
  // The project's own values are there.
  EXPECT_EQ(whole.Rows("select count(*) from information_schema.tables where table_schema = database() and "
                       "table_name = 'qvupgradejournal'") == "0" ? "0" : whole.Rows("select count(*) from qvupgradejournal"),
            "0");
  EXPECT_NE(expected.find("<a1>f1</a1>"), std::string::npos);
  EXPECT_NE(expected.find("<b1>Verdana</b1>"), std::string::npos);
  EXPECT_NE(expected.find("<a4>Numeric</a4><a5>0</a5>"), std::string::npos);
  if (Before(c.version, "7.7.6.7")) {
    EXPECT_EQ(whole.Rows("select recordid, modno, transdeleted from f1history order by 1"), "1/3/f|2/2/t");
  }
  EXPECT_EQ(whole.Rows("select transid, name from pdfprops"), "f1/old1");
  EXPECT_EQ(whole.Rows("select img from images"), "iVBORw0KGgoAAAANSUhEUg");
  if (!Before(c.version, "7.6.4.4") && Before(c.version, "9.2")) {
    EXPECT_EQ(whole.Rows("select name, username, transid from qvcustomviews order by 1"), "lv1/ann/f1|lv2/bob/f1");
  }

  qv::testing::TKillPoint point;
  if (*c.after) point.after = c.after;
  if (*c.before) point.before = c.before;
  if (c.share > 0) point.roundTrips = static_cast<uint64_t>(c.share * reference.roundTrips);
  ScratchProject killed("mariadb");
  OldProject(killed, c.version, startPath);
  ASSERT_EQ(RunEndedAt(killed, point).end, qv::testing::TChildEnd::Killed) << "the run never got there";
  // The session of the ended run is gone before the next one asks for the run's lock:
  // the server first finishes the statement it was running, which on a busy
  // machine takes seconds.
  TUpgradeRunResult again;
  for (int attempt = 0; attempt < 300; ++attempt) {
    try {
      again = RunUpgrade(Settings(killed));
      break;
    } catch (const QvException& e) {
      if (std::string(e.what()).find("being upgraded") == std::string::npos) throw;
      usleep(100000);
    }
  }
  ASSERT_TRUE(again.completed) << again.message;
  EXPECT_EQ(Difference(Values(killed), expected), "");
}

const TResumeCase kCases[] = {
    // Images turned binary.
    {"7.4.4.8", "alter table images add imgtmp", "", 0},
    {"7.4.4.8", "update images set imgtmp = img", "", 0},
    {"7.4.4.8", "alter table images drop column img", "", 0},
    {"7.4.4.8", "alter table images add img LONGBLOB", "", 0},
    // PDF layouts converted, their form kept.
    {"7.4.4.8", "", "update pdfprops set transid", 0},
    // Change histories to one row per record.
    {"7.7.6.5", "create table temp__f1history", "", 0},
    {"7.7.6.5", "Drop table f1history", "", 0},
    {"7.7.6.5", "create table f1history as select", "", 0},
    // Form definitions into the binary column.
    {"7.8", "create table tmp_tstructs", "", 0},
    {"7.8", "alter table tstructs drop column props", "", 0},
    {"7.8", "alter table tstructs add props", "", 0},
    // Custom views per list view and user.
    {"9.0", "", "create table tmp_qvcustomviews", 0},
    {"9.0", "delete from qvcustomviews", "", 0},
    {"9.0", "alter table qvcustomviews add constraint", "", 0},
    // The users' debug flag with its column.
    {"9.0", "alter table qvusers add debug", "", 0},
    // Anywhere: a second run takes every step again from the old version.
    {"7.4.4.8", "", "", 0.5},
    {"7.4.4.8", "", "", 0.97},
    {"7.8", "", "", 0.3},
    {"9.0", "", "", 0.8},
    {"10.2", "", "", 0.5},
};

void PrintTo(const TResumeCase& c, std::ostream* out) {
  *out << c.version << " " << (*c.after ? "after " : *c.before ? "before " : "share ")
       << (*c.after ? c.after : *c.before ? c.before : std::to_string(c.share).c_str());
}

std::string CaseName(const ::testing::TestParamInfo<TResumeCase>& info) {
  const TResumeCase& c = info.param;
  std::string name = std::string("v") + c.version + "_" + std::to_string(info.index);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Kills, UpgradeResumeTest, ::testing::ValuesIn(kCases), CaseName);

std::string AppVersion(ScratchProject& p) {
  const std::string props = p.Rows("select props from qvprops where name = 'app'");
  const size_t at = props.find("appverno=\"");
  return at == std::string::npos ? "" : props.substr(at + 10, props.find('"', at + 10) - at - 10);
}

// A form definition that cannot be read stops the form storage's change:
// the run fails naming the step, runs no patch script and records no
// version; once the definition is mended, the next run completes it.
TEST_F(OldProjectTest, AStepThatCannotDoItsWorkFailsTheRunAndTheVersionStays) {
  ScratchProject p("mariadb");
  OldProject(p, "7.8", startPath);
  p.Raw().Execute("insert into tstructs (name, caption, props, blobno) values ('bad', 'Broken', '<root name=', 1)");
  TUpgradeRunResult result = RunUpgrade(Settings(p));
  EXPECT_FALSE(result.completed);
  const std::vector<std::string> failures = {"step prodidupdate: Error in upgrading tstruct Broken(bad).",
                                             "step prodidupdate: Product ID not updated properly"};
  ASSERT_GE(result.failures.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(result.failures.begin(), result.failures.begin() + 2), failures);
  EXPECT_NE(result.message.find("did not complete; it stays at version 7.8"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("\n  step prodidupdate: Product ID not updated properly"), std::string::npos)
      << result.message;
  EXPECT_EQ(result.scriptStatements, 0);
  EXPECT_EQ(AppVersion(p), "7.8");

  p.Raw().Execute("delete from tmp_tstructs where name = 'bad'");
  p.Raw().Execute("delete from tstructs where name = 'bad'");
  result = RunUpgrade(Settings(p));
  ASSERT_TRUE(result.completed) << result.message;
  EXPECT_EQ(AppVersion(p), "10.3.0.0");
  auto dbm = p.Manager(false, false);
  dbm->gf.userroles = "default";
  TQvProvider qvp(dbm.get());
  EXPECT_EQ(qvp.GetStructure("tstructs", "f1", "", "")->document_element().child("t1").child_value("a2"),
            std::string("Form f1"));
}

// Old custom views that no list view of a user takes stay in
// tmp_qvcustomviews, and the run's report says so.
TEST_F(OldProjectTest, TheReportNamesOldCustomViewsNoListViewTakes) {
  ScratchProject p("mariadb");
  OldProject(p, "9.0", startPath);
  const TUpgradeRunResult result = RunUpgrade(Settings(p));
  ASSERT_TRUE(result.completed) << result.message;
  EXPECT_EQ(result.notes, std::vector<std::string>{"Custom views lgone not rewritten; they stay in tmp_qvcustomviews"});
  EXPECT_EQ(p.Rows("select count(*) from tmp_qvcustomviews where name = 'lgone'"), "1");
}

}  // namespace
}  // namespace qv
