// Text print forms on the PostgreSQL test server. A sectioned text document
// whose growing table is filled from an SQL source of 5,000 rows, with a
// running total carried over its pages: PrepareDoc's own time (fill, pages,
// totals, writing) beside the query's database time the manager counted.
// The print-form filler: AddToList for 5,000 rows of 10 columns (every text
// print of type "D" in the services fills its field list), beside loading a
// transaction of 5,000 item rows with its database time and its print data;
// and PrepareDoc of a growing table of 1,000 rows into a tag-dialect document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "bench/PgBench.h"
#include "bench/ServiceRecordFixture.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"
#include "output/uDocObject.h"
#include "textdocuments/uDosObject.h"
#include "output/uDosPrintDoc.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/UTprovideprintdata.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

// Rows inserted for the ledger query; the throughput counter multiplies by it too, so the two stay
// in step.
constexpr int kRows = 5000;

// The names tie this text to the fixture: sql1 is the element holding the query in the data source
// document, and seqno, descr, price and amount are the columns it selects. Renaming one side needs
// the same change on the other.
const char kTemplate[] =
    "<commands>\n<ps>\n#27 #64\n</ps>\n</commands>\n"
    "<ph>\nLEDGER {docno     }  {custname          }\nNo    Description            Price      Amount\n</ph>\n"
    "<table name=lines source=sql1>\n<th>\n------------------------------------------------\n</th>\n<td>\n"
    "{seqno} {descr               } {price   } {amount    }\n</td>\n"
    "<tf>\nCarried forward                   {#amount      }\n</tf>\n</table>\n"
    "<pf>\nPage footer\n</pf>\n";

// Opens one record and adds what the document needs on top of it: ledger rows, a parser that knows
// docno, a validator using that parser, and the data source. The engine and validator take raw
// pointers into the base fixture's objects, so they are made after the record is opened.
struct Ledger : qv::bench::ServiceRecordFixture {
  Ledger() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../textprint/tinv");
    project->Raw().Execute(
        "insert into tlines (seqno, docno, descr, price, amount) select n, 'T-1', 'line ' || n, n * 0.25, "
        "n * 1.5 from generate_series(10, " + std::to_string(kRows + 9) + ") as n");
    OpenRecord("textbench", "textprint/tinv.xml", 301, false);
    engine = std::make_unique<TDunmereEVAL>(provider.get());
    engine->SetStoreData(store.get());
    // The name matches the :docno parameter of the query below, and the value matches the docno
    // given to the inserted rows.
    engine->RegisterVar("docno", 'c', "T-1");
    validator = std::make_unique<TValidate>(provider.get());
    validator->BorrowParser(engine.get());
    validator->sdef = sdef.get();
    validator->SetStoreData(store.get());
    source.load_string(
        "<datasource><sql1>select seqno, descr, price, amount from tlines where docno = :docno order by seqno"
        "</sql1></datasource>");
  }

  // Declared before the validator, which borrows it as its parser: members are destroyed in
  // reverse order, so the validator goes first.
  std::unique_ptr<TDunmereEVAL> engine;
  std::unique_ptr<TValidate> validator;
  // Owns the tree that each document's DSourceNode points into, so it has to outlive those
  // documents.
  pugi::xml_document source;
};

// The result can be null, so each benchmark tests it and returns before its loop.
Ledger* SharedLedger(benchmark::State& state) { return qv::bench::PgFixture<Ledger>(state); }

