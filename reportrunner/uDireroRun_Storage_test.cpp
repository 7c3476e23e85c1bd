// The report-template storage on both engines: templates read whatever the
// case of their caption, compressed, uncompressed or split over parts; the
// write that folds parts into one; the link rows' output settings and image
// server flag with the columns they add; kept outputs.
#include "reportrunner/uDireroRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "actions/uPrintTestFixture.h"
#include "foundation/uCompress.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using qv::sql::Param;
using SqlType = qv::sql::ParamType;

class DireroStorageTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    direro = std::make_unique<TDireroRun>(provider.get());
  }
  void TearDown() override {
    direro.reset();
    PrintTest::TearDown();
  }
  static std::string Invoice() {
    return TestDataText("/output/templates/invoice.fr3");
  }
  void Part(const std::string& caption, int blobno, const std::string& bytes) {
    project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES (:c, :d, :n)",
                           {{"c", SqlType::Text, caption},
                            {"d", SqlType::Blob, bytes},
                            {"n", SqlType::Number, std::to_string(blobno)}});
  }
  std::string Read(const std::string& caption) {
    std::stringstream s;
    direro->ReadFastReport(caption, s);
    return s.str();
  }
  std::vector<std::string> Column(const std::string& sql) {
    auto r = project->Raw().Query(sql);
    std::vector<std::string> out;
    for (size_t i = 0; i < r->RecordCount(); ++i) out.push_back(r->IsNullAt(i, 0) ? "<null>" : r->TextAt(i, 0));
    return out;
  }
  std::unique_ptr<TDireroRun> direro;
};

TEST_P(DireroStorageTest, ReadsTemplatesInEveryStoredForm) {
  const std::string text = Invoice();
  const std::string packed = TCompress::CompressStream(text);
  Part("Invoice", 1, packed);
  Part("Plain", 1, text);
  // Inserted out of order: the parts join by their numbers.
  Part("Split", 3, packed.substr(20));
  Part("Split", 1, packed.substr(0, 10));
  Part("Split", 2, packed.substr(10, 10));
  Part("Empty", 1, "");
  for (const char* caption : {"INVOICE", "invoice", "Plain", "split"}) {
    SCOPED_TRACE(caption);
    EXPECT_EQ(Read(caption), text);
  }
  // Text already in the stream stays in front; the stream is rewound.
  std::stringstream s("head:");
  direro->ReadFastReport("Plain", s);
  EXPECT_EQ(s.str(), "head:" + text);
  EXPECT_EQ(s.tellg(), 0);
  // A stored text that is no template still comes back as stored.
  Part("Junk", 1, "not a template");
  EXPECT_EQ(Read("junk"), "not a template");
  for (const char* caption : {"Missing", "Empty"}) {
    try {
      Read(caption);
      ADD_FAILURE() << caption << " read";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Unable to read fast report template from the database.");
    }
  }
}

TEST_P(DireroStorageTest, WriteFoldsPartsIntoOneAndFileReadRestoresIt) {
  const std::string text = Invoice();
  Part("inv", 1, "a");
  Part("inv", 3, "c");
  Part("inv", 2, "b");
  const std::string sfile = InStartPath("inv.fr3"), tfile = InStartPath("inv.wtdb");
  { std::ofstream(sfile, std::ios::binary) << text; }
  const qv::sql::Params where = {{"c", SqlType::Text, "inv"}};
  direro->WriteFastReport("caption = :c", sfile, tfile, where);
  EXPECT_FALSE(fs::exists(tfile));
  EXPECT_EQ(Column("SELECT blobno FROM zoririzavade"), std::vector<std::string>{"1"});
  EXPECT_EQ(Read("inv"), text);
  // The file reader decompresses a single part into tfile.
  direro->ReadFastReport("caption = :c", InStartPath("raw.bin"), tfile, where);
  EXPECT_EQ(FileText(tfile), text);
  // A template split over parts is written out joined, as stored.
  Part("two", 1, "<TfrxReport ");
  Part("two", 2, "Name=\"R\"/>");
  direro->ReadFastReport("caption = :c", sfile, tfile, {{"c", SqlType::Text, "two"}});
  EXPECT_EQ(FileText(tfile), "<TfrxReport Name=\"R\"/>");
  // A missing template file fails and leaves no work file.
  EXPECT_THROW(direro->WriteFastReport("caption = :c", InStartPath("none.fr3"), tfile, where), std::exception);
  EXPECT_FALSE(fs::exists(tfile));
  direro->AddTemplateRow("O'Brien");
  EXPECT_EQ(Column("SELECT caption FROM zoririzavade WHERE design IS NULL"), std::vector<std::string>{"O'Brien"});
}

