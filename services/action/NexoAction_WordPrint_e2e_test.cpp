// Word print forms printed on the server, end to end: qvhost with the print
// queue of a CUPS test server, the order form fdord with a print task on a
// Word print form (a name without extension prints), run by RemoteDoAction
// on a saved order and on the selected rows of the report rpord; each job is
// read back from the printer (its pages, text and owner), and a printer that
// refuses reaches the client as the task's message; the host's converter
// ends with the host, also one killed during a conversion; an office that
// dies is started afresh for the next print; a print whose form name has an
// extension is answered with the file it wrote, filled from its own form's
// template also when another form's template has the same file name; a run
// that fails on a later record names the records printed before it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "base/uHex.h"
#include "foundation/uFileUtils.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/LpRunner.h"
#include "platform/word/OfficeProbe.h"
#include "platform/word/TestPictures.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordPackage.h"
#include "services/action/RemoteActionFixture.h"
#include "testsupport/ReceivedMail.h"
#include "testsupport/SmtpTestServer.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class WordPrintE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    if (!print::testing::CupsInstalled() || access("/usr/bin/soffice", X_OK) != 0) {
      if (ci) FAIL() << "cups or soffice is not installed";
      GTEST_SKIP() << "cups or soffice is not installed (scripts/install installs them)";
    }
    // The host takes its print queue and CUPS server from its environment.
    cups = std::make_unique<print::testing::CupsTestServer>();
    setenv("CUPS_SERVER", cups->Server().c_str(), 1);
    setenv("QV_PRINT_QUEUE", cups->Queue().c_str(), 1);
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/prints");
    // The Word print form inv: its name has no extension, so a print task prints it.
    PrintForm("inv", "inv.docx", Paragraphs({"Invoice ~docno for ~customer"}));
  }
  // A .docx whose body is the paragraphs `texts`.
  std::string Paragraphs(const std::vector<std::string>& texts) {
    std::string body;
    for (const std::string& t : texts) body += "<w:p><w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r></w:p>";
    return Docx(body);
  }
  // A .docx of the body `body`.
  std::string Docx(const std::string& body) {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                  body + "</w:body></w:document>");
    const std::string docx = folder + "/template.docx";
    p.Save(docx);
    std::string bytes;
    ReadFileText(docx, bytes);
    fs::remove(docx);
    return bytes;
  }
  // A Word print form of fdord: its printprops row (with `inner` nodes) and its stored template.
  void PrintForm(const std::string& name, const std::string& file, const std::string& bytes,
                 const std::string& inner = "") {
    Exec("INSERT INTO printprops (name, caption, props, blobno) VALUES ('" + name + "', '" + name +
         "', '<root name=\"" + name + "\" doctype=\"M\" filename=\"" + file + "\">" + inner + "</root>', 1)");
    const std::string hex = HexText(bytes, true);
    Exec("INSERT INTO prints (name, caption, sname, template, blobno) VALUES ('" + name + "', '" + name + "', 'tfdord', " +
         (GetParam() == "postgre" ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'") + ", 1)");
  }
  // A template whose table 1 is a fixed-height grid of `places` places,
  // each `itemCell` (a cell's paragraphs) beside "~qty", with a total row.
  std::string FixedGrid(int places, const std::string& itemCell) {
    auto cell = [](const std::string& paragraphs) { return "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + paragraphs + "</w:tc>"; };
    auto text = [](const std::string& t) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r></w:p>"; };
    std::string rows = "<w:tr>" + cell(text("Item")) + cell(text("Qty")) + "</w:tr>";
    for (int i = 0; i < places; ++i) rows += "<w:tr>" + cell(itemCell) + cell(text("~qty")) + "</w:tr>";
    rows += "<w:tr>" + cell(text("Total")) + cell(text("~#qty")) + "</w:tr>";
    return Docx(text("Order ~docno") + "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>" +
                rows + "</w:tbl>");
  }
  // A template the office takes seconds to lay out.
  std::string LongTemplate() {
    std::vector<std::string> texts{"Statement ~docno"};
    for (int i = 0; i < 20000; ++i) texts.push_back("Line " + std::to_string(i) + " of the statement, with words to fill it.");
    return Paragraphs(texts);
  }
  // The texts of the paragraphs of the session folder's document `name`, "|" after each.
  std::string SessionDocument(const std::string& name) {
    const std::string file = folder + "/Quvex/fs1/" + name;
    if (!fs::is_regular_file(file)) return "<no file " + name + ">";
    auto d = word::Document::Open(file, name);
    std::string texts;
    for (pugi::xml_node n = d->Start().paragraph; n; n = word::NextParagraph(d->Body(), n))
      texts += word::ParagraphText(n) + "|";
    return texts;
  }
  void TearDown() override {
    RemoteActionE2E::TearDown();
    unsetenv("CUPS_SERVER");
    unsetenv("QV_PRINT_QUEUE");
    cups.reset();
  }
  static std::string PrintTask(const std::string& form = "inv") {
    return "<s1 op=\"5\" id=\"1\" task=\"print form\"><p op=\"7\"><printformlist>" + form +
           "</printformlist></p></s1>";
  }
  // The text of the next job the printer got, with its page count in front
  // ("1|Invoice ..."); "" when none came within `ms`.
  std::string NextJob(int ms = 60000) {
    const std::string bytes = cups->NextJob(ms);
    if (bytes.empty()) return "";
    const std::string pdf = folder + "/job.pdf";
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string info = print::RunProgram({"pdfinfo", pdf}).output;
    const size_t at = info.find("Pages:");
    std::string text = print::RunProgram({"pdftotext", pdf, "-"}).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    fs::remove(pdf);
    return std::to_string(at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6)) + "|" + text;
  }
  // The stored rows of order `id` (bolt and nut, as SavedOrder stores them)
  // deleted, so that the rows a request sends are the order's only ones.
  std::string StoredRowsDeleted(const std::string& id) {
    std::string deleted = "<delrows><dc2>";
    for (const std::string item : {"bolt", "nut"})
      deleted += "<qvp_recid2>" + Value("select fditemsid from fditems where fdhdrid = " + id + " and item = '" + item +
                                        "'") +
                 "</qvp_recid2><item>" + item + "</item>";
    return deleted + "</dc2></delrows>";
  }
  static std::string RecordRows(const std::vector<std::string>& ids) {
    std::string rows = "<varlist>";
    for (const std::string& id : ids) rows += "<row><RECORDID>" + id + "</RECORDID><custname>x</custname></row>";
    return rows + "</varlist>";
  }
  // How a themed template differs from the one as Word makes it: a page
  // header and footer of that many lines (none for 0) and a picture run in
  // each, a picture run above the title and one right above the grid, the
  // marker row given a height of 25 points by `rule` ("" for none), the
  // paragraphs of the item's marker cell and of the total cell, and its
  // sections: a cover page of a section of its own before it, an
  // introduction of a section of its own that the table's goes on from on
  // the same page, the table's section on Letter landscape pages, or the
  // table in a first section with an appendix on Letter landscape pages
  // after it.
  struct Shape {
    int headerLines = 0, footerLines = 0;
    std::string rule = {};
    std::string itemCell = "<w:p><w:r><w:t>~item</w:t></w:r></w:p>";
    std::string totalCell = "<w:p><w:r><w:t>~#qty</w:t></w:r></w:p>";
    std::string headerPicture = {}, footerPicture = {}, bodyPicture = {}, gridPicture = {};
    bool cover = false, continuous = false, landscape = false, appendix = false;
  };
  // The themed template (as Word makes them) with its grid table of fdord's
  // rows, shaped by `shape`.
  std::string Themed(const Shape& shape) {
    const std::string themed = TestDataDir() + "/word/themed/";
    auto part = [&](const std::string& name) {
      std::string text;
      ReadFileText(themed + name, text);
      return text;
    };
    word::Package p = word::Package::BlankDocument();
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/styles.xml", "word/theme/theme1.xml"})
      p.SetPart(name, part(name));
    std::string document = part("word/document.xml"), rels = part("word/_rels/document.xml.rels");
    std::string types = p.Part("[Content_Types].xml");
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" xmlns:r=\"http://"
                           "schemas.openxmlformats.org/officeDocument/2006/relationships\" " +
                           std::string(word::testing::kPictureNs);
    const std::string wordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    document.replace(document.find(wordNs), wordNs.size(), ns);
    auto replace = [&](const std::string& from, const std::string& to) {
      document.replace(document.find(from), from.size(), to);
    };
    replace("<w:p><w:r><w:t>~item</w:t></w:r></w:p>", shape.itemCell);
    replace("<w:p><w:r><w:t>~#qty</w:t></w:r></w:p>", shape.totalCell);
    if (!shape.rule.empty()) {
      const size_t markerRow = document.find("<w:tr>", document.find("<w:tr>") + 1);
      document.insert(markerRow + 6, "<w:trPr><w:trHeight w:val=\"500\" w:hRule=\"" + shape.rule + "\"/></w:trPr>");
    }
    // The pictures' image, for the document and its header and footer.
    p.SetPart("word/media/logo.png", word::testing::Logo());
    rels.insert(rels.rfind("</Relationships>"), word::testing::kLogoRelation);
    types.insert(types.find('>', types.find("<Types")) + 1, "<Default Extension=\"png\" ContentType=\"image/png\"/>");
    std::string references;
    for (const auto& [kind, lines, text, picture] :
         {std::tuple{std::string("header"), shape.headerLines, std::string("Letterhead line"), shape.headerPicture},
          std::tuple{std::string("footer"), shape.footerLines, std::string("Registered office"), shape.footerPicture}}) {
      if (lines == 0 && picture.empty()) continue;
      std::string body = picture.empty() ? "" : "<w:p>" + picture + "</w:p>";
      for (int i = 1; i <= lines; ++i) body += "<w:p><w:r><w:t>" + text + " " + std::to_string(i) + "</w:t></w:r></w:p>";
      const std::string tag = kind == "header" ? "w:hdr" : "w:ftr";
      p.SetPart("word/" + kind + "1.xml", "<" + tag + " " + ns + ">" + body + "</" + tag + ">");
      p.SetPart("word/_rels/" + kind + "1.xml.rels",
                std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                    word::testing::kLogoRelation + "</Relationships>");
      rels.insert(rels.rfind("</Relationships>"),
                  "<Relationship Id=\"rId" + kind + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/" + kind + "\" Target=\"" + kind + "1.xml\"/>");
      types.insert(types.rfind("</Types>"), "<Override PartName=\"/word/" + kind +
                                                "1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                                "wordprocessingml." + kind + "+xml\"/>");
      references += "<w:" + kind + "Reference w:type=\"default\" r:id=\"rId" + kind + "\"/>";
    }
    document.insert(document.find("<w:sectPr>") + 10, references);
    // A4 portrait pages of the themed margins.
    const std::string a4 = document.substr(document.find("<w:pgSz"), document.find("<w:cols") - document.find("<w:pgSz"));
    const std::string letterLandscape = "<w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>";
    const size_t body = document.find("<w:body>") + 8;
    if (!shape.bodyPicture.empty()) document.insert(body, "<w:p>" + shape.bodyPicture + "</w:p>");
    if (!shape.gridPicture.empty()) document.insert(document.find("<w:tbl>"), "<w:p>" + shape.gridPicture + "</w:p>");
    if (shape.cover)
      document.insert(body, "<w:p><w:pPr><w:sectPr>" + a4 + "</w:sectPr></w:pPr><w:r><w:t>Cover of ~docno</w:t></w:r></w:p>");
    if (shape.continuous) {
      document.insert(body, "<w:p><w:pPr><w:sectPr>" + a4 + "</w:sectPr></w:pPr><w:r><w:t>Introduction</w:t></w:r></w:p>");
      document.insert(document.rfind("<w:pgSz"), "<w:type w:val=\"continuous\"/>");
    }
    if (shape.appendix) {
      document.insert(document.rfind("<w:sectPr>"), "<w:p><w:pPr><w:sectPr>" + references + a4 +
                                                        "</w:sectPr></w:pPr><w:r><w:t>End of the list</w:t></w:r></w:p>"
                                                        "<w:p><w:r><w:t>Appendix</w:t></w:r></w:p>");
    }
    if (shape.landscape || shape.appendix) {
      const size_t last = document.rfind("<w:pgSz");
      document.replace(last, document.find("/>", last) + 2 - last, letterLandscape);
    }
    p.SetPart("word/document.xml", document);
    p.SetPart("word/_rels/document.xml.rels", rels);
    p.SetPart("[Content_Types].xml", types);
    const std::string docx = folder + "/themed.docx";
    p.Save(docx);
    std::string bytes;
    ReadFileText(docx, bytes);
    fs::remove(docx);
    return bytes;
  }
  // The lines of each page of the next job the printer got, left-trimmed,
  // without empty lines and the page header's and footer's lines.
  std::vector<std::vector<std::string>> JobPages() {
    const std::string bytes = cups->NextJob(60000);
    if (bytes.empty()) return {};
    const std::string pdf = folder + "/job.pdf";
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string info = print::RunProgram({"pdfinfo", pdf}).output;
    const int count = std::atoi(info.c_str() + info.find("Pages:") + 6);
    std::vector<std::vector<std::string>> pages;
    for (int page = 1; page <= count; ++page) {
      std::istringstream text(
          print::RunProgram({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"})
              .output);
      std::vector<std::string> lines;
      for (std::string line; std::getline(text, line);) {
        const size_t start = line.find_first_not_of(" \f");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.rfind("Letterhead line", 0) != 0 && line.rfind("Registered office", 0) != 0) lines.push_back(line);
      }
      pages.push_back(lines);
    }
    fs::remove(pdf);
    return pages;
  }
  // `line` with each run of blanks made one.
  static std::string Collapsed(const std::string& line) {
    std::string out;
    for (char c : line)
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // `n` with thousands separated by commas.
  static std::string Thousands(int n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
  }
  // The targets of the descriptors process `pid` holds: sockets
  // ("socket:[inode]") and files, not /dev/null or pipes.
  static std::set<std::string> Held(pid_t pid) {
    std::set<std::string> held;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (!ec && (target.rfind("socket:", 0) == 0 || (target.rfind("/", 0) == 0 && target != "/dev/null")))
        held.insert(target);
    }
    return held;
  }
  std::unique_ptr<print::testing::CupsTestServer> cups;
};

TEST_P(WordPrintE2E, APrintTaskOfAFormActionPrintsTheOrderForTheSessionsUser) {
  const std::string id = SavedOrder("W-1");
  StoreOrderForm("<printinv localnum=\"1\">" + PrintTask() + "</printinv>");
  // The client sends the open record's id and values.
  const std::string answer = Body(Remote(FormAction("printinv") + " recordid=\"" + id + "\"", OrderRow("W-1")));
  EXPECT_NE(answer.find(R"({"cmd":"openfile","cmdval":"inv","print":"yes"})"), std::string::npos) << answer;
  EXPECT_EQ(NextJob(), "1|Invoice W-1 for Alpha Stores") << cups->ErrorLog();
  EXPECT_EQ(cups->CompletedJobOwners(1), std::vector<std::string>{"admin"});

  // The host's kept converter does not outlive the host, even one killed.
  const std::string office = "name=qvoffice-" + std::to_string(host->Pid()) + "-";
  EXPECT_EQ(print::RunProgram({"pgrep", "-f", office}).exitCode, 0);
  host.reset();
  int running = 0;
  for (int i = 0; i < 100 && (running = print::RunProgram({"pgrep", "-f", office}).exitCode == 0); ++i) usleep(100 * 1000);
  EXPECT_FALSE(running) << "an office of the killed host still runs";
}

TEST_P(WordPrintE2E, TheSelectedRowsOfAReportArePrintedOneRecordAfterTheOther) {
  const std::string first = SavedOrder("W-2"), second = SavedOrder("W-3");
  StoreReport("rpord", "fdord", "<prall localnum=\"1\" apply=\"All Selected Rows\">" + PrintTask() + "</prall>");
  const std::string answer =
      Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({first, second})));
  EXPECT_NE(answer.find(R"("print":"yes")"), std::string::npos) << answer;
  EXPECT_EQ(NextJob(), "1|Invoice W-2 for Alpha Stores") << cups->ErrorLog();
  EXPECT_EQ(NextJob(), "1|Invoice W-3 for Alpha Stores");

  // A printer that refuses jobs: the client hears lp's words, and no print
  // is offered as made.
  ASSERT_EQ(print::RunProgram({"cupsreject", "-h", cups->Server(), cups->Queue()}).exitCode, 0);
  const std::string refused =
      Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({first})));
  EXPECT_NE(refused.find("The print was not queued: lp: "), std::string::npos) << refused;
  EXPECT_EQ(refused.find(R"("print":"yes")"), std::string::npos) << refused;
  EXPECT_EQ(NextJob(1500), "");

  // A run that fails on a later record names the records printed before it,
  // so that a client printing the rest does not print them twice.
  ASSERT_EQ(print::RunProgram({"cupsaccept", "-h", cups->Server(), cups->Queue()}).exitCode, 0);
  const std::string partly =
      Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({first, second, "987654"})));
  EXPECT_NE(partly.find("(records printed before it: " + first + ", " + second + ")"), std::string::npos) << partly;
  EXPECT_EQ(NextJob(), "1|Invoice W-2 for Alpha Stores");
  EXPECT_EQ(NextJob(), "1|Invoice W-3 for Alpha Stores");
}

