// DoFormLoad: a form opened empty, or with the record its key elements name,
// its "On Form Load" and "On Data Load" actions run and the form answered as
// JSON; the writers of a new and of a loaded record, the process and
// amendment fragments, and the load-action runners.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uJson.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

#include <sstream>

namespace qv {

namespace {

// An element holding text only (or nothing).
bool TextOnly(pugi::xml_node n) {
  if (n.type() != pugi::node_element) return false;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) return false;
  return true;
}

}  // namespace

TFrm* TNexoTStructObj::FrameOf(TStructDef& sd, int n) {
  return n >= 1 && static_cast<size_t>(n) <= sd.frames.size() ? sd.frames[static_cast<size_t>(n) - 1].get() : nullptr;
}

bool TNexoTStructObj::Shown(int n) const {
  return VisibleDCs.empty() || VisibleDCs.find("'dc" + std::to_string(n) + "'") != std::string::npos;
}

void TNexoTStructObj::ImageToJSON(TFld& f) {
  if (!Trim(f.Tablename).empty()) {
    NexoDataObj->ImageFieldToJSON(&f, "", nullptr, "0");
    return;
  }
  TDunmereEVAL* p = dbCall->Validate ? dbCall->Validate->Parser : dbCall->Parser.get();
  if (f.Exprn >= 0 && p && p->EvalPrepared(f.Exprn) && !p->Value.empty())
    NexoDataObj->ImageFieldToJSON(&f, p->Value, nullptr, "0");
}

double TNexoTStructObj::GetRecordIdFromKeys(pugi::xml_node node, bool forLoad) {
  TStructDef& sd = Struct();
  const std::string& table = sd.PrimaryTable;
  // Each key's name and value stays whole: a value holding the list's
  // separator names no other field.
  std::vector<std::string> names, values;
  std::string types;
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    if (!TextOnly(n)) continue;
    const std::string_view name = n.name();
    TFld* f = sd.GetField(name);
    // Only the record's own columns can name it: a field stored in the
    // primary table, or the table's id column. Anything else stays out of
    // the lookup rather than reaching its SQL.
    const bool idColumn = name.size() == table.size() + 2 && SameText(name.substr(0, table.size()), table) &&
                          SameText(name.substr(table.size()), "id");
    if (!idColumn && !(f && SameText(f->Tablename, table))) {
      Trace("Key element " + std::string(name) + " is not a column of " + table + "; left out");
      continue;
    }
    names.emplace_back(name);
    if (f && f->SaveValue && f->SourceKey) {
      // A picked field is known by its id, and only one counts.
      const std::string idName = std::string(name) + "_id";
      pugi::xml_node id = node.child(idName.c_str());
      values.emplace_back(id && TextOnly(id) ? id.text().get() : "");
      types += 'n';
      break;
    }
    values.emplace_back(n.text().get());
    types += f && !f->DataType.empty() ? f->DataType[0] : idColumn ? 'n' : 'c';
  }
  if (dbm && !dbm->gf.DoDebug.Quiet()) {
    std::string line = "Getting recordid to load data in doformload with parameters : ";
    for (const std::string& name : names) line += name + ",";
    line += " with values ";
    for (const std::string& value : values) line += value + "~";
    Trace(line);
  }
  double id = 0;
  if (!names.empty())
    id = forLoad ? dbCall->GetRecordIdForLoad(names, values, types) : dbCall->GetRecordId(names, values, types);
  Trace("Recordid to load : ", IdText(id));
  return id;
}

void TNexoTStructObj::RunFormLoadActions() { RunLoadActions("On Form Load", "onformload", true); }
void TNexoTStructObj::RunDataLoadActions() { RunLoadActions("On Data Load", "ondataload", false); }

void TNexoTStructObj::RunLoadActions(const std::string& apply, const std::string& event, bool formLoad) {
  TDoCoreAction& engine = *NexoDataObj->act;
  TDbCall& e = *dbCall;
  pugi::xml_node top = Struct().XML() ? Struct().XML()->document_element() : pugi::xml_node();
  for (const char* list : {"actions", "scripts"}) {
    for (pugi::xml_node node = top.child(list).first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element || apply != node.attribute("apply").value()) continue;
      engine.actEvent = event;
      // What comes back is the engine's own parser as it is then (null), or
      // the one lent to it: a lending inside the action frees the own parser
      // it finds and builds another, so its address now may not outlive it.
      TDunmereEVAL* const back = engine.ParserLent() ? engine.CoreParser.Peek() : nullptr;
      engine.CoreParser = e.Parser.get();
      TDunmereEVAL& p = *e.Parser;
      p.OnInitGrid = [&e](int f) { e.InitGrid(f); };
      p.OnDoFillGrid = [&e](const std::string& n) { e.DoFillgrid(n); };
      p.OnCopyTrans = [&e](double id) { e.CopyTrans(id); };
      p.OnNewTrans = [&e] { e.NewTrans(); };
      p.OnCopyTransAndSave = [this](const std::string& t, double id, const std::string& f) {
        CopyTransAndSave(t, id, f);
      };
      p.OnRefreshField = [&e](const std::string& f, int row) { return e.Validate->RefreshField(f, row); };
      // A load's scripts open, save and close records as a save's do.
      WireTransactionHandlers(p);
      engine.root = node;
      if (dbm->gf.DoDebug.Active()) {
        std::ostringstream text;
        node.print(text, "", pugi::format_raw);
        Trace("Action node in structure : " + text.str());
      }
      if (formLoad) NexoDataObj->FormLoadingAct = true;
      // The engine's own evaluator comes back also when the action fails.
      struct Restore {
        TDoCoreAction& engine;
        TDunmereEVAL* back;
        ~Restore() { engine.CoreParser = back; }
      } restore{engine, back};
      engine.Execute();
    }
  }
}

