// The single-file imports of the import driver on every test engine, over
// the fixture folder testdata/definitions/batch copied into an import
// folder: table data with its width file, print formats with their
// templates, PDF layouts, report templates and list views, and the report
// comparison; the data packet reader without a database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "structureimport/uDataPacket.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportDiffProbe_test.h"
#include "foundation/uCompress.h"
#include "foundation/uFileUtils.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Feeds small definition files to the import driver and compares what the database and the import
// folder hold afterwards with exact text. The packet tests parse strings directly and need no
// engine. The others seed tables through Exec, place or alter files with WriteIn, run one import
// step through TImportDiffProbe, and read the result back with Rows, which joins the columns with
// "|" and ends each row with ";". The tables, the folder and the provider are shared by the steps
// of a test, so seeding has to come before the import and file contents must be read before an
// import removes them.
TEST(DataPacket, ReadsFieldsKindsAndValuesOfTheXmlForm) {
  const TDataPacket p = TDataPacket::Parse(
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"QTY\" fieldtype=\"fixed\"/>"
      "<FIELD attrname=\"N\" fieldtype=\"i4\"/><FIELD attrname=\"ON\" fieldtype=\"date\"/>"
      "<FIELD attrname=\"AT\" fieldtype=\"dateTime\"/><FIELD attrname=\"MEMO\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
      "<FIELD attrname=\"PIC\" fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"/><FIELD attrname=\"OK\" fieldtype=\"boolean\"/>"
      "<FIELD attrname=\"ODD\" fieldtype=\"nested\"/></FIELDS></METADATA><ROWDATA>"
      "<ROW NAME=\"a &amp; b\" QTY=\"1.5\" N=\"7\" ON=\"20240131\" AT=\"20240131T10:20:30000\" MEMO=\"x&#013;y\" OK=\"TRUE\"/>"
      "<ROW RowState=\"4\" NAME=\"gone\"/><ROW NAME=\"b\" OK=\"FALSE\"/></ROWDATA></DATAPACKET>",
      "t.tab");
  using K = qv::sql::FieldKind;
  const std::vector<std::optional<K>> kinds = {K::Character, K::Numeric, K::Numeric, K::DateTime, K::DateTime,
                                               K::Memo,      K::Blob,    K::Boolean, std::nullopt};
  ASSERT_EQ(p.Fields().size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(p.Fields()[i].kind, kinds[i]) << p.Fields()[i].name;
  ASSERT_EQ(p.RecordCount(), 2u) << "a row kept only as deleted is no row";
  EXPECT_EQ(p.Value(0, 0), "a & b");
  EXPECT_EQ(p.Value(0, 1), "1.5");
  EXPECT_EQ(p.Value(0, 3), "31/01/2024");
  EXPECT_EQ(p.Value(0, 4), "31/01/2024 10:20:30");
  EXPECT_EQ(p.Value(0, 5), "x\ry");
  EXPECT_EQ(p.Value(0, 7), "True");
  EXPECT_EQ(p.Value(1, 7), "False");
  EXPECT_EQ(p.Value(1, 1), "");
  EXPECT_EQ(p.FieldIndex("memo"), 5u);
  EXPECT_FALSE(p.FieldIndex("none"));
}

// Text that is not XML at all and XML that is not a packet get different messages. Empty text
// falls in the first group, a broken DATAPACKET element in the second. The length 8 is passed
// because the bytes include zeros: built from the literal alone, the string would end after five
// bytes.
TEST(DataPacket, RefusesBinaryPacketsAndOtherDocuments) {
  const struct {
    std::string text, message;
  } cases[] = {
      {std::string("\x96\x19\xE0\xBD\x01\x00\x00\x00", 8), "t.tab is a binary data packet; only the XML form can be read"},
      {"", "t.tab is a binary data packet; only the XML form can be read"},
      {"<root/>", "t.tab is not a data packet"},
      {"<DATAPACKET><unclosed>", "t.tab is not a data packet"},
  };
  for (const auto& c : cases) {
    try {
      TDataPacket::Parse(c.text, "t.tab");
      // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const QvException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Adds nothing to the probe fixture but a suite name, which the TEST_P cases and the instantiation
// at the end of the file share.
class ImportFilesTest : public ImportProbeTest {};

TEST_P(ImportFilesTest, UsersAreUpdatedOrAddedWithTheirLongTextsInTheirOwnRow) {
  Exec("insert into qvusers (username, email, usergroup, groupno) values ('alice', 'alice@old', 'g1', 1)");
  Exec("insert into qvusers (username, email, usergroup, groupno) values ('bob', 'bob@old', 'g2', 1)");
  auto d = Driver();
  TImportDiffProbe::TableData(*d, In("qvusers.tab"), "");
  // The signature column was missing and is added; bob keeps his row untouched.
  EXPECT_EQ(Rows("select username, email, usergroup, groupno, signature from qvusers order by username"),
            "Alice|alice@new|g1|2|Alice signs;bob|bob@old|g2|1|;carol|carol@x||3|Carol signs;");
}

TEST_P(ImportFilesTest, AccessRowsArePropertyPartsAndPagesAreReplaced) {
  // This row differs from the file's only in case, so it must be overwritten and not doubled; the
  // next one shares its rname but has another sname, so it must survive.
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('SALES', 'TORD', 't', '<old/>', 1)");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('sales', 'tother', 't', '<keep/>', 1)");
  // Clears any app parts already in the table, so the two old parts seeded next are the only ones
  // the import can find.
  Exec("delete from qvprops where name = 'app'");
  Exec("insert into qvprops (name, caption, props, blobno) values ('app', '', 'old one', 1)");
  Exec("insert into qvprops (name, caption, props, blobno) values ('app', '', 'old two', 2)");
  Exec("insert into qvprops (name, caption, props, blobno) values ('other', '', 'kept', 1)");
  Exec("insert into qvpages (name, caption, props, blobno) values ('PageOld', 'Old', '<old/>', 1)");
  auto d = Driver();
  TImportDiffProbe::TableData(*d, In("qvuseraccess.tab"), "");
  TImportDiffProbe::TableData(*d, In("qvprops.tab"), "");
  TImportDiffProbe::TableData(*d, In("qvpages.tab"), "");
  EXPECT_EQ(Rows("select rname, sname, stype, props from qvuseraccess order by sname"),
            "sales|iRep|i|<r/>;Sales|tord|T|<r a=\"new\"/>;sales|tother|t|<keep/>;");
  // The old parts go once, before part 1; an empty part number is part 1.
  EXPECT_EQ(Rows("select name, blobno, props from qvprops order by name, blobno"),
            "App|1|part one|;App|2|part two|;App|3|part three;other|1|kept;");
  // Unlike the access rows, where unmatched ones stay, the page table is replaced as a whole:
  // PageOld is gone although the file does not mention it.
  EXPECT_EQ(Rows("select name, caption, props, blobno, ordno from qvpages order by name"),
            "PageNew1|New one|<p1/>|1|1;PageNew2|New two|<p2/>|1|2;");
}

TEST_P(ImportFilesTest, APageTableThatCannotBeWrittenWholeStaysAsItWas) {
  Exec("insert into qvpages (name, caption, props, blobno) values ('PageOld', 'Old', '<old/>', 1)");
  std::string tab = ReadIn("qvpages.tab");
  // Only the second page is spoilt. The first record can still be written, so the failure comes
  // when the replacement is already under way and has to be taken back.
  tab.replace(tab.find("PageNew2"), 8, std::string(40, 'p'));  // wider than the name column
  WriteIn("qvpages.tab", tab);
  auto d = Driver();
  try {
    TImportDiffProbe::TableData(*d, In("qvpages.tab"), "");
    ADD_FAILURE() << "a record that cannot be written passed";
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("The page table was not replaced: record 2 of qvpages.tab"),
              std::string::npos)
        << e.what();
  }
  // Both halves are checked at once: the old page is back, and PageNew1, which was valid, has not
  // stayed.
  EXPECT_EQ(Rows("select name from qvpages"), "PageOld;");
  // Inside the caller's transaction the failure leaves that transaction usable.
  dbm->StartTransaction(dbm->gf.connectionname);
  // PostgreSQL refuses further statements in a transaction after one has failed, until it is
  // rolled back to a savepoint or ended. The users import and the commit that follow therefore
  // succeed only if the failed import undid just its own work.
  EXPECT_THROW(TImportDiffProbe::TableData(*d, In("qvpages.tab"), ""), QvException);
  TImportDiffProbe::TableData(*d, In("qvusers.tab"), "");
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Rows("select name from qvpages"), "PageOld;");
  EXPECT_EQ(Rows("select username from qvusers order by username"), "Alice;carol;");
}

TEST_P(ImportFilesTest, ATableOutsideTheListIsCreatedOrExtendedAndGetsNoRecords) {
  KeepTrace();
  auto d = Driver();
  TImportDiffProbe::TableData(*d, In("qvcustom.tab"), "");
  // The boolean column has no type letter and is left out.
  EXPECT_EQ(Rows("select code, qty, note, made from qvcustom"), "");
  // Leaving the records out is no failure: the trace reports zero failed records, and does so
  // once.
  EXPECT_EQ(TraceLinesStartingWith("No.records failed to import :0"), 1);
  // An existing table gains its missing columns; one without a type letter
  // fails the import.
  Exec("alter table qvcustom drop column note");
  try {
    TImportDiffProbe::TableData(*d, In("qvcustom.tab"), "");
    ADD_FAILURE() << "a column without a width passed";
  } catch (const QvException& e) {
    // Only flag is named: the dropped note column was made again before the import gave up, which
    // the select below confirms, as it would fail without that column.
    EXPECT_EQ(std::string(e.what()),
              "No records imported due to the following fields were not Created in qvcustom\r\nFields : flag");
  }
  EXPECT_EQ(Rows("select code, qty, note, made from qvcustom"), "");
}

TEST_P(ImportFilesTest, UnreadableOrIncompleteFilesFailWithTheirReason) {
  // With the table already there but holding code alone, the import has to extend it, and the last
  // select can tell which columns were added.
  Exec("create table qvcustom (code varchar(10))");
  WriteIn("qvbinary.tab", std::string("\x96\x19\xE0\xBD", 4));
  // Gives the binary packet a width file, so that its failure comes from the packet and not from
  // missing widths.
  WriteIn("qvbinary.fld", ReadIn("qvcustom.fld"));
  std::string widths = ReadIn("qvcustom.fld");
  // The width text is altered in memory first, because the rename below takes the file away. The
  // second case needs it missing; the fourth writes the altered text back, and its zero width puts
  // qty beside flag in the message. The order of the cases therefore matters.
  widths.replace(widths.find("nwidth=\"5\""), 10, "nwidth=\"0\"");
  fs::rename(In("qvcustom.fld"), In("qvcustom.keep"));
  const struct {
    std::string file, fld, message;
  } cases[] = {
      {"qvnone.tab", "", "No records found in " + In("qvnone.tab")},
      {"qvcustom.tab", "", "No records found in " + In("qvcustom.fld")},
      {"qvbinary.tab", "", "qvbinary.tab is a binary data packet; only the XML form can be read"},
      {"qvcustom.tab", widths,
       "No records imported due to the following fields were not Created in qvcustom\r\nFields : qty,flag"},
      {"bad-name.tab", "", "The table name bad-name of " + In("bad-name.tab") + " is not a plain SQL name"},
  };
  // One driver serves all cases, so a failed import must not disturb the next one.
  auto d = Driver();
  for (const auto& c : cases) {
    if (!c.fld.empty()) WriteIn("qvcustom.fld", c.fld);
    try {
      TImportDiffProbe::TableData(*d, In(c.file), "");
      ADD_FAILURE() << c.file << " passed";
    } catch (const QvException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.file;
    }
  }
  // The columns that could be made were; no record was written.
  EXPECT_EQ(Rows("select code, note, made from qvcustom"), "");
}

TEST_P(ImportFilesTest, AnAttachmentWorkflowTableAlreadyKeyedIsLeftAsItIs) {
  // A keyed table, even an empty one, keeps its shape (its extra column);
  // an unkeyed one loses its rows without a workflow id and gains the key.
  const struct {
    const char* create;
    std::vector<const char*> seed;
    const char* rows;
  } cases[] = {
      {"create table qvattachworkflow (wkid varchar(20) not null, transid varchar(10) not null, steps varchar(40), "
       "extra varchar(5), constraint pk__qvattach_wkidtransid primary key (wkid, transid))",
       {},
       "select wkid, transid, steps, extra from qvattachworkflow order by wkid"},
      {"create table qvattachworkflow (wkid varchar(20), transid varchar(10), steps varchar(40))",
       {"insert into qvattachworkflow (wkid, transid, steps) values ('w1', 'ord', 'old')",
        "insert into qvattachworkflow (wkid, transid, steps) values (null, 'ord', 'orphan')"},
       "select wkid, transid, steps, '' from qvattachworkflow order by wkid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.create);
    // Both cases create the same table in different shapes, so the earlier one has to go first.
    Exec("drop table if exists qvattachworkflow");
    Exec(c.create);
    for (const char* row : c.seed) Exec(row);
    auto d = Driver();
    TImportDiffProbe::TableData(*d, In("qvattachworkflow.tab"), "");
    // One expected text fits both cases: the keyed table supplies its own empty extra column, the
    // unkeyed one a literal ''. In the second case w1 changes from old to approve, and the row
    // with the null wkid is gone, since a primary key column cannot hold null.
    EXPECT_EQ(Rows(c.rows), "w1|ord|approve|;w2|ord|review|;");
    EXPECT_EQ(Rows(PrimaryKeyColumns("qvattachworkflow")), "wkid;transid;");
  }
}

TEST_P(ImportFilesTest, AFormsLayoutDataWritesItsFirstRecordIntoTheFormsRow) {
  // The long text type has a different name on each engine family: text on PostgreSQL, longtext on
  // the others.
  Exec("create table qv_layoutdesign_saved (design_id numeric(10), transid varchar(10), layout " +
       std::string(dbm->Connection->DbType == "postgre" ? "text" : "longtext") + ")");
  Exec("insert into qv_layoutdesign_saved (design_id, transid, layout) values (7, 'ord', 'old')");
  Exec("insert into qv_layoutdesign_saved (design_id, transid, layout) values (8, 'cpy', 'other')");
  WriteIn("QV_LAYOUTDESIGN_SAVED_Ord.tab",
          "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"DESIGN_ID\" fieldtype=\"fixed\"/>"
          "<FIELD attrname=\"TRANSID\" fieldtype=\"string\" WIDTH=\"10\"/>"
          "<FIELD attrname=\"LAYOUT\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/></FIELDS></METADATA><ROWDATA>"
          "<ROW DESIGN_ID=\"99\" TRANSID=\"ord\" LAYOUT=\"new layout\"/>"
          "<ROW DESIGN_ID=\"98\" TRANSID=\"ord\" LAYOUT=\"second\"/></ROWDATA></DATAPACKET>");
  // The width file has a lower-case name while the data file is in capitals; the import has to
  // find it all the same.
  WriteIn("qv_layoutdesign_saved_ord.fld", ReadIn("qvattachworkflow.fld"));
  auto d = Driver();
  TImportDiffProbe::TableData(*d, In("QV_LAYOUTDESIGN_SAVED_Ord.tab"), "Ord");
  // The design id stays the table's own.
  EXPECT_EQ(Rows("select design_id, transid, layout from qv_layoutdesign_saved order by transid"),
            "8|cpy|other;7|ord|new layout;");
  // A file whose name does not carry the form is no layout of it.
  TImportDiffProbe::TableData(*d, In("QV_LAYOUTDESIGN_SAVED_Ord.tab"), "inv");
  EXPECT_EQ(Rows("select count(*) from qv_layoutdesign_saved"), "2;");
}

TEST_P(ImportFilesTest, ADosFormatStoresItsTemplateAndLeavesTheFolder) {
  WriteIn("c__INV$Invoice.prt", "packed");
  auto d = Driver();
  TImportDiffProbe::PrintFormat(*d, In("INV$Invoice.prt"));
  // The file name is split at the "$": Invoice becomes the name, and INV is stored as tINV, with a
  // "t" in front.
  EXPECT_EQ(Rows("select name, caption, sname, printdoctype, blobno from prints"), "Invoice|Invoice|tINV|D|1;");
  EXPECT_EQ(Blob("template", "prints", "name = 'Invoice'"), "INVOICE {billno}\r\n");
  auto stored = provider->GetStructure("printprops", "Invoice", "", "");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored->document_element().attribute("filename").value()), "Invoice");
  for (const char* gone : {"INV$Invoice.prt", "INV$Invoice.trt", "c__INV$Invoice.prt"})
    EXPECT_FALSE(fs::exists(In(gone))) << gone;
  // The flag belongs to the provider, which outlives this import, so it has to be down again
  // afterwards; the failing formats below check the same.
  EXPECT_FALSE(provider->bImportPrintDoc);
}

