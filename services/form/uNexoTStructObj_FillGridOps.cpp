// The fill grids the user opens: GetFillGridValues offers a fill grid's
// query rows as an XML pick window (captions, widths, window size), and
// DoFillGridValues fills the grid DC from the picked rows, or by running
// the fill grid, and answers the grid, its dependents and its pop grids.
// Neither saves anything.
#include "services/form/uNexoTStructObj.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

TFg* FillGridOf(TStructDef& sd, int frame, const std::string& name) {
  for (const auto& g : sd.fgs)
    if (g->TargetFrame == frame && g->fname == name) return g.get();
  return nullptr;
}

// The map entry of query column `column`: the child of a7 named after it in
// lower case, else in upper case, else the first whose text is the column.
pugi::xml_node MapEntry(pugi::xml_node a7, const std::string& column) {
  if (pugi::xml_node c = a7.child(LowerCase(column).c_str())) return c;
  if (pugi::xml_node c = a7.child(UpperCase(column).c_str())) return c;
  for (pugi::xml_node c : a7.children())
    if (c.type() == pugi::node_element && SameText(c.text().get(), column)) return c;
  return {};
}

}  // namespace

std::string TNexoTStructObj::GetFillGridSize(const std::string& transid, const std::string& fgName) {
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("Select FormSize,Colsize from fillgriddef where transid=:t and fg_name=:fgname");
  q->AssignParam(0, transid, "c");
  q->AssignParam(1, fgName, "c");
  q->open();
  std::string sizes;
  if (!q->isempty()) {
    q->first();
    sizes = q->Fields(0).AsString() + "~" + q->Fields(1).AsString();
  }
  q->close();
  return sizes;
}

void TNexoTStructObj::FillGridRowsToXML(TXDS& q, pugi::xml_node response, pugi::xml_node fgNode,
                                        const std::string& FormSize, const std::string& Colsize) {
  if (q.isempty()) return;
  int count = 0;
  for (q.first(); !q.eof(); q.next()) ++count;
  Trace("CDS Record Count : " + std::to_string(count));
  pugi::xml_node a7 = fgNode.child("a7");
  pugi::xml_node head = response.append_child("headrow");
  if (!FormSize.empty()) head.append_attribute("tlhw").set_value(FormSize.c_str());
  TStructDef& sd = Struct();
  std::vector<TFld*> numeric(q.FieldCount(), nullptr);
  for (size_t i = 0; i < q.FieldCount(); ++i) {
    const std::string column = q.Fields(i).FieldName();
    pugi::xml_node cell = head.append_child(column.c_str());
    cell.append_attribute("width").set_value(
        TGeneralFunctions::GetNthString(Colsize, static_cast<int>(i) + 2).c_str());
    std::string caption = column;
    if (pugi::xml_node entry = a7 ? MapEntry(a7, column) : pugi::xml_node()) {
      const std::string cap = entry.attribute("cap").value();
      if (!cap.empty()) caption = cap;
      TFld* f = sd.GetField(entry.name());
      if (f && f->DataType == "n") numeric[i] = f;
    }
    cell.text().set(caption.c_str());
  }
  TValidate& v = *dbCall->Validate;
  for (q.first(); !q.eof(); q.next()) {
    pugi::xml_node row = response.append_child("row");
    for (size_t i = 0; i < q.FieldCount(); ++i) {
      std::string value = q.Fields(i).AsString();
      if (numeric[i]) value = v.FormatNumber(numeric[i], value);
      row.append_child(q.Fields(i).FieldName().c_str()).text().set(value.c_str());
    }
  }
}

