#include "services/form/uNexoTStructObj.h"
#include "services/form/uSoapAnswers.h"
#include "services/form/uWorkerProject.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uStatementTime.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"
#include "foundation/uHostLog.h"

namespace qv {

TNexoTStructObj::TNexoTStructObj() = default;

// A with-transaction record still open (an expression that never called
// endwith) goes with the worker; the session object and the data object
// were closed by CloseAndGetTimeTaken, or go here when the project never
// closed.
TNexoTStructObj::~TNexoTStructObj() {
  WithDbCall.reset();
  NexoDataObj.reset();
  earlierData_.clear();
  NexoCommonObj.reset();
}

void TNexoTStructObj::Trace(std::string_view text) const {
  if (dbm != nullptr) dbm->gf.DoDebug.Line(text);
}

bool TNexoTStructObj::Traced() const {
  return dbm != nullptr && dbm->gf.DoDebug.Writes();
}

void TNexoTStructObj::Trace(std::string_view head, std::string_view text) const {
  if (dbm == nullptr || dbm->gf.DoDebug.Quiet()) return;
  std::string line;
  line.reserve(head.size() + text.size());
  line += head;
  line += text;
  dbm->gf.DoDebug.Line(line);
}

long long TNexoTStructObj::Since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

TStructDef& TNexoTStructObj::Struct() const {
  if (!dbCall || !dbCall->Struct) throw QvException("The form is not built");
  return *dbCall->Struct;
}

std::shared_ptr<pugi::xml_document> TNexoTStructObj::ParseXML(const std::string& text) {
  return ParseRequestXML(text);
}

std::string TNexoTStructObj::QuickPathMarker(const std::string& sxml) {
  StructXml = ParseXML(sxml);
  pugi::xml_node header = StructXml->document_element().first_child();
  if (!header) throw QvException("Structure XML has no header node");
  return header.attribute("wsflds").value();
}

std::string TNexoTStructObj::TraceableRequest(const std::string& request) const {
  if (!dbm || !dbm->gf.DoDebug.Active()) return {};
  // The request as parsed, with every secret attribute and element masked;
  // a text that is no XML is masked as text.
  pugi::xml_document doc;
  std::string error;
  if (!LoadXmlWithin(doc, request, RequestXmlLimits(), error)) return MaskSecrets(request);
  MaskXmlSecrets(doc.document_element());
  std::ostringstream out;
  doc.document_element().print(out, "", pugi::format_raw);
  return out.str();
}

void TNexoTStructObj::OpenProject(const std::string& db, const TFormReadAhead& ahead) {
  TNexoDataObj& d = OpenWorkerProject(
      *this, db,
      [&] {
        // Shared units choose the form service's variants by this name.
        dbm->gf.CallService = "NexoTStruct";
        dbm->SetDefaultValues = SetDefaultValues;
        dbm->GetServerDT = GetServerDT;
      },
      [] {}, ahead);
  d.FastDataFlag = FastDataFlag;
  // The call log counts from where the timing fragment does.
  NexoCommonObj->CallStarted = startTime_;
}

void TNexoTStructObj::SetWebAppConnection(const std::string& name) {
  if (NexoCommonObj) NexoCommonObj->SetWebAppConnection(name);
}

std::string TNexoTStructObj::CloseAndGetTimeTaken() {
  if (!NexoCommonObj) return {};
  const int64_t dbMicros = CloseWorkerProject(
      *this,
      [this] {
        if (!NexoDataObj) return;
        if (NexoDataObj->DbCall) NexoCommonObj->structname = NexoDataObj->DbCall->transid();
        // The with-transaction record borrows the manager: it goes first.
        WithDbCall.reset();
        NexoDataObj.reset();
        earlierData_.clear();
        dbCall = nullptr;
        act = nullptr;
      },
      [this](const std::string& line) { Trace(line); });
  WithDbCall.reset();
  // Both from the one clock, rounded alike, over the call as the service saw it.
  const int64_t totalMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startTime_).count();
  // Written into one text made long enough at once: every call answers its time.
  std::string timing;
  timing.reserve(64);
  timing.append("{\"timetaken\":[{\"total\":\"").append(std::to_string(RoundedMs(totalMicros)));
  timing.append("\"},{\"dbtime\":\"").append(std::to_string(RoundedMs(dbMicros))).append("\"}]}");
  return timing;
}

std::string TNexoTStructObj::FormatError(const std::string& message, bool asXML) {
  return FormatSoapError(message, asXML);
}

std::string TNexoTStructObj::AddAppSessionKey(pugi::xml_document* doc, const std::string& reply) const {
  return AddSessionKeyToAnswer(appsessionkey, doc, reply, false);
}

std::string TNexoTStructObj::ReplaceText(const std::string& source, const std::string& find,
                                         const std::string& replacement) {
  return TGeneralFunctions::FindAndReplace(source, find, replacement);
}