TEST_P(ImportFilesTest, AFormatWhoseTemplateWasNotStoredFailsAndKeepsItsFiles) {
  // The extension in capitals finds no template file; a format without "$"
  // names no template the provider would store.
  WriteIn("Plain.prt", ReadIn("A$B.PRT"));
  WriteIn("Plain.trt", "PLAIN");
  WriteIn("C$D.pwd", "<root caption=\"Word\" doctype=\"M\" filename=\"x\"/>");
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"A$B.PRT", "The template of Dos print format Bee (A$B.PRT) was not stored: it has no template file"},
      {"Plain.prt", "The template of Dos print format Bee (Plain.prt) was not stored: it has no template file"},
      {"C$D.pwd", "The template of MS Word print format Word was not stored: C$D.twd is missing"},
  };
  for (const auto& c : cases) {
    // Declared ahead of the driver that is given its address, so the log is destroyed after it.
    std::vector<std::string> log;
    auto d = Driver(&log);
    try {
      TImportDiffProbe::PrintFormat(*d, In(c.file));
      ADD_FAILURE() << c.file << " passed";
    } catch (const QvException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Print Format"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("failed : " + c.message), std::string::npos) << log.back();
    EXPECT_TRUE(fs::exists(In(c.file)));
    EXPECT_FALSE(provider->bImportPrintDoc);
  }
  EXPECT_TRUE(fs::exists(In("A$B.trt")));
  // Neither table keeps a row: a format without its template is not left half stored.
  EXPECT_EQ(Rows("select name from prints"), "");
  EXPECT_EQ(Rows("select name from printprops"), "");
}