std::string TNexoTStructObj::GetFillGridValues(const std::string& xml, const std::string& sxml) {
  TOperation op;
  op.servicename = "Get Fillgrid Values";
  op.required = {{"sessionid", "Sessionid not specified in GetFillGridValues"},
                 {"qvpapp", "qvpapp tag not specified in call to webservice GetFillGridValues"},
                 {"transid", "transid tag not specified in call to webservice GetFillGridValues"},
                 {"frameno", "Target DC tag not specified in call to webservice GetFillGridValues"}};
  op.asXML = true;
  op.completion = "GetFillGridValues webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing GetFillGridValues webservice"});
    Trace("Received XML " + TraceableRequest(xml));
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    BuildCallForm(transid, sxml, false);
    const int frameno = TextToInt(root.attribute("frameno").value());
    const std::string fgname = root.attribute("fgname").value();
    Trace("FG Name : " + fgname);
    if (fgname.empty()) throw QvException("FG Name not found...");
    pugi::xml_document answer;
    pugi::xml_node response = answer.append_child("root").append_child("response");
    TStructDef& sd = Struct();
    TFg* fg = FillGridOf(sd, frameno, fgname);
    // The fill grid's element of the server's definition: its map carries
    // the column captions.
    pugi::xml_node fgNode = sd.XML() ? sd.XML()->document_element().child(fg ? fg->fname.c_str() : "") : pugi::xml_node();
    if (fg && fg->q) {
      Trace("Getting formsize and Colsize");
      const std::string sizes = GetFillGridSize(transid, fg->name);
      const std::string colSize = TGeneralFunctions::GetNthString(sizes, 2, '~');
      TXDS& q = *fg->q;
      const auto open = [&] {
        q.close();
        dbCall->Validate->DynamicSQL = q.GetSqlText();
        dbCall->Validate->QueryOpen(q, 1);
      };
      if (fg->MultiSelect) {
        Trace("Getting formsize");
        std::string formSize = TGeneralFunctions::GetNthString(sizes, 1, '~');
        if (formSize.empty()) formSize = "0,0,0,0";
        Trace("Formsize : " + formSize);
        open();
        response.append_attribute("multiselet").set_value("true");
        FillGridRowsToXML(q, response, fgNode, formSize, colSize);
      } else {
        open();
        if (!q.isempty()) response.append_attribute("multiselet").set_value("false");
        FillGridRowsToXML(q, response, fgNode, "", colSize);
      }
    }
    std::ostringstream out;
    answer.document_element().print(out, "", pugi::format_raw);
    Trace("Result : ", out.str());
    return out.str();
  });
}

std::string TNexoTStructObj::FillGridToJSON(int frameno) {
  TNexoDataObj& d = *NexoDataObj;
  const int rows = dbCall->StoreData->RowCount(frameno);
  if (rows > 0) CheckedDC(frameno).HasDataRows = true;
  d.GridToJSON(frameno, true, false, -1);
  return FilledGridAnswer(frameno, rows);
}

std::string TNexoTStructObj::FilledGridAnswer(int frameno, int rows) {
  TNexoDataObj& d = *NexoDataObj;
  d.GridDependentsToJSON(dbCall->GridDependentFields);
  PopGridsOfDCToJSON(frameno, rows);
  d.EndDataJSON();
  const std::string result = d.GetJSON();
  Trace("Result : ", result);
  return result;
}

std::vector<std::pair<std::string, std::string>> TNexoTStructObj::FillGridRequired() {
  return {{"sessionid", "Sessionid not specified in DoFillGridValues"},
          {"qvpapp", "qvpapp tag not specified in call to webservice DoFillGridValues"},
          {"transid", "transid tag not specified in call to webservice DoFillGridValues"},
          {"frameno", "Target DC tag not specified in call to webservice DoFillGridValues"}};
}

bool TNexoTStructObj::PrepareGridForPickedRows(TFg& fg, int frameno) {
  if (fg.AddRows == 3) return true;
  if (fg.AddRows == 2 || (fg.AddRows == 1 && fg.firmbind)) {
    dbCall->InitGrid(frameno);
    return true;
  }
  const int highest = dbCall->StoreData->GetRowCount(frameno);
  Trace("Row count : " + std::to_string(highest));
  // "Add only when grid is empty": a single row counts as empty when it
  // holds no data; then it makes room, else nothing is filled.
  if (highest == 1) {
    if (dbCall->Validate->GetRowValidity(frameno, 1) == 1) return false;
    dbCall->InitGrid(frameno);
  }
  return true;
}

std::string TNexoTStructObj::DoFillGridValues(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string wsflds = QuickPathMarker(sxml);
    if (!wsflds.empty()) return QuickDoFillGridValues(xml, sxml, wsflds);
  }
  TOperation op;
  op.servicename = "Do FillGrid";
  op.required = FillGridRequired();
  op.timing = true;
  op.completion = "DoFillGridValues webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing DoFillGridValues webservice"});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    Trace("Received XML " + TraceableRequest(xml));
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    BuildCallForm(transid, sxml, true);
    const std::string fgname = root.attribute("fgname").value();
    const std::string frameText = root.attribute("frameno").value();
    const int frameno = frameText.empty() ? 0 : TextToInt(frameText);
    Trace("Fillgrid Name : " + fgname);
    TStructDef& sd = Struct();
    CheckedDC(frameno);
    TFg* fg = FillGridOf(sd, frameno, fgname);
    pugi::xml_node gridList = root.child("GridList");
    if (!gridList || !gridList.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })) {
      d.jsonstr.clear();
      RunFillGrid(frameno, 1, fgname);
      return FillGridToJSON(frameno);
    }
    if (!fg) return std::string();
    Trace("fillgrid assigned");
    if (!PrepareGridForPickedRows(*fg, frameno)) return std::string();
    d.jsonstr.clear();
    dbCall->DoMultiSelectFillGrid(fg, gridList);
    Trace("Multiselect Row values submitted and depedents refreshed");
    return FillGridToJSON(frameno);
  });
}

}  // namespace qv