// The office dying (a crash, the out-of-memory killer) between prints or
// during one: the print in flight fails with a message that names the
// document and not the office's insides, the next print gets a new office,
// and the dead one leaves no process, zombie, profile or pipe socket.
TEST_P(WordPrintE2E, AnOfficeThatDiesIsStartedAfreshForTheNextPrint) {
  PrintForm("statement", "statement.docx", LongTemplate());
  StoreOrderForm("<printinv localnum=\"1\">" + PrintTask() + "</printinv><printlong localnum=\"1\">" +
                 PrintTask("statement") + "</printlong>");
  const std::string id = SavedOrder("W-7");
  auto print = [&](const std::string& action) {
    return Body(Remote(FormAction(action) + " recordid=\"" + id + "\"", OrderRow("W-7")));
  };
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "during a print" : "between prints");
    const std::string printed = print("printinv");
    ASSERT_NE(printed.find(R"("print":"yes")"), std::string::npos) << printed;
    ASSERT_EQ(NextJob(), "1|Invoice W-7 for Alpha Stores") << cups->ErrorLog();
    const std::vector<word::testing::OfficeProcess> offices = word::testing::OfficesOf(host->Pid());
    ASSERT_EQ(offices.size(), 1u);
    if (during) {
      auto answer = std::async(std::launch::async, [&] { return print("printlong"); });
      // Killed once it is at work on the long document.
      EXPECT_TRUE(word::testing::BusyWithin(offices[0].pid, 50, 30000));
      kill(offices[0].pid, SIGKILL);
      const std::string failed = answer.get();
      EXPECT_NE(failed.find("The Word converter could not convert statement.docx"), std::string::npos) << failed;
      EXPECT_EQ(failed.find("binaryurp"), std::string::npos) << failed;
      EXPECT_EQ(failed.find(R"("print":"yes")"), std::string::npos) << failed;
      EXPECT_NE(host->Output().find("Word converter"), std::string::npos);  // the office's words, for the operator
    } else {
      kill(offices[0].pid, SIGKILL);
    }
    EXPECT_EQ(word::testing::LeftBehindAfter(offices[0], 10000), "");
    EXPECT_NE(print("printinv").find(R"("print":"yes")"), std::string::npos);
    EXPECT_EQ(NextJob(), "1|Invoice W-7 for Alpha Stores");
  }
}