TEST_P(ImportFilesTest, ReportTemplatesAndPdfLayoutsAreStoredWithTheirLinks) {
  // Read before the import, which removes the file; the text is needed later to compare with the
  // stored design.
  std::string monthly = ReadIn("INV$Monthly$$pdf.fr3");
  fs::copy_file(In("INV$Monthly$$pdf.fr3"), In("INV$Weekly.fr3"));
  auto d = Driver();
  TImportDiffProbe::FastReport(*d, In("INV$Monthly$$pdf.fr3"));
  TImportDiffProbe::FastReport(*d, In("INV$Weekly.fr3"));
  TImportDiffProbe::PdfFormat(*d, In("INV$Layout.pdd"));
  EXPECT_EQ(Rows("select caption, blobno from zoririzavade order by caption"), "Monthly|1;Weekly|1;");
  EXPECT_EQ(TCompress::DecompressStream(Blob("design", "zoririzavade", "caption = 'Monthly'")), monthly);
  // The file name carries the link: INV$Monthly$$pdf gives form INV, caption Monthly and output
  // pdf. Without the "$$" part, as in INV$Weekly, the output stays empty.
  EXPECT_EQ(Rows("select caption, transid, output from qvfastlink order by caption"), "Monthly|INV|pdf;Weekly|INV|;");
  EXPECT_EQ(Rows("select name, caption, transid from pdfprops"), "Layout|Layout|INV;");
  EXPECT_TRUE(fs::is_empty(startPath / "temp" / "Frxtemp"));
  for (const char* gone : {"INV$Monthly$$pdf.fr3", "INV$Weekly.fr3", "INV$Layout.pdd"})
    EXPECT_FALSE(fs::exists(In(gone))) << gone;
}

