// DoExcelImportValues: the rows of a spreadsheet, sent as XML in the request
// ("GridList", one element per row, one per cell named after its field),
// become rows 1 to n of one grid DC; what they leave empty is computed, the
// grid's dependents in other DCs recomputed, and the grid answered. The
// operation exists on the quick path only; no file is opened and nothing
// is saved: the rows reach the database through a later save.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"

namespace qv {

std::string TNexoTStructObj::DoExcelImportValues(const std::string& xml, const std::string& sxml) {
  const std::string wsflds = sxml.empty() ? std::string() : QuickPathMarker(sxml);
  TOperation op;
  op.servicename = "Quick Do DoExcelImport";
  op.required = FillGridRequired();
  op.timing = true;
  TQuickParts parts;
  return RunQuickOperation(op, xml, wsflds, "Quick DoExcelImportValues Structure XML not valid...", parts, [&] {
    CheckSession({"Executing Quick DoFillGridValues webservice"});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    Trace("Received XML " + TraceableRequest(xml));
    pugi::xml_node root = XMLDoc->document_element();
    const std::string frameText = root.attribute("frameno").value();
    const int dcno = frameText.empty() ? 0 : TextToInt(frameText);
    const std::string dcName = frameText.empty() ? "" : "dc" + frameText;
    const std::string fldlist = parts.fglist.find(dcName) != std::string::npos
                                    ? parts.fldlist
                                    : FieldsAfterDC(parts.dcfldlist, dcno);
    Trace("Creating DBCall");
    BuildQuickGridForm("dcxlload", root.attribute("transid").value(), fldlist, parts.fglist, std::to_string(dcno));
    d.MakeMemVarNode = true;
    d.SubmitClientValuesToSD_New();
    Struct().MakeProperStartIndex();
    xnode = root.child("GridList");
    if (!xnode) throw QvException("GridList not specified in call to webservice DoExcelImportValues");
    if (!xnode.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })) return std::string();
    CheckedDC(dcno);
    d.jsonstr.clear();
    dbCall->ExcelGridImport(dcno, xnode);
    Trace("Multiselect Row values submitted and depedents refreshed");
    return QuickFilledGridToJSON(dcno);
  });
}

}  // namespace qv
