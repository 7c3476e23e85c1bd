// GetSearchVal: the records of a form that match a search, by the form's
// search SQL (uSearchVal), counted on page 1 and read one page at a time,
// answered as the request document with a "response" of rows.
#include "services/form/uNexoTStructObj.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "services/form/uSearchVal.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"

namespace qv {

std::string TNexoTStructObj::GetSearchVal(const std::string& s, const std::string& sxml) {
  TOperation op;
  op.servicename = "Get Search Value";
  op.required = {{"sessionid", "Sessionid not specified in GetSearchVal"},
                 {"qvpapp", "qvpapp tag not specified in call to GetSearchVal WebService"},
                 {"transid", "transid tag not specified in call to GetSearchVal WebService"}};
  op.asXML = true;
  op.completion = "GetSearchVal webservice completed";
  openConnect = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing GetSearchVal webservice", "Received XML : " + TraceableRequest(s)});
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    // The stored definition, for a user who may open the form, whatever
    // structure the client sent.
    BuildAccessibleForm(transid, sxml);
    NexoDataObj->CreateActionObj(transid, "tstructs");
    act = NexoDataObj->act.get();
    TSearchVal search;
    search.Qvp = QvProvider;
    search.sdef = &Struct();
    search.sflds = root.child("fields").text().get();
    search.srchfld = root.child("searchfor").text().get();
    search.sval = root.child("value").text().get();
    if (TFld* filter = Struct().GetField("viewfilter")) dbCall->Validate->RefreshField(filter, 1, false);
    search.Parser = dbCall->Parser.get();
    // Only the records the user's letter lets him view.
    search.TransCondition = NexoDataObj->ViewableRecordsFilter(transid);
    Trace("Fields " + search.sflds);
    Trace("Search Field " + search.srchfld);
    Trace("Search Value " + search.sval);
    Trace("Search transcondition " + search.TransCondition);
    const std::string sql = search.GetSQL();
    Trace("SQL  :" + sql);
    TGeneralFunctions& g = dbm->gf;
    g.pagination_pageno = root.attribute("pageno") ? WholeNumber(root.attribute("pageno").value()) : 0;
    if (root.attribute("pagesize")) g.pagination_pagesize = WholeNumber(root.attribute("pagesize").value());
    const int pageno = g.pagination_pageno;
    // Without a page size the search is not paged, as the other lists: every
    // matching record comes, counted on page 1.
    const bool paged = root.attribute("pagesize") && g.pagination_pagesize > 0;
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    // The placeholders were filled with the search SQL; the parameters left
    // are bound from the form's variables.
    auto bind = [&] {
      if (q->ParamCount() > 0) dbCall->Parser->BindVarParams(*q);
    };
    // Only this call's own page-1 count is ever answered as the total.
    long long total = -1;
    if (pageno == 1) {
      q->SetSqlText(dbm->ChangeSqlForPagination(sql, true));
      bind();
      q->open();
      total = q->isempty() ? 0 : q->fieldbyname("recno").AsInteger();
      g.pagination_totalrows = static_cast<int>(total);
      q->close();
    }
    pugi::xml_node response;
    if (total != 0 || pageno != 1) {
      q->SetSqlText(paged ? dbm->ChangeSqlForPagination(sql, false) : sql);
      Trace("Sql after pagination change  :" + q->GetSqlText());
      bind();
      q->open();
      response = root.append_child("response");
      if (total > 0) response.append_attribute("totalrows").set_value(std::to_string(total).c_str());
      DataSetToXMLRows(*q, response);
      q->close();
    } else {
      response = root.append_child("response");
      response.append_attribute("totalrows").set_value("0");
    }
    std::ostringstream out;
    root.print(out, "", pugi::format_raw);
    return out.str();
  });
}

}  // namespace qv
