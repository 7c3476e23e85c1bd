/*
 * Renders the print documents a form's rules ask for after a save and answers the client with one
 * command for the files. ProcessAutoPrints opens the rules, EvaluateAndProcessPrints walks them in
 * createdon order, and PrepareFastReport renders each one whose condition holds, through a report
 * runner that is kept between documents. Finished files are noted in the store's AutoFastPrints as
 * they come, but the command is built only after the whole walk has succeeded. StoreData and the
 * parser must be set before ProcessAutoPrints is called.
 */
#include "transactionengine/uAutoPrint.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uDbCallHooks.h"
#include "transactionengine/uAfterSaveRules.h"
#include "workflow/uPublishToRMQ.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// A folder of its own inside `folder` for one rendering, so that two saves
// rendering the same document never write into one file.
std::string PrivateRenderFolder(const std::string& folder) {
  // The process id keeps processes apart and the atomic counter keeps threads and successive
  // renderings apart: the first rendering in process 4242 gets .render4242_1/.
  static std::atomic<unsigned> counter{0};
  return JoinPath(folder, ".render" + std::to_string(::getpid()) + "_" + std::to_string(++counter)) + "/";
}

}  // namespace

std::string AutoPrintPdfFolder(const TGeneralFunctions& gf) { return JoinPath(gf.StartPath, "PDF") + "/"; }

TAutoPrint::TAutoPrint(TStructDef* pStructDef) : structdef(pStructDef) {}
// Defined here because the header only forward-declares TDireroRun, and the unique_ptr needs the
// complete type to delete it.
TAutoPrint::~TAutoPrint() = default;

TGeneralFunctions& TAutoPrint::gf() const {
  TGeneralFunctions* g = CallStateOf(structdef);
  if (!g) throw QvException("The form has no provider");
  return *g;
}

// Without a provider this does nothing, whereas gf() raises, so the error paths can trace even
// when the form is incomplete.
void TAutoPrint::Trace(const std::string& text) const {
  if (TGeneralFunctions* g = CallStateOf(structdef)) g->DoDebug.Msg(text);
}

void TAutoPrint::ProcessAutoPrints() {
  Trace("ProcessAutoPrints starts...");
  if (ParserObject) Parser = ParserObject;
  try {
    if (!structdef || !structdef->qvprovider || !StoreData)
      throw QvException("The form, its provider or its store is missing");
    std::unique_ptr<TXDS> q =
        OpenFormRules(*structdef->qvprovider->dbm,
                      "select * from QvAutoPrints where stransid = :stransid order by createdon asc",
                      StoreData->TransType(), "ProcessAutoPrints SQL Query : ", [this](const std::string& t) { Trace(t); });
    // A form without rules never reaches the walk, so AutoFastPrints keeps whatever it held
    // before.
    if (!q->eof()) EvaluateAndProcessPrints(*q);
    q->close();
  } catch (const std::exception& x) {
    Trace(std::string("Error in ProcessAutoPrints ") + x.what());
  }
  Trace("ProcessAutoPrints ends.");
}

void TAutoPrint::EvaluateAndProcessPrints(TXDS& rules) {
  Trace("EvaluateAndProcessPrints starts...");
  // Cleared once at least one rule row exists, so a form whose conditions all fail ends with an
  // empty list rather than the previous one.
  StoreData->AutoFastPrints.Clear();
  std::vector<std::string> produced;  // file names without their folder
  bool direct = false;
  try {
    for (; !rules.eof(); rules.next()) {
      const std::string expr = rules.fieldbyname("formula_expr").AsString();
      const std::string printdoc = rules.fieldbyname("printdoc").AsString();
      RunRuleApart(*structdef->qvprovider->dbm, "QvAutoPrints", printdoc, StoreData->TransType(), [&] {
        // A blank formula means the rule applies unconditionally and the parser is not asked.
        if (!Trim(expr).empty() && !EvaluateExpr(expr)) {
          Trace("Processing " + printdoc + " skipped due to condition not statisfied.");
          return;
        }
        Trace("Condition statisfied,Preparing report " + printdoc);
        const std::string transid = rules.fieldbyname("stransid").AsString();
        // Each rendered rule overwrites this flag. It is read only when exactly one file was
        // produced, so it then belongs to that file's rule.
        direct = LowerCase(rules.fieldbyname("directprint").AsString()) == "t";
        const std::string file = PrepareFastReport(transid, printdoc, false);
        produced.push_back(FileNameOfPath(file));
        // Added only after the rendering succeeded, as caption=full path. Entries of earlier rules
        // stay when a later rule fails, although no command is sent for them.
        StoreData->AutoFastPrints.Add(printdoc + "=" + file);
      }, [this](const std::string& t) { Trace(t); });
    }
  } catch (const std::exception& x) {
    // Raising again skips the command below and ends the walk; ProcessAutoPrints catches it, so
    // the save does not see it.
    Trace(std::string("Error in EvaluateAndProcessPrints ") + x.what());
    throw QvException(x.what());
  }
  if (!produced.empty() && DBCall) {
    const bool pdf = sOutputFormat == "pdf";
    if (produced.size() == 1) {
      DBCall->createcmdnode(direct ? "printfile" : "openfile", (pdf ? "PDF\\" : "") + produced[0]);
    } else {
      std::string names;
      for (const std::string& n : produced) names += (names.empty() ? "" : "|") + n;
      DBCall->createcmdnode("openfile", names);
      // createcmdnode leaves the JSON object open, so further members can be appended as text
      // until the closing brace and comma are added below.
      DBCall->cmdnode += ",\"multiprintdocs\":\"yes\"";
      // This text bypasses createcmdnode, so its backslash is already escaped for JSON: the buffer
      // receives PDF followed by two backslashes, which a reader decodes as one.
      if (pdf) DBCall->cmdnode += ",\"directory\":\"PDF\\\\\"";
    }
    DBCall->cmdnode += "},";
    if (DBCall->act && DbCallHooks().SetCommands) DbCallHooks().SetCommands(*DBCall->act, DBCall->cmdnode);
  }
  Trace("EvaluateAndProcessPrints ends.");
}

