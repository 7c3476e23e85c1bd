// The quick form load: DoFormLoad for a client that keeps the form's
// structure and names the part of it a call needs ("wsflds"). Only the named
// fields, their DCs and fill grids are built, from the stored definition
// like every other build; further fields are built when asked for. A record
// the request names (by its keys) is loaded and answered with the quick
// load data's writer.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

#include <algorithm>

namespace qv {

namespace {

bool Framed(const std::string& list, const std::string& name) {
  return list.find("," + name + ",") != std::string::npos;
}

}  // namespace

std::string TNexoTStructObj::GetNthListItem(const std::string& text, int n) {
  std::string out;
  int counter = 1;
  for (char c : text) {
    if (c == ',') {
      if (++counter > n) break;
      continue;
    }
    if (counter == n) out += c;
  }
  return out;
}

std::string TNexoTStructObj::GlobalVarsInSqlParamsToJSON() {
  const TStringList* vars = dbm ? dbm->gf.GlobalVarsInSqlParams.get() : nullptr;
  if (!vars) return std::string();
  std::string out;
  for (size_t i = 0; i < vars->Count(); ++i) {
    const std::string name = Trim(vars->Names(i));
    const std::string value = ReplaceText(Trim(vars->Values(name)), "\"", "^^dq");
    if (!out.empty()) out += ",";
    out += "{\"n\":\"" + JsonEscaped(name) + "\",\"v\":\"" + JsonEscaped(value) + "\"}";
  }
  return out;
}

std::string TNexoTStructObj::AddLinkedFillFields(pugi::xml_document& xml, const std::string& name) {
  std::string out;
  TStructDef& sd = Struct();
  pugi::xml_node top = xml.document_element();
  pugi::xml_node node = top.first_child();
  if (node) node = node.next_sibling();
  for (; node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || std::string(node.name()) == "iframes") continue;
    if (std::string(node.attribute("cat").value()) != "field") continue;
    if (LowerCase(node.child("a6").text().get()) != "fill") continue;
    pugi::xml_node a7 = node.child("a7");
    if (!a7 || std::string(a7.child("a27").text().get()) != name) continue;
    sd.GetFrameForWebLoad(node.attribute("dcno").value());
    sd.xload_selected_field(node);
    out += "," + std::string(node.name());
  }
  return out;
}

void TNexoTStructObj::QuickFormLoadToJSON(std::string list) {
  Trace("Quick Form Load JSON");
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TNexoDataObj& d = *NexoDataObj;
  TDunmereEVAL& p = *e.Parser;
  v.FormLoadPrepareField = true;
  sd.FldLoadedDuringStructLoad = false;
  const auto started = std::chrono::steady_clock::now();
  d.jsonstr.clear();
  list = "," + list + ",";
  const std::string& checkFillGrid = act->checkFillGrid;
  TFrm* current = nullptr;
  int currentNo = 0;
  // A grid writer answers the index after the frame; the walk always moves on.
  auto after = [](int next, size_t i) { return static_cast<size_t>(std::max(next, static_cast<int>(i) + 1)); };
  for (size_t i = 0; i < sd.flds.size();) {
    TFld* f = sd.flds[i].get();
    const int n = f->FrameNo;
    TFrm* frame = FrameOf(sd, n);
    if (n != currentNo) {
      if (current) d.QuickChangeHasDataRowStatus(current);
      const std::string dcName = "'dc" + std::to_string(n) + "'";
      const bool entered = checkFillGrid.find(dcName) != std::string::npos ||
                           (sd.FgAutoShowMapFlds != "," && Framed(sd.FgAutoShowMapFlds, f->FieldName)) ||
                           Framed(list, f->FieldName);
      if (!entered) {
        ++i;
        continue;
      }
      current = frame;
      currentNo = n;
      p.RegisterVar(ActiveRowVar(), 'n', "1");
      if (TFg* fg = RunFillGrid(n, 0, "")) {
        const bool refresh = d.RefreshGrid;
        d.RefreshGrid = false;
        const int next = d.GridToJSONNew(n, false, false);
        d.GridDependentsToJSON(e.GridDependentFields, frame);
        if (fg->q) dbm->gf.GetUsedGlobalVarsInSqlParams(fg->q->GetParamNames());
        d.RefreshGrid = refresh;
        i = after(next, i);
        continue;
      }
      if (frame && frame->Popup) {
        TPopgrid* pg = nullptr;
        for (const auto& g : sd.popgrids)
          if (g->FrameNo == n) {
            pg = g.get();
            break;
          }
        if (!pg) {
          i = after(frame->StartIndex + frame->FieldCount, i);
          continue;
        }
        const int parentRows = store.RowCount(pg->ParentFrameNo);
        if (parentRows > 0) {
          d.PopDCToJSON(n, store.RowCount(n));
          int next = static_cast<int>(i) + 1;
          for (int r = 1; r <= parentRows; ++r) {
            v.RegRow(pg->ParentFrameNo, r);
            next = d.PopGridToJSON(pg, r, true);
          }
          i = after(next, i);
          continue;
        }
      }
    }
    std::string prepared;
    if (f->AsGrid) {
      if ((!VisibleDCs.empty() && VisibleDCs.find("'dc" + std::to_string(n) + "'") == std::string::npos) ||
          d.RefreshGrid) {
        const bool refresh = d.RefreshGrid;
        d.RefreshGrid = false;
        const int next = d.GridToJSONNew(n, false, false);
        d.RefreshGrid = refresh;
        i = after(next, i);
        continue;
      }
      if (f->QSelect) dbm->gf.GetUsedGlobalVarsInSqlParams(f->QSelect->GetParamNames());
      dbm->gf.GetUsedGlobalVarsInExpr(f->cexp);
      ++i;
      continue;
    }
    if (f->DataRows.Empty()) {
      const bool dropDown = f->ModeofEntry == "select" && !f->FromList && !f->ComponentType.empty();
      prepared = v.Prepare_Selected_Field(f, dropDown ? "loaddata" : VisibleDCs, 1);
    } else {
      prepared = v.Prepare_Selected_Field(f, VisibleDCs, 1);
      // The prepared text's items are separated by grave accents, as the
      // field writer reads them.
      if (prepared.substr(0, prepared.find('`')).empty() && f->cexp.empty())
        prepared = v.GetValue(f->FieldName, 1) + "`1`0";
    }
    if (f->DataType == "i") {
      if (!Trim(f->Tablename).empty()) {
        d.ImageFieldToJSON(f, "", nullptr, "0");
        ++i;
        continue;
      }
      if (f->Exprn >= 0 && p.EvalPrepared(f->Exprn) && !p.Value.empty()) {
        d.ImageFieldToJSON(f, p.Value, nullptr, "0");
        ++i;
        continue;
      }
    }
    d.FieldToJSONNew(f, prepared, -1);
    ++i;
  }
  if (current) d.QuickChangeHasDataRowStatus(current);
  d.EndDataJSON();
  Trace("Quick Form load JSON completed " + std::to_string(Since(started)));
}

