// The import tasks up to the record importer: the column maps, the input
// file ("__file" names one file in the services' folder), workbooks read
// with the project's reader, and the report file offered to the client.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/uImportMaps.h"
#include "actions/uPrintTestFixture.h"
#include "base/uQvException.h"
#include "expression/uXlsWorkbook.h"
#include "import/uImport.h"
#include "import/uImportSheet.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {
namespace {

TEST(ImportMaps, HeaderLinesNameTheColumnsFromOne) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"code,name,qty", ",", "code=col_1|name=col_2|qty=col_3"},
      {"code;name", ";", "code=col_1|name=col_2"},
      {",a,b", ",", ",a,b=col_1|a=col_2|b=col_3"},  // an empty first column is the whole line
      {"one", ",", "one=col_1"},
      {"a||b", "||", "a=col_1|b=col_2"},
  };
  for (const auto& [line, separator, want] : cases)
    EXPECT_EQ(Joined(CsvHeaderMap(line, separator)), want) << line;
  // A file's header names fields only: a designer's "<field>=<source>" is refused.
  EXPECT_THROW(CsvHeaderMap("code;remarks=+firesql({delete from x},{})", ";"), QvException);
  EXPECT_THROW(ExcelMap({"code", "remarks=+3+4"}, pugi::xml_node(), true), QvException);
}

TEST(ImportMaps, TaskListsAndSheetsMapByNameOrPosition) {
  pugi::xml_document doc;
  doc.load_string("<fv><i v=\"code\" n=\"2\"/><i v=\"\" n=\"3\"/><i v=\"qty\" n=\"1\"/><i v=\"rate\" n=\"9\"/></fv>");
  const pugi::xml_node fv = doc.document_element();
  EXPECT_EQ(Joined(FieldValuesMap(fv, "col_")), "code=col_2|=col_3|qty=col_1|rate=col_9");
  EXPECT_EQ(Joined(FieldValuesMap(fv, "")), "code=2|=3|qty=1|rate=9");
  const std::vector<std::string> columns{"Code", "Name", "Qty"};
  EXPECT_EQ(Joined(ExcelMap(columns, fv, true)), "Code=col_0|Name=col_1|Qty=col_2");
  EXPECT_EQ(Joined(ExcelMap(columns, fv, false)), "code=Code|qty=Qty|rate=");
}

class ImportTest : public PrintTest {
 protected:
  void Put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteFileAtomically(InStartPath(name), text));
  }
  std::string Import(const std::string& task, const std::string& params) {
    std::string result;
    const std::string failure = Run(Task(task, params), &result);
    return failure.empty() ? result : "raised: " + failure;
  }
  std::string Results() { return FileText(InStartPath("Results.txt")); }
};

TEST_P(ImportTest, TheCsvFileIsOneFileOfTheServicesFolder) {
  StoreSalesOrderForm();
  Put("data.csv", "code,qty\nA,1\n");
  ASSERT_TRUE(WriteFileAtomically((startPath.parent_path() / "outside.csv").string(), "x"));
  struct Case {
    const char* file;
    const char* want;
  };
  const Case cases[] = {
      {"", "File not found"},
      {"*.csv", "File not found"},
      {"data.cs?", "File not found"},
      {"../outside.csv", "File not found"},
      {"..", "File not found"},
      // Its name counts; the reader's run ends on the header's first name
      // and leaves its (empty) report.
      {"C:\\Users\\me\\data.csv", "code not found in structure"},
  };
  for (const Case& c : cases) {
    Var("__file", c.file);
    EXPECT_EQ(Import("csv import", "<mapinfile>True</mapinfile><name>sorder</name>"), c.want) << c.file;
  }
  std::filesystem::remove(startPath.parent_path() / "outside.csv");
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"}]}");
  EXPECT_EQ(Results(), "");
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  Put("Results.txt", "3 records");
  EXPECT_EQ(Import("csv import", "<fieldvalues><i v=\"code\" n=\"1\"/></fieldvalues>"),
            "The import names no form");
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"}]}");
}

