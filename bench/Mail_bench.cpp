// The mail sender against the PostgreSQL test server and the SMTP test
// server on loopback. A report grid of 10,000 rows and 12 columns written as
// the mail's HTML file; a form mail with five generated attachments (two
// print forms, two PDF layouts and a stored attachment, 200 KB each): the
// whole send beside its SMTP conversation (connect to the end of the
// transfer) and its database time (the document listing and the stored
// attachment), so that the sender's own time is the difference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/uHex.h"
#include "bench/PgBench.h"
#include "expression/uDunmereEval.h"
#include "foundation/uStringGrid.h"
#include "metadata/uQvProvider.h"
#include "mail/UConvSGridToHtml.h"
#include "mail/uXSMTP.h"
#include "reports/uDunmereQuery.h"
#include "testsupport/SmtpTestServer.h"

namespace {

using namespace qv;
using qv::bench::Ms;
namespace fs = std::filesystem;

// Used for the stored attachment and for every file the print callbacks write, so all five
// attachments are the same size: 204,800 bytes before the mail encodes them.
constexpr size_t kAttachmentBytes = 200 * 1024;

// One instance serves both benchmarks, since PgFixture keeps it in a static. The members are
// destroyed in reverse order of declaration: the parser, which was given the provider, goes first,
// then the provider, the manager and the project. Keep that order when adding a member.
struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../actions/prints");
    project->Load("../output/direro");
    auto& raw = project->Raw();
    raw.Execute("insert into prints (name, caption, sname, printdoctype, blobno) values "
                "('invoice', 'Invoice', 'tsorder', 'M', 1), ('dn', 'Delivery Note', 'tsorder', 'D', 1)");
    raw.Execute("insert into pdfprops (transid, name, caption, props, blobno) values "
                "('sorder', 'lay1', 'Lay One', '', 1), ('sorder', 'lay2', 'Lay Two', '', 1)");
    // The record id '5' must equal the RecId the mail benchmark sets. The content travels as hex
    // inside the statement, 409,600 digits, and decode() turns it back into 204,800 bytes.
    raw.Execute("insert into sorderattach (recordid, recid, filename, template, blobno) values ('5', '5-notes.txt', "
                "'Notes.txt', decode('" + HexText(std::string(kAttachmentBytes, 'n'), true) + "', 'hex'), 1)");
    // The process id in the name keeps two runs at the same time out of each other's folder, which
    // the destructor deletes whole.
    folder = fs::temp_directory_path() / ("qvmailbench" + std::to_string(::getpid()));
    fs::create_directories(folder);
    m = qv::bench::ServiceManager(*project);
    m->gf.StartPath = folder.string() + "/";
    m->gf.MailHost = "127.0.0.1";
    // The port is empty when the SMTP test server did not start. The fixture does not check it,
    // because the HTML benchmark needs no mail server; the mail benchmark does.
    m->gf.MailPort = qv::testing::Smtp().port;
    m->gf.MailFrom = "me@x.org";
    p = std::make_unique<TQvProvider>(m.get());
    pugi::xml_document form;
    form.load_string("<root><t cat=\"tstruct\"><a18>True</a18></t></root>");
    p->SetStructure("tstructs", "sorder", "Sales order", form, false);
    parser = std::make_unique<TDunmereEVAL>(p.get());
    // Run after the inserts, so that the planner's statistics describe the filled tables.
    raw.Execute("analyze");
  }
  ~Bench() {
    // The error_code overload reports a failed delete without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQvProvider> p;
  std::unique_ptr<TDunmereEVAL> parser;
  fs::path folder;
};

