// The form definition mirror on every test engine: the rows of a fixture form
// in each table, the unit of work (old rows kept on failure, a savepoint
// inside the caller's transaction), a form gone from the catalogue, the
// catalogue walk, the mirror log, a generation-map detail table without its
// "field" column, the form labels and the per-service field columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "definitions/uStructInTable.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Each test starts with the fixture form stored as "sord" in the catalogue but not yet mirrored.
// Tests then change the stored form, mirror it and read the tables back as text.
class StructInTableTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // The base setup may skip the test, for example when an engine is not there. The assignments
    // below need the connection and provider it would have made.
    if (IsSkipped()) return;
    // With this service name saveflds writes displaytotal; "NexoTStruct" would leave the column
    // out.
    dbm->gf.CallService = "NexoAction";
    Store("sord", MirrorForm());
  }
  static std::string MirrorForm() {
    const std::string text = TestDataText("/definitions/mirror_form.xml");
    // ADD_FAILURE is used because the ASSERT macros return without a value, which does not compile
    // in a function returning a string.
    if (text.empty()) ADD_FAILURE() << "cannot read mirror_form.xml";
    return text;
  }
  // `form` stored in the catalogue as `name`.
  void Store(const std::string& name, const std::string& form) {
    std::unique_ptr<pugi::xml_document> doc = ParseXmlText(form);
    provider->SetStructure("tstructs", name, name, *doc, false);
  }
  // The mirror form with `from` replaced by `to` (each once).
  static std::string Changed(const std::vector<std::pair<std::string, std::string>>& changes) {
    // The changes are applied in turn to the same text, so a later one searches what the earlier
    // ones left. A text that is not found fails the test; otherwise a changed fixture would let a
    // failure case run on the unchanged form.
    std::string text = MirrorForm();
    for (const auto& [from, to] : changes) {
      const size_t at = text.find(from);
      if (at == std::string::npos) ADD_FAILURE() << "no " << from;
      else text.replace(at, from.size(), to);
    }
    return text;
  }
  static std::string Changed(const std::string& from, const std::string& to) { return Changed({{from, to}}); }
  // The mirror form whose generation map has no field mappings.
  static std::string WithoutMappings() {
    // Opening and closing tag are renamed together so that the document still parses. The map then
    // has no a8 element, and saveGenmaps raises after it has posted the map's header row.
    return Changed({{"<a8><invno", "<x8><invno"}, {"</invamt></a8>", "</invamt></x8>"}});
  }
  // Makes a new object per call, so nothing is carried over between two mirrors, neither ErrMsg
  // nor the remembered answer about the "field" column.
  std::string Mirror(const std::string& name) {
    TstructInTable mirror(provider.get());
    mirror.Structwise(name);
    return mirror.ErrMsg;
  }
  // The rows of each table for form `name`, to compare mirrors whole.
  std::string AllRows(const std::string& name) {
    // The result holds a row count per table, such as "qvpflds:13 ", followed by the dependency
    // columns of each field. Changed captions or flags do not show in it, but lost or doubled rows
    // and lost dependencies do.
    std::string out;
    for (const char* table : {"qvptstructs", "qvpflds", "qvpdc", "qvppopdc", "qvpmdmaps", "qvpgenmaps",
                              "qvpgenmapdtl", "qvpfillgrid", "qvpfgdtl"})
      out += std::string(table) + ":" +
             Scalar(std::string("select count(*) from ") + table + " where tstruct = '" + name + "'") + " ";
    return out + Rows("select fname, depflds, parentflds from qvpflds where tstruct = '" + name +
                      "' order by ordno, frmno");
  }
  // Finds the logs by prefix, since the time stamp in the name is not known beforehand. rfind with
  // position 0 matches at the start of the name alone.
  std::vector<std::string> LogFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(startPath))
      if (entry.path().filename().string().rfind("dataupd_", 0) == 0) files.push_back(entry.path().string());
    return files;
  }
};

