// A form's file path and its menu page: the fixture form published through
// ImportStructure with the schema handlers bound (its lines run, its files
// taken out of the import folder), a publication whose middle change the
// server refuses on each engine, a compare pass followed by an import pass
// on one object, a form with a select-from-list field imported before its
// tables exist, names that would leave the import folder, and pages placed
// in a menu of nested headings. On every road a definition comes in by: a
// renamed frame table carries its rows, and a select field without its
// choices is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "database/uDbDialect.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

using Edits = std::vector<std::pair<std::string, std::string>>;

// Three fields after amt: fa and fc are ordinary, fb a number no engine
// takes (precision 2000) unless its width is mended.
const std::string kAmtEnd = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </amt>";
std::string ThreeFields(const std::string& fbWidth) {
  auto field = [](const std::string& name, const std::string& type, const std::string& width) {
    return "\n  <" + name + " cat=\"field\">\n    <a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
           "</a3><a4>" + width + "</a4><a5>0</a5>\n    <a6>accept</a6><a7/><a9>True</a9><a12>True</a12>"
           "<a15>True</a15>\n  </" + name + ">";
  };
  return kAmtEnd + field("fa", "Numeric", "10") + field("fb", "Numeric", fbWidth) + field("fc", "Character", "20");
}

class FormFileTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../workflow/workflow");
    Exec("drop table if exists qvschema");
    Exec("create table qvschema (transid varchar(30), tablename varchar(50), schemaname varchar(30))");
    Exec("drop table if exists qvrelations");
    Exec("create table qvrelations (mstruct varchar(30), dstruct varchar(30), mfield varchar(50), "
         "dfield varchar(50), rtype varchar(5))");
    Exec("create table custmast (custmastid numeric(16) primary key, cust varchar(40), total numeric(14, 2))");
    Exec("drop table if exists qvpagedetail");
    Exec("create table qvpagedetail (name varchar(30), sname varchar(30), stype varchar(1))");
    dbm->gf.CallService = "NexoAction";
    impDir = startPath / "imports";
    fs::create_directories(impDir);
  }
  bool Mysql() const { return IsMySqlFamily(GetParam()); }
  std::string Columns(const std::string& table) {
    const std::string schema = Mysql() ? "database()" : "current_schema()";
    return Rows("select lower(column_name) from information_schema.columns where table_name = '" + LowerCase(table) +
                "' and table_schema = " + schema + " order by ordinal_position");
  }
  bool HasColumn(const std::string& table, const std::string& column) {
    return (";" + Columns(table)).find(";" + column + ";") != std::string::npos;
  }
  static std::shared_ptr<pugi::xml_document> Ord(const Edits& edits = {}) {
    std::string text = TestDataText("/definitions/import/ord.xml");
    // remark is saved: it has a column.
    text.replace(text.find("<a12>False</a12>"), 16, "<a12>True</a12>");
    for (const auto& [from, to] : edits) {
      const size_t at = text.find(from);
      if (at == std::string::npos) ADD_FAILURE() << "no " << from;
      else text.replace(at, from.size(), to);
    }
    return std::shared_ptr<pugi::xml_document>(ParseXmlText(text));
  }
  // A driver with its handlers, as the form publisher binds them.
  struct Publisher {
    Publisher(TQvProvider* provider, bool fromService, const fs::path& dir) : diff(provider, fromService),
                                                                             handlers(provider) {
      handlers.BindTo(diff);
      handlers.CreateLog = true;
      diff.FImpDir = dir.string() + "/";
      diff.SelectedTStruct = &forms;
      diff.SelectedPage = &pages;
      diff.WriteLog = [this](const std::string& line) { log.push_back(line); };
    }
    void SetCompareOnly(bool on) {
      diff.CompareOnly = on;
      handlers.CompareOnly = on;
    }
    bool Logged(const std::string& line) const {
      for (const std::string& l : log)
        if (l == line) return true;
      return false;
    }
    TImportDiff diff;
    TImportStructDef handlers;
    TStringList forms, pages;
    std::vector<std::string> log;
  };
  // Publishes the form in service mode, the columns `drops` ("table.column")
  // named to be dropped with their values; "" or the failure left for the owner.
  std::string Publish(std::shared_ptr<pugi::xml_document> doc, const std::set<std::string>& drops = {}) {
    Publisher p(provider.get(), true, impDir);
    p.handlers.NamedDrops = drops;
    p.diff.ImportStructure("ord", std::move(doc), "trn");
    return p.diff.ErrorMessage;
  }
  // The same through the path that creates the tables from the XML.
  std::string PublishXml(std::shared_ptr<pugi::xml_document> doc) {
    Publisher p(provider.get(), true, impDir);
    try {
      p.diff.ImportStructXMLandCreateTransactionTables("ord", std::move(doc));
    } catch (const QvException& e) {
      return e.what();
    }
    return "";
  }
  void Touch(const fs::path& file) { std::ofstream(file) << "x"; }
  // The stored definition names field (its definition-table row).
  bool Stored(const std::string& field) {
    return Rows("select fname from qvpflds where tstruct = 'ord' and fname = '" + field + "'") == field + ";";
  }

  fs::path impDir;
};

