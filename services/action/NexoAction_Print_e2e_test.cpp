// The print and document operations end to end: qvhost serving the action
// service on every test engine, the order form fsord with its PDF layouts,
// print forms (text and Word) and report templates stored in the project,
// every produced file read back from the session folder (pdftotext; unzip
// for Word documents).
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/uHex.h"
#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "foundation/uCompress.h"
#include "foundation/uFileClaim.h"
#include "foundation/uFileUtils.h"
#include "pdfprint/uPDFPrintTestSupport.h"
#include "platform/word/WordPackage.h"
#include "services/action/ActionHostTest.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using SqlType = qv::sql::ParamType;

class PrintE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/prints");
    project->Load("../output/direro");
  }
  std::string Literal(const std::string& text) const { return QuotedSqlText(GetParam(), text); }
  // A PDF layout of fsord with one text box: the field or the constant.
  void PdfLayout(const std::string& name, const std::string& control, const std::string& form = "fsord") {
    const std::string xml =
        "<root name=\"" + name + "\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
        "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"500\"><p1>"
        "<t name=\"t\" type=\"textbox\" top=\"0\" left=\"0\" width=\"200\" height=\"20\" bold=\"false\" "
        "italic=\"false\" " + control + "/></p1></controls></page></root>";
    Exec("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('" + form + "', '" + name + "', '" + name +
         "', " + Literal(xml) + ", 1)");
  }
  void PrintForm(const std::string& name, const std::string& doctype, const std::string& filename) {
    const std::string xml = "<root name=\"" + name + "\" doctype=\"" + doctype + "\" filename=\"" + filename + "\"/>";
    Exec("INSERT INTO printprops (name, caption, props, blobno) VALUES ('" + name + "', '" + name + "', " +
         Literal(xml) + ", 1)");
  }
  void Template(const std::string& name, const std::string& caption, const std::string& bytes,
                const std::string& form = "fsord") {
    const std::string hex = HexText(bytes, true);
    Exec("INSERT INTO prints (name, caption, sname, template, blobno) VALUES ('" + name + "', '" + caption +
         "', 't" + form + "', " + (GetParam() == "postgre" ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'") + ", 1)");
  }
  // A Word template whose document is one paragraph `text`.
  void DocxTemplate(const std::string& name, const std::string& text, const std::string& form = "fsord") {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
              "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p></w:body></w:document>");
    const std::string docx = folder + "/" + name + ".template.docx";
    p.Save(docx);
    Template(name, name, Text(docx), form);
    fs::remove(docx);
  }
  // A report template of fsord whose memo named docno shows the field;
  // `views` stand in its title beside the memo.
  void ReportTemplate(const std::string& caption, const std::string& output, const std::string& form = "fsord",
                      const std::string& views = "") {
    const std::string fr3 =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Name=\"Report\"><TfrxReportPage Name=\"Page1\" "
        "PaperWidth=\"210\" PaperHeight=\"297\"><TfrxReportTitle Name=\"Title\" Height=\"40\"><TfrxMemoView "
        "Name=\"docno\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"no number\"/>" + views +
        "</TfrxReportTitle>"
        "<TfrxPageFooter Name=\"Foot\" Height=\"20\"><TfrxMemoView Name=\"foot\" Left=\"0\" Top=\"0\" Width=\"300\" "
        "Height=\"18\" Text=\"Template " + caption + "\"/></TfrxPageFooter></TfrxReportPage></TfrxReport>";
    project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES (:c, :d, 1)",
                           {{"c", SqlType::Text, caption}, {"d", SqlType::Blob, TCompress::CompressStream(fr3)}});
    project->Raw().Execute("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES (:f, :c, :o, 'F')",
                           {{"f", SqlType::Text, form}, {"c", SqlType::Text, caption}, {"o", SqlType::Text, output}});
    Exec("INSERT INTO quvexreports VALUES ('" + caption + "')");
  }
  // The report sales, whose rows are fsord's, with its action nodes.
  void StoreSalesReport(const std::string& actions = "") {
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    pugi::xml_document report;
    const std::string xml = "<root><sales cat=\"iview\"><a1>sales</a1><a3>fsord</a3></sales>" +
                            (actions.empty() ? "" : "<actions>" + actions + "</actions>") + "</root>";
    ASSERT_TRUE(report.load_string(xml.c_str())) << xml;
    provider.SetStructure("iviews", "sales", "Sales", report, false);
  }
  // The report sales with print actions on its rows (a PDF layout L1, the
  // report template Order and the Word print form inv.docx of all selected
  // rows; L1 of the current row) and `more` action nodes.
  void StorePrintingSalesReport(const std::string& more = "") {
    const auto action = [](const std::string& name, const std::string& apply, const std::string& task,
                           const std::string& params) {
      return "<" + name + " localnum=\"1\"" + apply + "><s1 op=\"5\" id=\"1\" task=\"" + task + "\"><p op=\"7\">" +
             params + "</p></s1></" + name + ">";
    };
    const std::string all = " apply=\"All Selected Rows\"";
    StoreSalesReport(
        action("pdfall", all, "pdf",
               "<pdfformlist>L1</pdfformlist><pdffilename>rows</pdffilename><showpdf>t</showpdf>") +
        action("reportall", all, "pdf", "<source>fastreport</source><pdfformlist>Order</pdfformlist>"
                                        "<pdffilename>tmpl</pdffilename>") +
        action("wordall", all, "print form", "<printformlist>inv.docx</printformlist>") +
        action("pdfrow", "", "pdf", "<pdfformlist>L1</pdfformlist><pdffilename>row</pdffilename><showpdf>t</showpdf>") +
        more);
  }
  static std::string Text(const std::string& path) {
    std::string text;
    return ReadFileText(path, text) ? text : "<missing>";
  }
  // The session folder's file `name` (in it, else in a folder of its own;
  // the print templates under Docs are not documents); "" when none.
  std::string Produced(const std::string& name) {
    const fs::path session = fs::path(folder) / "Quvex" / "fs1";
    if (fs::is_regular_file(session / name)) return (session / name).string();
    if (!fs::is_directory(session)) return "";
    for (const auto& e : fs::recursive_directory_iterator(session))
      if (e.is_regular_file() && e.path().filename() == name && *fs::relative(e.path(), session).begin() != "Docs")
        return e.path().string();
    return "";
  }
  std::string PdfText(const std::string& name) {
    const std::string path = Produced(name);
    return path.empty() ? "<no file " + name + ">" : PageText(path);
  }
  void RemoveProduced(const std::string& name) {
    for (std::string path = Produced(name); !path.empty(); path = Produced(name)) fs::remove(path);
  }
  static std::string OpenFile(const std::string& file) {
    return "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"" + file + "\"}]}";
  }
  // The error form of `text`, its backslashes escaped as JSON escapes them.
  static std::string Error(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "{\"error\":[{\"msg\":\"" + escaped + "\"}]}";
  }
  std::string Pdf(const std::string& attributes) {
    return Body(Call("CreatePDF", {{"xml", Request("transid=\"fsord\" " + attributes)}}));
  }
};

