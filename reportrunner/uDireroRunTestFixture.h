// The fixture of the report-template runner's tests: the sales-order form
// with orders 5 and 7, templates stored from testdata/output/templates, a
// runner over the print runner's record loader, and readers of the outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "actions/uPrintTestFixture.h"
#include "foundation/uCompress.h"
#include "reportrunner/uDireroRun.h"
#include "testsupport/TestData.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv::testing {

// Sets up a database with orders 5 and 7, then lets a test store a template, point a report runner
// at it and read back what was written. A template is stored before the runner renders its
// caption; Direro makes a runner without a record and ForRecord also loads one. The runner borrows
// its record data from the call object held beside it, so the two are made and dropped together.
class DireroRunTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this check the
    // inserts below would still run.
    if (IsSkipped()) return;
    StoreSalesOrderForm();
    SalesOrder(5, "SO5");
    SalesOrder(7, "SO7");
    Exec("UPDATE SORDERITEMS SET ITEM = 'ink' WHERE SORDERHDRID = 7");
    out = InStartPath("out") + "/";
  }
  void TearDown() override {
    // The runner goes first because it borrows the call's store data; the call goes before the
    // base teardown because it points to the base's provider and database manager.
    direro.reset();
    call.reset();
    PrintTest::TearDown();
  }
  void StoreTemplate(const std::string& caption, const std::string& fixture, const std::string& form,
                     const std::string& output) {
    const std::string text = TestDataText("/output/templates/" + fixture + ".fr3");
    project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES (:c, :d, 1)",
                           {{"c", qv::sql::ParamType::Text, caption}, {"d", qv::sql::ParamType::Blob, TCompress::CompressStream(text)}});
    project->Raw().Execute("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES (:t, :c, :o, 'F')",
                           {{"t", qv::sql::ParamType::Text, form}, {"c", qv::sql::ParamType::Text, caption}, {"o", qv::sql::ParamType::Text, output}});
  }
  // A runner over the print runner's record loader.
  TDireroRun& Direro(const std::string& report, const std::string& outfile) {
    // Replaces the call and then the runner of an earlier use, so a reference that Direro or
    // ForRecord returned before is no longer valid.
    call = std::make_unique<TDbCall>();
    call->qvprovider = provider.get();
    call->Dbm = dbm.get();
    call->SetTransid("sorder");
    direro = std::make_unique<TDireroRun>(provider.get());
    direro->storedata = call->StoreData.get();
    direro->SetRecid = [this](double id) {
      call->Clear();
      call->LoadData(id);
      // Taken again after each load, so the runner follows the call if its store data object was
      // exchanged.
      direro->storedata = call->StoreData.get();
    };
    direro->parser = engine->CoreParser;
    direro->Structname = "sorder";
    direro->Reportname = report;
    direro->fastpath = out;
    direro->outfile = outfile;
    return *direro;
  }
  TDireroRun& ForRecord(double id, const std::string& report, const std::string& outfile) {
    TDireroRun& d = Direro(report, outfile);
    d.SetRecid(id);
    return d;
  }
  static std::string PdfText(const std::string& file) {
    const std::string txt = file + ".txt";
    // The text file is written beside the PDF; any nonzero exit of pdftotext yields the marker
    // instead of text.
    if (std::system(("pdftotext -layout '" + file + "' '" + txt + "'").c_str()) != 0) return "<no pdf>";
    return FileText(txt);
  }
  static std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
      pclose(f);
    }
    return text;
  }
  std::string Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string out;
  std::unique_ptr<TDbCall> call;
  std::unique_ptr<TDireroRun> direro;
};

}  // namespace qv::testing
