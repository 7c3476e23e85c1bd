// The pick-list searches of a select field: the form built with the client's
// values, the field's own pick-list query searched for the typed text and
// paged, and the matching choices answered as pick-list JSON (with the fill
// fields' values on the fast form).
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"

namespace qv {

std::string TNexoTStructObj::SearchPickDataToJSON(TFld* fd, const std::string& name, const std::string& value,
                                                  const std::string& op, TXDS* q) {
  return PickDataJSON(fd, name, value, nullptr, q, false, op);
}

void TNexoTStructObj::GetFillFieldColumns(TFld* fd, TXDS& q, std::vector<std::string>& names,
                                          std::vector<std::string>& columns) {
  names.clear();
  columns.clear();
  if (!fd->Dependents) return;
  for (size_t i = 0; i < fd->Dependents->Count(); ++i) {
    if (i >= fd->DependentTypes.size() || fd->DependentTypes[i] != 'f') continue;
    TFld* dep = Struct().GetField((*fd->Dependents)[i]);
    if (!dep || dep->LinkField != fd->FieldName || !SameText(dep->ModeofEntry, "fill")) continue;
    if (dep->SourceField.empty() || !q.FindField(dep->SourceField)) continue;
    names.push_back(dep->FieldName);
    columns.push_back(dep->SourceField);
  }
}

std::vector<std::pair<std::string, std::string>> TNexoTStructObj::PickListRequired(const std::string& name) {
  return {{"sessionid", "Sessionid not specified in " + name},
          {"qvpapp", "qvpapp tag not specified in call to " + name + " WebService"},
          {"transid", "transid tag not specified in call to " + name + " WebService"},
          {"field", "field tag not specified in call to " + name + " WebService"},
          // A missing sqlfield is reported as field, as clients know it.
          {"sqlfield", "field tag not specified in call to " + name + " WebService"},
          {"value", "value tag not specified in call to " + name + " WebService"}};
}

std::string TNexoTStructObj::FormSearch(const std::string& s, const std::string& sxml, const std::string& name) {
  TOperation op;
  op.servicename = name;
  op.required = PickListRequired(name);
  op.completion = name + " webservice completed";
  bool unknownField = false;
  // A field the form lacks answers an empty message, as does a fault the
  // message of which would only confuse the user.
  op.decorate = [&](const std::string& m) {
    return unknownField || LowerCase(m).find("access violation") != std::string::npos ? std::string() : m;
  };
  openConnect = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing " + name + " webservice", "Received XMl " + TraceableRequest(s)});
    TNexoDataObj& d = *NexoDataObj;
    TGeneralFunctions& g = dbm->gf;
    pugi::xml_node root = XMLDoc->document_element();
    g.pagination_pageno = 0;
    if (root.attribute("pageno")) g.pagination_pageno = WholeNumber(root.attribute("pageno").value());
    if (root.attribute("pagesize")) g.pagination_pagesize = WholeNumber(root.attribute("pagesize").value());
    if (name == "AutoGetSearchResult") g.DisplayTotRows = false;
    const std::string transid = root.attribute("transid").value();
    d.CreateAndSetDbCall(transid, sxml, nullptr);
    dbCall = d.DbCall.get();
    // The choices are the form's data: only for a user who may open it.
    tcstr = d.CheckForAccess(transid);
    d.CreateActionObj(transid, "tstructs");
    d.SubmitClientValuesToSD();
    dbCall->Validate->Loading = true;
    const std::string field = root.attribute("field").value();
    const std::string value = root.attribute("value").value();
    const std::string cond = SearchOperator(root.attribute("cond").value());
    fld = Struct().GetField(field);
    if (!fld) {
      unknownField = true;
      throw QvException(field + " is not a field of " + transid);
    }
    return SearchPickDataToJSON(fld, "", value, cond, fld->QSelect.get());
  });
}

std::string TNexoTStructObj::GetSearchResult(const std::string& s, const std::string& sxml) {
  return FormSearch(s, sxml, "GetSearchResult");
}

std::string TNexoTStructObj::AutoGetSearchResult(const std::string& s, const std::string& sxml) {
  FastDataFlag = true;
  return FormSearch(s, sxml, "AutoGetSearchResult");
}

}  // namespace qv
