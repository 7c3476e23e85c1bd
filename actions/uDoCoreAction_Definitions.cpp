// TDoCoreAction: what every definition operation shares (reading its form
// id, the message buffer with its name-value pairs, the JSON escaping of
// definition XML, the way failures travel back to a script) and the
// publishing operation CreateTStruct.
#include "actions/uDoCoreAction.h"

#include <cstdio>

#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formpublishing/uCreateStructure.h"
#include "expression/uDunmereEval.h"
#include "foundation/uClientText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

namespace {

using Gf = TGeneralFunctions;

// Appends text that EscapeForJSON already made JSON-safe for backslashes and
// quotes: only the control characters it leaves are escaped.
void AppendEscapedXml(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20) {
      out += c;
      continue;
    }
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
      }
    }
  }
}

}  // namespace

// Line breaks are replaced before backslashes, so their markers are doubled as well. A line feed
// becomes two backslashes and "n", then four and "n"; a JSON reader halves these to the two that
// UnescapeFromJSON looks for. Quotes become ^^dq and need no JSON escape.
std::string TDoCoreAction::EscapeForJSON(const std::string& text) {
  std::string s = Trim(text);
  s = Gf::FindAndReplace(s, "\r\n", "\\\\r\\\\n");
  s = Gf::FindAndReplace(s, "\n", "\\\\n");
  s = Gf::FindAndReplace(s, "\r", "\\\\r");
  s = Gf::FindAndReplace(s, "\\", "\\\\");
  return Gf::FindAndReplace(s, "\"", "^^dq");
}

// Expects text that a JSON reader has already decoded. A plain backslash was doubled by
// EscapeForJSON and halved by that reader, so it needs no step here. Trimmed blanks at either end
// do not come back.
std::string TDoCoreAction::UnescapeFromJSON(const std::string& text) {
  std::string s = Trim(text);
  s = Gf::FindAndReplace(s, "\\\\r\\\\n", "\r\n");
  s = Gf::FindAndReplace(s, "\\\\n", "\n");
  s = Gf::FindAndReplace(s, "\\\\r", "\r");
  return Gf::FindAndReplace(s, "^^dq", "\"");
}

// The argument names a variable with or without its colon; the colon merely decides whether the id
// is traced. IdOrVariable differs: there, text without a colon is itself the id.
std::string TDoCoreAction::IdFromVariable(const std::string& arg) {
  const bool colon = !arg.empty() && arg.front() == ':';
  const std::string id = CoreParser->GetVarValue(WithoutColon(arg));
  if (colon) Trace("Transid ", id);
  return id;
}

std::string TDoCoreAction::IdOrVariable(const std::string& arg, const char* label) {
  if (arg.empty() || arg.front() != ':') return arg;
  const std::string value = CoreParser->GetVarValue(WithoutColon(arg));
  Trace(label, value);
  return value;
}

// Acts only when nothing was added since AddMessagePairs recorded pairsEnd_. The last pair's value
// is still open then, so the comma is dropped, the value and its object are closed, and a new
// "msg" is opened.
void TDoCoreAction::OpenNextMessage() {
  if (msgnode.size() != pairsEnd_ || msgnode.back() != ',') return;
  msgnode.pop_back();
  msgnode += "\"},{\"msg\":\"";
  pairsEnd_ = std::string::npos;
}

// Message "Done" with the pair id = 7 leaves the buffer ending in "msg":"Done","id":"7, with the
// last value unclosed. The closing quote is left to whatever ends the buffer or to
// OpenNextMessage.
void TDoCoreAction::AddMessagePairs(const std::string& message, const std::vector<TMessagePair>& pairs) {
  OpenNextMessage();
  createmsgnode(message);
  // A blank message added no comma: the opening's quote must stay.
  if (msgnode.size() > std::char_traits<char>::length(kMessageOpening) && msgnode.back() == ',')
    msgnode.pop_back();
  msgnode += '"';
  for (size_t i = 0; i < pairs.size(); ++i) {
    msgnode += ",\"";
    AppendJsonEscaped(msgnode, pairs[i].name);
    msgnode += "\":\"";
    if (pairs[i].xml)
      AppendEscapedXml(msgnode, pairs[i].value);
    else
      AppendJsonEscaped(msgnode, pairs[i].value);
    // The last pair gets no closing quote, since the buffer's convention is to end inside an open
    // value followed by a comma.
    if (i + 1 < pairs.size()) msgnode += '"';
  }
  msgnode += ',';
  // The recorded length lets OpenNextMessage see whether the buffer still ends with these pairs.
  pairsEnd_ = msgnode.size();
}