// A host killed while its office lays a print out leaves no office, profile
// or pipe socket behind.
TEST_P(WordPrintE2E, AHostKilledDuringAConversionLeavesNoOfficeBehind) {
  PrintForm("statement", "statement.docx", LongTemplate());
  StoreOrderForm("<printinv localnum=\"1\">" + PrintTask() + "</printinv><printlong localnum=\"1\">" +
                 PrintTask("statement") + "</printlong>");
  const std::string id = SavedOrder("W-8");
  const std::string printed = Body(Remote(FormAction("printinv") + " recordid=\"" + id + "\"", OrderRow("W-8")));
  ASSERT_NE(printed.find(R"("print":"yes")"), std::string::npos) << printed;
  NextJob();
  const std::vector<word::testing::OfficeProcess> offices = word::testing::OfficesOf(host->Pid());
  ASSERT_EQ(offices.size(), 1u);
  auto answer = std::async(std::launch::async, [&] {
    try {
      Remote(FormAction("printlong") + " recordid=\"" + id + "\"", OrderRow("W-8"));
    } catch (const std::exception&) {
      // no answer comes from a killed host
    }
  });
  EXPECT_TRUE(word::testing::BusyWithin(offices[0].pid, 50, 30000));
  host->Signal(SIGKILL);
  answer.get();
  EXPECT_EQ(word::testing::LeftBehindAfter(offices[0], 10000), "");
}

