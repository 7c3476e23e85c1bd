/*
 * Checks the design rows that building a report leaves in dwb_iviewparams and dwb_iviewcols,
 * against a real database. The tests plant older rows with direct inserts, build the report rep
 * again from SQL text and compare the rows read back as one string. Planted rows leave many
 * columns null, so a row the builder left alone can be told from one it wrote. Each build uses a
 * new builder object, so nothing carries over in its members.
 */
#include <gtest/gtest.h>

#include "database/uXDS.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructureTestFixture.h"
#include "definitions/uDesignRows.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace testing {
namespace {

class ReportRows : public ReportBuilder {
 protected:
  void SetUp() override {
    ReportBuilder::SetUp();
    // The base SetUp may skip the test, but a skip there does not end this function, so it has to
    // return by itself.
    if (IsSkipped()) return;
    dbm->gf.username = "maker";
    Exec("create table items (code varchar(10), name varchar(40), amount numeric(12,2), placed timestamp)");
  }
  // Report "rep" made again from its SQL with the parameter text `text`.
  void Params(const std::string& text) { Columns("select code from items", text); }
  void Columns(const std::string& sql, const std::string& text = "") {
    TCreateIview b(provider.get());
    b.CreateIview("rep", "Items", sql, text);
  }
  // The name goes into the statement unescaped, so a quote in it must already be doubled. The
  // order number serves as the record id too.
  void OldParam(const std::string& name, int ordno, const std::string& dtype, const std::string& query,
                const std::string& marker) {
    Exec("insert into dwb_iviewparams (dwb_iviewparamsid, iname, pname, dtype, ordno, query_name, isqueryparam) "
         "values (" + std::to_string(ordno) + ", 'rep', '" + name + "', '" + dtype + "', " + std::to_string(ordno) +
         ", '" + query + "', '" + marker + "')");
  }
  // The data type X marks a row as untouched in the results, since the columns added in these
  // tests get C, N or D.
  void OldColumn(const std::string& name, int ordno, const std::string& query, const std::string& marker) {
    Exec("insert into dwb_iviewcols (dwb_iviewcolsid, iname, f_name, datatype, ordno, query_name, isquerycol) "
         "values (" + std::to_string(ordno) + ", 'rep', '" + name + "', 'X', " + std::to_string(ordno) + ", '" +
         query + "', '" + marker + "')");
  }
  std::string ParamRows() {
    return Rows("select pname, cast(ordno as integer), cast(pord as integer), dtype, coalesce(pvalue, ''), "
                "isqueryparam, cast(pixelwidth as integer), coalesce(moe, ''), query_name "
                "from dwb_iviewparams where iname = 'rep' order by ordno");
  }
};

TEST_P(ReportRows, ParameterRowsFollowTheParameterText) {
  struct Case { const char* name; std::vector<std::string> before; const char* text; const char* rows; };
  // Planted rows read name|order|type|query|marker. In the second case the highest planted number
  // is 6, so pcode gets 7 although the 1 of pfrom is freed, and pto keeps its C although the text
  // says d. The quoted item has to stay last, because the check after the loop reads the pa row it
  // leaves.
  const Case cases[] = {
      {"new report", {}, "pfrom~d~,pto~d~,pbranch~c~HQ",
       "pfrom|1|1|D||T|325|Accept|Task1;pto|2|2|D||T|325|Accept|Task1;pbranch|3|3|C|HQ|T|325|Accept|Task1;"},
      // pto stays as it was (type letter included); pfrom goes; the "F"
      // row and the other query's row stay although the text drops them.
      {"changed text", {"pfrom|1|D|Task1|T", "pto|2|C|Task1|T", "pkeep|5|C|Task1|F", "pother|6|C|Task2|T"},
       "PTO~d~,pcode~n~7",
       "pto|2||C||T|||Task1;pkeep|5||C||F|||Task1;pother|6||C||T|||Task2;pcode|7|7|N|7|T|325|Accept|Task1;"},
      {"same names in other case", {"pfrom|1|D|Task1|T"}, "PFROM~d~", "pfrom|1||D||T|||Task1;"},
      {"empty text", {"pfrom|1|D|Task1|T", "pkeep|2|C|Task1|F"}, "", "pkeep|2||C||F|||Task1;"},
      {"quoted item keeps its comma", {}, "\"pa~c~x,y\"", "pa|1|1|C|x,y|T|325|Accept|Task1;"},
  };
  for (const Case& c : cases) {
    Exec("delete from dwb_iviewparams");
    for (const std::string& row : c.before) {
      const std::vector<std::string> f = SplitText(row, '|');
      OldParam(f[0], std::stoi(f[1]), f[2], f[3], f[4]);
    }
    Params(c.text);
    EXPECT_EQ(ParamRows(), c.rows) << c.name;
  }
  // Every column of a new row, read back (SAVE_VALUE is the template's
  // default).
  EXPECT_EQ(Rows("select stype, pcaption, blobno, suggestive, hidden, multiselect, dynamic_param, save_value, "
                 "clrcache, coalesce(picklist_cols, ''), coalesce(deps, ''), createdby, username, cancel, "
                 "case when createdon is null or modifiedon is null then 'no' else 'yes' end, "
                 "case when dwb_iviewparamsid > 0 then 'id' else 'none' end "
                 "from dwb_iviewparams where pname = 'pa'"),
            "iview|pa|1|F|F|F|F|T|F|||maker|maker|F|yes|id;");
}

TEST_P(ReportRows, ColumnRowsFollowTheResultColumns) {
  OldColumn("code", 2, "Task1", "T");
  OldColumn("gone", 4, "Task1", "T");
  OldColumn("keepf", 3, "Task1", "F");
  OldColumn("other", 8, "Task2", "T");
  // code is in the result and stays at 2, while gone is not and is deleted. keepf is kept by its F
  // marker and other by belonging to Task2. The highest number, 8, puts the new columns at 9, 10
  // and 11.
  Columns("select a.code, a.name as Name, a.amount, a.placed from items a");
  EXPECT_EQ(Rows("select f_name, cast(ordno as integer), datatype, coalesce(alignment, ''), coalesce(f_caption, ''), "
                 "isquerycol, coalesce(query_name, '') from dwb_iviewcols where iname = 'rep' order by ordno"),
            "code|2|X|||T|Task1;keepf|3|X|||F|Task1;other|8|X|||T|Task2;name|9|C|Left|name|T|Task1;"
            "amount|10|N|Right|amount|T|Task1;placed|11|D|Left|placed|T|Task1;");
  EXPECT_EQ(Rows("select stype, icaption, colcat, coalesce(color, ''), coalesce(font, ''), "
                 "coalesce(set_cellfont, ''), hidden, running_total, no_repeat, createdby, cancel, "
                 "case when dwb_iviewcolsid > 0 then 'id' else 'none' end from dwb_iviewcols where f_name = 'amount'"),
            "iview|Items|querycol||||F|F|F|maker|F|id;");
  // The same SQL again changes nothing.
  const std::string before = Rows("select f_name, ordno, dwb_iviewcolsid from dwb_iviewcols order by ordno");
  Columns("select a.code, a.name as Name, a.amount, a.placed from items a");
  // A write draws a new record id, so equal ids show that the existing rows were not written
  // again.
  EXPECT_EQ(Rows("select f_name, ordno, dwb_iviewcolsid from dwb_iviewcols order by ordno"), before);
}

TEST_P(ReportRows, NamesAreQuotedAndBadNamesFail) {
  // A quote in a parameter name reaches the statements as text.
  OldParam("p''x", 1, "C", "Task1", "T");
  Params("pnew~c~");
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewparams where pname = 'p''x'"), "0");
  // A name starting with a digit is refused with an exception, and the count after it checks that
  // no row was left behind.
  EXPECT_THROW(Params("1bad~c~"), QvException);
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewparams where pname = '1bad'"), "0");
}

QV_ON_EVERY_ENGINE(ReportRows);

}  // namespace
}  // namespace testing
}  // namespace qv