// The task reaches the reader: the file's lines become orders of the form
// it names, read in the encoding of the form's setting, and its report is
// offered; a refused file answers the importer's message.
TEST_P(ImportTest, ACsvFileIsImportedIntoTheNamedForm) {
  StoreSalesOrderForm();
  Put("orders.csv", "\xEF\xBB\xBF" "docno;remark;item;qty\nS1;caf\xC3\xA9;pen;2\nS1;caf\xC3\xA9;ink;1\n");
  Var("__file", "orders.csv");
  EXPECT_EQ(Import("csv import", "<mapinfile>true</mapinfile><name>sorder</name><groupfield>docno</groupfield>"
                                 "<seperator>;</seperator>"),
            "Done");  // the mark is no part of the first name
  EXPECT_EQ(Scalar("select REMARK from SORDERHDR where DOCNO = 'S1'"), "caf\xC3\xA9");
  Exec("delete from SORDERITEMS");
  Exec("delete from SORDERHDR");
  Put("orders.csv", "docno;remark;item;qty\nS1;caf\xE9;pen;2\nS1;caf\xE9;ink;1\nS2;plain;cap;3\n");
  Var("__file", "orders.csv");
  Var(TImport::kEncodingSetting, "WINDOWS-1252");
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  const std::string task = "<mapinfile>true</mapinfile><name>sorder</name><groupfield>docno</groupfield>"
                           "<seperator>;</seperator>";
  EXPECT_EQ(Import("csv import", task), "Done");
  EXPECT_EQ(Scalar("select count(*) from SORDERHDR"), "2");
  EXPECT_EQ(Scalar("select count(*) from SORDERITEMS"), "3");
  EXPECT_EQ(Scalar("select REMARK from SORDERHDR where DOCNO = 'S1'"), "caf\xC3\xA9");
  EXPECT_EQ(Results(),
            "Summary\n---------------\nNo of Records from File : 3\nNo of Records imported : 2\n"
            "No of Records Updated : 0\nNo of Records not imported : 0\n");
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"}]}");
  EXPECT_EQ(FileText(InStartPath("orders.csv")).substr(0, 22), "docno;remark;item;qty\n");

  engine->ValidateBeforeImpFlag = true;
  Put("orders.csv", "docno;docdate\nS3;31/31/2024\n");
  EXPECT_EQ(Import("csv import", task), "Error in one or more records");
  EXPECT_EQ(Scalar("select count(*) from SORDERHDR"), "2");
}

TEST_P(ImportTest, AWorkbookFailureIsWrittenIntoTheOfferedReport) {
  Put("old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not a zip", 18));
  Put("bad.xlsx", "not a zip");
  StoreSalesOrderForm();
  Put("data.csv", "Code,Name\nA1,Pen\n");
  CsvFileToXlsx(InStartPath("data.csv"), InStartPath("data.xlsx"));
  struct Case {
    const char* file;
    const char* params;
    const char* report;
  };
  const Case cases[] = {
      {"old.xls", "<mapinfile>true</mapinfile>",
       "Error in Excel Import : Unable to connect to Excel, make sure given file is an valid Excel file"},
      {"bad.xlsx", "<mapinfile>true</mapinfile>",
       "Error in Excel Import : Unable to connect to Excel, make sure given file is an valid Excel file"},
      {"data.xlsx", "<mapinfile>False</mapinfile><fieldvalues/>",
       "Error in Excel Import : Field mapping not defined.cannot import data..."},
      {"data.xlsx", "<mapinfile>true</mapinfile><name>sorder</name>",
       "Error in Excel Import : Code not found in structure"},
      {"missing.xlsx", "", "Error in Excel Import : File not found"},
  };
  for (const Case& c : cases) {
    Var("__file", c.file);
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    EXPECT_EQ(Import("excel import", c.params), "") << c.file;  // the result is left as it was
    EXPECT_EQ(Results(), std::string(c.report) + "\r\n") << c.file;
    EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"}]}");
  }
  // The form service answers the failure as the result as well.
  dbm->gf.CallService = "NexoTStruct";
  Var("__file", "old.xls");
  EXPECT_EQ(Import("excel import", ""),
            "Error in Excel Import : Unable to connect to Excel, make sure given file is an valid Excel file");
}