// Print forms whose names have an extension save the filled document in the
// session folder, and the answer names that file; two forms whose templates
// share a file name, printed at once, each fill their own template.
TEST_P(WordPrintE2E, EachPrintFillsItsOwnTemplateAndTheAnswerNamesTheFilledFile) {
  // a.docx waits in its print SQL, so that b.docx writes its template meanwhile.
  PrintForm("a.docx", "same.docx", Paragraphs({"Form A of ~docno"}),
            "<datasource><s1>select 1 as napped from (select pg_sleep(1.5)) as nap</s1></datasource>");
  PrintForm("b.docx", "same.docx", Paragraphs({"Form B of ~docno"}));
  PrintForm("same.docx", "same.docx", Paragraphs({"Form S of ~docno"}));
  StoreOrderForm("<printa localnum=\"1\">" + PrintTask("a.docx") + "</printa><printb localnum=\"1\">" +
                 PrintTask("b.docx") + "</printb><prints localnum=\"1\">" + PrintTask("same.docx") + "</prints>");
  const std::string id = SavedOrder("W-9");
  auto print = [&](const std::string& action) {
    return Body(Remote(FormAction(action) + " recordid=\"" + id + "\"", OrderRow("W-9")));
  };
  auto first = std::async(std::launch::async, [&] { return print("printa"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string second = print("printb");
  const std::string third = print("prints");
  EXPECT_NE(first.get().find(R"({"cmd":"openfile","cmdval":"a.docx","print":"yes"})"), std::string::npos);
  EXPECT_NE(second.find(R"({"cmd":"openfile","cmdval":"b.docx","print":"yes"})"), std::string::npos) << second;
  EXPECT_NE(third.find(R"({"cmd":"openfile","cmdval":"same.docx","print":"yes"})"), std::string::npos) << third;
  EXPECT_EQ(SessionDocument("a.docx"), "Form A of W-9|");
  EXPECT_EQ(SessionDocument("b.docx"), "Form B of W-9|");
  EXPECT_EQ(SessionDocument("same.docx"), "Form S of W-9|");
  EXPECT_EQ(NextJob(1000), "");  // saved for the client, not printed
}

// A template as Word makes them (theme fonts, a table style with borders,
// paragraph spacing) whose grid table grows by the rows a form action sends
// (120, or a count around what the pages hold), with totals carried between
// pages: on the printed job's pages each page but the last ends with its
// carried-forward row and each after the first begins with its brought-down
// row, also under a letterhead's page header and footer, with a marker row
// given a height and with the total row the one that would not fit on its
// page; every row sent prints once, in order, with what its marker cell
// holds beside the marker (words, a line break, a second paragraph, a table
// of its own), and the total row prints its total with the words beside it.
TEST_P(WordPrintE2E, GrownTablesCarryTheirTotalsAtTheEndsOfThePrintedPages) {
  struct Case {
    std::string what;
    Shape shape;
    int rows = 120;
    std::string beside = "";  // what follows each item on its line
    std::string below = "";   // the line below each item's
    std::string units = "";   // what follows the total
    bool pageEnds = true;     // the pages end with carried-forward rows
  } cases[] = {
      {"no page header", {}},
      {"a letterhead: a page header of 6 lines and a footer of 4", {.headerLines = 6, .footerLines = 4}},
      {"a page header of 3 lines", {.headerLines = 3}},
      {"a marker row at least 25 points high", {.rule = "atLeast"}},
      {"a marker row exactly 25 points high", {.rule = "exact"}},
      // The last page holds the brought-down row and 47 value rows above the
      // total row (44 fit on the first page, 47 on the second): from one row
      // below that to two above, the total row fills the last page or is
      // the one that does not fit on it.
      {"the last page's rows one short of filling it", {}, 137},
      {"the last page's rows and the total filling it", {}, 138},
      {"the total row one past the last page's end", {}, 139},
      {"the total row two past the last page's end", {}, 140},
      // Rows at least 25 points high: 26 value rows on the last page.
      {"at least 25 points, the last page one row short", {.rule = "atLeast"}, 127},
      {"at least 25 points, the last page full", {.rule = "atLeast"}, 128},
      {"at least 25 points, the total row one past the page's end", {.rule = "atLeast"}, 129},
      {"at least 25 points, the total row two past the page's end", {.rule = "atLeast"}, 130},
      {"a logo of 40 by 20 points above a page header of 3 lines",
       {.headerLines = 3, .headerPicture = word::testing::Picture(40, 20)}},
      {"a logo of an inch in the page header", {.headerPicture = word::testing::Picture(72, 72)}},
      {"a logo of an inch in the page footer", {.footerPicture = word::testing::Picture(72, 72)}},
      {"a letterhead's logo of an inch and a half above the title", {.bodyPicture = word::testing::Picture(108, 108)}},
      {"a picture above the title that text goes above and below",
       {.bodyPicture = word::testing::Picture(108, 108, "topAndBottom")}},
      // Right above the grid, below the title's paragraphs, the office sets
      // such a picture's paragraph apart by the tail of the one above it
      // once more (the pages ended a row too late).
      {"a picture of an inch above the grid that text goes above and below",
       {.gridPicture = word::testing::Picture(72, 72, "topAndBottom")}},
      {"a picture of an inch and a half above the grid that text goes above and below",
       {.gridPicture = word::testing::Picture(108, 108, "topAndBottom")}},
      {"a picture of two inches above the grid that text goes above and below",
       {.gridPicture = word::testing::Picture(144, 144, "topAndBottom")}},
      {"a cover page, then Letter landscape pages", {.cover = true, .landscape = true}},
      {"a cover page, then pages of its size", {.cover = true}},
      {"the table in a portrait section before a landscape one", {.appendix = true}},
      {"a continuous section of the same pages before the table", {.continuous = true}},
      // The first page is the introduction's, which has no page header.
      {"a continuous section before the table, whose section has a page header of 3 lines",
       {.headerLines = 3, .continuous = true}},
      {"words beside the marker", {.itemCell = "<w:p><w:r><w:t xml:space=\"preserve\">~item (each)</w:t></w:r></w:p>"},
       120, " (each)"},
      {"a line break and a second line below the marker",
       {.itemCell = "<w:p><w:r><w:t>~item</w:t><w:br/><w:t>line two</w:t></w:r></w:p>"}, 120, "", "line two"},
      {"a second paragraph in the marker cell",
       {.itemCell = "<w:p><w:r><w:t>~item</w:t></w:r></w:p><w:p><w:r><w:t>line two</w:t></w:r></w:p>"}, 120, "",
       "line two"},
      {"a page break beside the marker, which the office drops in a cell",
       {.itemCell = "<w:p><w:r><w:t>~item</w:t><w:br w:type=\"page\"/><w:t xml:space=\"preserve\"> and more</w:t>"
                    "</w:r></w:p>"},
       120, " and more"},
      {"a paragraph below the marker that asks for a new page, which the office does not do in a cell",
       {.itemCell = "<w:p><w:r><w:t>~item</w:t></w:r></w:p><w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>line two"
                    "</w:t></w:r></w:p>"},
       120, "", "line two"},
      {"a column break, at which the office goes on on the next page",
       {.itemCell = "<w:p><w:r><w:t>~item</w:t><w:br w:type=\"column\"/><w:t>line two</w:t></w:r></w:p>"}, 4, "",
       "line two", "", false},
      {"the marker in a table of the cell's own",
       {.itemCell = "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>~item</w:t>"
                    "</w:r></w:p></w:tc></w:tr></w:tbl><w:p/>"},
       40},
      {"words beside the total", {.totalCell = "<w:p><w:r><w:t xml:space=\"preserve\">~#qty units</w:t></w:r></w:p>"},
       120, "", "", " units"},
  };
  std::string actions;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "grid" + std::to_string(i);
    PrintForm(name, name + ".docx", Themed(cases[i].shape), "<props>gridtables=1,autogrow=true,</props>");
    actions += "<print" + name + " localnum=\"1\">" + Script("cfcaption := {Carried forward}", 1) +
               Script("bdcaption := {Brought down}", 2) + Script("PrintBDTotal := {t}", 3) +
               Script("TotalCaptionColumn := 1", 4) +
               "<s5 op=\"5\" id=\"5\" task=\"print form\"><p op=\"7\"><printformlist>" + name +
               "</printformlist></p></s5></print" + name + ">";
  }
  StoreOrderForm(actions);
  const std::string id = SavedOrder("G-1");
  for (size_t i = 0; i < std::size(cases); ++i) [&] {  // a failed assertion ends its case only
    const Case& c = cases[i];
    SCOPED_TRACE(c.what + ", " + std::to_string(c.rows) + " rows");
    std::string rows =
        "<varlist><row><qvp_recid1>" + id + "</qvp_recid1><docno>G-1</docno><customer id=\"1\">Acme</customer>";
    for (int r = 1; r <= c.rows; ++r)
      rows += "<qvp_recid2>0</qvp_recid2><item rowno=\"" + std::to_string(r) + "\">Item number " + std::to_string(r) +
              " of the month</item><qty rowno=\"" + std::to_string(r) + "\">" + std::to_string(r) + "</qty>";
    rows += "</row></varlist>" + StoredRowsDeleted(id);
    const std::string answer = Body(Remote(FormAction("printgrid" + std::to_string(i)) + " recordid=\"" + id + "\"", rows));
    ASSERT_NE(answer.find(R"("print":"yes")"), std::string::npos) << answer;
    const std::vector<std::vector<std::string>> pages = JobPages();
    ASSERT_GE(pages.size(), 2u) << cups->ErrorLog();
    EXPECT_EQ(pages.back().back(), c.shape.appendix ? "Appendix" : "Checked by");
    // The page of the title, after a cover page; the page of the total row;
    // what follows the table may begin a page of its own after it.
    const std::string total = "Total " + Thousands(c.rows * (c.rows + 1) / 2) + ".00" + c.units;
    size_t titlePage = pages.size(), totalPage = pages.size();
    for (size_t page = 0; page < pages.size(); ++page)
      for (const std::string& line : pages[page]) {
        if (line.rfind("Stock of", 0) == 0 && titlePage == pages.size()) titlePage = page;
        if (line.rfind("Total", 0) == 0 && totalPage == pages.size()) totalPage = page;
      }
    ASSERT_LT(totalPage, pages.size());
    ASSERT_LE(titlePage, totalPage);
    EXPECT_EQ(titlePage, c.shape.cover ? 1u : 0u);
    int item = 0, below = 0;
    for (size_t page = titlePage; page < pages.size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      const std::vector<std::string>& lines = pages[page];
      below += static_cast<int>(std::count(lines.begin(), lines.end(), c.below));
      if (!c.pageEnds) {
        for (const std::string& line : lines) item += line.rfind("Item number ", 0) == 0;
        continue;
      }
      if (page <= totalPage) {
        ASSERT_GE(lines.size(), 2u);
      }
      if (page < totalPage) {
        EXPECT_EQ(lines.back().rfind("Carried forward", 0), 0u) << lines.back();
      } else if (page == totalPage) {
        // A value row stands above the total row, never the page's start.
        const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Total", 0) == 0; });
        EXPECT_EQ(Collapsed(*at), total);
        ASSERT_GE(at - lines.begin(), page > titlePage ? 2 : 1);
        const std::string& above = *(at - 1);
        EXPECT_TRUE(above.rfind("Item number ", 0) == 0 || (!c.below.empty() && above == c.below)) << above;
      }
      if (page > titlePage && page <= totalPage) {
        EXPECT_EQ(lines.front().rfind("Brought down", 0), 0u) << lines.front();
      }
      for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].rfind("Item number ", 0) != 0) continue;
        ++item;
        EXPECT_EQ(Collapsed(lines[l]), "Item number " + std::to_string(item) + " of the month" + c.beside + " " +
                                           std::to_string(item) + ".00");
        if (!c.below.empty()) {
          EXPECT_EQ(l + 1 < lines.size() ? lines[l + 1] : "", c.below);
        }
      }
    }
    EXPECT_EQ(item, c.rows);
    if (!c.below.empty()) {
      EXPECT_EQ(below, c.rows);
    }
  }();
}