TEST_P(PrintE2E, CreatePDFRendersTheLayoutsInTurnIntoOneFileOfTheSessionFolder) {
  PdfLayout("L1", "field=\"docno\"");
  PdfLayout("L2", "constant=\"Second layout\"");
  EXPECT_EQ(Pdf("recordid=\"101\" formname=\"L1\" filename=\"inv.pdf\""), OpenFile("inv.pdf"));
  EXPECT_NE(PdfText("inv.pdf").find("A-1"), std::string::npos) << PdfText("inv.pdf");
  // Each layout renders into the same file, the last one standing; an
  // empty item ends the list.
  EXPECT_EQ(Pdf("recordid=\"101\" formname=\"L1,L2\" filename=\"two.pdf\""), OpenFile("two.pdf"));
  EXPECT_NE(PdfText("two.pdf").find("Second layout"), std::string::npos) << PdfText("two.pdf");
  EXPECT_EQ(Pdf("recordid=\"102\" formname=\"L1,,L2\" filename=\"cut.pdf\""), OpenFile("cut.pdf"));
  EXPECT_NE(PdfText("cut.pdf").find("B'2"), std::string::npos) << PdfText("cut.pdf");
  EXPECT_EQ(PdfText("cut.pdf").find("Second layout"), std::string::npos);
  // No saved record: the layout prints with empty values.
  EXPECT_EQ(Pdf("recordid=\"0\" formname=\"L2,L1\" filename=\"none.pdf\""), OpenFile("none.pdf"));
  EXPECT_EQ(PdfText("none.pdf").find("A-1"), std::string::npos);
  EXPECT_EQ(Pdf("recordid=\"101\" formname=\"L1,nosuch\" filename=\"x.pdf\""), Error("PDF Document not found."));
}

TEST_P(PrintE2E, CreatePDFHidesAZeroLabelAndPrintsOtherTextsAsTheyStand) {
  struct Case {
    std::string control, shown;  // shown "" : the page carries no text
  } cases[] = {
      {"al=\"right\" constant=\"0\"", ""},
      {"al=\"center\" constant=\".00\"", ""},
      {"al=\"right\" constant=\"0.00\"", "0.00"},
      {"constant=\"0\"", "0"},
      {"al=\"right\" constant=\"Total {docno}\"", "Total A-1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Z" + std::to_string(++n);
    PdfLayout(name, c.control);
    EXPECT_EQ(Pdf("recordid=\"101\" formname=\"" + name + "\" filename=\"" + name + ".pdf\""), OpenFile(name + ".pdf"));
    std::string text = PdfText(name + ".pdf");
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch); }), text.end());
    std::string shown = c.shown;
    shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
    EXPECT_EQ(text, shown) << c.control;
  }
}

TEST_P(PrintE2E, FileNamesAreRefusedUnlessPlainNamesInTheSessionFolder) {
  PdfLayout("L1", "field=\"docno\"");
  ReportTemplate("Order", "pdf");
  PrintForm("slip", "D", "slip.txt");
  for (const std::string& name : {std::string("../out.pdf"), std::string("sub/out.pdf"), std::string("..\\out.pdf"),
                                  std::string("c:out.pdf"), std::string("/tmp/out.pdf"), std::string(".."),
                                  std::string("")}) {
    EXPECT_EQ(Pdf("recordid=\"101\" formname=\"L1\" filename=\"" + name + "\""),
              Error("The file name '" + name + "' is not a plain file name"))
        << name;
    if (name.empty()) continue;  // a report template names its own file (below)
    EXPECT_EQ(Body(Call("CreateFastreport", {{"S", Request("transid=\"fsord\" recordid=\"101\" formname=\"Order\" "
                                                           "filename=\"" + name + "\"")},
                                             {"sxml", ""}})),
              Error("The file name '" + name + "' is not a plain file name"))
        << name;
    EXPECT_EQ(Body(Call("CreatePrintForm",
                        {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"" + name + "\"")}})),
              Error("The print form name '" + name + "' is not a plain file name"))
        << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(folder) / "out.pdf"));
  EXPECT_FALSE(fs::exists("/tmp/out.pdf"));
  // A blank print form name names no print form at all.
  EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"\"")}})),
            Error("The print form name '' is not a plain file name"));
  // A blank report file name takes the template's own name.
  for (const std::string& blank : {std::string(""), std::string("  ")}) {
    RemoveProduced("order.pdf");
    EXPECT_EQ(Body(Call("CreateFastreport", {{"S", Request("transid=\"fsord\" recordid=\"101\" formname=\"Order\" "
                                                           "filename=\"" + blank + "\"")},
                                             {"sxml", ""}})),
              OpenFile("order.pdf"))
        << "'" << blank << "'";
    EXPECT_NE(PdfText("order.pdf").find("A-1"), std::string::npos) << PdfText("order.pdf");
  }
}

// A template or print form name too long for a file name is refused with
// a clear message that shows no server path.
// A print form name that holds two dots is a plain file name on the text
// road as on the Word road: each prints, its template written once, into
// the file the answer names (the name's last dot begins its extension).
TEST_P(PrintE2E, APrintFormNameHoldingTwoDotsPrintsOnTheTextAndWordRoadsAlike) {
  for (const std::string& name : {std::string("a..b"), std::string("v1..2")}) {
    SCOPED_TRACE(name);
    PrintForm(name, "D", name + ".txt");
    Template(name, name, "<rh>\nForm " + name + " of {docno     }\n</rh>\n");
    EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"" + name + "\"")}})),
              OpenFile(name));
    const std::string file = Produced(name);
    EXPECT_NE((file.empty() ? std::string() : Text(file)).find("Form " + name + " of A-1"), std::string::npos);
  }
  PrintForm("w..x.docx", "M", "w..x.docx");
  DocxTemplate("w..x.docx", "Invoice ~docno");
  EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"w..x.docx\"")}})),
            OpenFile("w..x.docx"));
  EXPECT_FALSE(Produced("w..x.docx").empty());
}

TEST_P(PrintE2E, ANameTooLongForAFileIsRefusedWithoutAPath) {
  PdfLayout("L1", "field=\"docno\"");
  ReportTemplate("Order", "pdf");
  const std::string name(300, 'n');
  // Print forms whose template file names are that long.
  PrintForm("longw.docx", "M", std::string(300, 'L') + ".docx");
  DocxTemplate("longw.docx", "Invoice ~docno");
  PrintForm("longt", "D", std::string(300, 'T') + ".txt");
  const std::pair<std::string, std::string> calls[] = {
      {"CreatePrintForm of a Word form",
       Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"longw.docx\"")}}))},
      {"CreatePrintForm of a text form",
       Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"longt\"")}}))},
      {"CreatePrintForm", Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" "
                                                                        "formname=\"" + name + "\"")}}))},
      {"CreateFastreport", Body(Call("CreateFastreport", {{"S", Request("transid=\"fsord\" recordid=\"101\" "
                                                                          "formname=\"" + name + "\" filename=\"n\"")},
                                                          {"sxml", ""}}))},
      {"CreatePDF", Pdf("recordid=\"101\" formname=\"L1\" filename=\"" + name + ".pdf\"")},
  };
  const std::string expected[] = {
      Error("The print template file name is longer than 255 bytes"),
      Error("The print template file name is longer than 255 bytes"),
      Error("The print form name is longer than 255 bytes"),
      Error(" Document not found."),
      Error("The file name is longer than 255 bytes"),
  };
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i].second, expected[i]) << calls[i].first;
}

