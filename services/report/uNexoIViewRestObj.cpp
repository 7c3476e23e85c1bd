#include "services/report/uNexoIViewRestObj.h"

#include <chrono>
#include <ctime>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uAPILogger.h"
#include "foundation/uClientText.h"
#include "foundation/uNumberText.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uCallFiles.h"
#include "services/report/uSelectionTables.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "foundation/uHostLog.h"

namespace qv {

TNexoIViewObj::TNexoIViewObj() = default;

TNexoIViewObj::~TNexoIViewObj() = default;

std::string TNexoIViewObj::POSTAvailable(const std::string&) { return "true"; }

bool TNexoIViewObj::Tracing() const { return dbm != nullptr && dbm->gf.DoDebug.Active(); }

void TNexoIViewObj::Trace(const std::string& text) const {
  if (dbm != nullptr && dbm->gf.DoDebug.Msg) dbm->gf.DoDebug.Msg(text);
}

namespace {
thread_local std::string requestAddress;
}  // namespace

void SetRequestAddress(const std::string& address) { requestAddress = address; }
const std::string& RequestAddress() { return requestAddress; }

void TNexoIViewObj::OpenProject(const std::string& project,
                                std::function<qv::sql::Statement(const std::string& lower)> readNext) {
  AgeOutCallFiles(ServicesFolder());
  NexoCommonObj = std::make_unique<TNexoCommonObj>();
  NexoCommonObj->tfile = tfile;
  // An operation that takes its request as XML text has parsed it already.
  if (!XMLDoc) {
    // The request is copied only where the conversion takes members out.
    if (!JsonObject.is_null() || HoldsDocumentMembers(Request())) {
      if (JsonObject.is_null()) JsonObject = Request();
      XMLDoc = ConvertJSONToXML(JsonObject, &NexoCommonObj->PropsUnlessRequested);
    } else {
      XMLDoc = ConvertRequest(Request(), nullptr, &NexoCommonObj->PropsUnlessRequested);
    }
  }
  if (!XMLDoc) throw QvException("The request holds no operation object");
  NexoCommonObj->XMLDoc = XMLDoc;
  if (isQuvexPublishedApi) DropRequestConnection(project);
  NexoCommonObj->openConnect = openConnect;
  NexoCommonObj->servicename = servicename;
  NexoCommonObj->ValidateSessionAppKey = false;
  NexoCommonObj->isQuvexPublishedAPI = isQuvexPublishedApi;
  NexoCommonObj->enableAPILogging = true;
  NexoCommonObj->holdTraceUntilChecked = true;
  NexoCommonObj->loginip = RequestAddress();
  dbm = NexoCommonObj->CreateDbManager(project);
  dbm->gf.MobileWSFlag = true;
  // Shared units choose the report service's variants by this name.
  dbm->gf.CallService = "NexoIViewRest";
  dbm->gf.SessionId = SessionId;
  dbm->gf.ConnectRestDll = true;
  dbm->gf.ClientIP = RequestAddress();
  // The session check's row, the audit user and the server's time come with
  // the connect's read of the application properties.
  dbm->SessionRowWhole = true;
  dbm->ReadWithProperties = std::move(readNext);
  NexoCommonObj->ConnectToDB(project);
  NexoCommonObj->CreateLogFile();
  if (!inputXmlLine_.empty()) Trace(inputXmlLine_);
  QvProvider = NexoCommonObj->QvProvider.get();
  connection = NexoCommonObj->connection;
  // Selection tables a process left behind when it died are dropped by the
  // first call of this process to the project.
  if (QvProvider && connection)
    DropStaleSelectionTables(*QvProvider, *connection, std::chrono::hours(24), std::time(nullptr),
                             [this](const std::string& line) { Trace(line); });
}

void TNexoIViewObj::CloseCall() {
  if (!NexoCommonObj) return;
  try {
    NexoCommonObj->servicename = servicename;
    NexoCommonObj->GenerateSessionAppKey = false;
    NexoCommonObj->CloseProject();
    close_err = NexoCommonObj->close_err;
  } catch (...) {
    // The call's answer stands; closing is cleaned up with the objects below.
    Trace("Closing the project failed: " + CurrentFailureText());
  }
  NexoCommonObj.reset();
  dbm = nullptr;
  QvProvider = nullptr;
  connection = nullptr;
}

std::string TNexoIViewObj::FailedJSON(const std::string& message) {
  if (NexoCommonObj) NexoCommonObj->restApiError = message;
  // Backslash and quote as the clients expect them; control characters too,
  // since a raw line break would make the answer unreadable JSON.
  std::string escaped = ReplaceAllText(ReplaceAllText(message, "\\", "\\\\"), "\"", "\\\"");
  std::string text;
  for (unsigned char c : escaped) {
    if (c >= 0x20) {
      text += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      text += buf;
    }
  }
  std::string answer = R"({"error":{"status":"Failed","msg":")" + text + "\"}}";
  if (NexoCommonObj) NexoCommonObj->restApiResponse = answer;
  return answer;
}