// A text box of the body holds markers as the body does: they print filled.
TEST_P(WordPrintE2E, MarkersInATextBoxPrintFilledAsTheBodysDo) {
  const std::string box =
      "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" "
      "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH "
      "relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
      "<wp:posOffset>300000</wp:posOffset></wp:positionV><wp:extent cx=\"3000000\" cy=\"600000\"/><wp:effectExtent l=\"0\" "
      "t=\"0\" r=\"0\" b=\"0\"/><wp:wrapTopAndBottom/><wp:docPr id=\"1\" name=\"Box\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/>"
      "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3000000\" cy=\"600000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
      "<a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t xml:space=\"preserve\">Boxed ~docno for "
      "~customer</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
      "</w:drawing></w:r>";
  word::Package p = word::Package::BlankDocument();
  p.SetPart("word/document.xml",
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" " +
                std::string(word::testing::kPictureNs) +
                " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><w:body><w:p><w:r>"
                "<w:t xml:space=\"preserve\">Order ~docno </w:t></w:r>" + box + "</w:p></w:body></w:document>");
  const std::string docx = folder + "/box.docx";
  p.Save(docx);
  std::string bytes;
  ReadFileText(docx, bytes);
  fs::remove(docx);
  PrintForm("boxed", "boxed.docx", bytes);
  StoreOrderForm("<printboxed localnum=\"1\">" + PrintTask("boxed") + "</printboxed>");
  const std::string id = SavedOrder("T-1");
  const std::string answer = Body(Remote(FormAction("printboxed") + " recordid=\"" + id + "\"", OrderRow("T-1")));
  ASSERT_NE(answer.find(R"("print":"yes")"), std::string::npos) << answer;
  const std::string job = NextJob();
  EXPECT_NE(job.find("Order T-1"), std::string::npos) << job;
  EXPECT_NE(job.find("Boxed T-1 for Alpha Stores"), std::string::npos) << job;
}