TEST_P(PrintE2E, CreatePrintFormPrintsATextAndAWordPrintForm) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     } for {custcity    }\n</rh>\n");
  const std::string slip =
      Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"slip\"")}}));
  EXPECT_EQ(slip, OpenFile("slip"));
  const std::string text = Produced("slip.txt").empty() ? "<none>" : Text(Produced("slip.txt"));
  // Each field fills its section's width.
  EXPECT_NE(text.find("Order A-1          for Pune"), std::string::npos) << text;

  // A name with an extension is a file to keep, not a print on the server.
  PrintForm("inv.docx", "M", "inv.docx");
  DocxTemplate("inv.docx", "Invoice ~docno");
  const std::string word = Body(
      Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"102\" formname=\"inv.docx\"")}}));
  EXPECT_EQ(word, OpenFile("inv.docx"));
  const std::string docx = Produced("inv.docx");
  ASSERT_FALSE(docx.empty());
  const std::string document = RunTool("unzip -p '" + docx + "' word/document.xml");
  EXPECT_NE(document.find(">Invoice </w:t>"), std::string::npos) << document;
  EXPECT_NE(document.find(">B'2</w:t>"), std::string::npos) << document;
  // The print runner takes the record id as a number only.
  EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"1x\" formname=\"slip\"")}})),
            Error("'1x' is not a valid floating point value"));
}

// A text print runs each query of its print form once: a sequence's next
// value prints 1 (it printed 2, its query having run for the print data
// too).
TEST_P(PrintE2E, ATextPrintRunsItsQueriesOnce) {
  const bool pg = GetParam() == "postgre";
  Exec("create sequence qv_print_runs");
  const std::string next = pg ? "nextval('qv_print_runs')" : "nextval(qv_print_runs)";
  const std::string xml = "<root name=\"runs\" doctype=\"D\" filename=\"runs.txt\"><datasource><sql1>select " + next +
                          " as n</sql1></datasource></root>";
  Exec("INSERT INTO printprops (name, caption, props, blobno) VALUES ('runs', 'runs', " + Literal(xml) + ", 1)");
  Template("runs", "runs",
           "<rh>\nOrder {docno     }\n</rh>\n<table source=sql1 name=runs>\n<td>\nRun {n   }\n</td>\n</table>\n");
  EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"runs\"")}})),
            OpenFile("runs"));
  const std::string text = Produced("runs.txt").empty() ? "<none>" : Text(Produced("runs.txt"));
  EXPECT_NE(text.find("Run 1"), std::string::npos) << text;
}

// Text print forms whose templates share a file name each print their own,
// and a template stored anew prints at once.
TEST_P(PrintE2E, TextPrintFormsPrintTheirOwnTemplateAsItIsStoredNow) {
  PrintForm("tpa", "D", "sharedt.txt");
  PrintForm("tpb", "D", "sharedt.txt");
  Template("tpa", "tpa", "<rh>\nText form A {docno     }\n</rh>\n");
  Template("tpb", "tpb", "<rh>\nText form B {docno     }\n</rh>\n");
  auto print = [&](const std::string& form) {
    EXPECT_EQ(Body(Call("CreatePrintForm",
                        {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"" + form + "\"")}})),
              OpenFile(form));
    const std::string file = Produced(form + ".txt");
    return file.empty() ? std::string("<none>") : Text(file);
  };
  EXPECT_NE(print("tpa").find("Text form A A-1"), std::string::npos);
  const std::string b = print("tpb");
  EXPECT_NE(b.find("Text form B A-1"), std::string::npos) << b;
  EXPECT_EQ(b.find("Text form A"), std::string::npos) << b;
  Exec("DELETE FROM prints WHERE name = 'tpa'");
  Template("tpa", "tpa", "<rh>\nChanged form A {docno     }\n</rh>\n");
  const std::string changed = print("tpa");
  EXPECT_NE(changed.find("Changed form A A-1"), std::string::npos) << changed;
}

// A print form, PDF layout or report template of another form is not
// printed over the request form's record, whatever the name: each is
// looked up among the request form's own.
TEST_P(PrintE2E, APrintOfAnotherFormIsNotPrintedOverTheRequestFormsRecord) {
  PrintForm("othw.docx", "M", "othw.docx");
  DocxTemplate("othw.docx", "Salary ~docno", "fdord");
  PdfLayout("othp", "constant=\"Salary sheet\"", "fdord");
  // The request form's own layout captioned as the other's is named.
  PdfLayout("ownp", "constant=\"Own sheet\"");
  Exec("update pdfprops set caption = 'othp' where name = 'ownp'");
  ReportTemplate("Othr", "pdf", "fdord");
  struct Case {
    std::string operation, param, attributes, answer;
  } cases[] = {
      {"CreatePrintForm", "xml", "formname=\"othw.docx\"", Error("Print Document Not Found.")},
      {"CreatePDF", "xml", "formname=\"othp\" filename=\"p.pdf\"", Error("PDF Document not found.")},
      {"CreateFastreport", "S", "formname=\"othr.pdf\" filename=\"r\"", Error("PDF Document not found.")},
      {"CreateFastreport", "S", "formname=\"Othr\" filename=\"r\"", Error(" Document not found.")},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> params = {
        {c.param, Request("transid=\"fsord\" recordid=\"102\" " + c.attributes)}};
    if (c.operation == "CreateFastreport") params.emplace_back("sxml", "");
    EXPECT_EQ(Body(Call(c.operation, params)), c.answer) << c.operation << " " << c.attributes;
  }
  for (const char* file : {"othw.docx", "p.pdf", "r.pdf", "othr.pdf"}) EXPECT_EQ(Produced(file), "") << file;
  // The same names print as prints of their own form.
  PrintForm("ownw.docx", "M", "ownw.docx");
  DocxTemplate("ownw.docx", "Order ~docno");
  EXPECT_EQ(Body(Call("CreatePrintForm",
                      {{"xml", Request("transid=\"fsord\" recordid=\"102\" formname=\"ownw.docx\"")}})),
            OpenFile("ownw.docx"));
}

// A bar code that cannot hold its text refuses the report, naming the text
// once (a text written in the design was named twice: as designed and as
// filled).
TEST_P(PrintE2E, ABarCodeRefusalNamesItsTextOnce) {
  const std::string text(3000, 'q');
  ReportTemplate("Coded", "pdf", "fsord",
                 "<TfrxBarcode2DView Name=\"qr\" Left=\"0\" Top=\"20\" Width=\"100\" Height=\"100\" "
                 "BarType=\"bcCodeQR\" Text=\"" + text + "\"/>");
  const std::string answer = Body(Call(
      "CreateFastreport",
      {{"S", Request("transid=\"fsord\" recordid=\"101\" formname=\"coded.pdf\" filename=\"c\"")}, {"sxml", ""}}));
  EXPECT_NE(answer.find("The bar code qr cannot print '" + text + "': "), std::string::npos) << answer.size();
  EXPECT_LT(answer.size(), text.size() + 400);
  EXPECT_EQ(Produced("c.pdf"), "");
}