// One mirror is read back table by table. Rows joins the columns with "|" and ends each row with
// ";", and a null reads as an empty text. Separate counts with "is null" therefore check that
// columns meant to stay unwritten are really null.
TEST_P(StructInTableTest, EveryTableHoldsTheFormsComponents) {
  ASSERT_EQ(Mirror("sord"), "");
  struct Case {
    std::string sql, rows;
  };
  // The long texts are given with their CR LF ends, and a listvalues text carries its own "|"
  // signs, so region's "north|south|east" is a single column here.
  const Case cases[] = {
      {"select tstruct, caption, savectrlfld, delctrlfld, attach, searchcond, listview, schemaname, workflow, "
       "traceability, trackchanges, allflds, trackflds, allusers, trackusers, updatedon, purpose from qvptstructs",
       "sord|Sales orders|status|cancelled|T|region = 'north'|T|sales|T|F|T|T||F|alice,bob||"
       "Orders taken\r\nby the sales desk\r\n;"},
      // Field rows in order: numbers, flags, texts and the conditional columns.
      {"select fname, itype, caption, datatype, datawidth, modeofentry, flddecimal, dcname, frmno, asgrid, "
       "hidden, readonly, savevalue, ordno, allowempty, allowduplicate, srckey, srctf, srcfld, srctrans, scol "
       "from qvpflds order by frmno, ordno",
       "docno|Fields|Order no*|c|20|autogenerate|0|dc1|1|F|F|T|T|1|F|F|F||||1;"
       "customer|Fields|Customer|c|60|select|0|dc1|1|F|F|F|T|2|T|T|T|customers|custname|cust|1;"
       "region|Fields|Region|c|10|select|0|dc1|1|F|F|F|T|3|T|T|F||||0;"
       "notes|Fields|Notes|t|99999|accept|0|dc1|1|F|F|F|T|4|T|T|F||||1;"
       "pin|Fields|Pin|c|6|accept|0|dc1|1|F|T|F|F|5|T|T|F||||1;"
       "item|Fields|Item*|c|20|select|0|dc2|2|T|F|F|T|1|F|T|F||code|items|1;"
       "qty|Fields|Qty*|n|10|accept|3|dc2|2|T|F|F|T|2|F|T|F||||1;"
       "rate|Fields|Rate*|n|10|accept|2|dc2|2|T|F|F|T|3|F|T|F||||1;"
       "amount|Fields|Amount|n|14|calculate|2|dc2|2|T|F|T|T|4|T|T|F||||1;"
       "batchbtn|Fields|Batches|c|1|accept|0|dc2|2|T|F|F|F|5|T|T|F||||1;"
       "batch|Fields|Batch*|c|20|accept|0|dc3|3|T|F|F|T|1|F|T|F||||1;"
       "batchqty|Fields|Batch qty*|n|10|accept|3|dc3|3|T|F|F|T|2|F|T|F||||1;"
       "line|Fields|Line|c|20|accept|0|dc4|4|T|F|F|T|1|T|T|F||||1;"},
      {"select fname, mask, pattern, hint, pwordchar, onlypositive, stype, autoselect, listvalues, "
       "runtimefld, applyrule, displaytotal, autogendet, purpose, expression from qvpflds "
       "where fname in ('docno', 'region', 'pin', 'qty', 'amount') order by frmno, ordno",
       "docno|||||F||F||T|r1|yes|1|branch|5|0|T|-~#@~|SO|||||Numbered per branch\r\n|;"
       "region|||||F|l|T|north|south|east||||||;"
       "pin|999999|[0-9]*|Six digits|*|F||F|||||||;"
       "qty|||||T||F|||||||;"
       "amount|||||F||F|||||||qty * rate;"},
      // Long and list texts: kept with a CR LF after each line; none left unwritten.
      {"select fname, fldsql, searchsql, dispdet from qvpflds where fldsql is not null or searchsql is not null "
       "or dispdet is not null order by frmno, ordno",
       "customer|select custname, custcode from customers\r\nwhere active = 'T'\r\n|"
       "select custname from customers\r\nwhere custname like :customer\r\n|custcode\r\n;"
       "item|select code from items\r\n||;"},
      {"select count(*) from qvpflds where purpose is null and ListValues is null and pwordchar is null",
       "10;"},
      {"select fname, depflds, parentflds from qvpflds where depflds is not null or parentflds is not null "
       "order by fname",
       "amount||qty,rate;customer|gdc2|;qty|eamount|;rate|eamount|;"},
      {"select dname, dcno, caption, tablename, asgrid, allowchange, allowempty, addrow, deleterow, popup, "
       "purpose from qvpdc order by dcno",
       "dc1|1|Order|sordhdr|F|T|T|T|T|F|The order's head\r\n;"
       "dc2|2|Items|sorditems|T|F|F|T|F|F|;"
       "dc3|3|Batches|sordbatch|T|F|F|T|T|T|;"
       "dc4|4|Notes|sordnote|T|F|F|T|T|T|;"},
      {"select frameno, dcname, parent, parentfield, heading, popcond, autoshow, firmbind, keycols, dispfield, "
       "sumformat, delimiter, addrow, showbuttons, autofill from qvppopdc order by frameno",
       "3|dc3|dc2|item|Batches|qty > 0|t|t|batch|item|qty|;|f|batchbtn|batch\r\nbatchqty\r\n;"
       "4|dc4|dc1|customer|Notes||f|f|line||||f||;"},
      {"select mname, caption, extended, mastrans, masfld, detfld, msrcfld, dtlsrcfld, mastable, updatetype, "
       "ctrlfield, masdec, mdappend, initondel, onapprove, onreject, purpose, maptext from qvpmdmaps "
       "order by mname",
       "mdinv|Invoice totals|T|inv|total|amount|docno|docno|invhdr|add|status|2|T|F|T|F|"
       "Posts to the invoice\r\n|total = total + amount\r\ncount = count + 1\r\n;"
       "mdstk|Stock|F|stk||||||||0|F|F|F|F||;"},
      {"select gname, caption, qvpschema, basedondc, ctrlfldname, targettstr, active, onapprove, onreject, "
       "purpose, onpost from qvpgenmaps",
       "gminv|Make invoice|sales|dc2|status|inv|T|F|T|One invoice\r\nper order\r\n|docid = docno\r\n;"},
      {"select tstruct, gname, tarfld, srcfld, trow, srow, control, dgroup, dtype, ord, id "
       "from qvpgenmapdtl order by tarfld desc",
       "sord|gminv|invno|docno|1|2|item|customer|field|3|T;"
       "sord|gminv|invamt|amount|0|0|||||F;"},
      {"select count(*) from qvpgenmapdtl where ord is null and control is null", "1;"},
      {"select fgname, caption, fromiview, multiselect, autoshow, validat, exeonsave, firmbind, footer, "
       "valexpr, selecton, tardc, srcdc, addrows, gfld, plist, purpose, fgsql from qvpfillgrid order by fgname",
       "fgnone|No query|F|F|F|F|F|F||||2|0|1||||;"
       "fgpend|Pending items|F|T|F|F|T|T|Total|qty > 0|OnDoubleClick|2|1|3|code|customer|Open lines\r\n|"
       "select code, rate from pending\r\nwhere custcode = :customer\r\n;"},
      {"select count(*) from qvpfillgrid where fgname = 'fgnone' and purpose is null and fgsql is null", "1;"},
      // Captions go with their source columns; a column without one has none.
      {"select fgname, tarfld, srcfld, caption from qvpfgdtl order by fgname, tarfld",
       "fgnone|item|code|;fgpend|item|code|Item code;fgpend|qty|qty|Quantity;fgpend|rate|rate|;"},
      {"select count(*) from qvpfgdtl where caption is null", "2;"},
  };
  // EXPECT lets the remaining queries run after a difference, and the SQL is printed to tell which
  // one it was.
  for (const Case& c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
}

// Each case breaks a different step, from the form row to the dependencies, after a good mirror
// has filled the tables. The same comparison must hold when the mirror owns its transaction and
// when it runs as a savepoint inside another.
TEST_P(StructInTableTest, AFailedMirrorKeepsTheOldRowsWithOrWithoutTheCallersTransaction) {
  ASSERT_EQ(Mirror("sord"), "");
  const std::string before = AllRows("sord");
  // 120 characters are more than the caption columns take, so the insert of the step in question
  // is refused by the database.
  const std::string longText(120, 'x');
  struct Case {
    std::string form, error;
    // The default lets the cases that need no renamed column leave this member out.
    std::string depfldsRenamed = "";  // the dependency columns made unwritable
  };
  const auto changed = [](const std::string& from, const std::string& to) { return Changed(from, to); };
  // The expected text names the step that failed. Where the database supplies the rest of the
  // message it ends after the step, because the wording differs between engines.
  const Case cases[] = {
      {changed("<a2>Order no</a2>", "<a2>" + longText + "</a2>"), "Error in - sord: save fields - "},
      {changed("<a2>Items</a2>", "<a2>" + longText + "</a2>"), "Error in - sord: save dc - "},
      {changed("<a2>Stock</a2>", "<a2>" + longText + "</a2>"), "Error in - sord: save mdmaps - "},
      {WithoutMappings(), "Error in - sord: save genmaps - Generation map gminv has no field mappings"},
      {changed("<a1>gminv</a1>", "<a1></a1>"), "Error in - sord: save genmaps - Generation map gminv has no name"},
      {changed("<a4>Pending items</a4>", "<a4>" + longText + "</a4>"), "Error in - sord: save fillgrids - "},
      {changed("<a2>Sales orders</a2>", "<a2>" + longText + "</a2>"), "Error in - sord: save tstruct - "},
      {MirrorForm(), "Error in - sord: GetDependencies - ", "depflds_gone"},
  };
  for (const bool callerTransaction : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.error + (callerTransaction ? " inside the caller's transaction" : ""));
      // The broken form is stored before the caller's transaction opens, so it is in the catalogue
      // however the mirror ends.
      Store("sord", c.form);
      if (!c.depfldsRenamed.empty())
        Exec("alter table qvpflds rename column depflds to " + c.depfldsRenamed);
      // Opened after the column is renamed, so that the schema change is not part of the
      // transaction under test.
      if (callerTransaction) dbm->StartTransaction(dbm->gf.connectionname);
      const std::string error = Mirror("sord");
      // Compares the beginning of the message alone: rfind with position 0 gives 0 when the text
      // starts with the expected part.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      if (callerTransaction) {
        // The caller's transaction is still its own and still usable.
        ASSERT_TRUE(dbm->InTransaction());
        std::unique_ptr<TXDS> q = dbm->GetXDS();
        // The statement matches no row and is there just to be executed. On PostgreSQL a failed
        // statement that was not taken back to a savepoint would make it fail as well.
        q->SetSqlText("update qvptstructs set caption = 'still open' where tstruct = 'zzz'");
        EXPECT_NO_THROW(q->execsql());
        // The commit must bring nothing new: had the mirror left some of its rows in the
        // transaction, the comparison below would see them.
        dbm->Commit(dbm->gf.connectionname);
      }
      // The column gets its name back before AllRows, which selects depflds, and before the next
      // case stores its form.
      if (!c.depfldsRenamed.empty())
        Exec("alter table qvpflds rename column " + c.depfldsRenamed + " to depflds");
      // `before` was taken once, so each case also checks that the earlier ones left no trace.
      EXPECT_EQ(AllRows("sord"), before);
    }
}