// A fixed-height grid repeats its template page while rows remain: every
// row sent prints once, in order, in a place of its own with the words its
// place holds beside the marker, each page's total row its running total,
// and the places past the last row stay empty; from a form action's rows and
// from a stored record on a report's run alike.
TEST_P(WordPrintE2E, FixedHeightGridsPrintEveryRowInAPlaceOfItsOwn) {
  PrintForm("fixed", "fixed.docx", FixedGrid(5, "<w:p><w:r><w:t xml:space=\"preserve\">~item (each)</w:t></w:r></w:p>"),
            "<props>gridtables=1,</props>");
  StoreOrderForm("<printfixed localnum=\"1\">" + PrintTask("fixed") + "</printfixed>");
  StoreReport("rpord", "fdord", "<prall localnum=\"1\" apply=\"All Selected Rows\">" + PrintTask("fixed") + "</prall>");
  const std::string id = SavedOrder("F-1");  // stored with bolt 2 and nut 5
  std::string twelve = "<varlist><row><qvp_recid1>" + id + "</qvp_recid1><docno>F-1</docno><customer id=\"1\">Acme</customer>";
  for (int r = 1; r <= 12; ++r) {
    const std::string n = (r < 10 ? "0" : "") + std::to_string(r);
    twelve += "<qvp_recid2>0</qvp_recid2><item rowno=\"" + std::to_string(r) + "\">it" + n + "</item><qty rowno=\"" +
              std::to_string(r) + "\">" + std::to_string(r) + "</qty>";
  }
  twelve += "</row></varlist>" + StoredRowsDeleted(id);
  struct Case {
    std::string what, request, rows;
    std::vector<std::string> items;   // the rows printed, in order
    std::vector<std::string> totals;  // each page's total row
  } cases[] = {
      {"twelve rows of a form action", FormAction("printfixed") + " recordid=\"" + id + "\"", twelve,
       {"it01 (each) 1.00", "it02 (each) 2.00", "it03 (each) 3.00", "it04 (each) 4.00", "it05 (each) 5.00",
        "it06 (each) 6.00", "it07 (each) 7.00", "it08 (each) 8.00", "it09 (each) 9.00", "it10 (each) 10.00",
        "it11 (each) 11.00", "it12 (each) 12.00"},
       {"Total 15.00", "Total 55.00", "Total 78.00"}},
      {"a stored record on a report's run", "stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({id}),
       {"bolt (each) 2.00", "nut (each) 5.00"}, {"Total 7.00"}},
  };
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.what);
    const std::string answer = Body(Remote(c.request, c.rows));
    ASSERT_NE(answer.find(R"("print":"yes")"), std::string::npos) << answer;
    const std::vector<std::vector<std::string>> pages = JobPages();
    ASSERT_EQ(pages.size(), c.totals.size()) << cups->ErrorLog();
    std::vector<std::string> items, totals;
    for (const std::vector<std::string>& lines : pages)
      for (const std::string& line : lines) {
        const std::string shown = Collapsed(line);
        if (shown.rfind("Total", 0) == 0) totals.push_back(shown);
        else if (shown.rfind("Order", 0) != 0 && shown.rfind("Item", 0) != 0) items.push_back(shown);
      }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(totals, c.totals);
  }();
}