// The task hands the first sheet to the importer, mapped by the header or by
// the task's list, and offers its report.
TEST_P(ImportTest, AWorkbookIsImportedIntoTheForm) {
  StoreSalesOrderForm();
  Put("orders.csv", "docno,item,qty\nW1,pen,2\nW1,ink,1\nW2,pad,4\n");
  // An Excel 97-2003 workbook, and one in the open XML format.
  CsvFileToWorkbook(InStartPath("orders.csv"), InStartPath("orders.xls"));
  Put("list.csv", "Doc,Thing\nL1,cap\n");
  CsvFileToXlsx(InStartPath("list.csv"), InStartPath("list.xlsx"));
  Var("__file", "orders.xls");
  EXPECT_EQ(Import("excel import", "<mapinfile>true</mapinfile><name>sorder</name><groupfield>docno</groupfield>"),
            "Done");
  EXPECT_EQ(Scalar("select count(*) from SORDERHDR"), "2");
  EXPECT_EQ(Scalar("select count(*) from SORDERITEMS"), "3");
  const std::string summary =
      "Summary\n---------------\nNo of Records from File : 3\nNo of Records imported : 2\n"
      "No of Records Updated : 0\n";
  EXPECT_EQ(Results().substr(0, summary.size()), summary);
  Var("__file", "list.xlsx");
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  EXPECT_EQ(Import("excel import", "<name>sorder</name><fieldvalues><i v=\"docno\"/><i v=\"item\"/></fieldvalues>"),
            "Done");
  EXPECT_EQ(Scalar("select count(*) from SORDERITEMS where ITEM = 'cap'"), "1");
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"}]}");
}

TEST_P(ImportTest, TheSheetIsReadWithItsColumnNames) {
  Put("data.csv", "Code,,Qty\nA1,Pen,2\nA2\n");
  CsvFileToXlsx(InStartPath("data.csv"), InStartPath("data.xlsx"));
  const TSheetRows sheet = engine->ConnectToExcel(InStartPath("data.xlsx"));
  EXPECT_EQ(sheet.name, "Sheet1");
  ASSERT_EQ(sheet.rows.size(), 3u);
  EXPECT_EQ(sheet.rows[1].Texts(), (std::vector<std::string>{"A1", "Pen", "2"}));
}

TEST_P(ImportTest, AnSqlResultImportMakesItsFormAndRaisesTheImportersFailure) {
  StoreSalesOrderForm();
  Put("Results.txt", "old");
  EXPECT_EQ(Import("post from sql result", "<name>sorder</name>"),
            "raised: SQL text not defined for posting");
  const std::string failed = Import("post from sql result",
                                    "<name>sorder</name><sqltext>select 1 as code<![CDATA[ from nosuchtable]]></sqltext>"
                                    "<fieldvalues><i v=\"docno\" n=\"code\"/></fieldvalues>");
  EXPECT_EQ(failed.rfind("raised: ", 0), 0u) << failed;
  EXPECT_GT(failed.size(), 8u);
  ASSERT_NE(engine->SDef, nullptr);
  ASSERT_NE(engine->MainValidate, nullptr);
  EXPECT_EQ(engine->MainValidate->sdef, engine->SDef);
  EXPECT_EQ(Results(), "<missing>");  // deleted first
  EXPECT_EQ(Commands(), "");
}

QV_ON_ONE_ENGINE(ImportTest);

// The posting tasks through their actions, on every engine: the SQL-result
// task, a script's SQL post and a post of the selected report rows.
class PostingTasksTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    if (IsSkipped()) return;
    StoreSalesOrderForm();
  }
  std::string Script(const std::string& line) {
    std::string failure = Run(Task("scripts", "<script><l0>" + line + "</l0></script>"));
    return failure.empty() ? engine->CoreParser->GetVarValue("r") : "raised: " + failure;
  }
  std::string Orders() { return project->Rows("select DOCNO, REMARK from SORDERHDR order by DOCNO"); }
};