TEST_P(ImportFilesTest, ATemplateThatCannotBeStoredLeavesNoWorkFileAndSaysWhy) {
  Exec("drop table zoririzavade");
  Exec("drop table if exists zoririzavade");
  // The table exists but lacks the columns a template is stored in, so the import fails at the
  // write, after its input was found.
  Exec("create table zoririzavade (caption varchar(50))");
  auto d = Driver();
  EXPECT_THROW(TImportDiffProbe::FastReport(*d, In("INV$Monthly$$pdf.fr3")), QvException);
  EXPECT_TRUE(fs::exists(In("INV$Monthly$$pdf.fr3")));
  EXPECT_TRUE(fs::is_empty(startPath / "temp" / "Frxtemp"));
}

TEST_P(ImportFilesTest, OutsideAServiceImportedFilesStay) {
  // The second argument turns service mode off, and no log is collected. The formats are stored as
  // before; only the removal of the files depends on the mode.
  auto d = Driver(nullptr, false);
  TImportDiffProbe::PrintFormat(*d, In("INV$Invoice.prt"));
  TImportDiffProbe::PdfFormat(*d, In("INV$Layout.pdd"));
  EXPECT_EQ(Rows("select name from prints"), "Invoice;");
  for (const char* kept : {"INV$Invoice.prt", "INV$Invoice.trt", "INV$Layout.pdd"})
    EXPECT_TRUE(fs::exists(In(kept))) << kept;
}