TEST_P(FormFileTest, FormFileIsPublishedWithItsLinesAndItsFilesGo) {
  Touch(impDir / "ord.trn");
  Touch(impDir / "c__ord.trn");
  {
    Publisher p(provider.get(), true, impDir);
    p.diff.ImportStructure("ord", Ord(), "trn");
    ASSERT_EQ(p.diff.ErrorMessage, "");
    EXPECT_TRUE(p.Logged("ord.trnImported"));
    const std::string from = "Importing Transaction from : " + (impDir / "ord.trn").string();
    EXPECT_TRUE(p.Logged(from)) << from;
  }
  EXPECT_FALSE(fs::exists(impDir / "ord.trn"));
  EXPECT_FALSE(fs::exists(impDir / "c__ord.trn"));
  EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), "1;");
  EXPECT_TRUE(Stored("amt"));
  EXPECT_TRUE(HasColumn("ordhdr", "remark"));

  // With a row present, remark goes and disc comes: refused while remark
  // holds a value nobody named to drop; named, in service mode the form's
  // removal lines run with its publication, and the row stays.
  Exec("insert into ordhdr (ordhdrid, docno, remark) values (1, 'A1', 'x')");
  const Edits renamed = {{"<remark cat=\"field\">\n    <a1>remark</a1>", "<disc cat=\"field\">\n    <a1>disc</a1>"},
                         {"</remark>", "</disc>"}};
  EXPECT_EQ(Publish(Ord(renamed)),
            "The form ord is not published: it would drop a column holding values: ordhdr.remark (1 value); a "
            "request that names it in dropcolumns drops it.");
  EXPECT_TRUE(HasColumn("ordhdr", "remark"));
  EXPECT_FALSE(Stored("disc"));
  ASSERT_EQ(Publish(Ord(renamed), {"ordhdr.remark"}), "");
  EXPECT_TRUE(HasColumn("ordhdr", "disc"));
  EXPECT_FALSE(HasColumn("ordhdr", "remark"));
  EXPECT_EQ(Rows("select docno from ordhdr"), "A1;");
  EXPECT_TRUE(Stored("disc"));
  EXPECT_FALSE(Stored("remark"));
}

// The second publication adds fa, fb and fc and drops remark; the server
// refuses fb's column. The old definition stays in every case; on
// PostgreSQL nothing of the publication stays, where schema statements
// commit at once fa's column stays (it was made before fb) and remark,
// which the old definition names, is still there.
TEST_P(FormFileTest, RefusedMiddleChangeKeepsTheOldDefinition) {
  for (const bool xmlPath : {false, true}) {
    SCOPED_TRACE(xmlPath ? "XML path" : "file path");
    auto publish = [&](std::shared_ptr<pugi::xml_document> doc) {
      return xmlPath ? PublishXml(std::move(doc)) : Publish(std::move(doc), {"ordhdr.remark"});
    };
    Exec("delete from tstructs where name = 'ord'");
    for (const char* table : {"ordhdr", "orditems", "ordnote", "ordattach", "ordhistory", "ordworkflow"})
      Exec(std::string("drop table if exists ") + table);
    ASSERT_EQ(publish(Ord()), "");
    Exec("insert into ordhdr (ordhdrid, docno, remark) values (1, 'A1', 'kept')");
    const Edits change = {{kAmtEnd, ThreeFields("2000")},
                          {"<remark cat=\"field\">\n    <a1>remark</a1>", "<gone cat=\"field\">\n    <a1>gone</a1>"},
                          {"</remark>", "</gone>"}};
    const std::string error = publish(Ord(change));
    EXPECT_NE(error.find("fb"), std::string::npos) << error;
    EXPECT_FALSE(Stored("fa"));
    EXPECT_TRUE(Stored("remark"));
    EXPECT_TRUE(HasColumn("ordhdr", "remark"));
    EXPECT_EQ(Rows("select remark from ordhdr"), "kept;");
    EXPECT_FALSE(HasColumn("ordhdr", "fb"));
    EXPECT_FALSE(HasColumn("ordhdr", "fc"));
    EXPECT_EQ(HasColumn("ordhdr", "fa"), !DdlIsTransactional(GetParam()));

    // Mended, the publication makes what is missing and goes through.
    ASSERT_EQ(publish(Ord({{kAmtEnd, ThreeFields("12")}})), "");
    for (const char* column : {"fa", "fb", "fc"}) EXPECT_TRUE(HasColumn("ordhdr", column)) << column;
    EXPECT_TRUE(Stored("fb"));
  }
}