std::string TNexoIViewObj::ReplaceAllText(const std::string& text, const std::string& find,
                                          const std::string& replacement) {
  if (find.empty()) return text;
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + find.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

namespace {

// The text of one JSON value as the operations read it.
std::string ValueText(const Json& v) {
  if (v.is_array()) return "*";
  if (v.is_object() || v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

std::string TNexoIViewObj::GetJSONValue(const Json& obj, const std::string& name0,
                                        const std::string& name1, const std::string& name2,
                                        const std::string& name3, const std::string& name4) {
  try {
    if (name0.empty() || !obj.is_object()) return "";
    const std::string* names[] = {&name0, &name1, &name2, &name3, &name4};
    const Json* at = &obj;
    for (size_t i = 0; i < 5; ++i) {
      auto it = at->find(*names[i]);
      if (it == at->end()) return "";
      const bool last = i == 4 || names[i + 1]->empty();
      if (last) return ValueText(*it);
      if (!it->is_object()) return "";
      at = &*it;
    }
  } catch (...) {
    // A member that cannot be read as text counts as absent, as a missing one does.
  }
  return "";
}

const Json* TNexoIViewObj::OperationOf(const Json& S, const std::string& key) {
  if (!S.is_object()) return nullptr;
  auto it = S.find(key);
  return it != S.end() && it->is_object() ? &*it : nullptr;
}

std::string TNexoIViewObj::MemberValue(const Json* op, const std::string& name) {
  if (!op) return "";
  auto it = op->find(name);
  return it == op->end() ? "" : ValueText(*it);
}

namespace {

// Whether member `name` of `op` reads as a text that is not empty (MemberValue's), without its copy.
bool HasText(const Json* op, const std::string& name) {
  if (!op) return false;
  auto it = op->find(name);
  if (it == op->end() || it->is_object() || it->is_null()) return false;
  return !it->is_string() || !it->get_ref<const std::string&>().empty();
}

}  // namespace

bool TNexoIViewObj::ViewExists(const std::string& name, const std::string& viewtype) {
  const std::string table = viewtype == "list" ? "lviews" : "iviews";
  std::unique_ptr<TXDS> x = dbm->GetXDS();
  x->SetBuffered(true);
  x->close();
  x->SetSqlText("select name from " + table + " where name = :name");
  x->AssignParams({TextParam("name", name)});
  x->open();
  const bool found = x->RecordCount() > 0;
  x->close();
  return found;
}

std::unique_ptr<pugi::xml_document> TNexoIViewObj::LoadXMLText(const std::string& text) {
  auto doc = std::make_unique<pugi::xml_document>();
  std::string error;
  if (!LoadXmlWithin(*doc, text, RequestXmlLimits(), error)) throw QvException("XML parse error: " + error);
  return doc;
}

std::unique_ptr<pugi::xml_document> TNexoIViewObj::EmptyRootDocument() {
  // Built, not parsed: the request's parse limits have nothing to check here.
  auto doc = std::make_unique<pugi::xml_document>();
  doc->append_child("root");
  return doc;
}

void TNexoIViewObj::LoadLanguageFont(const std::string& language) {
  TGeneralFunctions& gf = dbm->gf;
  std::unique_ptr<TXDS> x = QvProvider->dbm->GetXDS();
  x->SetBuffered(true);
  x->close();
  x->SetSqlText("select fontcharset,fontname,fontsize from qvlangsource where " + gf.SQLLower +
                "(langname) = :langname");
  x->AssignParams({TextParam("langname", LowerCase(language))});
  x->open();
  TLanguageFont font;
  if (x->RecordCount()) {
    font.found = true;
    font.charset = x->fieldbyname("fontcharset").AsString();
    font.name = x->fieldbyname("fontname").AsString();
    font.size = static_cast<int>(x->fieldbyname("fontsize").AsInteger());
  }
  x->close();
  SetLanguageFont(font);
}

void TNexoIViewObj::SetLanguageFont(const TLanguageFont& font) {
  TGeneralFunctions& gf = dbm->gf;
  gf.AppFontCharSet = font.charset;
  gf.AppFontName = font.name;
  gf.AppFontSize = font.size;
  if (gf.AppFontCharSet == "default") {
    gf.AppFontName.clear();
    gf.AppFontSize = 8;
  }
  pugi::xml_node app = gf.GlobalProps.child("app");
  if (!app) return;
  auto set = [&app](const char* name, const std::string& value) {
    (app.attribute(name) ? app.attribute(name) : app.append_attribute(name)).set_value(value.c_str());
  };
  set("charset", gf.AppFontCharSet);
  set("appfontname", gf.AppFontName);
  set("appfontsize", std::to_string(gf.AppFontSize));
  set("applanguage", gf.Applanguage);
}

bool TNexoIViewObj::RequestChild(const std::string& name, std::string& text) const {
  if (!XMLDoc) return false;
  pugi::xml_node n = XMLDoc->document_element().child(name.c_str());
  if (!n) return false;
  text = n.text().get();
  return true;
}

std::string TNexoIViewObj::RequestAttr(const std::string& name) const {
  if (!XMLDoc) return "";
  return XMLDoc->document_element().attribute(name.c_str()).value();
}

Json TNexoIViewObj::Finish(std::string answerText, Json answer) {
  if (NexoCommonObj) {
    NexoCommonObj->restApiResponse = answerText;
    NexoCommonObj->restApiStatus = StatusOfAnswer(AnswerStateOf(answer));
    if (NexoCommonObj->savereponce == "true") NexoCommonObj->reponcestring = answerText;
  }
  CloseCall();
  if (!close_err.empty()) return Json::parse(FailedJSON(close_err));
  return answer;
}

namespace {

// What the status rule reads of an answer sent as written text.
Json StandInOf(const Json& answer) {
  Json standIn = Json::object();
  if (!answer.is_object()) return standIn;
  for (const char* name : {"status", "error"})
    if (auto it = answer.find(name); it != answer.end()) standIn[name] = *it;
  return standIn;
}

}  // namespace

rest::RestAnswer TNexoIViewObj::FinishAnswer(std::string answerText, Json answer, bool written) {
  if (!written) return Finish(std::move(answerText), std::move(answer));
  if (NexoCommonObj) {
    NexoCommonObj->restApiResponse = LoggedAnswerText(answerText);
    NexoCommonObj->restApiResponseLength = static_cast<int64_t>(answerText.size());
    NexoCommonObj->restApiStatus = StatusOfAnswer(AnswerStateOf(answer));
    if (NexoCommonObj->savereponce == "true") NexoCommonObj->reponcestring = answerText;
  }
  CloseCall();
  if (!close_err.empty()) return Json::parse(FailedJSON(close_err));
  Json standIn = StandInOf(answer);
  ReleaseJson(answer);  // the text stands for it from here on
  return rest::RestAnswer::Written(std::move(answerText), std::move(standIn));
}

// ---- Session refusal, failure and report access (shared by the report operations)

bool TNexoIViewObj::SessionRefused(std::string& answerText, Json& answer) {
  const std::string check = NexoCommonObj->ValidateSessionForMob();
  if (check.rfind("{\"error\":", 0) != 0) return false;
  Json refusal = Json::parse(check, nullptr, false);
  const std::string text = refusal.is_object() && refusal["error"].is_string()
                               ? refusal["error"].get<std::string>()
                               : check.substr(std::min<size_t>(check.size(), 10));
  answerText = Json{{"error", {{"status", "Failed"}, {"msg", text}}}}.dump();
  answer = Json::parse(answerText);
  // Refused without an exception: the call's line all the same.
  WriteCallRefusal("NexoIViewRest", dbm ? &dbm->gf : nullptr, servicename, text);
  return true;
}

void TNexoIViewObj::CallFailed(const std::string& failure, std::string& answerText, Json& answer) {
  // A database's own words (a lost connection, a report SQL's error) are
  // the operator's: the client is told the operation failed there.
  const std::string message = std::current_exception() ? CurrentFailureClientText(servicename) : failure;
  RecordFailure(message);
  answerText = FailedJSON(message);
  Trace("Error message - " + answerText);
  RollBackCall();
  answer = Json::parse(answerText);
}

void TNexoIViewObj::CloseFontCDS() {
  if (fontCDS) fontCDS->close();
  fontCDS.reset();
}

void TNexoIViewObj::RecordFailure(const std::string& message) {
  WriteCallFailure("NexoIViewRest", dbm ? &dbm->gf : nullptr, servicename, message);
  if (!NexoCommonObj) return;
  NexoCommonObj->serviceresult = Utf8Prefix(message, 199);
  NexoCommonObj->restApiError = message;
}

void TNexoIViewObj::RollBackCall() {
  if (!dbm || !connection) return;
  try {
    dbm->RollBack(connection->ConnectionName);
  } catch (...) {
    // The call has failed already and answers that; this failure is only traced.
    Trace("Rolling back failed: " + CurrentFailureText());
  }
}

// ---- The frame of the session operations

Json TNexoIViewObj::TakeSessionRequest(const Json& S, const std::string& key, const std::string& op) {
  JsonObject = nullptr;
  requestView_ = &S;
  // The operation's object is found once; its members are read in place.
  const Json* call = OperationOf(S, key);
  SessionId = Trim(MemberValue(call, "s"));
  if (SessionId.empty() && !HasText(call, "username"))
    return Json{{"error", "Sessionid not specified in call to webservice " + op}};
  if (!HasText(call, "qvpapp")) return Json{{"error", "qvpapp tag not specified in call to webservice " + op}};
  if (!HasText(call, "name")) return Json{{"error", "name not specified in call to " + op + " Webservice"}};
  if (const std::string member = NameWithControlByte(S, key); !member.empty())
    return Json::parse(FailedJSON(ControlByteMessage(member)));
  tfile = MemberValue(call, "trace");
  return nullptr;
}

std::string TNexoIViewObj::NameWithControlByte(const Json& S, const std::string& key) {
  // The members that name a report, a column, a project, a file or a session.
  static const std::string kNames[] = {"name",  "qvpapp",   "project",      "s",         "username",
                                       "scol",  "sorder",   "fcolnm",       "fcolopr",   "language",
                                       "trace", "purpose",  "custviewname", "depparams", "sqlpagination"};
  const Json* call = OperationOf(S, key);
  if (!call) return "";
  // Most requests hold no control byte in any text: one look at each.
  auto held = [](const Json& v) {
    if (!v.is_string()) return false;
    for (unsigned char c : v.get_ref<const std::string&>())
      if (c < 0x20 || c == 0x7f) return true;
    return false;
  };
  bool any = false;
  for (const Json& v : *call) any = any || held(v);
  if (!any) return "";
  for (const std::string& name : kNames) {
    auto it = call->find(name);
    // Only a text can hold one: a number, a boolean or an array reads without.
    if (it == call->end() || !it->is_string()) continue;
    for (unsigned char c : it->get_ref<const std::string&>())
      if (c < 0x20 || c == 0x7f) return name;
  }
  return "";
}

void TNexoIViewObj::CheckPaging(int& pageno, int& pagesize, const std::string& pagenoText,
                                const std::string& pagesizeText) {
  auto refuse = [](const std::string& text) { return QvException(NotAnIntegerMessage(Trim(text))); };
  if (pagesize < -1) throw refuse(pagesizeText);
  if (pageno < -1) throw refuse(pagenoText);
  // Page -1 is page 1, counted as page 1 is; a page size below 1 and page 0
  // ask for every row, whose count is then the total.
  if (pageno == -1) pageno = 1;
  if (pagesize < 0 || pageno == 0) pagesize = 0;
}

std::string TNexoIViewObj::ControlByteMessage(const std::string& member) {
  return "The request's " + member + " holds a control character";
}

void TNexoIViewObj::TraceCallStart(const std::string& op, const std::string& received) const {
  const std::string title = "Executing " + op + " webservice";
  Trace(title);
  Trace(std::string(title.size(), '-'));
  Trace(received);
}

void TNexoIViewObj::TraceCallEnd(const std::string& op) const {
  Trace(op + " webservice completed");
  Trace("");
  Trace("");
}

void TNexoIViewObj::AnswerResult(Json result, std::string& answerText, Json& answer) {
  JsonObject = Json{{"result", std::move(result)}};
  answer = JsonObject;
  answerText = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (Tracing()) Trace("Result :" + answerText);
}

void TNexoIViewObj::AnswerEngineData(TDunmereQuery& query, const std::string& label, std::string& answerText,
                                     Json& answer, bool& written) {
  if (query.TakeWebJsonTextIfUtf8(answerText)) {
    // Written once, from the rows' own text: the REST layer sends it as it
    // stands, and the object keeps only what the status rule reads.
    answer = query.JsonData ? std::move(*query.JsonData) : Json::object();
    written = true;
  } else {
    // Bytes that are no UTF-8: the object goes on, and the REST layer writes
    // them as U+FFFD.
    answer = query.JsonResult();
    answerText = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    written = false;
  }
  if (Tracing()) Trace(label + answerText);
}

std::string TNexoIViewObj::FinishText(std::string answer) {
  if (NexoCommonObj) NexoCommonObj->restApiResponse = answer;
  CloseCall();
  return answer;
}

void TNexoIViewObj::CheckReportAccess(const std::string& name) {
  // Roles are compared whole: "default" must be one of the user's roles,
  // not a part of another role's name.
  if (QvProvider->HasDefaultRole()) {
    accxml = EmptyRootDocument();
    return;
  }
  NexoCommonObj->MakeInUserRoles();
  accxml = QvProvider->CheckStructureAccess("iviews", name);
  if (!accxml) throw QvException("User does not have access to this report...");
}

}  // namespace qv
