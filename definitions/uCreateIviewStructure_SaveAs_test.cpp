/*
 * Runs the save-as of a report against a real database on each engine and compares the resulting
 * rows as text. The fixture fills the design tables for an old report, lets the new-report builder
 * create the copy's first rows, and leaves the save-as itself to each test. One helper reads all
 * copied tables into a single string, which serves both as the expected result and as a
 * before-and-after check. The tests cover a full copy, a failure halfway with and without a
 * transaction of the caller's, and the transfer of the head row to a second connection.
 */
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructureTestFixture.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

// Report "Old" (stored with a capital) with rows in every table the save-as
// copies, and a form of the same name in the shared toolbar and action
// tables; the copy "copy1" made first by the new-report builder, as the
// save-as handler does.
class ReportSaveAs : public ReportBuilder {
 protected:
  // Builds the starting state: the old report's rows first, then the new report through the
  // builder. It returns early if the base fixture has skipped the test, as a skip there does not
  // stop this method and the database may not be usable.
  void SetUp() override {
    ReportBuilder::SetUp();
    if (IsSkipped()) return;
    // Differs from the "someone" stored on the old pcode row, so a carried user name would show
    // up.
    dbm->gf.username = "copier";
    Exec("create table sales (code varchar(10), amount numeric(12,2))");
    // Several rows are there for one edge case each. The two pdup parameters share a name, detail
    // 43 belongs to a format 99 that has no row, and the tstruct rows are forms that share the
    // report's name and must stay behind. The ids are small and fixed, so that a key carried over
    // by mistake can be recognised.
    const char* rows[] = {
        "insert into dwb_iviewsql (dwb_iviewsqlid, iname, sname, task, type, scripttext, ordno, blobno, ppagecreate) "
        "values (11, 'Old', 'row1', 'Task1', 'reportsql', 'select code, amount from sales', 1, 1, 'T')",
        "insert into dwb_iviewparams (dwb_iviewparamsid, iname, pname, pcaption, query_name, isqueryparam, dtype, "
        "ordno, username) values (21, 'Old', 'pcode', 'Code of the old', 'Task1', 'T', 'C', 1, 'someone')",
        "insert into dwb_iviewparams (dwb_iviewparamsid, iname, pname, pcaption, query_name, isqueryparam, dtype, "
        "ordno) values (22, 'Old', 'pdup', 'First', 'Task1', 'F', 'C', 2)",
        "insert into dwb_iviewparams (dwb_iviewparamsid, iname, pname, pcaption, query_name, isqueryparam, dtype, "
        "ordno) values (23, 'Old', 'pdup', 'Later', 'Task2', 'F', 'C', 3)",
        "insert into dwb_iviewcols (dwb_iviewcolsid, iname, f_name, f_caption, query_name, isquerycol, datatype, "
        "ordno, column_width, customdecimal) values (31, 'Old', 'amount', 'Amount sold', 'Task1', 'T', 'N', 1, 120, 'T')",
        "insert into dwb_iviewcols (dwb_iviewcolsid, iname, f_name, f_caption, query_name, isquerycol, datatype, "
        "ordno) values (32, 'Old', 'extra', 'Extra', 'Task2', 'F', 'C', 2)",
        "insert into dwb_iviewcformat (dwb_iviewcformatid, iname, name) values (41, 'Old', 'neg')",
        "insert into dwb_iviewcformatdtl (dwb_iviewcformatdtlid, dwb_iviewcformatid, hiname, dwb_iviewcformatdtlrow, "
        "cnd, font) values (42, 41, 'Old', 1, 'amount < 0', 'red')",
        "insert into dwb_iviewcformatdtl (dwb_iviewcformatdtlid, dwb_iviewcformatid, hiname, dwb_iviewcformatdtlrow, "
        "cnd, font) values (43, 99, 'Old', 2, 'orphan', 'blue')",
        "insert into dwb_iviewhyplink (dwb_iviewhyplinkid, iname, hypname, sname, hreadonly, ordno) "
        "values (51, 'Old', 'h1', 'target', 'T', 1)",
        "insert into dwb_IVIEWHYPPARVAL (dwb_iviewhypparvalid, dwb_iviewhyplinkid, hiname, hhypname, "
        "dwb_iviewhypparvalrow, pfield, parvalue) values (52, 51, 'Old', 'h1', 1, 'pa', ':code')",
        "insert into dwb_IVIEWHYPPARVAL (dwb_iviewhypparvalid, dwb_iviewhyplinkid, hiname, hhypname, "
        "dwb_iviewhypparvalrow, pfield, parvalue) values (53, 51, 'Old', 'h1', 2, 'pb', ':amount')",
        "insert into dwb_iviewsubtotals (dwb_iviewsubtotalsid, iname, dwb_iviewsubtotalshdrsid, key_column, st_col) "
        "values (61, 'Old', 60, 'code', 'yes')",
        "insert into dwb_iviewadvsubtotal (dwb_iviewadvsubtotalid, iname, key_column, dupchk) "
        "values (62, 'Old', 'code', 'Oldcode')",
        "insert into dwb_iviewcolsmerge (iname, colname, groupid, groupname) values ('Old', 'amount', 1, 'Money')",
        "insert into qvaction (structname, structtype, actionname, actnode) values ('Old', 'iview', 'act1', '<a/>')",
        "insert into qvaction (structname, structtype, actionname, actnode) values ('Old', 'tstruct', 'formact', '<f/>')",
        "insert into dwb_iviewscripts (dwb_iviewscriptsid, recid, iname, dwb_iviewsid, name, dupchk, event) "
        "values (71, 71, 'Old', 1, 's1', 'Olds1', 'onload')",
        "insert into qvpdef_toolbar_groups (qvpdef_toolbar_groupsid, stransid, stype, grpname, grpcaption) "
        "values (81, 'Old', 'iview', 'g1', 'Group one')",
        "insert into qvpdef_toolbar_groups (qvpdef_toolbar_groupsid, stransid, stype, grpname, grpcaption) "
        "values (82, 'Old', 'tstruct', 'fg', 'Form group')",
        "insert into qvpdef_toolbar (qvpdef_toolbarid, stransid, stype, newform, defaultbtns) "
        "values (83, 'Old', 'iview', 'T', 'print')",
        "insert into qvpdef_toolbar (qvpdef_toolbarid, stransid, stype, newform, defaultbtns) "
        "values (84, 'Old', 'tstruct', 'F', 'save')",
        "insert into qvpdef_toolbar_buttons (qvpdef_toolbar_buttonsid, qvpdef_toolbarid, gtransid, gstype, btnname, "
        "btncaption, qvpdef_toolbar_buttonsrow) values (85, 83, 'Old', 'iview', 'b1', 'Button', 1)",
        "insert into qvpdef_toolbar_buttons (qvpdef_toolbar_buttonsid, qvpdef_toolbarid, gtransid, gstype, btnname, "
        "btncaption, qvpdef_toolbar_buttonsrow) values (86, 84, 'Old', 'tstruct', 'fb', 'Form button', 1)",
        // A form named like the copy keeps its toolbar head.
        "insert into qvpdef_toolbar (qvpdef_toolbarid, stransid, stype, newform, defaultbtns) "
        "values (87, 'copy1', 'tstruct', 'F', 'formown')",
        "insert into dwb_iviews (dwb_iviewsid, name, caption) values (700, 'copy1', 'Copy one')",
    };
    for (const char* row : rows) Exec(row);
    // Makes the columns code and amount and the parameter pcode for copy1 in advance. The save-as
    // thus meets rows it must overwrite, such as amount, as well as rows it must add, such as
    // extra.
    TCreateIview builder(provider.get());
    ASSERT_EQ(builder.CreateIview("copy1", "Copy one", "select code, amount from sales", "pcode~c~"), "");
  }
  // Asks for "old" while the rows are stored under "Old", so every run also checks that the name
  // is matched without regard to case. Returns the answer of the save-as, empty on success.
  std::string SaveAs() {
    TCreateIviewStructure copier(provider.get());
    return copier.SaveAsIview("old", "copy1", "Copy one");
  }
  // Every row of report copy1 that the save-as writes, table by table.
  std::string Copied() {
    // A table dropped by a test reads as "-;".
    auto Rows = [this](const std::string& sql) {
      // The lambda hides the fixture's method of the same name, so the call inside must be
      // qualified or it would not reach that method.
      try {
        return ReportBuilder::Rows(sql);
      } catch (const std::exception&) {
        return std::string("-;");
      }
    };
    // New ids cannot be known beforehand, so links are compared inside the query and come out as
    // words such as "linked", "head" or "own". Empty values are turned into empty text and numbers
    // cast to integers, which keeps the string alike on all engines. Queries that can give several
    // rows are sorted for the same reason.
    return Rows("select pname, coalesce(pcaption, ''), coalesce(query_name, ''), grpfld, username, "
                "cast(sourceid as integer) from dwb_iviewparams where iname = 'copy1' order by pname") +
           Rows("select f_name, coalesce(f_caption, ''), icaption, cast(column_width as integer), "
                "coalesce(customdecimal, '') from dwb_iviewcols where iname = 'copy1' order by f_name") +
           Rows("select d.cnd, case when d.dwb_iviewcformatid = f.dwb_iviewcformatid then 'linked' when "
                "d.dwb_iviewcformatid = 0 then 'zero' else 'other' end, d.hiname from dwb_iviewcformatdtl d "
                "left join dwb_iviewcformat f on f.iname = 'copy1' where d.hiname = 'copy1' order by d.cnd") +
           Rows("select h.hypname, h.dupchk, coalesce(h.hreadonly, ''), v.pfield, v.parvalue, "
                "cast(v.dwb_iviewhypparvalrow as integer) from dwb_iviewhyplink h join dwb_IVIEWHYPPARVAL v on "
                "v.dwb_iviewhyplinkid = h.dwb_iviewhyplinkid where h.iname = 'copy1' order by v.pfield") +
           Rows("select s.key_column, case when s.dwb_iviewsubtotalshdrsid = h.dwb_iviewsubtotalshdrsid then "
                "'head' else 'none' end from dwb_iviewsubtotals s join dwb_iviewsubtotalshdrs h on "
                "h.hiname = 'copy1' where s.iname = 'copy1'") +
           Rows("select key_column, dupchk from dwb_iviewadvsubtotal where iname = 'copy1'") +
           Rows("select colname, cast(groupid as integer), groupname from dwb_iviewcolsmerge where iname = 'copy1'") +
           Rows("select actionname, structtype, actnode from qvaction where structname = 'copy1'") +
           Rows("select name, dupchk, cast(dwb_iviewsid as integer), case when recid = dwb_iviewscriptsid then "
                "'own' else 'other' end from dwb_iviewscripts where iname = 'copy1'") +
           Rows("select grpname, ngrpname, dupchk from qvpdef_toolbar_groups where stransid = 'copy1'") +
           Rows("select stype, coalesce(defaultbtns, '') from qvpdef_toolbar where stransid = 'copy1' order by stype") +
           Rows("select b.btnname, case when b.qvpdef_toolbarid = t.qvpdef_toolbarid then 'head' else 'none' end "
                "from qvpdef_toolbar_buttons b join qvpdef_toolbar t on t.stransid = 'copy1' and t.stype = 'iview' "
                "where b.gtransid = 'copy1'") +
           Rows("select caption, icaption, captitle, menuposition, cast(blobno as integer) from dwb_iviewsql "
                "where iname = 'copy1'") +
           Rows("select ppagecreate from dwb_iviewmain where iname = 'copy1'");
  }
};

