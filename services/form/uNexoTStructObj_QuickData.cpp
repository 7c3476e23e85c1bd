// The quick load data: a saved record loaded into a form built for a client
// that keeps the form's structure itself, its computed fields refreshed and
// the record answered with the quick writer; shared with the quick form load
// of a record.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "expression/uVarTypeLetter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qv {

namespace {

// Loads a saved record into a completely built form and answers it in the quick format, followed
// by the memory variables and configuration the client does not hold yet. QuickLoadData sets the
// order: build the form, check access, load the record, check access to it, refresh the computed
// fields, run the actions, put the fields in order and write. The helpers share the structure,
// store, parser and validator of dbCall, so they can run only once that is set. An id not above
// zero or a refused record gives an empty answer with nothing appended.
bool ListHolds(const std::string& list, const std::string& item) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

// A whole number other than 0 as a 64-bit integer reads it.
bool NonZeroWholeNumber(const std::string& text) {
  int64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, n);
  return ec == std::errc() && at == end && n != 0;
}

}  // namespace

// The sort is stable, so fields that compare equal keep their order. It changes the indexes of
// fields, so an index taken before it must not be used afterwards.
void TNexoTStructObj::SortFieldsByFrame() {
  TStructDef& sd = Struct();
  std::stable_sort(sd.flds.begin(), sd.flds.end(),
                   [](const auto& a, const auto& b) { return TStructDef::CompareFieldOrder(a.get(), b.get()) < 0; });
}

// Turns a list of field names into the list of their frame numbers, which RefreshNonSaveFlds reads
// as a filter. Unknown names are skipped and the first empty item ends the walk. If nothing gets
// marked, the filter stays empty and every frame is refreshed.
void TNexoTStructObj::MarkNoSaveFldDcs(const std::string& list) {
  TStructDef& sd = Struct();
  std::string& marked = dbCall->StoreData->NoSaveFldDcs;
  for (int k = 1;; ++k) {
    const std::string name = GetNthListItem(list, k);
    if (name.empty()) break;
    const TFld* f = sd.GetField(name);
    if (!f) continue;
    const std::string frameNo = std::to_string(f->FrameNo);
    // Each frame is added once: fields in frames 2, 3 and 2 give "2,3". ListHolds compares whole
    // items, so frame 1 is not mistaken for part of "11,12".
    if (!ListHolds(marked, frameNo)) marked += (marked.empty() ? "" : ",") + frameNo;
  }
}

// Goes through the frames row by row and brings up to date the values the load does not supply as
// they should be shown. The row is registered before its fields are handled, because expressions
// are evaluated against the parser's current row.
void TNexoTStructObj::RefreshNonSaveFlds() {
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TDunmereEVAL& p = *e.Parser;
  // Only the value "false" switches the recalculation off; a variable that is not set leaves it
  // on.
  const bool refreshExpressions = !SameText(p.GetVarValue("Qvp_RefreshExpsOnLoad"), "false");
  const std::string& marked = store.NoSaveFldDcs;
  for (size_t n = 1; n <= sd.frames.size(); ++n) {
    const TFrm& frame = *sd.frames[n - 1];
    const int f = static_cast<int>(n);
    if (!marked.empty() && !ListHolds(marked, std::to_string(f))) continue;
    const int rows = store.GetRowCount(f);
    for (int k = 1; k <= rows; ++k) {
      if (frame.Popup)
        v.GetParentActiveRow(k, frame.PopIndex);
      else
        p.RegisterVar(ActivePRowVar(), 'n', std::to_string(k));
      v.RegRow(f, k);
      // By index: preparing a field may build others, which go to the end.
      for (size_t i = 0; i < sd.flds.size(); ++i) {
        TFld* x = sd.flds[i].get();
        if (x->FrameNo != f) continue;
        std::string value;
        // A field named oldqty takes the stored value of qty from the same row. It is registered
        // with the parser as well, so expressions evaluated later see it.
        if (LowerCase(x->FieldName).starts_with("old")) {
          value = store.GetFieldValue(x->FieldName.substr(3), k);
          Trace(x->FieldName + " row = " + std::to_string(k) + " Value = " + value);
          store.SetFieldValue(x->FieldName, x->DataType, x->Tablename, value, value, k, 0, 0, x->FrameNo, 0,
                              x->SourceKey);
          p.RegisterVar(x->FieldName, VarTypeLetter(x->DataType), value);
        } else if (!x->SaveValue) {
          v.Prepare_Selected_Field(x, k, value);
        } else if (x->ModeofEntry == "calculate" && !x->cexp.empty() && refreshExpressions) {
          value = store.GetFieldValue(x->FieldName, k);
          const bool numeric = x->DataType == "n";
          // A stored text is kept unless it is empty. A number is kept only when it is whole and
          // not zero: "12" stays, while "", "0" and "2.50" are calculated again.
          if (!value.empty() && !(numeric && NonZeroWholeNumber(value))) continue;
          // Uses the prepared expression when there is one, else the text. If the evaluation
          // fails, the stored value stays as it is.
          if (!(x->Exprn >= 0 ? p.EvalPrepared(x->Exprn) : p.Evaluate(x->cexp))) continue;
          value = p.Value;
          if (numeric)
            value = v.FormatNumber(x, FloatToText(dbm->gf.RealRound(dbm->gf.strtofloatz(value), x->Dec)));
          // The result goes both to the store, from which the JSON is written, and to the parser,
          // so a later field's expression can build on it.
          store.SubmitValue(x->FieldName, k, value, "", 0, 0, 0);
          p.RegisterVar(x->FieldName, VarTypeLetter(x->DataType), value);
        }
      }
    }
  }
}

