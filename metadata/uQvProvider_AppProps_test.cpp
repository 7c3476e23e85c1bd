// The mail settings of the application properties and stored objects copied
// out to files, on every test engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class AppPropsTest : public ProviderTest {
 protected:
  // The stored text itself, so the tests see exactly what was written and not a parsed form of it.
  std::string Props() { return Scalar("select props from qvprops where name = 'app'"); }
  // The XML is placed between single quotes as it is, so it must not contain one.
  void StoreProps(const std::string& xml) {
    Exec("insert into qvprops (name, caption, props, blobno) values ('app', 'app', '" + xml + "', 1)");
  }
  static std::string FileText(const std::string& path) {
    // Binary mode keeps line ends from being translated before the comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Covers adding the row, updating it and reading it back, then a document without mail settings
// and a broken one.
TEST_P(AppPropsTest, MailSettingsAreWrittenIntoTheDocumentAndThePasswordNeverComesBack) {
  // Turned on before the first save, so that the search for passwords at the end of the cases has
  // the trace of the saves to look through.
  KeepTrace();
  // No row yet: one is added, holding only what was given.
  Exec("delete from qvprops where name = 'app'");
  // "other" is not a mail value and is dropped. Port and userid are missing and are stored empty,
  // while a missing password adds no element at all.
  EXPECT_EQ(provider->SetAppProps(ParseXmlText("<m><host>smtp.example.com</host><other>x</other></m>")->document_element()),
            "done");
  EXPECT_EQ(Props(), "<root><props><mail><host>smtp.example.com</host><port/><userid/></mail></props></root>");
  // The added row carries part number 1 and the name of the user who saved.
  EXPECT_EQ(Rows("select name, blobno, updusername from qvprops"), "app|1|admin;");
  EXPECT_EQ(XmlText(*provider->GetAppProps()),
            "<root><row caption=\"Mail Settings\"><host>smtp.example.com</host><port/><userid/><password/></row></root>");

  Exec("delete from qvprops");
  // The version attribute and the env and pwdsetting parts must come through each save unchanged.
  StoreProps("<root appverno=\"10.1\"><props><env><a>1</a></env><pwdsetting><pwdaes>t</pwdaes></pwdsetting>"
             "<mail><host>old</host><port>25</port><userid>u</userid><password>pw-stored</password></mail></props></root>");
  struct Case {
    std::string request, mail;
  };
  // The cases build on each other: the first must leave "pw-stored" in place although port and
  // userid are cleared, and the second then replaces it.
  const Case cases[] = {
      // Only a non-empty password replaces the stored one; the rest stays.
      {"<m><host>new</host><password></password></m>",
       "<mail><host>new</host><port/><userid/><password>pw-stored</password></mail>"},
      {"<m><host>h</host><port>587</port><userid>me</userid><password>pw-new</password></m>",
       "<mail><host>h</host><port>587</port><userid>me</userid><password>pw-new</password></mail>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(provider->SetAppProps(ParseXmlText(c.request)->document_element()), "done");
    EXPECT_EQ(Props(), "<root appverno=\"10.1\"><props><env><a>1</a></env><pwdsetting><pwdaes>t</pwdaes></pwdsetting>" +
                           c.mail + "</props></root>");
  }
  EXPECT_EQ(XmlText(*provider->GetAppProps()),
            "<root><row caption=\"Mail Settings\"><host>h</host><port>587</port><userid>me</userid><password/></row></root>");
  // Both passwords start with "pw-", so one search covers the stored and the new one.
  for (const auto& line : dbm->gf.DoDebug.tracefile.Items()) EXPECT_EQ(line.find("pw-"), std::string::npos) << line;

  // Without mail settings the row holds its caption alone.
  Exec("update qvprops set props = '<root><props/></root>'");
  EXPECT_EQ(XmlText(*provider->GetAppProps()), "<root><row caption=\"Mail Settings\"/></root>");
  // Neither reading nor saving accepts a broken document; saving has to read it first in order to
  // keep its other parts.
  Exec("update qvprops set props = '<root><props>'");
  EXPECT_THROW(provider->GetAppProps(), std::exception);
  EXPECT_THROW(provider->SetAppProps(ParseXmlText("<m/>")->document_element()), std::exception);
}

// Covers a stored object in several parts, a bound condition, a condition without rows, and the
// refusals that come back as text.
TEST_P(AppPropsTest, AStoredObjectIsWrittenDirectlyIntoTheServicesFolder) {
  // The binary column type differs between the engines: bytea on PostgreSQL, longblob elsewhere.
  Exec("create table qvobjects (id numeric(5), ftype varchar(10), obj " +
       std::string(GetParam() == "postgre" ? "bytea" : "longblob") + ", blobno numeric(3))");
  // Part 3 is inserted before part 2, so "one-two-three" can only result from joining the parts by
  // blobno. Rows 2 to 4 hold types that would lead to another folder or drive.
  Exec("insert into qvobjects values (1, 'txt', 'one-', 1), (1, 'txt', 'three', 3), (1, 'txt', 'two-', 2), "
       "(2, '../up', 'x', 1), (3, 'c:x', 'x', 1), (4, 'a/b', 'x', 1)");
  const std::string path = provider->GetObject("qvobjects", "obj", "id = 1");
  // An assertion and not an expectation, because the next line cuts off the 9 characters of
  // "openfile,".
  ASSERT_EQ(path.rfind("openfile,", 0), 0u) << path;
  // Compares the files and not the spelling of the two paths, which may differ.
  EXPECT_TRUE(std::filesystem::equivalent(path.substr(9), startPath / "obj.txt")) << path;
  EXPECT_EQ(FileText((startPath / "obj.txt").string()), "one-two-three");
  // The same row through a bound parameter must give the same answer as the literal condition.
  EXPECT_EQ(provider->GetObject("qvobjects", "obj", "id = :id", {qv::sql::Param{"id", qv::sql::ParamType::Number, "1"}}),
            path);
  EXPECT_EQ(provider->GetObject("qvobjects", "obj", "id = 9"), "");

  struct Case {
    std::string table, column, where, answerStart;
  };
  // The first three are refused for the stored type, after the row is read; the last two for the
  // names, before a query is run.
  const Case cases[] = {
      {"qvobjects", "obj", "id = 2", "Invalid file name part '../up'"},
      {"qvobjects", "obj", "id = 3", "Invalid file name part 'c:x'"},
      {"qvobjects", "obj", "id = 4", "Invalid file name part 'a/b'"},
      {"qvobjects x, qvusers", "obj", "id = 1", "'qvobjects x, qvusers' is not a table name"},
      {"qvobjects", "../obj", "id = 1", "'../obj' is not a column name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " " + c.column + " " + c.where);
    // Only the start is compared, so text following the message does not matter.
    EXPECT_EQ(provider->GetObject(c.table, c.column, c.where).rfind(c.answerStart, 0), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(startPath.parent_path() / "obj.up"));
  // A table without the type column answers the database's message.
  Exec("create table noftype (obj varchar(5), blobno numeric(3))");
  Exec("insert into noftype values ('a', 1)");
  EXPECT_NE(provider->GetObject("noftype", "obj", "1=1").find("ftype"), std::string::npos);
}

QV_ON_EVERY_ENGINE(AppPropsTest);

}  // namespace
}  // namespace qv::testing