TEST_P(PrintE2E, CreateFastreportRendersStoredTemplatesForASavedRecordOrTheClientsValues) {
  ReportTemplate("Order", "pdf");
  ReportTemplate("Letter", "docx");
  const auto report = [&](const std::string& attributes, const std::string& children = "") {
    return Body(Call("CreateFastreport",
                     {{"S", Request("transid=\"fsord\" " + attributes, children)}, {"sxml", ""}}));
  };
  EXPECT_EQ(report("recordid=\"101\" formname=\"order.pdf\" filename=\"ord\""), OpenFile("ord.pdf"));
  EXPECT_NE(PdfText("ord.pdf").find("A-1"), std::string::npos) << PdfText("ord.pdf");
  EXPECT_NE(PdfText("ord.pdf").find("Template Order"), std::string::npos);
  // An unsaved record: the values the client sends.
  RemoveProduced("ord.pdf");
  EXPECT_EQ(report("recordid=\"0\" formname=\"Order\" filename=\"ord\"", "<docno>Z-9</docno>"), OpenFile("ord.pdf"));
  EXPECT_NE(PdfText("ord.pdf").find("Z-9"), std::string::npos) << PdfText("ord.pdf");
  // A Word output, read back from its package.
  EXPECT_EQ(report("recordid=\"102\" formname=\"letter\" filename=\"let\""), OpenFile("let.docx"));
  const std::string docx = Produced("let.docx");
  ASSERT_FALSE(docx.empty());
  EXPECT_NE(RunTool("unzip -p '" + docx + "' word/document.xml").find("B'2"), std::string::npos);
  // A workbook output, every part of its package read.
  ReportTemplate("Sheet", "xlsx");
  EXPECT_EQ(report("recordid=\"101\" formname=\"sheet\" filename=\"sh\""), OpenFile("sh.xlsx"));
  const std::string xlsx = Produced("sh.xlsx");
  ASSERT_FALSE(xlsx.empty());
  EXPECT_NE(RunTool("unzip -p '" + xlsx + "'").find("A-1"), std::string::npos);
  // A name without a template, with and without its type word.
  EXPECT_EQ(report("recordid=\"101\" formname=\"nosuch.pdf\" filename=\"n\""), Error("PDF Document not found."));
  EXPECT_EQ(report("recordid=\"101\" formname=\"Order,nosuch.xlsx\" filename=\"n\""),
            Error("Excel Document not found."));
  EXPECT_EQ(report("recordid=\"101\" formname=\"nosuch\" filename=\"n\""), Error(" Document not found."));
  EXPECT_EQ(Body(Call("CreateFastreport",
                      {{"S", Request("transid=\"\" recordid=\"101\" formname=\"Order\" filename=\"n\"")}, {"sxml", ""}})),
            Error("Structure Name not defined for this action"));
}

// pdftotext's text without the direction marks it puts around right-to-left
// text and without the blanks and breaks of its layout at either end.
std::string ShownText(std::string text) {
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  const size_t first = text.find_first_not_of(" \n\f");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \n\f") - first + 1);
}

// Arabic joins and runs right to left, Devanagari reorders its vowel signs:
// the PDF of a layout and of a report template give their texts back in
// the order they were written, from glyphs of fonts that have the letters.
TEST_P(PrintE2E, LayoutsAndTemplatesShapeArabicAndDevanagari) {
  const std::string arabic = "فاتورة العميل", hindi = "ग्राहक का बिल";
  const std::pair<std::string, std::string> layouts[] = {{"AR", arabic}, {"HI", hindi}};
  const auto fonts = [&](const std::string& file) { return RunTool("pdffonts '" + Produced(file) + "'"); };
  const auto face = [](const std::string& name) { return name == "AR" ? "NotoSansArabic" : "NotoSansDevanagari"; };
  for (const auto& [name, text] : layouts) {
    PdfLayout(name, "constant=\"" + text + "\"");
    EXPECT_EQ(Pdf("recordid=\"101\" formname=\"" + name + "\" filename=\"" + name + ".pdf\""), OpenFile(name + ".pdf"));
    EXPECT_EQ(ShownText(PdfText(name + ".pdf")), text) << name;
    EXPECT_NE(fonts(name + ".pdf").find(face(name)), std::string::npos) << fonts(name + ".pdf");
  }
  ReportTemplate("Order", "pdf");
  for (const auto& [name, text] : layouts) {
    const std::string file = "t" + name;
    EXPECT_EQ(Body(Call("CreateFastreport", {{"S", Request("transid=\"fsord\" recordid=\"0\" formname=\"Order\" filename=\"" + file + "\"",
                                                           "<docno>" + text + "</docno>")},
                                             {"sxml", ""}})),
              OpenFile(file + ".pdf"));
    EXPECT_NE(ShownText(PdfText(file + ".pdf")).find(text), std::string::npos) << PdfText(file + ".pdf");
    EXPECT_NE(fonts(file + ".pdf").find(face(name)), std::string::npos) << fonts(file + ".pdf");
  }
}

TEST_P(PrintE2E, GetPrintDocListListsTheFormsDocumentsAlsoForAReportOnIt) {
  PrintForm("inv", "M", "inv.docx");
  DocxTemplate("inv", "Invoice");
  ReportTemplate("Letter", "docx");
  ReportTemplate("Order", "pdf");
  const std::string expected =
      "<root><transid>fsord</transid><inv source=\"doc\">inv</inv>"
      "<Letter.docx source=\"fastreport\">Letter.docx</Letter.docx></root>";
  const auto list = [&](const std::string& stype, const std::string& sname) {
    pugi::xml_document doc;
    const std::string answer = Call("GetPrintDocList", {{"S", Request("stype=\"" + stype + "\" sname=\"" + sname + "\"")}});
    if (!doc.load_string(answer.c_str())) return "<not xml: " + answer + ">";
    // The issued key is the root's attribute.
    EXPECT_FALSE(std::string(doc.document_element().attribute("appsessionkey").value()).empty()) << answer;
    doc.document_element().remove_attribute("appsessionkey");
    std::ostringstream text;
    doc.document_element().print(text, "", pugi::format_raw);
    return text.str();
  };
  EXPECT_EQ(list("tstructs", "fsord"), expected);
  StoreSalesReport();
  EXPECT_EQ(list("IViews", "sales"), expected);
  // A report without a stored definition lists for no form.
  EXPECT_EQ(list("iviews", "nosuch"), "<root><transid/></root>");
}