void TNexoTStructObj::FormLoadToJSON() {
  Trace("Form Load JSON");
  const auto started = std::chrono::steady_clock::now();
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TNexoDataObj& d = *NexoDataObj;
  v.FormLoadPrepareField = true;
  d.jsonstr.clear();
  std::vector<TFieldRec*> recs;
  for (size_t i = 0; i < sd.flds.size(); ++i) {
    TFld* f = sd.flds[i].get();
    const int n = f->FrameNo;
    const bool dropDowns = Shown(n);
    TFrm* frame = FrameOf(sd, n);
    if (frame && static_cast<int>(i) == frame->StartIndex) {
      const size_t after = static_cast<size_t>(frame->StartIndex + frame->FieldCount);
      if (RunFillGrid(n, 0, "")) {
        const int next = d.GridToJSON(n, dropDowns, false, -1);
        d.GridDependentsToJSON(e.GridDependentFields, frame);
        i = static_cast<size_t>(std::max(next, static_cast<int>(i) + 1)) - 1;
        continue;
      }
      if (frame->Popup) {
        TPopgrid* pg = nullptr;
        for (const auto& p : sd.popgrids)
          if (p->FrameNo == n) {
            pg = p.get();
            break;
          }
        if (!pg) {
          i = after - 1;
          continue;
        }
        const int parentRows = store.RowCount(pg->ParentFrameNo);
        if (parentRows > 0) {
          d.PopDCToJSON(n, store.RowCount(n));
          for (int r = 1; r <= parentRows; ++r) {
            v.RegRow(pg->ParentFrameNo, r);
            d.PopGridToJSON(pg, r, true);
          }
          i = after - 1;
          continue;
        }
      }
    }
    TFieldRec* rec = nullptr;
    if (!f->DataRows.Empty()) {
      if (f->AsGrid) {
        const int next = d.GridToJSON(n, dropDowns, false, -1);
        i = static_cast<size_t>(std::max(next, static_cast<int>(i) + 1)) - 1;
        continue;
      }
      store.FieldRecords(*f, recs);
      rec = recs.empty() ? nullptr : recs.front();
      if (f->txtSelection)
        rec = v.PrepareField(f, 1);
      else if (dropDowns)
        rec = v.LoadDropDown(f, rec);
    } else {
      rec = v.PrepareField(f, 1);
    }
    if (f->DataType == "i") ImageToJSON(*f);
    if (rec) d.FieldToJSON(f, rec, -1);
  }
  d.EndDataJSON();
  Trace("Form load JSON completed " + std::to_string(Since(started)));
}

void TNexoTStructObj::LoadDataToJSON() {
  Trace("Load Data JSON");
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TNexoDataObj& d = *NexoDataObj;
  d.jsonstr.clear();
  bool dropDowns = true;
  std::vector<TFieldRec*> recs;
  for (size_t i = 0; i < sd.flds.size(); ++i) {
    TFld* f = sd.flds[i].get();
    const int n = f->FrameNo;
    TFrm* frame = FrameOf(sd, n);
    if (frame && frame->Popup) continue;
    if (frame && static_cast<int>(i) == frame->StartIndex) {
      const int rows = store.RowCount(n);
      if (rows == 0) d.DummyDCNodeToJSON(n, 1, "i1");
      dropDowns = Shown(n);
      if (f->AsGrid) {
        const int next = d.GridToJSON(n, dropDowns, false, -1);
        if (rows > 0) PopGridsOfDCToJSON(n, rows);
        i = static_cast<size_t>(std::max(next, static_cast<int>(i) + 1)) - 1;
        continue;
      }
    }
    const bool selectDropDown = TValidate::DropDownList(*f) && dropDowns;
    store.FieldRecords(*f, recs);
    if (recs.empty()) {
      if (selectDropDown) {
        if (TFieldRec* rec = v.LoadDropDown(f, nullptr)) {
          d.FieldToJSON(f, rec, -1);
          continue;
        }
      }
      if (f->DataType == "i") ImageToJSON(*f);
      continue;
    }
    for (TFieldRec* rec : recs) {
      if (rec->RowNo < 0) continue;
      if (selectDropDown) v.LoadDropDown(f, rec);
      d.FieldToJSON(f, rec, -1);
    }
  }
  d.EndDataJSON();
  AppendProcessNodes();
  Trace("Load Data JSON Completed");
}