// The caller writes a row of its own, then mirrors. Both must appear together on commit and vanish
// together on rollback, which shows that a successful mirror does not commit by itself.
TEST_P(StructInTableTest, InsideTheCallersTransactionTheCallersCommitDecides) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    // Empties the field and form rows so that the counts below start from zero in both rounds.
    Exec("delete from qvpflds");
    Exec("delete from qvptstructs");
    dbm->StartTransaction(dbm->gf.connectionname);
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText("insert into qv_layoutdesign (transid, content) values ('mine', 'x')");
    q->execsql();
    EXPECT_EQ(Mirror("sord"), "");
    ASSERT_TRUE(dbm->InTransaction());
    // Nothing is committed yet: neither the caller's row nor the mirror.
    EXPECT_EQ(Scalar("select count(*) from qv_layoutdesign where transid = 'mine'"), "0");
    // Scalar does not see the open transaction's work. The mirror has succeeded at this point, yet
    // the count is still 0.
    EXPECT_EQ(Scalar("select count(*) from qvpflds"), "0");
    if (commit)
      dbm->Commit(dbm->gf.connectionname);
    else
      dbm->RollBack(dbm->gf.connectionname);
    EXPECT_EQ(Scalar("select count(*) from qv_layoutdesign where transid = 'mine'"), commit ? "1" : "0");
    // 13 is the number of fields in the fixture form, one row each.
    EXPECT_EQ(Scalar("select count(*) from qvpflds"), commit ? "13" : "0");
    // Without this the caller's row from a committed round would stay and be counted in a later
    // one.
    Exec("delete from qv_layoutdesign");
  }
}

