// The operations whose work comes later (the remote action run, the print
// and document and the definition operations): each runs the whole frame
// (attribute checks, project, session, call-log row) and then answers its
// error form with "<name> is not available yet", so that nothing is read,
// changed or reported done. An operation that gets its work moves out of
// this file into a unit of its own.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "services/action/uNexoActionObj.h"

namespace qv {

namespace {

// The frame of operation `name` with no work of its own yet.
std::string RunUnserved(TNexoActionObj& w, TNexoActionObj::TOperation op, const std::string& request) {
  const std::string name = op.name;
  return w.RunOperation(op, request, [&](std::string&) { throw QvException(name + " is not available yet"); });
}

// The second parameter of the definition writers, refused when blank.
TNexoActionObj::TOperation WithSecondParameter(TNexoActionObj::TOperation op, const std::string& text,
                                               bool parse) {
  const std::string message = "Structure XML not specified in " + op.name;
  op.beforeParse = [text, message, parse] {
    if (Trim(text).empty()) throw QvException(message);
    if (parse) TNexoActionObj::ParseXML(text);
  };
  return op;
}

}  // namespace

std::string TNexoActionObj::RemoteDoAction(const std::string& S, const std::string& /*sxml*/) {
  return RunUnserved(*this, Frame("RemoteDoAction"), S);
}
std::string TNexoActionObj::CreatePDF(const std::string& xml) {
  return RunUnserved(*this, Frame("CreatePDF"), xml);
}
std::string TNexoActionObj::CreatePrintForm(const std::string& xml) {
  return RunUnserved(*this, Frame("CreatePrintForm"), xml);
}
std::string TNexoActionObj::GetPrintDocList(const std::string& S) {
  return RunUnserved(*this, Frame("GetPrintDocList"), S);
}
std::string TNexoActionObj::CreateFastreport(const std::string& S, const std::string& /*sxml*/) {
  return RunUnserved(*this, Frame("CreateFastreport"), S);
}
std::string TNexoActionObj::WriteDefinition(const std::string& S, const std::string& sxml) {
  return RunUnserved(*this, WithSecondParameter(Frame("WriteDefinition"), sxml, false), S);
}
std::string TNexoActionObj::DeleteDefinition(const std::string& S) {
  return RunUnserved(*this, Frame("DeleteDefinition"), S);
}
std::string TNexoActionObj::GetMETAdata(const std::string& S) {
  return RunUnserved(*this, Frame("GetMETAdata"), S);
}
std::string TNexoActionObj::UpdateMETAdata(const std::string& S, const std::string& sXML) {
  return RunUnserved(*this, WithSecondParameter(Frame("UpdateMETAdata"), sXML, true), S);
}
std::string TNexoActionObj::UpdateStructTables(const std::string& S) {
  return RunUnserved(*this, Frame("UpdateStructTables"), S);
}
std::string TNexoActionObj::CopyTableDataToAppDB(const std::string& S) {
  return RunUnserved(*this, Frame("CopyTableDataToAppDB"), S);
}

}  // namespace qv