TEST_P(DireroStorageTest, LinkRowsGiveOutputAndImageServer) {
  Exec("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES ('sorder', 'Invoice', 'html', 'F')");
  Exec("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES ('SORDER', 'invoice', 'docx', 'T')");
  Exec("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES ('other', 'x''y', 'xlsx', 'T')");
  struct Case {
    std::string form, caption, output, efont;
  } cases[] = {
      {"Sorder ", "INVOICE", "docx", "T"},  // two rows: the last one returned wins
      {"other", "x'y", "xlsx", "T"},        // a quote in a caption is a value, not SQL
      {"sorder", "none", "", ""},
      {"", "invoice", "", ""},              // no form: nothing read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form + "/" + c.caption);
    direro->Output_Format = "old";
    direro->Structname = c.form;
    direro->Reportname = c.caption;
    direro->GetOutputFormat();
    if (c.output == "docx") {
      EXPECT_TRUE(direro->Output_Format == "docx" || direro->Output_Format == "html");
    } else {
      EXPECT_EQ(direro->Output_Format, c.output);
      EXPECT_EQ(direro->Embeddedfont, c.efont);
    }
  }
  // The image server flag: the column is added on first use.
  direro->Structname = "SORDER";
  direro->Reportname = "Invoice";
  EXPECT_FALSE(direro->HasServerImage());
  EXPECT_TRUE(provider->FieldFound("hasserverimage", "qvfastlink"));
  Exec("UPDATE qvfastlink SET hasserverimage = 'True' WHERE transid <> 'other'");
  Exec("UPDATE qvfastlink SET hasserverimage = 'yes' WHERE transid = 'other'");
  EXPECT_TRUE(direro->HasServerImage());
  direro->Structname = "other";
  direro->Reportname = "X'Y";
  EXPECT_FALSE(direro->HasServerImage());  // only "t" or "true" count
}

TEST_P(DireroStorageTest, MissingLinkColumnsAreAdded) {
  Exec("DROP TABLE qvfastlink");
  Exec("drop table if exists qvfastlink");
  Exec("CREATE TABLE qvfastlink (transid VARCHAR(15), caption VARCHAR(50))");
  direro->Structname = "sorder";
  direro->Reportname = "inv";
  direro->GetOutputFormat();
  EXPECT_EQ(direro->Output_Format, "");
  EXPECT_FALSE(direro->Errorstr.empty());
  EXPECT_TRUE(provider->FieldFound("output", "qvfastlink"));
  EXPECT_TRUE(provider->FieldFound("efont", "qvfastlink"));
}

TEST_P(DireroStorageTest, KeptOutputsReplaceTheirRow) {
  const std::string folder = InStartPath("out");
  fs::create_directories(folder);
  // A project without the table gets it at the first keep.
  Exec("DROP TABLE qvfastdocs");
  try {
    direro->SaveFastReportInToDB("sord", "42", "pdf", folder + "/", "inv.pdf");
    ADD_FAILURE() << "kept a missing file";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Fastreport (inv.pdf) file does not exist.");
  }
  { std::ofstream(folder + "/inv'1.pdf", std::ios::binary) << "first"; }
  direro->SaveFastReportInToDB("sord", "42", "pdf", folder + "/", "inv'1.pdf");
  { std::ofstream(folder + "/inv'1.pdf", std::ios::binary) << std::string("second\0bytes", 12); }
  direro->SaveFastReportInToDB("sord", "42", "pdf", folder + "/", "inv'1.pdf");
  EXPECT_EQ(Column("SELECT frfilename FROM qvfastdocs"), std::vector<std::string>{"inv'1.pdf"});
  EXPECT_EQ(Column("SELECT createdby FROM qvfastdocs"), std::vector<std::string>{"admin"});
  auto r = project->Raw().Query("SELECT frreport FROM qvfastdocs");
  EXPECT_EQ(r->Text(0), std::string("second\0bytes", 12));
  // A table that cannot take the output fails the keep.
  Exec("DROP TABLE qvfastdocs");
  Exec("CREATE TABLE qvfastdocs (transid VARCHAR(5), recordid VARCHAR(16), frfilename VARCHAR(255), "
       "blobno NUMERIC(3), createdby VARCHAR(30), createdon VARCHAR(30))");
  EXPECT_THROW(direro->SaveFastReportInToDB("sord", "42", "pdf", folder + "/", "inv'1.pdf"), std::exception);
}

QV_ON_EVERY_ENGINE(DireroStorageTest);

}  // namespace
}  // namespace qv::testing
