// TNexoDataObj: data from outside a form brought into it — the post task
// saves one record of a named form from action variables (a report row the
// user picked), and the grid import replaces one grid frame of the record
// being edited by the lines of a CSV file.
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uCsvText.h"
#include "import/uImport.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/print/CodePage.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The setting of the form's expression engine that names the code page of
// imported CSV files; UTF-8 without it.
constexpr const char* kCsvEncodingSetting = TImport::kEncodingSetting;

// The k-th value (from 1) of a plain line; "" for k = 0 or k past the last.
std::string LineColumn(const TCsvRecord& line, int k) {
  return k >= 1 && static_cast<size_t>(k) <= line.fields.size() ? line.fields[static_cast<size_t>(k) - 1] : std::string();
}

std::string FileText(const std::string& name, const std::string& encoding) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw QvException("Cannot open file " + name);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return qv::print::TextFileToUtf8(bytes.str(), encoding);
}

}  // namespace

// ---- Posting a record from action variables

void TNexoDataObj::PostValues(pugi::xml_node n) {
  TDbCall& e = *DbCall;
  for (pugi::xml_node c = n.child("fieldvalues").first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string field = c.attribute("n").value();
    std::string source = c.attribute("v").value();
    if (!source.empty() && source[0] == ':') source.erase(0, 1);
    const std::string value = act->CoreParser->GetVarValue(source);
    const char type = VarTypeLetter(act->CoreParser->LastVarType);
    e.SubmitValue(field, value, "", 0, 0, 0);
    e.Parser->RegisterOutsideVar(field, type, value);
  }
}

void TNexoDataObj::ReportPostFailure(const std::string& form, const std::string& text) {
  dbm->update_errorlog(form, text);
  if (act) act->createmsgnode(text);
}

std::string TNexoDataObj::PostIviewFromAction(pugi::xml_node n) {
  std::string answer;
  // The post's engine is its own: the action engine never borrows its
  // objects, and it is gone when the handler returns.
  NewDbCall();
  DbCall->act = nullptr;
  struct Drop {
    std::unique_ptr<TDbCall>& engine;
    ~Drop() { engine.reset(); }
  } drop{DbCall};
  TDbCall& e = *DbCall;
  const std::string form = n.attribute("name").value();
  e.SetTransid(form);
  FinishDbCall();
  CheckForAccess(form);
  PostValues(n);

  Trace("Starting database transaction for validating & saving");
  std::unique_ptr<TNestedTransaction> work;
  try {
    work = std::make_unique<TNestedTransaction>(*dbm, gf().connectionname);
    e.StoreData->TakeFormLock();
    // A post saves only where the user may save, as any save.
    if (const std::string refusal = WriteRefusal(e, TWrite::Save); !refusal.empty()) e.ErrorStr = refusal;
    else e.ValidateAndSave();
    if (!e.ErrorStr.empty()) {
      work->Rollback();
      Trace("Error : " + e.ErrorStr);
      ReportPostFailure(form, e.ErrorStr);
    } else {
      work->Commit();
      Trace("Transaction commited");
      if (!msgnode_created && act) act->createmsgnode("Transaction commited");
      msgnode_created = true;
    }
  } catch (const std::exception& x) {
    if (work) work->Rollback();
    ReportPostFailure(form, x.what());
  }
  answer = "done";
  return answer;
}

// ---- Grid rows from a CSV file

void TNexoDataObj::CopyCSVToDCInAction(const std::string& Filename, const std::string&,
                                       const std::string& hline, const std::string& seperator,
                                       const TStringList& Csflist) {
  Trace("Importing");
  IsImpFromCSVToDC = true;
  std::vector<std::string> names, values;
  int frame = 0;
  int r = 1;
  try {
    if (!DbCall) throw QvException("The form data object has no form");
    TDbCall& e = *DbCall;
    TDunmereEVAL& parser = Parser();
    const std::string text = FileText(Filename, parser.GetVarValue(kCsvEncodingSetting));
    bool headerSkipped = false;
    const TFrm* target = nullptr;
    // Plain lines, split at the separator: quotes have no meaning here.
    for (const TCsvRecord& L : ReadCsvRecords(text, {seperator, false})) {
      if (L.Blank()) continue;
      if (!L.error.empty()) throw QvException("Line " + std::to_string(L.line) + " cannot be read: " + L.error);
      Trace(L.text);
      if (hline == "hline" && !headerSkipped) {
        headerSkipped = true;
        continue;
      }
      std::string spec;
      for (const std::string& entry : Csflist.Items()) {
        const size_t eq = entry.find('=');
        std::string fieldPart = entry;
        if (eq != std::string::npos) {
          fieldPart = Trim(entry.substr(0, eq));
          spec = Trim(entry.substr(eq + 1));
        }
        const std::string name = Trim(fieldPart.substr(0, fieldPart.find(',')));
        if (frame == 0) {
          if (TFld* f = e.Struct->GetField(name)) {
            e.fnames.Clear();
            frame = f->FrameNo;
            const int count = e.StoreData->GetRowCount(frame);
            Trace("Frame No : " + std::to_string(frame));
            Trace("Row No : " + std::to_string(count));
            for (int i = 0; i < count; ++i) e.StoreData->DeleteRow(frame, 1);
          }
        }
        std::string value;
        if (!spec.empty() && spec[0] == '+') {
          parser.Evaluate(spec.substr(1));
          value = parser.Value;
        } else {
          value = LineColumn(L, WholeNumber(spec.size() > 4 ? spec.substr(4) : ""));
        }
        names.push_back(LowerCase(name));
        values.push_back(value);
      }
      if (frame == 0) throw QvException("The column map names no field of the form");
      if (!target) {
        for (const auto& fm : e.Struct->frames)
          if (fm->FrameNo == frame) target = fm.get();
        if (!target) throw QvException("Frame " + std::to_string(frame) + " not found");
      }
      for (int i = 0; i < target->FieldCount; ++i) {
        TFld* f = e.Struct->flds.at(static_cast<size_t>(target->StartIndex + i)).get();
        const std::string lower = LowerCase(f->FieldName);
        size_t at = 0;
        while (at < names.size() && names[at] != lower) ++at;
        if (at < names.size()) {
          e.StoreData->SubmitValue(f->FieldName, r, values[at], "", 0, 0, 0);
          parser.RegisterOutsideVar(f->FieldName, VarTypeLetter(f->DataType), values[at]);
          if (f->SourceKey) e.Validate->RefreshField(f, r, false);
        } else {
          e.Validate->RefreshField(f, r, false);
        }
        const int pop = e.PopAtThisField(f);
        if (pop != -1) e.DoPopup(pop, r);
      }
      ++r;
      Trace("Row No : " + std::to_string(r) + " refreshing over");
      names.clear();
      values.clear();
    }
  } catch (const std::exception& x) {
    Trace(std::string("Error in Grid Import: ") + x.what());
    throw;  // the action tells the user that the grid was not filled
  }
}

}  // namespace qv