TEST_P(StructInTableTest, AFormGoneFromTheCatalogueLosesItsRowsAndFails) {
  ASSERT_EQ(Mirror("sord"), "");
  // The form leaves the catalogue while its mirrored rows are still there. This is the one failure
  // whose deletion is kept.
  Exec("delete from tstructs");
  const std::string error = Mirror("sord");
  EXPECT_EQ(error, "Error in - sord: Form sord is not in the definition store");
  // With no field rows left the second part of AllRows is empty, so the text ends after the last
  // count.
  EXPECT_EQ(AllRows("sord"),
            "qvptstructs:0 qvpflds:0 qvpdc:0 qvppopdc:0 qvpmdmaps:0 qvpgenmaps:0 qvpgenmapdtl:0 "
            "qvpfillgrid:0 qvpfgdtl:0 ");
}

// The answer must depend on whether some form failed, not on how the last one ended. The cases
// therefore place the broken form both first and last, and also try an empty catalogue, which
// counts as success.
TEST_P(StructInTableTest, TheCatalogueWalkReportsAnyFailedForm) {
  const std::string good = "Data generated successfully";
  const std::string failed = "Error in data generation. Please refer 'dataupd.txt' file.";
  const std::string broken = WithoutMappings();
  struct Case {
    std::vector<std::pair<std::string, bool>> forms;  // name, mirrors well
    std::string answer;
  };
  const Case cases[] = {
      {{}, good},
      {{{"aa", true}, {"bb", true}}, good},
      {{{"aa", false}, {"bb", true}}, failed},  // the failure is not the last form's
      {{{"aa", true}, {"bb", false}}, failed},
  };
  for (const Case& c : cases) {
    // Clears the form stored by SetUp too, so the walk meets just the forms of this case.
    Exec("delete from tstructs");
    Exec("delete from qvptstructs");
    for (const auto& [name, ok] : c.forms) Store(name, ok ? MirrorForm() : broken);
    // Gives each form a stamp made of its own name, such as "stamp-aa", so a stamp taken from the
    // wrong catalogue row would show.
    Exec("update tstructs set updatedon = concat('stamp-', name)");
    TstructInTable mirror(provider.get());
    EXPECT_EQ(mirror.saveallstruct(), c.answer);
    std::string expected;
    // A broken form leaves no form row, since the table was emptied above and its failed unit was
    // taken back. A good form after it must still be there.
    for (const auto& [name, ok] : c.forms)
      if (ok) expected += name + "|stamp-" + name + ";";
    EXPECT_EQ(Rows("select tstruct, updatedon from qvptstructs order by tstruct"), expected);
  }
}

