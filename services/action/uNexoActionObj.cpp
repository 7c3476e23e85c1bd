#include "services/action/uNexoActionObj.h"

#include <map>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "services/form/uSoapAnswers.h"
#include "services/form/uWorkerProject.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "foundation/uHostLog.h"

namespace qv {

namespace {

using TKind = TNexoActionObj::TRequired::TKind;
using TKeyForm = TNexoActionObj::TKeyForm;
using TRequired = TNexoActionObj::TRequired;

std::shared_ptr<const std::vector<TRequired>> Shared(std::vector<TRequired> list) {
  return std::make_shared<const std::vector<TRequired>>(std::move(list));
}

TNexoActionObj::TOperation Op(const std::string& name, const std::string& servicename,
                              const std::string& traceName) {
  TNexoActionObj::TOperation op;
  op.name = name;
  op.servicename = servicename;
  op.traceName = traceName;
  return op;
}

// The print operations: the session, then the attributes in their order,
// each named in the message with the call's own wording.
TNexoActionObj::TOperation PrintOp(const std::string& name, const std::string& servicename,
                                   const std::string& in, bool withFile) {
  TNexoActionObj::TOperation op = Op(name, servicename, name);
  std::vector<TRequired> required = {{"sessionid", "Sessionid not specified in " + name}};
  std::vector<std::string> attrs = {"qvpapp", "transid", "recordid", "formname"};
  if (withFile) attrs.push_back("filename");
  for (const std::string& a : attrs) required.push_back({a, a + " tag not specified in call to " + in});
  op.required = Shared(std::move(required));
  return op;
}

// The list and mail operations on a structure.
TNexoActionObj::TOperation StructOp(const std::string& name, const std::string& servicename,
                                    const std::string& in, bool asXML) {
  TNexoActionObj::TOperation op = Op(name, servicename, name);
  op.required = Shared({{"sessionid", "Sessionid not specified in " + name},
                        {"qvpapp", "qvpapp tag not specified in call to " + in},
                        {"stype", "Structure Type tag not specified in call to " + in},
                        {"sname", "Structure Name tag not specified in call to " + in}});
  op.asXML = asXML;
  if (asXML) op.key = TKeyForm::RootAttribute;
  return op;
}

// The definition operations: no key ever, and a close error never changes
// their answer. What names the session and the project is checked first;
// the operation's own attributes only once the role check (the worker's
// gate) let the caller through.
TNexoActionObj::TOperation DefinitionOp(const std::string& name, const std::vector<std::string>& attrs) {
  TNexoActionObj::TOperation op = Op(name, name, name);
  op.key = TKeyForm::Never;
  op.dropCloseError = true;
  std::vector<TRequired> before = {{"sessionid", "Sessionid not specified in " + name}}, after;
  for (const std::string& a : attrs)
    (a == "qvpapp" ? before : after)
        .push_back({a, (a == "stype" ? std::string("structtype") : a) + " not specified in " + name + " WebService"});
  op.required = Shared(std::move(before));
  op.requiredAfterGate = Shared(std::move(after));
  return op;
}

// The fourteen operations' frame entries.
std::map<std::string, TNexoActionObj::TOperation> FrameTable() {
  std::map<std::string, TNexoActionObj::TOperation> t;
  const auto add = [&t](TNexoActionObj::TOperation op) { t[op.name] = std::move(op); };
  TNexoActionObj::TOperation remote = Op("RemoteDoAction", "Executing Action", "DoAction");
  remote.required = Shared({{"sessionid", "Sessionid not specified in RemoteDoAction"},
                            {"qvpapp", "qvpapp tag not specified in call to DoAction"},
                            {"stype", "Structure Type tag not specified in call to DoAction"},
                            {"sname", "Structure Name tag not specified in call to DoAction"},
                            {"actname", "Action Name tag not specified in call to DoAction"},
                            {"actname", "Action Name is not specified in call to DoAction", TKind::NonEmptyAttribute}});
  remote.openConnect = true;
  add(remote);
  add(PrintOp("CreatePDF", "Creating PDF", "webservice PDFPrint", true));
  add(PrintOp("CreatePrintForm", "Create PrintForm", "webservice CreatePrintForm", false));
  add(StructOp("GetDocList", "Get Doc. List", "GetDocList", true));
  TNexoActionObj::TOperation mail = StructOp("QvpSendMail", "Send Mail", "SendMail", false);
  std::vector<TRequired> mailRequired = *mail.required;
  mailRequired.push_back({"sendmail", "Email node not specified in call to SendMail", TKind::Child});
  mail.required = Shared(std::move(mailRequired));
  add(mail);
  add(StructOp("GetPrintDocList", "Get PrintDoc List", "GetPrintDocList", true));
  add(PrintOp("CreateFastreport", "Creating Fastreport", "webservice CreateFastreport", true));
  TNexoActionObj::TOperation write = DefinitionOp("WriteDefinition", {"qvpapp", "transid", "stype"});
  write.openConnect = true;
  add(write);
  add(DefinitionOp("DeleteDefinition", {"qvpapp", "transid", "stype"}));
  add(DefinitionOp("GetMETAdata", {"qvpapp"}));
  add(DefinitionOp("UpdateMETAdata", {"qvpapp"}));
  TNexoActionObj::TOperation settings = Op("ValidateMailSettings", "ValidateMailSettings", "ValidateMailSettings");
  settings.asXML = true;
  settings.key = TKeyForm::Never;
  std::vector<TRequired> settingsRequired = {{"sessionid", "Sessionid not specified in ValidateMailSettings"}};
  for (const char* a : {"qvpapp", "host", "portno", "userid", "pwd"})
    settingsRequired.push_back({a, std::string(a) + " tag not specified in call to ValidateMailSettings Webservice"});
  settings.required = Shared(std::move(settingsRequired));
  add(settings);
  add(DefinitionOp("UpdateStructTables", {"qvpapp"}));
  add(DefinitionOp("CopyTableDataToAppDB", {"qvpapp", "transid"}));
  return t;
}

}  // namespace

TNexoActionObj::TNexoActionObj() = default;

TNexoActionObj::~TNexoActionObj() {
  NexoDataObj.reset();
  earlierData_.clear();
  NexoCommonObj.reset();
}

TNexoActionObj::TOperation TNexoActionObj::Frame(const std::string& name) {
  static const std::map<std::string, TOperation> table = FrameTable();
  const auto found = table.find(name);
  if (found == table.end()) throw QvException("No such operation " + name);
  return found->second;
}

void TNexoActionObj::Trace(const std::string& text) const {
  if (dbm != nullptr && dbm->gf.DoDebug.Msg) dbm->gf.DoDebug.Msg(text);
}

bool TNexoActionObj::Traced() const {
  return dbm != nullptr && dbm->gf.DoDebug.Writes();
}

void TNexoActionObj::Trace(std::string_view head, std::string_view text) const {
  if (dbm == nullptr || !dbm->gf.DoDebug.Msg || dbm->gf.DoDebug.Quiet()) return;
  std::string line;
  line.reserve(head.size() + text.size());
  line += head;
  line += text;
  dbm->gf.DoDebug.Msg(line);
}

std::shared_ptr<pugi::xml_document> TNexoActionObj::ParseXML(const std::string& text) {
  // A text without a root element is no request: it lacks every required
  // attribute, which the frame answers with the operation's first message.
  if (Trim(text).empty()) return std::make_shared<pugi::xml_document>();
  return ParseRequestXML(text);
}

std::string TNexoActionObj::FormatError(const std::string& message, bool asXml) {
  return FormatSoapError(message, asXml);
}

std::string TNexoActionObj::ReplaceAll(const std::string& source, const std::string& find,
                                       const std::string& replacement) {
  return TGeneralFunctions::FindAndReplace(source, find, replacement);
}

std::string TNexoActionObj::AddAppSessionKey(pugi::xml_document* doc, const std::string& reply) const {
  return AddSessionKeyToAnswer(appsessionkey, doc, reply, true);
}

void TNexoActionObj::OpenProject(const std::string& db, const TFormReadAhead& ahead) {
  OpenWorkerProject(
      *this, db,
      [&] {
        dbm->gf.CallService = "NexoAction";
        // A traced call also keeps its lines, for the error log of a failed close.
        dbm->gf.DoDebug.writelog = dbm->gf.DoDebug.Active();
      },
      [&] {
        if (NexoCommonObj->debugcomp.find("action") != std::string::npos && !dbm->gf.DoDebug.Active()) {
          dbm->gf.DoDebug.debugcomp = "action";
          Trace("Nexo 8.X.Ver DLL running");
          Trace("DB Manager created");
          Trace("Services folder : " + dbm->gf.exepath);
          Trace("Action DLL Error debug on");
        }
      },
      ahead);
}

void TNexoActionObj::SetWebAppConnection(const std::string& name) {
  if (NexoCommonObj) NexoCommonObj->SetWebAppConnection(name);
}

std::string TNexoActionObj::CloseAndGetTimeTaken() {
  close_err.clear();
  if (!NexoCommonObj) return {};
  CloseWorkerProject(
      *this,
      [this] {
        if (!NexoDataObj) return;
        if (TDbCall* form = NexoDataObj->DbCall.get()) {
          NexoCommonObj->structname = form->transid();
          NexoCommonObj->structrecord = FloatToText(form->LastSavedId);
        }
        // The form's engine the action engine borrowed stays the form's.
        if (NexoDataObj->act) NexoDataObj->act->GiveBackParser();
        dbCall = nullptr;
        act = nullptr;
        NexoDataObj.reset();
        earlierData_.clear();
      },
      [this](const std::string& line) { Trace(line); });
  return {};
}

std::string TNexoActionObj::SDEvaluateExpr(const std::string& sExpression) {
  if (dbCall && dbCall->Parser) return dbCall->SDEvaluateExpr(sExpression);
  Trace("SDEvaluateExpr starts...");
  Trace("dbcall/dbcall.Parser is not assigned.");
  Trace("SDEvaluateExpr ends.");
  return {};
}

void TNexoActionObj::SDRegVarToParser(const std::string& pVarname, const std::string& pVarDType,
                                      const std::string& pVarValue) {
  if (dbCall && dbCall->Parser) return dbCall->SDRegVarToParser(pVarname, pVarDType, pVarValue);
  Trace("SDRegVarToParser starts...");
  Trace("dbcall/dbcall.Parser is not assigned.");
  Trace("SDRegVarToParser ends.");
}

void TNexoActionObj::ProcessRMQMessages() {
  Trace("NexoScriptObj/ProcessRMQMessages starts...");
  try {
    if (dbCall && dbCall->StoreData && dbCall->StoreData->QvPEG) dbCall->StoreData->QvPEG->PushMessagesToRMQ();
  } catch (const std::exception& e) {
    Trace("Error in NexoTStructObj/ProcessRMQMessages : " + std::string(e.what()));
  }
  Trace("NexoScriptObj/ProcessRMQMessages ends.");
}

void TNexoActionObj::CheckRequired(const std::shared_ptr<const std::vector<TRequired>>& required,
                                   pugi::xml_node root) {
  if (!required) return;
  for (const TRequired& r : *required) {
    const bool missing = r.kind == TRequired::TKind::Child       ? !root.child(r.name.c_str())
                         : r.kind == TRequired::TKind::Attribute ? !root.attribute(r.name.c_str())
                                                                 : *root.attribute(r.name.c_str()).value() == '\0';
    if (missing) throw QvException(r.message);
  }
}

std::string TNexoActionObj::RunOperation(const TOperation& op, const std::string& request,
                                         const std::function<void(std::string&)>& work) {
  std::string answer;
  servicename = op.servicename;
  try {
    XMLDoc = ParseXML(request);
    pugi::xml_node root = XMLDoc->document_element();
    CheckRequired(op.required, root);
    if (pugi::xml_attribute a = root.attribute("trace")) tfile = a.value();
    if (op.readAttributes) op.readAttributes(root);
    openConnect = op.openConnect;
    OpenProject(root.attribute("qvpapp").value(), op.readFirst ? op.readFirst(root) : TFormReadAhead{});
    if (op.afterOpen) op.afterOpen();
    dbm->gf.SessionId = Trim(root.attribute("sessionid").value());
    if (Traced()) {
      Trace("Executing " + op.traceName + " webservice");
      if (op.name == "RemoteDoAction") Trace(std::string(29, '-'));
    }
    bool sessionValid = false;
    try {
      NexoCommonObj->ValidateSession();
      sessionValid = true;
    } catch (const std::exception& e) {
      // A refused session is answered, not failed: no key follows it. The
      // host's log has its line and its cause all the same.
      GenerateSessionAppKey = false;
      WriteCallFailure("NexoAction", &dbm->gf, op.servicename, e.what());
      answer = FormatError(e.what(), op.asXML);
    }
    if (sessionValid) {
      if (op.gate) op.gate();
      CheckRequired(op.requiredAfterGate, root);
      if (op.checkParameters) op.checkParameters();
      work(answer);
    }
  } catch (const std::exception& e) {
    if (NexoCommonObj) NexoCommonObj->serviceresult = Utf8Prefix(e.what(), 199);
    const std::string message = ClientFailureMessage(e, op.servicename, ServicesFolder());
    WriteCallFailure("NexoAction", dbm ? &dbm->gf : nullptr, op.servicename, message);
    GenerateSessionAppKey = false;
    if (op.onFailure) {
      try {
        op.onFailure(message, answer);
      } catch (const std::exception& inner) {
        answer = FormatError(inner.what(), op.asXML);
      }
    } else {
      answer = FormatError(message, op.asXML);
    }
  }
  if (op.beforeClose) {
    try {
      op.beforeClose(answer);
    } catch (...) {
      // The answer stands.
    }
  }
  if (op.key == TKeyForm::Never) GenerateSessionAppKey = false;
  CloseAndGetTimeTaken();
  if (!close_err.empty() && !op.dropCloseError) return FormatError(close_err, op.asXML);
  if (appsessionkey.empty() || op.key == TKeyForm::Never) return answer;
  if (op.key == TKeyForm::RootAttribute) {
    pugi::xml_document doc;
    if (!answer.starts_with("<error>") && doc.load_string(answer.c_str()) && doc.document_element())
      return AddAppSessionKey(&doc, answer);
    return answer;
  }
  return AddAppSessionKey(nullptr, answer);
}

}  // namespace qv