// A Word print form mailed for no record: its fixed-height grid has no rows
// to print, and each of its places stays empty.
TEST_P(WordPrintE2E, AMailOfNoRecordLeavesTheGridsPlacesEmpty) {
  ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
  Smtp().Forget();
  {
    pugi::xml_document settings;
    ASSERT_TRUE(settings.load_string(("<root><app><mail><host>127.0.0.1</host><port>" + Smtp().port +
                                      "</port></mail></app></root>").c_str()));
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider(dbm.get()).SetStructure("qvprops", "app", "app", settings, false);
  }
  PrintForm("fixed.docx", "fixed.docx", FixedGrid(5, "<w:p><w:r><w:t>~item</w:t></w:r></w:p>"),
            "<props>gridtables=1,</props>");
  const std::string answer = Body(Call(
      "QvpSendMail", {{"S", Request("stype=\"tstructs\" sname=\"fdord\" recordid=\"0\"",
                                    "<sendmail><mailto>to@x.org</mailto><mailfrom>me@x.org</mailfrom><cc></cc>"
                                    "<subject>Order form</subject><body><l0>See</l0></body><attach>w__fixed.docx"
                                    "</attach><msoutlook>false</msoutlook></sendmail>")}}));
  EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
  const std::vector<std::string> messages = Smtp().Messages();
  ASSERT_EQ(messages.size(), 1u) << answer;
  const Mail mail(messages[0]);
  ASSERT_EQ(mail.Names(), "fixed.docx");
  const std::string file = folder + "/mailed.docx";
  std::ofstream(file, std::ios::binary) << mail.attachments[0].second;
  auto d = word::Document::Open(file, "fixed.docx");
  std::string texts;
  for (pugi::xml_node n = d->Start().paragraph; n; n = word::NextParagraph(d->Body(), n))
    texts += word::ParagraphText(n) + "|";
  EXPECT_EQ(texts, "Order |Item|Qty|||||||||||Total||");
}

// A grid cell holding a "~" that begins no marker refuses the print, naming
// the cell, fixed-height and grown grids alike: its rows would not print.
TEST_P(WordPrintE2E, AGridCellWhoseMarkerCannotBeReadRefusesThePrintNamingIt) {
  PrintForm("unread", "unread.docx", FixedGrid(3, "<w:p><w:r><w:t xml:space=\"preserve\">~ </w:t></w:r></w:p>"),
            "<props>gridtables=1,</props>");
  PrintForm("unreadgrown", "unreadgrown.docx", FixedGrid(1, "<w:p><w:r><w:t>~item</w:t></w:r></w:p><w:p><w:r>"
                                                            "<w:t>~-</w:t></w:r></w:p>"),
            "<props>gridtables=1,autogrow=true,</props>");
  StoreOrderForm("<printunread localnum=\"1\">" + PrintTask("unread") + "</printunread><printunreadgrown localnum=\"1\">" +
                 PrintTask("unreadgrown") + "</printunreadgrown>");
  const std::string id = SavedOrder("U-1");
  for (const auto& [action, file, cell] : {std::tuple{std::string("printunread"), std::string("unread.docx"), std::string("~ ")},
                                           std::tuple{std::string("printunreadgrown"), std::string("unreadgrown.docx"),
                                                      std::string("~-")}}) {
    SCOPED_TRACE(action);
    const std::string answer = Body(Remote(FormAction(action) + " recordid=\"" + id + "\"", OrderRow("U-1")));
    EXPECT_NE(answer.find("The cell at row 2, column 1 of grid table 1 of " + file + " holds a ~ that begins no marker (" +
                          cell + "): the document was not made"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find(R"("print":"yes")"), std::string::npos) << answer;
  }
  EXPECT_EQ(NextJob(1500), "");
}

// Two prints at once of one print form whose name has an extension, in one
// session, for two records: each answers a file of its own, which holds its
// own record, and leaves no claim on the name behind.
TEST_P(WordPrintE2E, TwoPrintsAtOnceOfOneFileInOneSessionAnswerFilesOfTheirOwn) {
  // The print SQL waits, so that the two prints overlap.
  PrintForm("inv1f.docx", "inv1f.docx", Paragraphs({"Invoice ~docno"}),
            "<datasource><s1>select 1 as napped from (select pg_sleep(1.5)) as nap</s1></datasource>");
  StoreOrderForm("<printf localnum=\"1\">" + PrintTask("inv1f.docx") + "</printf>");
  const std::string first = SavedOrder("A-1"), second = SavedOrder("B-2");
  auto print = [&](const std::string& id, const std::string& docno) {
    return Body(Remote(FormAction("printf") + " recordid=\"" + id + "\"", OrderRow(docno)));
  };
  auto a = std::async(std::launch::async, [&] { return print(first, "A-1"); });
  auto b = std::async(std::launch::async, [&] { return print(second, "B-2"); });
  std::map<std::string, std::string> answered;  // docno: the file its answer names
  for (auto [docno, answer] : {std::pair{std::string("A-1"), a.get()}, std::pair{std::string("B-2"), b.get()}}) {
    const size_t at = answer.find(R"("cmdval":")");
    ASSERT_NE(at, std::string::npos) << answer;
    answered[docno] = answer.substr(at + 10, answer.find('"', at + 10) - at - 10);
  }
  EXPECT_NE(answered["A-1"], answered["B-2"]);
  EXPECT_EQ(SessionDocument(answered["A-1"]), "Invoice A-1|");
  EXPECT_EQ(SessionDocument(answered["B-2"]), "Invoice B-2|");
  // One at a time, a print answers the form's own name again.
  EXPECT_NE(print(first, "A-1").find(R"("cmdval":"inv1f.docx")"), std::string::npos);
  // The prints' claims on their names went with them.
  std::string claims;
  for (const auto& e : fs::directory_iterator(folder + "/Quvex/fs1"))
    if (e.path().extension() == ".claim") claims += " " + e.path().filename().string();
  EXPECT_EQ(claims, "");
}

// A print form that asks for the print dialog is refused on every road
// that prints: no user is there to answer it.
TEST_P(WordPrintE2E, APrintFormAskingForThePrintDialogIsRefusedOnEveryRoad) {
  PrintForm("dlg", "dlg.docx", Paragraphs({"Dialog ~docno"}), "<props>showprintdialog=true,</props>");
  StoreOrderForm("<printdlg localnum=\"1\">" + PrintTask("dlg") + "</printdlg>");
  StoreReport("rpord", "fdord", "<prall localnum=\"1\" apply=\"All Selected Rows\">" + PrintTask("dlg") + "</prall>");
  const std::string id = SavedOrder("D-1");
  const std::string refusal =
      "The print dialog cannot be shown on the server (the print form sets showprintdialog): the document was not printed";
  const std::string single = Body(Remote(FormAction("printdlg") + " recordid=\"" + id + "\"", OrderRow("D-1")));
  const std::string run = Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({id})));
  for (const std::string& answer : {single, run}) {
    EXPECT_NE(answer.find(refusal), std::string::npos) << answer;
    EXPECT_EQ(answer.find(R"("print":"yes")"), std::string::npos) << answer;
  }
  EXPECT_EQ(NextJob(1500), "");
}

