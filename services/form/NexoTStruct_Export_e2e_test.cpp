// ExportData end to end through qvhost, on every test engine: the order
// header form's records written to CSV and to workbooks in the session's
// folder and read back, the client's conditions, the log row, and what the
// operation refuses (missing attributes, unknown types and fields, file
// names outside the folder, a user without access).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "expression/XlsReader.h"
#include "expression/uXlsWorkbook.h"
#include "foundation/uCsvText.h"
#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

class ExportE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Newest first: A-1, then B'2.
    Exec("update fdhdr set modifiedon = '2024-03-06 10:00:00', cancel = 'T' where fdhdrid = 101");
    Exec("update fdhdr set modifiedon = '2024-03-05 10:00:00' where fdhdrid = 102");
    sessionFolder = folder + "/Quvex/fs1/";
  }
  std::string Export(const std::string& attributes, const std::string& children, const std::string& session = "fs1") {
    const std::string answer =
        Call("ExportData", {{"S", Request("transid=\"fsord\" " + attributes, children, session)}});
    return std::regex_replace(answer, std::regex(" appsessionkey=\"[^\"]*\""), "");
  }
  std::string Answer(const std::string& file, const std::string& count) const {
    return "<result><filename>" + file + "</filename><filepath>Quvex/fs1/</filepath><expcount>" + count +
           "</expcount></result>";
  }
  std::string FileText(const std::string& name) const {
    std::ifstream in(sessionFolder + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string Rows(const TSheetRows& sheet) {
    std::string out;
    for (const TSheetRow& sheetRow : sheet.rows) {
      const std::vector<std::string> row = sheetRow.Texts();
      for (size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i];
      out += "\n";
    }
    return out;
  }
  std::string LogRows() { return Value("select count(*) from exportdatadetails"); }
  std::string sessionFolder;
};

TEST_P(ExportE2E, CsvFilesHoldTheMappedFieldsOfEveryRow) {
  struct Case {
    std::string name, attributes, map, text;
  } cases[] = {
      // Quoted values keep inner quotes doubled; an empty value is one space.
      {"q.csv", "type=\"csv\" sep=\";\" qcsv=\"YES\" withheader=\"TRUE\"",
       "Order no (docno), Amount (amount),Remarks (remarks)",
       "docno;amount;remarks\r\n\"A-1\";\"1500.50\";\"say \"\"hi\"\"\"\r\n\"B'2\";\"20.00\";\" \"\r\n"},
      // Plain values, no header; the map ends at its first empty item; a
      // plain item is the field's name.
      {"p.txt", "type=\".TXT\"", "Status (status),docno,,Amount (amount)", "Open,A-1\r\nClosed,B'2\r\n"},
      // The cancel columns are written where the map names them.
      {"c.csv", "type=\"text\" withheader=\"true\"", "Cancel (cancel),Order no (docno),cancelremarks",
       "cancel,docno,cancelremarks\r\nT,A-1, \r\n ,B'2, \r\n"},
      // A date as the system writes dates, which an import reads back.
      {"d.csv", "type=\"csv\"", "Order no (docno),Date (docdate)", "A-1,05/03/2024\r\nB'2,06/03/2024\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Export(c.attributes + " filename=\"" + c.name + "\"", "<map>" + c.map + "</map>"), Answer(c.name, "2"))
        << c.attributes;
    EXPECT_EQ(FileText(c.name), c.text) << c.attributes;
  }
  EXPECT_EQ(Value("select structname from exportdatadetails where filename = 'q.csv'"), "fsord");
  EXPECT_EQ(Value("select recordcount from exportdatadetails where filename = 'q.csv'"), "2");
  EXPECT_EQ(Value("select mapfields from exportdatadetails where filename = 'q.csv'"), "docno,amount,remarks");
  EXPECT_EQ(Value("select withheader from exportdatadetails where filename = 'q.csv'"), "1");
  EXPECT_EQ(Value("select withheader from exportdatadetails where filename = 'p.txt'"), "0");
  EXPECT_EQ(Value("select username from exportdatadetails where filename = 'p.txt'"), "admin");
}