// Writes the nodes of all frames first and then their data in one walk over the fields. The walk
// jumps by field index, so it needs correct start indexes and the fields of a frame side by side.
void TNexoTStructObj::QuickLoadDataToJSON() {
  Trace("Quick Load Data JSON");
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TNexoDataObj& d = *NexoDataObj;
  d.jsonstr.clear();
  for (const auto& frame : sd.frames) d.DCToJSON(frame->FrameNo, -1);
  // A writer answers the index after what it wrote; the walk always moves on.
  auto after = [](int next, size_t i) { return static_cast<size_t>(std::max(next, static_cast<int>(i) + 1)); };
  // Holds the frame last begun, so that the row count and the grid decision are made once, at the
  // frame's first field. Fields of one frame lying apart would begin it again.
  int currentNo = 0;
  std::vector<TFieldRec*> recs;
  for (size_t i = 0; i < sd.flds.size();) {
    TFld* f = sd.flds[i].get();
    const int n = f->FrameNo;
    TFrm* frame = FrameOf(sd, n);
    if (!frame || frame->Popup || frame->FieldCount == 0) {
      ++i;
      continue;
    }
    if (n != currentNo) {
      const int rows = store.RowCount(n);
      if (rows == 0) {
        d.DummyDCNodeToJSON(n, 1, "i1");
        // Jumps past the empty frame: with start index 5 and 3 fields the walk goes on at 8. The
        // helper never returns less than i + 1, so an index pointing backwards cannot stall the
        // loop.
        i = after(frame->StartIndex + frame->FieldCount, i);
        continue;
      }
      currentNo = n;
      // A grid is written whole, all its fields and rows together, and the walk resumes at the
      // index the writer returns.
      if (f->AsGrid) {
        const int next = d.GridToJSONNew(n, false, false);
        PopGridsOfDCToJSON(n, rows);
        i = after(next, i);
        continue;
      }
    }
    store.FieldRecords(*f, recs);
    // Without data rows of its own the field is answered from its record in row 1. If there is
    // none, only an image field (type "i") still writes something.
    if (f->DataRows.Empty()) {
      if (TFieldRec* rec = store.GetFieldRec(f, 1))
        d.LoadDataFieldToJSON(f, rec);
      else if (f->DataType == "i")
        ImageToJSON(*f);
    } else {
      // These select fields are prepared again before each record is written; the others go out as
      // loaded.
      const bool prepare = (f->ModeofEntry == "select" && !f->FromList && !f->ComponentType.empty()) ||
                           (dbm->gf.AutoselectCompatibility && f->Autoselect);
      for (TFieldRec* rec : recs) {
        if (rec->RowNo < 0) continue;
        if (prepare) v.Prepare_Selected_Field(f, "loaddata", 1);
        d.LoadDataFieldToJSON(f, rec);
      }
    }
    ++i;
  }
  d.EndDataJSON();
  AppendProcessNodes();
  Trace("Quick Load Data JSON Completed");
}

// A failure can strike at any stage, even before the connection or the form exists, so the method
// returns quietly when either is missing. The form's id comes from the request if the database
// call has none yet.
void TNexoTStructObj::LoadDataErrorLog(const std::string& message) {
  if (!dbm || !dbm->Connection) return;
  TDbCall* e = NexoDataObj ? NexoDataObj->DbCall.get() : nullptr;
  if (!e) return;
  // Set only around the log entry and cleared afterwards, since the functions object is shared
  // with whatever runs next.
  dbm->gf.execActName = "LoadData";
  // The row carries what went wrong: the engine's own error text when it
  // has one, else the caught message.
  const std::string form =
      e->transid().empty() ? std::string(XMLDoc->document_element().attribute("transid").value()) : e->transid();
  dbm->update_errorlog(form, e->ErrorStr.empty() ? message : e->ErrorStr);
  dbm->gf.execActName.clear();
}