TEST_P(ImportFilesTest, AListViewIsTheDefaultOfAllUsers) {
  WriteIn("ord.lvw", "<root name=\"ordlist\" caption=\"Orders\"><cols/></root>");
  WriteIn("c__ord.lvw", "packed");
  auto d = Driver();
  TImportDiffProbe::ListView(*d, In("ord.lvw"));
  // The transid comes from the view's name, ordlist, and not from the file name ord.
  EXPECT_EQ(Rows("select name, caption, username, transid from lviews"), "ordlist|Orders|all|ordlist;");
  EXPECT_FALSE(fs::exists(In("ord.lvw")));
  EXPECT_FALSE(fs::exists(In("c__ord.lvw")));
  // The shipped structures keep their compressed copies.
  WriteIn("inv.lvw", "<root name=\"invlist\" caption=\"Invoices\"/>");
  WriteIn("c__inv.lvw", "packed");
  d->IsQvpDefStructure = true;
  TImportDiffProbe::ListView(*d, In("inv.lvw"));
  EXPECT_FALSE(fs::exists(In("inv.lvw")));
  EXPECT_TRUE(fs::exists(In("c__inv.lvw")));
}

// TEST_P cases run only once their suite is instantiated; the two DataPacket tests are plain TESTs
// and do not depend on this line.
QV_ON_EVERY_ENGINE(ImportFilesTest);

}  // namespace
}  // namespace qv::testing