// The definition tables cannot take the new form: its tstructs row and the
// removals of its lines stay undone, so the stored definition keeps naming
// columns that are there. Where schema statements commit at once the
// column made for the new field stays; PostgreSQL takes it back too.
TEST_P(FormFileTest, AFailingMirrorKeepsTheOldDefinitionAndItsColumns) {
  ASSERT_EQ(Publish(Ord()), "");
  const Edits change = {{"<remark cat=\"field\">\n    <a1>remark</a1>", "<disc cat=\"field\">\n    <a1>disc</a1>"},
                        {"</remark>", "</disc>"}};
  Exec("alter table qvptstructs rename to qvptstructs_away");
  const std::string error = Publish(Ord(change));
  EXPECT_NE(error.find("qvptstructs"), std::string::npos) << error;
  Exec("alter table qvptstructs_away rename to qvptstructs");
  EXPECT_TRUE(HasColumn("ordhdr", "remark"));
  EXPECT_EQ(HasColumn("ordhdr", "disc"), !DdlIsTransactional(GetParam()));
  EXPECT_TRUE(Stored("remark"));
  // Still compared with the old definition: remark goes now.
  ASSERT_EQ(Publish(Ord(change)), "");
  EXPECT_FALSE(HasColumn("ordhdr", "remark"));
  EXPECT_TRUE(HasColumn("ordhdr", "disc"));
}

// A form whose head has a select-from-list field, imported into a project
// that has none of its tables yet, on each road of the import.
TEST_P(FormFileTest, AFormWithAListFieldIsImportedTheFirstTime) {
  const Edits listField = {
      {"<a1>remark</a1><a2>Remark</a2><a3>Character</a3><a4>40</a4><a5>0</a5>\n    <a6>accept</a6><a7/>",
       "<a1>remark</a1><a2>Remark</a2><a3>Character</a3><a4>40</a4><a5>0</a5>\n    <a6>select</a6>"
       "<a7><a25><l>Retail</l><l>Wholesale</l></a25><a26 stype=\"list\"/></a7>"}};
  const struct {
    const char* road;
    std::function<std::string()> import;
  } roads[] = {
      {"file, in a service", [&] { return Publish(Ord(listField)); }},
      {"file, as an upgrade imports its default forms",
       [&] {
         Publisher p(provider.get(), false, impDir);
         p.handlers.CreateLog = false;
         p.SetCompareOnly(false);
         p.diff.IsTransidSelectedfromapm = true;
         p.diff.ImportStructure("ord", Ord(listField), "trn");
         return p.diff.ErrorMessage;
       }},
      {"XML", [&] { return PublishXml(Ord(listField)); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    Exec("delete from tstructs where name = 'ord'");
    for (const char* table : {"ordhdr", "orditems", "ordnote", "ordattach", "ordhistory", "ordworkflow"})
      Exec(std::string("drop table if exists ") + table);
    EXPECT_EQ(road.import(), "");
    EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), "1;");
    EXPECT_TRUE(HasColumn("ordhdr", "remark"));
    EXPECT_TRUE(Stored("remark"));
  }
}

// The roads a form definition comes in by, as the test's owners bind them:
// a definition file in a service, an upgrade's default forms, the XML.
class FormRoadsTest : public FormFileTest {
 protected:
  struct Road {
    const char* name;
    std::function<std::string(std::shared_ptr<pugi::xml_document>)> import;
  };
  std::vector<Road> Roads() {
    return {
        {"file, in a service", [this](std::shared_ptr<pugi::xml_document> doc) { return Publish(std::move(doc)); }},
        {"file, as an upgrade imports its default forms",
         [this](std::shared_ptr<pugi::xml_document> doc) {
           Publisher p(provider.get(), false, impDir);
           p.handlers.CreateLog = false;
           p.SetCompareOnly(false);
           p.diff.IsTransidSelectedfromapm = true;
           p.diff.ImportStructure("ord", std::move(doc), "trn");
           return p.diff.ErrorMessage;
         }},
        {"XML", [this](std::shared_ptr<pugi::xml_document> doc) { return PublishXml(std::move(doc)); }},
    };
  }
  void Forget() {
    Exec("delete from tstructs where name = 'ord'");
    for (const char* table : {"ordhdr", "orditems", "orditems2", "ordnote", "ordattach", "ordhistory", "ordworkflow"})
      Exec(std::string("drop table if exists ") + table);
  }
};

