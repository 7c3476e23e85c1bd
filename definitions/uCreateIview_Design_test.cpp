/*
 * Runs TCreateIview against a database and reads the design tables back: for a new report, the
 * same call again, failures, a caller's open transaction and SQL that belongs to an application
 * database. ReportDesignRows adds a sales table and a user to the ReportBuilder fixture. Create
 * makes one call, and Counts sums up what each design table then holds for a report. Many checks
 * are on the text of Counts, so its order of tables is part of what they expect.
 */
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructureTestFixture.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

class ReportDesignRows : public ReportBuilder {
 protected:
  void SetUp() override {
    ReportBuilder::SetUp();
    // A skip in the base SetUp ends only that function; without this check the lines below would
    // still run for a skipped test.
    if (IsSkipped()) return;
    dbm->gf.username = "maker";
    // These column types come back as the design datatypes C, D and N, the last with 2 decimals.
    Exec("create table sales (docno varchar(10), docdate timestamp, amount numeric(12,2))");
  }
  std::string Create(const std::string& caption, const std::string& sql, const std::string& params,
                     const std::string& recid = "0", const std::string& name = "salesreg") {
    // Each call gets a builder of its own, so a second call knows the report only from the tables
    // and not from members the first one left.
    TCreateIview builder(provider.get());
    builder.recid = recid;
    return builder.CreateIview(name, caption, sql, params);
  }
  // How many rows of report `name` each design table holds, table by table.
  std::string Counts(const std::string& name = "salesreg") {
    // The text is read by position and ends in a space: "0 1 1 7 1 1 3 1 " means no designer row,
    // one main and one component row, seven buttons, one SQL row, one parameter, three columns and
    // one sub-total head row.
    std::string out;
    for (const char* table : {"dwb_iviews", "dwb_iviewmain", "dwb_iviewcomps", "dwb_iviewbuttons", "dwb_iviewsql",
                              "dwb_iviewparams", "dwb_iviewcols", "dwb_iviewsubtotalshdrs"}) {
      const std::string column = std::string(table) == "dwb_iviews" ? "name"
                                 : std::string(table) == "dwb_iviewsubtotalshdrs" ? "hiname" : "iname";
      out += Scalar("select count(*) from " + std::string(table) + " where " + column + " = '" + name + "'") + " ";
    }
    return out;
  }
  const std::string sql_ = "select docno, docdate, amount from sales where docdate >= :pfrom";
};

TEST_P(ReportDesignRows, ANewReportThenTheSameCallAgain) {
  // 'pfrom~d~' gives the parameter's name and type; it is stored as pfrom with dtype D.
  ASSERT_EQ(Create("Sales register", sql_, "pfrom~d~"), "");
  EXPECT_EQ(Counts(), "0 1 1 7 1 1 3 1 ");
  EXPECT_EQ(Rows("select iname, caption, stype, header1, dblclick, cast(parrange as integer), "
                 "coalesce(hideprojname, ''), grand_total, createdby, cancel, "
                 "case when dwb_iviewmainid > 0 and createdon is not null then 'ok' else 'no' end from dwb_iviewmain"),
            "salesreg|Sales register|iview|Sales register|select row|1||F|maker|F|ok;");
  EXPECT_EQ(Rows("select cast(localnum as integer), cast(abtn as integer), coalesce(vupd, '') from dwb_iviewcomps"),
            "9|6|;");
  EXPECT_EQ(Rows("select button_name, cast(ordno as integer), coalesce(img, ''), coalesce(btask, ''), coalesce(caption, ''), "
                 "cat, bparent, coalesce(balign, ''), bdef, tlhw, font from dwb_iviewbuttons order by ordno"),
            "btn1|1|print.bmp|print||btn|btnPanel||right|7,1,20,20|Tahoma,8,clWindowText,ffff;"
            "btn2|2|preveiw.bmp|preview||btn|btnPanel||right|7,1,20,20|Tahoma,8,clWindowText,ffff;"
            "btn3|3|printersetting.bmp|printersetting||btn|btnPanel||right|7,1,20,20|Tahoma,8,clWindowText,ffff;"
            "btn4|4|view.bmp|view||btn|btnPanel||right|7,1,20,20|Tahoma,8,clWindowText,ffff;"
            "btn5|5|find.bmp|find||btn|btnPanel||right|7,1,20,20|Tahoma,8,clWindowText,ffff;"
            "btn6|6|tasks.bmp|tasks||btn|btnPanel||right|7,1,20,20|Tahoma,8,clWindowText,ffff;"
            "x__head|7|||Sales register|txt|pnlButton|none|left|7,5,24,75|Tahoma,12,clWindowText,tfff;");
  EXPECT_EQ(Rows("select sname, stype, cast(ordno as integer), cat, type, task, cast(blobno as integer), scripttext "
                 "from dwb_iviewsql"),
            "row1|iview|1|sql|reportsql|Task1|1|" + sql_ + "\n;");
  EXPECT_EQ(Rows("select pname, dtype from dwb_iviewparams"), "pfrom|D;");
  EXPECT_EQ(Rows("select f_name, datatype, cast(decimals as integer) from dwb_iviewcols order by ordno"),
            "docno|C|0;docdate|D|0;amount|N|2;");
  EXPECT_EQ(Rows("select stype, cast(app_level as integer), cast(app_desc as integer), cancel, createdby "
                 "from dwb_iviewsubtotalshdrs"),
            "iview|1|1|F|maker;");
  // Making the design rows publishes no page; UpdatePageCaption runs only where one is already
  // there.
  EXPECT_EQ(Scalar("select count(*) from qvpages"), "0");

  // Again with a new caption: the report row keeps what the template gave
  // it and a heading of the designer's own, the SQL row takes the text as
  // passed, a missing sub-total head row comes back, and the title, the
  // published page and definition take the caption.
  Exec("update dwb_iviewmain set header1 = 'Own heading', modifiedon = '2001-01-01 00:00:00'");
  Exec("delete from dwb_iviewsubtotalshdrs");
  // The name has the form CheckPageExist looks for, "PageIv" followed by the report. Without this
  // row UpdatePageCaption would be passed over, and the stored definition would keep its old
  // caption too.
  Exec("insert into qvpages (name, caption) values ('PageIvsalesreg', 'Sales register')");
  pugi::xml_document def;
  def.load_string("<root><iview><a2>Sales register</a2></iview></root>");
  provider->SetStructure("iviews", "salesreg", "Sales register", def, false);
  ASSERT_EQ(Create("Sales book", sql_, "pfrom~d~"), "");
  EXPECT_EQ(Counts(), "0 1 1 7 1 1 3 1 ");
  EXPECT_EQ(Rows("select caption, header1, case when modifiedon > '2020-01-01' then 'new' else 'old' end "
                 "from dwb_iviewmain"),
            "Sales book|Own heading|new;");
  // No line break at the end now: the existing row takes the text as passed, while the new row
  // above ended in one.
  EXPECT_EQ(Rows("select scripttext from dwb_iviewsql"), sql_ + ";");
  EXPECT_EQ(Rows("select caption from dwb_iviewbuttons where button_name = 'x__head'"), "Sales book;");
  EXPECT_EQ(Rows("select caption from qvpages"), "Sales book;");
  EXPECT_EQ(Rows("select caption from iviews where name = 'salesreg'"), "Sales book;");
}

