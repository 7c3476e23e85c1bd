// The record importer's Excel reader on every test engine, over workbooks
// written with the project's own writer: values by column name and by
// position, record groups, updates, the validation pass, the stop after a
// failed save, the report file, and the sheet as a query.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "database/uXDS.h"
#include "expression/uXlsWorkbook.h"
#include "import/uImport.h"
#include "import/uImportSheet.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class ExcelImportTest : public DbCallTest {
 protected:
  // The workbook `name` with the rows of `csv`, read back as the reader takes it.
  TXDS& Sheet(const std::string& name, const std::string& csv) {
    WriteFile(name + ".csv", csv);
    CsvFileToWorkbook((startPath / (name + ".csv")).string(), (startPath / name).string());
    sheets.push_back(dbm->GetXDS());
    std::vector<std::string> columns;
    const TSheetRows sheet = ReadWorkbookSheet(startPath.string(), name);
    sheets.back()->SetData(SheetQuery(sheet, SheetWidth(sheet), true, columns));
    return *sheets.back();
  }
  std::unique_ptr<TImport> Importer(const std::vector<std::string>& map, bool validateFirst) {
    auto i = std::make_unique<TImport>(provider.get());
    i->ReportFile = "Results.txt";
    i->ValidateBeforeImpFlag = validateFirst;
    for (const std::string& entry : map) i->CSFList.Add(entry);
    return i;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(startPath / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::unique_ptr<TXDS>> sheets;
};

// One record per row: sources by column name or, for a text that is no
// column, the column at the entry's position; an expression reads an earlier
// value as col_<map position from 1>; no-break spaces become spaces; the
// field spec's row number labels trace and report; a refused value drops its
// row, a failed save is reported, and the others are saved.
TEST_P(ExcelImportTest, RowsAreRecordsByColumnNameOrPosition) {
  TXDS& sheet = Sheet("orders.xlsx",
                      "Doc,Customer,Date,Total,Item\n"
                      "X\xC2\xA0" "1,C1,01/02/2024,20,bolt\n"
                      "X2,C1,not a date,5,bolt\n"
                      "X 1,C1,03/02/2024,6,bolt\n"
                      "X4,C1,04/02/2024,7,bolt\n");
  auto imp = Importer({"docno=Doc", "custcode=col_9", "orddate,2=Date", "total=Total", "remark=+col_1",
                       "item=Item"},
                      false);
  dbm->gf.DoDebug.SetActive(true);
  dbm->gf.DoDebug.bWriteFlag = false;
  dbm->gf.DoDebug.writelog = true;
  imp->ReadFromExcel("ignored.xlsx", "ord", "", "", "hline", sheet);

  EXPECT_EQ(imp->curLine, 4);  // "hline" skips no row
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(imp->errLine, 2);
  EXPECT_EQ(imp->errorrows, ",2,3");
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Scalar("select REMARK from ORDHDR where DOCNO = 'X 1'"), "X 1");
  EXPECT_EQ(Scalar("select CUSTCODE from ORDHDR where DOCNO = 'X4'"), "C1");
  EXPECT_EQ(Number("select TOTAL from ORDHDR where DOCNO = 'X4'"), 7);
  EXPECT_EQ(Count("importdataexceptions"), 2);
  EXPECT_GE(dbm->gf.DoDebug.tracefile.IndexOf("orddate[row 2]=04/02/2024"), 0);

  const std::string report = ReadFile("Results.txt");
  const std::string head =
      "Summary\n"
      "---------------\n"
      "No of Records from File : 4\n"
      "No of Records imported : 2\n"
      "No of Records Updated : 0\n"
      "No of Records not imported : 2\n"
      "Details\n"
      "-----------\n"
      "Error at Transactions no : 2\n"
      "Row No : 2\n"
      "Field : orddate\n"
      "Value : not a date\n"
      "Reason : Invalid data\n"
      "Error Message : 'not a date' is not a valid date\n"
      " \n";
  EXPECT_EQ(report.substr(0, head.size()), head);
  EXPECT_NE(report.find("Error at Transactions no : 3\n", head.size()), std::string::npos) << report;
}