// Every value reads back whole through a CSV reader, and a text that a
// spreadsheet would run as a formula is written as text; numbers and dates
// stay as they are.
TEST_P(ExportE2E, CsvValuesReadBackWholeAndRunNothing) {
  Exec("update fdhdr set remarks = '=cmd|'' /C calc''!A0', status = '+1+1' where fdhdrid = 101");
  Exec("update fdhdr set remarks = '-2+3,a,b', status = '@SUM(A1)', amount = -20 where fdhdrid = 102");
  Exec("update fdhdr set custcity = 'two\nlines' where fdhdrid = 102");
  struct Case {
    std::string name, attributes, text;
    char separator;
  } cases[] = {
      {"c.csv", "type=\"csv\"",
       "A-1,'+1+1,1500.50,Pune,'=cmd|' /C calc'!A0\r\n"
       "B'2,'@SUM(A1),-20.00,\"two\nlines\",\"'-2+3,a,b\"\r\n",
       ','},
      {"s.csv", "type=\"csv\" sep=\";\"",
       "A-1;'+1+1;1500.50;Pune;'=cmd|' /C calc'!A0\r\n"
       "B'2;'@SUM(A1);-20.00;\"two\nlines\";'-2+3,a,b\r\n",
       ';'},
      {"q.csv", "type=\"csv\" qcsv=\"yes\"",
       "\"A-1\",\"'+1+1\",\"1500.50\",\"Pune\",\"'=cmd|' /C calc'!A0\"\r\n"
       "\"B'2\",\"'@SUM(A1)\",\"-20.00\",\"two\nlines\",\"'-2+3,a,b\"\r\n",
       ','},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Export(c.attributes + " filename=\"" + c.name + "\"",
                     "<map>Order no (docno),Status (status),Amount (amount),City (custcity),Remarks (remarks)</map>"),
              Answer(c.name, "2"));
    const std::string text = FileText(c.name);
    EXPECT_EQ(text, c.text) << c.name;
    std::vector<std::vector<std::string>> rows;
    for (const TCsvRecord& r : ReadCsvRecords(text, {std::string(1, c.separator), true})) rows.push_back(r.fields);
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"A-1", "'+1+1", "1500.50", "Pune", "'=cmd|' /C calc'!A0"},
                                                           {"B'2", "'@SUM(A1)", "-20.00", "two\nlines", "'-2+3,a,b"}}))
        << c.name;
  }
  // A workbook's text cells are text already: written as they stand.
  EXPECT_EQ(Export("type=\"excel\" filename=\"w.xlsx\"", "<map>Status (status),Remarks (remarks)</map>"),
            Answer("w.xlsx", "2"));
  EXPECT_EQ(Rows(ReadXlsxFirstSheet(sessionFolder + "w.xlsx")), "+1+1|=cmd|' /C calc'!A0\n@SUM(A1)|-2+3,a,b\n");
  // Where a spreadsheet that splits at a semicolon, a tab or a comma would
  // start a cell, whatever the file's own separator.
  Exec("update fdhdr set remarks = 'x;=1+1', status = 'a\t@b' where fdhdrid = 101");
  Exec("update fdhdr set remarks = 'p|-1', status = 'ok, +1' where fdhdrid = 102");
  for (const auto& [sep, text] : std::vector<std::pair<std::string, std::string>>{
           {",", "A-1,x;'=1+1,a\t'@b\r\nB'2,p|-1,\"ok, +1\"\r\n"},
           {";", "A-1;\"x;'=1+1\";a\t'@b\r\nB'2;p|-1;ok, +1\r\n"},
           {"|", "A-1|x;'=1+1|a\t'@b\r\nB'2|\"p|'-1\"|ok, +1\r\n"}}) {
    EXPECT_EQ(Export("type=\"csv\" filename=\"m.csv\" sep=\"" + sep + "\"",
                     "<map>Order no (docno),Remarks (remarks),Status (status)</map>"),
              Answer("m.csv", "2"));
    EXPECT_EQ(FileText("m.csv"), text) << sep;
  }
}

