// A text print form of document type "D" as the print runner makes it in
// service mode: the saved record, the print definition's queries and its
// template under Docs give the file its caller names ("<formname>.txt" in
// the session folder here), byte for byte as the fixtures hold it, in the
// form and in the action service; the
// print's filler holds the record's values and its renderer resets the
// starting page number in the session folder.
#include <gtest/gtest.h>

#include "actions/uPrintDocs.h"
#include "output/uDocObject.h"
#include "database/uDbDialect.h"
#include "textdocuments/uTextPrintTestFixture.h"

namespace qv::testing {
namespace {

class TextPrintRunnerTest : public TextPrintTest {
 protected:
  void SetUp() override {
    TextPrintTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/provider");
    project->Load("../actions/prints");
    std::filesystem::create_directories(folder / "Docs");
  }
  // The print definition `name` of document type "D" over template `file`.
  void Definition(const std::string& name, const std::string& file, const std::string& props) {
    const std::string xml = "<root name=\"" + name + "\" doctype=\"D\" filename=\"" + file +
                            "\"><datasource><sql1>select seqno, descr, price, amount, bigno, ldate from tlines "
                            "where docno = :docno order by seqno</sql1></datasource><props>" +
                            props + "</props></root>";
    project->Raw().Execute("INSERT INTO printprops (name, caption, props, blobno) VALUES ('" + name + "', '" +
                           name + "', " + QuotedSqlText(GetParam(), xml) + ", 1)");
    std::ofstream(folder / "Docs" / file, std::ios::binary) << TextPrintFixture(file);
  }
};

TEST_P(TextPrintRunnerTest, AServiceTextPrintWritesTheFormsDocument) {
  LoadInvoice();
  Definition("invoice", "invoice.tpl", "linesperpage=66,");
  Definition("variants", "variants.tpl", "autosize=false,");
  struct Case {
    const char* service;
    const char* form;
    const char* expected;
  } cases[] = {
      {"NexoTStruct", "invoice", "invoice_print.txt"},
      {"NexoTStruct", "variants", "variants_form.txt"},
      {"NexoAction", "variants", "variants_action.txt"},
  };
  for (const Case& c : cases) {
    dbm->gf.CallService = c.service;
    TPrintDocs runner;
    runner.Qvp = provider.get();
    runner.parser = engine.get();
    runner.storedata = store.get();
    runner.validate = validator.get();
    runner.PrintDocForm(true, "", c.form, (folder / (std::string(c.form) + ".txt")).string());
    EXPECT_EQ(runner.PrintDocFormError, "") << c.form;
    std::string bytes;
    ASSERT_TRUE(ReadFileText((folder / (std::string(c.form) + ".txt")).string(), bytes)) << c.form;
    EXPECT_EQ(Visible(bytes), Visible(TextPrintFixture(c.expected))) << c.service << " " << c.form;
    std::filesystem::remove(folder / (std::string(c.form) + ".txt"));
    // The print data filled the filler's field list from the record, and
    // the renderer's end reset the starting page number.
    const Tprintdocument* filler = runner.TextPrintDocument();
    ASSERT_NE(filler, nullptr);
    std::string items, customer;
    for (const auto& r : filler->Fieldlist) {
      if (r->Fieldname == "item") items += std::to_string(r->rowno) + "=" + r->value + (r->singular ? "" : "g") + ";";
      if (r->Fieldname == "custname") customer = r->value;
    }
    EXPECT_EQ(items, "1=Peng;2=Ink \xE2\x82\xACg;3=Paperg;");
    EXPECT_EQ(customer, "Caf\xC3\xA9 Ren\xC3\xA9");
    std::string ini;
    ASSERT_TRUE(ReadFileText((folder / "DUNMERE5RM.INI").string(), ini));
    EXPECT_EQ(ini, "[dunmere5rm]\r\nstartingpageno=0\r\n");
    std::filesystem::remove(folder / "DUNMERE5RM.INI");
  }
  // A failure of the document is the print's failure, and no file is made.
  Definition("broken", "broken.tpl", "linesperpage=sixty,");
  TPrintDocs runner;
  runner.Qvp = provider.get();
  runner.storedata = store.get();
  runner.validate = validator.get();
  runner.PrintDocForm(true, "", "broken", "x");
  EXPECT_EQ(runner.PrintDocFormError, "'sixty' is not a valid integer value");
  EXPECT_FALSE(std::filesystem::exists(folder / "broken.txt"));
}

QV_ON_EVERY_ENGINE(TextPrintRunnerTest);

}  // namespace
}  // namespace qv::testing