TFld* TNexoTStructObj::FirstLoadedList() {
  TStructDef& sd = Struct();
  bool dropDowns = true;
  for (size_t i = 0; i < sd.flds.size(); ++i) {
    TFld* f = sd.flds[i].get();
    TFrm* frame = FrameOf(sd, f->FrameNo);
    if (frame && frame->Popup) continue;
    if (frame && static_cast<int>(i) == frame->StartIndex) {
      dropDowns = Shown(f->FrameNo);
      if (f->AsGrid) return nullptr;
    }
    if (TValidate::DropDownList(*f) && dropDowns) return f;
    if (f->DataType == "i") return nullptr;
  }
  return nullptr;
}

void TNexoTStructObj::AppendProcessNodes() { NexoDataObj->AppendProcessNodes(Struct()); }

std::string TNexoTStructObj::DoFormLoad(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string marker = QuickPathMarker(sxml);
    if (!marker.empty()) return QuickDoFormLoad(xml, sxml, marker);
  }
  // The same for every call: made once, rather than its texts each call.
  static const TOperation op = [] {
    TOperation o;
    o.servicename = "Form Load";
    o.required = {{"sessionid", "Sessionid not specified in DoFormLoad"},
                  {"qvpapp", "qvpapp tag not specified in call to webservice DoFormLoad"},
                  {"recordid", "recordid tag not specified in call to webservice DoFormLoad"},
                  {"transid", "transid tag not specified in call to webservice DoFormLoad"}};
    o.timing = true;
    o.completion = "DoFormLoad webservice completed";
    return o;
  }();
  openConnect = false;
  return RunOperation(op, xml, [&] {
    auto noted = std::chrono::steady_clock::now();
    CheckSession({"Executing DoFormLoad webservice", std::string(31, '-')});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string dcname = root.attribute("dcname").value();
    ShowDCs(dcname);
    if (Traced()) {
      Trace("Received XML " + TraceableRequest(xml));
      Trace("Received SXML " + sxml);
    }
    d.CreateAndSetDbCall(transid, sxml, StructXml);
    dbCall = d.DbCall.get();
    tcstr = d.CheckForAccess(transid);
    d.SubmitClientValuesToSD();
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
    const bool empty = std::string(root.attribute("act").value()) == "open" || !root.first_child();
    if (Traced()) Trace("Time taken to connect and submit - " + std::to_string(Since(noted)));
    noted = std::chrono::steady_clock::now();
    std::string result;
    if (empty) {
      dbCall->Parser->RegisterVar(ActiveRowVar(), 'n', "1");
      RunFormLoadActions();
      FormLoadToJSON();
      result = d.GetJSON();
    } else {
      // A record is judged as it is stored, once it is read: the letter on
      // the client's values alone decides only where none is found.
      const double id = GetRecordIdFromKeys(root, /*forLoad=*/true);
      if (id <= 0 && tcstr == "n") return std::string();
      if (id > 0) {
        if (Traced()) Trace("Record ID : " + IdText(id));
        // The client asks to edit the record within a process task.
        if (dbCall->StoreData && SameText(root.attribute("ispegedit").value(), "true"))
          dbCall->StoreData->IsPegEdit = true;
        {
          // The answer's first read, when it is known now, goes with the load's last.
          TStoreData* store = dbCall->StoreData.get();
          TFld* list = store && dbCall->Validate ? FirstLoadedList() : nullptr;
          if (list) {
            store->ReadAfterLoad = [v = dbCall->Validate, list](const TConnection& on) {
              return v->DropDownListRead(list, on);
            };
          }
          struct Forget {
            TStoreData* store;
            ~Forget() {
              if (store) store->ReadAfterLoad = nullptr;
            }
          } forget{list ? store : nullptr};
          dbCall->LoadData(id);
        }
        act->RecId = IdText(id);
        tcstr = d.CheckLoadedRecordAccess();
        if (tcstr == "n") return std::string();
        RunFormLoadActions();
        RunDataLoadActions();
      }
      LoadDataToJSON();
      result = d.GetJSON();
    }
    Trace("Result : ", result);
    if (Traced()) Trace("Time taken by FormLoad - " + std::to_string(Since(noted)));
    return result;
  });
}

}  // namespace qv