std::string TNexoTStructObj::QuickDoFormLoad(const std::string& xml, const std::string& sxml,
                                             const std::string& wsflds) {
  // Everything decided before the project opens is answered without the
  // timing fragment.
  std::string flag, fldlist, fglist;
  try {
    servicename = "Quick Form Load";
    if (xml.empty()) throw QvException("Input Data not available to execute formload web service...");
    XMLDoc = ParseXML(xml);
    pugi::xml_node root = XMLDoc->document_element();
    const TQuickParts parts = SplitQuickParts(wsflds);
    flag = parts.flag;
    fldlist = parts.fldlist;
    fglist = parts.fglist;
    const bool hasAct = !std::string(root.attribute("act").value()).empty();
    if (!hasAct && flag.empty()) throw QvException("Quick form load Structure XML not valid...");
    for (const auto& [name, message] :
         {std::pair<const char*, const char*>{"sessionid", "Sessionid not specified in DoFormLoad"},
          {"qvpapp", "qvpapp tag not specified in call to webservice DoFormLoad"},
          {"recordid", "recordid tag not specified in call to webservice DoFormLoad"},
          {"transid", "transid tag not specified in call to webservice DoFormLoad"}})
      if (!root.attribute(name)) throw QvException(message);
    const std::string dcname = root.attribute("dcname").value();
    if (!hasAct && flag == "false") {
      bool named = false;
      if (!fglist.empty() && !dcname.empty())
        for (int k = 1; !named; ++k) {
          const std::string item = GetNthListItem(dcname, k);
          if (item.empty()) break;
          named = fglist.find(item) != std::string::npos;
        }
      if (!named) throw QvException("Quick form load Structure XML not valid...");
    }
  } catch (const std::exception& e) {
    if (NexoCommonObj) NexoCommonObj->serviceresult = Utf8Prefix(e.what(), 199);
    return FormatError(e.what(), false);
  }
  FastDataFlag = true;
  TOperation op;
  op.servicename = "Quick Form Load";
  op.timing = true;
  op.completion = "Quick DoFormLoad webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    auto noted = std::chrono::steady_clock::now();
    CheckSession({"Executing Quick DoFormLoad webservice", std::string(37, '-')});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string dcname = root.attribute("dcname").value();
    const pugi::xml_attribute actAttr = root.attribute("act");
    const std::string actName = actAttr.value();
    const pugi::xml_attribute loadformdata = root.attribute("loadformdata");
    ShowDCs(dcname);
    Trace("Received XML " + TraceableRequest(xml));
    Trace("Received SXML " + sxml);
    if (actName == "load") {
      // The whole form, from the stored definition like every build; the
      // client's header puts it in quick-load mode.
      d.CreateAndSetDbCall(transid, sxml, nullptr);
      d.DbCall->Struct->QuickDataFlag = true;
    } else {
      d.CreateAndSetDbCall("fload", transid, fldlist, VisibleDCs, fglist, "", StructXml);
    }
    dbCall = d.DbCall.get();
    d.DataSubmitSort = false;
    tcstr = d.CheckForAccess(transid);
    d.SubmitClientValuesToSD_New();
    TDunmereEVAL& p = *dbCall->Parser;
    if (FormNamedIn("forms_transids", transid)) NexoCommonObj->GetDBVarsForFormsAndReports(transid, "tstruct", &p);
    std::string config;
    if (FormNamedIn("configparam_transids", transid))
      config = NexoCommonObj->GetConfigParamForFormsAndReports(transid, &p);
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
    TStructDef& sd = Struct();
    bool loadRecord = true;
    double recordId = 0;
    if (std::string(loadformdata.value()) == "true") {
      recordId = GetRecordIdFromKeys(root);
      if (recordId == 0) throw QvException("No data found for the given parameter values...");
    }
    if (actAttr) {
      if (actName == "load") {
        if (!loadformdata)
          recordId = GetRecordIdFromKeys(root);
        else if (std::string(loadformdata.value()) == "false")
          recordId = 0;
      }
      if (actName == "open" || recordId == 0) {
        loadRecord = false;
        // A new record: the client's field elements join the build.
        fldlist = "," + fldlist + ",";
        const std::string framed = fldlist;
        pugi::xml_node top = StructXml ? StructXml->document_element() : pugi::xml_node();
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element || Framed(framed, c.name())) continue;
          pugi::xml_node def = sd.XML() ? sd.XML()->document_element().child(c.name()) : pugi::xml_node();
          if (!def || !top.child(c.name())) continue;
          sd.GetFrameForWebLoad(def.attribute("dcno").value());
          sd.xload_selected_field(def);
          fldlist += "," + std::string(c.name());
        }
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element) continue;
          TFld* f = sd.GetField(c.name());
          if (f && f->ModeofEntry == "select" && sd.XML()) fldlist += AddLinkedFillFields(*sd.XML(), c.name());
        }
      }
      d.imagefromdb = true;
    }
    if (!root.first_child())
      loadRecord = false;
    else
      d.RefreshGrid = true;
    Trace("Time taken to connect and submit - " + std::to_string(Since(noted)));
    noted = std::chrono::steady_clock::now();
    act->VisibleDCs = d.VisibleDCs;
    const std::string nonsaveflds =
        StructXml ? StructXml->document_element().first_child().attribute("nonsaveflds").value() : "";
    std::string result;
    if (!loadRecord) {
      p.RegisterVar(ActiveRowVar(), 'n', "1");
      d.FormLoadFldList = fldlist;
      if (root.first_child()) sd.MakeProperStartIndex();
      RunFormLoadActions();
      fldlist = d.FormLoadFldList;
      if (d.LoadDataByAction) {
        MarkNoSaveFldDcs(nonsaveflds);
        RefreshNonSaveFlds();
        RunDataLoadActions();
        sd.MakeProperStartIndex();
        SortFieldsByFrame();
        QuickLoadDataToJSON();
        result = d.GetJSON();
      } else {
        if (!act->checkFillGrid.empty()) sd.CreateSelectedFillGridDCOnDemand(act->checkFillGrid, fglist);
        sd.MakeProperStartIndex();
        SortFieldsByFrame();
        d.VisibleDCs = act->VisibleDCs;
        VisibleDCs = act->VisibleDCs + dbCall->VisibleDCs;
        QuickFormLoadToJSON(fldlist);
        result = d.GetJSON() + "*$*{\"globalVars\":[" + GlobalVarsInSqlParamsToJSON() + "]}";
      }
    } else if (recordId > 0 || tcstr != "n") {
      // A located record is judged as it is stored, once it is read; the
      // letter on the client's values alone decides only without one.
      d.RefreshGrid = false;
      MarkNoSaveFldDcs(nonsaveflds);
      Trace("Record ID : " + IdText(recordId));
      // Without a located record there is nothing to read, and no
      // open-record entry is made for record 0.
      if (recordId > 0) {
        dbCall->LoadDataForWeb(recordId);
        act->RecId = IdText(recordId);
        tcstr = d.CheckLoadedRecordAccess();
      }
      if (tcstr != "n") {
        RefreshNonSaveFlds();
        RunFormLoadActions();
        RunDataLoadActions();
        sd.MakeProperStartIndex();
        SortFieldsByFrame();
        QuickLoadDataToJSON();
        result = d.GetJSON();
      }
    }
    if (!result.empty()) {
      if (!dbm->gf.QvMemVars.empty()) result += dbm->gf.QvMemVars;
      if (!config.empty()) result += "$*$" + config;
    }
    Trace("Result : ", result);
    Trace("Time taken by Quick FormLoad - " + std::to_string(Since(noted)));
    return result;
  });
}

}  // namespace qv
