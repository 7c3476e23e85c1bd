// The text-file reader on every test engine, with the order form and its
// item grid: lines grouped into records, existing records updated, refused
// values and groups, the validation pass, the stop after a failed save,
// encodings and quoted values, and the file left as it was. Report files
// and log rows are read back line by line.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

// The column map of the order files: docno,custcode,orddate,remark,total,item,qty,amount.
const char* const kOrderMap[] = {"docno=col_1", "custcode=col_2", "orddate=col_3", "remark=col_4",
                                 "total=col_5", "item=col_6",     "qty=col_7",     "amount=col_8"};
const char* const kHeader = "docno,custcode,orddate,remark,total,item,qty,amount\n";

class CsvImportTest : public DbCallTest {
 protected:
  std::unique_ptr<TImport> Importer(bool validateFirst) {
    auto i = std::make_unique<TImport>(provider.get());
    i->ValidateBeforeImpFlag = validateFirst;
    for (const char* e : kOrderMap) i->CSFList.Add(e);
    return i;
  }
  // Runs the reader; the message it raised, or "".
  static std::string Read(TImport& i, const std::string& file, const std::string& group = "docno",
                          const std::string& primary = "", const std::string& hline = "hline") {
    try {
      i.ReadFromCSV(file, "ord", group, primary, hline);
    } catch (const std::exception& x) {
      return x.what();
    }
    return {};
  }
  // The grid rows of an order as "item:qty ...", in row order.
  std::string Items(const std::string& docno) {
    const std::string from =
        " from ORDITEMS i join ORDHDR h on h.ORDHDRID = i.ORDHDRID where h.DOCNO = '" + docno + "'";
    if (dbm->Connection->DbType == "postgre")
      return Scalar("select string_agg(i.ITEM || ':' || cast(cast(i.QTY as integer) as varchar(10)), "
                    "' ' order by i.ORDITEMSROW)" + from);
    return Scalar("select group_concat(concat(i.ITEM, ':', cast(i.QTY as signed)) "
                  "order by i.ORDITEMSROW separator ' ')" + from);
  }
};

// Lines of one docno are one order with a grid row each; a second file
// with the primary field updates the order it names and inserts the new
// one. The summary, the details row and the expression source are checked.
TEST_P(CsvImportTest, GroupsBecomeOrdersAndExistingOrdersAreUpdated) {
  WriteFile("first.csv", std::string("\n") + kHeader +
                             "A1,C1,01/02/2024,first,20,bolt,1,10\r\n"
                             "  \r\n"
                             "A1,C1,01/02/2024,first,20,nut,2,5\r\n"
                             "B1,C1,01/02/2024,second,5,screw,1,5\r\n");
  auto imp = Importer(true);
  ASSERT_EQ(Read(*imp, "first.csv", "docno", "docno"), "");
  EXPECT_EQ(imp->curLine, 3);
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(imp->errLine, 0);
  EXPECT_EQ(Items("A1"), "bolt:1 nut:2");
  EXPECT_EQ(Items("B1"), "screw:1");
  EXPECT_EQ(ReadBack("Results.txt"),
            "Summary\n---------------\nNo of Records from File : 3\nNo of Records imported : 2\n"
            "No of Records Updated : 0\nNo of Records not imported : 0\n");
  EXPECT_EQ(Number("select recordcount from importdatadetails"), 3);
  EXPECT_EQ(Number("select success from importdatadetails"), 2);

  // The same importer on the next file: A1 found and updated (its grid
  // now the file's rows), D1 new; the remark computed from the line's column 2.
  imp->CSFList.Clear();
  for (const char* e : kOrderMap) imp->CSFList.Add(std::string(e) == "remark=col_4" ? "remark=+col_2" : e);
  WriteFile("second.csv", std::string(kHeader) +
                              "A1,C1,01/02/2024,x,30,washer,5,1\n"
                              "D1,C2,01/02/2024,x,7,pin,4,1\n");
  ASSERT_EQ(Read(*imp, "second.csv", "docno", "docno"), "");
  EXPECT_EQ(Count("ORDHDR"), 3);
  EXPECT_EQ(Items("A1"), "washer:5");
  EXPECT_EQ(Number("select TOTAL from ORDHDR where DOCNO = 'A1'"), 30);
  EXPECT_EQ(Scalar("select REMARK from ORDHDR where DOCNO = 'D1'"), "C2");
  EXPECT_EQ(ReadBack("Results.txt"),
            "Summary\n---------------\nNo of Records from File : 2\nNo of Records imported : 1\n"
            "No of Records Updated : 1\nNo of Records not imported : 0\n");
  EXPECT_EQ(Count("importdatadetails"), 2);
  EXPECT_EQ(Count("importdatadetails", "recordcount = 2 and success = 2"), 1);
}

