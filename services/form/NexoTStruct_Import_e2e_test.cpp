// ImportData end to end through qvhost, on every test engine: text, CSV and
// workbook files of the session's folder imported into the order header
// form with the client's field list or the file's own header, refused values
// and groups, the report file and the log rows read back, the client's file
// left as it was, text read as the data export writes it, sheets as the
// workbook shows them, what the operation refuses (missing attributes,
// quoted values without commas, separators and files it cannot read, file
// names outside the folder, old workbooks, users who may not save), and
// the host's memory while it imports a hostile sheet or a large file.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expression/uXlsWorkbook.h"
#include "services/form/FormOpsFixture.h"
#include "testsupport/ProcessMemory.h"
#include "testsupport/WorkbookParts.h"

namespace qv::testing {
namespace {

constexpr long long kMB = 1 << 20;

class ImportE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sessionFolder = folder + "/Quvex/fs1/";
    std::filesystem::create_directories(sessionFolder);
    // A record the database refuses.
    Exec("alter table fdhdr add constraint ck_impboom check (remarks <> 'boom')");
  }
  std::string Import(const std::string& attributes, const std::string& map = "", const std::string& session = "fs1") {
    const std::string children = map.empty() ? "" : "<map>" + map + "</map>";
    // A type that names no kind of file, unless the case gives one.
    const std::string type = attributes.find("type=\"") == std::string::npos ? "type=\"x\" " : "";
    const std::string answer =
        Call("ImportData", {{"S", Request("transid=\"fsord\" " + type + attributes, children, session)}});
    return std::regex_replace(answer, std::regex(" appsessionkey=\"[^\"]*\""), "");
  }
  // The answer of an import that ran; with lines refused it says how many.
  std::string Done(int refused = 0) const {
    return "<result><filename>fsord_result.txt</filename><filepath>Quvex/fs1/</filepath>" +
           (refused ? "<refused>" + std::to_string(refused) + "</refused>" : std::string()) + "</result>";
  }
  // The answer of `attributes`' import, and what the host's peak rose by
  // above what it held before (read from /proc/<pid>/status).
  std::pair<std::string, long long> Measured(const std::string& attributes, const std::string& map) {
    const pid_t pid = host->Pid();
    EXPECT_TRUE(ResetPeak(pid));
    const long long before = StatusBytes(pid, "VmRSS");
    std::string answer = Import(attributes, map);
    return {answer, StatusBytes(pid, "VmHWM") - before};
  }
  std::string Failed(const std::string& message) const {
    return "<result><filename>fsord_result.txt</filename><filepath>Quvex/fs1/</filepath><imperr>" +
           message + "</imperr></result>";
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(sessionFolder + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(sessionFolder + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> ReportLines() const {
    std::istringstream in(Read("fsord_result.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }
  // The imported orders "docno:amount:status:remarks", by docno.
  std::string Orders(const std::string& like) {
    std::string out;
    for (const std::string docno : {"C-1", "C-2", "C-3", "C-4", "Q-1", "T-1", "T-2", "X-1", "X-2", "X-3", "X-4", "X-5"}) {
      if (docno.rfind(like, 0) != 0) continue;
      if (Value("select count(*) from fdhdr where docno = '" + docno + "'") == "0") continue;
      out += docno + ":" + Value("select floor(amount) from fdhdr where docno = '" + docno + "'") + ":" +
             Value("select status from fdhdr where docno = '" + docno + "'") + ":" +
             Value("select remarks from fdhdr where docno = '" + docno + "'") + " ";
    }
    return out;
  }
  std::string sessionFolder;
};

TEST_P(ImportE2E, ACsvFileBecomesRecordsAndRefusalsAreReported) {
  const std::string file =
      "C-1,10,01/02/2024,Open,ok\r\n"
      "C-2,20,31/31/2024,Open,bad date\r\n"
      "\r\n"
      "C-3,30,01/02/2024,Open,boom\r\n"
      "C-4,40,02/02/2024,Closed,fine\r\n";
  Write("orders.csv", file);
  EXPECT_EQ(Import("filename=\"orders.csv\" sep=\",\"",
                   "Order no-docno, Amount-Amount,Date-docdate,Status-status,Remarks-remarks"),
            Done(2));
  EXPECT_EQ(Orders("C-"), "C-1:10:Open:ok C-4:40:Closed:fine ") << Read("fsord_result.txt");
  EXPECT_EQ(Read("orders.csv"), file);
  const std::vector<std::string> lines = ReportLines();
  const std::vector<std::string> head = {
      "Summary", "---------------", "No of Records from File : 4", "No of Records imported : 2",
      "No of Records Updated : 0", "No of Records not imported : 2", "Details", "-----------",
      "Error at Transactions no : 2", "Row No : 1", "Field : docdate", "Value : 31/31/2024",
      "Reason : Invalid data", "Error Message : '31/31/2024' is not a valid date", " ",
      "[Message start]", "Error at Transactions no : 3"};
  ASSERT_GE(lines.size(), head.size()) << Read("fsord_result.txt");
  for (size_t k = 0; k < head.size(); ++k) EXPECT_EQ(lines[k], head[k]) << k;
  EXPECT_NE(Read("fsord_result.txt").find("ck_impboom"), std::string::npos);
  EXPECT_EQ(Value("select recordcount from importdatadetails"), "4");
  EXPECT_EQ(Value("select success from importdatadetails"), "2");
  EXPECT_EQ(Value("select structname from importdatadetails"), "fsord");
  EXPECT_EQ(Value("select count(*) from importdataexceptions"), "2");
  EXPECT_EQ(Value("select errormsg from importdataexceptions where recordno = 2"), "'31/31/2024' is not a valid date");
}

TEST_P(ImportE2E, ANumberIsImportedOnlyWhenItsTextReadsAsOne) {
  Write("n.txt", "X-1;101 or 1=1\nX-2;1,2,3\nX-3;1,250.50\n");
  EXPECT_EQ(Import("filename=\"n.txt\" sep=\";\"", "docno,amount"), Done(2));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno in ('X-1', 'X-2')"), "0") << Read("fsord_result.txt");
  EXPECT_EQ(std::stod(Value("select amount from fdhdr where docno = 'X-3'")), 1250.5);
  EXPECT_EQ(Value("select errormsg from importdataexceptions where recordno = 1"),
            "'101 or 1=1' is not a valid floating point value");
  EXPECT_EQ(Value("select errormsg from importdataexceptions where recordno = 2"),
            "'1,2,3' is not a valid floating point value");
}

TEST_P(ImportE2E, TheFilesOwnHeaderMapsItAndTheFileStaysAsItWas) {
  struct Case {
    std::string name, attributes, map, text, orders;
  } cases[] = {
      // The header names the fields; it is neither imported nor rewritten.
      {"h.txt", "sep=\";\" mapinfile=\"true\"", "", "docno;amount;status;\r\nT-1;5;Open;\nT-2;6;Shut;\n",
       "T-1:5:Open: T-2:6:Shut: "},
      // Quoted values, inner quotes doubled.
      {"q.csv", "sep=\",\" qcsv=\"YES\"", "docno,amount,remarks", "\"Q-1\",\"7\",\"say \"\"hi\"\", ok\"\n",
       "Q-1:7::say \"hi\", ok "},
      // Quoted values with any other separator (they were refused: "it
      // should have comma(,) as separator").
      {"s.csv", "sep=\";\" qcsv=\"yes\"", "docno,amount,remarks", "\"Q-1\";\"7\";\"a;b, \"\"c\"\"\"\n",
       "Q-1:7::a;b, \"c\" "},
      {"p.txt", "sep=\"|\" qcsv=\"Yes\"", "docno,amount,remarks", "\"Q-1\"|7|\"x|y\"\n", "Q-1:7::x|y "},
  };
  for (const Case& c : cases) {
    Exec("delete from fdhdr where docno = 'Q-1'");
    Write(c.name, c.text);
    EXPECT_EQ(Import("filename=\"" + c.name + "\" " + c.attributes, c.map), Done()) << c.name;
    EXPECT_EQ(Read(c.name), c.text) << c.name;
    EXPECT_EQ(Orders(c.name == "h.txt" ? "T-" : "Q-"), c.orders) << Read("fsord_result.txt");
  }
  EXPECT_EQ(ReportLines()[3], "No of Records imported : 1");
}

// Quoted files read as RFC 4180 reads them: line breaks, separators and
// doubled quotes inside quotes, unquoted values beside quoted ones. A line
// that breaks the quoting rules is refused, reported and counted in the
// answer, never stored as something else; the lines around it are stored.
TEST_P(ImportE2E, QuotedLinesKeepTheirValuesAndUnreadableLinesAreRefused) {
  struct Case {
    std::string line;  // of the file, "\r\n" after it
    std::string stored;  // "docno:amount:remarks" of the records it gives, or the report's reason
  } cases[] = {
      {"\"N-1\",\"1\",\"line one\nline two\"", "N-1:1:line one\nline two"},
      {"\"N-2\",\"2\",\"ok\"", "N-2:2:ok"},
      {"\"Q-5\",\"5\",\"a\"\",\"\"b\"", "Q-5:5:a\",\"b"},
      {"\"Q-6\",6,\"mixed\"", "Q-6:6:mixed"},
      {"Q-7,7,plain", "Q-7:7:plain"},
      {"\"R-1\",\"1\",\"a\"b\"", "Line 7 cannot be read: text follows the closing quote of value 3"},
      {"R-2,2,say \"hi\"", "Line 8 cannot be read: a double quote stands inside the unquoted value 3"},
      {"\"Q-8\",\"8\",\"last\"", "Q-8:8:last"},
      {"\"R-3\",\"3\",\"never closed", "Line 10 cannot be read: the quoted value 3 is not closed"},
  };
  std::string file;
  for (const Case& c : cases) file += c.line + "\r\n";
  Write("q.csv", file);
  EXPECT_EQ(Import("filename=\"q.csv\" sep=\",\" qcsv=\"yes\"", "docno,amount,remarks"), Done(3));
  const std::string report = Read("fsord_result.txt");
  EXPECT_NE(report.find("No of Records from File : 9"), std::string::npos) << report;
  EXPECT_NE(report.find("No of Records imported : 6"), std::string::npos) << report;
  for (const Case& c : cases) {
    if (c.stored.starts_with("Line ")) {
      EXPECT_NE(report.find("Value : " + c.line + "\nReason : Invalid data\nError Message : " + c.stored),
                std::string::npos)
          << c.line << "\n" << report;
      continue;
    }
    const std::string docno = c.stored.substr(0, c.stored.find(':'));
    EXPECT_EQ(docno + ":" + Value("select floor(amount) from fdhdr where docno = '" + docno + "'") + ":" +
                  Value("select remarks from fdhdr where docno = '" + docno + "'"),
              c.stored);
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where docno like 'R-%' or docno like 'ine%'"), "0");
  EXPECT_EQ(Value("select count(*) from fdhdr"), "8");  // the two records of the fixture and six of the file
  EXPECT_EQ(Value("select count(*) from importdataexceptions"), "3");
  // A plain file (qcsv "no") gives quotes no meaning; a quoted header reads
  // as its lines.
  Write("p.csv", "P-1,1,say \"hi\"\r\n");
  EXPECT_EQ(Import("filename=\"p.csv\" sep=\",\" qcsv=\"no\"", "docno,amount,remarks"), Done());
  EXPECT_EQ(Value("select remarks from fdhdr where docno = 'P-1'"), "say \"hi\"");
  Write("h.csv", "\"docno\",\"amount\",\"remarks\"\r\n\"P-2\",\"2\",\"a,b\"\r\n");
  EXPECT_EQ(Import("filename=\"h.csv\" sep=\",\" qcsv=\"yes\" mapinfile=\"true\""), Done());
  EXPECT_EQ(Value("select remarks from fdhdr where docno = 'P-2'"), "a,b");
}

// A text file reads as the data export writes it, whatever the request
// leaves out: the export's comma, its quotes, its mark before what a
// spreadsheet would run and its one space for an empty value; a file of
// another name by its type. What cannot be read is refused and named: a
// separator of more or other than one character, a file neither its name
// nor its type says how to read, a line holding a NUL byte; a line of
// separators alone is passed over as a blank one.
TEST_P(ImportE2E, TextFilesReadAsTheExportWritesThemAndWhatCannotBeReadIsNamed) {
  const std::string map = "docno,amount,remarks";
  struct Case {
    std::string file, attributes, text;
    std::string answer;  // "" done; "<n>" done with n lines refused; else the refusal
    std::string stored;  // "docno:amount:remarks " of the records stored
  } cases[] = {
      {"a.csv", "", "C-43,43,x\r\n", "", "C-43:43:x "},
      {"b.csv", "sep=\"\"", "C-44,44,y\r\n", "", "C-44:44:y "},
      {"c.csv", "qcsv=\"yes\"", "\"C-45\",\"45\",\"a,b\"\r\n", "", "C-45:45:a,b "},
      {"d.csv", "", "C-46,46,\"say \"\"hi\"\", two\nlines\"\r\n", "", "C-46:46:say \"hi\", two\nlines "},
      {"e.csv", "", "C-47,47,'+1+1\r\nC-48,48,x;'=1+1\r\nC-49,49,''@kept\r\n", "",
       "C-47:47:+1+1 C-48:48:x;=1+1 C-49:49:'@kept "},
      {"f.csv", "", "C-50, , \r\n", "", "C-50:0: "},
      {"g.tsv", "type=\"csv\" sep=\"&#9;\"", "C-51\t51\tz\r\n", "", "C-51:51:z "},
      {"h.dat", "type=\"text\"", "C-52,52,w\r\n", "", "C-52:52:w "},
      {"noextension", "type=\".csv\"", "C-53,53,v\r\n", "", "C-53:53:v "},
      {"i.csv", "", std::string("C-54,54,a\0b\r\nC-55,55,ok\r\n", 25), "1", "C-55:55:ok "},
      {"j.csv", "", ",,\r\nC-56,56,u\r\n , ,\r\n", "", "C-56:56:u "},
      {"k.csv", "sep=\"||\"", "C-57||57||t\r\n", "The separator || is not one character that can separate values", ""},
      {"l.csv", "sep=\"&quot;\"", "C-58\"58\"s\r\n", "The separator \" is not one character that can separate values", ""},
      {"m.dat", "type=\"pdf\"", "C-59,59,r\r\n",
       "The file m.dat is neither a text file nor a workbook by its name or its type: use text, csv, excel, .txt, "
       ".csv, .xls or .xlsx",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.attributes);
    Exec("delete from fdhdr where docno like 'C-%'");
    Write(c.file, c.text);
    const std::string answer = Import("filename=\"" + c.file + "\" " + c.attributes, map);
    if (c.answer.empty() || std::isdigit(static_cast<unsigned char>(c.answer[0])))
      EXPECT_EQ(answer, Done(c.answer.empty() ? 0 : std::stoi(c.answer))) << Read("fsord_result.txt");
    else
      EXPECT_EQ(answer, Failed(c.answer));
    std::string stored;
    auto rows = project->Raw().Query("select docno, floor(coalesce(amount, 0)), remarks from fdhdr where docno like 'C-%' order by docno");
    for (rows->First(); !rows->Eof(); rows->Next())
      stored += rows->Text(0) + ":" + rows->Text(1) + ":" + rows->Text(2) + " ";
    EXPECT_EQ(stored, c.stored);
  }
  // The refused line is named with the byte; the line of separators alone
  // is no record of the file.
  Write("i.csv", std::string("C-54,54,a\0b\r\nC-55,55,ok\r\n", 25));
  EXPECT_EQ(Import("filename=\"i.csv\"", map), Done(1));
  EXPECT_NE(Read("fsord_result.txt").find("Error Message : Line 1 cannot be read: value 3 holds a NUL byte (0x00)"),
            std::string::npos)
      << Read("fsord_result.txt");
  Write("j.csv", ",,\r\nC-56,56,u\r\n , ,\r\n");
  EXPECT_EQ(Import("filename=\"j.csv\"", map), Done());
  EXPECT_EQ(ReportLines()[2], "No of Records from File : 1");
}

// The result file the answer names is the run's own: a run refused before
// it reads anything leaves no earlier run's result behind, and the result
// file itself is not a file to import.
TEST_P(ImportE2E, TheResultFileNamedIsTheRunsOwn) {
  Write("ok.csv", "R-1,1\r\n");
  EXPECT_EQ(Import("filename=\"ok.csv\"", "docno,amount"), Done());
  ASSERT_TRUE(std::filesystem::exists(sessionFolder + "fsord_result.txt"));
  for (const std::string attributes : {"filename=\"ok.csv\" sep=\"||\"", "filename=\"gone.csv\"", "filename=\"x.dat\""}) {
    Import(attributes, "docno,amount");
    EXPECT_FALSE(std::filesystem::exists(sessionFolder + "fsord_result.txt")) << attributes;
    EXPECT_EQ(Import("filename=\"ok.csv\"", "docno,amount"), Done());
  }
  EXPECT_EQ(Import("filename=\"fsord_result.txt\"", "docno,amount"),
            Failed("The file fsord_result.txt is the import's own result file"));
  EXPECT_TRUE(std::filesystem::exists(sessionFolder + "fsord_result.txt"));
}

// Sheets as the workbook shows them: a number of a date format is the date
// it shows, the first sheet not hidden is the one read, a merged cell's
// text is in every cell it covers, and a cell far past the mapped columns
// costs nothing and changes nothing.
TEST_P(ImportE2E, SheetsReadAsTheWorkbookShowsThem) {
  const std::string header = "<row r=\"1\">" + TextCell("A1", "docno") + TextCell("B1", "docdate") +
                             TextCell("C1", "remarks") + "</row>";
  const auto row = [](int r, const std::string& docno, const std::string& date, const std::string& remarks) {
    const std::string n = std::to_string(r);
    return "<row r=\"" + n + "\">" + (docno.empty() ? "" : TextCell("A" + n, docno)) +
           (date.empty() ? "" : NumberCell("B" + n, date, "1")) + (remarks.empty() ? "" : TextCell("C" + n, remarks)) +
           "</row>";
  };
  const std::string dates = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>";
  const std::string ownDate = "<xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>";
  struct Case {
    std::string file, attributes;
    std::vector<TWorkbookSheet> sheets;
    std::string formats, numberFormats;
    std::string stored;  // "docno:docdate:remarks " of the records stored
  } cases[] = {
      {"d.xlsx", "mapinfile=\"true\"", {{"Orders", header + row(2, "S-1", "45292", "a") + row(3, "S-2", "45293.75", "b")}},
       dates, "", "S-1:2024-01-01:a S-2:2024-01-02:b "},
      {"o.xlsx", "mapinfile=\"true\"", {{"Orders", header + row(2, "S-3", "45351", "c")}}, ownDate,
       "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>", "S-3:2024-02-29:c "},
      {"h.xlsx", "mapinfile=\"true\"",
       {{"Old", header + row(2, "S-4", "45292", "hidden"), "", "hidden"},
        {"Gone", header + row(2, "S-5", "45292", "very hidden"), "", "veryHidden"},
        {"Now", header + row(2, "S-6", "45292", "shown")}},
       dates, "", "S-6:2024-01-01:shown "},
      // The key merged over two rows is the key of both.
      {"m.xlsx", "mapinfile=\"true\"",
       {{"Orders", header + row(2, "S-7", "45292", "first") + row(3, "", "45293", "second") + row(4, "S-8", "", "third"),
         "<mergeCells count=\"1\"><mergeCell ref=\"A2:A3\"/></mergeCells>"}},
       dates, "", "S-7:2024-01-01:first S-7:2024-01-02:second S-8::third "},
      // A cell in the sheet's last column, on rows of their own and beside
      // a record, by position (the sheet has no header).
      {"f.xlsx", "", {{"Orders", row(2, "S-9", "45292", "near") + "<row r=\"3\">" + TextCell("XFD3", "far") +
                                     "</row>" + "<row r=\"4\">" + TextCell("A4", "S-10") + TextCell("XFD4", "far") + "</row>"}},
       dates, "", "S-9:2024-01-01:near S-10:: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Exec("delete from fdhdr");
    WriteWorkbook(sessionFolder + c.file, c.sheets, c.formats, c.numberFormats);
    EXPECT_EQ(Import("filename=\"" + c.file + "\" " + c.attributes, c.attributes.empty() ? "docno,docdate,remarks" : ""),
              Done())
        << Read("fsord_result.txt");
    std::string stored;
    auto rows = project->Raw().Query("select docno, docdate, remarks from fdhdr order by fdhdrid");
    for (rows->First(); !rows->Eof(); rows->Next())
      stored += rows->Text(0) + ":" + rows->Text(1) + ":" + rows->Text(2) + " ";
    EXPECT_EQ(stored, c.stored);
  }
  // A header cell that names no field refuses the sheet before its rows are
  // read, far out as it may be.
  WriteWorkbook(sessionFolder + "x.xlsx", {{"Orders", "<row r=\"1\">" + TextCell("A1", "docno") + TextCell("XFD1", "far") +
                                                          "</row>" + row(2, "S-11", "", "")}});
  EXPECT_EQ(Import("filename=\"x.xlsx\" mapinfile=\"true\""), Failed("F2 not found in structure"));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'S-11'"), "0");
}

TEST_P(ImportE2E, TextFilesAreUtf8UnlessTheSettingNamesAnotherEncoding) {
  // "Café" in UTF-8, with a byte-order mark, and in Windows-1252.
  Write("u.csv", "U-1,1,Caf\xC3\xA9\n");
  Write("b.csv", "\xEF\xBB\xBFU-2,2,Caf\xC3\xA9\n");
  Write("w.csv", "U-3,3,Caf\xE9\n");
  for (const char* name : {"u.csv", "b.csv"})
    EXPECT_EQ(Import(std::string("filename=\"") + name + "\" sep=\",\"", "docno,amount,remarks"), Done()) << name;
  const std::string request =
      Request("transid=\"fsord\" type=\"x\" filename=\"w.csv\" sep=\",\"",
              "<map>docno,amount,remarks</map><globalvars><QvCSVEncoding>WINDOWS-1252</QvCSVEncoding></globalvars>");
  EXPECT_EQ(std::regex_replace(Call("ImportData", {{"S", request}}), std::regex(" appsessionkey=\"[^\"]*\""), ""),
            Done());
  for (const char* docno : {"U-1", "U-2", "U-3"})
    EXPECT_EQ(Value(std::string("select remarks from fdhdr where docno = '") + docno + "'"), "Caf\xC3\xA9") << docno;
}

TEST_P(ImportE2E, WorkbooksAreReadByPositionOrByTheirHeader) {
  const auto book = [&](const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    TSheetFileWriter w(sessionFolder + name, "Orders");
    for (const auto& row : rows) w.AddRow(row);
    w.Close();
  };
  // Without the map in the file every row is a record, the first too (it
  // was taken for a header and not imported, answered done), and the
  // client's n-th field reads the n-th column.
  book("p.xlsx", {{"X-1", "11", "Open"}, {"X-2", "12", "Open"}});
  EXPECT_EQ(Import("filename=\"p.xlsx\"", "Order no-docno,Amount-amount,Status-status"), Done());
  EXPECT_EQ(Orders("X-"), "X-1:11:Open: X-2:12:Open: ");
  EXPECT_NE(Read("fsord_result.txt").find("No of Records from File : 2"), std::string::npos)
      << Read("fsord_result.txt");
  book("h.xlsx", {{"status", "docno", "amount"}, {"Shut", "X-3", "13"}});
  EXPECT_EQ(Import("filename=\"h.xlsx\" mapinfile=\"true\""), Done());
  EXPECT_EQ(Orders("X-3"), "X-3:13:Shut: ");
  EXPECT_EQ(ReportLines()[3], "No of Records imported : 1");
  EXPECT_EQ(Value("select filename from importdatadetails where success = 1"), "h.xlsx");
  // A sheet of one row imports that row.
  book("one.xlsx", {{"X-6", "16", "Open"}});
  EXPECT_EQ(Import("filename=\"one.xlsx\"", "docno,amount,status"), Done());
  EXPECT_EQ(Value("select floor(amount) from fdhdr where docno = 'X-6'"), "16");
  // A header cell without a name names no field of the form.
  book("e.xlsx", {{"docno", "", "amount"}, {"X-9", "x", "1"}});
  EXPECT_EQ(Import("filename=\"e.xlsx\" mapinfile=\"true\""), Failed("F2 not found in structure"));
  // An Excel 97-2003 workbook reads as the open XML one; a damaged one is
  // refused and saves nothing.
  book("o.xls", {{"docno", "amount", "status"}, {"X-4", "14", "Dû"}, {"X-5", "15", "Open"}});
  EXPECT_EQ(Import("filename=\"o.xls\" mapinfile=\"true\""), Done());
  EXPECT_EQ(Orders("X-4"), "X-4:14:Dû: ");
  EXPECT_EQ(Orders("X-5"), "X-5:15:Open: ");
  std::ofstream(sessionFolder + "old.xls", std::ios::binary) << "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  EXPECT_EQ(Import("filename=\"old.xls\"", "docno"), Failed("The workbook old.xls cannot be read"));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'X-9'"), "0");
}

// A line holding a value past the map's columns is refused, naming the
// value, and the lines around it are stored (it was stored without that
// value, unsaid); a line whose values past the map are empty, or that has
// fewer values than the map, is stored.
TEST_P(ImportE2E, ALineWithAValuePastTheMapIsRefusedNamingIt) {
  Write("m.txt", "X-1|1|x|y\nX-2|2|x|\nX-3|3|x\nX-4|4\n");
  EXPECT_EQ(Import("filename=\"m.txt\" sep=\"|\"", "docno,amount,remarks"), Done(1));
  EXPECT_EQ(Orders("X-"), "X-2:2::x X-3:3::x X-4:4:: ") << Read("fsord_result.txt");
  EXPECT_NE(Read("fsord_result.txt")
                .find("Value : X-1|1|x|y\nReason : Invalid data\nError Message : Line 1 cannot be read: value 4 "
                      "stands past the 3 the map reads"),
            std::string::npos)
      << Read("fsord_result.txt");
}

TEST_P(ImportE2E, RefusalsReadAndSaveNothing) {
  Write("r.csv", "R-1,1\n");
  Write("notes.dat", "R-1,1\n");
  // A name of any other extension, with a type that is no kind of file,
  // and no name at all are refused.
  EXPECT_EQ(Import("filename=\"notes.dat\"", "docno,amount"),
            Failed("The file notes.dat is neither a text file nor a workbook by its name or its type: use text, "
                   "csv, excel, .txt, .csv, .xls or .xlsx"));
  EXPECT_EQ(Import("", "docno,amount"), Failed("The import file needs a name: filename is blank"));
  EXPECT_EQ(Import("filename=\"gone.csv\"", "docno,amount"), Failed("Cannot open file gone.csv"));
  for (const char* name : {"../r.csv", "sub/r.csv", "/etc/passwd"})
    EXPECT_EQ(Import(std::string("filename=\"") + name + "\"", "docno,amount"),
              "<result><imperr>The file name " + std::string(name) +
                  " is not a plain file name of the session's folder</imperr></result>")
        << name;
  // A user whose letter allows no save, and one without access to the form.
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  EXPECT_EQ(Import("filename=\"r.csv\"", "docno,amount", "fs2"),
            "<result><imperr>Access denied for this transaction</imperr></result>");
  EXPECT_EQ(Import("filename=\"r.csv\"", "docno,amount", "fs3"),
            "<result><imperr>User does not have access to this structure...</imperr></result>");
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'R-1'"), "0");
  const std::string logged = CallLogSettled();
  const std::string full =
      "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" type=\"csv\" filename=\"r.csv\"/>";
  for (const auto& [drop, add, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"sessionid=\"fs1\" ", "", "Sessionid not specified in ImportData"},
           {"qvpapp=\"proj\" ", "", "qvpapp tag not specified in call to ImportData Webservice"},
           {"transid=\"fsord\" ", "", "transid tag not specified in call to ImportData webservice"},
           {"type=\"csv\" ", "", "type tag not specified in call to ImportData webservice"}}) {
    std::string request = full;
    if (!drop.empty()) request.erase(request.find(drop), drop.size());
    request.insert(request.find("/>"), add);
    EXPECT_EQ(Call("ImportData", {{"S", request}}), "<result><imperr>" + message + "</imperr></result>") << message;
  }
  EXPECT_EQ(CallLogSettled(), std::to_string(std::stoi(logged) + 1)) << "only the settling call's row";
}

// Each imported record asks the user's letter on its own values, as
// SaveData asks it: the clerk may only view orders over 100, so of each
// file his import stores the small order and reports the large one, on
// every road of the files; the administrator's import stores both.
TEST_P(ImportE2E, EachRecordAsksTheUsersSaveLetterOnItsValues) {
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">100</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  const auto book = [](const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    TSheetFileWriter w(path, "Orders");
    for (const auto& row : rows) w.AddRow(row);
    w.Close();
  };
  struct Road {
    std::string file, attributes, map;
  } roads[] = {
      {"l.csv", "sep=\",\"", "docno,amount"},
      {"h.txt", "sep=\";\" mapinfile=\"true\"", ""},
      {"p.xlsx", "", "docno,amount"},
      {"hb.xlsx", "mapinfile=\"true\"", ""},
  };
  const std::string refused = "Access denied for saving this transaction";
  int n = 0;
  for (const Road& road : roads) {
    for (const std::string session : {"fs2", "fs1"}) {
      SCOPED_TRACE(road.file + " by " + session);
      const std::string small = "V-" + std::to_string(++n), large = "V-" + std::to_string(++n);
      const std::string dir = folder + "/Quvex/" + session + "/";
      std::filesystem::create_directories(dir);
      if (road.file == "l.csv") std::ofstream(dir + "l.csv") << small + ",50\n" + large + ",500\n";
      if (road.file == "h.txt") std::ofstream(dir + "h.txt") << "docno;amount\n" + small + ";50\n" + large + ";500\n";
      if (road.file == "p.xlsx") book(dir + "p.xlsx", {{small, "50"}, {large, "500"}});
      if (road.file == "hb.xlsx") book(dir + "hb.xlsx", {{"amount", "docno"}, {"50", small}, {"500", large}});
      const bool clerk = session == "fs2";
      EXPECT_EQ(Import("filename=\"" + road.file + "\" " + road.attributes, road.map, session),
                "<result><filename>fsord_result.txt</filename><filepath>Quvex/" + session + "/</filepath>" +
                    (clerk ? "<refused>1</refused>" : "") + "</result>");
      EXPECT_EQ(Value("select count(*) from fdhdr where docno = '" + small + "'"), "1");
      EXPECT_EQ(Value("select count(*) from fdhdr where docno = '" + large + "'"), clerk ? "0" : "1");
      std::ifstream in(dir + "fsord_result.txt");
      std::stringstream report;
      report << in.rdbuf();
      EXPECT_EQ(report.str().find("Error Message : " + refused) != std::string::npos, clerk) << report.str();
    }
  }
  EXPECT_EQ(Value("select count(*) from importdataexceptions where errormsg = '" + refused + "'"), "4");
}

// A file's header names fields only: a cell that reads like a designer's
// expression runs nothing, whoever imports and whatever the trace says; the
// host serves every call of such a run and the one after it.
TEST_P(ImportE2E, AFilesHeaderNamesFieldsAndRunsNothing) {
  struct Case {
    std::string session, attributes, header;
  } cases[] = {
      {"fs1", "", "docno;amount;remarks=+sqlget({select count(*) from fdhdr})"},
      {"fs2", "", "docno;amount;remarks=+firesql({update fdhdr set remarks = 'SET-BY-FILE-HEADER' where fdhdrid = 101},{})"},
      {"fs1", "", "docno;{abc}"},
      {"fs1", "", "docno;3+4"},
      {"fs1", "", "docno;sqlget({select count(*) from fdhdr},{})"},
      {"fs1", "", "docno;firesql(update fdhdr set remarks = 'SET-BY-FILE-HEADER' where fdhdrid = 102)"},
      {"fs1", "trace=\"true\"", "docno;remarks=+sqlget({select 1/0},{})"},
      {"fs1", "trace=\"true\"", "docno;remarks=+firesql({insert into nosuchtable values (1)},{})"},
      {"fs1", "", "docno;remarks=+3+4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string dir = folder + "/Quvex/" + c.session + "/";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "e.txt") << c.header + "\nE-1;1;x\n";
    const std::string answer = Import("filename=\"e.txt\" sep=\";\" mapinfile=\"true\" " + c.attributes, "", c.session);
    const std::string cell = c.header.substr(c.header.rfind(';') + 1);
    const std::string message = cell.find('=') == std::string::npos
                                    ? cell + " not found in structure"
                                    : "The file's header cell " + cell + " names no field";
    EXPECT_EQ(answer, "<result><filename>fsord_result.txt</filename><filepath>Quvex/" + c.session +
                          "/</filepath><imperr>" + message + "</imperr></result>");
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'E-1'"), "0");
  EXPECT_EQ(Value("select count(*) from fdhdr where remarks = 'SET-BY-FILE-HEADER'"), "0");
  // The host still serves.
  Write("ok.txt", "docno;amount\nE-2;2\n");
  EXPECT_EQ(Import("filename=\"ok.txt\" sep=\";\" mapinfile=\"true\""), Done());
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'E-2'"), "1");
}

// The importer and its form's engine end before the project closes: traced
// imports, refused lines among them, leave the host serving every call.
TEST_P(ImportE2E, TracedImportsLeaveTheHostServing) {
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    const std::string session = n % 3 == 0 ? "fs2" : "fs1";
    const std::string dir = folder + "/Quvex/" + session + "/";
    std::filesystem::create_directories(dir);
    const std::string docno = "G-" + std::to_string(n);
    std::ofstream(dir + "g.txt") << "docno;amount;remarks\n" + docno + ";" + std::to_string(n) + ";x\nbad;abc;y\n";
    EXPECT_EQ(Import("filename=\"g.txt\" sep=\";\" mapinfile=\"true\" trace=\"true\"", "", session),
              "<result><filename>fsord_result.txt</filename><filepath>Quvex/" + session +
                  "/</filepath><refused>1</refused></result>");
    EXPECT_EQ(Value("select count(*) from fdhdr where docno = '" + docno + "'"), "1");
  }
}

TEST_P(ImportE2E, AKilledImportsLogRowTellsWhatWasStored) {
  constexpr int kLines = 4000;
  std::string file;
  for (int n = 1; n <= kLines; ++n) file += "K-" + std::to_string(n) + "," + std::to_string(n) + "\n";
  Write("many.csv", file);
  std::thread client([&] {
    try {
      Import("filename=\"many.csv\" sep=\",\"", "docno,amount");
    } catch (...) {
      // The kill ends the call's connection.
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         std::stoi(Value("select count(*) from fdhdr where docno like 'K-%'")) < 150)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  host->Signal(SIGKILL);
  host->WaitExit(std::chrono::seconds(10));
  client.join();
  // Whatever the kill left, the log row counts it and names its last line,
  // where a rerun starts after.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server ends the killed session
  const int stored = std::stoi(Value("select count(*) from fdhdr where docno like 'K-%'"));
  ASSERT_GE(stored, 150);
  ASSERT_LT(stored, kLines) << "the import ended before the kill";
  EXPECT_EQ(Value("select success from importdatadetails"), std::to_string(stored));
  EXPECT_EQ(Value("select recordcount from importdatadetails"), std::to_string(stored));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'K-" + std::to_string(stored) + "'"), "1");
  // Counts of large files fit the log's columns.
  Exec("update importdatadetails set recordcount = 1500000, success = 1500000");
  EXPECT_EQ(Value("select recordcount from importdatadetails"), "1500000");
  EXPECT_EQ(Value("select success from importdatadetails"), "1500000");
}

// 2,000 rows, each with a cell in column XFD (a 24 KB file): the rows a map
// reads are three, and the others are no records.
TEST_P(ImportE2E, ACellInTheLastColumnCostsOneCell) {
  std::string data;
  for (int r = 2; r <= 2001; ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\">" + (r <= 4 ? TextCell("A" + n, "W-" + n) + NumberCell("B" + n, n) : "") +
            TextCell("XFD" + n, "x") + "</row>";
  }
  // The header row only where the map is in the file.
  WriteWorkbook(sessionFolder + "wide.xlsx", {{"Wide", data, "", ""}});
  const std::string header = "<row r=\"1\">" + TextCell("A1", "docno") + TextCell("B1", "amount") + "</row>";
  WriteWorkbook(sessionFolder + "wideh.xlsx", {{"Wide", header + data, "", ""}});
  for (const auto& [attributes, map] : std::vector<std::pair<std::string, std::string>>{
           {"type=\"excel\" filename=\"wide.xlsx\"", "docno,amount"},
           {"type=\"excel\" filename=\"wideh.xlsx\" mapinfile=\"true\"", ""}}) {
    SCOPED_TRACE(attributes);
    Exec("delete from fdhdr");
    const auto [answer, peak] = Measured(attributes, map);
    EXPECT_EQ(answer, Done());
    EXPECT_EQ(Value("select count(*) from fdhdr"), "3");
    EXPECT_EQ(Value("select floor(amount) from fdhdr where docno = 'W-4'"), "4");
    // Held as wide as its last column, the sheet takes about a gigabyte.
    EXPECT_LT(peak, 100 * kMB) << "the import's peak rose by " << peak / kMB << " MB";
    std::cout << attributes << ": peak rose by " << peak / kMB << " MB\n";
  }
}

// A 20 MB text file: lines are read and submitted as they come, the file
// is never held whole; the line that fails is named and the others stored.
TEST_P(ImportE2E, ALargeTextFileIsReadAsItGoes) {
  std::ofstream out(sessionFolder + "big.csv", std::ios::binary);
  constexpr int kRecords = 200;
  const std::string blanks = std::string(18, ' ') + "\r\n";
  for (int n = 1; n <= kRecords; ++n) {
    out << "L-" << n << "," << (n == 150 ? "abc" : std::to_string(n)) << ",line " << n << "\r\n";
    for (int k = 0; k < 5000; ++k) out << blanks;
  }
  out.close();
  ASSERT_GE(std::filesystem::file_size(sessionFolder + "big.csv"), 20000000u);
  const auto [answer, peak] = Measured("type=\"csv\" filename=\"big.csv\" sep=\",\"", "docno,amount,remarks");
  EXPECT_EQ(answer, Done(1));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno like 'L-%'"), std::to_string(kRecords - 1));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'L-150'"), "0");
  EXPECT_EQ(Value("select recordno from importdataexceptions"), "150");
  // Held whole in its copies, the file and its lines take some 250 MB.
  EXPECT_LT(peak, 100 * kMB) << "the import's peak rose by " << peak / kMB << " MB";
  std::cout << "peak rose by " << peak / kMB << " MB\n";
}

QV_ON_EVERY_ENGINE(ImportE2E);

}  // namespace
}  // namespace qv::testing