// Consecutive rows with one group value are one record (A, A, B, A: three),
// a group found by the primary field updates its record, grid rows count
// within their group, and with the map from the sheet's header a header
// "<caption>(<field>)" still gives the group value.
TEST_P(ExcelImportTest, GroupsOfRowsAndUpdatesWithTheMapFromTheHeader) {
  TXDS& sheet = Sheet("groups.xlsx",
                      "Order no(docno),custcode,orddate,total,item,qty,amount\n"
                      "A,C1,01/02/2024,20,bolt,1,10\n"
                      "A,C1,01/02/2024,20,nut,2,10\n"
                      "B,C1,02/02/2024,5,pin,1,5\n"
                      "A,C1,01/02/2024,30,washer,3,30\n");
  auto imp = Importer({"docno=col_0", "custcode=col_1", "orddate=col_2", "total=col_3", "item=col_4",
                       "qty=col_5", "amount=col_6"},
                      true);
  imp->MapInFile = true;
  dbm->gf.DoDebug.SetActive(true);
  dbm->gf.DoDebug.bWriteFlag = false;
  dbm->gf.DoDebug.writelog = true;
  imp->ReadFromExcel("", "ord", "docno", "docno", "hline", sheet);

  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(imp->errLine, 0);
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Number("select TOTAL from ORDHDR where DOCNO = 'A'"), 30);
  EXPECT_EQ(Count("ORDITEMS", "ITEM = 'pin'"), 1);
  EXPECT_GE(dbm->gf.DoDebug.tracefile.IndexOf("item[row 2]=nut"), 0);
  EXPECT_EQ(ReadFile("Results.txt"),
            "Summary\n"
            "---------------\n"
            "No of Records from File : 4\n"
            "No of Records imported : 2\n"
            "No of Records Updated : 1\n"
            "No of Records not imported : 0\n");
}

// The validation pass: one refused value refuses the whole sheet before
// anything is saved and leaves its own report; without the pass the other
// rows are saved; a later run is judged on its own rows only.
TEST_P(ExcelImportTest, TheValidationPassRefusesTheSheetBeforeSaving) {
  const std::string rows =
      "Doc,Customer,Date,Total,Item\n"
      "V1,C1,01/02/2024,1,pen\n"
      "V2,C1,someday,2,pen\n"
      "V3,C1,03/02/2024,3,pen\n";
  const std::vector<std::string> map{"docno=Doc", "custcode=Customer", "orddate=Date", "total=Total",
                                     "item=Item"};
  auto imp = Importer(map, true);
  EXPECT_EQ(FailureOf([&] { imp->ReadFromExcel("", "ord", "", "", "", Sheet("v.xlsx", rows)); }),
            "Error in one or more records");
  EXPECT_EQ(Count("ORDHDR"), 0);
  const std::string report = ReadFile("Results.txt");
  EXPECT_EQ(report.substr(0, report.find("Error at")),
            "Summary\n"
            "---------------\n"
            "No of Records from File : 3\n"
            "No of Records Validated for Import: 2\n"
            "No of Records validate for updation : 0\n"
            "No of Records with error during validation : 1\n"
            "Details\n"
            "-----------\n");
  EXPECT_NE(report.find("Field : orddate\nValue : someday\n"), std::string::npos) << report;

  imp->ValidateBeforeImpFlag = false;
  imp->ReadFromExcel("", "ord", "", "", "", Sheet("v2.xlsx", rows));
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(imp->errLine, 1);

  imp->ValidateBeforeImpFlag = true;
  imp->ReadFromExcel("", "ord", "", "", "",
                     Sheet("v3.xlsx", "Doc,Customer,Date,Total,Item\nV9,C1,09/02/2024,9,pen\n"));
  EXPECT_EQ(Count("ORDHDR"), 3);
  EXPECT_EQ(imp->errLine, 0);
}