TEST_P(FormRoadsTest, ARenamedFrameTableCarriesItsRowsAndNumbersAndKeepsTheOldTable) {
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    Forget();
    ASSERT_EQ(road.import(Ord()), "");
    Exec("insert into ordhdr (ordhdrid, docno) values (1, 'A-1')");
    Exec("insert into orditems (orditemsid, ordhdrid, orditemsrow, item, qty) values (11, 1, 1, 'bolt', 2), "
         "(12, 1, 2, 'nut', 5)");
    EXPECT_EQ(road.import(Ord({{"<a5>orditems</a5>", "<a5>orditems2</a5>"}})), "");
    EXPECT_EQ(Rows("select orditems2id, ordhdrid, orditems2row, item from orditems2 order by orditems2id"),
              "11|1|1|bolt;12|1|2|nut;");
    EXPECT_EQ(Rows("select orditemsid, orditemsrow, item from orditems order by orditemsid"), "11|1|bolt;12|2|nut;");
  }
}

TEST_P(FormRoadsTest, ASelectFieldWithoutItsChoicesIsRefusedNamingItAndNothingIsStored) {
  const std::string choices =
      "<a7><a22>select name, custmastid from custmast</a22><a26 cap=\"cst\" stype=\"sql\" table=\"custmast\">name</a26></a7>";
  for (const Road& road : Roads()) {
    for (const std::string& without : {std::string("<a7/>"), std::string("<a7><a22>  </a22><a25/></a7>")}) {
      SCOPED_TRACE(std::string(road.name) + " " + without);
      Forget();
      EXPECT_EQ(road.import(Ord({{choices, without}})),
                "The select field cust of form ord has no choices: its a7 holds no list values (a25), no SQL (a22) "
                "and no API");
      EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), "0;");
      EXPECT_EQ(Columns("ordhdr"), "");
    }
  }
}

TEST_P(FormFileTest, ComparePassThenImportPassRunsTheCollectedLines) {
  Publisher p(provider.get(), false, impDir);
  p.forms.Add("ORD");  // selection ignores case
  p.SetCompareOnly(true);
  p.diff.ImportStructure("ord", Ord(), "trn");
  ASSERT_EQ(p.diff.ErrorMessage, "");
  EXPECT_EQ(Columns("ordhdr"), "");
  EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), "0;");
  ASSERT_EQ(p.diff.GetStructDiffList().size(), 1u);
  EXPECT_NE(p.diff.GetStructDiffList()[0]->LogSQLScript->Text().find("CreateTable=ordhdr"), std::string::npos);

  // The import pass takes the compared form without comparing it again.
  p.SetCompareOnly(false);
  p.diff.ImportStructure("ord", Ord(), "trn");
  ASSERT_EQ(p.diff.ErrorMessage, "");
  EXPECT_EQ(p.diff.GetStructDiffList().size(), 1u);
  EXPECT_TRUE(HasColumn("ordhdr", "remark"));
  EXPECT_TRUE(HasColumn("orditems", "qty"));
  EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), "1;");
  EXPECT_TRUE(Stored("amt"));
  // Imported once per object: a third call changes nothing, and says so.
  Exec("delete from qvpflds where tstruct = 'ord'");
  p.diff.ImportStructure("ord", Ord(), "trn");
  EXPECT_FALSE(Stored("amt"));
  EXPECT_TRUE(p.Logged("ord.trn : the form ord came in from an earlier file of this import; this file is passed over"))
      << p.log.back();
}