// A report made again: its first heading and its title component follow the
// new caption where they show what the builder gave them (the old caption,
// or the name as earlier builds gave the heading); what the designer wrote
// there stays.
TEST_P(ReportDesignRows, AReportMadeAgainShowsTheNewCaptionWhereItShowedTheOld) {
  // A null pointer leaves what the first call wrote; an empty string clears it. "cleared" stays
  // empty because an empty text is neither the old caption nor the name. "nocaption" passes an
  // empty caption, so the heading falls back to the report's name while the title becomes empty.
  struct Case {
    const char *name, *heading, *title, *caption, *after;  // after: heading|title
  } cases[] = {
      {"given", nullptr, nullptr, "Sales book", "Sales book|Sales book"},
      {"byname", "byname", nullptr, "Sales book", "Sales book|Sales book"},
      {"own", "Own heading", "Own title", "Sales book", "Own heading|Own title"},
      {"cleared", "", "", "Sales book", "|"},
      {"nocaption", nullptr, nullptr, "", "nocaption|"},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    ASSERT_EQ(Create("Sales register", sql_, "pfrom~d~", "0", name), "") << name;
    if (c.heading) Exec("update dwb_iviewmain set header1 = '" + std::string(c.heading) + "' where iname = '" + name + "'");
    if (c.title)
      Exec("update dwb_iviewbuttons set caption = '" + std::string(c.title) + "' where iname = '" + name +
           "' and button_name = 'x__head'");
    ASSERT_EQ(Create(c.caption, sql_, "pfrom~d~", "0", name), "") << name;
    // coalesce makes a null and an empty text compare alike, whichever of them the engine keeps.
    EXPECT_EQ(Rows("select coalesce(m.header1, ''), coalesce(b.caption, '') from dwb_iviewmain m join dwb_iviewbuttons b "
                   "on b.iname = m.iname and b.button_name = 'x__head' where m.iname = '" + name + "'"),
              std::string(c.after) + ";")
        << name;
  }
}