// A save that fails after a clean validation pass stops the reading when the
// pass was asked for, and only then; tracing changes nothing.
TEST_P(ExcelImportTest, AFailedSaveStopsTheImportExactlyWhenValidatingFirst) {
  Exec("alter table ORDHDR add constraint ck_noboom check (REMARK <> 'boom')");
  struct Case {
    bool validateFirst, traced;
    const char* group;
    int saved;
  } cases[] = {
      {true, false, "", 1},      {true, true, "", 1},      {false, false, "", 2},
      {false, true, "", 2},      {true, false, "docno", 1}, {true, true, "docno", 1},
      {false, true, "docno", 2},
  };
  int run = 0;
  for (const Case& c : cases) {
    Exec("delete from ORDHDR");
    dbm->gf.DoDebug.SetActive(c.traced);
    dbm->gf.DoDebug.bWriteFlag = false;
    const std::string n = std::to_string(++run);
    TXDS& sheet = Sheet("stop" + n + ".xlsx",
                        "Doc,Customer,Date,Remark,Item\n"
                        "S1,C1,01/02/2024,fine,pen\n"
                        "S2,C1,01/02/2024,boom,pen\n"
                        "S3,C1,01/02/2024,fine,pen\n");
    auto imp = Importer({"docno=Doc", "custcode=Customer", "orddate=Date", "remark=Remark", "item=Item"},
                        c.validateFirst);
    imp->ReadFromExcel("", "ord", c.group, "", "", sheet);
    EXPECT_EQ(Count("ORDHDR"), c.saved) << run;
    EXPECT_EQ(imp->errLine, 1) << run;
  }
}

// A sheet with a header and no rows saves nothing; a mapped field the form
// lacks or a group column the sheet lacks ends the import with its message,
// with no report unless blocks were written before the failure.
TEST_P(ExcelImportTest, EmptySheetsAndMissingNames) {
  auto imp = Importer({"docno=Doc", "custcode=Customer"}, true);
  imp->ReadFromExcel("", "ord", "docno", "", "", Sheet("empty.xlsx", "Doc,Customer\n"));
  EXPECT_EQ(Count("ORDHDR"), 0);
  EXPECT_EQ(imp->sucLine + imp->errLine, 0);
  EXPECT_EQ(ReadFile("Results.txt"),
            "Summary\n---------------\nNo of Records from File : 0\nNo of Records imported : 0\n"
            "No of Records Updated : 0\nNo of Records not imported : 0\n");

  const std::string rows = "Doc,Customer,Item\nM1,C1,pen\n";
  struct Case {
    std::vector<std::string> map;
    const char* group;
    const char* raised;
  } cases[] = {
      {{"docno=Doc", "nosuch=Customer"}, "", "nosuch not found in structure"},
      {{"docno=Doc", "custcode=Nope"}, "custcode", "Field 'Nope' not found"},
      {{"docno=Doc", "custcode Customer"}, "", "Import map entry 'custcode Customer' has no \"=\" (target=source)"},
  };
  int run = 0;
  for (const Case& c : cases) {
    auto bad = Importer(c.map, false);
    const std::string name = "m" + std::to_string(++run) + ".xlsx";
    EXPECT_EQ(FailureOf([&] { bad->ReadFromExcel("", "ord", c.group, "", "", Sheet(name, rows)); }), c.raised);
    EXPECT_FALSE(std::filesystem::exists(startPath / "Results.txt")) << c.raised;
  }
  // The blocks written before the failure stay in the report.
  auto late = Importer({"docno=Doc", "custcode=Customer", "orddate=Date", "item=Item", "nosuch=Doc"}, false);
  EXPECT_EQ(FailureOf([&] {
              late->ReadFromExcel("", "ord", "", "", "",
                                  Sheet("late.xlsx", "Doc,Customer,Date,Item\nL1,C1,bad,pen\nL2,C1,01/02/2024,pen\n"));
            }),
            "nosuch not found in structure");
  EXPECT_EQ(ReadFile("Results.txt").substr(0, 29), "Error at Transactions no : 1\n");
  EXPECT_EQ(Count("ORDHDR"), 0);
}