// Nodes that are no part of a form (a misspelt cat, none at all) take no
// part in it: the import's report names them, and the stored definition
// keeps them as they came.
TEST_P(FormFileTest, NodesThatAreNoPartOfAFormAreNamedInTheReport) {
  Publisher p(provider.get(), true, impDir);
  p.diff.ImportStructure("ord", Ord({{"</root>", "<remark2 cat=\"feild\"><a1>remark2</a1></remark2><note2/></root>"}}),
                         "trn");
  ASSERT_EQ(p.diff.ErrorMessage, "");
  EXPECT_TRUE(p.Logged("The definition of form ord holds nodes that are no part of a form, which the import stores "
                       "but does not take: remark2 (cat feild), note2 (no cat)"));
  EXPECT_FALSE(HasColumn("ordhdr", "remark2"));
  const TXmlDoc stored = provider->GetStructure("tstructs", "ord", "", "");
  ASSERT_TRUE(stored && stored->document_element());
  EXPECT_TRUE(stored->document_element().child("remark2") && stored->document_element().child("note2"));
  // A form of its parts alone is imported without such a line.
  Exec("delete from tstructs where name = 'ord'");
  Publisher again(provider.get(), true, impDir);
  again.diff.ImportStructure("ord", Ord(), "trn");
  for (const std::string& line : again.log) EXPECT_EQ(line.find("no part of a form"), std::string::npos) << line;
}

TEST_P(FormFileTest, ExtensionAndSwitchDecideWhetherTheFormIsTaken) {
  const struct {
    const char* extension;
    bool chktstruct;
    bool taken;
  } cases[] = {{"trn", false, true}, {"TRN", false, true}, {"trn", true, false}, {"xyz", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + (c.chktstruct ? " with chktstruct" : ""));
    Exec("delete from tstructs where name = 'ord'");
    Publisher p(provider.get(), true, impDir);
    p.diff.chktstruct = c.chktstruct;
    p.diff.ImportStructure("ord", Ord(), c.extension);
    EXPECT_EQ(p.diff.ErrorMessage, "");
    EXPECT_TRUE(p.Logged(std::string("ord.") + c.extension + "Imported"));
    EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), c.taken ? "1;" : "0;");
  }
}