TEST_P(PostingTasksTest, TheSqlResultTaskPostsItsRowsAndRaisesItsFailure) {
  SalesOrder(1, "SO-1");
  SalesOrder(3, "SO-2");
  Put("Results.txt", "old");
  EXPECT_EQ(Import("post from sql result",
                   "<name>sorder</name><primaryfield>docno</primaryfield>"
                   "<sqltext>select h.docno as code, 'copied' as note, i.item as item from sorderhdr h "
                   "join sorderitems i on i.sorderhdrid = h.sorderhdrid order by h.docno</sqltext>"
                   "<fieldvalues><i v=\"docno\" n=\"code\"/><i v=\"remark\" n=\"note\"/><i v=\"item\" n=\"item\"/>"
                   "</fieldvalues>"),
            "SQL Result imported successfully");
  EXPECT_EQ(Orders(), "SO-1/copied|SO-2/copied");
  EXPECT_NE(FileText(InStartPath("sorderpost.txt")).find("No of Records Updated : 2\n"), std::string::npos);
  // The client is offered the report the reader wrote.
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"sorderpost.txt\"}]}");
  EXPECT_EQ(Import("post from sql result",
                   "<name>sorder</name><sqltext>select docno as code from sorderhdr</sqltext>"
                   "<fieldvalues><i v=\"nosuch\" n=\"code\"/></fieldvalues>"),
            "raised: nosuch not found in structure");
}

TEST_P(PostingTasksTest, ScriptPostsPostAndReportTheirFailureInTheErrorForm) {
  SalesOrder(1, "SO-1");
  Put("Results.txt", "old");  // a report of another run is never offered
  EXPECT_EQ(Script("r := sqlpost({select h.docno, 'by post' as remark, i.item from sorderhdr h join sorderitems i "
                   "on i.sorderhdrid = h.sorderhdrid},{sorder},{},{docno},{m})"),
            "");
  EXPECT_EQ(Orders(), "SO-1/by post");
  // A failed post is the script's error: the line assigns nothing.
  Var("r", "before");
  EXPECT_EQ(Script("r := sqlpost({select docno as nosuch from sorderhdr},{sorder},{},{},{m})"), "before");

  // The selected report rows: by default every column feeds its field; a
  // run of equal group values is one order with an item row per report row.
  pugi::xml_document rows;
  rows.load_string("<rows><row><rowno>1</rowno><docno>R-1</docno><remark>two</remark><item>pen</item></row>"
                   "<row><rowno>2</rowno><docno>R-1</docno><remark>two</remark><item>ink</item></row>"
                   "<row><rowno>3</rowno><docno>R-2</docno><remark>one</remark><item>cap</item></row></rows>");
  engine->rnode = rows.document_element();
  EXPECT_EQ(Script("r := postfromiview({sorder},{docno},{},{})"), "");
  EXPECT_EQ(Orders(), "R-1/two|R-2/one|SO-1/by post");
  EXPECT_EQ(project->Rows("select ITEM from SORDERITEMS i join SORDERHDR h on h.SORDERHDRID = i.SORDERHDRID "
                          "where h.DOCNO = 'R-1' order by SORDERITEMSROW"),
            "pen|ink");
  EXPECT_NE(FileText(InStartPath("sorderpost.txt")).find("No of Records from IView : 3\n"), std::string::npos);
  Var("r", "before");
  EXPECT_EQ(Script("r := postfromiview({sorder},{},{},{docno=nosuch})"), "before");
  // Each post offers the report the reader wrote, "<form>post.txt".
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"sorderpost.txt\"},"
                        "{\"cmd\":\"openfile\",\"cmdval\":\"sorderpost.txt\"}]}");
  // Each failed post's message goes to the client.
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"@error*nosuch not found in structure in sorder,"
                        "@error*'nosuch' not found in structure in sorder\"}]}");
}

QV_ON_EVERY_ENGINE(PostingTasksTest);

}  // namespace
}  // namespace qv::testing