// Compares the complete result in the order in which Copied reads the tables. The column code
// exists only in the builder's version and stays as it was, while extra comes only from the old
// report. The detail of the missing format reads "zero", and the form's toolbar head "formown"
// survives next to the copied "print".
TEST_P(ReportSaveAs, EveryDesignRowComesOverWithFreshKeys) {
  // Not compared with anything; it is printed on a failure to show what the builder had already
  // written.
  const std::string before = Copied();
  ASSERT_EQ(SaveAs(), "");
  EXPECT_EQ(Copied(),
            // pcode, written by the builder, takes the old row's settings;
            // of the two pdup rows the later in order wins.
            "pcode|Code of the old|Task1|copy1pcode|copier|0;pdup|Later|Task2|copy1pdup|copier|0;"
            // the column's caption and width come over, customdecimal does
            // not; extra's empty width stays empty.
            "amount|Amount sold|Copy one|120|;code|code|Copy one|80|;extra|Extra|Copy one||;"
            "amount < 0|linked|copy1;orphan|zero|copy1;"
            "h1|copy1h1||pa|:code|1;h1|copy1h1||pb|:amount|2;"
            "code|head;"
            "code|Oldcode;"
            "amount|1|Money;"
            "act1|iview|<a/>;"
            "s1|copy1s1|700|own;"
            "g1|g1|copy1iviewGroup one;"
            "iview|print;tstruct|formown;"
            "b1|head;"
            "Copy one|Copy one|Copy one(copy1)|Default|1;"
            "T;")
      << "before: " << before;
  // No copied row keeps an old key.
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewparams where iname = 'copy1' and dwb_iviewparamsid in (21, 22, 23)"),
            "0");
  // The values above were joined through the link's id, so they prove that both sides agree; this
  // proves that the id is also new.
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewhyplink where iname = 'copy1' and dwb_iviewhyplinkid = 51"), "0");
  // The old report is untouched.
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewparams where iname = 'Old'"), "3");
}