// The list query asks for the workflow columns only where the form's table
// has them: a table without them exports as one with them.
TEST_P(ExportE2E, TheWorkflowColumnsAreReadOnlyWhereTheTableHasThem) {
  for (const char* added : {"", "ALTER TABLE fdhdr ADD COLUMN app_desc NUMERIC(1)",
                            "ALTER TABLE fdhdr ADD COLUMN wkid VARCHAR(15)"}) {
    SCOPED_TRACE(added);
    if (*added) Exec(added);
    EXPECT_EQ(Export("type=\"csv\" filename=\"x.csv\" withheader=\"true\"",
                     "<map>Order no (docno),Cancel (cancel),Amount (amount)</map>"),
              Answer("x.csv", "2"));
    EXPECT_EQ(FileText("x.csv"), "docno,cancel,amount\r\nA-1,T,1500.50\r\nB'2, ,20.00\r\n");
    EXPECT_EQ(Export("type=\"excel\" filename=\"x.xlsx\"", "<map>Order no (docno)</map>"), Answer("x.xlsx", "2"));
    EXPECT_EQ(Rows(ReadXlsxFirstSheet(sessionFolder + "x.xlsx")), "A-1\nB'2\n");
  }
}

// A name ending in ".xls" gets an Excel 97-2003 workbook, which outside
// readers take for one; any other an open XML workbook.
TEST_P(ExportE2E, WorkbooksAreOfTheKindTheirNameGives) {
  for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
           {"excel", "w1.xlsx"}, {".xls", "w.xls"}, {".XLSX", "w2.xlsx"}}) {
    EXPECT_EQ(Export("type=\"" + type + "\" filename=\"" + name + "\" withheader=\"true\"",
                     "<map>Order no (docno),Remarks (remarks),Cancel (cancel)</map>"),
              Answer(name, "2"))
        << type;
    const TSheetRows sheet = ReadWorkbookFirstSheet(sessionFolder + name);
    EXPECT_EQ(HasXlsSignature(sessionFolder + name), name == "w.xls") << name;
    EXPECT_EQ(sheet.name, "Sheet1");
    EXPECT_EQ(Rows(sheet), "docno|remarks|cancel\nA-1|say \"hi\"|T\nB'2| | \n") << type;
  }
  EXPECT_EQ(FileKind(sessionFolder + "w.xls"), "CDFV2 Microsoft Excel");
  const XlrdSheet read = ReadWithXlrd(sessionFolder + "w.xls");
  EXPECT_EQ(read.rows, (std::vector<std::string>{"t:docno\tt:remarks\tt:cancel", "t:A-1\tt:say \"hi\"\tt:T",
                                                  "t:B'2\tt: \tt: "}))
      << read.error;
  // Without a header the rows start at the first.
  EXPECT_EQ(Export("type=\"excel\" filename=\"n.xlsx\"", "<map>Status (status)</map>"), Answer("n.xlsx", "2"));
  EXPECT_EQ(Rows(ReadXlsxFirstSheet(sessionFolder + "n.xlsx")), "Open\nClosed\n");
  // Every field of a table, in the form's order.
  EXPECT_EQ(Export("type=\"csv\" filename=\"dc.csv\" withheader=\"true\"", "<map>fdhdr  DC</map>"),
            Answer("dc.csv", "2"));
  const std::string text = FileText("dc.csv");
  EXPECT_TRUE(text.starts_with("docno,customer,custcity,amount,docdate,status,remarks\r\nA-1,")) << text;
  EXPECT_NE(text.find(",Pune,1500.50,"), std::string::npos) << text;
}