// A record's documents are made, and a form's listed, only for a user who
// may open the record as DoFormLoad opens it: the stranger's role reaches
// no form, the clerk's letter hides orders over 1000 (A-1, not B'2), and a
// report's grant does not reach the documents of its form.
TEST_P(PrintE2E, DocumentsAreMadeAndListedOnlyForUsersWhoMayOpenTheRecord) {
  PdfLayout("L1", "field=\"docno\"");
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     }\n</rh>\n");
  ReportTemplate("Order", "pdf");
  StoreSalesReport();
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  // The stranger's role is granted the report, not its form.
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('guest', 'sales', 'i', '<root></root>', 1)");
  const std::string noForm = "User does not have access to this structure...";
  const std::string hidden = "Access denied for this transaction";
  // Whether session `session`'s folder holds a file `name`, at any depth.
  const auto made = [&](const std::string& session, const std::string& name) {
    const fs::path dir = fs::path(folder) / "Quvex" / session;
    if (fs::is_directory(dir))
      for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename() == name) return true;
    return false;
  };
  struct Operation {
    std::string name, param, attributes, file;
  } operations[] = {
      {"CreatePDF", "xml", "formname=\"L1\" filename=\"doc.pdf\"", "doc.pdf"},
      {"CreatePrintForm", "xml", "formname=\"slip\"", "slip.txt"},
      {"CreateFastreport", "S", "formname=\"Order\" filename=\"rep\"", "rep.pdf"},
  };
  struct User {
    std::string session, recordid, refusal, shown;
  } users[] = {
      {"fs3", "101", noForm, ""},
      {"fs3", "0", noForm, ""},
      {"fs2", "101", hidden, ""},
      {"fs2", "102", "", "B'2"},
      {"fs1", "101", "", "A-1"},
  };
  for (const User& u : users) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(op.name + " of " + u.recordid + " by " + u.session);
      const fs::path dir = fs::path(folder) / "Quvex" / u.session;
      std::error_code ec;
      fs::remove_all(dir, ec);
      std::vector<std::pair<std::string, std::string>> params = {
          {op.param, Request("transid=\"fsord\" recordid=\"" + u.recordid + "\" " + op.attributes, "", u.session)}};
      if (op.name == "CreateFastreport") params.emplace_back("sxml", "");
      const std::string answer = Body(Call(op.name, params));
      if (!u.refusal.empty()) {
        EXPECT_EQ(answer, Error(u.refusal));
        EXPECT_FALSE(made(u.session, op.file));
        continue;
      }
      EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
      ASSERT_TRUE(made(u.session, op.file));
      if (!op.file.ends_with(".pdf")) continue;
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename() != op.file) continue;
        EXPECT_NE(PageText(e.path().string()).find(u.shown), std::string::npos) << e.path();
      }
    }
  }
  // The list of the form's documents, asked for the form or for a report on it.
  const auto list = [&](const std::string& stype, const std::string& sname, const std::string& session) {
    const std::string answer =
        Call("GetPrintDocList", {{"S", Request("stype=\"" + stype + "\" sname=\"" + sname + "\"", "", session)}});
    return answer.starts_with("<error>") ? answer : std::string("listed");
  };
  struct Listing {
    std::string stype, sname, session, answer;
  } listings[] = {
      {"tstructs", "fsord", "fs3", "<error>" + noForm + "</error>"},
      {"iviews", "sales", "fs3", "<error>" + noForm + "</error>"},
      {"iviews", "nosuch", "fs3", "<error>User does not have access to this report...</error>"},
      {"tstructs", "fsord", "fs2", "listed"},
      {"iviews", "sales", "fs1", "listed"},
  };
  for (const Listing& l : listings)
    EXPECT_EQ(list(l.stype, l.sname, l.session), l.answer) << l.stype << " " << l.sname << " by " << l.session;
}

// A report's action on the rows of its form loads each row's record by id:
// its print tasks (a PDF layout, a report template, a Word print of all
// selected rows, a PDF of the current row) print, and its row actions run,
// only on records the user's letter lets him view. The clerk's letter hides
// A-1 (over 1000), not B'2; the administrator prints both. A refused call
// leaves no document holding A-1; a row action has run on the rows before
// the hidden one, as the row loop keeps what a row did on any failure.
TEST_P(PrintE2E, AReportsActionsPrintAndRunOnlyOnRecordsTheUserMayView) {
  PdfLayout("L1", "field=\"docno\"");
  ReportTemplate("Order", "pdf");
  PrintForm("inv.docx", "M", "inv.docx");
  DocxTemplate("inv.docx", "Invoice ~docno");
  Exec("create table rowlog (v varchar(20))");
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'sales', 'i', '<root></root>', 1)");
  StorePrintingSalesReport(
      "<logrow localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"scripts\"><p op=\"7\"><script><l0>x := firesql(q1, "
      "{insert into rowlog (v) values ('ran')})</l0></script></p></s1></logrow>");
  // The text of every document of the session's folder, by file name.
  const auto documents = [&](const std::string& session) {
    std::map<std::string, std::string> texts;
    const fs::path dir = fs::path(folder) / "Quvex" / session;
    if (!fs::is_directory(dir)) return texts;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || *fs::relative(e.path(), dir).begin() == "Docs") continue;
      if (name.ends_with(".pdf")) texts[name] = PageText(e.path().string());
      else if (name.ends_with(".docx")) texts[name] = RunTool("unzip -p '" + e.path().string() + "' word/document.xml");
    }
    return texts;
  };
  struct Action {
    std::string name, file;
    bool eachRow;  // the action runs once per row: its document holds the last row
  } actions[] = {
      {"pdfall", "rows.pdf", false}, {"reportall", "tmpl.pdf", false}, {"wordall", "inv.docx", false},
      {"pdfrow", "row.pdf", true},   {"logrow", "", true},
  };
  struct Run {
    std::string session;
    std::vector<std::string> ids;
    bool refused;
    int rowsRun;  // the rows a row action runs on
  } runs[] = {
      {"fs2", {"101"}, true, 0},
      {"fs2", {"102"}, false, 1},
      {"fs2", {"102", "101"}, true, 1},
      {"fs1", {"101"}, false, 1},
      {"fs1", {"101", "102"}, false, 2},
  };
  const std::map<std::string, std::string> docno = {{"101", "A-1"}, {"102", "B'2"}};
  int logged = 0;
  for (const Action& a : actions) {
    for (const Run& r : runs) {
      std::string rows;
      for (const std::string& id : r.ids) rows += "<row><recordid>" + id + "</recordid></row>";
      SCOPED_TRACE(a.name + " on " + rows + " by " + r.session);
      std::error_code ec;
      fs::remove_all(fs::path(folder) / "Quvex" / r.session, ec);
      const std::string answer = Body(Call(
          "RemoteDoAction",
          {{"S", Request("stype=\"iviews\" sname=\"sales\" actname=\"" + a.name + "\"", "<varlist>" + rows + "</varlist>",
                         r.session)},
           {"sxml", ""}}));
      const std::map<std::string, std::string> made = documents(r.session);
      if (r.refused) {
        EXPECT_NE(answer.find("\"msg\":\"Access denied for this transaction\""), std::string::npos) << answer;
        EXPECT_EQ(answer.find("openfile"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
        for (const auto& [name, text] : made) EXPECT_EQ(text.find("A-1"), std::string::npos) << name;
      } else {
        EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
        if (!a.file.empty()) {
          ASSERT_TRUE(made.count(a.file)) << answer;
          const std::string& text = made.at(a.file);
          for (size_t i = a.eachRow ? r.ids.size() - 1 : 0; i < r.ids.size(); ++i)
            EXPECT_NE(text.find(docno.at(r.ids[i])), std::string::npos) << text;
        }
      }
      if (a.name == "logrow") logged += r.rowsRun;
      EXPECT_EQ(Value("select count(*) from rowlog"), std::to_string(logged));
    }
  }
}

// The record a form action's or a save's values name (qvp_recid1) joins
// them only where the user's letter lets him view it, whatever record the
// request's recordid names: the clerk's PDF task, Word and text print forms
// and a script reading a value the request leaves out refuse A-1 (over
// 1000, hidden) as its load does, and so do his action's save task and
// SaveData; nothing of A-1 is printed, logged or stored. A print task
// prints the record as the request sends it with the stored values it
// leaves out (the city): B'2 for the clerk, A-1 for the administrator.
TEST_P(PrintE2E, ARecordARequestNamesIsJoinedPrintedAndSavedOnlyWhereItsUserMayViewIt) {
  PdfLayout("L1", "field=\"custcity\"");
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     } for {custcity    }\n</rh>\n");
  PrintForm("inv1f.docx", "M", "inv1f.docx");
  DocxTemplate("inv1f.docx", "Invoice ~docno for ~custcity");
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  Exec("create table joinlog (v varchar(40))");
  const auto task = [](const std::string& name, const std::string& kind, const std::string& params) {
    return "<" + name + " localnum=\"1\" breakonerror=\"yes\"><s1 op=\"5\" id=\"1\" task=\"" + kind + "\"><p op=\"7\">" +
           params + "</p></s1></" + name + ">";
  };
  StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
    xml.insert(xml.find("</actions>"),
               task("pdfit", "pdf", "<pdfformlist>L1</pdfformlist><pdffilename>doc</pdffilename>") +
                   task("wordit", "print form", "<printformlist>inv1f.docx</printformlist>") +
                   task("textit", "print form", "<printformlist>slip</printformlist>") +
                   task("logit", "scripts",
                        "<script><l0>seen := getvalue({custcity}, 1)</l0><l1>x := firesql(q1, {insert into joinlog "
                        "(v) values (:seen)})</l1></script>"));
  });
  // The file `name` of session `session`'s folder, at any depth (the
  // templates under Docs are none); "" when there is none.
  const auto produced = [&](const std::string& session, const std::string& name) -> std::string {
    const fs::path dir = fs::path(folder) / "Quvex" / session;
    if (!fs::is_directory(dir)) return "";
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() == name && *fs::relative(e.path(), dir).begin() != "Docs")
        return e.path().string();
    return "";
  };
  const auto formCall = [&](const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params) {
    return host::testing::SoapResult(host::testing::SoapPost(host->Port(), operation,
                                                             host::testing::SoapRequest(operation, params, kFormNamespace),
                                                             "/NexoTStruct", "NexoTStruct", kFormNamespace)
                                         .body);
  };
  const auto content = [&](const std::string& path) {
    if (path.ends_with(".pdf")) return PageText(path);
    if (path.ends_with(".docx")) return RunTool("unzip -p '" + path + "' word/document.xml");
    return Text(path);
  };
  struct Road {
    std::string action, file;  // SaveData for the form service's save
  } roads[] = {{"pdfit", "doc.pdf"}, {"wordit", "inv1f.docx"}, {"textit", "slip.txt"},
               {"logit", ""},        {"saveorder", ""},        {"SaveData", ""}};
  struct User {
    std::string session, id, docno, recordid, city;  // city: "" refused
  } users[] = {
      {"fs2", "101", "A-1", "102", ""},
      {"fs2", "101", "A-1", "101", ""},
      {"fs2", "102", "B'2", "102", "Delhi"},
      {"fs1", "101", "A-1", "101", "Pune"},
  };
  const std::string stored = "select docno, custcity, amount, remarks from fdhdr order by fdhdrid";
  const std::string before = project->Rows(stored);
  int logged = 0;
  for (const Road& r : roads) {
    for (const User& u : users) {
      SCOPED_TRACE(r.action + " of " + u.id + " (recordid " + u.recordid + ") by " + u.session);
      std::error_code ec;
      fs::remove_all(fs::path(folder) / "Quvex" / u.session, ec);
      const std::string values = "<qvp_recid1>" + u.id + "</qvp_recid1><docno>" + u.docno + "</docno>";
      const std::string answer =
          r.action == "SaveData"
              ? Body(formCall("SaveData", {{"xml", Request("", "<data transid=\"fsord\">" + values + "</data>",
                                                           u.session)},
                                           {"sxml", ""}}))
              : Body(Call("RemoteDoAction",
                          {{"S", Request("stype=\"tstructs\" sname=\"fsord\" actname=\"" + r.action + "\" recordid=\"" +
                                             u.recordid + "\"",
                                         "<varlist><row>" + values + "</row></varlist>", u.session)},
                           {"sxml", ""}}));
      const std::string file = r.file.empty() ? "" : produced(u.session, r.file);
      if (u.city.empty()) {
        EXPECT_NE(answer.find("\"msg\":\"Access denied for this transaction\""), std::string::npos) << answer;
        EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Pune"), std::string::npos) << answer;
        EXPECT_EQ(file, "") << "nothing of A-1 printed";
      } else {
        EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
        if (!r.file.empty()) {
          ASSERT_NE(file, "") << answer;
          EXPECT_NE(content(file).find(u.city), std::string::npos) << content(file);
        }
        if (r.action == "logit") ++logged;
      }
      EXPECT_EQ(Value("select count(*) from joinlog"), std::to_string(logged));
      EXPECT_EQ(project->Rows(stored), before) << "the records stand as stored";
    }
  }
  EXPECT_EQ(project->Rows("select v from joinlog order by v"), "Delhi|Pune");
}