void BM_PrepareDocGrowingTableOf5000SqlRows(benchmark::State& state) {
  Ledger* shared = SharedLedger(state);
  if (!shared) return;
  Ledger& ledger = *shared;
  // The manager's counter keeps running, so only the difference from this reading belongs to the
  // benchmark.
  const int before = ledger.dbm->gf.dbtimetaken;
  double totalMs = 0, lines = 0;
  for (auto _ : state) {
    // The clock starts before the document is constructed, so its set-up counts as own time; its
    // destruction comes after the reading and does not.
    const auto start = std::chrono::steady_clock::now();
    TDosObject doc;
    doc.FormatLines.SetText(kTemplate);
    doc.AutoGrow = true;
    doc.LinesPerPage = "66";
    doc.StoreData = ledger.store.get();
    doc.validate = ledger.validator.get();
    doc.DSourceNode = ledger.source.document_element();
    doc.dbm = ledger.dbm.get();
    doc.formname = "ledger";
    doc.PrintMode = true;
    doc.PrepareDoc();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    lines += static_cast<double>(doc.PrintString.Count());
  }
  const double dbMs = ledger.dbm->gf.dbtimetaken - before;
  // Sums over the whole run are divided by the iteration count: 400 lines over 5 iterations are
  // reported as 80.
  state.counters["lines"] = benchmark::Counter(lines, benchmark::Counter::kAvgIterations);
  state.counters["sql_ms"] = benchmark::Counter(dbMs, benchmark::Counter::kAvgIterations);
  state.counters["own_ms"] = benchmark::Counter(totalMs - dbMs, benchmark::Counter::kAvgIterations);
  // Divides by the wall time summed above, database time included: 5 iterations in 2,500 ms give
  // 25,000 / 2.5 = 10,000 rows per second. A kIsRate counter would by default divide by CPU time,
  // which leaves out waiting for the server.
  state.counters["rows_per_s"] = benchmark::Counter(kRows * static_cast<double>(state.iterations()) / (totalMs / 1000));
}
BENCHMARK(BM_PrepareDocGrowingTableOf5000SqlRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// The insert adds 4,997 rows numbered 4 to 5000 (n + 3), leaving row numbers 1 to 3 out of the
// series.
constexpr int kItemRows = 5000;

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// AddToList of 5,000 rows of 10 columns (3 of them numbers to format).
void BM_AddToListOf5000RowsOf10Columns(benchmark::State& state) {
  Ledger* inv = SharedLedger(state);
  if (!inv) return;
  for (auto _ : state) {
    // A new filler for each iteration, so the list does not grow from one to the next.
    Tprintdocument filler;
    filler.qvpro = inv->provider.get();
    for (int r = 1; r <= 5000; ++r)
      for (int c = 0; c < 10; ++c) {
        // Columns 0 to 2 are numbers: row 7, column 2 gives "72.5", while a text column of that
        // row gives "text 7".
        const bool number = c < 3;
        filler.AddToList(2, "col" + std::to_string(c), number ? "n" : "c", 12, number ? 2 : 0,
                         number ? std::to_string(r * 10 + c) + ".5" : "text " + std::to_string(r), r, true);
      }
    benchmark::DoNotOptimize(filler.Fieldlist.size());
  }
  // 50,000 is 5,000 rows by 10 columns, one AddToList call each.
  state.counters["values_per_s"] = benchmark::Counter(50000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddToListOf5000RowsOf10Columns)->Unit(benchmark::kMillisecond)->Iterations(5);

// Loading the transaction of 5,000 item rows, then its print data into the
// field list: each step's own time beside the database time.
void BM_LoadTransactionBesideItsPrintData(benchmark::State& state) {
  Ledger* inv = SharedLedger(state);
  if (!inv) return;
  // A static initialiser runs once per process, so calling this function again does not insert the
  // same rows a second time into the shared fixture.
  static const bool items = [inv] {
    inv->project->Raw().Execute(
        "insert into tinvitems (tinvitemsid, tinvhdrid, tinvitemsrow, item, qty, lineamt) select 1000 + n, 301, "
        "n + 3, 'item ' || n, n, n * 1.25 from generate_series(1, " + std::to_string(kItemRows - 3) + ") as n");
    return true;
  }();
  (void)items;
  double loadMs = 0, loadDbMs = 0, printMs = 0, values = 0;
  for (auto _ : state) {
    TStoreData store(inv->sdef.get(), inv->sdef->Transid);
    store.SetPrimaryTableName(inv->sdef->PrimaryTable);
    // Read around LoadTrans alone, so database time spent while printing is not subtracted from
    // the load.
    const double dbBefore = inv->dbm->gf.dbtimetaken;
    auto start = Clock::now();
    store.LoadTrans(301);
    loadMs += Ms(start);
    loadDbMs += inv->dbm->gf.dbtimetaken - dbBefore;
    Tprintdocument filler;
    filler.qvpro = inv->provider.get();
    TProvidePrintdata data(inv->provider.get());
    data.SetPrintdoc(&filler);
    data.StoreData = &store;
    // Restarting here keeps the set-up of the filler and the print data out of both timings.
    start = Clock::now();
    data.PrintTransaction();
    printMs += Ms(start);
    values += static_cast<double>(filler.Fieldlist.size());
  }
  state.counters["load_ms"] = benchmark::Counter(loadMs - loadDbMs, benchmark::Counter::kAvgIterations);
  state.counters["load_sql_ms"] = benchmark::Counter(loadDbMs, benchmark::Counter::kAvgIterations);
  // No database time is taken off here, unlike load_ms.
  state.counters["addtolist_ms"] = benchmark::Counter(printMs, benchmark::Counter::kAvgIterations);
  state.counters["values"] = benchmark::Counter(values, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadTransactionBesideItsPrintData)->Unit(benchmark::kMillisecond)->Iterations(5);

// PrepareDoc of a growing table of 1,000 rows into a tag-dialect document.
void BM_PrepareDocGrowingTableOf1000Rows(benchmark::State& state) {
  Ledger* inv = SharedLedger(state);
  if (!inv) return;
  // The names in braces match those passed to AddToList below: docno for the page header, the
  // other four for the table row.
  const std::string templateText =
      "{linesperpage 60}\n{PHStart}\nLEDGER {docno   }\n{PHEnd}\n{PFStart}\n-- continued --\n{PFEnd}\n"
      "{TableStart}\n{item      } {qty  } {amount    } {note              }\n{TableEnd}\nend\n";
  double lines = 0;
  for (auto _ : state) {
    // Filling the list is kept out of the timing. The locals are destroyed at the end of the loop
    // body, after timing has resumed, so that cost is counted.
    state.PauseTiming();
    Tprintdocument filler;
    filler.qvpro = inv->provider.get();
    filler.PrintType = "D";
    filler.AutoGrow = true;
    TTextBuffer tmp, work, result;
    tmp.SetText(templateText);
    filler.TmpRichEdit = &tmp;
    filler.RichEdit = &work;
    filler.MainRichEdit = &result;
    filler.AddToList(1, "docno", "c", 10, 0, "L-1", 1, false);
    // Row 3 becomes "item 3", "3", "3.25" and "a note"; the row number passed with each value
    // keeps the four together.
    for (int r = 1; r <= 1000; ++r) {
      filler.AddToList(2, "item", "cFt", 10, 0, "item " + std::to_string(r), r, true);
      filler.AddToList(2, "qty", "nT", 5, 0, std::to_string(r), r, true);
      filler.AddToList(2, "amount", "nT", 10, 2, std::to_string(r) + ".25", r, true);
      filler.AddToList(2, "note", "c", 20, 0, "a note", r, true);
    }
    // Attached before PrepareDoc runs, because the finished lines are counted from this object's
    // output.
    TDosPrintDoc doc(inv->dbm.get());
    filler.PR = &doc;
    state.ResumeTiming();
    filler.PrepareDoc();
    lines += static_cast<double>(doc.Output().Count());
  }
  state.counters["lines"] = benchmark::Counter(lines, benchmark::Counter::kAvgIterations);
  state.counters["rows_per_s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareDocGrowingTableOf1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);


}  // namespace