void BM_SaveAsHtmlFile_10000x12(benchmark::State& state) {
  Bench* b = qv::bench::PgFixture<Bench>(state);
  if (!b) return;
  constexpr int kRows = 10000, kCols = 12;
  TDunmereQuery run(b->p.get());
  // Columns 0, 3, 6 and 9 are numeric and right-aligned, the other eight are text. Column c here
  // is grid column c + 1, so the cell loop below tests c % 3 == 1 for the same four.
  for (int c = 0; c < kCols; ++c) {
    auto col = std::make_unique<TColData>();
    col->datatype = c % 3 == 0 ? "n" : "c";
    col->decimals = 2;
    col->width = 80;
    run.Cols.push_back(std::move(col));
    run.AlignmentList.Add(c % 3 == 0 ? "Right" : "Left");
  }
  TStringGrid grid;
  // 14 columns by 10,001 rows: column 0 holds the row number, 1 to 12 the data and 13 an extra
  // "[v]" cell with width -1, while row 0 holds the headings.
  grid.Resize(kCols + 2, kRows + 1);
  grid.FixedRows = 1;
  grid.ColWidths[kCols + 1] = -1;
  for (int c = 1; c <= kCols; ++c) grid.Cells[c][0] = "Column " + std::to_string(c);
  for (int r = 1; r <= kRows; ++r) {
    grid.Cells[0][r] = std::to_string(r);
    for (int c = 1; c <= kCols; ++c)
      grid.Cells[c][r] = c % 3 == 1 ? std::to_string(r * 7 % 100000) + ".25" : "Item <" + std::to_string(r) + "> & co";
    grid.Cells[kCols + 1][r] = "[v]";
  }
  const std::string file = (b->folder / "sales.htm").string();
  std::error_code ec;
  for (auto _ : state) {
    // Made anew for each pass, so the time covers the converter's set-up and GridConvert as well
    // as the writing.
    TConvertStrGridToHTML converter;
    converter.iview = &run;
    converter.QvProvider = b->p.get();
    converter.Heading1 = "Sales";
    converter.ForMail = true;
    converter.SetStringGrid(TGeneralFunctions::GridConvert(grid));
    converter.SaveAsHtmlFile("sales", file);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file, ec)) / 1e6;
}
BENCHMARK(BM_SaveAsHtmlFile_10000x12)->Unit(benchmark::kMillisecond);

void BM_FormMailWithFiveGeneratedAttachments(benchmark::State& state) {
  Bench* b = qv::bench::PgFixture<Bench>(state);
  if (!b) return;
  if (qv::testing::Smtp().port.empty()) {
    state.SkipWithError("the SMTP test server did not start (python3-aiosmtpd)");
    return;
  }
  TGeneralFunctions& g = b->m->gf;
  // Local to this function, so each run the library makes, whatever its iteration count, starts
  // its SMTP total from zero.
  qv::bench::TWindow smtp(g, "Connecting to SMTP", "ConnectSMTP function ends");
  g.DoDebug.SetActive(true);
  g.DoDebug.Msg = [&smtp](const std::string& line) { smtp.See(line); };
  pugi::xml_document node;
  // The entries name the fixture's rows by caption or file name in lower case: "w__delivery note"
  // is the prints row 'dn', "p__lay one" the pdfprops row 'lay1'.
  node.load_string("<mail><mailto>to@x.org</mailto><cc/><subject>Order 5</subject><body><IO>See</IO></body>"
                   "<attach>w__invoice;w__delivery note;p__lay one;p__lay two;a__notes.txt</attach>"
                   "<msoutlook>false</msoutlook></mail>");
  // Nothing is rendered: both callbacks just write 200 KB of 'x', so the cost of making a print
  // form or a PDF stays out of the sender's time.
  auto write = [](const std::string& file) {
    std::ofstream(file, std::ios::binary) << std::string(kAttachmentBytes, 'x');
  };
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // dbtimetaken keeps running on the shared manager, so only the difference across one send
    // belongs to that send.
    const int dbStart = g.dbtimetaken;
    TXSMTP sender;
    sender.Qvpro = b->p.get();
    sender.Parser = b->parser.get();
    sender.StructName = "sorder";
    sender.StructType = "tstruct";
    sender.RecId = "5";
    sender.OnPrintDocForm = [&](bool, const std::string&, const std::string&, const std::string& file) { write(file); };
    sender.OnPrintPDFaws = [&](double, const std::string&, const std::string& file) {
      write(file + ".pdf");
      return std::string();
    };
    sender.SendMail(node.document_element());
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += g.dbtimetaken - dbStart;
  }
  qv::testing::Smtp().Forget();
  const double n = static_cast<double>(state.iterations());
  state.counters["send_ms"] = totalMs / n;
  state.counters["smtp_ms"] = smtp.ms / n;
  state.counters["db_ms"] = dbMs / n;
  // With totals of 1,200 ms, 800 ms SMTP and 100 ms database over 10 sends, this gives 30 ms. It
  // holds as long as no database time falls inside the SMTP window, as that would be subtracted
  // twice.
  state.counters["own_ms"] = (totalMs - smtp.ms - dbMs) / n;
  // The callback refers to the local smtp, while the manager lives on in the static fixture. Left
  // in place, it would be called with a dead reference.
  g.DoDebug.Msg = nullptr;
}
BENCHMARK(BM_FormMailWithFiveGeneratedAttachments)->Unit(benchmark::kMillisecond);

}  // namespace