// A record id that names no record is said not to exist, as DeleteData says
// it, on every road that prints or mails a record: the document operations,
// a mail with a record and a report's print actions on its rows. A mail
// without a record still goes without one.
TEST_P(PrintE2E, ARecordIdThatNamesNoRecordIsSaidNotToExistOnEveryPrintRoad) {
  PdfLayout("L1", "field=\"docno\"");
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     }\n</rh>\n");
  ReportTemplate("Order", "pdf");
  PrintForm("inv.docx", "M", "inv.docx");
  DocxTemplate("inv.docx", "Invoice ~docno");
  StorePrintingSalesReport();
  const std::string mail = "<sendmail><mailto>to@x.org</mailto><mailfrom>me@x.org</mailfrom><cc></cc>"
                           "<subject>Order</subject><body><l0>See</l0></body><attach></attach>"
                           "<msoutlook>false</msoutlook></sendmail>";
  const std::string record = "transid=\"fsord\" recordid=\"999\" ";
  const std::string rows = "<varlist><row><recordid>999</recordid></row></varlist>";
  struct Case {
    std::string operation, param, attributes, children;
  } cases[] = {
      {"CreatePDF", "xml", record + "formname=\"L1\" filename=\"doc.pdf\"", ""},
      {"CreatePrintForm", "xml", record + "formname=\"slip\"", ""},
      {"CreateFastreport", "S", record + "formname=\"Order\" filename=\"rep\"", ""},
      {"QvpSendMail", "S", "stype=\"tstructs\" sname=\"fsord\" recordid=\"999\"", mail},
      {"RemoteDoAction", "S", "stype=\"iviews\" sname=\"sales\" actname=\"pdfall\"", rows},
      {"RemoteDoAction", "S", "stype=\"iviews\" sname=\"sales\" actname=\"reportall\"", rows},
      {"RemoteDoAction", "S", "stype=\"iviews\" sname=\"sales\" actname=\"wordall\"", rows},
      {"RemoteDoAction", "S", "stype=\"iviews\" sname=\"sales\" actname=\"pdfrow\"", rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.attributes);
    std::vector<std::pair<std::string, std::string>> params = {{c.param, Request(c.attributes, c.children)}};
    if (c.operation == "CreateFastreport" || c.operation == "RemoteDoAction") params.emplace_back("sxml", "");
    const std::string answer = Body(Call(c.operation, params));
    EXPECT_NE(answer.find("\"msg\":\"Record 999 of form fsord does not exist\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("improper"), std::string::npos) << answer;
  }
  for (const char* file : {"doc.pdf", "slip.txt", "rep.pdf", "rows.pdf", "tmpl.pdf", "inv.docx", "row.pdf"})
    EXPECT_EQ(Produced(file), "") << file;
  // Record 0 is no record: the mail goes without one (and fails only at the
  // sender, which nothing answers here).
  const std::string none =
      Body(Call("QvpSendMail", {{"S", Request("stype=\"tstructs\" sname=\"fsord\" recordid=\"0\"", mail)}}));
  EXPECT_EQ(none.find("does not exist"), std::string::npos) << none;
}

// A store grid prints the rows its record has: a layout that names a
// billion rows prints the record's two on one page at once, and a record of
// more rows than a page holds goes on over the pages they need. Sizes no page
// can hold are refused naming the control.
TEST_P(PrintE2E, AStoreGridPrintsTheRowsItsRecordHasWhateverRowsItsLayoutNames) {
  StoreForm("fdord", "formdata/fdord.xml");
  const auto layout = [&](const std::string& name, const std::string& grid) {
    const std::string xml =
        "<root name=\"" + name + "\"><reportheader height=\"0\"/><reportfooter height=\"0\"/><page>"
        "<pageheader height=\"0\"/><pagefooter height=\"0\"/><controls height=\"700\"><p1>"
        "<g name=\"g\" type=\"grid\" top=\"0\" left=\"0\" height=\"40\" trcount=\"1\" startrow=\"0\" cols=\"2\" "
        "colnames=\"item,qty,\" colwidths=\"100,60,\" coltypes=\"c,n,\" " + grid + "/></p1></controls></page></root>";
    Exec("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('fdord', '" + name + "', '" + name +
         "', " + Literal(xml) + ", 1)");
  };
  layout("G1", "rows=\"1000000000\" rowheight=\"20\"");
  layout("G2", "rows=\"10\" rowheight=\"-5\"");
  Exec("DELETE FROM fditems WHERE fdhdrid = 102");
  for (int i = 1; i <= 60; ++i)
    Exec("INSERT INTO fditems (fditemsid, fdhdrid, fditemsrow, item, qty) VALUES (" + std::to_string(5000 + i) +
         ", 102, " + std::to_string(i) + ", 'it" + std::to_string(i) + "x', " + std::to_string(i) + ")");
  struct Case {
    std::string record, form;
    std::string answer;
    int pages;                       // of the answered file
    std::vector<std::string> shown;  // texts the document holds
  } cases[] = {
      {"101", "G1", OpenFile("g.pdf"), 1, {"bolt", "nut \"M8\""}},
      // 33 rows of 21 points fit a body of 700: the title row and 32 rows.
      {"102", "G1", OpenFile("g.pdf"), 2, {"it1x", "it32x", "it33x", "it60x"}},
      {"101", "G2", Error("The PDF layout's rowheight -5 of g is outside what a page can hold (0 to 14400)"), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form + " of " + c.record);
    RemoveProduced("g.pdf");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Body(Call("CreatePDF", {{"xml", Request("transid=\"fdord\" recordid=\"" + c.record + "\" formname=\"" +
                                                          c.form + "\" filename=\"g.pdf\"")}})),
              c.answer);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    if (c.pages == 0) {
      EXPECT_EQ(Produced("g.pdf"), "");
      continue;
    }
    ASSERT_NE(Produced("g.pdf"), "");
    EXPECT_EQ(ReadPdfInfo(Produced("g.pdf")).pages, c.pages);
    const std::string text = PdfText("g.pdf");
    for (const std::string& shown : c.shown) EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
}

// A value's control characters never reach the printer stream of a text
// print (an escape would reset the printer, a form feed end the page inside
// a line): they are dropped, a tab becomes a blank, line breaks stay line
// breaks. The escape of the form's own line is still sent.
TEST_P(PrintE2E, ATextPrintSendsNoControlCharacterOfAValueToThePrinter) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\n\x1b" "EOrder {docno     } for {custcity    }.\n</rh>\n");
  struct Case {
    std::string docno, city;
    std::string line;  // the printed line
  } cases[] = {
      {"A\x1b@B", "one\ftwo", "\x1b" "EOrder A@B          for onetwo        ."},
      {"t\tab", "C1\xc2\x85x\x7f", "\x1b" "EOrder t ab         for C1x           ."},
      {"\a\b\x0e\x0f", "\x1b" "E", "\x1b" "EOrder              for E             ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    project->Raw().Execute("UPDATE fdhdr SET docno = :d, custcity = :c WHERE fdhdrid = 101",
                           {{"d", SqlType::Text, c.docno}, {"c", SqlType::Text, c.city}});
    EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"slip\"")}})),
              OpenFile("slip"));
    const std::string stream = Produced("slip.txt").empty() ? "<none>" : Text(Produced("slip.txt"));
    const size_t at = stream.find("\x1b" "EOrder");
    ASSERT_NE(at, std::string::npos) << stream;
    EXPECT_EQ(stream.substr(at, stream.find('\n', at) - at), c.line + "\r");
  }
}