bool TAutoPrint::EvaluateExpr(const std::string& expression) {
  return RuleConditionHolds(Parser, expression, [this](const std::string& t) { Trace(t); });
}

std::string TAutoPrint::PrepareFastReport(const std::string& pTransid, const std::string& pReportName,
                                          bool pDirecPrint) {
  Trace("FastReport Creating.");
  std::string render;
  try {
    // The caption names the file: it must not lead out of the output folder.
    if (Trim(pReportName).empty() || pReportName.find_first_of("/\\") != std::string::npos ||
        pReportName == "." || pReportName == "..")
      throw QvException("Invalid print document name " + pReportName);
    // The format serves both as the file extension and as the choice of folder: pdf goes to the
    // PDF folder, anything else directly under StartPath.
    sOutputFormat = LowerCase(GetPrintDocOutputFormat(pTransid, pReportName));
    TGeneralFunctions& g = gf();
    const std::string folder =
        sOutputFormat == "pdf" ? AutoPrintPdfFolder(g) : WithTrailingSeparator(g.StartPath);
    if (!folder.empty()) fs::create_directories(folder);
    // The private folder lies inside the target folder, which keeps the later rename within one
    // directory tree instead of needing a copy between file systems.
    render = PrivateRenderFolder(folder);
    fs::create_directories(render);
    // The runner is reused for the next document, so every setting below is assigned again for
    // each call.
    if (!direro) direro = std::make_unique<TDireroRun>(structdef->qvprovider);
    direro->storedata = StoreData;
    direro->parser = Parser;
    direro->Reportname = pReportName;
    direro->Output_Format.clear();  // read again for this document
    direro->fastpath = render;
    direro->outfile = JoinPath(render, pReportName + "." + sOutputFormat);
    direro->Structname = pTransid;
    direro->DoFastPrint = pDirecPrint;
    direro->ShowPrintDialogForPrint = false;
    direro->SavefrToDB = false;
    direro->SaveFastRepAsHtml = false;
    direro->exportfp3 = false;
    direro->isScheduled = false;
    direro->PrintQvreport();
    // Only a file that exists counts as produced; it is moved into place in
    // one step, so readers never see it half-written.
    const std::string made = JoinPath(direro->fastpath, FileNameOfPath(direro->outfile));
    if (!fs::is_regular_file(made)) throw QvException("The print document " + pReportName + " was not produced.");
    const std::string target = JoinPath(folder, FileNameOfPath(made));
    // Replaces an existing file of the same name, so printing the same document for another record
    // leaves only the newest one.
    fs::rename(made, target);
    fs::remove_all(render);
    Trace("FastReport Created sucessfully ");
    return target;
  } catch (const std::exception& x) {
    // Drops the runner so that the next document starts with a fresh one and not with the state of
    // a failed run.
    direro.reset();
    // The error_code form keeps a failed cleanup from raising and hiding the original error.
    // render is still empty when the failure came before the folder was named.
    std::error_code ignored;
    if (!render.empty()) fs::remove_all(render, ignored);
    throw QvException(x.what());
  }
}

std::string TAutoPrint::GetPrintDocOutputFormat(const std::string& transid, const std::string& caption) {
  Trace("GetPrintDocOutputFormat starts...");
  std::string format;
  try {
    TDBManager& dbm = *structdef->qvprovider->dbm;
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetBuffered(true);
    // The links live where the import and the designer write them and the
    // report runner reads them.
    q->SetSqlText(
        "select output from qvfastlink where lower(transid) = :transid and lower(caption) = :caption");
    q->parambyname("transid").SetAsString(LowerCase(Trim(transid)));
    q->parambyname("caption").SetAsString(LowerCase(Trim(caption)));
    std::string error;
    if (!dbm.TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
    if (!q->eof()) format = q->Fields(0).AsString();
    q->close();
  } catch (const std::exception& x) {
    Trace(std::string("Error in GetPrintDocOutputFormat ") + x.what());
    throw QvException(x.what());
  }
  Trace("GetPrintDocOutputFormat ends.");
  // No link row and a blank output both mean pdf. The stored spelling is returned as it is; the
  // caller lower-cases it.
  return Trim(format).empty() ? "pdf" : format;
}

}  // namespace qv