TEST_P(StructInTableTest, TheMirrorLogIsTheCallsOwnAndWrittenOnlyWhileTracing) {
  // Neither service may create a log while the call is not tracing.
  for (const char* service : {"NexoAction", "NexoTStruct"}) {
    dbm->gf.CallService = service;
    EXPECT_EQ(Mirror("sord"), "");
    EXPECT_TRUE(LogFiles().empty()) << service;
  }
  KeepTrace();
  {
    // Two mirrors live at the same time and are made in quick succession, so their file names must
    // differ even when the clock does not. The block ends them before the files are counted and
    // read.
    TstructInTable first(provider.get());
    TstructInTable second(provider.get());
    first.Structwise("sord");
    EXPECT_EQ(first.ErrMsg, "");
  }
  // The second mirror wrote no line: its file went with it.
  const std::vector<std::string> files = LogFiles();
  ASSERT_EQ(files.size(), 1u);
  std::string text;
  ASSERT_TRUE(ReadFileText(files[0], text));
  // One line from each kind of component is enough to show that the savers write to this log. The
  // fill grid is listed by its caption, not its key.
  for (const char* line : {"Updating tstruct sord\n", " Updating TStruct :sord\n", " Updating Field :docno\n",
                           "  Updating DC: dc3\n", "  Updating mdmap: mdinv\n", "  Updating GenMap: gminv\n",
                           "  Updating Fillgrid: Pending items\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(TraceLinesStartingWith("Rewirte - RetryCount : 0"), 2);
}

// The platform's generation-map rows have no "field" column; an older
// project's table that still has it gets the mapping's field there.
TEST_P(StructInTableTest, GenMapDetailRowsFillTheOlderFieldColumn) {
  // The first mirror runs on the table as the platform creates it and must succeed without naming
  // the absent column.
  EXPECT_EQ(Mirror("sord"), "");
  EXPECT_EQ(Rows("select tarfld, srcfld, ord from qvpgenmapdtl order by tarfld"), "invamt|amount|;invno|docno|3;");
  Exec("alter table qvpgenmapdtl add field varchar(50)");  // asked again by a new mirror
  EXPECT_EQ(Mirror("sord"), "");
  // The mapping invamt has no field attribute and reads as empty, while invno carries f1.
  EXPECT_EQ(Rows("select tarfld, field, ord from qvpgenmapdtl order by tarfld"), "invamt||;invno|f1|3;");
}

// A pop-up row is the exception among the savers: its failure must neither set ErrMsg nor end the
// unit of work.
TEST_P(StructInTableTest, APopUpFrameRowThatFailsIsOnlyLogged) {
  // The 80 characters overrun the heading column of frame 3's pop-up row, while frame 4's stays
  // valid.
  Store("sord", Changed("<a18>Batches</a18>", "<a18>" + std::string(80, 'h') + "</a18>"));
  EXPECT_EQ(Mirror("sord"), "");
  // dc3 keeps popup "T" although its pop-up row is missing, because the flag belongs to the
  // frame's own row.
  EXPECT_EQ(Rows("select dname, popup from qvpdc order by dcno"), "dc1|F;dc2|F;dc3|T;dc4|T;");
  // Frame 4 comes after the failure in the same transaction, so its row shows that the savepoint
  // kept the transaction usable.
  EXPECT_EQ(Rows("select dcname from qvppopdc"), "dc4;");
  // Fill grids are written after the frames; their four rows, one for fgnone and three for fgpend,
  // show that the mirror went on to the end.
  EXPECT_EQ(Scalar("select count(*) from qvpfgdtl"), "4");
}

TEST_P(StructInTableTest, OnlyTheFormServiceLeavesOutTheDisplayTotal) {
  for (const auto& [service, value] : std::vector<std::pair<std::string, std::string>>{
           {"NexoTStruct", "none"}, {"NexoAction", "yes"}}) {
    dbm->gf.CallService = service;
    EXPECT_EQ(Mirror("sord"), "");
    // A column that was left out is null, and coalesce turns that into "none", which sets it apart
    // from a value that was written.
    EXPECT_EQ(Scalar("select coalesce(displaytotal, 'none') from qvpflds where fname = 'docno'"), value)
        << service;
  }
}

// Uses the savers the way a caller with its own model does: no Structwise, no transaction of the
// mirror's and no deletion of old rows.
TEST_P(StructInTableTest, TheSingleSaversWriteWhatTheCallerAsks) {
  // A caller that runs the savers itself keeps its model and deletes nothing.
  Exec("insert into qvpflds (tstruct, fname) values ('sord', 'kept')");
  // Declared before the mirror and so destroyed after it. The mirror just borrows the model
  // through sdef.
  TStructDef model(provider.get(), "sord", "", "");
  TstructInTable mirror(provider.get());
  mirror.sdef = &model;
  // saveflds has to come before saveDC, which uses the document cursor it sets.
  mirror.saveflds("sord");
  mirror.saveDC("sord");
  mirror.saveMDMaps("sord");
  mirror.saveGenmaps("sord");
  EXPECT_EQ(mirror.ErrMsg, "");
  // 13 fields of the form and the row "kept" inserted above make 14, so nothing was deleted.
  EXPECT_EQ(Scalar("select count(*) from qvpflds"), "14");
  EXPECT_EQ(Scalar("select count(*) from qvpdc"), "4");
  EXPECT_EQ(Scalar("select count(*) from qvpgenmapdtl"), "2");
  // Nobody called saveFillgrid, and the other savers do not write its table.
  EXPECT_EQ(Scalar("select count(*) from qvpfillgrid"), "0");
}

TEST_P(StructInTableTest, FormLabelsComeFromTheLayoutDesign) {
  struct Case {
    const char* content;  // nullptr: no layout row
    std::string rows, error;
  };
  // The quiet endings come with empty rows and no error: no layout, text that is not JSON, or no
  // labels. Two of the failing cases write no row; the one with 7 as its second label keeps the
  // row before it.
  const Case cases[] = {
      {nullptr, "", ""},
      {"", "", ""},
      {"not json", "", ""},
      {"{\"transid\":\"sord\"}", "", ""},
      {"[]", "", ""},
      {"[{\"transid\":\"sord\"}]", "", ""},
      {"[{\"transid\":\"sord\",\"formLabel\":[{\"name\":\"Head\",\"id\":\"l1\"},{\"id\":\"l2\"}]}]",
       "sord|l1|Head;sord|l2|<null>;", ""},
      {"[{\"formLabel\":[{\"id\":\"l1\",\"name\":\"Head\"}]}]", "<null>|l1|Head;", ""},
      {"[{\"transid\":\"sord\",\"formLabel\":[{\"id\":\"l1\",\"name\":\"A\"},7]}]", "sord|l1|A;",
       "A form label is not a JSON object"},
      {"[{\"transid\":\"sord\",\"formLabel\":{\"id\":\"l1\"}}]", "", "formLabel is not a JSON array"},
      {"[5]", "", "The layout's first element is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "no layout");
    // Each case needs both tables empty, since the saver just inserts and SetUp's form has no part
    // in the layout table.
    Exec("delete from qvpformlbls");
    Exec("delete from qv_layoutdesign");
    if (c.content) {
      TXDS q("layout", dbm->Connection, &dbm->gf);
      q.SetSqlText("insert into qv_layoutdesign (transid, content) values ('sord', :c)");
      // The content goes in as a parameter, so its quotes and an empty text reach the table
      // without being built into the statement.
      q.AssignParams({{"c", qv::sql::ParamType::Text, std::string(c.content)}});
      q.execsql();
    }
    TstructInTable mirror(provider.get());
    mirror.saveQvpFormLbls("sord");
    EXPECT_EQ(mirror.ErrMsg, c.error);
    // coalesce makes an absent transid or caption visible as "<null>", so it cannot be taken for a
    // text that was written.
    EXPECT_EQ(Rows("select coalesce(transid, '<null>'), lblname, coalesce(lblcaption, '<null>') "
                   "from qvpformlbls order by lblname"),
              c.rows);
  }
  // A layout table that cannot be read writes no labels and no failure.
  Exec("drop table qv_layoutdesign");
  TstructInTable mirror(provider.get());
  mirror.saveQvpFormLbls("sord");
  // The read failure is treated like a missing layout, so this saver does not fail in a project
  // without that table.
  EXPECT_EQ(mirror.ErrMsg, "");
}

QV_ON_EVERY_ENGINE(StructInTableTest);

}  // namespace
}  // namespace qv::testing