// Letters the text code page lacks print as "?", and the host's log names
// them, each once, with the print form.
TEST_P(PrintE2E, LettersTheTextCodePageLacksAreNamedInTheHostLog) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     } for {custcity    }.\n</rh>\n");
  project->Raw().Execute("UPDATE fdhdr SET custcity = :c WHERE fdhdrid = 101",
                         {{"c", SqlType::Text, "\xE5\x8C\x97\xE4\xBA\xAC \xD9\x85\xD8\xB5\xD8\xB1 \xE5\x8C\x97"}});
  EXPECT_EQ(Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"101\" formname=\"slip\"")}})),
            OpenFile("slip"));
  const std::string stream = Produced("slip.txt").empty() ? "<none>" : Text(Produced("slip.txt"));
  EXPECT_NE(stream.find("for ?? ??? ?"), std::string::npos) << stream;
  const std::string log = host->Output();
  EXPECT_NE(log.find("The text print slip (project proj, user admin) printed as \"?\" the letters its code page "
                     "WINDOWS-1252 (QV_TEXT_CODEPAGE) lacks: \xE5\x8C\x97 \xE4\xBA\xAC \xD9\x85 \xD8\xB5 \xD8\xB1\n"),
            std::string::npos)
      << log;
}

// A report's print task prints a text print form on the row it is given,
// loading the row's record: on its current row and on all selected rows; a
// text print of several selected rows, one record's document, is refused
// rather than printing the first alone.
TEST_P(PrintE2E, AReportsPrintTaskPrintsATextPrintForm) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     }\n</rh>\n");
  const auto action = [](const std::string& name, const std::string& apply) {
    return "<" + name + " localnum=\"1\"" + apply + "><s1 op=\"5\" id=\"1\" task=\"print form\"><p op=\"7\">"
           "<printformlist>slip</printformlist></p></s1></" + name + ">";
  };
  StoreSalesReport(action("textrow", "") + action("textall", " apply=\"All Selected Rows\""));
  struct Case {
    std::string action, rows;
    std::string printed;  // "" : refused with `refusal`
    std::string refusal;
  } cases[] = {
      {"textrow", "102", "Order B'2", ""},
      {"textall", "102", "Order B'2", ""},
      {"textall", "101,102", "", "The text print form slip prints one record; 2 rows were selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " " + c.rows);
    RemoveProduced("slip.txt");
    std::string rows;
    for (const std::string& id : SplitAt(c.rows, ',')) rows += "<row><recordid>" + id + "</recordid></row>";
    const std::string answer = Body(Call(
        "RemoteDoAction",
        {{"S", Request("stype=\"iviews\" sname=\"sales\" actname=\"" + c.action + "\"", "<varlist>" + rows + "</varlist>")},
         {"sxml", ""}}));
    EXPECT_EQ(answer.find("No record"), std::string::npos) << answer;
    if (c.printed.empty()) {
      EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
      EXPECT_EQ(Produced("slip.txt"), "");
      continue;
    }
    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    const std::string text = Produced("slip.txt").empty() ? "<none>" : Text(Produced("slip.txt"));
    EXPECT_NE(text.find(c.printed), std::string::npos) << answer << "\n" << text;
  }
}

