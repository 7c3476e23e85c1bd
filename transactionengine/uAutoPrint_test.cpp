// Automatic prints on every engine: the print rules of the order form render
// their stored template for the saved order into the services' PDF folder,
// the store remembers the files, and the engine answers one command (also in
// the action engine's buffer); failures are traced and never fail the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/uCompress.h"
#include "testsupport/TestData.h"
#include "transactionengine/uAutoPrint.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using SqlType = qv::sql::ParamType;

class AutoPrintTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    const bool pg = GetParam() == "postgre";
    Exec("drop table if exists zoririzavade");
    Exec(std::string("create table zoririzavade (caption varchar(50), design ") +
         (pg ? "bytea" : "longblob") + ", blobno numeric(3))");
    Exec("drop table if exists qvfastlink");
    Exec("create table qvfastlink (transid varchar(15), caption varchar(50), output varchar(50), "
         "efont varchar(1))");
    std::ifstream in(TestDataDir() + "/output/templates/invoice.fr3", std::ios::binary);
    invoice.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The template of `caption` and its link to the form, its form id and
  // caption in `linked` case (the print looks them up lower-cased).
  void Template(const std::string& caption, const std::string& output = "pdf", const std::string& linked = "") {
    project->Raw().Execute("insert into zoririzavade (caption, design, blobno) values (:c, :d, 1)",
                           {{"c", SqlType::Text, caption},
                            {"d", SqlType::Blob, TCompress::CompressStream(invoice)}});
    project->Raw().Execute("insert into qvfastlink values (:t, :c, :o, 'F')",
                           {{"t", SqlType::Text, linked.empty() ? "ord" : "ORD"},
                            {"c", SqlType::Text, linked.empty() ? caption : linked},
                            {"o", SqlType::Text, output}});
  }
  void Rule(const std::string& created, const std::string& cond, const std::string& doc,
            const std::string& direct = "f", const std::string& form = "ord") {
    project->Raw().Execute("insert into QvAutoPrints (stransid, createdon, formula_expr, printdoc, directprint) "
                           "values (:f, :c, :x, :d, :p)",
                           {{"f", SqlType::Text, form},
                            {"c", SqlType::Text, created},
                            {"x", SqlType::Text, cond},
                            {"d", SqlType::Text, doc},
                            {"p", SqlType::Text, direct}});
  }
  TDbCall& SavedOrder(const std::string& total) {
    TDbCall& e = Engine("ord");
    PutOrder(e, "C1", total, {{"bolt", "2", "50", "t"}});
    EXPECT_EQ(Save(e), "");
    return e;
  }
  std::string Pdf() const { return (startPath / "PDF").string() + "/"; }
  static std::string PdfText(const std::string& file) {
    const std::string txt = file + ".txt";
    if (std::system(("pdftotext -layout '" + file + "' '" + txt + "'").c_str()) != 0) return "<no pdf>";
    std::ifstream in(txt);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string invoice;
};

TEST_P(AutoPrintTest, MatchingRulesRenderIntoThePdfFolderAndAnswerOneCommand) {
  Template("Invoice");
  Template("Packing");
  Rule("1", "", "Invoice", "t");
  Rule("2", "iif(total > 100, {T}, {F})", "Packing");
  Rule("3", "", "Invoice", "f", "acc");  // another form's rule
  {
    TDbCall& e = SavedOrder("50");  // Packing's condition fails
    const std::string file = Pdf() + "Invoice.pdf";
    EXPECT_EQ(Joined(e.StoreData->AutoFastPrints), "Invoice=" + file);
    EXPECT_NE(PdfText(file).find("ORD-0001"), std::string::npos);  // the saved record's docno
    EXPECT_EQ(e.cmdnode, "{\"command\":[{\"cmd\":\"printfile\",\"cmdval\":\"PDF\\\\Invoice.pdf\"},");
  }
  TDbCall& e = SavedOrder("150");
  EXPECT_EQ(Joined(e.StoreData->AutoFastPrints),
            "Invoice=" + Pdf() + "Invoice.pdf,Packing=" + Pdf() + "Packing.pdf");
  EXPECT_NE(PdfText(Pdf() + "Packing.pdf").find("ORD-0002"), std::string::npos);
  // Several files: the direct-print choice plays no part.
  EXPECT_EQ(e.cmdnode,
            "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Invoice.pdf|Packing.pdf\","
            "\"multiprintdocs\":\"yes\",\"directory\":\"PDF\\\\\"},");
  // No render folder is left behind.
  for (const auto& entry : fs::directory_iterator(Pdf()))
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
}

TEST_P(AutoPrintTest, AFailedPrintAnswersNothingAndTheSaveStands) {
  Template("Invoice", "", "invoice");  // an empty link value means pdf
  Template("Label", "doc", "label");   // a format that does not render yet
  Rule("1", "", "Invoice");
  Rule("2", "", "Label");
  Rule("3", "", "Invoice");  // never reached: the failure ends the walk
  TDbCall& e = SavedOrder("10");
  EXPECT_NE(e.LastSavedId, 0);
  EXPECT_EQ(Scalar("select count(*) from ordhdr"), "1");
  EXPECT_EQ(Joined(e.StoreData->AutoFastPrints), "Invoice=" + Pdf() + "Invoice.pdf");
  EXPECT_EQ(e.cmdnode, "{\"command\":[");  // no command for what was produced
  EXPECT_FALSE(FileThere("Label.doc"));
  // Nothing of the failed render stays in the services' folder.
  for (const auto& entry : fs::directory_iterator(startPath))
    EXPECT_EQ(entry.path().filename().string().rfind(".render", 0), std::string::npos) << entry.path();
}

TEST_P(AutoPrintTest, FormsWithoutRulesOrWithoutMatchesKeepOrEmptyTheList) {
  TDbCall& e = Engine("ord");
  e.StoreData->AutoFastPrints.Add("old=x");
  TAutoPrint none(e.Struct.get());
  none.StoreData = e.StoreData.get();
  none.Parser = e.Parser.get();
  none.ProcessAutoPrints();  // no rule of the form: the list stays
  EXPECT_EQ(Joined(e.StoreData->AutoFastPrints), "old=x");

  Rule("1", "{F}", "Invoice");
  TAutoPrint unmet(e.Struct.get());
  unmet.DBCall = &e;
  unmet.StoreData = e.StoreData.get();
  unmet.ParserObject = e.Parser.get();
  unmet.ProcessAutoPrints();
  EXPECT_EQ(Joined(e.StoreData->AutoFastPrints), "");
  EXPECT_EQ(e.cmdnode, "{\"command\":[");

  // A caption that names a path is refused before anything renders.
  Template("../Invoice");
  TAutoPrint bad(e.Struct.get());
  bad.StoreData = e.StoreData.get();
  try {
    bad.PrepareFastReport("ord", "../Invoice", false);
    ADD_FAILURE() << "rendered";
  } catch (const QvException& x) {
    EXPECT_EQ(x.Message(), "Invalid print document name ../Invoice");
  }
  EXPECT_FALSE(FileThere("Invoice.pdf"));
}

QV_ON_EVERY_ENGINE(AutoPrintTest);

}  // namespace
}  // namespace qv::testing
