// The worker operations over users' customised list views: save one (built
// and run, both stored documents committed together with the run), delete
// one, read one's settings, and the two lookups over the stored views. No
// REST method reaches them; they take and answer XML texts.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uCommaText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uCustomizeViewObj.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"

namespace qv {
namespace {

// The XML text of a document's element, without a declaration.
std::string ElementText(const pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  return root ? XmlText(root) : "<root/>";
}

}  // namespace

std::string TNexoIViewObj::CustomViewCall(const std::string& S, const char* op, const char* opLower,
                                          const std::function<std::string(pugi::xml_node)>& work) {
  const std::string opName = op;
  const bool save = opName == "SaveCustomizeView";
  servicename = save ? "Save CustomizeView" : opName == "DeleteCustomizeView" ? "Delete CustomizeView" : "Get CustomizeView";
  dbm = nullptr;
  std::string answer = "done";
  try {
    XMLDoc = LoadXMLText(S);
    pugi::xml_node root = XMLDoc->document_element();
    const std::string tail = std::string(" in call to ") + (save ? op : opLower) + " webservice";
    if (!save && !root.attribute("sessionid")) throw QvException("Sessionid not specified in " + opName);
    if (!root.attribute("qvpapp")) throw QvException("qvpapp tag not specified" + tail);
    if (!root.attribute("name")) throw QvException("name tag not specified" + tail);
    if (root.attribute("trace")) tfile = root.attribute("trace").value();
    openConnect = false;
    OpenProject(root.attribute("qvpapp").value());
    if (!root.attribute("sessionid")) throw QvException("Sessionid not specified in " + opName);
    SessionId = Trim(root.attribute("sessionid").value());
    dbm->gf.SessionId = SessionId;
    Trace("Executing " + opName + " webservice");
    Trace("-----------------------------");
    Trace("Received XML : " + MaskedXmlText(root));
    const std::string check = NexoCommonObj->ValidateSessionForMob();
    if (check.rfind("{\"error\":", 0) == 0) {
      answer = check;
    } else {
      NexoCommonObj->structname = root.attribute("name").value();
      answer = work(root);
    }
  } catch (const std::exception& e) {
    const std::string message = e.what();
    RecordFailure(message);
    Trace("error message" + message);
    answer = "<error>" + message;
    RollBackCall();
  }
  Trace((save ? std::string("SaveLview") : opName) + " webservice completed");
  Trace("");
  Trace("");
  if (NexoCommonObj) NexoCommonObj->restApiResponse = answer;
  CloseCall();
  if (!close_err.empty() && answer.rfind("<error>", 0) == 0) answer = "<error>" + close_err + " " + answer + "</error>";
  return answer;
}

std::string TNexoIViewObj::SaveCustomizeView(const std::string& S) {
  return CustomViewCall(S, "SaveCustomizeView", "SaveCustomizeView", [&](pugi::xml_node root) {
    TGeneralFunctions& gf = dbm->gf;
    const std::string name = root.attribute("name").value();
    pugi::xml_node cv = root.child("customizeview");
    if (cv && LowerCase(cv.attribute("save").value()) == "true" && std::string(cv.attribute("new").value()) == "t" &&
        UserViewNameExists("lviews", "name", cv.attribute("name").value(), name))
      throw QvException("View name already exists. Please use another name to save the view...");
    LoadListAccess(name);
    auto attr = [&root](const char* n) { return std::string(root.attribute(n).value()); };
    gf.pagination_pageno = 0;
    if (root.attribute("pageno")) gf.pagination_pageno = IntegerText(attr("pageno"));
    if (root.attribute("pagesize")) gf.pagination_pagesize = IntegerText(attr("pagesize"));
    CheckPaging(gf.pagination_pageno, gf.pagination_pagesize, attr("pageno"), attr("pagesize"));
    if (LowerCase(gf.Applanguage) != "english") gf.AppFontCharSet = gf.Applanguage;
    // Both stored documents and the run succeed together or not at all.
    const bool ownTransaction = !dbm->InTransaction();
    if (ownTransaction) dbm->StartTransaction(connection->ConnectionName);
    auto view = std::make_unique<TCustomizeViewObj>(QvProvider);
    view->Init();
    view->InputXml = XMLDoc.get();
    loadstruct = name;
    view->SetQueryName(loadstruct);
    view->Save();
    TDunmereQuery& query = *view->Dunmerequery;
    // The list's filter and sort read the form the list belongs to.
    loadstruct = view->FormName();
    ReplaceTextCaptions(query);
    query.ParamsGiven = true;
    Trace("Going to change sql ");
    ApplyListFilterAndSort(query, attr("fcolnm"), attr("fcolval1"), attr("fcolval2"), attr("fcolopr"), attr("scol"),
                           LowerCase(attr("sorder")));
    Trace("Change sql completed");
    Trace("Executing Query");
    query.ExecuteQuery();
    Trace("Execute completed");
    if (ownTransaction) dbm->Commit(connection->ConnectionName);
    const std::string text = XmlText(query.DataDoc().document_element());
    Trace("Lview XML :" + text);
    return text;
  });
}

std::string TNexoIViewObj::DeleteCustomizeView(const std::string& S) {
  return CustomViewCall(S, "DeleteCustomizeView", "deletecustomizeview", [&](pugi::xml_node root) {
    pugi::xml_node cv = root.child("customizeview");
    if (!cv) throw QvException("Customize view not specified");
    const std::string view = cv.attribute("name").value();
    const std::string form = root.attribute("name").value();
    Trace("Calling DeleteStructure");
    QvProvider->DeleteStructure("lviews", view, "", form);
    QvProvider->DeleteStructure("qvcustomviews", view, "", form);
    Trace("Structure Deleted : List view name - " + view);
    return std::string("done");
  });
}

std::string TNexoIViewObj::GetCustomizeViews(const std::string& S) {
  return CustomViewCall(S, "GetCustomizeViews", "GetCustomizeViews", [&](pugi::xml_node root) {
    pugi::xml_node cv = root.child("customizeview");
    if (!cv) throw QvException("Customize view not found.");
    const std::string view = cv.attribute("name").value();
    TXmlDoc doc = QvProvider->GetStructure("qvcustomviews", view, view, "", dbm->gf.username,
                                           root.attribute("name").value());
    return doc ? ElementText(*doc) : std::string("<root/>");
  });
}

pugi::xml_node TNexoIViewObj::GetCustomViewCaptions(pugi::xml_document& doc) {
  doc.reset();
  doc.load_string("<root></root>");
  pugi::xml_node node = doc.document_element().append_child("customizeview");
  std::unique_ptr<TXDS> x = QvProvider->dbm->GetXDS();
  x->SetBuffered(true);
  x->SetSqlText("select caption from lviews where transid = :transid and (username = :uname or username = 'all') "
                "and blobno=1");
  x->AssignParams({TextParam("transid", loadstruct), TextParam("uname", dbm->gf.username)});
  x->open();
  TStringList captions;
  for (x->first(); !x->eof(); x->next()) captions.Add(x->fieldbyname("caption").AsString());
  x->close();
  if (!captions.Empty()) node.text().set(CommaText(captions).c_str());
  return node;
}

bool TNexoIViewObj::UserViewNameExists(const std::string& table, const std::string& column, const std::string& value,
                                       const std::string& form) {
  // The table and column are the caller's own names, never a request's.
  if (table != "lviews" || column != "name") throw QvException("Unknown view table " + table + "." + column);
  std::unique_ptr<TXDS> x = dbm->GetXDS();
  x->SetBuffered(true);
  x->SetSqlText("select " + column + " from " + table + " where lower(" + column +
                ") = :value and transid = :transid and username = :uname");
  // The session's user as the users table compares names (as the views are
  // stored and read), not another user whose name differs only in case.
  x->AssignParams({TextParam("value", LowerCase(value)), TextParam("transid", LowerCase(form)),
                   TextParam("uname", dbm->gf.username)});
  x->open();
  const bool found = x->RecordCount() > 0;
  x->close();
  return found;
}

}  // namespace qv