// Each document operation answers a file of its own: while another print
// holds the name asked for, a print writes and answers the next free one
// and leaves the held file as it was. So does a report's PDF task, whose
// file the action names.
TEST_P(PrintE2E, APrintWhoseFileAnotherPrintHoldsAnswersAFileOfItsOwn) {
  PdfLayout("L1", "field=\"docno\"");
  ReportTemplate("Order", "pdf");
  StorePrintingSalesReport();
  EXPECT_EQ(Pdf("recordid=\"101\" formname=\"L1\" filename=\"inv.pdf\""), OpenFile("inv.pdf"));
  const auto report = [&](const std::string& record) {
    return Body(Call("CreateFastreport", {{"S", Request("transid=\"fsord\" recordid=\"" + record +
                                                        "\" formname=\"order.pdf\" filename=\"ord\"")},
                                          {"sxml", ""}}));
  };
  EXPECT_EQ(report("101"), OpenFile("ord.pdf"));
  const auto rowTask = [&](const std::string& record) {
    return Body(Call("RemoteDoAction",
                     {{"S", Request("stype=\"iviews\" sname=\"sales\" actname=\"pdfrow\"",
                                    "<varlist><row><recordid>" + record + "</recordid></row></varlist>")},
                      {"sxml", ""}}));
  };
  const std::string first = rowTask("101");
  EXPECT_NE(first.find("\"cmdval\":\"PDF\\\\row.pdf\""), std::string::npos) << first;
  struct Case {
    std::string held;  // the file another print holds
    std::function<std::string()> print;
    std::string answered;
    std::string opened;  // as the answer names it; "" : the answer is OpenFile(answered)
  } cases[] = {
      {Produced("inv.pdf"), [&] { return Pdf("recordid=\"102\" formname=\"L1\" filename=\"inv.pdf\""); }, "inv-2.pdf", ""},
      {Produced("ord.pdf"), [&] { return report("102"); }, "ord-2.pdf", ""},
      {Produced("row.pdf"), [&] { return rowTask("102"); }, "row-2.pdf", "PDF\\\\row-2.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    ASSERT_FALSE(c.held.empty());
    {
      const TFileClaim other(c.held);
      const std::string answer = c.print();
      if (c.opened.empty()) EXPECT_EQ(answer, OpenFile(c.answered));
      else EXPECT_NE(answer.find("\"cmdval\":\"" + c.opened + "\""), std::string::npos) << answer;
    }
    EXPECT_NE(PdfText(c.answered).find("B'2"), std::string::npos) << PdfText(c.answered);
    const std::string held = PageText(c.held);
    EXPECT_NE(held.find("A-1"), std::string::npos) << held;
    EXPECT_EQ(held.find("B'2"), std::string::npos) << held;
  }
}

// The text print roads claim their file as the Word and PDF roads do: while
// another print holds the file a print form's name gives, a print writes
// and answers the next free one, and the held file keeps the other
// record's text. A text form named with an extension is written under that
// name and answered by it.
TEST_P(PrintE2E, ATextPrintWhoseFileAnotherPrintHoldsAnswersAFileOfItsOwn) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     }\n</rh>\n");
  PrintForm("tslow.txt", "D", "tslow.txt");
  Template("tslow.txt", "tslow.txt", "<rh>\nOrder {docno     }\n</rh>\n");
  StoreSalesReport("<textrow localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"print form\"><p op=\"7\">"
                   "<printformlist>slip</printformlist></p></s1></textrow>");
  const auto printForm = [&](const std::string& form, const std::string& record) {
    return Body(Call("CreatePrintForm", {{"xml", Request("transid=\"fsord\" recordid=\"" + record +
                                                         "\" formname=\"" + form + "\"")}}));
  };
  const auto printTask = [&](const std::string& record) {
    return Body(Call("RemoteDoAction",
                     {{"S", Request("stype=\"iviews\" sname=\"sales\" actname=\"textrow\"",
                                    "<varlist><row><recordid>" + record + "</recordid></row></varlist>")},
                      {"sxml", ""}}));
  };
  const fs::path session = fs::path(folder) / "Quvex" / "fs1";
  // Alone, each writes the file its name gives and answers it.
  EXPECT_EQ(printForm("slip", "101"), OpenFile("slip"));
  EXPECT_EQ(printForm("tslow.txt", "101"), OpenFile("tslow.txt"));
  EXPECT_NE(Text((session / "tslow.txt").string()).find("Order A-1"), std::string::npos);
  EXPECT_FALSE(fs::exists(session / "tslow.txt.txt"));
  struct Case {
    std::string held;  // the file another print holds, in the session folder
    std::function<std::string()> print;
    std::string answered, written;
  } cases[] = {
      {"slip.txt", [&] { return printForm("slip", "102"); }, "slip-2", "slip-2.txt"},
      {"tslow.txt", [&] { return printForm("tslow.txt", "102"); }, "tslow-2.txt", "tslow-2.txt"},
      {"slip.txt", [&] { return printTask("102"); }, "slip-2", "slip-2.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string held = (session / c.held).string();
    fs::remove(session / c.written);
    std::ofstream(held, std::ios::binary) << "Order A-1";
    {
      const TFileClaim other(held);
      const std::string answer = c.print();
      EXPECT_NE(answer.find("\"cmdval\":\"" + c.answered + "\""), std::string::npos) << answer;
    }
    EXPECT_NE(Text((session / c.written).string()).find("Order B'2"), std::string::npos);
    EXPECT_EQ(Text(held), "Order A-1");
  }
}

// On a full disk the Word and text print roads say the disk is full, as the
// PDF road does. The session folder is a small disk of the test's own (a
// memory file system in a mount namespace of the test, which the host it
// starts then shares), filled before the prints.
TEST_P(PrintE2E, AFullDiskIsSaidToBeFullOnTheWordAndTextRoads) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "slip", "<rh>\nOrder {docno     }\n</rh>\n");
  PrintForm("inv.docx", "M", "inv.docx");
  DocxTemplate("inv.docx", "Invoice ~docno");
  host.reset();
  const fs::path session = fs::path(folder) / "Quvex" / "fs1";
  fs::create_directories(session);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", session.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no disk of the test's own can be mounted here";
  struct Unmount {
    std::string dir;
    ~Unmount() { umount(dir.c_str()); }
  } unmount{session.string()};
  {
    std::ofstream filler(session / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  host = StartHost();
  ASSERT_NE(host->Port(), 0);
  for (const char* form : {"slip", "inv.docx"}) {
    SCOPED_TRACE(form);
    const std::string answer = Body(Call(
        "CreatePrintForm", {{"xml", Request(std::string("transid=\"fsord\" recordid=\"101\" formname=\"") + form + "\"")}}));
    EXPECT_NE(answer.find("{\"error\":[{\"msg\":\"The disk is full: "), std::string::npos) << answer;
    EXPECT_EQ(answer.find(folder), std::string::npos) << answer;
  }
  host.reset();
}

QV_ON_EVERY_ENGINE(PrintE2E);

}  // namespace
}  // namespace qv::testing