// The processes the host starts for its prints (the converter's client,
// its guard and office, lp) hold none of the host's sockets or files, the
// office leaves no zombie behind while it runs and keeps its temporary
// files in a folder that goes with it.
TEST_P(WordPrintE2E, TheHostsHelperProcessesHoldNothingOfItsOwnAndLeaveNothingBehind) {
  // The host's own temporary folder, and an lp that lists what it holds.
  const std::string tmp = folder + "/hosttmp", bin = folder + "/bin", listing = folder + "/lp-fds.txt";
  fs::create_directories(tmp);
  fs::create_directories(bin);
  std::ofstream(bin + "/lp") << "#!/bin/sh\nls -l /proc/$$/fd > " << listing << "\nexec /usr/bin/lp \"$@\"\n";
  fs::permissions(bin + "/lp", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string keptTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  host.reset();
  host = StartHost();
  setenv("PATH", path.c_str(), 1);
  if (oldTmp) setenv("TMPDIR", keptTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_NE(host->Port(), 0);
  const std::string id = SavedOrder("H-1");
  StoreOrderForm("<printinv localnum=\"1\">" + PrintTask() + "</printinv>");
  const std::string printed = Body(Remote(FormAction("printinv") + " recordid=\"" + id + "\"", OrderRow("H-1")));
  ASSERT_NE(printed.find(R"("print":"yes")"), std::string::npos) << printed;
  EXPECT_EQ(NextJob(), "1|Invoice H-1 for Alpha Stores") << cups->ErrorLog();

  // What the host holds: its listening socket, its database connections, its files.
  const std::set<std::string> hostHolds = Held(host->Pid());
  auto shared = [&](pid_t pid) {
    std::string found;
    for (const std::string& target : Held(pid))
      if (hostHolds.count(target) && target.find("/qvoffice-") == std::string::npos) found += " " + target;
    return found;
  };
  const std::vector<word::testing::OfficeProcess> offices = word::testing::OfficesOf(host->Pid());
  ASSERT_EQ(offices.size(), 1u);
  size_t helpers = 0;
  std::string zombies;
  for (int round = 0; round < 50; ++round) {
    zombies.clear();
    for (const std::string& pid : word::testing::ProcessIds())
      if (word::testing::DescendsFrom(pid, host->Pid()) && word::testing::StatFields(pid).size() > 0 &&
          word::testing::StatFields(pid)[0] == "Z")
        zombies += " " + pid + " " + word::testing::ProcText("/proc/" + pid + "/comm");
    if (zombies.empty()) break;
    usleep(100 * 1000);
  }
  EXPECT_EQ(zombies, "");
  for (const std::string& pid : word::testing::ProcessIds()) {
    if (!word::testing::DescendsFrom(pid, host->Pid())) continue;
    ++helpers;
    EXPECT_EQ(shared(std::stoi(pid)), "") << "process " << pid << " " << word::testing::ProcText("/proc/" + pid + "/comm");
  }
  EXPECT_GE(helpers, 3u);  // the client, its guard and the office at least
  std::string lp;
  ReadFileText(listing, lp);
  EXPECT_NE(lp.find(" 2 -> "), std::string::npos) << lp;
  EXPECT_EQ(lp.find("socket:"), std::string::npos) << lp;

  // A host that ends cleanly leaves nothing in its temporary folder.
  host->Signal(SIGTERM);
  EXPECT_EQ(host->WaitExit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(word::testing::LeftBehindAfter(offices[0], 10000), "");
  std::string left;
  for (const auto& e : fs::directory_iterator(tmp)) left += " " + e.path().filename().string();
  EXPECT_EQ(left, "");
}

// The prints touch no engine's own SQL: one engine keeps the converter's share small.
INSTANTIATE_TEST_SUITE_P(Engines, WordPrintE2E, ::testing::Values(std::string("postgre")), EngineName);

}  // namespace
}  // namespace qv::testing