TEST_P(ExportE2E, ConditionsRestrictTheRowsAndNoRowsWriteNothing) {
  // "&gt;" in a condition's text is the greater-than sign; a node with cat
  // "cond" carries none.
  EXPECT_EQ(Export("type=\"csv\" filename=\"big.csv\"",
                   "<map>Order no (docno)</map><where><l1>and$$amount$$&amp;gt;$$100</l1></where>"
                   "<skip cat=\"cond\"><l1>and$$docno$$=$$nothing</l1></skip>"),
            Answer("big.csv", "1"));
  EXPECT_EQ(FileText("big.csv"), "A-1\r\n");
  EXPECT_EQ(Export("type=\"csv\" filename=\"q.csv\"",
                   "<map>Order no (docno)</map><where><l1>and$$docno$$=$$B'2</l1><l2></l2></where>"),
            Answer("q.csv", "1"));
  EXPECT_EQ(FileText("q.csv"), "B'2\r\n");
  // A date reads as the call's dd/mm/yyyy, whatever the server's own order.
  EXPECT_EQ(Export("type=\"csv\" filename=\"d.csv\"",
                   "<map>Order no (docno)</map><where><l1>and$$docdate$$=$$06/03/2024</l1></where>"),
            Answer("d.csv", "1"));
  EXPECT_EQ(FileText("d.csv"), "B'2\r\n");
  // A source-key field's condition compares the text it shows.
  EXPECT_EQ(Export("type=\"csv\" filename=\"c.csv\"",
                   "<map>Order no (docno),Customer (customer)</map><where><l1>$$customer$$starts with$$BETA</l1></where>"),
            Answer("c.csv", "1"));
  EXPECT_TRUE(FileText("c.csv").starts_with("B'2,")) << FileText("c.csv");
  EXPECT_EQ(LogRows(), "4");
  // No rows: no file, no log row; an earlier export's file of the name goes,
  // so that no older rows pass for these.
  for (const char* name : {"none.csv", "none.xlsx"}) {
    const std::string type = std::string(name).ends_with(".csv") ? "csv" : "excel";
    EXPECT_EQ(Export("type=\"" + type + "\" filename=\"" + name + "\"", "<map>Order no (docno)</map>"),
              Answer(name, "2"));
    ASSERT_TRUE(std::filesystem::exists(sessionFolder + name));
    EXPECT_EQ(Export("type=\"" + type + "\" filename=\"" + name + "\"",
                     "<map>Order no (docno)</map><where><l1>and$$amount$$&gt;$$99999</l1></where>"),
              Answer(name, "0"));
    EXPECT_FALSE(std::filesystem::exists(sessionFolder + name)) << name;
  }
  EXPECT_EQ(LogRows(), "6");
}

TEST_P(ExportE2E, ALogRowThatCannotBeWrittenLeavesTheExportStanding) {
  // The log's form column holds six characters: this form's id is longer.
  StoreForm("fsordlong", "fsord.xml");
  const std::string answer = std::regex_replace(
      Call("ExportData", {{"S", Request("transid=\"fsordlong\" type=\"csv\" filename=\"long.csv\"",
                                        "<map>Order no (docno)</map>")}}),
      std::regex(" appsessionkey=\"[^\"]*\""), "");
  EXPECT_EQ(answer, Answer("long.csv", "2"));
  EXPECT_EQ(FileText("long.csv"), "A-1\r\nB'2\r\n");
  EXPECT_EQ(Value("select count(*) from exportdatadetails where filename = 'long.csv'"), "0");
  // The connection is sound afterwards: the next export logs its row.
  EXPECT_EQ(Export("type=\"csv\" filename=\"next.csv\"", "<map>Order no (docno)</map>"), Answer("next.csv", "2"));
  EXPECT_EQ(LogRows(), "1");
}

// The session's folder is made with the folders above it; where it cannot
// be made, the export fails naming it, and the host's log says where and why.
TEST_P(ExportE2E, ASessionFolderThatCannotBeMadeIsNamedWithItsCause) {
  std::filesystem::remove_all(folder + "/Quvex");
  std::ofstream(folder + "/Quvex") << "a file where the folder should be";
  const size_t logged = host->Output().size();
  EXPECT_EQ(Export("type=\"csv\" filename=\"x.csv\"", "<map>Order no (docno)</map>"),
            "<result><experr>Cannot make the folder Quvex/fs1</experr></result>");
  const std::string said = host->Output().substr(logged);
  EXPECT_NE(said.find("error=\"Cannot make the folder Quvex/fs1\" cause=\"folder " + folder + "/Quvex/fs1: "),
            std::string::npos)
      << said;
}