// Makes the save-as fail halfway and checks that nothing of it remains, first on its own and then
// inside a transaction the caller has begun.
TEST_P(ReportSaveAs, AFailingRoutineTakesEveryCopyBack) {
  // The subtotals come after the parameters, columns, formats and hyperlinks, so there are already
  // copies to take back when the missing table is reached.
  Exec("drop table dwb_iviewsubtotals");
  Exec("create table marks (n integer)");
  // Holds the builder's rows and "-;" for the dropped table, the state that must be found again
  // after each failed run.
  const std::string before = Copied();
  const std::string& con = dbm->gf.connectionname;
  for (bool callerTransaction : {false, true}) {
    if (callerTransaction) {
      dbm->StartTransaction(con);
      // Work of the caller's own, done before the save-as, that its failure must not undo.
      provider->ExecSQL("insert into marks values (1)", "", "", false);
    }
    const std::string answer = SaveAs();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the engine's own error text open.
    EXPECT_EQ(answer.rfind("Error in SaveAsIview - Error in CopySubtotalDetails - ", 0), 0u) << answer;
    EXPECT_EQ(Copied(), before);
    if (callerTransaction) {
      // The transaction must still be open after the failure, and committing it must keep the
      // marks row. An undo that reached beyond the save-as would lose that row or close the
      // transaction.
      EXPECT_TRUE(dbm->InTransaction());
      dbm->Commit(con);
      EXPECT_EQ(Scalar("select count(*) from marks"), "1");
    }
  }
}

