// What ExportData writes, ImportData reads back as it was, through qvhost on
// every test engine: the order header form's records with values that need
// quotes, line breaks, separators and text a spreadsheet would run,
// exported to CSV, text and workbook files of each kind the operations
// take, the table emptied and the file imported; every record comes back
// once with every value it had.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

// Values of the records: each a text some file form could bend.
const char* const kRemarks[] = {
    "a,b",        "say \"hi\"",   "line one\nline two", "cr lf\r\nnext", "=1+1",       "+1+1",
    "-2+3",       "@SUM(A1)",     "\tx",                "x;=1+1",        "x\t=1+1",    "'=kept",
    "'plain",     "semi;colon",   "tab\there",          "\"quoted\"",    "x,\"y\",z",  "Caf\xC3\xA9",
    "|pipe|",     "two\n=lines",  "trailing,",          ",leading",      "a;'-1",      "it's",
    "x,;\t,y",    "\"\"",         "''",                 "a\"\"b",        "@",          "-",
};
const char* const kStatus[] = {"Open", "=x", "a;b", "Shut", "+", "x\ty", "Closed", "'@y"};
const char* const kCities[] = {"Pune", "two\nlines", "x;@y", "Mumbai", "a,b", "=HYPERLINK(\"x\")"};

class FileRoundTripE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // With the fixture's two, 62 records.
    for (int n = 0; n < 60; ++n) {
      const auto quoted = [](std::string v) {
        for (size_t at = 0; (at = v.find('\'', at)) != std::string::npos; at += 2) v.insert(at, "'");
        return "'" + v + "'";
      };
      const std::string amount = n % 9 == 4 ? "NULL" : std::to_string(n * 7 - 100) + ".25";
      const std::string date = n % 11 == 3 ? "NULL" : "'2024-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 10) + "'";
      Exec("insert into fdhdr (fdhdrid, docno, custcity, amount, docdate, status, remarks) values (" +
           std::to_string(300 + n) + ", 'RT-" + std::to_string(100 + n) + "', " +
           quoted(kCities[n % std::size(kCities)]) + ", " + amount + ", " + date + ", " +
           quoted(kStatus[n % std::size(kStatus)]) + ", " + quoted(kRemarks[n % std::size(kRemarks)]) + ")");
    }
  }
  // Each record's values, NULL shown as "<null>", in docno order. A file
  // holds no NULL: an empty value reads back as a save stores it, an empty
  // number as 0 and an empty text as NULL, so those are shown alike.
  std::vector<std::string> Records() {
    auto rows = project->Raw().Query(
        "select docno, coalesce(amount, 0.00), docdate, coalesce(status, ''), coalesce(remarks, ''), "
        "coalesce(custcity, '') from fdhdr order by docno");
    std::vector<std::string> out;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string record;
      for (size_t i = 0; i < rows->ColumnCount(); ++i)
        record += (i ? " | " : "") + (rows->IsNull(i) ? std::string("<null>") : rows->Text(i));
      out.push_back(record);
    }
    return out;
  }
  std::string Answer(const std::string& operation, const std::string& attributes, const std::string& children) {
    return std::regex_replace(Call(operation, {{"S", Request("transid=\"fsord\" " + attributes, children)}}),
                              std::regex(" appsessionkey=\"[^\"]*\""), "");
  }
};

TEST_P(FileRoundTripE2E, EveryExportedRecordImportsBackWithItsValues) {
  const std::string map = "docno,amount,docdate,status,remarks,custcity";
  struct Case {
    std::string file, exported, imported;
  } cases[] = {
      // Both sides' defaults.
      {"d.csv", "type=\"csv\"", "type=\"csv\""},
      {"c.csv", "type=\"csv\" sep=\",\"", "type=\"csv\" sep=\",\""},
      {"s.csv", "type=\"csv\" sep=\";\"", "type=\"csv\" sep=\";\""},
      {"q.csv", "type=\"csv\" qcsv=\"yes\"", "type=\"csv\" qcsv=\"yes\""},
      {"sq.csv", "type=\"csv\" sep=\";\" qcsv=\"yes\"", "type=\"csv\" sep=\";\" qcsv=\"yes\""},
      {"pq.txt", "type=\"text\" sep=\"|\" qcsv=\"yes\"", "type=\"text\" sep=\"|\" qcsv=\"yes\""},
      {"p.txt", "type=\"text\" sep=\"|\"", "type=\"text\" sep=\"|\""},
      // The export's header is the import's map.
      {"h.csv", "type=\"csv\" withheader=\"true\"", "type=\"csv\" mapinfile=\"true\""},
      // A name of another extension reads by its type.
      {"t.tsv", "type=\"csv\" sep=\"&#9;\"", "type=\"csv\" sep=\"&#9;\""},
      // A workbook without a header: its first row is a record.
      {"n.xlsx", "type=\"excel\"", "type=\"excel\""},
      {"n.xls", "type=\".xls\"", "type=\"excel\""},
      {"w.xlsx", "type=\"excel\" withheader=\"true\"", "type=\"excel\" mapinfile=\"true\""},
      {"w.xls", "type=\".xls\" withheader=\"true\"", "type=\"excel\" mapinfile=\"true\""},
  };
  const std::vector<std::string> stored = Records();
  ASSERT_EQ(stored.size(), 62u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Answer("ExportData", c.exported + " filename=\"" + c.file + "\"", "<map>" + map + "</map>"),
              "<result><filename>" + c.file + "</filename><filepath>Quvex/fs1/</filepath><expcount>62</expcount></result>");
    Exec("delete from fdhdr");
    const bool header = c.imported.find("mapinfile") != std::string::npos;
    EXPECT_EQ(Answer("ImportData", c.imported + " filename=\"" + c.file + "\"", header ? "" : "<map>" + map + "</map>"),
              "<result><filename>fsord_result.txt</filename><filepath>Quvex/fs1/</filepath></result>");
    const std::vector<std::string> back = Records();
    ASSERT_EQ(back.size(), stored.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], stored[i]);
  }
}

QV_ON_EVERY_ENGINE(FileRoundTripE2E);

}  // namespace
}  // namespace qv::testing
