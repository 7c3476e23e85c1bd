// The action tests' scratch project with the print, job, user and message
// tables (testdata/actions/prints), the report-template tables and the sales-order form stored as a
// definition, with helpers to store print definitions, templates and
// records. Not safe for concurrent use.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "actions/uActionTestFixture.h"
#include "actions/uPrintDocs.h"
#include "base/uHex.h"
#include "database/uDbDialect.h"
#include "foundation/uCompress.h"
#include "foundation/uFileUtils.h"
#include "platform/word/WordPackage.h"

namespace qv::testing {

// The items of a list joined by "|".
inline std::string Joined(const TStringList& list) {
  std::string out;
  for (size_t i = 0; i < list.Count(); ++i) out += (i ? "|" : "") + list[i];
  return out;
}

class PrintTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../actions/prints");
    project->Load("../output/direro");  // the report-template tables
  }
  void TearDown() override {
    runner.reset();
    ActionTest::TearDown();
  }

  // A printprops definition `name` whose document element carries the
  // attributes and whose children are `children` (raw XML).
  void PrintForm(const std::string& name, const std::string& doctype, const std::string& filename,
                 const std::string& children = "") {
    const std::string xml = "<root name=\"" + name + "\" doctype=\"" + doctype + "\" filename=\"" +
                            filename + "\">" + children + "</root>";
    Exec("INSERT INTO printprops (name, caption, props, blobno) VALUES ('" + name + "', '" + name +
         "', " + Literal(xml) + ", 1)");
  }
  // The stored template of print form `name` of the sales-order form.
  void Template(const std::string& name, const std::string& text) {
    Exec("INSERT INTO prints (name, caption, sname, template, blobno) VALUES ('" + name + "', '" + name +
         "', 'tsorder', " + Literal(text) + ", 1)");
  }
  // The stored template of print form `name`: a .docx whose document is
  // one paragraph `text`.
  void DocxTemplate(const std::string& name, const std::string& text) {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
              "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p></w:body></w:document>");
    const std::string docx = InStartPath(name + ".template.docx");
    p.Save(docx);
    const std::string hex = HexText(FileText(docx), true);
    std::filesystem::remove(docx);
    Exec("INSERT INTO prints (name, caption, sname, template, blobno) VALUES ('" + name + "', '" + name +
         "', 'tsorder', " + (GetParam() == "postgre" ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'") + ", 1)");
  }
  // A report template `caption` linked to the sales-order form, none stored.
  void LinkedTemplate(const std::string& caption) {
    Exec("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES ('sorder', '" + caption + "', '', 'F')");
    Exec("INSERT INTO quvexreports VALUES ('" + caption + "')");
  }
  // A stored report template of the sales-order form, known as a template.
  void ReportTemplate(const std::string& caption) {
    using SqlType = qv::sql::ParamType;
    std::ifstream in(TestDataDir() + "/output/templates/order.fr3", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES (:c, :d, 1)",
                           {{"c", SqlType::Text, caption}, {"d", SqlType::Blob, TCompress::CompressStream(text)}});
    project->Raw().Execute("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES ('sorder', :c, '', 'F')",
                           {{"c", SqlType::Text, caption}});
    Exec("INSERT INTO quvexreports VALUES ('" + caption + "')");
  }
  // A PDF layout `name` with one text on its page.
  void PdfLayout(const std::string& name, const std::string& text = "Hello") {
    const std::string xml =
        "<root name=\"" + name + "\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
        "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"500\"><p1>"
        "<t name=\"t\" type=\"textbox\" top=\"0\" left=\"0\" width=\"200\" height=\"20\" "
        "bold=\"false\" italic=\"false\" constant=\"" + text + "\"/></p1></controls></page></root>";
    Exec("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('sorder', '" + name + "', '" +
         name + "', " + Literal(xml) + ", 1)");
  }
  // True when `path` is a PDF file.
  static bool IsPdf(const std::string& path) { return FileText(path).rfind("%PDF", 0) == 0; }
  // The sales-order form as a stored definition with its tables.
  void StoreSalesOrderForm() {
    project->Load("../transaction/sorder");
    std::ifstream in(qv::testing::TestDataDir() + "/transaction/sorder.xml");
    std::stringstream text;
    text << in.rdbuf();
    pugi::xml_document doc;
    doc.load_string(text.str().c_str());
    provider->SetStructure("tstructs", "sorder", "Sales order", doc, false);
  }
  // One sales order with one item row.
  void SalesOrder(int id, const std::string& docno) {
    Exec("INSERT INTO SORDERHDR (SORDERHDRID, DOCNO, TOTAL, CANCEL) VALUES (" + std::to_string(id) +
         ", '" + docno + "', 10, 'F')");
    Exec("INSERT INTO SORDERITEMS (SORDERITEMSID, SORDERHDRID, SORDERITEMSROW, ITEM, QTY, RATE) VALUES (" +
         std::to_string(id + 1) + ", " + std::to_string(id) + ", 1, 'pen', 2, 5)");
  }
  // A runner over the test's provider and the engine's core parser.
  TPrintDocs& Runner() {
    runner = std::make_unique<TPrintDocs>();
    runner->Qvp = provider.get();
    runner->parser = engine->CoreParser;
    return *runner;
  }
  std::string InStartPath(const std::string& name) const { return JoinPath(startPath.string(), name); }
  std::string Literal(const std::string& text) const { return QuotedSqlText(GetParam(), text); }
  static std::string FileText(const std::string& path) {
    std::string text;
    return ReadFileText(path, text) ? text : "<missing>";
  }

  std::unique_ptr<TPrintDocs> runner;
};

}  // namespace qv::testing