TEST_P(FormFileTest, NamesOutsideTheImportFolderAreRefused) {
  const fs::path outside = startPath / "ord.trn";
  Touch(outside);
  Touch(startPath / "c__ord.trn");
  Publisher p(provider.get(), true, impDir);
  p.diff.ImportStructure("../ord", Ord(), "trn");
  EXPECT_NE(p.diff.ErrorMessage.find("not a file name inside the import folder"), std::string::npos)
      << p.diff.ErrorMessage;
  EXPECT_TRUE(p.Logged("../ord.trnImport Failed. Error: " + p.diff.ErrorMessage));
  p.diff.ImportStructure("ord", Ord(), "/../../trn");
  EXPECT_NE(p.diff.ErrorMessage.find("not a file name inside the import folder"), std::string::npos);
  p.diff.ImportAutoPage("..\\ord", Ord());
  EXPECT_NE(p.diff.ErrorMessage.find("not a file name inside the import folder"), std::string::npos);
  EXPECT_TRUE(p.Logged("..\\ord.pgeImport Failed"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(Rows("select count(*) from tstructs where name = 'ord'"), "0;");
}

// ---- Pages

// H1 (1) holds P1 (2) and the heading H2 (3) with P2 (4); T3 (5) is the
// next top-level page; all shown.
class PageImportTest : public FormFileTest {
 protected:
  void SetUp() override {
    FormFileTest::SetUp();
    if (IsSkipped()) return;
    Exec("insert into qvpages (name, caption, type, parent, levelno, ordno, visible, blobno) values "
         "('H1', 'Head 1', 'h', '', 0, 1, 'T', 1), ('P1', 'Page 1', 'p', 'H1', 1, 2, 'T', 1), "
         "('H2', 'Head 2', 'h', 'H1', 1, 3, 'T', 1), ('P2', 'Page 2', 'p', 'H2', 2, 4, 'T', 1), "
         "('T3', 'Top 3', 'p', '', 0, 5, 'T', 1)");
  }
  static std::shared_ptr<pugi::xml_document> Page(const std::string& name, const std::string& parent,
                                                  const std::string& extra = "") {
    return std::shared_ptr<pugi::xml_document>(ParseXmlText(
        "<" + name + " name=\"" + name + "\" caption=\"Orders\" parent=\"" + parent +
        "\" ptype=\"p\" pgtype=\"tord\" visible=\"T\"" + extra + "><a cat=\"tstruct\" transid=\"ord\"/>"
        "<b cat=\"iview\" name=\"ordlist\"/><c cat=\"other\" transid=\"x\"/></" + name + ">"));
  }
  // "name|parent|ordno|levelno" of every page in menu order.
  std::string Menu() {
    return Rows("select name, " + dbm->gf.SqlNull + "(parent, ''), ordno, levelno from qvpages where blobno = 1 "
                "order by ordno, name");
  }
  std::string Place(const std::string& name, const std::string& parent, const std::string& extra = "") {
    Publisher p(provider.get(), true, impDir);
    p.diff.ImportAutoPage(name, Page(name, parent, extra));
    return p.diff.ErrorMessage;
  }
};

TEST_P(PageImportTest, NewPagesTakeTheirPlaceInTheMenu) {
  const struct {
    const char* name;
    const char* parent;
    const char* setup;  // run before the import
    const char* menu;
  } cases[] = {
      {"PageTsA", "", nullptr, "H1||1|0;P1|H1|2|1;H2|H1|3|1;P2|H2|4|2;T3||5|0;PageTsA||6|0;"},
      // The subtree of H1 ends in H2's last page; T3 moves down.
      {"PageTsB", "H1", nullptr, "H1||1|0;P1|H1|2|1;H2|H1|3|1;P2|H2|4|2;PageTsB|H1|5|1;T3||6|0;"},
      // A free number after the subtree: nothing moves.
      {"PageTsC", "H2", "update qvpages set ordno = 7 where name = 'T3'",
       "H1||1|0;P1|H1|2|1;H2|H1|3|1;P2|H2|4|2;PageTsC|H2|5|2;T3||7|0;"},
      // Under the last heading of the menu.
      {"PageTsD", "H9", "insert into qvpages (name, type, parent, levelno, ordno, visible, blobno) "
                         "values ('H9', 'h', '', 0, 6, 'T', 1)",
       "H1||1|0;P1|H1|2|1;H2|H1|3|1;P2|H2|4|2;T3||5|0;H9||6|0;PageTsD|H9|7|1;"},
      // A parent that is not a page: the last top-level entry.
      {"PageTsE", "Nowhere", nullptr, "H1||1|0;P1|H1|2|1;H2|H1|3|1;P2|H2|4|2;T3||5|0;PageTsE||6|0;"},
      // A heading without a level counts as a top-level one.
      {"PageTsF", "H1", "update qvpages set levelno = null where name = 'H1'",
       "H1||1|;P1|H1|2|1;H2|H1|3|1;P2|H2|4|2;PageTsF|H1|5|1;T3||6|0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from qvpages where name not in ('H1', 'P1', 'H2', 'P2', 'T3')");
    Exec("update qvpages set ordno = 5, levelno = 0 where name = 'T3'");
    Exec("update qvpages set levelno = 0 where name = 'H1'");
    if (c.setup) Exec(c.setup);
    ASSERT_EQ(Place(c.name, c.parent), "");
    EXPECT_EQ(Menu(), c.menu);
  }
  // The page's items: one row each, also when it is imported again.
  EXPECT_EQ(Rows("select sname, stype from qvpagedetail where name = 'PageTsF' order by stype"),
            "ordlist|i;ord|t;");
  ASSERT_EQ(Place("PageTsF", "H1"), "");
  EXPECT_EQ(Rows("select count(*) from qvpagedetail where name = 'PageTsF'"), "2;");
}

TEST_P(PageImportTest, MenuDataThatCannotBePlacedFailsClearly) {
  // A heading that is its own parent: the descent would never end.
  Exec("insert into qvpages (name, type, parent, levelno, ordno, visible, blobno) "
       "values ('HX', 'h', 'HX', 0, 6, 'T', 1)");
  std::string error = Place("PageTsA", "HX");
  EXPECT_NE(error.find("reached twice"), std::string::npos) << error;
  // Nothing of the run's placement stays.
  EXPECT_EQ(Rows("select " + dbm->gf.SqlNull + "(ordno, 0) from qvpages where name = 'PageTsA'"), "0;");
  EXPECT_EQ(Rows("select ordno from qvpages where name = 'T3'"), "5;");

  error = Place("PageTsB", "H1", " ordno=\"2b\"");
  EXPECT_NE(error.find("\"2b\" of the page PageTsB is not a whole number"), std::string::npos) << error;
  EXPECT_EQ(Rows("select count(*) from qvpages where name = 'PageTsB'"), "0;");
}

QV_ON_EVERY_ENGINE(FormFileTest);
QV_ON_EVERY_ENGINE(FormRoadsTest);
QV_ON_EVERY_ENGINE(PageImportTest);

}  // namespace
}  // namespace qv::testing