// Without a validation pass: a refused value drops its whole group (the
// next group keeps only its own rows), a group the database refuses is
// rolled back; both are reported and logged, the others saved.
TEST_P(CsvImportTest, RefusedValuesAndGroupsAreReportedAndTheRestSaved) {
  Exec("alter table ORDHDR add constraint ck_csvboom check (REMARK <> 'boom')");
  WriteFile("mixed.csv", std::string(kHeader) +
                             "A1,C1,01/02/2024,ok,20,bolt,1,10\n"
                             "A1,C1,01/02/2024,ok,20,nut,2,5\n"
                             "B1,C1,01/02/2024,bad,5,screw,1,5\n"
                             "B1,C1,31/31/2024,bad,5,screw,2,5\n"
                             "C1,C1,01/02/2024,boom,5,pin,1,5\n"
                             "D1,C1,01/02/2024,ok,5,cap,3,5\n");
  auto imp = Importer(false);
  ASSERT_EQ(Read(*imp, "mixed.csv"), "");
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(imp->errLine, 2);
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Items("A1"), "bolt:1 nut:2");
  EXPECT_EQ(Items("D1"), "cap:3");
  EXPECT_EQ(Count("ORDITEMS"), 3);
  EXPECT_EQ(imp->errorrows, ",4,6");
  EXPECT_EQ(Count("importdataexceptions"), 2);
  EXPECT_EQ(Scalar("select errormsg from importdataexceptions where recordno = 4"),
            "'31/31/2024' is not a valid date");
  EXPECT_EQ(Count("importdataexceptions", "recordno = 5"), 1);

  std::istringstream report(ReadBack("Results.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(report, l);) lines.push_back(l);
  const std::vector<std::string> head = {
      "Summary", "---------------", "No of Records from File : 6", "No of Records imported : 2",
      "No of Records Updated : 0", "No of Records not imported : 2", "Details", "-----------",
      "Error at Transactions no : 4", "Row No : 1", "Field : orddate", "Value : 31/31/2024",
      "Reason : Invalid data", "Error Message : '31/31/2024' is not a valid date", " ",
      "[Message start]", "Error at Transactions no : 5"};
  ASSERT_GE(lines.size(), head.size() + 6);
  for (size_t k = 0; k < head.size(); ++k) EXPECT_EQ(lines[k], head[k]) << k;
  EXPECT_EQ(lines[head.size() + 3], "Reason : Invalid data");
  EXPECT_EQ(lines[head.size() + 4].rfind("Error Message : ", 0), 0u);
  EXPECT_NE(lines[head.size() + 4].find("ck_csvboom"), std::string::npos) << lines[head.size() + 4];
  // PostgreSQL's message goes on over a second line.
  EXPECT_EQ(lines.back(), " ");
}

// The validation pass judges the whole file and refuses it when any record
// is invalid: nothing saved, no log row, its own report left for the client.
TEST_P(CsvImportTest, TheValidationPassRefusesAFileWithAnInvalidRecord) {
  Exec("insert into ORDHDR (ORDHDRID, DOCNO, CUSTCODE) values (900, 'A1', 'C1')");
  WriteFile("check.csv", std::string(kHeader) +
                             "A1,C1,01/02/2024,dup,20,bolt,1,10\n"
                             "A1,C1,01/02/2024,dup,20,nut,2,5\n"
                             "B1,C1,31/31/2024,bad,5,screw,1,5\n"
                             "C1,C1,01/02/2024,ok,5,pin,1,5\n");
  auto imp = Importer(true);
  EXPECT_EQ(Read(*imp, "check.csv"), "Error in one or more records");
  EXPECT_EQ(Count("ORDHDR"), 1);
  EXPECT_FALSE(provider->TableFound("importdatadetails"));
  EXPECT_EQ(imp->errorrows, ",2");
  EXPECT_EQ(ReadBack("Results.txt"),
            "Summary\n---------------\nNo of Records from File : 4\nNo of Records Validated : 1\n"
            "No of Error Records (not Validated) : 2\nDetails\n-----------\n"
            "Error at record no : 2\nField : docno\nValue : A1\nReason : Invalid data\n"
            "Error Message : Duplicate values are not allowed in Order no\n \n");
}

// A group that fails to save ends the import exactly when a validation pass
// was asked for, whether tracing is on or not; one record per line here.
TEST_P(CsvImportTest, AFailedSaveStopsTheImportOnlyAfterAValidationPass) {
  Exec("alter table ORDHDR add constraint ck_csvstop check (REMARK <> 'boom')");
  WriteFile("lines.csv",
            "A1,C1,01/02/2024,ok,20,bolt,1,10\n"
            "B1,C1,01/02/2024,boom,5,screw,1,5\n"
            "C1,C1,01/02/2024,ok,5,pin,1,5\n");
  struct Case {
    bool validate, trace;
    const char* saved;
  } cases[] = {{true, false, "A1"}, {true, true, "A1"}, {false, false, "A1,C1"}, {false, true, "A1,C1"}};
  for (const Case& c : cases) {
    Exec("delete from ORDITEMS");
    Exec("delete from ORDHDR");
    dbm->gf.DoDebug.SetActive(c.trace);
    dbm->gf.DoDebug.bWriteFlag = false;  // kept in memory, no trace file
    auto imp = Importer(c.validate);
    EXPECT_EQ(Read(*imp, "lines.csv", "", "", ""), "");
    dbm->gf.DoDebug.SetActive(false);
    dbm->gf.DoDebug.bWriteFlag = true;
    std::string saved;
    for (const std::string d : {"A1", "B1", "C1"})
      if (Count("ORDHDR", "DOCNO = '" + d + "'")) saved += (saved.empty() ? "" : ",") + d;
    EXPECT_EQ(saved, c.saved) << c.validate << c.trace;
    EXPECT_EQ(imp->errLine, 1);
    const std::string imported = "No of Records imported : " + std::to_string(c.validate ? 1 : 2);
    EXPECT_NE(ReadBack("Results.txt").find(imported), std::string::npos);
  }
}

// The client's file is read, never written; it must lie in the services'
// folder; a map target missing from the form ends the run; a file is never
// refused for an earlier file's failures.
TEST_P(CsvImportTest, TheSourceFileAndTheMapAreCheckedAndLeftAlone) {
  const std::string text = std::string(kHeader) + "A1,C1,01/02/2024,ok,20,bolt,1,10\n";
  WriteFile("keep.csv", text);
  auto imp = Importer(true);
  ASSERT_EQ(Read(*imp, "keep.csv"), "");
  EXPECT_EQ(ReadBack("keep.csv"), text);

  std::ofstream(startPath.parent_path() / "outside.csv") << text;
  EXPECT_EQ(Read(*imp, "../outside.csv"), "Import file ../outside.csv lies outside the session's folder");
  std::filesystem::remove(startPath.parent_path() / "outside.csv");
  EXPECT_EQ(Read(*imp, "missing.csv"), "Cannot open file missing.csv");

  imp->CSFList.Add("colour=col_9");
  EXPECT_EQ(Read(*imp, "keep.csv"), "colour not found in structure");
  imp->CSFList.Delete(imp->CSFList.Count() - 1);

  // Without a validation pass a file with a refused value imports the rest,
  // and the next file is judged on its own.
  auto again = Importer(false);
  WriteFile("bad.csv", "B1,C1,31/31/2024,bad,5,screw,1,5\n");
  ASSERT_EQ(Read(*again, "bad.csv", "", "", ""), "");
  EXPECT_EQ(again->errLine, 1);
  WriteFile("good.csv", "C1,C1,01/02/2024,ok,5,pin,1,5\n");
  EXPECT_EQ(Read(*again, "good.csv", "", "", ""), "");
  EXPECT_EQ(again->sucLine, 1);
  EXPECT_EQ(again->errLine, 0);
  EXPECT_EQ(Count("ORDHDR"), 2);

  // Asked to, the reader empties the form's table before the file's records.
  again->InitTable = true;
  EXPECT_EQ(Read(*again, "good.csv", "", "", ""), "");
  EXPECT_EQ(Count("ORDHDR"), 1);
  EXPECT_EQ(Count("ORDHDR", "DOCNO = 'C1'"), 1);
}

// Text is UTF-8 unless the caller's setting names another encoding; a
// byte-order mark decides over both. Quoted values keep their separators and
// doubled quotes.
TEST_P(CsvImportTest, EncodingsAndQuotedValues) {
  struct Case {
    std::string bytes;
    const char* encoding;
    bool quoted;
    const char* remark;
  } cases[] = {
      {"E1,C1,01/02/2024,caf\xC3\xA9,5,pin,1,5\n", "", false, "caf\xC3\xA9"},
      {"\xEF\xBB\xBF" "E2,C1,01/02/2024,caf\xC3\xA9,5,pin,1,5\n", "WINDOWS-1252", false, "caf\xC3\xA9"},
      {"E3,C1,01/02/2024,caf\xE9,5,pin,1,5\n", "WINDOWS-1252", false, "caf\xC3\xA9"},
      {"\"E5\",\"C1\",\"01/02/2024\",\"say \"\"hi\"\", then go\",\"5\",\"pin\",\"1\",\"5\"\n", "", true,
       "say \"hi\", then go"},
  };
  for (const Case& c : cases) {
    WriteFile("enc.csv", c.bytes);
    auto imp = Importer(true);
    imp->TextEncoding = c.encoding;
    if (c.quoted) {
      imp->texttype = false;
      imp->Qcsv = "yes";
    }
    ASSERT_EQ(Read(*imp, "enc.csv", "", "", ""), "") << c.remark;
    EXPECT_EQ(imp->sucLine, 1) << c.remark;
  }
  // UTF-16 with its mark, lines ending CR LF.
  std::string wide = "\xFF\xFE";
  for (char ch : std::string("E4,C1,01/02/2024,caf\xE9,5,pin,1,5\r\n")) {
    wide += ch;
    wide += '\0';
  }
  WriteFile("enc.csv", wide);
  auto imp = Importer(true);
  ASSERT_EQ(Read(*imp, "enc.csv", "", "", ""), "");
  for (const char* d : {"E1", "E2", "E3", "E4"})
    EXPECT_EQ(Scalar(std::string("select REMARK from ORDHDR where DOCNO = '") + d + "'"), "caf\xC3\xA9") << d;
  EXPECT_EQ(Scalar("select REMARK from ORDHDR where DOCNO = 'E5'"), "say \"hi\", then go");
}

// Quoted lines read as RFC 4180 reads them, in record groups: a value's
// line break stays in it; a line that cannot be read is reported and drops
// the group it comes in, so nothing is stored as something else; the
// validation pass refuses the file for it.
TEST_P(CsvImportTest, AnUnreadableLineDropsTheGroupItComesIn) {
  WriteFile("q.csv",
            "\"A1\",\"C1\",\"01/02/2024\",\"two\r\nlines\",\"20\",\"bolt\",\"1\",\"10\"\r\n"
            "\"A1\",\"C1\",\"01/02/2024\",\"two\r\nlines\",\"20\",\"nut\",\"2\",\"5\"\r\n"
            "\"B1\",\"C1\",\"01/02/2024\",\"ok\",\"5\",\"screw\",\"1\",\"5\"\r\n"
            "\"B1\",\"C1\",\"01/02/2024\",\"ok\",\"5\",\"screw\"x,\"2\",\"5\"\r\n"
            "\"C1\",\"C1\",\"01/02/2024\",\"ok\",\"5\",\"pin\",\"1\",\"5\"\r\n");
  const std::string block =
      "Value : \"B1\",\"C1\",\"01/02/2024\",\"ok\",\"5\",\"screw\"x,\"2\",\"5\"\nReason : Invalid data\n"
      "Error Message : Line 6 cannot be read: text follows the closing quote of value 6\n";
  for (const bool validate : {true, false}) {
    SCOPED_TRACE(validate);
    auto imp = Importer(validate);
    imp->texttype = false;
    imp->Qcsv = "yes";
    EXPECT_EQ(Read(*imp, "q.csv", "docno", "", ""), validate ? "Error in one or more records" : "");
    EXPECT_EQ(imp->errLine, 1);
    EXPECT_NE(ReadBack("Results.txt").find(block), std::string::npos) << ReadBack("Results.txt");
  }
  EXPECT_EQ(Items("A1"), "bolt:1 nut:2");
  EXPECT_EQ(Scalar("select REMARK from ORDHDR where DOCNO = 'A1'"), "two\r\nlines");
  EXPECT_EQ(Count("ORDHDR", "DOCNO = 'B1'"), 0);
  EXPECT_EQ(Items("C1"), "pin:1");
  EXPECT_EQ(Count("ORDHDR"), 2);
}

QV_ON_EVERY_ENGINE(CsvImportTest);

}  // namespace
}  // namespace qv::testing