TEST_P(ExportE2E, RefusalsWriteNoFileAndNoLogRow) {
  EXPECT_EQ(Export("type=\"csv\" filename=\"first.csv\"", "<map>Order no (docno)</map>"), Answer("first.csv", "2"));
  const std::string longName = std::string(300, 'L') + ".csv";
  // The answer's nodes before a failure during the query stay.
  const auto failedQuery = [&](const std::string& name, const std::string& message) {
    return "<result><filename>" + name + "</filename><filepath>Quvex/fs1/</filepath><expcount>"
           "</expcount><experr>" + message + "</experr></result>";
  };
  struct Case {
    std::string attributes, children, session, answer;
  } cases[] = {
      // An unknown type writes nothing and logs nothing.
      {"type=\"pdf\" filename=\"x.pdf\"", "<map>Order no (docno)</map>", "fs1",
       failedQuery("x.pdf", "Export type pdf is not known: use text, csv, excel, .txt, .csv, .xls or .xlsx")},
      {"type=\"csv\" filename=\"../x.csv\"", "<map>Order no (docno)</map>", "fs1",
       "<result><experr>The file name ../x.csv is not a plain file name of the session's folder</experr></result>"},
      {"type=\"csv\" filename=\"sub/x.csv\"", "<map>Order no (docno)</map>", "fs1",
       "<result><experr>The file name sub/x.csv is not a plain file name of the session's folder</experr></result>"},
      // A name reaches the query only when it is one of the form's.
      {"type=\"csv\" filename=\"x.csv\"", "<map>Order no (docno),Secret (pg_shadowid)</map>", "fs1",
       "<result><experr>pg_shadowid is not a field of the form fsord</experr></result>"},
      {"type=\"csv\" filename=\"x.csv\"", "<map>Order no (docno)</map><w><l1>and$$nosuch$$=$$1</l1></w>", "fs1",
       "<result><experr>Incorrect field name has been entered for search field.</experr></result>"},
      // A condition's value reads as its field's type before any SQL runs.
      {"type=\"csv\" filename=\"x.csv\"",
       "<map>Order no (docno)</map><conditions><l1>and$$amount$$=$$abc</l1></conditions>", "fs1",
       "<result><experr>'abc' is not a valid floating point value</experr></result>"},
      {"type=\"csv\" filename=\"x.csv\"",
       "<map>Order no (docno)</map><conditions><l1>and$$docdate$$&gt;$$abc</l1></conditions>", "fs1",
       "<result><experr>'abc' is not a valid date and time</experr></result>"},
      {"type=\"csv\" filename=\"x.csv\"",
       "<map>Order no (docno)</map><conditions><l1>and$$customer$$=$$Beta</l1></conditions>", "fs1",
       "<result><experr>The condition field customer is not one of the exported fields.</experr></result>"},
      // A condition whose operator the export does not know, or that has
      // none, exported every record.
      {"type=\"csv\" filename=\"x.csv\"",
       "<map>Order no (docno)</map><conditions><l1>and$$docno$$contains$$A-1</l1></conditions>", "fs1",
       "<result><experr>The condition operator contains of docno is not known</experr></result>"},
      {"type=\"csv\" filename=\"x.csv\"",
       "<map>Order no (docno)</map><conditions><l1>and$$docno$$$$A-1</l1></conditions>", "fs1",
       "<result><experr>The condition on docno has no operator</experr></result>"},
      {"type=\"csv\" filename=\"x.csv\"",
       "<map>Order no (docno)</map><conditions><l1>and$$docno$$=$$A-1</l1><l2>or$$amount$$like$$5</l2>"
       "</conditions>", "fs1",
       "<result><experr>The condition operator like of amount is not known</experr></result>"},
      {"type=\"csv\" filename=\"x.csv\"", "<map>Order no (docno)</map>", "fs3",
       "<result><experr>User does not have access to this structure...</experr></result>"},
      // A name of blanks, or none, names no file: refused before the query.
      {"type=\"csv\"", "<map>Order no (docno)</map>", "fs1",
       "<result><experr>The export file needs a name: filename is blank</experr></result>"},
      {"type=\"csv\" filename=\" \"", "<map>Order no (docno)</map>", "fs1",
       "<result><experr>The export file needs a name: filename is blank</experr></result>"},
      {"type=\"excel\" filename=\"   \"", "<map>Order no (docno)</map>", "fs1",
       "<result><experr>The export file needs a name: filename is blank</experr></result>"},
      // A name longer than the file system takes is refused as such, before the query.
      {"type=\"csv\" filename=\"" + longName + "\"", "<map>Order no (docno)</map>", "fs1",
       "<result><experr>The export file name is longer than 255 bytes</experr></result>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Export(c.attributes, c.children, c.session), c.answer) << c.attributes;
  EXPECT_FALSE(std::filesystem::exists(sessionFolder + "x.pdf"));
  EXPECT_FALSE(std::filesystem::exists(sessionFolder + "x.csv"));
  EXPECT_FALSE(std::filesystem::exists(sessionFolder + " "));
  EXPECT_FALSE(std::filesystem::exists(sessionFolder + "   "));
  EXPECT_FALSE(std::filesystem::exists(folder + "/Quvex/x.csv"));
  EXPECT_EQ(LogRows(), "1");
  const std::string logged = CallLogSettled();
  const std::string full = "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" type=\"csv\"/>";
  for (const auto& [drop, message] : std::vector<std::pair<std::string, std::string>>{
           {"sessionid=\"fs1\" ", "Sessionid not specified in ExportData"},
           {"qvpapp=\"proj\" ", "qvpapp tag not specified in call to ExportData Webservice"},
           {"transid=\"fsord\" ", "transid tag not specified in call to ExportData webservice"},
           {" type=\"csv\"", "type tag not specified in call to ExportData webservice"}}) {
    std::string request = full;
    request.erase(request.find(drop), drop.size());
    EXPECT_EQ(Call("ExportData", {{"S", request}}), "<result><experr>" + message + "</experr></result>") << drop;
  }
  EXPECT_EQ(CallLogSettled(), std::to_string(std::stoi(logged) + 1)) << "only the settling call's row";
}

// The session's folder, where the export and the next key's marker go, is
// the server's: neither the globalvars' auth_path nor the script path moves
// it into a folder the host serves or into another session's folder.
TEST_P(ExportE2E, TheSessionFolderIsTheServersWhateverTheRequestNames) {
  namespace fs = std::filesystem;
  struct Case {
    std::string attributes, children;
  } const cases[] = {
      {"", "<globalvars><auth_path>web</auth_path></globalvars>"},
      {"", "<globalvars><auth_path>Quvex/fs1/x</auth_path></globalvars>"},
      {"scriptpath=\"web\"", ""},
      {"scriptpath=\"Quvex/fs1/x\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes + c.children);
    fs::remove_all(folder + "/Quvex/fs2");
    EXPECT_EQ(Export("type=\"csv\" filename=\"x.html\" " + c.attributes, "<map>Order no (docno)</map>" + c.children,
                     "fs2"),
              "<result><filename>x.html</filename><filepath>Quvex/fs2/</filepath><expcount>2</expcount></result>");
    EXPECT_TRUE(fs::is_regular_file(folder + "/Quvex/fs2/x.html"));
    EXPECT_FALSE(fs::exists(folder + "/web"));
    EXPECT_FALSE(fs::exists(folder + "/Quvex/fs1/x"));
  }
}

QV_ON_EVERY_ENGINE(ExportE2E);

}  // namespace
}  // namespace qv::testing