// The pairs go in front of the last "msg" key, so {"msg":"Done becomes {"id":"7","msg":"Done and
// the message stays open for more text. Without such a key they are added at the end.
void TDoCoreAction::InsertMessagePairs(const std::vector<TMessagePair>& pairs) {
  std::string members;
  for (const TMessagePair& pair : pairs) {
    members += '"';
    AppendJsonEscaped(members, pair.name);
    members += "\":\"";
    if (pair.xml)
      AppendEscapedXml(members, pair.value);
    else
      AppendJsonEscaped(members, pair.value);
    members += "\",";
  }
  // This must come before the search, or the pairs would land in the finished object instead of
  // the new one.
  OpenNextMessage();
  const size_t at = msgnode.rfind("\"msg\":\"");
  msgnode.insert(at == std::string::npos ? msgnode.size() : at, members);
}

// Returns the body's answer, or turns a failure into a QvRefusal or QvException after logging it
// and storing its text in ErrorInActionExecution for the script.
std::string TDoCoreAction::RunDefinitionOperation(const char* operation,
                                                  const std::function<std::string()>& body) {
  try {
    return body();
  } catch (...) {
    std::string message = CurrentFailureText();
    std::string detail = CurrentFailureDetail();
    LogError(operation, message);
    try {
      // The rethrow only tests for a database error; other failures keep their own text. Once the
      // inner handler ends, the first exception is current again, so the refusal check below still
      // sees it.
      throw;
    } catch (const qv::sql::SqlError& e) {
      // The database's own text (a deadlock, a refused name) is the
      // operator's; the caller, a script or a service, is told the operation.
      LogDatabaseRefusal(operation, e.what(), e.Detail());
      message = std::string(operation) + " failed on the database";
      detail.clear();
    } catch (...) {
    }
    gf().ErrorInActionExecution = message;
    // A refusal is met again by the same call: it is no failure to retry.
    if (CurrentFailureIsRefusal()) {
      ValidationErrorInAction = true;
      throw QvRefusal(message, detail);
    }
    throw QvException(message, detail);
  }
}

void TDoCoreAction::LogDatabaseRefusal(const std::string& what, const std::string& error,
                                       const std::string& detail) const {
  LogRefusedByDatabase("definition operation " + what, error, detail);
}

std::string TDoCoreAction::CreateTStruct(const std::string& transid) {
  return RunDefinitionOperation("CreateTStruct", [&] {
    Trace("CreateTStruct Method Starts");
    TCreateStructure builder(qvp);
    const std::string id = IdFromVariable(transid);
    builder.servicename = "CreateStruct";
    if (id.empty()) throw QvException(kEmptyIdMessage);
    builder.FName = id;
    // An empty answer means that nothing is missing; other text is thrown as a refusal, before
    // anything is saved.
    const std::string missing = builder.CheckFieldExists(id);
    if (!missing.empty()) throw QvRefusal(missing);
    // These settings must be passed on before SaveStructure, which does the publishing.
    builder.bSkipSaveStructureToDB = bSkipSaveStructureToDB;
    builder.bSkipLviewCreationONPublish = bSkipLviewCreationONPublish;
    builder.DropColumns = DropColumns;
    builder.SaveStructure(id);
    const std::string answer = "Structure Created Successfully...!";
    createmsgnode(answer);
    Trace("CreateTStruct Method Ends");
    return answer;
  });
}

}  // namespace qv
