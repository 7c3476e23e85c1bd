// The action service's CreatePDF and CreateFastreport in process against the
// PostgreSQL test server, for one saved record of the order form fsord: a PDF
// layout of a few fields, and a report template of one page exported to PDF.
// Each call goes through the whole frame (project opened, session checked,
// form built, record loaded, document written into the session folder,
// answer written, project closed).
//
// Counters per call: db_ms is the database time its call-log row records;
// render_ms is the render engine's own time (its database time left out) on
// the same layout and record, run directly beside the call in the same
// iteration (outside the timed part), since the worker opens its project
// afresh for each call and offers no view of its inside; own_ms is the rest
// of the call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/FormServiceBench.h"
#include "bench/PgBench.h"
#include "database/uLogQueue.h"
#include "expression/uDunmereEval.h"
#include "foundation/uCompress.h"
#include "formdata/uNexoDataObj.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "pdfprint/uPDFPrint.h"
#include "services/action/uNexoActionObj.h"
#include "testsupport/TestData.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;
using qv::sql::ParamType;

constexpr double kRecord = 101;

const char kLayout[] =
    "<root name=\"L1\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
    "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"500\"><p1>"
    "<a name=\"a\" type=\"textbox\" top=\"0\" left=\"0\" width=\"200\" height=\"20\" bold=\"true\" italic=\"false\" "
    "field=\"docno\"/>"
    "<b name=\"b\" type=\"textbox\" top=\"30\" left=\"0\" width=\"200\" height=\"20\" bold=\"false\" italic=\"false\" "
    "field=\"custcity\"/>"
    "<c name=\"c\" type=\"textbox\" top=\"60\" left=\"0\" width=\"200\" height=\"20\" bold=\"false\" italic=\"false\" "
    "field=\"amount\"/>"
    "<d name=\"d\" type=\"textbox\" top=\"90\" left=\"0\" width=\"300\" height=\"20\" bold=\"false\" italic=\"false\" "
    "constant=\"Order of the benchmark\"/>"
    "</p1></controls></page></root>";

const char kTemplate[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Name=\"Report\"><TfrxReportPage Name=\"Page1\" "
    "PaperWidth=\"210\" PaperHeight=\"297\"><TfrxReportTitle Name=\"Title\" Height=\"40\"><TfrxMemoView "
    "Name=\"docno\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"no number\"/></TfrxReportTitle>"
    "<TfrxPageFooter Name=\"Foot\" Height=\"20\"><TfrxMemoView Name=\"foot\" Left=\"0\" Top=\"0\" Width=\"300\" "
    "Height=\"18\" Text=\"Template Order\"/></TfrxPageFooter></TfrxReportPage></TfrxReport>";

struct Bench : qv::bench::FormServiceProject {
  Bench()
      : FormServiceProject("qvdocbench", "document bench secret",
                           {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc", "../actionsvc/actionsvc",
                            "../actionsvc/prints", "../output/direro"}) {
    pugi::xml_document form;
    form.load_string(qv::testing::TestDataText("/formsvc/fsord.xml").c_str());
    provider->SetStructure("tstructs", "fsord", "fsord", form, false);
    project->Raw().Execute("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('fsord', 'L1', 'L1', "
                           ":p, 1)",
                           {{"p", ParamType::Text, kLayout}});
    project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES ('Order', :d, 1)",
                           {{"d", ParamType::Blob, TCompress::CompressStream(kTemplate)}});
    project->Raw().Execute(
        "INSERT INTO qvfastlink (transid, caption, output, efont) VALUES ('fsord', 'Order', 'pdf', 'F')");
    project->Raw().Execute("INSERT INTO quvexreports VALUES ('Order')");
    // The record as the worker has it when it renders, for the direct runs.
    direct = folder + "/direct";
    fs::create_directories(direct);
    dbm->gf.StartPath = direct;
    data.dbm = dbm.get();
    data.QvProvider = provider.get();
    data.CreateAndSetDbCall("fsord", "", nullptr);
    data.DbCall->LoadData(kRecord);
    layout.load_string(kLayout);
  }
  std::string Request(const std::string& attributes) const {
    return "<root " + Session() + " transid=\"fsord\" recordid=\"101\" " + attributes + "/>";
  }
  // The last call-log row's database time of `service`.
  double LoggedDbMs(const std::string& service) const {
    FlushLogRows();  // the call's log row is written just after it
    return std::stod(project->Rows("select dbtimetaken from quvexlog where servicename = '" + service +
                                   "' order by calledon desc limit 1"));
  }
  // The render's own time beside its database time, by the manager's count.
  void TimeRender(const std::function<void()>& render, double& ownMs, double& dbMs) {
    const int dbBefore = dbm->gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    render();
    const double ms = qv::bench::Ms(std::chrono::steady_clock::now() - start);
    const double db = dbm->gf.dbtimetaken - dbBefore;
    ownMs += ms - db;
    dbMs += db;
  }
  void RenderPdf() {
    TPDFPrint pdf(dbm.get());
    pdf.PDFXML = &layout;
    pdf.PDFFileName = direct + "/inv.pdf";
    pdf.storedata = data.DbCall->StoreData.get();
    pdf.CreatePDF();
  }
  void RenderTemplate() {
    TDireroRun run(provider.get());
    run.storedata = data.DbCall->StoreData.get();
    run.parser = data.DbCall->Parser.get();
    run.Reportname = "order";
    run.fastpath = direct + "/";
    run.outfile = "ord";
    run.Structname = "fsord";
    run.PrintQvreport();
  }
  std::string direct;
  TNexoDataObj data;
  pugi::xml_document layout;
};

// One operation's benchmark: `call` answers the request, which must name
// `file` in its openfile command and leave it at `written` in the session
// folder; `render` is the same document rendered directly.
void RunDocumentCall(benchmark::State& state, const std::string& service,
                     const std::function<std::string(Bench&)>& call, const std::string& file,
                     const std::string& written, void (Bench::*render)()) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  double total = 0, db = 0, renderMs = 0, renderDbMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = call(*bench);
    total += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    if (answer.find("\"cmd\":\"openfile\",\"cmdval\":\"" + file + "\"") == std::string::npos ||
        !fs::is_regular_file(fs::path(bench->folder) / "Quvex" / "fs1" / written)) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    db += bench->LoggedDbMs(service);
    try {
      bench->TimeRender([&] { (bench->*render)(); }, renderMs, renderDbMs);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["render_ms"] = renderMs / n;
  state.counters["render_db_ms"] = renderDbMs / n;
  state.counters["own_ms"] = (total - db - renderMs) / n;
}

void BM_CreatePDFOneRecord(benchmark::State& state) {
  RunDocumentCall(
      state, "Creating PDF",
      [](Bench& b) { return TNexoActionObj().CreatePDF(b.Request("formname=\"L1\" filename=\"inv.pdf\"")); },
      "inv.pdf", "inv.pdf", &Bench::RenderPdf);
}
BENCHMARK(BM_CreatePDFOneRecord)->Unit(benchmark::kMillisecond);

void BM_CreateFastreportOneRecord(benchmark::State& state) {
  RunDocumentCall(
      state, "Creating Fastreport",
      [](Bench& b) {
        return TNexoActionObj().CreateFastreport(b.Request("formname=\"Order\" filename=\"ord\""), "");
      },
      // A service's template PDFs go to the PDF folder under the one named.
      "ord.pdf", "PDF/ord.pdf", &Bench::RenderTemplate);
}
BENCHMARK(BM_CreateFastreportOneRecord)->Unit(benchmark::kMillisecond);

}  // namespace