std::string TNexoTStructObj::QuickLoadData(const std::string& s, const std::string& sxml,
                                           const std::string& nonsaveflds) {
  TOperation op;
  op.servicename = "Quick Load Data";
  op.required = {{"sessionid", "Sessionid not specified in LoadData"},
                 {"qvpapp", "qvpapp tag not specified in to loaddata webservice"},
                 {"transid", "transid tag not specified in parameter"},
                 {"recordid", "recordid attribute not specified"}};
  op.timing = true;
  op.completion = "Quick LoadData webservice completed";
  op.onFailure = [this](const std::string& message) { LoadDataErrorLog(message); };
  openConnect = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing Quick LoadData webservice", std::string(35, '-'),
                  "Received XML : " + TraceableRequest(s)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    TakeImageFlagAndDCs(root);
    // Only "f" means that the client lacks the data. A missing attribute counts as cached, so by
    // default nothing is appended.
    const bool varsCached = std::string(root.attribute("qvvars_cached").value()) != "f";
    const bool configCached = std::string(root.attribute("configdata_cached").value()) != "f";
    // The whole form, from the stored definition like every build; the
    // client's header puts it in quick-load mode.
    d.CreateAndSetDbCall(transid, sxml, nullptr);
    dbCall = d.DbCall.get();
    dbCall->dataval = false;
    dbCall->Struct->QuickDataFlag = true;
    d.DataSubmitSort = false;
    tcstr = d.CheckForAccess(transid);
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
    d.SubmitClientValuesToSD_New();
    // The marks are kept in the form's store, so this has to come after the form is built and
    // before RefreshNonSaveFlds reads them.
    MarkNoSaveFldDcs(nonsaveflds);
    Struct().visibleDCs = VisibleDCs;
    const std::string recordText = root.attribute("recordid").value();
    NexoCommonObj->structrecord = recordText;
    Trace("Record id : " + recordText);
    const double id = dbm->gf.strtofloatz(recordText);
    std::string result, config;
    // The record as it is stored decides, as on the normal load; a record
    // the user may not see takes no open-record entry in his name.
    if (id > 0) {
      if (dbCall->StoreData) {
        if (SameText(root.attribute("ispegedit").value(), "true")) dbCall->StoreData->IsPegEdit = true;
        WireStoreHandlers();
      }
      dbCall->LoadDataForWeb(id);
      // Replaces the result of the form-level check with that for the loaded record. On "n"
      // nothing is refreshed, run or written, and the result stays empty.
      tcstr = d.CheckLoadedRecordAccess();
      if (tcstr != "n") {
        RefreshNonSaveFlds();
        RunDataLoadActions();
        // Preparing fields may have added new ones at the end of the list, so the start indexes
        // and the order are set right after the last step that can do so and before the writer
        // walks by index.
        Struct().MakeProperStartIndex();
        SortFieldsByFrame();
        QuickLoadDataToJSON();
        result = d.GetJSON();
        TDunmereEVAL& p = *dbCall->Parser;
        if (!varsCached && FormNamedIn("forms_transids", transid))
          NexoCommonObj->GetDBVarsForFormsAndReports(transid, "tstruct", &p);
        if (!configCached && FormNamedIn("configparam_transids", transid))
          config = NexoCommonObj->GetConfigParamForFormsAndReports(transid, &p);
      }
    }
    if (!result.empty()) {
      // The variables' text is added as it stands, including the three leading characters that
      // GetQvMemLoadVars cuts off. The configuration brings no separator, so "$*$" is put before
      // it.
      if (!dbm->gf.QvMemVars.empty()) result += dbm->gf.QvMemVars;
      if (!config.empty()) result += "$*$" + config;
    }
    Trace("Result : ", result);
    return result;
  });
}

void TNexoTStructObj::TakeImageFlagAndDCs(pugi::xml_node root) {
  const std::string imagefromdb = root.attribute("imagefromdb").value();
  // The flag is left alone when the attribute is missing, because BooleanText would read the empty
  // text as true.
  if (!imagefromdb.empty()) NexoDataObj->imagefromdb = BooleanText(imagefromdb);
  ShowDCs(root.attribute("dcname").value());
}

// The variable's list must begin and end with a comma: in ",a,b," both a and b are found, in "a,b"
// neither. An unset variable names no form.
bool TNexoTStructObj::FormNamedIn(const char* variable, const std::string& transid) {
  const std::string list = dbCall->Parser->GetVarValue(variable);
  return !list.empty() && list.find("," + transid + ",") != std::string::npos;
}

}  // namespace qv