// The sheet as a query, from either kind of workbook: header names, text
// values by name and position; a name that is no plain name, a missing file
// and a file neither reader can read are refused.
TEST_P(ExcelImportTest, TheFirstSheetIsAQueryOfTextValues) {
  for (const char* name : {"q.xlsx", "q.xls"}) {
    TXDS& q = Sheet(name, "Code,,Qty\nA1,Pen,2.5\nA2\n");
    EXPECT_EQ(q.FieldCount(), 3u) << name;
    EXPECT_EQ(q.Fields(1).FieldName(), "F2") << name;
    EXPECT_EQ(q.fieldbyname("qty").AsString(), "2.5") << name;
    q.next();
    EXPECT_EQ(q.Fields(0).AsString(), "A2") << name;
    EXPECT_EQ(q.Fields(2).AsString(), "") << name;
  }

  WriteFile("old.xls", "anything");
  WriteFile("old.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 13));
  WriteFile("bad.xlsx", "not a workbook");
  std::filesystem::create_directories(startPath / "sub");
  const std::pair<const char*, std::string> cases[] = {
      {"old.xls", "The workbook old.xls cannot be read"},
      {"old.xlsx", "The workbook old.xlsx cannot be read"},
      {"bad.xlsx", "The workbook bad.xlsx cannot be read"},
      {"gone.xlsx", "File not found"},
      {"../q.xlsx", "The workbook name ../q.xlsx is not a plain file name"},
      {"sub", "File not found"},
  };
  for (const auto& [name, message] : cases)
    EXPECT_EQ(FailureOf([&] { ReadWorkbookSheet(startPath.string(), name); }), message);
}

QV_ON_EVERY_ENGINE(ExcelImportTest);

// The query of a sheet keeps the columns asked for: its rows cost that many
// values whatever cells stand further out, a merged range gives its text to
// every kept cell it covers (a range over one already there gives none), and
// a row without a text in the kept columns is passed over.
TEST(SheetQuery, KeptColumnsMergedCellsAndBlankRows) {
  const auto row = [](uint32_t number, std::vector<TSheetCell> cells) { return TSheetRow{number, std::move(cells)}; };
  TSheetRows sheet;
  sheet.rows = {row(1, {{0, "Key"}, {2, " Qty "}}),  // no name for column 2
                row(2, {{0, "K1"}, {1, "a"}, {16383, "far"}}),
                row(3, {{1, "b"}}),                   // its key merged from above
                row(4, {{16383, "far alone"}}),       // nothing in the kept columns
                row(7, {{0, "K2"}, {2, "5"}}),
                row(8, {{2, "6"}})};
  sheet.merges = {{2, 3, 0, 0, "K1"}, {3, 3, 0, 1, "overlaps"}, {7, 9, 3, 16383, "wide"}, {1, 1, 9, 12, "out"}};
  EXPECT_EQ(SheetColumnNames(sheet), (std::vector<std::string>{"Key", "F2", "Qty"}));
  EXPECT_EQ(SheetWidth(sheet), 16384u);
  struct Case {
    size_t width;
    std::string rows;
  } cases[] = {
      {3, "K1|a|;K1|b|;K2||5;||6;"},
      {1, "K1;K1;K2;"},
      {5, "K1|a|||;K1|b|||;K2||5|wide|wide;||6|wide|wide;"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> columns;
    const std::unique_ptr<qv::sql::Result> q = SheetQuery(sheet, c.width, true, columns);
    ASSERT_EQ(columns.size(), c.width);
    EXPECT_EQ(columns.back(), c.width == 5 ? "F5" : c.width == 3 ? "Qty" : "Key");
    std::string rows;
    for (q->First(); !q->Eof(); q->Next()) {
      for (size_t i = 0; i < q->ColumnCount(); ++i) rows += (i ? "|" : "") + q->Text(i);
      rows += ";";
    }
    EXPECT_EQ(rows, c.rows) << c.width;
  }
}

}  // namespace
}  // namespace qv::testing