// The DCs a call names are the only ones the data layer answers.
void TNexoTStructObj::ShowDCs(const std::string& dcname) {
  if (dcname.empty()) return;
  VisibleDCs = QuoteListItems(dcname);
  NexoDataObj->VisibleDCs = VisibleDCs;
}

std::string TNexoTStructObj::QuoteListItems(const std::string& list) {
  std::string out;
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(list, i);
    if (item.empty()) break;
    out += "'" + ReplaceText(item, "'", "''") + "',";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

void TNexoTStructObj::DataSetToXMLRows(TXDS& q, pugi::xml_node node) {
  if (q.isempty()) return;
  TStructDef* sd = dbCall ? dbCall->Struct.get() : nullptr;
  for (q.first(); !q.eof(); q.next()) {
    pugi::xml_node row = node.append_child("row");
    for (size_t i = 0; i < q.FieldCount(); ++i) {
      const TXField column = q.Fields(i);
      const std::string& name = column.FieldName();
      if (LowerCase(name) == "qvrnum") continue;
      pugi::xml_node cell = row.append_child(name.c_str());
      TFld* field = sd ? sd->GetField(name) : nullptr;
      if (sd) cell.append_attribute("cap").set_value(field ? field->Caption.c_str() : "");
      std::string value = column.AsString();
      if (field && field->DataType == "n" && !value.empty() && dbCall->Validate)
        value = dbCall->Validate->FormatNum(value, field->Width, field->Dec);
      cell.text().set(value.c_str());
    }
  }
}

TFormReadAhead TNexoTStructObj::FormReadFirst(const std::string& servicename, pugi::xml_node root) const {
  // A load builds the form of its transid right after the session check,
  // from a structure the client sent (StructXml) where the server takes it;
  // a save builds the form its data names.
  if (servicename == "Form Load" || servicename == "Load Data")
    return {root.attribute("transid").value(), StructXml != nullptr};
  if (servicename == "Saving data") return {root.child("data").attribute("transid").value(), clientStructure_};
  return {};
}

void TNexoTStructObj::CheckSession(std::initializer_list<std::string_view> startLines) {
  for (const std::string_view line : startLines) Trace(line);
  NexoCommonObj->ValidateSession();
}

std::string TNexoTStructObj::RunOperation(const TOperation& op, const std::string& request,
                                          const std::function<std::string()>& work) {
  std::string result;
  startTime_ = std::chrono::steady_clock::now();
  servicename = op.servicename;
  dbm = nullptr;
  try {
    if (!XMLDoc || checkedRequest_ != &request) XMLDoc = ParseXML(request);
    checkedRequest_ = nullptr;
    pugi::xml_node root = XMLDoc->document_element();
    for (const auto& [name, message] : op.required)
      if (!root.attribute(name.c_str())) throw QvException(message);
    if (op.checkNodes) op.checkNodes(root);
    if (pugi::xml_attribute a = root.attribute("trace")) tfile = a.value();
    OpenProject(root.attribute("qvpapp").value(), FormReadFirst(op.servicename, root));
    dbm->gf.SessionId = Trim(root.attribute("sessionid").value());
    result = work();
  } catch (const std::exception& e) {
    if (NexoCommonObj) NexoCommonObj->serviceresult = Utf8Prefix(e.what(), 199);
    const std::string shown = ClientFailureMessage(e, op.servicename, ServicesFolder());
    const std::string message = op.decorate ? op.decorate(shown) : shown;
    WriteCallFailure("NexoTStruct", dbm ? &dbm->gf : nullptr, op.servicename, message);
    GenerateSessionAppKey = false;
    result = op.failureAnswer ? op.failureAnswer(message) : FormatError(message, op.asXML);
    if (dbm) Trace("Error : " + message);
    if (op.onFailure) {
      try {
        op.onFailure(message);
      } catch (...) {
        // The failure answer stands.
      }
    }
  }
  // What goes before the result (the timing fragment and its separator) is
  // joined with it and the key's fragment once, not copied behind each.
  std::string head;
  if (dbm) {
    Trace(op.completion);
    Trace("");
    Trace("");
    const std::string timing = CloseAndGetTimeTaken();
    LastTiming = timing;
    if (op.timing) head = result.empty() ? timing : timing + op.timingSeparator;
  }
  if (op.answerCloseError && !close_err.empty()) return FormatError(close_err, op.asXML);
  if (!appsessionkey.empty() && !op.asXML) return SessionKeyAnswer(appsessionkey, head, result);
  if (!head.empty()) result.insert(0, head);
  if (!appsessionkey.empty()) {
    pugi::xml_document doc;
    if (doc.load_string(result.c_str()) && doc.document_element()) return AddAppSessionKey(&doc, result);
  }
  return result;
}

}  // namespace qv