TEST_P(ReportDesignRows, AFailureTakesTheWorkBack) {
  // The designer row and a component row the call did not write; whether
  // they go depends on the report being new to the call and on recid.
  struct Case { const char* name; const char* recid; bool existing; const char* after; };
  // CreateIview deletes the two rows only if it found no main row and recid is "0". The first case
  // meets both conditions, so they go; the second has recid 1234 and keeps them; the third finds
  // its main row and keeps all three.
  const Case cases[] = {
      {"new report", "0", false, "0 0 0 0 0 0 0 0 "},
      {"new report of a designer record", "1234", false, "1 0 1 0 0 0 0 0 "},
      {"existing report", "0", true, "1 1 1 0 0 0 0 0 "},
  };
  for (const Case& c : cases) {
    // The cases share one database, so the tables in which a case may leave rows are emptied
    // first.
    for (const char* table : {"dwb_iviews", "dwb_iviewmain", "dwb_iviewcomps"}) Exec(std::string("delete from ") + table);
    Exec("insert into dwb_iviews (dwb_iviewsid, name) values (1, 'salesreg')");
    Exec("insert into dwb_iviewcomps (dwb_iviewcompsid, iname) values (2, 'salesreg')");
    if (c.existing) Exec("insert into dwb_iviewmain (dwb_iviewmainid, iname, caption) values (3, 'salesreg', 'Kept')");
    try {
      // nothere is no column of sales, so the call fails when the SQL is run, after the main and
      // SQL rows were written.
      Create("Sales register", "select docno, nothere from sales", "pfrom~d~", c.recid);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "The SQL of report salesreg was refused by the database: a column it names does not exist")
          << c.name;
    }
    EXPECT_EQ(Counts(), c.after) << c.name;
  }
  // The rows of the last case are still there, and the caption that call had given its main row
  // was taken back.
  EXPECT_EQ(Rows("select caption from dwb_iviewmain"), "Kept;");
  // A failure after the first rows: the SQL row and parameter of an existing
  // report go back to what they were.
  ASSERT_EQ(Create("Sales register", sql_, "pfrom~d~", "0", "other"), "");
  EXPECT_THROW(Create("Changed", "select 1 {dynamicfilter", "pnew~c~", "0", "other"), QvException);
  EXPECT_EQ(Rows("select pname from dwb_iviewparams where iname = 'other'"), "pfrom;");
  // The line break at the end is that of the first call, so the row is back as it was and does not
  // hold the second call's text.
  EXPECT_EQ(Rows("select scripttext from dwb_iviewsql where iname = 'other'"), sql_ + "\n;");
  EXPECT_EQ(Rows("select caption from dwb_iviewmain where iname = 'other'"), "Sales register;");
}

TEST_P(ReportDesignRows, InsideTheCallersTransaction) {
  Exec("create table marks (n integer)");
  const std::string& con = dbm->gf.connectionname;
  dbm->StartTransaction(con);
  // Written in the caller's transaction before either report call, so it would be missing at the
  // end if the failing call had rolled back more than its own work.
  provider->ExecSQL("insert into marks values (1)", "", "", false);
  ASSERT_EQ(Create("Sales register", sql_, "pfrom~d~"), "");
  // The builder's Commit must end its own unit only and leave the caller's transaction open.
  EXPECT_TRUE(dbm->InTransaction());
  EXPECT_EQ(Counts(), "0 0 0 0 0 0 0 0 ");  // nothing committed yet, seen from another session
  // A failing call takes back only its own work; the caller's goes on.
  EXPECT_THROW(Create("Other", "select nothere from sales", "", "0", "other"), QvException);
  EXPECT_TRUE(dbm->InTransaction());
  provider->ExecSQL("insert into marks values (2)", "", "", false);
  dbm->Commit(con);
  EXPECT_EQ(Rows("select n from marks order by n"), "1;2;");
  EXPECT_EQ(Counts(), "0 1 1 7 1 1 3 1 ");
  EXPECT_EQ(Counts("other"), "0 0 0 0 0 0 0 0 ");
}

TEST_P(ReportDesignRows, ColumnsFromTheApplicationDatabase) {
  // A second database on the same engine. appsales is created only there, so the column rows
  // checked below show that the report's SQL was run in it, while the design rows go to the main
  // one.
  ScratchProject app(GetParam());
  app.Raw().Execute("create table appsales (code varchar(10), total numeric(10,2))");
  dbm->gf.WebAppConXML = app.Entry("app");
  dbm->webAppCon = "app";
  ASSERT_EQ(Create("App sales", "select code, total from appsales where code = :pcode", "pcode~c~"), "");
  EXPECT_EQ(Rows("select f_name, datatype, coalesce(alignment, ''), cast(decimals as integer) from dwb_iviewcols "
                 "order by ordno"),
            "code|C|Left|0;total|N|Right|2;");
  // Refused there, the builder is told the report, not the database's words.
  try {
    Create("App sales", "select code, nothere from appsales", "", "0", "appbad");
    ADD_FAILURE() << "no failure";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "The SQL of report appbad was refused by the database");
  }
  // The definition road learns its columns there too.
  dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
  dbm->gf.AppXML->load_string("<root><props/></root>");
  // Points into the document AppXML owns, so that document has to stay as long as GlobalProps is
  // used.
  dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
  TCreateIview xml(provider.get());
  ASSERT_EQ(xml.CreateIviewXML("appxml", "App", "select total from appsales", "", "f"), "");
  // total is numeric(10,2) in the application database, and "Numeric" shows that its type reached
  // the definition.
  EXPECT_STREQ(xml.Definition()->document_element().child("total").child_value("a4"), "Numeric");
}

QV_ON_EVERY_ENGINE(ReportDesignRows);

}  // namespace
}  // namespace qv::testing
