// The record importer's writers of plain tables on every test engine: the
// mapped XML import and CSV to table, with their names checked against the
// database and a failing row annotated in a copy of its source.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class TableImportTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    Exec("create table xorders (docno varchar(20), qty numeric(10,3), made date, note varchar(40))");
    Exec("alter table xorders add constraint ck_xorders check (docno <> 'refused')");
  }
  std::unique_ptr<TImport> Importer() {
    auto i = std::make_unique<TImport>(provider.get());
    i->showmsg = [this](const std::string& m) { messages.push_back(m); };
    return i;
  }
  std::string Path(const std::string& name) const { return (startPath / name).string(); }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(startPath / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Shown(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
  std::vector<std::string> messages;
};

const char* kOrderMap =
    "<data><order>row xorders</order>"
    "<order><docno>column xorders.docno</docno><qty>column xorders.qty</qty>"
    "<made>column xorders.made</made><misc>note this</misc></order></data>";

// One row per record node with its mapped field texts; a record the
// database refuses is rolled back, reported and marked in a copy of the
// data saved in the services' folder, and the others stay inserted.
TEST_P(TableImportTest, XmlRecordsBecomeRowsAndAFailureIsMarked) {
  WriteFile("order.map", kOrderMap);
  std::filesystem::create_directories(startPath / "in");
  WriteFile("in/data.xml",
            "<data><order><docno>A1</docno><qty>2</qty><made>31/12/2024</made><misc>x</misc></order>"
            "<order><docno>refused</docno><qty>5</qty></order>"
            "<order><docno>A3</docno><qty>3</qty></order></data>");
  auto imp = Importer();
  EXPECT_FALSE(imp->XMLImport(Path("in/data.xml"), Path("order.map")));
  EXPECT_EQ(Count("xorders"), 2);
  EXPECT_EQ(Number("select qty from xorders where docno = 'A1'"), 2);
  EXPECT_EQ(Scalar("select made from xorders where docno = 'A1'").substr(0, 10), "2024-12-31");
  EXPECT_EQ(Scalar("select made from xorders where docno = 'A3'"), "<null>");
  EXPECT_TRUE(Shown("Error while importing node "));
  EXPECT_TRUE(Shown("<order><docno>refused</docno><qty>5</qty></order>"));
  EXPECT_FALSE(dbm->InTransaction());
  pugi::xml_document copy;
  ASSERT_TRUE(copy.load_string(ReadFile("data.xml").c_str()));
  const pugi::xml_node marked = copy.document_element().find_child([](pugi::xml_node n) {
    return std::string(n.child_value("docno")) == "refused";
  });
  EXPECT_FALSE(std::string(marked.child_value("error")).empty());
  EXPECT_FALSE(copy.document_element().first_child().child("error"));

  // The data file in the services' folder keeps its content: its copy goes beside it.
  WriteFile("own.xml", "<data><order><docno>refused</docno></order></data>");
  EXPECT_FALSE(imp->XMLImport(Path("own.xml"), Path("order.map")));
  EXPECT_EQ(ReadFile("own.xml"), "<data><order><docno>refused</docno></order></data>");
  EXPECT_NE(ReadFile("own_errors.xml").find("<error>"), std::string::npos);
  WriteFile("ok.xml", "<data><order><docno>C1</docno></order></data>");
  EXPECT_TRUE(imp->XMLImport(Path("ok.xml"), Path("order.map")));
  EXPECT_EQ(Count("xorders"), 3);
}

// Incomplete map entries are each named; names the database does not have,
// or that are no plain names, are refused before any SQL uses them.
TEST_P(TableImportTest, MapEntriesAreCheckedBeforeAnyRow) {
  WriteFile("data.xml", "<data><order><qty>1</qty></order></data>");
  struct Case {
    const char* map;
    const char* shown;   // the message given, or
    const char* raised;  // the refusal raised
  } cases[] = {
      {"<data><order>row</order></data>", "Table name not defined at \\data\\order", ""},
      {"<data><order>row xorders</order><order><qty>column .qty</qty></order></data>",
       "Table not defined at \\data\\order\\qty", ""},
      {"<data><order>row xorders</order><order><qty>column xorders</qty></order></data>",
       "Column name not defined at \\data\\order\\qty", ""},
      {"<data><order>row xorders</order><order><qty>column</qty></order></data>",
       "Column name not defined at \\data\\order\\qty", ""},
      {"<data><order>row nosuch</order></data>", "", "nosuch is not a table of the database"},
      {"<data><order>row xorders;delete</order></data>", "", "xorders;delete is not a table of the database"},
      {"<data><order>row xorders</order><order><qty>column xorders.nosuch</qty></order></data>", "",
       "xorders.nosuch is not a column of the database"},
      {"<data><order>row xorders</order><order><qty>column xorders.qty/**/</qty></order></data>", "",
       "xorders.qty/**/ is not a column of the database"},
      {"<data><order>", "", ""},
  };
  for (const Case& c : cases) {
    messages.clear();
    WriteFile("m.map", c.map);
    auto imp = Importer();
    std::string raised;
    bool result = false;
    try {
      result = imp->XMLImport(Path("data.xml"), Path("m.map"));
    } catch (const std::exception& x) {
      raised = x.what();
    }
    EXPECT_FALSE(result) << c.map;
    EXPECT_EQ(raised, c.raised) << c.map;
    if (*c.shown) {
      EXPECT_TRUE(Shown(c.shown)) << c.map;
    }
  }
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Error while reading map from " + Path("m.map") + " ", 0), 0u);
  EXPECT_EQ(Count("xorders"), 0);
  messages.clear();
  EXPECT_FALSE(Importer()->XMLImport(Path("data.xml"), Path("gone.map")));
  EXPECT_EQ(messages, std::vector<std::string>{"Map file named - " + Path("gone.map") + " not found"});
}

// Lines from StartLine on become rows, empty lines are skipped, dates are
// read in the importer's format; a failing line leaves the others inserted
// and is annotated in the packet's copy; names are checked.
TEST_P(TableImportTest, CsvLinesBecomeRowsOfTheTable) {
  WriteFile("in.csv", "docno,qty,made\r\nC1,2,31/12/2024\r\n\r\nrefused,1,01/01/2025\r\nC3,3,\r\n");
  auto imp = Importer();
  imp->CSVTableName = "xorders";
  imp->StartLine = "2";
  imp->DateFormat = "dd/mm/yyyy";
  for (const char* e : {"docno=col_1", "qty=col_2", "made=col_3"}) imp->CSFList.Add(e);
  for (const char* l : {"p0", "p1", "p2", "p3", "p4"}) imp->pktslist.Add(l);
  EXPECT_FALSE(imp->CSVToTable(Path("in.csv")));
  EXPECT_EQ(Count("xorders"), 2);
  EXPECT_EQ(Scalar("select made from xorders where docno = 'C1'").substr(0, 10), "2024-12-31");
  EXPECT_EQ(Scalar("select made from xorders where docno = 'C3'"), "<null>");
  EXPECT_TRUE(Shown("Importing from " + Path("in.csv") + " into xorders"));
  EXPECT_TRUE(Shown("Importing line 5"));
  const std::string copy = ReadFile("in_errors.csv");
  EXPECT_EQ(copy.substr(0, 12), "p0\np1\np2\np3 ") << copy;
  EXPECT_NE(copy.find("p3 Error "), std::string::npos);

  // Quoted values; the table emptied first.
  WriteFile("q.csv", "\"Q1\",\"4\",\"\"\n");
  imp->texttype = false;
  imp->InitTable = true;
  imp->StartLine.clear();
  EXPECT_TRUE(imp->CSVToTable(Path("q.csv")));
  EXPECT_EQ(Scalar("select docno from xorders"), "Q1");

  struct Case {
    const char* table;
    const char* entry;
    const char* shown;
  } cases[] = {
      {"xorders where 1=1", "docno=col_1", "xorders where 1=1 is not a table of the database"},
      {"nosuch", "docno=col_1", "nosuch is not a table of the database"},
      {"xorders", "nosuch=col_1", "xorders.nosuch is not a column of the database"},
      {"xorders", "docno col_1", "Import map entry 'docno col_1' has no \"=\" (target=source)"},
  };
  for (const Case& c : cases) {
    messages.clear();
    auto bad = Importer();
    bad->CSVTableName = c.table;
    bad->CSFList.Add(c.entry);
    EXPECT_FALSE(bad->CSVToTable(Path("q.csv"))) << c.shown;
    EXPECT_TRUE(Shown(c.shown)) << c.shown;
  }
  EXPECT_EQ(Count("xorders"), 1);
}

QV_ON_EVERY_ENGINE(TableImportTest);

}  // namespace
}  // namespace qv::testing