// Checks the last step of the save-as, which sends the head row to the connection named in
// webAppCon. The first run succeeds and delivers the row; the second fails at the receiving side.
TEST_P(ReportSaveAs, TheHeadRowGoesToTheApplicationConnection) {
  // A second scratch database on the same engine plays the part of the application's side.
  ScratchProject app(GetParam());
  dbm->gf.WebAppConXML = app.Entry("app");
  dbm->webAppCon = "app";
  ASSERT_EQ(SaveAs(), "");
  auto rows = app.Raw().Query("select name, caption from dwb_iviews");
  // Exactly one row: only the new report's head row is sent.
  ASSERT_EQ(rows->RecordCount(), 1u);
  EXPECT_EQ(rows->Text(0) + "|" + rows->Text(1), "copy1|Copy one");
  // A copy the other side refuses takes the whole save-as back.
  app.Raw().Execute("drop table dwb_iviews");
  // Removes what the first run copied. The second run writes this row again before it reaches the
  // head row, so its absence at the end shows that the copy was taken back.
  Exec("delete from dwb_iviewcolsmerge where iname = 'copy1'");
  const std::string answer = SaveAs();
  // This step reports under its own name, followed by a full stop and not by the dash CopyRows
  // uses.
  EXPECT_EQ(answer.rfind("Error in SaveAsIview - Error in CopyTableDataBetweenDBSchema.", 0), 0u) << answer;
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewcolsmerge where iname = 'copy1'"), "0");
}

// Parameterised tests do not run until they are instantiated, so this line is what puts the suite
// to work, once for each engine.
QV_ON_EVERY_ENGINE(ReportSaveAs);

}  // namespace
}  // namespace qv::testing
